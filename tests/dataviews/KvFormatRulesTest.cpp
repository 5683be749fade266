// The format commands over every declared type: what a row enables, what a command makes of it, and
// which entry the menu checks afterwards.
#include "dataviews/KvFormatRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using C = KvFormatCommand;

// The ids run on from BOOL_ = 1, so REAL_ is 14, POINTER_ 16 and STRUCT_ 22. They go straight into
// the rules as type numbers and also index the expected table, so inserting or reordering a name
// shifts the ones behind it.
enum : int {
    BOOL_ = 1, BYTE_, WORD_, DWORD_, LWORD_, SINT_, USINT_, INT_, UINT_, DINT_, UDINT_, LINT_, ULINT_,
    REAL_, LREAL_, POINTER_, TIME_, DATE_, TOD_, DT_, STRING_, STRUCT_,
};

// One letter per command, in the order of KvFormatCommand.
constexpr char kLetters[] = "DCBHSUFTOAZPI";

// Walks the commands in enum order, so the letters come out in the order of kLetters and a plain
// string comparison checks the whole set. kLetters needs a letter for each command counted by
// kFormatCommandCount.
std::string EnabledLetters(const KvFormatActions& a) {
    std::string out;
    for (int c = 0; c < kFormatCommandCount; ++c)
        if (a.Enabled[c])
            out += kLetters[c];
    return out;
}

// A negative display type means "shown as declared". Zero is a real argument, which is how the
// type 0 case builds its row.
KvFormatRow Row(int declared, int display = -1, int radix = 0) {
    return {declared, display < 0 ? declared : display, radix};
}

// Checks each type twice: once with the go-to-memory conditions all true, then with none, where
// the expected text is derived from the first by dropping P and I.
TEST(FormatRules, EnabledCommandsOfEveryDeclaredType) {
    // With every go-to-memory condition holding; "" for a row that is no format target.
    const char* const expected[STRUCT_ + 1] = {
        nullptr,
        "",            // BOOL
        "DCBHSUI",     // BYTE
        "DBHSUI",      // WORD
        "DBHSUFTOI",   // DWORD
        "DBHSUFAZI",   // LWORD
        "DCBHSUI",     // SINT
        "DCBHSUI",     // USINT
        "DBHSUI",      // INT
        "DBHSUI",      // UINT
        "DBHSUFTOI",   // DINT
        "DBHSUFTOI",   // UDINT
        "DBHSUFAZI",   // LINT
        "DBHSUFAZI",   // ULINT
        "DBHSUFTOI",   // REAL
        "DBHSUFAZI",   // LREAL
        "DHFTOPI",     // POINTER
        "DBHSUFTOI",   // TIME
        "DBHSUFAZI",   // DATE
        "DBHSUFTOI",   // TIME_OF_DAY
        "DBHSUFAZI",   // DATE_AND_TIME
        "DCBHSUI",     // STRING
        "DBHSUI",      // structure
    };
    // Slot 0 of the table is a null pointer that keeps the index equal to the type id. The loop
    // has to start at BOOL_, because building a std::string from that null would be undefined.
    for (int d = BOOL_; d <= STRUCT_; ++d) {
        const KvFormatActions all = GetFormatActions(Row(d), {true, true, true});
        EXPECT_EQ(EnabledLetters(all), expected[d]) << "type " << d;
        // A structure row counts as a target here, although ApplyFormatCommand later leaves such a
        // row unchanged.
        EXPECT_EQ(all.Target, d != BOOL_) << "type " << d;
        // Without the conditions only the two go-to-memory commands drop out.
        std::string plain = expected[d];
        // A letter occurs at most once in an expected text, so one find and erase is enough:
        // "DHFTOPI" for POINTER becomes "DHFTO".
        for (char gone : {'P', 'I'})
            if (const auto at = plain.find(gone); at != std::string::npos)
                plain.erase(at, 1);
        EXPECT_EQ(EnabledLetters(GetFormatActions(Row(d), {})), plain) << "type " << d;
    }
}

