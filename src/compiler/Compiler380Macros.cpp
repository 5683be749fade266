// Macro definitions and calls, the CIRC check and the option keywords.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Stores macro definitions, prepares their calls and reads the option keywords. DefineMacro keeps
// a macro as its parameter list, a zero and the body lines in one definition text; ExpandMacro
// relies on that layout when it opens a scope, defines the parameters in it as plain symbols and
// points the scope at the body. ParseCpmOption serves both the compiler and project settings, and
// in the compiler it also defines symbols and changes the system block.
bool AtLineEnd(const char* p)
{
    p = SkipBlankChars(p);
    return *p == 0 || *p == ';' || *p == '\n';
}

} // namespace

// Reads on from the "#MACRO" line through "#ENDM" and returns 0 or a message number. The text
// after the name must start with the parameter list, even if that is empty.
int Compiler380::DefineMacro(const char* text)
{
    KvLookupTable& t = Lookup();
    char name[kLineSize];
    std::strncpy(name, SkipBlankChars(text), sizeof name - 1);
    name[sizeof name - 1] = 0;
    SymbolName* macro = t.Define(name, m_nCurFile, m_nCurLine, CurrentFileName(), KvLookupTable::kGlobal,
                                 SYMKIND_MACRO);
    // Define can leave a message even when it returns a symbol, so the message and the symbol are
    // checked separately.
    if (int left = t.GetLastMessage())
        ReportMessageId(left);
    if (!macro)
        return 0;
    auto append = [&](const char* piece) {
        if (!t.AppendToDefinition(macro, piece, false)) {
            ReportMessageId(MSG_MACRO_TABLE_MEMORY);
            return false;
        }
        return true;
    };
    // An error in the parameter list gives up before the body is read, so the missing "#ENDM" is
    // reported along with the cause.
    auto endWith = [&](int id) {
        ReportMessageId(id);
        ReportMessageId(MSG_EXPECTED_ENDM);
        return id;
    };

    const char* p = SkipBlankChars(SkipIdent(SkipBlankChars(text)));
    if (*p != '(')
        return ReportMessageId(MSG_EXPECT_OPEN_PAREN);
    if (!append("("))
        return MSG_MACRO_TABLE_MEMORY;
    ++p;
    char line[kLineSize];
    for (;;) {
        p = SkipBlankChars(p);
        const char* e = SkipIdent(p);
        if (e != p) {
            // Names are stored without the blanks around them, so "( A , B )" becomes "(A,B)", the
            // form ExpandMacro steps through.
            std::string param(p, e);
            if (!append(param.c_str()))
                return MSG_MACRO_TABLE_MEMORY;
        }
        p = SkipBlankChars(e);
        if (*p == ')')
            break;
        if (*p != ',')
            return endWith(MSG_EXPECT_CLOSE_PAREN);
        if (!append(","))
            return MSG_MACRO_TABLE_MEMORY;
        ++p;
        if (AtLineEnd(p)) { // the list goes on in the next line
            if (ReadNextLine(line, sizeof line) || !IsCompiling())
                return endWith(MSG_EXPECT_CLOSE_PAREN);
            std::strcpy(m_ContLine, line);
            p = m_ContLine;
        }
    }
    // The empty piece closes the parameter list: ExpandMacro looks for the body one byte behind
    // the list's terminating zero.
    if (!append(")") || !append(""))
        return MSG_MACRO_TABLE_MEMORY;
    if (!AtLineEnd(p + 1))
        return endWith(MSG_UNKNOWN_OPERAND_2012);

    for (;;) {
        if (ReadNextLine(line, sizeof line) || (!IsCompiling() && line[0] == 0))
            return ReportMessageId(MSG_EXPECTED_ENDM);
        const char* q = SkipBlankChars(line);
        // The check of the next character keeps a longer word such as "#ENDMX" from ending the
        // body.
        if (std::strncmp(q, "#ENDM", 5) == 0 && !IsIdentChar(q[5])) {
            if (!AtLineEnd(q + 5))
                ReportMessageId(MSG_UNEXPECTED_CHAR);
            return 0;
        }
        if (std::strncmp(q, "#MACRO", 6) == 0 && !IsIdentChar(q[6]))
            return ReportMessageId(MSG_MACRO_NOT_ALLOWED);
        std::string stored = line;
        // The line break keeps the body lines apart in the one stored text.
        stored += '\n';
        if (!append(stored.c_str()))
            return MSG_MACRO_TABLE_MEMORY;
    }
}

