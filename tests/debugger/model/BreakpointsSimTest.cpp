// Breakpoints at source lines of a program built by the compiler, laid by the list into the running
// simulated controller through the real controller object: by the communication pass, and directly at
// RUN, with and without a condition.
#include "BreakpointFakes.h"
#include "support/ProgramOnSimulator.h"

#include "compiler/TraceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/model/KvTraceListing.h"
#include "TraceListingFakes.h"
#include "editor/TxSynDebugInfo.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using platform::commservers::SimController;
using platform::commservers::SimServer;

namespace {

// Runs breakpoints end to end: a compiled program is sent to the simulated controller, the list
// lays traps at one of its lines, and the tests check where and when it stops. A breakpoint added
// during RUN first only takes a slot in the debug context, and the next communication pass carries
// it over. One added while halted waits and is written directly when RUN is set. The tests
// therefore compare the slot kept in the breakpoint, the request recorded as sent and the
// configuration the controller itself holds.
const char* const kProgram = kCounterProgram;
// The line of LD R10, followed by WR R12 on the next line, as the trace listing below shows. The
// breakpoints here are set on it.
constexpr int kLine = 6;

// The controller object belongs to the simulator member and is only borrowed here. The list is
// held by pointer because it can be built only once that object exists.
class BreakpointsSim : public ::testing::Test {
protected:
    // The order matters: the responder must be in place before anything can ask a question, and
    // the program must be sent before the list is built, as that provides the controller object.
    // The capabilities are asserted, not set by hand, since the real connection has to supply
    // them.
    void SetUp() override {
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
        ASSERT_NO_FATAL_FAILURE(SendProgramHalted(program, sim, kProgram));
        plc = sim.plc.get();
        ASSERT_TRUE(plc->AdvancedBreaks);
        ASSERT_TRUE(plc->ProgramMapValid);
        list = std::make_unique<KvBreakpointList>(plc, &debug, &info, &view, &editor);
        list->InstallHandlers();
    }
    // The list goes first, while the controller object and the debug context it points to still
    // exist; the channel is given up before disconnecting.
    void TearDown() override {
        list.reset();
        sim.ReleaseChannel();
        sim.Disconnect();
    }

