/*
 * Checks the slot bookkeeping of the debug context without a controller. A slot is allocated,
 * given a request, copied out by a pass that records it as sent, and then matched with the break
 * buffers that come back. The tests follow this path through the context's masks: allocated, set,
 * changed, sent and received. Most of them run under a lock held by the fixture, because many
 * operations stop the process without it. The later fixture builds relay and trap buffers from
 * bytes and stores them as a pass would.
 */
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Fills only the flags and the address; the other fields keep their defaults, so requests can be
// compared as a whole.
tbrkcfg Request(WORD flags, DWORD codeAddress = 0x40)
{
    tbrkcfg r;
    r.Flags = flags;
    r.CodeAddress = codeAddress;
    return r;
}

DWORD Bit(int slot) { return DWORD(1) << slot; }

// The lock is declared after the context, so it is taken once the context exists and released
// before it is destroyed. Only one context may exist at a time, so a test using this fixture must
// not create another.
class KvDebugContextTest : public testing::Test {
protected:
    KvDebugContext context;
    KvLockUnlockDebugContext lock{context};

    // Sets a request and records it as sent, as a pass would.
    void SetAndSend(DWORD mask, const tbrkcfg& r)
    {
        context.SetDebugRequest(mask, &r);
        tbrkcfg copy[KvDebugContext::SLOT_COUNT];
        // Taking the requests is what marks them as sent and no longer changed. It covers all set
        // slots, not just those in mask; the copies themselves are not needed.
        context.TakeDebugRequests(copy);
    }
};

TEST(KvDebugContextIndex, MaskToIndexIsTheHighestBit)
{
    // An empty mask gives -1. Lower bits do not matter: 0x010000FE has bits 1 to 7 and 24 and
    // gives 24.
    const std::pair<DWORD, int> cases[] = {{0, -1}, {1, 0}, {0x7E, 6}, {0x00FFFF00, 23},
                                           {0x01000000, 24}, {0x010000FE, 24}, {0x80000001, 31}};
    for (auto [mask, index] : cases)
        EXPECT_EQ(KvDebugContext::MaskToIndex(mask), index) << std::hex << mask;
}

TEST(KvDebugContextInstance, ConstructorRegistersAndDestructorForgets)
{
    EXPECT_EQ(TheDebugContext, nullptr);
    {
        KvDebugContext context;
        EXPECT_EQ(TheDebugContext, &context);
        // The death check runs in a child process, so the first context stays registered here.
        EXPECT_DEATH(KvDebugContext second, "TheDebugContext == NULL");
    }
    EXPECT_EQ(TheDebugContext, nullptr);
}

TEST(KvDebugContextLock, StateBelongsToTheThreadThatLocked)
{
    KvDebugContext context;
    EXPECT_FALSE(context.GetLockState());
    context.Lock();
    EXPECT_TRUE(context.GetLockState());
    // Starts as true, so the check below passes only if the thread really wrote its answer. The
    // thread is joined at once, which makes the read free of a race.
    bool seenElsewhere = true;
    std::thread([&] { seenElsewhere = context.GetLockState(); }).join();
    EXPECT_FALSE(seenElsewhere) << "another thread must not take the lock as its own";
    // The section admits the same thread again, but the inner unlock clears the flag.
    context.Lock();
    context.Unlock();
    EXPECT_FALSE(context.GetLockState());
    // The section was entered twice, so this second call is still needed to leave it, even though
    // the flag is already down.
    context.Unlock();
}

TEST(KvDebugContextLock, OperationsWithoutTheLockStop)
{
    KvDebugContext context;
    EXPECT_DEATH(context.AllocDebugRequest(0x7E), "GetLockState\\(\\) == true");
    EXPECT_DEATH(context.SetPause(true), "GetLockState\\(\\) == true");
    EXPECT_DEATH(context.StoreTraceBreakBuffer(nullptr), "GetLockState\\(\\) == true");
    // Answers that read one mask need no lock.
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
}

