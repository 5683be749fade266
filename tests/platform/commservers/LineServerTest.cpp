// The line servers against the simulated controller at the far end of a loopback UDP port and of a
// pseudo-terminal: messages, the frame-error codes, the time-out, foreign datagrams, the device rules,
// and the modem's AT dialogue with a scripted peer.
#include "CommRequests.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/line/LineDevices.h"
#include "platform/commservers/line/LineServerObjects.h"
#include "platform/commservers/LinkFrames.h"
#include "support/ModemPeer.h"
#include "support/SimLineEnd.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/com/TaskMemory.h"
#include "platform/commservers/line/UdpChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace platform::commservers;

namespace {

// Recomputes the check sum of the long frame at the start of f after a test changed it.
void Reseal(std::vector<std::uint8_t>& f)
{
    // The sum runs modulo 256 from the byte after the second start delimiter up to the check sum
    // itself, which is the last byte but one. Its place is counted from the end of f, so f must
    // hold this one frame and nothing after it.
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i + 2 < f.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + f[i]);
    f[f.size() - 2] = sum;
}

// A connected client of one line server with its controller end.
struct Rig {
    // Resets the shared simulator, so that no state of an earlier test remains, then configures
    // and connects the client. The checks are EXPECT and not ASSERT, because a fatal assertion
    // returns from its function and cannot be used in a constructor.
    explicit Rig(LineKind kind) : line(kind)
    {
        SimServer::Instance().Reset();
        if (kind == LineKind::Ethernet)
            plc = platform::MakeComObject<EthernetClient>();
        else if (kind == LineKind::Serial)
            plc = platform::MakeComObject<SerialLineClient>();
        else
            plc = platform::MakeComObject<UsbClient>();
        // 300 is the time-out in milliseconds that LostAnswerTimesOutWithinTheTimeOut measures.
        EXPECT_EQ(line.Configure(plc.Get(), 300), S_OK);
        plc.As(control);
        EXPECT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    }
    // Disconnects while the controller end still exists; control is null if the constructor did
    // not get the interface.
    ~Rig()
    {
        if (control)
            control->SetConnected(VARIANT_FALSE);
    }
    SimLineEnd& End() { return line.End(); }
    // Sends one message and leaves in reply just the bytes received. capacity is the size of the
    // receive buffer, so a small one provokes the short-buffer error; after a failure reply is
    // empty.
    HRESULT Send(std::uint8_t service, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply,
                 int capacity = 300, BYTE address = 0)
    {
        reply.assign(static_cast<std::size_t>(capacity), 0);
        // Goes in as the room in the buffer and comes back as the length of the reply.
        int len = capacity;
        std::vector<std::uint8_t> send = request;
        const HRESULT hr = plc->Communicate(0, address, static_cast<tagZBSNetMessageType>(service),
                                            static_cast<int>(send.size()), send.data(), &len, reply.data(), 0);
        reply.resize(SUCCEEDED(hr) ? static_cast<std::size_t>(len) : 0);
        return hr;
    }

    // Declared first and so destroyed last: the client's pointers are released before the
    // controller end goes away.
    SimLineRig line;
    platform::ComPtr<IConnectedPlc2> plc;
    // Another interface of the same object as plc, for connecting, the time-out and the
    // statistics.
    platform::ComPtr<IConnectedPlcControl> control;
};

// These become parts of test names, where GoogleTest allows only letters and digits, and they must
// differ from each other.
const char* LineName(LineKind l)
{
    return l == LineKind::Ethernet ? "Ethernet" : l == LineKind::Serial ? "Serial" : "Usb";
}

// Each TEST_P of this fixture runs once for each line kind listed in the instantiation below.
class LineChannels : public ::testing::TestWithParam<LineKind> {};

} // namespace

