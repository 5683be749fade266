// The debugger's exchange with the simulated controller: requests laid in slots, breaks raised by the
// test hook, the break and trace streams built from the laid slots, the stop at the program pointer
// and online changes with memo tables.
#include "platform/commservers/CommServerCodes.h"
#include "CommRequests.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/tbrkcfg.h"

#include <gtest/gtest.h>

using namespace platform::commservers;

namespace {

std::vector<std::uint8_t> Ok(SimController& c, std::uint8_t service, const std::vector<std::uint8_t>& req = {},
                             std::size_t cap = 243)
{
    SimAnswer a = c.Answer(service, req, cap);
    EXPECT_EQ(a.code, 0) << "service " << int(service);
    EXPECT_EQ(a.rejection, 0) << "service " << int(service);
    return a.reply;
}

// The SetBrk request: slot byte, then the record big-endian as the protocol layer sends it.
std::vector<std::uint8_t> Lay(int slot, WORD flags, DWORD code, WORD bufferLength = 0)
{
    tbrkcfg cfg;
    cfg.Flags = flags;
    cfg.CodeAddress = code;
    cfg.BufferLength = bufferLength;
    std::vector<std::uint8_t> r(1 + tbrkcfg::SIZE);
    r[0] = static_cast<std::uint8_t>(slot);
    cfg.Store(r.data() + 1, tbrkcfg::ByteOrder::Big);
    return r;
}

// Reads a multi-part stream with replies of the given size.
std::vector<std::uint8_t> ReadStream(SimController& c, std::uint8_t service, std::size_t cap = 243)
{
    std::vector<std::uint8_t> got;
    for (std::uint8_t p = 0; p < 100; ++p) {
        const auto part = Ok(c, service, {p}, cap);
        if (part.empty() || (part[0] & 0x7F) != p)
            return {};
        got.insert(got.end(), part.begin() + 1, part.end());
        if (!(part[0] & 0x80))
            break;
    }
    return got;
}

constexpr WORD kStays = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
constexpr WORD kOneShot = tbrkcfg::ENABLED;

void RunPlc(SimController& c, std::uint16_t extra = 0)
{
    Ok(c, svc::SetCW, {static_cast<std::uint8_t>(extra >> 8), static_cast<std::uint8_t>(0x80 | (extra & 0xFF))});
}

} // namespace

// One break buffer per slot from 8 up to the highest laid trace slot, empty ones included; a read
// break is consumed and a one-shot request goes with it.
TEST(SimControllerStreams, RelayStreamFromTheLaidSlots)
{
    SimController c(SimControllerConfig{});
    EXPECT_EQ(ReadStream(c, svc::GetBBuf), std::vector<std::uint8_t>{}); // nothing laid, nothing to say
    Ok(c, svc::SetBrk, Lay(9, kOneShot, 0x100));
    Ok(c, svc::SetBrk, Lay(11, kStays, 0x200));
    EXPECT_FALSE(c.RaiseSlotBreak(9, Hex("08 34 12"))) << "the controller does not run";
    RunPlc(c);
    EXPECT_FALSE(c.RaiseSlotBreak(10, Hex("08 34 12"))) << "slot 10 is not laid";
    ASSERT_TRUE(c.RaiseSlotBreak(9, Hex("08 34 12 C1 05 00")));
    EXPECT_EQ(ToHex(ReadStream(c, svc::GetBBuf)), "00 00 00 00 FF "        // 8
                                                  "09 00 00 06 08 34 12 C1 05 00 FF " // 9, the break
                                                  "02 00 00 00 FF "        // 10
                                                  "03 00 00 00 FF");       // 11
    EXPECT_EQ(c.LaidSlotMask(), 1u << 11) << "slot 9 was one-shot";
    ASSERT_TRUE(c.RaiseSlotBreak(11, Hex("08 00 02")));
    // Small replies: the same stream in more parts.
    EXPECT_EQ(ToHex(ReadStream(c, svc::GetBBuf, 4)), "00 00 00 00 FF 01 00 00 00 FF 02 00 00 00 FF "
                                                     "0B 00 00 03 08 00 02 FF");
    EXPECT_EQ(c.LaidSlotMask(), 1u << 11) << "slot 11 stays laid";
    EXPECT_EQ(c.PendingSlotBreaks(), 0u);
    // A break that does not fit the request's buffer length is not raised.
    Ok(c, svc::SetBrk, Lay(12, kStays, 0x300, 8));
    EXPECT_FALSE(c.RaiseSlotBreak(12, Hex("C1 01 02 C1 03 04")));
    EXPECT_TRUE(c.RaiseSlotBreak(12, Hex("C1 01 02")));
}

