// The environment's compiler object: hooks, messages and the symbol-manager queries of the map.
#include "XCompiler380.h"

#include "compiler/CompileResults.h"
#include "symbmngr/EKvSymbolTable.h"
#include "compiler/isa/InstructionSet.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "platform/vcl/WindowLayer.h"
#include "symbmngr/KvSymbolTables.h"
#include "compiler/lookup/SymbolTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum : int {
    MSG_ADAPTER_INVALID_FILE_NAME = 2125,
    MSG_ADAPTER_WARNING_INTRO = 2154,
    MSG_ADAPTER_FATAL_INTRO = 2156,
    MSG_ADAPTER_ERROR_INTRO = 2157,
    MSG_SM_INCONSISTENT = 12403,
    MSG_SM_MISSING_TYPE = 12404,
    MSG_SM_TOO_MANY_DIMS = 12405,
    MSG_SM_WRONG_MAGIC = 12406,
};

XCompiler380* g_pXCompiler = nullptr;

XProcessInstructionCodes ComputeInstructionCodes() {
    XProcessInstructionCodes codes;
    const InstructionSet& a = InstructionSet::Table(InstructionSet::TABLE_A);
    // Takes the opcode of the row's last form without its two low bits; a name missing from the
    // table gives 0.
    auto code = [&a](const char* name) -> std::uint8_t {
        const InstrRow* row = a.Find(name);
        return row ? static_cast<std::uint8_t>(row->forms[FORM_COUNT - 1].opcode >> 2) : 0;
    };
    codes.p = code("P");
    codes.e = code("E");
    codes.l = code("L");
    codes.usi = code("USI");
    return codes;
}

XProcessInstructionCodes g_InstructionCodes;

// Also false without a lookup table or for an empty name, so callers then treat the type as one
// still to be resolved.
bool IsKnownType(const char* typeName, bool resolveSymbols) {
    KvLookupTable* table = GetTheLookupTable();
    if (!table || !typeName || !*typeName)
        return false;
    std::string copy = typeName; // the lookup edits its text
    int id = 0;
    return table->ParseTypeName(true, copy.data(), &id, resolveSymbols, nullptr) != nullptr;
}

} // namespace

// ---- creation and free functions ----

XCompiler380::XCompiler380(const char* pathMacros) {
    SetPathMacros(pathMacros ? pathMacros : ::GetPathMacros(0, false).c_str());
    // Until the first compiler object is constructed, GetProcessInstructionCodes returns all
    // zeros.
    g_InstructionCodes = ComputeInstructionCodes();
}

XCompiler380::~XCompiler380() = default;

XCompiler380* NewXCompiler380(bool enableKas) {
    // The compile results are made before the compiler object and freed after it in
    // DeleteXCompiler380, so they outlive it.
    NewCompileResults();
    g_pXCompiler = new XCompiler380;
    g_pXCompiler->m_bEnableKas = enableKas;
    return g_pXCompiler;
}

void DeleteXCompiler380() {
    delete g_pXCompiler;
    g_pXCompiler = nullptr;
    FreeCompileResults();
}

XCompiler380* GetXCompiler380() {
    return g_pXCompiler;
}

bool IsXrefWanted() {
    return TheCompiler380 && TheCompiler380->IsXrefWanted();
}
int GetCompileFileIndex() {
    return TheCompiler380 ? TheCompiler380->m_nCurFile : -1;
}
int GetCompileLine() {
    return TheCompiler380 ? TheCompiler380->m_nCurLine : 0;
}
int GetCompileCpuType() {
    return TheCompiler380 ? TheCompiler380->m_nCompiledCpmType : 0;
}
// The environment's project decides when there is one; the compiler's own setting is only the
// fallback.
bool IsIecCompile() {
    if (g_pXCompiler && g_pXCompiler->GetEnvironment().project)
        return g_pXCompiler->GetEnvironment().project->IsIecProject();
    return TheCompiler380 && TheCompiler380->IsIecProject();
}

const XProcessInstructionCodes& GetProcessInstructionCodes() {
    return g_InstructionCodes;
}

// ---- hooks ----

