// Layer 2 against a scripted server: the exact bytes of the slot messages, the multi-part reads'
// numbering, the bounded flash wait and the batch's per-message failures.
#include "support/FakePlcServer.h"
#include "support/HexBytes.h"
#include "support/AcceptingLayer.h"

#include "plccomm/CommMonitor.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

namespace {

// Drives the layer through ctx against a fake server that records the calls it gets and replies
// through a function the test installs. A test sets fake->answer, calls the layer, then compares
// the return value, the state in ctx and the recorded service, request and flag bytes with fixed
// values. SetUp puts the layer into its initialised state by hand, so no start-up traffic gets
// into fake->calls. Where a count or an index follows earlier traffic, the test clears that list
// first.
class Ql380l2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        MonitorRelease();
        fake = platform::MakeComObject<FakePlcServer>();
        ctx.AttachServer(fake.Get());
        ctx.ChannelNotHeld = false;
        // As after a full initialisation: debug map with a 512-byte break buffer.
        layer.Initialised = true;
        // Starts as true so that the batch test can see a failed flush turn it false.
        layer.LastCallOk = true;
        // Bytes 12 to 15 hold the break buffer's address and bytes 16 and 17 its size, high byte
        // first. Both come back in the break buffer test: 0x1700 in the request, 512 as the limit.
        KvStoreBE32(&layer.DMap.Bytes[12], 0x1700);
        KvStoreBE16(&layer.DMap.Bytes[16], 512);
    }
    platform::HeadlessWindowLayer windows;
    // Declared before ctx, and so destroyed after it: AttachServer gets only the plain pointer,
    // and the server has to outlive the context that uses it.
    platform::ComPtr<FakePlcServer> fake;
    TCommContext ctx;
    AcceptingLayer2 layer;
};

} // namespace

TEST_F(Ql380l2, ClrBrkSendsTheComplementLowByteFirst)
{
    layer.Initialised = false; // needs no initialisation
    struct Case {
        std::uint32_t mask;
        const char* bytes;
    } cases[] = {{0x00000100, "FF FE FF FF"}, {0x01000001, "FE FF FF FE"}, {0xFFFFFFFF, "00 00 00 00"}};
    for (const auto& c : cases) {
        fake->calls.clear();
        // Mask 0x00000100 has the complement 0xFFFFFEFF, which goes out low byte first as FF FE FF
        // FF. A mask with all bits set therefore sends four zero bytes.
        ASSERT_TRUE(layer.ClrBrk(c.mask, ctx));
        ASSERT_EQ(fake->calls.size(), 1u);
        EXPECT_EQ(fake->calls[0].service, 0x25);
        EXPECT_EQ(fake->calls[0].request, Hex(c.bytes)) << std::hex << c.mask;
    }
}