TEST_F(KvDebugContextTest, BadMasksStop)
{
    EXPECT_DEATH(context.FreeDebugRequest(0), "Mask != 0");
    EXPECT_DEATH(context.SetDebugRequest(0, nullptr), "Mask != 0");
    // Slot 8 is a trace slot, which this call does not accept; the slots it takes in these tests
    // are breakpoints and the data trap.
    EXPECT_DEATH(context.SetSentDebugRequest(Bit(8), nullptr), "DATA_TRAP_MASK");
}

struct AllocCase {
    DWORD Allowed;
    int Count; // slots handed out before 0
};

TEST_F(KvDebugContextTest, AllocationTakesTheLowestFreeSlotOfEachGroup)
{
    // The same context serves all rows, so the allocations add up: 1 + 6 + 16 + 1 = 24 slots,
    // which is every slot but 7.
    const AllocCase cases[] = {{KvDebugContext::PLAIN_TRAP_MASK, 1},
                               {KvDebugContext::BREAKPOINT_MASK, 6},
                               {KvDebugContext::TRACE_MASK, 16},
                               {KvDebugContext::DATA_TRAP_MASK, 1}};
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.Allowed);
        DWORD got = 0;
        for (int i = 0; i < c.Count; ++i) {
            const DWORD bit = context.AllocDebugRequest(c.Allowed);
            ASSERT_NE(bit, 0u);
            EXPECT_EQ(bit & got, 0u);
            // The new bit must exceed the sum of all bits handed out so far, which holds only if
            // it lies above each of them. After 0x02 and 0x04, got is 0x06 and the next bit is
            // 0x08.
            EXPECT_LT(got, bit) << "lowest first";
            got |= bit;
        }
        EXPECT_EQ(got, c.Allowed);
        const DWORD before = context.GetAllocatedMask();
        // A full group answers 0 and must leave the mask as it was.
        EXPECT_EQ(context.AllocDebugRequest(c.Allowed), 0u);
        EXPECT_EQ(context.GetAllocatedMask(), before);
    }
    EXPECT_EQ(context.GetAllocatedMask(), KvDebugContext::WHOLE_MASK & ~KvDebugContext::SLOT7_MASK);
}

TEST_F(KvDebugContextTest, FreedSlotIsHandedOutAgain)
{
    const DWORD a = context.AllocDebugRequest(0x7E);
    const DWORD b = context.AllocDebugRequest(0x7E);
    context.FreeDebugRequest(a);
    // The lower slot is free again while b is still held, so the search from the bottom finds a
    // first.
    EXPECT_EQ(context.AllocDebugRequest(0x7E), a);
    EXPECT_EQ(context.GetAllocatedMask(), a | b);
}

TEST_F(KvDebugContextTest, SetRequestMarksSetAndChangedAndEndsThePause)
{
    context.SetPause(true);
    const tbrkcfg r = Request(0x0003, 0x1234);
    // The answer holds those slots of the mask that were set before the call: none the first time,
    // slot 3 when the same request is set again below.
    EXPECT_EQ(context.SetDebugRequest(Bit(3), &r), 0u);
    EXPECT_FALSE(context.GetPause());
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), Bit(3));
    EXPECT_EQ(context.GetChangedMask(), Bit(3));
    EXPECT_EQ(context.GetRequest(3), r);
    EXPECT_EQ(context.SetDebugRequest(Bit(3), &r), Bit(3)) << "answers that it was set before";
}

TEST_F(KvDebugContextTest, PauseHidesEveryRequest)
{
    const tbrkcfg r = Request(0x0003);
    context.SetDebugRequest(Bit(1), &r);
    context.SetPause(true);
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(context.GetDebugRequest(Bit(1)), 0u);
    // The pause hides the requests without dropping them, so ending it brings slot 1 back without
    // another set call.
    context.SetPause(false);
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), Bit(1));
}

TEST_F(KvDebugContextTest, ClearingTheOnlySetRequestRaisesClearAll)
{
    const tbrkcfg r = Request(0x0003);
    context.SetDebugRequest(Bit(1), &r);
    context.SetDebugRequest(Bit(2), &r);
    // Slot 2 is still set, so only this slot is withdrawn. Removing slot 2 as well leaves no
    // request at all and raises the flag, while both changed bits stay for the next pass.
    EXPECT_EQ(context.SetDebugRequest(Bit(1), nullptr), Bit(1));
    EXPECT_FALSE(context.GetClearAll()) << "slot 2 remains";
    EXPECT_EQ(context.GetRequest(1), tbrkcfg());
    EXPECT_EQ(context.SetDebugRequest(Bit(2), nullptr), Bit(2));
    EXPECT_TRUE(context.GetClearAll());
    EXPECT_EQ(context.GetChangedMask(), Bit(1) | Bit(2));
}

