// Layer 1 initialisation with a program that has an empty head, on the batch and the single path.
#include "SimTestSupport.h"
#include "plccomm/TQl380l1.h"

#include "plccomm/CommMonitor.h"
#include "kvutils/Crc16.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"

#include <gtest/gtest.h>

using platform::commservers::SimController;
using platform::commservers::SimServer;

namespace {

// Makes HeadReadLength callable from the test and accepts any connection, so that Init gets past
// that check and on to the program map.
class HeadLayer : public TQl380l1 {
public:
    using TQl380l1::HeadReadLength;
    bool ValidateSystemConnection(const std::string&, TCommContext&) override { return true; }
};

enum class HeadPath { Batch, Single };

// Runs the same test with the server as created and with one wrapped in SingleMessageServer.
class Ql380l1Head : public SimServerTest<HeadPath> {
protected:
    void Open()
    {
        ctx = std::make_unique<TCommContext>();
        ASSERT_EQ(ctx->CreateServer(), S_OK);
        if (GetParam() == HeadPath::Single) {
            // The wrapper is built around the server the context already holds and then attached
            // in its place, so both paths end at the same simulated controller.
            auto single = platform::MakeComObject<SingleMessageServer>(ctx->Server);
            ctx->AttachServer(single.Get());
        }
        ASSERT_EQ(layer.RequestSemaphore(*ctx, 1000), 0);
        ctx->ChannelNotHeld = false;
    }
    // Map with a head length of 0, 64 bytes of code ending in the checksum 34 12, a table of two entries.
    static void LoadProgramWithoutHead()
    {
        // Bytes 0 to 41 are the map, 42 to 57 filler, 58 to 121 the code (58 + 64 = 122) and 122
        // to 125 the table of two 16-bit entries.
        std::vector<BYTE> image(126, 0);
        KvStoreBE16(&image[0], 42);
        KvStoreBE16(&image[2], 42);
        KvStoreBE16(&image[4], 0);
        KvStoreBE16(&image[6], 58);
        KvStoreBE16(&image[8], 64);
        KvStoreBE16(&image[26], 122);
        KvStoreBE16(&image[28], 4);
        // Covers bytes 0 to 39, so it must be computed after the map fields above are set;
        // changing one later would invalidate it.
        KvStoreBE16(&image[40], ComputeCrc16(image.data(), 40));
        for (int i = 0; i < 16; ++i)
            image[42 + static_cast<std::size_t>(i)] = static_cast<BYTE>(0x11 + i); // not a head: never read
        // Low byte first, unlike the big-endian map fields: 34 12 is expected back as 0x1234.
        image[120] = 0x34;
        image[121] = 0x12;
        KvStoreBE16(&image[122], 0);
        KvStoreBE16(&image[124], 10);
        SimServer::Instance().WithController([&](SimController* c) { ASSERT_TRUE(c->Poke(0x20000, image)); });
    }

    HeadLayer layer;
};

} // namespace

TEST_P(Ql380l1Head, EmptyHeadIsNotReadAndInitSucceeds)
{
    Open();
    LoadProgramWithoutHead();
    ASSERT_TRUE(layer.Init(*ctx, false)) << ctx->Status << " " << std::hex << ctx->Result;
    EXPECT_EQ(ctx->Status, 0);
    EXPECT_TRUE(layer.ProgramMapValid);
    EXPECT_EQ(layer.HeadReadLength(), 0);
    // The filler at offset 42 is nonzero, so a head read by mistake would show up here.
    for (BYTE b : layer.Head.Bytes)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(layer.ProgramCrc, 0x1234);
    EXPECT_EQ(layer.Table, (std::vector<std::uint16_t>{0, 10}));
}

INSTANTIATE_TEST_SUITE_P(Paths, Ql380l1Head, ::testing::Values(HeadPath::Batch, HeadPath::Single),
                         [](const auto& info) { return info.param == HeadPath::Batch ? "Batch" : "Single"; });
