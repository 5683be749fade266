// A unit compiled from source as a translator writes it (function block FB1 with its instance INST),
// declared in the IEC symbol manager too, so the variables of its lines analyse against both.
#pragma once

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TPlcClass.h"
#include "support/CompilerTestHost.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// FB1's body, in code order, with the source lines a translator gave it:
// 21 LD a | 22 LD b | 23 LD c | 24 LD x, LD a | 25 LD b, LD c, LD y | 26 LD PAD, LEA INNER, CAL FB2 |
// 27 LD b, RET
inline const char* const kPouSource = "#PROGRAM T\n"
                            "#srcfile 'main.st'\n"
                            "#DEFPOU FB1 BYTE a, BYTE b, BYTE c, BYTE x, BYTE y, DWORD p\n"
                            "#DEFPOU FB2 BYTE k\n"
                            "#REG BYTE PAD\n"
                            "#REG FB1 INST\n"
                            "#REG FB2 INNER\n"
                            "#REG FB1 INST2\n"
                            "#DEFPOU FB3 BYTE z\n"
                            "#DEFPOU F BYTE i1\n"
                            "#REG BYTE __INSTANCE__F\n"
                            "P 0\n"
                            "  LEA INST\n"
                            "  CAL FB1_L0\n"
                            "  LEA INST2\n"
                            "  CAL FB1_L0\n"
                            "E\n"
                            "P 1\n"
                            "#POU FB1\n"
                            "#srcline 20\n"
                            "FB1_L0:\n"
                            "#srcline 21\n"
                            "  LD a\n"
                            "#DEBUG BYTE b\n"
                            "#DEBUG BYTE c\n"
                            "#DEBUG_LEFT BYTE a\n"
                            "#DEBUG BYTE y\n"
                            "#DEBUG_LEFT BYTE x\n"
                            "#srcline 22\n"
                            "  LD b\n"
                            "#DEBUG BYTE b\n"
                            "#DEBUG_LEFT BYTE a\n"
                            "#DEBUG_LEFT BYTE x\n"
                            "#DEBUG BYTE c\n"
                            "#srcline 23\n"
                            "  LD c\n"
                            "#srcline 24\n"
                            "  LD x\n"
                            "#DEBUG POINTER p\n"
                            "  LD a\n"
                            "#DEBUG_LEFT BYTE a\n"
                            "#srcline 25\n"
                            "  LD b\n"
                            "#DEBUG q\n"
                            "  LD c\n"
                            "#DEBUG BYTE c\n"
                            "  LD y\n"
                            "#DEBUG BYTE y\n"
                            "#srcline 26\n"
                            "  LD PAD\n"
                            "#DEBUG BYTE s~m\n"
                            "  LEA INNER\n"
                            "  CAL FB2_L0\n"
                            "#srcline 27\n"
                            "  LD b\n"
                            "#DEBUG BYTE after\n"
                            "  RET\n"
                            "#ENDPOU\n"
                            "#POU FB2\n"
                            "#srcline 40\n"
                            "FB2_L0:\n"
                            "#srcline 41\n"
                            "  LD k\n"
                            "#DEBUG BYTE k\n"
                            "  CAL F_L0\n"
                            "  RET\n"
                            "#ENDPOU\n"
                            "#POU F\n"
                            "#srcline 60\n"
                            "F_L0:\n"
                            "#srcline 61\n"
                            "  LD i1\n"
                            "#DEBUG BYTE F\n"
                            "  RET\n"
                            "#ENDPOU\n"
                            "#POU FB3\n"
                            "FB3_L0:\n"
                            "  LD z\n"
                            "  RET\n"
                            "#ENDPOU\n"
                            "E\n";

inline constexpr std::uint32_t kCodeBase = 0x1000;