void XCompiler380::PostCompilerProgress(std::uintptr_t window, unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
    {
        // GetProgress takes the same lock, so a reader on another thread gets file, line and
        // counters of one moment. The block ends before the message is posted, so the lock is not
        // held during that call.
        std::lock_guard<std::mutex> g(m_ProgressLock);
        const KvCompiledFiles* files = GetTheCompiledFiles();
        const char* name = files && m_nCurFile >= 0 ? files->GetName(m_nCurFile) : nullptr;
        m_Progress.file = name ? name : "";
        m_Progress.line = m_nCurLine;
        m_Progress.linesRead = GetLinesRead();
        m_Progress.codeLength = m_nCodeLength;
        m_Progress.warnings = m_nWarnings;
        m_Progress.errors = m_nErrors;
    }
    if (window)
        platform::GetWindowLayer().PostMessage(static_cast<HWND>(window), message, wParam, lParam);
}

XCompileProgress XCompiler380::GetProgress() const {
    std::lock_guard<std::mutex> g(m_ProgressLock);
    return m_Progress;
}

// The returned pointer refers to m_MainFileName and holds only until the next call, which assigns
// that string again.
const char* XCompiler380::GetMainFileName(bool newBuild) {
    m_MainFileName = m_Env.project ? m_Env.project->GetMainFile() : std::string();
    // A library build collects its code text anew; the repeated pass keeps what the first one wrote.
    if (newBuild && m_bBuildingLibrary && !IsRepeatedPass() && !m_MainFileName.empty()) {
        // The library path is asked for while m_MainFile holds the new name; the previous value is
        // put back afterwards, so the caller sees no change.
        const std::string previous = m_MainFile;
        m_MainFile = m_MainFileName;
        std::remove(GetLibraryCodePath().c_str());
        m_MainFile = previous;
    }
    return m_MainFileName.empty() ? nullptr : m_MainFileName.c_str();
}

void XCompiler380::AddMessage(int post, const char* fileName, const char* intro, const char* text, int error,
                              int line, int column) {
    // Without a messages window the message is dropped silently.
    if (!post || !m_Env.windows)
        return;
    m_Env.windows->PostAddMessage(NewAddMessage(fileName, intro, text, error != 0, line, column));
}

int XCompiler380::SetCpmType(int type) {
    Compiler380::SetCpmType(type);
    // Returns the type the options hold after the base class has handled the request, which need
    // not be the argument.
    return m_CpmOptions.type;
}

bool XCompiler380::AllowUseLib() {
    return m_CpmOptions.type == 6 || m_CpmOptions.type == 7;
}

// The first letter of the text chooses the severity and is cut off before display: E is an error,
// F also stops the compile, W is a warning. An intro passed in replaces the one chosen here, but
// not the severity.
void XCompiler380::ReportError(const char* text, int line, int column, const char* intro, const char* file) {
    if (!text)
        text = "";
    const bool warningsShown = (m_nOptions & optWarnings) != 0;
    const char letter = text[0];
    // A dropped warning skips the cut below, so its body keeps the W.
    const bool dropped = letter == 'W' && !warningsShown;

    std::string severityIntro;
    const char* body = text;
    bool error = true;
    switch (letter) {
    case 'E':
        ++body;
        severityIntro = GetMsgStr(MSG_ADAPTER_ERROR_INTRO);
        break;
    case 'F':
        SetState(stStop);
        ++body;
        severityIntro = GetMsgStr(MSG_ADAPTER_FATAL_INTRO);
        break;
    case 'W':
        error = false;
        if (warningsShown) {
            ++body;
            severityIntro = GetMsgStr(MSG_ADAPTER_WARNING_INTRO);
        }
        break;
    default:
        // an error without its letter (the compiler counted it as one)
        severityIntro = GetMsgStr(MSG_ADAPTER_ERROR_INTRO);
        break;
    }
    // The compiler counts every report it makes before it gets here; a warning that is not shown
    // is not counted either.
    if (dropped && !file) {
        // The tests keep the counters from going below 0.
        if (m_nWarnings > 0)
            --m_nWarnings;
        if (m_nFileWarnings > 0)
            --m_nFileWarnings;
    }

    if (file) {
        AddMessage(1, line ? file : nullptr, intro ? intro : (dropped ? nullptr : severityIntro.c_str()),
                   body, error, line, column);
    } else if (!dropped) {
        const char* shownIntro = intro ? intro : severityIntro.c_str();
        const KvCompiledFiles* files = GetTheCompiledFiles();
        // When the source position is known and m_bEnableKas is off, the message points to the
        // original source instead of the assembler text being compiled. The line argument then
        // only decides whether the file name is shown.
        if (!m_bEnableKas && m_nSrcFile >= 0 && m_nSrcLine >= 0) {
            const char* name = files ? files->GetName(m_nSrcFile) : nullptr;
            AddMessage(1, line ? name : nullptr, shownIntro, body, error, m_nSrcLine, m_nColumn);
        } else {
            const char* name = files ? files->GetName(m_nCurFile) : nullptr;
            AddMessage(1, line ? name : nullptr, shownIntro, body, error, line, column);
        }
    }
    // Posted for a dropped warning too, since the counters in the snapshot may have changed.
    PostCompilerProgress(m_nProgressWindow, kProgressMessage, 0, 0);
}

