#include "AbsOpArray.h"

#include "LookupText.h"

#include <cstdio>

namespace {
constexpr char kAreaLetters[] = "DLRSXYT";
constexpr char kWidthLetters[] = " WLFQD";
// Sort rank of the area codes D L R S X Y T other.
constexpr int kAreaRank[8] = {3, 6, 1, 2, 4, 5, 3, 0};
} // namespace

AbsOpItem MakeAbsOpItem(char area, char width, uint16_t address, uint8_t bit)
{
    int a = 7;
    switch (UpperChar(area)) {
    case 'D': a = 0; break;
    case 'L': a = 1; break;
    case 'R': a = 2; break;
    case 'S': a = 3; break;
    case 'X': a = 4; break;
    case 'Y': a = 5; break;
    case 'T': a = 6; break;
    default: break;
    }
    int w = 15;
    switch (UpperChar(width)) {
    case 0:
    case ' ': w = 0; break;
    case 'W': w = 1; break;
    case 'L': w = 2; break;
    case 'F': w = 3; break;
    case 'Q': w = 4; break;
    case 'D': w = 5; break;
    default: break;
    }
    AbsOpItem item;
    item.code = static_cast<uint8_t>(a | (w << 4));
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
