// The simulated controller's answers, service family by service family, without COM.
#include "platform/commservers/CommServerCodes.h"
#include "CommRequests.h"
#include "platform/commservers/sim/SimController.h"
#include "kvutils/Crc16.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform::commservers;

namespace {

// Returns the whole answer, for tests that expect a refusal and need to look at the code or the
// rejection.
SimAnswer Ask(SimController& c, std::uint8_t service, const std::vector<std::uint8_t>& req, std::size_t cap = 243)
{
    return c.Answer(service, req, cap);
}

// For requests that must succeed. Both results have to be 0, since a refusal may arrive through
// either one. The checks do not stop the test, so after a failure the caller still receives the
// reply, which may be empty.
std::vector<std::uint8_t> Ok(SimController& c, std::uint8_t service, const std::vector<std::uint8_t>& req = {},
                             std::size_t cap = 243)
{
    SimAnswer a = Ask(c, service, req, cap);
    EXPECT_EQ(a.code, 0) << "service " << int(service);
    EXPECT_EQ(a.rejection, 0) << "service " << int(service);
    return a.reply;
}

SimControllerConfig Letter(char l)
{
    SimControllerConfig c;
    c.letter = l;
    return c;
}

} // namespace

TEST(SimControllerIdentification, IdentAndMapPerCentralUnit)
{
    struct Case {
        char letter;
        const char* type;
        bool memo;
        std::uint16_t programPairLength;
        std::uint32_t rStart;
    };
    // The letter decides the layout: C and G start R at 0x6000 and the others at 640, G alone has
    // the shorter program length, and only B, C and G have memo tables.
    const Case cases[] = {
        {'A', "SIM380A", false, 0xF000, 640}, {'S', "SIM380S", false, 0xF000, 640},
        {'M', "SIM380M", false, 0xF000, 640}, {'E', "SIM380E", false, 0xF000, 640},
        {'D', "SIM380D", false, 0xF000, 640}, {'B', "SIM380B", true, 0xF000, 640},
        {'C', "SIM240C", true, 0xF000, 0x6000}, {'G', "SIM240G", true, 0x1000, 0x6000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.letter);
        SimController c(Letter(k.letter));
        const auto id = Ok(c, svc::Ident);
        ASSERT_GE(id.size(), 4u);
        // Texts from byte 4; the third starts at 4 + b0 + b1, the fourth after the third.
        const std::string type(id.begin() + 4, id.begin() + 4 + id[0]);
        EXPECT_EQ(type, k.type);
        EXPECT_EQ(type[6], k.letter); // "SIM" series letter is the 7th character
        // The first four bytes are the lengths of the texts, which follow without separators. With
        // a type of 7 characters the second text starts at 11 and the third at 11 + b1.
        const std::size_t third = 4u + id[0] + id[1];
        EXPECT_EQ(std::string(id.begin() + third, id.begin() + third + id[2]), "2.7");
        // The fourth text is read up to the end of the reply, so any byte after it would fail
        // here.
        EXPECT_EQ(std::string(id.begin() + third + id[2], id.end()), "6.1");
        EXPECT_LE(id.size(), 243u);

        const auto m = Ok(c, svc::GetMap);
        ASSERT_EQ(m.size(), 68u);
        EXPECT_EQ(m[0], 68);
        // The check sum is part of the record, and running the CRC over the record with its own
        // check sum gives 0. The length comes from the record's first byte, so that byte is tested
        // as well.
        EXPECT_EQ(ComputeCrc16(m.data(), m[0]), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[1])), std::string("SIM-") + k.letter);
        // From byte 18 on, the map holds entries of six bytes, a four-byte address and a two-byte
        // length, high byte first. The lengths 58 and 118 are the sizes with which other tests
        // read the notepad map and the long status.
        EXPECT_EQ(Be32(m, 18), simaddr::Program);
        EXPECT_EQ(Be16(m, 22), k.programPairLength);
        EXPECT_EQ(Be32(m, 24), simaddr::NotepadMap);
        EXPECT_EQ(Be16(m, 28), 58);
        EXPECT_EQ(Be32(m, 30), simaddr::IoMap);
        EXPECT_EQ(Be32(m, 36), simaddr::DebugMap);
        EXPECT_EQ(Be32(m, 42), simaddr::SelR);
        EXPECT_EQ(Be32(m, 48), simaddr::SelW);
        EXPECT_EQ(Be32(m, 54), simaddr::Status);
        EXPECT_EQ(Be16(m, 58), 118);
        // A series without memo tables reports address 0, and reading the area there is refused as
        // out of memory.
        EXPECT_EQ(Be32(m, 60), k.memo ? simaddr::MemoTables : 0u);
        EXPECT_EQ(c.RegisterAreas().r, k.rStart);
        // The flash status byte is outside the register space of every type.
        EXPECT_TRUE(simaddr::FlashStatus < simaddr::NotepadBase);
    }
}