TEST_P(LineChannels, MessagesReachTheSimulatedController)
{
    Rig rig(GetParam());
    std::vector<std::uint8_t> reply;
    // State word of a halted controller; then a write and a read back.
    ASSERT_EQ(rig.Send(svc::GetSW, {}, reply), S_OK);
    EXPECT_EQ(reply.size(), 2u);
    // The request is 03 00 02 00 00 0A 0B 0C: count, big-endian address, data. A successful write
    // has an empty reply, which sets it apart from the refusal below.
    ASSERT_EQ(rig.Send(svc::Write, AddrReq(3, 0x20000, Hex("0A 0B 0C")), reply), S_OK);
    EXPECT_TRUE(reply.empty());
    ASSERT_EQ(rig.Send(svc::Read, AddrReq(3, 0x20000), reply), S_OK);
    EXPECT_EQ(ToHex(reply), "0A 0B 0C");
    // A refusal of a service without a reply is its rejection byte.
    ASSERT_EQ(rig.Send(svc::Write, AddrReq(1, 0x1000, Hex("01")), reply), S_OK);
    EXPECT_EQ(ToHex(reply), "04");
    // A reply larger than the buffer.
    EXPECT_EQ(CommServerCode(rig.Send(svc::Read, AddrReq(3, 0x20000), reply, 2)), code::ShortBuffer);
    // A request that no frame can carry.
    EXPECT_EQ(CommServerCode(rig.Send(svc::Write, std::vector<std::uint8_t>(260, 0), reply)), code::TooMuchData);
    LONG messages = 0, errors = 0;
    FILETIME start{};
    ASSERT_EQ(rig.control->GetStatistics(&messages, &errors, &start), S_OK);
    // Each of the six Send calls above counts as a message, even the one too large for a frame.
    // Only the last two are errors; the refused write returned S_OK with a rejection byte and is
    // not counted as one.
    EXPECT_EQ(messages, 6);
    EXPECT_EQ(errors, 2);
}

TEST_P(LineChannels, BatchOfMessages)
{
    Rig rig(GetParam());
    const tagZBSNetMessageType types[3] = {static_cast<tagZBSNetMessageType>(svc::Write),
                                           static_cast<tagZBSNetMessageType>(svc::Read),
                                           static_cast<tagZBSNetMessageType>(svc::Write)};
    // The requests of a batch lie one after another without gaps, and sendLens alone tells where
    // each one ends.
    std::vector<std::uint8_t> send = AddrReq(2, 0x20010, Hex("55 66"));
    const auto read = AddrReq(2, 0x20010);
    const auto refused = AddrReq(1, 0x1000, Hex("01"));
    send.insert(send.end(), read.begin(), read.end());
    send.insert(send.end(), refused.begin(), refused.end());
    // Five bytes of count and address plus the data: 5 + 2, 5 + 0 and 5 + 1, together the 18
    // passed to Communicate2.
    const int sendLens[3] = {7, 5, 6};
    // The room for each reply on the way in, its length on the way out. The rooms add up to the 14
    // bytes of rec.
    int recLens[3] = {0, 10, 4};
    HRESULT results[3] = {};
    int recTotal = 14;
    std::vector<std::uint8_t> rec(14);
    ASSERT_EQ(rig.plc->Communicate2(0, 0, 3, types, sendLens, 18, send.data(), recLens, results, &recTotal,
                                    rec.data(), 0),
              S_OK);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], S_OK);
    // The read had room for 10 bytes but the entry now says 2. Its data starts at rec[0], because
    // the write before it reserved no room.
    EXPECT_EQ(recLens[1], 2);
    EXPECT_EQ(rec[0], 0x55);
    EXPECT_EQ(rec[1], 0x66);
    // In a batch the refused write shows up as an error code in its own result, while the call as
    // a whole still returns S_OK. Sent alone, the same request succeeds and returns the rejection
    // byte.
    EXPECT_EQ(CommServerCode(results[2]), code::WrongParameters);
}

