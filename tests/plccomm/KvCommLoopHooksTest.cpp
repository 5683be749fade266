// Plug-in hooks of the communication loop: registration by handle, the calls of a pass with their
// monitor texts, the transfer inside a pass, the flags word.
#include "plccomm/KvCommLoopHooks.h"

#include "plccomm/CommMonitor.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using platform::commservers::SimServer;

namespace {

// What one hook call received and, when it tried transfers, what they returned. Without a try both
// results stay S_OK, so they mean something only while transferInside is set.
struct Call {
    int hook;
    DWORD transfer, transfer2;
    LONG level;
    DWORD flags;
    HRESULT inside = S_OK, forged = S_OK;
    int replyLen = 0;
};
// Hooks are plain function pointers without user data, so they can report only through globals;
// SetUp resets both.
std::vector<Call> calls;
bool transferInside = false;

// Each N yields a function with an address of its own. That is needed because a function
// registered twice gets the same handle, so one shared function could not stand for several hooks.
template <int N> HRESULT Hook(DWORD transfer, DWORD transfer2, LONG level, DWORD flags) {
    Call c{N, transfer, transfer2, level, flags};
    if (transferInside) {
        BYTE reply[2] = {};
        // Goes in as the room in reply and comes back as the length received; it is saved in
        // replyLen before the second call uses it again.
        int len = 2;
        c.inside = CallCommLoopTransfer(transfer, platform::commservers::svc::GetSW, 0, nullptr, &len, reply,
                                        1000, 77);
        c.replyLen = len;
        // A handle with some bits flipped, tried while the real one is valid, shows that the value
        // itself is checked and not just that a pass is running.
        c.forged = CallCommLoopTransfer(transfer ^ 0x5A5A, platform::commservers::svc::GetSW, 0, nullptr,
                                        &len, reply, 1000, 77);
    }
    calls.push_back(c);
    return S_OK;
}

// Expands the index sequence into one hook per index, numbered from 100: a sequence of 70 gives
// Hook<100> to Hook<169>.
template <std::size_t... I> std::vector<KvCommLoopFunc> ManyHooks(std::index_sequence<I...>) {
    return {&Hook<int(I) + 100>...};
}

// Stops the recording, as records cannot be read before, so it belongs after the last pass of a
// test. The texts come oldest first because index 0 is the newest record.
std::vector<std::string> LoopTexts() {
    MonitorSetRecording(false);
    std::vector<std::string> out;
    for (int i = MonitorGetRecordCount() - 1; i >= 0; --i) {
        const BYTE* r = MonitorGetRecord(i);
        if (MonitorRecordHeader(r).Service != kMonitorTextService)
            continue;
        std::string t(reinterpret_cast<const char*>(MonitorRecordSentData(r)));
        // True only when the text begins with these words; other monitor texts of the pass are
        // left out.
        if (t.rfind("Communication in loop", 0) == 0)
            out.push_back(t);
    }
    return out;
}

class CommLoopHooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterSimulatorOnce(); }
    void SetUp() override {
        calls.clear();
        transferInside = false;
        SimServer::Instance().Reset();
        MonitorRelease();
        MonitorSetRecording(true);
        plc = std::make_unique<TPlcClass>();
        // The comma expression stores 4 in the reference and then returns true.
        plc->OnGetProjectCpu = [](int& t) { return t = 4, true; };
        port = std::make_unique<KvPlcCommDataPort>(*plc);
        registry.SetPort(port.get());
    }
    void TearDown() override {
        // The list of hooks outlives the fixture, so a hook left in it would be called and counted
        // in the next test.
        for (DWORD h : handles)
            UnregisterCommLoopFunction(h);
        // The registry is a member and lives longer than the port destroyed below, so its pointer
        // is cleared first.
        registry.SetPort(nullptr);
        plc.reset();
        port.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }
    DWORD Add(KvCommLoopFunc f) {
        const DWORD h = RegisterCommLoopFunction(f);
        handles.push_back(h);
        EXPECT_EQ(AddCommLoopFunction(h), S_OK);
        return h;
    }
    // Connected, with the thread paused so that only the test runs passes.
    void Connect() {
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
        // The thread initialises the controller in its first pass of the new connection; only then do
        // the flags tell it is initialised.
        TPlcCommThread* thread = plc->GetCommThread();
        ASSERT_EQ(windows.WaitDispatching([thread] { return !thread->NeedsInit.load(); }, 10000),
                  platform::WaitResult::Done);
        // The thread is paused before the test's own context attaches and takes the semaphore,
        // which it then holds until Disconnect. From here on, passes happen only when a test calls
        // registry.Pass.
        thread->PauseComm();
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
        // What the thread's first pass did is not the test's.
        calls.clear();
        // Restarting the monitor drops the texts of the thread's first pass, so LoopTexts sees
        // only the passes of the test.
        MonitorRelease();
        MonitorSetRecording(true);
    }
    // Undoes Connect in reverse: the semaphore is given back before the thread resumes, so that
    // the thread can get it again.
    void Disconnect() {
        plc->ReleaseSemaphore(ctx);
        plc->GetCommThread()->ResumeComm();
        plc->ConnectPort(-1, -1, 0, -1);
    }

    platform::HeadlessWindowLayer windows;
    KvCommCollection registry;
    std::unique_ptr<TPlcClass> plc;
    std::unique_ptr<KvPlcCommDataPort> port;
    TCommContext ctx;
    std::vector<DWORD> handles;
};

} // namespace