// The maps that the memory map points at, read with the plain read service.
TEST(SimControllerIdentification, MapChain)
{
    SimController c(Letter('D'));
    const auto n = Ok(c, svc::Read, AddrReq(58, simaddr::NotepadMap));
    ASSERT_EQ(n.size(), 58u);
    EXPECT_EQ(Be32(n, 0), simaddr::NotepadBase);
    EXPECT_EQ(Be16(n, 18), 384); // D start, non-zero so "D" operands resolve
    EXPECT_EQ(Be16(n, 20), 256);
    // The chain goes one step further here: bytes 2 to 5 of this map hold the address of the
    // descriptor that is read next.
    const auto io = Ok(c, svc::Read, AddrReq(98, simaddr::IoMap));
    EXPECT_EQ(Be16(io, 0), 1);
    EXPECT_EQ(Be32(io, 2), simaddr::Descriptor);
    EXPECT_EQ(Be16(io, 6), 272);
    const auto dd = Ok(c, svc::Read, AddrReq(230, simaddr::Descriptor));
    EXPECT_EQ(Be16(dd, 18), 1);
    EXPECT_NE(dd[78], 127); // the EEPROM rule allows programming
    // Five addresses six bytes apart, at 0, 6, 12, 18 and 24. The first leads to the relay map
    // read below.
    const auto dm = Ok(c, svc::Read, AddrReq(30, simaddr::DebugMap));
    EXPECT_EQ(Be32(dm, 0), simaddr::RelayBpMap);
    EXPECT_EQ(Be32(dm, 6), simaddr::SelD);
    EXPECT_EQ(Be32(dm, 12), simaddr::BreakBuf);
    EXPECT_EQ(Be32(dm, 18), simaddr::TraceBuf);
    EXPECT_EQ(Be32(dm, 24), simaddr::DebugCtrl);
    const auto rbp = Ok(c, svc::Read, AddrReq(106, simaddr::RelayBpMap));
    EXPECT_EQ(Be16(rbp, 2), simaddr::RelayBreakBufSize);
    // An empty controller holds no program: word 0 of the program map is not 42.
    const auto pm = Ok(c, svc::Read, AddrReq(42, simaddr::Program));
    EXPECT_NE(Be16(pm, 0), 42);
}

// Plain memory services: what is answered, what is refused and how.
TEST(SimControllerMemory, ReadWriteAndRefusals)
{
    struct Case {
        const char* name;
        std::uint8_t service;
        std::vector<std::uint8_t> request;
        // A request can fail in two ways: with a communication code, as for an unknown service, or
        // with code 0 and a rejection, as for a bad address or form. No row expects both.
        int code;
        std::uint8_t rejection;
        std::size_t replyLength;
    };
    const std::uint32_t r0 = simaddr::NotepadBase + 640;
    // The first row must stay ahead of the register reads, since all rows use one controller. The
    // read across a region end starts at byte 54 of a 58-byte map and asks for 8 bytes, four more
    // than are left; it is refused as a whole instead of being shortened.
    const Case cases[] = {
        {"write registers", svc::Write, AddrReq(3, r0, Hex("11 22 33")), 0, 0, 0},
        {"read registers", svc::Read, AddrReq(3, r0), 0, 0, 3},
        {"read with D variant", svc::ReadD, AddrReq(3, r0), 0, 0, 3},
        {"read 243", svc::Read, AddrReq(243, simaddr::Program), 0, 0, 243},
        {"read 0 bytes", svc::Read, AddrReq(0, r0), 0, reject::BadForm, 0},
        {"read request too short", svc::Read, Hex("03 00 01 02"), 0, reject::BadForm, 0},
        {"write count not the data", svc::Write, AddrReq(4, r0, Hex("11 22 33")), 0, reject::BadForm, 0},
        {"read unmapped", svc::Read, AddrReq(4, 0x00300000), 0, reject::OutOfMemory, 0},
        {"read across a region end", svc::Read, AddrReq(8, simaddr::NotepadMap + 54), 0, reject::OutOfMemory, 0},
        {"write a map", svc::Write, AddrReq(1, simaddr::NotepadMap, Hex("00")), 0, reject::ReadOnly, 0},
        {"write the status words", svc::Write, AddrReq(2, simaddr::Status, Hex("00 00")), 0, reject::ReadOnly, 0},
        {"memo tables of a series without them", svc::Read, AddrReq(2, simaddr::MemoTables), 0,
         reject::OutOfMemory, 0},
        {"unknown service", 0x1F, {}, code::UnknownService, 0, 0},
        {"raw frames with an unknown start", svc::RawData, Hex("01"), code::BadStartDelimiter, 0, 0},
    };
    SimController c(Letter('D'));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SimAnswer a = Ask(c, k.service, k.request);
        EXPECT_EQ(a.code, k.code);
        EXPECT_EQ(a.rejection, k.rejection);
        EXPECT_EQ(a.reply.size(), k.replyLength);
    }
    // The table compares only reply lengths, so the content written by its first row is checked
    // here.
    EXPECT_EQ(ToHex(Ok(c, svc::Read, AddrReq(3, r0))), "11 22 33");
}

