// "#REG", "#REM", "#LABEL" and "#STRUCT", and the placement around reserved register ranges.
#include "Compiler380.h"

#include "platform/win/KvAssert.h"
#include "CompilerMessages.h"
#include "compiler/lookup/LookupMessages.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/StructDescr.h"
#include "compiler/lookup/SymbolRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Turns register, label and structure directives into symbols of the lookup table, choosing an
// address or number where the source gives none. A register declaration reads an optional absolute
// index, aligns a cursor, moves it around reserved ranges, defines the symbol and then advances
// the cursor by the item's size. Cursors and reserved ranges persist between directives, so
// ResetDeclarations has to run to start from a clean state. Label numbers come from the label
// table, and structure members are gathered into one declaration text. Register and label parsing
// return 0 or a message id, while structure parsing reports its own errors and returns null.
bool MatchAndSkipKeyword(const char*& cursor, const char* keyword, bool wordEnd);

namespace {

// Letter placed between "R" and the number in a register operand, as in "RW100". 0 means no
// letter, which leaves a byte item as plain "R100".
char WidthLetter(int sizeClass)
{
    switch (sizeClass) {
    case SC_WORD: return 'W';
    case SC_LONG: return 'L';
    case SC_FLOAT: return 'F';
    case SC_QWORD: return 'Q';
    case SC_DOUBLE: return 'D';
    default: return 0;
    }
}

bool MatchKeywordAt(char*& p, const char* keyword)
{
    // Matching runs on a copy, so a failed match leaves p where it was and the caller can try the
    // next keyword.
    const char* c = p;
    if (!MatchAndSkipKeyword(c, keyword, true))
        return false;
    p = const_cast<char*>(c);
    return true;
}

} // namespace

// Index 0 of the cursors and of the reserved ranges serves ordinary registers, index 1 remanent
// ones.
void Compiler380::ResetDeclarations()
{
    m_Declarations.m_RegCursor[0] = DeclarationState::RegCursor{};
    m_Declarations.m_RegCursor[1] = DeclarationState::RegCursor{};
    // With this option ordinary registers start behind the remanent zone instead of at the
    // cursor's default.
    if (m_nOptions & optRemZoneFromOptions)
        m_Declarations.m_RegCursor[0].byte = m_CpmOptions.remanentZone;
    for (auto& r : m_ReservedRegs) {
        r.RemoveAll();
        r.SetSize(64, 64);
    }
    m_RegNotes.Clear();
    m_TableData.assign(0xFFFF, 0);
    m_nTableLength = m_nTableNumber = 0;
    m_nMemoNumber = 0;
    m_nModuleLength = m_nModuleCount = 0;
    m_UsiArea.clear();
    m_nUsiNextOffset = m_nUsiNumber = 0;
    m_nUsiAreaLength = 0;
    m_nUnitCount = 0;
    if (TxUsiCollection* usi = GetTheUsiCollection())
        usi->RemoveAll();
}

