// The directive dispatcher, with the directives whose handlers this stage of the compiler has.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "KvCompiledFiles.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/SymbolRecords.h"

#include <cstdio>
#include <cstring>

// Handles the source lines that begin with "#": the word after the sign selects a handler, which
// gets the text behind the word. ProcessDirective is the way in. Most handlers return 0 or a
// message number, which it reports in one place after the handler has run. ParseSrcFile and
// ParseSrcLine leave a source position in members that later trace items copy. DirectiveInclude
// moves the reader to another file, so the following lines come from there until that file is
// done.
bool MatchAndSkipKeyword(const char*& cursor, const char* keyword, bool wordEnd)
{
    const char* p = SkipBlankChars(cursor);
    size_t n = std::strlen(keyword);
    if (std::strncmp(p, keyword, n) != 0)
        return false;
    char c = p[n];
    // Without this test a symbol named PUBLICX would lose its first six letters and be defined as
    // X.
    if (wordEnd && !(c == 0 || c == ' ' || c == '\t' || c == '\n' || c == ';'))
        return false;
    // The caller's cursor moves on a full match alone, so after a failed try it still stands at
    // the text to parse.
    cursor = p + n;
    return true;
}

int Compiler380::DirectiveDef(char* cursor)
{
    KvLookupTable& t = Lookup();
    const char* p = cursor;
    const bool isPublic = MatchAndSkipKeyword(p, "PUBLIC", true);
    char text[kLineSize];
    // Longer text is cut to the buffer; strncpy then writes no terminator, hence the next line.
    std::strncpy(text, SkipBlankChars(p), sizeof text - 1);
    text[sizeof text - 1] = 0;
    SymbolName* s = t.Define(text, m_nCurFile, m_nCurLine, CurrentFileName(), 0, SYMKIND_PLAIN);
    // Taken before the lookup below, so the result is that of the definition.
    const int message = t.GetLastMessage();
    if (!s)
        s = t.FindSymbol(text, 0, false); // a redefinition still sets the flag of the symbol
    // A false flag is passed on too: repeating a #DEF without PUBLIC withdraws the symbol from the
    // public list.
    if (s)
        s->SetPublic(isPublic);
    return message;
}

int Compiler380::ParseSrcFile(const char* cursor)
{
    // The old position is dropped before the operand is checked, so a malformed directive leaves
    // none rather than a stale one.
    m_nSrcFile = -1;
    m_nSrcLine = -1;
    m_nColumn = 1;
    const char* p = SkipBlankChars(cursor);
    if (*p != '\'')
        return MSG_EXPECTED_QUOTE;
    const char* close = std::strchr(p + 1, '\'');
    if (!close)
        return MSG_EXPECTED_QUOTE;
    std::string name(p + 1, close);
    // Padding inside the quotes is not part of the name. A name that is empty or all blanks leaves
    // m_nSrcFile at -1 and is no error.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (!name.empty()) {
        KvCompiledFiles* files = GetTheCompiledFiles();
        int index = files ? files->IndexOf(name.c_str()) : -1;
        // A file already known keeps its index. A negative result of the registration is a negated
        // message number.
        if (index < 0) {
            index = RegisterCompiledFile(name.c_str());
            if (index < 0)
                return -index;
        }
        m_nSrcFile = index;
    }
    return CheckLineEnd(close + 1, MSG_UNEXPECTED_CHAR);
}

int Compiler380::ParseSrcLine(const char* cursor)
{
    m_nSrcLine = -1;
    m_nColumn = 1;
    const char* p = SkipBlankChars(cursor);
    auto number = [&p]() {
        long v = 0;
        if (*p < '0' || *p > '9')
            return 0L;
        // The bound is tested before each digit, so the value ends at 999999999 at most and fits
        // an int. Digits beyond that stay unread and are left to CheckLineEnd.
        while (*p >= '0' && *p <= '9' && v < 100000000)
            v = v * 10 + (*p++ - '0');
        return v;
    };
    long line = number();
    if (line == 0)
        return MSG_LINE_NUMBER_EXPECTED;
    // Stored before the column is read, so a bad column still leaves the line set, with column 1.
    m_nSrcLine = static_cast<int>(line);
    p = SkipBlankChars(p);
    if (*p == ',') {
        p = SkipBlankChars(p + 1);
        long column = number();
        if (column == 0)
            return MSG_COLUMN_NUMBER_EXPECTED;
        m_nColumn = static_cast<int>(column);
    }
    // In a unit whose start is recorded, the next trace item is the first code of its body.
    if (m_nPouCurNodeId >= 0) {
        const KvPouNodeObject* node = PouCallTree().At(m_nPouCurNodeId);
        // Once the unit's code start is recorded, later #SRCLINE lines in it leave the flag alone.
        if (node && node->m_ptiStart != 0 && node->m_ptiCodeStart == 0)
            m_bPouCodeStartPending = true;
    }
    return CheckLineEnd(p, MSG_UNEXPECTED_CHAR);
}

int Compiler380::DirectiveInclude(const char* cursor)
{
    // Listed before the file changes, while the line number and text are still those of the
    // including file. m_bLineListed keeps CompileSourceLines from listing the line again.
    if (m_pListing && !m_bCryptedSection) {
        std::fprintf(m_pListing, "%6d  %s\n", m_nCurLine, m_RawLine);
        m_bLineListed = true;
    }
    char name[260];
    bool lib = false;
    ParseFileOperand(cursor, name, sizeof name, nullptr, &lib);
    const std::string path = FindSourcePath(name); // found once: the search is the dearest part
    if (!IsRepeatedPass() && IsFileCompiled(path))
        return MSG_FILE_COMPILED_TWICE;
    const bool includerLib = m_bCurrentLib;
    if (PushSourceFile(false) < 0)
        return MSG_TOO_MANY_INCLUDED_FILES;
    // Library status is inherited: a file included from a library counts as library source even
    // when its own operand does not say so.
    m_bCurrentLib = includerLib || lib;
    if (!OpenSourcePath(path))
        PopSourceFile(true); // reported; reading goes on in the including file
    return 0;
}