HRESULT XCompiler380::SendTranslatorError(bool error, const char* fileName, const char* intro,
                                          const char* message, int line, int column) {
    // With error set, the letter of the text still decides, so a W text ends up as a warning. The
    // other branch bypasses ReportError and therefore counts its warning itself, whether or not
    // warnings are shown.
    if (error) {
        ClassifyMessage(message, column);
        ReportError(message, line, column, intro, fileName);
    } else {
        AddMessage(1, fileName, intro, message, 0, line, column);
        CountWarning();
        PostCompilerProgress(m_nProgressWindow, kProgressMessage, 0, 0);
    }
    return S_OK;
}

// ---- symbol-manager queries of the register map ----

int XCompiler380::GetIecSymbolInfo(const char* name, XArrayDimensions& dims, int& record) {
    // Both outputs are reset first, so they are defined on each early return. The result is -1 for
    // a name that is not found, 0 for success and otherwise a message number.
    dims.count = 0;
    record = 0;
    KvSymbolTables* st = GetSymbolTables();
    if (!st || !name)
        return -1;
    try {
        const HRESULT id = st->FindInCurrent(name, false);
        // The HRESULT carries a record number here; 0 and below mean that nothing was found.
        if (id <= 0)
            return -1;
        const KvSymbolRecord& r = st->SymbolRecordAtAbs(id);
        if (r.m_nKind == 1 || r.m_nKind == 2 || r.m_nKind == 7) {
            const char* type = r.GetTypeName();
            if (!type || !*type)
                return MSG_SM_MISSING_TYPE;
        }
        // Only these classes are followed to their array ranges; other symbols succeed with no
        // dimensions.
        if (r.m_nClass == 5 || r.m_nClass == 6 || r.m_nClass == 8)
            return ResolveArrayDims(id, dims, record);
        return 0;
    } catch (const EKvSymbolTable&) {
        return MSG_SM_INCONSISTENT;
    }
}

// Follows the type names from record to record and collects the ranges of each array type on the
// way. An array 1..2 whose element type is an array 0..1 gives two entries, the first with
// nestedStart set. outRecord becomes the last record reached and is left untouched when the start
// record is no array and its type is already known.
int XCompiler380::ResolveArrayDims(int recordId, XArrayDimensions& dims, int& outRecord) {
    KvSymbolTables* st = GetSymbolTables();
    if (!st)
        return MSG_SM_INCONSISTENT;
    try {
        auto append = [&dims](const KvSymbolRecord& r) {
            // Marks the last entry so far, as the next one comes from another array type. At 0
            // there is no entry to mark, and at 4 no further one fits.
            if (dims.count >= 1 && dims.count <= 3)
                dims.dims[dims.count - 1].nestedStart = true;
            for (int i = 0; i < r.GetDimCount(); ++i) {
                if (dims.count >= 4)
                    return false;
                std::int32_t low = 0, high = 0;
                r.GetBounds(i, low, high);
                dims.dims[dims.count].low = low;
                dims.dims[dims.count].high = high;
                dims.dims[dims.count].nestedStart = false;
                ++dims.count;
            }
            return true;
        };
        const KvSymbolRecord* r = &st->SymbolRecordAtAbs(recordId);
        if (r->m_nClass == 8) {
            if (!append(*r))
                return MSG_SM_TOO_MANY_DIMS;
            outRecord = recordId;
        }
        // The limit ends the walk when type names refer to each other in a circle.
        for (int guard = 0; guard < 64; ++guard) {
            const char* type = r->GetTypeName();
            if (!type || !*type || IsKnownType(type, false))
                return 0;
            const HRESULT id = st->FindInCurrent(type, true);
            if (id <= 0)
                return MSG_SM_INCONSISTENT;
            // Set before the checks below, so it names this record even when the walk ends here.
            outRecord = id;
            r = &st->SymbolRecordAtAbs(id);
            if (!r->GetTypeName() || r->m_nKind != 0)
                return 0;
            if (r->m_nClass == 8 && !append(*r))
                return MSG_SM_TOO_MANY_DIMS;
        }
        return MSG_SM_INCONSISTENT; // a loop of type names
    } catch (const EKvSymbolTable&) {
        return MSG_SM_INCONSISTENT;
    }
}

