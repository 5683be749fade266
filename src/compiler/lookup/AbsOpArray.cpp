#include "AbsOpArray.h"

#include "LookupText.h"

#include <cstdint>
#include <cstdio>

namespace {
constexpr char kAreaLetters[] = "DLRSXYT";
constexpr char kWidthLetters[] = " WLFQD";
// Sort rank of the area codes D L R S X Y T other.
constexpr int kAreaRank[8] = {3, 6, 1, 2, 4, 5, 3, 0};
} // namespace

namespace {
// Area and width codes by letter, either case: every operand use is coded, so a look-up, not a
// comparison a letter.
struct LetterCodes {
    std::uint8_t area[256];
    std::uint8_t width[256];
};
constexpr LetterCodes kLetterCodes = [] {
    LetterCodes c{};
    for (int i = 0; i < 256; ++i) {
        c.area[i] = 7;
        c.width[i] = 15;
    }
    for (int a = 0; kAreaLetters[a]; ++a)
        c.area[static_cast<unsigned char>(kAreaLetters[a])] = c.area[kAreaLetters[a] - 'A' + 'a'] =
            static_cast<std::uint8_t>(a);
    c.width[0] = c.width[' '] = 0;
    for (int w = 1; kWidthLetters[w]; ++w)
        c.width[static_cast<unsigned char>(kWidthLetters[w])] = c.width[kWidthLetters[w] - 'A' + 'a'] =
            static_cast<std::uint8_t>(w);
    return c;
}();
} // namespace

AbsOpItem MakeAbsOpItem(char area, char width, uint16_t address, uint8_t bit)
{
    AbsOpItem item;
    item.code = static_cast<uint8_t>(kLetterCodes.area[static_cast<unsigned char>(area)] |
                                     kLetterCodes.width[static_cast<unsigned char>(width)] << 4);
    item.bit = bit;
    item.address = address;
    return item;
}

char GetAbsOpAreaLetter(const AbsOpItem& item)
{
    int a = item.code & 15;
    return a < 7 ? kAreaLetters[a] : 0;
}

char GetAbsOpWidthLetter(const AbsOpItem& item)
{
    int w = item.code >> 4;
    return (w >= 1 && w <= 5) ? kWidthLetters[w] : 0;
}

int CompareAbsOpItems(const AbsOpItem& a, const AbsOpItem& b)
{
    int ca = a.code & 15, cb = b.code & 15;
    int ra = kAreaRank[ca & 7], rb = kAreaRank[cb & 7];
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (a.address != b.address)
        return a.address < b.address ? -1 : 1;
    if (a.bit != b.bit)
        return a.bit < b.bit ? -1 : 1;
    int wa = a.code >> 4, wb = b.code >> 4;
    if (wa != wb)
        return wa < wb ? -1 : 1;
    if (ca != cb)
        return ca < cb ? -1 : 1;
    return 0;
}

char* FormatAbsoluteOperand(const AbsOpItem& item, char* buffer)
{
    if (!buffer)
        buffer = new char[16];
    buffer[0] = 0;
    char area = GetAbsOpAreaLetter(item);
    if (!area)
        return buffer;
    char width = GetAbsOpWidthLetter(item);
    char head[3] = {area, width, 0};
    if (item.bit != 255)
        std::snprintf(buffer, 16, "%s%u.%u", head, unsigned(item.address), unsigned(item.bit));
    else
        std::snprintf(buffer, 16, "%s%u", head, unsigned(item.address));
    return buffer;
}
