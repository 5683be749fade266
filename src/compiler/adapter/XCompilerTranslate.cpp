// The translator hand-off: every source of a translator's file type is translated and the
// generated assembler text compiled in its place.
#include "XCompiler380.h"

#include "symbmngr/CKorvelFreeServices.h"
#include "platform/com/ClassObjects.h"
#include "compiler/CompileResults.h"
#include "platform/com/EOleSysError.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/KvCompiledFiles.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "symbmngr/KvSymbolTables.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/Sync.h"
#include "platform/com/TaskMemory.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

enum : int {
    MSG_ADAPTER_MISSING_OUTPUT = 2124,
    MSG_ADAPTER_INVALID_FILE_NAME = 2125,
    MSG_ADAPTER_WRITE_ERROR = 2067,
};

// Frees a task-allocator text on every way out.
struct TaskText {
    char* p = nullptr;
    ~TaskText() { CoTaskMemFree(p); }
};

// Gives 0 while there are no symbol tables. TranslateSource compares the counts before and after a
// translator runs to learn what it declared.
int RootEntryCount() {
    KvSymbolTables* st = GetSymbolTables();
    KvSymbolTable* root = st ? st->GetSymbolTable(0) : nullptr;
    return root ? root->GetCount() : 0;
}

// Replaces only the first "%s", by plain insertion, so percent signs in the argument mean nothing.
// A message without "%s" comes back unchanged.
std::string FormatMessage1(int id, const std::string& arg) {
    const std::string format = GetMsgStr(id);
    std::string out;
    const size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + arg + format.substr(at + 2);
}

