#pragma once

#include "LookupList.h"
#include "SymbolRecords.h"

class KvArchive;

// All absolute-operand records.
class AbsOpArray : public LookupList<AbsOpItem, std::deque<AbsOpItem>> {
public:
    static constexpr const char* kClassName = "AbsOpArray";

    AbsOpArray(int capacity, int growBy) : LookupList<AbsOpItem, std::deque<AbsOpItem>>(capacity, growBy) {}

    int Serialize(KvArchive& ar);
};

// Area and width code from the letters (either case), address and bit of a parsed operand.
AbsOpItem MakeAbsOpItem(char area, char width, uint16_t address, uint8_t bit);
char GetAbsOpAreaLetter(const AbsOpItem& item); // 0 for area code 7
char GetAbsOpWidthLetter(const AbsOpItem& item); // 0 for none
// Order of the operand index: area (7, R, S, D and T, X, Y, L), address, bit, width, area code.
int CompareAbsOpItems(const AbsOpItem& a, const AbsOpItem& b);
// "RW10", "X3.2"; empty for area code 7. With no buffer a new char[16] owned by the caller is
// returned; a given buffer must hold 16 bytes.
char* FormatAbsoluteOperand(const AbsOpItem& item, char* buffer);
