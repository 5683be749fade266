// The relay and trace paths of the pass's debugger exchange, with a fake relay view, against the
// simulated controller (the slot path runs through the communication thread in TPlcCommThreadTest).
#include "support/CommLoadFixture.h"
#include "plccomm/KvRelayViewLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeRelayView : public IKvRelayView {
public:
    bool IsAnyRelayViewOpen() override { return open; }
    bool RelayViewBreakPointsChanged() override { return std::exchange(changed, false); }
    int RelayViewGetBreakPoints(tsrbp* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(points.size()));
        std::copy(points.begin(), points.begin() + n, out);
        return n;
    }
    void RelayViewBreakPointsSent() override { log.push_back("sent"); }
    void RelayViewSetBreakBuffer(const RlyBreakBuf* b) override { log.push_back(b ? "buffer" : "no buffer"); }
    bool RelayViewUpdateTrace(bool on, TCommContext*) override {
        log.push_back(on ? "trace on" : "trace off");
        return traceOk;
    }
    bool open = false, changed = false, traceOk = true;
    std::vector<tsrbp> points;
    std::vector<std::string> log;
};

class DebugExchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(load.Open());
        SetRelayView(&view);
        KvTrapRequest& t = TheTrapRequest();
        t.Address = -1;
        t.Changed = false;
        t.BreakSlot = -1;
    }
    void TearDown() override {
        SetRelayView(nullptr);
        TheTrapRequest().BreakSlot = -1;
        TheTrapRequest().Changed = false;
    }
    void RelayController() {
        load.plc.AdvancedBreaks = false;
        load.plc.HasRelayTrace = true;
    }
    CommLoad load;
    FakeRelayView view;
};

} // namespace

TEST_F(DebugExchange, RelayControllerLaysTheTrapAndDropsItWhenWithdrawn) {
    RelayController();
    TheTrapRequest().Request(0x30);
    load.plc.DebugExchange(load.ctx);
    EXPECT_EQ(TheTrapRequest().BreakSlot.load(), 0) << "the trap rides on record 0";
    EXPECT_FALSE(TheTrapRequest().Changed.load());
    EXPECT_EQ(load.plc.RelayBreakCount, 1u);

    // Withdrawn (-1): the slot is given up and nothing waits for the trap any more.
    TheTrapRequest().Request(-1);
    load.plc.DebugExchange(load.ctx);
    EXPECT_EQ(TheTrapRequest().BreakSlot.load(), -1);
    EXPECT_EQ(load.plc.RelayBreakCount, 0u) << "cleared in the controller as well";
    EXPECT_TRUE(view.log.empty()) << "no relay view open";
}

TEST_F(DebugExchange, RelayViewGetsItsBreakPointsSentAndTheBuffer) {
    RelayController();
    view.open = true;
    view.changed = true;
    tsrbp p;
    p.Kind = 1;
    p.Address = 0x10;
    p.Length = 40;
    view.points = {p};
    load.plc.DebugExchange(load.ctx);
    EXPECT_EQ(load.plc.RelayBreakCount, 1u);
    ASSERT_GE(view.log.size(), 2u);
    EXPECT_EQ(view.log[0], "sent");
    EXPECT_EQ(view.log[1], "buffer");
}

TEST_F(DebugExchange, TracePathLetsTheViewReadItsTraceWithoutATrap) {
    load.plc.AdvancedBreaks = false;
    load.plc.HasRelayTrace = false;
    // The thread's state word is valid after its passes.
    load.plc.GetCommThread()->StateWordValid = true;
    load.plc.DebugExchange(load.ctx);
    EXPECT_EQ(view.log, std::vector<std::string>{"trace on"});
    view.log.clear();

    // Offline, the view is told there is no trace. The thread stays paused across the disconnect: a
    // pass of its own would initialise the controller again and run the offline step itself.
    load.plc.ReleaseSemaphore(load.ctx);
    load.plc.SetDumbPlc(true);
    ASSERT_EQ(load.plc.RequestSemaphore(load.ctx, 1000), 0);
    view.log.clear();
    EXPECT_EQ(load.registry.Pass(load.ctx), KvCommCollection::PassDoneMessage);
    EXPECT_EQ(view.log, std::vector<std::string>{"trace off"});
}