// Reads the optional "index," in front of the names. There are three outcomes: the comma with code
// 0 when an index was read, the unchanged cursor with MSG_EXPRESSION_EXPECTED when the names start
// at once, and null with another code for a real error. index and *bit are written on success
// alone, so the caller's defaults survive the other two.
char* Compiler380::ParseAbsoluteIndex(char* cursor, int& index, int* bit, int& code)
{
    code = 0;
    // An index has to be followed by a comma, so a line with a single name and no comma has none.
    char* comma = const_cast<char*>(FindUnquoted(cursor, ',', nullptr));
    if (!comma) {
        code = MSG_EXPRESSION_EXPECTED;
        return cursor;
    }
    char text[kLineSize];
    size_t n = std::min<size_t>(static_cast<size_t>(comma - cursor), sizeof text - 2);
    std::memcpy(text, cursor, n);
    text[n] = 0;
    int parsedBit = -1;
    if (bit) {
        // Splits off a bit suffix: "100.3" leaves "100" to evaluate and gives bit 3. Without a
        // suffix the bit stays -1, which callers tell apart from an explicit bit 0.
        if (char* dot = std::strrchr(text, '.')) {
            const char* b = SkipBlankChars(dot + 1);
            if (!(*b >= '0' && *b <= '7') || *SkipBlankChars(b + 1)) {
                // a fraction of a number is no bit: only a "name.x" or "n.x" form is meant here
                code = MSG_BIT_NUMBER_EXPECTED;
                return nullptr;
            }
            parsedBit = *b - '0';
            *dot = 0;
        }
    }
    char* item = text;
    if (!Lookup().ExpandItem(item, ",", false, text, sizeof text)) {
        code = MSG_EXPRESSION_EXPECTED;
        return cursor;
    }
    int length = 0;
    DWORD value = 0;
    const int rc = EvaluateIntExpression(text, &length, &value);
    // Text that does not begin an expression is taken for the first name of the list, not for an
    // error.
    if (length == 0 || rc == MSG_EXPRESSION_EXPECTED) {
        code = MSG_EXPRESSION_EXPECTED;
        return cursor;
    }
    if (rc) {
        code = rc;
        return nullptr;
    }
    // The expression has to fill the text up to the comma; a leftover word means that a comma is
    // missing after the index.
    if (*SkipBlankChars(text + length)) {
        code = MSG_EXPECTING_COMMA;
        return nullptr;
    }
    index = static_cast<int>(value);
    if (bit)
        *bit = parsedBit;
    return comma;
}

// Moves the cursor forward to a place where the item may start. Without "aligned" it just leaves a
// started byte when the item is not a bit. With it, bits begin on a fresh byte, other items on an
// even one, and single elementary values on their natural boundary of 4 or 8.
void Compiler380::AlignRegisterCursor(bool aligned, bool singleElementary, int sizeClass, int& bit, int& byte) const
{
    if (bit != 0 && (sizeClass != SC_BIT || aligned)) {
        ++byte;
        bit = 0;
    }
    if (!aligned || sizeClass == SC_BIT)
        return;
    // The steps must run from small to large, as each relies on the lower address bits being clear
    // already. A double at byte 9 goes to 10, then 12, then 16.
    if (byte & 1)
        ++byte;
    // The range test depends on the order of the size classes from SC_LONG to SC_DOUBLE.
    if (singleElementary && sizeClass >= SC_LONG && sizeClass <= SC_DOUBLE && (byte & 2))
        byte += 2;
    if (singleElementary && (sizeClass == SC_QWORD || sizeClass == SC_DOUBLE) && (byte & 4))
        byte += 4;
}