TEST_P(LineChannels, RawFramesPassThroughUnchanged)
{
    // With RawData the request is a complete frame, and so is the reply: no service data is
    // unpacked from it. The expected answer has the two addresses 0 and 5 swapped.
    Rig rig(GetParam());
    std::vector<std::uint8_t> request;
    link::AppendShortFrame(request, 0, 5, link::FcPrimary | link::FcRequestStatus);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(rig.Send(svc::RawData, request, reply), S_OK);
    std::vector<std::uint8_t> expected;
    link::AppendShortFrame(expected, 5, 0, link::FcLinkStatus);
    EXPECT_EQ(ToHex(reply), ToHex(expected));
}

// One way to spoil an answer: name appears in the trace of a failure, change edits the frame in
// place, and code is what the client must report.
struct FrameFault {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    int code;
};

TEST_P(LineChannels, FrameFaultsGiveTheirCodes)
{
    // Faults in the address and control bytes, 4 to 6, are followed by Reseal, as these bytes are
    // covered by the check sum and the client could otherwise report BadCheckSum instead. The
    // delimiters and the length bytes lie outside the sum and need no resealing.
    const FrameFault faults[] = {
        {"check sum", [](auto& f) { f[f.size() - 2] ^= 0x5A; }, code::BadCheckSum},
        {"end delimiter", [](auto& f) { f.back() = 0x17; }, code::BadEndDelimiter},
        {"start delimiter", [](auto& f) { f[0] = 0x69; }, code::BadStartDelimiter},
        {"repeated start delimiter", [](auto& f) { f[3] = 0x10; }, code::BadStartDelimiter},
        {"unequal LE", [](auto& f) { f[2] = static_cast<std::uint8_t>(f[2] + 1); }, code::WrongDataLength},
        {"primary FC in an answer", [](auto& f) { f[6] = 0x48; Reseal(f); }, code::BadFrameControl},
        {"to another PC", [](auto& f) { f[4] = 7; Reseal(f); }, code::BadPcAddress},
        {"from another controller", [](auto& f) { f[5] = 9; Reseal(f); }, code::BadPlcAddress},
        {"an acknowledgement only", [](auto& f) { f = {0xE5}; }, code::BadFrameControl},
    };
    // One connection serves all the faults, so the test also shows that a spoilt frame leaves
    // nothing behind that would disturb the next message.
    Rig rig(GetParam());
    std::vector<std::uint8_t> reply;
    for (const FrameFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // The filter returns true to have the changed answer sent. It holds fault by reference, so
        // it is removed again before the loop moves on.
        rig.End().SetAnswerFilter([&](std::vector<std::uint8_t>& f) {
            fault.change(f);
            return true;
        });
        EXPECT_EQ(CommServerCode(rig.Send(svc::GetSW, {}, reply)), fault.code);
        // The next message on the same line is sound again.
        rig.End().SetAnswerFilter(nullptr);
        EXPECT_EQ(rig.Send(svc::GetSW, {}, reply), S_OK);
    }
}

TEST_P(LineChannels, LostAnswerTimesOutWithinTheTimeOut)
{
    Rig rig(GetParam());
    // Returning false drops the answer, so the client's request arrives but nothing comes back.
    rig.End().SetAnswerFilter([](std::vector<std::uint8_t>&) { return false; });
    std::vector<std::uint8_t> reply;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CommServerCode(rig.Send(svc::GetSW, {}, reply)), code::Timeout);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // The lower bound leaves 20 ms of tolerance below the configured 300. The upper bound is twice
    // the time-out, so a second full wait would fail the test.
    EXPECT_GE(ms.count(), 280);
    EXPECT_LT(ms.count(), 600);
    // Nobody answers at another station address either.
    rig.End().SetAnswerFilter(nullptr);
    // The answer is no longer dropped here; the time-out comes from the station address 7 alone.
    EXPECT_EQ(CommServerCode(rig.Send(svc::GetSW, {}, reply, 300, 7)), code::Timeout);
}

