/*
 * Turns raw controller data into the texts of the accumulator window. The stack functions choose
 * display types from the CPU type and the width, and AccumulatorLineWidth repeats the layout of
 * AccumulatorStackLines, so the two must change together. For the current operand,
 * CurrentOperandTarget first decodes a trace item into a target with label, size and type.
 * ImmediateValueText then formats the value held in that target, while OperandValueText formats
 * bytes the caller supplies. OperandValueText also reads the width letter back out of the label,
 * so the label's form matters beyond display.
 */
#include "KvAccumulatorText.h"

#include "KvMemoryViewRules.h"
#include "KvValueText.h"
#include "compiler/TraceInfo.h"
#include "plccomm/KvCommObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// For these CPU types a stack entry counts as 32 bits and a pair as 64; for the others it is 16
// and 32.
bool SecondSet(int cpuType) { return cpuType == 6 || cpuType == 7; }

std::string CommText(const void* value, int displayType, bool prefix) {
    char text[96];
    // A result of zero or less gives an empty string instead of a huge length.
    const int n = FormatCommValue(text, value, displayType, prefix);
    return std::string(text, std::size_t(n > 0 ? n : 0));
}

std::string WithoutLeadingBlanks(const std::string& text) {
    const std::size_t at = text.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : text.substr(at);
}

void StoreLE(std::uint8_t* out, std::uint64_t v, int bytes) {
    // Shifting byte by byte gives little-endian data whatever the host's byte order.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t LoadLE(const std::uint8_t* in, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | in[i];
    return v;
}

// FormatCommValue's text width with the prefix.
int PrefixedWidth(int displayType) {
    const int radix = MemoryFormatOfDisplayType(displayType);
    return MemoryValueWidth(displayType) + (radix == 1 || radix == 2 ? 1 : 0);
}

std::string RealText(double v) {
    // Tested first because printf's own spelling of NaN differs between libraries. The # flag
    // below keeps trailing zeros, so 1.5 reads 1.50000.
    if (std::isnan(v))
        return "NaN";
    char text[48];
    std::snprintf(text, sizeof text, "%#.6g", v);
    return text;
}

// The order is fixed: index f pairs with display type 5 + f, from 5 binary to 8 signed.
constexpr int kFormatBits[4] = {accfmt::Binary, accfmt::Hex, accfmt::Unsigned, accfmt::Signed};

} // namespace

int GetStackDisplayType(int f, bool wide, int cpuType) {
    // Hexadecimal, f = 6, gives 6 narrow and 10 wide, or 10 narrow and 15 wide in the second set.
    // The shared 10 is the 32-bit form, which is wide for one set and narrow for the other.
    if (SecondSet(cpuType))
        return wide ? f + 9 : f + 4;
    return wide ? f + 4 : f;
}

int NarrowStackCaption(int cpuType) { return SecondSet(cpuType) ? 6702 : 6701; }
int WideStackCaption(int cpuType) { return SecondSet(cpuType) ? 6703 : 6702; }

KvS0Texts AccumulatorS0Texts(bool valid, bool active, std::uint8_t s0, std::uint8_t s1) {
    if (!valid)
        return {":::: ::::", "::::"};
    if (!active)
        return {"---- ----", "----"};
    // Each clear bit blanks its own character, so the positions stay fixed: s0 = 0x09 with s1 = 0
    // leaves " =C ".
    KvS0Texts t{CommText(&s0, 1, false), "<=Ct"};
    if (!(s0 & 0x02))
        t.Flags[0] = ' ';
    if (!(s0 & 0x01))
        t.Flags[1] = ' ';
    if (!(s0 & 0x08))
        t.Flags[2] = ' ';
    if (!(s1 & 0x01))
        t.Flags[3] = ' ';
    return t;
}

