/*
 * Turns raw controller bytes into display text. FormatPlcValue writes BOOL and mappable pointers
 * itself; for the rest GetPlcValueSelector turns type id and radix into a selector, which picks
 * the character, time, date or number formatter. Pointer values pass through FormatPointerValue,
 * which finds the register operand and asks GetPointerWidthLetter for the width of the declared
 * target. ParseBoundsText and FormatIndexText stand apart and turn an element number into array
 * subscripts. Value texts go into a caller's buffer whose size is not passed, so the caller must
 * provide the room.
 */
#include "KvValueText.h"

#include "symbmngr/EKvSymbolTable.h"
#include "plccomm/KvCommObject.h"
#include "KvSymbolAnalyser.h"
#include "symbmngr/KvSymbolTables.h"
#include "plccomm/TPlcClass.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// snprintf into the fixed room of one value; a failed write leaves an empty text.
template <typename... Args> int PrintIn(char* out, int room, const char* format, Args... args) {
    const int n = std::snprintf(out, std::size_t(room), format, args...);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the length of the uncut text, so a cut one is reported as room - 1, the
    // characters really stored. FormatDate adds this length to its write position.
    return n < room ? n : room - 1;
}

template <typename... Args> int Print(char* out, const char* format, Args... args) {
    return PrintIn(out, int(kPlcValueTextMin), format, args...);
}

int Nan(char* out) {
    return Print(out, "%s", "NaN");
}

int SizeClassBytes(int typeId) {
    switch (typeId) {
    case 2:
    case 6:
    case 7:
    case 21:
        return 1;
    case 3:
    case 8:
    case 9:
        return 2;
    case 4:
    case 10:
    case 11:
    case 14:
    case 16:
    case 17:
    case 19:
        return 4;
    case 5:
    case 12:
    case 13:
    case 15:
    case 18:
    case 20:
        return 8;
    default:
        return 0;
    }
}

// Stops at count or at the first zero byte, whichever comes first. Two quotes and the terminator
// make up the 3 bytes needed beyond count.
int FormatChars(char* out, const std::uint8_t* data, int count, bool prefix) {
    int n = 0;
    if (prefix)
        out[n++] = '\'';
    for (int i = 0; i < count && data[i] != 0; ++i)
        out[n++] = char(data[i]);
    if (prefix)
        out[n++] = '\'';
    out[n] = '\0';
    return n;
}

int FormatTime(char* out, std::uint32_t v, bool timeOfDay, bool prefix, bool freeFormat) {
    // TIME is a two's-complement count; its magnitude is written behind the sign.
    const bool negative = !timeOfDay && (v & 0x80000000u);
    // Unsigned negation cannot overflow: 0x80000000 gets the magnitude 2147483648, and 0xFFFFFFFF
    // becomes 1 ms behind a minus sign.
    const std::uint32_t m = negative ? 0u - v : v;
    // 90061001 ms gives hours 25, min 1, s 1 and ms 1. A duration splits the hours further into 1
    // day and 1 hour; a time of day keeps them whole.
    const unsigned ms = m % 1000, s = m / 1000 % 60, min = m / 60000 % 60, hours = m / 3600000;
    if (timeOfDay) {
        if (freeFormat)
            return Print(out, prefix ? "TOD#%u:%2u:%02u.%03u" : "%u:%2u:%2u.%03u", hours, min, s, ms);
        return Print(out, prefix ? "TOD#%4u:%02u:%02u.%03u" : "%4u:%02u:%02u.%03u", hours, min, s, ms);
    }
    const unsigned days = hours / 24, h = hours % 24;
    if (freeFormat)
        return Print(out, prefix ? "%sT#%ud%2uh%2um%02u.%03us" : "%s%ud%2uh%2um%02u.%03us",
                     negative ? "-" : "", days, h, min, s, ms);
    return Print(out, prefix ? "%cT#%02ud%02uh%02um%02u.%03us" : "%c%02ud%02uh%02um%02u.%03us",
                 negative ? '-' : ' ', days, h, min, s, ms);
}

