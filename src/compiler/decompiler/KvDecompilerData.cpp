// "DECOMPIL.DEF" and "DECOMPIL.DAT": structures, symbolic names, data area, tables, units, modules.
#include "KvDecompiler.h"

#include "platform/win/KvByteOrder.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/lookup/StructDescr.h"

#include <algorithm>
#include <cstring>

namespace {

// The kind a symbol's definition gives its item: the letter after the area letter, else BIT for a
// bit operand, else BYTE.
DecompiledValueKind KindOfDefinition(const char* definition)
{
    // Both characters are tested first, so an empty or one-letter definition never reaches the
    // switch. "DW4" gives a word and "D4" a byte, because '4' is no kind letter. "X3.1" falls
    // through to the dot test and gives a bit.
    if (definition[0] && definition[1]) {
        switch (definition[1]) {
        case 'W': return dvWord;
        case 'L': return dvLong;
        case 'F': return dvFloat;
        case 'Q': return dvQword;
        case 'D': return dvDouble;
        default: break;
        }
    }
    return std::strchr(definition, '.') ? dvBit : dvByte;
}

// Gives null when there is no global scope or i is past its end, which is why the loops below test
// the pointer before using it. Only the upper bound is checked, so i must not be negative.
SymbolName* GlobalSymbolAt(KvLookupTable& table, int i)
{
    SymbolTable* global = table.GetScope(0);
    return global && i < global->GetSymbolCount() ? global->GetSymbolAt(i) : nullptr;
}

// A missing global scope counts as zero symbols, so loops over the count simply do not run.
int GlobalSymbolCount(KvLookupTable& table)
{
    SymbolTable* global = table.GetScope(0);
    return global ? global->GetSymbolCount() : 0;
}

} // namespace

// Writes one comma-separated row: two tabs, then the items in the order the walker yields them. No
// line end is written, because the callers add either a newline or a comma and a newline.
void WriteStructValues(KvLookupTable& table, SymbolName* structure, DecompiledFile& out,
                       const std::uint8_t* cursor, int size)
{
    StructDescr walker(table, structure);
    out.Put("\t\t");
    bool firstItem = true;
    for (;;) {
        // The walk ends at the first class that is not elementary, which is also how the end of
        // the structure shows up here.
        const int c = walker.Next();
        if (!IsElementaryClass(c))
            break;
        const int offset = walker.GetItemOffset();
        const int itemSize = c == SC_BIT ? 1 : GetSizeClassSize(c);
        // The item's whole width must fit, not just its start. With size 6, a long at offset 4
        // would need bytes 4 to 7, so the row ends before it and later items are dropped too.
        if (offset < 0 || offset + itemSize > size)
            break;   // nothing is read beyond the structure
        if (!firstItem)
            out.Put(',');
        firstItem = false;
        const std::uint8_t* p = cursor + offset;
        char text[64];
        switch (c) {
        case SC_BIT:
            // The mask keeps the shift within one byte: bit number 3 of a byte holding $08 prints
            // '1'.
            std::snprintf(text, sizeof text, "%c", (p[0] >> (walker.GetBitNumber() & 7)) & 1 ? '1' : '0');
            break;
        case SC_BYTE:
            std::snprintf(text, sizeof text, "$%02X", p[0]);
            break;
        case SC_WORD:
            std::snprintf(text, sizeof text, "$%04X", unsigned(KvLoadLE16(p)));
            break;
        case SC_LONG:
            // Longs are printed as signed decimals, so the bytes FF FF FF FF come out as -1, while
            // bytes and words are printed as unsigned hex.
            std::snprintf(text, sizeof text, "%d", std::int32_t(KvLoadLE32(p)));
            break;
        case SC_FLOAT: {
            std::uint32_t bits = KvLoadLE32(p);
            float f;
            // The bits are copied rather than read through a cast pointer, which would break the
            // aliasing rules. Nine significant digits are enough for a float to read back to the
            // same value.
            std::memcpy(&f, &bits, 4);
            std::snprintf(text, sizeof text, "%.9g", double(f));
            break;
        }
        case SC_QWORD:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(KvLoadLE64(p)));
            break;
        // Takes whatever elementary class is left as an eight-byte double; 17 significant digits
        // let it read back unchanged.
        default: {
            std::uint64_t bits = KvLoadLE64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            std::snprintf(text, sizeof text, "%.17g", d);
            break;
        }
        }
        out.Put(text);
    }
}

