// Layer 1 against the simulated controller, through each transport: the initialisation chain, in-process
// both with the batch interface and with single messages, and through the line servers.
#include "SimTestSupport.h"
#include "support/AcceptingLayer.h"

#include "plccomm/CommMonitor.h"
#include "kvutils/Crc16.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"

#include <gtest/gtest.h>

using platform::commservers::SimController;
using platform::commservers::SimControllerConfig;
using platform::commservers::SimFault;
using platform::commservers::SimServer;

namespace {

// Makes HeadReadLength callable from a test body, so EmptyHeadIsNotReadAndInitSucceeds can ask for
// the length itself.
class Layer : public AcceptingLayer1 {
public:
    using TQl380l1::HeadReadLength;
};

// Runs the layer against simulated controller 0 over the transport given as test parameter. Order
// matters: Configure comes before Open, and LoadProgram before Init, because Init reads the
// program map, head and table into the layer's own copies.
class Ql380l1Sim : public SimTransportTest {
protected:
    void Configure(const SimControllerConfig& config)
    {
        ASSERT_EQ(SimServer::Instance().CreateController(0, config), S_OK);
    }
    void Open() { OpenChannel(layer); }
    static void Poke(std::uint32_t address, const std::vector<BYTE>& bytes)
    {
        // The ASSERT returns from the lambda only. A refused poke marks the test as failed, but
        // the caller runs on.
        SimServer::Instance().WithController([&](SimController* c) { ASSERT_TRUE(c->Poke(address, bytes)); });
    }
    // A program: map, head (16 bytes by default; 0: none), 64 bytes of code ending in 34 12, then the
    // table (0 10 20 0 30 by default).
    static void LoadProgram(std::uint16_t headLength = 16, const std::vector<std::uint16_t>& table = {0, 10, 20, 0, 30})
    {
        // 42 bytes of map, 16 of head and 64 of code make 122; each table entry adds two. The
        // default table gives 132 bytes.
        std::vector<BYTE> image(122 + 2 * table.size(), 0);
        KvStoreBE16(&image[0], 42);
        KvStoreBE16(&image[2], 42);
        // Only this field follows headLength. The code offset stays 58 and the 16 head bytes stay
        // in the image, so 0 and 200 show how the layer treats the field alone.
        KvStoreBE16(&image[4], headLength);
        KvStoreBE16(&image[6], 58);
        KvStoreBE16(&image[8], 64);
        KvStoreBE16(&image[26], 122);
        // The table length is stored in bytes, not entries: five entries give 10.
        KvStoreBE16(&image[28], static_cast<std::uint16_t>(2 * table.size()));
        // The check value covers bytes 0 to 39 and lies right behind them, so it must be computed
        // after the last map field is stored.
        KvStoreBE16(&image[40], ComputeCrc16(image.data(), 40));
        for (int i = 0; i < 16; ++i)
            image[42 + static_cast<std::size_t>(i)] = static_cast<BYTE>(0x11 + i); // without a head: never read
        // The end marker is low byte first, unlike the map: 34 12 is read as ProgramCrc 0x1234.
        image[120] = 0x34;
        image[121] = 0x12;
        for (std::size_t i = 0; i < table.size(); ++i)
            KvStoreBE16(&image[122 + 2 * i], table[i]);
        Poke(0x20000, image);
    }

    Layer layer;
};

// The simulator server's own faults: in-process only, the line servers' far end answers past them.
class Ql380l1SimInProcess : public Ql380l1Sim {};

} // namespace

