// The source reader: files, the include stack, macro expansion lines, normalisation and
// conditional assembly.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "KvCompiledFiles.h"
#include "WordScan.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "compiler/lookup/LookupText.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace {

// The "#IF" and "#ELIF" families share these kinds, so EvaluateCondition serves both.
enum { condIf, condIfdef, condIfndef };

// The NUL and the semicolon count too, so a directive word may stand at the end of a line or
// directly before a comment.
bool IsWordEnd(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '\r'; }

std::string ToSlashes(const char* name)
{
    std::string s = name ? name : "";
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

} // namespace

const char* Compiler380::CurrentFileName() const
{
    const KvCompiledFiles* files = GetTheCompiledFiles();
    const char* n = files ? files->GetName(m_nCurFile) : nullptr;
    return n ? n : "";
}

// The order matters: the old readers go first, and the list of compiled files is cleared before
// OpenSourceFile registers the main file in it. The compiling state is set beforehand because
// OpenSourcePath posts progress just in that state.
bool Compiler380::OpenMainSource(const char* path)
{
    CloseAllSources();
    if (KvCompiledFiles* files = GetTheCompiledFiles())
        files->Clear(IsRepeatedPass());
    m_nNextFileNumber = 0;
    m_nIfDepth = 0;
    SetState(stCompiling);
    return OpenSourceFile(path) != nullptr;
}

std::string Compiler380::FindSourcePath(const char* name) const
{
    return FindFileOnSearchPath(ToSlashes(name), GetExpandedIncludeDirs(), m_PathMacros);
}

InputBuffer* Compiler380::OpenSourceFile(const char* name, bool quiet)
{
    return OpenSourcePath(FindSourcePath(name), quiet);
}

// Tries a library section, then the host's hook, then the disk. The new reader stays local until
// the checks are passed, so a null return leaves the current file and its reader as they were.
InputBuffer* Compiler380::OpenSourcePath(std::string path, bool quiet)
{
    auto reader = std::make_unique<InputBuffer>();
    std::vector<char> supplied;
    m_bSourceReported = false;
    if (LoadLibrarySectionText(path, *reader)) {
        // a library section: the library's code part
    } else if (OpenSourceHook(path, supplied, 0)) {
        if (m_bSourceReported)
            return nullptr; // the host refused the source and has said why
        reader->SetText(std::move(supplied));
    } else
        reader->LoadFile(path);
    // An empty source counts as one that cannot be opened. The quiet flag silences this message
    // alone; a failed registration below is reported regardless.
    if (!reader->HasText() || reader->GetLength() == 0) {
        if (!quiet)
            ReportMessageId(MSG_CANNOT_OPEN_FILE);
        return nullptr;
    }
    AddMessage(0, path.c_str(), nullptr, GetMsgStr(MSG_COMPILING_FILE).c_str(), 0, 0, 0);
    int number = RegisterCompiledFile(path.c_str());
    // A negative number is a message id with its sign turned.
    if (number < 0) {
        ReportMessageId(-number);
        return nullptr;
    }
    // Kept because a .qcf file notes the file that was current before it, and m_nCurFile is
    // overwritten in the next step.
    int before = m_nCurFile;
    m_nCurFile = number;
    size_t len = path.size();
    if (len >= 4 && strcasecmp(path.c_str() + len - 4, ".qcf") == 0)
        m_Reader.m_nQcfFile = before;
    m_nSrcFile = -1;
    m_nSrcLine = -1;
    m_nColumn = 1;
    m_ShortPathOf = path;
    m_nCurLine = 0;
    m_nFileErrors = 0;
    m_nFileWarnings = 0;
    // This destroys a reader still held here, so an including file must have been put away with
    // PushSourceFile before its include is opened.
    m_Reader.m_pReader = std::move(reader);
    if (m_pListing) {
        std::fputs(GetMsgStr(MSG_LISTING_FILE_BEGINS).c_str(), m_pListing);
        std::fprintf(m_pListing, "%s'\n", path.c_str());
    }
    if (IsCompiling())
        PostCompilerProgress(m_nProgressWindow, kProgressMessage, 0, 0);
    return m_Reader.m_pReader.get();
}