TEST_P(LineChannels, CancelEndsAMessageOnTheLine)
{
    Rig rig(GetParam());
    // The time-out is set far above the 2 seconds allowed below, so only the cancel can end the
    // message soon enough.
    ASSERT_EQ(rig.control->SetTimeOut(5000), S_OK);
    rig.End().SetAnswerFilter([](std::vector<std::uint8_t>&) { return false; });
    // Send blocks this thread until the message ends, so Cancel has to come from another one. The
    // 100 ms let the message get onto the line first.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rig.plc->Cancel();
    });
    std::vector<std::uint8_t> reply;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CommServerCode(rig.Send(svc::GetSW, {}, reply)), code::Cancelled);
    // Joined before rig goes out of scope, because the thread uses it by reference.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_P(LineChannels, NotConnectedUntilSetConnected)
{
    Rig rig(GetParam());
    // The rig connects in its constructor, so the test has to disconnect first.
    ASSERT_EQ(rig.control->SetConnected(VARIANT_FALSE), S_OK);
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(CommServerCode(rig.Send(svc::GetSW, {}, reply)), code::NotConnected);
    char* name = nullptr;
    // The device name is available without a connection. It comes in task memory, which the caller
    // frees.
    ASSERT_EQ(rig.control->GetDeviceName(&name), S_OK);
    EXPECT_EQ(std::string(name), rig.line.Device());
    CoTaskMemFree(name);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineChannels, ::testing::Values(LineKind::Ethernet, LineKind::Serial, LineKind::Usb),
                         [](const auto& info) { return LineName(info.param); });

