/*
 * Turns lines of assembler text into elements of a ladder diagram and draws them with recorded
 * values. Parsing runs inside the constructor: the first word picks a row of the instruction
 * table, the operand is expanded to refine that choice, and width flags and size follow. The
 * collection parses lines in source order, because a directive such as #MNEMO changes how later
 * lines are read. Afterwards a trace cursor or a break buffer is passed from element to element,
 * each taking its values and colour, which Draw then paints. Diagram width and expansion context
 * are shared by all elements, so they must be in place before elements are built.
 */
#include "RelayObject.h"

#include "IKvRelayAbsoluteNames.h"
#include "IKvRelaySource.h"
#include "KvDrawBuffer.h"
#include "RelayTraceCursor.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/AbsoluteOperand.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "compiler/lookup/KvLookupTable.h"
#include "debugger/RlyBreakBuf.h"
#include "kvutils/KvCellCodePage.h"
#include "platform/win/AsciiText.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Shared by all diagrams. Text lines and flow-control rows copy it into Right when they are
// parsed, so a later change does not resize existing elements.
int g_Width = kRelayStandardWidth;
bool g_IecProject = false;
// Borrowed pointer that is not deleted here; it must stay valid as long as lines are parsed with
// the IEC flag set.
IKvRelayAbsoluteNames* g_AbsoluteNames = nullptr;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string Upper(std::string text) { return platform::UpperAscii(std::move(text)); }

// The compiler's type keywords of the assembler, recognised before an operand.
bool IsTypeKeyword(const std::string& word) {
    // Only the part of the type table from the assembler start onwards counts. The comparison is
    // case-sensitive, so callers pass capitals.
    for (int i = GetTypeNameAssemblerStart(); i < GetTypeNameTableSize(); ++i) {
        if (word == GetTypeNameEntry(i).name)
            return true;
    }
    return false;
}

