// Layer 2 against the simulated controller through each transport: in-process with and without the
// batch interface, and through the line servers; every path must give the same results.
#include "SimTestSupport.h"
#include "support/AcceptingLayer.h"
#include "support/HexBytes.h"

#include "plccomm/CommMonitor.h"
#include "kvutils/Crc16.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "RunnableProgram.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"

#include <gtest/gtest.h>

using platform::commservers::SimController;
using platform::commservers::SimControllerConfig;
using platform::commservers::SimServer;
namespace simaddr = platform::commservers::simaddr;

namespace {

// Waits of a few milliseconds, bounded at two seconds.
class Layer : public AcceptingLayer2 {
public:
    Layer()
    {
        // The limits are long compared with the 1 ms polls, so a slow machine does not fail a
        // wait, while a completion that never comes still ends the test.
        EepromTickMs = EepromPollMs = StatusPollMs = 1;
        EepromLimitMs = StatusRecoverLimitMs = FlashBusyLimitMs = OnlineChangesLimitMs = 2000;
    }
};

// A program image of n bytes: a valid program map whose word 38 names n, then a counting pattern.
std::vector<BYTE> ProgramImage(std::size_t n)
{
    // n must be at least 58, the end of map and head, and must fit 16 bits, since both n and n -
    // 58 are stored as words.
    std::vector<BYTE> image(n);
    // The pattern repeats every 256 bytes, not every 230, so neighbouring download blocks differ
    // and a swapped or misplaced one shows.
    for (std::size_t i = 42; i < n; ++i)
        image[i] = static_cast<BYTE>(i * 7 + 3);
    std::fill_n(image.begin(), 42, 0);
    KvStoreBE16(&image[0], 42);
    KvStoreBE16(&image[2], 42);
    KvStoreBE16(&image[4], 16); // head
    KvStoreBE16(&image[6], 58);
    KvStoreBE16(&image[8], static_cast<std::uint16_t>(n - 58));
    // Series with memo tables read this word as the memo-table length; the others do not use it
    // that way. Tests that change it must store a new check value as well.
    KvStoreBE16(&image[38], static_cast<std::uint16_t>(n));
    KvStoreBE16(&image[40], ComputeCrc16(image.data(), 40));
    return image;
}

// The layer initialised on a recorded channel, its messages and progress so far forgotten.
class Ql380l2Sim : public SimTransportTest {
protected:
    void Open(const SimControllerConfig& config = {})
    {
        ASSERT_EQ(SimServer::Instance().CreateController(0, config), S_OK);
        ASSERT_NO_FATAL_FAILURE(OpenChannel(layer, owner, true));
        // For this layer true means a forced start with empty selection tables. In layer 1 the
        // same argument means identify only.
        ASSERT_TRUE(layer.Init(*ctx, true)) << ctx->Status << " " << std::hex << ctx->Result;
        recorder->Clear();
        ProgressSeen();
    }
    // Reads the controller's memory directly, past layer and channel, so a check does not depend
    // on the read services and adds nothing to the recorder.
    static std::vector<BYTE> Peek(std::uint32_t address, std::uint32_t count)
    {
        std::vector<BYTE> out;
        SimServer::Instance().WithController([&](SimController* c) { c->Peek(address, count, out); });
        return out;
    }
    static void Poke(std::uint32_t address, const std::vector<BYTE>& bytes)
    {
        SimServer::Instance().WithController([&](SimController* c) { ASSERT_TRUE(c->Poke(address, bytes)); });
    }
    // A program the simulator can run, for the tests that set RUN.
    static void LoadRunnableProgram()
    {
        const std::vector<BYTE> wire = RunnableProgramWire();
        ASSERT_FALSE(wire.empty());
        Poke(simaddr::Program, wire);
    }
    std::vector<std::pair<WPARAM, LPARAM>> ProgressSeen()
    {
        // Progress messages are posted, so they must be delivered before they can be found in the
        // list.
        windows.DeliverPosted();
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& d : windows.Deliveries())
            if (d.msg == WM_KV_PROGRESS)
                out.emplace_back(d.wParam, d.lParam);
        // Emptied so that each call returns only the progress since the previous one. In each pair
        // the total comes first, then the bytes done.
        windows.ClearDeliveries();
        return out;
    }

