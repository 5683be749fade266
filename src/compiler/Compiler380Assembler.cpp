// One instruction line into code bytes: mnemonic lookup, labels and forward references, the
// operand parser, form choice and encoding. The one-line assembler is the same path with the
// program compile off.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "compiler/isa/InstructionSet.h"
#include "KvCodeBuffer.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/lookup/LookupMessages.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/SymbolRecords.h"
#include "compiler/lookup/SymbolTable.h"
#include "TraceClass.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The order matters: EncodeAreaOperand indexes its kKinds table with these values, so wNone is 0
// and wDouble is 7. A new width inserted in the middle would shift the trace kinds.
enum Width { wNone, wBit, wByte, wWord, wLong, wFloat, wQuad, wDouble };

// A ";" ends the operand just as the terminator does, so text after it never counts as a leftover.
bool AtOperandEnd(const char* p)
{
    p = SkipBlankChars(p);
    return *p == 0 || *p == ';';
}

// "%0" and "%1" start a number only outside an IEC project. Reading p[1] stays inside the string
// because *p is then "%", not the terminator.
bool IsNumberStart(const char* p, bool iec)
{
    char c = *p;
    return c == '#' || c == '$' || c == '-' || c == '\'' || (c >= '0' && c <= '9') ||
           (c == '%' && !iec && (p[1] == '0' || p[1] == '1'));
}

// The match is exact and in upper case. wNone means "no cast here", which ParseOperandPrefix takes
// as the sign to leave the word unread.
int CastOfTypeName(const std::string& w)
{
    static const struct {
        const char* name;
        int width;
    } kCasts[] = {
        {"BOOL", wBit},    {"BIT", wBit},      {"BYTE", wByte},          {"SINT", wByte},   {"USINT", wByte},
        {"STRING", wByte}, {"WORD", wWord},    {"INT", wWord},           {"UINT", wWord},   {"DWORD", wLong},
        {"LONG", wLong},   {"DINT", wLong},    {"UDINT", wLong},         {"POINTER", wLong}, {"TIME", wLong},
        {"TOD", wLong},    {"TIME_OF_DAY", wLong}, {"REAL", wFloat},     {"FLOAT", wFloat}, {"LWORD", wQuad},
        {"QWORD", wQuad},  {"LINT", wQuad},    {"ULINT", wQuad},         {"LREAL", wDouble}, {"DOUBLE", wDouble},
        {"DATE", wDouble}, {"DT", wDouble},    {"DATE_AND_TIME", wDouble},
    };
    for (const auto& c : kCasts)
        if (w == c.name)
            return c.width;
    return wNone;
}

// Floats share the form of the integer of their size, so the form alone can't tell them apart;
// OperandCode::floating carries the difference to the trace descriptor.
int FormOfWidth(int w)
{
    switch (w) {
    case wBit: return FORM_BIT;
    case wByte: return FORM_BYTE;
    case wWord: return FORM_WORD;
    case wLong:
    case wFloat: return FORM_LONG;
    case wQuad:
    case wDouble: return FORM_QUAD;
    default: return FORM_BYTE;
    }
}

// The size in bytes, used both to scale an index and to keep the last byte inside the area. Bits,
// bytes and a missing width count as 1.
int ElementSize(int w)
{
    switch (w) {
    case wWord: return 2;
    case wLong:
    case wFloat: return 4;
    case wQuad:
    case wDouble: return 8;
    default: return 1;
    }
}

// The evaluator's integer side, with the floating case told apart: the integer mode stops at ".".
struct NumberValue {
    std::uint64_t bits = 0;
    double real = 0;
    bool floating = false;
    bool longSuffix = false;
    bool above32 = false; // an integer above 4294967295 (its 32-bit bits are 0xFFFFFFFF)
    int length = 0;
};

// The integer evaluator runs first and fills in the 32-bit result; a decimal point or a wide
// operand then replaces parts of it. A nonzero return is the evaluator's error code, and v should
// not be used then.
int EvaluateNumber(const char* p, bool wide, NumberValue& v)
{
    DWORD value = 0;
    bool stop = false, u = false, l = false;
    int len = 0;
    bool above = false;
    int rc = EvaluateIntExpression(p, &len, &value, &stop, &u, &l, &above);
    if (rc)
        return rc;
    v.longSuffix = l;
    v.above32 = above;
    v.bits = value;
    v.real = static_cast<double>(value);
    v.length = len;
    // For "1.5" the integer side stops at length 1, where the "." stands. The floating evaluator
    // starts again from p, so its length covers the whole number and not just the fraction.
    if (stop && p[len] == '.') {
        double d = 0;
        int dl = 0;
        rc = EvaluateDoubleExpression(p, &dl, &d);
        if (rc)
            return rc;
        v.floating = true;
        v.real = d;
        v.length = dl;
    } else if (wide) {
        DWORD words[2] = {0, 0};
        int wl = 0;
        // A failure here is not an error: the 32-bit value and its length, already stored, stay in
        // force.
        if (EvaluateInt64Expression(p, &wl, words) == 0) {
            // The first word is the low half: words {1, 2} give 0x0000000200000001.
            v.bits = std::uint64_t(words[0]) | (std::uint64_t(words[1]) << 32);
            v.length = wl;
        }
    }
    return 0;
}