// The word at p (letters only), in capitals.
std::string LetterWord(const char* p, const char* end, std::size_t limit) {
    // A word longer than limit is cut, which leaves the next letter unread; the directive check
    // then sees a non-blank there and rejects the word.
    std::string word;
    while (p < end && word.size() < limit && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')))
        word.push_back(platform::ToUpperAscii(*p++));
    return word;
}

// Expects cell text, where one byte is one column, so cutting cannot split a character. Eight
// cells such as COUNTER1 become COUNTE plus the marker cell 0xBB, again seven in all.
std::string Shorten(const std::string& cells) {
    if (cells.size() <= RelayObject::kShownOperand)
        return cells;
    return cells.substr(0, RelayObject::kShownOperand - 1) + '\xBB';
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Large enough for the formats used here: the greatest float in fixed notation takes 39
    // digits, a sign, a point and 3 decimals, 44 characters. Anything longer would be cut by
    // vsnprintf, not overrun.
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

} // namespace

int GetRelayWidth() { return g_Width; }
// Values below 1 fall back to the standard width and values above the maximum are clamped, so 0
// gives 72 and 300 gives 252.
void SetRelayWidth(int width) { g_Width = width < 1 ? kRelayStandardWidth : width > kRelayMaxWidth ? kRelayMaxWidth : width; }

// Call this before building elements: operands are expanded in the constructor and are not
// expanded again when the context changes.
void SetRelayExpansionContext(bool iecProject, IKvRelayAbsoluteNames* names) {
    g_IecProject = iecProject;
    g_AbsoluteNames = names;
}
bool IsRelayIecProject() { return g_IecProject; }
IKvRelayAbsoluteNames* GetRelayAbsoluteNames() { return g_AbsoluteNames; }

void RelayObjectBase::MoveBy(int dx, int dy) {
    Left += dx;
    Right += dx;
    Top += dy;
    Bottom += dy;
}

// The text is copied into m_Text, so the caller's buffer may go away afterwards. A null text is
// parsed as an empty line.
RelayObject::RelayObject(KvRelayInstrSet* instrSet, const char* text, int textOffset, int textLength, int lineNumber,
                         bool inMnemoBlock)
    : TextOffset(static_cast<WORD>(textOffset)), LineNumber(static_cast<short>(lineNumber)), InstrSet(instrSet) {
    Parse(text ? text + textOffset : "", text ? textLength : 0, inMnemoBlock);
}

// The connector belongs to this element alone; sharing one between two elements would delete it
// twice.
RelayObject::~RelayObject() { delete Connector; }

void RelayObject::MoveBy(int dx, int dy) {
    RelayObjectBase::MoveBy(dx, dy);
    if (Connector)
        Connector->MoveBy(dx, dy);
}

// Resolves a symbolic operand to its absolute form. In an IEC project the names interface is asked
// first with the text as written; if it has no answer, the lookup table gets the capitalised text.
// When neither resolves it, the capitalised text itself is the result.
std::string RelayObject::Expand(const std::string& text) const {
    std::string expansion = Upper(text.substr(0, kMaxText));
    std::string absolute;
    if (g_IecProject && g_AbsoluteNames && g_AbsoluteNames->GetAbsoluteName(text, absolute)) {
        expansion = absolute.substr(0, kMaxText);
    } else if (KvLookupTable* symbols = GetTheLookupTable()) {
        // The text was cut to kMaxText above, so it fits here together with its terminating zero.
        char buffer[kMaxText + 1];
        std::memcpy(buffer, expansion.c_str(), expansion.size() + 1);
        // The message is reset before and after the call, so a failed expansion while drawing up
        // the diagram leaves no message behind in the shared table.
        symbols->SetLastMessage(0);
        if (symbols->ExpandExpression(buffer, sizeof buffer, false, false, true) != 0)
            expansion = buffer;
        symbols->SetLastMessage(0);
    }
    // Leading type keywords are no part of the operand.
    std::size_t p = 0;
    // Each pass drops one keyword with the blanks before it. The last word is kept even if it is a
    // keyword, so the operand never disappears completely.
    for (;;) {
        while (p < expansion.size() && IsBlankOrTab(expansion[p]))
            ++p;
        std::size_t q = p;
        while (q < expansion.size() && !IsBlankOrTab(expansion[q]))
            ++q;
        if (q >= expansion.size() || !IsTypeKeyword(expansion.substr(p, q - p)))
            break;
        p = q;
    }
    return expansion.substr(p);
}

// Fills the element in dependent steps: text, first word, row, width keywords, operand, final row,
// size. A line that gets no row leaves early as a text line one row high.
void RelayObject::Parse(const char* text, int textLength, bool inMnemoBlock) {
    // The line ends at its length, at a zero byte or at a line break: nothing past it is read.
    std::size_t length = textLength > 0 ? strnlen(text, static_cast<std::size_t>(textLength)) : 0;
    const char* lineBreak = static_cast<const char*>(std::memchr(text, '\n', length));
    const char* carriageReturn = static_cast<const char*>(std::memchr(text, '\r', length));
    // Whichever break comes first ends the line, so CR LF, a lone LF and a lone CR all work.
    if (carriageReturn && (!lineBreak || carriageReturn < lineBreak))
        lineBreak = carriageReturn;
    if (lineBreak)
        length = static_cast<std::size_t>(lineBreak - text);
    m_Text.assign(text, length);
    TextLength = static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length);
    // These pointers refer into m_Text, which must not be modified for the rest of the method.
    const char* begin = m_Text.c_str();
    const char* end = begin + m_Text.size();

    const char* p = begin;
    while (p < end && IsBlankOrTab(*p))
        ++p;
    // The first word ends at a blank or at a semicolon, so a comment directly behind a mnemonic
    // does not become part of it.
    const char* wordStart = p;
    while (p < end && !IsBlankOrTab(*p) && *p != ';')
        ++p;
    const std::string word(wordStart, static_cast<std::size_t>(p - wordStart));
    const char* operandScan = p;

    std::string key;
    // A first word ending in a colon is a label and uses the row L. Words starting with # all
    // share the key "#", which the collection later uses to recognise directives.
    if (!word.empty() && word.back() == ':') {
        key = "L";
        operandScan = begin; // the label itself is the operand
    } else if (!word.empty() && word[0] == '#') {
        key = "#";
    } else {
        key = Upper(word.substr(0, kMaxText));
    }

    // Inside a MNEMO block no row is looked up, so even a valid mnemonic stays a text line. The
    // key is still computed above, which keeps the closing directive recognisable.
    if (inMnemoBlock) {
        ObjFlags |= RLO_MNEMO;
    } else if (InstrSet) {
        Row = InstrSet->Find(key.c_str());
        // An unknown first word may be a symbol for a label. If it expands to an address in area
        // L, the line is treated like a written label and the operand scan restarts at the line's
        // beginning.
        if (!Row && !word.empty() && key != "#") {
            ParsedAbsOperand absolute;
            const std::string expansion = Expand(word);
            if (ParseAbsoluteOperand(expansion.c_str(), &absolute) && absolute.area == 'L') {
                Row = InstrSet->Find("L");
                operandScan = begin;
            }
        }
    }

    // ShownOperand holds the start of the key here rather than an operand; the collection tests
    // its first cell for #.
    if (!Row) {
        ShownOperand = Utf8ToCellText(key).substr(0, kShownOperand);
        Left = 0;
        Top = 0;
        Right = GetRelayWidth();
        Bottom = 1;
        return;
    }

    // Type keywords before the operand; the first of the six width words decides.
    p = operandScan;
    bool widthSet = false;
    bool narrowKeyword = false;
    // Consumes keywords while another word follows. A word that reaches the end of the line or a
    // semicolon is taken as the operand, even if it is spelled like a keyword.
    for (;;) {
        while (p < end && IsBlankOrTab(*p))
            ++p;
        const char* q = p;
        while (q < end && !IsBlankOrTab(*q) && *q != ';')
            ++q;
        const std::string keyword = Upper(std::string(p, static_cast<std::size_t>(q - p)));
        if (q >= end || *q == ';' || keyword.empty() || !IsTypeKeyword(keyword))
            break;
        if (!widthSet) {
            // Each entry combines the width code with its flags: LONG gives 3 | 0x10 = 0x13,
            // DOUBLE gives 4 | 0x10 | 0x40 = 0x54.
            static const struct {
                const char* name;
                BYTE flags;
            } kWidths[] = {{"LONG", 3 | RLO_WIDE},   {"FLOAT", 3 | RLO_WIDE | RLO_FLOAT}, {"QWORD", 4 | RLO_WIDE},
                           {"DOUBLE", 4 | RLO_WIDE | RLO_DOUBLE}, {"BYTE", 1}, {"WORD", 2}};
            for (const auto& w : kWidths) {
                if (keyword == w.name) {
                    // The old width and type bits are cleared first, since or-ing 2 onto a
                    // leftover 1 would read as 3, a 32-bit operand.
                    ObjFlags = static_cast<BYTE>((ObjFlags & ~(RLO_WIDTH_MASK | RLO_WIDE | RLO_FLOAT | RLO_DOUBLE)) |
                                                 w.flags);
                    widthSet = true;
                    narrowKeyword = (w.flags & RLO_WIDTH_MASK) <= 2;
                }
            }
        }
        p = q;
    }
    const char* operandStart = p;
    while (p < end && *p != ';')
        ++p;
    const char* operandEnd = p;
    // Blanks between the operand and a semicolon or the line end are not part of the operand.
    while (operandEnd > operandStart && IsBlankOrTab(operandEnd[-1]))
        --operandEnd;
    OperandOffset = static_cast<WORD>(operandStart - begin);
    OperandLength = static_cast<WORD>(operandEnd - operandStart);
    OperandLength2 = OperandLength;
    const std::string operand(operandStart, OperandLength);

    if (!operand.empty()) {
        const std::string expansion = Expand(operand);
        ParsedAbsOperand absolute;
        // An explicit BYTE or WORD outranks the width letter of the address. Expansions containing
        // a dot are left out, so they keep the width found so far.
        if (!narrowKeyword && ParseAbsoluteOperand(expansion.c_str(), &absolute) &&
            expansion.find('.') == std::string::npos) {
            // The operand's width letter: L and F are 32-bit, Q and D 64-bit.
            const char w = absolute.width;
            if (w == 'L' || w == 'F')
                ObjFlags = static_cast<BYTE>((ObjFlags & ~RLO_WIDTH_MASK) | 3 | RLO_WIDE | (w == 'F' ? RLO_FLOAT : 0));
            else if (w == 'Q' || w == 'D')
                ObjFlags = static_cast<BYTE>((ObjFlags & ~RLO_WIDTH_MASK) | 4 | RLO_WIDE | (w == 'D' ? RLO_DOUBLE : 0));
        }
        // Conversion to cells comes before shortening, because the limit of seven counts columns,
        // not UTF-8 bytes. Only POP rows show the expanded operand; others show it as written.
        ShownOperand = Shorten(Utf8ToCellText(Row->Kind == RLK_POP ? expansion : operand));

        // For a system row the operand itself may name a row of its own, which then replaces the
        // general one. If none is found, the general row stays.
        if (Row->Kind == RLK_SYSTEM) {
            if (RelayStr* named = InstrSet->Find(Upper(operand).c_str()))
                Row = named;
        } else if ((Row->OperandMask & RLM_NOT_TABLE) && !expansion.empty() &&
                   (expansion[0] == 'T' || expansion[0] == 't')) {
            // Rows with the same mnemonic stand next to each other in the table. An operand
            // expanding to something with a leading T moves on to the first of them that accepts
            // tables; without one the row is kept.
            for (RelayStr* next = InstrSet->NextRow(Row); next && next->Mnemonic == Row->Mnemonic;
                 next = InstrSet->NextRow(next)) {
                if (!(next->OperandMask & RLM_NOT_TABLE)) {
                    Row = next;
                    break;
                }
            }
        } else if ((Row->OperandMask & RLM_BIT) && expansion.find('.') == std::string::npos &&
                   !(Row->OperandMask & RLM_NOT_BIT)) {
            // The chosen row wants a bit, but the operand has no dot, so the neighbouring row
            // takes over if it has the same mnemonic.
            RelayStr* next = InstrSet->NextRow(Row);
            if (next && next->Mnemonic == Row->Mnemonic)
                Row = next;
        }
    } else {
        // Without an operand, step through the rows of this mnemonic until one needs none. If all
        // need one, the last remains and its name line shows question marks.
        for (RelayStr* next = InstrSet->NextRow(Row); next && next->Mnemonic == Row->Mnemonic && Row->OperandMask != 0;
             next = InstrSet->NextRow(Row))
            Row = next;
    }

    // This and the float flag depend on the final row, so they must come after the row has been
    // exchanged above.
    if (Row->OperandMask & RLM_WIDE_ANY)
        ObjFlags |= RLO_WIDE;
    if (Row->Flags & RLF_FLOAT)
        ObjFlags |= (InstrSet->IsExtended() && (Row->Flags & RLF_CONDITIONAL)) ? RLO_DOUBLE : RLO_FLOAT;

    // Flow control spans the whole diagram on one line, whereas an instruction is a 9 by 3 box.
    // Both start at the origin and reach their place through MoveBy.
    if (Row->IsFlowControl()) {
        Left = 0;
        Top = 0;
        Right = GetRelayWidth();
        Bottom = 1;
    } else {
        Left = 0;
        Top = 0;
        Right = 9;
        Bottom = 3;
    }
    // Must follow the row choice, because the neutral values depend on whether the row is negated.
    ClearValues();
}