TEST(SimControllerMemory, ProgramImageAndTablesRoundTrip)
{
    SimController c(Letter('B'));
    std::vector<std::uint8_t> image(1000);
    // The pattern repeats only after 256 bytes because 7 is odd, so a chunk stored at a wrong
    // offset shows up unless it is off by a multiple of 256.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The first word becomes 42, high byte first, the value that marks a program as present. It
    // has to be set after the pattern, which would overwrite it.
    image[0] = 0;
    image[1] = 42;
    for (std::size_t off = 0; off < image.size(); off += 230) {
        const std::size_t n = std::min<std::size_t>(230, image.size() - off);
        Ok(c, svc::Write,
           AddrReq(static_cast<std::uint8_t>(n), simaddr::Program + static_cast<std::uint32_t>(off),
                   std::vector<std::uint8_t>(image.begin() + off, image.begin() + off + n)));
    }
    std::vector<std::uint8_t> back;
    // Reading uses steps of 243 where writing used 230, so the two sets of chunk borders differ
    // (243, 486, ... against 230, 460, ...) and an error at a border cannot cancel out. The last
    // read takes the remaining 28 bytes.
    for (std::size_t off = 0; off < image.size(); off += 243) {
        const std::size_t n = std::min<std::size_t>(243, image.size() - off);
        const auto part =
            Ok(c, svc::Read, AddrReq(static_cast<std::uint8_t>(n), simaddr::Program + static_cast<std::uint32_t>(off)));
        back.insert(back.end(), part.begin(), part.end());
    }
    EXPECT_EQ(back, image);
    // The program map is the image's header.
    EXPECT_EQ(Ok(c, svc::Read, AddrReq(42, simaddr::Program)), std::vector<std::uint8_t>(image.begin(), image.begin() + 42));
    // "T" tables live in the memo-table area for series B.
    Ok(c, svc::Write, AddrReq(4, simaddr::MemoTables + 10, Hex("00 02 AB CD")));
    EXPECT_EQ(ToHex(Ok(c, svc::Read, AddrReq(4, simaddr::MemoTables + 10))), "00 02 AB CD");
}

// Command word, state word and short status.
TEST(SimControllerModes, CommandWordEffects)
{
    struct Step {
        const char* name;
        std::uint8_t service;
        std::vector<std::uint8_t> request;
        std::uint16_t commandWord;
        std::uint16_t stateWord;
        std::uint16_t statusBits;
    };
    // The steps build on each other, so their order matters. MaskCW keeps the bits of its first
    // word and then sets those of the second: 0x00C2 & 0xFF7F | 0x0040 gives 0x0042. The state
    // word is 0x8000 plus the status bits, and in these steps the status bits are the 0x80 and
    // 0x40 of the command word; 0x02 does not appear in them.
    const Step steps[] = {
        {"halted at start", svc::GetSW, {}, 0x0000, 0x8000, 0x0000},
        {"RUN with plain run", svc::MaskCW, Hex("FF F9 00 82"), 0x0082, 0x8080, 0x0080},
        {"outputs blocked", svc::MaskCW, Hex("FF FF 00 40"), 0x00C2, 0x80C0, 0x00C0},
        {"HALT clears 0x80 and sets 0x40", svc::MaskCW, Hex("FF 7F 00 40"), 0x0042, 0x8040, 0x0040},
        {"whole word, bit 15 dropped", svc::SetCW, Hex("80 80"), 0x0080, 0x8080, 0x0080},
        {"clear error is one-shot", svc::SetCW, Hex("00 01"), 0x0000, 0x8000, 0x0000},
    };
    SimController c(Letter('D'));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The first row sends no command and only checks the state of a new controller.
        if (s.service != svc::GetSW) {
            EXPECT_TRUE(Ok(c, s.service, s.request).empty());
        }
        EXPECT_EQ(c.CommandWord(), s.commandWord);
        const auto sw = Ok(c, svc::GetSW);
        ASSERT_EQ(sw.size(), 2u);
        EXPECT_EQ(Be16(sw, 0), s.stateWord);
        const auto ss = Ok(c, svc::Read, AddrReq(12, simaddr::Status));
        ASSERT_EQ(ss.size(), 12u);
        EXPECT_EQ(Be16(ss, 0), s.commandWord);
        EXPECT_EQ(Be16(ss, 2), s.statusBits);
    }
    // Malformed control requests are refused with the one-byte rule.
    EXPECT_EQ(Ask(c, svc::SetCW, Hex("00")).rejection, reject::BadForm);
    EXPECT_EQ(Ask(c, svc::MaskCW, Hex("FF FF 00")).rejection, reject::BadForm);
    // GetSW takes no data, so even one extra byte is refused.
    EXPECT_EQ(Ask(c, svc::GetSW, Hex("00")).rejection, reject::BadForm);
}

