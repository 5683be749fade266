/*
 * Decides which format commands a watch row offers, what a command does to its display type and
 * radix, and which menu entry is checked. GetFormatActions looks at the declared type, and
 * ApplyFormatCommand asks it first, so a disabled command leaves the row as it was. Commands such
 * as Binary put the declared type back and set a radix, while those such as Time change the
 * display type and clear the radix. GetCheckedFormat turns that pair back into a command.
 */
#include "KvFormatRules.h"

#include "KvSymbolAnalyser.h"

namespace {

// Type ids of the analysis (KvSymbolAnalyser's type table).
enum : int {
    BOOL_ = 1, BYTE_, WORD_, DWORD_, LWORD_, SINT_, USINT_, INT_, UINT_, DINT_, UDINT_, LINT_, ULINT_,
    REAL_, LREAL_, POINTER_, TIME_, DATE_, TOD_, DT_, STRING_,
};

bool IsOneByte(int t) { return t == BYTE_ || t == SINT_ || t == USINT_; }
bool IsTwoByte(int t) { return t == WORD_ || t == INT_ || t == UINT_; }
bool IsFourByte(int t) {
    return t == DWORD_ || t == DINT_ || t == UDINT_ || t == REAL_ || t == TIME_ || t == TOD_;
}
bool IsEightByte(int t) {
    return t == LWORD_ || t == LINT_ || t == ULINT_ || t == LREAL_ || t == DATE_ || t == DT_;
}

using C = KvFormatCommand;

void Enable(KvFormatActions& a, C c, bool on = true) { a.Enabled[int(c)] = on; }

// The radix entries of an integer display: unsigned/hexadecimal/signed stay Default on the type whose
// default they are.
C RadixMark(int radix, int hexDefault, int signedDefault, int unsignedDefault, int t) {
    switch (radix) {
    case 2: return C::Binary;
    case 3: return t == hexDefault ? C::Default : C::Hexadecimal;
    case 4: return t == signedDefault ? C::Default : C::Signed;
    case 5: return t == unsignedDefault ? C::Default : C::Unsigned;
    default: return C::Default;
    }
}

} // namespace

KvFormatActions GetFormatActions(const KvFormatRow& row, const KvFormatConditions& conditions) {
    KvFormatActions a;
    const int d = row.DeclaredType;
    if (d == BOOL_)
        return a;
    a.Target = true;
    for (C c : {C::Default, C::Binary, C::Hexadecimal, C::Signed, C::Unsigned})
        Enable(a, c);
    // Depends on the resolved operand alone, whatever the type, once BOOL is ruled out.
    Enable(a, C::AsIndex, conditions.IndexResolves);
    if (d == BYTE_ || d == SINT_ || d == USINT_ || d == STRING_) {
        Enable(a, C::Characters);
    } else if (IsEightByte(d)) {
        for (C c : {C::Date, C::DateAndTime, C::FloatingPoint})
            Enable(a, c);
    } else if (d == POINTER_ || IsFourByte(d)) {
        for (C c : {C::Time, C::TimeOfDay, C::FloatingPoint})
            Enable(a, c);
        // A pointer takes the four-byte entries but loses three of the common ones, so this must
        // come after the first loop has set them.
        if (d == POINTER_) {
            for (C c : {C::Binary, C::Signed, C::Unsigned})
                Enable(a, c, false);
            Enable(a, C::AsPointer, conditions.PointerRow && conditions.CommunicationOn);
        }
    }
    return a;
}

KvFormatResult ApplyFormatCommand(KvFormatCommand command, const KvFormatRow& row) {
    KvFormatResult r{false, row.DisplayType, row.Radix};
    const int d = row.DeclaredType, t = row.DisplayType;
    // Empty conditions turn off AsPointer and AsIndex, so both end here.
    if (d == KvSymbolAnalyser::kStructTypeId || !GetFormatActions(row, {}).IsEnabled(command))
        return r;
    auto set = [&](int type, int radix) {
        r.Changed = type != row.DisplayType || radix != row.Radix;
        r.DisplayType = type;
        r.Radix = radix;
    };
    switch (command) {
    case C::Default: set(d, 0); break;
    case C::Characters: set(d, t == STRING_ ? 0 : 1); break;
    case C::Binary: set(d, 2); break;
    case C::Hexadecimal: set(d, 3); break;
    case C::Signed: set(d, 4); break;
    case C::Unsigned: set(d, 5); break;
    case C::FloatingPoint:
        // The width of the current display type picks the float: a DINT or TIME display becomes
        // REAL, a LINT or DATE display LREAL.
        if (IsFourByte(t) || t == POINTER_)
            set(REAL_, 0);
        else if (IsEightByte(t))
            set(LREAL_, 0);
        break;
    case C::Time: set(TIME_, 0); break;
    case C::TimeOfDay: set(TOD_, 0); break;
    case C::Date: set(DATE_, 0); break;
    case C::DateAndTime: set(DT_, 0); break;
    case C::AsPointer:
    case C::AsIndex: break;
    }
    return r;
}

KvFormatCommand GetCheckedFormat(const KvFormatRow& row) {
    const int t = row.DisplayType, d = row.DeclaredType, r = row.Radix;
    if (t <= BOOL_ || t > STRING_)
        return C::Default;
    if (IsOneByte(t))
        return r == 1 ? C::Characters : RadixMark(r, BYTE_, SINT_, USINT_, t);
    if (IsTwoByte(t))
        return RadixMark(r, WORD_, INT_, UINT_, t);
    // No type id is 0 here, so radix 3 on a STRING marks Hexadecimal and not Default.
    if (t == STRING_)
        return RadixMark(r, 0, 0, 0, t);
    if (t == POINTER_)
        return C::Hexadecimal;
    if (IsEightByte(t)) {
        if (r == 0 && t != d)
            return t == LREAL_ ? C::FloatingPoint : t == DATE_ ? C::Date : t == DT_ ? C::DateAndTime : C::Default;
        return RadixMark(r, LWORD_, LINT_, ULINT_, t);
    }
    // Radix 0 with a display type other than the declared one is what a type command leaves
    // behind: a DINT shown as TIME marks Time, while a row declared TIME marks Default.
    if (r == 0 && t != d)
        return t == REAL_ ? C::FloatingPoint : t == TIME_ ? C::Time : t == TOD_ ? C::TimeOfDay : C::Default;
    return RadixMark(r, DWORD_, DINT_, UDINT_, t);
}
