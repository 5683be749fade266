/*
 * Implements the panel object and its collection: the text and colours an object shows, its stored
 * forms, and the order and lookup of objects. GetDisplay chooses between a state text and a
 * formatted value, and GetDisplayWidth measures text made the same way, from which ReadPan sets
 * the right edge. Write and Read handle the values in one order, the base class's part first. The
 * collection is ordered by top line when Add runs; moving an object or appending in bulk can break
 * that order until the next Add.
 */
#include "TKvPanelObject.h"

#include "platform/win/CharClass.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvOFStream.h"
#include "plccomm/KvCommCollection.h"
#include "KvPanImport.h"
#include "KvSemiGraphChars.h"
#include "KvTarnPanelColorLine.h"
#include "compiler/lookup/LookupText.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/StreamTokenizer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Stops a 64-bit result at the nearest 32-bit limit, so an edge far out does not wrap to the other
// sign.
std::int32_t Saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::string Formatted(const TKvPanelObject& o, bool prefix) {
    char text[96];
    const int n = FormatCommValue(text, o.Value(), o.DisplayType, prefix);
    // A negative count would turn into a huge size, so it becomes 0; 81 is the largest width in
    // the table of GetDisplayTypeWidth and fits the buffer.
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, 81)));
}

// A display type the panel knows, else unresolved (the object then takes one from its operand).
int KnownDisplayType(int type) {
    return type >= -1 && type <= TKvPanelObject::TwoStateType ? type : -1;
}

std::string ToHex(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Reading the characters as unsigned keeps the table index within 0..15 for bytes from 0x80
    // up. "K", 0x4B, becomes "4B".
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// False for anything but pairs of hex digits standing for a text without zero bytes.
bool FromHex(const char* hex, std::string& text) {
    const std::size_t length = std::strlen(hex);
    if (length % 2 != 0)
        return false;
    std::string out;
    for (std::size_t i = 0; i < length; i += 2) {
        const int high = platform::HexDigitValue(hex[i]), low = platform::HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        out += static_cast<char>(high * 16 + low);
    }
    // The result is handed over only once every pair is decoded, so a failure leaves the caller's
    // text alone. An empty string succeeds and gives an empty text.
    text = std::move(out);
    return true;
}

// Up to the first zero byte of a fixed field.
std::string FieldText(const std::uint8_t* bytes, std::size_t size) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
    return std::string(reinterpret_cast<const char*>(bytes),
                       end ? static_cast<std::size_t>(end - bytes) : size);
}

} // namespace

// Indexed by display type. A type outside the table, such as the unresolved -1, gives 0, which
// makes the filler in GetDisplay empty.
int GetDisplayTypeWidth(int displayType) {
    static constexpr int widths[] = {3, 10, 3, 3, 4, 20, 5, 5, 6, 40, 9, 10, 11, 13, 81, 17, 20, 21, 23};
    return displayType >= 0 && displayType < static_cast<int>(std::size(widths)) ? widths[displayType] : 0;
}

TKvPanelObject::TKvPanelObject() : TKvWatchObject(std::string(), 1, -1, false, std::string()) {}

TKvPanelObject::TKvPanelObject(const TKvPanelObject& other)
    : TKvWatchObject(other), Rect(other.Rect), TextIn1Foreg(other.TextIn1Foreg),
      TextIn1Backg(other.TextIn1Backg), TextIn0Foreg(other.TextIn0Foreg), TextIn0Backg(other.TextIn0Backg),
      TextIn1(other.TextIn1), TextIn0(other.TextIn0), Protected(other.Protected) {}

// Read and ReadPan pass both state texts through here, so what they store has no zero byte and at
// most MaxTextLength characters.
std::string TKvPanelObject::CutText(std::string text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.erase(zero);
    if (text.size() > MaxTextLength)
        text.erase(MaxTextLength);
    return text;
}

