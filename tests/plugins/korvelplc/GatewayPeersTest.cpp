// The gateway's setting (bind address and allowed peers) and its allow-list: a peer not allowed is
// dropped unread, an allowed one on a wider bind address is served.
#include "plugins/korvelplc/KvEthernetCommunication.h"
#include "plugins/korvelplc/KvGatewaySettings.h"

#include "platform/commservers/LinkFrames.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/Registry.h"

#include "GatewayClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lf = platform::commservers::link;

using korvelplctest::Client;
using korvelplctest::WaitFor;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Address(const char* text) {
    std::uint32_t a = 0;
    EXPECT_TRUE(ParseGatewayAddress(text, a)) << text;
    return a;
}

// An IPv4 address of this machine outside the loopback network, or 0.
std::uint32_t NetworkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    std::uint32_t found = 0;
    // The walk stops at the first match, as found is part of the loop's condition. An interface
    // without an address has a null ifa_addr, so that is tested before its family is read. ntohl
    // brings the result to the byte order Address gives.
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            !(i->ifa_flags & IFF_LOOPBACK))
            found = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    // The address was copied out as a number, so nothing points into the list once it is freed.
    freeifaddrs(list);
    return found;
}

Bytes Request(std::uint16_t id, const Bytes& frames) {
    Bytes d;
    lf::AppendDatagram(d, id, false, frames);
    return d;
}

} // namespace

TEST(GatewaySettings, ParsesTheBindAddressAndTheAllowedPeers) {
    struct Row {
        const char* bind;
        const char* peers;
        const char* boundTo;
        std::vector<const char*> allowed;
        std::size_t rejected;
    } rows[] = {
        {"", "", "127.0.0.1", {}, 0},
        {"0.0.0.0", "192.168.1.20", "0.0.0.0", {"192.168.1.20"}, 0},
        {" 10.0.0.5 ", "10.0.0.7; 10.0.0.8;;", "10.0.0.5", {"10.0.0.7", "10.0.0.8"}, 0},
        {"everywhere", "10.0.0.7;host.example;300.1.1.1", "127.0.0.1", {"10.0.0.7"}, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.bind) + " / " + r.peers);
        const KvGatewaySettings s = ParseGatewaySettings(r.bind, r.peers);
        EXPECT_EQ(s.bindAddress, Address(r.boundTo));
        std::vector<std::uint32_t> allowed;
        for (const char* a : r.allowed)
            allowed.push_back(Address(a));
        EXPECT_EQ(s.allowedPeers, allowed);
        EXPECT_EQ(s.rejected.size(), r.rejected);
    }
}

TEST(GatewaySettings, ReadsTheUserHiveAndDefaultsToLoopbackOnly) {
    platform::Registry reg(HKEY_CURRENT_USER);
    // The key goes first, so values left by an earlier run cannot stand in for the defaults.
    reg.DeleteKey(std::string("\\") + kKorvelPlcSettingsKey);
    KvGatewaySettings s = ReadGatewaySettings();
    EXPECT_EQ(s.bindAddress, 0x7F000001u);
    EXPECT_TRUE(s.allowedPeers.empty());

    ASSERT_TRUE(reg.OpenKey(std::string("\\") + kKorvelPlcSettingsKey, true));
    reg.WriteString("BindAddress", "0.0.0.0");
    reg.WriteString("AllowedPeers", "192.168.7.1;192.168.7.2");
    s = ReadGatewaySettings();
    EXPECT_EQ(s.bindAddress, 0u);
    EXPECT_EQ(s.allowedPeers, (std::vector<std::uint32_t>{Address("192.168.7.1"), Address("192.168.7.2")}));
    reg.DeleteKey(std::string("\\") + kKorvelPlcSettingsKey);
}

TEST(GatewayPeers, LoopbackPeersAndListedOnesAreAllowed) {
    const KvEthernetCommunication none(0, 0, GatewayQueueTimeoutMs, {});
    const KvEthernetCommunication listed(0, 0, GatewayQueueTimeoutMs, {Address("192.168.1.20")});
    struct Row {
        const char* peer;
        bool byNone, byListed;
    } rows[] = {{"127.0.0.1", true, true},
                {"127.5.6.7", true, true},
                {"192.168.1.20", false, true},
                {"192.168.1.21", false, false},
                {"0.0.0.0", false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.peer);
        EXPECT_EQ(none.IsPeerAllowed(Address(r.peer)), r.byNone);
        EXPECT_EQ(listed.IsPeerAllowed(Address(r.peer)), r.byListed);
    }
}

class GatewayPeersOverTheNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        network = NetworkAddress();
        if (!network)
            GTEST_SKIP() << "this machine has no address outside the loopback network";
        CreateGatewayLock();
        GatewayControllerAddress = 0;
        // A short frame to station 0 from station 0x1F, which the tests send as it is or with a
        // broken checksum.
        lf::AppendShortFrame(frame, 0, 0x1F, 0x49);
    }
    void TearDown() override {
        // The gateway goes before the lock, the reverse of the order in which they were made.
        gateway.reset();
        DeleteGatewayLock();
    }
    void Start(std::vector<std::uint32_t> allowed) {
        // Port 0 lets the system choose a free one, so the port to send to is known only after
        // Start. The long queue time-out keeps a request waiting on a slow machine until the test
        // takes it.
        gateway = std::make_unique<KvEthernetCommunication>(0, INADDR_ANY, 60000, std::move(allowed));
        ASSERT_TRUE(gateway->Start());
        port = gateway->BoundPort();
    }

    platform::HeadlessWindowLayer windows;
    std::uint32_t network = 0;
    Bytes frame;
    std::unique_ptr<KvEthernetCommunication> gateway;
    std::uint16_t port = 0;
};

TEST_F(GatewayPeersOverTheNetwork, APeerNotAllowedGetsNoAnswerAndChangesNoStatus) {
    Start({});
    Client stranger(network);
    // The frame's bytes are 10 00 1F 49 68 16 in hex. Byte 4 is the sum 00 + 1F + 49 = 68, which
    // the flipped bit turns into 69.
    Bytes bad = frame;
    bad[4] ^= 1; // its checksum: looked at, it would set status 12
    stranger.Send(port, Request(1, bad), network);
    // The count shows that the datagram has been handled; without this wait the status checks
    // below could pass before the gateway had received anything.
    ASSERT_TRUE(WaitFor([&] { return gateway->RefusedDatagrams() == 1; }));
    // This one is well formed, so it is refused for its sender alone. If it were let in, it would
    // be queued.
    stranger.Send(port, Request(2, frame), network);
    ASSERT_TRUE(WaitFor([&] { return gateway->RefusedDatagrams() == 2; }));
    EXPECT_EQ(gateway->Status(), 0);
    EXPECT_FALSE(gateway->IsRequestQueued());
    EXPECT_FALSE(stranger.Receive(50));

    // The same datagram from this machine's loopback is looked at.
    Client local;
    local.Send(port, Request(3, bad));
    EXPECT_TRUE(WaitFor([&] { return gateway->Status() == 12; }));
    // The loopback datagram was judged by its content, so the count of refused ones stays at 2.
    EXPECT_EQ(gateway->RefusedDatagrams(), 2u);
}

TEST_F(GatewayPeersOverTheNetwork, AnAllowedPeerOnAWiderBindAddressIsServed) {
    Start({network});
    Client client(network);
    client.Send(port, Request(0x0C0C, frame), network);
    // The test takes the request as a pass would and hands the controller's answer back.
    ASSERT_TRUE(WaitFor([&] { return gateway->TakePendingRequest(); }));
    Bytes answer;
    lf::AppendShortFrame(answer, 0x1F, 0, lf::FcLinkStatus);
    // The answer and its length must be in place before SignalAnswerReady, which sets off the
    // sending.
    std::copy(answer.begin(), answer.end(), GatewayAnswerBuffer);
    GatewayAnswerLength = static_cast<std::int32_t>(answer.size());
    gateway->SignalAnswerReady();
    const std::optional<Bytes> got = client.Receive(10000);
    ASSERT_TRUE(got) << "status " << gateway->Status();
    // The answer repeats the request's id in its first two bytes, high byte first.
    EXPECT_EQ((*got)[0] << 8 | (*got)[1], 0x0C0C);
    EXPECT_EQ(gateway->RefusedDatagrams(), 0u);
}