// Rounds toward minus infinity for the positive divisors used here. Plain division truncates
// toward zero and would put the last second before 1970 into day 0 instead of day -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Proleptic Gregorian date of a day count since 1970-01-01.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // Moves the origin to 0000-03-01. With years starting in March the leap day comes last, so one
    // formula covers the month lengths. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
    // which is 1970-01-01.
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

// Seconds since 1970 of 0001-01-01 and of 10000-01-01: dates outside have no four-digit year.
constexpr std::int64_t kFirstSecond = -62135596800LL, kEndSecond = 253402300800LL;

int FormatDate(char* out, const void* data, bool withTime, bool prefix, bool freeFormat) {
    double d;
    std::memcpy(&d, data, 8);
    // The range check also protects the conversions to 64-bit integers below, which have no usable
    // result for NaN or huge values.
    if (!std::isfinite(d) || d < double(kFirstSecond) || d >= double(kEndSecond))
        return Nan(out);
    std::int64_t seconds;
    std::int64_t ms = 0;
    if (withTime) {
        // The milliseconds ride in the fraction; rounding keeps a stored .001 from showing as .000.
        const std::int64_t total = std::llround(d * 1000.0);
        seconds = FloorDiv(total, 1000);
        ms = total - seconds * 1000;
        // Rounding can carry a value into year 10000, so the end is tested again:
        // 253402300799.9996 becomes 253402300800.000.
        if (seconds >= kEndSecond)
            return Nan(out);
    } else {
        seconds = std::int64_t(std::floor(d));
    }
    // Flooring keeps inDay between 0 and 86399 before 1970 as well: second -1 is day -1 with inDay
    // 86399, shown as 1969-12-31-23:59:59.
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    int year, month, day;
    CivilFromDays(days, year, month, day);
    const char* mark = prefix ? (withTime ? "DT#" : "D#") : "";
    int n = Print(out, freeFormat ? "%s%4d-%2d-%2d" : "%s%4d-%02d-%02d", mark, year, month, day);
    if (withTime)
        n += PrintIn(out + n, int(kPlcValueTextMin) - n,
                     freeFormat ? "-%2d:%2d:%2d.%3d" : "-%02d:%02d:%02d.%03d", int(inDay / 3600),
                     int(inDay / 60 % 60), int(inDay % 60), int(ms));
    return n;
}

// Bytes of the value of a numeric selector (1 to 18).
int SelectorBytes(int selector) {
    return selector <= 4 ? 1 : selector <= 8 ? 2 : selector <= 13 ? 4 : 8;
}

int FormatFree(char* out, const void* data, int selector, bool prefix, int count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (selector) {
    case 2:
    case 6:
    case 10:
        return Print(out, prefix ? "$%X" : "%X", unsigned(KvLoadLE(bytes, SelectorBytes(selector))));
    case 15:
        return Print(out, prefix ? "$%llX" : "%llX", static_cast<unsigned long long>(KvLoadLE64(bytes)));
    case 3:
    case 7:
    case 11:
        return Print(out, "%u", unsigned(KvLoadLE(bytes, SelectorBytes(selector))));
    case 16:
        return Print(out, "%llu", static_cast<unsigned long long>(KvLoadLE64(bytes)));
    case 4:
        // The narrow signed cast extends the sign, so byte 0xFF prints as -1 and not as 255.
        return Print(out, "%d", int(std::int8_t(KvLoadLE(bytes, 1))));
    case 8:
        return Print(out, "%d", int(std::int16_t(KvLoadLE(bytes, 2))));
    case 12:
        return Print(out, "%d", int(std::int32_t(KvLoadLE(bytes, 4))));
    case 17:
        return Print(out, "%lld", static_cast<long long>(std::int64_t(KvLoadLE64(bytes))));
    case 13: {
        float f;
        std::memcpy(&f, data, 4);
        if (!IsFloatNumber(data) || std::isnan(f))
            return Nan(out);
        return Print(out, prefix ? "%#-+g" : "%#-g", double(f));
    }
    case 18: {
        // For this type count is the number of significant digits: 2 to 17 are used as given, more
        // becomes 17, and 1 or less means 11.
        double d;
        std::memcpy(&d, data, 8);
        if (std::isnan(d))
            return Nan(out);
        // Digits past 17 carry nothing of a double and would not fit the room.
        const int precision = count > 1 ? (count < 17 ? count : 17) : 11;
        return Print(out, prefix ? "%-+.*g" : "%-.*g", precision, d);
    }
    default: {
        const int n = FormatCommValue(out, data, selector, prefix);
        out[n] = '\0';
        return n;
    }
    }
}