void TKvPanelObject::MoveTo(std::int32_t left, std::int32_t top) {
    // The size has to be taken before Left and Top change. A rectangle (2, 3, 7, 4) moved to (10,
    // 5) becomes (10, 5, 15, 6). In a collection the new top may break the order, which the next
    // Add restores.
    const std::int64_t width = std::int64_t(Rect.Right) - Rect.Left;
    const std::int64_t height = std::int64_t(Rect.Bottom) - Rect.Top;
    Rect.Left = left;
    Rect.Top = top;
    Rect.Right = Saturate(left + width);
    Rect.Bottom = Saturate(top + height);
}

// Only the first byte of the value is tested. Without a mask there is no bit to look at, and the
// state counts as 1.
int TKvPanelObject::GetBitState() const {
    if (BitMask == 0)
        return 1;
    return (Value()[0] & BitMask) != 0 ? 1 : 0;
}

// Gives 1 for a non-zero value, 0 for zero, and -1 for a four-byte float that is not a number,
// which GetDisplay shows in white on red. Joining the bytes with OR makes the test independent of
// their order. An eight-byte value counts as 1 whatever it holds.
int TKvPanelObject::GetValueState() const {
    const std::uint8_t* v = Value();
    switch (ItemSize) {
    case 2:
        return (v[0] | v[1]) != 0 ? 1 : 0;
    case 4:
        if (DisplayType == 13) {
            if (!IsFloatNumber(v))
                return -1;
            float f;
            std::memcpy(&f, v, 4);
            return f != 0.0f ? 1 : 0;
        }
        return (v[0] | v[1] | v[2] | v[3]) != 0 ? 1 : 0;
    case 8:
        return 1;
    default:
        return v[0] != 0 ? 1 : 0;
    }
}

std::string TKvPanelObject::GetStateText(int state) const {
    if (DisplayType != TwoStateType)
        return std::string();
    const std::string& raw = state ? TextIn1 : TextIn0;
    if (raw.starts_with("$NAME"))
        return Expression;
    // The look-up uses the upper-case form of the leading identifier. Without a table, an
    // identifier or a symbol the expression itself is shown; a symbol without a definition gives
    // an empty text.
    if (raw.starts_with("$ABS")) {
        std::string name = Expression;
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        // A plain look-up: painting must not add cross references to the compile results.
        if (KvLookupTable* table = GetTheLookupTable(); table && !name.empty() && IsIdentStart(name[0])) {
            const std::size_t length = static_cast<std::size_t>(SkipIdent(name.c_str()) - name.c_str());
            if (const SymbolName* symbol = table->FindName(name.c_str(), length, 0, true)) {
                const char* definition = symbol->GetDefinition();
                return definition ? definition : "";
            }
        }
        return Expression;
    }
    return raw;
}

// Pads the shorter of the two state texts, so that both states cover the same cells: "ON" beside
// "CLOSED" is shown with four spaces behind it. A text over MaxTextLength already fills the limit,
// and its last cell becomes the cut mark.
std::string TKvPanelObject::GetShownStateText(int state) const {
    if (DisplayType != TwoStateType)
        return std::string();
    const std::string text = GetStateText(state);
    std::string shown = text.substr(0, MaxTextLength);
    if (text.size() > MaxTextLength) {
        shown[MaxTextLength - 1] = PanelCutMark;
    } else {
        const std::size_t other = std::min(GetStateText(state ? 0 : 1).size(), MaxTextLength);
        if (other > shown.size())
            shown.resize(other, ' ');
    }
    return shown;
}

// For a two-state object either state gives the same width, thanks to the padding in
// GetShownStateText.
int TKvPanelObject::GetDisplayWidth() const {
    if (DisplayType == TwoStateType)
        return static_cast<int>(GetShownStateText(GetBitState()).size());
    return static_cast<int>(Formatted(*this, DisplayType != 0).size());
}

