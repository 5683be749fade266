// What the application object needs of the environment's windows and controller object: small
// interfaces that the main window, the project manager window and start-up register, and tests fake.
// Every 32-bit value that stands for a window object (form, control, tree node, panel, bitmap, icon)
// is a handle: a form its window handle, every other kind a handle of a table of its own kind.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

// The main window.
class IKvMainWindow {
public:
    virtual ~IKvMainWindow() = default;
    virtual HWND Handle() = 0;
    virtual bool IsMinimized() = 0;
    // From the taskbar back to its former state, or down to the taskbar.
    virtual void Restore() = 0;
    virtual void Minimize() = 0;
    // Shown: the application restored, its floating forms in their normal state and the main window in
    // front; hidden: the floating forms minimised, then the application.
    virtual void ShowEnvironment(bool show) = 0;
    // The preference that shows absolute operands in IEC notation.
    virtual bool GetIECSymbolDisplay() = 0;
    virtual void SetIECSymbolDisplay(bool set) = 0;
    // A timer of the main window calling proc every periodMs until killed; false when it cannot be set.
    virtual bool SetTimer(UINT id, UINT periodMs, std::function<void()> proc) = 0;
    virtual void KillTimer(UINT id) = 0;
};

// The controller connection of the current controller object.
struct KvConnectedPlc {
    CLSID serverClass{}; // the communication server of the last connection
    DWORD classContext = 0;
    BYTE stationAddress = 0;
    bool connected = false;
};

class IKvControllerInfo {
public:
    virtual ~IKvControllerInfo() = default;
    virtual KvConnectedPlc GetConnectedPlc() = 0;
};

// What the communication-state events tell of the current controller object.
struct KvBasicPlcState {
    BYTE address = 0;
    char cpmChar = 0;
    int dataBoxSize = 0;
    bool initialised = false;
    bool hasProgram = false;
    bool programSent = false;
    bool simulated = false;    // the simulated controller's connection kind
    std::string identification; // from the memory map record, after its first byte
};

// The project manager window's operations that the project-manager interfaces forward to.
class IKvPrjMngrWindow {
public:
    virtual ~IKvPrjMngrWindow() = default;

    virtual HWND Handle() = 0;
    virtual ULONG GetTree() = 0;
    virtual void UpdateTree(bool keepExpanded) = 0;
    // A tree node by its name, 0 when none.
    virtual ULONG SearchNodeName(const std::string& name) = 0;
    virtual ULONG FocusNodeControl(ULONG node) = 0;
    // The first tree node whose data is the cookie, 0 when none; its text, read and changed.
    virtual ULONG FindNodeWithData(ULONG cookie) = 0;
    virtual std::string NodeText(ULONG node) = 0;
    virtual void SetNodeText(ULONG node, const std::string& text) = 0;
    virtual HRESULT ShowNode(const std::string& name, bool expand) = 0;
    virtual HRESULT ShowSelectedNode(bool expand) = 0;

    virtual std::string GetGroupDir() = 0;
    virtual std::string GetGroupFileName() = 0;
    virtual int GetProjectCount() = 0;
    virtual int GetCurProjectIx() = 0; // -1 when none
    virtual std::string GetProjectDir(int index) = 0;
    virtual std::string GetProjectFile(int index) = 0; // absolute
    virtual std::string GetProjectName(int index) = 0;
    virtual int GetNameIx(const std::string& name) = 0;        // -1 when absent
    virtual int GetProjectFileIx(const std::string& file) = 0; // -1 when absent

    // Holders: their records are registered by the interfaces; the window docks them.
    virtual void AdviseForm(ULONG holderCookie) = 0;
    virtual void UnadviseForm(ULONG holderCookie) = 0;
    virtual bool IsShowingHolder(ULONG holderCookie) = 0;
    // Kind checks of handles a holder hands over: a panel (or a kind derived from it), a form.
    virtual bool IsPanel(ULONG handle) = 0;
    virtual bool IsForm(ULONG handle) = 0;

    // Images of the tree, bitmaps or icons by handle: whether a handle names a live one of that kind;
    // the index of the added image, -1 when it could not be added (an empty picture).
    virtual bool IsImage(ULONG image, bool icon) = 0;
    virtual int AddNodeImage(ULONG image, bool icon, bool state) = 0;

    // The button panel and the store button.
    virtual HRESULT InsertButtonPanel(ULONG panel) = 0;
    virtual HRESULT RemoveButtonPanel(ULONG panel) = 0;
    virtual void RecalcButtonPanel() = 0;
    virtual void SetApplyEnabled(bool enabled) = 0;
    virtual bool IsApplyEnabled() = 0;

    // Groups and projects.
    virtual int LoadGroupFile(const std::string& file) = 0;
    virtual void LoadSingleProject(const std::string& name) = 0;
    virtual bool CloseGroupFile() = 0; // false when the user keeps the group open
    virtual void Show(bool show) = 0;
    virtual void Focus() = 0;
    virtual void SetCurProject(int index, bool enableCommunication) = 0;
    virtual int AddToProjectList(const std::string& name) = 0;
    virtual void RemoveFromProjectList(const std::string& name) = 0;
    virtual int SelectPrjFile(int index, bool showAlways, bool& commDisabled) = 0;
    virtual void SetCanShowForms(bool canShow) = 0;
    virtual bool GetCanShowForms() = 0;
    virtual void SaveGroupFile() = 0;
};

// The environment as the application object sees it; members left null (or empty) are not there yet.
struct KvAppEnvironment {
    IKvMainWindow* mainWindow = nullptr;
    IKvPrjMngrWindow* prjMngr = nullptr;
    IKvControllerInfo* controller = nullptr;
    std::function<KvBasicPlcState()> currentPlc;   // the current controller object's state
};

void SetKvAppEnvironment(const KvAppEnvironment& environment);
const KvAppEnvironment& GetKvAppEnvironment();
