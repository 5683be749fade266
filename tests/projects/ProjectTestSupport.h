#pragma once

#include "compiler/Compiler380.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A compiler object without translators: the project reads and writes its options.
class ProjectTestCompiler : public Compiler380 {
public:
    const char* GetMainFileName(bool) override { return nullptr; }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char*, int, int, const char*, const char*) override {}
    const char* GetPathMacroText() override { return ""; }
    bool AllowUseLib() override { return true; }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }
};

// Each test gets a fresh temporary folder (the current folder meanwhile), a library folder in it,
// English texts, a compiler object, one observing form and the model emptied.
class ProjectTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
    static void WriteText(const std::string& path, const std::string& text);
    static std::string ReadText(const std::string& path);
    static bool Exists(const std::string& path);
    static std::string Fixture(const std::string& relative);
    // Files in the folder, without the folders.
    std::vector<std::string> FilesIn(const std::string& folder) const;
    // Messages that reached the observing form.
    int Received(UINT msg) const;
    std::vector<std::string> BoxTexts() const;

    platform::HeadlessWindowLayer layer_;
    HWND observer_ = 0;
    std::string dir_;
    std::string libDir_;
    std::string savedCwd_;
    std::unique_ptr<ProjectTestCompiler> compiler_;
};

// Lines joined with CR LF after each.
std::string Crlf(const std::vector<std::string>& lines);
