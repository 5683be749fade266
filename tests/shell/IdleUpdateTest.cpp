// The idle update's rule over a program the compiler built and the controller object on the simulated
// controller: Step and Trace macro by the caret line's code and the trap, Online edit by its
// instruction (never on P, E, L or a user instruction), Go until macro end inside a macro; offline
// nothing changes.
#include "shell/KvIdleUpdate.h"

#include "compiler/adapter/XCompiler380.h"
#include "support/ProgramOnSimulator.h"

#include <gtest/gtest.h>

namespace {

const char* const kProgram = "#PROGRAM IDLE\n"   // 1
                             "#macro BUMP(REG)\n" // 2
                             "  LD REG\n"         // 3
                             "  ADD 1\n"          // 4
                             "  WR REG\n"         // 5
                             "#endm\n"            // 6
                             "P 0\n"              // 7
                             "  LD R100\n"        // 8
                             "; no code here\n"   // 9
                             "  BUMP(R102)\n"     // 10
                             "L 1\n"              // 11
                             "  WR R100\n"        // 12
                             "  USI 1\n"          // 13
                             "E\n";               // 14

class IdleUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SendProgramHalted(program, sim, kProgram));
        sim.ReleaseChannel();
        // The compiler object records the codes of P, E, L and USI when it is made; one compiler at a time.
        program.compiler.reset();
        codes = std::make_unique<XCompiler380>();
        plc = sim.plc.get();
        ASSERT_FALSE(plc->GetDumbPlc());
    }
    void TearDown() override {
        sim.Disconnect();
        codes.reset();
    }

    KvIdleCommandStates At(int line) {
        KvIdleEditor editor{program.MainFile(), line, 1};
        return ComputeIdleCommandStates(plc, &editor, nullptr);
    }

    CompiledProgram program;
    std::unique_ptr<XCompiler380> codes;
    SimulatedPlc sim;
    TPlcClass* plc = nullptr;
};

TEST_F(IdleUpdate, NoEditorOnlineClearsTheProgramPointerAndDisablesStepOnly) {
    const int line8 = CodeIndexOfLine(program.MainFile(), 8);
    ASSERT_NE(line8, -1);
    plc->SetProgPtr(line8);
    ASSERT_EQ(plc->GetProgPtr(), line8) << "the program in the controller is the one built";
    const KvIdleCommandStates states = ComputeIdleCommandStates(plc, nullptr, nullptr);
    EXPECT_EQ(states.step, std::optional<bool>(false));
    EXPECT_FALSE(states.traceMacro);
    EXPECT_FALSE(states.onlineEdit);
    EXPECT_FALSE(states.goUntilMacroEnd);
    EXPECT_EQ(plc->GetProgPtr(), -1);
}

TEST_F(IdleUpdate, ALineWithoutCodeDisablesStepAndTraceMacro) {
    ASSERT_EQ(CodeIndexOfLine(program.MainFile(), 9), -1);
    const KvIdleCommandStates states = At(9);
    EXPECT_EQ(states.step, std::optional<bool>(false));
    EXPECT_EQ(states.traceMacro, std::optional<bool>(false));
    EXPECT_EQ(states.onlineEdit, std::optional<bool>(false));
    EXPECT_EQ(states.goUntilMacroEnd, std::optional<bool>(false));
}

TEST_F(IdleUpdate, ALineWithCodeEnablesStepButInTrapKeepsTheStates) {
    ASSERT_NE(CodeIndexOfLine(program.MainFile(), 8), -1);
    KvIdleCommandStates states = At(8);
    EXPECT_EQ(states.step, std::optional<bool>(true));
    EXPECT_EQ(states.traceMacro, std::optional<bool>(true));
    plc->Mode = kPlcModeTrap;
    states = At(8);
    EXPECT_FALSE(states.step);
    EXPECT_FALSE(states.traceMacro);
}

TEST_F(IdleUpdate, OnlineEditIsRefusedOnProcessEndLabelAndUserInstructionLines) {
    struct Case {
        int line;
        bool editable;
    };
    for (const Case& c : {Case{7, false}, {14, false}, {11, false}, {13, false}, {8, true}, {12, true}}) {
        ASSERT_NE(CodeIndexOfLine(program.MainFile(), c.line), -1) << "line " << c.line << " has code";
        EXPECT_EQ(At(c.line).onlineEdit, std::optional<bool>(c.editable)) << "line " << c.line;
    }
}

TEST_F(IdleUpdate, GoUntilMacroEndOnlyInsideAMacro) {
    // The body of the macro, expanded at line 10.
    EXPECT_EQ(At(4).goUntilMacroEnd, std::optional<bool>(true));
    EXPECT_EQ(At(8).goUntilMacroEnd, std::optional<bool>(false));
}

TEST_F(IdleUpdate, OfflineChangesNothing) {
    sim.Disconnect();
    TPlcClass offline;
    ASSERT_TRUE(offline.GetDumbPlc());
    KvIdleEditor editor{program.MainFile(), 8, 1};
    const KvIdleCommandStates states = ComputeIdleCommandStates(&offline, &editor, nullptr);
    EXPECT_FALSE(states.step || states.traceMacro || states.onlineEdit || states.goUntilMacroEnd);
    EXPECT_FALSE(ComputeIdleCommandStates(&offline, nullptr, nullptr).step);
}

} // namespace
