// The instruction table's forms as the assembler takes them, for the tests that write every form of a type.
#pragma once

#include "compiler/isa/InstructionSet.h"

// The types with the wide register areas.
inline bool LargeType(int type) { return type == 6 || type == 7; }

// Can a program of this type hold the form? The assembler's type rules, read from the form's flags.
inline bool ProgramForm(int type, const InstrRow& row, int form)
{
    const InstrForm& f = row.forms[form];
    if (!row.HasForm(form) || (f.flags1 & F1_ONELINE))
        return false;
    if (f.flags1 & F1_ANYTYPE)
        return true;
    if (form == FORM_NONE && (f.flags0 & F0_TYPE0) && type != 0)
        return false;
    if ((f.flags1 & F1_NOTTYPE3) && type == 3)
        return false;
    if ((f.flags1 & F1_TYPES45) && type != 4 && type != 5)
        return false;
    return true;
}