    // Open hands this window to the channel as owner, and the progress messages arrive here.
    HWND owner = windows.AddForm("progress");
    Layer layer;
};

} // namespace

TEST_P(Ql380l2Sim, SecondLevelInitRestoresTheCachedState)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(layer.RelayBreakBuf.size(), simaddr::RelayBreakBufSize);
    EXPECT_EQ(layer.TraceBuf.size(), simaddr::TraceBufSize);
    // Only the layer's cached tables are changed here; the controller still has the empty ones.
    // The Init below, which is not forced, has to write them back.
    layer.SelR.Mask = 1;
    layer.SelR.Entries[0] = {0x10000, 4};
    layer.SelD.Mask = 3;
    layer.SelD.Entries[1] = {0x10004, 2};
    ASSERT_TRUE(layer.Init(*ctx, false));
    // Store gives the table in the controller's own layout, which is what the memory is compared
    // with.
    std::uint8_t expected[tabuol::Size];
    layer.SelR.Store(expected);
    EXPECT_EQ(Peek(simaddr::SelR, tabuol::Size), std::vector<BYTE>(expected, expected + tabuol::Size));
    layer.SelD.Store(expected);
    EXPECT_EQ(Peek(simaddr::SelD, tabuol::Size), std::vector<BYTE>(expected, expected + tabuol::Size));
    // Forced, the tables start empty again.
    ASSERT_TRUE(layer.Init(*ctx, true));
    EXPECT_EQ(layer.SelR.Mask, 0);
    EXPECT_EQ(Peek(simaddr::SelR, 2), Hex("00 00"));
}

TEST_P(Ql380l2Sim, DownloadGoesInBlocksWithProgressAndUploadsBack)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<BYTE> image = ProgramImage(1000);
    ASSERT_TRUE(layer.putProg(image, {}, nullptr, *ctx)) << ctx->Status << " " << std::hex << ctx->Result;
    // 1000 bytes split into blocks of at most 230: 4 * 230 = 920, with 80 left over.
    EXPECT_EQ(recorder->WriteSizes(), (std::vector<int>{230, 230, 230, 230, 80}));
    const std::vector<std::pair<WPARAM, LPARAM>> progress{{1000, 230}, {1000, 460}, {1000, 690}, {1000, 920},
                                                          {1000, 1000}};
    EXPECT_EQ(ProgressSeen(), progress);
    EXPECT_EQ(Peek(simaddr::Program, 1000), image);
    EXPECT_TRUE(layer.ProgramMapValid);

    std::vector<BYTE> back(1000);
    int length = 0;
    std::vector<BYTE> memo;
    // The return value is the number of program bytes, and 0 means failure. length is set in both
    // cases.
    ASSERT_EQ(layer.getProg(back.data(), static_cast<int>(back.size()), length, memo, *ctx), 1000);
    EXPECT_EQ(back, image);
    EXPECT_TRUE(memo.empty());
    EXPECT_EQ(ProgressSeen(), progress);
    // A buffer too small for the program is refused before anything is read.
    recorder->Clear();
    // One byte short. The needed length comes from the program map the layer already holds, so the
    // caller learns it without a message being sent.
    EXPECT_EQ(layer.getProg(back.data(), 999, length, memo, *ctx), 0);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(ctx->GetErrorCode(), 42);
    EXPECT_TRUE(recorder->messages.empty());
}

TEST_P(Ql380l2Sim, SixBlocksTakeTwoBatchesOrSixMessages)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<BYTE> image = ProgramImage(6 * 230);
    ASSERT_TRUE(layer.lomeplc(image, {}, nullptr, *ctx));
    // The program map is read again after the blocks.
    const int mapRead = 1;
    // calls counts calls to the server, not messages. The six blocks take two batch calls or six
    // single ones, and the map read adds one: 3 or 7.
    EXPECT_EQ(recorder->calls, (GetParam() == SimTransport::InProcessSingleMessages ? 6 : 2) + mapRead);
    EXPECT_EQ(Peek(simaddr::Program, 6 * 230), image);
}