// Value record: one byte first value, one byte (or four) second value.
inline Bytes Value(std::uint32_t second, bool wide = false) {
    return wide ? Concat({{0x70, 0}, Le32(second)}) : Bytes{0x50, 0, std::uint8_t(second)};
}
// A code-position header with the jump bit.
inline Bytes Jump(std::uint32_t address) { return Concat({{0x0C}, Le16(std::uint16_t(kCodeBase + address))}); }
// A data block header of the kind (0x18 inputs, 0x28 locals, 0x38 outputs, 0x58 inputs backwards).
inline Bytes Block(std::uint8_t kind, const Bytes& data) { return Concat({{kind}, Le16(std::uint16_t(data.size())), data}); }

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
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The unit's source file, named "main.st" as the translator names it, is found from the working
        // folder: the test's own, so that copies of the program never share one.
        std::error_code ec;
        previousFolder = std::filesystem::current_path(ec);
        std::filesystem::current_path(dir, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override {
        SetSymbolTables(nullptr);
        compiler.reset();
        FreeCompileResults();
        std::error_code ec;
        if (!previousFolder.empty())
            std::filesystem::current_path(previousFolder, ec);
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    ::testing::AssertionResult CompileIec(const std::string& source) {
        return compiler->CompileMainFile(dir, source, 6, true);
    }
    struct Member {
        const char* name;
        const char* type;
        int flags; // class bits: 0x4 input, 0x8 output
    };
    // A function block type in the symbol manager, its members in declaration order.
    int FunctionBlock(const char* name, const std::vector<Member>& members) {
        const int fb = sm.DeclareFunctionBlock(name, nullptr, "main.st", 1);
        EXPECT_GT(fb, 0);
        for (const Member& m : members)
            EXPECT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, m.type, m.name, 0,
                                       m.flags),
                      0)
                << m.name;
        sm.EndOrgUnit(fb);
        return fb;
    }
    // The fixture's units compiled and declared: FB1 has inputs a, b, locals c, x, output y and a local p
    // after them; instances INST, INST2 (FB1) and INNER (FB2).
    void CompileUnits() {
        ASSERT_TRUE(CompileIec(kPouSource));
        FunctionBlock("FB1", {{"a", "BYTE", 0x4}, {"b", "BYTE", 0x4}, {"c", "BYTE", 0}, {"x", "BYTE", 0},
                              {"y", "BYTE", 0x8}, {"p", "DWORD", 0}});
        FunctionBlock("FB2", {{"k", "BYTE", 0}});
        FunctionBlock("FB3", {{"z", "BYTE", 0}});
        const int f = sm.DefineFunction("F", "INT", true, nullptr, "main.st", 1);
        EXPECT_GT(f, 0);
        EXPECT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "i1", 0, 0x4), 0);
        EXPECT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "LREAL", "i2", 0, 0x4),
                  0);
        sm.EndOrgUnit(f);
        Global("__INSTANCE__F", "BYTE");
        Global("INST", "FB1");
        Global("INST2", "FB1");
        Global("INNER", "FB2");
        fb1 = GetThePouCallTree()->At(Node("FB1"));
        fb2 = GetThePouCallTree()->At(Node("FB2"));
    }
    // FB1's instructions from its code start, in code order.
    std::uint32_t Body(int n) const {
        return GetTheTraceClass()->At(LinkedTraceIndex(fb1->m_ptiCodeStart) + n)->address;
    }
    int BodyItem(int n) const { return LinkedTraceIndex(fb1->m_ptiCodeStart) + n; }
    int CallItem() const { return BodyItem(10); }
    std::uint32_t InnerStart() const { return GetTheTraceClass()->At(LinkedTraceIndex(fb2->m_ptiStart))->address; }

    // A controller of series A with a relay break buffer, so that trace requests have room.
    static std::unique_ptr<TPlcClass> RelayPlc() {
        auto plc = std::make_unique<TPlcClass>();
        plc->SeriesLetter = 'A';
        plc->RelayBreakBuf.assign(1000, 0);
        return plc;
    }

    const KvPouNodeObject* fb1 = nullptr;
    const KvPouNodeObject* fb2 = nullptr;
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
    std::filesystem::path previousFolder;
};