// Tries three cases in turn: valid live data, shown in the colours of its state; a state character
// of '?' or '-', where the text stays but turns white on red; and otherwise a filler made of the
// state character.
std::string TKvPanelObject::GetDisplay(std::uint32_t& foreground, std::uint32_t& background) const {
    if (IsActive() && IsDataValid()) {
        if (DisplayType == TwoStateType) {
            const int state = GetBitState();
            foreground = state ? TextIn1Foreg : TextIn0Foreg;
            background = state ? TextIn1Backg : TextIn0Backg;
            return GetShownStateText(state);
        }
        const int state = GetValueState();
        if (state < 0) {
            foreground = PanelWhite;
            background = PanelRed;
        } else {
            foreground = state ? TextIn1Foreg : TextIn0Foreg;
            background = state ? TextIn1Backg : TextIn0Backg;
        }
        return Formatted(*this, DisplayType != 0);
    }
    const char c = GetStateChar();
    if (c == '?' || c == '-') {
        foreground = PanelWhite;
        background = PanelRed;
        return DisplayType == TwoStateType ? GetShownStateText(1) : Formatted(*this, DisplayType != 0);
    }
    const KvCommCollection* registry = GetCommCollection();
    if (registry && registry->StdValid) {
        foreground = PanelWhite;
        background = PanelRed;
    } else {
        foreground = PatternForeColor;
        background = PatternBackColor;
    }
    const std::size_t n = DisplayType == TwoStateType
                              ? TextIn1.size()
                              : static_cast<std::size_t>(GetDisplayTypeWidth(DisplayType));
    // A zero state character would put zero bytes into the text, so a colon stands in for it.
    return std::string(n, c ? c : ':');
}

void TKvPanelObject::Write(KvOFStream& out, bool endLine) const {
    // The base part leaves the line open, because the panel's own values must follow on it.
    TKvWatchObject::Write(out, false);
    out << Rect.Left << Rect.Top << Rect.Right << Rect.Bottom;
    out << TextIn1Foreg << TextIn1Backg << TextIn0Foreg << TextIn0Backg;
    out << StorableQuotedText(TextIn1) << StorableQuotedText(TextIn0)
        << static_cast<std::int32_t>(Protected ? 1 : 0);
    // A text the quoted form cannot carry follows once more, exactly, in hex; readers that take the
    // sixteen values alone still find a readable text.
    if (!IsStorableQuotedText(TextIn1) || !IsStorableQuotedText(TextIn0))
        out << ToHex(TextIn1) << ToHex(TextIn0);
    if (endLine)
        out << KvOFStream::EndLine;
}

std::unique_ptr<TKvPanelObject> TKvPanelObject::Read(SectionFileTokenizer& in, int fileVersion) {
    std::unique_ptr<TKvWatchObject> watch(TKvWatchObject::Read(in, fileVersion));
    // This is the only way to get no object. Once the base part is read, missing values fall back
    // to defaults.
    if (!watch)
        return nullptr;
    auto o = std::make_unique<TKvPanelObject>();
    TKvWatchObject::Assign(*o, *watch);
    watch.reset();
    o->DisplayType = KnownDisplayType(o->DisplayType);

    std::int32_t left = 0, top = 0, right = 1, bottom = 1;
    // The rectangle is taken only when all four numbers are there; the colours below are kept one
    // by one up to the first that fails.
    if (in.GetInt(left, ',') && in.GetInt(top, ',') && in.GetInt(right, ',') && in.GetInt(bottom, ','))
        o->Rect = {left, top, right, bottom};
    std::uint32_t colors[4] = {0xC0C0C0, 0, 0xC0C0C0, 0};
    for (std::uint32_t& color : colors)
        if (!in.GetULong(color, ','))
            break;
    o->TextIn1Foreg = colors[0];
    o->TextIn1Backg = colors[1];
    o->TextIn0Foreg = colors[2];
    o->TextIn0Backg = colors[3];

    StreamTokenizer* tokens = in.GetTokenizer();
    // The state texts must keep their case, so lower-casing is off while they are read. The old
    // mode is put back below; a return added in between would leave the tokenizer changed.
    const bool lower = tokens->GetLowerCaseMode();
    tokens->LowerCaseMode(false);
    char text[StreamTokenizer::kTokenTextSize];
    // A text that is not there keeps its default, like every other value.
    if (!in.Failed() && (in.GetString(text, sizeof text, ','), !in.Failed()))
        o->TextIn1 = CutText(text);
    if (!in.Failed() && (in.GetString(text, sizeof text, ','), !in.Failed()))
        o->TextIn0 = CutText(text);
    bool flag = false;
    if (!in.Failed() && in.GetBool(flag, ','))
        o->Protected = flag;
    // When both hex texts decode they replace the quoted ones. If either is missing or malformed,
    // the quoted texts stay.
    if (!in.Failed()) {
        std::string exact1, exact0;
        const char* hex1 = in.GetTokenString('"', ',');
        const bool ok1 = hex1 && FromHex(hex1, exact1);
        const char* hex0 = ok1 ? in.GetTokenString('"', ',') : nullptr;
        if (ok1 && hex0 && FromHex(hex0, exact0)) {
            o->TextIn1 = CutText(exact1);
            o->TextIn0 = CutText(exact0);
        }
    }
    tokens->LowerCaseMode(lower);
    // Lines without the optional hex texts are normal, so a failure from looking for them must not
    // stop the next read.
    in.ClearFail();
    return o;
}

