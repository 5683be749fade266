// The central-unit types and a project's central-unit option record.
#pragma once

#include <cstdint>

// Nine signed 32-bit fields, in the stored order.
struct CpmOptions {
    std::int32_t type = 6;              // central-unit type 0..7
    std::int32_t protectedTables = 0;   // PROTTABLE
    std::int32_t outputBlocking = 0;    // BLOCKOUT 0..2
    std::int32_t runEnabling = 0;       // ENABLERUN 0..2
    std::int32_t firstAlarm = 15;       // units of 10 ms
    std::int32_t maxCycle = 25;         // units of 10 ms
    std::int32_t remanentZone = 0;      // register zone length
    std::int32_t startMode = 1;         // PLCSTART: 1 cold, 0 warm
    std::int32_t autoSummerTime = 0;    // boolean in the low byte; types 6 and 7 only

    bool operator==(const CpmOptions&) const = default;
};

constexpr int kCpmTypeCount = 8;

// 'A','S','M','E','D','B','C','G' for 0..7, 0 otherwise.
char GetCpmTypeLetter(int type);
// The type of a letter, -1 for any other character.
int GetCpmTypeOfLetter(char letter);
// Types 6 and 7 (C, G): instruction table B and the large memory map.
inline bool IsLargeCpmType(int type) { return type == 6 || type == 7; }

// The area limits of a central-unit type.
struct CpmLimits {
    std::int32_t codeSize = 0;
    std::int32_t registersR = 0;
    std::int32_t registersS = 0;
    std::int32_t inputsX = 0;   // and outputs Y, each
    std::int32_t dataD = 0;
    std::int32_t tablesT = 0;
    std::int32_t labelsL = 0;
    std::int32_t usiNumbers = 0;
    std::int32_t maxUnits = 0;
};

// The limits of type 0..7; for type 7 a program memory size above 0 replaces the code size.
// All zero for an unknown type.
CpmLimits GetCpmLimits(int type, std::int32_t programSizeG);

// The longest remanent zone the REMZONE option accepts for a type.
std::int32_t GetRemanentZoneLimit(int type);
