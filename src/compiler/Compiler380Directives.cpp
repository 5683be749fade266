// The directive dispatcher, with the directives whose handlers this stage of the compiler has.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "KvLookupTable.h"
#include "LookupText.h"

#include <cstring>

bool MatchAndSkipKeyword(const char*& cursor, const char* keyword, bool wordEnd)
{
    const char* p = SkipBlankChars(cursor);
    size_t n = std::strlen(keyword);
    if (std::strncmp(p, keyword, n) != 0)
        return false;
    char c = p[n];
    if (wordEnd && !(c == 0 || c == ' ' || c == '\t' || c == '\n' || c == ';'))
        return false;
    cursor = p + n;
    return true;
}

int Compiler380::DirectiveDef(char* cursor)
{
    KvLookupTable& t = Lookup();
    const char* p = cursor;
    MatchAndSkipKeyword(p, "PUBLIC", true);
    char text[kLineSize];
    std::strncpy(text, SkipBlankChars(p), sizeof text - 1);
    text[sizeof text - 1] = 0;
    t.Define(text, m_nCurFile, m_nCurLine, CurrentFileName(), 0, SYMKIND_PLAIN);
    return t.GetLastMessage();
}

int Compiler380::DirectiveInclude(const char* cursor)
{
    char name[260];
    bool lib = false;
    ParseFileOperand(cursor, name, sizeof name, nullptr, &lib);
    if (!IsRepeatedPass() && IsFileCompiled(name))
        return MSG_FILE_COMPILED_TWICE;
    const bool includerLib = m_bCurrentLib;
    if (PushSourceFile(false) < 0)
        return MSG_TOO_MANY_INCLUDED_FILES;
    m_bCurrentLib = includerLib || lib;
    if (!OpenSourceFile(name))
        PopSourceFile(true); // reported; reading goes on in the including file
    return 0;
}

int Compiler380::DirectiveError(const char* cursor)
{
    ReportError(SkipBlankChars(cursor), m_nCurLine, 1, nullptr, nullptr);
    return 0;
}

const char* Compiler380::ProcessDirective(char* cursor, int /*room*/)
{
    if (*cursor != '#')
        return nullptr;
    char* w = cursor + 1;
    char* e = w;
    while ((*e >= 'A' && *e <= 'Z') || (*e >= 'a' && *e <= 'z') || *e == '_')
        ++e;
    if (!(*e == 0 || *e == ' ' || *e == '\t' || *e == '\n' || *e == ';' || *e == '\r'))
        return nullptr;
    std::string word(w, e);
    int rc = 0;
    if (word == "DEF")
        rc = DirectiveDef(e);
    else if (word == "LIBNAME")
        rc = 0;
    else if (word == "INCLUDE" || word == "USEFILE")
        rc = DirectiveInclude(e);
    else if (word == "MACRO")
        DefineMacro(e); // the definition reports its own messages
    else if (word == "OPTION" || word == "USEOPTION") {
        if (word == "USEOPTION")
            m_bNoHostSources = true;
        rc = ParseCpmOption(e, -1, m_CpmOptions, nullptr, nullptr, false);
    } else if (word == "CIRC")
        rc = CheckCircDirective(e);
    else if (word == "BOX" || word == "MNEMO" || word == "MNEMOEND" || word == "SCAN" || word == "SCANE")
        rc = 0;
    else if (word == "ERROR")
        rc = DirectiveError(e);
    else
        return nullptr;
    if (rc)
        ReportMessageId(rc);
    return e;
}