TEST_F(Ql380l2, SlotMessageSendsOnlyWhatTheControllerReads)
{
    tbrkcfg cfg;
    cfg.Flags = tbrkcfg::ENABLED | tbrkcfg::USE_CONTEXT;
    cfg.CodeAddress = 0x01020304;
    cfg.VarType = 3;
    cfg.Values[0] = {7, 8, 0x11223344, 0x55667788};
    cfg.Values[1] = {9, 10, 0x99AABBCC, 0xDDEEFF00};
    cfg.ContextDepth = 2;
    cfg.Context[0] = 0xA1A2A3A4;
    cfg.Context[1] = 0xB1B2B3B4;
    cfg.Context[2] = 0xC1C2C3C4; // beyond the depth: not sent
    // The context addresses start at byte 61 with four bytes each, so the 24 that fit end exactly
    // at 61 + 24 * 4 = 157. A depth of 25 would need 161.
    std::uint8_t m[157];
    ASSERT_TRUE(TQl380l2::EncodeBrk(5, cfg, m));
    EXPECT_EQ(m[0], 5);
    EXPECT_EQ(std::vector<BYTE>(m + 1, m + 3), Hex("00 21"));
    EXPECT_EQ(std::vector<BYTE>(m + 5, m + 9), Hex("01 02 03 04"));
    // Each value record takes ten bytes, the first at 37 and the second at 47: two single bytes,
    // then two 32-bit values high byte first. For type 3 the second value, here 0x55667788, goes
    // out as zeros.
    EXPECT_EQ(std::vector<BYTE>(m + 37, m + 47), Hex("07 08 11 22 33 44 00 00 00 00"));
    EXPECT_EQ(std::vector<BYTE>(m + 47, m + 57), Hex("09 0A 99 AA BB CC 00 00 00 00"));
    EXPECT_EQ(m[59], 2);
    EXPECT_EQ(std::vector<BYTE>(m + 61, m + 69), Hex("A1 A2 A3 A4 B1 B2 B3 B4"));
    EXPECT_EQ(std::vector<BYTE>(m + 69, m + 73), Hex("00 00 00 00"));
    // Types 14, 15 and 30 carry no comparison values.
    for (BYTE type : {14, 15, 30}) {
        cfg.VarType = type;
        ASSERT_TRUE(TQl380l2::EncodeBrk(5, cfg, m));
        EXPECT_EQ(std::vector<BYTE>(m + 39, m + 43), Hex("00 00 00 00")) << int(type);
        EXPECT_EQ(std::vector<BYTE>(m + 49, m + 53), Hex("00 00 00 00")) << int(type);
    }
    // A context deeper than the record holds is refused, as is a slot beyond 24.
    cfg.ContextDepth = 25;
    EXPECT_FALSE(TQl380l2::EncodeBrk(5, cfg, m));
    cfg.ContextDepth = 0;
    EXPECT_FALSE(TQl380l2::EncodeBrk(25, cfg, m));
    tbrkcfg deep;
    deep.ContextDepth = 30;
    // SetBrk has to refuse the depth before it talks to the server, which the empty call list
    // confirms; the EncodeBrk calls above take no context and send nothing.
    EXPECT_FALSE(layer.SetBrk(3, deep, ctx));
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(Ql380l2, MultiPartReadChecksThePartNumbers)
{
    struct Case {
        std::vector<const char*> parts;
        bool ok;
        int taken;
    } cases[] = {
        {{"80 01 02", "81 03", "02 04 05"}, true, 5},
        {{"80 01 02", "82 03"}, false, 0},      // part 1 answered as 2
        {{"01 01"}, false, 0},                  // part 0 answered as 1
        {{"00"}, true, 0},                      // an empty stream
    };
    for (const auto& c : cases) {
        std::size_t next = 0;
        // The function keeps references to next and c, so it must be replaced before any read made
        // after this pass of the loop. Once the parts run out it repeats the last one.
        fake->answer = [&](const FakeCall&, std::vector<BYTE>& reply) {
            reply = Hex(c.parts[std::min(next++, c.parts.size() - 1)]);
            return S_OK;
        };
        fake->calls.clear();
        std::vector<BYTE> buffer(64);
        int taken = -1;
        EXPECT_EQ(layer.ReadTrc(buffer.data(), 64, taken, ctx), c.ok) << c.parts[0];
        if (c.ok) {
            EXPECT_EQ(taken, c.taken);
            for (std::size_t i = 0; i < fake->calls.size(); ++i) {
                // Each request is a single byte, the number of the part wanted, counted from 0.
                EXPECT_EQ(fake->calls[i].request, std::vector<BYTE>{static_cast<BYTE>(i)});
                EXPECT_EQ(fake->calls[i].flags & 0x01, i ? 1 : 0); // later parts carry flag 0x01
            }
        }
    }
    // Parts that would overflow the buffer fail the read.
    fake->answer = [](const FakeCall&, std::vector<BYTE>& reply) {
        // The four data bytes already fill the buffer of four, while the 0x80 bit announces yet
        // another part.
        reply = Hex("80 01 02 03 04");
        return S_OK;
    };
    std::vector<BYTE> small(4);
    int taken = 0;
    EXPECT_FALSE(layer.readRBP(small.data(), 4, taken, ctx));
}

TEST_F(Ql380l2, StreamConversionStopsAtTheBytesTaken)
{
    // Two relay blocks, the second cut short: only whole headers are converted.
    std::vector<BYTE> s = Hex("08 00 00 02 AA BB FF 09 00 01");
    // The first block's 00 02 becomes 02 00, and its data bytes stay in order. The trailing 09 00
    // 01 is an incomplete header and must be left as it came.
    ConvertRelayStream(s.data(), static_cast<int>(s.size()));
    EXPECT_EQ(s, Hex("08 00 02 00 AA BB FF 09 00 01"));
    std::vector<BYTE> t = Hex("12 34 01 02 03 04 0A 00 00 01 EE FF");
    // Each field is swapped by its own width: the word 12 34, the double word 01 02 03 04 and the
    // word 00 01 are reversed, while 0A 00 and the data EE FF stay.
    ConvertTraceStream(t.data(), static_cast<int>(t.size()));
    EXPECT_EQ(t, Hex("34 12 04 03 02 01 0A 00 01 00 EE FF"));
}

TEST_F(Ql380l2, FlashThatStaysBusyEndsWithTimeout)
{
    // Keeps the test short, because the server below reports busy for as long as it is asked.
    layer.FlashBusyLimitMs = 20;
    fake->answer = [](const FakeCall& call, std::vector<BYTE>& reply) {
        if (call.service == 0x02)
            reply = {0x44};
        return S_OK;
    };
    const std::vector<BYTE> data(10, 1);
    EXPECT_FALSE(layer.putMemoTables(data.data(), 10, ctx));
    EXPECT_EQ(ctx.Status, commcode::Timeout);
    // More than three calls show that the status was asked for repeatedly before the limit ended
    // the wait, and not given up after the two tries allowed for a missing answer.
    EXPECT_GT(fake->calls.size(), 3u);
}

TEST_F(Ql380l2, FlashStatusValues)
{
    struct Case {
        BYTE status;
        // 0x22 counts as success just like 0x00, while 0x11 fails the write.
        bool ok;
    } cases[] = {{0x00, true}, {0x22, true}, {0x11, false}};
    for (const auto& c : cases) {
        fake->answer = [&](const FakeCall& call, std::vector<BYTE>& reply) {
            if (call.service == 0x02)
                reply = {c.status};
            return S_OK;
        };
        const std::vector<BYTE> data(10, 1);
        EXPECT_EQ(layer.putMemoTables(data.data(), 10, ctx), c.ok) << int(c.status);
    }
    // No answer at all: tried twice, then it fails.
    fake->answer = [](const FakeCall& call, std::vector<BYTE>&) {
        return call.service == 0x02 ? CommServerError(2) : S_OK;
    };
    fake->calls.clear();
    const std::vector<BYTE> data(10, 1);
    EXPECT_FALSE(layer.putMemoTables(data.data(), 10, ctx));
    // One call carries the ten bytes, and the two status queries without an answer make three.
    EXPECT_EQ(fake->calls.size(), 3u);
}

TEST_F(Ql380l2, BatchReportsTheFirstFailedMessage)
{
    fake->offerBatch = true;
    const HRESULT refused = CommServerError(19);
    fake->answer = [&](const FakeCall& call, std::vector<BYTE>&) {
        // The block address follows the first request byte, high byte first. Only the third block,
        // at 0x20000 + 460, is refused, so the error has to come from the middle of the batch.
        return KvLoadBE32(call.request.data() + 1) == 0x20000 + 2 * 230 ? refused : S_OK;
    };
    const std::vector<BYTE> data(230, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(layer.WriteMultiBlock(0x20000 + 230 * static_cast<std::uint32_t>(i), false, 230, data.data(), ctx));
    EXPECT_TRUE(fake->calls.empty()); // five blocks wait for the next one or the flush
    // The flush passes no data of its own. The blocks were accepted earlier with true, so their
    // failure can only be reported here.
    EXPECT_FALSE(layer.WriteMultiBlock(0, true, 0, nullptr, ctx));
    EXPECT_EQ(ctx.Status, commcode::ComError);
    EXPECT_EQ(ctx.Result, refused);
    EXPECT_FALSE(layer.LastCallOk);
}

TEST_F(Ql380l2, BreakBufferRequestIsBoundedByTheControllersBuffer)
{
    tabuol table;
    // Bits 0 and 1 stand for the two entries below, which ask for 400 + 200 = 600 bytes. That
    // exceeds the 512 from SetUp, so the request is refused before any call.
    table.Mask = 3;
    table.Entries[0] = {0x10000, 400};
    table.Entries[1] = {0x10400, 200};
    tbreakbuf buffer;
    EXPECT_FALSE(layer.getbreakbuf(buffer, layer.DebugCtrl, table, ctx));
    EXPECT_TRUE(fake->calls.empty());

    table.Entries[0].Length = 4;
    table.Entries[1].Length = 2;
    fake->answer = [](const FakeCall& call, std::vector<BYTE>& reply) {
        reply = Hex("00 18 01 23 45 67 0A 0B 0C 0D 0E 0F");
        // Gives the reply exactly the length the caller has room for, cutting it or filling it up
        // with zeros.
        reply.resize(static_cast<std::size_t>(call.capacity));
        return S_OK;
    };
    ASSERT_TRUE(layer.getbreakbuf(buffer, layer.DebugCtrl, table, ctx));
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].service, 0x82);
    // 0C is the length, 12 bytes: the 4 + 2 of the table and six more. The address 0x1700 follows
    // in four bytes, high byte first.
    EXPECT_EQ(fake->calls[0].request, Hex("0C 00 00 17 00"));
    EXPECT_FALSE(layer.UseDVariant);
    EXPECT_EQ(buffer.Word0, 0x0018);
    EXPECT_EQ(buffer.Word1, 0x0123);
}
