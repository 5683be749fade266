// Layer 1 through the Ethernet channel (loopback UDP) and the serial channel (a pseudo-terminal)
// against the simulated controller: the same results as in-process.
#include "TQl380l1.h"

#include "CommMonitor.h"
#include "HeadlessWindowLayer.h"
#include "LineDevices.h"
#include "LineServerObjects.h"
#include "Registry.h"
#include "SimLineEnd.h"
#include "SimServer.h"
#include "SimulatorServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace platform::commservers;

namespace {

class Layer : public TQl380l1 {
public:
    bool ValidateSystemConnection(const std::string&, TCommContext&) override { return true; }
};

enum class Channel { InProcess, Ethernet, Serial };

class ThroughLine : public ::testing::TestWithParam<Channel> {
protected:
    static void SetUpTestSuite()
    {
        static DWORD sim = 0, lines[3] = {};
        if (!sim) {
            ASSERT_EQ(RegisterSimulatorClassObject(&sim), S_OK);
            ASSERT_EQ(RegisterLineServerClassObjects(lines), S_OK);
        }
    }
    void SetUp() override
    {
        std::string dir = (std::filesystem::temp_directory_path() / "korvel-lines-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(dir.data()));
        registryDir_ = dir;
        const char* old = getenv("KORVEL_REGISTRY_DIR");
        oldRegistry_ = old ? old : "";
        setenv("KORVEL_REGISTRY_DIR", dir.c_str(), 1);
        SimServer::Instance().Reset();
        MonitorRelease();
        ctx = std::make_unique<TCommContext>();
        switch (GetParam()) {
        case Channel::InProcess:
            SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
            ASSERT_EQ(ctx->CreateServer(), S_OK);
            break;
        case Channel::Ethernet: {
            LineServer::Instance(LineKind::Ethernet).Reset();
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
            const std::string path = pty->DevicePath();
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
        platform::ComPtr<IConnectedPlcControl> control;
        ASSERT_EQ(ctx->Server->QueryInterface(platform::IidOf<IConnectedPlcControl>(), control.GetVoidAddressOf()),
                  S_OK);
        ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
        ASSERT_EQ(layer.RequestSemaphore(*ctx, 1000), 0);
        ctx->ChannelNotHeld = false;
    }
    void TearDown() override
    {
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
        std::filesystem::remove_all(registryDir_, ec);
    }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<SimUdpEnd> udp;
    std::unique_ptr<SimPtyEnd> pty;
    std::unique_ptr<TCommContext> ctx;
    Layer layer;
    std::string registryDir_, oldRegistry_;
};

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
    EXPECT_FALSE(layer.Write(0x1000, 2, data, *ctx));
    EXPECT_EQ(ctx->Status, 47);
    EXPECT_EQ(ctx->ReplyCode, 0x04u);
}

INSTANTIATE_TEST_SUITE_P(Channels, ThroughLine,
                         ::testing::Values(Channel::InProcess, Channel::Ethernet, Channel::Serial),
                         [](const auto& info) {
                             return info.param == Channel::InProcess ? "InProcess"
                                    : info.param == Channel::Ethernet ? "Ethernet"
                                                                      : "Serial";
                         });
