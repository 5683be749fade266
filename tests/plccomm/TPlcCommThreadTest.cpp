// The communication thread of the controller object against the simulated controller, with a driven
// clock and a headless main window that acknowledges the thread's messages.
#include "plccomm/TPlcCommThread.h"

#include "plccomm/CommMonitor.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvCommLoopHooks.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/win/Sync.h"
#include "plccomm/TPlcClass.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::commservers::SimController;
using platform::commservers::SimFault;
using platform::commservers::SimServer;
namespace simaddr = platform::commservers::simaddr;

namespace {

// Time moves only when the thread waits with a time-out (by the time it waits) or when a test moves it.
class DrivenClock final : public ICommClock {
public:
    std::uint32_t NowMs() override { return now.load(); }
    // Infinite waits block for real, without a record or a time step. A finite wait only polls the
    // handles: a signalled one returns at once with the clock unmoved, and only a time-out is
    // recorded and advances the clock by the full ms.
    DWORD Wait(DWORD count, const HANDLE* handles, DWORD ms) override {
        if (ms == INFINITE)
            return WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        // The exchange disarms the flag in the same step, so one setting fails exactly one finite
        // wait. A test can therefore read failNext going back to false as proof that the thread
        // has received the failure.
        if (failNext.exchange(false))
            return WAIT_FAILED;
        const DWORD r = WaitForMultipleObjects(count, handles, FALSE, 0);
        if (r != WAIT_TIMEOUT)
            return r;
        {
            std::lock_guard g(lock);
            waits.push_back(ms);
        }
        now += ms;
        // A real moment, so a thread without acknowledgements cannot spin the controller.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return WAIT_TIMEOUT;
    }
    // Hands out a copy taken under the lock, so a test can index it while the thread goes on
    // appending.
    std::vector<DWORD> Waits() {
        std::lock_guard g(lock);
        return waits;
    }
    void ClearWaits() {
        std::lock_guard g(lock);
        waits.clear();
    }

