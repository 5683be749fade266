// Layer 1 against a scripted server: exact bytes, refusals, and the faults of a bad peer.
#include "support/FakePlcServer.h"
#include "support/HexBytes.h"
#include "support/AcceptingLayer.h"

#include "plccomm/CommMonitor.h"
#include "platform/commservers/CommServerCodes.h"
#include "kvutils/Crc16.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Calls the layer's services directly on a scripted server. The server logs each request in calls
// and takes its reply from the answer callback; claimed, throwOnCall and lockChannel stage
// particular faults.
class Ql380l1Fake : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = platform::MakeComObject<FakePlcServer>();
        ctx.AttachServer(server.Get());
        ctx.ChannelNotHeld = false;
        // Set by hand, because most of these tests call services without running Init.
        layer.Initialised = true;
        // The monitor is reached through free functions and is not part of the fixture, so it is
        // reset before each test. ThrowingServerIsAFailureWithCode30 depends on an exact record
        // count.
        MonitorRelease();
        MonitorSetFilter(0xFFFF);
    }
    // Declared before the layer, so it is built first and destroyed last. The boxes the layer
    // opens are collected here.
    platform::HeadlessWindowLayer windows;
    platform::ComPtr<FakePlcServer> server;
    TCommContext ctx;
    AcceptingLayer1 layer;
};

// A memory map that carries its own check value.
tmmap CheckedMemoryMap()
{
    tmmap m;
    // The record's first byte is its own length, with the two check bytes included.
    m.Bytes[0] = 68;
    std::memcpy(&m.Bytes[1], "SIM-D", 5);
    // The 32-bit address here and the 16-bit length behind it are what ProgramMap() returns as a
    // pair.
    KvStoreBE32(&m.Bytes[18], 0x20000);
    KvStoreBE16(&m.Bytes[22], 0xF000);
    // Must stay the last store: it covers the 66 bytes before it, so a field set later would make
    // the map fail its check.
    KvStoreBE16(&m.Bytes[66], ComputeCrc16(m.Bytes.data(), 66));
    return m;
}

} // namespace

TEST_F(Ql380l1Fake, SetTimeDateSendsTwoDigitYearFirst)
{
    ASSERT_TRUE(layer.SetTimeDate({14, 5, 9}, {2009, 2, 3}, 2, ctx));
    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].service, 0x08);
    // Year modulo 100, month, day, then hour, minute, second and the day number, one binary byte
    // each: 14 is sent as 0E.
    EXPECT_EQ(server->calls[0].request, Hex("09 02 03 0E 05 09 02"));
    EXPECT_EQ(server->calls[0].flags, 0x04); // the requester holds the channel
    ASSERT_TRUE(layer.SetTimeDate({23, 59, 58}, {1999, 12, 31}, 5, ctx));
    // 1999 leaves 99, which is 0x63; there is no offset for the century.
    EXPECT_EQ(server->calls[1].request, Hex("63 0C 1F 17 3B 3A 05"));
}

// SetCW expects no reply data, so an empty reply is success and reply bytes are the controller's
// refusal code. The code is read low byte first: 04 01 becomes 0x0104.
TEST_F(Ql380l1Fake, ShortReplyToAServiceWithoutReplyIsARefusal)
{
    struct Case {
        const char* reply;
        std::int32_t status;
        std::uint32_t replyCode;
    } cases[] = {
        {"", 0, 0},
        {"02", 47, 0x02},
        {"04 01", 47, 0x0104},
    };
    for (const auto& c : cases) {
        const auto bytes = Hex(c.reply);
        server->answer = [&](const FakeCall&, std::vector<BYTE>& reply) {
            reply = bytes;
            return S_OK;
        };
        EXPECT_EQ(layer.SetCW(0x80, ctx), c.status == 0) << c.reply;
        EXPECT_EQ(ctx.Status, c.status) << c.reply;
        EXPECT_EQ(ctx.ReplyCode, c.replyCode) << c.reply;
    }
}

