/*
 * Works out what a memory grid shows and asks for from plain numbers: layout, cell addressing, the
 * bytes to request, cell texts, typed values and stored settings. The item width of the modifier
 * and the text width of the display type lead to LayoutMemoryGrid, whose column count, address
 * column included, feeds the item and cell conversions. MemoryRequestTarget names the bytes to
 * fetch, and MemoryCellTexts turns received bytes into texts. Typed text goes through
 * CompleteMemoryWrite before EvaluateMemoryWrite. The functions share no state but agree on one
 * numbering of display types.
 */
#include "KvMemoryViewRules.h"

#include "KvWatch2BankFile.h"
#include "kvutils/KvExpression.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "plccomm/KvCommObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool MemoryHasQuadTypes(int cpuType) { return cpuType == 6 || cpuType == 7; }

int MemoryAreaSize(std::uint8_t area, int cpuType, int tableLength) {
    const bool large = MemoryHasQuadTypes(cpuType);
    // Tested before the letters because a data-box area byte has its top bit set and may carry
    // page bits, so it matches no letter below.
    if (area & memview::kDatabox)
        return memview::kPageBytes;
    switch (area) {
    case 'X':
    case 'Y':
        if (large)
            return 8192;
        return cpuType == 0 || cpuType == 1 || cpuType == 4 || cpuType == 5 ? 128 : 16;
    case 'S': return large ? 6144 : 64;
    case 'D': return large ? 2048 : 256;
    case 'R':
        switch (cpuType) {
        case 0: return 4096;
        case 1: return 512;
        case 4:
        case 5: return 8192;
        case 6:
        case 7: return 40956;
        default: return 256;
        }
    case 'T': return std::max(0, tableLength);
    default: return 0;
    }
}

int MemoryItemWidth(char modifier) {
    switch (modifier) {
    case 'B': return 1;
    case 'W': return 2;
    case 'L':
    case 'F': return 4;
    case 'Q':
    case 'D': return 8;
    default: return 0;
    }
}

// Display types run 0-4 for bytes, 5-8 for words, 9-12 for longs, 13 for float, 14-17 for quads
// and 18 for double. This table and the mappings below depend on that order.
int MemoryValueWidth(int displayType) {
    // FormatCommValue's widths without prefix; quad binary is 64 digits and 15 separators.
    static constexpr int kWidths[19] = {1, 9, 2, 3, 4, 19, 4, 5, 6, 39, 8, 10, 11, 13, 79, 16, 20, 21, 23};
    return displayType >= 0 && displayType < 19 ? kWidths[displayType] : 2;
}

int MemoryFormatOfDisplayType(int displayType) {
    switch (displayType) {
    case 0: return 0;
    case 1: case 5: case 9: case 14: return 1;
    case 2: case 6: case 10: case 15: return 2;
    case 3: case 7: case 11: case 16: return 3;
    case 4: case 8: case 12: case 17: return 4;
    default: return -1;
    }
}

// Characters exist for bytes alone, so the wider groups start at radix 1: 'L' with f 6 (word
// hexadecimal) finds radix 2 and gives 8 + 2 = 10, long hexadecimal.
int MemoryFormatDisplayType(char modifier, int displayType, int f) {
    // A stored display type is taken by its radix.
    const int radix = f >= 0 && f <= 4 ? f : MemoryFormatOfDisplayType(f);
    switch (modifier) {
    case 'B': return radix >= 0 ? radix : displayType;
    case 'W': return radix >= 1 ? 4 + radix : displayType;
    case 'L': return radix >= 1 ? 8 + radix : displayType;
    case 'Q': return radix >= 1 ? 13 + radix : displayType;
    default: return displayType;
    }
}

int MemoryModifierIndex(char modifier, bool quadTypes) {
    switch (modifier) {
    case 'W': return 1;
    case 'L': return 2;
    case 'F': return 3;
    case 'Q': return quadTypes ? 4 : 2;
    case 'D': return quadTypes ? 5 : 3;
    default: return 0;
    }
}

