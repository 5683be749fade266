/*
 * Lets one set of tests run against the simulated controller in-process, over UDP or over a
 * pseudo-terminal. SetUp picks the server class and builds the line rig where one is needed;
 * OpenChannel then creates the context's server from that class, connects the line, inserts the
 * recorder if wanted and takes the semaphore. OpenChannel therefore depends on SetUp having run.
 */
#include "SimTestSupport.h"

#include "platform/commservers/line/LineServerObjects.h"

#include <utility>

using namespace platform::commservers;

std::string TransportName(const ::testing::TestParamInfo<SimTransport>& info)
{
    switch (info.param) {
    case SimTransport::InProcess:
        return "InProcess";
    case SimTransport::InProcessSingleMessages:
        return "InProcessSingleMessages";
    case SimTransport::Udp:
        return "Udp";
    case SimTransport::Pty:
        return "Pty";
    }
    return "Unknown";
}

// The line servers' classes only while these tests run: other tests of the program, in any order,
// expect a line channel that cannot be created.
void SimTransportTest::SetUpTestSuite()
{
    RegisterSimulatorOnce();
    ASSERT_EQ(RegisterLineServerClassObjects(lineClassCookies), S_OK);
}

void SimTransportTest::TearDownTestSuite()
{
    // Each cookie is zeroed as it is revoked, so nothing is revoked twice; a zero one was never
    // registered and is skipped.
    for (DWORD& cookie : lineClassCookies)
        if (cookie)
            CoRevokeClassObject(std::exchange(cookie, 0));
}

void SimTransportTest::SetUp()
{
    SimServer::Instance().Reset();
    MonitorRelease();
    switch (GetParam()) {
    case SimTransport::InProcess:
    case SimTransport::InProcessSingleMessages:
        SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
        break;
    case SimTransport::Udp:
        line = std::make_unique<SimLineRig>(LineKind::Ethernet);
        SetCommServerClass(CLSID_OrdanixEthernetServer, CLSCTX_INPROC_SERVER);
        break;
    case SimTransport::Pty:
        line = std::make_unique<SimLineRig>(LineKind::Serial);
        SetCommServerClass(CLSID_OrdanixSerialLineServer, CLSCTX_INPROC_SERVER);
        break;
    }
}

void SimTransportTest::TearDown()
{
    // The recorder and the context go before the line rig they communicate through.
    recorder.Reset();
    ctx.reset();
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    line.reset();
}

void SimTransportTest::OpenChannel(TQl380l1& layer, HWND owner, bool recorded)
{
    recorder.Reset();
    ctx = std::make_unique<TCommContext>(owner);
    ASSERT_EQ(ctx->CreateServer(), S_OK);
    if (line) {
        ASSERT_EQ(line->Configure(ctx->Server, 500, true), S_OK);
        platform::ComPtr<IConnectedPlcControl> control;
        ASSERT_EQ(ctx->Server->QueryInterface(platform::IidOf<IConnectedPlcControl>(), control.GetVoidAddressOf()),
                  S_OK);
        ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    }
    // Both in-process runs use the same server class. Only the flag passed to the recorder sets
    // the single-message run apart, so that run gets a recorder even when the test asked for none.
    const bool single = GetParam() == SimTransport::InProcessSingleMessages;
    if (recorded || single) {
        recorder = platform::MakeComObject<RecordingServer>(ctx->Server, !single);
        ctx->AttachServer(recorder.Get());
    }
    ASSERT_EQ(layer.RequestSemaphore(*ctx, 1000), 0);
    ctx->ChannelNotHeld = false;
}
