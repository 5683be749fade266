// A program built by the compiler in a temporary folder, so that condition texts analyse against its
// symbols and breakpoints find the code of its lines.
#pragma once

#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"
#include "support/CompilerTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
        std::ofstream(MainFile(), std::ios::binary) << source;
        compiler->messages.clear();
        compiler->m_CpmOptions.type = cpuType;
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = MainFile();
        compiler->CompileProgram(nullptr, 0, nullptr);
        if (compiler->messages.empty())
            return ::testing::AssertionSuccess();
        std::string all;
        for (const TestCompiler::Message& m : compiler->messages)
            all += std::to_string(m.line) + ": " + m.text + "\n";
        return ::testing::AssertionFailure() << all;
    }
    std::string MainFile() const { return dir + "/main.kas"; }

    std::string dir;
    std::unique_ptr<TestCompiler> compiler;
};