TEST_P(Ql380l1Sim, InitIdentifiesAndCachesTheMaps)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, false)) << ctx->Status << " " << std::hex << ctx->Result;
    EXPECT_TRUE(layer.Initialised);
    EXPECT_TRUE(layer.LastCallOk);
    EXPECT_EQ(layer.validated, "SIM-D");
    EXPECT_EQ(layer.SeriesLetter, 'D');
    EXPECT_EQ(layer.VersionA, 0x27);
    EXPECT_EQ(layer.VersionB, 0x61);
    EXPECT_TRUE(layer.HasRelayTrace && layer.HasMaskCW && layer.VersionA21OrB40 && layer.VersionAtLeast25);
    EXPECT_TRUE(layer.AdvancedBreaks && layer.OnlineChangesSupported);
    EXPECT_FALSE(layer.LongAddresses || layer.MemoTablesPresent || layer.VersionIs30);
    EXPECT_EQ(layer.MMap.ProgramMap().Address, 0x20000u);
    EXPECT_EQ(layer.MMap.StatusBlock(), (TAddrLen{0x1200, 118}));
    EXPECT_EQ(layer.NMap.NotepadBase(), 0x10000u);
    EXPECT_EQ(layer.IoMap.ModuleCount(), 1);
    EXPECT_EQ(layer.IoMap.Module(0).Address, 0x1300u);
    EXPECT_EQ(layer.DMap.BreakBuffer(), (TAddrLen{0x1700, 512}));
    EXPECT_FALSE(layer.ProgramMapValid); // an empty controller holds no program
    EXPECT_EQ(layer.ProgramCrc, 0);
    EXPECT_TRUE(layer.EepromEnabled);
    EXPECT_EQ(layer.NotepadSize, 0u);
    EXPECT_EQ(layer.OnlineStatus, 0u);
    char text[32];
    ASSERT_TRUE(layer.GetPLCver(text, sizeof text));
    EXPECT_STREQ(text, "SIM-D");
    // The layer now talks to the controller.
    tsstat status;
    EXPECT_TRUE(layer.GetSStat(status, *ctx));
    EXPECT_TRUE(layer.SetTimeDate({14, 5, 9}, {2009, 2, 3}, 2, *ctx));
}

// Compared with the default series D of the test above: series C turns on long addresses and memo
// tables, and versions 2.6 and 3.0 give advanced breaks but no online changes.
TEST_P(Ql380l1Sim, VersionsAndTheirFlags)
{
    SimControllerConfig config;
    config.letter = 'C';
    config.versionA = "2.6";
    config.versionB = "3.0";
    ASSERT_NO_FATAL_FAILURE(Configure(config));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, false));
    EXPECT_EQ(layer.SeriesLetter, 'C');
    // Each version digit takes one nibble: "2.6" becomes 0x26.
    EXPECT_EQ(layer.VersionA, 0x26);
    EXPECT_EQ(layer.VersionB, 0x30);
    EXPECT_TRUE(layer.AdvancedBreaks);
    EXPECT_FALSE(layer.OnlineChangesSupported);
    EXPECT_TRUE(layer.LongAddresses && layer.MemoTablesPresent);
}

TEST_P(Ql380l1Sim, NotepadSizeComesInKibibytes)
{
    SimControllerConfig config;
    config.databoxKiB = 32; // the reply 20 00
    ASSERT_NO_FATAL_FAILURE(Configure(config));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, false));
    // The reply is low byte first: 20 00 is 32, and 32 * 1024 = 32768.
    EXPECT_EQ(layer.NotepadSize, 32768u);
}

TEST_P(Ql380l1Sim, VariantWithoutNotepadQuestion)
{
    SimControllerConfig config;
    config.databoxKiB = 32;
    // The data box is as large as in the test above, so the size 0 comes from this system text
    // alone. Init still has to succeed.
    config.systemText = "SIM-1Q";
    ASSERT_NO_FATAL_FAILURE(Configure(config));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, false));
    EXPECT_EQ(layer.NotepadSize, 0u);
}

TEST_P(Ql380l1Sim, ProgramHeadChecksumAndTable)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    LoadProgram();
    ASSERT_TRUE(layer.Init(*ctx, false));
    EXPECT_TRUE(layer.ProgramMapValid);
    EXPECT_EQ(layer.ProgramCrc, 0x1234);
    EXPECT_EQ(layer.Head.Bytes[0], 0x11);
    // The head counts up from 0x11, so its sixteenth byte is 0x11 + 15 = 0x20. The record behind
    // it stays zero.
    EXPECT_EQ(layer.Head.Bytes[15], 0x20);
    EXPECT_EQ(layer.Head.Bytes[16], 0);
    EXPECT_EQ(layer.Table, (std::vector<std::uint16_t>{0, 10, 20, 0, 30}));
    // 15 lies between entry 1 (10) and entry 2 (20), so the index is 1.
    EXPECT_EQ(layer.GetTableIndex(15), 1);
    tpinfo info;
    ASSERT_TRUE(layer.getpinfo(info));
    EXPECT_EQ(info.CodeLength, 64);
    EXPECT_EQ(info.TableEntries, 5);
}

