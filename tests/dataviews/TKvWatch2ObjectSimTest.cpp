// Watches against the simulated controller: passes bring the registers' values into the watches'
// buffers, and a written value lands in the controller's memory.
#include "dataviews/TKvWatch2Object.h"

#include "plccomm/CommMonitor.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>


namespace {

// Runs watches against a simulated controller whose registers the tests set and read directly
// through Poke and Peek. A watch is given its buffers by PrepareData, placed by Connect and then
// registered, in that order; from then on a pass brings register bytes into its data buffer, while
// WriteValue sends that buffer the other way. The host callback finds the controller through this
// global, since its lambda captures nothing.
TPlcClass* g_simPlc = nullptr;

class Watch2ObjectSim : public ::testing::Test, protected SimulatedPlc {
protected:
    void SetUp() override {
        MonitorRelease();
        // The test runs the passes itself.
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        g_simPlc = plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_simPlc; };
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        ASSERT_EQ(plc->GetType(), 4);
    }
    // The callback and the global are cleared before Disconnect, so no watch can reach the
    // controller through them while it is being taken down.
    void TearDown() override {
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_simPlc = nullptr;
        Disconnect();
    }
    void Poke(std::uint32_t registerIndex, std::vector<std::uint8_t> bytes) {
        ASSERT_TRUE(PokeOperand(*plc, "R", registerIndex, bytes));
    }
    std::vector<std::uint8_t> Peek(std::uint32_t registerIndex, std::uint32_t count) {
        return PeekOperand(*plc, "R", registerIndex, count);
    }
    // Hides the inherited RunPass, so a pass that ends with anything but the done message is
    // reported as a failure.
    void RunPass() { ASSERT_EQ(SimulatedPlc::RunPass(), KvCommCollection::PassDoneMessage); }
    // A watch as the window activates it.
    std::unique_ptr<TKvWatch2Object> Watch(const char* expression, int count = 1) {
        auto w = std::make_unique<TKvWatch2Object>(expression, count);
        w->PrepareData();
        w->Connect(true);
        EXPECT_FALSE(w->HasAddressError()) << expression;
        EXPECT_TRUE(w->GetCommObject().SetRegistered(true)) << expression;
        return w;
    }

    platform::HeadlessWindowLayer windows;
};

TEST_F(Watch2ObjectSim, PassesBringTheRegistersIntoTheWatches) {
    Poke(4, {0x12, 0x34});
    Poke(9, {0x02});
    auto word = Watch("RW4");
    auto bit = Watch("R9.1");
    auto bytes = Watch("R4", 3);
    RunPass();
    EXPECT_EQ(std::vector<std::uint8_t>(word->GetDataBuffer(), word->GetDataBuffer() + 2),
              (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_TRUE(word->HasValue());
    EXPECT_EQ(bit->GetDataBuffer()[0] & bit->GetCommObject().BitMask, 0x02);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->GetDataBuffer(), bytes->GetDataBuffer() + 3),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x00}));

    // R5 is the second byte both of RW4 and of the three bytes from R4, so one changed register
    // must show in two separate buffers.
    Poke(5, {0x35});
    RunPass();
    EXPECT_EQ(word->GetDataBuffer()[1], 0x35);
    EXPECT_EQ(bytes->GetDataBuffer()[1], 0x35);
    EXPECT_TRUE(bit->IsValueHeld());
}

TEST_F(Watch2ObjectSim, WrittenValuesLandInTheController) {
    // 0x81 has bits 7 and 0 set and bit 1 clear. Writing bit 1 gives 0x83 and toggling it gives
    // 0x81 again, so a disturbed neighbour bit would show.
    Poke(9, {0x81});
    auto word = Watch("RW20");
    word->GetDataBuffer()[0] = 0xCD;
    word->GetDataBuffer()[1] = 0xAB;
    EXPECT_EQ(word->WriteValue(false, ctx), 1);
    EXPECT_EQ(Peek(20, 2), (std::vector<std::uint8_t>{0xCD, 0xAB}));

    // A bit is written by its mask alone, or toggled.
    auto bit = Watch("R9.1");
    bit->GetDataBuffer()[0] = 0x02;
    EXPECT_EQ(bit->WriteValue(false, ctx), 1);
    EXPECT_EQ(Peek(9, 1), (std::vector<std::uint8_t>{0x83}));
    EXPECT_EQ(bit->WriteValue(true, ctx), 1);
    EXPECT_EQ(Peek(9, 1), (std::vector<std::uint8_t>{0x81}));
    RunPass();
    EXPECT_EQ(bit->GetDataBuffer()[0], 0x81);

    // An operand that runs past the end of its area is not written at all.
    const std::uint32_t size = KvSymbolAnalyser::GetAreaSize('R', 4);
    // A LONG takes four bytes and only two are left at size - 2. The expression still analyses as
    // valid; it is the write that is refused, and the two bytes that would have fitted stay zero.
    // The Watch helper is not used because it expects no address error.
    TKvWatch2Object past(("LONG R" + std::to_string(size - 2)).c_str(), 1);
    ASSERT_TRUE(past.IsValid());
    past.PrepareData();
    std::memset(past.GetDataBuffer(), 0xEE, past.GetDataLength());
    EXPECT_EQ(past.WriteValue(false, ctx), 0);
    EXPECT_EQ(Peek(size - 2, 2), (std::vector<std::uint8_t>{0, 0}));
}

} // namespace