// The value is narrowed to single precision first, then its bytes are copied unchanged: 1.0 gives
// 0x3F800000.
std::uint32_t FloatBits(double d)
{
    float f = static_cast<float>(d);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::uint64_t DoubleBits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// The length class EmitInstruction takes: the operand bytes plus one, plus two on types 6 and 7.
int LengthClassOf(int operandBytes, bool large) { return operandBytes + (large ? 2 : 1); }

// A leading reserved word: the byte selection (lowHigh 1 low, 2 high) or a width cast; the
// operand's start after it.
const char* ParseOperandPrefix(const char* p, bool iec, int& cast, int& lowHigh)
{
    // Only one leading word is taken, so a byte selection and a cast can't be combined. Outside an
    // IEC project plain LOW and HIGH work as well as the underscored names.
    if (const char* rw = FindReservedWord(p)) {
        std::string w = rw;
        bool used = true;
        if (w == "__LOW" || (!iec && w == "LOW"))
            lowHigh = 1;
        else if (w == "__HIGH" || (!iec && w == "HIGH"))
            lowHigh = 2;
        else if ((cast = CastOfTypeName(w)) == wNone)
            used = false;
        // A reserved word that is no prefix leaves p where it was, so the caller reads it as the
        // operand itself.
        if (used)
            p = SkipBlankChars(p + w.size());
    }
    return p;
}

// A register letter of CHG, CHGS, WAC and LAC, on rows that take one.
bool IsRegisterLetter(char c, bool iec, bool regLetterRow, bool program)
{
    // D and B are also area letters, so they count as registers only on rows that take register
    // letters, and B only in a program. The other letters from A to H return true on any row;
    // EncodeRegisterLetterOperand then refuses them where they don't belong.
    if (iec || c < 'A' || c > 'H')
        return false;
    if (c == 'D' || c == 'B')
        return regLetterRow && (c == 'D' || program);
    return true;
}

// One of the area letters "BDLRSTXY" (asked of every operand).
bool IsAreaLetter(char c)
{
    switch (c) {
    case 'B': case 'D': case 'L': case 'R': case 'S': case 'T': case 'X': case 'Y': return true;
    default: return false;
    }
}

// The area prefix of an operand ("%R" or "R"; "%I", "%M", "%Q" in an IEC project); area stays 0
// without one.
int ParseOperandArea(const char*& p, bool iec, bool program, bool regLetterRow, char& area, bool& iecForm)
{
    // "%0" and "%1" are left alone here, because they may begin a binary number.
    if (*p == '%' && !(p[1] == '0' || p[1] == '1')) {
        char c = p[1];
        if (IsAreaLetter(c) && !(c == 'B' && program))
            area = c;
        else if (iec && (c == 'I' || c == 'M' || c == 'Q')) {
            // The IEC letters are mapped to the plain areas, so the code that follows knows one
            // set of letters. For "%MW4" the area becomes "R", iecForm is set and p stops at the
            // "W".
            area = c == 'I' ? 'X' : c == 'M' ? 'R' : 'Y';
            iecForm = true;
        } else
            return MSG_UNKNOWN_OPERAND;
        p += 2;
    } else if (IsAreaLetter(*p) && !IsRegisterLetter(*p, iec, regLetterRow, program) &&
               !(*p == 'B' && program)) {
        // In an IEC project these areas need the "%" in front; of the bare letters, "L" still
        // passes, and so does "B" in the one-line assembler.
        if (iec && std::strchr("XYSRTD", *p))
            return MSG_UNKNOWN_OPERAND;
        // p now stands on the width letter or the address. When no prefix matches, p is unchanged
        // and area stays 0, and EncodeOperands goes on to try a register letter, a number or no
        // operand.
        area = *p++;
    }
    return 0;
}

// The width letter after the area: "W", "L", "F", "D", "Q"; in the IEC form "X", "B", "W", "D",
// "L", "F", "G", or a digit for a bit address.
int ParseAreaWidth(const char*& p, bool iecForm, int& width, bool& iecBit)
{
    // The two forms read the same letter differently: "D" is a 32-bit width and "L" a 64-bit
    // integer in the IEC form, while in the plain form "L" is the 32-bit width and "D" a double.
    if (iecForm) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            // The digit is not consumed, as it is the first digit of the address.
            iecBit = true;
            return 0;
        }
        switch (c) {
        case 'X': iecBit = true; break;
        case 'B': width = wByte; break;
        case 'W': width = wWord; break;
        case 'D': width = wLong; break;
        case 'L': width = wQuad; break;
        case 'F': width = wFloat; break;
        case 'G': width = wDouble; break;
        default: return MSG_UNEXPECTED_CHAR;
        }
        ++p;
        return 0;
    }
    switch (*p) {
    case 'W': width = wWord; ++p; break;
    case 'L': width = wLong; ++p; break;
    case 'F': width = wFloat; ++p; break;
    case 'D': width = wDouble; ++p; break;
    case 'Q': width = wQuad; ++p; break;
    default: break;
    }
    return 0;
}

// The row a table operand is encoded with: the mnemonic's next row when this one's forms say the
// table forms follow there.
const InstrRow* TableFormRow(const InstructionSet& set, const InstrRow& row)
{
    // One form that carries the flag without accepting tables itself is enough to look at the next
    // row.
    bool next = false;
    for (int f = FORM_BIT; f <= FORM_QUAD; ++f)
        if ((row.forms[f].flags0 & F0_TABLENEXT) && !(row.forms[f].areas & AREA_T))
            next = true;
    if (next) {
        // The index comes from pointer distance, so row must be an element of this set's own
        // array, not a copy.
        int i = static_cast<int>(&row - set.Rows()) + 1;
        // Both the end of the table and a change of mnemonic stop the move; the original row is
        // then used and the later area check decides.
        if (i < set.Count() && set.Row(i).Mnemonic() == row.Mnemonic())
            return &set.Row(i);
    }
    return &row;
}

// The end of an area's address range for the row's forms.
std::int64_t AreaAddressLimit(const CpmLimits& limits, bool large, bool program, char area,
                              const InstrRow& row)
{
    // The limit is exclusive: ParseOperandAddress compares the address with the limit less the
    // element size. On large types the widest "X" range found in any of the row's forms applies to
    // the whole row, and 0xFFFF wins over 0x1800 whichever comes first.
    switch (area) {
    case 'X': {
        std::int64_t limit = limits.inputsX;
        if (large) {
            for (int f = FORM_BIT; f <= FORM_QUAD; ++f) {
                if (row.forms[f].areas & AREA_XWIDE)
                    limit = 0xFFFF;
                else if ((row.forms[f].areas & AREA_XMID) && limit != 0xFFFF)
                    limit = 0x1800;
            }
        }
        return limit;
    }
    case 'Y': return limits.inputsX;
    case 'S': return limits.registersS;
    case 'R': return limits.registersR;
    case 'D': return limits.dataD;
    // In a program the table number passes freely here, because NoteAreaReference checks it
    // afterwards with more specific messages.
    case 'T': return program ? 0x7FFFFFFF : limits.tablesT;
    case 'L': return limits.labelsL;
    case 'B': return 0x300000;
    }
    return 0;
}

} // namespace

// EmitCode asks for this when a process gets its first code. Processes 0 and 61 get sixteen times
// the size of the others: 0x4000 against 1024, or 0x8000 against 2048 on large types.
int Compiler380::GetProcessBufferSize(int process) const
{
    const bool large = IsLargeCpmType(m_CpmOptions.type);
    if (process == 0 || process == 61)
        return large ? 0x8000 : 0x4000;
    return large ? 2048 : 1024;
}

// The base is added to the operand's address to form the encoded value, and -1 means that the form
// doesn't take the area. "R10" becomes 640 + 10 = 650 on a small type and 0x6000 + 10 = 0x600A on
// a large one.
int Compiler380::GetAreaBase(std::uint16_t areas, char area) const
{
    const bool large = IsLargeCpmType(m_CpmOptions.type);
    switch (area) {
    case 'X': return (areas & AREA_X) ? 0 : -1;
    case 'Y': return (areas & AREA_Y) ? (large ? 0x2000 : 128) : -1;
    case 'S': return (areas & AREA_S) ? (large ? 0x4000 : 256) : -1;
    case 'R': return (areas & AREA_R) ? (large ? 0x6000 : 640) : -1;
    case 'D': return (areas & AREA_D) ? (large ? 0x5800 : 384) : -1;
    case 'U': return (areas & AREA_U) ? 0 : -1;
    case 'T': return (areas & AREA_T) ? 0 : -1;
    case 'L': return (areas & AREA_L) ? 0 : -1;
    // "B" has no bit in the areas mask; whether it is accepted depends only on the one-line
    // assembler being in use.
    case 'B': return IsCompiling() ? -1 : 0;
    default: return -1;
    }
}

// A missing offset is no error: value is 0 and p keeps its place, including any blanks skipped
// while looking. The cursor moves only when a sign and a number were both read.
int Compiler380::ParseOperandOffset(const char*& p, std::int64_t& value)
{
    value = 0;
    const char* q = SkipBlankChars(p);
    if (*q != '+' && *q != '-')
        return 0;
    const bool minus = *q == '-';
    DWORD v = 0;
    int len = 0;
    if (EvaluateIntExpression(q + 1, &len, &v) || len == 0)
        return MSG_UNEXPECTED_CHAR;
    // The value is widened before the sign is applied; negating the unsigned 32-bit value would
    // wrap to a large positive number.
    value = minus ? -std::int64_t(v) : std::int64_t(v);
    p = q + 1 + len;
    return 0;
}