// Returns the macro with a new scope open and ready for its body, or null. Each failure after
// OpenScope closes the scope again, so the caller finds one more scope only on success.
SymbolName* Compiler380::ExpandMacro(const char* text)
{
    KvLookupTable& t = Lookup();
    const char* p = SkipBlankChars(text);
    SymbolName* macro = IsIdentStart(*p) ? t.FindName(p, static_cast<size_t>(SkipIdent(p) - p), 0, true) : nullptr;
    if (!macro || macro->GetKind() != SYMKIND_MACRO) {
        ReportMessageId(MSG_UNKNOWN_MACRO);
        return nullptr;
    }
    t.AddSymbolXref(macro, m_nCurFile, m_nCurLine, false);
    p = SkipBlankChars(SkipIdent(p));
    if (*p != '(') {
        ReportMessageId(MSG_EXPECT_OPEN_PAREN);
        return nullptr;
    }
    ++p;
    // The call's text may be the line buffer that continuation lines reuse: work on a copy.
    std::string callText = p;
    const char* a = callText.c_str();
    std::string contText;
    t.OpenScope();
    auto fail = [&](int first, int second) -> SymbolName* {
        ReportMessageId(first);
        if (second)
            ReportMessageId(second);
        t.CloseScope();
        return nullptr;
    };
    // A copy: defining the parameters may grow the text store the definition lies in.
    const std::string paramText = macro->GetDefinition(); // "(A,B)"
    const char* params = paramText.c_str();
    const char* q = params + 1;
    for (;;) {
        const char* pe = q;
        while (*pe && *pe != ',' && *pe != ')')
            ++pe;
        // An empty list "()" is recognised by the closing bracket directly after the opening one;
        // the call must then be empty too.
        bool noParams = (*q == ')' && q == params + 1);
        a = SkipBlankChars(a);
        if (!noParams && AtLineEnd(a)) { // the arguments go on in the next line
            char line[kLineSize];
            if (ReadNextLine(line, sizeof line) || !IsCompiling())
                return fail(MSG_EXPECT_CLOSE_PAREN, 0);
            // A failed substitution ends the call without a message from here, unlike the cases
            // that go through fail.
            if (SubstituteLine(line, sizeof line) == 0) {
                t.CloseScope();
                return nullptr;
            }
            // The line buffer ends with this block while the argument pointer lives on, so the
            // text moves to a string that outlasts it.
            contText = line;
            a = SkipBlankChars(contText.c_str());
        }
        if (noParams) {
            if (*a == ')')
                break;
            return fail(MSG_UNMATCHING_MACRO_PARAMETERS, MSG_EXPECT_CLOSE_PAREN);
        }
        const char* ae = a;
        // The first comma or closing bracket ends an argument; inner brackets are not counted, so
        // F(1,2) is taken as two pieces.
        while (*ae && *ae != ',' && *ae != ')' && *ae != ';')
            ++ae;
        if (*ae != ',' && *ae != ')')
            return fail(MSG_EXPECT_CLOSE_PAREN, 0);
        // An empty argument is accepted for the last parameter, but not while more parameters
        // follow.
        if (*a == ')' && *pe == ',')
            return fail(MSG_UNMATCHING_MACRO_PARAMETERS, MSG_UNEXPECTED_CHAR);
        const char* argEnd = ae;
        while (argEnd > a && (argEnd[-1] == ' ' || argEnd[-1] == '\t'))
            --argEnd;
        // Define takes name and text in one string. For parameters (A,B) and the call (1, 2) this
        // gives "A 1" and "B 2". The limit of 126 characters covers name, blank and argument
        // together.
        std::string def(q, pe);
        def += ' ';
        def.append(a, argEnd);
        if (def.size() > 126)
            return fail(MSG_LINE_TOO_LONG, 0);
        std::vector<char> buf(def.begin(), def.end());
        buf.push_back(0);
        SymbolName* s = t.Define(buf.data(), m_nCurFile, m_nCurLine, CurrentFileName(), 0, SYMKIND_PLAIN);
        if (!s) {
            int id = t.GetLastMessage();
            return fail(id ? id : MSG_MACRO_TABLE_MEMORY, 0);
        }
        // List and call must step on together and close together; if just one of them ends, the
        // numbers of parameters differ.
        if (*pe == ',' && *ae == ',') {
            q = pe + 1;
            a = ae + 1;
            continue;
        }
        if (*pe == ')' && *ae == ')') {
            a = ae;
            break;
        }
        if (*pe == ',') // the call ends first
            return fail(MSG_UNMATCHING_MACRO_PARAMETERS, MSG_UNEXPECTED_CHAR);
        return fail(MSG_UNMATCHING_MACRO_PARAMETERS, MSG_EXPECT_CLOSE_PAREN);
    }
    if (!AtLineEnd(a + 1))
        return fail(MSG_UNKNOWN_OPERAND_2012, 0);
    SymbolTable* scope = t.GetScope(t.GetCurrentScope());
    // The definition is fetched again, because the parameters defined since may have moved the
    // text store.
    const char* def = macro->GetDefinition();
    scope->m_bodyPosition = macro->name + macro->definition + static_cast<int>(std::strlen(def)) + 1;
    scope->m_macro = macro;
    scope->m_expansionStarted = false;
    return macro;
}

