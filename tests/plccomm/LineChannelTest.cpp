// Layers 1 and 2 through the Ethernet channel (loopback UDP) and the serial channel (a pseudo-terminal)
// against the simulated controller: the same results as in-process.
#include "plccomm/TQl380l1.h"
#include "plccomm/TQl380l2.h"

#include "plccomm/CommMonitor.h"
#include "kvutils/Crc16.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/commservers/line/LineDevices.h"
#include "platform/commservers/line/LineServerObjects.h"
#include "platform/win/Registry.h"
#include "support/SimLineEnd.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace platform::commservers;

namespace {

// The connection check accepts whatever it is given, so no result here depends on it.
class Layer : public TQl380l1 {
public:
    bool ValidateSystemConnection(const std::string&, TCommContext&) override { return true; }
};

// Polling every millisecond ends a wait soon after the simulated controller is ready, and the
// limits of 2000 ms keep a wait that never succeeds from holding up the run for long.
class Layer2 : public TQl380l2 {
public:
    Layer2()
    {
        EepromTickMs = EepromPollMs = StatusPollMs = 1;
        EepromLimitMs = StatusRecoverLimitMs = FlashBusyLimitMs = OnlineChangesLimitMs = 2000;
    }
    bool ValidateSystemConnection(const std::string&, TCommContext&) override { return true; }
};

enum class Channel { InProcess, Ethernet, Serial };

// A context on the channel, holding it, for a layer of type L; layer 2 gets a progress window and a
// recorder between it and the channel.
template <class L, bool kLayer2>
class LineFixture : public ::testing::TestWithParam<Channel> {
protected:
    static void SetUpTestSuite()
    {
        // Each instantiation of the template has its own statics, so the classes are registered
        // once for the layer 1 fixture and once for the layer 2 fixture, not once for the whole
        // program.
        static DWORD sim = 0, lines[3] = {};
        if (!sim) {
            ASSERT_EQ(RegisterSimulatorClassObject(&sim), S_OK);
            ASSERT_EQ(RegisterLineServerClassObjects(lines), S_OK);
        }
    }
    void SetUp() override
    {
        std::string dir = (std::filesystem::temp_directory_path() / "korvel-lines-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string holds the real directory name
        // afterwards.
        ASSERT_TRUE(mkdtemp(dir.data()));
        registryDir_ = dir;
        // A variable that is unset and one that is empty are both kept as an empty string;
        // TearDown unsets the variable in either case.
        const char* old = getenv("KORVEL_REGISTRY_DIR");
        oldRegistry_ = old ? old : "";
        // Redirected before the serial case writes its device key, so that the key lands in the
        // temporary directory.
        setenv("KORVEL_REGISTRY_DIR", dir.c_str(), 1);
        // The simulator is one shared instance, so memory written by an earlier test has to be
        // cleared here.
        SimServer::Instance().Reset();
        MonitorRelease();
        // Layer 2 reports progress to the owner window; layer 1 runs without one.
        ctx = std::make_unique<TCommContext>(kLayer2 ? owner : 0);
        switch (GetParam()) {
        case Channel::InProcess:
            SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
            ASSERT_EQ(ctx->CreateServer(), S_OK);
            break;
        case Channel::Ethernet: {
            LineServer::Instance(LineKind::Ethernet).Reset();
            // The UDP end must exist before the settings are made, since they need its address.
            udp = std::make_unique<SimUdpEnd>();
            SetCommServerClass(CLSID_OrdanixEthernetServer, CLSCTX_INPROC_SERVER);
            ASSERT_EQ(ctx->CreateServer(), S_OK);
            platform::ComPtr<IEthernetSettings3> settings;
            ASSERT_EQ(ctx->Server->QueryInterface(platform::IidOf<IEthernetSettings3>(), settings.GetVoidAddressOf()),
                      S_OK);
            ASSERT_EQ(settings->SetSettings(udp->Address().c_str(), 500, 0), S_OK);
            break;
        }
        case Channel::Serial: {
            LineServer::Instance(LineKind::Serial).Reset();
            pty = std::make_unique<SimPtyEnd>();
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kLineDevicesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr),
                      ERROR_SUCCESS);
            // The path of the pseudo-terminal is known only at run time, so it is entered under a
            // COM port name for the serial server to find.
            const std::string path = pty->DevicePath();
            // The size given for a REG_SZ value includes the terminating null, hence the added
            // one.
            RegSetValueEx(key, "COM2", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>(path.size() + 1));
            RegCloseKey(key);
            SetCommServerClass(CLSID_OrdanixSerialLineServer, CLSCTX_INPROC_SERVER);
            ASSERT_EQ(ctx->CreateServer(), S_OK);
            platform::ComPtr<ISerialLineSettings> settings;
            ASSERT_EQ(
                ctx->Server->QueryInterface(platform::IidOf<ISerialLineSettings>(), settings.GetVoidAddressOf()),
                S_OK);
            ASSERT_EQ(settings->SetSettings(1, 12, 1, 1, 500, 0), S_OK);
            break;
        }
        }
        if (kLayer2) {
            // Wraps the channel's own server, which has been given its line settings by now.
            recorder = platform::MakeComObject<RecordingServer>(ctx->Server);
            ctx->AttachServer(recorder.Get());
        }
        platform::ComPtr<IConnectedPlcControl> control;
        ASSERT_EQ(ctx->Server->QueryInterface(platform::IidOf<IConnectedPlcControl>(), control.GetVoidAddressOf()),
                  S_OK);
        ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
        ASSERT_EQ(layer.RequestSemaphore(*ctx, 1000), 0);
        // Reached only when the semaphore was granted, since a failed ASSERT returns from SetUp
        // first. The flag therefore stays set for a channel that was not obtained.
        ctx->ChannelNotHeld = false;
    }
    void TearDown() override
    {
        // The context is dropped while both line ends still exist. The line servers are then reset
        // before the pseudo-terminal and the UDP end they talk to are destroyed.
        ctx.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
        LineServer::Instance(LineKind::Ethernet).Reset();
        LineServer::Instance(LineKind::Serial).Reset();
        pty.reset();
        udp.reset();
        if (oldRegistry_.empty())
            unsetenv("KORVEL_REGISTRY_DIR");
        else
            setenv("KORVEL_REGISTRY_DIR", oldRegistry_.c_str(), 1);
        std::error_code ec;
        // With an error code argument a failed removal is ignored rather than thrown out of
        // TearDown.
        std::filesystem::remove_all(registryDir_, ec);
    }

