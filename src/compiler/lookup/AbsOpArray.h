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

// Area and width codes by letter, either case (areas D L R S X Y T, widths none W L F Q D; 7 and
// 15 for the others): every operand use is coded, so a look-up, not a comparison a letter.
inline constexpr char kAbsOpAreaLetters[] = "DLRSXYT";
inline constexpr char kAbsOpWidthLetters[] = " WLFQD";
struct AbsOpLetterCodes {
    uint8_t area[256];
    uint8_t width[256];
};
inline constexpr AbsOpLetterCodes kAbsOpLetterCodes = [] {
    AbsOpLetterCodes c{};
    for (int i = 0; i < 256; ++i) {
        c.area[i] = 7;
        c.width[i] = 15;
    }
    const char* const areas = kAbsOpAreaLetters;
    for (int a = 0; areas[a]; ++a)
        c.area[static_cast<unsigned char>(areas[a])] = c.area[areas[a] - 'A' + 'a'] = static_cast<uint8_t>(a);
    const char* const widths = kAbsOpWidthLetters;
    c.width[0] = 0;
    for (int w = 0; widths[w]; ++w) {
        c.width[static_cast<unsigned char>(widths[w])] = static_cast<uint8_t>(w);
        if (w)
            c.width[widths[w] - 'A' + 'a'] = static_cast<uint8_t>(w);
    }
    return c;
}();

// Area and width code from the letters (either case), address and bit of a parsed operand.
inline AbsOpItem MakeAbsOpItem(char area, char width, uint16_t address, uint8_t bit)
{
    AbsOpItem item;
    item.code = static_cast<uint8_t>(kAbsOpLetterCodes.area[static_cast<unsigned char>(area)] |
                                     kAbsOpLetterCodes.width[static_cast<unsigned char>(width)] << 4);
    item.bit = bit;
    item.address = address;
    return item;
}
char GetAbsOpAreaLetter(const AbsOpItem& item); // 0 for area code 7
char GetAbsOpWidthLetter(const AbsOpItem& item); // 0 for none
// Order of the operand index: area (7, R, S, D and T, X, Y, L), address, bit, width, area code.
int CompareAbsOpItems(const AbsOpItem& a, const AbsOpItem& b);
// "RW10", "X3.2"; empty for area code 7. With no buffer a new char[16] owned by the caller is
// returned; a given buffer must hold 16 bytes.
char* FormatAbsoluteOperand(const AbsOpItem& item, char* buffer);