// The index counts elements and the offset behind the bracket counts bytes. With an element size
// of 2, "[2]+1" gives 2 * 2 + 1 = 5. Without a "[" the value is 0 and the cursor stays.
int Compiler380::ParseOperandIndex(const char*& p, int elementSize, std::int64_t& value)
{
    value = 0;
    const char* q = SkipBlankChars(p);
    if (*q != '[')
        return 0;
    const char* close = std::strchr(q, ']');
    if (!close)
        return MSG_EXPECTED_CLOSE_BRACKET;
    std::string inner(q + 1, close);
    DWORD v = 0;
    int len = 0;
    // The expression must fill the brackets apart from blanks. The length test catches an
    // evaluation that reports success without consuming anything.
    if (EvaluateIntExpression(inner.c_str(), &len, &v) || len == 0 || !AtOperandEnd(inner.c_str() + len))
        return MSG_UNEXPECTED_CHAR;
    value = std::int64_t(v) * elementSize;
    p = close + 1;
    std::int64_t off = 0;
    if (int rc = ParseOperandOffset(p, off))
        return rc;
    value += off;
    return 0;
}

// Reads a decimal address with an optional index or offset and checks that the whole element lies
// inside the area. With a limit of 100 a word is accepted at 98 and refused at 99, as its second
// byte would fall outside.
int Compiler380::ParseOperandAddress(const char*& p, int elementSize, std::int64_t limit, std::uint32_t& address)
{
    if (*p < '0' || *p > '9')
        return MSG_UNEXPECTED_CHAR;
    std::int64_t a = 0;
    const char* d = p; // a local cursor: the caller's is written once, not at every digit
    while (*d >= '0' && *d <= '9') {
        a = a * 10 + (*d++ - '0');
        // Testing after each digit keeps the 64-bit accumulator far from overflow, however many
        // digits follow.
        if (a > 0xFFFFFFFFll) {
            p = d;
            return MSG_OPERAND_OUT_OF_RANGE;
        }
    }
    p = d;
    std::int64_t extra = 0;
    const char* q = SkipBlankChars(p);
    // ParseOperandIndex reads the offset behind its bracket itself, so just one of the two parsers
    // runs.
    int rc = *q == '[' ? ParseOperandIndex(p, elementSize, extra)
             : (*q == '+' || *q == '-') ? ParseOperandOffset(p, extra)
                                        : 0;
    if (rc)
        return rc;
    a += extra;
    // An offset can take the address below zero, as in "2-5". The test is made while the value is
    // still signed; after the cast to unsigned it would look like a huge address.
    if (a < 0 || a > limit - elementSize)
        return MSG_OPERAND_OUT_OF_RANGE;
    address = static_cast<std::uint32_t>(a);
    return 0;
}

// Bit numbers above 7 are allowed and move the address: "10" gives byteCarry 1 and bit 2, and
// "10+2" gives byteCarry 3 with the same bit. The caller adds the carry and must check the range
// again.
int Compiler380::ParseBitNumber(const char*& p, int& bit, std::int64_t& byteCarry)
{
    if (*p < '0' || *p > '9')
        return MSG_EXPECTED_BIT_OPERAND;
    std::int64_t b = 0;
    while (*p >= '0' && *p <= '9') {
        b = b * 10 + (*p++ - '0');
        if (b > 0xFFFFFF)
            return MSG_BIT_OUT_OF_RANGE;
    }
    std::int64_t index = 0;
    if (*SkipBlankChars(p) == '[') {
        // An element size of 1 makes the index count bits: "3[10]" is bit 13, so one byte and bit
        // 5.
        if (int rc = ParseOperandIndex(p, 1, index))
            return rc;
        b += index;
    }
    // This must come before the division, since the remainder of a negative number is negative and
    // would yield an invalid bit.
    if (b < 0)
        return MSG_BIT_OUT_OF_RANGE;
    byteCarry = b / 8;
    bit = static_cast<int>(b % 8);
    std::int64_t off = 0;
    if (int rc = ParseOperandOffset(p, off))
        return rc;
    byteCarry += off;
    return 0;
}

// The last step of both modes. The one-line assembler overwrites the caller's bytes and sets the
// length; a program appends to the current process's buffer and adds to the total. Errors in
// program mode leave both the buffer pointer's process and the total length unchanged.
int Compiler380::EmitCode(const std::uint8_t* bytes, int count)
{
    if (!IsCompiling()) {
        // At most ten bytes are copied, so the caller's destination needs room for ten. With a
        // null destination the length is still recorded.
        int n = count < 10 ? count : 10;
        if (m_Assembler.m_pOneLineDest)
            std::memcpy(m_Assembler.m_pOneLineDest, bytes, static_cast<size_t>(n));
        m_nCodeLength = static_cast<std::uint32_t>(count);
        return 0;
    }
    if (count <= 0)
        return 0;
    // The sum is made in 64 bits so that it can't wrap, and the image header counts against the
    // code size too.
    if (std::int64_t(m_nCodeLength) + count + kImageHeaderSize > m_Limits.codeSize)
        return MSG_CODE_TOO_LONG;
    // The process number indexes m_ProcBuffers next, so it has to be checked before that.
    if (m_nCurProcess < 0 || m_nCurProcess >= kProcessCount)
        return MSG_OUT_OF_PROCESS;
    KvCodeBuffer*& buffer = m_ProcBuffers[static_cast<size_t>(m_nCurProcess)];
    // A buffer is created with the first code of its process. Other methods therefore treat a null
    // buffer as code offset 0.
    if (!buffer) {
        std::uint32_t size = static_cast<std::uint32_t>(GetProcessBufferSize(m_nCurProcess));
        buffer = new KvCodeBuffer(size, size);
    }
    if (!buffer->Append(bytes, static_cast<std::uint32_t>(count)))
        return MSG_CODE_TOO_LONG;
    m_bLineCode = true;
    m_nCodeLength += static_cast<std::uint32_t>(count);
    return 0;
}