TEST_F(KvDebugContextTest, ClearingASlotThatIsNotSetOnlyMarksItChanged)
{
    EXPECT_EQ(context.SetDebugRequest(Bit(5), nullptr), 0u);
    EXPECT_EQ(context.GetChangedMask(), Bit(5));
    // The flag is raised when the last set request goes. Here nothing was set, so there is no such
    // step.
    EXPECT_FALSE(context.GetClearAll());
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
}

TEST_F(KvDebugContextTest, FreeClearsTheRequestOfASetSlot)
{
    const DWORD slot = context.AllocDebugRequest(KvDebugContext::TRACE_MASK);
    const tbrkcfg r = Request(0x0223);
    context.SetDebugRequest(slot, &r);
    // Freeing also withdraws the request, and the changed bit remains so that a pass can still
    // clear the slot in the controller.
    context.FreeDebugRequest(slot);
    EXPECT_EQ(context.GetAllocatedMask(), 0u);
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(context.GetChangedMask(), slot);
}

TEST_F(KvDebugContextTest, TakeRequestsCopiesAllAndRecordsTheSetOnesAsSent)
{
    const tbrkcfg a = Request(0x0003, 0x10), b = Request(0x0403, 0x20);
    context.SetDebugRequest(Bit(1), &a);
    context.SetDebugRequest(Bit(9), &b);
    context.SetDebugRequest(Bit(4), nullptr);
    tbrkcfg copy[KvDebugContext::SLOT_COUNT];
    // Filled with rubbish first, to prove that slots without a request are overwritten with
    // defaults as well.
    copy[4] = Request(0xFFFF);
    // The answer names the set slots only. Their changed bits go, while slot 4, changed but not
    // set, keeps its own.
    EXPECT_EQ(context.TakeDebugRequests(copy), Bit(1) | Bit(9));
    EXPECT_EQ(copy[1], a);
    EXPECT_EQ(copy[9], b);
    EXPECT_EQ(copy[4], tbrkcfg());
    EXPECT_EQ(context.GetChangedMask(), Bit(4)) << "the removed slot stays for the pass to clear";
    EXPECT_EQ(context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), Bit(1) | Bit(9));
}

TEST_F(KvDebugContextTest, ChangedBitsAndRetry)
{
    EXPECT_EQ(context.SetChanged(Bit(2) | Bit(3)), Bit(2) | Bit(3));
    // Both calls answer with the changed mask after the step: slots 2 and 3 first, then slot 3
    // alone.
    EXPECT_EQ(context.ClearChanged(Bit(2)), Bit(3));
    SetAndSend(Bit(6), Request(0x0003));
    // The retry takes the slot out of the sent mask and marks it changed, so a later pass treats
    // it as not yet sent. Slot 3 is still marked from above, since sending slot 6 clears no
    // foreign bit.
    context.RetryDebugRequests(Bit(6));
    EXPECT_EQ(context.GetLastSetDebugRequest(Bit(6)), 0u);
    EXPECT_EQ(context.GetChangedMask(), Bit(3) | Bit(6));
}

TEST_F(KvDebugContextTest, SentRequestLaidByTheCallerLeavesChangedAlone)
{
    const tbrkcfg r = Request(0x1001);
    // With a request the answer is the sent mask after the call, so the second call also reports
    // slot 2. With null the answer below is 0, although slot 24 is still sent.
    EXPECT_EQ(context.SetSentDebugRequest(Bit(2), &r), Bit(2));
    EXPECT_EQ(context.SetSentDebugRequest(KvDebugContext::DATA_TRAP_MASK, &r), Bit(2) | Bit(24));
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), Bit(2) | Bit(24));
    // The caller has already laid the request in the controller, so no changed bit is left that
    // would make a pass send it again.
    EXPECT_EQ(context.GetChangedMask(), 0u);
    EXPECT_EQ(context.SetSentDebugRequest(Bit(2), nullptr), 0u);
    EXPECT_EQ(context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), Bit(24));
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), Bit(24));
    EXPECT_EQ(context.GetRequest(2), tbrkcfg());
    EXPECT_EQ(context.GetChangedMask(), 0u);
}