TEST_P(Ql380l2Sim, MemoTablesGoWithTheProgramOnSeriesWithMemoTables)
{
    SimControllerConfig config;
    // Series B has a memo-table space, unlike the default series D.
    config.letter = 'B';
    ASSERT_NO_FATAL_FAILURE(Open(config));
    ASSERT_TRUE(layer.MemoTablesPresent);
    std::vector<BYTE> image = ProgramImage(500);
    KvStoreBE16(&image[38], 300); // memo-table length
    // Byte 38 lies inside the checked range, so the check value has to follow the change.
    KvStoreBE16(&image[40], ComputeCrc16(image.data(), 40));
    std::vector<BYTE> memo(300);
    for (std::size_t i = 0; i < memo.size(); ++i)
        memo[i] = static_cast<BYTE>(0xA0 ^ i);
    ASSERT_TRUE(layer.putProg(image, memo, nullptr, *ctx)) << ctx->Status;
    const auto progress = ProgressSeen();
    ASSERT_FALSE(progress.empty());
    // The total spans both parts, 500 of image and 300 of memo tables, so the progress does not
    // start again for the second part.
    EXPECT_EQ(progress.back(), (std::pair<WPARAM, LPARAM>{800, 800}));
    EXPECT_EQ(Peek(simaddr::MemoTables, 300), memo);

    std::vector<BYTE> back(500);
    int length = 0;
    std::vector<BYTE> memoBack;
    // Only the program's 500 bytes are counted in the result. The memo tables come back in a
    // vector that starts empty and is sized by the call.
    ASSERT_EQ(layer.getProg(back.data(), 500, length, memoBack, *ctx), 500);
    EXPECT_EQ(back, image);
    EXPECT_EQ(memoBack, memo);
}

TEST_P(Ql380l2Sim, OnlineChangeTooLongFailsBeforeWriting)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<BYTE> image(0xF001, 0);
    const std::vector<BYTE> change{1, 2, 3};
    // The structure holds only a pointer to the change bytes, so the vector must live until the
    // call returns.
    KvOnlineChangesData online{change.data(), 3, true};
    EXPECT_FALSE(layer.lomeplc(image, {}, &online, *ctx));
    EXPECT_EQ(ctx->Status, commcode::CodeTooLong);
    // The length is checked before the first block. A failure halfway would leave the controller
    // with part of a change.
    EXPECT_TRUE(recorder->WriteSizes().empty());
    // A change block beyond the change buffer: 73.
    const std::vector<BYTE> big(0x4000, 0);
    KvOnlineChangesData tooBig{big.data(), static_cast<std::uint32_t>(big.size()), true};
    EXPECT_FALSE(layer.lomeplc(ProgramImage(100), {}, &tooBig, *ctx));
    EXPECT_EQ(ctx->Status, commcode::ChangeBufferTooLong);
    // The recorder was not cleared in between, so this covers both refused attempts.
    EXPECT_TRUE(recorder->WriteSizes().empty());
}

TEST_P(Ql380l2Sim, OnlineChangeWithoutMemoTablesSendsTheShortBlock)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<BYTE> image = ProgramImage(100);
    // Zero means no memo tables go with this image.
    KvStoreBE16(&image[38], 0);
    KvStoreBE16(&image[40], ComputeCrc16(image.data(), 40));
    const std::vector<BYTE> change = Hex("DE AD BE EF 01");
    KvOnlineChangesData online{change.data(), static_cast<std::uint32_t>(change.size()), true};
    ASSERT_TRUE(layer.lomeplc(image, {}, &online, *ctx)) << ctx->Status;
    // A four-byte header, 00 02 00 00, comes before the five change bytes.
    EXPECT_EQ(Peek(simaddr::ChangeBuffer, 9), Hex("00 02 00 00 DE AD BE EF 01"));
    EXPECT_EQ(Peek(simaddr::OnlineCode, 100), image);
    const auto progress = ProgressSeen();
    ASSERT_FALSE(progress.empty());
    // 100 bytes of image, 4 of header and 5 of change make 109.
    EXPECT_EQ(progress.back(), (std::pair<WPARAM, LPARAM>{109, 109}));
}