int Compiler380::EmitInstruction(const InstrRow& row, int form, std::uint16_t opcode, bool extended,
                                 int lengthClass, std::uint64_t value, int subIndex)
{
    const int type = m_CpmOptions.type;
    const bool large = IsLargeCpmType(type);
    const bool program = IsCompiling();
    std::uint8_t code[16] = {}; // opcode (at most 2 bytes), operand (at most 8) and zeros
    int n = 0;
    const InstrForm& f = row.forms[form];
    if (large) {
        std::uint16_t op = opcode;
        // On large types the sub-index of a word goes into the opcode, in bits 2 and 3: sub-index
        // 3 sets 0x0C. Small types put it into the operand instead, further down.
        if ((f.flags0 & F0_SUBINDEX) && form == FORM_WORD)
            op = static_cast<std::uint16_t>(op | (subIndex << 2));
        n = EncodeOpcode(op, false, type, program, code);
        m_Trace.operandWord = op;
    } else {
        n = EncodeOpcode(opcode, extended, type, program, code);
        m_Trace.operandWord = extended ? opcode : static_cast<std::uint16_t>((opcode >> 2) & 0xFF);
    }
    int operandBytes = 0;
    std::uint8_t* o = code + n;
    if (large) {
        // The reverse of LengthClassOf for large types: classes 4, 6 and 10 are two more than
        // their 2, 4 and 8 operand bytes. Any other class emits no operand.
        operandBytes = lengthClass == 4 ? 2 : lengthClass == 6 ? 4 : lengthClass == 10 ? 8 : 0;
        // The most significant byte goes first: 0x1234 in two bytes is emitted as 12 34.
        for (int i = 0; i < operandBytes; ++i)
            o[i] = static_cast<std::uint8_t>(value >> (8 * (operandBytes - 1 - i)));
    } else if (lengthClass == 3) {
        operandBytes = 2;
        // The sub-index shares the first byte with the high part of the address, in its top two
        // bits. Sub-index 1 with value 0x123 gives 41 23.
        o[0] = static_cast<std::uint8_t>((subIndex << 6) | ((value >> 8) & 0xFF));
        o[1] = static_cast<std::uint8_t>(value & 0xFF);
    } else if (lengthClass == 5) {
        operandBytes = 4;
        for (int i = 0; i < 4; ++i)
            o[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
    // The bytes after the operand's are zero: the trace item takes the eight at once.
    static_assert(sizeof m_Trace.operand == 8);
    std::memcpy(m_Trace.operand, o, sizeof m_Trace.operand);
    if (program && row.IsNamed("P")) {
        // Processes don't nest. The test comes before StartProcess, so on this error the open
        // process stays the current one.
        if (m_nCurProcess >= 0)
            return MSG_PROCESS_NOT_CLOSED;
        // This has to precede EmitCode, so that the bytes of "P" itself land in the buffer of the
        // process it opens.
        StartProcess(static_cast<int>(value));
    }
    return EmitCode(code, n + operandBytes);
}

// What a line's operand is emitted with, as the parser of its kind leaves it.
struct Compiler380::OperandCode {
    const InstrRow* row = nullptr; // a table operand may move on to the mnemonic's next row
    std::uint32_t descriptor = 0;  // the trace item's operand descriptor
    std::uint64_t S = 0;           // the operand value
    // form stays -1 until a parser chooses one. The common ending in EncodeOperands uses it as an
    // array index, so a parser that returns 0 must have set it.
    int form = -1, lengthClass = 0, subIndex = 0, kind = 0;
    bool floating = false;
    std::uint16_t opcode = 0;
};

// An area operand while its parts are read.
struct Compiler380::AreaOperand {
    char area = 0;
    bool iecForm = false; // "%I", "%M", "%Q"
    bool iecBit = false;  // a bit address: its low three bits are the bit
    int cast = wNone;     // the leading width cast
    int width = wNone;
    std::uint32_t address = 0;
    // -1 means that no bit number was given, which is how a BIT cast without one is noticed.
    int bit = -1;
};

// The kinds are tried in a fixed order: area, register letter, number, no operand. m_pRow and
// m_pCursor are written only once the operand has passed its checks, just before emission. Parsing
// can still have other effects before that, such as placing a label or noting one as referenced.
int Compiler380::EncodeOperands(int operandKind)
{
    const InstrRow* row = m_pRow;
    if (!row)
        return MSG_UNKNOWN_INSTRUCTION;
    const int type = m_CpmOptions.type;
    const bool large = IsLargeCpmType(type);
    const bool program = IsCompiling();
    const bool iec = m_bIecProject;
    const bool regLetterRow = row->HasForm(FORM_NUMBER) && (row->forms[FORM_NUMBER].flags1 & F1_REGLETTER);
    const char* p = SkipBlankChars(m_pCursor);

    int cast = wNone, lowHigh = 0;
    p = ParseOperandPrefix(p, iec, cast, lowHigh);

    OperandCode code;
    code.row = row;
    code.kind = operandKind > 24 ? 22 : operandKind;
    // The fields by the names the kinds parsed in place and the common ending use.
    int& form = code.form;
    std::uint16_t& opcode = code.opcode;
    std::uint64_t& S = code.S;
    int& lengthClass = code.lengthClass;
    int& kind = code.kind;

    AreaOperand area;
    area.cast = cast;
    // The area comes first, and the function moves p past the prefix. It leaves register letters
    // such as "D" to the next branch when the row takes them.
    if (int rc = ParseOperandArea(p, iec, program, regLetterRow, area.area, area.iecForm))
        return rc;

    int status = 0;
    if (area.area) {
        status = EncodeAreaOperand(code, area, lowHigh, p);
    } else if (IsRegisterLetter(*p, iec, regLetterRow, program) && !IsNumberStart(p, iec)) {
        status = EncodeRegisterLetterOperand(code, regLetterRow, p);
    } else if ((IsNumberStart(p, iec) || (*p == 'U' && !large)) && row->HasForm(FORM_NUMBER)) {
        const InstrForm& f = row->forms[FORM_NUMBER];
        form = FORM_NUMBER;
        opcode = f.opcode;
        if (*p == 'U') {
            if (!(f.areas & AREA_U))
                return MSG_NOT_ALLOWED_OPERAND;
            // "U" operands exist only on these four types, whatever the row says.
            if (!(type == 1 || type == 2 || type == 4 || type == 5))
                return MSG_INSTRUCTION_NOT_FOR_TYPE;
            ++p;
            const bool word = *p == 'W';
            if (word)
                ++p;
            std::uint32_t number = 0;
            if (*p == '$') {
                // A hexadecimal address (as decompiled), read as its decimal text; index and rest follow.
                const char* h = p + 1;
                while (std::isxdigit(static_cast<unsigned char>(*h)))
                    ++h;
                // h - p counts the "$" and the digits, so more than eight digits are refused and
                // the conversion stays within 32 bits.
                if (h == p + 1 || h - p > 9)
                    return h == p + 1 ? MSG_UNEXPECTED_CHAR : MSG_OPERAND_OUT_OF_RANGE;
                // Only the leading number is rewritten; what follows is kept. "$1F[2]" becomes
                // "31[2]", which ParseOperandAddress reads as 33 for a byte.
                const std::string prefix = std::to_string(std::stoul(std::string(p + 1, h), nullptr, 16));
                const std::string text = prefix + h;
                const char* q = text.c_str();
                if (int rc = ParseOperandAddress(q, word ? 2 : 1, 0x10000, number))
                    return rc;
                // The distance read in the rewritten text is carried back to the real line. For
                // "31[2]" that is 5 characters less the 2 of "31", so p ends 3 characters past the
                // hexadecimal digits.
                p = h + ((q - text.c_str()) - static_cast<std::ptrdiff_t>(prefix.size()));
            } else if (int rc = ParseOperandAddress(p, word ? 2 : 1, 0x10000, number))
                return rc;
            S = number;
            // The row's own opcode is replaced by the one looked up for this mnemonic and width.
            opcode = UsiReferenceOpcode(row->Mnemonic(), word);
            lengthClass = 3;
            kind = 8;
        } else {
            status = EncodeImmediateOperand(code, cast, regLetterRow, p);
        }
    } else if (AtOperandEnd(p) && row->HasForm(FORM_NONE)) {
        const InstrForm& f = row->forms[FORM_NONE];
        form = FORM_NONE;
        opcode = f.opcode;
        // For an implicit operand the limit field holds the value to encode, not a range end.
        S = (f.flags0 & F0_IMPLICIT) ? f.limit : 0;
        lengthClass = LengthClassOf(OperandBytes(f, FORM_NONE, type), large);
    } else
        return MSG_NOT_ALLOWED_OPERAND;
    if (status)
        return status;

    // What every operand kind ends with: the line's end, the form's central-unit types, the process
    // number of "E", a timer's offset, the trace item's operand fields and the instruction emitted.
    if (!AtOperandEnd(p))
        return MSG_NOT_ALLOWED_OPERAND;
    // A table operand may have moved to the following row, so the row must be fetched again before
    // its form is looked at.
    row = code.row;
    const InstrForm& f = row->forms[form];
    if (program && (f.flags1 & F1_ONELINE))
        return MSG_INSTRUCTION_NOT_FOR_TYPE;
    // F1_ANYTYPE switches off the three type checks below. Of these, the one for types 4 and 5
    // applies to programs alone; the other two also hold in the one-line assembler.
    if (!(f.flags1 & F1_ANYTYPE)) {
        if (form == FORM_NONE && (f.flags0 & F0_TYPE0) && type != 0)
            return MSG_INSTRUCTION_NOT_FOR_TYPE;
        if ((f.flags1 & F1_NOTTYPE3) && type == 3)
            return MSG_INSTRUCTION_NOT_FOR_TYPE;
        if (program && (f.flags1 & F1_TYPES45) && type != 4 && type != 5)
            return MSG_INSTRUCTION_NOT_FOR_TYPE;
    }
    if (program && row->IsNamed("E")) { // a table operand's row has the same mnemonic
        // The value is the current process's number, whatever operand was written, or 0 when no
        // process is open. Without an operand the length class is forced to the one that emits two
        // operand bytes, so that the number has a place.
        S = static_cast<std::uint64_t>(m_nCurProcess < 0 ? 0 : m_nCurProcess);
        if (form == FORM_NONE)
            lengthClass = large ? 4 : 3;
    }
    // S already includes the area base here, so the encoded offset is recorded. A constant is left
    // out because it is not an address.
    if ((f.flags2 & F2_TIMER) && form != FORM_NUMBER) {
        std::uint32_t t = static_cast<std::uint32_t>(S);
        m_TimerOffsets.Add(t);
    }
    const bool extended = !large && (f.flags1 & F1_EXTENDED);
    // The form fills the low bits, 0x08 marks an extended opcode and 0x80 a floating operand. The
    // bits from 0x10 to 0x40 were set by the operand parsers, so this must add to them and not
    // overwrite.
    code.descriptor |= static_cast<std::uint32_t>(form) | (extended ? 0x08 : 0) | (code.floating ? 0x80 : 0);
    m_Trace.descriptor = code.descriptor;
    m_Trace.operandKind = static_cast<std::uint8_t>(kind & 0x1F);
    m_pRow = row;
    m_pCursor = const_cast<char*>(p);
    return EmitInstruction(*row, form, opcode, extended, lengthClass, S, code.subIndex);
}

// An operand in a memory area: width, address, bit or sub-index, and the form they choose.
int Compiler380::EncodeAreaOperand(OperandCode& code, AreaOperand& a, int lowHigh, const char*& p)
{
    const int type = m_CpmOptions.type;
    const bool large = IsLargeCpmType(type);
    const bool program = IsCompiling();
    if (int rc = ParseAreaWidth(p, a.iecForm, a.width, a.iecBit))
        return rc;
    if (*p == ' ' || *p == '\t') {
        // In an IEC project the address has to follow the width directly, as in "%MW4". "L" is
        // exempt, which also lets through the "L n" text that CompileLine writes for a forward
        // reference.
        if (m_bIecProject && a.area != 'L')
            return MSG_EXPECTED_OPERAND_INDEX;
        p = SkipBlankChars(p);
    }
    const InstrRow* row = code.row;
    if (a.area == 'T') {
        code.descriptor |= 0x30;
        // From here on the local row is used, not code.row; the checks for address, form and area
        // must see the row that will be encoded.
        row = TableFormRow(*m_pInstrSet, *row);
    } else if (a.area == 'L')
        code.descriptor |= 0x50;
    else if (a.area == 'D')
        code.descriptor |= 0x40;

    // A width letter wins over the cast, which only fills a gap. The cast itself is kept, because
    // it still decides how a bit number is treated.
    if (a.width == wNone && a.cast != wNone)
        a.width = a.cast;
    if (program) {
        // These two limits hold for programs only: 32-bit widths need type 4 or above, 64-bit
        // widths a large type.
        if ((a.width == wLong || a.width == wFloat) && type < 4)
            return MSG_INCORRECT_CAST;
        if ((a.width == wQuad || a.width == wDouble) && !large)
            return MSG_INCORRECT_CAST;
    }
    // A byte can be selected from a word, a byte or an operand without a width, but not from
    // anything wider or from a bit.
    if (lowHigh && a.width != wNone && a.width != wWord && a.width != wByte)
        return MSG_INCORRECT_CAST;

    const std::int64_t limit = AreaAddressLimit(m_Limits, large, program, a.area, *row);
    if (int rc = ParseAreaAddress(code, a, *row, limit, p))
        return rc;
    if (a.cast == wBit && a.bit < 0)
        return MSG_EXPECTED_BIT_OPERAND;
    if (lowHigh) {
        // The operand becomes a byte whatever its width was, and HIGH takes the next address:
        // "HIGH RW10" reads the byte at 11, LOW the one at 10.
        a.width = wByte;
        if (lowHigh == 2)
            ++a.address;
    }
    if (a.width == wNone)
        a.width = wByte;
    const int form = FormOfWidth(a.width);
    code.form = form;
    code.floating = a.width == wFloat || a.width == wDouble;
    const InstrForm& f = row->forms[form];
    if (!row->HasForm(form))
        return MSG_NOT_ALLOWED_OPERAND;
    // A row may have the form and still not take this area in it, so the area is checked against
    // the chosen form's own mask.
    int base = GetAreaBase(f.areas, a.area);
    if (base < 0)
        return MSG_NOT_ALLOWED_OPERAND;
    code.opcode = f.opcode;
    if (form == FORM_BIT) {
        if ((f.areas & AREA_T) && a.bit % 8 != 0)
            return MSG_BIT_OUT_OF_RANGE;
        // The bit number goes into bits 7 to 9 of the opcode: bit 3 adds 3 * 128 = 0x180.
        if (!(f.flags0 & F0_NOBITMERGE))
            code.opcode = static_cast<std::uint16_t>(code.opcode | ((a.bit % 8) * 128));
    }
    code.S = std::uint64_t(base) + a.address;
    // This waits until form and area are accepted, so a refused operand leaves no label record
    // behind.
    if (program && (a.area == 'L' || a.area == 'T'))
        if (int rc = NoteAreaReference(a.area, form, a.address))
            return rc;
    // A "B" address is a 32-bit operand.
    code.lengthClass = LengthClassOf(a.area == 'B' ? 4 : OperandBytes(f, form, type), large);
    // Indexed by Width, so it must keep that enum's order. Longs, floats, quads and doubles get 4,
    // 14, 5 and 15, the same kinds EncodeImmediateOperand gives to constants.
    static const int kKinds[] = {0, 1, 2, 3, 4, 14, 5, 15};
    code.kind = kKinds[a.width];
    code.row = row;
    return 0;
}

// The address of an area operand and what follows it after a ".": the bit number (which may carry
// into the address and makes the operand a bit) or the word's sub-index.
int Compiler380::ParseAreaAddress(OperandCode& code, AreaOperand& a, const InstrRow& row, std::int64_t limit,
                                  const char*& p)
{
    // The address counts bits here, hence the limit times 8: "%I12" is byte 1, bit 4. A further
    // bit number would be meaningless, so a "." is refused.
    if (a.iecBit) {
        if (int rc = ParseOperandAddress(p, 1, limit * 8, a.address))
            return rc;
        if (*p == '.')
            return MSG_UNEXPECTED_CHAR;
        a.bit = static_cast<int>(a.address % 8);
        a.address /= 8;
        a.width = wBit;
        return 0;
    }
    const int elem = ElementSize(a.width);
    // An IEC address counts elements and a plain one counts bytes. "%MW3" is checked against half
    // the area and then multiplied to byte 6, while "RW3" is byte 3 as written.
    if (int rc = ParseOperandAddress(p, a.iecForm ? 1 : elem, a.iecForm ? limit / elem : limit, a.address))
        return rc;
    if (a.iecForm)
        a.address *= static_cast<std::uint32_t>(elem);
    if (*p != '.')
        return 0;
    ++p;
    // On rows with sub-indexes the number after a word's "." is a sub-index from 0 to 3, not a
    // bit.
    if ((row.forms[FORM_WORD].flags0 & F0_SUBINDEX) && a.width == wWord) {
        if (*p < '0' || *p > '9')
            return MSG_EXPECTED_BIT_OPERAND;
        int n = 0;
        // The cap at 100 keeps n from overflowing on a long run of digits; the range test below
        // refuses such a value anyway.
        while (*p >= '0' && *p <= '9' && n < 100)
            n = n * 10 + (*p++ - '0');
        if (n > 3)
            return MSG_BIT_OUT_OF_RANGE;
        code.subIndex = n;
        // The area bits of the descriptor are replaced, not added to, because a sub-indexed word
        // has its own code there.
        code.descriptor = (code.descriptor & ~0x70u) | 0x20;
        return 0;
    }
    std::int64_t carry = 0;
    if (int rc = ParseBitNumber(p, a.bit, carry))
        return rc;
    // A bit number above 7 moves the address: "R10.12" is byte 11, bit 4. That is why the range is
    // tested a second time.
    std::int64_t address = std::int64_t(a.address) + carry;
    if (address < 0 || address >= limit)
        return MSG_OPERAND_OUT_OF_RANGE;
    a.address = static_cast<std::uint32_t>(address);
    if (a.cast == wWord) {
        // a WORD cast: the bit number only moves the address by whole bytes
        a.bit = -1;
    } else if (a.width == wWord && a.cast == wNone) {
        // A word with a bit number and no cast turns into a bit operand, so the row must have a
        // bit form.
        if (!row.HasForm(FORM_BIT))
            return MSG_UNKNOWN_OPERAND_2012;
        a.width = wBit;
    } else if (a.width == wNone || a.width == wByte || a.cast == wBit) {
        a.width = wBit;
    } else
        return MSG_NOT_ALLOWED_OPERAND;
    return 0;
}

// What a program's area operand refers to: a label not placed yet is noted as referenced, a table
// must be defined.
int Compiler380::NoteAreaReference(char area, int form, std::uint32_t address)
{
    // Only the byte form counts as a label reference. A label already known, placed or not, keeps
    // its record, so repeated references don't add more.
    if (area == 'L' && form == FORM_BYTE) {
        if (!m_pLabels->Find(static_cast<int>(address))) {
            if (m_nCurProcess < 0)
                return MSG_OUT_OF_PROCESS;
            const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(m_nCurProcess)];
            // Without a buffer the process has no code yet, so the reference is at offset 0.
            if (m_pLabels->Add(m_nCurLine, m_nCurFile, m_nCurProcess, b ? static_cast<int>(b->m_nCount) : 0,
                               LabelClass::stateReferenced, static_cast<int>(address)) < 0)
                return MSG_NOT_ENOUGH_LABELS;
        }
    }
    if (area == 'T') {
        if (address >= static_cast<std::uint32_t>(m_Limits.tablesT))
            return MSG_TABLE_INDEX_EXCEEDED;
        // 0xFFFF marks a directory entry without a table; a number beyond the directory's end
        // means the same.
        if (address >= m_TableDirectory.size() || m_TableDirectory[address] == 0xFFFF)
            return MSG_UNDEFINED_TABLE;
    }
    return 0;
}

// A register letter, "A" to "H", with "S" after it for the second set (CHGS takes that set alone).
int Compiler380::EncodeRegisterLetterOperand(OperandCode& code, bool regLetterRow, const char*& p)
{
    // IsRegisterLetter lets some letters through on any row, so this is where they are refused.
    if (!regLetterRow)
        return MSG_UNKNOWN_OPERAND_2012;
    const InstrRow& row = *code.row;
    const std::string_view mnemonic = row.Mnemonic();
    // "A" is 0 and "H" is 7, and the second set adds 32: "BS" is 1 + 32 = 33.
    int reg = *p++ - 'A';
    if (*p == 'S') {
        if (mnemonic == "CHGS")
            return MSG_UNKNOWN_OPERAND_2012;
        reg += 32;
        ++p;
    } else if (mnemonic == "CHGS") {
        reg += 32; // as with a number: CHGS is CHG of the "S" letters
    }
    if (!AtOperandEnd(p))
        return MSG_UNKNOWN_OPERAND_2012;
    const int type = m_CpmOptions.type;
    const InstrForm& f = row.forms[FORM_NUMBER];
    code.form = FORM_NUMBER;
    code.S = static_cast<std::uint64_t>(reg);
    code.descriptor |= 0x60;
    code.opcode = f.opcode;
    code.lengthClass = LengthClassOf(OperandBytes(f, FORM_NUMBER, type), IsLargeCpmType(type));
    code.kind = 8;
    return 0;
}

// A number operand in the row's number form: an integer, floating or 64-bit value, or on a label
// form the number of the label placed here.
int Compiler380::EncodeImmediateOperand(OperandCode& code, int cast, bool regLetterRow, const char*& p)
{
    const InstrRow& row = *code.row;
    const InstrForm& f = row.forms[FORM_NUMBER];
    const std::string_view mnemonic = row.Mnemonic();
    const int type = m_CpmOptions.type;
    const bool large = IsLargeCpmType(type);
    // "U" operands and register letters take other branches in EncodeOperands, so this refuses
    // plain numbers alone.
    if (mnemonic == "WR")
        return MSG_NOT_ALLOWED_OPERAND;
    const int operandBytes = OperandBytes(f, FORM_NUMBER, type);
    const bool imm64 = operandBytes == 8;
    const bool fl = (f.flags2 & F2_FLOAT) != 0;
    NumberValue v;
    if (EvaluateNumber(p, imm64, v))
        return MSG_UNEXPECTED_CHAR;
    p += v.length;
    // A label form is let through here because it refuses floating numbers itself further down.
    if (v.floating && !(f.areas & AREA_L) && !fl && !imm64)
        return MSG_FLOAT_NOT_ALLOWED;
    bool floating = v.floating;
    std::uint64_t S = 0;
    if (imm64) {
        // With eight operand bytes a REAL cast also gives a double. A whole number is converted,
        // not copied, so "REAL 5" is encoded as 5.0.
        if (v.floating || fl || cast == wDouble || cast == wFloat) {
            S = DoubleBits(v.floating ? v.real : double(std::int64_t(v.bits)));
            floating = true;
        } else
            S = v.bits;
    } else if (v.floating) {
        S = FloatBits(v.real);
    } else if (cast == wFloat) {
        // The 32-bit pattern is read as signed first, so that -1, held as 0xFFFFFFFF, becomes -1.0
        // and not 4294967295.0.
        S = FloatBits(double(std::int32_t(v.bits)));
        floating = true;
    } else if (cast == wQuad || cast == wDouble) {
        return MSG_INCORRECT_CAST;
    } else
        S = v.bits;
    // A value that fits no 32-bit operand would otherwise read as -1.
    if (!imm64 && !floating && v.above32)
        return MSG_OPERAND_OUT_OF_RANGE;
    // A limit of 0 means no check, and 65535 is left to the next test, which must also admit
    // negative numbers.
    if (f.limit != 0 && f.limit != 65535 && !floating && S > f.limit)
        return MSG_OPERAND_OUT_OF_RANGE;
    // A 16-bit operand holds -32768 to 65535; a negative number comes as its 32-bit pattern.
    if (f.limit == 65535 && operandBytes == 2 && !floating && S > 0xFFFF && S < 0xFFFF8000u)
        return MSG_OPERAND_OUT_OF_RANGE;
    if (f.areas & AREA_L) {
        if (v.floating)
            return MSG_FLOAT_NOT_ALLOWED;
        code.descriptor |= 0x50;
        // The label is placed before the instruction is emitted, so its offset is that of the
        // label instruction itself. The one-line assembler places nothing.
        if (IsCompiling())
            if (int rc = PlaceNumberedLabel(static_cast<int>(S)))
                return rc;
    }
    if (regLetterRow) {
        code.descriptor |= 0x60;
        // This comes after the limit check, so the limit applies to the number as written: 3 is
        // encoded as 35.
        if (mnemonic == "CHGS")
            S += 32;
    }
    code.S = S;
    code.floating = floating;
    code.lengthClass = LengthClassOf(operandBytes, large);
    if (imm64) {
        code.descriptor |= 0x10;
        code.kind = floating ? 15 : 5;
    } else if (operandBytes == 4) {
        code.descriptor |= 0x10;
        code.kind = floating ? 14 : 4;
        // Only a message is issued and the line still compiles. A long suffix or a cast of long
        // width shows that the size is intended and silences it.
        if (!large && (m_nOptions & optWarnLongConversion) && !v.longSuffix && cast != wLong) {
            ReportMessageId(MSG_CONVERTED_TO_LONG);
        }
    } else {
        if (!large && v.longSuffix)
            return MSG_LONG_NOT_ALLOWED;
        code.kind = 8;
    }
    return 0;
}

// The number operand of a label form: label n placed at the current code position.
int Compiler380::PlaceNumberedLabel(int n)
{
    // There are three cases: a placed label is a duplicate, one that was only referenced gets its
    // position now, and an unknown one is added as placed at once.
    const LabelRecord* rec = m_pLabels->Find(n);
    if (rec && rec->state == LabelClass::statePlaced)
        return MSG_DUPLICATE_LABEL;
    if (m_nCurProcess < 0)
        return MSG_OUT_OF_PROCESS;
    const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(m_nCurProcess)];
    const int offset = b ? static_cast<int>(b->m_nCount) : 0;
    if (rec) {
        m_pLabels->Place(n, m_nCurLine, m_nCurFile, m_nCurProcess, offset);
    } else if (m_pLabels->Add(m_nCurLine, m_nCurFile, m_nCurProcess, offset, LabelClass::statePlaced, n) < 0)
        return MSG_NOT_ENOUGH_LABELS;
    std::string name = "L " + std::to_string(n);
    // If a name stands for this label, its definition is the text "L n", and the placing line is
    // entered in that symbol's cross references.
    if (SymbolName* s = Lookup().FindByDefinition(name.c_str(), KvLookupTable::kGlobal, true))
        Lookup().AddSymbolXref(s, m_nCurFile, m_nCurLine, true);
    return 0;
}

