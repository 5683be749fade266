/*
 * Drives debug passes against a fake controller port and checks, command by command, what goes out
 * when requests are set, cleared, refused or lost. A typical test changes the shared context under
 * its lock, runs a pass, compares the port's log and then looks at the laid slots or the context's
 * masks. A change made in the context reaches the port no earlier than the next pass. The last
 * test runs passes in a second thread while this one edits requests, then lets both sides settle
 * before comparing them.
 */
#include "debugger/KvDebugPass.h"
#include "debugger/KvLockUnlockDebugContext.h"

#include "FakeDebugPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

DWORD Bit(int slot) { return DWORD(1) << slot; }

tbrkcfg Request(WORD flags, DWORD codeAddress = 0x40)
{
    tbrkcfg r;
    r.Flags = flags;
    r.CodeAddress = codeAddress;
    return r;
}

class KvDebugPassTest : public testing::Test {
protected:
    KvDebugContext context;
    FakeDebugPort port;
    std::vector<DWORD> reports;
    // The callback captures this and appends to reports, so reports has to stay declared above
    // pass: members are built top down and destroyed in reverse, which keeps the vector alive as
    // long as the pass.
    KvDebugPass pass{[this](DWORD mask) { reports.push_back(mask); }};

    // The lock ends with the helper, so a pass that follows starts without this thread holding it.
    DWORD Allocate(DWORD group)
    {
        KvLockUnlockDebugContext lock(context);
        return context.AllocDebugRequest(group);
    }
    void Set(DWORD mask, const tbrkcfg& r)
    {
        KvLockUnlockDebugContext lock(context);
        context.SetDebugRequest(mask, &r);
    }
    void Clear(DWORD mask)
    {
        KvLockUnlockDebugContext lock(context);
        context.SetDebugRequest(mask, nullptr);
    }
    std::vector<std::string> Pass()
    {
        pass.Run(context, port);
        // Taking the log also empties it, so an expectation sees the commands of its own pass
        // alone.
        return port.TakeLog();
    }
};

TEST_F(KvDebugPassTest, NewBreakpointIsLaidWithTheCommandWordBitAroundIt)
{
    const DWORD slot = Allocate(KvDebugContext::BREAKPOINT_MASK);
    Set(slot, Request(0x1001));
    // The AND mask FFFB drops bit 4 of the command word before the slot is written, and the OR
    // mask 0004 sets it again afterwards. The allocated mask is 0x2, which is slot 1.
    EXPECT_THAT(Pass(), ElementsAre("MaskCW FFFB 0000", "set 1", "MaskCW FFFF 0004 stop"));
    EXPECT_EQ(port.Laid, slot);
    EXPECT_EQ(port.CommandWord & 4, 4);
    EXPECT_EQ(port.Laidcfg[1], Request(0x1001));
    EXPECT_EQ(context.GetChangedMask(), 0u);
    // Nothing changed: the next pass only reads the trap break buffer.
    EXPECT_THAT(Pass(), ElementsAre("GetSW", "readTrace"));
}

TEST_F(KvDebugPassTest, TraceRequestLeavesTheCommandWordAlone)
{
    const DWORD slot = Allocate(KvDebugContext::TRACE_MASK);
    Set(slot, Request(0x0403));
    // The mask 0x100 is slot 8. The two MaskCW commands that surround a breakpoint are absent
    // here.
    EXPECT_THAT(Pass(), ElementsAre("set 8"));
}

TEST_F(KvDebugPassTest, RefusedRequestIsSentAgainOnEveryPass)
{
    const DWORD slot = Allocate(KvDebugContext::TRACE_MASK);
    Set(slot, Request(0x0402)); // not enabled
    for (int i = 0; i < 3; ++i) {
        // Contains leaves room for other commands beside the repeated set. The refused slot stays
        // in the changed mask and out of the sent mask, and so is due again in the next pass.
        EXPECT_THAT(Pass(), testing::Contains("set 8"));
        EXPECT_EQ(context.GetLastSetDebugRequest(slot), 0u);
        EXPECT_EQ(context.GetChangedMask(), slot);
    }
    Set(slot, Request(0x0403));
    EXPECT_THAT(Pass(), ElementsAre("set 8"));
    EXPECT_EQ(context.GetChangedMask(), 0u);
    EXPECT_EQ(context.GetLastSetDebugRequest(slot), slot);
}

TEST_F(KvDebugPassTest, ClearingTheOnlyRequestClearsEverythingInTheController)
{
    const DWORD slot = Allocate(KvDebugContext::BREAKPOINT_MASK);
    Set(slot, Request(0x1001));
    Pass();
    Clear(slot);
    EXPECT_TRUE(context.GetClearAll());
    // The trap buffer is still read first, since the breakpoint is laid when the pass begins. The
    // whole controller is cleared next, and the slot's own removal (mask 0x2) follows.
    EXPECT_THAT(Pass(), ElementsAre("GetSW", "readTrace", "MaskCW FFFB 0000 stop", "clear FFFFFFFF",
                                    "MaskCW FFFB 0000", "clear 00000002"));
    EXPECT_FALSE(context.GetClearAll());
    EXPECT_EQ(port.CommandWord & 4, 0);
    EXPECT_THAT(Pass(), IsEmpty());
}