TEST_P(Ql380l1Sim, HeadLongerThanItsRecordIsCut)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The check value is computed with 200 in place, so the map is valid and only the length is
    // out of range. The 58 bytes taken are the 16 of the head and 42 of the code, all inside the
    // image.
    LoadProgram(200);
    ASSERT_TRUE(layer.Init(*ctx, false));
    // 58 bytes of the program from the head offset: the head, then the code up to its end marker.
    EXPECT_EQ(layer.Head.Bytes[0], 0x11);
    EXPECT_EQ(layer.Head.Bytes[15], 0x20);
    EXPECT_TRUE(layer.ProgramMapValid);
}

TEST_P(Ql380l1Sim, IdentifyOnlyAllowsNoDataServices)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, true));
    EXPECT_TRUE(layer.Initialised && layer.IdentifyOnly);
    EXPECT_EQ(layer.SeriesLetter, 0); // cleared again after identifying
    EXPECT_EQ(layer.MMap.ProgramMap().Address, 0u);
    // Recording is switched on before the refused read, so a message that did go out would leave a
    // record and break the count below.
    MonitorSetRecording(true);
    std::uint8_t b[4];
    EXPECT_FALSE(layer.Read(0x1000, 4, b, *ctx));
    EXPECT_EQ(ctx->Status, 33);
    MonitorSetRecording(false);
    EXPECT_EQ(MonitorGetRecordCount(), 0); // nothing was sent
}

TEST_P(Ql380l1SimInProcess, BusyMapReadMeansAnotherConnection)
{
    SimServer::Instance().InjectFault(SimFault{SimFault::Kind::Fail, 0x01, 21, 0, 1});
    ASSERT_NO_FATAL_FAILURE(Open());
    // A valid program is loaded so that the invalid map below can only come from the failed read,
    // not from an empty controller.
    LoadProgram();
    EXPECT_FALSE(layer.Init(*ctx, false));
    // The busy answer 21 is turned into 58, the code for a controller in use by another
    // connection.
    EXPECT_EQ(ctx->GetErrorCode(), 58);
    EXPECT_TRUE(layer.UsedByOtherConnection);
    EXPECT_FALSE(layer.Initialised || layer.LastCallOk || layer.ProgramMapValid);
    // The identification came before the map read and had succeeded. A later failure must withdraw
    // it too, along with its flags.
    EXPECT_EQ(layer.SeriesLetter, 0);
    EXPECT_FALSE(layer.AdvancedBreaks || layer.HasRelayTrace);
    const std::array<std::uint8_t, 68> zeroMap{};
    EXPECT_EQ(layer.MMap.Bytes, zeroMap);
    EXPECT_TRUE(layer.Table.empty());
}

TEST_P(Ql380l1Sim, ControllerRefusesAWriteToItsMaps)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, false));
    const std::uint8_t data[2] = {1, 2};
    EXPECT_FALSE(layer.Write(0x1000, 2, data, *ctx));
    // The write does reach the controller, which answers with the byte 04. That gives status 47
    // with the byte as reply code, unlike 33, where the layer itself refuses.
    EXPECT_EQ(ctx->Status, 47);
    EXPECT_EQ(ctx->ReplyCode, 0x04u);
}

TEST_P(Ql380l1Sim, ReadBackWhatWasWritten)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(layer.Init(*ctx, false));
    // 500 bytes are more than one message carries either way. The pattern repeats only after 256
    // bytes, so a block put at a wrong offset would show.
    std::vector<std::uint8_t> data(500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    int done = 0;
    ASSERT_TRUE(layer.WriteBlock(0x20000, 500, done, data.data(), *ctx));
    std::vector<std::uint8_t> back(500);
    ASSERT_TRUE(layer.ReadBlock(0x20000, 500, done, back.data(), *ctx));
    EXPECT_EQ(back, data);
}

TEST_P(Ql380l1Sim, EmptyHeadIsNotReadAndInitSucceeds)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The image still holds the bytes 0x11 to 0x20 at the head offset, so a zero head below proves
    // that they were not copied.
    LoadProgram(0, {0, 10});
    ASSERT_TRUE(layer.Init(*ctx, false)) << ctx->Status << " " << std::hex << ctx->Result;
    EXPECT_EQ(ctx->Status, 0);
    EXPECT_TRUE(layer.ProgramMapValid);
    EXPECT_EQ(layer.HeadReadLength(), 0);
    for (BYTE b : layer.Head.Bytes)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(layer.ProgramCrc, 0x1234);
    EXPECT_EQ(layer.Table, (std::vector<std::uint16_t>{0, 10}));
}

INSTANTIATE_TEST_SUITE_P(Transports, Ql380l1Sim, kEveryTransport, TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, Ql380l1SimInProcess, kInProcessTransports, TransportName);