// Returns the new depth, or -1 with nothing changed when the stack is full. The reader is moved
// into the entry, which leaves none current until a source is opened or the entry is popped.
int Compiler380::PushSourceFile(bool commonHeader)
{
    if (static_cast<int>(m_IncludeStack.size()) >= kIncludeDepth)
        return -1;
    IncludeEntry e;
    e.reader = std::move(m_Reader.m_pReader);
    e.line = m_nCurLine;
    e.errors = m_nFileErrors;
    e.warnings = m_nFileWarnings;
    e.file = m_nCurFile;
    e.srcFile = m_nSrcFile;
    e.srcLine = m_nSrcLine;
    e.column = m_nColumn;
    e.lib = m_bCurrentLib;
    e.commonHeader = commonHeader;
    m_IncludeStack.push_back(std::move(e));
    m_nEchoMarkerFile = -1; // the library text names the file again at its next directive
    return static_cast<int>(m_IncludeStack.size());
}

// Returns the depth left, or -1 if there was nothing to pop. With restoreCounts the includer gets
// its own error and warning counts back; a macro expansion passes false, so what was counted in
// its body stays with the file that used it.
int Compiler380::PopSourceFile(bool restoreCounts)
{
    if (m_IncludeStack.empty())
        return -1;
    IncludeEntry e = std::move(m_IncludeStack.back());
    m_IncludeStack.pop_back();
    m_Reader.m_pReader = std::move(e.reader);
    m_nCurLine = e.line;
    if (restoreCounts) {
        m_nFileErrors = e.errors;
        m_nFileWarnings = e.warnings;
    }
    m_nCurFile = e.file;
    m_nSrcFile = e.srcFile;
    m_nSrcLine = e.srcLine;
    m_nColumn = e.column;
    m_bCurrentLib = e.lib;
    m_nEchoMarkerFile = -1;
    // CurrentFileName goes by m_nCurFile, so this has to follow its restoring.
    m_ShortPathOf = CurrentFileName();
    if (e.commonHeader) {
        // the common library header has been read: the libraries' calls join the call tree
        if (int rc = LinkLibraryCalls())
            ReportMessageId(rc);
    }
    if (restoreCounts && m_Reader.m_pReader) {
        // back in the including file
        if (m_pListing) {
            std::fputs(GetMsgStr(MSG_LISTING_FILE_CONTINUES).c_str(), m_pListing);
            std::fprintf(m_pListing, "%s'\n", CurrentFileName());
        }
        if (IsCompiling())
            PostCompilerProgress(m_nProgressWindow, kProgressMessage, 0, 0);
    }
    return static_cast<int>(m_IncludeStack.size());
}

// The shortened path is made when first asked for and again after m_ShortPathOf has changed, so
// switching files costs no shortening by itself.
const std::string& Compiler380::ShortPath()
{
    if (m_ShortPathMadeOf != m_ShortPathOf) {
        m_ShortPath = get_path(m_ShortPathOf, 25);
        m_ShortPathMadeOf = m_ShortPathOf;
    }
    return m_ShortPath;
}

// Leaves the include stack alone; ReadNextLine closes the finished source this way and then pops
// its includer.
void Compiler380::CloseSourceFile() { m_Reader.m_pReader.reset(); }

// Drops the waiting includers as well, without restoring their positions or counts.
void Compiler380::CloseAllSources()
{
    m_Reader.m_pReader.reset();
    m_IncludeStack.clear();
}

