// A communication pass through the controller object's port adapter, against the simulated controller.
#include "plccomm/KvPlcCommDataPort.h"

#include "plccomm/CommMonitor.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace simaddr = platform::commservers::simaddr;

namespace {

// Each test starts connected and holding the channel. Passes run only when a test calls RunPass,
// so the state between two passes can be examined.
class PlcCommDataPortSim : public ::testing::Test, protected SimulatedPlc {
protected:
    void SetUp() override {
        MonitorRelease();
        // The test runs the passes itself.
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        // An ASSERT inside a helper returns from that helper only; the wrapper is what stops SetUp
        // when the helper fails.
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
    }
    void TearDown() override {
        // The objects go first, while the connection they were added for is still up.
        objects.clear();
        ReleaseChannel();
        Disconnect();
    }
    KvCommObject& Add(const char* letter, std::uint16_t index, std::uint8_t size) {
        return AddAbsoluteObject(objects, *plc, letter, index, size);
    }
    void Poke(const char* letter, std::uint16_t index, std::vector<std::uint8_t> bytes) {
        ASSERT_TRUE(PokeOperand(*plc, letter, index, bytes));
    }

    platform::HeadlessWindowLayer windows;
    std::vector<std::unique_ptr<KvCommObject>> objects;
};

} // namespace

TEST_F(PlcCommDataPortSim, AdapterReportsTheControllerObject) {
    EXPECT_FALSE(port->IsOffline());
    EXPECT_TRUE(port->IsInitialised());
    EXPECT_EQ(port->RegisterBase(), simaddr::NotepadBase);
    EXPECT_EQ(port->NotepadSize(), plc->NotepadSize);
    EXPECT_FALSE(port->ProgramCompiled()) << "no compiled image slot";
    // The port looks at the controller object's word on each call, so the change shows without a
    // new pass: -1 means not valid, 0 is a valid state.
    plc->PassStateWord = -1;
    EXPECT_FALSE(port->StateWordValid());
    plc->PassStateWord = 0;
    EXPECT_TRUE(port->StateWordValid());
}

TEST_F(PlcCommDataPortSim, PassShowsValuesAndChanges) {
    Poke("R", 4, {0x12, 0x34});
    Poke("R", 9, {0x56});
    Poke("D", 0, {0xAA, 0xBB, 0xCC, 0xDD});
    KvCommObject& r4 = Add("R", 4, 2);
    KvCommObject& r9 = Add("R", 9, 1);
    KvCommObject& d0 = Add("D", 0, 4);
    // Counts reports for R 9: one when the first pass brings 0x56, a second when the next pass
    // brings 0x57.
    int calls = 0;
    bool lastValid = false;
    r9.OnChange = [&](bool valid) {
        ++calls;
        lastValid = valid;
    };

    ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
    ASSERT_TRUE(registry.StdValid.load());
    EXPECT_EQ(std::vector<std::uint8_t>(r4.Value(), r4.Value() + 2), (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_EQ(r9.Value()[0], 0x56);
    EXPECT_EQ(std::vector<std::uint8_t>(d0.Value(), d0.Value() + 4),
              (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastValid);
    // The registers and the D operand are read as separate requests of one selection.
    EXPECT_EQ(plc->SelR, registry.Standard.Selection);
    // R 4 to 5 and R 9 share one request despite the gap between them; D 0 to 3 makes the second.
    EXPECT_EQ(registry.Standard.Requests.size(), 2u);

    Poke("R", 9, {0x57});
    ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
    EXPECT_EQ(r9.Value()[0], 0x57);
    EXPECT_EQ(r4.Value()[0], 0x12);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(lastValid);
    EXPECT_EQ(r9.GetStateChar(), 0);
}

TEST_F(PlcCommDataPortSim, OfflineGivesTheOfflineResult) {
    Poke("R", 0, {0x42});
    KvCommObject& r0 = Add("R", 0, 1);
    bool lastValid = true;
    r0.OnChange = [&](bool valid) { lastValid = valid; };
    ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
    ASSERT_EQ(r0.Value()[0], 0x42);

    plc->ReleaseSemaphore(ctx);
    plc->SetDumbPlc(true);
    ASSERT_TRUE(port->IsOffline());
    // The first pass after going offline still ends as a completed one, because it has news to
    // give: StdValid drops and OnChange is called with false. Later passes have nothing to add and
    // return 0.
    EXPECT_EQ(RunPass(), KvCommCollection::PassDoneMessage) << "the first offline pass";
    EXPECT_FALSE(registry.StdValid.load());
    EXPECT_FALSE(lastValid);
    EXPECT_EQ(r0.Value()[0], 0x42) << "the old value is kept";
    // The colon marks the value as not valid although its old byte 0x42 is still there, so the
    // bytes alone do not tell whether a value is current.
    EXPECT_EQ(r0.GetStateChar(), ':');
    EXPECT_EQ(RunPass(), 0u) << "further offline passes";
}

TEST_F(PlcCommDataPortSim, StdDataReadIsZeroFilledOffline) {
    plc->ReleaseSemaphore(ctx);
    plc->SetDumbPlc(true);
    tabuol s;
    s.Mask = 1;
    s.Entries[0] = {simaddr::NotepadBase, 3};
    // Non-zero bytes to begin with, so that the zero fill can be seen. The read returns true even
    // offline, which means a caller cannot tell these zeros from real ones by the result.
    std::uint8_t buf[3] = {1, 2, 3};
    EXPECT_TRUE(plc->getStdData(s, buf, 3, ctx));
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 3), std::vector<std::uint8_t>(3, 0));
}
