// Register use seen by the compile driver: absolute operands written in the code (their uses and
// the collision warning) and the sizing of the remanent zone after a compile.
#include "Compiler380.h"

#include "CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/SymbolRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum : int {
    MSG_ABSOLUTE_COLLIDES = 2123,
    MSG_REMANENT_ZONE_CLASH = 2131,
    MSG_REMANENT_ZONE_RESIZED = 2132,
};

using LineWordMemo = Compiler380::LineWordMemo;

// The symbol a line's first word names, remembered in `words` while the table's stamp stays `wordsStamp`.
template <size_t N>
const SymbolName* FindLineWord(std::array<LineWordMemo, N>& words, NameStamp& wordsStamp, KvLookupTable& table,
                               const char* word, size_t length)
{
    if (length == 0 || length > sizeof LineWordMemo::word)
        return table.FindName(word, length, 0, true);
    if (const NameStamp stamp = table.GetNameStamp(); !(stamp == wordsStamp)) {
        for (LineWordMemo& m : words)
            m.length = 0;
        wordsStamp = stamp;
    }
    // The set by length, first and last character; two ways a set: the word last missed goes first,
    // the one before it second.
    const std::uint32_t h = static_cast<std::uint32_t>(length) << 16 |
                            std::uint32_t(static_cast<unsigned char>(word[0])) << 8 |
                            static_cast<unsigned char>(word[length - 1]);
    static_assert(N == 32);
    LineWordMemo* set = &words[((h * 0x9E3779B1u) >> 28) * 2];
    for (int way = 0; way < 2; ++way) {
        const LineWordMemo& m = set[way];
        if (m.length != length)
            continue;
        size_t i = 0;
        while (i < length && m.word[i] == word[i])
            ++i;
        if (i == length)
            return m.symbol;
    }
    const SymbolName* s = table.FindName(word, length, 0, true);
    set[1] = set[0];
    LineWordMemo& m = set[0];
    m.symbol = s;
    m.length = static_cast<std::uint8_t>(length);
    for (size_t i = 0; i < length; ++i)
        m.word[i] = word[i];
    return s;
}

} // namespace

bool Compiler380::NoteLineAbsoluteOperand(const char* line, ParsedAbsOperand& operand) {
    operand = ParsedAbsOperand{};
    // Instruction lines are indented; the line is looked at from its first word.
    const char* p = SkipBlankChars(line);
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_'))
        return false;
    const char* end = SkipIdent(p);
    KvLookupTable& t = Lookup();
    const char* q = SkipBlankChars(end);
    if (*q != '(') {
        // No macro call: the operand counts when it is absolute and the first word names nothing,
        // so the word is looked up only behind an absolute operand.
        if (!ParseAbsoluteOperand(SkipReservedWords(q), &operand))
            return false;
        if (!FindLineWord(m_LineWords, m_LineWordStamp, t, p, static_cast<size_t>(end - p)))
            return true;
        operand = ParsedAbsOperand{};
        return false;
    }
    // An operand cannot start with "(": only a macro call counts.
    const SymbolName* s = FindLineWord(m_LineWords, m_LineWordStamp, t, p, static_cast<size_t>(end - p));
    if (!s || s->GetKind() != SYMKIND_MACRO)
        return false;
    // A macro call: its absolute arguments are recorded at once.
    while (*q == '(' || *q == ',') {
        ParsedAbsOperand argument;
        if (ParseAbsoluteOperand(SkipBlankChars(q + 1), &argument))
            NoteAbsoluteOperandUse(argument);
        q = FindUnquoted(q + 1, ',', ")");
        if (!q)
            break;
    }
    return false;
}

void Compiler380::NoteAbsoluteOperandUse(const ParsedAbsOperand& operand)
{
    KvLookupTable& t = Lookup();
    if (!t.AddAbsOperandUse(operand, m_nCurFile, m_nCurLine, 0))
        ReportMessageId(t.GetLastMessage());
    else if (operand.area == 'R')
        NoteAbsoluteRegister(operand.address, operand.bit, operand.width);
}

void Compiler380::NoteAbsoluteRegister(int address, int bit, char width) {
    int size;
    switch (width) {
    case 0:
        size = bit == 255 ? 1 : 0;
        break;
    case 'F':
    case 'L':
        size = 4;
        break;
    case 'W':
        size = 2;
        break;
    default:
        size = 8;
        break;
    }
    const bool collides = m_RegNotes.HasDeclared() && m_RegNotes.Collides(address, size);
    if (collides)
        ReportMessageId(MSG_ABSOLUTE_COLLIDES);
    // An operand's address and bit are those of a parsed operand: the note is always of the short kind.
    m_RegNotes.AddAbsoluteNote(address, bit, width, size, collides);
}

void Compiler380::SizeRemanentZone() {
    const int needed = std::max(m_nRemanentNeeded, static_cast<int>(m_ReservedRegs[1].GetEnd()));
    const int length = m_CpmOptions.remanentZone;
    if (length < needed) {
        std::string text = GetMsgStr(MSG_REMANENT_ZONE_CLASH);
        const size_t at = text.find("%d");
        if (at != std::string::npos)
            text.replace(at, 2, std::to_string(needed));
        ClassifyMessage(text.c_str());
        ReportError(text.c_str(), 0, 1, nullptr, nullptr);
    }
    const bool resize = (m_nRemZoneMode == 2 && needed != length) || (m_nRemZoneMode == 1 && length < needed);
    if (resize && !IsRepeatedPass()) {
        SetState(stRecompile);
        m_CpmOptions.remanentZone = needed;
        ReportMessageId(MSG_REMANENT_ZONE_RESIZED, 0, 1);
    }
}