// False means the current scope is no macro expansion. True with restart set means the scope was
// closed and the buffer holds no line, so the caller must look again for where to read; true
// without it delivers one line of the body.
bool Compiler380::ReadMacroLine(char* buffer, int size, bool& restart, size_t& length)
{
    restart = false;
    KvLookupTable& t = Lookup();
    SymbolTable* scope = t.GetScope(t.GetCurrentScope());
    if (!scope || !scope->IsMacroExpansion())
        return false;
    if (!scope->m_expansionStarted) {
        // The macro scope is closed on this failure too. Left open, it would bring ReadNextLine
        // back here without end.
        if (PushSourceFile(false) < 0) { // the reader is detached while the body is read
            ReportMessageId(MSG_TOO_MANY_INCLUDED_FILES);
            scope->m_bodyPosition = -1;
            scope->m_macro = nullptr;
            t.CloseScope();
            restart = true;
            return true;
        }
        ++m_nMacroDepth;
        if (m_pListing && !m_bCryptedSection) {
            std::fputs(GetMsgStr(MSG_SPREADING_MACRO).c_str(), m_pListing);
            std::fprintf(m_pListing, "\n;* %s\n", m_RawLine);
        }
        XrefPosition def = scope->m_macro ? XrefPosition{t.GetXrefs()[scope->m_macro->xref].fileNumber,
                                                         t.GetXrefs()[scope->m_macro->xref].line}
                                          : XrefPosition{};
        m_nCurFile = def.fileNumber;
        m_nCurLine = def.line;
        scope->m_expansionStarted = true;
    }
    const char* text = t.GetTexts().TextAt(scope->m_bodyPosition);
    // The body is used up. The file position comes back from the include stack and the scope is
    // closed; if an outer macro's scope is then current, its m_expansionStarted is still set and
    // it goes on at its saved m_bodyPosition.
    if (*text == 0) {
        --m_nMacroDepth;
        scope->m_bodyPosition = -1;
        scope->m_macro = nullptr;
        scope->m_expansionStarted = false;
        PopSourceFile(false);
        t.CloseScope();
        restart = true;
        return true;
    }
    const char* nl = std::strchr(text, '\n');
    // The newline belongs to the line: for "MOV A,B\nNOP" the length is 8 and the next read starts
    // at "NOP". The position moves by the whole line even when the copy is shorter, so a remainder
    // is not taken for a new line.
    size_t len = nl ? static_cast<size_t>(nl - text) + 1 : std::strlen(text);
    scope->m_bodyPosition += static_cast<int>(len);
    size_t copy = len < size_t(size - 1) ? len : size_t(size - 1);
    std::memcpy(buffer, text, copy);
    buffer[copy] = 0;
    length = copy; // the body is a string: no NUL inside
    return true;
}