// Finds the place for one item, given the cursor in bit and index, and moves both if needed.
// Ordinary items are steered around the reserved ranges and not recorded; reserved items are
// entered into regs. A conflict at an explicit index is reported here without a return code, so
// the caller goes on and defines the symbol at that index.
void Compiler380::PlaceRegisterItem(bool aligned, int explicitBit, int explicitIndex, KvReservedRegCollection& regs,
                                    int count, int elementSize, bool reserved, int& bit, int& index)
{
    // An element size of 0 marks bit items, and count is then a number of bits.
    const bool bits = count * elementSize == 0;
    int c = count;
    // Bits in front of an explicit start bit count towards the length: 10 bits from bit 3 make 13
    // bits, hence 2 bytes.
    if (bits && explicitBit > 0)
        c += explicitBit;
    KvReservedRegObject range;
    range.start = static_cast<std::uint32_t>(index);
    range.length = static_cast<std::uint32_t>(bits ? (c + 7) / 8 : count * elementSize);
    if (!reserved) {
        // Repeats because the place behind one range may run into the next. A 2-byte item at 10
        // that meets a range of 5 bytes from 11 moves to 16 and is tested again.
        for (;;) {
            const int at = regs.FindOverlap(range);
            if (at < 0)
                return;
            if (explicitIndex >= 0) {
                ReportMessageId(MSG_REGISTER_CONFLICT);
                return;
            }
            bit = 0;
            index = static_cast<int>(regs[at].start + regs[at].length);
            // The range is dropped once the cursor has moved past it. Its start and length must be
            // read before this, since the index no longer refers to it afterwards.
            regs.RemoveAt(at);
            AlignRegisterCursor(aligned, false, bits ? SC_BIT : SC_BYTE, bit, index);
            range.start = static_cast<std::uint32_t>(index);
        }
    }
    const bool bitInByte = elementSize == 0 && explicitBit >= 0 && explicitBit <= 7;
    const int at = regs.FindOverlap(range);
    if (explicitIndex >= 0) {
        if (at >= 0) {
            // An explicit bit may share a byte that is already reserved if it lies at or above the
            // bits taken so far. With bitsUsed 3, two bits at bit 3 fit and raise it to 5, whereas
            // six bits would cross the byte border.
            if (!bitInByte || regs[at].bitsUsed > explicitBit)
                ReportMessageId(MSG_REGISTER_CONFLICT);
            else if (explicitBit + count > 8)
                ReportMessageId(MSG_BYTE_BORDER);
            else
                regs[at].bitsUsed = explicitBit + count;
            return;
        }
        if (bits)
            range.bitsUsed = c % 8;
    } else if (bits) {
        if (at >= 0) {
            KvReservedRegObject& r = regs[at];
            const int free = 8 - r.bitsUsed;
            // The bits fit into the started last byte of the range, so its length stays as it is.
            if (r.bitsUsed > 0 && free >= c) {
                r.bitsUsed += c;
                return;
            }
            // Fills the free bits first and lengthens the range for the rest. With 6 bits used and
            // 5 wanted, 2 go into the old byte, 3 remain, and one more byte is added with bitsUsed
            // 3.
            const int h = c - (r.bitsUsed > 0 ? free : 0);
            const int e = (h + 7) / 8;
            KvReservedRegObject after;
            after.start = r.start + r.length;
            after.length = static_cast<std::uint32_t>(e);
            // The range may grow only if the bytes right behind it are not reserved by another
            // one.
            if (regs.FindOverlap(after) < 0) {
                r.length += static_cast<std::uint32_t>(e);
                r.bitsUsed = h % 8;
                return;
            }
            // Growth is blocked, so this range is closed for further bits and the new one is tried
            // directly behind it.
            r.bitsUsed = 0;
            bit = 0;
            index = static_cast<int>(r.start + r.length);
            range.start = static_cast<std::uint32_t>(index);
        }
        range.bitsUsed = c % 8;
    }
    range.file = m_nCurFile;
    range.line = m_nCurLine;
    bit = explicitBit > 0 ? explicitBit : 0;
    if (regs.AddRange(range) >= 0)
        return;
    if (explicitIndex >= 0) {
        ReportMessageId(MSG_REGISTER_CONFLICT);
        return;
    }
    // Reached by automatic placement alone: the first choice was refused, so the search goes on
    // from there for a gap that holds the whole length. The caller learns the new place through
    // index.
    range.start = regs.NextFree(range.start, range.length);
    const int res = regs.AddRange(range);
    KV_ASSERT(res >= 0, "Compiler\\C380decl");
    index = static_cast<int>(range.start);
}