    // A breakpoint at the line through the editors, its dialog answered with a stop and the condition.
    KvFullBreakCondition* AddStop(const char* variable = "", std::uint8_t op = 0, const char* value = "",
                                  std::uint16_t action = 2) {
        // The answer stays installed after this call, so it captures copies of the arguments. It
        // switches laying on and returns the compile result, which makes a condition that does not
        // compile act as a cancelled dialog.
        editor.answer = [=](KvFullBreakCondition& copy, bool& lay, bool) {
            copy.Action = action;
            KvCompactTrapObject condition;
            condition.VariableText = variable;
            condition.Value1Text = value;
            condition.Operator = op;
            lay = true;
            return copy.CompileCondition(condition);
        };
        KvTrapLocation location;
        // The address comes from the compiler's trace data for the line; zero would mean there is
        // no code to stop at.
        location.CodeAddress =
            static_cast<std::uint32_t>(GetTheTraceClass()->GetLineAddress(program.MainFile().c_str(), kLine));
        EXPECT_GT(location.CodeAddress, 0u);
        // The call reports success as 1 and gives no pointer, so the new breakpoint is looked up
        // by its place.
        if (info.AddBreakCondition(program.MainFile(), kLine, nullptr, &location, 0, "", true) != 1)
            return nullptr;
        return list->GetBreakpointAt(program.MainFile(), kLine, nullptr);
    }
    // Reads the slot from the simulated controller, not from the debug context, so it shows what
    // really arrived there.
    tbrkcfg InController(int slot) {
        tbrkcfg laid;
        SimServer::Instance().WithController([&](SimController* c) { laid = c->SlotConfig(slot); });
        return laid;
    }
    // Passes until one brings a trap break (a bounded number); its slot byte and header value.
    bool PassUntilBreak(BYTE* slotByte = nullptr, DWORD* at = nullptr,
                        const std::function<void(const RlyBreakBuf&)>& take = nullptr) {
        // At most 400 passes with a 5 ms pause after each fruitless one, so about two seconds plus
        // the passes before it gives up and returns false.
        for (int i = 0; i < 400; ++i) {
            sim.RunPass();
            KvLockUnlockDebugContext lock(debug);
            if (const RlyBreakBuf* buffer = debug.TakeTrapBreak()) {
                if (slotByte != nullptr)
                    *slotByte = buffer->GetSlotByte();
                if (at != nullptr)
                    *at = buffer->GetTraceHeaderValue();
                // Runs with the debug context still locked, so the callback has to finish with the
                // buffer before it returns and must not keep the pointer.
                if (take)
                    take(*buffer);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    DWORD Allocated() {
        KvLockUnlockDebugContext lock(debug);
        return debug.GetAllocatedMask();
    }

    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    CompiledProgram program;
    SimulatedPlc sim;
    TPlcClass* plc = nullptr;
    TxSynDebugInfo info;
    RecordingListView view;
    ScriptedConditionEditor editor;
    std::unique_ptr<KvBreakpointList> list;
};

TEST_F(BreakpointsSim, AddedWhileRunningTheNextPassLaysItAndTheProgramStopsThere) {
    ASSERT_TRUE(plc->setMode(2, 0, sim.ctx));
    EXPECT_TRUE(list->GetLayState()) << "the RUN switches laying on";
    KvFullBreakCondition* b = AddStop();
    ASSERT_NE(b, nullptr);
    // The slot is reserved as soon as the breakpoint is added, but the controller knows nothing of
    // it until a pass has run.
    EXPECT_EQ(b->SlotMask, 2u);
    EXPECT_EQ(InController(1).Flags & tbrkcfg::ENABLED, 0) << "not before the pass";

    BYTE slotByte = 0;
    DWORD at = 0;
    ASSERT_TRUE(PassUntilBreak(&slotByte, &at));
    EXPECT_EQ(slotByte & 7, 1) << "slot 1";
    // The header value includes the code offset of the program map, while the breakpoint's address
    // does not, so the offset is added before comparing.
    EXPECT_EQ(at, b->Location.CodeAddress + plc->PMap.CodeOffset()) << "stopped at the line's code";
    // The breakpoint keeps its mask after the one-shot slot is freed; without that, a hit could
    // not be matched to the breakpoint that caused it.
    EXPECT_EQ(list->FindBySlotMask(2), b);

    // Hit once, the slot went back; deleting the breakpoint touches no other slot.
    EXPECT_EQ(Allocated(), 0u);
    list->DeleteBreakpoint(b);
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(BreakpointsSim, AHitBreakpointsBufferIsListedAtItsLine) {
    ASSERT_TRUE(plc->setMode(2, 0, sim.ctx));
    KvFullBreakCondition* b = AddStop("", 0, "", 3); // trace and step
    ASSERT_NE(b, nullptr);
    RecordingTracePage page;
    KvTraceListing listing(&page, GetTheTraceClass(), GetTheCompiledFiles(), program.dir + "/main.kpr",
                           plc->AdvancedBreaks);
    // Listed inside the callback because the buffer is taken from the debug context under its
    // lock.
    ASSERT_TRUE(PassUntilBreak(nullptr, nullptr, [&](const RlyBreakBuf& buffer) {
        listing.ListBreakBuffer(&buffer, list->FindBySlotMask(2));
    }));
    // Traced from the line on: its code position, then the value records of the instructions that ran,
    // 17-wide columns, at instruction level (both list flags), relative to the project.
    const std::string blank(17, ' ');
    // Fifteen blanks and two characters fill the same 17 columns as the blank field.
    const std::string zero = std::string(15, ' ') + "$0";
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{
                                "|*---- Operand ---- | ------ Acc -----| Tracing of real PLC, current ACC is 'A'",
                                "|# main.kas",
                                "| " + blank + "  " + blank + " :   LD R10",
                                "| " + zero + "  " + zero + " :   LD R10",
                                "| " + zero + "  " + zero + " :   WR R12",
                                "| " + blank + "  " + zero + " : E",
                                "|*** End tracing real PLC ***",
                            }));
    ASSERT_EQ(page.records.size(), 7u);
    // The text is compared with itself, as the listing above already covers it; this checks the
    // file, the line and the remaining fields.
    EXPECT_EQ(page.records[3], (KvTraceRecord{"main.kas", "", page.records[3].Text, kLine, 1, 0}));
    EXPECT_EQ(page.records[4].Line, kLine + 1);
}

TEST_F(BreakpointsSim, ConditionOnTheCounterStopsOnlyOnceItHolds) {
    // Starts the counter from a known zero, so the value read after the stop can be predicted.
    ASSERT_TRUE(PokeOperand(*plc, "R", 100, {0, 0}));
    KvFullBreakCondition* b = AddStop("R100", 4, "5");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->SlotMask, 0u) << "halted: laid at RUN";
    EXPECT_EQ(list->LayBreakpointRequest(b), -1);

    ASSERT_TRUE(plc->setMode(2, 0, sim.ctx));
    // No pass has run since RUN was set, so the slot and the controller's configuration can only
    // come from the direct lay.
    EXPECT_EQ(b->SlotMask, 2u) << "laid directly";
    EXPECT_EQ(debug.GetLastSetDebugRequest(2), 2u) << "recorded as sent";
    const tbrkcfg laid = InController(1);
    EXPECT_EQ(laid.Operator, 4);
    EXPECT_EQ(laid.VarAddress, 100u);
    EXPECT_EQ(laid.Values[0].Low, 5u);

    ASSERT_TRUE(PassUntilBreak());
    // The counter began at 0 and the condition compares it with 5, so reading 6 shows that the
    // program ran past the line before the trap took effect.
    EXPECT_EQ(PeekOperand(*plc, "R", 100, 1), std::vector<std::uint8_t>{6}) << "the first pass it held";
    EXPECT_EQ(list->FindBySlotMask(2), b);
}

TEST_F(BreakpointsSim, LaidForRunWithTheDataTrapAndRemovedAfterAFailedRun) {
    KvFullBreakCondition* b = AddStop();
    ASSERT_NE(b, nullptr);
    // Replaces the answer that AddStop left installed, as the data trap's dialog goes through the
    // same editor.
    editor.answer = [](KvFullBreakCondition& copy, bool&, bool) {
        KvCompactTrapObject condition;
        condition.VariableText = "R100";
        condition.Value1Text = "0";
        condition.Operator = kvcond::OperatorOnChange;
        return copy.CompileCondition(condition);
    };
    ASSERT_TRUE(list->EditDataTrap());
    // Switched off so that the lay for RUN has to turn it on again itself, which the check after
    // it confirms.
    list->SetLayState(false, true);

    // The controller is still halted here, where an ordinary lay request would answer -1; this
    // call lays ahead of the mode change.
    ASSERT_TRUE(list->LayBreakpointsForRun(sim.ctx));
    EXPECT_TRUE(list->GetLayState());
    EXPECT_EQ(b->SlotMask, 2u);
    EXPECT_EQ(list->DataTrap().SlotMask, KvDebugContext::DATA_TRAP_MASK);
    // The breakpoint and the data trap must both be recorded as sent, or a later pass could not
    // tell that they are already in the controller.
    EXPECT_EQ(debug.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), 2u | KvDebugContext::DATA_TRAP_MASK);
    EXPECT_EQ(InController(1).Flags & tbrkcfg::ENABLED, tbrkcfg::ENABLED);
    EXPECT_EQ(InController(24).Operator, kvcond::OperatorOnChange);