// Looks for the next line in a macro body, the current file, the including files, the host's next
// source and the next library section, in that order. A message id returned here has been reported
// already. Zero also comes back at the end of the prelude or of the last source, with an empty
// buffer, so callers have to check m_bPreludeEnded or IsCompiling.
int Compiler380::ReadNextLine(char* buffer, int size)
{
    for (;;) {
        m_Comment[0] = 0;
        buffer[0] = 0;
        // The state was cleared by an earlier call that ran out of sources, so asking for more is
        // an error.
        if (!IsCompiling()) {
            ReportMessageId(MSG_UNEXPECTED_EOF);
            return MSG_UNEXPECTED_EOF;
        }
        // Obtain a raw line.
        bool got = false;
        bool fromFile = false;
        size_t textLength = 0; // of the line in buffer, as a string
        while (!got) {
            bool restart = false;
            // Asked here first: the call is for the lines of a macro's body.
            const KvLookupTable& t = Lookup();
            const SymbolTable* scope = t.GetScope(t.GetCurrentScope());
            if (scope && scope->IsMacroExpansion() && ReadMacroLine(buffer, size, restart, textLength)) {
                // The scope is no longer the one just looked at, so the search starts over with
                // the scope that is current now.
                if (restart)
                    continue;
                got = true;
                break;
            }
            if (m_Reader.m_pReader) {
                // A positive result has filled the buffer and zero leaves the line to the plain
                // reader. A negative one passes over the plain read and closes the source as at
                // its end.
                const int crypted = m_bCryptedSection ? ReadCryptedLibraryLine(buffer, size) : 0;
                if (crypted > 0) {
                    textLength = std::strlen(buffer);
                    got = true;
                    break;
                }
                if (crypted == 0 && !m_Reader.m_pReader->HasText()) {
                    ReportMessageId(MSG_ERROR_READING_FILE);
                    return MSG_ERROR_READING_FILE;
                }
                if (crypted == 0 && m_Reader.m_pReader->ReadLine(buffer, size)) {
                    textLength = m_Reader.m_pReader->GetTextLength();
                    got = true;
                    fromFile = true;
                    break;
                }
                // The flag must not outlive its file, or the lines of the next one would be
                // dropped in search of an "#ENDPOU".
                if (m_bPouSkip) {
                    m_bPouSkip = false;
                    ReportMessageId(MSG_UNEXPECTED_EOF_ENDPOU);
                }
                CloseSourceFile();
            }
            if (m_nPreludeDepth >= 0 && static_cast<int>(m_IncludeStack.size()) == m_nPreludeDepth) {
                m_bPreludeEnded = true; // the prelude file ended; its includer is restored by the caller
                buffer[0] = 0;
                return 0;
            }
            // Goes round again rather than reading at once, because the restored entry may belong
            // to a macro expansion and hold no reader.
            if (PopSourceFile(true) >= 0)
                continue;
            if (!m_bNoHostSources) {
                if (const char* next = GetNextSourceFile()) {
                    if (OpenSourceFile(next))
                        continue;
                }
            }
            if (OpenNextLibrarySection())
                continue;
            buffer[0] = 0;
            ClearState(stCompiling);
            return 0;
        }
        // Skipped lines are counted so that later messages have the right line. The test stands
        // before conditional assembly, so an "#IF" in a dropped body is not evaluated and does not
        // change the depth.
        if (m_bPouSkip) {
            // The body of a library unit the program does not use, up to and with its "#ENDPOU".
            ++m_nCurLine;
            ++m_Reader.m_nLinesRead;
            const char* w = SkipBlankChars(buffer);
            if (strncasecmp(w, "#ENDPOU", 7) == 0 && (w[7] == 0 || w[7] == '\t' || w[7] == ' ' || w[7] == ';'))
                m_bPouSkip = false;
            // The "#ENDPOU" line is dropped as well, since no unit was opened that it could close.
            continue;
        }
        // Only the text is kept: the bytes past its end are never read, and padding them cost a pass a line.
        const size_t rawLength = textLength < sizeof m_RawLine - 1 ? textLength : sizeof m_RawLine - 1;
        // Must come before NormalizeSourceLine, which changes the buffer in place; DirectiveDebug
        // and the macro listing need the line as written.
        wordscan::CopyLine(m_RawLine, buffer, rawLength);
        m_RawLine[rawLength] = 0;
        NormalizeSourceLine(buffer, textLength, m_Comment);
        ++m_nCurLine;
        ++m_Reader.m_nLinesRead;
        // The text of a line ends at a NUL byte or at the buffer's end: never without a word.
        if (fromFile) {
            if (const int nul = m_Reader.m_pReader->GetNulColumn())
                ReportMessageId(MSG_UNEXPECTED_CHAR, m_nCurLine, nul);
            if (m_Reader.m_pReader->WasLineCut())
                ReportMessageId(MSG_LINE_TOO_LONG, m_nCurLine, size);
        }

        // Conditional assembly.
        const char* p = SkipBlankChars(buffer);
        if (p[0] == '#' && (p[1] == 'I' || p[1] == 'E')) {
            const char* w = p + 1;
            const char* e = w;
            while ((*e >= 'A' && *e <= 'Z') || (*e >= 'a' && *e <= 'z'))
                ++e;
            if (!IsWordEnd(*e))
                return 0;
            std::string word(w, e);
            // Stays -1 for other words, such as "#INCLUDE" or "#ENDPOU", which go on as ordinary
            // lines. Zero means the directive was handled and is not returned; a positive value is
            // a message id.
            int rc = -1;
            if (word == "IF")
                rc = BeginConditional(condIf, e);
            else if (word == "IFDEF")
                rc = BeginConditional(condIfdef, e);
            else if (word == "IFNDEF")
                rc = BeginConditional(condIfndef, e);
            else if (word == "ELIF")
                rc = ElseIfConditional(condIf, e);
            else if (word == "ELIFDEF")
                rc = ElseIfConditional(condIfdef, e);
            else if (word == "ELIFNDEF")
                rc = ElseIfConditional(condIfndef, e);
            else if (word == "ELSE")
                rc = ElseConditional(e);
            else if (word == "ENDIF")
                rc = EndConditional(e);
            if (rc > 0) {
                ReportMessageId(rc);
                return rc;
            }
            if (rc == 0)
                continue;
        }
        // Looking at the innermost level is enough, because BeginConditional gives a level inside
        // an inactive branch a nonzero state of its own.
        if (m_nIfDepth > 0 && m_Reader.m_IfState[static_cast<size_t>(m_nIfDepth)] != 0)
            continue;
        return 0;
    }
}

void Compiler380::NormalizeSourceLine(char* line, char* comment)
{
    NormalizeSourceLine(line, std::strlen(line), comment);
}

