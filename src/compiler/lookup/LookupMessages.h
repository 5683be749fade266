#pragma once

// Message ids the symbol table and the operand language report (texts in the message tables).
enum LookupMessage {
    MSG_LOOKUP_NOT_ENOUGH_MEMORY = 1001,  // Error 'SymbolBuffer': Not enougth memory.
    MSG_NOT_ALLOWED_OPERAND = 2005,       // Enot allowed operand
    MSG_EXPECTED_BIT_OPERAND = 2008,      // Eexpected 'bit' type operand
    MSG_EXPECTED_OPERAND_INDEX = 2010,    // Eexpected operand index
    MSG_SOURCE_LINE_TOO_LONG = 2011,      // Fsource line too long
    MSG_UNKNOWN_OPERAND = 2014,           // Eunknown operand
    MSG_NAME_REDEFINITION = 2020,         // Ename redefinition (name already used)
    MSG_NOT_ALLOWED_NAME = 2027,          // Enot allowed name
    MSG_EXPECTING_PERCENT = 2029,         // Fexpecting character '%'
    MSG_EXPECTING_OPEN_PAREN = 2030,      // Fexpecting character '('
    MSG_EXPECTING_CLOSE_PAREN = 2031,     // Fexpecting character ')'
    MSG_SUSPICIOUS_NAME = 2036,           // Wsuspicious name or global name redefinition inside macro
    MSG_SYMBOL_TABLE_FULL = 2039,         // Fsymbol table is full
    MSG_MACRO_REDEFINITION = 2043,        // Fmacro redefinition
    MSG_STRUCT_NAME_EXISTS = 2050,        // Fstructure name already exists
    MSG_SUBSTITUTION_ERROR = 2052,        // Esubstitution error (probably cyclic substitution)
    MSG_UNEXPECTED_CHARACTER = 2058,      // Eunexpected character
    MSG_UNKNOWN_DATA_TYPE = 2077,         // Eunknown data type
    MSG_EXPECTED_CLOSE_BRACKET = 2079,    // Eexpected character ']'
    MSG_RESERVED_NAME = 2084,             // Eincorrect use of reserved name
    MSG_UNKNOWN_MEMBER = 2110,            // Eunknown structure member
    MSG_STRUCTURE_EXPECTED = 2111,        // Estructure expected
    MSG_ITEM_INDEX_EXPECTED = 2115,       // Eitem index expected
    MSG_NEGATIVE_INDEX = 2117,            // Enegative repeater/index not allowed
    MSG_INDEX_EXCEEDS_SIZE = 2119,        // Eindex exceeds array size
};
