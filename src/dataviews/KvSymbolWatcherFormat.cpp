// The text of one visible row of a watch: tree codes, name, type and value, with arrays and structures
// written in braces. Lines are written straight into the caller's buffer: every visible row of every
// watch is written again after each communication pass.
#include "KvSymbolWatcher.h"

#include "compiler/lookup/ElementaryTypes.h"
#include "symbmngr/KvSymbolTables.h"
#include "KvValueText.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using Row = KvWatcherStructProperties;

// Room kept free at the end of a line: a whole value fits behind any part written before it.
constexpr int kLineReserve = 91;

// The writer counts as full once 91 or fewer bytes remain. From then on Put, Char and Back do
// nothing and Place returns null, so callers may go on writing without a test of their own. A
// buffer of 200 bytes turns full when 109 characters have been written.
class LineWriter {
public:
    LineWriter(char* buffer, int size) : m_Start(buffer), m_Pos(buffer), m_End(buffer + std::max(size, 0)) {
        if (size > 0)
            *buffer = '\0';
        // A buffer of 91 bytes or fewer, a size of zero or less included, is full from the start
        // and gets no text.
        Check();
    }

    bool Full() const { return m_Full; }
    int Length() const { return int(m_Pos - m_Start); }
    char* End() const { return m_End; }

    template <typename... Args> void Put(const char* format, Args... args) {
        if (m_Full)
            return;
        // Not being full means that at least 92 bytes are left, so room - 1 below is positive.
        const int room = int(m_End - m_Pos);
        int n = 0;
        if constexpr (sizeof...(Args) == 0)
            n = std::snprintf(m_Pos, std::size_t(room), "%s", format); // plain text, no conversions
        else
            n = std::snprintf(m_Pos, std::size_t(room), format, args...);
        // snprintf returns the length the text would have had, so a cut text moves the position
        // only as far as the terminator actually written.
        if (n > 0)
            m_Pos += std::min(n, room - 1);
        Check();
    }

    void Char(char c) { Put("%c", c); }

    // Drops the last characters written, as long as the line has room left.
    void Back(int n) {
        if (m_Full)
            return;
        m_Pos = std::max(m_Start, m_Pos - n);
        *m_Pos = '\0';
    }

    // Where a value may be written in place, with its usable room; null when the line is full.
    char* Place(int& room) {
        if (m_Full)
            return nullptr;
        // The reserve is left out of the room reported, which is still at least 1 because the line
        // is not full.
        room = int(m_End - m_Pos) - kLineReserve;
        return m_Pos;
    }
    // n has to be the length already written at the pointer Place returned; the position moves
    // without a check against the end.
    void Advance(int n) {
        m_Pos += n;
        *m_Pos = '\0';
        Check();
    }
    void SetFull() { m_Full = true; }

private:
    void Check() {
        if (m_End - m_Pos <= kLineReserve)
            m_Full = true;
    }

    char* m_Start;
    char* m_Pos;
    char* m_End;
    bool m_Full = false;
};

// Element headers are named by their index text, which starts with a blank of its own.
const char* Trimmed(const char* name) {
    while (*name == ' ')
        ++name;
    return name;
}

// A row with a single element counts as a plain value, and a structure header is no array row
// whatever its count.
bool IsArrayRow(const Row& r) {
    return !r.IsStructHeader() && r.GetDeclaredType() >= 1 && r.GetDeclaredType() <= 21 && r.Count > 1;
}

// Everything the value of one row needs while its line is written.
struct KvSymbolWatcherLine {
    KvSymbolWatcher& watcher;
    LineWriter& out;
    const std::uint8_t* data;
    // Zero when there is no data, so the range checks in Value write '!' before the null pointer
    // is read.
    int dataLimit;
    bool prefix;
    bool freeFormat;

    int ElementSize(int row) const {
        const Row& r = watcher.GetRow(row);
        // The only row of an unstructured watch takes its width from the analyser instead of the
        // type table. The minimum of 1 keeps the offsets of successive elements apart.
        if (row == 0 && !watcher.IsStructured())
            return std::max(watcher.m_nWidth, 1);
        return std::max(GetElementaryTypeSize(r.GetDeclaredType()), 1);
    }

    void Characters(const std::uint8_t* value, int count) {
        int room;
        char* at = out.Place(room);
        if (!at)
            return;
        const int quotes = prefix ? 2 : 0;
        bool cut = false;
        // With the prefix on, two characters are set aside for quotes: a room of 40 takes 38
        // characters. A cut text marks the line full afterwards, so nothing is appended behind the
        // incomplete value.
        if (count > room - quotes) {
            count = std::max(room - quotes, 0);
            cut = true;
        }
        at[0] = '\0';
        const int n = FormatPlcValue(at, value, 21, kRadixChar, prefix, freeFormat, count);
        out.Advance(n);
        if (cut)
            out.SetFull();
    }