TEST_F(Ql380l1Fake, StateWordIsBigEndian)
{
    server->answer = [](const FakeCall&, std::vector<BYTE>& reply) {
        reply = Hex("80 C1");
        return S_OK;
    };
    std::uint16_t sw = 0;
    ASSERT_TRUE(layer.GetSW(sw, ctx));
    // High byte first, the opposite of the refusal codes above: 80 C1 is 0x80C1.
    EXPECT_EQ(sw, 0x80C1);
    EXPECT_EQ(ctx.Status, 0);
}

// The flag is checked before the server is called, so the failure has its own code 3 and leaves no
// request behind.
TEST_F(Ql380l1Fake, LostCommunicationFailsWithoutSending)
{
    layer.SetCommunicationLostFlgToSet();
    std::uint16_t sw;
    EXPECT_FALSE(layer.GetSW(sw, ctx));
    EXPECT_EQ(ctx.GetErrorCode(), 3);
    EXPECT_TRUE(server->calls.empty());
}

// An exception from the server must not leave the layer. It becomes status 32 with code 30, and
// its text is shown in a box and recorded.
TEST_F(Ql380l1Fake, ThrowingServerIsAFailureWithCode30)
{
    MonitorSetRecording(true);
    server->throwOnCall = true;
    std::uint16_t sw;
    EXPECT_FALSE(layer.GetSW(sw, ctx));
    EXPECT_EQ(ctx.Status, 32);
    EXPECT_EQ(ctx.GetErrorCode(), 30);
    EXPECT_FALSE(layer.LastCallOk);
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "line driver fault");
    EXPECT_EQ(layer.ActivityCounter.load(), 0); // back after the box
    MonitorSetRecording(false);
    ASSERT_EQ(MonitorGetRecordCount(), 2); // the error text, then the message
    // Index 0 is the record with code 30 and index 1 the error text, so the indices run from the
    // newest record back.
    EXPECT_EQ(MonitorRecordHeader(MonitorGetRecord(0)).ErrorCode, 30);
    EXPECT_EQ(MonitorRecordHeader(MonitorGetRecord(1)).ErrorCode, kMonitorTextError);
}

TEST_F(Ql380l1Fake, ReplyLengthBeyondTheBufferIsRefused)
{
    // The server reports 400 bytes for a buffer of 8. The reported length must be checked before
    // it is used, or the layer would reach past the buffer.
    server->claimed = 400;
    std::uint8_t buffer[8] = {};
    EXPECT_FALSE(layer.Read(0x1000, 8, buffer, ctx));
    EXPECT_EQ(ctx.Status, 34);
}

// For a read of 8 bytes, one byte back is a refusal code (47), five bytes are a wrong length (34),
// and only the full eight count as data.
TEST_F(Ql380l1Fake, ShortReadIsNotData)
{
    struct Case {
        const char* reply;
        std::int32_t status;
    } cases[] = {{"01", 47}, {"01 02 03 04 05", 34}, {"01 02 03 04 05 06 07 08", 0}};
    for (const auto& c : cases) {
        const auto bytes = Hex(c.reply);
        server->answer = [&](const FakeCall&, std::vector<BYTE>& reply) {
            reply = bytes;
            return S_OK;
        };
        std::uint8_t buffer[8] = {};
        layer.Read(0x1000, 8, buffer, ctx);
        EXPECT_EQ(ctx.Status, c.status) << c.reply;
    }
}