TEST(SimControllerModes, ErrorClearOutputsAndErrorStack)
{
    SimController c(Letter('D'));
    // The address is taken from the controller's own layout, because the areas do not start at the
    // same place for every letter.
    const std::uint32_t y = simaddr::NotepadBase + c.RegisterAreas().y;
    Ok(c, svc::Write, AddrReq(2, y, Hex("FF FF")));
    // Each error becomes four bytes, the two single bytes and then the word with its high byte
    // first. Two different errors are pushed so that their order in the stack can be seen.
    c.PushError(0x80, 0x12, 0x1234);
    c.PushError(0xA1, 0x00, 0x0500);
    EXPECT_EQ(Be16(Ok(c, svc::GetSW), 0) & 1, 1);
    const auto es = Ok(c, svc::GetErr);
    // The reply is a top index and eight places of four bytes: 2 + 8 * 4 = 34. Place k starts at
    // byte 2 + 4k, and the first error goes to place 1, hence bytes 6 to 9; the second follows at
    // 10.
    ASSERT_EQ(es.size(), 34u);
    EXPECT_EQ(Be16(es, 0), 2);                         // top index
    EXPECT_EQ(ToHex({es.begin() + 6, es.begin() + 10}), "80 12 12 34");
    EXPECT_EQ(ToHex({es.begin() + 10, es.begin() + 14}), "A1 00 05 00");
    EXPECT_EQ(Ok(c, svc::GetErr, {}, 10).size(), 10u); // cut to the buffer
    Ok(c, svc::SetCW, Hex("00 21"));                  // clear error and outputs
    EXPECT_EQ(Be16(Ok(c, svc::GetSW), 0) & 1, 0);
    EXPECT_EQ(ToHex(Ok(c, svc::Read, AddrReq(2, y))), "00 00");
}

TEST(SimControllerModes, LongStatusClockAndCounters)
{
    SimController c(Letter('D'));
    // Pushed before the clock is set on purpose: the last error time is checked further down
    // against the new clock.
    c.PushError(0x81, 0x02, 0x0304);
    c.CountMessage(true);
    c.CountMessage(true);
    c.CountMessage(false);
    // 09-02-03 14:05:09, Tuesday: the request of the layer's own example.
    EXPECT_TRUE(Ok(c, svc::SetTimeDate, Hex("09 02 03 0E 05 09 02")).empty());
    const auto ls = Ok(c, svc::Read, AddrReq(118, simaddr::Status));
    ASSERT_EQ(ls.size(), 118u);
    // The error stack sits in the long status from byte 12 with the layout GetErr returns. Its top
    // index is 1 here, and place 1 is at 12 + 6 = 18.
    EXPECT_EQ(Be16(ls, 12), 1);
    EXPECT_EQ(ToHex({ls.begin() + 18, ls.begin() + 22}), "81 02 03 04");
    EXPECT_EQ(ls[54], 9);  // year
    EXPECT_EQ(ls[55], 2);  // month
    EXPECT_EQ(ls[56], 3);  // day
    EXPECT_EQ(ls[57], 14); // hour
    EXPECT_EQ(ls[58], 5);
    // The clock runs on from second 9, so up to two seconds may pass between setting and reading.
    EXPECT_LE(ls[59], 11); // seconds, a moment later
    EXPECT_EQ(Be16(ls, 76), 1000);
    // The two message counters: calls of CountMessage with true count at byte 104, those with
    // false at 108.
    EXPECT_EQ(Be32(ls, 104), 2u);
    EXPECT_EQ(Be32(ls, 108), 1u);
    EXPECT_EQ(ls[6], 9); // last error time follows the controller clock
    // Each request breaks one rule: month 13, day 0, hour 24, weekday 7, and a request one byte
    // short.
    for (const char* bad : {"09 0D 03 0E 05 09 02", "09 02 00 0E 05 09 02", "09 02 03 18 05 09 02",
                            "09 02 03 0E 05 09 07", "09 02 03 0E 05 09"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Ask(c, svc::SetTimeDate, Hex(bad)).rejection, reject::BadForm);
    }
}