    // Undoes the lay on both sides: slots and sent requests in the debug context, and the enabled
    // flags in the controller.
    list->RemoveBreakpointsAfterFailedRun(sim.ctx);
    EXPECT_FALSE(list->GetLayState());
    EXPECT_EQ(b->SlotMask, 0u);
    EXPECT_EQ(list->DataTrap().SlotMask, 0u);
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_EQ(debug.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(InController(1).Flags & tbrkcfg::ENABLED, 0);
    EXPECT_EQ(InController(24).Flags & tbrkcfg::ENABLED, 0);
    EXPECT_EQ(view.layStates.back(), false);
}

TEST_F(BreakpointsSim, RunWhilePassesRunTakesTheLocksInOrder) {
    KvFullBreakCondition* b = AddStop("R100", 4, "200");
    ASSERT_NE(b, nullptr);
    // The test gives up its channel before the communication thread resumes, so that passes and
    // mode changes compete for the connection as they do in use.
    sim.ReleaseChannel();
    plc->GetCommThread()->ResumeComm();
    for (int i = 0; i < 5; ++i) {
        TCommContext ctx;
        ASSERT_TRUE(plc->AttachServer(ctx));
        // Zero means the semaphore was obtained. The wait is limited, so a pass that never lets go
        // fails here.
        ASSERT_EQ(plc->RequestSemaphore(ctx, 5000), 0);
        EXPECT_TRUE(plc->setMode(2, 0, ctx)) << i;
        // Mask 2 in each round shows that the breakpoint does not use up a further slot per RUN; a
        // slot left behind would push the next one to 4.
        EXPECT_EQ(b->SlotMask, 2u) << i;
        EXPECT_TRUE(plc->setMode(1, 0, ctx)) << i;
        plc->ReleaseSemaphore(ctx);
    }
    // The thread is paused before the channel is taken back, which teardown expects to be able to
    // release.
    plc->GetCommThread()->PauseComm();
    ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
}

} // namespace