    // Atomic because the waiting thread, the hook (through passClock) and the test may all touch
    // it.
    std::atomic<std::uint32_t> now{1000};
    std::atomic<bool> failNext{false};

private:
    std::mutex lock;
    std::vector<DWORD> waits;
};

// The hook is a plain function without captures, so it reaches the running test's clock and cost
// through these globals. SetUp sets the pointer before registering the hook, and TearDown clears
// it after removing the hook.
DrivenClock* passClock = nullptr;
std::atomic<std::uint32_t> passCost{0};
std::atomic<int> hookCalls{0};

// A plug-in's hook: counts the passes and makes each cost passCost ms of the driven clock.
HRESULT CountingHook(DWORD, DWORD, LONG, DWORD) {
    ++hookCalls;
    if (passClock)
        passClock->now += passCost.load();
    return S_OK;
}

// Joins a controller object, its thread, a driven clock and a headless window. Messages the thread
// posts are handled only when a test calls Pump or DeliverPosted, so a test that does neither also
// withholds the acknowledgements.
class CommThreadSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterSimulatorOnce(); }
    void SetUp() override {
        // The simulated server, the counters and the clock pointer outlive a single test, so they
        // are put back before anything here can use them.
        SimServer::Instance().Reset();
        MonitorRelease();
        hookCalls = 0;
        passCost = 0;
        passClock = &clock;
        hook = RegisterCommLoopFunction(CountingHook);
        ASSERT_EQ(AddCommLoopFunction(hook), S_OK);
        main = windows.AddForm("main", [this](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
            {
                std::lock_guard g(lock);
                messages.push_back(msg);
            }
            // Objects are notified before the event below is set, so a thread waiting for the
            // acknowledgement does not go on while the notifications are still running.
            if (msg == commmsg::PassDone)
                registry.NotifyObjects();
            // For these two messages wParam carries an event handle, and setting it is the
            // acknowledgement. Other messages are only recorded.
            if (msg == commmsg::PassDone || msg == commmsg::Lost)
                SetEvent(reinterpret_cast<HANDLE>(w));
            return 0;
        });
        // The static clock pointer is set only around the construction, so this object gets the
        // driven clock and one built later in a test does not.
        TPlcClass::CommClock = &clock;
        plc = std::make_unique<TPlcClass>();
        TPlcClass::CommClock = nullptr;
        plc->OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc->GetCommThread()->MainWindow = main;
        port = std::make_unique<KvPlcCommDataPort>(*plc);
        registry.SetPort(port.get());
    }
    void TearDown() override {
        // The controller object goes first because its destruction ends the thread, which could
        // otherwise still use the objects, the port or the hook released below. Tests that have
        // already reset it are unaffected, as resetting an empty pointer does nothing.
        plc.reset();
        objects.clear();
        registry.SetPort(nullptr);
        port.reset();
        RemoveCommLoopFunction(hook);
        passClock = nullptr;
        // The server class is a process-wide setting, so it is cleared for the next test.
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }
    // Delivers the thread's messages (as the main window's loop would) until done() or 3 s.
    bool Pump(const std::function<bool()>& done) {
        // The deadline uses real time. The driven clock jumps by whole waits and would reach three
        // seconds almost immediately.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            windows.DeliverPosted();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last check, so a condition met during the final sleep still counts.
        return done();
    }
    int Count(UINT msg) {
        std::lock_guard g(lock);
        return static_cast<int>(std::count(messages.begin(), messages.end(), msg));
    }
    std::vector<UINT> Messages() {
        std::lock_guard g(lock);
        return messages;
    }
    KvCommObject& Register(const char* letter, std::uint16_t index, std::uint8_t size) {
        KvSmartUnlockEnsure loopLock(5000);
        // EXPECT is used because ASSERT needs a function returning void, and this one returns a
        // reference.
        EXPECT_TRUE(loopLock.Locked);
        return AddAbsoluteObject(objects, *plc, letter, index, size);
    }
    void Poke(const char* letter, std::uint16_t index, std::vector<std::uint8_t> bytes) {
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(PokeOperand(*plc, letter, index, bytes));
    }

    DrivenClock clock;
    platform::HeadlessWindowLayer windows;
    KvCommCollection registry;
    HWND main = 0;
    DWORD hook = 0;
    std::mutex lock;
    std::vector<UINT> messages;
    std::unique_ptr<TPlcClass> plc;
    std::unique_ptr<KvPlcCommDataPort> port;
    std::vector<std::unique_ptr<KvCommObject>> objects;
};

} // namespace

// The wait is the rest of the period but at least 30 ms: 100 - 90 leaves 10 and becomes 30, 100 -
// 20 stays 80, and 40 - 20 leaves 20 and becomes 30.
TEST(CommThreadPeriod, WaitKeepsThePeriodAndTheMinimumGap) {
    struct Row {
        DWORD period, elapsed, wait;
    };
    // The row with 5000 elapsed matters because DWORD is unsigned: a plain 100 - 5000 would wrap
    // to a wait of weeks instead of giving 30.
    for (const Row& r : {Row{100, 90, 30}, Row{100, 20, 80}, Row{100, 0, 100}, Row{100, 100, 30},
                         Row{100, 5000, 30}, Row{40, 20, 30}})
        EXPECT_EQ(TPlcCommThread::PassWait(r.period, r.elapsed), r.wait) << r.period << " " << r.elapsed;
}

TEST_F(CommThreadSim, FreshThreadCommunicatesNothingWithoutAServer) {
    TPlcCommThread* t = plc->GetCommThread();
    ASSERT_TRUE(t->Running());
    EXPECT_FALSE(t->HasServer());
    // Real time is given here so that a pass made by mistake would have the chance to show up in
    // the messages or the hook count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    windows.DeliverPosted();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(hookCalls.load(), 0);
}