    platform::HeadlessWindowLayer windows;
    // Uses windows in its initialiser, so it has to stay declared after it: members are
    // initialised in order of declaration.
    HWND owner = windows.AddForm("progress");
    std::unique_ptr<SimUdpEnd> udp;
    std::unique_ptr<SimPtyEnd> pty;
    std::unique_ptr<TCommContext> ctx;
    platform::ComPtr<RecordingServer> recorder;
    L layer;
    std::string registryDir_, oldRegistry_;
};

class ThroughLine : public LineFixture<Layer, false> {};

class Layer2ThroughLine : public LineFixture<Layer2, true> {
protected:
    // Init itself sends messages and may post progress. Both are thrown away, so that a test
    // counts only what its own calls cause.
    void Init()
    {
        ASSERT_TRUE(layer.Init(*ctx, true)) << ctx->Status << " " << std::hex << ctx->Result;
        recorder->messages.clear();
        ProgressSeen();
    }
    // Reads the simulator's memory directly, past the channel and the recorder. It shows what
    // really arrived and adds nothing to the recorded messages.
    static std::vector<BYTE> Peek(std::uint32_t address, std::uint32_t count)
    {
        std::vector<BYTE> out;
        SimServer::Instance().WithController([&](SimController* c) { c->Peek(address, count, out); });
        return out;
    }
    std::vector<std::pair<WPARAM, LPARAM>> ProgressSeen()
    {
        // Posted messages show up among the deliveries only after this call. Clearing them at the
        // end makes the next call return newer ones only; each pair is the total and the amount
        // done so far.
        windows.DeliverPosted();
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& d : windows.Deliveries())
            if (d.msg == WM_KV_PROGRESS)
                out.emplace_back(d.wParam, d.lParam);
        windows.ClearDeliveries();
        return out;
    }
};