// The name runs up to the first blank, control character or end of text. 31 characters pass, 32 do
// not. The unsigned comparison counts characters above 127 as part of the name.
int Compiler380::CheckCircDirective(const char* text)
{
    const char* p = SkipBlankChars(text);
    const char* e = p;
    while (static_cast<unsigned char>(*e) >= '!')
        ++e;
    return (e - p) >= 32 ? MSG_TOO_LONG_NAME : 0;
}

int Compiler380::DefinePlcTypeSymbol()
{
    KvLookupTable& t = Lookup();
    char digit = static_cast<char>('0' + (m_nCompiledCpmType & 7));
    if (SymbolName* s = t.FindName("_PLCTYPE_", KvLookupTable::kGlobal, false)) {
        // An existing symbol is changed in place. That works because old and new value are a
        // single digit, so the text keeps its length.
        char* d = const_cast<char*>(s->GetDefinition());
        if (*d)
            d[0] = digit;
        return 0;
    }
    char text[] = "_PLCTYPE_ 0";
    text[sizeof text - 2] = digit;
    if (!t.Define(text, m_nCurFile, 0, CurrentFileName(), KvLookupTable::kGlobal, SYMKIND_PLAIN))
        return ReportMessageId(MSG_CANNOT_DEFINE_PLCTYPE);
    return 0;
}

