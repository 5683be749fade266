/*
 * Looks after the one compiler object around a compile: its options and CPM type, its counters,
 * file numbers and work buffers, and the counting of its messages. Reset returns the compile state
 * to its start values, and ClearResults goes further and empties more of the shared compile
 * results, which are reached through accessors that may return null. Buffers are sized by
 * AllocWorkBuffers before ClearWorkBuffers can refill them, and FreeWorkBuffers ends their use. A
 * message runs from ReportMessageId through ClassifyMessage, which updates counters and the stop
 * state, to the host's ReportError.
 */
#include "Compiler380.h"

#include "CompileResults.h"
#include "platform/win/KvAssert.h"
#include "CompilerMessages.h"
#include "compiler/isa/InstructionSet.h"
#include "KvCodeBuffer.h"
#include "KvCompiledFiles.h"
#include "KvDebugObjectCollection.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/SymbolTable.h"
#include "KvMemoTabSpace.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "TraceClass.h"

#include <cstring>

Compiler380* TheCompiler380 = nullptr;

int GetCompiledCpmType() { return TheCompiler380 ? TheCompiler380->m_nCompiledCpmType : 0; }

// Only one object may exist at a time. The option defaults must be in place before Reset, because
// the default flags 0x91 contain optRemZoneFromOptions (0x10) and Reset then copies remanentZone
// from the options.
Compiler380::Compiler380()
{
    KV_ASSERT(TheCompiler380 == NULL, "Compiler\\C380clas");
    TheCompiler380 = this;
    GetDefaultCpmOptions(m_CpmOptions);
    m_IncludeStack.reserve(kIncludeDepth);
    SetLookupHost(this);
    Reset();
}

Compiler380::~Compiler380()
{
    CloseAllSources();
    FreeWorkBuffers();
    // The host is withdrawn only while it is still this object, so another host registered since
    // then stays in force.
    if (GetLookupHost() == this)
        SetLookupHost(nullptr);
    TheCompiler380 = nullptr;
}

void Compiler380::GetDefaultCpmOptions(CpmOptions& out) { out = CpmOptions{}; }

// Instruction table, limits and memo table support all follow from the type and are set together
// here. A type outside 0 to kCpmTypeCount - 1 changes nothing, and the return value is the
// argument in either case. The limits use m_nProgramSizeG as it stands at the call.
int Compiler380::SetCpmType(int type)
{
    if (type < 0 || type >= kCpmTypeCount)
        return type;
    m_CpmOptions.type = type;
    m_nInstructionTable = IsLargeCpmType(type) ? 1 : 0;
    m_pInstrSet = &InstructionSet::ForCpmType(type);
    m_Limits = GetCpmLimits(type, m_nProgramSizeG);
    m_bMemoTablesSupported = IsLargeCpmType(type);
    return type;
}

bool Compiler380::OpenSourceHook(std::string&, std::vector<char>&, int) { return false; }

bool Compiler380::IsXrefWanted() const { return (m_nOptions & optXrefs) && IsCompiling(); }

// The table belongs to the compile results, which must exist by now. ClearResults and
// ClassifyMessage call GetTheLookupTable themselves and cope with null.
KvLookupTable& Compiler380::Lookup() const
{
    KvLookupTable* t = GetTheLookupTable();
    KV_ASSERT(t != 0, "Compiler\\C380clas");
    return *t;
}