// Only the number changes here. The buffer is created by EmitCode when the first bytes arrive.
void Compiler380::StartProcess(int process)
{
    m_nCurProcess = process;
}

// Rewrites "name:" as "L n" in m_Line and hands back the row of "L", so the rest of CompileLine
// treats it as a numbered label. Returns 0, a message number, or -1 when the message has been
// reported already.
int Compiler380::DefineLabelLine(char* word, char* wordEnd, const InstrRow*& row)
{
    KvLookupTable& t = Lookup();
    // Relies on the word ending in ":", which CompileInstruction checks before the call.
    std::string name(word, wordEnd - 1); // without the ":"
    if (m_nPouCurNodeId >= 0) {
        // The unit's start is the label of its name (with or without the node suffix).
        const KvPouNodeObject* node = PouCallTree().At(m_nPouCurNodeId);
        if (node && node->m_ptiStart == 0 &&
            (name == m_PouName || name == m_PouName + KvPouNodeObject::kSuffix))
            m_bPouStartMark = true;
    }
    const char* after = SkipBlankChars(wordEnd);
    // A copy is needed, because the text behind the label lies in m_Line, which is overwritten
    // below.
    std::string rest = after;
    std::string value;
    SymbolName* s = t.FindSymbol(name.c_str(), 0, true);
    // The name may be known from a forward reference, whose number must be reused so that the
    // earlier jumps reach this place.
    if (s && *s->GetDefinition()) {
        value = s->GetDefinition();
        int n = -1;
        if (value.size() > 2 && value[0] == 'L' && value[1] == ' ')
            n = std::atoi(value.c_str() + 2);
        const LabelRecord* rec = n >= 0 ? m_pLabels->Find(n) : nullptr;
        if (rec && rec->state == LabelClass::statePlaced)
            return MSG_DUPLICATE_LABEL;
        t.AddSymbolXref(s, m_nCurFile, m_nCurLine, true);
    } else {
        if (m_nCurProcess < 0)
            return MSG_OUT_OF_PROCESS;
        const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(m_nCurProcess)];
        // The label is added as referenced, not placed. PlaceNumberedLabel places it when the
        // rewritten line is encoded, and would report a duplicate if it were marked as placed
        // here.
        int n = m_pLabels->Add(m_nCurLine, m_nCurFile, m_nCurProcess, b ? static_cast<int>(b->m_nCount) : 0,
                               LabelClass::stateReferenced);
        if (n < 0)
            return MSG_NOT_ENOUGH_LABELS;
        value = "L " + std::to_string(n);
        std::string def = name + " " + value;
        std::vector<char> text(def.begin(), def.end());
        text.push_back(0);
        // Inside a macro the symbol is not defined as global, unlike one on an ordinary program
        // line.
        if (!t.Define(text.data(), m_nCurFile, m_nCurLine, CurrentFileName(),
                      m_nMacroDepth > 0 ? 0 : KvLookupTable::kGlobal, SYMKIND_PLAIN)) {
            ReportMessageId(t.GetLastMessage());
            row = nullptr;
            return -1;
        }
    }
    std::string line = value + (rest.empty() ? "" : " " + rest);
    // strncpy leaves out the terminator when the text fills the buffer, so it is written
    // separately.
    std::strncpy(m_Line, line.c_str(), sizeof m_Line - 1);
    m_Line[sizeof m_Line - 1] = 0;
    // The cursor skips the "L", just as it stands behind the mnemonic after an ordinary lookup.
    m_pCursor = m_Line + 1;
    row = m_pInstrSet->Find("L");
    // a label stands alone on its line: only the number may follow
    const char* q = SkipBlankChars(m_pCursor);
    while (*q && *q != ' ' && *q != ';')
        ++q;
    if (!AtOperandEnd(q))
        return MSG_NOT_ALLOWED_OPERAND;
    return 0;
}

