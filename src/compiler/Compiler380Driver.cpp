// The compile driver: one whole compile of a main file into per-process code, the listing and
// the public list, and the progress posts to the build window.
#include "Compiler380.h"

#include "compiler/lookup/AbsoluteOperand.h"
#include "CompileResults.h"
#include "CompilerMessages.h"
#include "compiler/isa/InstructionSet.h"
#include "KvCodeBuffer.h"
#include "KvCompiledFiles.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/SymbolRecords.h"
#include "compiler/lookup/SymbolTable.h"
#include "TraceClass.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr int kMsgCodeOutsideUnit = 2142;

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string WithExtension(const std::string& path, const char* ext)
{
    return FolderOf(path) + StemOf(path) + ext;
}

} // namespace

void Compiler380::PostCompilerProgress(std::uintptr_t, unsigned, std::uintptr_t, std::intptr_t) {}

std::string Compiler380::GetOutputPath(const char* extension) const
{
    std::string macros = m_PathMacros;
    std::string p = ExpandPathMacros(FolderOf(m_MainFile) + "$(SYSGEN)/" + StemOf(m_MainFile) + extension,
                                     macros);
    // the generated-files folder is the project's "Sysgen" unless the host says otherwise
    size_t at = p.find("$(SYSGEN)");
    if (at != std::string::npos)
        p.replace(at, 9, "Sysgen");
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

void Compiler380::ListText(const char* text)
{
    if (m_pListing && text)
        std::fputs(text, m_pListing);
}

void Compiler380::ListLine(int lineNo, std::uint32_t codeBefore, bool code, const char* raw)
{
    if (!m_pListing || m_bCryptedSection) // a crypted library's lines are not listed
        return;
    char head[32];
    if (code)
        std::snprintf(head, sizeof head, "%6d $%04X ", lineNo, (codeBefore + kImageHeaderSize) & 0xFFFFu);
    else
        std::snprintf(head, sizeof head, "%6d        ", lineNo);
    std::string field;
    KvLookupTable* t = GetTheLookupTable();
    if (t && t->GetCurrentScope() != 0)
        field = ".";
    const char* p = m_Line;
    bool first = true;
    for (;;) {
        p = SkipBlankChars(p);
        if (!*p)
            break;
        const char* e = p;
        while (*e && *e != ' ' && *e != '\t')
            ++e;
        field += ' ';
        field.append(p, e);
        if (first && field.size() < 4)
            field.resize(4, ' ');
        first = false;
        p = e;
    }
    if (field.size() < 15)
        field.resize(15, ' ');
    std::string r = raw ? raw : "";
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r'))
        r.pop_back();
    std::fprintf(m_pListing, "%s%s ! %s\n", head, field.c_str(), r.c_str());
}

int Compiler380::WritePublicList(const std::string& path)
{
    KvAtomicStream out(path);
    std::FILE* f = out.Get();
    if (!f)
        return MSG_DISK_FULL;
    std::fputs(GetMsgStr(MSG_PUBLIC_HEADER).c_str(), f);
    std::fputs(GetMsgStr(m_MainFile.empty() ? MSG_LISTING_SOURCE_FILE : MSG_LISTING_MAIN_FILE).c_str(), f);
    std::fprintf(f, "%s'\n\n", m_MainFile.c_str());
    if (KvLookupTable* t = GetTheLookupTable()) {
        SymbolTable* global = t->GetScope(0);
        for (int i = 0; global && i < global->GetSymbolCount(); ++i) {
            const SymbolName* s = global->GetSymbolAt(i);
            if (!s || !s->IsPublic())
                continue;
            std::fprintf(f, "%s ", s->GetName());
            ParsedAbsOperand op;
            const SymbolPosition pos = t->GetSymbolPosition(s);
            if (ParseAbsoluteOperand(s->GetDefinition(), &op)) {
                std::fprintf(f, "%c %c %u ", op.area, op.width ? op.width : 'B', unsigned(op.address));
                if (op.bit != 255)
                    std::fprintf(f, ".%u ", unsigned(op.bit));
                if (op.area == 'T') {
                    // the table's length is the first big-endian word of its data
                    const size_t n = op.address;
                    const unsigned at = n < m_TableDirectory.size() ? m_TableDirectory[n] : 0xFFFFu;
                    if (at != 0xFFFFu && at + 1u < m_TableData.size())
                        std::fprintf(f, "[%u] ", (unsigned(m_TableData[at]) << 8) | m_TableData[at + 1]);
                } else if (const NoteRItem* note = m_RegNotes.FindBySymbol(pos); note && note->count > 1) {
                    std::fprintf(f, "[%d] ", int(note->count));
                }
            } else
                std::fprintf(f, "\"%s\"", s->GetDefinition());
            if (const char* comment = m_RegNotes.GetComment(pos); comment && *comment)
                std::fprintf(f, ";%s", comment);
            std::fputc('\n', f);
        }
    }
    return out.Commit() ? 0 : MSG_WRITE_ERROR;
}

int Compiler380::CompileProgram(const char* fileName, std::uintptr_t window, const std::atomic<bool>* cancel)
{
    // Every include and library is looked up case-blind; each folder is listed once a compile.
    platform::FolderListingScope listings;
    try {
        return RunCompile(fileName, window, cancel);
    } catch (...) {
        EndCompile();
        throw;
    }
}

int Compiler380::RunCompile(const char* fileName, std::uintptr_t window, const std::atomic<bool>* cancel)
{
    bool proceed = BeginCompile(fileName, window);
    // 5
    if (proceed && !OpenMainSource(m_MainFile.c_str()))
        proceed = false;
    if (proceed)
        proceed = PrepareCompile();
    // 9
    if (proceed)
        proceed = ReadProgramHeaderUnlisted();
    // 10
    if (proceed)
        CompileSourceLines(window, cancel);
    // 11
    if (proceed)
        EndSourceLines();
    // 15 (library text) and 19, before the link: an error they report leaves no image.
    if (int rc = CloseLibrarySource())
        ReportMessageId(rc, 0, 1);
    if (proceed && !m_Driver.m_bUserBreak && !(GetState() & stStop))
        SizeRemanentZone();
    LinkCompiledProgram(proceed);
    WriteCompileOutputs();
    EndCompile();
    return m_nErrors;
}

// 1-4: the compile's state reset, the central-unit type set and the work buffers allocated; false
// when the compile cannot start.
bool Compiler380::BeginCompile(const char* fileName, std::uintptr_t window)
{
    // 1-2
    m_Driver.m_bUserBreak = false;
    Reset();
    // Each build counts the lines it reads afresh.
    m_Reader.m_nLinesRead = 0;
    m_nRemanentNeeded = 0;
    m_nProgressWindow = window;
    const int asked = m_CpmOptions.type;
    bool proceed = SetCpmType(asked) == asked;
    m_MainFile.clear();
    if (const char* main = GetMainFileName(true))
        m_MainFile = main;
    else if (fileName)
        m_MainFile = fileName;
    if (!proceed)
        ReportMessageId(MSG_UNSUPPORTED_CPM_TYPE, 0, 1);

    if (proceed) {
        // 3-4
        m_nCompiledCpmType = asked;
        SetState(stCompiling);
        Lookup().Init(10, 5);
        if (TraceClass* trace = GetTheTraceClass())
            trace->Clear();
        if (!AllocWorkBuffers()) {
            ReportMessageId(MSG_OUT_OF_MEMORY, 0, 1);
            proceed = false;
        } else {
            ClearWorkBuffers();
            m_nCodeLength = 0;
        }
    }
    return proceed;
}

// 6-8: the process buffers, the outputs of an earlier compile removed, and the library text, the
// symbol manager's file and the listing opened; false after a reported failure.
bool Compiler380::PrepareCompile()
{
    // 6: the first process's code lies over the image's code area.
    m_Driver.m_Image.reset(static_cast<std::uint8_t*>(std::calloc(kCodeAreaOffset + 0x80000, 1)));
    if (!m_Driver.m_Image)
        throw std::bad_alloc();
    const bool iecLarge = m_bIecProject && IsLargeCpmType(m_nCompiledCpmType);
    const int permanent = iecLarge ? 61 : 0;
    m_ProcBuffers[static_cast<size_t>(permanent)] =
        new KvCodeBuffer(m_Driver.m_Image.get() + kCodeAreaOffset, 0x80000, GetTheTraceClass());
    if (iecLarge)
        m_ProcBuffers[0] = new KvCodeBuffer(static_cast<std::uint32_t>(GetProcessBufferSize(0)),
                                            static_cast<std::uint32_t>(GetProcessBufferSize(0)));
    // 7
    if (IsRepeatedPass()) {
        const int w = m_nWarnings, fw = m_nFileWarnings;
        ReportMessageId(MSG_RUNNING_AGAIN, 0, 1);
        m_nWarnings = w;
        m_nFileWarnings = fw;
    }
    // 8
    for (const char* ext : {".lst", ".map", ".pub"}) {
        std::error_code ec;
        fs::remove(GetOutputPath(ext), ec);
        std::string old = WithExtension(m_MainFile, ext);
        for (char& c : old)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fs::remove(FolderOf(m_MainFile) + old.substr(FolderOf(old).size()), ec);
    }
    if (!OpenLibrarySource()) {
        ReportMessageId(MSG_DISK_FULL, 0, 1);
        return false;
    }
    if (m_nOptions & optAskSymbolManager) {
        // created empty; the translators are handed its path
        const std::string mii = GetOutputPath(".mii");
        std::error_code ec;
        fs::create_directories(FolderOf(mii), ec);
        if (!WriteFileAtomically(mii, std::string(), KvAtomicFile::Generated)) {
            ReportMessageId(MSG_DISK_FULL, 0, 1);
            return false;
        }
    }
    return !(m_nOptions & optListing) || OpenListing();
}

// The listing file with its header; false after a reported failure.
bool Compiler380::OpenListing()
{
    std::string path = GetOutputPath(".lst");
    std::error_code ec;
    fs::create_directories(FolderOf(path), ec);
    m_pListingFile = std::make_unique<KvAtomicStream>(path);
    m_pListing = m_pListingFile->Get();
    if (!m_pListing) {
        m_pListingFile.reset();
        ReportMessageId(MSG_DISK_FULL, 0, 1);
        return false;
    }
    ListText(GetMsgStr(MSG_LISTING_HEADER).c_str());
    ListText(GetMsgStr(GetMainFileName(false) ? MSG_LISTING_MAIN_FILE : MSG_LISTING_SOURCE_FILE).c_str());
    std::fprintf(m_pListing, "%s'\n\n", m_MainFile.c_str());
    if (std::ferror(m_pListing)) {
        ReportMessageId(MSG_WRITE_ERROR, 0, 1);
        return false;
    }
    return true;
}

// 9: the program header; the system definitions it reads are not listed. False after a reported
// failure.
bool Compiler380::ReadProgramHeaderUnlisted()
{
    std::FILE* listing = m_pListing;
    m_pListing = nullptr;
    const int rc = ParseProgramHeader(m_Line, sizeof m_Line - 1);
    m_pListing = listing;
    if (rc) {
        ReportMessageId(rc);
        return false;
    }
    return true;
}

// 10: every line of the sources, until the end, a stop or the user's cancel.
void Compiler380::CompileSourceLines(std::uintptr_t window, const std::atomic<bool>* cancel)
{
    int linesSincePost = 0;
    while (!(GetState() & stStop)) {
        m_bLineListed = false;
        const int rc = ReadNextLine(m_Line, sizeof m_Line - 1);
        if (!IsCompiling())
            break;
        if (++linesSincePost >= 256) {
            linesSincePost = 0;
            PostCompilerProgress(window, kProgressMessage, 0, 0);
        }
        if (rc)
            continue;
        if (cancel && cancel->load()) {
            m_Driver.m_bUserBreak = true;
            ReportMessageId(MSG_USER_BREAK);
            break;
        }
        // The line: a directive, or an instruction with its library echo, operand use and trace item;
        // then its listing line.
        const int lineNo = m_nCurLine;
        // The line as read, for the listing (a multi-line directive reads on); without one it stays empty.
        char raw[sizeof m_RawLine];
        if (m_pListing)
            std::memcpy(raw, m_RawLine, sizeof raw);
        else
            raw[0] = 0;
        const std::uint32_t codeBefore = m_nCodeLength;
        m_Trace.Clear();
        m_bLineCode = false;
        m_bMacroCall = false;
        m_bPouStartMark = m_bPouEndMark = m_bPouReturnMark = m_bPouCallMark = false;
        m_pRow = nullptr;
        ParsedAbsOperand absOperand;
        const bool absolute = NoteLineAbsoluteOperand(m_Line, absOperand);
        m_pCursor = SkipBlankChars(m_Line);
        const int room = static_cast<int>(sizeof m_Line - (m_pCursor - m_Line));
        if (*m_pCursor == '#' && ProcessDirective(m_pCursor, room)) {
            if (!m_bLineListed)
                ListLine(lineNo, codeBefore, false, raw);
            continue;
        }
        m_nLastTrace = -1;
        // A library's code belongs in its units (or processes 62 and 63).
        const bool libraryLine = *m_pCursor && IsLibraryLine();
        const bool echoed = libraryLine && (m_bEchoUnit || m_nCurProcess == 62 || m_nCurProcess == 63);
        char libraryText[kLineSize]; // filled for a library line alone
        if (libraryLine) {
            std::memcpy(libraryText, m_Line, sizeof libraryText - 1);
            libraryText[sizeof libraryText - 1] = 0;
        }
        if (int e = CompileLine())
            ReportMessageId(e);
        if (echoed)
            EchoLibraryLine(libraryText, echoLine);
        if (libraryLine && !echoed) {
            const bool libraryProcess = m_nCurProcess == 62 || m_nCurProcess == 63;
            if (m_bLineCode && m_pRow && m_pRow->Mnemonic() == "P" && libraryProcess)
                EchoLibraryLine(libraryText, echoLine);
            else
                ReportMessageId(kMsgCodeOutsideUnit);
        }
        if (m_bLineCode && absolute)
            NoteAbsoluteOperandUse(absOperand);
        if (m_bLineCode && m_nCurProcess >= 0)
            TraceLineCode(codeBefore);
        ListLine(lineNo, codeBefore, m_bLineCode, raw);
    }
}

// The code of the line in its process: a trace item for it, or, where a "P" continues an earlier
// block of the process, that block's closing "E" and the "P" taken back.
void Compiler380::TraceLineCode(std::uint32_t codeBefore)
{
    KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(m_nCurProcess)];
    const bool isP = m_pRow && m_pRow->IsNamed("P");
    const std::uint32_t length = m_nCodeLength - codeBefore;
    if (isP && b && b->m_nCount > length) {
        // The process continues an earlier block: its closing "E" and this "P" go.
        b->m_nCount -= 2 * length;
        m_nCodeLength -= 2 * length;
        if (b->m_pTrace)
            b->m_pTrace->RemoveLast();
    } else if (b) {
        m_Trace.line = m_nCurLine;
        m_Trace.file = m_nCurFile;
        m_Trace.address = b->m_nCount - length;
        m_Trace.sourceFile = m_nSrcFile;
        m_Trace.sourceLine = m_nSrcLine;
        m_Trace.pouScope = m_nPouScope >= 0 ? static_cast<std::uint16_t>(m_nPouScope) : 0xFFFF;
        if (m_nMacroDepth > 0) {
            m_Trace.macroFlags |= TraceInfo::kFromMacro;
            m_Trace.macroDepth = static_cast<std::uint8_t>(m_nMacroDepth & 0x0F);
        }
        if (m_bMacroCall)
            m_Trace.macroFlags |= TraceInfo::kMacroStart;
        int index = b->AddTrace(m_Trace);
        if (index < 0) {
            ReportMessageId(-index);
        } else {
            m_nLastTrace = index;
            StorePouMarks(index);
        }
    }
    if (m_pRow && m_pRow->IsNamed("E"))
        m_nCurProcess = -1;
}