// Handles the register directive for either zone; remanent selects the cursor and the reserved
// ranges. Returns 0 or a message id, while softer problems are reported on the spot and parsing
// goes on.
int Compiler380::DeclareRegisters(char* cursor, bool remanent)
{
    KvLookupTable& t = Lookup();
    // The room for expansion is known just for text inside m_Line; for other text 0 is passed.
    const bool inLine = cursor >= m_Line && cursor < m_Line + sizeof m_Line;
    t.ExpandIndexExpressions(cursor, inLine ? static_cast<int>(m_Line + sizeof m_Line - cursor) : 0);
    bool isPublic = false, aligned = false, global = false, reserved = false;
    char* p = cursor;
    // The keywords may come in any order, but each once: a repeated one is no longer matched and
    // is then read as the type.
    for (bool more = true; more;) {
        more = false;
        if (!isPublic && MatchKeywordAt(p, "PUBLIC"))
            more = isPublic = true;
        else if (!aligned && MatchKeywordAt(p, "ALIGNED"))
            more = aligned = true;
        else if (!global && MatchKeywordAt(p, "GLOBAL"))
            more = global = true;
        else if (!reserved && MatchKeywordAt(p, "RESERVED"))
            more = reserved = true;
    }
    p = SkipBlankChars(p);
    const char* typeStart = p;
    const char* tp = p;
    // The descriptor moves tp behind the type, where the index or the first name follows.
    StructDescr type(t, tp, true, true);
    if (type.GetDeclaredCount() == 0)
        return type.GetClass() == SC_DIM_NOT_ALLOWED ? static_cast<int>(MSG_REPEATER_NOT_ENABLED) : static_cast<int>(MSG_UNKNOWN_DATA_TYPE);
    SymbolName* structure = type.GetStructure();
    const int sizeClass = type.GetClass();
    const int elementSize = structure ? type.GetTypeSize() : GetSizeClassSize(sizeClass);
    if (sizeClass == SC_UNKNOWN || elementSize < 0)
        return MSG_UNKNOWN_DATA_TYPE;
    const std::string structName = structure ? std::string(typeStart, SkipIdent(typeStart)) : std::string();
    p = const_cast<char*>(tp);

    DeclarationState::RegCursor& cur = m_Declarations.m_RegCursor[remanent ? 1 : 0];
    KvReservedRegCollection& regs = m_ReservedRegs[remanent ? 1 : 0];
    const int limit = m_Limits.registersR;
    // A reservation borrows the ordinary cursor while it runs; byte and bit are put back at the
    // end so that it does not shift later ordinary registers.
    const DeclarationState::RegCursor saved = cur;
    int explicitIndex = -1, explicitBit = -1, code = 0;
    // A bit suffix is accepted for an elementary bit type only; for other types a dot stays part
    // of the expression.
    char* after = ParseAbsoluteIndex(p, explicitIndex, sizeClass == SC_BIT && !structure ? &explicitBit : nullptr, code);
    if (!after)
        return code;
    if (code == 0) {
        if (aligned)
            return MSG_INDEX_WITH_ALIGNED;
        if (m_bBuildingLibrary && m_bCurrentLib)
            return MSG_NO_INDEX_IN_LIBRARY;
        if (explicitIndex < 0 || explicitIndex >= limit)
            return MSG_OPERAND_OUT_OF_RANGE;
        // Registers below the cursor may already be in use, so they can no longer be reserved.
        if (reserved && explicitIndex < cur.byte)
            return MSG_RESERVATION_ASSIGNED;
        if (!remanent && explicitIndex < m_nRemanentStart)
            ReportMessageId(MSG_NONREMANENT_IN_ZONE);
        // An explicit index moves the cursor itself, so the further names of an ordinary line, and
        // later lines without an index, continue from there.
        cur.byte = explicitIndex;
        cur.bit = explicitBit > 0 ? explicitBit : 0;
        p = after + 1;
    } else {
        explicitIndex = -1;
        // Without an index a reservation continues behind the previous one, or at the ordinary
        // cursor if nothing is reserved yet.
        if (reserved && regs.GetCount() > 0) {
            cur.byte = cur.resByte;
            cur.bit = cur.resBit;
        }
    }

    const bool iec = IsIecProject();
    bool first = true;
    for (;;) {
        // A negative result ends the directive without a further message.
        if (int rc = SkipToNextToken(p, false))
            return rc < 0 ? 0 : rc;
        if (!IsIdentStart(*p))
            return MSG_UNEXPECTED_CHAR;
        const bool elementary = !structure;
        // Alignment comes before placement so that the overlap test sees the address the item will
        // really get.
        AlignRegisterCursor(aligned, elementary, sizeClass, cur.bit, cur.byte);
        if (cur.byte >= limit)
            return MSG_NOT_ENOUGH_R;
        char* nameStart = p;
        char* nameEnd = const_cast<char*>(SkipIdent(p));
        const std::string name(nameStart, nameEnd);
        p = nameEnd;
        int dims = 1;
        {
            const char* q = SkipBlankChars(p);
            bool present = false;
            if (*q == '[') {
                if (int rc = ParseIndexList(q, dims, present))
                    return rc;
                if (dims < 0)
                    return MSG_NEGATIVE_REPEATER;
                if (dims == 0)
                    return MSG_REPEATER_ZERO;
                p = const_cast<char*>(q);
            }
        }
        // Repeaters of type and name multiply: a type count of 4 and a name with [3] give 12
        // items.
        const int items = dims * type.GetItemCount();
        const bool bitItem = elementary && sizeClass == SC_BIT;
        const int itemElement = bitItem ? 0 : elementSize;
        // The explicit position belongs to the first name; the following ones are placed from the
        // cursor.
        PlaceRegisterItem(aligned, first ? explicitBit : -1, first ? explicitIndex : -1, regs, items, itemElement,
                          reserved, cur.bit, cur.byte);
        // Placement may have moved the cursor, and it aligns to even bytes at most, so the
        // boundary for a single long or double is restored here.
        AlignRegisterCursor(aligned, elementary, sizeClass, cur.bit, cur.byte);
        const int at = cur.byte, atBit = cur.bit;

        // Builds the definition as source text: "x RW100" for a single word, "x R100" for an array
        // of words, "x R10.3" for a bit, with the structure name in between for a structure, and
        // "%R" in an IEC project.
        std::string def = name + " ";
        if (structure)
            def += structName + " ";
        def += iec ? "%R" : "R";
        char number[32];
        const char w = elementary && items == 1 ? WidthLetter(sizeClass) : 0;
        if (bitItem)
            std::snprintf(number, sizeof number, "%d.%d", at, atBit);
        else if (w)
            std::snprintf(number, sizeof number, "%c%d", w, at);
        else
            std::snprintf(number, sizeof number, "%d", at);
        def += number;
        char text[kLineSize * 2];
        std::snprintf(text, sizeof text, "%s", def.c_str());
        const int scope = global ? KvLookupTable::kGlobal : 0; // else the current scope (a unit's)
        SymbolName* s = t.Define(text, m_nCurFile, m_nCurLine, CurrentFileName(), scope,
                                 structure ? SYMKIND_STRUCTVAR : SYMKIND_PLAIN, structure ? 0 : type.GetTypeId());
        if (!s)
            return t.GetLastMessage();
        // A variable whose structure type bears the name of a program unit is also an instance of
        // that unit.
        if (structure && IsCompiling()) {
            const int pou = PouCallTree().IndexOfPou(structName.c_str(), true);
            if (pou >= 0)
                PouInstances().AddInstance(name.c_str(), pou);
        }
        s->SetPublic(isPublic);
        // A definition can succeed and still leave a message, which is passed on without stopping.
        if (t.GetLastMessage())
            ReportMessageId(t.GetLastMessage());
        if (!m_bBuildingLibrary) {
            const SymbolPosition pos = t.GetSymbolPosition(s);
            if (bitItem) {
                // The end of a bit run is inclusive and may lie in a later byte: 4 bits from 20.6
                // give lastBit 9 and end at 21.1.
                const int lastBit = atBit + items - 1;
                m_RegNotes.AddNote(at, atBit, at + lastBit / 8, lastBit % 8, 0, 0, items, pos,
                                   type.GetTypeId());
            } else {
                // 255 stands in for the bit number in notes on whole bytes. The end is inclusive,
                // so a word at 100 covers 100 to 101.
                m_RegNotes.AddNote(at, 255, at + itemElement * items - 1, 255,
                                   elementary && items == 1 ? WidthLetter(sizeClass) : 0, itemElement, items, pos,
                                   structure ? 0 : type.GetTypeId());
            }
            m_RegNotes.SetComment(pos, m_Comment);
        }
        if (bitItem) {
            // Carries full bytes over: at bit 6, 4 more bits make 10, so the cursor moves on one
            // byte and stands at bit 2.
            const int bitsTotal = cur.bit + items;
            cur.byte += bitsTotal / 8;
            cur.bit = bitsTotal % 8;
        } else {
            cur.byte += itemElement * items;
        }
        // Ending exactly at the limit is allowed; a started byte counts as used.
        if (cur.byte + (cur.bit ? 1 : 0) > limit)
            return MSG_NOT_ENOUGH_R;
        if (remanent && !reserved) // a started byte counts whole
            m_nRemanentNeeded = std::max(m_nRemanentNeeded, cur.byte + (cur.bit ? 1 : 0));
        if (reserved) {
            cur.resByte = cur.byte;
            cur.resBit = cur.bit;
        }
        first = false;
        p = SkipBlankChars(p);
        if (*p == ',') {
            ++p;
            continue;
        }
        break;
    }
    if (reserved) {
        cur.byte = saved.byte;
        cur.bit = saved.bit;
    }
    return CheckLineEnd(p, MSG_UNEXPECTED_CHAR);
}