bool TKvPanelObject::ReadPan(KvPanReader& in, std::string& why) {
    std::uint8_t flags, context, dataSize, itemSize, bitMask, area, reserved, nameLength;
    std::uint16_t address, unused, format;
    std::uint8_t name[256], colors1, colors0, text1[9], text0[9], protectedFlag, close;
    std::uint16_t rect[4];
    // The order of the calls is the record's layout, and && stops at the first field that is
    // missing. The object is filled only afterwards, so a record cut short here leaves it
    // unchanged. The name always fits, since its length is one byte.
    const bool ok = in.Byte(flags) && in.Byte(context) && in.Byte(dataSize) && in.Word(address) &&
                    in.Byte(itemSize) && in.Byte(bitMask) && in.Byte(area) && in.Word(unused) &&
                    in.Byte(reserved) && in.Byte(nameLength) && in.Bytes(name, nameLength) &&
                    in.Word(rect[0]) && in.Word(rect[1]) && in.Word(rect[2]) && in.Word(rect[3]) &&
                    in.Word(format) && in.Byte(colors1) && in.Byte(colors0) && in.Bytes(text1, 9) &&
                    in.Bytes(text0, 9) && in.Byte(protectedFlag);
    if (!ok) {
        why = "is cut short";
        return false;
    }
    State = 0;
    Options = context ? ContextOperand : 0;
    Address = address;
    ItemSize = itemSize;
    BitMask = bitMask;
    Area = area;
    AreaReserved = reserved;
    Expression = Kam2Win(FieldText(name, nameLength));
    if (Expression.size() > MaxStoredTextLength)
        Expression.erase(MaxStoredTextLength);
    Rect = {rect[0], rect[1], rect[2], rect[3]};
    // The low 15 bits hold the type and the top bit tells which numbering it uses. 0x8005 stays
    // type 5, while 0x0005 becomes 4; with the top bit set, anything above 13 is a two-state
    // object.
    int type = format & 0x7FFF;
    if (format & 0x8000) {
        if (type > 13)
            type = TwoStateType;
    } else if (type > 3 && type != 15) {
        --type;
    }
    DisplayType = KnownDisplayType(type);
    FreeData();
    // Each colour byte packs two indexes, the foreground in the low half: 0x1F gives foreground 15
    // and background 1.
    TextIn1Foreg = PanelColorOfIndex(colors1 & 15);
    TextIn1Backg = PanelColorOfIndex(colors1 >> 4);
    TextIn0Foreg = PanelColorOfIndex(colors0 & 15);
    TextIn0Backg = PanelColorOfIndex(colors0 >> 4);
    TextIn1 = CutText(Kam2Win(FieldText(text1, 9)));
    TextIn0 = CutText(Kam2Win(FieldText(text0, 9)));
    // GetDisplay picks the colours by whether the value is zero, so equal pairs keep a plain value
    // in one colour.
    if (DisplayType != TwoStateType) {
        TextIn0Foreg = TextIn1Foreg;
        TextIn0Backg = TextIn1Backg;
    }
    Protected = protectedFlag != 0;
    // The right edge from the record gives way to the width of the text shown: left 10 with five
    // cells gives 15. This has to follow the type and the texts, which decide that width.
    Rect.Right = Saturate(std::int64_t(Rect.Left) + GetDisplayWidth());
    // The closing byte is checked last, so a failure here leaves the object already filled.
    if (!in.Byte(close)) {
        why = "is cut short";
        return false;
    }
    if (close != ']') {
        why = "does not end with ']'";
        return false;
    }
    return true;
}

