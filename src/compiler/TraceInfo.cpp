/*
 * Decodes the operand of a trace item into an address, a bit number or an area with its offset,
 * and converts the item to and from its fixed-size record. The bit layout depends on whether the
 * central-unit type is a large one, with -1 resolved to the compiled type first. StoreRecord and
 * LoadRecord use the same offsets and masks, so a change to one needs the same change in the
 * other.
 */
#include "TraceInfo.h"

#include "platform/win/KvByteOrder.h"
#include "Compiler380.h"
#include "CpmOptions.h"

namespace {

int ResolveType(int cpmType) { return cpmType >= 0 ? cpmType : GetCompiledCpmType(); }

} // namespace

std::uint16_t TraceInfo::GetOperandWordAddress(int cpmType) const
{
    if (GetFormIndex() == 0)
        return 0;
    // The operand bytes are big-endian, unlike the little-endian fields of the record.
    std::uint16_t a = KvLoadBE16(operand);
    if (!IsLargeCpmType(ResolveType(cpmType)) && GetOperandClass() == 2)
        a &= 0x3FFF; // the two top bits hold the bit number
    return a;
}

std::uint32_t TraceInfo::GetOperandAddress(int cpmType) const
{
    if (GetOperandClass() == 1)
        return KvLoadBE32(operand);
    return GetOperandWordAddress(cpmType);
}

int TraceInfo::GetOperandBitNumber(int cpmType) const
{
    bool cls2 = GetOperandClass() == 2;
    if (IsLargeCpmType(ResolveType(cpmType)))
        return cls2 ? (operandWord >> 2) & 3 : (operandWord >> 7) & 7;
    // For class 2 the bit number shares the operand with the address: 0x8005 is address 5, bit 2.
    return cls2 ? (KvLoadBE16(operand) >> 14) & 3 : (operandWord >> 5) & 7;
}

bool TraceInfo::SplitOperandAddress(std::uint32_t& offset, char& area, int cpmType) const
{
    if (GetFormIndex() == 0)
        return false;
    std::uint32_t a = GetOperandWordAddress(cpmType);
    if (GetFormIndex() == 6) {
        offset = a;
        area = 0;
        return true;
    }
    static constexpr char kAreas[] = {'X', 'Y', 'S', 'D', 'R'};
    static constexpr std::uint32_t kLarge[] = {0, 8192, 16384, 22528, 24576};
    static constexpr std::uint32_t kSmall[] = {0, 128, 256, 384, 640};
    const std::uint32_t* first = IsLargeCpmType(ResolveType(cpmType)) ? kLarge : kSmall;
    // Walks down to the last area that starts at or below the address. With the small table 300
    // passes 640 and 384 and stops at 256: area S, offset 44.
    int i = 4;
    while (i > 0 && a < first[i])
        --i;
    area = kAreas[i];
    offset = a - first[i];
    return true;
}

void TraceInfo::StoreRecord(unsigned char* out) const
{
    // Bytes that no field covers, such as 10-11 and 50-55, stay 0.
    std::memset(out, 0, kRecordSize);
    KvStoreLE32(out + 0, static_cast<std::uint32_t>(line));
    KvStoreLE32(out + 4, static_cast<std::uint32_t>(file));
    out[8] = operandKind & 0x1F;
    out[9] = macroFlags & (kFromMacro | kMacroStart);
    out[12] = macroDepth & 0x0F;
    KvStoreLE32(out + 16, address);
    KvStoreLE32(out + 20, descriptor & 0xFF);
    KvStoreLE16(out + 24, operandWord);
    std::memcpy(out + 32, operand, 8);
    KvStoreLE32(out + 40, static_cast<std::uint32_t>(sourceFile));
    KvStoreLE32(out + 44, static_cast<std::uint32_t>(sourceLine));
    KvStoreLE16(out + 48, pouScope);
}

void TraceInfo::LoadRecord(const unsigned char* in)
{
    line = static_cast<std::int32_t>(KvLoadLE32(in + 0));
    file = static_cast<std::int32_t>(KvLoadLE32(in + 4));
    operandKind = in[8] & 0x1F;
    macroFlags = in[9] & (kFromMacro | kMacroStart);
    macroDepth = in[12] & 0x0F;
    address = KvLoadLE32(in + 16);
    descriptor = KvLoadLE32(in + 20) & 0xFF;
    operandWord = KvLoadLE16(in + 24);
    std::memcpy(operand, in + 32, 8);
    sourceFile = static_cast<std::int32_t>(KvLoadLE32(in + 40));
    sourceLine = static_cast<std::int32_t>(KvLoadLE32(in + 44));
    pouScope = KvLoadLE16(in + 48);
}
