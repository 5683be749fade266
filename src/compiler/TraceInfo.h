// One trace item: where an instruction of the compiled program came from, and its operand.
// Archived as a 56-byte little-endian record (the layout is a file format).
#pragma once

#include "platform/win/KvByteOrder.h"
#include "kvutils/KvElementTraits.h"

#include <cstdint>
#include <cstring>

struct TraceInfo {
    std::int32_t line = 0;          // assembler line
    std::int32_t file = 0;          // assembler file number (KvCompiledFiles)
    std::uint8_t operandKind = 0;   // bits 0-4
    std::uint8_t macroFlags = 0;    // bit 1 from a macro body, bit 2 first code line after a macro call
    std::uint8_t macroDepth = 0;    // bits 0-3
    std::uint32_t address = 0;      // code address
    std::uint32_t descriptor = 0;   // bits 0-2 form, bit 3 extended, bits 4-6 class, bit 7 float
    std::uint16_t operandWord = 0;
    std::uint8_t operand[8] = {};   // bytes 32-39 of the record, as in the code
    std::int32_t sourceFile = -1;   // "#srcfile", -1 none
    std::int32_t sourceLine = -1;   // "#srcline", -1 none
    std::uint16_t pouScope = 0;      // scope of the POU, 0xFFFF outside POUs

    static constexpr std::uint8_t kFromMacro = 0x02;
    static constexpr std::uint8_t kMacroStart = 0x04;
    static constexpr std::size_t kRecordSize = 56;

    // All fields 0, both source fields -1.
    void Clear()
    {
        *this = TraceInfo{};
    }

    int GetFormIndex() const { return static_cast<int>(descriptor & 7); }
    int GetOperandClass() const { return static_cast<int>((descriptor >> 4) & 7); }

    // The central-unit type -1 means the compiled type of the compiler object.
    std::uint16_t GetOperandWordAddress(int cpmType = -1) const;
    std::uint32_t GetOperandAddress(int cpmType = -1) const;
    int GetOperandBitNumber(int cpmType = -1) const;
    // The area letter (0 for form 6, which keeps the address whole) and the offset in the area.
    bool SplitOperandAddress(std::uint32_t& offset, char& area, int cpmType = -1) const;

    void StoreRecord(unsigned char* out) const;
    void LoadRecord(const unsigned char* in);
};

template <>
struct KvTypeName<TraceInfo> {
    static constexpr const char* value = "TraceInfo";
};

template <>
struct KvElementTraits<TraceInfo> {
    static constexpr std::size_t kStoredSize = TraceInfo::kRecordSize;
    static void Store(const TraceInfo& v, unsigned char* out) { v.StoreRecord(out); }
    static void Load(const unsigned char* in, TraceInfo& v) { v.LoadRecord(in); }
};
