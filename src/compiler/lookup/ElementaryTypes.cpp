/*
 * Maps elementary type names to ids, ids to size classes and byte sizes, and reads types,
 * dimensions and subscripts from source text. kTypeNames is the base: ParseElementaryType finds a
 * name there and returns the class GetTypeSizeClass gives for its id. ParseSubscriptList works on
 * a copy of the position and moves the caller's only after a complete run; ParseIndexList
 * multiplies what it stored. The functions at the end compute lengths, strides and offsets from
 * nine bounds values, with the last dimension of a packed bit array padded to whole bytes.
 */
#include "ElementaryTypes.h"

#include "LookupEval.h"
#include "LookupHost.h"
#include "LookupMessages.h"
#include "LookupText.h"

#include <cstring>

namespace {

// Order matters: searches stop at the first hit, so id 19 yields TIME_OF_DAY, not TOD.
constexpr TypeNameEntry kTypeNames[] = {
    {"BOOL", 1},   {"SINT", 6},         {"USINT", 7},  {"INT", 8},           {"UINT", 9},   {"DINT", 10},
    {"UDINT", 11}, {"LINT", 12},        {"ULINT", 13}, {"REAL", 14},         {"LREAL", 15}, {"TIME", 17},
    {"DATE", 18},  {"TIME_OF_DAY", 19}, {"TOD", 19},   {"DATE_AND_TIME", 20}, {"DT", 20},   {"STRING", 21},
    {"DWORD", 4},  {"LWORD", 5},        {"POINTER", 16},
    {"BIT", 1},    {"BYTE", 2},         {"WORD", 3},   {"LONG", 4},          {"FLOAT", 14}, {"QWORD", 5},
    {"DOUBLE", 15},
};
constexpr int kTypeNameCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);
// Both are positions in kTypeNames and must move along when an entry is inserted before them.
constexpr int kAfterDt = 17;
constexpr int kAssemblerStart = 21;

bool IsWidthName(const char* name, size_t len)
{
    static const char* const kWidthNames[] = {"BIT", "LONG", "FLOAT", "QWORD", "DOUBLE"};
    for (const char* w : kWidthNames) {
        if (std::strlen(w) == len && std::memcmp(w, name, len) == 0)
            return true;
    }
    return false;
}

} // namespace

int GetTypeNameTableSize() { return kTypeNameCount; }
const TypeNameEntry& GetTypeNameEntry(int index) { return kTypeNames[index]; }
int GetTypeNameAssemblerStart() { return kAssemblerStart; }
int GetTypeNameAfterDtStart() { return kAfterDt; }

int GetTypeSizeClass(int typeId)
{
    switch (typeId) {
    case 1: return SC_BIT;
    case 2: case 6: case 7: case 21: return SC_BYTE;
    case 3: case 8: case 9: return SC_WORD;
    case 4: case 10: case 11: case 16: case 17: case 19: return SC_LONG;
    case 14: return SC_FLOAT;
    case 5: case 12: case 13: return SC_QWORD;
    case 15: case 18: case 20: return SC_DOUBLE;
    default: return SC_UNKNOWN;
    }
}

int GetSizeClassSize(int sizeClass)
{
    switch (sizeClass) {
    // A bit has size 0, which is no error; only -1 is.
    case SC_BIT: return 0;
    case SC_BYTE: return 1;
    case SC_WORD: return 2;
    case SC_LONG: case SC_FLOAT: return 4;
    case SC_QWORD: case SC_DOUBLE: return 8;
    default: return -1;
    }
}

int GetElementaryTypeSize(int typeId)
{
    int c = GetTypeSizeClass(typeId);
    return c ? GetSizeClassSize(c) : -1;
}

