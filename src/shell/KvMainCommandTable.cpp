/*
 * Holds the fixed descriptions of the main window's commands, menus, view shortcuts, languages and
 * status texts, and hands them out read-only. The tables are built at compile time and live as
 * long as the program, so the spans and row pointers given out stay valid and need no release. A
 * caller walks a table or finds a command's row by name with FindMainCommand, then passes that row
 * to CommandTextIds for its message numbers. The texts themselves are not here, apart from a few
 * literal names; the rows carry numbers.
 */
#include "KvMainCommandTable.h"

#include <array>

namespace {

using namespace kvcmd;

// The third column chooses the hint: 0 takes the message after the caption, -1 none, and another
// number is used as it stands. The shortcut may list several keys, as "Ctrl+O, F3" does. Rows may
// share a caption when they differ in the key: Edit_Cut_Action and Edit_CutAlt_Action both use
// 3048. The three communication rows share Alt+F2, and of these
// Control_CommunicationConnect_Action alone is without Hidden. An Alias row names the command it
// stands for in the sixth column and has no key of its own. Names must be unique, because the
// lookup stops at the first match.
constexpr KvCommandDef kCommands[] = {
    // File
    {"File_NewSource_Action", 3011, 0, "Ctrl+N", 0},
    {"File_New_Project", 3013, -1, "", Alias | CaptionOnly, "Project_NewProject_Action"},
    {"File_New_Plc", 3014, -1, "", Alias | CaptionOnly, "Project_NewPlc_Action"},
    {"File_NewPanel_Action", 3015, 0, "", Off},
    {"File_Open_Action", 3017, 0, "Ctrl+O, F3", 0},
    {"File_OpenProject", 3019, -1, "", Alias | CaptionOnly, "Project_OpenProject_Action"},
    {"File_ArchivePrjojectGroup_Action", 3022, 0, "", Off},
    {"File_UnarchivePrjojectGroup_Action", 3024, 0, "", 0},
    {"File_CopyProject_Action", 3026, 0, "", Off},
    {"File_SaveAsLibrary_Action", 3028, 0, "", Off | Hidden},
    {"File_Save_Action", 3030, 0, "Ctrl+S, F2", Off},
    {"File_SaveAs_Action", 3032, 0, "", Off},
    {"File_SaveAll_Action", 3034, 0, "", 0},
    {"View_Close_Action", 3195, 0, "Ctrl+F4", 0},
    {"File_CloseAll_Action", 3036, 0, "", 0},
    {"File_Print_Action", 3038, 0, "Ctrl+P", Off},
    {"File_Exit_Action", 3040, -1, "", CaptionOnly},
    // Edit
    {"Edit_Undo_Action", 3044, 0, "Ctrl+Z", Off},
    {"Edit_Redo_Action", 3046, 0, "Ctrl+Shift+Z", Off},
    {"Edit_Cut_Action", 3048, 0, "Ctrl+X", Off},
    {"Edit_CutAlt_Action", 3048, 0, "Shift+Del", Off | Hidden},
    {"Edit_Copy_Action", 3050, 0, "Ctrl+C", Off},
    {"Edit_CopyAlt_Action", 3050, 0, "Ctrl+Ins", Off | Hidden},
    {"Edit_Paste_Action", 3052, 0, "Ctrl+V", Off},
    {"Edit_PasteAlt_Action", 3052, 0, "Shift+Ins", Off | Hidden},
    {"Edit_Delete_Action", 3054, 0, "Ctrl+Del", Off},
    {"Edit_SelectAll_Action", 3056, 0, "Ctrl+A", Off},
    // Search
    {"Search_Find_Action", 3060, 0, "Ctrl+F", Off},
    {"Search_Replace_Action", 3062, 0, "Ctrl+R", Off},
    {"Search_SearchAgain_Action", 3064, 0, "Ctrl+L", Off},
    {"Search_GoToLine_Action", 3066, 0, "Ctrl+G", Off},
    {"Search_FindInFiles_Action", 3068, 0, "Shift+F3", 0},
    {"Search_FindAsOutput_Action", 3070, 0, "Shift+Alt+F3", 0},
    {"Search_BackStep_Action", 3072, 0, "Alt+F9", Off},
    {"Search_PreviousMessage_Action", 3074, 0, "Alt+F7", Off},
    {"Search_NextMessage_Action", 3076, 0, "Alt+F8", Off},
    {"Search_SymbolDefinition_Action", 3078, 0, "", Off},
    // View
    {"View_ProjectMgrAction", 3211, 0, "Ctrl+Alt+F11", 0},
    {"View_Messages_Action", 3213, 0, "Ctrl+Alt+M", 0},
    {"View_Watch_Action", 3215, 0, "Ctrl+Alt+W", 0},
    {"View_Memory_Action", 3219, 0, "Ctrl+Alt+Y", 0},
    {"View_Accumulator_Action", 3217, 0, "Ctrl+Alt+A", 0},
    {"View_Symbols_Action", 3221, 0, "Ctrl+Alt+S", 0},
    {"View_ShowAllInspectors_Action", 3225, 0, "Ctrl+Alt+I", 0},
    {"View_HidePouInspectors_Action", 3227, 0, "", 0},
    {"View_BreakpointList_Action", 3253, 0, "Ctrl+Alt+B", 0},
    {"View_Messages1_Action", 3236, 0, "", 0},
    {"View_Messages2_Action", 3238, 0, "", 0},
    {"View_Memory1_Action", 3240, 0, "", 0},
    {"View_Memory2_Action", 3242, 0, "", 0},
    {"View_ProjectFiles", 3230, 0, "", 0},
    {"View_Projects_Action", 3245, -1, "", CaptionOnly},
    {"View_RelatedFiles", 3232, 0, "", 0},
    {"View_OpenWindows_Action", 3246, 0, "Alt+0", 0},
    {"View_OpenedFiles_Action", 3234, 0, "Shift+F12", 0},
    {"View_NextEditor_Action", 3249, 0, "F6", 0},
    {"View_PrevEditor_Action", 3251, 0, "Shift+F6", 0},
    {"View_Pane_MaximizeRestoreEditor_Action", 3197, 0, "F5", 0},
    {"View_Pane_LeftPane_Action", 3199, 0, "Ctrl+Alt+Left", 0},
    {"View_Pane_BottomPane_Action", 3201, 0, "Ctrl+Alt+Down", 0},
    {"View_Pane_RightPane_Action", 3203, 0, "Ctrl+Alt+Right", 0},
    {"View_Pane_LeftPaneMode_Action", 3205, 0, "", 0},
    {"View_Pane_RightPaneMode_Action", 3207, 0, "", 0},
    {"ToolBarVisibility_Files_Action", 3256, -1, "", CaptionOnly | Checkable},
    {"ToolBarVisibility_Project_Action", 3257, -1, "", CaptionOnly | Checkable},
    {"ToolBarVisibility_Debug_Action", 3258, -1, "", CaptionOnly | Checkable},
    {"ToolBarVisibility_DebugContext_Action", 3261, -1, "", CaptionOnly | Checkable},
    {"ToolBarVisibility_DockPanes_Action", 3259, -1, "", CaptionOnly | Checkable},
    {"ToolBarVisibility_Windows_Action", 3260, -1, "", CaptionOnly | Checkable},
    {"ToolBarVisibility_Normalize_Action", 3262, -1, "", CaptionOnly},
    // Project
    {"Project_MainFile_Action", 3082, 0, "", Off},
    {"Project_NewProject_Action", 3084, 0, "", 0},
    {"Project_OpenProject_Action", 3086, 0, "Ctrl+F11", 0},
    {"Project_PlcList_Action", 3088, 0, "Ctrl+Shift+F12", Off},
    {"Project_NewPlc_Action", 3094, 0, "", 0},
    {"Project_AddPlc_Action", 3096, 0, "", 0},
    {"Project_RemovePlc_Action", 3098, 0, "", Off},
    {"Project_ClosePlc_Action", 3090, 0, "", Off},
    {"Project_CopyProject_Action", 3109, 0, "", 0},
    {"Project_PlcFileList_Action", 3100, 0, "Ctrl+F12", Off},
    {"Project_NewFileToPlc_Action", 3104, 0, "", Off},
    {"Project_AddFileToPlc_Action", 3102, 0, "", Off},
    {"Project_RemoveFileFromPlc_Action", 3106, 0, "", Off},
    {"Project_CompileProject", 3108, -1, "", Alias | CaptionOnly, "Program_CompileProject_Action"},
    {"Project_PrintProject_Action", 3092, 0, "", Off | Hidden},
    // Program
    {"Program_CompileProject_Action", 3113, 0, "F9", Off},
    {"Program_BuildProject_Action", 3115, 0, "", Off},
    {"Program_Decompile_Action", 3117, 0, "", Off},
    {"Program_SendCode_Action", 3119, 0, "Shift+F9", Off},
    {"Program_ReceiveCode_Action", 3121, 0, "", Off},
    {"Program_LoadCode_Action", 3123, 0, "", 0},
    {"Program_SaveCode_Action", 3125, 0, "", Off},
    {"Program_UpdatePLCProgram_Action", 3127, 0, "", Off},
    {"Program_ComparePrograms_Action", 3129, 0, "", Off},
    {"Program_OnlineEdit_Action", 3131, 0, "", Off},
    {"Program_GetProgramInfo_Action", 3133, 0, "", Off},
    // PLC and the status box's menu
    {"Control_Halt_Action", 3137, 0, "Ctrl+F2", Off},
    {"Control_Run_Action", 3139, 0, "Ctrl+F9", Off},
    {"Control_CommunicationConnect_Action", 3143, 3146, "Alt+F2", 0},
    {"Control_CommunicationOn_Action", 3144, 3147, "Alt+F2", Hidden},
    {"Control_CommunicationOff_Action", 3145, 3148, "Alt+F2", Hidden},
    {"Control_GetPLCInfo_Action", 3141, 0, "", Off},
    {"Control_GetPLCErrors_Action", 3155, 0, "", Off},
    {"Control_AdditionalPlcInfos_Action", 3163, 0, "", Off},
    {"Control_SetPLCClock_Action", 3151, 0, "", Off},
    {"Control_GetDriverInfo_Action", 3153, 0, "", Off},
    {"Control_GetHWConfiguration_Action", 3157, 0, "", Off},
    {"Control_GenerateModulesFile_Action", 3159, 0, "", Off},
    {"Control_ProgramEEPROM_Action", 3161, 0, "", Off},
    {"Control_HangUpModem_Action", 3149, 0, "", Off | Hidden},
    {"PlcStatus_LM_OnlineCHanges_On", 3340, -1, "", CaptionOnly},
    {"PlcStatus_LM_OnlineCHanges_Off", 3341, -1, "", CaptionOnly | Hidden},
    {"PlcStatus_LM_CommPause", 3339, -1, "", CaptionOnly | Checkable},
    // Debug
    {"Debug_EvaluateModify_Action", 3167, 0, "Ctrl+F5", 0},
    {"Debug_BuildDebugContext_Action", 3189, 0, "F11", Off},
    {"Debug_KillDebugContext_Action", 3191, 0, "Ctrl+Shift+F11", Off},
    {"Debug_PauseDebugContext_Action", 3193, 0, "Shift+Alt+F11", Off},
    {"Debug_AllTrapsOnOff_Action", 3175, 0, "Ctrl+Shift+F8", Off | Checkable},
    {"Debug_TrapOnOff_Action", 3177, 0, "Shift+F8", Off},
    {"Debug_Trap_Action", 3169, 0, "F4", Off | Checkable},
    {"Debug_ConditionalTrap_Action", 3171, 0, "Shift+F4", Off},
    {"Debug_DataTrap_Action", 3173, 0, "Ctrl+Shift+F4", Off | Hidden},
    {"Debug_Step_Action", 3179, 0, "F8", Off | Hidden},
    {"Debug_TraceMacro_Action", 3181, 0, "F7", Off | Hidden},
    {"Debug_GoUntilMacroEnd_Action", 3183, 0, "Shift+F7", Off | Hidden},
    {"Debug_AddWatch_Action", 3185, 0, "Ctrl+F7", 0},
    {"Debug_TransferCircuit_Action", 3187, 0, "Ctrl+Shift+F7", Off | Hidden},
    // Tools
    {"Tools_ProgModulesInfo_Action", 3273, 0, "", 0},
    {"Tools_Plugins_Action", 3271, 0, "", Off},
    {"Tools_TransferManager_Action", 3267, 0, "", 0},
    {"Tools_CommScanner_Action", 3277, 0, "Ctrl+Alt+O", Hidden},
    {"Tools_TestSymbMngr_Action", 3279, 0, "Ctrl+Alt+T", Hidden},
    {"Tools_ShowIECPartList_Action", 0, -1, "Ctrl+Alt+E", Hidden, nullptr, "Show IEC Part list"},
    // Help
    {"Help_Help_Action", 3283, 0, "F1", 0},
    {"Help_OrdanixDoc_Action", 3285, 3285, "", 0},
    {"Help_About_Action", 3286, 0, "", 0},
};

// These names are separate from the commands: FindMainCommand finds none of them. Their message
// numbers lie among those of the commands, so a new number must avoid the derived hints too.
// View_OtherWindows has 3229, between 3228, the hint of View_HidePouInspectors_Action, and 3230,
// the caption of View_ProjectFiles.
constexpr KvMenuDef kMenus[] = {
    {"FileMenu", 3007, false},      {"File_New", 3009, false},        {"File_Reopen", 3020, false},
    {"EditMenu", 3042, false},      {"SearchMenu", 3058, false},      {"ViewMenu", 3209, false},
    {"View_Inspectors", 3223, false}, {"View_OtherWindows", 3229, true}, {"View_WindowNumber", 3248, true},
    {"View_Panes", 3255, true},     {"ProjectMenu", 3080, false},     {"ProgramMenu", 3111, false},
    {"ControlMenu", 3135, false},   {"DebugMenu", 3165, false},       {"ToolsMenu", 3263, false},
    {"Tools_LanguageSelection", 3275, false}, {"Tools_Transfers", 3265, false}, {"HelpMenu", 3281, false},
};

// The letters repeat the last key of the Ctrl+Alt shortcuts in kCommands, such as 'Y' for the
// "Ctrl+Alt+Y" of View_Memory_Action. Nothing ties the two tables together, so a changed key has
// to be changed in both.
constexpr KvViewShortcut kViewShortcuts[] = {
    {"View_Messages_Action", 'M'}, {"View_Watch_Action", 'W'},       {"View_Accumulator_Action", 'A'},
    {"View_Memory_Action", 'Y'},   {"View_Symbols_Action", 'S'},     {"View_BreakpointList_Action", 'B'},
    {"View_ShowAllInspectors_Action", 'I'},
};

// The numbers are Windows language ids in decimal: 1029 is 0x0405, the form that SelectLanguage
// shows in its box. The same five languages stand in the locale table of KvLanguageChoice.cpp; one
// added here alone could be listed, but would not be recognised from the system's locale.
constexpr KvLanguageItem kLanguages[] = {
    {1029, "Tools_Language_Czech", "Czech", true},     {1033, "Tools_Language_English", "English", true},
    {1049, "Tools_Language_Russian", "Russian", false}, {1045, "Tools_Language_Polish", "Polish", false},
    {1031, "Tools_Language_German", "German", false},
};

// The position in this list is what counts. The numbers neither rise steadily nor follow without
// gaps (8121 comes after 8119, and 8105 after 8122), so an id cannot be worked out from its
// position, and sorting the list would give the positions other texts.
constexpr int kStatusTexts[] = {8118, 8119, 8121, 8122, 8105, 8106, 8109, 8108, 8107, 8110, 8111,
                                8115, 8114, 8116, 8112, 8113, 8124, 8125, 8126, 8123, 8135, 8136,
                                8137, 8138, 8139, 8142, 8143, 8140, 8141, 8144, 8145, 8146, 8147};
// An entry added or lost stops the build here instead of silently moving the ones after it. Two
// entries that have changed places are not noticed.
static_assert(std::size(kStatusTexts) == 33);

} // namespace