TEST_F(CommThreadSim, ChangedOperandIsSeenAfterTheNextPassAndItsCallbackRuns) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    Poke("R", 10, {0x11});
    ASSERT_TRUE(plc->GetCommThread()->HasServer());
    KvCommObject& r10 = Register("R", 10, 1);
    std::atomic<int> changes{0};
    std::atomic<int> seen{0};
    // The value is read only when the change is reported as valid, while changes counts invalid
    // reports too. That is why the test waits on seen and not on the count.
    r10.OnChange = [&](bool valid) {
        if (valid)
            seen = r10.Value()[0];
        ++changes;
    };
    ASSERT_TRUE(Pump([&] { return seen.load() == 0x11; }));

    Poke("R", 10, {0x22});
    const int before = changes.load();
    ASSERT_TRUE(Pump([&] { return seen.load() == 0x22; }));
    EXPECT_GT(changes.load(), before);
    std::uint16_t sw = 0;
    EXPECT_TRUE(plc->GetCommThread()->GetStateWord(sw));
    EXPECT_GE(plc->PassStateWord.load(), 0);
}

TEST_F(CommThreadSim, PassesAreTimedByThePeriodFromTheirStart) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    for (std::uint32_t cost : {90u, 20u}) {
        // Cost and record are changed while paused, so no wait belonging to the previous cost gets
        // into the new list.
        plc->GetCommThread()->PauseComm();
        passCost = cost;
        clock.ClearWaits();
        plc->GetCommThread()->ResumeComm();
        ASSERT_TRUE(Pump([&] { return clock.Waits().size() >= 3; }));
        const std::vector<DWORD> waits = clock.Waits();
        // The first wait after resuming is left unchecked; the next two must follow the cost. With
        // a period of 100, a pass of 90 ms leaves 10, raised to 30, and one of 20 ms leaves 80.
        EXPECT_EQ(waits[1], cost == 90 ? 30u : 80u) << "pass of " << cost << " ms";
        EXPECT_EQ(waits[2], cost == 90 ? 30u : 80u);
    }
}

// Pauses are counted: two pauses and one resume leave a count of 1, so the thread stays paused
// until the second resume brings it to 0.
TEST_F(CommThreadSim, PausingTwiceAndResumingOnceKeepsTheThreadPaused) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    TPlcCommThread* t = plc->GetCommThread();
    ASSERT_TRUE(Pump([&] { return hookCalls.load() > 0; }));
    t->PauseComm();
    t->PauseComm();
    t->ResumeComm();
    EXPECT_TRUE(t->Paused.load());
    const int calls = hookCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    windows.DeliverPosted();
    EXPECT_EQ(hookCalls.load(), calls) << "no pass while paused";
    t->ResumeComm();
    EXPECT_FALSE(t->Paused.load());
    EXPECT_TRUE(Pump([&] { return hookCalls.load() > calls; }));
    t->ResumeComm(); // one too many: ignored
    // The count must stop at 0. At -1 the next pause would only bring it back to 0 and would not
    // hold the thread.
    EXPECT_EQ(t->PauseCount.load(), 0);
}

TEST_F(CommThreadSim, FailedStateWordReadsPostCommunicationLostOnce) {
    struct Row {
        int code, count;
    };
    // Two ordinary failures reach the limit; a corrupted line (61) reaches it at once.
    for (const Row& row : {Row{2, 2}, Row{61, 1}}) {
        SCOPED_TRACE(row.code);
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
        ASSERT_TRUE(Pump([&] { return Count(commmsg::PassDone) >= 1; }));
        // Pausing lets the old messages be dropped and the fault be armed before the next pass, so
        // both rows start counting from a known point.
        plc->GetCommThread()->PauseComm();
        {
            std::lock_guard g(lock);
            messages.clear();
        }
        // The fault hits only the state word service and is used up after row.count calls, so the
        // reads after the new initialisation succeed again.
        SimServer::Instance().InjectFault(
            SimFault{SimFault::Kind::Fail, platform::commservers::svc::GetSW, row.code, 0, row.count});
        plc->GetCommThread()->ResumeComm();
        // The passes go on after the new initialisation.
        ASSERT_TRUE(Pump([&] { return Count(commmsg::Lost) == 1 && Count(commmsg::PassDone) >= 3; }));
        EXPECT_EQ(Count(commmsg::Lost), 1);
        const std::vector<UINT> m = Messages();
        // The search for the initialisation starts at the lost message, so one posted earlier
        // would not satisfy the check.
        const auto lost = std::find(m.begin(), m.end(), commmsg::Lost);
        EXPECT_NE(std::find(lost, m.end(), commmsg::Initialised), m.end()) << "initialised again";
        // One failure alone never loses the link: at most limit-1 passes end without the lost message.
        EXPECT_TRUE(plc->Initialised);
        // Disconnects so that the next row begins with a fresh connection and not with the state
        // this one left.
        plc->ConnectPort(-1, -1, 0, -1);
    }
}