std::string RelayObject::GetOperandText(const IKvRelaySource*, std::size_t size) const {
    if (!Row || OperandOffset > m_Text.size())
        return {};
    // Size counts a terminating zero like a C buffer: size 8 returns at most 7 characters, and 0
    // means no limit.
    std::string operand = m_Text.substr(OperandOffset, OperandLength2);
    if (size > 0 && operand.size() > size - 1)
        operand.resize(size - 1);
    return operand;
}

void RelayObject::ClearValues() {
    Valid = false;
    // A negated element conducts when its operand is 0, so its neutral value is 1; with 0 it would
    // appear to conduct before any value has arrived.
    const ULONGLONG none = (Row && (Row->Flags & RLF_NEGATED)) ? 1 : 0;
    OperandValue = none;
    ResultValue = none;
    Colour = RLC_NONE;
}

bool RelayObject::Conducts() const {
    const bool bit = OperandValue != 0;
    return Row && ((Row->Flags & RLF_NEGATED) ? !bit : bit);
}

// Centres up to seven cells within the nine-cell box, leaving a margin. With Left 0 and n 3 the
// text starts at 0 + 1 + (7 - 3) / 2 = 3; right-aligned with Right 72 it starts at 72 - 8 + 2 =
// 66. Longer text starts directly behind the margin.
int RelayObject::TextColumn(int n) const {
    const bool right = IsRightAligned();
    if (n <= 7)
        return right ? Right - 8 + (7 - n) / 2 : Left + 1 + (7 - n) / 2;
    return right && Right - Left > 8 ? Right - 9 + 1 : Left + 1;
}

