// The plug-in library loaded as the environment loads plug-ins (registered in the test's own registry,
// found in the plug-in category, installed with the application object), relaying a client's request to
// the simulated controller through the communication loop.
#include "GatewayClient.h"
#include "KorvelPlcHostFakes.h"

#include "automation/KvPlugins.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/LinkFrames.h"
#include "plccomm/CommMonitor.h"
#include "plugins/korvelplc/TCoClassKorvelPlcImpl.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lf = platform::commservers::link;
namespace svc = platform::commservers::svc;
using korvelplctest::Client;
using korvelplctest::FakeEnvironment;
using korvelplctest::WaitFor;
using platform::ComPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kClientStation = 0x1F;

// Builds one message frame from the client's station to station 0 and wraps it in a datagram. The
// id comes back in the answer, which lets a test match the two.
Bytes StateWordRequest(std::uint16_t id) {
    Bytes frames, datagram;
    lf::AppendMessageFrame(frames, 0, kClientStation, svc::GetSW, {});
    lf::AppendDatagram(datagram, id, false, frames);
    return datagram;
}

class KorvelPlcEndToEnd : public ::testing::Test {
protected:
    // The order matters: the categories are there before the module registers itself, and the host
    // is set last, when the environment it hands out has its page.
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // Message boxes are answered with OK at once, so none can hold up a test.
        layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        ASSERT_TRUE(RegisterPluginCategories(true));
        ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_PLC_MODULE), S_OK);
        // Port 0 has the system choose, so a test must ask KorvelPlcGateway for the real one. The
        // options are set before a gateway exists.
        SetKorvelPlcGatewayOptions({0, 60000});
        ClearPluginRegistering();
        env = platform::MakeComObject<FakeEnvironment>();
        // MakePage adds its controls through this pointer, so it has to be set first.
        env->layer = &layer;
        env->MakePage(false);
        KvPluginHost host;
        // The lambda holds the fixture's this pointer, so TearDown replaces the host before the
        // fixture goes.
        host.application = [this](IUnknown** out) {
            return env->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
        };
        SetKvPluginHost(host);
    }
    void TearDown() override {
        // The plug-in is unloaded first, while the simulator and the environment it is attached to
        // still exist. What SetUp registered is taken back afterwards, the categories last.
        UnloadPlugins();
        // Tests that never called ConnectSimulator have no controller here.
        if (sim.plc) {
            sim.plc->ConnectPort(-1, -1, 0, -1);
            sim.Disconnect();
        }
        ClearPluginRegistering();
        SetKvPluginHost({});
        SetKorvelPlcGatewayOptions({});
        EXPECT_EQ(platform::CallDllUnregisterServer(KORVEL_PLC_MODULE), S_OK);
        RegisterPluginCategories(false);
    }
    void ConnectSimulator() {
        ASSERT_NO_FATAL_FAILURE(sim.Connect(false));
        TPlcCommThread* thread = sim.plc->GetCommThread();
        // Messages are dispatched during the wait, which ends when the communication thread has
        // cleared NeedsInit; requests are relayed only after that.
        ASSERT_EQ(layer.WaitDispatching([thread] { return !thread->NeedsInit.load(); }, 10000),
                  platform::WaitResult::Done);
    }
    // The plug-in loaded, the page found and its box ticked.
    void LoadAndTick() {
        LoadPlugins();
        ASSERT_EQ(LoadedPluginCount(), 1u);
        // The group event makes the plug-in look up the connection page and take hold of its check
        // box. The click would come too early before that, hence the check in between.
        env->GroupChanged();
        ASSERT_EQ(KorvelPlcHeldCheckBox(), env->box);
        layer.ClickControl(env->box);
    }

    // Declared before the environment, which keeps a plain pointer to it, so it is destroyed after
    // the environment.
    platform::HeadlessWindowLayer layer;
    ComPtr<FakeEnvironment> env;
    SimulatedPlc sim;
};

} // namespace