TEST_F(KvDebugPassTest, FailedRemovalIsTriedAgain)
{
    const DWORD a = Allocate(KvDebugContext::TRACE_MASK), b = Allocate(KvDebugContext::TRACE_MASK);
    Set(a, Request(0x0403));
    Set(b, Request(0x0403));
    Pass();
    Clear(a);
    port.FailClear = true;
    // Slot b is still requested, so only a's bit 0x100 is cleared and no FFFFFFFF goes out. The
    // failed clear leaves a in the changed mask, and the next pass repeats the same commands.
    EXPECT_THAT(Pass(), ElementsAre("readRelay", "clear 00000100"));
    EXPECT_EQ(context.GetChangedMask(), a);
    port.FailClear = false;
    EXPECT_THAT(Pass(), ElementsAre("readRelay", "clear 00000100"));
    EXPECT_EQ(context.GetChangedMask(), 0u);
    EXPECT_EQ(port.Laid, b);
}

TEST_F(KvDebugPassTest, PauseFreezesTheExchange)
{
    const DWORD slot = Allocate(KvDebugContext::TRACE_MASK);
    Set(slot, Request(0x0403));
    {
        KvLockUnlockDebugContext lock(context);
        context.SetPause(true);
    }
    EXPECT_THAT(Pass(), IsEmpty());
    EXPECT_EQ(port.Laid, 0u);
    Set(slot, Request(0x0403)); // setting a request ends the pause
    EXPECT_THAT(Pass(), ElementsAre("set 8"));
}

TEST_F(KvDebugPassTest, TraceBreakIsStoredForTheViews)
{
    const DWORD slot = Allocate(KvDebugContext::TRACE_MASK);
    Set(slot, Request(0x0403));
    Pass();
    port.RelayArea[0] = BreakBuffer(0x08, Hex("08 40 00 41 2A"));
    EXPECT_THAT(Pass(), ElementsAre("readRelay"));
    KvLockUnlockDebugContext lock(context);
    const RlyBreakBuf* copy = context.GetBreakBuffer(slot);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getCurRecordType(), 0x08);
    EXPECT_EQ(copy->GetCurFirstValue(), 0x40u);
}

TEST_F(KvDebugPassTest, OneShotTrapBreakFreesTheSlotAndTheNextPassClearsIt)
{
    const DWORD slot = Allocate(KvDebugContext::BREAKPOINT_MASK);
    Set(slot, Request(0x1001));
    Pass();
    port.TrapArea = TraceBreakBuffer(0, 0, 0x09, Hex("41 07"));
    // The read of the break and the removal of its slot appear in one log: the one-shot request is
    // freed as soon as its break has been read.
    EXPECT_THAT(Pass(), ElementsAre("GetSW", "readTrace", "MaskCW FFFB 0000 stop", "clear FFFFFFFF",
                                    "MaskCW FFFB 0000", "clear 00000002"));
    {
        // The buffer from TakeTrapBreak is examined while the lock is held, so no pass can change
        // the context meanwhile.
        KvLockUnlockDebugContext lock(context);
        EXPECT_EQ(context.GetAllocatedMask(), 0u);
        const RlyBreakBuf* brk = context.TakeTrapBreak();
        ASSERT_NE(brk, nullptr);
        EXPECT_EQ(brk->GetCurFirstValue(), 7u);
    }
}

TEST_F(KvDebugPassTest, FailedReadHandsNoBufferOn)
{
    const DWORD slot = Allocate(KvDebugContext::TRACE_MASK);
    Set(slot, Request(0x0403));
    Pass();
    // One good read comes first, so that a buffer has been received before the reads fail; without
    // it the zero mask at the end would prove nothing.
    port.RelayArea[0] = BreakBuffer(0x08, Hex("41 01"));
    Pass();
    port.FailReads = true;
    Pass();
    KvLockUnlockDebugContext lock(context);
    EXPECT_EQ(context.GetReceivedMask(), 0u);
}