int RelayObject::SymbolColumn() const {
    if (!Row || !Row->HasDrawText)
        return -1;
    // Centres the symbol in nine cells: three cells start at offset (9 - 3) / 2 = 3.
    const int n = static_cast<int>(Row->DrawText.size());
    return IsRightAligned() ? Right - 9 + (9 - n) / 2 : Left + (9 - n) / 2;
}

// Bit forms return nothing, as their state is shown by colour. The row decides whether operand or
// result is shown, and the float flags decide how its bits are read.
std::string RelayObject::ValueText() const {
    if (!Valid || !Row || Row->IsBitForm() || (Row->Flags & RLF_NO_VALUE))
        return {};
    const bool showOperand = (Row->Flags & RLF_SHOW_OPERAND) != 0;
    ULONGLONG value = showOperand ? OperandValue : ResultValue;
    if (ObjFlags & RLO_FLOAT) {
        // The low 32 bits are the float's bit pattern, so they are copied, not converted. A value
        // of 1.5 is shown as +1.500, padded to eight cells.
        const auto bits = static_cast<std::uint32_t>(value);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return std::isnan(f) ? "NAN" : Format("%#+8.3f", static_cast<double>(f));
    }
    if (ObjFlags & RLO_DOUBLE) {
        double d;
        std::memcpy(&d, &value, sizeof d);
        return std::isnan(d) ? "NAN" : Format("%#+8.3lg", d);
    }
    // Without the extended set, higher bits are masked off according to width: 0x12345678 in a
    // 16-bit element shows 0x5678, that is 22136. With it, a result is limited to 32 bits but an
    // operand is shown in full.
    if (!InstrSet || !InstrSet->IsExtended())
        value &= (ObjFlags & RLO_WIDE) ? 0xFFFFFFFFull : 0xFFFFull;
    else if (!showOperand)
        value &= 0xFFFFFFFFull;
    return Format("%llu", static_cast<unsigned long long>(value));
}