// The rows come in the order written above, and the span refers to the table itself, so nothing is
// copied.
std::span<const KvCommandDef> MainCommandTable() { return kCommands; }

// Gives the row for exactly this name, with regard to case. An alias is not followed:
// "File_New_Project" gives its own row with caption 3013 and no shortcut, and the caller has to
// look up the command it stands for.
const KvCommandDef* FindMainCommand(std::string_view name) {
    // The loop variable must stay a reference, because its address is returned; the address of a
    // copy would be dangling as soon as the function ends.
    for (const KvCommandDef& def : kCommands)
        if (name == def.name)
            return &def;
    // Null stands for an unknown name, so the result has to be tested before use.
    return nullptr;
}

// Works out which messages a row uses. The caption number is passed on as it is, including the 0
// of Tools_ShowIECPartList_Action, whose row carries a literal text instead.
KvCommandTexts CommandTextIds(const KvCommandDef& def) {
    KvCommandTexts texts;
    texts.captionId = def.captionId;
    // One of these conditions is enough to leave the hint unset. CaptionOnly wins even over a hint
    // number in the row, and the test for caption 0 keeps a row without a caption message from
    // getting message 1 as its hint.
    if (def.captionId == 0 || (def.flags & kvcmd::CaptionOnly) || def.hintId < 0)
        return texts;
    // File_NewSource_Action with 3011 and 0 gets 3012. An explicit number is needed where the next
    // message is already taken: Control_CommunicationConnect_Action has caption 3143, but 3144 is
    // the caption of the following row, so it names 3146. Help_OrdanixDoc_Action names its own
    // caption 3285 again, as 3286 belongs to Help_About_Action.
    texts.hintId = def.hintId ? def.hintId : def.captionId + 1;
    return texts;
}

std::span<const KvMenuDef> MainMenuTable() { return kMenus; }
std::span<const KvViewShortcut> ViewShortcutTable() { return kViewShortcuts; }
std::span<const KvLanguageItem> LanguageItemTable() { return kLanguages; }
// Valid positions are 0 to 32. Indexing a span is not range-checked, so the caller has to keep
// within its size.
std::span<const int> StatusTextIds() { return kStatusTexts; }