// A program image of n bytes: a valid program map whose word 38 names n, then a counting pattern.
std::vector<BYTE> ProgramImage(std::size_t n)
{
    // n must be at least 58, for the map and the head, and at most 65535, because it is stored in
    // 16 bits.
    std::vector<BYTE> image(n);
    for (std::size_t i = 42; i < n; ++i)
        image[i] = static_cast<BYTE>(i * 7 + 3);
    std::fill_n(image.begin(), 42, 0);
    KvStoreBE16(&image[0], 42);
    KvStoreBE16(&image[2], 42);
    KvStoreBE16(&image[4], 16); // head
    // The map takes 42 bytes and the head 16, so the rest starts at 58; for n = 1000 its length is
    // 942.
    KvStoreBE16(&image[6], 58);
    KvStoreBE16(&image[8], static_cast<std::uint16_t>(n - 58));
    KvStoreBE16(&image[38], static_cast<std::uint16_t>(n));
    // Stored last because the checksum covers the first 40 bytes, the length at offset 38
    // included. A field changed after this would make the map invalid.
    KvStoreBE16(&image[40], ComputeCrc16(image.data(), 40));
    return image;
}

} // namespace

TEST_P(ThroughLine, InitIdentifiesAndCachesTheMaps)
{
    ASSERT_TRUE(layer.Init(*ctx, false)) << ctx->Status << " " << std::hex << ctx->Result;
    EXPECT_TRUE(layer.Initialised && layer.LastCallOk);
    EXPECT_EQ(layer.SeriesLetter, 'D');
    EXPECT_EQ(layer.VersionA, 0x27);
    EXPECT_EQ(layer.VersionB, 0x61);
    EXPECT_EQ(layer.MMap.ProgramMap().Address, 0x20000u);
    EXPECT_EQ(layer.MMap.StatusBlock(), (TAddrLen{0x1200, 118}));
    EXPECT_EQ(layer.DMap.BreakBuffer(), (TAddrLen{0x1700, 512}));
    // The address of the program map is already known here, but the map does not count as valid;
    // the download test sees this turn true after putProg.
    EXPECT_FALSE(layer.ProgramMapValid);
    char text[32];
    ASSERT_TRUE(layer.GetPLCver(text, sizeof text));
    EXPECT_STREQ(text, "SIM-D");
    tsstat status;
    EXPECT_TRUE(layer.GetSStat(status, *ctx));
    EXPECT_TRUE(layer.SetTimeDate({14, 5, 9}, {2009, 2, 3}, 2, *ctx));
}

TEST_P(ThroughLine, ReadBackWhatWasWritten)
{
    ASSERT_TRUE(layer.Init(*ctx, false));
    std::vector<std::uint8_t> data(500);
    // As 7 is odd, the pattern repeats only after 256 bytes, so a piece that is lost or shifted
    // within the 500 bytes shows in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    int done = 0;
    ASSERT_TRUE(layer.WriteBlock(0x20000, 500, done, data.data(), *ctx));
    std::vector<std::uint8_t> back(500);
    ASSERT_TRUE(layer.ReadBlock(0x20000, 500, done, back.data(), *ctx));
    EXPECT_EQ(back, data);
}

TEST_P(ThroughLine, ControllerRefusesAWriteToItsMaps)
{
    ASSERT_TRUE(layer.Init(*ctx, false));
    const std::uint8_t data[2] = {1, 2};
    // The exchange itself works and the controller says no: the call returns false, Status is 47
    // and the reply code is kept in the context, the same on each channel.
    EXPECT_FALSE(layer.Write(0x1000, 2, data, *ctx));
    EXPECT_EQ(ctx->Status, 47);
    EXPECT_EQ(ctx->ReplyCode, 0x04u);
}

