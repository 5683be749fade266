/*
 * Turns the text of an absolute operand into area, width, byte address and bit.
 * ParseAbsoluteOperand takes plain literals and picks the form: a "%" text, or any text of an IEC
 * project, goes through ParseDirectOperand, the rest is read in place as letters, number and bit.
 * ParseDirectOperand can also evaluate expressions and "[...]" suffixes, and reports the width as
 * a size class that GetSizeClassWidthLetter turns back into a letter. Positions are passed by
 * reference and move as text is consumed.
 */
#include "AbsoluteOperand.h"

#include "LookupEval.h"
#include "LookupHost.h"
#include "LookupText.h"
#include "LookupMessages.h"

#include <cstring>

namespace {

// Decimal digits at p; false when there is none or the value passes limit.
bool ReadDecimal(const char*& p, long long& value, long long limit = 0x7FFFFFFF)
{
    if (!IsDigitChar(*p))
        return false;
    long long v = 0;
    while (IsDigitChar(*p)) {
        v = v * 10 + (*p - '0');
        // Tested after each digit, so v cannot overflow however long the digit run is. On failure
        // p stands on the digit that passed the limit and value keeps its old content.
        if (v > limit)
            return false;
        ++p;
    }
    value = v;
    return true;
}

// Address at p: an expression (evaluate) or decimal digits.
int ReadAddress(const char*& p, bool evaluate, long long& value)
{
    if (evaluate) {
        int len = 0;
        uint32_t v = 0;
        int rc = EvalIntExpr(p, len, v);
        if (rc)
            return MSG_UNEXPECTED_CHARACTER;
        // The evaluator counts the blanks behind the expression; the operand ends before them.
        const char* end = p + len;
        while (end > p && IsBlankChar(end[-1]))
            --end;
        p = end;
        // The 32 bits are read as signed: 0xFFFFFFFF becomes -1, which a following index suffix
        // can still lift to zero or above.
        value = static_cast<int32_t>(v);
        return 0;
    }
    return ReadDecimal(p, value) ? 0 : MSG_UNEXPECTED_CHARACTER;
}

// The areas of an absolute operand of the assembler form.
bool IsAreaLetter(char c)
{
    switch (c) {
    case 'D': case 'L': case 'P': case 'R': case 'S': case 'T': case 'U': case 'X': case 'Y':
        return true;
    default:
        return false;
    }
}

} // namespace

int GetWidthSize(char width)
{
    switch (UpperChar(width)) {
    case 'D': return 8;
    case 'F': return 4;
    case 'L': return 4;
    case 'Q': return 8;
    case 'W': return 2;
    default: return 1;
    }
}

char GetSizeClassWidthLetter(int sizeClass)
{
    switch (sizeClass) {
    case 9: return 'W';
    case 10: return 'L';
    case 11: return 'F';
    case 12: return 'Q';
    case 13: return 'D';
    default: return 0;
    }
}

// pos moves only past a complete suffix; without a "[" or on an error even the leading blanks stay
// unread.
int ParseIndexSuffix(const char*& pos, int& index)
{
    index = 0;
    const char* p = SkipBlankChars(pos);
    if (*p != '[')
        return 0;
    const char* close = std::strchr(p + 1, ']');
    if (!close)
        return MSG_EXPECTING_CLOSE_PAREN;
    int len = 0;
    double value = 0;
    if (EvalDoubleExpr(p + 1, len, value) != 0 || p + 1 + len != close)
        return MSG_UNEXPECTED_CHARACTER;
    // Checked before the cast, because converting a double outside the int range is undefined. The
    // cast drops the fraction: 2.9 gives 2.
    if (value > 2147483647.0 || value < -2147483648.0)
        return MSG_UNEXPECTED_CHARACTER;
    index = static_cast<int>(value);
    pos = SkipBlankChars(close + 1);
    return 0;
}

