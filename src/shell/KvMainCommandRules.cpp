/*
 * Turns plain values and callbacks from the caller into menu entries, window numbers, command
 * states and pixel positions, keeping nothing between calls. BuildReopenItems and
 * ReopenItemFileName agree on one caption form, so a change to the prefix that the first writes
 * must be matched in the second. StatusItemWidth and LayoutStatusBox share the 118 pixels kept for
 * the two text boxes in the same way. CommandTarget looks its answer up in a constant table, whose
 * names have to match those of the main command table letter for letter.
 */
#include "KvMainCommandRules.h"

#include "platform/win/AsciiText.h"

#include <algorithm>

// Both digits need a case of their own: by character code '9' would be followed by ':', and '0' by
// '1', which would start the sequence again.
char NextReopenAccelerator(char accelerator) {
    if (accelerator == '9')
        return '0';
    if (accelerator == '0')
        return 'A';
    return static_cast<char>(accelerator + 1);
}

// Both groups go through one list and one running accelerator. Two sources "a" and "b" and one
// panel "p" give "&1 a", "&2 b", "-", "&4 p", because the separator has used up the 3. With 21
// sources the separator is item 22, which leaves room for 18 panels under the limit of 40. An
// unset callback counts as an empty group.
std::vector<KvReopenItem> BuildReopenItems(const std::function<std::string(int)>& closedSource,
                                           const std::function<std::string(int)>& closedPanel) {
    std::vector<KvReopenItem> items;
    char accelerator = '1';
    auto add = [&](KvReopenItem item) {
        items.push_back(std::move(item));
        accelerator = NextReopenAccelerator(accelerator);
    };
    auto addGroup = [&](const std::function<std::string(int)>& names, bool separatorFirst) {
        for (int index = 0; index <= kReopenMaxIndex && static_cast<int>(items.size()) < kReopenMaxItems; ++index) {
            std::string name = names ? names(index) : std::string();
            if (name.empty())
                return;
            // The separator waits until the group has a first name, so a list of sources without
            // panels does not end in a line.
            if (separatorFirst) {
                add({"-", {}});
                separatorFirst = false;
                // The loop's own test was made before the separator went in, so the limit is
                // tested again here. With at most 21 sources it is not reached; it matters if the
                // limits are changed.
                if (static_cast<int>(items.size()) >= kReopenMaxItems)
                    return;
            }
            // The caption is put together before add runs, so it takes the present accelerator and
            // not the next one.
            add({std::string("&") + accelerator + " " + name, name});
        }
    };
    addGroup(closedSource, false);
    // The emptiness test has to come after the sources are added; without sources the panels begin
    // the menu directly.
    addGroup(closedPanel, !items.empty());
    return items;
}

// The three characters are "&", the accelerator and the blank, so "&4 p" gives "p". A caption with
// nothing after them gives an empty name. The separator comes back as "-", so the caller has to
// tell it apart beforehand.
std::string ReopenItemFileName(const std::string& caption) {
    if (!caption.empty() && caption[0] == '&')
        return caption.size() > 3 ? caption.substr(3) : std::string();
    return caption;
}

bool IsProjectOrGroupFileName(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.plc/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string_view ext = std::string_view(fileName).substr(dot);
    return platform::EqualsNoCase(ext, ".kpr") || platform::EqualsNoCase(ext, ".plc") ||
           platform::EqualsNoCase(ext, ".prj");
}

// The index counts the lines that are not empty, from 0. For "A|a.kpr", an empty line and
// "B|b.kpr", index 1 drops B and leaves A; an index that fits no line, such as -1, leaves both.
std::vector<KvGroupProject> OtherProjectsOfGroup(const std::string& namesWithPaths, int currentIndex) {
    std::vector<KvGroupProject> projects;
    std::size_t start = 0;
    int index = 0;
    while (start < namesWithPaths.size()) {
        std::size_t end = namesWithPaths.find('\n', start);
        // A last line without a line feed ends with the text. Left at npos, end + 1 would wrap to
        // 0 and the loop would start over without end.
        if (end == std::string::npos)
            end = namesWithPaths.size();
        std::string line = namesWithPaths.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (line.empty())
            continue;
        if (index++ == currentIndex)
            continue;
        // The first bar divides name and file, so further bars stay in the file part; a line
        // without a bar is a name with an empty file.
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos)
            projects.push_back({line, {}});
        else
            projects.push_back({line.substr(0, bar), line.substr(bar + 1)});
    }
    return projects;
}