char MemoryModifierForCpu(char modifier, int cpuType) {
    if (MemoryHasQuadTypes(cpuType))
        return modifier;
    return modifier == 'Q' ? 'L' : modifier == 'D' ? 'F' : modifier;
}

// One character more than the widest value keeps columns apart. The floor of 1 keeps
// LayoutMemoryGrid from dividing by zero.
int MemoryColumnWidth(int displayType, int charWidth, int cellPadding) {
    return std::max(1, charWidth * (MemoryValueWidth(displayType) + 1) + cellPadding);
}

// Example: 256 byte items in hexadecimal with charWidth 8, no padding and clientWidth 300 give an
// address column of 68 and value columns of 8 * (2 + 1) = 24, so 232 / 24 = 9 value columns,
// Columns 10 and 29 rows.
KvMemoryLayout LayoutMemoryGrid(int areaSize, int itemWidth, int displayType, int byteOffset, bool fixed,
                                int fixedCount, int clientWidth, int charWidth, int cellPadding) {
    KvMemoryLayout l;
    l.ValueWidth = MemoryValueWidth(displayType);
    const int columnWidth = MemoryColumnWidth(displayType, charWidth, cellPadding);
    const int addressWidth = static_cast<int>(charWidth * 8.5);
    if (fixed || clientWidth <= 0)
        l.Columns = std::max(1, fixedCount) + 1;
    else
        l.Columns = std::max(1, (clientWidth - addressWidth) / columnWidth) + 1;
    l.ItemCount = itemWidth > 0 ? areaSize / itemWidth : 0;
    const int values = l.Columns - 1;
    // An empty area or an unknown item width still gives one row.
    if (l.ItemCount <= 0) {
        l.ItemCount = 0;
        l.Rows = 1;
    } else {
        const int shown = std::max(0, l.ItemCount - byteOffset);
        // Rounds up so that a part-filled last row counts. A positive byte offset lowers the
        // number of items shown and a negative one raises it.
        l.Rows = std::max(1, (shown + values - 1) / values);
    }
    return l;
}

// The inverse of MemoryCellOfItem for value columns: with 5 columns, row 2 and column 1 give 1 + 2
// * 4 - 1 = 8. Callers must sort out column 0 themselves, since in row 1 it gives the last item of
// row 0.
int MemoryItemIndex(int row, int column, int columns) {
    if (row < 0 || column < 0)
        return -1;
    return column + row * (columns - 1) - 1;
}

// A negative item is taken as item 0, and fewer than two columns count as one value column.
void MemoryCellOfItem(int item, int columns, int& row, int& column) {
    const int values = std::max(1, columns - 1);
    item = std::max(0, item);
    column = item % values + 1;
    row = item / values;
}

std::string MemoryItemText(const KvMemoryItemName& n, int item, bool withoutName, bool withMarker) {
    if (item < 0 || item >= n.ItemCount)
        return {};
    std::string text;
    if (withMarker) {
        text += n.Context ? '*' : ' ';
        text += ' ';
    }
    const bool databox = n.Area & memview::kDatabox;
    const bool table = n.Area == 'T';
    if (!withoutName) {
        if (n.Iec)
            text += '%';
        text += databox ? 'B' : char(n.Area);
        if (n.Modifier != 'B')
            text += n.Modifier;
    }
    if (table && n.TableNumber < 0)
        text += '?';
    // Item, offset and page add up to a byte address: item 3 of width 2 with offset 1 on page 2 is
    // 6 + 1 + 16384 = 16391.
    const long long value = static_cast<long long>(item) * n.ItemWidth + n.ByteOffset +
                            static_cast<long long>(n.Page) * memview::kPageBytes;
    char digits[32];
    if (!n.DecimalAddress && withoutName && !table) {
        // As many digits as the widest data-box address needs.
        const int width = std::snprintf(nullptr, 0, "%X", unsigned(0x2FE000 + n.ItemCount));
        std::snprintf(digits, sizeof digits, "$%0*llX", width, value);
    } else {
        std::snprintf(digits, sizeof digits, "%lld", value);
    }
    return text + digits;
}