int CurrentCuType() {
    // With no controller object the type is -1, for which FormatPointerValue returns 0, so the
    // address is shown as a plain value.
    const TPlcClass* plc = DataViewsCurrentPlc();
    return plc ? plc->GetType() : -1;
}

bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

// Flat register layout of a central-unit type: bases of Y, S, D, R (X starts at 0) and the size of R.
struct RegisterLayout {
    std::uint32_t y, s, d, r, rSize;
};

// MapToArea needs the bases in rising order, because each area ends where the next begins. Only R
// has a size of its own, looked up by type.
RegisterLayout LayoutOf(int cuType) {
    const std::uint32_t rSize = KvSymbolAnalyser::GetAreaSize('R', cuType);
    if (cuType == 6 || cuType == 7)
        return {8192, 16384, 22528, 24576, rSize};
    return {128, 256, 384, 640, rSize};
}

// Finds the area that holds n and the offset within it: with the bases 128, 256, 384 and 640,
// number 400 is D with offset 16. The end of R is summed in 64 bits so that it cannot wrap.
bool MapToArea(std::uint64_t n, const RegisterLayout& l, char& area, std::uint32_t& offset) {
    std::uint32_t base;
    if (n < l.y) {
        area = 'X', base = 0;
    } else if (n < l.s) {
        area = 'Y', base = l.y;
    } else if (n < l.d) {
        area = 'S', base = l.s;
    } else if (n < l.r) {
        area = 'D', base = l.d;
    } else if (n < std::uint64_t(l.r) + l.rSize) {
        area = 'R', base = l.r;
    } else {
        return false;
    }
    offset = std::uint32_t(n - base);
    return true;
}

// Moves p past an optional minus sign and the digits. The limit is tested after each digit, so v
// cannot overflow however long the number is. After a failure p may stand inside the number.
bool ReadNumber(const char*& p, std::int32_t& value) {
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    std::int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 0x7FFFFFFF)
            return false;
    }
    value = std::int32_t(negative ? -v : v);
    return true;
}

} // namespace

int GetPlcValueSelector(int typeId, int radix) {
    if (typeId < 2 || typeId > 21)
        return -1;
    switch (radix) {
    case kRadixDefault: {
        // Indexed by type id. Entry 16 is selector 10, so a pointer that maps to no operand
        // appears in hex by default.
        static constexpr int kDefault[22] = {-1, -1, 2,  6,  10, 15, 4,  3,  8,  7,  12,
                                             11, 17, 16, 13, 18, 10, 20, 21, 22, 23, 0};
        return kDefault[typeId];
    }
    case kRadixChar:
        return kSelectorChar;
    case kRadixBinary:
    case kRadixHex:
    case kRadixSigned:
    case kRadixUnsigned: {
        // Rows are widths of 1, 2, 4 and 8 bytes; columns follow the order of the radix constants
        // from kRadixBinary on, which must stay consecutive. A 2-byte type in hex takes row 1,
        // column 1: selector 6.
        static constexpr int kBySize[4][4] = {{1, 2, 4, 3}, {5, 6, 8, 7}, {9, 10, 12, 11}, {14, 15, 17, 16}};
        const int bytes = SizeClassBytes(typeId);
        const int row = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
        return kBySize[row][radix - kRadixBinary];
    }
    default:
        return -1;
    }
}