std::vector<std::string> AccumulatorStackLines(const KvStackInput& in) {
    std::vector<std::string> lines;
    const bool second = SecondSet(in.CpuType);
    // Bits 5 to 7 pick the letter: 0x60 gives 3, hence D.
    const char letter = static_cast<char>('A' + ((in.Selector >> 5) & 7));
    for (int i = 0; i < 8; ++i) {
        if (!in.Valid) {
            lines.push_back("A" + std::to_string(i) + ":");
            continue;
        }
        std::string line(1, letter);
        std::uint8_t entry[8] = {};
        if (!in.Wide) {
            line += char('0' + i);
            line += ": ";
            StoreLE(entry, second ? in.Entries[std::size_t(i)] : (in.Entries[std::size_t(i)] & 0xFFFF), 4);
        } else {
            // Both lines of a pair read the same two entries, the even one as the low half.
            // Without the second set, 0x1234 and 0xABCD combine to 0xABCD1234.
            const int even = i & ~1;
            const std::uint64_t low = in.Entries[std::size_t(even)], high = in.Entries[std::size_t(even + 1)];
            if (second)
                StoreLE(entry, low | high << 32, 8);
            else
                StoreLE(entry, (low & 0xFFFF) | (high & 0xFFFF) << 16, 4);
            // The odd line shows the pair once more as a real number. It does so whatever formats
            // are chosen, because the loop over them is skipped.
            if (i & 1) {
                line += "   = " + WithoutLeadingBlanks(CommText(entry, second ? 18 : 13, true));
                lines.push_back(line);
                continue;
            }
            line += char('0' + i);
            line += char('0' + i + 1);
            line += ':';
        }
        bool first = true;
        for (int f = 0; f < 4; ++f) {
            if (!(in.Formats & unsigned(kFormatBits[f])))
                continue;
            if (!first)
                line += '=';
            line += ' ';
            line += CommText(entry, GetStackDisplayType(5 + f, in.Wide, in.CpuType), true);
            first = false;
        }
        if (!in.Wide && second && (in.Formats & accfmt::Float)) {
            if (!first)
                line += '=';
            line += ' ';
            line += CommText(entry, 13, true);
        }
        lines.push_back(line);
    }
    return lines;
}

int AccumulatorLineWidth(unsigned formats, bool wide, int cpuType) {
    int a = 0;
    bool first = true;
    for (int f = 0; f < 4; ++f) {
        if (!(formats & unsigned(kFormatBits[f])))
            continue;
        // Counts one blank per value and a '=' before each value but the first, as the stack lines
        // are built.
        a += (first ? 0 : 1) + PrefixedWidth(GetStackDisplayType(5 + f, wide, cpuType)) + 1;
        first = false;
    }
    if ((formats & accfmt::Float) && !wide && SecondSet(cpuType))
        a += (first ? 0 : 1) + 13 + 1;
    // The odd lines of wide pairs do not depend on the formats, so a minimum applies even when few
    // or none are chosen.
    if (wide)
        a = std::max(a, SecondSet(cpuType) ? 24 : 14);
    return a;
}

std::string ScrolledLine(const std::string& line, int& position) {
    // substr throws past the end, so the position is reset first. A position equal to the length
    // is kept and yields an empty text.
    if (position < 0 || std::size_t(position) > line.size())
        position = 0;
    return line.substr(std::size_t(position));
}

KvCurrentOperandTarget CurrentOperandTarget(const TraceInfo& item, int cpuType) {
    KvCurrentOperandTarget t;
    const int width = item.GetFormIndex();
    if (width == 0)
        return t;
    t.Operand = true;
    // Five bits can hold 22 to 31 as well; those become 0 and are treated as untyped.
    const int iec = item.operandKind & 0x1F;
    t.IecType = iec >= 1 && iec <= 21 ? iec : 0;
    const int cls = item.GetOperandClass();
    if (width == 6) {
        t.Immediate = true;
        t.Label = "Imm =";
        t.LongFloat = (item.descriptor & 0x80) != 0;
        switch (t.IecType) {
        case 0:
            t.Size = cls == 1 ? 4 : 2;
            StoreLE(t.Value, item.GetOperandAddress(cpuType), t.Size);
            break;
        // Any nonzero operand becomes 1, not just one with its lowest bit set.
        case 1: t.Size = 1; t.Value[0] = item.GetOperandWordAddress(cpuType) != 0 ? 1 : 0; break;
        case 2: case 6: case 7: case 21: t.Size = 1; t.Value[0] = std::uint8_t(item.GetOperandWordAddress(cpuType)); break;
        case 3: case 8: case 9: t.Size = 2; StoreLE(t.Value, item.GetOperandWordAddress(cpuType), 2); break;
        case 4: case 10: case 11: case 14: case 16: case 17: case 19:
            t.Size = 4;
            StoreLE(t.Value, item.GetOperandAddress(cpuType), 4);
            break;
        default: t.Size = 8; std::memcpy(t.Value, item.operand, 8); break;
        }
        return t;
    }
    std::uint32_t offset = 0;
    char area = 0;
    if (cls == 3 || cls == 5) {
        area = cls == 3 ? 'T' : 'L';
        offset = item.GetOperandWordAddress(cpuType);
    } else if (cls == 4) {
        area = 'D';
        // The D area starts at this word address, so 386 becomes offset 2, or 0x5802 in the second
        // set.
        offset = item.GetOperandWordAddress(cpuType) - (SecondSet(cpuType) ? 0x5800u : 384u);
    } else {
        item.SplitOperandAddress(offset, area, cpuType);
    }
    switch (width) {
    case 1:
        t.Size = 1;
        // Bit 3 becomes 0x08. A nonzero mask later makes OperandValueText answer 1 or 0 before it
        // looks at any type.
        t.BitMask = static_cast<std::uint8_t>(1u << (item.GetOperandBitNumber(cpuType) & 7));
        break;
    case 2: t.Size = 1; break;
    case 3: t.Size = 2; break;
    case 4: t.Size = 4; break;
    default: t.Size = 8; break;
    }
    t.Area = area;
    // Classes 3, 4 and 5 get a label and a size, but no address and no cyclic reading.
    if (cls != 3 && cls != 4 && cls != 5) {
        t.Address = item.GetOperandWordAddress(cpuType);
        t.Publish = true;
    }
    // A missing area still takes one character, so a width letter stays at index 1 where
    // OperandValueText expects it. A class 4 operand of width 4 at offset 2 reads DL2, or DF2 when
    // the descriptor bit is set.
    std::string label(1, area ? area : ' ');
    if (width == 3)
        label += 'W';
    else if (width == 4)
        label += (item.descriptor & 0x80) ? 'F' : 'L';
    else if (width == 5)
        label += (item.descriptor & 0x80) ? 'D' : 'Q';
    label += std::to_string(offset);
    if (width == 1 || cls == 2)
        label += "." + std::to_string(item.GetOperandBitNumber(cpuType));
    t.Label = label;
    return t;
}