TEST_F(CommLoopHooks, HooksAreAddedOnceByHandleAndRemovedOnlyWhenPresent) {
    const DWORD h = RegisterCommLoopFunction(&Hook<0>);
    handles.push_back(h);
    ASSERT_NE(h, 0u);
    // Registering again is harmless and returns the old handle, while adding the same handle to
    // the list twice is refused below.
    EXPECT_EQ(RegisterCommLoopFunction(&Hook<0>), h) << "a function keeps its handle";
    EXPECT_EQ(RegisterCommLoopFunction(nullptr), 0u);
    EXPECT_EQ(AddCommLoopFunction(h), S_OK);
    EXPECT_EQ(AddCommLoopFunction(h), E_INVALIDARG);
    EXPECT_EQ(CommLoopFunctionCount(), 1);
    EXPECT_EQ(AddCommLoopFunction(0), E_INVALIDARG);
    EXPECT_EQ(AddCommLoopFunction(h ^ 0x00100000), E_INVALIDARG) << "a made-up handle";
    // Registering and adding are separate steps: this one has a valid handle but is not in the
    // list, so it can be unregistered but not removed.
    const DWORD other = RegisterCommLoopFunction(&Hook<1>);
    EXPECT_EQ(RemoveCommLoopFunction(other), E_INVALIDARG) << "never added";
    EXPECT_TRUE(UnregisterCommLoopFunction(other));
    EXPECT_EQ(AddCommLoopFunction(other), E_INVALIDARG) << "a stale handle";
    EXPECT_EQ(RemoveCommLoopFunction(h), S_OK);
    EXPECT_EQ(RemoveCommLoopFunction(h), E_INVALIDARG);
    EXPECT_EQ(CommLoopFunctionCount(), 0);
}

TEST_F(CommLoopHooks, TheListGrowsPastThirtyTwoAndEveryHookIsCalledInOrder) {
    std::vector<int> expected;
    // Seventy hooks take the list past 32 and also past 64, so it has to hold even after a second
    // doubling.
    for (KvCommLoopFunc f : ManyHooks(std::make_index_sequence<70>{})) {
        const DWORD x = RegisterCommLoopFunction(f);
        handles.push_back(x);
        EXPECT_EQ(AddCommLoopFunction(x), S_OK);
        // The size before the push gives 100 for the first hook, 101 for the next and so on,
        // matching the numbers from ManyHooks.
        expected.push_back(100 + static_cast<int>(expected.size()));
    }
    EXPECT_EQ(CommLoopFunctionCount(), 70);
    Connect();
    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    std::vector<int> called;
    for (const Call& c : calls)
        called.push_back(c.hook);
    EXPECT_EQ(called, expected);
    Disconnect();
}

TEST_F(CommLoopHooks, EveryPassCallsTheHooksInOrderBetweenTheirMonitorTexts) {
    Add(&Hook<0>);
    Add(&Hook<1>);
    Connect();
    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    const std::vector<std::string> pass = {
        "Communication in loop #0 enter.", "Communication in loop #0 exit.",
        "Communication in loop #1 enter.", "Communication in loop #1 exit."};
    std::vector<std::string> two = pass;
    two.insert(two.end(), pass.begin(), pass.end());
    // Two passes with two hooks give eight texts. Each exit comes before the next enter, so the
    // hooks run one after another and are not nested.
    EXPECT_EQ(LoopTexts(), two);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].hook, 0);
    EXPECT_EQ(calls[1].hook, 1);
    EXPECT_NE(calls[0].transfer, 0u);
    EXPECT_EQ(calls[0].transfer, calls[0].transfer2);
    EXPECT_EQ(calls[0].level, plc->VersionA21OrB40 ? 5 : 1);
    // Calls 0 and 2 are the same hook in the first and second pass, so a hook cannot keep a handle
    // for later.
    EXPECT_NE(calls[0].transfer, calls[2].transfer) << "a new transfer handle every pass";
    // Connected and initialised: the flags name the thread's server and the initialisation.
    EXPECT_TRUE(calls[0].flags & commloopflag::HasServer);
    EXPECT_TRUE(calls[0].flags & commloopflag::Initialised);
    Disconnect();
}

TEST_F(CommLoopHooks, TransferWorksOnlyInsideTheHooksOfAPass) {
    Add(&Hook<0>);
    Connect();
    // Set only after Connect, when the thread is paused: no hook is running on it while the flag
    // changes, and its first pass made no transfers.
    transferInside = true;
    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].inside, S_OK);
    EXPECT_EQ(calls[0].replyLen, 2);
    EXPECT_EQ(ctx.ClientTag, 77) << "the hook's client tag";
    // During a pass a wrong handle gives E_HANDLE; when no transfer is possible at all, the answer
    // is E_FAIL, as checked below.
    EXPECT_EQ(calls[0].forged, E_HANDLE);
    BYTE reply[2];
    int len = 2;
    // The very handle that worked inside the hook is refused once its pass has ended.
    EXPECT_EQ(CallCommLoopTransfer(calls[0].transfer, platform::commservers::svc::GetSW, 0, nullptr, &len,
                                   reply, 1000, 0),
              E_FAIL)
        << "after the pass";

    // The offline step calls the hooks once without transfer; the flags are 0 without a server.
    Disconnect();
    calls.clear();
    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].transfer, 0u);
    // transferInside is still set, so the hook did try a transfer with its handle of 0 and was
    // refused.
    EXPECT_EQ(calls[0].inside, E_FAIL);
    EXPECT_EQ(calls[0].flags, 0u);
}