// Needs a row, which Draw ensures by calling it for instructions only. A box shows its mnemonic
// here in place of the operand.
void RelayObject::DrawNameLine(KvDrawBuffer& buffer) {
    const bool boxRow = (Row->Flags & RLF_BOX) != 0;
    const std::string& name = boxRow ? Row->Mnemonic : ShownOperand;
    int colour = RLC_NAME;
    if (boxRow)
        colour = RLC_NONE;
    else if ((Row->Flags & RLF_OUTPUT) && Row->IsBitForm() && Valid)
        colour = OperandValue ? RLC_ON : RLC_OFF;
    // Question marks appear only if the row expects an operand; a row without one leaves the line
    // blank.
    if (name.empty() && Row->OperandMask != 0)
        buffer.PutText(Left + 3, "???", RLC_UNCONNECTED);
    else
        buffer.PutText(TextColumn(static_cast<int>(name.size())), name.c_str(), colour);
}

void RelayObject::DrawValueLine(KvDrawBuffer& buffer, int) {
    const std::string value = ValueText();
    if (!value.empty())
        buffer.PutText(TextColumn(static_cast<int>(value.size())), value.c_str(), RLC_NAME);
}

// The branch line is laid down first and the symbol is painted over it, so this order matters.
// Elements touching the first or last column also put a T-piece on the rail, double only if that
// side is not marked narrow.
void RelayObject::DrawSymbolLine(KvDrawBuffer& buffer, int) {
    const int width = GetRelayWidth();
    const bool wide = IsWide();
    buffer.Fill(Left, wide ? RLP_HH : RLP_H, Right - Left, Colour);
    if (Left == 0)
        buffer.SetChar(0, wide && !(Row->OperandMask & RLM_NARROW_IN) ? RLP_RIGHT_T2 : RLP_RIGHT_T, 1);
    if (Right == width)
        buffer.SetChar(width - 1, wide && !(Row->OperandMask & RLM_NARROW_OUT) ? RLP_LEFT_T2 : RLP_LEFT_T, 1);
    if (!Row->HasDrawText || Row->Kind >= RLK_MARKER)
        return;
    const int start = SymbolColumn();
    buffer.PutText(start, Row->DrawText.c_str(), Colour);
    // A symbol beginning with a bracket is a frame, and the mnemonic is written into it one cell
    // further right.
    if (!Row->DrawText.empty() && Row->DrawText[0] == '[')
        buffer.PutText(start + 1, Row->Mnemonic.c_str(), Colour);
    // A conducting contact is highlighted with two cells of branch line on each side, hence the
    // start minus 2 and the length plus 4. Outputs are left out.
    if (Valid && Row->IsBitForm() && !(Row->Flags & RLF_OUTPUT) && Conducts())
        buffer.SetColour(start - 2, RLC_ON, static_cast<int>(Row->DrawText.size()) + 4);
}