// Finds the row and leaves the cursor behind the mnemonic. A return of 0 with a null row means
// there is nothing to encode: the line is blank, or its error has been reported.
int Compiler380::CompileInstruction(const InstrRow*& row)
{
    row = nullptr;
    char* p = SkipBlankChars(m_pCursor);
    if (*p == 0 || *p == ';')
        return 0;
    // "%L5" becomes "L 5" in place. The length stays the same, so nothing after it has to move.
    if (m_bIecProject && p[0] == '%' && p[1] == 'L' && p[2] >= '0' && p[2] <= '9') {
        p[0] = 'L';
        p[1] = ' ';
    }
    char* e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != ';')
        ++e;
    if (e - p > 256)
        return MSG_LINE_TOO_LONG;
    const std::string_view word(p, static_cast<size_t>(e - p));
    int index = m_pInstrSet->IndexOf(word);
    if (index < 0) {
        // CompileLine takes this message as the cue to try a substitution, so it must not be
        // replaced by another one.
        if (!(IsCompiling() && !word.empty() && word.back() == ':'))
            return MSG_UNKNOWN_INSTRUCTION;
        int rc = DefineLabelLine(p, e, row);
        // -1 becomes 0 with a null row, which ends the line without a second message.
        return rc < 0 ? 0 : rc;
    }
    row = &m_pInstrSet->Row(index);
    m_pCursor = e;
    if (m_nPouCurNodeId >= 0 && IsCompiling()) {
        const KvPouNodeObject* node = PouCallTree().At(m_nPouCurNodeId);
        // The end marks are set only while the unit's end is still unrecorded. The return mark
        // needs an end instruction whose mnemonic starts with "R".
        if (node && node->m_ptiEnd == 0) {
            m_bPouEndMark = (row->forms[0].flags2 & F2_ENDUNIT) != 0;
            m_bPouReturnMark = m_bPouEndMark && word[0] == 'R';
        }
    }
    return 0;
}

