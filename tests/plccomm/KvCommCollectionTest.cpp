/*
 * Runs passes of the communication loop by hand against a fake port, so that each step can be
 * checked without a controller or a thread. Objects made by Add register themselves; a pass sorts
 * them, merges neighbouring operands into requests, sends these in selections and copies the bytes
 * read into the objects, and NotifyObjects then runs their callbacks. Other tests cover what keeps
 * a pass from running: the lock count, a held loop lock and the offline state. The reason for a
 * skipped pass is read back from the communication monitor, which therefore records from SetUp on.
 */
#include "plccomm/CommMonitor.h"
#include "support/FakeCommPort.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TCommContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class KvCommCollectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MonitorRelease();
        MonitorSetFilter(0xFFFF);
        MonitorSetRecording(true);
        registry.SetPort(&port);
    }
    void TearDown() override
    {
        // The objects go first, while the registry that keeps pointers to them still exists.
        objects.clear();
        MonitorRelease();
    }
    // Size, address and area are set before registration, because registration refuses an object
    // by its size. The returned reference stays valid when more objects are added, since the
    // vector holds pointers and not the objects themselves.
    KvCommObject& Add(std::uint16_t address, std::uint8_t size, std::uint8_t area = 'R', bool context = false)
    {
        objects.push_back(std::make_unique<KvCommObject>(context));
        KvCommObject& o = *objects.back();
        o.SetDataSize(size);
        o.Address = address;
        o.Area = area;
        o.State |= KvCommObject::Absolute;
        o.SetActive(true);
        EXPECT_TRUE(o.SetRegistered(true));
        return o;
    }
    std::string LastText()
    {
        // Records can be read only with recording off. It is not switched on again, so later texts
        // of the same test are not recorded.
        MonitorSetRecording(false);
        const BYTE* r = MonitorGetRecord(0);
        if (!r)
            return {};
        const auto h = MonitorRecordHeader(r);
        const auto* text = reinterpret_cast<const char*>(MonitorRecordSentData(r));
        return std::string(text, strnlen(text, h.Len1)); // stored with its terminating zero
    }
    KvCommCollection registry;
    FakeCommPort port;
    TCommContext ctx;
    std::vector<std::unique_ptr<KvCommObject>> objects;
};

TEST_F(KvCommCollectionTest, PackingOfNeighbours)
{
    // Small gaps are read along with the operands: 100 and 110 become one request of 11 bytes,
    // while 111 would make it 12 and starts a second one. The same address twice is read once.
    struct {
        std::uint16_t second;
        std::vector<int> lengths;
    } cases[] = {{105, {6}}, {110, {11}}, {111, {1, 1}}, {100, {1}}};
    for (const auto& c : cases) {
        // Destroying the objects must also unregister them, or the operands of the case before
        // would add to the lengths.
        objects.clear();
        Add(100, 1);
        Add(c.second, 1);
        ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
        std::vector<int> lengths;
        for (const auto& r : registry.Standard.Requests)
            lengths.push_back(r.Length);
        EXPECT_EQ(lengths, c.lengths) << "second operand at " << c.second;
    }
}

TEST_F(KvCommCollectionTest, InactiveObjectDoesNotBreakMerging)
{
    Add(100, 1);
    // Switched off after registration, so it stays in the list between its neighbours. They still
    // merge, into 100 to 108, which is 9 bytes.
    Add(104, 1).SetActive(false);
    Add(108, 1);
    registry.Pass(ctx);
    ASSERT_EQ(registry.Standard.Requests.size(), 1u);
    EXPECT_EQ(registry.Standard.Requests[0].Length, 9);
}

TEST_F(KvCommCollectionTest, LongRunSplitsAtTheFirstOperandThatDoesNotFit)
{
    // The operands adjoin from 0 to 249. Four fill 200 bytes; the fifth would make 250, so it
    // moves as a whole into a request starting at 200.
    for (int i = 0; i < 5; ++i)
        Add(std::uint16_t(i * 50), 50);
    registry.Pass(ctx);
    ASSERT_EQ(registry.Standard.Requests.size(), 2u);
    EXPECT_EQ(registry.Standard.Requests[0].Length, 200);
    EXPECT_EQ(registry.Standard.Requests[1].Start, 200u);
}