TEST_F(KorvelPlcEndToEnd, TheEnvironmentsLoaderFindsInstallsAndDescribesThePlugIn) {
    LoadPlugins();
    const auto records = PluginDataRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].clsid, CLSID_CoClassKorvelPlc);
    EXPECT_TRUE(records[0].loaded) << records[0].statusText;
    EXPECT_EQ(records[0].description, "Korvel PLC");
    EXPECT_EQ(PluginStatusLines(),
              (std::vector<std::string>{"1|Loaded OK.|KorvelPlc.CoClassKorvelPlc|Korvel PLC plugin|" +
                                        platform::GuidToString(CLSID_CoClassKorvelPlc)}));
    // Installing leaves one sink at each of the two event points and one hook in the communication
    // loop. Unloading must take all of these back.
    EXPECT_EQ(env->commState->SinkCount(), 1u);
    EXPECT_EQ(env->project->SinkCount(), 1u);
    EXPECT_EQ(env->added.size(), 1u);
    EXPECT_TRUE(layer.Boxes().empty());
    UnloadPlugins();
    EXPECT_EQ(LoadedPluginCount(), 0u);
    EXPECT_EQ(env->commState->SinkCount(), 0u);
    // The same handles must come out as went in, in the same order.
    EXPECT_EQ(env->removed, env->added);
}

TEST_F(KorvelPlcEndToEnd, AClientReadsTheStateWordOfTheSimulatedControllerThroughTheGateway) {
    ASSERT_NO_FATAL_FAILURE(ConnectSimulator());
    ASSERT_NO_FATAL_FAILURE(LoadAndTick());
    MonitorRelease();
    MonitorSetRecording(true);
    // The event is delivered within this call, so the gateway can be looked up on the next line.
    env->CommunOnOff(true, true, 0);
    const KorvelPlcGatewayView gateway = KorvelPlcGateway();
    ASSERT_TRUE(gateway.exists);
    ASSERT_NE(gateway.port, 0) << "status " << gateway.status;

    Client client;
    client.Send(gateway.port, StateWordRequest(0x2A2A));
    const std::optional<Bytes> got = client.Receive(10000);
    // The view taken above is a copy from before the request, so the status is asked for again.
    ASSERT_TRUE(got) << "status " << KorvelPlcGateway().status;
    std::uint16_t id = 0;
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> frames;
    ASSERT_TRUE(lf::ReadDatagram(*got, id, kind, frames));
    EXPECT_EQ(id, 0x2A2A);
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(lf::ReadMessageAnswer(frames, kClientStation, 0, svc::GetSW, reply), 0)
        << "addressed to the client's station, sealed again";
    EXPECT_EQ(reply.size(), 2u);

    // Recording ends before the records are walked, so later passes do not add to them.
    MonitorSetRecording(false);
    bool seen = false;
    for (int i = 0; i < MonitorGetRecordCount() && !seen; ++i)
        seen = MonitorRecordHeader(MonitorGetRecord(i)).ClientTag == 30;
    EXPECT_TRUE(seen) << "the relayed exchange is the monitor's client 30";

    env->CommunOnOff(false, false);
    EXPECT_FALSE(KorvelPlcGateway().exists);
}

TEST_F(KorvelPlcEndToEnd, SwitchingCommunicationWhilePassesRelayNeverTouchesAGatewayGone) {
    ASSERT_NO_FATAL_FAILURE(ConnectSimulator());
    ASSERT_NO_FATAL_FAILURE(LoadAndTick());
    // One port for every gateway, so the client keeps finding the one that runs.
    const std::uint16_t port = korvelplctest::FreePort();
    // Set after loading but before communication is first switched on, so the gateways made from
    // here on use this port.
    SetKorvelPlcGatewayOptions({port, 60000});

    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    // The client sends without pause and waits only 2 ms for an answer, so requests keep arriving
    // while gateways come and go. The id may wrap round, as no answer is matched to it.
    std::thread flood([&] {
        Client client;
        std::uint16_t id = 0;
        while (!stop) {
            client.Send(port, StateWordRequest(++id));
            if (client.Receive(2))
                ++answers;
        }
    });
    // The pause runs through 0, 1 and 2 ms to shift the moment of switching against the passes.
    // Even rounds end with a second switching on, odd ones with switching off: round 0 goes on,
    // on; round 1 goes on, off; round 2 starts again from off. Round 59 is odd, so the loop ends
    // switched off.
    for (int round = 0; round < 60; ++round) {
        env->CommunOnOff(true, true, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        env->CommunOnOff(round % 2 == 0, true, 0);
    }
    env->CommunOnOff(true, true, 0);
    // With a gateway left running, the client is still served.
    const bool served = WaitFor([&] { return answers.load() > 0; });
    // The thread uses this function's locals and must be joined before they go. The result waits
    // in served until then.
    stop = true;
    flood.join();
    EXPECT_TRUE(served);
    env->CommunOnOff(false, false);
    EXPECT_FALSE(KorvelPlcGateway().exists);
}