TEST_F(Ql380l1Fake, BlocksAreSplitAtTheServiceLimits)
{
    server->answer = [](const FakeCall& call, std::vector<BYTE>& reply) {
        // Byte 0 of a read request is the wanted count, so the fake returns that many bytes. A
        // write gets an empty reply, which means success.
        if (call.service == 0x02)
            reply.assign(call.request[0], 0xAB);
        return S_OK;
    };
    std::vector<std::uint8_t> buffer(500);
    int done = 0;
    ASSERT_TRUE(layer.ReadBlock(0x20000, 500, done, buffer.data(), ctx));
    EXPECT_EQ(done, 500);
    // done still holds 500 from the read. The expected write addresses start at 0x20000 again, so
    // WriteBlock must not take the old value as an offset.
    ASSERT_TRUE(layer.WriteBlock(0x20000, 500, done, buffer.data(), ctx));
    std::vector<std::pair<int, std::uint32_t>> seen;
    // Both requests begin with a count byte and a four-byte address, so a write carries its size
    // minus 5 in data.
    for (const auto& c : server->calls)
        seen.emplace_back(c.service == 0x02 ? c.request[0] : static_cast<int>(c.request.size()) - 5,
                          KvLoadBE32(&c.request[1]));
    // Reads take up to 243 bytes and writes up to 235: 243 + 243 + 14 and 235 + 235 + 30 both make
    // 500. Each address moves on by what went before.
    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {243, 0x20000}, {243, 0x20000 + 243}, {14, 0x20000 + 486},
        {235, 0x20000}, {235, 0x20000 + 235}, {30, 0x20000 + 470}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Ql380l1Fake, BlockStopsAtTheFirstFailure)
{
    int n = 0;
    server->answer = [&](const FakeCall& call, std::vector<BYTE>& reply) {
        if (++n == 2)
            return CommServerError(2);
        reply.assign(call.request[0], 0);
        return S_OK;
    };
    std::vector<std::uint8_t> buffer(500);
    // Starts at -1 so that the 243 below is known to be set by the call. It counts the first block
    // only; the failed second block adds nothing.
    int done = -1;
    EXPECT_FALSE(layer.ReadBlock(0, 500, done, buffer.data(), ctx));
    EXPECT_EQ(done, 243);
    EXPECT_EQ(ctx.GetErrorCode(), 2);
}