void RelayObject::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    if (line < Top || line >= Bottom)
        return;
    if (!IsInstruction()) {
        const int colour = Row ? RLC_INSTR_TEXT : RLC_TEXT;
        const int width = GetRelayWidth();
        buffer.Fill(0, ' ', width, colour);
        if (HasTextOverride) {
            buffer.PutText(0, TextOverride.c_str(), colour);
            return;
        }
        // LineNumber counts from 1, the source from 0. Without a source, the text kept from
        // parsing is drawn.
        const std::string shown = source ? source->GetShownLineText(LineNumber - 1) : m_Text;
        std::string cells = Utf8ToCellText(shown);
        if (cells.size() > kMaxText)
            cells.resize(kMaxText);
        buffer.PutText(0, cells.c_str(), colour);
        return;
    }
    const int rel = line - Top;
    if (rel == 0)
        DrawNameLine(buffer);
    else if (rel == 1)
        DrawSymbolLine(buffer, line);
    else if (rel == 2)
        DrawValueLine(buffer, line);
}

// Returns 2 for a miss, -2 for the name line, and otherwise -1, 0 or 1 for before, on or behind
// the text or symbol. On a miss, including the value line, element is left untouched.
int RelayObject::HitTest(int column, int line, RelayObjectBase*& element) {
    if (!Covers(column, line))
        return 2;
    if (!IsInstruction()) {
        element = this;
        if (column <= 70 && column < static_cast<int>(m_Text.size()))
            return column == 0 ? -1 : 0;
        return 1;
    }
    const int rel = line - Top;
    if (rel == 0) {
        element = this;
        return -2;
    }
    if (rel != 1)
        return 2;
    element = this;
    int start = SymbolColumn();
    if (start < 0)
        start = Left;
    int length = static_cast<int>(Row->Mnemonic.size());
    // The two extra cells are the brackets drawn around the mnemonic, so clicks on them count as
    // hits.
    if (Row->HasDrawText && !Row->DrawText.empty() && Row->DrawText[0] == '[')
        length += 2;
    if (column < start)
        return -1;
    return column < start + length ? 0 : 1;
}

