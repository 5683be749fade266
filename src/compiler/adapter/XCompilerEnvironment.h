// What the compiler adapter needs of the rest of the environment: the project model, the translator
// registry, the editors, the build and messages windows, the program identification page and the
// application object's variable splitter. Each is a small interface; the environment registers its
// implementations with the adapter, tests register fakes. The adapter calls them on the compiler
// thread during a build: an implementation that needs the user-interface thread gets there itself.
#pragma once

#include "platform/com/HResult.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One message for the messages window (message 33858); with freeAfterUse the window owns and frees it.
struct AddMessageStruct {
    std::optional<std::string> fileName;
    std::optional<std::string> intro;
    std::optional<std::string> text;
    bool error = false;
    std::int32_t line = 0;
    std::int32_t column = 0;
    bool displayFile = true;      // the line shows the file and line number
    std::int32_t helpContext = 0; // kept with the line, not used by the window
    bool freeAfterUse = true;     // the window deletes the record
    bool removable = true;        // removed with the build's messages
};

// A record with copies of the texts given (a null text stays absent).
inline std::unique_ptr<AddMessageStruct> NewAddMessage(const char* fileName, const char* intro, const char* text,
                                                       bool error, int line, int column) {
    auto m = std::make_unique<AddMessageStruct>();
    if (fileName)
        m->fileName = fileName;
    if (intro)
        m->intro = intro;
    if (text)
        m->text = text;
    m->error = error;
    m->line = line;
    m->column = column;
    return m;
}

// A translator call that must run on the user-interface thread (message 35368 to the build window).
struct TranslateRequest {
    std::string fileName;
    std::string iniFileName;
    char* sourceText = nullptr; // task-allocator texts filled by the translator
    char* headerText = nullptr;
    bool declarationsOnly = false;
    std::int32_t compileResult = -1;
    HRESULT hr = E_FAIL;
};

class IXProjectModel {
public:
    virtual ~IXProjectModel() = default;
    // The main file of the open project, empty when none.
    virtual std::string GetMainFile() = 0;
    // The project file; its folder is the project folder.
    virtual std::string GetProjectFile() = 0;
    virtual bool IsIecProject() = 0;
    // The project's path macros ("$(NAME)=value;...").
    virtual std::string GetPathMacros() = 0;
    // Files of the project, in project order.
    virtual int GetFileCount() = 0;
    virtual std::string GetFilePath(int file) = 0;
    // Whether the file goes into a library built from the project.
    virtual bool IsLibraryFile(int file) = 0;
    // The root-table range of the symbol manager that the file's translation declared.
    virtual void SetSymbolRange(int file, int first, int count) = 0;
    virtual void GetSymbolRange(int file, int& first, int& count) = 0;
    // A used library path in the project's form of library paths; listed tells whether the project
    // names the library, withLibFlag whether with its 'lib' flag.
    virtual std::string GetProjectLibraryPath(const std::string& path, bool& listed, bool& withLibFlag) = 0;
};

class IXTranslators {
public:
    virtual ~IXTranslators() = default;
    // The global-interface-table cookie of the translator of the file's extension (0: none), and
    // whether it must be called on the user-interface thread.
    virtual DWORD FindCompilerForFile(const std::string& path, bool& onUiThread) = 0;
};

class IXEditors {
public:
    virtual ~IXEditors() = default;
    // The text of the editor that holds the file (unsaved changes included); false when none does.
    virtual bool GetEditorText(const std::string& path, std::vector<char>& text) = 0;
    // Asks the editor that holds the file to save it.
    virtual void SaveFile(const std::string& path) = 0;
};

class IXBuildWindows {
public:
    virtual ~IXBuildWindows() = default;
    // Posts the record to the first messages window; false when it could not be posted.
    virtual bool PostAddMessage(std::unique_ptr<AddMessageStruct> message) = 0;
    // Posts the request to the build window, which serves it (ServeTranslateRequest) and sets the
    // manual-reset event; false when it could not be posted.
    virtual bool PostTranslateRequest(TranslateRequest* request, HANDLE event) = 0;
};

class IXProgramIdentification {
public:
    virtual ~IXProgramIdentification() = default;
    virtual std::string GetProgramName() = 0;
    virtual int GetProgramVersion() = 0;
    virtual int GetProgramSubVersion() = 0;
    virtual std::string GetFirmName() = 0;
    // The compiler options page's "Crypted" switch: mask the code part of new libraries.
    virtual bool IsLibraryCrypted() = 0;
};

class IXVariables {
public:
    virtual ~IXVariables() = default;
    // An IEC variable name (members after ".", indexes in brackets) as area (0-4: X, Y, S, R, T), type
    // (below 8: a bit number) and index; a failure code when it cannot be resolved.
    virtual HRESULT SplitVariable(const char* name, std::uint8_t& area, std::uint16_t& type,
                                  std::uint32_t& index, int& size) = 0;
};

struct XCompilerEnvironment {
    IXProjectModel* project = nullptr;
    IXTranslators* translators = nullptr;
    IXEditors* editors = nullptr;
    IXBuildWindows* windows = nullptr;
    IXProgramIdentification* identification = nullptr;
};