// Works on a copy of pos and writes it back on success and on failures after the "%", so the
// caller can point at the fault. On failure the outputs may hold partial values.
int ParseDirectOperand(const char*& pos, bool evaluate, int indexMode, int& bit, int& address, int& sizeClass,
                       char& area, bool splitBits)
{
    const char* p = pos;
    bit = -1;
    address = 0;
    sizeClass = 0;
    area = 0;
    if (*p != '%')
        return MSG_EXPECTING_PERCENT;
    ++p;
    long long addr = 0;
    int index = 0;
    int rc = 0;
    // The bit number after the ".", with its index suffix; a bit past 7 moves into the address when asked.
    auto readBit = [&]() -> int {
        long long b = 0;
        if (!ReadDecimal(p, b)) {
            pos = p;
            return MSG_UNEXPECTED_CHARACTER;
        }
        if (indexMode & DIRECT_INDEX_BIT) {
            if (int r = ParseIndexSuffix(p, index); r != 0) {
                pos = p;
                return r;
            }
            b += index;
        }
        // A bit access replaces the class of the width letter: %RW10.3 reports 7, not 9.
        sizeClass = 7;
        if (splitBits) {
            // %R10.12 becomes byte 11, bit 4; without splitBits it stays byte 10, bit 12.
            addr += b / 8;
            b %= 8;
        }
        bit = static_cast<int>(b);
        return 0;
    };
    char a = *p;
    if (a == 'I' || a == 'M' || a == 'Q') {
        area = a;
        ++p;
        int size = 0;
        switch (*p) {
        case 'B': size = 1; sizeClass = 8; ++p; break;
        case 'W': size = 2; sizeClass = 9; ++p; break;
        case 'D': size = 4; sizeClass = 10; ++p; break;
        case 'F': size = 4; sizeClass = 11; ++p; break;
        case 'L': size = 8; sizeClass = 12; ++p; break;
        case 'G': size = 8; sizeClass = 13; ++p; break;
        case 'X': size = 0; sizeClass = 7; ++p; break;
        default:
            // Without a size letter the number counts bits, as with X, and must start with a digit
            // even in evaluate mode: %I12 is byte 1, bit 4.
            if (!IsDigitChar(*p)) {
                pos = p;
                return MSG_UNEXPECTED_CHARACTER;
            }
            sizeClass = 7;
            break;
        }
        if (!IsDigitChar(*p) && !(evaluate && *p && !IsBlankChar(*p))) {
            pos = p;
            return MSG_UNEXPECTED_CHARACTER;
        }
        if ((rc = ReadAddress(p, evaluate, addr)) != 0) {
            pos = p;
            return rc;
        }
        if (indexMode & DIRECT_INDEX_ADDRESS) {
            if ((rc = ParseIndexSuffix(p, index)) != 0) {
                pos = p;
                return rc;
            }
            // The index counts elements and is added before scaling: %MW3[2] is (3 + 2) * 2 = byte
            // 10.
            addr += index;
        }
        if (size >= 2) {
            addr *= size;
        } else if (size == 1) {
            if (*p == '.') {
                if (!IsDigitChar(p[1])) {
                    // the address stays readable: in IEC texts a "." may start a member name
                    address = static_cast<int>(addr);
                    pos = p;
                    return MSG_UNEXPECTED_CHARACTER;
                }
                ++p;
                if ((rc = readBit()) != 0)
                    return rc;
            }
        } else {
            // The number counts bits: %MX19 is byte 2, bit 3.
            bit = static_cast<int>(addr % 8);
            addr /= 8;
        }
    } else if (a && std::strchr("XYRSDTL", a)) {
        // The test of a keeps out the end of the text, since strchr also finds the terminating
        // zero.
        area = a;
        ++p;
        // Here the number already is a byte address, so size scales only the index: %RW6[2] is 6 +
        // 2 * 2 = byte 10. D and L also swap sizes against the branch above: D is 8 bytes, L is 4.
        int size = 1;
        switch (*p) {
        case 'D': size = 8; sizeClass = 13; ++p; break;
        case 'F': size = 4; sizeClass = 11; ++p; break;
        case 'L': size = 4; sizeClass = 10; ++p; break;
        case 'Q': size = 8; sizeClass = 12; ++p; break;
        case 'W': size = 2; sizeClass = 9; ++p; break;
        default: sizeClass = 8; break;
        }
        if (!IsDigitChar(*p) && !(evaluate && *p && !IsBlankChar(*p))) {
            pos = p;
            return MSG_UNEXPECTED_CHARACTER;
        }
        if ((rc = ReadAddress(p, evaluate, addr)) != 0) {
            pos = p;
            return rc;
        }
        if (indexMode & DIRECT_INDEX_ADDRESS) {
            if ((rc = ParseIndexSuffix(p, index)) != 0) {
                pos = p;
                return rc;
            }
            addr += static_cast<long long>(index) * size;
        }
        if (*p == '.') {
            if (!IsDigitChar(p[1])) {
                pos = p;
                return MSG_UNEXPECTED_CHARACTER;
            }
            ++p;
            if ((rc = readBit()) != 0)
                return rc;
        }
    } else {
        pos = p;
        return MSG_UNEXPECTED_CHARACTER;
    }
    // Catches a sum made negative by an index as well as scaling past int: %MD1073741824 would be
    // byte 4294967296.
    if (addr < 0 || addr > 0x7FFFFFFF) {
        pos = p;
        return MSG_UNEXPECTED_CHARACTER;
    }
    address = static_cast<int>(addr);
    pos = p;
    return 0;
}