// Keeps offsets and line numbers in step with edits. Inserting 10 characters at 20 moves an
// element from 35 to 45; deleting them again moves it back. On deletion, an element starting
// inside the removed range, say at 25, is not moved.
void RelayObject::ShiftSource(bool insert, int offset, int characters, int lines) {
    if (insert) {
        if (TextOffset >= offset) {
            TextOffset = static_cast<WORD>(TextOffset + characters);
            LineNumber = static_cast<short>(LineNumber + lines);
        }
    } else if (TextOffset >= offset + characters) {
        TextOffset = static_cast<WORD>(TextOffset - characters);
        LineNumber = static_cast<short>(LineNumber - lines);
    }
}

void RelayObject::TakeColour() {
    const bool on = (Row->Flags & RLF_OUTPUT) && Row->IsBitForm() ? ResultValue != 0
                    : Row->IsBitForm() ? ResultValue != 0 && Conducts()
                                       : (ResultValue & 0xFFFF) != 0;
    Colour = on ? RLC_ON : RLC_OFF;
}

// Elements must be visited in program order, since the cursor carries its position and skip state
// from one to the next. In mode 3 earlier values are kept instead of cleared.
void RelayObject::TakeTraceValues(RelayTraceCursor* cursor) {
    if (!cursor || cursor->Mode != 3)
        ClearValues();
    if (!Row || !cursor || cursor->AtEnd())
        return;
    // While skipping, Second of the current record is the target index. With target 12, element 9
    // is passed over, element 12 ends the skip, and an element beyond 12 ends the whole trace
    // because the target was missed.
    if (cursor->Skipping) {
        const WORD address = cursor->Current().Second;
        const WORD own = static_cast<WORD>(TraceIndex);
        if (address < own) {
            cursor->End();
            return;
        }
        if (address > own) {
            const bool call = (Row->Flags & RLF_CALL) && !(Row->Flags & RLF_JUMP);
            if (call && cursor->Mode == 3) {
                const WORD word = cursor->Current().First;
                OperandValue = ResultValue = word;
                Valid = true;
                Colour = word ? RLC_ON : RLC_OFF;
            }
            return;
        }
        cursor->Skipping = false;
        if (cursor->Mode == 3)
            cursor->Mode = 0;
        // The record that began the skip is used up only now; the target element reads the one
        // after it.
        ++cursor->Index;
        if (cursor->AtEnd())
            return;
    }
    const RelayTraceRecord& record = cursor->Current();
    Valid = true;
    OperandValue = record.Second;
    ResultValue = record.First;
    if (record.Taken && (Row->Flags & RLF_TRANSFER)) {
        // The index is deliberately not advanced: the following elements still need this record to
        // compare their index with its target.
        cursor->Skipping = true;
        const bool negated = (Row->Flags & RLF_NEGATED) != 0;
        // An unconditional transfer counts in any case, a conditional one on result 0, or on a
        // non-zero result if negated. Only then does a call change the cursor's mode.
        const bool counts = !(Row->Flags & RLF_CONDITIONAL) || (ResultValue != 0 && negated) ||
                            (ResultValue == 0 && !negated);
        if (counts && (Row->Flags & RLF_CALL))
            cursor->Mode = (Row->Flags & RLF_JUMP) ? 2 : 1;
    } else {
        ++cursor->Index;
    }
    if (IsFlowControl())
        return;
    TakeColour();
}

