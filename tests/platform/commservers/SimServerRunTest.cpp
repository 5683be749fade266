// The simulator server runs the program in real time between RUN and HALT, through its COM interface.
#include "platform/commservers/CommServerCodes.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "CommRequests.h"
#include "platform/commservers/sim/SimInterpreter.h"
#include "support/SimProgramImage.h"
#include "platform/commservers/sim/SimulatorServer.h"

#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

using namespace platform::commservers;
using platform::ComPtr;

namespace {

// Flat address of register R10 (table A of a D controller), seen through the notepad window.
constexpr std::uint32_t kCounter = simaddr::NotepadBase + 640 + 10;

// Sends one message with a 5000 ms wait. `len` goes in as the buffer's size and comes back as the
// reply's length, so `capacity` must cover the longest reply the caller expects.
HRESULT Send(IConnectedPlc* plc, std::uint8_t service, std::vector<std::uint8_t> request,
             std::vector<std::uint8_t>* reply = nullptr, int capacity = 3)
{
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(capacity), 0);
    int len = capacity;
    const HRESULT hr = plc->Communicate(0x04, 0, static_cast<tagZBSNetMessageType>(service),
                                        static_cast<int>(request.size()), request.data(), &len, buf.data(), 5000);
    // After a failure `len` says nothing about the buffer, so the caller gets an empty vector and
    // no zero filling taken for data.
    if (reply)
        reply->assign(buf.begin(), buf.begin() + (SUCCEEDED(hr) ? len : 0));
    return hr;
}

// Each test gets a freshly reset server, the class object registered in this process and one
// connected client. The server is one instance for the whole process, so whatever a test leaves in
// it would otherwise reach the next.
class SimServerRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        SimServer::Instance().Reset();
        ASSERT_EQ(RegisterSimulatorClassObject(&cookie_), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_OrdanixSimulatorServer, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectedPlc,
                                   plc_.GetVoidAddressOf()),
                  S_OK);
        ComPtr<IConnectedPlcControl> control;
        ASSERT_EQ(plc_.As(control), S_OK);
        // Without the connection the server answers messages with an error, and every Send below
        // would fail.
        ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    }
    void TearDown() override
    {
        // The client has to go while COM is still initialised; left to the destructor of the
        // fixture, it would be released only after CoUninitialize.
        plc_.Reset();
        CoRevokeClassObject(cookie_);
        SimServer::Instance().Reset();
        CoUninitialize();
    }
    // Reads the register as two bytes, low byte first: 0x34 0x12 gives 0x1234. A failed read is
    // reported and counts as 0, so the shift never touches missing bytes.
    std::uint16_t Counter()
    {
        std::vector<std::uint8_t> r;
        EXPECT_EQ(Send(plc_.Get(), svc::Read, AddrReq(2, kCounter), &r, 2), S_OK);
        return r.size() == 2 ? static_cast<std::uint16_t>(r[0] | r[1] << 8) : 0;
    }
    // Polls until the counter differs from start, for at most 500 ms.
    bool CounterMovesFrom(std::uint16_t start)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // A single early change is enough, so the usual run ends after a few polls and only a
        // stopped program uses up the whole time.
        while (std::chrono::steady_clock::now() < until) {
            if (Counter() != start)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    DWORD cookie_ = 0;
    ComPtr<IConnectedPlc> plc_;
};

} // namespace

TEST_F(SimServerRunTest, RunExecutesTheProgramAndHaltStopsIt)
{
    SimProgramImage p(4, 'D');
    p.Process(0).I("INR", FORM_WORD, 640 + 10).End();
    const std::vector<std::uint8_t> image = p.Build();
    // The image goes over in blocks of at most 200 bytes, each to its own offset from the
    // program's start; 450 bytes would go as 200, 200 and 50.
    for (std::size_t at = 0; at < image.size(); at += 200) {
        const std::size_t n = std::min<std::size_t>(200, image.size() - at);
        std::vector<std::uint8_t> part(image.begin() + static_cast<std::ptrdiff_t>(at),
                                       image.begin() + static_cast<std::ptrdiff_t>(at + n));
        ASSERT_EQ(Send(plc_.Get(), svc::Write, AddrReq(static_cast<int>(n), simaddr::Program + static_cast<std::uint32_t>(at), part)),
                  S_OK);
    }
    const std::uint16_t before = Counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Counter(), before); // halted: nothing runs

    ASSERT_EQ(Send(plc_.Get(), svc::SetCW, Hex("00 80")), S_OK);
    ASSERT_TRUE(CounterMovesFrom(before));
    ASSERT_EQ(Send(plc_.Get(), svc::SetCW, Hex("00 00")), S_OK);

    // The count is taken after the HALT was answered, so a cycle still running after that shows as
    // a difference 40 ms later.
    const std::uint16_t stopped = Counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(Counter(), stopped);
}

TEST_F(SimServerRunTest, ReplacingTheControllerWhileRunningStopsTheOldRunner)
{
    SimProgramImage p(4, 'D');
    p.Process(0).I("INR", FORM_WORD, 640 + 10).End();
    // Puts the whole image in at once, without messages. The lambda returns nothing, which
    // ASSERT_TRUE needs, as it leaves its function with a plain return.
    SimServer::Instance().WithController([&](SimController* c) { ASSERT_TRUE(c->Poke(simaddr::Program, p.Build())); });
    ASSERT_EQ(Send(plc_.Get(), svc::SetCW, Hex("00 80")), S_OK);
    // The program must be seen running first; otherwise the reset would find no runner to stop and
    // the test would prove nothing.
    ASSERT_TRUE(CounterMovesFrom(0));
    SimServer::Instance().Reset(); // joins the running cycle and starts afresh on the new controller
    ComPtr<IConnectedPlcControl> control;
    ASSERT_EQ(plc_.As(control), S_OK);
    ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    // The new controller holds no program, so a count other than 0 could only come from the old
    // one.
    EXPECT_EQ(Counter(), 0);
}

// The server's injected fault and the program's fault were two classes of one name in one namespace.
TEST(SimFaultNames, ServerFaultAndProgramFaultAreDistinct)
{
    static_assert(!std::is_same_v<SimFault, SimRunFault>);
    const SimFault injected;
    const SimRunFault program;
    EXPECT_EQ(injected.kind, SimFault::Kind::Fail);
    EXPECT_EQ(injected.count, 1);
    EXPECT_EQ(program.subCode, 0);
    EXPECT_EQ(program.address, 0u);
}
