// The gateway over loopback: its thread's life, what a client gets for good and bad datagrams, and the
// whole relay through the communication loop to the simulated controller and back.
#include "plugins/korvelplc/KvEthernetCommunication.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommLoopHooks.h"
#include "platform/commservers/LinkFrames.h"
#include "support/SimulatedPlc.h"

#include "GatewayClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lf = platform::commservers::link;
namespace svc = platform::commservers::svc;

using korvelplctest::Client;
using korvelplctest::kWaitMs;
using korvelplctest::WaitFor;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPc = 0x1F;
// The queue time-out of gateways whose tests are not about it: a loaded machine may take seconds to run
// a communication pass or the test's own thread, which must not drop the request meanwhile.
constexpr int kPatientMs = 60000;
Bytes Request(std::uint16_t id, const Bytes& frames) {
    Bytes d;
    lf::AppendDatagram(d, id, false, frames);
    return d;
}

// The frames of an answer datagram after its header was checked against the request id.
Bytes AnswerFrames(const Bytes& datagram, std::uint16_t id) {
    EXPECT_GE(datagram.size(), 6u);
    if (datagram.size() < 6)
        return {};
    EXPECT_EQ(datagram[0] << 8 | datagram[1], id);
    EXPECT_EQ(datagram[2], 2);
    EXPECT_EQ(datagram[3], 0);
    EXPECT_EQ(static_cast<std::size_t>(datagram[4] << 8 | datagram[5]), datagram.size());
    EXPECT_EQ(datagram.size() % 2, 0u);
    std::uint16_t readId = 0;
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> frames;
    EXPECT_TRUE(lf::ReadDatagram(datagram, readId, kind, frames));
    return Bytes(frames.begin(), frames.end());
}

class GatewayLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        CreateGatewayLock();
        GatewayControllerAddress = 0;
    }
    void TearDown() override {
        gateway.reset();
        DeleteGatewayLock();
    }
    void StartGateway(int queueTimeoutMs = kPatientMs) {
        gateway = std::make_unique<KvEthernetCommunication>(0, INADDR_LOOPBACK, queueTimeoutMs);
        ASSERT_TRUE(gateway->Start());
        port = gateway->BoundPort();
        ASSERT_NE(port, 0);
    }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<KvEthernetCommunication> gateway;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(GatewayLoopback, StartListensAndStopEndsTheThreadWithExitCodeZero) {
    KvEthernetCommunication defaults;
    EXPECT_EQ(defaults.Status(), 0);
    EXPECT_FALSE(defaults.HasWorkerThread());

    StartGateway();
    EXPECT_TRUE(gateway->HasWorkerThread());
    EXPECT_NE(gateway->WorkerThreadId(), std::this_thread::get_id());
    EXPECT_FALSE(gateway->Start()) << "a running worker is left alone";
    EXPECT_TRUE(gateway->Stop());
    EXPECT_EQ(gateway->Status(), 0);
    EXPECT_FALSE(gateway->HasWorkerThread());
    EXPECT_EQ(gateway->BoundPort(), 0);
    EXPECT_EQ(gateway->BoundAddress(), 0u);
    EXPECT_TRUE(gateway->Stop()) << "nothing left to stop";
    // It starts again.
    ASSERT_TRUE(gateway->Start());
    EXPECT_TRUE(gateway->Stop());

    // Without an address of its own it serves this machine's clients only.
    KvEthernetCommunication local(0);
    ASSERT_TRUE(local.Start());
    EXPECT_EQ(local.BoundAddress(), static_cast<std::uint32_t>(INADDR_LOOPBACK));
    EXPECT_TRUE(local.Stop());
}

TEST_F(GatewayLoopback, PortInUseEndsTheThreadWith50) {
    Client holder;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Client::Loopback(0);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);

    gateway = std::make_unique<KvEthernetCommunication>(ntohs(a.sin_port), INADDR_LOOPBACK);
    EXPECT_FALSE(gateway->Start());
    EXPECT_EQ(gateway->Status(), 50);
    EXPECT_FALSE(gateway->HasWorkerThread());
    EXPECT_FALSE(gateway->Stop()) << "returns at once with the set-up's status";
    ::close(fd);
}

