/*
 * Exercises the request semaphore that contexts compete for, and the error codes, server
 * references and message texts around it. The server class set through SetCommServerClass decides
 * whether a wait is real: with the local line server a context has to obtain the semaphore, with
 * the in-process simulator it is let through at once. As class and semaphore are shared by all
 * contexts, the semaphore tests run in a fixture that chooses the class before the first wait and
 * checks on both sides of a test that the semaphore is free. Two window layers steer the waits,
 * one by denying that the caller is the user-interface thread, the other by running code at the
 * moment of the grant.
 */
#include "support/FakePlcServer.h"
#include "plccomm/TCommContext.h"

#include "platform/win/Beep.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A window layer that is not the user-interface thread: waits are plain timed waits.
class WorkerLayer : public platform::HeadlessWindowLayer {
public:
    bool IsUserInterfaceThread() override { return false; }
};

// A user-interface layer that runs a hook right after the waited condition came true.
class HookedUiLayer : public platform::HeadlessWindowLayer {
public:
    std::function<void()> afterDone;
    platform::WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) override
    {
        // The hook runs between the condition coming true and the return to the waiting code, a
        // gap that a second thread could hit only by luck.
        const auto r = HeadlessWindowLayer::WaitDispatching(done, timeoutMs);
        if (r == platform::WaitResult::Done && afterDone)
            afterDone();
        return r;
    }
};

bool SemaphoreIsFree()
{
    // A zero timeout makes this a probe that does not block. A successful wait has taken the
    // semaphore, so it has to be released again or the probe itself would leave it taken.
    if (WaitForSingleObject(GetRequestSemaphore(), 0) != WAIT_OBJECT_0)
        return false;
    ReleaseSemaphore(GetRequestSemaphore(), 1, nullptr);
    return true;
}

class RequestSemaphoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A local server class is needed here: with an in-process one the waits return 0 without
        // taking the semaphore, and the tests would prove nothing.
        SetCommServerClass(CLSID_OrdanixSerialLineServer, CLSCTX_LOCAL_SERVER);
        ASSERT_TRUE(CreateRequestSemaphore());
        ASSERT_TRUE(SemaphoreIsFree());
    }
    void TearDown() override
    {
        // The contexts local to the test body are already destroyed at this point, so a semaphore
        // that is still taken was not given back by their destructors either.
        EXPECT_TRUE(SemaphoreIsFree()) << "a test left the request semaphore taken";
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }
};

} // namespace

TEST(CommContext, ErrorCodeOfAResult)
{
    // With status 32 the code is the distance of the result from 0x80041644: 0x80041646 gives 2,
    // and 0x8004167E gives 0x3A = 58. The second row has the same result as the first but status
    // 33, and yields 0.
    struct Case {
        std::int32_t status;
        HRESULT result;
        int code;
    } cases[] = {
        {32, static_cast<HRESULT>(0x80041646), 2},
        {33, static_cast<HRESULT>(0x80041646), 0},
        {32, static_cast<HRESULT>(0x8004167E), 58},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        TCommContext ctx;
        ctx.Status = c.status;
        ctx.Result = c.result;
        EXPECT_EQ(ctx.GetErrorCode(), c.code) << c.status << " " << std::hex << c.result;
    }
}

TEST(CommContext, NoServerClassMeansNotConnected)
{
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    TCommContext ctx;
    EXPECT_EQ(ctx.CreateServer(), static_cast<HRESULT>(0x80041647));
    EXPECT_EQ(ctx.Status, 32);
    EXPECT_EQ(ctx.GetErrorCode(), 3);
    EXPECT_EQ(ctx.Server, nullptr);
}

TEST(CommContext, InProcessServerNeverWaits)
{
    SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
    TCommContext a, b;
    EXPECT_EQ(a.WaitRequestSemaphore(0), 0);
    EXPECT_EQ(b.WaitRequestSemaphore(0), 0); // nobody is excluded
    EXPECT_FALSE(a.HoldsRequestSemaphore);
    EXPECT_FALSE(a.CancelWait());
    // The release reports success although nothing was taken, so callers can pair wait and release
    // without asking which kind of server is set.
    EXPECT_TRUE(a.ReleaseRequestSemaphore());
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
}

TEST(CommContext, ReleasingTheServerUnlocksOnlyTheLastReference)
{
    auto server = platform::MakeComObject<FakePlcServer>();
    {
        TCommContext ctx;
        ctx.AttachServer(server.Get());
        ctx.ChannelLocked = 1;
        ctx.ReleaseServer(); // the test still holds a reference
        EXPECT_EQ(server->unlocks, 0);
    }
    auto last = platform::MakeComObject<FakePlcServer>();
    // The count is kept outside the fake server, because the object is gone once the context drops
    // the last reference.
    int unlocks = 0;
    last->lockChannel = [&](bool lock, int) {
        unlocks += lock ? 0 : 1;
        return S_OK;
    };
    TCommContext ctx;
    // Detach hands the reference over without counting it up, so the context owns the only one and
    // its release is the last.
    ctx.Server = last.Detach();
    ctx.ChannelLocked = 1;
    ctx.ReleaseServer();
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(ctx.ChannelLocked, 0);
}

TEST_F(RequestSemaphoreTest, SecondWaitOfTheHolderSucceedsAtOnce)
{
    WorkerLayer layer;
    TCommContext ctx;
    EXPECT_EQ(ctx.WaitRequestSemaphore(100), 0);
    EXPECT_TRUE(ctx.HoldsRequestSemaphore);
    EXPECT_EQ(ctx.WaitRequestSemaphore(0), 0);
    EXPECT_TRUE(ctx.ReleaseRequestSemaphore());
    // One release is enough after two successful waits: the second wait found the semaphore
    // already held and took nothing more.
    EXPECT_FALSE(ctx.ReleaseRequestSemaphore());
}