TEST_F(KvDebugContextTest, ResetFreesEverythingAndAsksToClearAll)
{
    // Brings the context into a mixed state before the reset: one slot sent, one set but not sent,
    // and a pause.
    const DWORD bp = context.AllocDebugRequest(0x7E);
    const DWORD trace = context.AllocDebugRequest(KvDebugContext::TRACE_MASK);
    SetAndSend(bp, Request(0x0003));
    const tbrkcfg r = Request(0x0403);
    context.SetDebugRequest(trace, &r);
    context.SetPause(true);
    context.Reset();
    EXPECT_FALSE(context.GetLockState()) << "Reset's inner unlock clears the flag of the held lock";
    // Locked again because the flag is down, though the fixture's guard still holds the section.
    // The Unlock at the end balances this call and leaves the last release to the guard.
    context.Lock();
    EXPECT_EQ(context.GetAllocatedMask(), 0u);
    EXPECT_EQ(context.GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(context.GetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(context.GetChangedMask(), 0u);
    EXPECT_FALSE(context.GetPause());
    EXPECT_TRUE(context.GetClearAll());
    context.Unlock();
}

// Break buffers: relay buffers of the trace slots, one trap break buffer.
class KvDebugContextBreaks : public KvDebugContextTest {
protected:
    Bytes relayBytes[16];
    RlyBreakBuf relay[16];

    // The first byte holds the valid flag 0x08 and the slot's low three bits: slot 10 gives 0x0A,
    // slot 8 gives 0x08. Passing 0 as valid builds a buffer that reports no break. The bytes are
    // kept in the fixture so that they live as long as the buffer attached to them.
    void Relay(int slot, const Bytes& records, BYTE valid = 0x08)
    {
        relayBytes[slot - 8] = BreakBuffer(BYTE(valid | (slot & 7)), records);
        relay[slot - 8].AttachRelayBuffer(relayBytes[slot - 8].data(), relayBytes[slot - 8].size(), 0, 0);
    }

    Bytes trapBytes;
    RlyBreakBuf trap;

    // Slots 0 and 24 give the same byte, 0x08, because only three bits are kept. There is one trap
    // buffer, so a second call replaces the first; a test that needs two builds the other itself.
    const RlyBreakBuf* Trap(int slot, const Bytes& records)
    {
        trapBytes = TraceBreakBuffer(0, 0, BYTE(0x08 | (slot & 7)), records);
        return trap.AttachTraceBuffer(trapBytes.data(), trapBytes.size(), 0, 0);
    }
};

TEST_F(KvDebugContextBreaks, RelayBuffersAreStoredForSentUnchangedSlots)
{
    SetAndSend(Bit(8) | 0, Request(0x0403));
    SetAndSend(Bit(9), Request(0x0403));
    SetAndSend(Bit(10), Request(0x0403));
    const tbrkcfg changed = Request(0x0407);
    context.SetDebugRequest(Bit(10), &changed); // changed since it was sent
    Relay(8, Hex("41 08"));
    Relay(9, Hex("41 09"));
    Relay(10, Hex("41 0A"));
    Relay(11, Hex("41 0B")); // never sent
    // Of the four buffers only 8 and 9 are kept. The break in slot 10 belongs to the request
    // before the change, and slot 11 has no sent request it could answer.
    context.StoreRelayBreakBuffers(relay);
    EXPECT_EQ(context.GetReceivedMask(), Bit(8) | Bit(9));
    const RlyBreakBuf* copy = context.GetBreakBuffer(Bit(9));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetBuffer(), relayBytes[1].data()) << "a private copy";
    EXPECT_EQ(copy->GetCurFirstValue(), 9u);
    EXPECT_EQ(context.GetBreakBuffer(Bit(10)), nullptr);
    // A multi-slot mask answers for its highest slot.
    EXPECT_EQ(context.GetBreakBuffer(Bit(8) | Bit(9))->GetCurFirstValue(), 9u);

    context.StoreRelayBreakBuffers(nullptr); // a failed read
    EXPECT_EQ(context.GetReceivedMask(), 0u);
    EXPECT_EQ(context.GetBreakBuffer(Bit(9)), nullptr);
}

TEST_F(KvDebugContextBreaks, RelayBufferWithoutABreakIsNotStored)
{
    SetAndSend(Bit(8), Request(0x0403));
    // Without the valid flag the slot byte is 0x00, so the buffer is skipped even though slot 8
    // was sent and has records.
    Relay(8, Hex("41 08"), 0x00);
    context.StoreRelayBreakBuffers(relay);
    EXPECT_EQ(context.GetReceivedMask(), 0u);
}

TEST_F(KvDebugContextBreaks, BlocksStartAt7000AndGrowToTwiceTheNeed)
{
    SetAndSend(Bit(8), Request(0x0403));
    Relay(8, Hex("41 01"));
    context.StoreRelayBreakBuffers(relay);
    EXPECT_EQ(context.GetBreakBlockSize(8), KvDebugContext::MIN_BREAK_BLOCK);

    // With 5 bytes in front of the records the buffer has 6005 bytes, which fits the first block
    // of 7000.
    Relay(8, Bytes(6000, 0x00));
    context.StoreRelayBreakBuffers(relay);
    EXPECT_EQ(context.GetBreakBlockSize(8), KvDebugContext::MIN_BREAK_BLOCK) << "reused";

    Relay(8, Bytes(8000, 0x00));
    context.StoreRelayBreakBuffers(relay);
    // 8005 bytes no longer fit, so the block becomes twice that, 16010, while the copy still
    // reports its true size of 8005.
    EXPECT_EQ(context.GetBreakBlockSize(8), 2 * (8000 + 5u));
    const RlyBreakBuf* copy = context.GetBreakBuffer(Bit(8));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBufferSize(), 8005u);
}