// 11-13: what the end of the sources leaves open is reported, and each process's code is collected
// for the linker.
void Compiler380::EndSourceLines()
{
    SetState(stCompiling);
    if (!m_Driver.m_bUserBreak && !(GetState() & stStop) && m_nCurProcess >= 0)
        ReportMessageId(MSG_UNEXPECTED_EOF);
    // 12: innermost first, at the line and file of its "#IF"
    const int savedFile = m_nCurFile;
    for (int level = m_nIfDepth; level > 0; --level) {
        m_nCurFile = m_IfFile[static_cast<size_t>(level)];
        ReportMessageId(MSG_MISSING_ENDIF, m_IfLine[static_cast<size_t>(level)], 0);
    }
    m_nCurFile = savedFile;
    m_nIfDepth = 0;
    // 13: the code of each process is collected for the linker
    for (int p = 0; p < kProcessCount; ++p) {
        const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(p)];
        m_ProcessCode[static_cast<size_t>(p)].assign(b ? b->m_pData : nullptr,
                                                     b ? b->m_pData + b->m_nCount : nullptr);
    }
    if (m_nErrors == 0 && m_pLabels) {
        for (int n = 0; n <= m_pLabels->GetMaxNumber(); ++n) {
            const LabelRecord* r = m_pLabels->Find(n);
            if (r && r->state == LabelClass::stateReferenced) {
                const int f = m_nCurFile;
                m_nCurFile = r->file;
                ReportMessageId(MSG_UNDEFINED_LABEL, r->line, 0);
                m_nCurFile = f;
            }
        }
    }
}