// Gives each name a label number, and an array a run of consecutive ones. Returns 0 or a message
// id.
int Compiler380::DeclareLabels(char* cursor)
{
    KvLookupTable& t = Lookup();
    char* p = cursor;
    const bool aligned = MatchKeywordAt(p, "ALIGNED");
    if (!m_pLabels)
        return MSG_OUT_OF_MEMORY;
    int index = -1, code = 0;
    char* after = ParseAbsoluteIndex(p, index, nullptr, code);
    if (!after)
        return code;
    if (code == 0) {
        if (m_bBuildingLibrary && m_bCurrentLib)
            return MSG_NO_INDEX_IN_LIBRARY;
        if (index < 0 || index >= m_Limits.labelsL)
            return MSG_OPERAND_OUT_OF_RANGE;
        // With "ALIGNED" an odd explicit index is raised to the next even one, 101 to 102.
        if (aligned && (index & 1))
            ++index;
        // The index may raise the start of automatic numbering but not go back below it.
        if (index < m_pLabels->GetLowestAutomatic())
            return MSG_LABEL_INDEX_LESS;
        if (m_pLabels->ReserveBelow(index) < 0)
            return MSG_OUT_OF_MEMORY;
        p = after + 1;
    }
    const bool iec = IsIecProject();
    for (;;) {
        if (int rc = SkipToNextToken(p, false))
            return rc < 0 ? 0 : rc;
        if (!IsIdentStart(*p))
            return MSG_UNEXPECTED_CHAR;
        char* nameEnd = const_cast<char*>(SkipIdent(p));
        if (nameEnd - p > 69)
            return MSG_TOO_LONG_NAME;
        const std::string name(p, nameEnd);
        p = nameEnd;
        // No number is requested here, so the table picks one and returns it. It becomes the
        // label's operand, and for an array the base of the run.
        const int n = m_pLabels->Add(m_nCurLine, m_nCurFile, -1, -1, LabelClass::stateDeclared);
        if (n < 0)
            return MSG_NOT_ENOUGH_LABELS;
        char text[kLineSize];
        std::snprintf(text, sizeof text, iec ? "%s %%L%d" : "%s L %d", name.c_str(), n);
        SymbolName* s = t.Define(text, m_nCurFile, m_nCurLine, CurrentFileName(), 0, SYMKIND_PLAIN);
        if (!s)
            return t.GetLastMessage();
        if (t.GetLastMessage())
            ReportMessageId(t.GetLastMessage());
        const bool inLine = p >= m_Line && p < m_Line + sizeof m_Line;
        t.ExpandIndexExpressions(p, inLine ? static_cast<int>(m_Line + sizeof m_Line - p) : 0);
        const char* q = SkipBlankChars(p);
        int count = 1;
        if (*q == '[') {
            bool present = false;
            if (int rc = ParseIndexList(q, count, present))
                return rc;
            if (count < 0)
                return MSG_NEGATIVE_REPEATER;
            if (count == 0)
                return MSG_REPEATER_ZERO;
            p = const_cast<char*>(q);
        }
        // Checked before the loop, so that a run too long for the label range adds no further
        // labels.
        if (count > 1 && n + count >= m_Limits.labelsL)
            return MSG_OPERAND_OUT_OF_RANGE;
        // The first label exists already, so an array of 3 at number 10 adds 11 and 12. These are
        // requested by number to keep the run unbroken; the symbol itself names just the first.
        for (int i = 1; i < count; ++i)
            if (m_pLabels->Add(m_nCurLine, m_nCurFile, -1, -1, LabelClass::stateDeclared, n + i) < 0)
                return MSG_NOT_ENOUGH_LABELS;
        p = SkipBlankChars(p);
        if (*p == ',') {
            ++p;
            continue;
        }
        break;
    }
    return CheckLineEnd(p, MSG_UNEXPECTED_CHAR);
}