bool ParseAbsoluteOperand(const char* text, ParsedAbsOperand* result)
{
    // Reset even when the parse fails; a null result only asks whether the text is an operand.
    if (result)
        *result = ParsedAbsOperand();
    if (!text)
        return false;
    // Either form starts with "%" or an area letter: other texts need not ask which form the project has.
    const bool areaLetter = IsAreaLetter(*text);
    if (!areaLetter && *text != '%')
        return false;
    if (*text == '%' || LookupIsIecProject()) {
        const char* p = text;
        int bit = -1, address = 0, sizeClass = 0;
        char area = 0;
        if (ParseDirectOperand(p, false, DIRECT_INDEX_NONE, bit, address, sizeClass, area, true) != 0)
            return false;
        if (*p && !IsBlankChar(*p))
            return false;
        if (address > 0xFFFF)
            return false;
        if (result) {
            result->area = area == 'I' ? 'X' : area == 'Q' ? 'Y' : area;
            result->width = GetSizeClassWidthLetter(sizeClass);
            result->address = static_cast<uint16_t>(address);
            result->bit = bit < 0 ? 255 : static_cast<uint8_t>(bit);
        }
        return true;
    }
    const char* p = text;
    const char area = *p;
    ++p;
    char width = 0;
    switch (*p) {
    case 'D': case 'F': case 'L': case 'Q': case 'W':
        // L and P take no width letter, so LD5 is no operand.
        if (area == 'L' || area == 'P')
            return false;
        width = *p++;
        break;
    default:
        break;
    }
    p = SkipBlankChars(p);
    long long address = 0;
    if (!ReadDecimal(p, address, 0xFFFF))
        return false;
    long long bit = -1;
    const char* q = SkipBlankChars(p);
    if (*q == '.') {
        q = SkipBlankChars(q + 1);
        if (!ReadDecimal(q, bit, 0xFFFFFF))
            return false;
        // A bit number past 7 carries into the address: X3.12 is byte 4, bit 4.
        address += bit / 8;
        bit %= 8;
        if (address > 0xFFFF)
            return false;
        p = q;
    }
    // An identifier character right behind the number makes the text a name such as R100A; an
    // operator may follow, unlike in the "%" form.
    if (*p && !IsBlankChar(*p) && IsIdentChar(*p))
        return false;
    if (result) {
        result->area = area;
        result->width = width;
        result->address = static_cast<uint16_t>(address);
        result->bit = bit < 0 ? 255 : static_cast<uint8_t>(bit);
    }
    return true;
}
