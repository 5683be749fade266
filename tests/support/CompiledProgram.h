// A program built by the compiler in a temporary folder, so that condition texts analyse against its
// symbols and breakpoints find the code of its lines.
#pragma once

#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"
#include "CompilerTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A main loop that counts R100 up by one each pass; line 6 follows the counter's update.
inline const char* const kCounterProgram = "#PROGRAM BREAKS\n"
                                           "P 0\n"
                                           "  LD R100\n"
                                           "  ADD 1\n"
                                           "  WR R100\n"
                                           "  LD R10\n"
                                           "  WR R12\n"
                                           "E\n";

class CompiledProgram {
public:
    CompiledProgram() {
        char tmpl[] = "/tmp/korvel-breakpoints-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string abbreviation;
        LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
        NewCompileResults();
        compiler = std::make_unique<TestCompiler>(NullCompiler::UseLib::Never);
    }
    ~CompiledProgram() {
        compiler.reset();
        FreeCompileResults();
        std::filesystem::remove_all(dir);
    }
    CompiledProgram(const CompiledProgram&) = delete;
    CompiledProgram& operator=(const CompiledProgram&) = delete;

    // Compiles "main.kas" with the source for the central-unit type; the errors listed on failure.
    ::testing::AssertionResult Compile(const std::string& source, int cpuType = 0) {
        return compiler->CompileMainFile(dir, source, cpuType);
    }
    std::string MainFile() const { return dir + "/main.kas"; }

    std::string dir;
    std::unique_ptr<TestCompiler> compiler;
};
