// The controller object dials and hangs up the serial line's modem, a scripted modem at the far end of
// a pseudo-terminal.
#include "plccomm/TPlcClass.h"

#include "platform/com/ClassObjects.h"

#include "platform/commservers/line/LineDevices.h"
#include "platform/commservers/line/LineServer.h"
#include "platform/commservers/line/LineServerObjects.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "SimTestSupport.h"
#include "support/ModemPeer.h"

#include <gtest/gtest.h>

#include <utility>

using namespace platform::commservers;

namespace {

class PlcClassModem : public ::testing::Test {
protected:
    // The line servers' classes only while these tests run: other tests of the program expect a
    // line channel that cannot be created.
    static void SetUpTestSuite()
    {
        RegisterSimulatorOnce();
        ASSERT_EQ(RegisterLineServerClassObjects(classCookies), S_OK);
    }
    static void TearDownTestSuite()
    {
        for (DWORD& cookie : classCookies)
            if (cookie)
                CoRevokeClassObject(std::exchange(cookie, 0));
    }
    static inline DWORD classCookies[3] = {};
    void Start(std::vector<ModemPeer::Step> script)
    {
        peer = std::make_unique<ModemPeer>(std::move(script));
        LineServer& server = LineServer::Instance(LineKind::Serial);
        server.Reset();
        server.SetModemTimings({500, 500, 30});
        ASSERT_EQ(SetUserLineDevice("COM1", peer->Path()), ERROR_SUCCESS);
        plc = std::make_unique<TPlcClass>();
        plc->OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc->OnModemDialing = [this](bool dialing) { events.push_back(dialing ? "dialing" : "hanging up"); };
        plc->OnModemStateChanged = [this](bool offHook) { events.push_back(offHook ? "off hook" : "on hook"); };
        plc->OnDialModem = [](ISerialLineSettings* modem) { return modem->SetModemState(1, "E0V1", "0123456", 1); };
    }
    void TearDown() override
    {
        plc.reset();
        ClearUserLineDevices();
        peer.reset();
    }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<ModemPeer> peer;
    std::unique_ptr<TPlcClass> plc;
    std::vector<std::string> events;
};

} // namespace

TEST_F(PlcClassModem, DialsWhenOnHookAndHangsUpWhenOffHook)
{
    ASSERT_NO_FATAL_FAILURE(Start({{"ATE0V1", "ATE0V1\r\r\nOK\r\n"},
                                   {"ATDT0123456", "\r\nCONNECT 38400\r\n"},
                                   {"+++", "\r\nOK\r\n"},
                                   {"ATH0", "\r\nOK\r\n"}}));
    bool offHook = false;
    ASSERT_TRUE(plc->ChangeModemState(offHook));
    EXPECT_TRUE(offHook);
    EXPECT_TRUE(plc->GetDumbPlc());
    ASSERT_TRUE(plc->ChangeModemState(offHook));
    EXPECT_FALSE(offHook);
    EXPECT_EQ(peer->Heard(), (std::vector<std::string>{"ATE0V1", "ATDT0123456", "+++", "ATH0"}));
    EXPECT_EQ(events, (std::vector<std::string>{"dialing", "off hook", "hanging up", "on hook"}));
    EXPECT_TRUE(windows.Boxes().empty());
}

// A call that is not made, or no one to dial, leaves the line as it was; the operation itself did not
// fail, so no message.
TEST_F(PlcClassModem, AFailedDialLeavesTheLineOnHook)
{
    ASSERT_NO_FATAL_FAILURE(Start({{"ATE0V1", "\r\nOK\r\n"}, {"ATDT0123456", "\r\nBUSY\r\n"}}));
    bool offHook = false;
    ASSERT_TRUE(plc->ChangeModemState(offHook));
    EXPECT_FALSE(offHook);
    plc->OnDialModem = nullptr;
    ASSERT_TRUE(plc->ChangeModemState(offHook));
    EXPECT_FALSE(offHook);
    EXPECT_EQ(peer->Heard(), (std::vector<std::string>{"ATE0V1", "ATDT0123456"}));
    EXPECT_EQ(events, (std::vector<std::string>{"dialing", "on hook", "dialing", "on hook"}));
    BOOL state = TRUE;
    auto line = platform::MakeComObject<SerialLineClient>();
    ASSERT_EQ(line->GetModemState(&state), S_OK);
    EXPECT_FALSE(state);
    EXPECT_TRUE(windows.Boxes().empty());
}

// Another client holding control of the serial server: message 5627, nothing reaches the modem.
TEST_F(PlcClassModem, AServerThatCannotBeLockedGivesTheModemMessage)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    auto other = platform::MakeComObject<SerialLineClient>();
    ASSERT_EQ(other->LockControl(VARIANT_TRUE), S_OK);
    bool offHook = false;
    EXPECT_FALSE(plc->ChangeModemState(offHook));
    EXPECT_FALSE(offHook);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(peer->Heard().empty());
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot hang up modem.");
    EXPECT_EQ(boxes[0].Icon(), static_cast<UINT>(MB_ICONERROR));
    other->LockControl(VARIANT_FALSE);
}