// A new initialisation asked for while one runs (the window's request comes from another thread) is
// made on a later pass, not lost when the running one ends.
TEST_F(CommThreadSim, AReinitialisationAskedForDuringOneIsMadeAfterIt) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    ASSERT_TRUE(Pump([&] { return Count(commmsg::PassDone) >= 1; }));
    TPlcCommThread& thread = *plc->GetCommThread();
    thread.PauseComm();
    {
        std::lock_guard g(lock);
        messages.clear();
    }
    std::atomic<int> inits{0};
    auto init = thread.OnInitialise;
    // The handler is replaced while the thread is paused, since the thread is what calls it. The
    // original is captured by value and still does the real work.
    thread.OnInitialise = [&, init](TPlcClass& p, TCommContext& ctx) {
        init(p, ctx);
        // The request is made from inside the handler, so the running initialisation has not ended
        // yet. Only the first run asks, otherwise each one would cause another without end.
        if (++inits == 1)
            thread.RequestInit();
    };
    thread.NeedsInit = true;
    thread.ResumeComm();
    ASSERT_TRUE(Pump([&] { return inits.load() >= 2 && Count(commmsg::PassDone) >= 2; }))
        << inits.load() << " initialisations";
    EXPECT_EQ(Count(commmsg::Initialised), inits.load());
    // The wrapper refers to locals of this test, so it is taken out, again under a pause, before
    // they go out of scope.
    thread.PauseComm();
    thread.OnInitialise = init;
    thread.ResumeComm();
    plc->ConnectPort(-1, -1, 0, -1);
}

TEST_F(CommThreadSim, UnexpectedWaitResultIsACommunicationErrorNotAnEnd) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    ASSERT_TRUE(Pump([&] { return hookCalls.load() > 0; }));
    // Makes the thread's next finite wait return WAIT_FAILED, a result that is neither a signalled
    // handle nor a time-out.
    clock.failNext = true;
    ASSERT_TRUE(Pump([&] { return !clock.failNext.load(); }));
    const int calls = hookCalls.load();
    EXPECT_TRUE(Pump([&] { return hookCalls.load() > calls; })) << "the passes go on";
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching with rfind from position 0 matches only at the start, so this compares the prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(boxes[0].text.rfind("PlcCommThread: Unexpected return code", 0), 0u) << boxes[0].text;
    EXPECT_TRUE(plc->GetCommThread()->Running());
}

TEST_F(CommThreadSim, ThreadStopsWhenTheControllerObjectIsDestroyed) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    ASSERT_TRUE(Pump([&] { return hookCalls.load() > 0; }));
    // Destroyed while passes are running, so the destructor has to end a busy thread and not an
    // idle one.
    plc.reset();
    const int calls = hookCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    windows.DeliverPosted();
    EXPECT_EQ(hookCalls.load(), calls) << "no pass after the object is gone";
    // Starts as true so that the check below fails if the callback is not run at all; a null
    // controller is what turns it to false.
    bool connected = true;
    SimServer::Instance().WithController([&](SimController* c) { connected = c != nullptr; });
    EXPECT_FALSE(connected) << "the port was closed first";

    // Offline (never connected) the thread is stopped as well.
    TPlcClass offline;
    EXPECT_TRUE(offline.GetCommThread()->Running());
}