// An unknown first word sends the whole line through SubstituteLine and a second lookup; with a
// known mnemonic only the operand is substituted. The row then goes to EncodeOperands, and a
// failed operand gets one more try as a forward label reference.
int Compiler380::CompileLine()
{
    const InstrRow* row = nullptr;
    char* start = m_pCursor;
    int rc = CompileInstruction(row);
    if (rc == MSG_UNKNOWN_INSTRUCTION) {
        m_pCursor = start;
        // The room is what remains of m_Line from this point, since the replacement is written in
        // place and may be longer.
        int s = SubstituteLine(start, static_cast<int>(sizeof m_Line - (start - m_Line)));
        if (s == 0)
            return IsCompiling() ? 0 : MSG_UNKNOWN_INSTRUCTION;
        m_bMacroCall = s == 1;
        m_pCursor = start;
        rc = CompileInstruction(row);
        if (!rc && row && IsCompiling())
            if (int e = NotePouOperand(*row, m_pCursor))
                return e;
    } else if (!rc && row) {
        // A call names its unit before the operand is substituted.
        if (IsCompiling())
            if (int e = NotePouOperand(*row, m_pCursor))
                return e;
        // A line without an operand has nothing to substitute and goes straight to encoding.
        if (!AtOperandEnd(m_pCursor)) {
            int room = static_cast<int>(sizeof m_Line - (m_pCursor - m_Line));
            if (SubstituteLine(m_pCursor, room) == 0)
                return IsCompiling() ? 0 : MSG_UNKNOWN_OPERAND;
        }
    }
    if (rc || !row)
        return rc;
    m_pRow = row;
    // The one-line assembler has no labels or tables to refer to, so mnemonics whose byte form
    // takes "U", "T" or "L" are treated as unknown.
    if (!IsCompiling() && (row->forms[FORM_BYTE].areas & (AREA_U | AREA_T | AREA_L)))
        return MSG_UNKNOWN_INSTRUCTION;
    // Kept for the second try, which has to start again at the operand.
    char* operand = m_pCursor;
    rc = EncodeOperands(0);
    // The first error is held in rc and returned below whenever the operand turns out not to be a
    // new label name.
    if (rc == 0 || !(row->forms[FORM_BYTE].flags0 & F0_FORWARD) || !IsCompiling())
        return rc;

    // Forward reference: the operand is a label name defined later.
    char* name = SkipBlankChars(operand);
    if (!IsIdentStart(*name))
        return rc;
    char* nameEnd = const_cast<char*>(SkipIdent(name));
    // A name that is already defined was substituted before, so the failure has another cause and
    // the first error stands.
    if (!AtOperandEnd(nameEnd) || Lookup().FindSymbol(name, 0, true))
        return rc;
    if (m_nCurProcess < 0)
        return MSG_OUT_OF_PROCESS;
    const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(m_nCurProcess)];
    int n = m_pLabels->Add(m_nCurLine, m_nCurFile, m_nCurProcess, b ? static_cast<int>(b->m_nCount) : 0,
                           LabelClass::stateReferenced);
    if (n < 0)
        return MSG_NOT_ENOUGH_LABELS;
    std::string label = "L " + std::to_string(n);
    // When the name is later placed as "name:", DefineLabelLine reads the number back from this
    // definition, so the text after the name must begin with "L " and the digits.
    std::string def = std::string(name, nameEnd) + " " + label + " ;" + std::string(31, ' ') + ";";
    std::vector<char> text(def.begin(), def.end());
    text.push_back(0);
    if (!Lookup().Define(text.data(), m_nCurFile, m_nCurLine, CurrentFileName(),
                         m_nMacroDepth > 0 ? 0 : KvLookupTable::kGlobal, SYMKIND_PLAIN)) {
        ReportMessageId(Lookup().GetLastMessage());
        return 0;
    }
    // The tail is copied before the write, because nameEnd points into the part of m_Line being
    // overwritten.
    std::string tail = nameEnd;
    std::string rewritten = label + tail;
    size_t room = sizeof m_Line - static_cast<size_t>(name - m_Line) - 1;
    std::strncpy(name, rewritten.c_str(), room);
    m_Line[sizeof m_Line - 1] = 0;
    // The second run sees "L n" as an ordinary area operand. The record added above already
    // exists, so NoteAreaReference doesn't add another.
    m_pCursor = operand;
    m_pRow = row;
    return EncodeOperands(0);
}