// The type name is the definition's text up to the first blank or tab. typeName is filled even
// when null is returned, so callers can put it in their message. A non-null result means size is
// above zero, which the callers rely on to advance through the area and to divide by it.
// m_pSymbols must not be null here.
SymbolName* KvDecompiler::FindStructure(const char* definition, std::string& typeName, int& size) const
{
    const char* end = definition;
    while (*end && *end != ' ' && *end != '\t')
        ++end;
    typeName.assign(definition, end);
    size = -1;
    SymbolName* type = m_pSymbols->FindName(typeName.c_str(), KvLookupTable::kGlobal, false);
    if (!type || type->GetKind() != SYMKIND_STRUCT)
        return nullptr;
    StructDescr walker(*m_pSymbols, type);
    size = walker.GetTypeSize();
    return size > 0 ? type : nullptr;
}

// Each structure symbol gets a "#struct" line, followed by its definition split at the commas with
// one member per line. The section heading is held back until the first structure is found, so a
// program with none gets no heading.
int KvDecompiler::WriteDecompiledStructs(DecompiledFile& out)
{
    bool first = true;
    for (int i = 0, n = GlobalSymbolCount(*m_pSymbols); i < n; ++i) {
        SymbolName* s = GlobalSymbolAt(*m_pSymbols, i);
        if (!s || s->GetKind() != SYMKIND_STRUCT)
            continue;
        if (first) {
            out.PutMsg(2164);
            out.PutMsg(2176);
            first = false;
        }
        out.Put("\n#struct\t");
        out.Put(s->GetName());
        const char* d = s->GetDefinition();
        while (*d) {
            const char* comma = std::strchr(d, ',');
            // The comma stays with the member before it: "BYTE a, WORD b" becomes "BYTE a," and
            // "WORD b". The last member runs to the end of the string.
            const char* end = comma ? comma + 1 : d + std::strlen(d);
            while (*d == ' ')
                ++d;
            out.Put("\n\t\t");
            out.Put(std::string(d, end));
            d = end;
        }
        out.Put("\n");
    }
    return 0;
}

int KvDecompiler::WriteDecompiledSymbols(DecompiledFile& out, bool useSymbols)
{
    // The order of the tests matters: the symbol table is only dereferenced once names are wanted.
    if (!useSymbols || GlobalSymbolCount(*m_pSymbols) == 0)
        return 0;
    out.PutMsg(2164);
    out.PutMsg(2177);
    for (int i = 0, n = GlobalSymbolCount(*m_pSymbols); i < n; ++i) {
        SymbolName* s = GlobalSymbolAt(*m_pSymbols, i);
        if (!s || !s->IsAbsoluteDefinition())
            continue;
        const char* d = s->GetDefinition();
        // Names of D and T operands are left out here; the data area and table dumps look them up
        // and write them beside their values.
        if (d[0] == 'T' || d[0] == 'D' || d[0] == 'L')
            continue;
        out.Put("#def\t");
        out.Put(s->GetName());
        out.Put("\t");
        out.Put(d);
        out.Put("\n");
    }
    return 0;
}