// Fault: word 19 of an image without a table space (series D) is the image length; taken as the
// memo-table length, it refused the online change (E_INVALIDARG) and the download with memo tables.
TEST_P(Ql380l2Sim, Word19IsNoMemoTableLengthWithoutATableSpace)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_FALSE(layer.MemoTablesPresent);
    const std::vector<BYTE> image = ProgramImage(100); // word 19: the image length
    const std::vector<BYTE> change = Hex("0A 0B 0C");
    KvOnlineChangesData online{change.data(), static_cast<std::uint32_t>(change.size()), true};
    ASSERT_TRUE(layer.putProg(image, {}, &online, *ctx)) << ctx->Status << " " << std::hex << ctx->Result;
    // The change block is the short form again, although word 19 is not zero. Only the series
    // decides whether the word counts as a memo-table length.
    EXPECT_EQ(Peek(simaddr::ChangeBuffer, 7), Hex("00 02 00 00 0A 0B 0C"));
    EXPECT_EQ(Peek(simaddr::OnlineCode, 100), image);
    auto progress = ProgressSeen();
    ASSERT_FALSE(progress.empty());
    // 100 bytes of image plus 4 of header and 3 of change make 107.
    EXPECT_EQ(progress.back(), (std::pair<WPARAM, LPARAM>{107, 107}));

    // Memo tables handed to a series without them are not sent: only the image goes.
    recorder->Clear();
    const std::vector<BYTE> memo(50, 0x77);
    ASSERT_TRUE(layer.putProg(image, memo, nullptr, *ctx)) << ctx->Status << " " << std::hex << ctx->Result;
    // A single block of 100: the 50 memo bytes appear neither in the writes nor in the total
    // below.
    EXPECT_EQ(recorder->WriteSizes(), std::vector<int>{100});
    EXPECT_EQ(Peek(simaddr::Program, 100), image);
    progress = ProgressSeen();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<WPARAM, LPARAM>{100, 100}));
}

TEST_P(Ql380l2Sim, MemoTablesThroughTheFlash)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<BYTE> memo(500);
    for (std::size_t i = 42; i < memo.size(); ++i)
        memo[i] = static_cast<BYTE>(i);
    // Laid out like the linker's: the header size little-endian, the fields behind it big-endian.
    memo[0] = 42;
    memo[1] = 0;
    // The last part starts at 300 and is 200 long, which gives the total of 500 that getMemoTables
    // reports below.
    KvStoreBE16(&memo[26], 300);
    KvStoreBE16(&memo[28], 200);
    KvStoreBE16(&memo[40], ComputeCrc16(memo.data(), 40));
    ASSERT_TRUE(layer.putMemoTables(memo.data(), 500, *ctx)) << ctx->Status;
    // Three blocks, each followed by polling the status byte through its two busy reads.
    EXPECT_EQ(std::count_if(recorder->messages.begin(), recorder->messages.end(),
                            [](const auto& m) { return m.service == 0x22; }),
              3);
    // Each block needs at least three one-byte reads of the status, two that find it busy and one
    // that finds it ready, so three blocks need nine.
    EXPECT_GE(std::count_if(recorder->messages.begin(), recorder->messages.end(),
                            [](const auto& m) { return m.service == 0x02 && m.send[0] == 1; }),
              9);

    std::vector<BYTE> back(500);
    // length goes in as the room in the buffer and comes back as the size needed. With 100 the
    // call fails but sets 500, and the second call uses that value.
    int length = 100;
    EXPECT_FALSE(layer.getMemoTables(back.data(), length, *ctx));
    EXPECT_EQ(length, 500);
    ASSERT_TRUE(layer.getMemoTables(back.data(), length, *ctx));
    EXPECT_EQ(back, memo);

    // The header size in the other byte order is no header of memo tables.
    std::vector<BYTE> swapped = memo;
    KvStoreBE16(&swapped[0], 42);
    // The check value is made right again, so the byte order is the only thing wrong with this
    // header.
    KvStoreBE16(&swapped[40], ComputeCrc16(swapped.data(), 40));
    // Writing does not judge the header; the wrong byte order is noticed only when the tables are
    // read back.
    ASSERT_TRUE(layer.putMemoTables(swapped.data(), 500, *ctx)) << ctx->Status;
    length = 500;
    EXPECT_FALSE(layer.getMemoTables(back.data(), length, *ctx));

    SimServer::Instance().WithController([](SimController* c) { c->InjectFlashFault(); });
    EXPECT_FALSE(layer.putMemoTables(memo.data(), 100, *ctx));
}