// 13-14: merge and link when the sources compiled cleanly; the image is published with its CRCs
void Compiler380::LinkCompiledProgram(bool proceed)
{
    bool linked = false;
    if (proceed && m_nErrors == 0 && !m_Driver.m_bUserBreak && !(GetState() & stStop)) {
        int rc = MergeProcessBuffers();
        if (rc == 0) {
            rc = LinkProcessBuffers();
            linked = rc == 0;
        }
        if (rc > 0 && rc != 2071)
            ReportMessageId(rc, m_nCurLine, 1);
    }
    PublishImage(linked);
    if (!linked)
        ClearProcessOffsets();
}

// 15: the listing closed, the register map and the public list written.
void Compiler380::WriteCompileOutputs()
{
    if (m_pListing) {
        ListText(GetMsgStr(MSG_LISTING_COMPLETE).c_str());
        m_pListing = nullptr;
        if (!m_pListingFile->Commit())
            ReportMessageId(MSG_WRITE_ERROR, 0, 1);
        m_pListingFile.reset();
    }
    if ((m_nOptions & optMap) && !m_MainFile.empty()) {
        std::string path = GetOutputPath(".map");
        std::error_code ec;
        fs::create_directories(FolderOf(path), ec);
        if (int rc = WriteRegisterMap(path))
            ReportMessageId(rc, 0, 1);
    }
    if ((m_nOptions & optPublic) && !m_MainFile.empty()) {
        std::string path = GetOutputPath(".pub");
        std::error_code ec;
        fs::create_directories(FolderOf(path), ec);
        if (int rc = WritePublicList(path))
            ReportMessageId(rc, 0, 1);
    }
}

// 16-20: the sources and scopes closed, the work buffers freed.
void Compiler380::EndCompile()
{
    // 16
    CloseAllSources();
    if (KvLookupTable* t = GetTheLookupTable())
        while (t->GetCurrentScope() != 0 && t->CloseScope() >= 0) {
        }
    ClearState(stCompiling);
    // 18
    FreeWorkBuffers();
    m_Driver.m_Image.reset();
    // 20
    ClearState(stRepeatedPass);
    m_nProgressWindow = 0;
}