// The conditions are passed in the order pointer row, communication, index row. The first two must
// hold together for AsPointer; the third alone enables AsIndex.
TEST(FormatRules, AsPointerNeedsItsConditionAndCommunication) {
    struct Case {
        bool pointerRow, communication, enabled;
    } const cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        // With the index condition false, CanGoToMemory can only come from AsPointer, so both
        // checks expect the same value.
        const KvFormatActions a = GetFormatActions(Row(POINTER_), {c.pointerRow, c.communication, false});
        EXPECT_EQ(a.IsEnabled(C::AsPointer), c.enabled) << c.pointerRow << c.communication;
        EXPECT_EQ(a.CanGoToMemory(), c.enabled);
    }
    // Only a POINTER row can be followed, whatever else holds.
    EXPECT_FALSE(GetFormatActions(Row(DWORD_), {true, true, false}).IsEnabled(C::AsPointer));
    const KvFormatActions index = GetFormatActions(Row(INT_), {false, false, true});
    EXPECT_TRUE(index.IsEnabled(C::AsIndex));
    EXPECT_TRUE(index.CanGoToMemory());
}

// ApplyFormatCommand returns the new display type and radix instead of changing the row. Where
// Changed is false the result repeats the row's own values: floating point on a BYTE with radix 3
// comes back as BYTE with radix 3. A command that switches the display type resets the radix to 0,
// while Signed on a DWORD shown as REAL restores DWORD and sets radix 4.
TEST(FormatRules, WhatACommandMakesOfARow) {
    struct Case {
        const char* name;
        KvFormatRow row;
        C command;
        bool changed;
        int display, radix;
    } const cases[] = {
        {"floating point on DWORD", Row(DWORD_), C::FloatingPoint, true, REAL_, 0},
        {"floating point on LWORD", Row(LWORD_), C::FloatingPoint, true, LREAL_, 0},
        {"floating point on a TIME shown as TIME", Row(DWORD_, TIME_), C::FloatingPoint, true, REAL_, 0},
        {"floating point on POINTER", Row(POINTER_), C::FloatingPoint, true, REAL_, 0},
        {"floating point on a one-byte row", Row(BYTE_, BYTE_, 3), C::FloatingPoint, false, BYTE_, 3},
        {"characters on BYTE", Row(BYTE_), C::Characters, true, BYTE_, 1},
        {"characters on STRING", Row(STRING_, STRING_, 3), C::Characters, true, STRING_, 0},
        {"signed goes back to the declared type", Row(DWORD_, REAL_), C::Signed, true, DWORD_, 4},
        {"default", Row(DINT_, TIME_, 0), C::Default, true, DINT_, 0},
        {"default when already", Row(INT_), C::Default, false, INT_, 0},
        {"time", Row(UDINT_, UDINT_, 2), C::Time, true, TIME_, 0},
        {"time of day", Row(DWORD_), C::TimeOfDay, true, TOD_, 0},
        {"date", Row(LINT_), C::Date, true, DATE_, 0},
        {"date and time", Row(LWORD_, LWORD_, 5), C::DateAndTime, true, DT_, 0},
        {"a disabled command: time on WORD", Row(WORD_), C::Time, false, WORD_, 0},
        {"a disabled command: binary on POINTER", Row(POINTER_), C::Binary, false, POINTER_, 0},
        {"a BOOL row is no target", Row(BOOL_), C::Hexadecimal, false, BOOL_, 0},
        {"never a structure row", Row(STRUCT_), C::Hexadecimal, false, STRUCT_, 0},
        {"go to memory changes nothing", Row(INT_), C::AsIndex, false, INT_, 0},
    };
    for (const Case& c : cases) {
        const KvFormatResult r = ApplyFormatCommand(c.command, c.row);
        EXPECT_EQ(r.Changed, c.changed) << c.name;
        EXPECT_EQ(r.DisplayType, c.display) << c.name;
        EXPECT_EQ(r.Radix, c.radix) << c.name;
    }
}

