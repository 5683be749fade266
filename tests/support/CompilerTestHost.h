#pragma once

#include "NullCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A compiler whose host records messages and progress and answers like the environment without
// translators.
class TestCompiler : public CountingCompiler {
public:
    struct Message {
        std::string text;
        int line;
        int file;
    };

    explicit TestCompiler(UseLib useLib = UseLib::LargeTypes) : CountingCompiler(useLib) {}

    void ReportError(const char* text, int line, int column, const char* intro, const char* file) override
    {
        messages.push_back({text ? text : "", line, m_nCurFile});
        CountingCompiler::ReportError(text, line, column, intro, file);
    }
    // What the compiler adds besides its reports (notes): the text, intro, file and line, and how many
    // reports came before it.
    struct Note {
        std::string text, intro, file;
        int line;
        std::size_t beforeReport;
    };
    void AddMessage(int, const char* fileName, const char* intro, const char* text, int, int line, int) override
    {
        notes.push_back({text ? text : "", intro ? intro : "", fileName ? fileName : "", line, messages.size()});
    }
    void PostCompilerProgress(std::uintptr_t window, unsigned message, std::uintptr_t, std::intptr_t) override
    {
        if (message == kProgressMessage) {
            ++progressPosts;
            progressWindow = window;
        }
    }

    // The ids of the recorded messages, found by their texts.
    std::vector<int> MessageIds() const;
    // Writes the source as "main.kas" in the folder and compiles it for the central-unit type with
    // the environment's path macros; the reported errors, one "line: text" a line, on failure.
    ::testing::AssertionResult CompileMainFile(const std::string& dir, const std::string& source, int cpuType,
                                               bool iec = false);

    std::vector<Message> messages;
    std::vector<Note> notes;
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