KvMemoryRequest MemoryRequestTarget(std::uint8_t area, std::int64_t base, int byteOffset, int topRow,
                                    int valueColumns, int itemWidth, int visibleRows) {
    KvMemoryRequest r;
    r.Area = area;
    // An absent area or unknown width returns with Present false and no bytes, but with the area
    // the caller asked for.
    if (base < 0 || itemWidth <= 0)
        return r;
    r.Present = true;
    // The page bits above the 16-bit address move into the area byte: base 0x12000 gives area 0x81
    // and, at the top row, Address 0x2000.
    if (area & memview::kDatabox)
        r.Area = static_cast<std::uint8_t>(memview::kDatabox | ((base >> 16) & 0x7F));
    const std::int64_t address =
        base + byteOffset + static_cast<std::int64_t>(std::max(0, topRow)) * valueColumns * itemWidth;
    r.Address = static_cast<std::uint16_t>(address & 0xFFFF);
    const int bytes = std::max(0, visibleRows) * valueColumns * itemWidth;
    // Whole items only, so the last one is never cut.
    r.Bytes = std::min(bytes, memview::kMaxRequestBytes / itemWidth * itemWidth);
    return r;
}

std::vector<std::string> MemoryCellTexts(const KvMemoryCellsInput& in) {
    std::vector<std::string> cells;
    const int values = std::max(1, in.ValueColumns);
    // The byte offset counts as items here, so the last items of the area stay empty and a negative one
    // (a stored desktop's) shows placeholders before the area.
    int first = MemoryItemIndex(in.TopRow, 1, values + 1) + in.ByteOffset;
    const std::string half(std::size_t(std::max(0, in.ValueWidth / 2)), ' ');
    const std::string placeholder = first >= 0 ? half + ':' : std::string();
    const std::string before = half + 'x';
    const int available = in.Data && in.ItemWidth > 0 ? in.DataBytes / in.ItemWidth : 0;
    // k numbers the items inside Data. Cells before the area raise first instead of k, so the
    // first item of Data lands in the first cell that lies in the area.
    int k = 0;
    char text[96];
    for (int row = 0; row < in.Rows; ++row)
        for (int c = 0; c < values; ++c) {
            // The order of these tests matters: the area's limits come before validity, so cells
            // past the end stay empty whether or not data has arrived, and a short reply shows "-"
            // for what it lacks.
            if (first < 0) {
                cells.push_back(before);
                ++first;
                continue;
            }
            // k stays as it is here, so the cells that follow are past the end too.
            if (first + k >= in.ItemCount) {
                cells.emplace_back();
                continue;
            }
            if (!in.Valid) {
                cells.push_back(placeholder);
                ++k;
                continue;
            }
            if (k >= available) {
                cells.emplace_back("-");
                ++k;
                continue;
            }
            const int n = FormatCommValue(text, in.Data + std::size_t(k) * std::size_t(in.ItemWidth), in.DisplayType,
                                          false);
            // A negative length would turn into a huge size, so it becomes an empty text.
            cells.emplace_back(text, std::size_t(std::max(0, n)));
            ++k;
        }
    return cells;
}

std::string CompleteMemoryWrite(const std::string& typed, int displayType) {
    switch (displayType) {
    case 0: return "'" + typed + "'";
    case 1:
    case 5:
    case 9:
    case 14: {
        std::string text = typed;
        // Blanks between digit groups would end the expression, so "1010 0101" becomes
        // "%1010_0101".
        std::replace(text.begin(), text.end(), ' ', '_');
        return "%" + text;
    }
    case 2:
    case 6:
    case 10:
    case 15: return "$" + typed;
    default: return typed;
    }
}