int Compiler380::DirectiveError(const char* cursor)
{
    ClassifyMessage(SkipBlankChars(cursor));
    ReportError(SkipBlankChars(cursor), m_nCurLine, 1, nullptr, nullptr);
    // The text itself was the message; a nonzero result would make ProcessDirective report another
    // one.
    return 0;
}

// Returns the position after the word when the directive was taken, or nullptr to have the caller
// compile the line as an instruction. room counts the characters from cursor to the end of the
// line buffer; "#UNIT" with a room of 500 passes 495 on.
const char* Compiler380::ProcessDirective(char* cursor, int room)
{
    if (*cursor != '#')
        return nullptr;
    char* w = cursor + 1;
    char* e = w;
    while ((*e >= 'A' && *e <= 'Z') || (*e >= 'a' && *e <= 'z') || *e == '_')
        ++e;
    // "#DEF1" stops at the digit and is therefore no directive.
    if (!(*e == 0 || *e == ' ' || *e == '\t' || *e == '\n' || *e == ';' || *e == '\r'))
        return nullptr;
    // The comparisons are case-sensitive: "#def" is read as a word but matches no branch.
    const std::string word(w, e);
    const bool large = IsLargeCpmType(m_CpmOptions.type);
    int rc = 0;
    // What a library needs of its source goes into a library build's source text; a unit's lines
    // from "#POU" to "#ENDPOU".
    const bool echo = word == "DEF" || word == "LABEL" || word == "STRUCT" || word == "REG" || word == "REM" ||
                      word == "TABLE" || word == "DATA" || word == "USI";
    if (echo) {
        // Raised until the handler is done. The line is echoed first, since handlers receive it as
        // writable text.
        ++m_nEchoDepth;
        EchoLibraryLine(cursor, echoDirective);
    } else if (word == "POU") {
        EchoLibraryLine(cursor, echoUnitStart);
        m_bEchoUnit = true;
    } else if (word == "ENDPOU") {
        // Echoed while the unit is still open, so the closing line goes along; an #ENDPOU without
        // an open unit is not echoed.
        if (m_bEchoUnit)
            EchoLibraryLine(cursor, echoLine);
        m_bEchoUnit = false;
    }
    // In the order of comparison.
    if (word == "DEF")
        rc = DirectiveDef(e);
    else if (word == "SRCFILE")
        rc = ParseSrcFile(e);
    else if (word == "SRCLINE")
        rc = ParseSrcLine(e);
    else if (word == "LIBNAME")
        rc = 0;
    else if (word == "INCLUDE" || word == "USEFILE")
        rc = DirectiveInclude(e);
    else if (word == "LABEL")
        rc = DeclareLabels(e);
    else if (word == "STRUCT")
        DefineStruct(e, room - static_cast<int>(e - cursor), -1); // reports its own messages
    else if (word == "DEFPOU")
        rc = DefinePouType(e, room - static_cast<int>(e - cursor));
    else if (word == "REG" || word == "REM")
        rc = DeclareRegisters(e, word == "REM");
    else if (word == "TABLE")
        rc = DeclareAreaData(e, 'T', nullptr);
    else if (word == "DATA")
        rc = DeclareAreaData(e, 'D', nullptr);
    else if (word == "MEMO")
        rc = m_bMemoTablesSupported ? DirectiveMemo(e) : MSG_UNSUPPORTED_CPM_TYPE;
    else if (word == "MACRO")
        DefineMacro(e); // the definition reports its own messages
    else if (word == "POU")
        rc = PouDirective(e);
    else if (word == "ENDPOU")
        rc = PouDirective(nullptr);
    else if (word == "UNIT" && large)
        rc = MSG_UNIT_NOT_FOR_LARGE;
    else if (word == "MODULE" && !large)
        rc = MSG_MODULE_ONLY_FOR_LARGE;
    else if (word == "MODULE")
        rc = DirectiveModule(e);
    else if (word == "UNIT")
        rc = DirectiveUnit(e, room - static_cast<int>(e - cursor));
    else if (word == "OPTION" || word == "USEOPTION") {
        // Both words parse the option alike; USEOPTION also sets this flag.
        if (word == "USEOPTION")
            m_bNoHostSources = true;
        rc = ParseCpmOption(e, -1, m_CpmOptions, nullptr, nullptr, false);
    } else if (word == "USELIB")
        rc = DirectiveUseLib(e);
    else if (word == "ENDLIBS")
        rc = large ? IncludeCommonLibraryHeader() : 0;
    else if (word == "USI")
        rc = ProcessUsiDirective(e);
    else if (word == "CIRC")
        rc = CheckCircDirective(e);
    else if (word == "BOX" || word == "MNEMO" || word == "MNEMOEND" || word == "SCAN" || word == "SCANE")
        rc = 0;
    else if (word == "PAGE")
        ListText("\f");
    else if (word == "ERROR")
        rc = DirectiveError(e);
    else if (word == "DEBUG" || word == "DEBUG_LEFT")
        rc = DirectiveDebug(word == "DEBUG_LEFT");
    else
        return nullptr;
    // Each echo word has a branch above, so the nullptr return cannot leave the depth raised. A
    // new echo word needs a branch too.
    if (echo)
        --m_nEchoDepth;
    if (rc)
        ReportMessageId(rc);
    // Also returned after a reported error, so that the line is not compiled as an instruction as
    // well.
    return e;
}