int FormatPlcValue(char* out, const void* data, int typeId, int radix, bool prefix, bool freeFormat,
                   int count, int pointerRecord) {
    out[0] = '\0';
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Type 1 must be handled before the selector lookup, which returns -1 for it. A nonzero first
    // byte counts as 1.
    if (typeId == 1) {
        out[0] = bytes[0] ? '1' : '0';
        out[1] = '\0';
        return 1;
    }
    if (typeId == 16) {
        // A mapped operand takes precedence over the chosen radix. On 0 the pointer falls through
        // and is formatted as an ordinary 4-byte value.
        if (int n = FormatPointerValue(out, KvLoadLE32(bytes), pointerRecord, CurrentCuType()))
            return n;
    }
    const int selector = GetPlcValueSelector(typeId, radix);
    if (selector < 0)
        return 0;
    switch (selector) {
    case kSelectorChar:
        // A pointer has four bytes to show.
        return FormatChars(out, bytes, typeId == 16 ? std::min(count, 4) : count, prefix);
    case kSelectorTime:
    case kSelectorTimeOfDay:
        return FormatTime(out, KvLoadLE32(bytes), selector == kSelectorTimeOfDay, prefix,
                          freeFormat);
    case kSelectorDate:
    case kSelectorDateAndTime:
        return FormatDate(out, data, selector == kSelectorDateAndTime, prefix, freeFormat);
    default:
        break;
    }
    if (freeFormat)
        return FormatFree(out, data, selector, prefix, count);
    const int n = FormatCommValue(out, data, selector, prefix);
    out[n] = '\0';
    return n;
}

int FormatPointerValue(char* out, std::uint32_t value, int symbolRecord, int cuType) {
    if (cuType < 0)
        return 0;
    const RegisterLayout layout = LayoutOf(cuType);
    char area;
    std::uint32_t offset;
    const char letter = GetPointerWidthLetter(symbolRecord);
    int n;
    // The value is tried as a register number first, then as a bit address. With bases 128, 256,
    // 384, 640 and an R size of 4096, 650 gives %R10; 5203 lies past the end at 4736, so it is
    // split into 650 and bit 3, giving %R10.3.
    if (MapToArea(value, layout, area, offset)) {
        n = letter ? std::snprintf(out, 32, "%%%c%c%u", area, letter, offset)
                   : std::snprintf(out, 32, "%%%c%u", area, offset);
    } else if (MapToArea(value / 8, layout, area, offset)) {
        n = letter ? std::snprintf(out, 32, "%%%c%c%u.%u", area, letter, offset, value % 8)
                   : std::snprintf(out, 32, "%%%c%u.%u", area, offset, value % 8);
    } else {
        return 0;
    }
    return n < 0 ? 0 : n;
}