TEST_F(KvDebugContextBreaks, TrapBreakOfSlotZeroBelongsToTheDataTrap)
{
    SetAndSend(KvDebugContext::DATA_TRAP_MASK, Request(0x0003));
    // The slot bits are 0 for the data trap, so the context has to credit this break to slot 24.
    context.StoreTraceBreakBuffer(Trap(0, Hex("41 18")));
    EXPECT_EQ(context.GetReceivedMask(), Bit(24));
    const RlyBreakBuf* got = context.TakeTrapBreak();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetCurFirstValue(), 0x18u);
    EXPECT_EQ(context.TakeTrapBreak(), nullptr) << "taken once";
}

TEST_F(KvDebugContextBreaks, TwoTrapBreaksGiveTheLowerSlot)
{
    SetAndSend(Bit(2) | 0, Request(0x0003));
    SetAndSend(Bit(5), Request(0x0003));
    context.StoreTraceBreakBuffer(Trap(5, Hex("41 05")));
    // The second store of one pass clears the first one's bit, so build both bits directly.
    Bytes second = TraceBreakBuffer(0, 0, 0x0A, Hex("41 02"));
    RlyBreakBuf it;
    it.AttachTraceBuffer(second.data(), second.size(), 0, 0);
    context.StoreTraceBreakBuffer(&it);
    // The second store replaced the trap bits: slot 5 was received first, and only slot 2 is left.
    EXPECT_EQ(context.GetReceivedMask(), Bit(2));
    EXPECT_EQ(context.TakeTrapBreak()->GetCurFirstValue(), 2u);
}

TEST_F(KvDebugContextBreaks, TakeTrapBreakDiscardsTheOthersAndKeepsTraces)
{
    SetAndSend(Bit(8), Request(0x0403));
    SetAndSend(Bit(3), Request(0x0003));
    Relay(8, Hex("41 08"));
    context.StoreRelayBreakBuffers(relay);
    // Storing a trap break touches the trap bits only, so the relay buffer of slot 8 stays
    // received. Taking the trap then removes bit 3 and leaves bit 8 for the trace's reader.
    context.StoreTraceBreakBuffer(Trap(3, Hex("41 03")));
    EXPECT_EQ(context.GetReceivedMask(), Bit(3) | Bit(8));
    EXPECT_EQ(context.TakeTrapBreak()->GetCurFirstValue(), 3u);
    EXPECT_EQ(context.GetReceivedMask(), Bit(8));
}