// Raises letters outside quotes, cuts the line at the first semicolon outside quotes and trims the
// end. "mov r1, 'a;b' ; Load" becomes "MOV R1, 'a;b'" with the comment "Load". Without a semicolon
// the comment buffer is not touched, so the caller must have cleared it.
void Compiler380::NormalizeSourceLine(char* line, size_t length, char* comment)
{
    // Writes a NUL at the new end, so the buffer needs room for one byte past the given length.
    // The end-of-file character 0x1A is removed in the first trim but not in the second.
    auto trimmed = [line](size_t n, bool eof) {
        while (n > 0 && (line[n - 1] == ' ' || (line[n - 1] >= 9 && line[n - 1] <= 13) || (eof && line[n - 1] == 0x1A)))
            --n;
        line[n] = 0;
        return n;
    };
    // What each byte asks of the pass that runs on every line read: most ask nothing.
    enum : unsigned char { kPlain, kLower, kQuote, kComment };
    static constexpr auto kClass = [] {
        std::array<unsigned char, 256> c{};
        for (int i = 'a'; i <= 'z'; ++i)
            c[static_cast<size_t>(i)] = kLower;
        c['\''] = kQuote;
        c[';'] = kComment;
        return c;
    }();
    size_t n = trimmed(length, true);
    bool quoted = false;
    // Whole words without a lower-case letter, a quote or a semicolon are passed over.
    auto marked = [](const char* at) {
        const std::uint64_t w = wordscan::Load(at);
        return wordscan::BytesWithin(w, 'a', 'z') | wordscan::BytesEqual(w, '\'') |
               wordscan::BytesEqual(w, ';');
    };
    for (size_t i = 0; i < n; ++i) {
        if (n - i >= 8) {
            if (const std::uint64_t marks = marked(line + i)) {
                // Jumps to the first byte with a mark, which the code below then handles; the loop
                // goes on behind it.
                i += wordscan::FirstMarked(marks);
            } else {
                // Seven here and one from the loop's own step pass over the eight bytes.
                i += 7;
                continue;
            }
        } else if (n >= 8 && !marked(line + n - 8)) {
            // Fewer than eight bytes are left, so the last eight of the line are loaded instead.
            // With 20 bytes and i at 16 that covers 12 to 19. A mark among the earlier ones, such
            // as a quote, merely sends the rest through byte by byte; a line shorter than eight
            // goes that way from the start.
            break; // the last word, over bytes already looked at, asks nothing
        }
        char& c = line[i];
        const unsigned char k = kClass[static_cast<unsigned char>(c)];
        if (k == kPlain)
            continue;
        if (k == kQuote) {
            // Both the opening and the closing quote land here, so a quote that is not closed
            // protects the rest of the line from upper case and from being cut.
            quoted = !quoted;
        } else if (!quoted) {
            if (k == kLower) {
                // Lower-case letters lie 32 above their capitals: 'a' is 97 and becomes 65, 'A'.
                c = static_cast<char>(c - 32);
            } else {
                // Copied before the line is cut, and with its case unchanged, as the scan ends
                // here. The buffer must hold 255 bytes.
                if (comment) {
                    const char* text = SkipBlankChars(line + i + 1);
                    std::strncpy(comment, text, 254);
                    comment[254] = 0;
                }
                c = 0;
                n = i;
                break;
            }
        }
    }
    // The second trim takes off the blanks that stood before the semicolon.
    trimmed(n, false);
}

// Returns 0 if nothing but blanks, a newline or a comment follows, else the id the caller passed
// in; reporting is left to the caller.
int Compiler380::CheckLineEnd(const char* cursor, int errorId) const
{
    const char* p = cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == 0 || *p == '\n' || *p == ';')
        return 0;
    return errorId;
}

// Returns 0, a message id to be reported, or -1 when the message is already out. It works on a
// copy, since SubstituteLine rewrites its text and the directive's line should stay whole.
int Compiler380::EvaluateCondition(int kind, const char* rest, bool& result)
{
    char text[kLineSize];
    std::strncpy(text, rest, sizeof text - 1);
    text[sizeof text - 1] = 0;
    char* p = SkipBlankChars(text);
    bool negate = false;
    // The word must end after "NOT", so a symbol called "NOTE" is not read as a negation of "E".
    if (std::strncmp(p, "NOT", 3) == 0 && IsWordEnd(p[3])) {
        negate = true;
        p = SkipBlankChars(p + 3);
    }
    const char* end = p;
    if (kind == condIf) {
        if (SubstituteLine(p, static_cast<int>(sizeof text - (p - text))) == 0)
            return -1; // reported
        DWORD value = 0;
        int len = 0;
        bool stop = false;
        if (int rc = EvaluateIntExpression(p, &len, &value, &stop))
            return rc;
        result = value != 0;
        end = p + len;
    } else {
        // The name is looked up as it stands, without substitution. Something that is no
        // identifier counts as not defined, which makes "#IFNDEF" true.
        bool found = IsIdentStart(*p) && Lookup().FindSymbol(p, 0, true) != nullptr;
        result = kind == condIfdef ? found : !found;
        end = SkipIdent(p);
    }
    if (negate)
        result = !result;
    // The result is set by now, so stray text after a valid condition gives a message but the
    // branch is still chosen by the condition.
    return CheckLineEnd(end, MSG_UNEXPECTED_CHAR);
}