TEST_P(Ql380l2Sim, EepromProgrammingCompletes)
{
    // Both series run in one test, each with its own controller through Open.
    for (char letter : {'D', 'A'}) {
        SCOPED_TRACE(letter);
        SimControllerConfig config;
        config.letter = letter;
        ASSERT_NO_FATAL_FAILURE(Open(config));
        ASSERT_TRUE(layer.putProg(ProgramImage(300), {}, nullptr, *ctx));
        ASSERT_TRUE(layer.progEeprom(*ctx)) << ctx->Status;
        std::vector<BYTE> eeprom;
        SimServer::Instance().WithController([&](SimController* c) {
            eeprom.assign(c->Eeprom().begin(), c->Eeprom().begin() + 300);
        });
        EXPECT_EQ(eeprom, ProgramImage(300));
        const auto progress = ProgressSeen();
        ASSERT_GE(progress.size(), 2u);
        // The last message must have done equal to total, whatever steps came before it.
        EXPECT_EQ(progress.back().first, static_cast<WPARAM>(progress.back().second));
        // The next command word written from the copy does not ask for the programming again.
        EXPECT_EQ(layer.GetCommandWord() & 0x0100, 0);
        std::uint16_t cw = layer.GetCommandWord();
        ASSERT_TRUE(layer.setCW(cw, false, *ctx));
        tsstat status;
        // The status must be readable at once: had the write above asked for programming again,
        // the controller would be busy.
        ASSERT_TRUE(layer.getSStat(status, *ctx)) << "not busy";
        EXPECT_EQ(status.CommandWord() & 0x0100, 0);

        SimServer::Instance().WithController([](SimController* c) { c->InjectEepromFault(); });
        EXPECT_FALSE(layer.progEeprom(*ctx));
        // Lets go of this round's context before the next Open sets up another controller and
        // channel.
        ctx.reset();
    }
}

TEST_P(Ql380l2Sim, SelectionTableIsSentOnlyWhenChanged)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    tabuol table;
    table.Mask = 1;
    table.Entries[0] = {0x10010, 8};
    // Either letter case selects table R: the lower-case call fills SelR, and the upper-case call
    // below finds it unchanged.
    ASSERT_TRUE(layer.writeControl('r', table, *ctx));
    EXPECT_EQ(layer.SelR, table);
    EXPECT_EQ(recorder->messages.size(), 1u);
    std::uint8_t expected[tabuol::Size];
    table.Store(expected);
    EXPECT_EQ(Peek(simaddr::SelR, tabuol::Size), std::vector<BYTE>(expected, expected + tabuol::Size));
    recorder->Clear();
    ASSERT_TRUE(layer.writeControl('R', table, *ctx));
    EXPECT_TRUE(recorder->messages.empty());
    // The cache itself always counts as changed.
    ASSERT_TRUE(layer.writeControl('R', layer.SelR, *ctx));
    EXPECT_EQ(recorder->messages.size(), 1u);
    EXPECT_FALSE(layer.writeControl('X', table, *ctx));
}