// Notepad and data box entries, the size question and the bit services.
TEST(SimControllerNotepad, EntriesAndDataBox)
{
    SimControllerConfig cfg = Letter('D');
    // The size question answers in KiB with the low byte first, so 96 comes back as 60 00. Area
    // byte 0x81 addresses page 1, and 0x82 is already past the end.
    cfg.databoxKiB = 96; // pages 0 and 1
    SimController c(cfg);
    struct Case {
        const char* name;
        std::uint8_t service;
        const char* request;
        const char* reply; // null: refused with the rejection below
        std::uint8_t rejection;
    };
    // An entry is an area byte, an index with the low byte first and a length: 03 64 00 02 means
    // two bytes of R from index 100. For a write the data follows its entry, and the
    // write-and-read request puts the entry to read after that data. The bit services use the same
    // head but count bits: writing 05 to bits 2 to 4 leaves 0x14 in R0, and nine bits would need
    // two data bytes. Later rows read what earlier ones wrote.
    const Case cases[] = {
        {"size question", svc::ReadN, "80 00 00 00", "60 00", 0},
        {"write R index 100", svc::WriteN, "03 64 00 02 AA BB", "", 0},
        {"read R index 100", svc::ReadN, "03 64 00 02", "AA BB", 0},
        {"read D variant", svc::ReadND, "03 64 00 02", "AA BB", 0},
        {"write data box page 1", svc::WriteN, "81 10 00 03 01 02 03", "", 0},
        {"read two entries", svc::ReadN, "81 10 00 03 03 65 00 01", "01 02 03 BB", 0},
        {"write and read", svc::WandRN, "00 00 00 01 5A 00 00 00 01", "5A", 0},
        {"page beyond the data box", svc::ReadN, "82 00 00 01", nullptr, reject::OutOfMemory},
        {"R beyond its size", svc::ReadN, "03 FF 1F 02", nullptr, reject::OutOfMemory},
        {"unknown area", svc::ReadN, "05 00 00 01", nullptr, reject::BadForm},
        {"length 0", svc::ReadN, "03 00 00 00", nullptr, reject::BadForm},
        {"ragged entry", svc::ReadN, "03 00 00", nullptr, reject::BadForm},
        {"write length not the data", svc::WriteN, "03 00 00 03 01", nullptr, reject::BadForm},
        {"write bits 2..4 of R0", svc::WriteB, "03 02 00 03 05", "", 0},
        {"read bits 0..7 of R0", svc::ReadB, "03 00 00 08", "14", 0},
        {"read bits D variant", svc::ReadBD, "03 02 00 03", "05", 0},
        {"bit write with wrong data length", svc::WriteB, "03 00 00 09 01", nullptr, reject::BadForm},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SimAnswer a = Ask(c, k.service, Hex(k.request));
        EXPECT_EQ(a.code, 0);
        if (k.reply) {
            EXPECT_EQ(a.rejection, 0);
            EXPECT_EQ(ToHex(a.reply), ToHex(Hex(k.reply)));
        } else {
            EXPECT_EQ(a.rejection, k.rejection);
        }
    }
    // 58 entries are more than one message carries.
    std::vector<std::uint8_t> many;
    // Every entry is valid by itself, one byte at R0, so only their number can cause the refusal.
    // Together they take 58 * 4 = 232 bytes.
    for (int i = 0; i < 58; ++i)
        many.insert(many.end(), {0x03, 0x00, 0x00, 0x01});
    EXPECT_EQ(Ask(c, svc::ReadN, many).rejection, reject::BadForm);
    SimController noBox(Letter('D'));
    EXPECT_EQ(ToHex(Ok(noBox, svc::ReadN, Hex("80 00 00 00"))), "00 00");
}

// Selection tables drive ReadS, WriteS and the write-and-read services.
TEST(SimControllerSelection, TablesDriveTheSelectionServices)
{
    SimController c(Letter('D'));
    const std::uint32_t r0 = simaddr::NotepadBase + 640;
    // R: entries 0 (R0, 2 bytes) and 2 (R10, 1 byte); W: entry 1 (R0, 2 bytes).
    std::vector<std::uint8_t> selR(98, 0), selW(98, 0);
    // The first word is a bit mask of the active entries, so 0x05 selects entries 0 and 2. Entry i
    // starts at byte 2 + 6i with a four-byte address and a two-byte length, which makes the table
    // 2 + 16 * 6 = 98 bytes long.
    selR[1] = 0x05;
    selR[2] = 0; selR[3] = 0x01; selR[4] = 0x02; selR[5] = 0x80; selR[7] = 2;
    // Entry 2 starts at 2 + 6 * 2 = 14. Its address ends in 0x028A, which is 640 + 10, so it names
    // R10.
    selR[14] = 0; selR[15] = 0x01; selR[16] = 0x02; selR[17] = 0x8A; selR[19] = 1;
    selW[1] = 0x02;
    selW[8] = 0; selW[9] = 0x01; selW[10] = 0x02; selW[11] = 0x80; selW[13] = 2;
    Ok(c, svc::Write, AddrReq(98, simaddr::SelR, selR));
    Ok(c, svc::Write, AddrReq(98, simaddr::SelW, selW));
    Ok(c, svc::Write, AddrReq(1, r0 + 10, Hex("77")));
    // The request carries bare data, two bytes here. Where they go and how many are needed comes
    // only from the write table.
    EXPECT_TRUE(Ok(c, svc::WriteS, Hex("12 34")).empty());
    EXPECT_EQ(ToHex(Ok(c, svc::ReadS)), "12 34 77");
    EXPECT_EQ(ToHex(Ok(c, svc::ReadSD)), "12 34 77");
    // The reply already shows the bytes just sent, so the write has to happen before the read. The
    // 77 of R10 is not in the write table and stays.
    for (std::uint8_t s : {svc::WandR, svc::WandRS, svc::WandRD, svc::WandRSD})
        EXPECT_EQ(ToHex(Ok(c, s, Hex("56 78"))), "56 78 77");
    EXPECT_EQ(Ask(c, svc::WriteS, Hex("12")).rejection, reject::BadForm);
    EXPECT_EQ(Ask(c, svc::ReadS, Hex("00")).rejection, reject::BadForm);
}

