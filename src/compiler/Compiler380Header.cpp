// The "#PROGRAM" line and the system prelude read from the system definitions file.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"

#include <cstring>

namespace {

// Reads the start of a program: the "#PROGRAM" line with its name and optional version, then the
// system definitions file, whose directives run before the program's next line is read. The name
// goes into the identification block and, as a symbol, into the global scope ahead of those
// definitions. The result is 0 or a message number, which ReadProgramHeaderUnlisted reports.
constexpr const char* kSystemDefinitions = "$(KORVEL)\\tARN.SYS";

bool IsNameChar(char c) { return IsIdentChar(c) || (static_cast<unsigned char>(c) & 0x80) != 0; }

} // namespace

int Compiler380::ParseProgramHeader(char* line, int size)
{
    KvLookupTable& t = Lookup();
    // The first line that is neither empty nor a comment.
    const char* p = nullptr;
    for (;;) {
        // A last line that still holds text is examined even though reading has ended.
        if (ReadNextLine(line, size) || (!IsCompiling() && line[0] == 0))
            return MSG_EXPECTED_PROGRAM;
        p = SkipBlankChars(line);
        if (*p && *p != ';')
            break;
    }
    if (std::strncmp(p, "#PROGRAM", 8) != 0 || (p[8] != ' ' && p[8] != '\t'))
        return MSG_EXPECTED_PROGRAM;
    p = SkipBlankChars(p + 8);

    std::string name;
    while (IsNameChar(*p) || (*p == '$' && name.size() < 16)) {
        // Sixteen characters are kept and the rest skipped, so the copy below stays within its
        // field.
        if (name.size() < 16)
            name += *p;
        ++p;
    }
    while (IsNameChar(*p) || *p == '$')
        ++p;
    // Clearing first pads a short name with zeros: the name takes bytes 0 to 15, the version 17 to
    // 19.
    std::fill(m_IdBlock.begin(), m_IdBlock.begin() + 20, 0);
    std::memcpy(m_IdBlock.data(), name.data(), name.size());

    // A program MAIN is defined as "_PROGNAME_ _MAIN".
    std::string def = "_PROGNAME_ _" + name;
    std::vector<char> buf(def.begin(), def.end());
    buf.push_back(0);
    t.Define(buf.data(), m_nCurFile, m_nCurLine, CurrentFileName(), KvLookupTable::kGlobal, SYMKIND_PLAIN);
    if (m_bIecProject) {
        char iec[] = "_IECCONTEXT_ 1";
        t.Define(iec, m_nCurFile, m_nCurLine, CurrentFileName(), KvLookupTable::kGlobal, SYMKIND_PLAIN);
        if (m_bBuildingLibrary) {
            char lib[] = "_BUILDING_LIBRARY_ 1";
            t.Define(lib, m_nCurFile, m_nCurLine, CurrentFileName(), KvLookupTable::kGlobal, SYMKIND_PLAIN);
        }
    }

    p = SkipBlankChars(p);
    if (*p == ',') {
        p = SkipBlankChars(p + 1);
        if (*p == 'V')
            ++p;
        // ",V1.2" stores the characters "1", "." and "2"; the V is dropped.
        for (int i = 0; i < 3 && (IsIdentChar(*p) || *p == '.'); ++i)
            m_IdBlock[static_cast<size_t>(17 + i)] = static_cast<std::uint8_t>(*p++);
    } else if (int rc = CheckLineEnd(p, MSG_UNEXPECTED_CHAR)) {
        return rc;
    }

    // The prelude: every line of the system definitions file goes to the directive dispatcher.
    if (PushSourceFile(false) < 0)
        return MSG_TOO_MANY_INCLUDED_FILES;
    // Taken after the push, so it is the system file's own level, to which the stack is cut back
    // below.
    const int depth = static_cast<int>(m_IncludeStack.size());
    int result = 0;
    if (!OpenSourceFile(kSystemDefinitions, true)) {
        result = MSG_TARN_SYS_NOT_FOUND;
    } else {
        const int savedPrelude = m_nPreludeDepth;
        m_nPreludeDepth = depth;
        m_bPreludeEnded = false;
        while (!(m_nState & stStop)) {
            int rc = ReadNextLine(line, size);
            if (rc == MSG_ERROR_READING_FILE || m_bPreludeEnded || !IsCompiling())
                break;
            // Other read results cost just the line; a read error ends the prelude.
            if (rc)
                continue;
            char* d = SkipBlankChars(line);
            // Lines that are not directives are passed over.
            if (*d == '#')
                ProcessDirective(d, size - static_cast<int>(d - line));
        }
        m_nPreludeDepth = savedPrelude;
        m_bPreludeEnded = false;
        CloseSourceFile();
        // Nested levels the system file left open are dropped with it.
        while (static_cast<int>(m_IncludeStack.size()) > depth)
            m_IncludeStack.pop_back();
    }
    // Needed after a failed open too, since the push had succeeded.
    PopSourceFile(false);
    // Leaves no prelude text in the buffer shared with the caller.
    line[0] = 0;
    return result;
}
