// A unit compiled from source as a translator writes it (function block FB1 with its instance INST),
// declared in the IEC symbol manager too, so the variables of its lines analyse against both.
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvMsgTable.h"
#include "support/CompilerTestHost.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PouDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        KvSymbolAnalyser::LoadErrorTexts();
        NewCompileResults();
        compiler = std::make_unique<TestCompiler>(NullCompiler::UseLib::Never);
        SetSymbolTables(&sm);
        char tmpl[] = "/tmp/korvel-poudebug-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        SetSymbolTables(nullptr);
        compiler.reset();
        FreeCompileResults();
        std::filesystem::remove_all(dir);
    }

    ::testing::AssertionResult CompileIec(const std::string& source) {
        return compiler->CompileMainFile(dir, source, 6, true);
    }
    // A function block type with BYTE members (or typed ones) in the symbol manager.
    int FunctionBlock(const char* name, const std::vector<std::pair<const char*, const char*>>& members) {
        const int fb = sm.DeclareFunctionBlock(name, nullptr, "main.st", 1);
        EXPECT_GT(fb, 0);
        for (const auto& [member, type] : members)
            EXPECT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, type, member, 0, 0),
                      0)
                << member;
        sm.EndOrgUnit(fb);
        return fb;
    }
    int Global(const char* name, const char* type) {
        return sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, type, name, 0, 0);
    }
    int Node(const char* name) { return GetThePouCallTree()->IndexOfPou(name, true); }
    const TraceInfo* Item(std::uint32_t reference) { return GetTheTraceClass()->At(LinkedTraceIndex(reference)); }
    int TraceIndexOfLine(int assemblerLine) {
        TraceClass& t = *GetTheTraceClass();
        for (int i = 0; i < t.GetCount(); ++i)
            if (t.At(i)->line == assemblerLine)
                return i;
        return -1;
    }

    std::unique_ptr<TestCompiler> compiler;
    KvSymbolTables sm;
    std::string dir;
};
