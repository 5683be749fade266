// The environment's compiler object: it names the project's main file, routes every compiler
// message to the messages window with its severity intro, hands each source of a translator's file
// type to that translator and compiles the generated assembler text instead, answers the register
// map's questions about IEC arrays, keeps the USI module names of the last build and writes
// libraries.
#pragma once

#include "compiler/Compiler380.h"
#include "XCompilerEnvironment.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct IUnknown;

// The index ranges of an IEC array for the register map: up to four dimensions; an entry's
// nestedStart marks that the next entry belongs to a further array type (an array of arrays).
struct XArrayDimensions {
    struct Dim {
        std::int32_t low = 0, high = 0;
        bool nestedStart = false;
    };
    Dim dims[4];
    int count = 0;
};

// A library the exported one depends on; suppressed when the project lists it without its 'lib'
// flag (its dependency line was written as a comment).
struct XUsedLibrary {
    std::string path;
    bool suppressed = false;
};

// What the build window shows of a running compile, taken on the compiler thread whenever the
// compiler reports progress.
struct XCompileProgress {
    std::string file; // the current source
    int line = 0;     // its line
    int linesRead = 0;
    std::uint32_t codeLength = 0;
    int warnings = 0, errors = 0;
};

class XCompiler380 : public Compiler380 {
public:
    // The path macros are the environment's full list; null takes GetPathMacros of the program.
    explicit XCompiler380(const char* pathMacros = nullptr);
    ~XCompiler380() override;

    void SetEnvironment(const XCompilerEnvironment& environment) { m_Env = environment; }
    const XCompilerEnvironment& GetEnvironment() const { return m_Env; }
    bool m_bEnableKas = false;

    // Host hooks.
    const char* GetMainFileName(bool newBuild) override;
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int post, const char* fileName, const char* intro, const char* text, int error, int line,
                    int column) override;
    int SetCpmType(int type) override;
    bool OpenSourceHook(std::string& path, std::vector<char>& text, int flags) override;
    void ReportError(const char* text, int line, int column, const char* intro, const char* file) override;
    const char* GetPathMacroText() override { return GetPathMacros().c_str(); }
    bool AllowUseLib() override;
    // description: the array's index ranges as the map writes them ("{1..2,0..1}"), empty for none.
    int GetIecSymbolInfo(const char* name, std::string& description, int& record) override;
    // name: member path ("A~B[2]~C"), record: the start record in, the last record out; the parts are
    // appended to description.
    int GetIecMemberInfo(const char* name, std::string& description, int& record) override;

    int GetIecSymbolInfo(const char* name, XArrayDimensions& dims, int& record);
    int ResolveArrayDims(int record, XArrayDimensions& dims, int& outRecord);

    // What a translator's error report through the application object does: with error set the
    // text goes to ReportError (classified by its letter), otherwise to the messages window as a
    // counted warning.
    HRESULT SendTranslatorError(bool error, const char* fileName, const char* intro, const char* message,
                                int line, int column);

    // The USI module names of the last build, one LF-ended line per module number; null when none.
    void BuildUsiNameList(bool build);
    const char* GetUsiNameList() const { return m_UsiNames ? m_UsiNames->c_str() : nullptr; }

    // Writes the library of the compiled project to target; false after a failure, which has been
    // shown in a message box. used lists the libraries it depends on.
    bool ExportLibrary(const std::string& target, std::vector<XUsedLibrary>& used);
    // The compiled-file names of the libraries whose POUs the program uses, in order of first use.
    std::vector<std::string> ListUsedLibraries() const;

    // Takes the progress snapshot and posts the message to the window through the window layer.
    void PostCompilerProgress(std::uintptr_t window, unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
    XCompileProgress GetProgress() const;

    // Set by the build driver for one build: a Build rather than a Compile (no stage reads it), and
    // whether the central-unit sinks enable memo tables.
    bool m_bRebuild = false;
    bool m_bMemoTablesEnabled = false;

    // The ".lib" file of a library build: the library's code text.
    std::string GetLibraryCodePath() const { return GetOutputPath(".lib"); }

private:
    bool TranslateSource(std::string& path, std::vector<char>& text, bool declarationsOnly);
    HRESULT CallTranslator(DWORD cookie, bool onUiThread, const std::string& path, bool declarationsOnly,
                           char*& source, char*& header, int& result);
    std::string GeneratedFileName(const std::string& source) const;
    int ProjectFileIndex(const std::string& path) const;

    XCompilerEnvironment m_Env;
    mutable std::mutex m_ProgressLock;
    XCompileProgress m_Progress;
    std::optional<std::string> m_UsiNames{std::string()};
    std::string m_MainFileName;
};

// The compiler object of the environment and the compile results: made when the main window is
// created, deleted when it is destroyed.
XCompiler380* NewXCompiler380(bool enableKas);
void DeleteXCompiler380();
XCompiler380* GetXCompiler380();

// The state of the running compile, read by the compiler's symbol table and line processing.
bool IsXrefWanted();
int GetCompileFileIndex();
int GetCompileLine();
int GetCompileCpuType();
bool IsIecCompile();

// Codes of the instructions "P", "E", "L" and "USI" of the first table, which online editing refuses.
struct XProcessInstructionCodes {
    std::uint8_t p = 0, e = 0, l = 0, usi = 0;
};
const XProcessInstructionCodes& GetProcessInstructionCodes();

// Serves a translate request on the user-interface thread: finds the file's translator, calls it
// with the compile services and fills the request (E_FAIL and result -1 without a translator).
void ServeTranslateRequest(TranslateRequest& request, IXTranslators& translators);