TEST(SimControllerStreams, TraceStreamOfTheTrapSlots)
{
    SimController c(SimControllerConfig{});
    // Nothing laid: an empty buffer of slot 24 (slot byte 0) behind a zero header.
    EXPECT_EQ(ToHex(ReadStream(c, svc::ReadTrc)), "00 00 00 00 00 00 00 00 00 00 FF");
    Ok(c, svc::SetBrk, Lay(3, kStays, 0x40));
    Ok(c, svc::SetBrk, Lay(24, kOneShot, 0));
    RunPlc(c);
    EXPECT_FALSE(c.RaiseSlotBreak(3, Hex("08 40 00"))) << "breakpoint slots are armed by command-word bit 2";
    EXPECT_EQ(ToHex(ReadStream(c, svc::ReadTrc)), "00 00 00 00 00 00 03 00 00 00 FF");
    RunPlc(c, 0x04);
    ASSERT_TRUE(c.RaiseSlotBreak(3, Hex("08 40 00"), 0x0102, 0x03040506));
    ASSERT_TRUE(c.RaiseSlotBreak(24, Hex("C1 09 00")));
    // Slot 24 goes first; its header word and value are zero, its slot byte 0 with the break bit.
    EXPECT_EQ(ToHex(ReadStream(c, svc::ReadTrc)), "00 00 00 00 00 00 08 00 00 03 C1 09 00 FF");
    EXPECT_EQ(c.LaidSlotMask(), 1u << 3) << "the data trap was one-shot";
    EXPECT_EQ(ToHex(ReadStream(c, svc::ReadTrc)), "01 02 03 04 05 06 0B 00 00 03 08 40 00 FF");
    EXPECT_EQ(ToHex(ReadStream(c, svc::ReadTrc)), "00 00 00 00 00 00 03 00 00 00 FF");
    // A preloaded stream is answered as it is.
    c.PreloadTraceStream(Hex("AA BB"));
    EXPECT_EQ(ToHex(ReadStream(c, svc::ReadTrc)), "AA BB");
}

