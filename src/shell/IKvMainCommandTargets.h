// The work behind the main window's commands that belongs to other parts of the environment: the
// builds, the controller operations, the debugger, the searches, the panels, the plug-ins, the project
// group's opening and closing, archiving, the project manager's tree and the editors' program-pointer
// synchronisation. Each owner implements its calls; until then a call does nothing, as a command
// whose target is missing.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

struct KvIdleEditor;

class IKvMainCommandTargets {
public:
    virtual ~IKvMainCommandTargets() = default;

    // Builds.
    virtual bool CompileOrBuild(bool buildAll, bool asLibrary, bool quiet) { return (void)buildAll, (void)asLibrary, (void)quiet, false; }
    virtual void SaveProjectAsLibrary(bool built, bool ask) { (void)built, (void)ask; }
    virtual void DecompileProgram() {}

    // The program in the controller.
    virtual void PlcSendCode() {}
    virtual void PlcReceiveCode() {}
    virtual void LoadCodeFile() {}
    virtual void SaveCodeFile() {}
    virtual void PlcUpdateProgram() {}
    virtual void ShowComparePrograms() {}
    virtual void ShowOnlineEdit() {}
    virtual void ShowProgramInformation() {}

    // The controller.
    virtual void PlcHalt(bool ask) { (void)ask; }
    virtual void PlcRun() {}
    virtual void ToggleCommunication() {}
    // page: the name of the command that asked (it selects the page).
    virtual void ShowPlcInformation(const std::string& page) { (void)page; }
    virtual void ShowHWConfiguration() {}
    virtual void GenerateModulesFile() {}
    virtual void PlcProgramEeprom() {}
    virtual void SetCommunicationPause(bool pause) { (void)pause; }

    // The debugger.
    virtual void ExecPauseDebugContext() {}
    virtual void ExecDebugAllTrapsOnOff(bool checked) { (void)checked; }
    virtual void ExecDebugTrapOnOff() {}
    virtual void ExecDebugTrap() {}
    virtual void ExecDebugConditionalTrap() {}
    virtual void ExecDebugDataTrap() {}
    virtual void ExecDebugStep() {}
    virtual void ExecDebugTraceMacro() {}
    virtual void ExecDebugGoUntilMacroEnd() {}
    virtual void ShowAllInspectors() {}
    // The items of the inspector submenus ("-" a separator) and of the debug-context build menu (with
    // the image of each, -1 for none), and running one.
    virtual std::vector<std::string> InspectorMenuItems() { return {}; }
    virtual void RunInspectorMenuItem(int index) { (void)index; }
    virtual std::vector<std::string> DebugContextBuildItems() { return {}; }
    virtual int DebugContextBuildItemImage(int index) { return (void)index, -1; }
    virtual void RunDebugContextBuildItem(int index) { (void)index; }

    // Searches.
    virtual void RunFindInFiles(bool asOutput) { (void)asOutput; }
    virtual void SearchBackStep() {}

    // Panels, plug-ins, transfers.
    virtual void OpenPanelWindow(const std::string& fileName) { (void)fileName; }
    virtual void ShowPluginsForm() {}
    virtual void ShowTransferManager() {}

    // The project group and its projects.
    virtual std::string GetNewProjectGroupName() { return {}; }
    virtual void OpenProjectGroupFile(const std::string& fileName, bool createIfMissing, bool select) {
        (void)fileName, (void)createIfMissing, (void)select;
    }
    virtual void NewPlcProject() {}
    virtual void AddPlcProject(const std::string& fileName) { (void)fileName; }
    virtual void RemovePlcProject() {}
    virtual void CloseCurrentPlc() {}
    virtual void ShowProjectGroupList() {}
    virtual void ArchiveProjectGroup() {}
    virtual void UnarchiveProjectGroup() {}
    virtual void CopyPlcProject() {}

    // The recently closed source and panel files, by index from 0; empty past the last.
    virtual std::string ClosedSourceFileName(int index) { return (void)index, std::string(); }
    virtual std::string ClosedPanelFileName(int index) { return (void)index, std::string(); }

    // The editors' program-pointer synchronisation: the code address of the caret line, or -1.
    // The default looks the line up in the last build's trace table.
    virtual int SyncProgPtrWithCursor(const KvIdleEditor& editor);
};