// Like the trace reader, this relies on program order: each call that takes values moves the
// iterator on by one record.
void RelayObject::TakeBreakValues(RlyBreakBuf* iterator) {
    // Header records (where the code went on, blocks) carry no instruction's values.
    while (iterator && iterator->getCurRecordType() != RlyBreakBuf::rbbitEmpty &&
           (iterator->getCurRecordType() & RlyBreakBuf::rbbitFmask))
        iterator->Next(false);
    if (!iterator || iterator->getCurRecordType() == RlyBreakBuf::rbbitEmpty ||
        iterator->PassMarker(static_cast<WORD>(TraceIndex))) {
        ClearValues();
        return;
    }
    // A text line takes no value record, so the next instruction still finds its own.
    if (!Row)
        return;
    Valid = true;
    iterator->GetCurValues(OperandValue, ResultValue);
    iterator->Next(false);
    // After a jump with a non-zero result the marker is armed with the operand value; later
    // elements are checked against it through PassMarker above and lose their values while it
    // reports true.
    if ((Row->Flags & RLF_JUMP) && ResultValue != 0)
        iterator->ArmMarker(static_cast<DWORD>(OperandValue));
    if (IsFlowControl())
        return;
    // Transfers are coloured the other way round from other non-bit rows: result 0 counts as on.
    if (Row->IsBitForm())
        TakeColour();
    else if (Row->Flags & RLF_TRANSFER)
        Colour = ResultValue == 0 ? RLC_ON : RLC_OFF;
    else
        Colour = ResultValue != 0 ? RLC_ON : RLC_OFF;
}

// Builds one element per line and obeys directives at once, so that a block or box definition is
// in effect before the next line is parsed. A null source gives an empty collection.
TxRelayObjectCollection::TxRelayObjectCollection(int capacity, int growStep, const IKvRelaySource* source,
                                                 KvRelayInstrSet* instrSet)
    : KvTPtrCollection<RelayObject>(capacity > 0 ? capacity : 0, growStep, true), m_Source(source),
      m_InstrSet(instrSet) {
    const int count = source ? source->GetLineCount() : 0;
    for (int i = 0; i < count; ++i) {
        const std::string text = source->GetLineText(i);
        // Each line is passed as a text of its own, so the offset is 0 for all; line numbers start
        // at 1.
        auto* object = new RelayObject(instrSet, text.c_str(), 0, static_cast<int>(text.size()), i + 1, m_InMnemo);
        m_LastLine = i + 1;
        Add(object);
        if (object->Row || object->ShownOperand.empty() || object->ShownOperand[0] != '#')
            continue;
        const std::string& line = object->GetLineText();
        const char* p = line.c_str();
        while (IsBlankOrTab(*p))
            ++p;
        if (*p != '#')
            continue;
        ++p;
        const char* end = line.c_str() + line.size();
        // The name must follow the # directly. With a blank between them the word is empty and the
        // line remains plain text, as does one like #BOX1, where a digit follows the letters.
        const std::string word = LetterWord(p, end, 15);
        const char* after = p + word.size();
        // A word at the end of the line counts too: editor lines come without their line break.
        if (after < end && !IsBlankOrTab(*after))
            continue;
        if (word == "MNEMOEND") {
            // The closing line was parsed while the block was still open and carries the flag, so
            // it is taken off again. The opening line was parsed before the block and gets the
            // flag added below.
            object->ObjFlags &= static_cast<BYTE>(~RLO_MNEMO);
            m_InMnemo = false;
        } else if (word == "MNEMO") {
            object->ObjFlags |= RLO_MNEMO;
            m_InMnemo = true;
        } else if (word == "BOX" && instrSet) {
            // At most 127 characters after the name are handed on. Box definitions are obeyed
            // inside a MNEMO block too, since the block state is not tested here.
            const std::string rest(after, std::min<std::size_t>(static_cast<std::size_t>(end - after), 127));
            instrSet->DefineBox(rest.c_str());
        }
    }
}
