// What the application object's project, compiler, controller, messages and text-editor interfaces
// need of windows that live above this library: small interfaces that the windows register when they
// are made, and tests fake. The models (project, libraries, compiler, controller object, program
// identification) are reached directly. Forms and editor controls are handles: a form its window
// handle, an editor control a handle of the editor controls' own table.
#pragma once

#include "compiler/adapter/XCompilerEnvironment.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPlcClass;

// Private window messages these interfaces send (receivers: the project-files window, the main window,
// the message catcher, the editor windows and the messages windows).
namespace appmsg {
constexpr UINT AddProjectFile = 34060;      // wParam: project-relative name; answered by the project-files window
constexpr UINT RemoveProjectFile = 34061;   // wParam: position + 1, lParam: ask the user first
constexpr UINT ProjectFilesChanged = 35019; // the project's file list changed
constexpr UINT WriteDirectives = 33834;     // rewrite the main file's directive block
constexpr UINT OpenFileAtLine = 33849;      // wParam: full name, lParam: line
constexpr UINT FindFileWindow = 35418;      // wParam: file name; the editor window that shows it answers
constexpr UINT ReloadChangedFile = 35421;   // wParam: ask first
constexpr UINT SaveEditorFile = 34168;      // wParam: ask first; non-zero when saved
constexpr UINT AddMessage = 33858;          // wParam 0: take the queued records, lParam 1
constexpr UINT ClearMessages = 33870;       // wParam 1, lParam: fixed font
} // namespace appmsg

// The main window's commands and options ([build-windows] and [plc-commands] serve them).
class IKvAppMainCommands {
public:
    virtual ~IKvAppMainCommands() = default;
    virtual bool IsProgramCompiled() = 0;
    // A build as the Compile command, with messages; true when it succeeded.
    virtual bool CompileOrBuild() = 0;
    virtual void PlcRun() = 0;
    // May ask the user first.
    virtual void PlcHalt() = 0;
    virtual bool SaveBeforeCompile() = 0;
    // The current editor control, 0 when none.
    virtual ULONG CurrentEditor() = 0;
    // The build window's progress message (first and second parameter).
    virtual void PostCompilerProgress(int wParam, int lParam) = 0;
    // The Send command as the user gives it, returning when it is done.
    virtual void PlcSendCode() = 0;
    // Whether the Run command is offered now.
    virtual bool IsRunActionEnabled() = 0;
    // The connect-or-disconnect command, once.
    virtual void ToggleCommunication() = 0;
};

// The connection page, filled as the user fills it.
class IKvConnectionPage {
public:
    virtual ~IKvConnectionPage() = default;
    virtual void SetStationAddress(int address) = 0;
    // 0 serial line, 1 USB, 2 Ethernet, 3 simulated controller.
    virtual void SelectConnectionKind(int kind) = 0;
    virtual bool IsLocalServerEnabled() = 0;
    virtual void SetLocalServer(bool checked) = 0;
    // -1 clears the speed list's selection.
    virtual void SelectSpeed(int index) = 0;
    virtual void SelectDevice(int index) = 0;
    virtual void SetTimeOut(int timeOut) = 0;
    virtual void SetParity(bool on) = 0;
    virtual void SetRS485(bool on) = 0;
    virtual void SetDTROn(bool on) = 0;
    // The connect button, pressed as the user would.
    virtual void PressConnect() = 0;
};

// The controller-handling option page.
class IKvPlcEnvironmentPage {
public:
    virtual ~IKvPlcEnvironmentPage() = default;
    // 0 warm, 1 cold, 2 none.
    virtual void SelectRestartKind(int kind) = 0;
    // The restart question's box: ticked (off true) when RUN is not to ask for the restart type.
    virtual void SetRestartQuestionOff(bool off) = 0;
    // The controller object's settings into the page.
    virtual void ReadPlcSettings() = 0;
    // The page's settings into the controller object.
    virtual void WritePlcSettings() = 0;
};

// The modules description dialog, modal; true with the generated text when the user confirms it.
class IKvModulesDialog {
public:
    virtual ~IKvModulesDialog() = default;
    virtual bool Execute(TPlcClass* plc, std::string& modulesText) = 0;
};

// The two messages windows, chosen as the main window chooses them (0 current, 1 first, else second).
// A record travels in the window's own queue, never as an address in a message: the window takes what
// waits when it is sent or posted the add message with wParam 0, and frees what is left when it goes.
class IKvMessagesWindows {
public:
    virtual ~IKvMessagesWindows() = default;
    // The window's handle, 0 when it is not there.
    virtual HWND Window(int which) = 0;
    // Queues the record for the window (from any thread); false when the window is gone (the record
    // is freed).
    virtual bool QueueRecord(HWND window, std::unique_ptr<AddMessageStruct> record) = 0;
    virtual int MessageCount(int which) = 0;
    // The selected line of the window's list, -1 for none.
    virtual int SelectedMessage(int which) = 0;
};

// The editor windows and their editor controls.
class IKvEditorWindows {
public:
    virtual ~IKvEditorWindows() = default;
    // A live form with a docking support object.
    virtual bool IsDockable(HWND form) = 0;
    // A live editor window (a dockable form of the editor window's class).
    virtual bool IsEditorWindow(HWND form) = 0;
    // The editor control of an editor window.
    virtual ULONG EditorOf(HWND form) = 0;
    // The editor window whose control the handle names; 0 when it names no file editor control or its
    // parent is no editor window.
    virtual HWND FormOfEditor(ULONG editor) = 0;
    virtual bool IsReadOnlyItemEnabled(HWND form) = 0;
    virtual bool IsReadOnly(HWND form) = 0;
    virtual void SetReadOnly(HWND form, bool on) = 0;
    virtual std::string FileName(HWND form) = 0;
    virtual void SetFileName(HWND form, const std::string& name) = 0;
    virtual bool IsModified(HWND form) = 0;
    virtual void SetModified(HWND form, bool modified) = 0;
    virtual int GlobalFontSize() = 0;
    virtual std::string GlobalFontName() = 0;
};

struct KvAppServicesEnvironment {
    IKvAppMainCommands* commands = nullptr;
    IKvConnectionPage* connectionPage = nullptr;
    IKvPlcEnvironmentPage* plcEnvironmentPage = nullptr;
    IKvModulesDialog* modulesDialog = nullptr;
    IKvMessagesWindows* messages = nullptr;
    IKvEditorWindows* editors = nullptr;
    // The current controller object; unset: the communication loop's one object.
    std::function<TPlcClass*()> currentPlc;
};

void SetKvAppServicesEnvironment(const KvAppServicesEnvironment& environment);
const KvAppServicesEnvironment& GetKvAppServicesEnvironment();
// The current controller object, null when there is none.
TPlcClass* AppServicesPlc();
// Its simplified mode (TPlcClass::GetCurrentSimplifiedMode), -1 (no state) when there is none.
int AppServicesPlcMode();

// SplitVariable of the application object: an operand name as area (X 0, Y 1, S 2, R 3, T 4, else 255),
// type (below 8: the bit number), index and size; S_OK for an absolute operand, S_FALSE for a symbol,
// E_FAIL when it cannot be analysed. Null outputs are skipped.
HRESULT SplitOperandName(const char* name, unsigned char* area, unsigned short* type, ULONG* index, int* size);
// The same for the public IEC export of a build.
IXVariables& AppVariables();

// The scan extensions that plug-ins registered (each with its leading ".", none twice ignoring case).
std::vector<std::string> GetScanExtensions();