TEST_P(Ql380l2Sim, MaskedCommandWordChangesOnlyItsBits)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    LoadRunnableProgram();
    std::uint16_t cw = 0x0086;
    ASSERT_TRUE(layer.setCW(cw, false, *ctx));
    ASSERT_TRUE(layer.waitForRun(*ctx));
    // The first word is an AND mask and the second is ORed in: 0x0086 & 0xFFFD = 0x0084, and with
    // 0x0010 it becomes 0x0094. The explicit types pick this overload over the one taking a word
    // and a bool.
    ASSERT_TRUE(layer.setCW(std::uint16_t{0xFFFD}, std::uint16_t{0x0010}, *ctx));
    std::uint16_t controller = 0;
    SimServer::Instance().WithController([&](SimController* c) { controller = c->CommandWord(); });
    // The controller's word and the layer's copy are both checked, since later masked changes
    // start from the copy.
    EXPECT_EQ(controller, 0x0094);
    EXPECT_EQ(layer.GetCommandWord(), 0x0094);
    ASSERT_TRUE(layer.resetAllBreaks(*ctx));
    // Only bit 0x0004 is dropped, 0x0094 to 0x0090, so the controller keeps running.
    EXPECT_EQ(layer.GetCommandWord(), 0x0090);
    cw = 0;
    ASSERT_TRUE(layer.setCW(cw, false, *ctx));
    EXPECT_TRUE(layer.waitForHalt(*ctx));
}

TEST_P(Ql380l2Sim, TraceBufferConvertsTheUsedEntries)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<BYTE> raw(240, 0x5A);
    // 48 bytes used, less the 16 of the header, leave 32 bytes or 16 entries.
    raw[0] = 48; // bytes used, header included
    raw[1] = 0x08;
    // All 112 entries are filled, also those beyond the used count, so the zeros expected below
    // show that the unused ones were left out.
    for (int i = 0; i < 112; ++i)
        KvStoreBE16(&raw[16 + 2 * static_cast<std::size_t>(i)], static_cast<std::uint16_t>(0x100 + i));
    Poke(simaddr::TraceBuf, raw);
    ttracebuf trace;
    tcwd control;
    control.Control() = 56 << 2;
    ASSERT_TRUE(layer.gettracebuf(trace, control, *ctx));
    EXPECT_EQ(trace.Word0, 0x3008);
    EXPECT_EQ(trace.Count, 16);
    for (int i = 0; i < 112; ++i)
        EXPECT_EQ(trace.Entries[static_cast<std::size_t>(i)], i < 16 ? 0x100 + i : 0) << i;
    // A used count beyond the record converts no more than it holds.
    raw[0] = 0xFF;
    Poke(simaddr::TraceBuf, raw);
    ASSERT_TRUE(layer.gettracebuf(trace, control, *ctx));
    // 0xFF would mean (255 - 16) / 2 = 119 entries. The record holds 112, and the count must stop
    // there or the conversion would run past both arrays.
    EXPECT_EQ(trace.Count, 112);
}