// Returns 0 or a message number. A negative length takes the whole text. In project mode the
// result goes to options, or to index and value for __KONST; symbols and the system block stay
// untouched.
int Compiler380::ParseCpmOption(const char* text, int length, CpmOptions& options, int* index, int* value,
                                bool projectMode)
{
    char line[kLineSize];
    size_t n = std::strlen(text);
    if (length >= 0 && static_cast<size_t>(length) < n)
        n = static_cast<size_t>(length);
    if (n > sizeof line - 1)
        n = sizeof line - 1;
    std::memcpy(line, text, n);
    line[n] = 0;
    if (!projectMode && IsCompiling() && SubstituteLine(line, sizeof line, nullptr, true, true) == 0)
        return Lookup().GetLastMessage();

    const char* p = SkipBlankChars(line);
    char keyword[16];
    int k = 0;
    // Fifteen letters are enough for the longest keyword, AUTOSUMMERTIME with 14. A digit or
    // bracket ends the word, which leaves the index of __KONST to be read next.
    while (k < 15 && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_'))
        keyword[k++] = *p++;
    keyword[k] = 0;

    auto eval = [](const char* at, DWORD& v, const char*& end) {
        int len = 0;
        bool stop = false;
        int rc = EvaluateIntExpression(at, &len, &v, &stop);
        end = at + len;
        return rc;
    };
    DWORD konstIndex = 0;
    if (strcasecmp(keyword, "__KONST") == 0) {
        const char* end = p;
        const char* at = SkipBlankChars(p);
        bool bracket = *at == '[';
        if (bracket) {
            const char* close = std::strchr(at, ']');
            if (!close)
                return MSG_UNEXPECTED_CHAR;
            // The index is evaluated from a copy that ends before the bracket, so the expression
            // cannot run on into the rest of the line.
            std::string inner(at + 1, close);
            if (int rc = eval(inner.c_str(), konstIndex, end))
                return rc;
            end = close + 1;
        } else if (int rc = eval(at, konstIndex, end)) {
            return rc;
        }
        p = end;
    }
    p = SkipBlankChars(p);
    if (*p != '=')
        return MSG_EXPECTED_EQUALS;
    DWORD raw = 0;
    const char* end = nullptr;
    if (int rc = eval(p + 1, raw, end))
        return rc;
    // Read as signed, so that -1 fails the range checks as a negative number.
    const std::int64_t v = static_cast<std::int32_t>(raw);
    const int type = projectMode ? options.type : m_nCompiledCpmType;
    auto inRange = [&](std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; };
    auto lineEnd = [&]() { return CheckLineEnd(end, MSG_UNEXPECTED_CHAR); };
    auto is = [&](const char* w) { return strcasecmp(keyword, w) == 0; };

    struct Simple {
        const char* word;
        std::int64_t lo, hi;
        std::int32_t CpmOptions::*field;
        int divisor;
    };
    // The TIME forms fill the same fields as the short ones in steps of ten: ALARMTIME = 2550
    // stores 255, like ALARM = 255, and 105 is cut to 10.
    static const Simple kSimple[] = {
        {"BLOCKOUT", 0, 2, &CpmOptions::outputBlocking, 1},  {"ENABLERUN", 0, 2, &CpmOptions::runEnabling, 1},
        {"ALARM", 10, 255, &CpmOptions::firstAlarm, 1},      {"ALARMTIME", 100, 2550, &CpmOptions::firstAlarm, 10},
        {"MAXCYCLE", 10, 255, &CpmOptions::maxCycle, 1},     {"MAXCYCLETIME", 100, 2550, &CpmOptions::maxCycle, 10},
        {"PLCSTART", 0, 1, &CpmOptions::startMode, 1},       {"PROTTABLE", 0, 1, &CpmOptions::protectedTables, 1},
    };
    for (const Simple& s : kSimple) {
        if (!is(s.word))
            continue;
        if (!inRange(s.lo, s.hi))
            return MSG_PARAMETER_OUT_OF_RANGE;
        if (int rc = lineEnd())
            return rc;
        // Written after the range and the line end have passed, so a faulty line leaves the option
        // as it was.
        options.*s.field = static_cast<std::int32_t>(v / s.divisor);
        return 0;
    }
    if (is("CPM")) {
        if (!inRange(0, 7))
            return MSG_UNKNOWN_CPM_TYPE;
        if (int rc = lineEnd())
            return rc;
        if (projectMode) {
            options.type = static_cast<std::int32_t>(v);
            return 0;
        }
        // SetCpmType answers with the type really set. That one is kept even if it differs from
        // the requested one, which is then reported.
        int answer = SetCpmType(static_cast<int>(v));
        options.type = answer;
        m_nCompiledCpmType = answer;
        if (answer != v)
            return MSG_UNSUPPORTED_CPM_TYPE;
        return DefinePlcTypeSymbol();
    }
    if (is("REMZONE")) {
        // The limit is that of the type in force when this line is read.
        if (!inRange(0, GetRemanentZoneLimit(type)))
            return MSG_PARAMETER_OUT_OF_RANGE;
        if (int rc = lineEnd())
            return rc;
        options.remanentZone = static_cast<std::int32_t>(v);
        if (!projectMode && IsCompiling()) {
            KvLookupTable& t = Lookup();
            // While compiling, the zone may be given once; an existing symbol is answered with a
            // message.
            if (t.FindName("_REMANZONE_", KvLookupTable::kGlobal, false))
                return MSG_CANNOT_DEFINE_REMANZONE;
            char def[64];
            std::snprintf(def, sizeof def, "_REMANZONE_ %lld", static_cast<long long>(v));
            if (!t.Define(def, m_nCurFile, m_nCurLine, CurrentFileName(), KvLookupTable::kGlobal, SYMKIND_PLAIN))
                return MSG_CANNOT_DEFINE_SYMBOL;
        }
        return 0;
    }
    if (is("AUTOSUMMERTIME")) {
        if (!inRange(0, 1))
            return MSG_PARAMETER_OUT_OF_RANGE;
        if (int rc = lineEnd())
            return rc;
        if (!IsLargeCpmType(type))
            return MSG_OPTION_NOT_FOR_TYPE;
        options.autoSummerTime = static_cast<std::int32_t>(v);
        // Byte 22 carries this option, so the block must be at least 23 bytes long to include it.
        if (!projectMode && m_nSystemBlockLength < 23)
            m_nSystemBlockLength = 23;
        return 0;
    }
    if (is("__KONST")) {
        // Bytes 0 to 19 are filled by the linker's own methods and are not open to constants.
        if (konstIndex < 20 || konstIndex > 255)
            return MSG_PARAMETER_OUT_OF_RANGE;
        if (int rc = lineEnd())
            return rc;
        if (projectMode) {
            if (index)
                *index = static_cast<int>(konstIndex);
            if (value)
                *value = static_cast<int>(raw);
            return 0;
        }
        // The low byte is stored, so 300 becomes 44. An index of 40 stretches the block to 41
        // bytes; a longer block is never shortened.
        m_SystemBlock[konstIndex] = static_cast<std::uint8_t>(raw & 0xFF);
        if (m_nSystemBlockLength < static_cast<int>(konstIndex) + 1)
            m_nSystemBlockLength = static_cast<int>(konstIndex) + 1;
        return 0;
    }
    return MSG_UNKNOWN_OPTION;
}