// Opens a level. Its state is 0 while lines are taken, 1 while no branch has been chosen, 2 once a
// chosen branch is over, and 3 if the whole block lies in an inactive one. Levels count from 1, so
// depth 0 means no conditional is open.
int Compiler380::BeginConditional(int kind, const char* rest)
{
    if (m_nIfDepth >= kIfLevels)
        return MSG_TOO_MANY_IF_LEVELS;
    bool outerActive = m_nIfDepth == 0 || m_Reader.m_IfState[static_cast<size_t>(m_nIfDepth)] == 0;
    ++m_nIfDepth;
    auto level = static_cast<size_t>(m_nIfDepth);
    m_IfFile[level] = m_nCurFile;
    m_IfLine[level] = m_nCurLine;
    if (!outerActive) {
        // The condition is not evaluated here, so an inactive block gives no messages about its
        // symbols, yet the level is counted to pair with its own "#ENDIF".
        m_Reader.m_IfState[level] = 3;
        return 0;
    }
    m_Reader.m_IfState[level] = 1; // a condition that cannot be evaluated takes no branch
    bool result = false;
    int rc = EvaluateCondition(kind, rest, result);
    if (rc < 0)
        return 0;
    m_Reader.m_IfState[level] = result ? 0 : 1;
    return rc;
}

// After "#IF 0" the state is 1; "#ELIF 1" makes it 0, and a further "#ELIF 1" makes it 2, which no
// later branch changes back.
int Compiler380::ElseIfConditional(int kind, const char* rest)
{
    if (m_nIfDepth == 0)
        return MSG_MISSING_IF;
    int& state = m_Reader.m_IfState[static_cast<size_t>(m_nIfDepth)];
    if (state == 3)
        return 0;
    // A branch was chosen before, so this condition is not evaluated and cannot cause a message.
    if (state == 0 || state == 2) {
        state = 2;
        return 0;
    }
    bool result = false;
    int rc = EvaluateCondition(kind, rest, result);
    if (rc < 0)
        return 0;
    if (result)
        state = 0;
    return rc;
}

// Takes its branch if none was chosen before, going from 1 to 0. State 3 stays as it is, so an
// "#ELSE" in an inactive block does not switch lines on.
int Compiler380::ElseConditional(const char* rest)
{
    if (m_nIfDepth == 0)
        return MSG_MISSING_IF;
    int& state = m_Reader.m_IfState[static_cast<size_t>(m_nIfDepth)];
    if (state == 1)
        state = 0;
    else if (state == 0 || state == 2)
        state = 2;
    return CheckLineEnd(rest, MSG_UNEXPECTED_CHAR);
}

int Compiler380::EndConditional(const char* rest)
{
    if (m_nIfDepth == 0)
        return MSG_MISSING_IF;
    // The level is closed before the rest of the line is checked, so stray text gives a message
    // without leaving the block open. The outer level's state was kept at its own index and
    // applies again.
    --m_nIfDepth;
    return CheckLineEnd(rest, MSG_UNEXPECTED_CHAR);
}

