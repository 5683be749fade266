// The format commands of a watch row, shared by the watch window and the inspector's variable grids:
// which commands a row enables, what a command makes of the row's display type and radix, and which
// entry of the format menu is checked. Plain functions of the row; the windows hold no rule of their own.
#pragma once

#include <cstdint>

enum class KvFormatCommand : std::uint8_t {
    Default,
    Characters,
    Binary,
    Hexadecimal,
    Signed,
    Unsigned,
    FloatingPoint,
    Time,
    TimeOfDay,
    Date,
    DateAndTime,
    AsPointer,
    AsIndex,
};
inline constexpr int kFormatCommandCount = int(KvFormatCommand::AsIndex) + 1;

// A row as the rules see it: declared type (the analysis' type id, 22 a structure), display type and
// radix (0 default, 1 characters, 2 binary, 3 hexadecimal, 4 signed, 5 unsigned).
struct KvFormatRow {
    int DeclaredType = 0;
    int DisplayType = 0;
    int Radix = 0;
};

// What the two go-to-memory commands need besides the row; the window works these out.
struct KvFormatConditions {
    // The row holds an operand address: the watch row's kind bits 0-1, or the inspector variable's
    // pointer flag bits, both set.
    bool PointerRow = false;
    // The controller's communication is on (a pointer is followed through its live value).
    bool CommunicationOn = false;
    // The expression resolved to a controller operand (the analysis is valid).
    bool IndexResolves = false;
};

struct KvFormatActions {
    // The row is the format target: the Format submenu and Default are enabled.
    bool Target = false;
    bool Enabled[kFormatCommandCount] = {};

    bool IsEnabled(KvFormatCommand c) const { return Enabled[int(c)]; }
    // The go-to-memory button runs As pointer, else As index.
    bool CanGoToMemory() const {
        return IsEnabled(KvFormatCommand::AsPointer) || IsEnabled(KvFormatCommand::AsIndex);
    }
};

// The display type and radix a command leaves the row with.
struct KvFormatResult {
    bool Changed = false;
    int DisplayType = 0;
    int Radix = 0;
};

// The enabled commands of a row. A BOOL row (or none) is no format target and enables nothing.
KvFormatActions GetFormatActions(const KvFormatRow& row, const KvFormatConditions& conditions);
// What a format command makes of the row; unchanged for a structure row, a row that is no format
// target, a command the row does not enable and the two go-to-memory commands.
KvFormatResult ApplyFormatCommand(KvFormatCommand command, const KvFormatRow& row);
// The one entry checked in the format menu: Default unless the display type and radix name another.
KvFormatCommand GetCheckedFormat(const KvFormatRow& row);