// value is written even when the evaluation fails, so the caller must check the return code before
// using it. Clearing all eight bytes first leaves those above a narrower value zero.
int EvaluateMemoryWrite(const std::string& completed, int displayType, std::uint8_t value[8]) {
    std::memset(value, 0, 8);
    int length = 0;
    int rc = 0;
    if (displayType == 13) {
        float f = 0;
        rc = EvaluateFloatExpression(completed.c_str(), &length, &f);
        std::memcpy(value, &f, 4);
    } else if (displayType == 18) {
        double d = 0;
        rc = EvaluateDoubleExpression(completed.c_str(), &length, &d);
        std::memcpy(value, &d, 8);
    } else if (displayType >= 14 && displayType <= 17) {
        DWORD words[2] = {};
        rc = EvaluateInt64Expression(completed.c_str(), &length, words);
        // words[0] is taken as the low half and fills bytes 0-3, words[1] fills 4-7, lowest byte
        // first.
        for (int i = 0; i < 8; ++i)
            value[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    } else {
        DWORD v = 0;
        rc = EvaluateIntExpression(completed.c_str(), &length, &v);
        for (int i = 0; i < 4; ++i)
            value[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    if (rc == 0) {
        // Whatever follows the expression is no part of a value.
        std::size_t rest = std::size_t(std::max(0, length));
        while (rest < completed.size() && completed[rest] == ' ')
            ++rest;
        if (rest < completed.size())
            rc = EXPR_UNEXPECTED_CHARACTER;
    }
    return rc;
}

KvGotoResult GotoAddressResult(std::uint8_t area, std::uint16_t address, int itemSize, int displayType,
                               std::uint8_t bitMask) {
    KvGotoResult r;
    r.Area = area;
    // Puts the page back above the 16 bits, the reverse of MemoryRequestTarget: area 0x81 and
    // address 0x2000 give 0x12000.
    r.Address = (area & memview::kDatabox) ? std::int32_t((std::uint32_t(area & 0x7F) << 16) | address) : address;
    switch (itemSize) {
    case 2: r.Modifier = 'W'; break;
    case 4: r.Modifier = displayType == 13 ? 'F' : 'L'; break;
    case 8: r.Modifier = displayType == 18 ? 'D' : 'Q'; break;
    default:
        r.Modifier = 'B';
        r.Bit = bitMask != 0;
        break;
    }
    return r;
}

KvGotoResult GotoDataboxResult(const std::uint8_t bytes[4]) {
    KvGotoResult r;
    r.Area = memview::kDatabox;
    // The bytes are made unsigned before the shift, because 0x80 shifted left by 24 as an int
    // would run into the sign bit.
    r.Address = std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                             std::uint32_t(bytes[3]) << 24);
    r.Modifier = 'B';
    return r;
}

// A data-box address is split by the page size: 0x12345 is 74565, so page 9 and position 837. It
// is read as unsigned because four fetched bytes may set the sign bit. A table starts at position
// 0, and other areas count from areaBase.
void GotoBytePosition(const KvGotoResult& r, int areaBase, int& page, int& position) {
    page = 0;
    if (r.Area & memview::kDatabox) {
        const std::uint32_t a = std::uint32_t(r.Address);
        page = int(a / memview::kPageBytes);
        position = int(a % memview::kPageBytes);
    } else if (r.Area == 'T') {
        position = 0;
    } else {
        position = int(std::uint16_t(r.Address)) - areaBase;
    }
}

// Position 7 with item 1 of width 4 gives (7 - 4) & 3 = 3. The mask also brings a negative
// difference into 0-3.
int JustifiedByteOffset(int position, int itemWidth, int item) { return (position - itemWidth * item) & 3; }

namespace {

std::int32_t Flag(bool on) { return on ? 1 : 0; }

// value changes only when both the key and its number are there, so a missing key keeps the
// default the caller passed in.
bool ReadInt(SectionFileTokenizer& in, const char* key, int& value) {
    std::int32_t v = 0;
    if (!in.FindKey(key, true) || !in.GetInt(v))
        return false;
    value = v;
    return true;
}

bool ReadFlag(SectionFileTokenizer& in, const char* key, bool& value) {
    int v = 0;
    if (!ReadInt(in, key, v))
        return false;
    value = v != 0;
    return true;
}

} // namespace

void WriteMemoryWinSection(KvOFStream& out, const char* section, const KvMemoryWinSettings& s,
                           const std::function<void(KvOFStream&)>& placement) {
    out.BeginSection(section);
    // The window's own placement keys go inside the section, ahead of the grid's keys.
    if (placement)
        placement(out);
    auto key = [&out](const char* name, std::int32_t value) {
        out.BeginKey(name);
        out << value << KvOFStream::EndLine;
    };
    key("regname", s.Area);
    key("regmod", s.Modifier);
    key("format", s.Format);
    key("context", Flag(s.Context));
    key("fixed", Flag(s.Fixed));
    key("cols", s.Columns);
    key("byteoffs", s.ByteOffset);
    key("decaddr", Flag(s.DecimalAddress));
    out.BeginKey("font");
    out.WriteString(StorableQuotedText(s.FontFace));
    // ReadMemoryWinSection takes these values by position, so their order and number must stay the
    // same in both functions.
    out << std::int32_t(s.Charset) << std::int32_t(s.Pitch) << std::int32_t(s.Size) << std::int32_t(s.Height)
        << std::uint32_t(s.Color) << Flag(s.Bold) << Flag(s.Italic) << KvOFStream::EndLine;
    out.EndSection();
}

bool ReadMemoryWinSection(SectionFileTokenizer& in, const char* section, KvMemoryWinSettings& s,
                          const std::function<void(SectionFileTokenizer&)>& placement) {
    if (!in.OpenSection(section))
        return false;
    if (placement)
        placement(in);
    ReadInt(in, "regname", s.Area);
    ReadInt(in, "regmod", s.Modifier);
    ReadInt(in, "format", s.Format);
    ReadFlag(in, "context", s.Context);
    ReadFlag(in, "fixed", s.Fixed);
    ReadInt(in, "cols", s.Columns);
    ReadInt(in, "byteoffs", s.ByteOffset);
    ReadFlag(in, "decaddr", s.DecimalAddress);
    if (in.FindKey("font", true)) {
        const std::string face = KvWatch2BankFile::ReadCasedText(in);
        std::int32_t charset = 0, pitch = 0, size = 0, height = 0, bold = 0, italic = 0;
        std::uint32_t color = 0;
        // The values are gathered in locals and taken over together: one that is missing ends the
        // chain and leaves the earlier font and FontRead as they were.
        if (!face.empty() && in.GetInt(charset) && in.GetInt(pitch) && in.GetInt(size) && in.GetInt(height) &&
            in.GetULong(color) && in.GetInt(bold) && in.GetInt(italic)) {
            s.FontFace = face;
            s.Charset = charset;
            s.Pitch = pitch;
            s.Size = size;
            s.Height = height;
            s.Color = color;
            s.Bold = bold != 0;
            s.Italic = italic != 0;
            s.FontRead = true;
        }
    }
    // Nothing a stored file says may put the first cells before the area or the columns below one.
    s.Columns = std::clamp(s.Columns, 2, 257);
    // The offset shifts the cells by less than an item of the widest kind; a damaged file's larger one
    // would have the window build texts and requests of that many bytes.
    s.ByteOffset = std::clamp(s.ByteOffset, -(kMaxMemoryByteOffset), kMaxMemoryByteOffset);
    return true;
}
