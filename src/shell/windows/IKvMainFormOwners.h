// What the main window hands on to the subsystems that own the work: the controller's status and
// prompts, the debugger's windows, the editors, the project and desktop files, and the commands. Each
// owner implements its small interface and registers it with the main window; a null member is skipped
// (the slot or message then does nothing).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

struct ISerialLineSettings;
class KvOFStream;
class SectionFileTokenizer;
class TCommContext;

// The controller's side of the user interface: its slots and the communication thread's reports.
class IKvPlcStatusOwner {
public:
    virtual ~IKvPlcStatusOwner() = default;
    virtual HRESULT SetChannelParams(TCommContext& ctx, int channel) = 0;
    virtual HRESULT ApplySerialParams(ISerialLineSettings* modem) = 0;
    virtual void EnablePlcActions(std::uint16_t mask, bool enable) = 0;
    virtual void AskSaveModifiedFiles(bool& proceed) = 0;
    virtual void PlcChannelChanged(int channel) = 0;
    virtual void ShowModemDialing(bool dialing) = 0;
    virtual void ShowModemState(bool offHook) = 0;
    virtual void IsProgramCompiled(bool& compiled) = 0;
    virtual void AskRestartKind(HWND owner, bool forced) = 0;
    virtual void ShowOnlineChangesMessages(const std::string& messages) = 0;
    virtual void OnlineChangesOptionChanged(bool option, bool connectedAndSupported, bool force) = 0;
    virtual void PlcConnectionChanged(bool initialised) = 0;
    // The password prompt: false when cancelled.
    virtual bool AskPlcPassword(std::string& password) = 0;
    virtual void ShowCommunicationTry() = 0;
    virtual void CommunicationOn(bool accessObtained) = 0;
    virtual void NotifyCommunicationOff(LPARAM runningCount) = 0;
    virtual void ShowWaitingForAccess() = 0;
    virtual void CommunicationPassDone(LPARAM runningCount) = 0;
};

// The debugger's windows: traps, the program pointer, inspectors and the debug commands.
class IKvDebugOwner {
public:
    virtual ~IKvDebugOwner() = default;
    virtual void PlcTrapStarted(std::int32_t address, bool& ok) = 0;
    virtual void PlcTrapEnded(bool& ok) = 0;
    virtual void PlcProgramPointerSet(TCommContext& ctx, std::uint32_t address, bool& ok) = 0;
    // The editors' trap mark goes; Debug_Trap_Action checked or unchecked.
    virtual void RemoveTrapMark() = 0;
    virtual void CheckTrapAction(bool checked) = 0;
    virtual void HideAllPouInspectors() = 0;
    virtual void ShowAllPouInspectors() = 0;
    virtual void UpdateDebugActions(bool inspectorsChanged) = 0;
    // The inspectors kept across a build and in the desktop file ("savedinspectorwindowsinfo").
    virtual void SaveInspectorWindows(bool always) { (void)always; }
    virtual void RestoreInspectorWindows(bool afterBuild) { (void)afterBuild; }
    virtual void ClearSavedInspectorWindows() {}
    virtual void WriteInspectorWindows(KvOFStream& out) { (void)out; }
    virtual void ReadInspectorWindows(SectionFileTokenizer& in) { (void)in; }
    // After each communication pass the status owner handled (before the pass's event is set): the
    // break a trap caught, or an older controller's break or trace buffer, is listed on the trace page.
    virtual void AfterCommunicationPass() {}
};

// The editor windows.
class IKvEditorOwner {
public:
    virtual ~IKvEditorOwner() = default;
    // Opens the file in an editor window docked in the central page control, at the line.
    virtual void OpenFileInEditor(const std::string& file, int line) = 0;
    // The editor window that shows a new debug line.
    virtual void DebugLineShown(HWND editorWindow) = 0;
    // An editor or panel window of that file closes: the current editor is forgotten when it holds it.
    virtual void ForgetCurrentEditor(const std::string& fileName) = 0;
    virtual void UpdateEditorStatus() = 0;
    // Reopens the editor windows the desktop file keeps.
    virtual void LoadDesktopEditors(SectionFileTokenizer&) {}
    // For an editor window: its editor's file name ("" when none), caret line and editor handle; false
    // for any other form.
    virtual bool EditorWindowState(HWND, std::string&, ULONG&, ULONG&) { return false; }
};

// The project group, the controller project file and the desktop file.
class IKvProjectOwner {
public:
    virtual ~IKvProjectOwner() = default;
    // The editor, relay-view, IDE-preference and syntax-colour options from the registry.
    virtual void LoadIdeRegistryOptions() = 0;
    // Offers the last project group; true when the user asked for a new group.
    virtual bool OpenOrCreateProjectGroup(const std::string& name, bool open) = 0;
    virtual void WriteDesktopFile() = 0;
    virtual void WritePlcFile() = 0;
};

// The main window's commands and their states.
class IKvCommandsOwner {
public:
    virtual ~IKvCommandsOwner() = default;
    virtual void NewProjectGroup() = 0;
    virtual void UpdateProgramActions() = 0;
    virtual void EnableProjectActions() = 0;
    virtual void EnableMessageActions(bool previous, bool next) = 0;
};

struct KvMainFormOwners {
    IKvPlcStatusOwner* plc = nullptr;
    IKvDebugOwner* debug = nullptr;
    IKvEditorOwner* editor = nullptr;
    IKvProjectOwner* project = nullptr;
    IKvCommandsOwner* commands = nullptr;
};