// Flash writes and the status byte polled at 0x6400.
TEST(SimControllerFlash, WriteReadAndStatusPolling)
{
    SimController c(Letter('B'));
    std::vector<std::uint8_t> header(42, 0);
    header[1] = 42;
    EXPECT_TRUE(Ok(c, svc::WriteF, AddrReq(42, 0, header)).empty());
    std::vector<std::uint8_t> polls;
    // The busy value is returned for two reads and then drops to 00. Any additional read of the
    // status byte in between would shift the expected sequence.
    for (int i = 0; i < 4; ++i)
        polls.push_back(Ok(c, svc::Read, AddrReq(1, simaddr::FlashStatus)).at(0));
    EXPECT_EQ(ToHex(polls), "44 44 00 00");
    EXPECT_EQ(Ok(c, svc::ReadF, AddrReq(42, 0)), header);
    // The fault affects the write that follows: its status ends in 11 after the same two busy
    // reads, instead of 00.
    c.InjectFlashFault();
    Ok(c, svc::WriteF, AddrReq(1, 100, Hex("01")));
    polls.clear();
    for (int i = 0; i < 3; ++i)
        polls.push_back(Ok(c, svc::Read, AddrReq(1, simaddr::FlashStatus)).at(0));
    EXPECT_EQ(ToHex(polls), "44 44 11");
    // One byte is inside the flash and one past its end, so the whole read is refused.
    EXPECT_EQ(Ask(c, svc::ReadF, AddrReq(2, simaddr::FlashSize - 1)).rejection, reject::OutOfMemory);
    EXPECT_EQ(Ask(c, svc::WriteF, AddrReq(3, 0, Hex("01"))).rejection, reject::BadForm);
    EXPECT_EQ(Ask(c, svc::Write, AddrReq(1, simaddr::FlashStatus, Hex("00"))).rejection, reject::ReadOnly);
}

// EEPROM programming: series A and B report progress, others refuse the status while busy.
TEST(SimControllerEeprom, ProgrammingAsSeenByPolling)
{
    struct Case {
        char letter;
        bool statusWhileBusy;
    };
    for (const Case k : {Case{'A', true}, Case{'B', true}, Case{'D', false}, Case{'G', false}}) {
        SCOPED_TRACE(k.letter);
        SimController c(Letter(k.letter));
        // Gives the program memory known bytes, which must turn up in the EEPROM once programming
        // has finished.
        Ok(c, svc::Write, AddrReq(4, simaddr::Program, Hex("00 2A 01 02")));
        Ok(c, svc::SetCW, Hex("01 00"));
        int busy = 0, refused = 0;
        // Programming lasts for three status reads whether they are answered or refused, so five
        // polls cover the busy phase and two reads after it.
        for (int i = 0; i < 5; ++i) {
            const SimAnswer a = Ask(c, svc::Read, AddrReq(12, simaddr::Status));
            if (a.code == code::NotAvailableNow) {
                ++refused;
                continue;
            }
            ASSERT_EQ(a.code, 0);
            if (Be16(a.reply, 2) & 0x0100) {
                ++busy;
                EXPECT_EQ(a.reply[4], busy); // progress, in memory order
            }
        }
        EXPECT_EQ(busy, k.statusWhileBusy ? 3 : 0);
        EXPECT_EQ(refused, k.statusWhileBusy ? 0 : 3);
        // The command bit that started programming must be gone afterwards.
        EXPECT_EQ(c.CommandWord() & 0x0100, 0);
        EXPECT_EQ(ToHex({c.Eeprom().begin(), c.Eeprom().begin() + 4}), "00 2A 01 02");
        EXPECT_EQ(Be16(Ok(c, svc::Read, AddrReq(12, simaddr::Status)), 2) & 1, 0);
    }
    // Series A is used because Ok needs an answered status read, and D would refuse it while busy.
    // The three reads use up the busy phase; the fourth then shows the error bit.
    SimController faulty(Letter('A'));
    faulty.InjectEepromFault();
    Ok(faulty, svc::SetCW, Hex("01 00"));
    for (int i = 0; i < 3; ++i)
        Ok(faulty, svc::Read, AddrReq(12, simaddr::Status));
    EXPECT_EQ(Be16(Ok(faulty, svc::Read, AddrReq(12, simaddr::Status)), 2) & 1, 1);
}