TEST_F(CommThreadSim, ServerChangeToNoneWithServerFollowsKeepsThePausedThreadWaiting) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    TPlcCommThread* t = plc->GetCommThread();
    t->PauseComm();
    // The server is taken away and a new class is set, both under one pause. The thread must keep
    // its pause through both changes and make passes again only after ResumeComm.
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    t->SetServer(true);
    EXPECT_FALSE(t->HasServer());
    EXPECT_TRUE(t->Paused.load());
    SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
    t->SetServer(false);
    EXPECT_TRUE(t->HasServer()) << "its own instance of the new class";
    const int calls = hookCalls.load();
    t->ResumeComm();
    EXPECT_TRUE(Pump([&] { return hookCalls.load() > calls; }));
}

TEST_F(CommThreadSim, DebugRequestReachesTheControllersSlotsAndLeavesThemAgain) {
    KvDebugContext debug;
    KvDebugContext* previous = TheDebugContext;
    TheDebugContext = &debug;
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    ASSERT_TRUE(plc->AdvancedBreaks);
    // Reads the mask of laid slots from the simulated controller itself, and gives 0 when there is
    // none, so the test does not rely on the debug context's own record.
    auto laid = [] {
        std::uint32_t mask = 0;
        SimServer::Instance().WithController([&](SimController* c) { mask = c ? c->LaidSlotMask() : 0; });
        return mask;
    };
    DWORD slot = 0;
    {
        // The slot is allocated and filled under one lock, so no other holder of the lock finds it
        // half set. The block releases it before Pump waits for a pass to send the request.
        KvLockUnlockDebugContext lock(debug);
        slot = debug.AllocDebugRequest(KvDebugContext::TRACE_MASK);
        ASSERT_NE(slot, 0u);
        tbrkcfg request;
        request.Flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
        request.CodeAddress = 0x20;
        debug.SetDebugRequest(slot, &request);
    }
    ASSERT_TRUE(Pump([&] { return (laid() & slot) != 0; })) << "laid by a pass";
    tbrkcfg inController;
    // A slot is a bit mask in the debug context but an index in the controller, hence the
    // conversion.
    const int index = KvDebugContext::MaskToIndex(slot);
    SimServer::Instance().WithController([&](SimController* c) { inController = c->SlotConfig(index); });
    // The request holds an address relative to the code; the controller must receive it with the
    // code offset from the program map added.
    EXPECT_EQ(inController.CodeAddress, 0x20u + plc->PMap.CodeOffset());
    EXPECT_EQ(debug.GetLastSetDebugRequest(slot), slot) << "recorded as sent";

    {
        KvLockUnlockDebugContext lock(debug);
        // A null request clears the slot, and a later pass then takes it out of the controller.
        debug.SetDebugRequest(slot, nullptr);
    }
    EXPECT_TRUE(Pump([&] { return (laid() & slot) == 0; })) << "removed by a pass";
    // The thread must be gone before the global pointer is restored and the local debug context
    // ends, since its passes work with that context.
    plc.reset();
    TheDebugContext = previous;
}

TEST_F(CommThreadSim, NewServerWhilePausedWithoutAServerIsTakenOver)
{
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    TPlcCommThread* t = plc->GetCommThread();
    // This one pause spans the disconnect and the reconnect. Both must leave the count as it is,
    // so the thread has its new server but makes no pass until the single ResumeComm below.
    t->PauseComm(); // held across the disconnect
    ASSERT_EQ(plc->ConnectPort(-1, -1, 0, -1), 0);
    EXPECT_FALSE(t->HasServer());
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0) << "the server change reaches the thread without a server";
    EXPECT_TRUE(t->HasServer());
    EXPECT_TRUE(t->Paused.load());
    const int calls = hookCalls.load();
    t->ResumeComm();
    EXPECT_TRUE(Pump([&] { return hookCalls.load() > calls; }));
}
