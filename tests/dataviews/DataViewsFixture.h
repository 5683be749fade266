// A compiled program and an IEC symbol manager to analyse watch expressions against: the compiler
// builds its symbol table from a small source, the test declares the IEC side as a translator would.
#pragma once

#include "compiler/CompileResults.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"
#include "support/CompilerTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The image address of instruction n (0 the process header) of process 0 of the compiled program; 0 when
// it cannot be decoded.
std::uint32_t ProcessInstructionAddress(int n, int cpuType);

class CompiledSymbolsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles "#program T", the declarations and an empty process 0; false with the errors listed.
    ::testing::AssertionResult Compile(const std::string& declarations, bool iec = false, int cpuType = 0);
    // Compiles "#program T" and the source, processes included.
    ::testing::AssertionResult CompileSource(const std::string& source, bool iec = false, int cpuType = 0);

    // IEC declarations as a translator makes them.
    int Global(const char* name, const char* type, int flags = 0);
    int GlobalArray(const char* name, const char* type, std::vector<std::int32_t> ranges, int flags = 0);
    int Type(const char* name, const char* type);
    int ArrayType(const char* name, const char* type, std::vector<std::int32_t> ranges);
    int Structure(const char* name, std::vector<std::pair<const char*, const char*>> members);
    int Alias(const char* name, const char* target, const char* type);

    TestCompiler* compiler = nullptr; // takes no libraries
    KvSymbolTables sm;
    std::string dir;
};