// The password lock at status block + 95.
TEST(SimControllerPassword, LockRefusesLongStatusUntilRightPassword)
{
    SimControllerConfig cfg = Letter('D');
    cfg.password = "abc";
    cfg.systemText = "1SIM-D";
    SimController c(cfg);
    // This field can be written although the status block around it is read-only. The password is
    // right-aligned in eight bytes, filled with spaces on the left and followed by a zero byte.
    const auto pwAt = simaddr::Status + simaddr::PasswordOffset;
    EXPECT_EQ(Ask(c, svc::Read, AddrReq(118, simaddr::Status)).code, code::AccessDenied);
    EXPECT_EQ(Ok(c, svc::Read, AddrReq(12, simaddr::Status)).size(), 12u); // short status stays readable
    Ok(c, svc::Write, AddrReq(9, pwAt, Hex("20 20 20 20 20 61 62 64 00"))); // "abd"
    EXPECT_EQ(Ask(c, svc::Read, AddrReq(118, simaddr::Status)).code, code::AccessDenied);
    Ok(c, svc::Write, AddrReq(9, pwAt, Hex("20 20 20 20 20 61 62 63 00"))); // "abc"
    const auto ls = Ok(c, svc::Read, AddrReq(118, simaddr::Status));
    ASSERT_EQ(ls.size(), 118u);
    EXPECT_EQ(ToHex({ls.begin() + 95, ls.begin() + 104}), "00 00 00 00 00 00 00 00 00"); // never echoed
    // Access depends on what was written last: other bytes after the right password close the long
    // status again.
    Ok(c, svc::Write, AddrReq(9, pwAt, std::vector<std::uint8_t>(9, 0)));
    EXPECT_EQ(Ask(c, svc::Read, AddrReq(118, simaddr::Status)).code, code::AccessDenied);
    // The write begins one byte before the field, so part of it hits read-only status and all of
    // it is refused.
    EXPECT_EQ(Ask(c, svc::Write, AddrReq(2, pwAt - 1, Hex("00 00"))).rejection, reject::ReadOnly);
    // The memory map can be read while the long status is locked, and the configured text starts
    // at its byte 1.
    const auto m = Ok(c, svc::GetMap);
    EXPECT_EQ(m[1], '1');
}

// Online changes: map and status records, and the apply bit.
TEST(SimControllerOnline, MapStatusAndApply)
{
    SimController c(Letter('D'));
    // The request byte selects the record, 01 for the map and 02 for the status; 03 is refused.
    // Both records start with their own length, 22 and 10 (00 0A).
    const auto map = Ok(c, svc::OnlineChgs, Hex("01"));
    ASSERT_EQ(map.size(), 22u);
    EXPECT_EQ(Be16(map, 0), 22);
    EXPECT_EQ(ComputeCrc16(map.data(), 22), 0);
    EXPECT_EQ(Be32(map, 4), simaddr::OnlineCode);
    EXPECT_EQ(Be32(map, 8), simaddr::OnlineCodeSize);
    EXPECT_EQ(Be32(map, 12), simaddr::ChangeBuffer);
    EXPECT_EQ(Be32(map, 16), simaddr::ChangeBufferSize);
    EXPECT_EQ(ToHex(Ok(c, svc::OnlineChgs, Hex("02"))), "00 0A 00 00 00 00 00 00 00 00");
    Ok(c, svc::Write, AddrReq(4, simaddr::OnlineCode, Hex("00 2A 99 98")));
    // The mask FF FF keeps the other command bits and only adds the apply bit 0x1000. The bit
    // drops out of the command word by itself, and the count in the last four bytes of the status
    // record becomes 1.
    Ok(c, svc::MaskCW, Hex("FF FF 10 00"));
    EXPECT_EQ(c.CommandWord() & 0x1000, 0);
    EXPECT_EQ(Be32(Ok(c, svc::OnlineChgs, Hex("02")), 6), 1u);
    // The apply bit shows in exactly two short status reads and is gone in the third. These reads
    // must stay together, because any other status read between them would use one up.
    EXPECT_TRUE(Be16(Ok(c, svc::Read, AddrReq(12, simaddr::Status)), 2) & 0x1000);
    EXPECT_TRUE(Be16(Ok(c, svc::Read, AddrReq(12, simaddr::Status)), 2) & 0x1000);
    EXPECT_FALSE(Be16(Ok(c, svc::Read, AddrReq(12, simaddr::Status)), 2) & 0x1000);
    EXPECT_EQ(ToHex(Ok(c, svc::Read, AddrReq(4, simaddr::Program))), "00 2A 99 98");
    EXPECT_EQ(Ask(c, svc::OnlineChgs, Hex("03")).rejection, reject::BadForm);
}