// Reaching the bar's width exactly already breaks the row. Widths 100, 150 and 60 in a bar of 250
// give true, true, false: 100 + 150 is not below 250, but 150 + 60 is. A band wider than the bar
// still gets a row, and the band after it starts another.
std::vector<bool> LayoutBandRows(const std::vector<int>& bandWidths, int barWidth) {
    std::vector<bool> breaks;
    int running = 0;
    for (std::size_t i = 0; i < bandWidths.size(); ++i) {
        const int width = bandWidths[i];
        // The first band always starts the first row.
        const bool newRow = i == 0 || running + width >= barWidth;
        if (newRow)
            running = 0;
        breaks.push_back(newRow);
        running += width;
    }
    return breaks;
}

// A current number outside 1 to 9 starts just before the first candidate: forward from 9, so that
// 1 is asked first, backward from 1, so that 9 is. Nine steps then cover the whole ring.
int StepWindowNumber(int current, bool forward, const std::function<bool(int)>& holds) {
    const int start = current >= 1 && current <= 9 ? current : (forward ? 9 : 1);
    int number = start;
    for (int step = 0; step < 9; ++step) {
        number = forward ? (number % 9) + 1 : (number == 1 ? 9 : number - 1);
        // Back at a valid current number the search has failed, and that window is not offered
        // again. Without a valid one the start is an ordinary candidate, reached at the ninth
        // step, and must still be asked.
        if (number == start && current >= 1 && current <= 9)
            return 0;
        if (holds(number))
            return number;
    }
    return 0;
}

// The values are matched to the fields by position and are all bool, so a field inserted or moved
// in the struct compiles without complaint and shifts the states. The IEC flag and the file list
// count only while a project is open.
KvProjectCommandStates ProjectCommandStates(bool open, bool iec, bool hasFiles) {
    iec = open && iec;
    return {open, open, iec, open, open, open, open, open && hasFiles, open, open, iec};
}

// With frames of 18 and 16 pixels the item is 152 wide. LayoutStatusBox then puts the left frame
// at 118, exactly where the text boxes' share ends, so nothing is left to fill when both frames
// are drawn.
int StatusItemWidth(int onlineChangesFrameWidth, int statusFrameWidth) {
    return onlineChangesFrameWidth + statusFrameWidth + 118;
}

KvStatusBoxLayout LayoutStatusBox(const KvStatusBoxInput& in) {
    const KvRect& r = in.item;
    KvStatusBoxLayout out;
    out.projectShown = !in.projectHidden;
    auto inner = [](KvRect box) {
        ++box.left;
        ++box.top;
        return box;
    };
    if (out.projectShown) {
        out.projectBox = {r.left + 62, r.top, r.left + 117, r.bottom - 1};
        out.projectText = inner(out.projectBox);
        out.gapColumn = {r.left + 61, r.top, r.left + 62, r.bottom};
    }
    // Without the project box the controller box stretches to 117, the right edge the project box
    // would have had.
    out.controllerBox = {r.left + 5, r.top, r.left + (in.projectHidden ? 117 : 60), r.bottom - 1};
    out.controllerText = inner(out.controllerBox);
    int leftmost = r.right;
    if (in.onlineFrame != -1 && in.onlineFrameWidth > 0) {
        // The status frame's place is kept free even when its state is -1, so the online frame
        // does not jump when the status picture comes or goes.
        const int right = r.right - in.statusFrameWidth;
        const int top = r.top + (r.Height() - in.onlineFrameHeight) / 2;
        out.onlineChangesFrame = KvRect{right - in.onlineFrameWidth, top, right, top + in.onlineFrameHeight};
        out.onlineChangesSourceX = in.onlineFrame * in.onlineFrameWidth;
        leftmost = std::min(leftmost, out.onlineChangesFrame->left);
    }
    if (in.state != -1 && in.statusFrameWidth > 0) {
        const int top = r.top + (r.Height() - in.statusFrameHeight) / 2;
        out.statusFrame = KvRect{r.right - in.statusFrameWidth, top, r.right, top + in.statusFrameHeight};
        // The pictures lie side by side, six states to a kind: kind 2 and state 3 with 16-pixel
        // frames start at (3 + 12) * 16 = 240. A state of 6 would already show the next kind's
        // first picture.
        out.statusSourceX = (in.state + kStatusStatesPerKind * in.kind) * in.statusFrameWidth;
        leftmost = std::min(leftmost, out.statusFrame->left);
    }
    out.fill = {r.left + 118, r.top, leftmost, r.bottom};
    return out;
}