namespace {

std::string RadixText(const std::uint8_t* bytes, int size, int operandFormat) {
    const std::uint64_t v = LoadLE(bytes, size);
    char text[48];
    switch (operandFormat) {
    // The binary display types for 1, 2, 4 and 8 bytes; the last three equal GetStackDisplayType's
    // results for f = 5.
    case 9: return CommText(bytes, size == 1 ? 1 : size == 2 ? 5 : size == 4 ? 9 : 14, true);
    case 11:
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
        return text;
    case 12: {
        long long s = static_cast<long long>(v);
        // Sign extension by hand: one byte 0xFE is 254, its top bit is set, and 254 - 256 gives
        // -2. Eight bytes are excluded because the cast already gives the sign and a shift by 64
        // is undefined.
        if (size < 8 && (v >> (8 * size - 1)) & 1)
            s -= 1LL << (8 * size);
        std::snprintf(text, sizeof text, "%lld", s);
        return text;
    }
    default:
        // Two digits per byte, so a word 0x1F reads $001F. Format 10 and unlisted formats end
        // here.
        std::snprintf(text, sizeof text, "$%0*llX", size * 2, static_cast<unsigned long long>(v));
        return text;
    }
}

std::string IecText(const KvCurrentOperandTarget& t, const std::uint8_t* bytes, int radix) {
    char text[kPlcValueTextMin + 8];
    FormatPlcValue(text, bytes, t.IecType, radix, true, true, 1);
    return text;
}

int RadixOfFormat(int operandFormat) {
    switch (operandFormat) {
    case 9: return kRadixBinary;
    case 10: return kRadixHex;
    case 11: return kRadixUnsigned;
    case 12: return kRadixSigned;
    default: return kRadixDefault;
    }
}

} // namespace

std::string ImmediateValueText(const KvCurrentOperandTarget& t, int operandFormat) {
    // The type wins over the float flag, and a typed immediate ignores operandFormat.
    if (t.IecType)
        return IecText(t, t.Value, kRadixDefault);
    if (t.LongFloat) {
        float f = 0;
        std::memcpy(&f, t.Value, 4);
        return RealText(f);
    }
    return RadixText(t.Value, t.Size, operandFormat);
}

std::string OperandValueText(const KvCurrentOperandTarget& t, const std::uint8_t* bytes, int operandFormat) {
    if (t.BitMask)
        return (bytes[0] & t.BitMask) ? "1" : "0";
    if (t.IecType) {
        int radix = RadixOfFormat(operandFormat);
        // Type 16 lies inside the range below, so it must be tested first to stay unsigned.
        if (t.IecType == 16)
            radix = kRadixUnsigned;
        else if (t.IecType >= 14 && t.IecType <= 20)
            radix = kRadixDefault;
        return IecText(t, bytes, radix);
    }
    const char width = t.Label.size() > 1 ? t.Label[1] : 0;
    // Eight bytes labelled Q and four labelled L fall through to the radix text; the letter is
    // what tells them from reals.
    if (t.Size == 8 && width == 'D') {
        double d = 0;
        std::memcpy(&d, bytes, 8);
        return RealText(d);
    }
    if (t.Size == 4 && width == 'F') {
        if (!IsFloatNumber(bytes))
            return "NaN";
        float f = 0;
        std::memcpy(&f, bytes, 4);
        return RealText(f);
    }
    return RadixText(bytes, t.Size, operandFormat);
}
