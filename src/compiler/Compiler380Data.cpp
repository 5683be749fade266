// "#TABLE", "#DATA", "#MEMO" and "#MODULE": initialised data in the areas of the image. Values are
// little-endian; table and memo length words and sums big-endian.
#include "Compiler380.h"

#include "CompilerMessages.h"
#include "compiler/lookup/LookupMessages.h"
#include "kvutils/Crc16.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "KvMemoTabSpace.h"
#include "CompileResults.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/StructDescr.h"

#include <cstring>
#include <string>
#include <vector>

// Advances the cursor past a matched keyword. DeclareAreaData uses it to take the prefixes that
// stand before the type.
bool MatchAndSkipKeyword(const char*& cursor, const char* keyword, bool wordEnd);

namespace {

// One place to store a value: its size class, its byte offset from the start of the declared data,
// and its bit within that byte, which matters for SC_BIT alone.
struct AreaItem {
    int sizeClass;
    int offset;
    int bit;
};

// Largest data size for a table by CPM type. A type outside 0 to 7 gets 0xFFFF instead of reading
// past the array.
int TableSizeLimit(int type)
{
    static const int limits[] = {0xE000, 0x5000, 0xFF00, 0x4098, 0x8000, 0xFFFF, 0xFFFF, 0xFFFF};
    return type >= 0 && type < 8 ? limits[type] : 0xFFFF;
}

// The elementary items of the declared type in storage order, and the type's size in bytes.
int ListItems(KvLookupTable& t, const StructDescr& type, std::vector<AreaItem>& items)
{
    const int n = type.GetItemCount();
    if (SymbolName* st = type.GetStructure()) {
        const int size = type.GetTypeSize();
        // Every array element needs a fresh walk, because Next() uses up the descriptor. The walk
        // ends at the first class that is not elementary. With a 6-byte structure, an item at
        // offset 4 of element 2 lands at 2 * 6 + 4 = 16.
        for (int e = 0; e < n; ++e) {
            StructDescr walk(t, st);
            for (int c = walk.Next(); IsElementaryClass(c); c = walk.Next()) {
                const int bit = c == SC_BIT ? walk.GetBitNumber() : 0;
                items.push_back({c, e * size + walk.GetItemOffset() + bit / 8, bit % 8});
            }
        }
        return n * size;
    }
    const int c = type.GetClass();
    const int size = GetSizeClassSize(c);
    // Plain bits are packed eight to a byte, so bit 9 of an array goes to byte 1, bit 1. The size
    // below rounds up to whole bytes: 10 bits take 2.
    for (int i = 0; i < n; ++i)
        items.push_back(c == SC_BIT ? AreaItem{c, i / 8, i % 8} : AreaItem{c, i * size, 0});
    return c == SC_BIT ? (n + 7) / 8 : n * size;
}

// Writes the low n bytes of v, lowest first, so 0x1234 with n = 2 becomes 34 12. Higher bits are
// dropped without a message.
void PutLittle(std::uint8_t* d, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Relies on SC_WORD to SC_DOUBLE being consecutive and in the order of the letters. Bits and bytes
// give 0, which DefineAreaSymbol takes as "no letter".
char WidthLetterOf(int sizeClass)
{
    static const char letters[] = {'W', 'L', 'F', 'Q', 'D'};
    return sizeClass >= SC_WORD && sizeClass <= SC_DOUBLE ? letters[sizeClass - SC_WORD] : 0;
}

} // namespace

// The extra 2 bytes are for the sum that follows the data. The callers pass the offset behind the
// length word as used, so that word is already counted.
int Compiler380::CheckTableSpace(int used, int needed) const
{
    return static_cast<int>(m_TableData.size()) - used >= needed + 2 ? 0 : MSG_NOT_ENOUGH_MEMORY_TABLE;
}

// Takes the name at p, builds the text of a symbol definition for it and passes that to the lookup
// table. A single word at D index 10 becomes "name DW10", or "name %DW10" in an IEC project; a
// structure gets its type name in between and no width letter. On success p stands behind the
// name, where the caller looks for "=".
int Compiler380::DefineAreaSymbol(char*& p, const StructDescr& type, const std::string& typeText, int typeId,
                                  char area, int index, int bit, bool isPublic)
{
    p = SkipBlankChars(p);
    if (!IsIdentStart(*p))
        return MSG_NAME_EXPECTED;
    const char* end = SkipIdent(p);
    if (end - p > 243)
        return MSG_TOO_LONG_NAME;
    std::string def(static_cast<const char*>(p), end);
    p = const_cast<char*>(end);
    def += " ";
    SymbolName* st = type.GetStructure();
    if (st)
        def += typeText + " ";
    // Only a lone elementary item gets a width letter or a bit number. An array is defined by its
    // area and start index alone.
    const bool single = !st && type.GetItemCount() == 1;
    // A memo symbol is just the memo's number, with neither area letter nor percent sign.
    if (area == 'M') {
        def += std::to_string(index);
    } else {
        if (IsIecProject())
            def += "%";
        def += area;
        if (single && WidthLetterOf(type.GetClass()))
            def += WidthLetterOf(type.GetClass());
        def += std::to_string(index);
        // A table symbol names a table number and not a byte address, so its bit is written as 0.
        if (single && type.GetClass() == SC_BIT)
            def += "." + std::to_string(area == 'T' ? 0 : bit);
    }
    KvLookupTable& t = Lookup();
    std::vector<char> text(def.begin(), def.end());
    text.push_back(0);
    // For a structure the type is carried by its name in the text, so the type id is passed as 0.
    SymbolName* s = t.Define(text.data(), m_nCurFile, m_nCurLine, CurrentFileName(), 0,
                             st ? SYMKIND_STRUCTVAR : SYMKIND_PLAIN, st ? 0 : typeId);
    // Without a symbol the message is an error for the caller. If a symbol was made, a message is
    // only reported and the declaration goes on.
    if (!s)
        return t.GetLastMessage();
    s->SetPublic(isPublic);
    if (t.GetLastMessage())
        ReportMessageId(t.GetLastMessage());
    return 0;
}

// Reads the values after "=" into dest (capacity bytes from start); used receives the bytes taken.
int Compiler380::StoreAreaValues(char*& p, StructDescr& type, char area, std::uint8_t* dest, int capacity, int start,
                                 int& used)
{
    KvLookupTable& t = Lookup();
    std::vector<AreaItem> items;
    const int size = ListItems(t, type, items);
    // Covers the declared size only. Open items and module records with their own length byte can
    // take more values than that; their limits are applied while storing.
    if (start + size > capacity)
        return area == 'D' ? MSG_D_SPACE_FULL : area == 'U' ? MSG_TOO_MANY_VALUES : MSG_TABLE_TOO_LONG;
    const bool iec = IsIecProject();
    size_t next = 0;
    // A module record of single BYTEs is as long as its first value, the length byte, says.
    const bool lengthByte = area == 'U' && !type.GetStructure() && items.size() == 1 && items[0].sizeClass == SC_BYTE;
    // A single elementary item takes as many values as follow: one item of its type after another.
    const bool open = !lengthByte && !type.GetStructure() && items.size() == 1;
    const int openSize = open ? GetSizeClassSize(items[0].sizeClass) : 0;
    // Tells whether another value would be one too many. With a length byte of 3, three more
    // values fit and the record is full at next == 4; this reads the byte already stored in dest,
    // so the first value must be written before the second is tested. An open item is never full
    // here, as the capacity check in the store loop bounds it.
    auto full = [&]() {
        return lengthByte ? next > 0 && next > dest[start] : !open && next >= items.size();
    };
    // Gives the place of value i. For a fixed list it indexes items directly, so full() has to be
    // asked first. For an open BIT, value 10 goes to byte 1, bit 2; for an open 2-byte item, value
    // 3 goes to offset 6.
    auto itemAt = [&](size_t i) {
        if (lengthByte)
            return AreaItem{SC_BYTE, static_cast<int>(i), 0};
        const int n = static_cast<int>(i);
        if (open)
            return items[0].sizeClass == SC_BIT ? AreaItem{SC_BIT, n / 8, n % 8}
                                                 : AreaItem{items[0].sizeClass, n * openSize, 0};
        return items[i];
    };
    for (;;) {
        if (int rc = SkipToNextToken(p, false))
            return rc < 0 ? 0 : rc;
        std::vector<std::uint8_t> bytes; // a string's characters
        bool isString = false;
        std::uint64_t intValue = 0;
        double realValue = 0;
        if (*p == '\'') {
            ++p;
            for (;;) {
                // A string must close on its own line.
                if (*p == 0 || *p == '\n')
                    return MSG_END_OF_STRING;
                if (*p == '\'') {
                    // Outside IEC projects a doubled quote stands for one quote character. In IEC
                    // projects the quote is written with the $ escape below.
                    if (!iec && p[1] == '\'') {
                        bytes.push_back('\'');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                if (iec && *p == '$') {
                    const char c = p[1];
                    auto hex = [](char h) {
                        return h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
                    };
                    // Pairs of escape character and resulting byte. Clearing 0x20 in the
                    // comparison makes $n and $N equal. None of the letters is a hex digit, so
                    // trying this list before the hex form hides no hex escape.
                    const char* esc = "$$'\'L\x0bN\nP\fR\rT\t";
                    const char* hit = nullptr;
                    for (const char* e = esc; *e; e += 2)
                        if ((c & ~0x20) == (e[0] & ~0x20) || c == e[0])
                            hit = e;
                    if (hit) {
                        bytes.push_back(static_cast<std::uint8_t>(hit[1]));
                        p += 2;
                    } else if (hex(c) >= 0 && hex(p[2]) >= 0) {
                        int v = hex(c) * 16 + hex(p[2]);
                        p += 3;
                        // A zero from the first two digits may be the upper half of a four-digit
                        // code: $0041 gives the single byte 0x41. $00 gives a zero byte only if
                        // two more hex digits do not follow.
                        if (v == 0 && hex(p[0]) >= 0 && hex(p[1]) >= 0) {
                            v = hex(p[0]) * 16 + hex(p[1]);
                            p += 2;
                        }
                        bytes.push_back(static_cast<std::uint8_t>(v));
                    } else {
                        // An unknown escape is reported, but reading goes on with the character
                        // itself. At the end of the text p moves by one only, so that it stops on
                        // the terminator and the loop returns MSG_END_OF_STRING.
                        ReportMessageId(MSG_UNEXPECTED_STRING_CHAR);
                        bytes.push_back(static_cast<std::uint8_t>(c));
                        p += c ? 2 : 1;
                    }
                    continue;
                }
                bytes.push_back(static_cast<std::uint8_t>(*p++));
            }
            if (full())
                return MSG_TOO_MANY_VALUES;
            // An empty string is accepted only for a single BYTE item in an IEC project, where it
            // stores one zero byte.
            if (bytes.empty()) {
                if (!(iec && items.size() == 1 && items[0].sizeClass == SC_BYTE))
                    return MSG_STRING_EMPTY;
                bytes.push_back(0);
            }
            // In a BYTE item even one character is stored as a string. Elsewhere a single
            // character is a number, so 'A' in a WORD stores 0x0041, and a longer string is
            // refused.
            isString = bytes.size() > 1 || itemAt(next).sizeClass == SC_BYTE;
            if (!isString)
                intValue = bytes[0]; // a character constant
            else if (itemAt(next).sizeClass != SC_BYTE)
                return MSG_INVALID_DATA_TYPE;
        } else {
            if (full())
                return MSG_TOO_MANY_VALUES;
            char text[kLineSize];
            const char* end = p;
            // The value is cut out up to its separator and expanded in a local copy. Expansion can
            // change its length, so p later continues from end in the original line and not from
            // the copy.
            while (*end && *end != ',' && *end != '[' && *end != ';' && *end != '\n')
                ++end;
            const size_t n = std::min<size_t>(static_cast<size_t>(end - p), sizeof text - 2);
            std::memcpy(text, p, n);
            text[n] = 0;
            char* item = text;
            t.ExpandItem(item, ",[", false, text, sizeof text);
            int length = 0;
            const int c = itemAt(next).sizeClass;
            int rc;
            if (c == SC_FLOAT || c == SC_DOUBLE) {
                rc = EvaluateDoubleExpression(text, &length, &realValue);
            } else {
                DWORD v = 0;
                rc = EvaluateIntExpression(text, &length, &v);
                // A 32-bit result is sign-extended for a QWORD, so -1 fills all eight bytes with
                // FF. Narrower classes take the value as it is and are cut to their width when
                // stored.
                intValue = c == SC_QWORD ? std::uint64_t(std::int64_t(std::int32_t(v))) : v;
                DWORD wide[2] = {0, 0};
                int wideLength = 0;
                // A QWORD value wider than 32 bits (as decompiled) is taken whole; a narrower one
                // keeps the sign extension of its 32-bit value.
                if (c == SC_QWORD && EvaluateInt64Expression(text, &wideLength, wide) == 0 && wide[1] != 0 &&
                    !*SkipBlankChars(text + wideLength)) {
                    // The wide result also overrides an error from the 32-bit evaluation, which
                    // may have failed on the same text.
                    rc = 0;
                    length = wideLength;
                    intValue = std::uint64_t(wide[0]) | (std::uint64_t(wide[1]) << 32);
                }
            }
            if (rc)
                return rc;
            // The evaluator stops where the expression ends, so anything left in the copy is a
            // syntax error.
            if (*SkipBlankChars(text + length))
                return MSG_UNEXPECTED_CHAR;
            p = const_cast<char*>(end);
        }
        int repeat = 1;
        p = SkipBlankChars(p);
        // An optional repeat count in brackets applies to the value just read.
        if (*p == '[') {
            const char* q = p;
            bool present = false;
            if (int rc = ParseIndexList(q, repeat, present))
                return rc;
            if (repeat <= 0)
                return MSG_REPEATER_ZERO;
            p = const_cast<char*>(q);
        }
        // A string is repeated as a whole: 'AB'[2] stores A B A B. The limit is tested for every
        // stored item, because a repeat or a long string can cross it midway.
        for (int r = 0; r < repeat; ++r) {
            const size_t count = isString ? bytes.size() : 1;
            for (size_t k = 0; k < count; ++k) {
                if (full())
                    return MSG_TOO_MANY_VALUES;
                const AreaItem it = itemAt(next++);
                // This is the bound for open items, since the check at the start counted only one
                // of them. A bit needs one byte of room.
                if (open && start + it.offset + (it.sizeClass == SC_BIT ? 1 : openSize) > capacity)
                    return area == 'D' ? MSG_D_SPACE_FULL : MSG_TABLE_TOO_LONG;
                std::uint8_t* d = dest + start + it.offset;
                switch (it.sizeClass) {
                case SC_BIT:
                    // The bit is ORed in so that its neighbours in the same byte survive. A zero
                    // value writes nothing.
                    if (intValue)
                        *d |= static_cast<std::uint8_t>(1u << it.bit);
                    break;
                case SC_FLOAT: {
                    float f = static_cast<float>(realValue);
                    std::uint32_t u;
                    // The bit pattern is copied into an integer so that PutLittle fixes the byte
                    // order whatever the host uses.
                    std::memcpy(&u, &f, 4);
                    PutLittle(d, u, 4);
                    break;
                }
                case SC_DOUBLE: {
                    std::uint64_t u;
                    std::memcpy(&u, &realValue, 8);
                    PutLittle(d, u, 8);
                    break;
                }
                default:
                    // The size class decides how many bytes are kept: 300 in a BYTE stores 44.
                    PutLittle(d, isString ? bytes[k] : intValue, GetSizeClassSize(it.sizeClass));
                }
            }
        }
        p = SkipBlankChars(p);
        if (*p != ',')
            break;
        ++p;
    }
    // An open item reports what was really written: three WORDs give 6 bytes, ten BITs give 2.
    // With a length byte the count includes that byte. A fixed list reports its full declared size
    // even if fewer values were given.
    if (open && next > 1)
        used = items[0].sizeClass == SC_BIT ? static_cast<int>((next + 7) / 8) : static_cast<int>(next) * openSize;
    else
        used = lengthByte ? static_cast<int>(next) : size;
    return 0;
}

// Common path of the data directives: reads prefixes, type, optional index and name, stores the
// values, then closes the entry and moves the area's counters on. The area is 'T', 'D', 'M' or
// 'U'. For 'U' there is no index or name, and the data goes into moduleRecord, which the caller
// must supply and copy on.
int Compiler380::DeclareAreaData(char* text, char area, std::uint8_t* moduleRecord)
{
    KvLookupTable& t = Lookup();
    // Text inside m_Line can be expanded in place up to the end of that buffer. For text from
    // elsewhere the room is unknown and 0 is passed.
    const bool inLine = text >= m_Line && text < m_Line + sizeof m_Line;
    t.ExpandIndexExpressions(text, inLine ? static_cast<int>(m_Line + sizeof m_Line - text) : 0);
    const char* c = text;
    bool isPublic = false, aligned = false;
    // Accepts the two prefixes in either order, each at most once.
    for (bool more = true; more;) {
        more = false;
        if (!isPublic && MatchAndSkipKeyword(c, "PUBLIC", true))
            more = isPublic = true;
        else if (!aligned && MatchAndSkipKeyword(c, "ALIGNED", true))
            more = aligned = true;
    }
    c = SkipBlankChars(c);
    // The start is kept because reading the type moves c on, and the type's name is needed later
    // for a structure symbol.
    const char* typeStart = c;
    StructDescr type(t, c, area != 'U', true);
    const int size0 = type.GetStructure() ? type.GetTypeSize() : GetSizeClassSize(type.GetClass());
    // A bit type is let through here without a byte size; ListItems works out its bytes from the
    // number of bits.
    if (type.GetDeclaredCount() == 0 || (size0 <= 0 && type.GetClass() != SC_BIT))
        return MSG_UNKNOWN_DATA_TYPE;
    const std::string typeText(typeStart, SkipIdent(typeStart));
    char* p = const_cast<char*>(c);
    const int cpm = m_CpmOptions.type;
    const bool single = !type.GetStructure() && type.GetItemCount() == 1;
    if (area == 'T') {
        // From type 5 on, the first table starts at offset 2, so no table has offset 0. Types 0
        // and 5 upwards also start each table on an even offset: a length of 7 becomes 8.
        if (cpm >= 5 && m_nTableLength == 0)
            m_nTableLength = 2;
        if ((cpm == 0 || cpm >= 5) && (m_nTableLength & 1))
            ++m_nTableLength;
    } else if (area == 'D' && aligned) {
        // ALIGNED moves first to an even address. A single item from SC_LONG to SC_DOUBLE then
        // steps over a half-used group of four: from 5 to 6, then to 8. An explicit index, read
        // further down, replaces the result.
        if (m_nDAreaLength & 1)
            ++m_nDAreaLength;
        const int cls = type.GetClass();
        if (single && cls >= SC_LONG && cls <= SC_DOUBLE && (m_nDAreaLength & 2))
            m_nDAreaLength += 2;
        else if ((cls == SC_QWORD || cls == SC_DOUBLE) && (m_nDAreaLength & 4))
            m_nDAreaLength += 4;
    }
    const int dCapacity = IsLargeCpmType(cpm) ? 2048 : 256;
    const int tableNumbers = (cpm == 1 || cpm == 2) ? 256 : 8192;
    if (area != 'U') {
        int index = -1, code = 0;
        // Null means a bad index, with the reason in code. A non-null result with code 0 means an
        // index was given; with another code there was none, and the running counter is used.
        char* after = ParseAbsoluteIndex(p, index, nullptr, code);
        if (!after)
            return code;
        if (code == 0) {
            // Library code may not claim fixed numbers or addresses.
            if (m_bBuildingLibrary && m_bCurrentLib)
                return MSG_NO_INDEX_IN_LIBRARY;
            if (index < 0)
                return MSG_OPERAND_OUT_OF_RANGE;
            if (area == 'T') {
                if (index >= tableNumbers)
                    return MSG_OPERAND_OUT_OF_RANGE;
                // An explicit index sets the running counter itself, so later declarations without
                // an index carry on from it.
                m_nTableNumber = index;
            } else if (area == 'D') {
                if (index >= dCapacity)
                    return MSG_OPERAND_OUT_OF_RANGE;
                m_nDAreaLength = index;
            } else {
                m_nMemoNumber = index;
            }
            p = after + 1;
        }
    }
    KvMemoTabSpace* memo = GetTheMemoTabSpace();
    int offset = 0;
    if (area == 'T') {
        if (m_nTableNumber >= tableNumbers)
            return MSG_OPERAND_OUT_OF_RANGE;
        // 0xFFFF marks a free table number. Each number can be declared once.
        if (m_TableDirectory[static_cast<size_t>(m_nTableNumber)] != 0xFFFF)
            return MSG_TABLE_USED;
        // The directory points at the length word, not at the data. The 2 bytes for that word are
        // added now; the data and the sum are added when the table is closed.
        offset = m_nTableLength;
        m_TableDirectory[static_cast<size_t>(m_nTableNumber)] = static_cast<std::uint16_t>(offset);
        m_nTableLength += 2;
    } else if (area == 'M') {
        if (m_nMemoNumber < 0 || m_nMemoNumber >= 1024)
            return MSG_OPERAND_OUT_OF_RANGE;
        // Here 0 marks a free memo number, which works only because DirectiveMemo keeps the first
        // memo away from offset 0.
        if (m_MemoDirectory[static_cast<size_t>(m_nMemoNumber)] != 0)
            return MSG_TABLE_USED;
        offset = static_cast<int>(memo->GetLength());
        m_MemoDirectory[static_cast<size_t>(m_nMemoNumber)] = static_cast<std::uint16_t>(offset);
        memo->SetLength(static_cast<std::uint32_t>(offset + 2));
    }
    if (area == 'T' || area == 'D' || area == 'M') {
        // For D data the symbol's index is the start address itself, so the symbol has to be
        // defined before the length is advanced. For tables and memos it is the number.
        const int index = area == 'T' ? m_nTableNumber : area == 'D' ? m_nDAreaLength : m_nMemoNumber;
        if (int rc = DefineAreaSymbol(p, type, typeText, type.GetTypeId(), area, index, 0, isPublic))
            return rc;
    }
    std::uint8_t* dest;
    int capacity, start;
    const int limit = TableSizeLimit(cpm);
    switch (area) {
    case 'D':
        dest = m_DArea.data();
        capacity = dCapacity;
        start = m_nDAreaLength;
        break;
    case 'M':
        dest = memo->m_Data;
        capacity = static_cast<int>(KvMemoTabSpace::kSize);
        start = offset + 2;
        break;
    case 'T':
        dest = m_TableData.data();
        // Leaves 2 bytes at the end of the buffer for the sum, and limits the data to the maximum
        // of the CPM type, whichever comes first.
        capacity = std::min<int>(static_cast<int>(m_TableData.size()) - 2, offset + 2 + limit);
        start = offset + 2;
        break;
    default:
        if (!moduleRecord)
            return MSG_UNKNOWN_DATA_TYPE;
        dest = moduleRecord;
        capacity = 256;
        start = 0;
        // For a structure or an array the length byte is computed here, capped at 255, and data
        // begins behind it. A single item must be a BYTE, and the first value written in the
        // source is then the length byte.
        if (!single) {
            moduleRecord[0] = static_cast<std::uint8_t>(std::min(255, std::max(0, size0 * type.GetItemCount())));
            start = 1;
        } else if (type.GetClass() != SC_BYTE) {
            return MSG_STRUCT_OR_BYTE;
        }
    }
    int used = 0;
    p = SkipBlankChars(p);
    // Only a table may leave out "=", and then nothing else may follow on the line. Its space is
    // reserved at the declared size and no values are written.
    if (area != 'U' && *p != '=') {
        if (area != 'T' || (*p && *p != ';' && *p != '\n'))
            return MSG_EXPECTED_EQUALS;
        std::vector<AreaItem> items;
        used = ListItems(t, type, items);
        if (used >= limit)
            return MSG_TABLE_TOO_LONG;
        if (int rc = CheckTableSpace(start, used))
            return rc;
    } else {
        if (area != 'U')
            ++p;
        if (area == 'T') {
            std::vector<AreaItem> items;
            // Makes sure the declared size and the sum fit before anything is written.
            if (int rc = CheckTableSpace(start, ListItems(t, type, items)))
                return rc;
        }
        if (int rc = StoreAreaValues(p, type, area, dest, capacity, start, used))
            return rc;
    }
    switch (area) {
    case 'T':
    case 'M': {
        // Closes the entry as length word, data, sum. With 3 data bytes the length is 00 03, the
        // sum runs over those 5 bytes, and it is stored at positions 5 and 6. The length does not
        // count itself or the sum.
        std::uint8_t* at = dest + offset;
        at[0] = static_cast<std::uint8_t>(used >> 8);
        at[1] = static_cast<std::uint8_t>(used);
        const std::uint16_t sum = ComputeByteSum16(at, static_cast<size_t>(used) + 2);
        at[used + 2] = static_cast<std::uint8_t>(sum >> 8);
        at[used + 3] = static_cast<std::uint8_t>(sum);
        if (area == 'T') {
            // The next table without an index gets the following number. The 2 bytes added besides
            // the data are the sum.
            ++m_nTableNumber;
            m_nTableLength += used + 2;
        } else {
            if (offset + used + 4 >= static_cast<int>(KvMemoTabSpace::kSize))
                return MSG_TABLE_TOO_LONG;
            ++m_nMemoNumber;
            memo->SetLength(static_cast<std::uint32_t>(offset + used + 4));
        }
        break;
    }
    case 'D':
        if (m_nDAreaLength + used >= dCapacity)
            return MSG_D_SPACE_FULL;
        m_nDAreaLength += used;
        break;
    default:
        // A module record must be complete. A length byte of 3 needs 4 bytes used from start 0; a
        // 10-byte structure needs 10 used from start 1.
        if (used + start != moduleRecord[0] + 1)
            return MSG_MISSING_VALUES;
    }
    return CheckLineEnd(p, MSG_UNEXPECTED_CHAR);
}

int Compiler380::DirectiveMemo(char* text)
{
    // A still empty memo space starts at 42, so no memo gets offset 0, the value DeclareAreaData
    // reads as a free directory entry.
    if (KvMemoTabSpace* memo = GetTheMemoTabSpace(); memo && memo->GetLength() == 0)
        memo->SetLength(42);
    return DeclareAreaData(text, 'M', nullptr);
}

int Compiler380::DirectiveModule(char* text)
{
    if (m_nModuleCount >= 255)
        return MSG_TOO_MANY_MODULES;
    // The record is built in a local buffer and copied to the module area only when it is
    // complete, so a failed directive leaves area, length and count unchanged. It starts zeroed
    // because bits are only ever set and unlisted values stay as they are.
    std::uint8_t record[257] = {};
    if (int rc = DeclareAreaData(text, 'U', record))
        return rc;
    // record[0] excludes the length byte itself, so each record takes one byte more.
    if (m_nModuleLength + record[0] + 1 > static_cast<int>(m_ModuleArea.size()))
        return MSG_NOT_ENOUGH_MEMORY_TABLE;
    std::memcpy(m_ModuleArea.data() + m_nModuleLength, record, static_cast<size_t>(record[0]) + 1);
    m_nModuleLength += record[0] + 1;
    ++m_nModuleCount;
    return 0;
}

// One 10-byte unit record from up to nine parameters.
int Compiler380::DirectiveUnit(char* text, int /*length*/)
{
    if (m_nUnitCount >= kMaxUnits)
        return MSG_TOO_MANY_UNITS;
    const int unit = m_nUnitCount++; // counted even when the record fails
    std::uint8_t* r = m_UnitRecords.data() + unit * 10;
    KvLookupTable& t = Lookup();
    const bool large = IsLargeCpmType(m_CpmOptions.type);
    // Parameters are collected by position and packed only after the whole line has been read, so
    // an error before that leaves the record's bytes untouched.
    DWORD v[9] = {};
    int count = 0;
    char* p = text;
    for (;;) {
        p = SkipBlankChars(p);
        if (!*p || *p == ';' || *p == '\n')
            break;
        const char* end = p;
        while (*end && *end != ',' && *end != ';' && *end != '\n')
            ++end;
        char buf[kLineSize];
        const size_t n = std::min<size_t>(static_cast<size_t>(end - p), sizeof buf - 2);
        std::memcpy(buf, p, n);
        buf[n] = 0;
        char* item = buf;
        // Expansion works on a copy, and p goes on from end in the original text.
        t.ExpandItem(item, ",", false, buf, sizeof buf);
        const char* s = SkipBlankChars(buf);
        int len = 0;
        if (count == 5 || count == 6) {
            // "0" or an operand: [%] area [width] number
            if (*s == '%')
                ++s;
            int base = 0;
            const bool plain = *s >= '0' && *s <= '9';
            if (!plain) {
                static const char areas[] = "XYSDR";
                // Start of each area in operand numbering, in the order of the letters in areas;
                // the three arrays must stay in step. DW10 gives 384 + 10 = 394 on a small type
                // and 0x5800 + 10 on a large one.
                static const int small[] = {0, 128, 256, 384, 640};
                static const int big[] = {0, 0x2000, 0x4000, 0x5800, 0x6000};
                // strchr would also find the terminator, so an empty parameter is kept out first.
                const char* a = *s ? std::strchr(areas, *s) : nullptr;
                if (!a)
                    return MSG_UNEXPECTED_CHAR;
                base = (large ? big : small)[a - areas];
                ++s;
                // The width letter is accepted but does not change the number.
                if (*s && std::strchr("DFLQW", *s))
                    ++s;
            }
            if (int rc = EvaluateIntExpression(s, &len, &v[count]))
                return rc;
            if (plain && v[count] != 0)
                return MSG_UNEXPECTED_CHAR; // a plain number other than 0 names no operand
            v[count] += static_cast<DWORD>(base);
        } else if (count == 8) {
            // The optional ninth parameter is a table, written T or TW and a number.
            if (*s == '?')
                return MSG_TABLE_ID_EXPECTED;
            if (*s != 'T')
                return MSG_UNEXPECTED_CHAR;
            s += s[1] == 'W' ? 2 : 1;
            if (EvaluateIntExpression(s, &len, &v[count]) != 0)
                return MSG_MISSING_PARAMETERS;
            if (s[len] == '.') // the bit of a BOOL table symbol
                for (++len; s[len] >= '0' && s[len] <= '9'; ++len) {
                }
        } else {
            if (int rc = EvaluateIntExpression(s, &len, &v[count]))
                return rc;
            // The source position is recorded once the first parameter is valid, so it can be
            // found by unit number.
            if (count == 0) {
                if (v[0] > 255)
                    return MSG_BAD_MODULE_ADDRESS;
                m_UnitPositions[static_cast<size_t>(unit)].line = m_nCurLine;
                m_UnitPositions[static_cast<size_t>(unit)].file = m_nCurFile;
            }
        }
        if (*SkipBlankChars(s + len))
            return MSG_UNEXPECTED_CHAR;
        ++count;
        p = const_cast<char*>(end);
        if (*p != ',')
            break;
        ++p;
        // A comma after the ninth parameter is an error even if nothing follows it.
        if (count == 9)
            return MSG_UNEXPECTED_CHAR;
    }
    if (count < 8)
        return MSG_MISSING_PARAMETERS;
    // A record without a table carries 0xFFFF in its last word.
    if (count == 8)
        v[8] = 0xFFFF;
    // The first byte combines two parameters: the low 6 bits of the first and the top 2 bits of
    // the eighth, so 0x12 and 0x80 give 0x92. In the next byte the third parameter is ORed in
    // unshifted and must already be in position.
    r[0] = static_cast<std::uint8_t>((v[0] & 0x3F) | (v[7] & 0xC0));
    r[1] = static_cast<std::uint8_t>((v[1] & 0x0F) | v[2]);
    r[2] = static_cast<std::uint8_t>(v[3]);
    r[3] = static_cast<std::uint8_t>(v[4]);
    const DWORD words[3] = {v[5], v[6], v[8]};
    // The two operands and the table number fill bytes 4 to 9, high byte first: 394 becomes 01 8A.
    for (int i = 0; i < 3; ++i) {
        r[4 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
        r[5 + 2 * i] = static_cast<std::uint8_t>(words[i]);
    }
    return CheckLineEnd(p, MSG_UNEXPECTED_CHAR);
}