int RightAlignedTextX(const KvRect& box, int textWidth) { return box.right - textWidth - 3; }
int CentredTextX(const KvRect& box, int textWidth) { return box.left + (box.Width() - textWidth) / 2; }
// The shift rounds down where the division in CentredTextX rounds towards zero: a text 3 pixels
// higher than the box starts 2 above it, while division would give 1.
int CentredTextY(const KvRect& box, int textHeight) { return box.top + ((box.Height() - textHeight) >> 1); }

// The box is as wide as the item is high and one pixel less high. An item from 0 to 200 and 20
// high gives x 175 to 195 and y 0 to 19; a 16 by 16 picture goes to 177, 2.
KvButtonBox ProjectManagerButtonBox(const KvRect& item, int pictureWidth, int pictureHeight) {
    KvButtonBox box{};
    box.x1 = item.right - item.Height() - 5;
    box.y1 = item.top;
    box.x2 = item.right - 5;
    box.y2 = item.bottom - 1;
    box.pictureX = box.x1 + (box.y2 - box.y1 - pictureWidth) / 2 + 1;
    box.pictureY = box.y1 + (item.Height() - pictureHeight) / 2;
    return box;
}

// ---- What a command needs to do something

namespace {

// Ties a command's name to the owner of its work. An alias carries the same owner as the command
// it stands for, as File_New_Project and Project_NewProject_Action do, so that both are enabled
// together.
struct CommandTargetRow {
    const char* command;
    KvCommandTarget target;
};

using T = KvCommandTarget;

// Every command of the main window's table (KvMainCommandTable.cpp), aliases included.
constexpr CommandTargetRow kCommandTargets[] = {
    // File
    {"File_NewSource_Action", T::MainWindow}, {"File_New_Project", T::ProjectGroup},
    {"File_New_Plc", T::ProjectGroup}, {"File_NewPanel_Action", T::Panels},
    {"File_Open_Action", T::MainWindow}, {"File_OpenProject", T::ProjectGroup},
    {"File_ArchivePrjojectGroup_Action", T::ProjectGroup}, {"File_UnarchivePrjojectGroup_Action", T::ProjectGroup},
    {"File_CopyProject_Action", T::ProjectGroup}, {"File_SaveAsLibrary_Action", T::MainWindow},
    {"File_Save_Action", T::MainWindow}, {"File_SaveAs_Action", T::MainWindow},
    {"File_SaveAll_Action", T::MainWindow}, {"View_Close_Action", T::MainWindow},
    {"File_CloseAll_Action", T::MainWindow}, {"File_Print_Action", T::MainWindow},
    {"File_Exit_Action", T::MainWindow},
    // Edit and Search: the active window's
    {"Edit_Undo_Action", T::MainWindow}, {"Edit_Redo_Action", T::MainWindow}, {"Edit_Cut_Action", T::MainWindow},
    {"Edit_CutAlt_Action", T::MainWindow}, {"Edit_Copy_Action", T::MainWindow},
    {"Edit_CopyAlt_Action", T::MainWindow}, {"Edit_Paste_Action", T::MainWindow},
    {"Edit_PasteAlt_Action", T::MainWindow}, {"Edit_Delete_Action", T::MainWindow},
    {"Edit_SelectAll_Action", T::MainWindow}, {"Search_Find_Action", T::MainWindow},
    {"Search_Replace_Action", T::MainWindow}, {"Search_SearchAgain_Action", T::MainWindow},
    {"Search_GoToLine_Action", T::MainWindow}, {"Search_FindInFiles_Action", T::Searches},
    {"Search_FindAsOutput_Action", T::Searches}, {"Search_BackStep_Action", T::Searches},
    {"Search_PreviousMessage_Action", T::MainWindow}, {"Search_NextMessage_Action", T::MainWindow},
    {"Search_SymbolDefinition_Action", T::NotBuilt},
    // View
    {"View_ProjectMgrAction", T::ProjectManagerWindow}, {"View_Messages_Action", T::MainWindow},
    {"View_Watch_Action", T::WatchWindow}, {"View_Memory_Action", T::MemoryWindows},
    {"View_Accumulator_Action", T::AccumulatorWindow}, {"View_Symbols_Action", T::SymbolsWindow},
    {"View_ShowAllInspectors_Action", T::Debugger}, {"View_HidePouInspectors_Action", T::DebugOwner},
    {"View_BreakpointList_Action", T::BreakpointsWindow}, {"View_Messages1_Action", T::MainWindow},
    {"View_Messages2_Action", T::MainWindow}, {"View_Memory1_Action", T::MemoryWindows},
    {"View_Memory2_Action", T::MemoryWindows}, {"View_ProjectFiles", T::ProjectFilesWindow},
    {"View_Projects_Action", T::ProjectsWindow}, {"View_RelatedFiles", T::ProjectFilesWindow},
    {"View_OpenWindows_Action", T::MainWindow}, {"View_OpenedFiles_Action", T::MainWindow},
    {"View_NextEditor_Action", T::MainWindow}, {"View_PrevEditor_Action", T::MainWindow},
    {"View_Pane_MaximizeRestoreEditor_Action", T::MainWindow}, {"View_Pane_LeftPane_Action", T::MainWindow},
    {"View_Pane_BottomPane_Action", T::MainWindow}, {"View_Pane_RightPane_Action", T::MainWindow},
    {"View_Pane_LeftPaneMode_Action", T::MainWindow}, {"View_Pane_RightPaneMode_Action", T::MainWindow},
    {"ToolBarVisibility_Files_Action", T::MainWindow}, {"ToolBarVisibility_Project_Action", T::MainWindow},
    {"ToolBarVisibility_Debug_Action", T::MainWindow}, {"ToolBarVisibility_DebugContext_Action", T::MainWindow},
    {"ToolBarVisibility_DockPanes_Action", T::MainWindow}, {"ToolBarVisibility_Windows_Action", T::MainWindow},
    {"ToolBarVisibility_Normalize_Action", T::MainWindow},
    // Project
    {"Project_MainFile_Action", T::MainWindow}, {"Project_NewProject_Action", T::ProjectGroup},
    {"Project_OpenProject_Action", T::ProjectGroup}, {"Project_PlcList_Action", T::ProjectsWindow},
    {"Project_NewPlc_Action", T::ProjectGroup}, {"Project_AddPlc_Action", T::ProjectGroup},
    {"Project_RemovePlc_Action", T::ProjectGroup}, {"Project_ClosePlc_Action", T::ProjectGroup},
    {"Project_CopyProject_Action", T::ProjectGroup}, {"Project_PlcFileList_Action", T::ProjectFilesWindow},
    {"Project_NewFileToPlc_Action", T::ProjectFilesWindow}, {"Project_AddFileToPlc_Action", T::MainWindow},
    {"Project_RemoveFileFromPlc_Action", T::MainWindow}, {"Project_CompileProject", T::MainWindow},
    {"Project_PrintProject_Action", T::NotBuilt},
    // Program
    {"Program_CompileProject_Action", T::MainWindow}, {"Program_BuildProject_Action", T::MainWindow},
    {"Program_Decompile_Action", T::MainWindow}, {"Program_SendCode_Action", T::ControllerCommands},
    {"Program_ReceiveCode_Action", T::ControllerCommands}, {"Program_LoadCode_Action", T::ControllerCommands},
    {"Program_SaveCode_Action", T::ControllerCommands}, {"Program_UpdatePLCProgram_Action", T::ControllerCommands},
    {"Program_ComparePrograms_Action", T::ControllerDialogs}, {"Program_OnlineEdit_Action", T::ControllerDialogs},
    {"Program_GetProgramInfo_Action", T::ControllerDialogs},
    // PLC and the status box's menu
    {"Control_Halt_Action", T::ControllerCommands}, {"Control_Run_Action", T::ControllerCommands},
    {"Control_CommunicationConnect_Action", T::ConnectionPage},
    {"Control_CommunicationOn_Action", T::ControllerCommands},
    {"Control_CommunicationOff_Action", T::ControllerCommands}, {"Control_GetPLCInfo_Action", T::ControllerDialogs},
    {"Control_GetPLCErrors_Action", T::ControllerDialogs}, {"Control_AdditionalPlcInfos_Action", T::ControllerDialogs},
    {"Control_SetPLCClock_Action", T::ControllerDialogs}, {"Control_GetDriverInfo_Action", T::ControllerDialogs},
    {"Control_GetHWConfiguration_Action", T::ControllerDialogs},
    {"Control_GenerateModulesFile_Action", T::ControllerDialogs},
    {"Control_ProgramEEPROM_Action", T::ControllerCommands}, {"Control_HangUpModem_Action", T::ControllerCommands},
    {"PlcStatus_LM_OnlineCHanges_On", T::ControllerDialogs}, {"PlcStatus_LM_OnlineCHanges_Off", T::ControllerDialogs},
    {"PlcStatus_LM_CommPause", T::ControllerCommands},
    // Debug
    {"Debug_EvaluateModify_Action", T::EvaluateWindow}, {"Debug_BuildDebugContext_Action", T::Debugger},
    {"Debug_KillDebugContext_Action", T::Debugger}, {"Debug_PauseDebugContext_Action", T::Debugger},
    {"Debug_AllTrapsOnOff_Action", T::Traps}, {"Debug_TrapOnOff_Action", T::Traps},
    {"Debug_Trap_Action", T::Traps}, {"Debug_ConditionalTrap_Action", T::Traps},
    {"Debug_DataTrap_Action", T::Traps}, {"Debug_Step_Action", T::Debugger},
    {"Debug_TraceMacro_Action", T::Debugger}, {"Debug_GoUntilMacroEnd_Action", T::Debugger},
    {"Debug_AddWatch_Action", T::WatchWindow}, {"Debug_TransferCircuit_Action", T::NotBuilt},
    // Tools
    {"Tools_ProgModulesInfo_Action", T::ProgramModulesPage}, {"Tools_Plugins_Action", T::MainWindow},
    {"Tools_TransferManager_Action", T::TransferManager}, {"Tools_CommScanner_Action", T::CommMonitorWindow},
    {"Tools_TestSymbMngr_Action", T::SymbMngrWindow}, {"Tools_ShowIECPartList_Action", T::IecPartsWindow},
    // Help
    {"Help_Help_Action", T::MainWindow}, {"Help_OrdanixDoc_Action", T::ControllerDocumentation},
    {"Help_About_Action", T::MainWindow},
};

} // namespace

// Compares whole names with regard to case, so even unusual spellings in the table have to stay as
// they are. An unknown name gives no value, which differs from NotBuilt, the answer for a listed
// command.
std::optional<KvCommandTarget> CommandTarget(std::string_view command) {
    for (const CommandTargetRow& row : kCommandTargets)
        if (command == row.command)
            return row.target;
    return std::nullopt;
}

// An empty folder gives the bare file name, relative to the working directory; adding the slash
// regardless would point to the root. Whether the file exists is left to the caller.
std::string ControllerDocumentationFile(const std::string& programFolder) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "VaskDoc.html";
}