    // The value of element e of a row (0 for a row with one value).
    void Value(int row, int e) {
        const Row& r = watcher.GetRow(row);
        const int kind = r.GetDeclaredType();
        if (kind == 1) {
            long byte;
            int bit;
            std::int32_t bounds[9];
            // An IEC bit array with bounds in its name gets byte and bit from those bounds. Other
            // bits are taken as packed one after another: bit number 6 and element 5 make 11,
            // which is bit 3 of the next byte.
            if (watcher.IsIecSymbol() && r.Count > 1 && ParseBoundsText(watcher.GetRowName(row), bounds)) {
                byte = long(r.DataOffset) + GetBitArrayElementOffset(bounds, e, bit);
            } else {
                const long bits = long(r.GetBitNumber()) + e;
                byte = long(r.DataOffset) + bits / 8;
                bit = int(bits % 8);
            }
            if (r.DataOffset == Row::kNoData || byte >= dataLimit)
                out.Char('!');
            else
                out.Char((data[byte] >> bit) & 1 ? '1' : '0');
            return;
        }
        const int size = ElementSize(row);
        const int display = r.GetDisplayType();
        // A display type wider than the row's own would read past its bytes.
        const int displaySize = std::max(GetElementaryTypeSize(display), 0);
        // Computed in long, so a 16-bit offset plus the element distance does not wrap before the
        // range check. With a limit of 230, a two-byte value at offset 228 is written, but shown
        // as a four-byte type it would end at 232 and becomes '!'.
        const long offset = long(r.DataOffset) + long(e) * size;
        if (r.DataOffset == Row::kNoData || offset + std::max(size, displaySize) > dataLimit) {
            out.Char('!');
            return;
        }
        const std::uint8_t* value = data + offset;
        if (kind == 21 || watcher.GetWatchFormat() == std::uint32_t(kRadixChar)) {
            Characters(value, size);
            return;
        }
        int room;
        char* at = out.Place(room);
        if (!at)
            return;
        const int pointer = display == 16 && watcher.IsIecSymbol() ? r.Symbol : 0;
        out.Advance(FormatPlcValue(at, value, display, r.GetRadix(), prefix, freeFormat, 1, pointer));
        if (r.DefiningType) {
            // The member is selected by 16 bits; a one-byte value has no second byte to read.
            const std::uint8_t selector[2] = {value[0], size >= 2 ? value[1] : std::uint8_t(0)};
            if (const char* name = KvSymbolWatcher::GetEnumValueName(r.DefiningType, selector))
                out.Put("/*%s*/", name);
        }
    }

    // All elements of an array row, separated by ",".
    void Values(int row) {
        const Row& r = watcher.GetRow(row);
        // Stops as soon as the line is full, so a long array costs no more than the text that
        // fits.
        for (int e = 0; e < r.Count && !out.Full(); ++e) {
            if (e)
                out.Char(',');
            Value(row, e);
        }
    }

    // The members of a structure header, in braces; returns the row behind them.
    int Members(int header) {
        // Rows are in pre-order, so the members are the rows that follow with a higher level; the
        // first row at the header's level or above ends the structure.
        const int level = watcher.GetRow(header).GetLevel();
        const int rows = watcher.GetRowCount();
        int i = header + 1;
        bool first = true;
        out.Char('{');
        while (i < rows && watcher.GetRow(i).GetLevel() > level && !out.Full()) {
            const Row& m = watcher.GetRow(i);
            if (m.IsEndRow()) {
                ++i;
                continue;
            }
            if (!first)
                out.Put(", ");
            first = false;
            out.Put("%s=", Trimmed(watcher.GetRowName(i)));
            if (m.IsStructHeader()) {
                // The nested call has already moved past its own members, so the index must not be
                // advanced again.
                i = Members(i);
                continue;
            }
            if (IsArrayRow(m)) {
                out.Char('{');
                Values(i);
                out.Char('}');
            } else {
                Value(i, 0);
            }
            ++i;
        }
        out.Char('}');
        // A full line ends the loop above early. The rest of the structure is skipped here so that
        // the caller still gets the row behind it.
        while (i < rows && watcher.GetRow(i).GetLevel() > level)
            ++i;
        return i;
    }
};

} // namespace

