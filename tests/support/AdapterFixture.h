// A project in a temporary folder, the environment's neighbours as fakes, the test translator
// registered and the compiler adapter made as the main window makes it.
#pragma once

#include "symbmngr/KvCompileServicesHost.h"
#include "symbmngr/KvSymbolTables.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/adapter/XPublicIecExport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FakeProject : public IXProjectModel {
public:
    std::string GetMainFile() override { return mainFile; }
    std::string GetProjectFile() override { return projectFile; }
    bool IsIecProject() override { return iec; }
    std::string GetPathMacros() override { return macros; }
    int GetFileCount() override { return static_cast<int>(files.size()); }
    std::string GetFilePath(int file) override { return files[static_cast<size_t>(file)]; }
    bool IsLibraryFile(int file) override { return libraryFiles.count(file) != 0; }
    void SetSymbolRange(int file, int first, int count) override { ranges[file] = {first, count}; }
    void GetSymbolRange(int file, int& first, int& count) override {
        auto it = ranges.find(file);
        first = it == ranges.end() ? 0 : it->second.first;
        count = it == ranges.end() ? 0 : it->second.second;
    }
    std::string GetProjectLibraryPath(const std::string& path, bool& listed, bool& withLibFlag) override {
        listed = withLibFlag = false;
        for (auto& [p, flag] : libraries)
            if (p == path) {
                listed = true;
                withLibFlag = flag;
            }
        return path;
    }

    std::string mainFile, projectFile, macros;
    bool iec = false;
    std::vector<std::string> files;
    std::set<int> libraryFiles;
    std::map<int, std::pair<int, int>> ranges;
    std::vector<std::pair<std::string, bool>> libraries;
};

// The translators by extension: the test translator, created through the COM stand-in from its
// registered library and kept in the global interface table.
class FakeTranslators : public IXTranslators {
public:
    ~FakeTranslators() override;
    DWORD FindCompilerForFile(const std::string& path, bool& onUiThread) override;

    bool onUiThread = false;
    int lookups = 0;

private:
    DWORD cookie_ = 0;
    std::vector<std::string> extensions_;
};

class FakeEditors : public IXEditors {
public:
    bool GetEditorText(const std::string& path, std::vector<char>& text) override {
        auto it = texts.find(path);
        if (it == texts.end())
            return false;
        text.assign(it->second.begin(), it->second.end());
        return true;
    }
    void SaveFile(const std::string& path) override { saved.push_back(path); }

    std::map<std::string, std::string> texts;
    std::vector<std::string> saved;
};

// The messages window and the build window: messages are recorded, translate requests are served
// by a thread of their own standing in for the user-interface thread.
class FakeWindows : public IXBuildWindows {
public:
    ~FakeWindows() override;
    bool PostAddMessage(std::unique_ptr<AddMessageStruct> message) override;
    bool PostTranslateRequest(TranslateRequest* request, HANDLE event) override;

    std::vector<AddMessageStruct> Messages();
    IXTranslators* translators = nullptr;
    int translateRequests = 0;
    std::thread::id servedOn;

private:
    std::mutex lock_;
    std::vector<AddMessageStruct> messages_;
    std::vector<std::thread> threads_;
};

class FakeIdentification : public IXProgramIdentification {
public:
    std::string GetProgramName() override { return "DEMO"; }
    int GetProgramVersion() override { return 1; }
    int GetProgramSubVersion() override { return 2; }
    std::string GetFirmName() override { return "Test firm"; }
    bool IsLibraryCrypted() override { return crypted; }
    bool crypted = false;
};

class FakeVariables : public IXVariables {
public:
    struct Split {
        std::uint8_t area;
        std::uint16_t type;
        std::uint32_t index;
    };
    HRESULT SplitVariable(const char* name, std::uint8_t& area, std::uint16_t& type, std::uint32_t& index,
                          int& size) override {
        auto it = table.find(name);
        if (it == table.end())
            return E_FAIL;
        area = it->second.area;
        type = it->second.type;
        index = it->second.index;
        size = 2;
        return S_OK;
    }
    std::map<std::string, Split> table;
};

// The application object's side of the compile services: errors to the adapter.
class FakeApplication : public KvCompileServicesHost {
public:
    HRESULT SendError(bool error, const char* fileName, const char* intro, const char* message, int line,
                      int column) override {
        XCompiler380* c = GetXCompiler380();
        return c ? c->SendTranslatorError(error, fileName, intro, message, line, column) : E_FAIL;
    }
    HRESULT GetOperDescr(const char*, int*, int*, int*) override { return E_NOTIMPL; }
    HRESULT GetAbsoluteName(const char*, char**) override { return E_NOTIMPL; }
    HRESULT GetLanguageId(int*) override { return E_NOTIMPL; }
    HRESULT GetLocaleId(unsigned int*) override { return E_NOTIMPL; }
    HRESULT GetResourceString(int, char**) override { return E_NOTIMPL; }
    void PostCompilerProgress(int, int) override {}
};

class AdapterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The compiler's environment with these translators (the fake ones at set-up).
    void UseTranslators(IXTranslators* found);
    void Write(const std::string& name, const std::string& text);
    std::string Read(const std::string& path) const;
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Compiles the project's main file; the error count.
    int Compile();
    // The messages posted whose text contains the fragment.
    std::vector<AddMessageStruct> MessagesWith(const std::string& fragment);
    // All posted messages, one per line, for failure output.
    std::string Dump();

    std::string dir;
    XCompiler380* compiler = nullptr;
    std::unique_ptr<KvSymbolTables> symbols;
    FakeProject project;
    FakeTranslators translators;
    FakeEditors editors;
    FakeWindows windows;
    FakeIdentification identification;
    FakeApplication application;
};