// Runs the translator on the calling thread. The cookie goes through the global interface table
// because a COM pointer from one apartment may not be used directly in another. The two texts come
// from the task allocator and belong to the caller; result counts only when the HRESULT is a
// success.
HRESULT CallTranslatorDirect(DWORD cookie, const std::string& path, const std::string& ini,
                             bool declarationsOnly, char*& source, char*& header, int& result) {
    platform::ComPtr<IGlobalInterfaceTable> git;
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable, reinterpret_cast<void**>(git.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<ITarnCompilerEvents> translator;
    hr = git->GetInterfaceFromGlobal(cookie, IID_ITarnCompilerEvents,
                                     reinterpret_cast<void**>(translator.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<CKorvelFreeServices> services = CKorvelFreeServices::GetInstance();
    if (!services)
        return E_OUTOFMEMORY;
    platform::ComPtr<IUnknown> unknown;
    hr = services->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return translator->CompileFile(unknown.Get(), path.c_str(), &source, &header, ini.c_str(),
                                   declarationsOnly ? VARIANT_TRUE : VARIANT_FALSE, &result);
}

} // namespace

// The user-interface half of CallTranslator. Failure is stored first, so the early return for a
// file type without a translator still leaves a definite answer. The texts stay in the request
// until CallTranslator takes them over.
void ServeTranslateRequest(TranslateRequest& request, IXTranslators& translators) {
    request.hr = E_FAIL;
    request.compileResult = -1;
    bool onUiThread = false;
    const DWORD cookie = translators.FindCompilerForFile(request.fileName, onUiThread);
    if (!cookie)
        return;
    int result = -1;
    request.hr = CallTranslatorDirect(cookie, request.fileName, request.iniFileName, request.declarationsOnly,
                                      request.sourceText, request.headerText, result);
    request.compileResult = FAILED(request.hr) ? -1 : result;
}

HRESULT XCompiler380::CallTranslator(DWORD cookie, bool onUiThread, const std::string& path,
                                     bool declarationsOnly, char*& source, char*& header, int& result) {
    const std::string ini = (m_nOptions & optAskSymbolManager) ? GetOutputPath(".mii") : std::string();
    if (!onUiThread)
        return CallTranslatorDirect(cookie, path, ini, declarationsOnly, source, header, result);
    if (!m_Env.windows)
        return E_FAIL;
    TranslateRequest request;
    request.fileName = path;
    request.iniFileName = ini;
    request.declarationsOnly = declarationsOnly;
    // The request lives on this stack frame and the window works on it by address, so this method
    // must not return between a successful post and the event. The wait has no time limit: the
    // event has to be set however the translation ends.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return E_OUTOFMEMORY;
    if (!m_Env.windows->PostTranslateRequest(&request, done)) {
        CloseHandle(done);
        return E_FAIL;
    }
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
    source = request.sourceText;
    header = request.headerText;
    result = request.compileResult;
    return request.hr;
}

// Expects an absolute path, as TranslateSource makes it. Project entries are resolved against the
// project folder, then compared without regard to case. Gives -1 without a project or for a file
// outside it.
int XCompiler380::ProjectFileIndex(const std::string& path) const {
    IXProjectModel* project = m_Env.project;
    if (!project)
        return -1;
    const std::string folder = SplitPath(project->GetProjectFile()).dir;
    for (int i = 0; i < project->GetFileCount(); ++i) {
        const std::string p = GetAbsolutePath(project->GetFilePath(i), folder);
        if (strcasecmp(p.c_str(), path.c_str()) == 0)
            return i;
    }
    return -1;
}

// With the project in "plant/", source "pump.st", file number 3 and the macro left unexpanded, the
// result is "plant/Sysgen/pump$3.KAS". The number keeps sources of the same name apart, so
// m_nCurFile must already belong to this source.
std::string XCompiler380::GeneratedFileName(const std::string& source) const {
    std::string base = m_Env.project ? m_Env.project->GetProjectFile() : std::string();
    if (base.empty())
        base = m_MainFile;
    std::string folder = ExpandPathMacros("$(SYSGEN)/", GetPathMacros());
    const size_t at = folder.find("$(SYSGEN)");
    if (at != std::string::npos)
        folder.replace(at, 9, "Sysgen");
    return SplitPath(base).dir + folder + SplitPath(source).name + "$" + std::to_string(m_nCurFile) + ".KAS";
}

// Bit 0 of flags asks for declarations only. False leaves the source in the file that path now
// names, which may be a generated one; true means that text came from an editor, or stays empty
// because only declarations were wanted or an error was reported.
bool XCompiler380::OpenSourceHook(std::string& path, std::vector<char>& text, int flags) {
    text.clear();
    try {
        return TranslateSource(path, text, (flags & 1) != 0);
    } catch (const EOleSysError& e) {
        // A failed COM step ends the build with an error; the compile closes its files as usual.
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(e.ErrorCode));
        const std::string message = "F" + e.Message() + " (0x" + code + ")";
        ClassifyMessage(message.c_str());
        ReportError(message.c_str(), 1, 1, nullptr, nullptr);
        SetState(stStop);
        m_bSourceReported = true;
        text.clear();
        return true;
    }
}

// Follows a source through as many translators as its file types ask for: a turn replaces path by
// the generated file and looks for a translator again, until none is found. If ".KAS" has none,
// "pump.st" is translated in the first turn and the second ends the loop.
bool XCompiler380::TranslateSource(std::string& path, std::vector<char>& text, bool declarationsOnly) {
    // 1
    if (SplitPath(path).name.empty() && SplitPath(path).ext.empty()) {
        const std::string message = FormatMessage1(MSG_ADAPTER_INVALID_FILE_NAME, path);
        ClassifyMessage(message.c_str());
        ReportError(message.c_str(), m_nCurLine, 1, nullptr, nullptr);
        m_bSourceReported = true;
        return true;
    }
    // 2
    if (m_Env.project)
        path = GetAbsolutePath(path, SplitPath(m_Env.project->GetProjectFile()).dir);
    bool translated = false;
    for (;;) {
        // 3
        bool onUiThread = false;
        const DWORD cookie =
            m_Env.translators && !path.empty() ? m_Env.translators->FindCompilerForFile(path, onUiThread) : 0;
        // 4
        if (!cookie) {
            if (declarationsOnly)
                return true;
            // After a translation the answer is false, so that the generated file is used. Only a
            // source that no translator has touched is looked for in the editors.
            if (translated) {
                if (m_Env.project && m_Env.project->IsIecProject())
                    m_bIecProject = true;
                return false;
            }
            return m_Env.editors && m_Env.editors->GetEditorText(path, text);
        }
        // 5
        const int number = RegisterCompiledFile(path.c_str());
        if (number < 0) {
            ReportMessageId(-number, m_nCurLine, 1);
            m_bSourceReported = true;
            return true;
        }
        // Must be set before GeneratedFileName, which builds the number into the name. A repeated
        // pass takes its name from GetNextFileName and runs no translator.
        m_nCurFile = number;
        if (IsRepeatedPass()) {
            path = GetNextFileName();
            return false;
        }
        // 6
        m_ShortPathOf = path;
        const int projectFile = ProjectFileIndex(path);
        // The range is emptied before the call, so a failed translation leaves no stale entries
        // for ExportLibrary, which skips empty ranges. With 120 root entries before and 135 after,
        // the file gets first 120 and count 15; this relies on new entries going to the end.
        const int firstEntry = RootEntryCount();
        if (projectFile >= 0)
            m_Env.project->SetSymbolRange(projectFile, firstEntry, 0);
        // The translator is handed only a path, so unsaved text must reach the disk before the
        // call.
        if (m_Env.editors)
            m_Env.editors->SaveFile(path);
        // 7
        TaskText source, header;
        int result = 0;
        CheckOleResult(
            CallTranslator(cookie, onUiThread, path, declarationsOnly, source.p, header.p, result));
        // A failed translation has been reported by the translator itself.
        if (result != 0 && !source.p) {
            SetState(stStop);
            m_bSourceReported = true;
            return true;
        }
        // 8
        if (!source.p) {
            // A full pass needs assembler text. A declarations-only pass can do without: the
            // emptied path finds no translator on the next turn and the method returns true.
            if (!declarationsOnly) {
                ReportMessageId(MSG_ADAPTER_MISSING_OUTPUT, 1, 1);
                m_bSourceReported = true;
                return true;
            }
            path.clear();
            translated = true;
            continue;
        }
        // 9
        if (projectFile >= 0)
            m_Env.project->SetSymbolRange(projectFile, firstEntry, RootEntryCount() - firstEntry);
        // Trailing blanks go and a line end is ensured, because "#srcfile ''" has to start its own
        // line. A body of blanks becomes empty and needs no line end, since any header text before
        // it ends with one.
        std::string body = source.p;
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t'))
            body.pop_back();
        if (!body.empty() && body.back() != '\n' && body.back() != '\r')
            body += "\r\n";
        const std::string generated = GeneratedFileName(path);
        std::error_code ec;
        fs::create_directories(SplitPath(generated).dir, ec);
        if (m_bBuildingLibrary && IsCurrentFileLib())
            AppendLibrarySource(body + "#srcfile ''\r\n");
        const std::string head = header.p && *header.p ? std::string(header.p) + "\r\n" : std::string();
        // A generated source cut short must never be compiled.
        if (!WriteFileAtomically(generated, head + body + "#srcfile ''\r\n", KvAtomicFile::Generated)) {
            ReportMessageId(MSG_ADAPTER_WRITE_ERROR, 0, 1);
            SetState(stStop);
            m_bSourceReported = true;
            return true;
        }
        path = generated;
        // 10
        if (result != 0) {
            // A translator may fail and still deliver text. The generated file is then written and
            // path names it, but the build stops.
            SetState(stStop);
            m_bSourceReported = true;
            return true;
        }
        translated = true;
    }
}