TEST_F(KvCommCollectionTest, SeventeenRequestsNeedTwoSelections)
{
    // Steps of 20 leave gaps of 18 bytes, too wide to merge, so each operand becomes a request of
    // its own.
    for (int i = 0; i < 17; ++i)
        Add(std::uint16_t(i * 20), 2);
    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    ASSERT_EQ(port.Selections.size(), 2u);
    int total = 0;
    for (int i = 0; i < 16; ++i)
        total += port.Selections[0].Entries[i].Length;
    // The mask has one bit for each entry in use: all 16 in the first selection, only the lowest
    // for the one left over.
    EXPECT_EQ(port.Selections[0].Mask, 0xFFFF);
    EXPECT_EQ(total, 32);
    EXPECT_EQ(port.Selections[1].Mask, 0x0001);
    EXPECT_EQ(port.Selections[1].Entries[0].Length, 2);
}

TEST_F(KvCommCollectionTest, UnknownAreaShowsBangAndNeighboursAreRead)
{
    port.Memory[10] = 0x11;
    port.Memory[30] = 0x33;
    KvCommObject& a = Add(10, 1);
    // Its address lies between the other two, so an area that cannot be read must neither end the
    // pass nor spoil the reads around it.
    KvCommObject& q = Add(20, 1, 'Q');
    KvCommObject& c = Add(30, 1);
    registry.Pass(ctx);
    EXPECT_EQ(q.GetStateChar(), '!');
    EXPECT_EQ(a.Value()[0], 0x11);
    EXPECT_EQ(c.Value()[0], 0x33);
    EXPECT_EQ(a.GetStateChar(), 0);
}

TEST_F(KvCommCollectionTest, ValuesChangeAndCallbacksSeeValidity)
{
    KvCommObject& o = Add(40, 2);
    int calls = 0;
    bool lastValid = false;
    o.OnChange = [&](bool valid) {
        ++calls;
        lastValid = valid;
    };
    port.Memory[40] = 1;
    registry.Pass(ctx);
    registry.NotifyObjects();
    EXPECT_EQ(o.Value()[0], 1);
    port.Memory[40] = 2;
    registry.Pass(ctx);
    registry.NotifyObjects();
    EXPECT_EQ(o.Value()[0], 2);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(lastValid);
    // A failed read keeps the last good value: memory holds 3, but the object still shows 2 and
    // the callback is told it is not valid.
    port.FailStd = true;
    port.Memory[40] = 3;
    registry.Pass(ctx);
    registry.NotifyObjects();
    EXPECT_EQ(o.Value()[0], 2);
    EXPECT_FALSE(lastValid);
    EXPECT_EQ(o.GetStateChar(), ':');
}

TEST_F(KvCommCollectionTest, CurrentOperandIsUnregisteredAndRegisteredAgainByThePass)
{
    // Not made by Add, so TearDown does not know it; the test must unregister it and clear the
    // registry's pointer before it goes out of scope.
    KvCommObject current(false);
    current.SetDataSize(2);
    current.State |= KvCommObject::Active | KvCommObject::Absolute;
    ASSERT_TRUE(current.SetRegistered(true));
    registry.CurrentOperand.Object = &current;
    // No operand: the pass lets the object go and keeps it in the record.
    registry.Pass(ctx);
    EXPECT_FALSE(current.IsRegistered());
    EXPECT_TRUE(registry.CurrentOperand.Applied);
    EXPECT_EQ(registry.CurrentOperand.Object, &current);
    // The next operand is taken over once, read by that pass.
    port.Memory[44] = 7;
    {
        // The fields are filled in under the lock so that a pass sees all of them or none. The
        // block ends before Pass runs on this same thread, as a std::mutex must not be locked
        // twice by one thread.
        std::lock_guard<std::mutex> g(registry.CurrentOperand.Lock);
        registry.CurrentOperand.Address = 44;
        registry.CurrentOperand.ItemSize = 2;
        registry.CurrentOperand.Area = 'R';
        registry.CurrentOperand.Register = true;
        registry.CurrentOperand.Pending = true;
        registry.CurrentOperand.Applied = false;
    }
    registry.Pass(ctx);
    EXPECT_TRUE(current.IsRegistered());
    EXPECT_EQ(current.Address, 44);
    // The pass clears Pending, so the same operand is not taken over again by the next one.
    EXPECT_FALSE(registry.CurrentOperand.Pending);
    EXPECT_EQ(current.Value()[0], 7);
    current.SetRegistered(false);
    registry.CurrentOperand.Object = nullptr;
}