// The checked entry is worked out from the display type first and then from the radix, where 1 is
// characters, 2 binary, 3 hexadecimal, 4 signed and 5 unsigned. A radix equal to the type's own
// default checks Default: radix 4 gives Default for INT but Signed for UINT.
TEST(FormatRules, CheckedEntries) {
    struct Case {
        const char* name;
        KvFormatRow row;
        C checked;
    } const cases[] = {
        {"DINT shown as REAL", Row(DINT_, REAL_, 0), C::FloatingPoint},
        {"REAL as declared", Row(REAL_), C::Default},
        {"WORD in hexadecimal, its default", Row(WORD_, WORD_, 3), C::Default},
        {"INT in hexadecimal", Row(INT_, INT_, 3), C::Hexadecimal},
        {"INT signed, its default", Row(INT_, INT_, 4), C::Default},
        {"UINT signed", Row(UINT_, UINT_, 4), C::Signed},
        {"UINT unsigned, its default", Row(UINT_, UINT_, 5), C::Default},
        {"BYTE characters", Row(BYTE_, BYTE_, 1), C::Characters},
        {"WORD characters shows none", Row(WORD_, WORD_, 1), C::Default},
        {"LWORD shown as DATE", Row(LWORD_, DATE_, 0), C::Date},
        {"LWORD shown as LREAL", Row(LWORD_, LREAL_, 0), C::FloatingPoint},
        {"LINT binary", Row(LINT_, LINT_, 2), C::Binary},
        {"DWORD shown as TIME_OF_DAY", Row(DWORD_, TOD_, 0), C::TimeOfDay},
        {"STRING hexadecimal", Row(STRING_, STRING_, 3), C::Hexadecimal},
        {"BOOL", Row(BOOL_, BOOL_, 3), C::Default},
        {"structure", Row(STRUCT_, STRUCT_, 2), C::Default},
        {"type 0", Row(0, 0, 2), C::Default},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCheckedFormat(c.row), c.checked) << c.name;
    // A POINTER shown as POINTER checks Hexadecimal with any of the six radixes, even 0, so
    // Default is not the checked entry there.
    for (int radix = 0; radix <= 5; ++radix)
        EXPECT_EQ(GetCheckedFormat(Row(POINTER_, POINTER_, radix)), C::Hexadecimal) << "radix " << radix;
}

// Every enabled format command applied to a row shown as declared checks its own entry, unless what
// it asks for is the display's default anyway.
TEST(FormatRules, AnAppliedCommandIsTheCheckedOne) {
    // Tells whether a command asks for what the type shows anyway. Applied to a WORD, Hexadecimal
    // gives the default display, so the menu checks Default and not Hexadecimal. Binary falls to
    // the last case because it is no type's default in this table.
    auto isOwnDefault = [](int d, C c) {
        switch (c) {
        case C::Default: return true;
        case C::Characters: return d == STRING_;
        case C::Hexadecimal: return d == BYTE_ || d == WORD_ || d == DWORD_ || d == LWORD_;
        case C::Signed: return d == SINT_ || d == INT_ || d == DINT_ || d == LINT_;
        case C::Unsigned: return d == USINT_ || d == UINT_ || d == UDINT_ || d == ULINT_;
        case C::FloatingPoint: return d == REAL_ || d == LREAL_;
        case C::Time: return d == TIME_;
        case C::TimeOfDay: return d == TOD_;
        case C::Date: return d == DATE_;
        case C::DateAndTime: return d == DT_;
        default: return false;
        }
    };
    // BOOL and structure rows lie outside the range because commands do not change them.
    for (int d = BYTE_; d <= STRING_; ++d) {
        const KvFormatActions a = GetFormatActions(Row(d), {});
        // DateAndTime is the last command that changes the format; the two behind it only go to
        // memory and would have no entry to check.
        for (int c = 0; c <= int(C::DateAndTime); ++c) {
            const C command = C(c);
            if (!a.IsEnabled(command))
                continue;
            const KvFormatResult r = ApplyFormatCommand(command, Row(d));
            // A POINTER still displayed as POINTER expects Hexadecimal even after the Default
            // command. Once floating point has turned its display into REAL, the ordinary rule
            // applies and the command itself is expected.
            const C expected = d == POINTER_ && r.DisplayType == POINTER_ ? C::Hexadecimal
                               : isOwnDefault(d, command)                ? C::Default
                                                                         : command;
            // The result goes back in with the declared type d, as a row would hold it after the
            // command: Time on a DWORD gives a DWORD shown as TIME with radix 0, which checks
            // Time.
            EXPECT_EQ(GetCheckedFormat({d, r.DisplayType, r.Radix}), expected)
                << "type " << d << " command " << kLetters[c];
        }
    }
}

} // namespace
