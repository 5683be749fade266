/*
 * Unpacks, orders and prints operand records whose code byte holds the area in its low four bits
 * and the width in its high four.
 */
#include "AbsOpArray.h"

#include "LookupText.h"

#include <cstdint>
#include <cstdio>

namespace {
// Sort rank of the area codes D L R S X Y T other.
constexpr int kAreaRank[8] = {3, 6, 1, 2, 4, 5, 3, 0};
} // namespace

char GetAbsOpAreaLetter(const AbsOpItem& item)
{
    int a = item.code & 15;
    return a < 7 ? kAbsOpAreaLetters[a] : 0;
}

char GetAbsOpWidthLetter(const AbsOpItem& item)
{
    int w = item.code >> 4;
    return (w >= 1 && w <= 5) ? kAbsOpWidthLetters[w] : 0;
}

// D and T share a rank, so their records interleave by address and only the final area code
// comparison separates them.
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
    // Without a width the second character is 0 and ends the string, leaving the area letter
    // alone.
    char head[3] = {area, width, 0};
    // A bit of 255 means no bit number. The longest text, such as "DW65535.254", fits in 16 bytes.
    if (item.bit != 255)
        std::snprintf(buffer, 16, "%s%u.%u", head, unsigned(item.address), unsigned(item.bit));
    else
        std::snprintf(buffer, 16, "%s%u", head, unsigned(item.address));
    return buffer;
}
