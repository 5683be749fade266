/*
 * Answers queries about the running environment from two roots. The window getters hand out
 * entries of one shared list as they stand, null while nothing has filled them. The controller and
 * project queries start from the main window instead and check each step for null, so they can be
 * called before that window exists and fall back to null, false, an empty string or a default
 * state.
 */
#include "KvIdeAccessors.h"

#include "TMainForm.h"

#include "automation/KvAppEnvironment.h"
#include "platform/com/TaskMemory.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvLibraries.h"
#include "projects/KvProject.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/KvStartSwitches.h"


KvIdeWindows& IdeWindows() {
    // Constructed at the first call and shared by all callers, who get a reference and so can fill
    // or clear entries.
    static KvIdeWindows windows;
    return windows;
}

// The cast gives null both without an instance and when the instance is not a TMainForm.
TMainForm* GetMainForm() { return qobject_cast<TMainForm*>(TKvMainForm::Instance()); }

TPlcClass* GetCurrentPlc() {
    TMainForm* main = GetMainForm();
    return main ? main->Plc() : nullptr;
}

KvBasicPlcState GetCurrentPlcState() {
    KvBasicPlcState state;
    // Without a controller the state is returned as constructed.
    if (const TPlcClass* plc = GetCurrentPlc()) {
        state.address = plc->ControllerAddress;
        state.cpmChar = plc->SeriesLetter;
        state.initialised = plc->Initialised;
        state.hasProgram = plc->ProgramMapValid;
        state.programSent = plc->ProgramVerified;
        state.identification = plc->MMap.SystemName();
    }
    return state;
}

TForm* GetPrjMngrForm() { return IdeWindows().prjMngr; }
TForm* GetProjectFilesForm() { return IdeWindows().projectFiles; }
TForm* GetProjectsForm() { return IdeWindows().projects; }
TForm* GetOpenFilesForm() { return IdeWindows().openFiles; }

TForm* GetMessagesForm(int which) {
    return which == 0 ? IdeWindows().currentMessages
                      : which == 1 ? IdeWindows().firstMessages : IdeWindows().secondMessages;
}

TForm* GetMemoryForm(int which) {
    return which == 0 ? IdeWindows().currentMemory : which == 1 ? IdeWindows().firstMemory : IdeWindows().secondMemory;
}

TForm* GetPlcForm() { return IdeWindows().plc; }
TForm* GetSymbolsForm() { return IdeWindows().symbols; }
TForm* GetWatch2Form() { return IdeWindows().watch2; }
TForm* GetBreakpointsForm() { return IdeWindows().breakpoints; }
// The switch outranks the list: without it the answer is null even if the entry is filled.
TForm* GetCommunScanner() { return HasCmdLineSwitch("UseComMon") ? IdeWindows().communScanner : nullptr; }

std::string GetCurrentPlcDir() {
    TMainForm* main = GetMainForm();
    ITarnProjectManager* manager = main ? main->PrjMngr() : nullptr;
    LPSTR dir = nullptr;
    // The order matters: the manager is tested before it is called, and a null string must not
    // reach the std::string below.
    if (!manager || FAILED(manager->GetCurProjectDir(&dir)) || !dir)
        return {};
    // Copied before the release, since the returned string is task memory that this caller has to
    // free.
    std::string text = dir;
    CoTaskMemFree(dir);
    return text;
}

std::string GetSystemLibraryDir() { return KvLibraries::GetSystemLibDir(); }

bool IsIecProject() { return GetCurrentProject().IsIECProject(); }

bool IsAsmSwitchOn() { return HasCmdLineSwitch("EnableKas"); }

bool IsNewPlcFirmware() {
    // Without a controller the answer is false, the same as for firmware without these breaks.
    const TPlcClass* plc = GetCurrentPlc();
    return plc && plc->AdvancedBreaks;
}

bool IsIecSourceFile(const std::string& fileName) { return IsIecSourceFileType(GetFileTypeOfFileName(fileName)); }