int XCompiler380::GetIecSymbolInfo(const char* name, std::string& description, int& record) {
    // Formats the ranges as text: 1..2 and 0..1 become "{1..2,0..1}". After an error the
    // description is empty.
    XArrayDimensions dims;
    const int rc = GetIecSymbolInfo(name, dims, record);
    description.clear();
    if (rc == 0 && dims.count > 0) {
        description = "{";
        for (int i = 0; i < dims.count; ++i) {
            if (i)
                description += ",";
            description += std::to_string(dims.dims[i].low) + ".." + std::to_string(dims.dims[i].high);
        }
        description += "}";
    }
    return rc;
}

int XCompiler380::GetIecMemberInfo(const char* name, std::string& description, int& record) {
    KvSymbolTables* st = GetSymbolTables();
    if (!st || record <= 0 || record >= st->GetRecordCount())
        return MSG_SM_WRONG_MAGIC;
    try {
        // The walk must start at a record of kind 0, the same kind ResolveArrayDims requires to go
        // on through a type.
        if (st->SymbolRecordAtAbs(record).m_nKind != 0)
            return MSG_SM_WRONG_MAGIC;
        const std::string path = name ? name : "";
        int current = record;
        size_t at = 0;
        bool firstPart = true;
        // The test includes the end of the path, so an empty name or a trailing "~" still gives
        // one empty part to look up. After the last part, at is one past the size and the loop
        // ends.
        while (at <= path.size()) {
            size_t end = path.find('~', at);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(at, end - at);
            if (!firstPart)
                description += "~";
            firstPart = false;
            // Parts are appended before they are looked up, so after a failure the description may
            // already hold some of them, while record is changed only on success.
            description += part;
            const size_t bracket = part.find('[');
            // Without a bracket the position is npos and the whole part is the member name; "B[2]"
            // gives "B".
            const std::string member = part.substr(0, bracket);
            const HRESULT id = st->FindMember(current, member.c_str());
            if (id <= 0)
                return MSG_SM_INCONSISTENT;
            XArrayDimensions dims;
            // Preset because ResolveArrayDims may leave its output untouched; the member's own
            // record then serves as the next start.
            int resolved = id;
            if (int rc = ResolveArrayDims(id, dims, resolved))
                return rc;
            // An index must be present exactly when the member is an array: "B[2]" fails for a
            // plain member and "B" fails for an array.
            if ((bracket != std::string::npos) != (dims.count > 0))
                return MSG_SM_INCONSISTENT;
            current = resolved;
            at = end + 1;
        }
        record = current;
        return 0;
    } catch (const EKvSymbolTable&) {
        return MSG_SM_INCONSISTENT;
    }
}

// ---- USI module names ----

void XCompiler380::BuildUsiNameList(bool build) {
    // Drops the old list first, so GetUsiNameList returns null whenever this method returns early;
    // pointers it gave out before are no longer valid.
    m_UsiNames.reset();
    const TxUsiCollection* usi = GetTheUsiCollection();
    if (!build || !usi || usi->GetCount() == 0)
        return;
    int highest = -1;
    for (int i = 0; i < usi->GetCount(); ++i)
        if ((*usi)[i] && (*usi)[i]->number > highest)
            highest = (*usi)[i]->number;
    if (highest < 0)
        return;
    // The position of a line is the module number, so unused numbers become empty lines: modules 0
    // and 2 give a name, an empty line and a name. If two modules share a number, the later one
    // stays.
    std::vector<std::string> names(static_cast<size_t>(highest) + 1);
    for (int i = 0; i < usi->GetCount(); ++i)
        if (const TxUsiObject* m = (*usi)[i]; m && m->number >= 0)
            names[static_cast<size_t>(m->number)] = m->name;
    std::string list;
    for (const std::string& n : names)
        list += n + "\n";
    m_UsiNames = std::move(list);
}