TEST_F(GatewayLoopback, BadDatagramsGetNoAnswerAndLeaveTheirStatus) {
    StartGateway();
    Client client;
    Bytes frame;
    lf::AppendMessageFrame(frame, 0, kPc, svc::GetSW, {});
    struct Row {
        const char* what;
        Bytes datagram;
        int status;
    };
    Bytes unequal = frame;
    unequal[2] ^= 1;
    const std::vector<Row> rows = {
        {"unequal LE", Request(1, unequal), 15},
        {"another station",
         [] {
             Bytes f;
             lf::AppendShortFrame(f, 9, kPc, 0x49);
             return Request(2, f);
         }(),
         10},
        {"larger than the buffer", Request(3, Bytes(1500, 0xE5)), 25},
    };
    for (const Row& r : rows) {
        client.Send(port, r.datagram);
        EXPECT_TRUE(WaitFor([&] { return gateway->Status() == r.status; }))
            << r.what << ": " << gateway->Status();
        EXPECT_FALSE(gateway->IsRequestQueued()) << r.what;
        // Good again before the next row, so each status is this row's.
        client.Send(port, Request(4, Bytes{0x10, 0, kPc, 0x49, 0x68, 0x16}));
        EXPECT_TRUE(WaitFor([&] { return gateway->Status() == 0; })) << r.what;
    }
    EXPECT_FALSE(client.Receive(0)) << "no answer to anything";
}