// Walks the area from position 0 in runs. Each pass of the outer loop writes a header for position
// a, named or not, then values until another symbol, a clash or the end of the area stops the run.
// Every path moves a forward, so the loop ends.
int KvDecompiler::WriteDecompiledDataArea(DecompiledFile& out, bool useSymbols)
{
    const std::size_t offset = m_Space.Word(11);
    const int n = m_Space.Word(12);
    const std::uint8_t* area = ImageBytes(offset, std::size_t(n));
    if (offset == 0 || n == 0 || !area)
        return 0;
    // From here on useSymbols also implies a non-null symbol table, so a symbol found below allows
    // the table to be dereferenced.
    useSymbols = useSymbols && m_pSymbols;
    out.PutMsg(2165);
    out.Put("\n");
    out.PutMsg(2166);
    // Dumps from a to the end of the area as bytes but leaves the outer position alone, so each
    // caller sets a to n afterwards.
    auto byteRest = [&](int a) {
        const std::uint8_t* p = area + a;
        WriteAreaValues(out, p, n - a, dvByte, true);
    };
    auto symbolAt = [&](int a) -> SymbolName* {
        return useSymbols ? FindSymbol("D" + std::to_string(a)) : nullptr;
    };
    int a = 0;
    while (a < n) {
        SymbolName* s = symbolAt(a);
        if (s && s->GetKind() == SYMKIND_STRUCTVAR) {
            std::string typeName;
            int size = -1;
            SymbolName* type = FindStructure(s->GetDefinition(), typeName, size);
            // Compared with the rest of the area, so no structure is dumped past its end.
            if (type && size <= n - a) {
                out.PutMsg(2168, typeName.c_str(), a, s->GetName());
                out.Put("\n");
                WriteStructValues(*m_pSymbols, type, out, area + a, size);
                out.Put("\n");
                a += size;
                continue;
            }
            // The two messages tell an oversized structure from an unusable type. In both cases
            // the real layout is not known to fit, so the rest of the area is written as bytes,
            // and symbols further on get no header of their own.
            out.PutMsg(type ? 2171 : 2170, s->GetName(), typeName.c_str());
            out.PutMsg(2168, "BYTE", a, s->GetName());
            out.Put("\n");
            byteRest(a);
            a = n;
            break;
        }
        DecompiledValueKind kind = s ? KindOfDefinition(s->GetDefinition()) : dvByte;
        // A value never covers a position another symbol names: the item ends before it.
        auto overlaps = [&](int at, int length) {
            // The search starts at at + 1, since a symbol at the first position is the item's own
            // name. A word at D10 clashes with a symbol at D11; a byte can never clash.
            for (int k = at + 1; k < at + length && k < n; ++k)
                if (symbolAt(k))
                    return true;
            return false;
        };
        if (overlaps(a, GetDecompiledKindSize(kind)))
            kind = dvByte;
        if (s)
            out.PutMsg(2168, GetDecompiledKindName(kind), a, s->GetName());
        else
            out.PutMsg(2167, a, a);
        const int size = GetDecompiledKindSize(kind);
        // i counts the values of this run and only steers commas and line breaks, with eight
        // values to a line. The first value's clash was already settled above by falling back to
        // bytes.
        for (int i = 0; a < n; ++i) {
            // A long run from D0 with a symbol at D6 writes D0 to D3 and stops at D4, since the
            // next long would cover D6. The outer loop then starts an unnamed byte run at D4.
            if (i > 0 && overlaps(a, size))
                break;
            // A tail too short for one more value goes out as bytes under an unnamed header: with
            // n = 10, longs fill 0 to 7 and the bytes 8 and 9 follow here.
            if (n - a < size) {
                out.PutMsg(2167, a, a);
                out.Put("\n");
                byteRest(a);
                a = n;
                break;
            }
            if (i > 0)
                out.Put(",");
            if (i % 8 == 0)
                out.Put("\n\t\t");
            const std::uint8_t* p = area + a;
            WriteAreaValues(out, p, size, kind, false);
            a += size;
            // The next named position needs its own header, so the run ends exactly there.
            if (symbolAt(a))
                break;
        }
    }
    out.Put("\n\n\n");
    return 0;
}

int KvDecompiler::WriteDecompiledTableArea(DecompiledFile& out, bool useSymbols)
{
    // The table directory holds two bytes per entry.
    const int entries = m_Space.Word(14) / 2;
    if (m_Space.Word(13) == 0 || entries == 0)
        return 0;
    useSymbols = useSymbols && m_pSymbols;
    out.PutMsg(2165);
    out.Put("\n");
    out.PutMsg(2169);
    // Tables lie in the separate table space for types 5 to 7, else in the image.
    const std::uint8_t* space = m_Space.tableSpace ? m_Space.tableSpace : m_Space.image;
    // The limit belongs to whichever space was picked above, and is capped by that buffer's size
    // so that a larger recorded length cannot lead reads past it.
    const std::size_t spaceLength = m_Space.tableSpace
                                        ? std::min<std::size_t>(m_Space.Word(19), kTableSpaceSize)
                                        : std::min<std::size_t>(m_Image.GetLength(), kProgramImageSize);
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = m_Space.GetOffsetTableEntry(i);
        // Offset 0 marks an entry without a table. The entry is skipped but i still counts it, so
        // the tables after it keep their numbers. The second test also keeps the subtraction below
        // from wrapping around.
        if (at == 0 || at + 2 > spaceLength)
            continue;
        // A length beyond the table data is cut to what is there.
        const int n = static_cast<int>(std::min<std::size_t>(KvLoadBE16(space + at), spaceLength - at - 2));
        const std::uint8_t* data = space + at + 2;
        SymbolName* s = useSymbols ? FindSymbol("T" + std::to_string(i)) : nullptr;
        auto bytes = [&](const char* name) {
            out.PutMsg(2173, "BYTE", i, name);
            out.Put("\n");
            const std::uint8_t* p = data;
            WriteAreaValues(out, p, n, dvByte, true);
        };
        if (s && s->GetKind() == SYMKIND_STRUCTVAR) {
            std::string typeName;
            int size = -1;
            SymbolName* type = FindStructure(s->GetDefinition(), typeName, size);
            if (!type) {
                out.PutMsg(2170, s->GetName(), typeName.c_str());
                bytes(s->GetName());
            } else if (n % size != 0 || n == 0) {
                out.PutMsg(2171, s->GetName(), typeName.c_str());
                bytes(s->GetName());
            } else {
                // A table of 12 bytes with a 4-byte structure gives k = 3: the header carries the
                // count, and three rows follow with a comma after all but the last.
                const int k = n / size;
                if (k == 1)
                    out.PutMsg(2173, typeName.c_str(), i, s->GetName());
                else
                    out.PutMsg(2174, typeName.c_str(), k, i, s->GetName());
                out.Put("\n");
                for (int e = 0; e < k; ++e) {
                    WriteStructValues(*m_pSymbols, type, out, data + e * size, size);
                    if (e + 1 < k)
                        out.Put(",");
                    out.Put("\n");
                }
            }
            continue;
        }
        DecompiledValueKind kind = s ? KindOfDefinition(s->GetDefinition()) : dvByte;
        // Values never reach past the table: a length that is no multiple of the kind is bytes.
        if (n % GetDecompiledKindSize(kind) != 0)
            kind = dvByte;
        if (s)
            out.PutMsg(2173, GetDecompiledKindName(kind), i, s->GetName());
        else
            out.PutMsg(2172, i, i);
        out.Put("\n");
        const std::uint8_t* p = data;
        WriteAreaValues(out, p, n, kind, true);
    }
    out.Put("\n\n\n");
    return 0;
}