TEST_F(KvCommCollectionTest, LockCountSkipsThePass)
{
    registry.LockCount = 1;
    EXPECT_EQ(registry.Pass(ctx), 0u);
    EXPECT_EQ(LastText(), "Communication loop not passed: LockCount = 1.");
    // A pass skipped for the count must not have kept the loop lock.
    EXPECT_TRUE(registry.LockCommLoop(0));
    registry.LockCount = 0;
}

TEST_F(KvCommCollectionTest, HeldLockMakesThePassFail)
{
    ASSERT_TRUE(registry.LockCommLoop(0));
    // The lock is refused even to the thread that holds it, which lets one thread play both sides
    // here.
    EXPECT_FALSE(registry.LockCommLoop(20));
    EXPECT_EQ(registry.Pass(ctx), 0u);
    EXPECT_EQ(LastText(), "Communication loop not passed: CANNOT LOCK.");
    registry.UnlockCommLoop();
    EXPECT_TRUE(registry.LockCommLoop(0));
    registry.UnlockCommLoop();
}

TEST_F(KvCommCollectionTest, OfflineStepRunsOnce)
{
    port.Offline = true;
    EXPECT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    EXPECT_EQ(ctx.ClientTag, 31);
    // The offline step reports a finished pass once; further passes return 0 until the port is
    // online again, which resets OfflineDone.
    EXPECT_EQ(registry.Pass(ctx), 0u);
    port.Offline = false;
    EXPECT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    EXPECT_FALSE(registry.OfflineDone);
}

TEST_F(KvCommCollectionTest, OversizeOperandIsRefusedAtRegistration)
{
    KvCommObject big;
    // One more than the 230 bytes accepted below. An object with context has a lower limit: 209 is
    // refused there although a plain object may have it.
    big.SetDataSize(231);
    big.SetActive(true);
    EXPECT_FALSE(big.SetRegistered(true));
    KvCommObject ctxBig(true);
    ctxBig.SetDataSize(209);
    EXPECT_FALSE(ctxBig.SetRegistered(true));
    KvCommObject& ok = Add(0, 230);
    // Growing a registered object past the limit unregisters it, so the limit holds after
    // registration too.
    ok.SetDataSize(240);
    EXPECT_FALSE(ok.IsRegistered());
}

TEST_F(KvCommCollectionTest, ContextOperandsBeyondContextDataShowPlus)
{
    // The first operand takes 200 bytes of the context data, and the 30 of the second no longer
    // fit. Each alone is small enough to register.
    Add(0, 200, 'R', true);
    KvCommObject& late = Add(300, 30, 'R', true);
    registry.Pass(ctx);
    EXPECT_EQ(late.GetStateChar(), '+');
}

TEST_F(KvCommCollectionTest, SortOrder)
{
    KvCommObject& unsized = Add(0, 1);
    // Without data the object has no size, which puts it last in spite of the lowest address.
    unsized.FreeData();
    KvCommObject& box = Add(5, 1, 0x81);
    KvCommObject& table = Add(3, 1, 'T');
    KvCommObject& reg = Add(9, 1);
    KvCommObject& context = Add(50, 1, 'R', true);
    registry.Pass(ctx);
    // Exactly the reverse of the order in which they were added. Context comes first, then the
    // area by its value ('R', 'T', 0x81); the addresses 50, 9, 3, 5 show that area outweighs
    // address.
    const std::vector<KvCommObject*> expected = {&context, &reg, &table, &box, &unsized};
    EXPECT_EQ(registry.GetObjects(), expected);
    EXPECT_FALSE(registry.OrderChanged);
}

TEST_F(KvCommCollectionTest, NotepadMessagesCarryAtMost57Entries)
{
    port.Notepad = 0x10000;
    for (int i = 0; i < 60; ++i)
        Add(std::uint16_t(i * 20), 1, 0x80);
    registry.Pass(ctx);
    EXPECT_EQ(port.NoteMessages, (std::vector<int>{57, 3}));
}

} // namespace