// Id 4 is DWORD for IEC and LONG otherwise; an id missing from the assembler part, such as 8,
// gives null there.
const char* GetTypeNameOfId(bool iec, int typeId)
{
    for (int i = iec ? 0 : kAssemblerStart; i < kTypeNameCount; ++i) {
        if (kTypeNames[i].id == typeId)
            return kTypeNames[i].name;
    }
    return nullptr;
}

// Groups the ids exactly as GetTypeSizeClass does, so a new id needs a case in both.
const char* GetWidthKeyword(int typeId)
{
    switch (typeId) {
    case 1: return "BIT";
    case 2: case 6: case 7: case 21: return "BYTE";
    case 3: case 8: case 9: return "WORD";
    case 5: case 12: case 13: return "QWORD";
    case 14: return "FLOAT";
    case 15: case 18: case 20: return "DOUBLE";
    case 4: case 10: case 11: case 16: case 17: case 19: return "LONG";
    default: return nullptr;
    }
}

// Dimensions are read before the name is looked up, so a bad one is reported even for an unknown
// name. pos moves past the type on success, to the start of a name the table lacks, and stays put
// on the other results.
int ParseElementaryType(const char*& pos, int& itemCount, int& typeId, bool& widthName, bool requireSeparator,
                        bool evaluateDimensions)
{
    const char* p = SkipBlankChars(pos);
    itemCount = 1;
    typeId = 0;
    widthName = false;
    if (!*p || *p == '\n' || *p == ';')
        return SC_END;
    const char* name = p;
    const char* end = SkipIdent(p);
    if (end == name)
        return SC_UNKNOWN;
    if (requireSeparator && *end != ' ' && *end != '\t' && *end != '[')
        return SC_UNKNOWN;
    size_t len = static_cast<size_t>(end - name);
    p = SkipBlankChars(end);
    bool iec = LookupIsIecProject();
    long long count = 1;
    int dims = 0;
    // Assembler projects take one dimension; a second "[" is left at pos.
    while (*p == '[' && (dims == 0 || iec)) {
        if (!evaluateDimensions)
            return SC_DIM_NOT_ALLOWED;
        int elen = 0;
        uint32_t v = 0;
        if (EvalIntExpr(p + 1, elen, v) != 0 || v == 0 || p[1 + elen] != ']')
            return SC_BAD_DIM;
        count *= v;
        // count is at most 0x7FFFFFFF before each multiplication by a 32-bit value, so the product
        // fits in long long. INT[3][4] gives 12.
        if (count > 0x7FFFFFFF)
            return SC_BAD_DIM;
        ++dims;
        p = SkipBlankChars(p + 2 + elen);
    }
    itemCount = static_cast<int>(count);
    for (int i = 0; i < kTypeNameCount; ++i) {
        const char* n = kTypeNames[i].name;
        if (std::strlen(n) == len && std::memcmp(n, name, len) == 0) {
            typeId = kTypeNames[i].id;
            widthName = IsWidthName(name, len);
            pos = p;
            return GetTypeSizeClass(typeId);
        }
    }
    pos = name;
    return SC_UNKNOWN;
}

int ParseSubscriptList(const char*& pos, int32_t* subscripts, int max, int& count)
{
    count = 0;
    const char* p = SkipBlankChars(pos);
    bool iec = LookupIsIecProject();
    while (*p == '[' && (count == 0 || iec)) {
        int len = 0;
        uint32_t v = 0;
        int rc = EvalIntExpr(p + 1, len, v);
        if (rc)
            return rc;
        if (p[1 + len] != ']')
            return MSG_EXPECTED_CLOSE_BRACKET;
        if (static_cast<int32_t>(v) < 0)
            return MSG_NEGATIVE_INDEX;
        if (count < max)
            subscripts[count] = static_cast<int32_t>(v);
        // Counts on past max, while only the first max values are stored.
        ++count;
        p = SkipBlankChars(p + 2 + len);
    }
    if (count)
        pos = p;
    return 0;
}

