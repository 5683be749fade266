// The enabled state of the main window's program and controller commands, as a function of the
// connection, the program image, its header check, online changes and the controller's EEPROM; and the
// two-byte group mask of the controller object's state-flags callback.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct KvPlcActionInputs {
    bool offline = true;          // the controller object has no channel
    bool serverConnected = false; // the communication thread holds its server
    bool debugContext = false;    // the controller supports the debug context
    bool onlineChanges = false;   // online changes are enabled
    bool programInImage = false;  // the image holds a program (compiled or loaded)
    bool initialised = false;     // the controller was identified
    bool headerCrcValid = false;  // the image's header checksum
    bool programMapValid = false; // the controller reports a program
    bool hasEeprom = false;
};

struct KvPlcActionState {
    std::string_view name;
    bool enabled;
};

struct KvPlcActionStates {
    std::vector<KvPlcActionState> actions;
    // Control_ProgramEEPROM_Action's visibility, when it is decided.
    std::optional<bool> eepromVisible;
    // Ask the controller object whether its program head matches the project's.
    bool compareProgram = false;
    // The debug actions follow "connected" (true) or "not connected".
    bool debugConnected = false;
};

// Without a connection: the debugger's trap and watch stay, the program and controller commands go.
KvPlcActionStates DisabledPlcActionStates(const KvPlcActionInputs& in);
// After a change: the disabled set, then what the connection, the program and the controller allow.
KvPlcActionStates PlcActionStates(const KvPlcActionInputs& in);

// The groups of the state-flags mask.
namespace plcgroup {
constexpr std::uint16_t ProgramCommands = 0x0001, Run = 0x0002, Halt = 0x0004, Traps = 0x0008, Step = 0x0010,
                        TraceMacro = 0x0020, GoUntilMacroEnd = 0x0040, ProgramChanging = 0x0100,
                        ProgramChangingForced = 0x0200;
}

// The single commands the mask names (bits 1-6 of its first byte), with the debug context's rule.
std::vector<std::string_view> MaskedPlcActions(std::uint16_t mask, bool debugContext);

// The value of a command in a state list (the last one given wins); nullopt when not named.
std::optional<bool> StateOf(const KvPlcActionStates& states, std::string_view name);