TEST(EthernetLine, ForeignDatagramsAreIgnored)
{
    Rig rig(LineKind::Ethernet);
    // Before each answer, a datagram from another address and one from another port of the
    // controller's address, both looking like the answer.
    int foreign = -1, samehost = -1;
    foreign = socket(AF_INET, SOCK_DGRAM, 0);
    samehost = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(foreign, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    // The end's thread uses the two sockets; the test closes them only after it has said it is done.
    std::atomic<bool> sent{false};
    // Runs on the controller end's thread for each request, before the genuine answer is sent.
    rig.line.Udp()->SetBeforeAnswer([&](const sockaddr_in& requester, std::uint16_t id) {
        std::vector<std::uint8_t> frames, datagram;
        link::AppendLongFrame(frames, 0, 0, link::FcUserData, Hex("0A 00 FF FF"));
        // The imitation carries the id of the request itself, so the client cannot reject it by
        // its id and has to look at the sender's address and port.
        link::AppendDatagram(datagram, id, true, frames);
        for (int s : {foreign, samehost})
            sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&requester),
                   sizeof requester);
        sent = true;
        // Gives the two imitations time to arrive before the genuine answer, so the client meets
        // them first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(rig.Send(svc::GetSW, {}, reply), S_OK);
    std::vector<std::uint8_t> direct;
    // Asks the simulated controller directly, without the line, for the reply that the client
    // should have received.
    SimServer::Instance().WithController([&](SimController* c) { direct = c->Answer(svc::GetSW, {}, 2).reply; });
    EXPECT_EQ(ToHex(reply), ToHex(direct));
    // A single request shows that the client went on waiting after the foreign datagrams and did
    // not send its message again.
    EXPECT_EQ(rig.line.Udp()->Requests(), 1);
    EXPECT_TRUE(sent.load());
    close(foreign);
    close(samehost);
}

TEST(EthernetLine, RequestIdsCountUpFromARandomStart)
{
    // The ids the controller end sees: the first of each new connection, and the next one after it.
    std::vector<std::uint16_t> firsts;
    for (int run = 0; run < 4; ++run) {
        // A new rig in each run makes a new connection, and with it a new first id.
        Rig rig(LineKind::Ethernet);
        std::vector<std::uint16_t> ids;
        // The ids are added on the controller end's thread and read on this one.
        std::mutex m;
        rig.line.Udp()->SetBeforeAnswer([&](const sockaddr_in&, std::uint16_t id) {
            std::lock_guard l(m);
            ids.push_back(id);
        });
        std::vector<std::uint8_t> reply;
        ASSERT_EQ(rig.Send(svc::GetSW, {}, reply), S_OK);
        ASSERT_EQ(rig.Send(svc::GetSW, {}, reply), S_OK);
        std::lock_guard l(m);
        ASSERT_EQ(ids.size(), 2u);
        // The cast keeps the comparison in 16 bits, so a start at 65535 is rightly followed by 0.
        EXPECT_EQ(ids[1], static_cast<std::uint16_t>(ids[0] + 1));
        firsts.push_back(ids[0]);
    }
    // Four equal starts from a random 16-bit id would be a one in 2^48 chance.
    EXPECT_FALSE(std::all_of(firsts.begin(), firsts.end(), [&](std::uint16_t id) { return id == firsts[0]; }));
}

TEST(EthernetLine, SettingsAndAddressRule)
{
    // The settings belong to the shared server and not to the client, so a reset is needed before
    // the defaults can be checked.
    LineServer::Instance(LineKind::Ethernet).Reset();
    auto c = platform::MakeComObject<EthernetClient>();
    char* address = nullptr;
    int timeout = 0, tunnel = 0;
    ASSERT_EQ(c->GetSettings(&address, &timeout, &tunnel), S_OK);
    EXPECT_STREQ(address, "192.168.1.10");
    EXPECT_EQ(timeout, 1000);
    // Each GetSettings hands out a newly allocated string, so the old one is freed before address
    // is used again.
    CoTaskMemFree(address);
    EXPECT_EQ(c->SetSettings("10.1.2.3:61700", 1500, 1), S_OK);
    ASSERT_EQ(c->GetSettings(&address, &timeout, &tunnel), S_OK);
    EXPECT_STREQ(address, "10.1.2.3:61700");
    EXPECT_EQ(timeout, 1500);
    EXPECT_EQ(tunnel, 1);
    CoTaskMemFree(address);
    // In turn: empty, only three parts, a host name instead of numbers, port 0, a port above
    // 65535, and a colon with no port after it.
    for (const char* bad : {"", "10.1.2", "host.example", "10.1.2.3:0", "10.1.2.3:70000", "10.1.2.3:"})
        EXPECT_EQ(CommServerCode(c->SetSettings(bad, 1000, 0)), code::NetBadAddress) << bad;
    std::uint32_t a = 0;
    std::uint16_t port = 0;
    ASSERT_TRUE(ParseUdpAddress("127.0.0.1", a, port));
    // An address without a port gets the default port of the link.
    EXPECT_EQ(port, kLinkUdpPort);
}

TEST(LineDevices, PortIndexNamesADeviceUnlessTheUserSettingDoes)
{
    // User settings outlive a single test, so they are cleared both before and after.
    ClearUserLineDevices();
    EXPECT_EQ(SerialDeviceForPort(0), "/dev/ttyS0");
    EXPECT_EQ(SerialDeviceForPort(7), "/dev/ttyS7");
    // Indexes 0 to 7 name a device; one outside that range gives an empty string and not an error.
    EXPECT_EQ(SerialDeviceForPort(8), "");
    EXPECT_EQ(SerialDeviceForPort(-1), "");
    ASSERT_EQ(SetUserLineDevice("COM1", "/dev/ttyUSB0"), ERROR_SUCCESS);
    // Index 0 is COM1, so its user setting replaces ttyS0, while index 1 keeps the device derived
    // from its number.
    EXPECT_EQ(SerialDeviceForPort(0), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDeviceForPort(1), "/dev/ttyS1");
    ClearUserLineDevices();
}

TEST(LineDevices, FirstUsbSerialDeviceByNumber)
{
    // Only ttyACM followed by a number counts, so ttyUSB0, ttyACM and ttyACMx are passed over. The
    // numbers are compared as numbers: as text ttyACM10 would come before ttyACM2. With no match
    // the result is empty.
    const struct {
        std::vector<std::string> names;
        const char* first;
    } cases[] = {
        {{}, ""},
        {{"ttyS0", "ttyUSB0", "null"}, ""},
        {{"ttyACM1", "ttyACM0"}, "ttyACM0"},
        {{"ttyACM10", "ttyACM2", "ttyS0"}, "ttyACM2"},
        {{"ttyACM", "ttyACMx", "ttyACM3"}, "ttyACM3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstUsbSerialDevice(c.names), c.first);
}

TEST(LineDevices, DevicesThatCannotBeOpened)
{
    ClearUserLineDevices();
    LineServer::Instance(LineKind::Serial).Reset();
    auto serial = platform::MakeComObject<SerialLineClient>();
    platform::ComPtr<IConnectedPlcControl> control;
    ASSERT_EQ(serial.As(control), S_OK);
    // The last path begins with /dev/ but leads out of it, so looking at the beginning of the name
    // is not enough to refuse it.
    const struct {
        const char* device;
        int code;
    } cases[] = {
        {"/dev/korvel-no-such-tty", code::CannotOpenDevice},
        {"/dev/null", code::LineHardware},   // a character device, but no terminal
        {"/etc/passwd", code::CannotOpenDevice}, // not under /dev
        {"/dev/../etc/passwd", code::CannotOpenDevice},
    };
    for (const auto& c : cases) {
        // The same client is used throughout; a changed user setting takes effect at the next
        // SetConnected.
        ASSERT_EQ(SetUserLineDevice("COM1", c.device), ERROR_SUCCESS);
        EXPECT_EQ(CommServerCode(control->SetConnected(VARIANT_TRUE)), c.code) << c.device;
    }
    LineServer::Instance(LineKind::Usb).Reset();
    ASSERT_EQ(SetUserLineDevice("USB", "/dev/korvel-no-such-tty"), ERROR_SUCCESS);
    auto usb = platform::MakeComObject<UsbClient>();
    platform::ComPtr<IConnectedPlcControl> usbControl;
    ASSERT_EQ(usb.As(usbControl), S_OK);
    // The missing device that gives CannotOpenDevice on the serial line has a code of its own on
    // the USB line.
    EXPECT_EQ(CommServerCode(usbControl->SetConnected(VARIANT_TRUE)), code::UsbCannotOpen);
    EXPECT_EQ(CommServerCode(usb->SetSettings(0, 2, 500)), code::UsbBadParameter);
    EXPECT_EQ(CommServerCode(usb->SetSettings(300, 1, 500)), code::UsbBadParameter);
    ClearUserLineDevices();
}

TEST(SerialLine, SettingsRoundTrip)
{
    LineServer::Instance(LineKind::Serial).Reset();
    auto c = platform::MakeComObject<SerialLineClient>();
    ASSERT_EQ(c->SetSettings(3, 7, 0, 1, 250, 1), S_OK);
    int port = 0, speed = 0, timeout = 0;
    // Starts with values that were not set above, so an output that GetSettings leaves untouched
    // fails the checks.
    BYTE parity = 9, rs485 = 9, dtr = 9;
    ASSERT_EQ(c->GetSettings(&port, &speed, &parity, &rs485, &timeout, &dtr), S_OK);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(speed, 7);
    EXPECT_EQ(parity, 0);
    EXPECT_EQ(rs485, 1);
    EXPECT_EQ(timeout, 250);
    EXPECT_EQ(dtr, 1);
    // Port indexes end at 7, as in SerialDeviceForPort, and speed indexes at 12, the last of the
    // 13 rates below.
    EXPECT_EQ(c->SetSettings(8, 7, 0, 1, 250, 1), E_INVALIDARG);
    EXPECT_EQ(c->SetSettings(0, 13, 0, 1, 250, 1), E_INVALIDARG);
    const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    // The speed setting is an index into this table: 7 stands for 14400 baud.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(SerialSpeed(i), rates[i]);
}

TEST(Modem, DialConnectAndHangUp)
{
    // Each pair is a command the peer waits for and its answer. The first answer begins with the
    // command itself, because a modem still echoes the line that turns its echo off with E0; the
    // client has to find the OK behind it.
    ModemPeer peer({{"ATE0V1", "ATE0V1\r\r\nOK\r\n"},
                    {"ATDT0123456", "\r\nCONNECT 38400\r\n"},
                    {"+++", "\r\nOK\r\n"},
                    {"ATH0", "\r\nOK\r\n"}});
    LineServer& server = LineServer::Instance(LineKind::Serial);
    server.Reset();
    server.SetModemTimings({500, 500, 30});
    ASSERT_EQ(SetUserLineDevice("COM1", peer.Path()), ERROR_SUCCESS);
    auto c = platform::MakeComObject<SerialLineClient>();
    // Starts as TRUE so that the check of the idle state fails if GetModemState writes nothing.
    BOOL offHook = TRUE;
    ASSERT_EQ(c->GetModemState(&offHook), S_OK);
    EXPECT_FALSE(offHook);
    // The setup string is sent behind AT, and the number behind ATDT because the last argument is
    // 1; with 0 it is ATDP, as in the next test.
    ASSERT_EQ(c->SetModemState(1, "E0V1", "0123456", 1), S_OK);
    ASSERT_EQ(c->GetModemState(&offHook), S_OK);
    EXPECT_TRUE(offHook);
    // Hanging up needs two steps: +++ brings the modem from the connection back to command mode,
    // and only there does it accept ATH0. The setup string and the number can stay empty.
    ASSERT_EQ(c->SetModemState(0, "", "", 0), S_OK);
    ASSERT_EQ(c->GetModemState(&offHook), S_OK);
    EXPECT_FALSE(offHook);
    // The whole list is compared, so an additional, missing or reordered command fails too.
    EXPECT_EQ(peer.Heard(), (std::vector<std::string>{"ATE0V1", "ATDT0123456", "+++", "ATH0"}));
    ClearUserLineDevices();
}

TEST(Modem, FailedCallsAndRefusedNumbers)
{
    ModemPeer peer({{"AT", "\r\nOK\r\n"}, {"ATDP555", "\r\nBUSY\r\n"}, {"ATX9", "\r\nERROR\r\n"}});
    LineServer& server = LineServer::Instance(LineKind::Serial);
    server.Reset();
    server.SetModemTimings({300, 300, 10});
    ASSERT_EQ(SetUserLineDevice("COM1", peer.Path()), ERROR_SUCCESS);
    auto c = platform::MakeComObject<SerialLineClient>();
    // An empty setup string still sends a plain AT, whose OK comes before the dialling. The call
    // then ends with BUSY, which gives ModemFailed.
    EXPECT_EQ(CommServerCode(c->SetModemState(1, "", "555", 0)), code::ModemFailed);
    // Here the modem answers ERROR to the setup string, so the failure comes before any dialling
    // and has a different code.
    EXPECT_EQ(CommServerCode(c->SetModemState(1, "X9", "555", 1)), code::ModemHook);
    BOOL offHook = TRUE;
    ASSERT_EQ(c->GetModemState(&offHook), S_OK);
    EXPECT_FALSE(offHook);
    // Nothing reaches the modem for a number or string that would carry further commands.
    const std::size_t heard = peer.Heard().size();
    EXPECT_EQ(c->SetModemState(1, "", "", 1), E_INVALIDARG);
    // A carriage return ends an AT command line, so the text after it would be taken as a command
    // of its own. It is refused in the number and in the setup string alike.
    EXPECT_EQ(c->SetModemState(1, "", "123\rATH", 1), E_INVALIDARG);
    EXPECT_EQ(c->SetModemState(1, "Z\rATD1", "123", 1), E_INVALIDARG);
    EXPECT_EQ(peer.Heard().size(), heard);
    ClearUserLineDevices();
}