int KvSymbolWatcher::FormatItemValue(char* buffer, int size, const std::uint8_t* data, int row, int element) {
    LineWriter out(buffer, size);
    m_pLineEnd = out.End();
    const int dataLimit = data ? std::min(kMaxDataSize, GetDataSize()) : 0;
    KvSymbolWatcherLine line{*this, out, data, dataLimit, GetTypePrefix(), GetFreeNumberFormat()};

    if (!IsValid() || m_Rows.GetCount() == 0) {
        out.Put("%s ", m_Expression.c_str());
        if (m_Error != 0 && GetShowAnalysisError())
            out.Put("(!%s.) : ", GetErrorText(m_Error).c_str());
        else
            out.Put("(%s) : ", "???");
        m_bLineFull = out.Full();
        return out.Length();
    }
    // A row outside the table gives an empty line of length 0.
    if (row < 0 || row >= m_Rows.GetCount()) {
        m_bLineFull = out.Full();
        return out.Length();
    }

    // A watch with a single value is written under its expression, without tree codes; row and
    // element play no further part.
    if (!IsExpandable()) {
        out.Put(" %s (%s) : ", m_Expression.c_str(), GetRowTypeName(0));
        if (data && !out.Full()) {
            const Row& r = GetRow(0);
            if (r.GetDeclaredType() == 1) {
                if (dataLimit < 1)
                    out.Char('!');
                else
                    out.Char((data[0] >> (m_nBit & 7)) & 1 ? '1' : '0');
            } else if (r.GetDeclaredType() == 21 || m_WatchFormat == std::uint32_t(kRadixChar)) {
                // The watch is written as one text over all its elements, or as a single '!' when
                // it does not fit the data completely.
                const long count = long(m_nElementCount) * std::max(m_nWidth, 1);
                if (count > dataLimit)
                    out.Char('!');
                else
                    line.Characters(data, int(count));
            } else {
                line.Value(0, 0);
            }
        }
        m_bLineFull = out.Full();
        return out.Length();
    }

    const Row& r = GetRow(row);
    const bool treeLines = GetTreeLines();
    // An array can be expanded only on its own row; the lines of its elements have nothing below
    // them.
    const bool expandable = r.IsStructHeader() || (element < 0 && IsArrayRow(r));

    // One column per ancestor below the first row, the outermost first.
    int ancestors[128];
    int depth = 0;
    // Collected from the inside out and written in reverse. The walk ends at row 0 or at parent
    // -1, so the first row gets no column: with parents 5, 2 and 0 the columns are those of rows 2
    // and 5.
    for (int p = r.Parent; p > 0 && depth < 128; p = GetRow(p).Parent)
        ancestors[depth++] = p;
    for (int i = depth - 1; i >= 0; --i)
        out.Char(!treeLines ? ' ' : GetRow(ancestors[i]).IsLastChild() ? '#' : '|');
    if (expandable) {
        if (row > 0)
            out.Char(!treeLines ? ' ' : r.IsLastChild() ? 'L' : '|');
        out.Char(!GetExpandMarkers() ? ' ' : r.IsExpanded() ? '-' : '+');
    } else if (treeLines) {
        if (element >= 0) {
            // An element line has an extra column for its array row, unless that is a top row,
            // before the element's own code, which is 'L' for the last element.
            if (r.Parent >= 0)
                out.Char(r.IsLastChild() ? '#' : '|');
            out.Char(element == r.Count - 1 ? 'L' : '|');
        } else {
            out.Char(r.IsLastChild() ? 'L' : '|');
        }
        out.Char('>');
    } else {
        out.Put("  ");
    }

    const char* name = Trimmed(GetRowName(row));
    const char* type = GetRowTypeName(row);
    if (r.IsStructHeader() && IsStructured()) {
        // An expanded structure shows no value, because its members have visible rows of their
        // own.
        if (r.IsExpanded()) {
            out.Put(" %s(%s)", name, type);
        } else {
            out.Put(" %s (%s) : ", name, type);
            if (data)
                line.Members(row);
            else
                out.Put("{}");
        }
    } else if (element >= 0 || r.Count <= 1 || r.IsExpanded() || r.IsStructHeader()) {
        if (element >= 0) {
            char index[64];
            FormatIndexText(index, row, std::uint32_t(element));
            out.Put("%s (%s) : ", index, type);
        } else {
            std::int32_t bounds[9];
            // A name without bounds gets them from the count: 8 elements are shown as [0..7].
            if (IsArrayRow(r) && !ParseBoundsText(name, bounds))
                out.Put(" %s [%u..%u] (%s) : ", name, 0u, unsigned(r.Count - 1), type);
            else
                out.Put(" %s (%s) : ", name, type);
        }
        if (element < 0 && IsArrayRow(r)) {
            // Only an expanded array comes here. Its values are on the element lines, so the three
            // characters " : " are taken back.
            out.Back(3);
        } else if (data && !r.IsStructHeader()) {
            line.Value(row, element < 0 ? 0 : element);
        }
    } else {
        out.Put(" %s (%s) : {", name, type);
        if (data)
            line.Values(row);
        out.Char('}');
    }
    m_bLineFull = out.Full();
    return out.Length();
}

int KvSymbolWatcher::FormatIndexText(char* out, int row, std::uint32_t element, std::int32_t* bounds) const {
    // An invalid row is treated as a name without bounds.
    const char* name = row >= 0 && row < m_Rows.GetCount() ? GetRowName(row) : "";
    return ::FormatIndexText(out, 64, name, element, bounds);
}

const char* KvSymbolWatcher::GetEnumValueName(std::int32_t definingType, const std::uint8_t* data) {
    const KvSymbolTables* tables = GetSymbolTables();
    if (definingType == 0 || !tables || !data)
        return nullptr;
    // Reads two bytes, low byte first, so the caller must supply both even for a one-byte value.
    const int value = KvLoadLE16(data);
    const char* name = tables->GetMemberData(definingType, value);
    return name && *name ? name : "???";
}