// Debugger services: relay table, slot breakpoints, clearing, and the multi-part streams.
TEST(SimControllerDebug, BreakpointsAndStreams)
{
    SimController c(Letter('D'));
    struct Case {
        const char* name;
        std::uint8_t service;
        std::vector<std::uint8_t> request;
        std::uint8_t rejection;
    };
    // Byte 0 is the slot number and the other 156 bytes are the slot's record.
    std::vector<std::uint8_t> brk(157, 0);
    brk[0] = 10;
    std::vector<std::uint8_t> badSlot = brk;
    badSlot[0] = 25;
    // A relay table is a count byte, six more bytes and then six bytes per record, so one record
    // makes 13; an empty table is the single byte 00. The table of 17 is filled with 0x11, which
    // is 17, so count and length agree and only the number of records can be refused.
    const Case cases[] = {
        {"empty relay table", svc::SetBBuf, Hex("00"), 0},
        {"one relay record", svc::SetBBuf, Hex("01 00 00 00 02 00 00 00 10 FF FF 00 20"), 0},
        {"relay count and length differ", svc::SetBBuf, Hex("02 00 00 00 02 00 00 00 10 FF FF 00 20"), reject::BadForm},
        {"17 relay records", svc::SetBBuf, std::vector<std::uint8_t>(7 + 6 * 17, 0x11), reject::BadForm},
        {"slot 10", svc::SetBrk, brk, 0},
        {"slot 25", svc::SetBrk, badSlot, reject::BadForm},
        {"short slot record", svc::SetBrk, Hex("01 02"), reject::BadForm},
        {"clear mask of 3 bytes", svc::ClrBrk, Hex("FF FE FF"), reject::BadForm},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SimAnswer a = Ask(c, k.service, k.request);
        EXPECT_EQ(a.code, 0);
        EXPECT_EQ(a.rejection, k.rejection);
        EXPECT_TRUE(a.reply.empty());
    }
    // Still the size of the one-record table: the refused tables after it did not replace it.
    EXPECT_EQ(c.RelayBreakTable().size(), 13u);
    brk[0] = 3;
    Ok(c, svc::SetBrk, brk);
    EXPECT_EQ(c.LaidSlotMask(), (1u << 10) | (1u << 3));
    // A cleared bit in the mask removes its slot, and the first byte covers slots 0 to 7. FB in
    // the second byte has bit 2 clear, which is slot 8 + 2 = 10.
    Ok(c, svc::ClrBrk, Hex("FF FB FF FF")); // slot 10
    EXPECT_EQ(c.LaidSlotMask(), 1u << 3);
    EXPECT_TRUE(c.BreakSlots()[10].empty());

    // A 500-byte stream read with 243-byte replies comes in parts 0x80, 0x81, 0x02.
    std::vector<std::uint8_t> stream(500);
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<std::uint8_t>(i);
    c.PreloadRelayStream(stream);
    std::vector<std::uint8_t> got, firsts;
    // Byte 0 of each part holds the part number, with bit 7 set while more parts follow. That
    // leaves 242 bytes of content per reply, so 500 bytes arrive as 242 + 242 + 16.
    for (std::uint8_t p = 0;; ++p) {
        const auto part = Ok(c, svc::GetBBuf, {p}, 243);
        firsts.push_back(part.at(0));
        got.insert(got.end(), part.begin() + 1, part.end());
        if (!(part[0] & 0x80))
            break;
    }
    EXPECT_EQ(ToHex(firsts), "80 81 02");
    EXPECT_EQ(got, stream);
    EXPECT_EQ(Ask(c, svc::GetBBuf, {5}).rejection, reject::State); // parts must follow
    // Fourteen bytes fit one reply, so the only part is also the last and its first byte is 00.
    c.PreloadTraceStream(Hex("00 01 00 00 00 00 00 03 00 02 08 00 00 FF"));
    EXPECT_EQ(ToHex(Ok(c, svc::ReadTrc, {0})), "00 00 01 00 00 00 00 00 03 00 02 08 00 00 FF");
    // The test hook raises a break in the context break buffer (bit 3 of word 0).
    c.PreloadBreakBuffer(Hex("00 10 01 20"));
    // Sets bit 3 in the preloaded word without touching the rest: 0x0010 becomes 0x0018.
    c.RaiseBreak();
    EXPECT_EQ(ToHex(Ok(c, svc::ReadD, AddrReq(4, simaddr::BreakBuf))), "00 18 01 20");
}
