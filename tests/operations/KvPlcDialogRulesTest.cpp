/*
 * Checks the calculations behind the controller dialogs: comparison verdicts, instruction lengths
 * and encoding, the write table of an online edit, and the texts and figures drawn from status and
 * identification bytes. The functions take plain values or raw bytes and return their results, so
 * the tests need neither a controller nor a window. Status bytes are filled at fixed offsets, with
 * multi-byte numbers stored high byte first. The English message table is loaded before each
 * fixture test because the expected texts are English.
 */
#include "operations/KvPlcDialogRules.h"

#include "kvutils/KvMsgTable.h"
#include "platform/win/KvByteOrder.h"

#include <gtest/gtest.h>

namespace {

class PlcDialogRules : public testing::Test {
protected:
    void SetUp() override {
        std::string abbr;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    }
};

TEST_F(PlcDialogRules, TheVerdictFollowsTheFlagsAndTheDetailsTheirOrder) {
    struct Case {
        std::int32_t flags;
        std::uint32_t version;
        int message;
        bool details;
        std::vector<std::string> lines;
    };
    // A two-bit row needs both its bits: 0x8040 names the size of the program code, while 0x0040
    // alone gives no line although the verdict stays 7910. The footnote comes with the row that
    // carries its mark.
    const std::vector<Case> cases = {
        {-1, 0x40004, 7906, false, {}},
        {0, 0x40004, 7908, false, {}},
        {0x0004 | 0x0002 | 0x0008 | 0x0010, 0x40004, 7908, false, {}}, // built at another time, renamed
        {0x1000, 0x40004, 7909, true, {"- content of tables 'T'"}},
        {0x8040, 0x40004, 7910, true, {"- size of user program code *)", "", "*) changes program map"}},
        {0x0040, 0x40004, 7910, true, {}}, // one bit of a two-bit row names nothing
        {0x0080 | 0x0001, 0x40001, 7910, true,
         {"Incompatible compiler versions used for PLC and computer programs!", "- compiler type",
          "- user program code"}},
    };
    for (const Case& c : cases) {
        const KvComparisonVerdict v = ComparisonVerdict(c.flags, c.version);
        EXPECT_EQ(v.message, c.message) << std::hex << c.flags;
        EXPECT_EQ(v.details, c.details) << std::hex << c.flags;
        EXPECT_EQ(v.lines, c.lines) << std::hex << c.flags;
        EXPECT_EQ(v.bold, c.details || c.message == 7906);
    }
}

TEST_F(PlcDialogRules, TheOldLengthComesFromTheOperandFlags) {
    struct Case {
        int type;
        std::uint32_t flags;
        int length;
    };
    // Type 4 without flags takes one byte. Flag 0x01 adds two and 0x10 adds four, but both
    // together still add only four, so 0x11 gives 5. Type 0 already starts from two bytes.
    const Case cases[] = {
        {4, 0x00, 1}, {0, 0x00, 2}, {4, 0x01, 3}, {4, 0x10, 5}, {4, 0x11, 5}, {4, 0x09, 4},
        {6, 0x09, 4}, {5, 0x08, 2}, {7, 0x10, 6}, {1, 0x28, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OldInstructionLength(c.type, c.flags), c.length) << c.type << " " << c.flags;
}

TEST_F(PlcDialogRules, TypesAAndSKeepTheOperationInTwoBytes) {
    // An instruction of the extended set: the escape is consumed and bit 2 marks it.
    std::vector<std::uint8_t> extended = {253, 0xC5, 0x12, 0x34};
    // The operation is shifted left by two across two bytes: 0xC5 gives 0x0314, and the mark makes
    // it 0x0714. The escape's place is reused, so the length stays four; the plain 0x41 below
    // becomes 0x0104 and its code grows by a byte.
    ReencodeOperation(0, extended);
    EXPECT_EQ(extended, (std::vector<std::uint8_t>{0x03 | 0x04, 0x14, 0x12, 0x34}));
    // A plain operation moves one byte right.
    std::vector<std::uint8_t> plain = {0x41, 0x12};
    ReencodeOperation(5, plain);
    EXPECT_EQ(plain, (std::vector<std::uint8_t>{0x01, 0x04, 0x12}));
    EXPECT_EQ(CompilerMessageText("Eoperand out of range"), "operand out of range");
    EXPECT_EQ(CompilerMessageText("Wunused label"), "unused label");
    EXPECT_EQ(CompilerMessageText("Line number expected"), "Line number expected");
    // Other types are left alone.
    std::vector<std::uint8_t> other = {253, 0xC5};
    ReencodeOperation(4, other);
    EXPECT_EQ(other, (std::vector<std::uint8_t>{253, 0xC5}));
}

TEST_F(PlcDialogRules, TheWriteTableNamesTheInstructionAndTheChecksum) {
    // The first entry is the edited instruction, 10 bytes into the code behind 42 leading bytes.
    // The second is the checksum in the last two bytes, at 0x20000 + 42 + 300 - 2 = 0x20154. The
    // mask has one bit for each used entry.
    const tabuol t = OnlineEditTable(0x20000, 42, 300, 'D', 10, 3);
    EXPECT_EQ(t.Mask, 0x0003);
    EXPECT_EQ(t.Entries[0], (tabuol::Entry{0x20000 + 42 + 10, 3}));
    EXPECT_EQ(t.Entries[1], (tabuol::Entry{0x20000 + 42 + 300 - 2, 2}));
    EXPECT_EQ(t.Entries[2], tabuol::Entry{});
    // For letter G the length counts units of 16 bytes, which puts the checksum at 0x212E8.
    const tabuol g = OnlineEditTable(0x20000, 42, 300, 'G', 10, 3);
    EXPECT_EQ(g.Entries[1].Address, 0x20000u + 42 + 16 * 300 - 2);
}

tlstat StackWithTop(int top) {
    tlstat s;
    KvStoreBE16(s.Bytes.data() + 12, static_cast<std::uint16_t>(top));
    for (int e = 0; e < 8; ++e) {
        s.Bytes[14 + 4 * e] = static_cast<std::uint8_t>(e);
        s.Bytes[15 + 4 * e] = static_cast<std::uint8_t>(e + 1);
    }
    return s;
}

TEST_F(PlcDialogRules, TheErrorStackShowsTheTopFirstAndItsHelpKeys) {
    const auto rows = ErrorRows(StackWithTop(2 + 8)); // taken modulo 8
    std::vector<int> entries;
    for (const KvErrorRow& r : rows)
        entries.push_back(r.entry);
    // Position 10 modulo 8 is 2. The rows count down from there and wrap from 0 to 7, so entry 3
    // comes last.
    EXPECT_EQ(entries, (std::vector<int>{2, 1, 0, 7, 6, 5, 4, 3}));
    EXPECT_EQ(rows[2].text, "00 01 : 0000");

    // The keyword joins the first byte, the second byte and the high byte of the word, here 0x12.
    // The first byte 0xA5 is reduced to A0, while 0x81 below is kept whole.
    EXPECT_EQ(ErrorHelpKeyword(ErrorHelpKey(0xA5, 0x00, 0x1234)), "E_A00012");
    EXPECT_EQ(ErrorHelpKeyword(ErrorHelpKey(0x81, 0x00, 0x0200)), "E_810002");
    EXPECT_EQ(ErrorHelpKeyword(ErrorHelpKey(0x80, 0x12, 0x0000)), "E_8012");
    EXPECT_EQ(ErrorHelpKey(0, 0, 0x4444), 0u);

    tlstat s;
    s.Bytes[14] = 0x80;
    s.Bytes[15] = 0x12;
    KvStoreBE16(s.Bytes.data() + 16, 0x1234);
    const auto one = ErrorRows(s);
    EXPECT_EQ(one[0].text, "80 12 : 1234");
    EXPECT_TRUE(one[0].gotoCandidate);
    EXPECT_FALSE(one[1].gotoCandidate);
}

TEST_F(PlcDialogRules, TimesAndLoopsNeedTicksPerSecond) {
    tlstat s;
    const std::uint8_t now[6] = {26, 12, 18, 3, 4, 5};
    std::copy(now, now + 6, s.Bytes.begin() + 54);
    KvStoreBE32(s.Bytes.data() + 60, 3723 * 100); // 1 h 2 m 3 s at 100 ticks a second
    KvStoreBE32(s.Bytes.data() + 64, 7);
    KvStoreBE32(s.Bytes.data() + 104, 12);
    KvAdditionalTexts t = AdditionalTexts(s);
    // The ticks per second at offset 76 are still zero, so times cannot be worked out, while the
    // plain count of 12 is shown as it is. With 100 ticks a second, 7 ticks become 70 ms.
    EXPECT_EQ(t.runTime, "Invalid data");
    EXPECT_EQ(t.shortestMs, "0");
    EXPECT_EQ(t.succeeded, "12");
    EXPECT_EQ(t.currentTime, "18.12.26, 03:04:05");
    KvStoreBE16(s.Bytes.data() + 76, 100);
    t = AdditionalTexts(s);
    EXPECT_EQ(t.runTime, "1h 2m 3s");
    EXPECT_EQ(t.shortestMs, "70");

    KvPlcClock c = PlcClock(s);
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.year, 2026);
    // The two-digit year is placed in a century: 26 gave 2026 and 95 gives 1995.
    s.Bytes[54] = 95;
    EXPECT_EQ(PlcClock(s).year, 1995);
    s.Bytes[55] = 0; // month 0
    c = PlcClock(s);
    EXPECT_FALSE(c.valid);
    EXPECT_TRUE(c.batteryWarning);
    s.Bytes[55] = 2;
    s.Bytes[56] = 30; // 30 February: invalid, no battery warning
    c = PlcClock(s);
    EXPECT_FALSE(c.valid);
    EXPECT_FALSE(c.batteryWarning);
    EXPECT_EQ(DriverRunTimeText(90061), "1 d, 1 h, 1 m, 1 s");
}

TEST_F(PlcDialogRules, MemoryFiguresOfTheProgramAndOfTheController) {
    // Letter E using 1000 bytes: 15536 free; letter G without a project size: capacity 0x80000.
    EXPECT_EQ(ProgramMemoryFigures('E', 42, 900, 0, 1000, 0).free, 15536);
    EXPECT_EQ(ProgramCapacity('G', 0), 524288);
    EXPECT_EQ(ProgramCapacity('G', 1000), 1000);
    const KvMemoryFigures g = ProgramMemoryFigures('G', 42, 10, 4, 300, 0);
    // For letter G the code length counts units of 16 bytes: 10 * 16 + 42 = 202 bytes used.
    EXPECT_EQ(g.used, 10 * 16 + 42);
    EXPECT_EQ(g.t, 300);
    EXPECT_EQ(g.freeTables, 65535 - 300);
    EXPECT_EQ(ProgramMemoryFigures('D', 42, 500, 6, 700, 0).t, 500 - 42);

    KvControllerMemoryInput in;
    in.hasHead = true;
    in.word4 = 500;
    in.word19 = 700;
    in.word12 = 6;
    in.memoryMap = true;
    in.programMemorySize = 0x8000;
    KvMemoryFigures f = ControllerMemoryFigures(in);
    EXPECT_EQ(f.used, 700);
    EXPECT_EQ(f.t, 700 - 500 - 42); // the controller dialog's own 'T' figure
    EXPECT_EQ(f.d, 6);
    EXPECT_EQ(f.free, 0x8000 - 700);
    EXPECT_FALSE(f.freeTables);
    in.memoryMap = false;
    EXPECT_FALSE(ControllerMemoryFigures(in).free);
    in.hasHead = false;
    f = ControllerMemoryFigures(in);
    EXPECT_EQ(f.used + f.t + f.d, 0);
}

TEST_F(PlcDialogRules, TheIdentificationBlockGivesTheProgramTexts) {
    std::array<std::uint8_t, 58> id{};
    const std::string name = "ABCDEFGHIJKLMNOPQ"; // 17 characters: 16 shown
    std::copy(name.begin(), name.end(), id.begin());
    const std::string fields[] = {"1.0", "KORVEL", "4.0.4", "18.12.26", "03:04:05"};
    const std::size_t at[] = {17, 21, 29, 37, 46};
    for (int i = 0; i < 5; ++i)
        std::copy(fields[i].begin(), fields[i].end(), id.begin() + static_cast<long>(at[i]));
    KvProgramIdTexts t = ProgramIdTexts(id.data(), id.size());
    EXPECT_EQ(t.program, "ABCDEFGHIJKLMNOP, 1.0");
    EXPECT_EQ(t.compiler, "KORVEL 4.0.4");
    EXPECT_EQ(t.dateTime, "18.12.26, 03:04:05");
    // An empty version field drops the comma as well. The name fills its 17 bytes without a
    // terminator, so the limit of 16 characters has to hold by itself.
    id[17] = 0;
    EXPECT_EQ(ProgramIdTexts(id.data(), id.size()).program, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(PlcModeText(0x80), "Run");
    EXPECT_EQ(PlcModeText(0x40), "Halt-blocked outputs");
}

} // namespace