TKvPanelCollection::TKvPanelCollection() : KvTPtrCollection<TKvPanelObject>(64, 64, true, CompareTopLines) {}

int TKvPanelCollection::CompareTopLines(TKvPanelObject* a, TKvPanelObject* b) {
    // The 64-bit difference cannot overflow. Objects with the same top compare as equal, so their
    // columns play no part in the order.
    const std::int64_t d = std::int64_t(a->Rect.Top) - b->Rect.Top;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int TKvPanelCollection::Add(TKvPanelObject* object) {
    // The same order the exchange sort after each insertion gives, without its cubic cost for a file
    // of many objects: order the rest once if a move left it unordered, then insert by top line.
    auto less = [](TKvPanelObject* a, TKvPanelObject* b) { return CompareTopLines(a, b) < 0; };
    if (!std::is_sorted(m_pData, m_pData + m_nCount, less))
        std::stable_sort(m_pData, m_pData + m_nCount, less);
    // The binary search needs the order restored above. It stops behind equal tops: 3 added to 1,
    // 3, 3, 5 goes to index 3, after the older ones.
    const int at = static_cast<int>(std::upper_bound(m_pData, m_pData + m_nCount, object, less) - m_pData);
    // Room is made before the shift, which writes one slot past the last object. The place is kept
    // as an index because growing may move the array.
    if (m_nCount == m_nSize)
        SetSize(m_nSize + (m_nGrowBy > 0 ? m_nGrowBy : 64), -1);
    std::memmove(m_pData + at + 1, m_pData + at,
                 sizeof(TKvPanelObject*) * static_cast<std::size_t>(m_nCount - at));
    m_pData[at] = object;
    ++m_nCount;
    return at;
}

// Appends without sorting. The source is emptied so that each pointer is left in one collection
// only, and a call on itself has to return early or it would lose its objects.
void TKvPanelCollection::TakeAllFrom(TKvPanelCollection& other) {
    if (&other == this)
        return;
    if (m_nCount + other.m_nCount > m_nSize)
        SetSize(m_nCount + other.m_nCount, -1);
    std::memcpy(m_pData + m_nCount, other.m_pData,
                sizeof(TKvPanelObject*) * static_cast<std::size_t>(other.m_nCount));
    m_nCount += other.m_nCount;
    std::memset(other.m_pData, 0, sizeof(TKvPanelObject*) * static_cast<std::size_t>(other.m_nCount));
    other.m_nCount = 0;
}

TKvPanelObject* TKvPanelCollection::FindInRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                               std::int32_t bottom) const {
    return FirstThat([&](TKvPanelObject* o) {
        // Right and bottom are exclusive, so rectangles that only touch do not overlap: columns 2
        // to 5 miss 5 to 8. Among several hits the first in collection order is returned.
        return o->Rect.Top < bottom && o->Rect.Bottom > top && o->Rect.Left < right && o->Rect.Right > left;
    });
}

TKvPanelObject* TKvPanelCollection::FindAtCell(std::int32_t line, std::int32_t column) const {
    return FindInRect(Saturate(std::int64_t(column) - 1), Saturate(std::int64_t(line) - 1), column, line);
}
