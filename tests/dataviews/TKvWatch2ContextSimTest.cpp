// A context watch end to end: a compiled program runs on the simulated controller, a breakpoint laid
// in slot 1 through the debug context stops it, and the watch reads its operand through the context
// data of the trap while an ordinary watch goes on reading the controller's memory.
#include "dataviews/TKvWatch2Object.h"

#include "DataViewsFixture.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/isa/InstructionSet.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/CommMonitor.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

TPlcClass* g_contextPlc = nullptr;

class ContextWatchSim : public CompiledSymbolsTest, protected SimulatedPlc {
protected:
    static constexpr int kCpuType = 4;

    void SetUp() override {
        CompiledSymbolsTest::SetUp();
        ASSERT_TRUE(CompileSource("P 0\n  LD R0\n  ADD 1\n  WR R0\nE\n", false, kCpuType));
        MonitorRelease();
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        g_contextPlc = plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_contextPlc; };
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        plc->AskRestart = false;
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        ASSERT_TRUE(plc->ProgramVerified);
        ASSERT_TRUE(plc->run(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    }
    void TearDown() override {
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_contextPlc = nullptr;
        Disconnect();
        CompiledSymbolsTest::TearDown();
    }

    // A watch as the window activates it, registered with the communication loop.
    std::unique_ptr<TKvWatch2Object> Watch(const char* expression, bool context) {
        auto w = std::make_unique<TKvWatch2Object>(expression, 1);
        w->SetContextFlag(context);
        w->PrepareData();
        w->Connect(true);
        EXPECT_FALSE(w->HasAddressError()) << expression;
        EXPECT_TRUE(w->GetCommObject().SetRegistered(true)) << expression;
        return w;
    }
    // Passes as the communication thread runs them, until the condition holds (the program runs in
    // real time meanwhile).
    bool PassUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            RunPass();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::uint8_t Register(std::uint32_t index) { return PeekOperand(*plc, "R", index, 1).at(0); }

    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
};

TEST_F(ContextWatchSim, AContextWatchShowsItsOperandAtTheTrap) {
    auto ordinary = Watch("R0", false);
    auto context = Watch("R0", true);
    ASSERT_TRUE(context->GetContextFlag());

    // Running: the ordinary watch reads, the context watch has nothing to show.
    const std::uint8_t first = Register(0);
    ASSERT_TRUE(PassUntil([&] { return ordinary->HasValue() && Register(0) != first; }));
    EXPECT_FALSE(context->HasValue()) << "no trap yet";

    // A breakpoint in slot 1 before the write of the counter.
    const std::uint32_t wr = ProcessInstructionAddress(3, kCpuType);
    ASSERT_NE(wr, 0u);
    DWORD slot = 0;
    {
        KvLockUnlockDebugContext lock(debug);
        slot = debug.AllocDebugRequest(KvDebugContext::BREAKPOINT_MASK);
        ASSERT_EQ(KvDebugContext::MaskToIndex(slot), 1);
        tbrkcfg request;
        request.Flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
        request.Action = 2;
        request.CodeAddress = wr - ProgSpaceClass::GetProgSpace()->Word(3);
        debug.SetDebugRequest(slot, &request);
    }
    ASSERT_TRUE(PassUntil([&] { return context->HasValue(); })) << "the program stops at the trap";
    const std::uint8_t atTrap = Register(0);
    EXPECT_EQ(context->GetDataBuffer()[0], atTrap);
    EXPECT_TRUE(ordinary->HasValue());
    EXPECT_EQ(ordinary->GetDataBuffer()[0], atTrap);

    // The unit stays stopped; its register changed from outside shows in the ordinary watch, while the
    // context watch keeps what the trap recorded.
    const std::uint8_t poked = std::uint8_t(atTrap + 100);
    ASSERT_TRUE(PokeOperand(*plc, "R", 0, {poked}));
    ASSERT_TRUE(PassUntil([&] { return ordinary->GetDataBuffer()[0] == poked; }));
    EXPECT_TRUE(context->HasValue());
    EXPECT_EQ(context->GetDataBuffer()[0], atTrap);
    char line[256];
    ASSERT_GT(context->GetValueText(line, sizeof line, true, 0), 0);
    char hex[8];
    std::snprintf(hex, sizeof hex, "$%02X", atTrap);
    EXPECT_NE(std::string(line).find(hex), std::string::npos) << line;
}

} // namespace
