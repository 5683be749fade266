// The controller plug-in's one object: it connects itself to the environment's events and communication
// loop, takes over the connection page's check box "KorvelPlcCB", and runs the UDP gateway exactly while
// the environment is connected to a simulated controller with that box ticked.
//
// The interface methods and both sinks run on the user-interface thread, the hook on the communication
// thread. The plug-in's state is process-wide (one set per loaded library).
#pragma once

#include "KvEthernetCommunication.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/ConnectionPoints.h"
#include "plugins/korvelplc/KorvelPlcTypeLib.h"

#include <cstdint>
#include <string>

class TCoClassKorvelPlcImpl final
    : public platform::ComObject<IKorvelPlc, ITarnPlugin, IKorvelCommStateEvent, ITarnProjectEvents> {
public:
    TCoClassKorvelPlcImpl();
    ~TCoClassKorvelPlcImpl() override;

    // ITarnPlugin
    HRESULT InstallPlugin(IUnknown* pUnkServer, ULONG dwAppHandle) override;
    HRESULT UninstallPlugin() override;
    HRESULT GetUsedKorvelVersion(ULONG* pdwBCDHexVersion) override;
    HRESULT GetPluginDescription(LPSTR* plpszDescr, int* piReserved) override;

    // IKorvelCommStateEvent
    HRESULT OnCommunOnOff(VARIANT_BOOL bCommOn, const tagKvBasicPlcInfo* strKvBasicPlcInfo) override;
    HRESULT OnCommunChanged(VARIANT_BOOL, const tagKvBasicPlcInfo*) override { return S_OK; }
    HRESULT OnCommunTry() override { return S_OK; }

    // ITarnProjectEvents
    HRESULT OnGroupChanged(LPCSTR lpszGroupFile) override;
    HRESULT OnOpenControler(LPCSTR, ULONG) override { return S_OK; }
    HRESULT OnNewControler(LPCSTR) override { return S_OK; }
    HRESULT OnCanRemoveControler(LPCSTR, VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnRemoveControler(LPCSTR) override { return S_OK; }
    HRESULT OnCanCloseControler(VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnCloseControler() override { return S_OK; }
    HRESULT OnSaveControler(ULONG) override { return S_OK; }
    HRESULT OnFileListChanged() override { return S_OK; }
    HRESULT OnLoadProject(ULONG) override { return S_OK; }
    HRESULT OnSaveProject(ULONG) override { return S_OK; }
    HRESULT OnProjectOpened(tagEnumCpmType) override { return S_OK; }
    HRESULT OnProject_StartOfClosingProject() override { return S_OK; }
    HRESULT OnProject_EndOfClosingProject() override { return S_OK; }
};

// The version the plug-in was built for, and its description.
inline constexpr ULONG kKorvelPlcUsedVersion = 0x04050A00;
inline constexpr const char* kKorvelPlcDescription = "Korvel PLC";

// The communication-loop hook: relays a queued gateway request through the pass's transfer. Returns 0.
HRESULT KorvelPlcCommLoopHook(DWORD transfer, DWORD transfer2, LONG level, DWORD flags);
// What the check box's tag names: a click takes effect only at the next switch of communication.
void IgnoreCheckBoxClick(HWND sender);
// The system's text for the code (the thread's last error when 0) in a task-modal error box, caption
// "Popis chyby" when none is given; returns the code it was given.
HRESULT ShowErrorCodeBox(HRESULT code, const std::string& caption);
// COM is initialised on the first call only; ReleaseComInitialization (at the library's unload) undoes
// it once when it succeeded.
void EnsureComInitialized();
void ReleaseComInitialization();

// The plug-in objects alive, for DllCanUnloadNow.
long KorvelPlcObjectCount();
HRESULT KorvelPlcGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
bool KorvelPlcCanUnload();

// Where the plug-in's gateways listen and how long a request waits for a pass: the gateway's port and
// time-out unless set otherwise (tests take any free port and a patient time-out).
struct KorvelPlcGatewayOptions {
    std::uint16_t port = GatewayPort;
    int queueTimeoutMs = GatewayQueueTimeoutMs;
};
void SetKorvelPlcGatewayOptions(const KorvelPlcGatewayOptions& options);

// The running gateway as those who watch it see it.
struct KorvelPlcGatewayView {
    bool exists = false;
    std::uint16_t port = 0;     // bound port while it listens
    std::uint32_t address = 0;  // bound address (host order) while it listens
    std::int32_t status = 0;
    int generation = 0;         // counts the gateways created
};
KorvelPlcGatewayView KorvelPlcGateway();
// The check box held since OnGroupChanged found it, or 0.
HWND KorvelPlcHeldCheckBox();
