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
#include <string>

namespace {

enum : int {
    MSG_ABSOLUTE_COLLIDES = 2123,
    MSG_REMANENT_ZONE_CLASH = 2131,
    MSG_REMANENT_ZONE_RESIZED = 2132,
};

} // namespace

bool Compiler380::NoteLineAbsoluteOperand(const char* line, ParsedAbsOperand& operand) {
    operand = ParsedAbsOperand{};
    // Instruction lines are indented; the line is looked at from its first word.
    const char* p = SkipBlankChars(line);
    if (!p || !((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_'))
        return false;
    const char* end = SkipIdent(p);
    KvLookupTable& t = Lookup();
    const SymbolName* s = t.FindName(p, static_cast<size_t>(end - p), 0, true);
    if (!s)
        return ParseAbsoluteOperand(SkipReservedWords(end), &operand);
    if (s->GetKind() != SYMKIND_MACRO)
        return false;
    // A macro call: its absolute arguments are recorded at once.
    const char* q = SkipBlankChars(end);
    if (*q != '(')
        return false;
    while (*q == '(' || *q == ',') {
        ParsedAbsOperand argument;
        if (ParseAbsoluteOperand(SkipBlankChars(q + 1), &argument)) {
            if (!t.AddAbsOperandUse(argument, m_nCurFile, m_nCurLine, 0))
                ReportMessageId(t.GetLastMessage());
            else if (argument.area == 'R')
                NoteAbsoluteRegister(argument.address, argument.bit, argument.width);
        }
        q = FindUnquoted(q + 1, ',', ")");
        if (!q)
            break;
    }
    return false;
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
    const bool collides = m_RegNotes.Collides(address, size);
    if (collides)
        ReportMessageId(MSG_ABSOLUTE_COLLIDES);
    m_RegNotes.AddNote(address, bit, address + std::max(size, 1) - 1, collides ? 1 : 0, width, size, 1,
                       SymbolPosition{-1, -1}, 0);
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
