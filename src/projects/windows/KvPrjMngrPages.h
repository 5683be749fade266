// The holder of the project manager's fixed root nodes, which has no page of its own, and the
// start-up steps that create the option pages and load the registry options.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/Unknown.h"

#include <array>
#include <functional>
#include <string>

class TMainForm;
class TPlcClass;

class IKvInvisibleHolders final : public platform::ComObject<IPrjMngrTreeEvents> {
public:
    // Registers itself as a tree holder and its five root nodes; a failing call throws EOleSysError.
    IKvInvisibleHolders();
    ~IKvInvisibleHolders();

    HRESULT OnCreateTreeNodes(ULONG holderCookie, VARIANT_BOOL showValueNodes) override;
    HRESULT OnLeavingHolder(ULONG, ULONG, VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnEnteringHolder(ULONG) override { return S_OK; }
    HRESULT OnRootExpanded(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnClickNode(ULONG, ULONG, int) override { return S_OK; }
    HRESULT OnDoubleClickNode(ULONG, ULONG, int, VARIANT_BOOL*) override { return S_OK; }
    HRESULT UnbindHolder(ULONG holderCookie) override;
    HRESULT GetHolderForm(ULONG, ULONG* form) override;
    HRESULT GetHolderPanel(ULONG, ULONG* panel) override;

    ULONG HolderCookie() const { return m_nHolderCookie; }

private:
    platform::ComPtr<ITarnProjectManager> m_PrjMngr;
    platform::ComPtr<ITarnRegisterCentre> m_RegisterCentre;
    ULONG m_nHolderCookie = 0;
    std::array<ULONG, 5> m_NodeCookies{};
};

// The connection page's creation, filled by the program (its windows lie above these); it is made
// first, before the holder of the fixed roots, so its nodes stand at the top of the tree.
std::function<void(TMainForm* main)>& ConnectionPageHook();

// The option page under that page key, made by a hook the program fills (the pages' windows lie above
// these); CreateProjectManagerPages makes them after the holder of the fixed roots, in the order of
// their keys in the project manager's table of pages.
std::function<void(TMainForm* main)>& OptionPageHook(const std::string& pageKey);
// The environment preferences' registry reader, filled by the program.
std::function<void()>& LoadIdePreferencesHook();

// The plug-ins' loading, installed by the plug-ins' own layer; until then nothing is loaded.
std::function<void()>& LoadPluginsHook();
// The first step of the pages: the clipboard panel window gets the main window's panel status.
std::function<void(TMainForm* main)>& PanelStatusHook();

// Creates the option pages owned by the project manager window, in their fixed order (each a holder
// as it is made), loads the plug-ins and, when an outside component listens for online changes,
// points the controller object's online-changes slots at it (none without a main window).
void CreateProjectManagerPages(TMainForm* main);
// The online-changes slots of the controller object, set only while a component listens.
void ConnectOnlineChanges(TPlcClass& plc);
// The pages' objects made by CreateProjectManagerPages; gone with the window.
IKvInvisibleHolders* GetInvisibleHolders();

// The registry options read once at start-up, in their order.
void LoadIdeRegistryOptions();