// One row is one history of a breakpoint slot: sent, perhaps changed or withdrawn, and then hit by
// a break. The flags 0x0003 add bit 0x0002 to the one-shot value 0x0001, and the slot then
// outlives its break.
struct OneShotCase {
    const char* Name;
    WORD Flags;
    bool ChangeAfterSending;
    bool WithdrawAfterSending; // cleared by its owner with SetSentDebugRequest
    bool ExpectReceived;
    bool ExpectFreed;
};

// A one-shot trap is freed by its own break only; a request that changed or was withdrawn since it
// was sent keeps its slot for the owner that holds it.
const OneShotCase kOneShot[] = {
    {"one-shot break frees its slot", 0x0001, false, false, true, true},
    {"staying request keeps its slot", 0x0003, false, false, true, false},
    {"changed request is not freed", 0x0001, true, false, false, false},
    // Received all the same: any sent trap-kind slot lets the break through.
    {"withdrawn request is not freed", 0x0001, false, true, true, false},
};

TEST_F(KvDebugContextBreaks, OneShotTrapSlots)
{
    for (const OneShotCase& c : kOneShot) {
        SCOPED_TRACE(c.Name);
        context.Reset();
        // Reset puts the lock flag down, so each row takes the lock anew and releases it at its
        // end.
        KvLockUnlockDebugContext again(context);
        const DWORD slot = context.AllocDebugRequest(KvDebugContext::BREAKPOINT_MASK);
        // After a reset the lowest breakpoint slot is 1 again, the slot that the break built below
        // names.
        ASSERT_EQ(slot, Bit(1));
        const tbrkcfg r = Request(c.Flags);
        if (c.WithdrawAfterSending) {
            // Without another sent trap the sent mask would be empty after the withdrawal, and the
            // break would have nothing to let it through.
            context.SetSentDebugRequest(Bit(2), &r); // another sent trap keeps the sent mask busy
            context.SetSentDebugRequest(slot, &r);
            context.SetSentDebugRequest(slot, nullptr);
        } else {
            SetAndSend(slot, r);
        }
        if (c.ChangeAfterSending) {
            const tbrkcfg changed = Request(c.Flags, 0x99);
            // Only the address differs, yet the slot is now changed and not sent again, so the
            // break belongs to the old request: it is neither received nor allowed to free the
            // slot.
            context.SetDebugRequest(slot, &changed);
        }
        context.StoreTraceBreakBuffer(Trap(1, Hex("41 01")));
        EXPECT_EQ((context.GetReceivedMask() & slot) != 0, c.ExpectReceived);
        EXPECT_EQ((context.GetAllocatedMask() & slot) == 0, c.ExpectFreed);
        if (c.ExpectFreed) {
            EXPECT_EQ(context.GetDebugRequest(slot), 0u);
            EXPECT_NE(context.GetChangedMask() & slot, 0u) << "the next pass clears it in the controller";
        }
    }
}

TEST_F(KvDebugContextBreaks, TrapBufferWithoutABreakClearsTheTrapBits)
{
    SetAndSend(Bit(3), Request(0x0003));
    context.StoreTraceBreakBuffer(Trap(3, Hex("41 03")));
    // The slot byte 0x03 names slot 3 but lacks the valid flag 0x08. Storing it also drops the
    // break received just before, so no old break is left to take.
    Bytes noBreak = TraceBreakBuffer(0, 0, 0x03, Hex("41 03"));
    RlyBreakBuf it;
    it.AttachTraceBuffer(noBreak.data(), noBreak.size(), 0, 0);
    context.StoreTraceBreakBuffer(&it);
    EXPECT_EQ(context.GetReceivedMask(), 0u);
    EXPECT_EQ(context.TakeTrapBreak(), nullptr);
}

} // namespace