void Compiler380::Reset()
{
    if (m_nOptions & optRemZoneFromOptions) {
        m_nRemanentCounter = m_CpmOptions.remanentZone;
        m_nRemanentStart = m_CpmOptions.remanentZone;
    } else {
        m_nRemanentCounter = 0;
        m_nRemanentStart = 0;
    }
    m_nRegisterCounter = 0;
    // stCompiling and stRepeatedPass survive a reset; the warning count below depends on the
    // latter.
    ClearState(stStop | stLinked | stRecompile);
    // Table A is selected whatever m_CpmOptions.type says, so a large type needs SetCpmType again
    // after a reset to get table B.
    m_nInstructionTable = 0;
    m_pInstrSet = &InstructionSet::Table(InstructionSet::TABLE_A);
    m_nCurProcess = -1;
    m_nLastTrace = -1;
    m_nSrcFile = -1;
    m_nSrcLine = -1;
    m_nColumn = 1;
    m_nCurLine = 0;
    m_nCurFile = -1;
    m_nErrors = m_nFileErrors = m_nFileWarnings = 0;
    // A repeated pass goes on from the warnings saved earlier instead of starting at 0.
    m_nWarnings = IsRepeatedPass() ? m_nSavedWarnings : 0;
    m_nIfDepth = 0;
    m_nMacroDepth = 0;
    m_bNoHostSources = false;
    ResetLibraries();
    ResetPouState();
    m_LatentInstances.Clear();
    if (KvPouNodeCollection* tree = GetThePouCallTree())
        tree->Clear();
    if (KvPouInstancesCollection* instances = GetThePouInstances())
        instances->Clear();
    if (KvDebugObjectCollection* debug = GetTheDebugObjects())
        debug->Clear();
}

// Adds to Reset the symbols, traces, memo tables, register notes and USI entries. The list of
// compiled files is left as it is.
void Compiler380::ClearResults()
{
    Reset();
    if (KvLookupTable* t = GetTheLookupTable())
        t->Init(10, 5);
    if (TraceClass* trace = GetTheTraceClass())
        trace->Clear();
    if (KvMemoTabSpace* memo = GetTheMemoTabSpace())
        memo->Clear();
    m_nMemoCount = 0;
    m_RegNotes.Clear();
    if (TxUsiCollection* usi = GetTheUsiCollection())
        usi->RemoveAll();
}

void Compiler380::CountWarning()
{
    ++m_nWarnings;
    ++m_nFileWarnings;
}