// One member into the declaration text; 0 or a message id.
int Compiler380::ParseStructMember(char*& p, std::string& text, int unit)
{
    if (std::strncmp(p, "ALIGNED", 7) == 0 && !IsIdentChar(p[7])) {
        if (p[7] != ' ' && p[7] != '\t')
            return MSG_UNEXPECTED_CHAR;
        text += "ALIGNED ";
        p = SkipBlankChars(p + 7);
    }
    if (!IsIdentStart(*p))
        return MSG_MEMBER_TYPE_EXPECTED;
    char* typeEnd = const_cast<char*>(SkipIdent(p));
    if (typeEnd - p > 251)
        return MSG_TOO_LONG_NAME;
    text.append(p, typeEnd);
    // unit is the program unit that owns the structure, or negative if there is none and no calls
    // are to be recorded.
    if (unit >= 0) {
        // A member whose type is a unit's type (through aliases) is a call of that unit.
        std::string typeName(p, typeEnd);
        SymbolName* s = Lookup().FindName(typeName.c_str(), typeName.size(), 0, true);
        // Follows plain symbols whose whole definition is a single identifier, so an alias of an
        // alias still leads to the structure. The limit of 16 hops ends a chain that runs in a
        // circle.
        for (int hops = 0; s && s->GetKind() == SYMKIND_PLAIN && hops < 16; ++hops) {
            const char* d = SkipBlankChars(s->GetDefinition());
            const char* e = SkipIdent(d);
            if (e == d || *SkipBlankChars(e))
                break;
            typeName.assign(d, e);
            s = Lookup().FindName(typeName.c_str(), typeName.size(), 0, true);
        }
        if (s && s->GetKind() == SYMKIND_STRUCT) {
            const int called = PouCallTree().IndexOfPou(s->GetName(), true);
            if (called >= 0)
                PouCallTree().AddCall(unit, called, nullptr);
        }
    }
    p = typeEnd;
    std::string dims;
    auto copyBrackets = [&](std::string& out) -> int {
        // Copies successive bracket groups unchanged. A group must close before a semicolon or the
        // end of the line.
        while (*p == '[') {
            char* close = p;
            while (*close && *close != ']' && *close != ';' && *close != '\n')
                ++close;
            if (*close != ']')
                return MSG_UNEXPECTED_CHAR;
            out.append(p, close + 1);
            p = SkipBlankChars(close + 1);
        }
        return 0;
    };
    // Dimensions of the type must follow it directly; otherwise a blank has to separate type and
    // name.
    if (*p == '[') {
        if (int rc = copyBrackets(dims))
            return rc;
    } else if (*p != ' ' && *p != '\t') {
        return MSG_MEMBER_NAME_EXPECTED;
    }
    p = SkipBlankChars(p);
    if (!IsIdentStart(*p))
        return MSG_MEMBER_NAME_EXPECTED;
    char* nameEnd = const_cast<char*>(SkipIdent(p));
    const std::string name(p, nameEnd);
    p = SkipBlankChars(nameEnd);
    if (*p == '[') // dimensions after the name are stored before it
        if (int rc = copyBrackets(dims))
            return rc;
    // "BYTE[2] x[3]" and "BYTE[2][3] x" thus give the same text, with the type's own dimensions
    // first.
    text += dims + " " + name;
    // The caller reads the name back from the end of this list to define the member symbol.
    m_Declarations.m_StructMembers.push_back(name);
    return 0;
}