TEST_F(KvDebugPassTest, InconsistentPassesReportOnceWithTheSentMask)
{
    const DWORD a = Allocate(KvDebugContext::BREAKPOINT_MASK);
    const DWORD t = Allocate(KvDebugContext::TRACE_MASK);
    Set(a, Request(0x1001));
    Set(t, Request(0x0403));
    Pass();
    port.Laid = 0; // the controller lost everything it had laid
    // Two inconsistent passes in a row are enough for a report, as the end of the test shows; four
    // passes prove that the same run is not reported again. The mask is 0x2 | 0x100 = 0x102.
    for (int i = 0; i < 4; ++i)
        Pass();
    EXPECT_THAT(reports, ElementsAre(a | t));
    EXPECT_EQ(KvDebugPass::DebugContextErrorText(a | t),
              "CommObjReg: KvDebugContext::GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK) == 00000102");
    EXPECT_EQ(KvDebugPass::DebugContextErrorCaption(), "Debug context error");
    // A consistent pass resets the counter, so a new run reports again.
    port.Laid = t;
    Pass();
    // The port holds t but not a, and the counter still returns to 0: a partly laid set does not
    // count as inconsistent here.
    EXPECT_EQ(pass.GetErrorCounter(), 0);
    port.Laid = 0;
    Pass();
    Pass();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(KvDebugPassTest, PlainTrapAloneIsNoInconsistency)
{
    KvLockUnlockDebugContext lock(context);
    const tbrkcfg trap = Request(0x0003);
    // Marks the plain trap as sent without any command to the port, so the port has nothing laid.
    // Three passes would be enough for a report with ordinary slots.
    context.SetSentDebugRequest(KvDebugContext::PLAIN_TRAP_MASK, &trap);
    for (int i = 0; i < 3; ++i)
        pass.Run(context, port);
    EXPECT_THAT(reports, IsEmpty());
}

TEST_F(KvDebugPassTest, LeftoverRelaySlotsAreClearedWhenNothingIsSent)
{
    // Slot 9 is laid in the port although the context never sent it, as if left over from an
    // earlier session.
    port.Laid = Bit(9);
    EXPECT_THAT(Pass(), ElementsAre("readRelay", "MaskCW FFFB 0000", "clear FFFFFFFF"));
    EXPECT_EQ(port.Laid, 0u);
}

TEST_F(KvDebugPassTest, OlderControllerReadsRelayBuffersOnly)
{
    port.DebugContext = false;
    port.OldRelayBreaks = true;
    const DWORD slot = Allocate(KvDebugContext::TRACE_MASK);
    {
        KvLockUnlockDebugContext lock(context);
        const tbrkcfg r = Request(0x0403);
        context.SetDebugRequest(slot, &r);
        tbrkcfg copy[KvDebugContext::SLOT_COUNT];
        // Takes the set request out of the context directly, in place of a pass; the log below
        // then holds the relay read and no set command.
        context.TakeDebugRequests(copy);
    }
    port.RelayArea[0] = BreakBuffer(0x08, Hex("41 01"));
    const KvDebugPass::Result result = pass.Run(context, port);
    EXPECT_TRUE(result.RelayRead);
    EXPECT_FALSE(result.TrapRead);
    EXPECT_THAT(port.TakeLog(), ElementsAre("readRelay"));
}

// The user-interface thread sets and clears requests while the communication thread runs passes;
// once the user stops, a few passes leave the controller holding exactly the set requests.
TEST_F(KvDebugPassTest, TwoThreadsAgreeAfterTheLastPass)
{
    std::atomic<bool> done{false};
    std::thread comm([&] {
        while (!done.load()) {
            pass.Run(context, port);
            // Drained on each round, or the log would grow for as long as the other thread works.
            // Until the join, only this thread touches the port.
            port.TakeLog();
        }
    });
    // The fixed seed repeats the same series of actions; only the interleaving with the passes
    // differs between runs.
    std::mt19937 random(15);
    std::vector<DWORD> held;
    for (int i = 0; i < 3000; ++i) {
        KvLockUnlockDebugContext lock(context);
        const int action = random() % 4;
        // An empty list forces an allocation, which also keeps the modulo by held.size() below
        // from dividing by zero.
        if (action == 0 || held.empty()) {
            const DWORD group = random() % 2 ? KvDebugContext::TRACE_MASK : KvDebugContext::BREAKPOINT_MASK;
            // A group with no free slot gives 0, which must not enter the list.
            if (DWORD slot = context.AllocDebugRequest(group))
                held.push_back(slot);
        } else if (action == 1) {
            const DWORD slot = held[random() % held.size()];
            const tbrkcfg r = Request(0x0003, random() % 1000);
            context.SetDebugRequest(slot, &r);
        } else if (action == 2) {
            // Clearing drops the request but keeps the slot allocated, so it stays in held and may
            // be set again later.
            context.SetDebugRequest(held[random() % held.size()], nullptr);
        } else {
            const std::size_t at = random() % held.size();
            context.FreeDebugRequest(held[at]);
            // A freed slot can be handed out again, so its old entry has to go or the list would
            // hold it twice.
            held.erase(held.begin() + at);
        }
    }
    done = true;
    // The join must come before the passes below, because they use the port and the pass object
    // from this thread.
    comm.join();
    for (int i = 0; i < 3; ++i)
        pass.Run(context, port);

    KvLockUnlockDebugContext lock(context);
    const DWORD set = context.GetDebugRequest(KvDebugContext::WHOLE_MASK);
    EXPECT_EQ(port.Laid, set);
    EXPECT_EQ(context.GetChangedMask(), 0u);
    EXPECT_EQ(context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), set);
    for (int slot = 0; slot < KvDebugContext::SLOT_COUNT; ++slot) {
        // Only requested slots are compared; the port's copy for other slots is not checked.
        if (set & Bit(slot)) {
            EXPECT_EQ(port.Laidcfg[slot], context.GetRequest(slot)) << slot;
        }
    }
}

} // namespace