// Lets a statement run over several lines. On success the cursor stands on the next token, which
// may now lie in m_ContLine; the next line read overwrites that buffer, so pointers into it must
// not be kept across calls.
int Compiler380::SkipToNextToken(char*& cursor, bool substitute, bool* lineRead)
{
    for (;;) {
        cursor = SkipBlankChars(cursor);
        if (*cursor && *cursor != ';' && *cursor != '\n')
            return 0;
        int rc = ReadNextLine(m_ContLine, sizeof m_ContLine);
        if (rc)
            return rc;
        // ReadNextLine returns 0 at the end of the last source too, so the state has to be asked
        // before the empty buffer is taken for a blank line.
        if (!IsCompiling()) {
            ReportMessageId(MSG_UNEXPECTED_EOF);
            return MSG_UNEXPECTED_EOF;
        }
        if (lineRead)
            *lineRead = true;
        // Echoed before substitution, so the echo shows the names and not what they were replaced
        // with.
        if (m_nEchoDepth > 0)
            EchoLibraryLine(m_ContLine, echoContinuation);
        // Zero means SubstituteLine has reported its message; -1 tells the caller not to report
        // again.
        if (substitute && SubstituteLine(m_ContLine, sizeof m_ContLine) == 0)
            return -1;
        cursor = m_ContLine;
    }
}

// Returns the place behind the operand and its options. The flags are set but not cleared here, so
// the caller must give them a start value.
const char* Compiler380::ParseFileOperand(const char* text, char* name, int size, bool* autoFlag, bool* libFlag)
{
    const char* p = SkipBlankChars(text);
    std::string n;
    if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        if (close) {
            n.assign(p + 1, close);
            p = close + 1;
            // Options: , 'LIB' , 'AUTO' ...
            for (;;) {
                const char* q = SkipBlankChars(p);
                if (*q != ',')
                    break;
                q = SkipBlankChars(q + 1);
                // A comma without a quoted option behind it ends the loop with p still before the
                // comma, so the caller sees it as left-over text.
                if (*q != '\'')
                    break;
                const char* end = std::strchr(q + 1, '\'');
                if (!end)
                    break;
                std::string opt(q + 1, end);
                // Either flag pointer may be null; the option is then passed over like an unknown
                // one.
                if (strcasecmp(opt.c_str(), "LIB") == 0 && libFlag)
                    *libFlag = true;
                if (strcasecmp(opt.c_str(), "AUTO") == 0 && autoFlag)
                    *autoFlag = true;
                p = end + 1;
            }
        } else {
            // Without a closing quote the name stays empty and the rest of the line is used up.
            p += std::strlen(p);
        }
    } else {
        const char* e = p;
        while (*e && *e != ' ' && *e != '\t' && *e != ';')
            ++e;
        n.assign(p, e);
        p = e;
    }
    // A longer name is cut to size - 1 characters and closed with a NUL; a size of zero or less
    // leaves the buffer untouched.
    if (size > 0) {
        size_t len = n.size() < size_t(size - 1) ? n.size() : size_t(size - 1);
        std::memcpy(name, n.data(), len);
        name[len] = 0;
    }
    return p;
}

// Expands the names of a line in place. The result is 0 for a failure, 1 for a macro call and 2
// for an ordinary line. While compiling, a failed expansion has been reported before 0 is
// returned, so callers need not do it again.
int Compiler380::SubstituteLine(char* text, int size, intptr_t* typeResult, bool evaluateOperators,
                                bool recordXrefs)
{
    KvLookupTable& t = Lookup();
    // Inside a unit its name, structures and scope take part; names no scope knows may be latent
    // library instances.
    const bool unit = IsCompiling() && m_nPouCurNodeId >= 0;
    int r = t.ExpandExpression(text, size, evaluateOperators, recordXrefs && IsXrefWanted(), true,
                               unit ? m_PouName.c_str() : nullptr, unit ? m_pPouType : nullptr,
                               unit ? m_pPouTemp : nullptr, unit ? m_pPouOnStack : nullptr,
                               unit ? m_nPouScope : -1, typeResult, nullptr,
                               IsCompiling() ? ResolveUnknownName : nullptr, this);
    // Outside compiling the same three results are given, but nothing is reported and no macro is
    // started.
    if (!IsCompiling())
        return r == 0 ? 0 : (r == -1 ? 1 : 2);
    if (r == 0) {
        ReportMessageId(t.GetLastMessage());
        return 0;
    }
    if (r == -1) {
        if (!ExpandMacro(text))
            return 0;
        // The line with the call is replaced by this text, while the macro's body is read line by
        // line through ReadMacroLine.
        std::strncpy(text, "NOP -1", static_cast<size_t>(size > 0 ? size : 7));
        return 1;
    }
    return 2;
}

// Without a list of compiled files the answer is false.
bool Compiler380::IsFileCompiled(const std::string& path) const
{
    const KvCompiledFiles* files = GetTheCompiledFiles();
    return files && files->IndexOf(path.c_str()) >= 0;
}
