// A compiled program and an IEC symbol manager to analyse watch expressions against: the compiler
// builds its symbol table from a small source, the test declares the IEC side as a translator would.
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DataViewsCompiler : public Compiler380 {
public:
    const char* GetMainFileName(bool) override { return mainFile.empty() ? nullptr : mainFile.c_str(); }
    const char* GetNextSourceFile() override { return nullptr; }
    void AddMessage(int, const char*, const char*, const char*, int, int, int) override {}
    void ReportError(const char* text, int line, int, const char*, const char*) override {
        errors.push_back(std::to_string(line) + ": " + (text ? text : ""));
        if (text && text[0] == 'F')
            SetState(stStop);
    }
    const char* GetPathMacroText() override { return GetPathMacros().c_str(); }
    bool AllowUseLib() override { return false; }
    int GetIecSymbolInfo(const char*, std::string&, int&) override { return 0; }
    int GetIecMemberInfo(const char*, std::string&, int&) override { return 0; }
    void PostCompilerProgress(std::uintptr_t, unsigned, std::uintptr_t, std::intptr_t) override {}

    std::string mainFile;
    std::vector<std::string> errors;
};

class CompiledSymbolsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles "#program T", the declarations and an empty process 0; false with the errors listed.
    ::testing::AssertionResult Compile(const std::string& declarations, bool iec = false, int cpuType = 0);

    // IEC declarations as a translator makes them.
    int Global(const char* name, const char* type, int flags = 0);
    int GlobalArray(const char* name, const char* type, std::vector<std::int32_t> ranges, int flags = 0);
    int Type(const char* name, const char* type);
    int ArrayType(const char* name, const char* type, std::vector<std::int32_t> ranges);
    int Structure(const char* name, std::vector<std::pair<const char*, const char*>> members);
    int Alias(const char* name, const char* target, const char* type);

    DataViewsCompiler* compiler = nullptr;
    KvSymbolTables sm;
    std::string dir;
};