TEST_F(RequestSemaphoreTest, TimeOutGivesCodeTwo)
{
    WorkerLayer layer;
    TCommContext holder, waiter;
    ASSERT_EQ(holder.WaitRequestSemaphore(0), 0);
    EXPECT_EQ(waiter.WaitRequestSemaphore(30), 2);
    EXPECT_EQ(waiter.Status, 32);
    EXPECT_EQ(waiter.Result, static_cast<HRESULT>(0x80041646));
    holder.ReleaseRequestSemaphore();
}

TEST_F(RequestSemaphoreTest, CancelEventEndsTheWait)
{
    WorkerLayer layer;
    TCommContext holder, waiter;
    ASSERT_EQ(holder.WaitRequestSemaphore(0), 0);
    waiter.CancelEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    int r = -1;
    const ULONGLONG start = GetTickCount64();
    std::thread t([&] { r = waiter.WaitRequestSemaphore(3000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the wait begin
    EXPECT_TRUE(waiter.CancelWait());
    t.join();
    EXPECT_EQ(r, 1);
    // The bound lies below the 3000 ms of the wait, so a wait that merely ran out would fail here.
    EXPECT_LT(GetTickCount64() - start, 2500u);
    EXPECT_FALSE(waiter.HoldsRequestSemaphore);
    holder.ReleaseRequestSemaphore();
}

// Cancels that come as the wait begins are either wiped with it or end it; none may leave the wait
// deaf to every later cancel. Each wait is cancelled over and over until it ends.
TEST_F(RequestSemaphoreTest, EveryWaitEndsAtACancelThatComesWhileItBegins)
{
    WorkerLayer layer;
    TCommContext holder, waiter;
    ASSERT_EQ(holder.WaitRequestSemaphore(0), 0);
    waiter.CancelEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    for (int round = 0; round < 200; ++round) {
        // Atomic because this thread polls the value while the waiting thread writes it.
        std::atomic<int> r{-1};
        std::thread t([&] { r = waiter.WaitRequestSemaphore(10000); });
        while (r == -1)
            waiter.CancelWait();
        // Joined before the assertion, since a failing ASSERT returns from the test and destroying
        // a joinable thread ends the program.
        t.join();
        ASSERT_EQ(r, 1) << "round " << round;
    }
    holder.ReleaseRequestSemaphore();
}

TEST_F(RequestSemaphoreTest, CancelThatRacesTheGrantGivesTheSemaphoreBack)
{
    HookedUiLayer layer;
    TCommContext ctx;
    ctx.CancelEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    bool cancelAccepted = false;
    layer.afterDone = [&] { cancelAccepted = ctx.CancelWait(); };
    // The semaphore is free, so the wait is granted, yet the cancel accepted in the hook turns the
    // outcome into 1.
    EXPECT_EQ(ctx.WaitRequestSemaphore(1000), 1);
    EXPECT_TRUE(cancelAccepted);
    EXPECT_FALSE(ctx.HoldsRequestSemaphore);
    EXPECT_EQ(ctx.Result, static_cast<HRESULT>(0x80041645));
    // TearDown checks that the semaphore is free.
}

TEST_F(RequestSemaphoreTest, UserInterfaceWaitKeepsDispatching)
{
    platform::HeadlessWindowLayer layer;
    const HWND form = layer.AddForm("main");
    TCommContext holder, waiter;
    ASSERT_EQ(holder.WaitRequestSemaphore(0), 0);
    // Posted before the wait and delivered during it; the wait still runs out with 2 because the
    // holder keeps the semaphore.
    layer.PostMessage(form, 32770, 1, 2);
    EXPECT_EQ(waiter.WaitRequestSemaphore(40), 2);
    ASSERT_EQ(layer.Deliveries().size(), 1u); // delivered during the wait
    EXPECT_EQ(layer.Deliveries()[0].msg, 32770u);
    holder.ReleaseRequestSemaphore();
}

TEST_F(RequestSemaphoreTest, ContextThatDiesHoldingTheSemaphoreGivesItBack)
{
    WorkerLayer layer;
    {
        TCommContext ctx;
        ASSERT_EQ(ctx.WaitRequestSemaphore(0), 0);
    }
    TCommContext next;
    EXPECT_EQ(next.WaitRequestSemaphore(0), 0);
    next.ReleaseRequestSemaphore();
}

TEST(CommContext, CommunicationOnFlag)
{
    SetCommunicationOn(true);
    EXPECT_TRUE(IsCommunicationOn());
    SetCommunicationOn(false);
    EXPECT_FALSE(IsCommunicationOn());
}

TEST(CommContext, EveryStatusCodeHasItsText)
{
    for (LANGID language : {LANG_ID_ENGLISH, LANG_ID_CZECH}) {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(language, abbreviation));
        for (int code = 0; code <= 74; ++code) {
            if (code != 35) {
                EXPECT_FALSE(GetMsgStr(5700 + code).empty()) << language << " " << code;
            }
        }
    }
    std::string abbreviation;
    // The loop ends with the Czech table loaded, so English is loaded again for the text below.
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
    EXPECT_EQ(GetMsgStr(5747), "Error: PLC rejected a communication.");
    FreeMessageTable();
}