char GetPointerWidthLetter(int symbolRecord) {
    const KvSymbolTables* tables = GetSymbolTables();
    if (!tables || symbolRecord <= 0 || symbolRecord >= tables->GetRecordCount())
        return 0;
    try {
        const KvSymbolRecord& pointer = tables->SymbolRecordAtAbs(symbolRecord);
        const int table = pointer.m_nOwnerTableIndex < 0 ? 0 : pointer.m_nOwnerTableIndex;
        const char* name = pointer.GetTypeName();
        // Derived type names may loop through shadowed names; no chain is longer than the records.
        for (int steps = 0; name && steps <= tables->GetRecordCount(); ++steps) {
            // An elementary name ends the walk and decides the letter. Another name is looked up
            // as a symbol whose own type name is tried next, so a type derived from INT in several
            // steps still gives 'W'.
            if (const int id = KvSymbolTables::GetElementaryTypeId(name)) {
                const char* type = KvSymbolTables::GetElementaryTypeName(id);
                if (!type)
                    return 0;
                if (IsOneOf(type, {"INT", "UINT", "WORD"}))
                    return 'W';
                if (IsOneOf(type, {"DINT", "UDINT", "DWORD", "TIME", "TIME_OF_DAY"}))
                    return 'L';
                if (IsOneOf(type, {"LINT", "ULINT", "LWORD"}))
                    return 'Q';
                if (IsOneOf(type, {"REAL"}))
                    return 'F';
                if (IsOneOf(type, {"LREAL", "DATE", "DATE_AND_TIME", "ANY_DATE"}))
                    return 'D';
                return 0;
            }
            const HRESULT found = tables->FindSymbol(table, name, true);
            if (found <= 0)
                return 0;
            name = tables->SymbolRecordAtAbs(found).GetTypeName();
        }
    } catch (const EKvSymbolTable&) {
    }
    // Reached after a failed table access too; the operand is then written without a letter.
    return 0;
}

bool ParseBoundsText(const char* name, std::int32_t bounds[9]) {
    std::memset(bounds, 0, 9 * sizeof(std::int32_t));
    const char* open = name ? std::strrchr(name, '[') : nullptr;
    if (!open)
        return false;
    const char* p = open + 1;
    // Bounds are collected in a local array, so a name that fails halfway leaves the caller's
    // array all zero.
    std::int32_t read[9] = {};
    int dims = 0;
    for (;;) {
        if (dims == 4)
            return false;
        std::int32_t low, high;
        if (!ReadNumber(p, low) || p[0] != '.' || p[1] != '.')
            return false;
        p += 2;
        // Refusing high below low gives every dimension a length of at least 1, which
        // FormatIndexText relies on when it divides.
        if (!ReadNumber(p, high) || high < low)
            return false;
        read[2 * dims] = low;
        read[2 * dims + 1] = high;
        ++dims;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p++ != ']')
            return false;
        break;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p)
        return false;
    // "a [1..3,0..9]" ends up as 1, 3, 0, 9, four zeros and the count 2.
    read[8] = dims;
    std::memcpy(bounds, read, sizeof(read));
    return true;
}

int FormatIndexText(char* out, std::size_t size, const char* name, std::uint32_t element,
                    std::int32_t* bounds) {
    if (size == 0)
        return 0;
    std::int32_t b[9];
    const bool known = ParseBoundsText(name, b);
    if (bounds)
        std::memcpy(bounds, b, sizeof(b));
    // Four subscripts of at most 11 characters, with separators and terminator, take 51 bytes, so
    // the text is cut only when it is copied to out.
    char text[80];
    int n;
    if (!known) {
        n = std::snprintf(text, sizeof text, " [%u]", element);
    } else {
        std::int64_t subscripts[4];
        std::uint64_t number = element;
        // The last dimension runs fastest, so the subscripts are split off from the back. For "a
        // [1..3,0..9]" element 12 gives 12 % 10 = 2, then 1 % 3 + 1 = 2, written as " [2,2]".
        for (int d = b[8] - 1; d >= 0; --d) {
            // Computed in 64 bits because the span of two 32-bit bounds can exceed 32-bit signed
            // range.
            const std::uint64_t length = std::uint64_t(std::int64_t(b[2 * d + 1]) - b[2 * d] + 1);
            subscripts[d] = std::int64_t(number % length) + b[2 * d];
            number /= length;
        }
        n = std::snprintf(text, sizeof text, " [");
        for (int d = 0; d < b[8]; ++d)
            n += std::snprintf(text + n, sizeof text - n, d ? ",%lld" : "%lld",
                               static_cast<long long>(subscripts[d]));
        n += std::snprintf(text + n, sizeof text - n, "]");
    }
    if (std::size_t(n) >= size)
        n = int(size - 1);
    std::memcpy(out, text, std::size_t(n));
    out[n] = '\0';
    return n;
}