// Runs CompileLine with the compiling state off. text receives the substituted line and dest up to
// ten code bytes; m_nCodeLength holds the length. The CPM type and limits are switched for the
// call and put back at the end.
int Compiler380::AssembleInstruction(char* text, int size, std::uint8_t* dest, char* typeLetter, bool* unchanged)
{
    m_Comment[0] = 0;
    const int type = m_nCompiledCpmType;
    m_pInstrSet = &InstructionSet::ForCpmType(type);
    std::string original = text ? text : "";
    // Mnemonics, type names and area letters are compared in upper case.
    std::string upper = original;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::strncpy(m_Line, upper.c_str(), sizeof m_Line - 1);
    m_Line[sizeof m_Line - 1] = 0;
    const std::uint32_t savedState = GetState();
    // The shared methods choose their one-line branches by this state, so it must be cleared
    // before the first substitution.
    ClearState(stCompiling);
    int s = SubstituteLine(m_Line, sizeof m_Line);
    // The comparison is with the text as passed in, so lower-case input counts as changed even
    // when nothing was substituted.
    if (unchanged)
        *unchanged = s != 0 && original == m_Line;
    if (text && size > 0) {
        std::strncpy(text, m_Line, static_cast<size_t>(size - 1));
        text[size - 1] = 0;
    }
    if (typeLetter) {
        *typeLetter = 0;
        if (const char* blank = std::strchr(m_Line, ' ')) {
            // The letter is "L", "F", "Q" or "D", taken from a cast right after the mnemonic; with
            // any other operand it stays 0.
            const char* rw = FindReservedWord(SkipBlankChars(blank));
            if (rw && (!std::strcmp(rw, "LONG") || !std::strcmp(rw, "FLOAT") || !std::strcmp(rw, "QUAD") ||
                       !std::strcmp(rw, "DOUBLE")))
                *typeLetter = rw[0];
        }
    }
    m_Assembler.m_pOneLineDest = dest;
    m_nCodeLength = 0;
    int rc = 0;
    const int savedType = m_CpmOptions.type;
    // SetCpmType may change the limits along with the type, so both are saved before it is called.
    const CpmLimits savedLimits = m_Limits;
    if (s == 0)
        rc = MSG_UNKNOWN_INSTRUCTION;
    else if (type == -1 || SetCpmType(type) == type) {
        m_pCursor = m_Line;
        m_Trace.Clear();
        rc = CompileLine();
    } else
        rc = MSG_UNSUPPORTED_CPM_TYPE;
    // the one-line assembler leaves the project's options as they were
    m_CpmOptions.type = savedType;
    m_Limits = savedLimits;
    m_nInstructionTable = IsLargeCpmType(savedType) ? 1 : 0;
    // Cleared so that nothing emitted later can write to the caller's memory.
    m_Assembler.m_pOneLineDest = nullptr;
    // Only the compiling bit is put back; other state bits are not restored from the saved value.
    SetState(savedState & stCompiling);
    return rc;
}
