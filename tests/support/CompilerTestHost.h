#pragma once

#include "compiler/Compiler380.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A compiler whose host records messages and answers like the environment without translators.
class TestCompiler : public Compiler380 {
public:
    struct Message {
        std::string text;
        int line;
        int file;
    };

    const char* GetMainFileName(bool) override { return mainFile.empty() ? nullptr : mainFile.c_str(); }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char* text, int line, int, const char*, const char*) override
    {
        messages.push_back({text ? text : "", line, m_nCurFile});
        if (text && text[0] == 'F')
            SetState(stStop);
    }
    const char* GetPathMacroText() override { return GetPathMacros().c_str(); }
    bool AllowUseLib() override { return IsLargeCpmType(m_nCompiledCpmType); }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }

    void PostCompilerProgress(std::uintptr_t window, unsigned message, std::uintptr_t, std::intptr_t) override
    {
        if (message == kProgressMessage) {
            ++progressPosts;
            progressWindow = window;
        }
    }

    // The ids of the recorded messages, found by their texts.
    std::vector<int> MessageIds() const;

    std::vector<Message> messages;
    std::string mainFile;
    int progressPosts = 0;
    std::uintptr_t progressWindow = 0;
};

// Fresh compile results and compiler object for each test; English message texts.
class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::string DataDir(const std::string& sub);
    // Reads a program the way the driver does: directives dispatched, other lines substituted.
    // Each delivered line as "<file>:<line> <text>", each message as "M <id>".
    std::vector<std::string> ReadAll(const std::string& mainFile);

    TestCompiler* compiler = nullptr;
};