// The macros themselves stay unexpanded; only separators are added. "$(KORVEL);$(KORVEL)Usi"
// becomes "$(KORVEL);$(KORVEL)/Usi": the first macro is followed by ";" and gets nothing, the
// second by "U" and gets the slash. A "$(" without a closing parenthesis is copied as plain text.
std::string Compiler380::GetExpandedIncludeDirs() const
{
    std::string out;
    const std::string& in = m_IncludeDirs;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in.compare(i, 2, "$(") == 0) {
            size_t close = in.find(')', i);
            if (close != std::string::npos) {
                out.append(in, i, close + 1 - i);
                i = close;
                // A macro at the very end counts as followed by ";", so no slash is appended
                // there.
                char next = close + 1 < in.size() ? in[close + 1] : ';';
                if (next != '/' && next != '\\' && next != ';')
                    out += '/';
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// Writes three keys only; the central-unit keys that LoadOptions also accepts, such as "plctype"
// and "k16", are not among them.
void Compiler380::StoreOptions(KvOFStream& out)
{
    out.BeginSection("compiler");
    out.BeginKey("options");
    out.WriteULong(m_nOptions);
    out << KvOFStream::EndLine;
    out.BeginKey("remzs");
    out.WriteInt(m_nRemZoneMode);
    out << KvOFStream::EndLine;
    out.BeginKey("dirs");
    out.WriteString(m_IncludeDirs);
    out << KvOFStream::EndLine;
    out.EndSection();
}

// False without a "compiler" section, and then nothing has changed. Otherwise every key is tried
// even after a bad one, and false means that at least one number or switch could not be read. A
// missing key keeps the current value, except "dirs", which falls back to the default path.
bool Compiler380::LoadOptions(SectionFileTokenizer& in)
{
    if (!in.OpenSection("compiler"))
        return false;
    m_IncludeDirs = kDefaultIncludeDirs;
    bool ok = true;
    auto readInt = [&](const char* key, std::int32_t& field) {
        if (!in.FindKey(key, true)) {
            in.ClearFail(); // a missing key is no error
            return;
        }
        std::int32_t v = 0;
        if (in.GetInt(v))
            field = v;
        else
            ok = false;
        in.ClearFail();
    };
    // The flags pass through a signed copy because readInt fills signed fields; the casts keep all
    // 32 bits.
    std::int32_t options = static_cast<std::int32_t>(m_nOptions);
    readInt("options", options);
    m_nOptions = static_cast<std::uint32_t>(options);
    readInt("plctype", m_CpmOptions.type);
    readInt("k14ms", m_CpmOptions.outputBlocking);
    readInt("k14sp", m_CpmOptions.runEnabling);
    readInt("k15", m_CpmOptions.firstAlarm);
    readInt("k16", m_CpmOptions.maxCycle);
    readInt("k1819", m_CpmOptions.remanentZone);
    readInt("k14pwrup", m_CpmOptions.startMode);
    readInt("k17", m_CpmOptions.protectedTables);
    if (in.FindKey("k22autosummer", true)) {
        bool b = false;
        if (in.GetBool(b))
            m_CpmOptions.autoSummerTime = b ? 1 : 0;
        else
            ok = false;
    }
    in.ClearFail();
    readInt("remzs", m_nRemZoneMode);
    if (in.FindKey("dirs", true)) {
        StreamTokenizer* tok = in.GetTokenizer();
        bool lower = tok && tok->GetLowerCaseMode();
        // Folder names must keep their case, so lower-casing is off while the value is read and
        // then put back as it was.
        if (tok)
            tok->LowerCaseMode(false);
        std::string dirs;
        ReadQuotedValue(in, dirs);
        m_IncludeDirs = dirs;
        if (tok)
            tok->LowerCaseMode(lower);
    }
    in.ClearFail();
    // Runs after all keys are read, so table and limits match the loaded type. The result is
    // stored because a subclass may override SetCpmType and return another type.
    m_CpmOptions.type = SetCpmType(m_CpmOptions.type);
    return ok;
}

// Returns the file's number, or a negated message id, in which case the number is not used up. The
// first pass builds the list and refuses a name already in it. A repeated pass must meet the same
// names in the same order: with "a" stored as 0 and "b" as 1, opening "b" first compares it with
// "a" and fails.
int Compiler380::RegisterCompiledFile(const char* name)
{
    KvCompiledFiles* files = GetTheCompiledFiles();
    KV_ASSERT(files != 0, "Compiler\\C380clas");
    if (IsRepeatedPass()) {
        const char* stored = files->GetName(m_nNextFileNumber);
        if (!stored || std::strcmp(stored, name) != 0)
            return -MSG_FILE_NAMES_DONT_MATCH;
    } else {
        if (files->IndexOf(name) >= 0)
            return -MSG_FILE_COMPILED_TWICE;
        files->AddIfMissing(name);
    }
    files->SetRegisteredCount(m_nNextFileNumber + 1);
    return m_nNextFileNumber++;
}

// The name stored under the number that RegisterCompiledFile would give out next, or empty when
// there is none.
std::string Compiler380::GetNextFileName() const
{
    const KvCompiledFiles* files = GetTheCompiledFiles();
    const char* n = files ? files->GetName(m_nNextFileNumber) : nullptr;
    return n ? n : "";
}

bool Compiler380::AllocWorkBuffers()
{
    m_UnitPositions.assign(kMaxUnits, TraceInfo{});
    m_UnitRecords.assign(kMaxUnits * 10, 0);
    // The divisions by 2 turn byte sizes into counts of 16-bit entries: 0x4000 bytes make 8192
    // entries. Both offset directories start at 0xFFFF instead of 0, and ClearWorkBuffers must
    // refill them with the same value.
    m_TableDirectory.assign(0x4000 / 2, 0xFFFF);
    m_UsiOffsets.assign(2048 / 2, 0xFFFF);
    m_ModuleArea.assign(8192, 0);
    m_MemoDirectory.assign(2048 / 2, 0);
    m_pLabels = std::make_unique<LabelClass>(50);
    m_nUsiAreaLength = 0;
    m_nSystemBlockLength = 20;
    return true;
}

// The vectors are refilled at their present size, so before AllocWorkBuffers, or after
// FreeWorkBuffers, these fills do nothing.
void Compiler380::ClearWorkBuffers()
{
    std::fill(m_UnitPositions.begin(), m_UnitPositions.end(), TraceInfo{});
    std::fill(m_UnitRecords.begin(), m_UnitRecords.end(), 0);
    m_IdBlock.fill(0);
    ClearProcessOffsets();
    // The array owns its buffers through raw pointers; setting each to null keeps a later clear or
    // free from deleting it twice.
    for (auto& b : m_ProcBuffers) {
        delete b;
        b = nullptr;
    }
    m_DArea.fill(0);
    m_SystemBlock.fill(0);
    std::fill(m_ModuleArea.begin(), m_ModuleArea.end(), 0);
    std::fill(m_MemoDirectory.begin(), m_MemoDirectory.end(), 0);
    std::fill(m_TableDirectory.begin(), m_TableDirectory.end(), 0xFFFF);
    std::fill(m_UsiOffsets.begin(), m_UsiOffsets.end(), 0xFFFF);
    m_nDAreaLength = 0;
    m_nMemoCount = 0;
    while (m_TimerOffsets.GetCount() > 0)
        m_TimerOffsets.RemoveAt(m_TimerOffsets.GetCount() - 1);
    ResetDeclarations();
}

// May be called repeatedly, as the destructor does after a compile has already freed its buffers.
// Clearing a vector keeps its capacity for the next AllocWorkBuffers, but no entry may be indexed
// until then.
void Compiler380::FreeWorkBuffers()
{
    m_UnitPositions.clear();
    m_UnitRecords.clear();
    m_ModuleArea.clear();
    m_MemoDirectory.clear();
    for (auto& b : m_ProcBuffers) {
        delete b;
        b = nullptr;
    }
    m_TableDirectory.clear();
    m_UsiOffsets.clear();
    m_nUsiAreaLength = 0;
    m_pLabels.reset();
}

void Compiler380::ClearProcessOffsets() { m_ProgProc.fill(0); }

int Compiler380::ReportMessageId(int id, int line, int column)
{
    if (column == 0)
        column = (m_nSrcLine >= 0 && line == m_nSrcLine) ? m_nColumn : 1;
    // An owned text: the compiler thread never shares the window thread's lookup areas.
    std::string text = GetMsgStr(id);
    if (text.size() > 511)
        text.resize(511);
    // Counting comes first, so the host's ReportError already sees the new counts and, after a
    // fatal message, the stop state.
    ClassifyMessage(text.c_str(), column);
    ReportError(text.c_str(), line, column, nullptr, nullptr);
    return id;
}

void Compiler380::ClassifyMessage(const char* text, int column)
{
    // Raised while a macro body expands, the report lies at the body's line: the call is named first,
    // at the line the include stack recorded for the expansion, whoever hosts the compiler.
    const bool warningDropped = text && text[0] == 'W' && !(m_nOptions & optWarnings);
    // With optWarnings off, a W text gets no call note but is still counted below.
    if (!warningDropped) {
        KvLookupTable* table = GetTheLookupTable();
        SymbolTable* scope = table ? table->GetScope(table->GetCurrentScope()) : nullptr;
        int callFile = -1, callLine = 0;
        // The note needs both a macro scope and an include entry to take the call's position from.
        // An error inside a macro thus raises the warning count by one for the note and the error
        // count by one for itself.
        if (scope && scope->IsMacroExpansion() && GetInnermostInclude(callFile, callLine)) {
            const KvCompiledFiles* files = GetTheCompiledFiles();
            const char* name = files ? files->GetName(callFile) : nullptr;
            AddMessage(1, name, GetMsgStr(MSG_WARNING_INTRO).c_str(), GetMsgStr(MSG_MACRO_CALL_NOTE).c_str(), 0,
                       callLine, column);
            CountWarning();
        }
    }
    // A report without its severity letter (the expression evaluator's texts) is an error too, whoever
    // hosts the compiler: only W marks a report that lets the build go on.
    const char c = text ? text[0] : 0;
    // Null or empty text falls into the error branch. F counts as an error and also sets stStop.
    if (c == 'W') {
        CountWarning();
    } else {
        ++m_nErrors;
        ++m_nFileErrors;
        if (c == 'F')
            SetState(stStop);
    }
    if (IsCompiling())
        PostCompilerProgress(m_nProgressWindow, kProgressMessage, 0, 0);
}