TEST_P(Layer2ThroughLine, DownloadGoesInBlocksWithProgressAndUploadsBack)
{
    Init();
    const std::vector<BYTE> image = ProgramImage(1000);
    ASSERT_TRUE(layer.putProg(image, {}, nullptr, *ctx)) << ctx->Status << " " << std::hex << ctx->Result;
    // 1000 bytes go out as four blocks of 230 and a last one of 80. Progress is reported after
    // each block with the running sum, so the fifth report reaches the total.
    EXPECT_EQ(recorder->WriteSizes(), (std::vector<int>{230, 230, 230, 230, 80}));
    const std::vector<std::pair<WPARAM, LPARAM>> progress{{1000, 230}, {1000, 460}, {1000, 690}, {1000, 920},
                                                          {1000, 1000}};
    EXPECT_EQ(ProgressSeen(), progress);
    EXPECT_EQ(Peek(simaddr::Program, 1000), image);
    EXPECT_TRUE(layer.ProgramMapValid);

    std::vector<BYTE> back(1000);
    int length = 0;
    std::vector<BYTE> memo;
    ASSERT_EQ(layer.getProg(back.data(), static_cast<int>(back.size()), length, memo, *ctx), 1000);
    EXPECT_EQ(back, image);
    EXPECT_TRUE(memo.empty());
    // The upload reports the same five steps as the download.
    EXPECT_EQ(ProgressSeen(), progress);
}

TEST_P(Layer2ThroughLine, SelectionTableIsSentOnlyWhenChanged)
{
    Init();
    tabuol table;
    table.Mask = 1;
    table.Entries[0] = {0x10010, 8};
    ASSERT_TRUE(layer.writeControl('r', table, *ctx));
    EXPECT_EQ(layer.SelR, table);
    EXPECT_EQ(recorder->messages.size(), 1u);
    std::uint8_t expected[tabuol::Size];
    table.Store(expected);
    EXPECT_EQ(Peek(simaddr::SelR, tabuol::Size), std::vector<BYTE>(expected, expected + tabuol::Size));
    recorder->messages.clear();
    // The contents equal the table sent before, so the call succeeds without any message.
    ASSERT_TRUE(layer.writeControl('R', table, *ctx));
    EXPECT_TRUE(recorder->messages.empty());
    // Passing the cached table itself does send it. Comparing SelR with itself could never show a
    // difference, so an edit made in place would otherwise not go out.
    ASSERT_TRUE(layer.writeControl('R', layer.SelR, *ctx));
    EXPECT_EQ(recorder->messages.size(), 1u);
}

TEST_P(Layer2ThroughLine, RelayStreamInThreeParts)
{
    Init();
    std::vector<BYTE> stream;
    for (int b = 0; b < 3; ++b) {
        // Each part is 4 head bytes, 200 data bytes and a closing 0xFF, 205 in all, which makes
        // 615 for the three. The length stands high byte first here.
        const std::vector<BYTE> head{static_cast<BYTE>(0x08 | b), 0, 0, 200};
        stream.insert(stream.end(), head.begin(), head.end());
        stream.insert(stream.end(), 200, static_cast<BYTE>(b));
        stream.push_back(0xFF);
    }
    SimServer::Instance().WithController([&](SimController* c) { c->PreloadRelayStream(stream); });
    std::vector<BYTE> buffer(2048);
    int taken = 0;
    ASSERT_TRUE(layer.readRBP(buffer.data(), 2048, taken, *ctx)) << ctx->Status;
    ASSERT_EQ(taken, 615);
    std::vector<BYTE> firsts;
    for (const auto& m : recorder->messages)
        firsts.push_back(m.send.empty() ? 0xEE : m.send[0]);
    EXPECT_EQ(firsts, (std::vector<BYTE>{0, 1, 2}));
    for (int b = 0; b < 3; ++b) {
        const BYTE* block = buffer.data() + 205 * b;
        EXPECT_EQ(block[0], 0x08 | b);
        // The length comes back low byte first, so readRBP has swapped it; the data bytes, at
        // offsets 4 to 203, are unchanged.
        EXPECT_EQ(block[2] | block[3] << 8, 200);
        EXPECT_EQ(block[4], b);
        EXPECT_EQ(block[203], b);
    }
}

// A generic lambda, so both suites can use it. The names become part of the test names and must be
// unique and free of spaces and punctuation.
const auto kChannelName = [](const auto& info) {
    return info.param == Channel::InProcess ? "InProcess" : info.param == Channel::Ethernet ? "Ethernet" : "Serial";
};

INSTANTIATE_TEST_SUITE_P(Channels, ThroughLine,
                         ::testing::Values(Channel::InProcess, Channel::Ethernet, Channel::Serial), kChannelName);
INSTANTIATE_TEST_SUITE_P(Channels, Layer2ThroughLine,
                         ::testing::Values(Channel::InProcess, Channel::Ethernet, Channel::Serial), kChannelName);
