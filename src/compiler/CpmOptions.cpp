/*
 * Answers questions about a central-unit type from constant tables indexed by the type number,
 * holding no state of its own. Letters and types are converted both ways through one table, and
 * the area limits are copied out of one row per type. Unknown types get a neutral answer instead
 * of an error.
 */
#include "CpmOptions.h"

namespace {

constexpr char kLetters[kCpmTypeCount] = {'A', 'S', 'M', 'E', 'D', 'B', 'C', 'G'};

// code, R, S, X/Y, D, T, L, USI; by type 0..7.
constexpr std::int32_t kLimits[kCpmTypeCount][8] = {
    {0xE000, 0x1000, 0x40, 0x80, 0x100, 0x2000, 0x2000, 0x400},
    {0x5000, 0x200, 0x40, 0x80, 0x100, 0x100, 0x400, 0x100},
    {0x4098, 0x100, 0x40, 0x10, 0x100, 0x100, 0x400, 0x100},
    {0x4098, 0x100, 0x40, 0x10, 0x100, 0x2000, 0x400, 0x100},
    {0x8000, 0x2000, 0x40, 0x80, 0x100, 0x2000, 0x2000, 0x400},
    {0xFFFF, 0x2000, 0x40, 0x80, 0x100, 0x2000, 0x2000, 0x400},
    {0xFFFF, 0x9FFC, 0x1800, 0x2000, 0x800, 0x2000, 0x2000, 0x400},
    {0x80000, 0x9FFC, 0x1800, 0x2000, 0x800, 0x2000, 0x2000, 0x400},
};

} // namespace

char GetCpmTypeLetter(int type) { return type >= 0 && type < kCpmTypeCount ? kLetters[type] : 0; }

int GetCpmTypeOfLetter(char letter)
{
    // The comparison is exact, so a lowercase letter gives -1.
    for (int i = 0; i < kCpmTypeCount; ++i) {
        if (kLetters[i] == letter)
            return i;
    }
    return -1;
}

CpmLimits GetCpmLimits(int type, std::int32_t programSizeG)
{
    CpmLimits l;
    if (type < 0 || type >= kCpmTypeCount)
        return l;
    const std::int32_t* row = kLimits[type];
    // Without a positive program size, type 7 keeps the 0x80000 of its row.
    l.codeSize = (type == 7 && programSizeG > 0) ? programSizeG : row[0];
    l.registersR = row[1];
    l.registersS = row[2];
    l.inputsX = row[3];
    l.dataD = row[4];
    l.tablesT = row[5];
    l.labelsL = row[6];
    l.usiNumbers = row[7];
    l.maxUnits = 256;
    return l;
}

std::int32_t GetRemanentZoneLimit(int type)
{
    switch (type) {
    case 0:
    case 5: return 4096;
    case 4: return 512;
    case 6:
    case 7: return 0x4000;
    // Types 1, 2 and 3 end up here, and so does an unknown type.
    default: return 256;
    }
}
