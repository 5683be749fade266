/*
 * Command states are built as an ordered list of name and flag pairs in which a later entry
 * overrides an earlier one. PlcActionStates starts from the disabled set and appends whatever the
 * connection, the program and the controller allow, so a condition that fails simply leaves the
 * earlier entry in force. StateOf reads such a list by the same rule. MaskedPlcActions stands
 * apart: it turns mask bits into command names and gives no states.
 */
#include "KvPlcActionStates.h"

namespace {

constexpr std::string_view kInformationActions[] = {"Control_GetPLCInfo_Action", "Control_GetPLCErrors_Action",
                                                    "Control_AdditionalPlcInfos_Action",
                                                    "Control_SetPLCClock_Action", "Control_GetDriverInfo_Action"};

// Appends without looking for an earlier entry, so one command can occur several times and a
// reader must apply the list in order. The name is only a view: its text has to outlive the list,
// as the string literals used here do.
void Set(KvPlcActionStates& s, std::string_view name, bool enabled) { s.actions.push_back({name, enabled}); }

} // namespace

KvPlcActionStates DisabledPlcActionStates(const KvPlcActionInputs& in) {
    KvPlcActionStates s;
    Set(s, "Debug_Trap_Action", true);
    Set(s, "Debug_AddWatch_Action", true);
    if (in.debugContext)
        Set(s, "Debug_DataTrap_Action", true);
    for (std::string_view name :
         {"Program_Decompile_Action", "Program_SaveCode_Action", "Program_SendCode_Action",
          "Program_ReceiveCode_Action", "Program_UpdatePLCProgram_Action", "Program_ComparePrograms_Action",
          "Program_OnlineEdit_Action", "Control_Halt_Action", "Control_Run_Action",
          "Control_GetHWConfiguration_Action", "Control_GenerateModulesFile_Action",
          "Control_ProgramEEPROM_Action"})
        Set(s, name, false);
    for (std::string_view name : kInformationActions)
        Set(s, name, false);
    // A controller object with a channel keeps evaluate/modify enabled even while serverConnected
    // is false; loading then depends on online changes alone.
    if (in.offline) {
        Set(s, "Program_LoadCode_Action", false);
        Set(s, "Debug_EvaluateModify_Action", false);
    } else {
        Set(s, "Program_LoadCode_Action", !in.onlineChanges);
        Set(s, "Debug_EvaluateModify_Action", true);
    }
    return s;
}

KvPlcActionStates PlcActionStates(const KvPlcActionInputs& in) {
    KvPlcActionStates s = DisabledPlcActionStates(in);
    // On this early return eepromVisible stays empty and compareProgram and debugConnected stay
    // false.
    if (!in.serverConnected)
        return s;
    Set(s, "Debug_Trap_Action", true);
    if (in.debugContext)
        Set(s, "Debug_DataTrap_Action", true);
    if (!in.onlineChanges)
        Set(s, "Program_LoadCode_Action", true);
    if (in.programInImage) {
        Set(s, "Program_SaveCode_Action", true);
        Set(s, "Program_Decompile_Action", true);
        // Sending needs more than a program in the image: the controller must be identified and
        // the image's header checksum valid. Otherwise the false entry from the disabled set
        // stands.
        if (in.initialised && in.headerCrcValid)
            Set(s, "Program_SendCode_Action", true);
    }
    // A program on either side is enough for Run and Halt, and the debug actions' connected state
    // follows the same condition.
    if (in.programMapValid || in.programInImage) {
        Set(s, "Control_Halt_Action", true);
        Set(s, "Control_Run_Action", true);
        s.debugConnected = true;
    }
    s.compareProgram = true;
    if (!in.onlineChanges)
        Set(s, "Program_ReceiveCode_Action", true);
    for (std::string_view name :
         {"Program_UpdatePLCProgram_Action", "Program_ComparePrograms_Action", "Program_OnlineEdit_Action",
          "Control_GetHWConfiguration_Action", "Control_GenerateModulesFile_Action", "Debug_EvaluateModify_Action",
          "Debug_AddWatch_Action"})
        Set(s, name, true);
    for (std::string_view name : kInformationActions)
        Set(s, name, true);
    s.eepromVisible = in.hasEeprom;
    return s;
}

std::vector<std::string_view> MaskedPlcActions(std::uint16_t mask, bool debugContext) {
    std::vector<std::string_view> names;
    // Example: mask 0x000A with the debug context gives Run, then the trap, data trap and
    // conditional trap commands; without the context only Run and the trap. The ProgramCommands
    // and ProgramChanging bits add no name here.
    if (mask & plcgroup::Run)
        names.push_back("Control_Run_Action");
    if (mask & plcgroup::Halt)
        names.push_back("Control_Halt_Action");
    if (mask & plcgroup::Traps) {
        names.push_back("Debug_Trap_Action");
        if (debugContext) {
            names.push_back("Debug_DataTrap_Action");
            names.push_back("Debug_ConditionalTrap_Action");
        }
    }
    if (mask & plcgroup::Step)
        names.push_back("Debug_Step_Action");
    if (mask & plcgroup::TraceMacro)
        names.push_back("Debug_TraceMacro_Action");
    if (mask & plcgroup::GoUntilMacroEnd)
        names.push_back("Debug_GoUntilMacroEnd_Action");
    return names;
}

std::optional<bool> StateOf(const KvPlcActionStates& states, std::string_view name) {
    std::optional<bool> state;
    // The loop must not stop at the first match: a connected list can hold
    // Program_ReceiveCode_Action first as false and later as true, and the answer is true.
    for (const KvPlcActionState& s : states.actions)
        if (s.name == name)
            state = s.enabled;
    return state;
}