int KvDecompiler::WriteDecompiledUnits(DecompiledFile& out, bool useSymbols)
{
    const std::size_t offset = m_Space.Word(17);
    // Unit records are 10 bytes each; leftover bytes that make no full record are ignored.
    const std::size_t count = m_Space.Word(18) / 10;
    const std::uint8_t* units = ImageBytes(offset, count * 10);
    if (offset == 0 || count == 0 || !units)
        return 0;
    useSymbols = useSymbols && m_pSymbols;
    out.PutMsg(2164);
    out.PutMsg(2175);
    auto operand = [&](const std::uint8_t* p, bool present) {
        if (!present) {
            out.Put(", 0");
            return;
        }
        // The operand is one flat number split into areas by range: 130 is Y2, 400 is D16 and 1000
        // is R360. The table is searched in ascending order, and its last end lies above any
        // 16-bit value, so a match is certain.
        const unsigned v = KvLoadBE16(p);
        static const struct {
            char letter;
            unsigned end;
            unsigned base;
        } kAreas[] = {{'X', 128, 0}, {'Y', 256, 128}, {'S', 384, 256}, {'D', 640, 384}, {'R', 0x10000, 640}};
        for (const auto& area : kAreas) {
            if (v < area.end) {
                out.Put(", ");
                out.Put(area.letter);
                out.Put(std::to_string(v - area.base));
                return;
            }
        }
    };
    for (std::size_t u = 0; u < count; ++u) {
        const std::uint8_t* r = units + 10 * u;
        char text[96];
        // The first two bytes are packed: r[0] gives its low six bits here and its top two at the
        // end of the line, and r[1] is split into its low and high halves. With r[0] = $85, the
        // line starts with 5 and ends its fixed part with $80.
        std::snprintf(text, sizeof text, "#unit\t%u, %u, $%X, %u, %u", r[0] & 0x3Fu, r[1] & 0x0Fu, r[1] & 0xF0u,
                      unsigned(r[2]), unsigned(r[3]));
        out.Put(text);
        // A zero in r[2] or r[3] means the matching operand is unused, and 0 is written in its
        // place so the later fields keep their position.
        operand(r + 4, r[2] != 0);
        operand(r + 6, r[3] != 0);
        std::snprintf(text, sizeof text, ", $%X", r[0] & 0xC0u);
        out.Put(text);
        const unsigned table = KvLoadBE16(r + 8);
        // $FFFF stands for no table, and the field is then left off the line.
        if (table != 0xFFFF) {
            const std::string t = "T" + std::to_string(table);
            SymbolName* s = useSymbols ? FindSymbol(t) : nullptr;
            out.Put(", ");
            out.Put(s ? std::string(s->GetName()) : t);
        }
        out.Put("\n");
    }
    return 0;
}

// Each record is a length byte followed by that many data bytes. The heading is written even when
// there are no modules. A zero length byte gives a line without values and still advances by one,
// so the loop always ends.
int KvDecompiler::WriteDecompiledModules(DecompiledFile& out)
{
    const std::size_t offset = m_Space.Word(17);
    const std::size_t length = m_Space.Word(18);
    const std::uint8_t* area = ImageBytes(offset, length);
    out.PutMsg(2164);
    out.PutMsg(2175);
    if (offset == 0 || !area)
        return 0;
    // A record whose length byte runs past the area ends the dump.
    for (std::size_t at = 0; at < length && at + 1 + area[at] <= length; at += 1 + std::size_t(area[at])) {
        const unsigned n = area[at];
        out.Put("#module\tBYTE\t" + std::to_string(n) + " ");
        for (unsigned i = 0; i < n; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, ", $%02X", area[at + 1 + i]);
            out.Put(text);
        }
        out.Put("\n");
    }
    return 0;
}