int ParseIndexList(const char*& pos, int& product, bool& present)
{
    product = 1;
    int32_t subscripts[kMaxSubscripts];
    int count = 0;
    int rc = ParseSubscriptList(pos, subscripts, kMaxSubscripts, count);
    present = count > 0;
    if (rc || !present)
        return rc;
    long long total = 1;
    for (int i = 0; i < count && i < kMaxSubscripts; ++i) {
        // Clamped rather than refused; the clamp also keeps the next product within long long.
        // [2][5] gives 10, and a 0 makes it 0.
        total *= subscripts[i];
        if (total > 0x7FFFFFFF)
            total = 0x7FFFFFFF;
    }
    product = static_cast<int>(total);
    return 0;
}

int ParseDimensionLengths(const char* typeText, int32_t* lengths, int max)
{
    const char* p = SkipBlankChars(SkipIdent(SkipBlankChars(typeText)));
    int count = 0;
    while (*p == '[') {
        int len = 0;
        uint32_t v = 0;
        // A malformed dimension ends the list without an error; the count covers those before it.
        if (EvalIntExpr(p + 1, len, v) != 0 || p[1 + len] != ']')
            break;
        if (count < max)
            lengths[count] = static_cast<int32_t>(v);
        ++count;
        p = SkipBlankChars(p + 2 + len);
    }
    return count;
}

bool MatchKeyword(const char*& pos, const char* keyword, bool wholeWord)
{
    const char* p = SkipBlankChars(pos);
    size_t len = std::strlen(keyword);
    if (std::strncmp(p, keyword, len) != 0)
        return false;
    // Read only after len characters matched, so it lies at most on the terminating zero.
    char after = p[len];
    if (wholeWord && !(after == ' ' || after == '\t' || after == 0 || after == '\n' || after == ';'))
        return false;
    pos = p + len;
    return true;
}

int GetArrayDimLength(const int32_t bounds[9], int dimension)
{
    if (dimension < 0 || dimension >= 4 || dimension >= bounds[8])
        return 0;
    // Both bounds belong to the range: 1 to 10 is 10 elements.
    return bounds[2 * dimension + 1] - bounds[2 * dimension] + 1;
}

int GetArrayDimStride(const int32_t bounds[9], int dimension, bool bitPacked)
{
    int dims = bounds[8] < 4 ? bounds[8] : 4;
    if (dimension < 0 || dimension >= dims)
        return 0;
    int stride = 1;
    // Elements between neighbours in this dimension: lengths 3, 4, 5 give strides 20, 5, 1. In a
    // packed bit array a last length of 10 counts as 16, because rows start on a byte.
    for (int d = dimension + 1; d < dims; ++d) {
        int len = GetArrayDimLength(bounds, d);
        if (bitPacked && d == dims - 1)
            len = (len + 7) / 8 * 8;
        stride *= len;
    }
    return stride;
}

int GetBitArrayByteSize(const int32_t bounds[9])
{
    int dims = bounds[8] < 4 ? bounds[8] : 4;
    if (dims <= 0)
        return 0;
    // Lengths 3 and 10 take 2 bytes a row, 6 in total.
    int size = (GetArrayDimLength(bounds, dims - 1) + 7) / 8;
    for (int d = 0; d < dims - 1; ++d)
        size *= GetArrayDimLength(bounds, d);
    return size;
}

int GetBitArrayElementOffset(const int32_t bounds[9], int index, int& bit)
{
    int dims = bounds[8] < 4 ? bounds[8] : 4;
    bit = 0;
    if (dims <= 0)
        return 0;
    int last = GetArrayDimLength(bounds, dims - 1);
    if (last <= 0)
        return 0;
    // index counts elements without the padding. With lengths 3 and 10, index 23 is row 2, place
    // 3: byte 2 * 2 + 0 = 4, bit 3.
    int row = index / last, inRow = index % last;
    bit = inRow % 8;
    return row * ((last + 7) / 8) + inRow / 8;
}