TEST_P(Ql380l2Sim, SlotBreakWithoutContinueLeavesTheMask)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    LoadRunnableProgram();
    std::uint16_t cw = 0x0080;
    ASSERT_TRUE(layer.setCW(cw, false, *ctx));
    tbrkcfg once;
    // Without STAYS_LAID the break is good for one hit. The copy below adds the flag and survives
    // its hit.
    once.Flags = tbrkcfg::ENABLED;
    once.CodeAddress = 0x20;
    tbrkcfg stays = once;
    stays.Flags |= tbrkcfg::STAYS_LAID;
    ASSERT_TRUE(layer.setRelayBreak(10, once, *ctx));
    ASSERT_TRUE(layer.setRelayBreak(12, stays, *ctx));
    ASSERT_TRUE(layer.setRelayBreak(24, stays, *ctx));
    EXPECT_EQ(layer.BreakSetMask, (1u << 10) | (1u << 12) | (1u << 24));
    // The caller gives an address within the code; the layer keeps it with the program's code
    // offset added.
    EXPECT_EQ(layer.BreakCfg[10].CodeAddress, 0x20u + layer.PMap.CodeOffset());
    const std::vector<BYTE> records = Hex("60 01 00 00 00");
    bool raised = false;
    // All three slots are hit before anything is read. Slot 24 also carries a trace header, a word
    // and a 32-bit value.
    SimServer::Instance().WithController([&](SimController* c) {
        raised = c->RaiseSlotBreak(10, records) && c->RaiseSlotBreak(12, records) &&
                 c->RaiseSlotBreak(24, records, 0x1234, 0x56789ABC);
    });
    ASSERT_TRUE(raised);
    ASSERT_TRUE(layer.readRelayBreakBuff(*ctx)) << ctx->Status;
    // Reading slot 10 removes its bit, because it does not stay laid. Slot 12 was hit as well and
    // keeps its bit.
    EXPECT_EQ(layer.BreakSetMask, (1u << 12) | (1u << 24));
    EXPECT_TRUE(layer.BreakBufs[10].HasValidBreak());
    EXPECT_TRUE(layer.BreakBufs[12].HasValidBreak());
    EXPECT_FALSE(layer.BreakBufs[11].HasValidBreak());
    EXPECT_EQ(layer.BreakBufs[10].GetLength(), records.size());
    EXPECT_EQ(layer.getRelayBreakBuff(10), &layer.BreakBufs[10]);

    ASSERT_TRUE(layer.readTraceBreakBuff(*ctx)) << ctx->Status;
    // The trace break is found in slot 24, apart from the relay slots 10 and 12 read above.
    ASSERT_EQ(layer.getTraceBreakBuff(), &layer.BreakBufs[24]);
    EXPECT_EQ(layer.BreakBufs[24].GetTraceHeaderWord(), 0x1234);
    EXPECT_EQ(layer.BreakBufs[24].GetTraceHeaderValue(), 0x56789ABCu);
    EXPECT_EQ(layer.BreakSetMask, (1u << 12) | (1u << 24)); // it continues

    // Takes a mask of slots, not a slot number.
    ASSERT_TRUE(layer.clearRelayBreak(1u << 12, *ctx));
    EXPECT_EQ(layer.BreakSetMask, 1u << 24);
    std::uint32_t laid = 0;
    SimServer::Instance().WithController([&](SimController* c) { laid = c->LaidSlotMask(); });
    // The controller must agree with the layer's mask: slot 10 went with its hit and slot 12 with
    // the clear, so only slot 24 is still laid.
    EXPECT_EQ(laid, 1u << 24);
}

TEST_P(Ql380l2Sim, RelayStreamInThreeParts)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Three blocks of 200 bytes of records: 3 * 205 bytes, more than two parts hold.
    std::vector<BYTE> stream;
    for (int b = 0; b < 3; ++b) {
        // The record length stands high byte first, 00 C8 for 200. With the 4 header bytes and the
        // closing FF a block is 205 bytes.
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
    EXPECT_EQ(firsts, Hex("00 01 02"));
    for (int b = 0; b < 3; ++b) {
        const BYTE* block = buffer.data() + 205 * b;
        EXPECT_EQ(block[0], 0x08 | b);
        // The controller sent the high byte first; the layer swaps the two bytes inside the
        // caller's buffer.
        EXPECT_EQ(block[2] | block[3] << 8, 200); // length now in memory order
        EXPECT_EQ(block[4], b);
        // 4 + 199 = 203 is the last record byte; 204 holds the closing FF. First and last byte
        // together show that no block shifted at a part boundary.
        EXPECT_EQ(block[203], b);
    }
    // A buffer smaller than the stream fails the read.
    EXPECT_FALSE(layer.readRBP(buffer.data(), 300, taken, *ctx));
}

INSTANTIATE_TEST_SUITE_P(Transports, Ql380l2Sim, kEveryTransport, TransportName);