TEST_F(Ql380l1Fake, IdentifyOnlyRefusesDataServices)
{
    layer.IdentifyOnly = true;
    // Nothing may be written here: the refusal comes before the server is called.
    std::uint8_t b[4];
    EXPECT_FALSE(layer.Read(0, 4, b, ctx));
    EXPECT_EQ(ctx.Status, 33);
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(Ql380l1Fake, MemoryMapCheck)
{
    const tmmap good = CheckedMemoryMap();
    tmmap m = good;
    // With false as the last argument, the map handed in is what gets checked.
    // BusyControllerOnTheMapMeansOtherConnection passes true and gets the server's answer.
    EXPECT_TRUE(layer.ReadMMap(m, ctx, false));
    EXPECT_EQ(m.ProgramMap(), (TAddrLen{0x20000, 0xF000}));
    EXPECT_EQ(m.SystemName(), "SIM-D");
    // One bit is changed in each byte in turn, the length byte and the two check bytes included,
    // so no position may escape the check.
    for (std::size_t i = 0; i < tmmap::Size; ++i) {
        m = good;
        m.Bytes[i] ^= 0x10;
        // Cleared so that the refusal of the previous byte does not carry over into this round.
        ctx.Status = 0;
        EXPECT_FALSE(layer.ReadMMap(m, ctx, false)) << "byte " << i;
        EXPECT_EQ(ctx.GetErrorCode(), 12) << "byte " << i;
    }
    // A length byte beyond the record must not drive the check past it.
    m = good;
    m.Bytes[0] = 200;
    ctx.Status = 0;
    EXPECT_FALSE(layer.ReadMMap(m, ctx, false));
    EXPECT_EQ(ctx.GetErrorCode(), 12);
}

TEST_F(Ql380l1Fake, BusyControllerOnTheMapMeansOtherConnection)
{
    server->answer = [](const FakeCall&, std::vector<BYTE>&) { return CommServerError(21); };
    tmmap m;
    // The server's code 21 comes out as 58 here, while other codes, such as 2 in
    // BlockStopsAtTheFirstFailure, are passed on unchanged.
    EXPECT_FALSE(layer.ReadMMap(m, ctx, true));
    EXPECT_EQ(ctx.GetErrorCode(), 58);
    EXPECT_FALSE(layer.LastCallOk);
}

TEST_F(Ql380l1Fake, ProgramMapThatFailsIsZeroed)
{
    tpmap p;
    KvStoreBE16(&p.Bytes[0], 42);
    KvStoreBE16(&p.Bytes[8], 100);
    // Both nibbles are non-zero, so clearing the high one really changes the byte, from A5 to 05.
    p.Bytes[12] = 0xA5;
    KvStoreBE16(&p.Bytes[40], ComputeCrc16(p.Bytes.data(), 40));
    bool valid = false;
    tpmap copy = p;
    layer.LastCallOk = true; // the result is that of the last message
    // Two results are kept apart: the return value is that of the message, while valid tells
    // whether the map passed its check. A map that fails still returns true.
    EXPECT_TRUE(layer.ReadPMap(copy, &valid, ctx, false, false));
    EXPECT_TRUE(valid);
    // Clearing the high nibble of byte 12 changes the bytes the check covers.
    copy = p;
    layer.LastCallOk = true;
    EXPECT_TRUE(layer.ReadPMap(copy, &valid, ctx, true, false));
    EXPECT_FALSE(valid);
    // Word() takes a byte offset: this is the 100 stored at byte 8, wiped because an invalid map
    // must not leave usable lengths behind.
    EXPECT_EQ(copy.Word(8), 0);
}

TEST_F(Ql380l1Fake, TableIndex)
{
    layer.Table = {0, 10, 20, 0, 30};
    // Zero entries are passed over: 29 belongs to entry 2, although entry 3 is 0 and the next
    // bound is entry 4. A value equal to an entry belongs to it. Values below the first used entry
    // or beyond the last one give -1.
    const std::pair<std::uint16_t, int> cases[] = {{15, 1}, {29, 2}, {5, -1}, {35, -1}, {10, 1}, {20, 2}};
    for (const auto& [value, index] : cases)
        EXPECT_EQ(layer.GetTableIndex(value), index) << value;
}

TEST_F(Ql380l1Fake, DescriptorOfAModuleBeyondTheCountIsNotRead)
{
    // The first word of the I/O map is the module count. With a count of 1 the only index is 0, so
    // index 1 is refused without a request.
    KvStoreBE16(&layer.IoMap.Bytes[0], 1);
    tdd d;
    EXPECT_FALSE(layer.getdd(1, d, ctx));
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(Ql380l1Fake, ChannelLockRetriesWhileAnotherActivityProgresses)
{
    int calls = 0;
    // Each lock attempt times out with code 2. RequestSemaphore compares the activity counter
    // across the attempt and tries again only if it moved, so a long transfer by someone else does
    // not end the wait.
    server->lockChannel = [&](bool, int) {
        ++calls;
        if (calls <= 3)
            layer.ActivityCounter.fetch_add(1); // a transfer block went through meanwhile
        return CommServerError(2);
    };
    layer.ActivityCounter = 5;
    EXPECT_EQ(layer.RequestSemaphore(ctx, 10), 2);
    EXPECT_EQ(calls, 4); // three retries, then the counter stood still
    EXPECT_EQ(ctx.ChannelLocked, 0);

    calls = 0;
    server->lockChannel = [&](bool, int) { return ++calls < 3 ? CommServerError(2) : S_OK; };
    // A negative counter means retry even though it does not move. Two timeouts pass here before
    // the third attempt gets the channel.
    layer.ActivityCounter = -1; // a box of the layer is open
    EXPECT_EQ(layer.RequestSemaphore(ctx, 10), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ctx.ChannelLocked, 1);
    EXPECT_EQ(layer.ActivityCounter.load(), 0);

    // Code 1 is the user's cancel: it returns 1 at once and marks the context, with no retry.
    server->lockChannel = [](bool, int) { return CommServerError(1); };
    EXPECT_EQ(layer.RequestSemaphore(ctx, 10), 1);
    EXPECT_EQ(ctx.Status, 29);
    EXPECT_TRUE(ctx.Cancelled);

    // A result that is neither a timeout nor a cancel gives -1, and the original HRESULT is kept
    // in the context.
    server->lockChannel = [](bool, int) { return E_FAIL; };
    EXPECT_EQ(layer.RequestSemaphore(ctx, 10), -1);
    EXPECT_EQ(ctx.Result, E_FAIL);
}

TEST_F(Ql380l1Fake, CancelOfTheChannelWait)
{
    // S_FALSE is a success code to the SUCCEEDED macro, so the layer has to compare with S_OK.
    // Otherwise a wait that was not cancelled would be reported as cancelled.
    server->cancelResult = S_FALSE;
    EXPECT_FALSE(layer.CancelRequestSemaphore(ctx));
    server->cancelResult = S_OK;
    EXPECT_TRUE(layer.CancelRequestSemaphore(ctx));
    EXPECT_TRUE(ctx.Cancelled);
}

// slots goes in as the room for each reply and comes back as the length received. A reply claiming
// 50 bytes for a slot of 2 is reported as length 0 with error 34 in its own result, while the
// batch as a whole still returns true.
TEST_F(Ql380l1Fake, BatchRepliesBeyondTheirSlotsAreRefused)
{
    server->offerBatch = true;
    server->claimed = 50;
    const std::uint8_t services[2] = {0x0A, 0x0A};
    const int sends[2] = {0, 0};
    int slots[2] = {2, 2};
    HRESULT results[2];
    std::uint8_t reply[4];
    // The reply buffer is shared by both messages, so its size is the sum of the slots, 2 + 2.
    int total = 4;
    ASSERT_TRUE(layer.Communicate2(0, 2, services, sends, nullptr, 0, slots, results, reply, &total, ctx));
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(results[0], CommServerError(34));
}

TEST_F(Ql380l1Fake, BatchWithoutTheBatchInterface)
{
    const std::uint8_t services[1] = {0x0A};
    const int sends[1] = {0};
    int slots[1] = {2};
    HRESULT results[1];
    std::uint8_t reply[2];
    int total = 2;
    // offerBatch is left off, so the server has no batch interface. The call must fail with a
    // message box and not use the missing interface.
    EXPECT_FALSE(layer.Communicate2(0, 1, services, sends, nullptr, 0, slots, results, reply, &total, ctx));
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "TQl380l1::Communicate2(): CHYBA - interface 'IConnectedPlc2' je NULL.");
}

// The reply: three lengths, a zero, then the texts.
std::vector<BYTE> IdentReply(const std::string& type, const std::string& second, const std::string& va,
                             const std::string& vb)
{
    // The fourth text has no length of its own and runs to the end of the reply. "CPM38C", "x",
    // "2.6" and "1.0" give 06 01 03 00 and 13 characters, 17 bytes in all.
    std::vector<BYTE> r = {static_cast<BYTE>(type.size()), static_cast<BYTE>(second.size()),
                           static_cast<BYTE>(va.size()), 0};
    for (const std::string* s : {&type, &second, &va, &vb})
        r.insert(r.end(), s->begin(), s->end());
    return r;
}

TEST_F(Ql380l1Fake, InitWithoutServer)
{
    // Fills the layer with series C and advanced breaks first, so the zeros expected below show
    // that Init cleared them.
    const auto previous = IdentReply("CPM38C", "x", "2.6", "1.0");
    layer.AnalyseIdent(previous.data(), static_cast<int>(previous.size()));
    TCommContext empty;
    EXPECT_FALSE(layer.Init(empty, false));
    EXPECT_EQ(empty.Status, 31);
    // SetUp had set this flag, so false is the work of the failed Init.
    EXPECT_FALSE(layer.Initialised);
    EXPECT_EQ(layer.SeriesLetter, 0) << "no controller identified";
    EXPECT_FALSE(layer.AdvancedBreaks);
}

TEST_F(Ql380l1Fake, FailedConnectRestoresLostCommunication)
{
    server->answer = [](const FakeCall&, std::vector<BYTE>&) { return CommServerError(2); };
    // With this flag set a plain service sends nothing. Init must still try to connect, and put
    // the flag back when that fails.
    layer.SetCommunicationLostFlgToSet();
    EXPECT_FALSE(layer.Init(ctx, false));
    EXPECT_TRUE(layer.CommunicationLost);
    EXPECT_EQ(server->calls.size(), 1u); // the connect was tried
}

// One identification reply and what it must yield. The flags stand in the order in which the test
// compares them.
struct IdentCase {
    const char* name;
    std::vector<BYTE> reply;
    char series;
    std::uint8_t versionA, versionB;
    bool relayTrace, a21b40, advancedBreaks, onlineChanges, memoTables;
};

class AnalyseIdentTest : public ::testing::TestWithParam<IdentCase> {};

TEST_P(AnalyseIdentTest, SeriesVersionsAndFlags)
{
    const auto& c = GetParam();
    AcceptingLayer1 layer;
    layer.AnalyseIdent(c.reply.data(), static_cast<int>(c.reply.size()));
    EXPECT_EQ(layer.SeriesLetter, c.series);
    EXPECT_EQ(layer.VersionA, c.versionA);
    EXPECT_EQ(layer.VersionB, c.versionB);
    EXPECT_EQ(layer.HasRelayTrace, c.relayTrace);
    EXPECT_EQ(layer.VersionA21OrB40, c.a21b40);
    EXPECT_EQ(layer.AdvancedBreaks, c.advancedBreaks);
    EXPECT_EQ(layer.OnlineChangesSupported, c.onlineChanges);
    EXPECT_EQ(layer.MemoTablesPresent, c.memoTables);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyseIdentTest,
    ::testing::Values(
        IdentCase{"v26", IdentReply("CPM38D", "x", "2.6", "1.0"), 'D', 0x26, 0x10, true, true, true, false, false},
        IdentCase{"v30", IdentReply("cpm38C", "x", "3.0", "1.0"), 'C', 0x30, 0x10, true, true, true, true, true},
        IdentCase{"v20b61", IdentReply("SIM380B", "", "2.0", "6.1"), 'B', 0x20, 0x61, true, true, false, false, true},
        IdentCase{"unknown", IdentReply("XY1234G", "x", "2.0", "3.0"), 0, 0x20, 0x30, false, false, false, false, false},
        IdentCase{"family1", IdentReply("OA12   G", "x", "2.0", "3.0"), 'G', 0x20, 0x30, false, false, false, false, true},
        IdentCase{"family2", IdentReply("OM1234C", "x", "2.0", "4.0"), 'C', 0x20, 0x40, false, true, false, false, true},
        // Lengths that point past the reply: the texts end with the reply.
        IdentCase{"hostile", {0xF0, 0xF0, 0xF0, 0, 'C', 'P', 'M'}, 0, 0, 0, false, false, false, false, false},
        IdentCase{"truncated", {3, 0, 3, 0, 'S', 'I', 'M', '2', '.'}, 0, 0, 0, false, false, false, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(AnalyseIdent, NoneClearsEverything)
{
    AcceptingLayer1 layer;
    const auto r = IdentReply("CPM38C", "x", "3.0", "6.1");
    layer.AnalyseIdent(r.data(), static_cast<int>(r.size()));
    // Proves that there is something to clear before the empty reply is analysed.
    ASSERT_TRUE(layer.LongAddresses);
    layer.AnalyseIdent(nullptr, 0);
    EXPECT_EQ(layer.SeriesLetter, 0);
    EXPECT_FALSE(layer.LongAddresses || layer.HasRelayTrace || layer.HasMaskCW || layer.VersionIs30);
}

// Identifying again keeps the previous identification while the controller is asked: another thread
// reading the flags meanwhile never sees them cleared. A refusal clears them afterwards.
TEST_F(Ql380l1Fake, IdentifyingAgainKeepsThePreviousIdentificationUntilTheAnswer)
{
    const auto previous = IdentReply("CPM38C", "x", "2.6", "1.0");
    layer.AnalyseIdent(previous.data(), static_cast<int>(previous.size()));
    struct Seen {
        BYTE service;
        char series;
        bool advancedBreaks, longAddresses;
    };
    std::vector<Seen> seen;
    // The callback runs while Init waits for the server, so it sees the flags exactly as another
    // thread would at that moment.
    server->answer = [&](const FakeCall& call, std::vector<BYTE>&) {
        seen.push_back({call.service, layer.SeriesLetter, layer.AdvancedBreaks, layer.LongAddresses});
        // The identification is refused.
        return call.service == platform::commservers::svc::Ident ? CommServerError(2) : S_OK;
    };
    EXPECT_FALSE(layer.Init(ctx, false));
    // The connect succeeds and the identification is refused, so Init must stop there and send
    // nothing more.
    ASSERT_EQ(seen.size(), 2u) << "connect, then identification";
    for (const Seen& s : seen) {
        EXPECT_EQ(s.series, 'C') << int{s.service};
        EXPECT_TRUE(s.advancedBreaks && s.longAddresses) << int{s.service};
    }
    EXPECT_EQ(layer.SeriesLetter, 0);
    EXPECT_FALSE(layer.AdvancedBreaks || layer.LongAddresses);
}