// Defines a structure from its text, "name member, member...", and returns the position behind it,
// or null on failure. The text is expanded in place, for which room gives the space available.
char* Compiler380::DefineStruct(char* text, int room, int unit)
{
    KvLookupTable& t = Lookup();
    // Once the member scope is open, an error exit has to close it, or later symbols would land in
    // it.
    auto fail = [&](int id, bool scopeOpen) -> char* {
        ReportMessageId(id);
        if (scopeOpen)
            t.CloseScope();
        return nullptr;
    };
    t.ExpandIndexExpressions(text, room);
    if (SubstituteLine(text, room, nullptr, false, false) == 0)
        return nullptr;
    char* p = SkipBlankChars(text);
    if (!IsIdentStart(*p))
        return fail(MSG_STRUCT_NAME_EXPECTED, false);
    char* nameEnd = const_cast<char*>(SkipIdent(p));
    const std::string name(p, nameEnd);
    if (t.FindName(name.c_str(), name.size(), 0, true))
        return fail(MSG_STRUCT_NAME_EXISTS, false);
    if (!(*nameEnd == 0 || *nameEnd == ' ' || *nameEnd == '\t' || *nameEnd == '\n' || *nameEnd == ';'))
        return fail(MSG_UNEXPECTED_CHAR, false);
    std::string decl = name + " ";
    // The members get a scope of their own, so different structures can use the same member names.
    const int memberScope = t.OpenScope();
    // The names for temporary and on-stack data count just while a program unit is open; calls
    // found in their members are then charged to that unit.
    const bool temp = m_nPouCurNodeId >= 0 && name == m_PouTempName;
    const bool onStack = m_nPouCurNodeId >= 0 && name == m_PouOnStackName;
    if (temp || onStack)
        unit = m_nPouCurNodeId;
    m_Declarations.m_StructMembers.clear();
    p = nameEnd;
    for (;;) {
        if (int rc = SkipToNextToken(p, false))
            return rc < 0 ? (t.CloseScope(), nullptr) : fail(rc, true);
        if (int rc = ParseStructMember(p, decl, unit))
            return fail(rc, true);
        char member[kLineSize];
        // A member symbol is defined as its own name followed by the structure's name.
        std::snprintf(member, sizeof member, "%s %s", m_Declarations.m_StructMembers.back().c_str(),
                      name.c_str());
        if (!t.Define(member, m_nCurFile, m_nCurLine, CurrentFileName(), 0, SYMKIND_MEMBER))
            return fail(t.GetLastMessage(), true);
        p = SkipBlankChars(p);
        if (*p != ',')
            break;
        decl += ",";
        ++p;
    }
    // The declaration grows with the number of members, so it gets a buffer of its own size
    // instead of a fixed line.
    std::vector<char> whole(decl.begin(), decl.end());
    whole.push_back(0);
    SymbolName* s = t.Define(whole.data(), m_nCurFile, m_nCurLine, CurrentFileName(), KvLookupTable::kGlobal,
                             SYMKIND_STRUCT);
    if (!s)
        return fail(t.GetLastMessage(), true);
    // Ties the global structure symbol to the scope that holds its members; the scope number must
    // be kept before the scope is closed.
    s->memberScope = memberScope;
    t.CloseScope();
    if (temp) {
        m_pPouTemp = s;
    } else if (onStack) {
        // The on-stack structure lies just below the flat address 0xFFF8.
        m_pPouOnStack = s;
        StructDescr layout(t, s);
        char prefix[32];
        // A structure of 24 bytes gives 0x9FF8 - 24 = 40928, hence the prefix " R40928~". The size
        // comes from the symbol just defined, so this cannot be done earlier.
        std::snprintf(prefix, sizeof prefix, " R%d~",
                      static_cast<int>(static_cast<std::uint16_t>(0xFFF8 - 0x6000 - layout.GetTypeSize())));
        m_PouOnStackPrefix = prefix;
    }
    // The structure is already in the table at this point; stray text behind it is reported and
    // turns the result into null.
    if (int rc = CheckLineEnd(p, MSG_UNKNOWN_OPERAND_2012)) {
        ReportMessageId(rc);
        return nullptr;
    }
    return p;
}