TEST(SimControllerStreams, RelayRecordsAndTheContextBreakBuffer)
{
    SimController c(SimControllerConfig{});
    Ok(c, svc::SetBBuf, Hex("02 00 00 00 02 00 00 00 10 FF FF 00 20 00 02 00 00 00 30"));
    RunPlc(c);
    EXPECT_FALSE(c.RaiseRelayBreak(2, Hex("08 00 10")));
    ASSERT_TRUE(c.RaiseRelayBreak(1, Hex("08 00 30")));
    EXPECT_EQ(ToHex(ReadStream(c, svc::GetBBuf)), "00 00 00 00 FF 09 00 00 03 08 00 30 FF");
    EXPECT_EQ(ToHex(ReadStream(c, svc::GetBBuf)), "00 00 00 00 FF 01 00 00 00 FF");

    // Slot 0, the plain trap: its break is the context break buffer: word 1 its code position, the
    // stack value, then the data of the debug table's entries.
    const std::uint32_t r0 = simaddr::NotepadBase + 640;
    Ok(c, svc::Write, AddrReq(3, r0, Hex("A1 A2 A3")));
    Ok(c, svc::Write, AddrReq(14, simaddr::SelD, Hex("00 03 00 01 02 80 00 02 00 01 02 82 00 01")));
    Ok(c, svc::SetBrk, Lay(0, kStays, 0x20123));
    EXPECT_FALSE(c.RaiseSlotBreak(0, Hex("00 07 00 09"))) << "one 16-bit stack value";
    ASSERT_TRUE(c.RaiseSlotBreak(0, Hex("00 07")));
    EXPECT_EQ(ToHex(Ok(c, svc::ReadD, AddrReq(9, simaddr::BreakBuf))), "00 08 01 23 00 07 A1 A2 A3");
    // Debug control word 2 bit 1: eight stack values, word 0 bit 4.
    Ok(c, svc::Write, AddrReq(2, simaddr::DebugCtrl + 2, Hex("00 03")));
    ASSERT_TRUE(c.RaiseSlotBreak(0, Hex("00 01 00 02")));
    EXPECT_EQ(ToHex(Ok(c, svc::ReadD, AddrReq(23, simaddr::BreakBuf))),
              "00 18 01 23 00 01 00 02 00 00 00 00 00 00 00 00 00 00 00 00 A1 A2 A3");
    // Series C: 32-bit stack values.
    SimControllerConfig config;
    config.letter = 'C';
    SimController g(config);
    RunPlc(g);
    Ok(g, svc::SetBrk, Lay(0, kStays, 0x40));
    ASSERT_TRUE(g.RaiseSlotBreak(0, Hex("00 00 12 34")));
    EXPECT_EQ(ToHex(Ok(g, svc::ReadD, AddrReq(8, simaddr::BreakBuf))), "00 08 00 40 00 00 12 34");
}

// An online change block with memo tables: its first word is their length; applied, the memo-table
// area holds them with the header size back in word 0, and the status reports the new checksum.
TEST(SimControllerOnline, ChangeBlockWithMemoTables)
{
    SimControllerConfig config;
    config.letter = 'B';
    SimController c(config);
    std::vector<std::uint8_t> code(60, 0);
    code[1] = 42;                  // program map: header size
    code[7] = 42;                  // word 6: code offset
    code[9] = 18;                  // word 8: code length
    code[58] = 0xBE, code[59] = 0xEF; // the last two bytes of the code
    Ok(c, svc::Write, AddrReq(60, simaddr::OnlineCode, code));
    std::vector<std::uint8_t> memo(44, 0x5A);
    memo[0] = 0, memo[1] = 44;
    std::vector<std::uint8_t> block = memo;
    block.insert(block.end(), {0xD0, 0xD1});
    Ok(c, svc::Write, AddrReq(static_cast<std::uint8_t>(block.size()), simaddr::ChangeBuffer, block));
    Ok(c, svc::MaskCW, Hex("FF FF 10 00"));
    EXPECT_EQ(Be32(Ok(c, svc::OnlineChgs, Hex("02")), 6), 1u) << "being applied";
    Ok(c, svc::Read, AddrReq(12, simaddr::Status));
    Ok(c, svc::Read, AddrReq(12, simaddr::Status));
    const auto status = Ok(c, svc::OnlineChgs, Hex("02"));
    EXPECT_EQ(ToHex(status), "00 0A 00 00 00 00 00 00 BE EF");
    EXPECT_EQ(ToHex(Ok(c, svc::Read, AddrReq(4, simaddr::MemoTables))), "00 2A 5A 5A");
    EXPECT_EQ(ToHex(Ok(c, svc::Read, AddrReq(2, simaddr::MemoTables + 44))), "00 00") << "D's data stays out";
    EXPECT_EQ(Be16(Ok(c, svc::Read, AddrReq(2, simaddr::Program + 58)), 0), 0xBEEF);

    // The marker block 00 02 00 00 carries no memo tables.
    SimController d(config);
    Ok(d, svc::Write, AddrReq(6, simaddr::ChangeBuffer, Hex("00 02 00 00 D0 D1")));
    Ok(d, svc::MaskCW, Hex("FF FF 10 00"));
    EXPECT_EQ(ToHex(Ok(d, svc::Read, AddrReq(4, simaddr::MemoTables))), "00 00 00 00");
}