TEST_F(GatewayLoopback, RequestNoPassTakesIsDroppedWithStatus2) {
    StartGateway(GatewayQueueTimeoutMs);
    Client client;
    Bytes frame;
    lf::AppendShortFrame(frame, 0, kPc, 0x49);
    const auto sent = std::chrono::steady_clock::now();
    client.Send(port, Request(1, frame));
    // Only a queued request runs into the time-out; its window is too short to watch for reliably.
    ASSERT_TRUE(WaitFor([&] { return gateway->Status() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(GatewayQueueTimeoutMs));
    EXPECT_FALSE(gateway->IsRequestQueued());
    EXPECT_FALSE(gateway->TakePendingRequest());
}

TEST_F(GatewayLoopback, AnswerGoesOnlyToTheSenderOfTheRequestInTransfer) {
    StartGateway(GatewayQueueTimeoutMs);
    Client a, b;
    Bytes frameA, frameB;
    lf::AppendShortFrame(frameA, 0, kPc, 0x49);
    lf::AppendMessageFrame(frameB, 0, 0x22, svc::GetSW, {});
    // Taken by a pass (the test stands in for it): B's datagram now finds the request in transfer. A
    // machine that keeps the test from taking it within the queue time-out has it sent again.
    bool taken = false;
    for (int attempt = 0; attempt < 5 && !taken; ++attempt) {
        a.Send(port, Request(0x0A0A, frameA));
        taken = WaitFor([&] { return gateway->TakePendingRequest(); }, 3 * GatewayQueueTimeoutMs);
    }
    ASSERT_TRUE(taken);
    b.Send(port, Request(0x0B0B, frameB));
    // The controller takes longer than the queue time-out: a request in transfer is still answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(GatewayQueueTimeoutMs + 50));
    EXPECT_FALSE(gateway->IsRequestQueued()) << "dropped";
    EXPECT_EQ(gateway->Status(), 0);

    Bytes answer;
    lf::AppendShortFrame(answer, 0x77, 0, lf::FcLinkStatus);
    std::copy(answer.begin(), answer.end(), GatewayAnswerBuffer);
    GatewayAnswerLength = static_cast<std::int32_t>(answer.size());
    gateway->SignalAnswerReady();

    const std::optional<Bytes> got = a.Receive(kWaitMs);
    ASSERT_TRUE(got);
    Bytes expected;
    lf::AppendShortFrame(expected, kPc, 0, lf::FcLinkStatus);
    EXPECT_EQ(AnswerFrames(*got, 0x0A0A), expected) << "addressed to A's station";
    EXPECT_FALSE(b.Receive(50)) << "B sent while A's request was served";
    EXPECT_TRUE(WaitFor([&] { return !gateway->IsRequestInTransfer(); }));
    EXPECT_EQ(gateway->Status(), 0);

    // With no request being served an answer goes nowhere, not even to the last requester.
    gateway->SignalAnswerReady();
    EXPECT_TRUE(WaitFor([&] { return gateway->Status() == 51; }));
    EXPECT_FALSE(a.Receive(50));
}

namespace {

std::atomic<KvEthernetCommunication*> hooked{nullptr};

// What the plug-in adds to the communication loop.
HRESULT GatewayHook(DWORD transfer, DWORD, LONG, DWORD) {
    if (KvEthernetCommunication* g = hooked.load(); g && transfer)
        g->TransferRequest(transfer);
    return S_OK;
}

class GatewayRelay : public GatewayLoopback {
protected:
    void SetUp() override {
        GatewayLoopback::SetUp();
        ASSERT_NO_FATAL_FAILURE(sim.Connect(false));
        TPlcCommThread* thread = sim.plc->GetCommThread();
        ASSERT_EQ(windows.WaitDispatching([thread] { return !thread->NeedsInit.load(); }, kWaitMs),
                  platform::WaitResult::Done);
        StartGateway();
        hooked = gateway.get();
        hook = RegisterCommLoopFunction(&GatewayHook);
        ASSERT_EQ(AddCommLoopFunction(hook), S_OK);
    }
    void TearDown() override {
        // The hook leaves the loop before the gateway goes.
        UnregisterCommLoopFunction(hook);
        hooked = nullptr;
        if (sim.plc)
            sim.plc->ConnectPort(-1, -1, 0, -1);
        sim.Disconnect();
        if (gateway) {
            EXPECT_TRUE(gateway->Stop()) << "exit code 0";
        }
        GatewayLoopback::TearDown();
    }

    SimulatedPlc sim;
    DWORD hook = 0;
};

} // namespace

TEST_F(GatewayRelay, ClientGetsTheControllersAnswerThroughTheCommunicationLoop) {
    Client client;
    Bytes frames;
    lf::AppendShortFrame(frames, 0, kPc, lf::FcPrimary | lf::FcRequestStatus);
    lf::AppendMessageFrame(frames, 0, kPc, svc::GetSW, {});
    client.Send(port, Request(0x1234, frames));

    const std::optional<Bytes> got = client.Receive(kWaitMs);
    ASSERT_TRUE(got) << "status " << gateway->Status();
    const Bytes answer = AnswerFrames(*got, 0x1234);
    std::vector<lf::Frame> parsed;
    ASSERT_EQ(lf::ParseFrames(answer, parsed, true), 0);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_FALSE(parsed[0].isLong);
    EXPECT_EQ(parsed[0].da, kPc);
    EXPECT_EQ(parsed[0].fc, lf::FcLinkStatus);
    const std::size_t shortSize = 6;
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(lf::ReadMessageAnswer(std::span<const std::uint8_t>(answer).subspan(shortSize), kPc, 0,
                                    svc::GetSW, reply),
              0);
    EXPECT_EQ(reply.size(), 2u) << "the state word";
    EXPECT_TRUE(WaitFor([&] { return !gateway->IsRequestInTransfer(); }));
    EXPECT_EQ(gateway->Status(), 0);
}

TEST_F(GatewayRelay, OfTwoDatagramsBeforeAPassOnlyTheSecondIsRelayed) {
    sim.plc->GetCommThread()->PauseComm();
    Client first, second;
    Bytes one, two;
    lf::AppendShortFrame(one, 0, kPc, lf::FcPrimary | lf::FcRequestStatus);
    lf::AppendMessageFrame(two, 0, 0x22, svc::GetSW, {});
    first.Send(port, Request(1, one));
    ASSERT_TRUE(WaitFor([&] { return gateway->QueuedRequestLength() == one.size(); }));
    second.Send(port, Request(2, two));
    ASSERT_TRUE(WaitFor([&] { return gateway->QueuedRequestLength() == two.size(); }));
    sim.plc->GetCommThread()->ResumeComm();

    const std::optional<Bytes> got = second.Receive(kWaitMs);
    ASSERT_TRUE(got) << "status " << gateway->Status();
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(lf::ReadMessageAnswer(AnswerFrames(*got, 2), 0x22, 0, svc::GetSW, reply), 0);
    EXPECT_FALSE(first.Receive(50));
}
