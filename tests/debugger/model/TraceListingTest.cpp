/*
 * Lists hand-built trace buffers on a recording page and compares the resulting lines with the
 * expected text. The fixture writes a small listing and its source into a temporary folder and
 * maps five code addresses to lines, so that an address in a buffer leads to real text or to a
 * chosen error. Break buffers go through List, which attaches the bytes and runs a new listing;
 * older trace buffers come from TraceRecord and go to ListPlcTraceBuffer directly. A listing
 * empties the page first, so a test can list repeatedly and check the latest result.
 */
#include "TraceListingFakes.h"

#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "debugger/RlyBreakBuf.h"
#include "debugger/TraceBuf.h"
#include "debugger/model/KvFullBreakCondition.h"
#include "kvutils/KvMsgTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Buffers carry absolute addresses while trace items are stored relative to this base: 0x1010 in a
// buffer finds the item at 0x10.
constexpr DWORD kCodeBase = 0x1000;

class TraceListing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
        // mkdtemp writes the folder's name back into this array, so it has to be writable and end
        // in six X characters.
        char tmpl[] = "/tmp/korvel-trace-listing-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
        dir = tmpl;
        asmFile = dir + "/prog.kas";
        srcFile = dir + "/prog.st";
        // Five lines with CR LF, the source below with LF alone. The expected texts contain
        // neither, so both line ends must be stripped. The leading tabs show up later as eight
        // blanks.
        std::ofstream(asmFile) << "P 0\r\n\tLD R100\n\tADD 1\n\tWR R100\nE\n";
        std::ofstream(srcFile) << "PROGRAM\nR100 := R100 + 1;\n";
        const int a = files.AddIfMissing(asmFile.c_str());
        const int s = files.AddIfMissing(srcFile.c_str());
        // Registered but never written to disk, which gives the listing a known file that cannot
        // be opened.
        const int m = files.AddIfMissing((dir + "/missing.kas").c_str());
        for (int i = 0; i < 3; ++i)
            AddItem(0x10 + i, a, 2 + i, s, 2);
        AddItem(0x20, a, 99);
        AddItem(0x21, m, 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The -1 defaults give an item without a source position, so no " @" line is expected for it.
    void AddItem(std::uint32_t address, int file, int line, int sourceFile = -1, int sourceLine = -1,
                 std::uint32_t descriptor = 0) {
        TraceInfo t;
        t.address = address;
        t.file = file;
        t.line = line;
        t.sourceFile = sourceFile;
        t.sourceLine = sourceLine;
        t.descriptor = descriptor;
        trace.Add(t);
    }
    // Each call builds a new listing over the same page and tables. What a listing remembers, such
    // as the file last named, does not reach the next one.
    KvTraceListing Listing(bool advanced = false) {
        return KvTraceListing(&page, &trace, &files, dir + "/project.kpr", advanced);
    }
    // The start is an absolute address and the code base goes along with it. A failed ASSERT here
    // leaves only this helper, so the calling test still runs its own checks on the page.
    void List(std::vector<std::uint8_t> bytes, const KvFullBreakCondition* breakpoint, bool advanced = false,
              DWORD start = kCodeBase + 0x10) {
        buffer = std::move(bytes);
        RlyBreakBuf it;
        ASSERT_NE(it.AttachRelayBuffer(buffer.data(), buffer.size(), start, kCodeBase), nullptr);
        Listing(advanced).ListBreakBuffer(&it, breakpoint);
    }
    // Three WORD/WORD value records, one per instruction of source line 2.
    static std::vector<std::uint8_t> ThreeValues() {
        // The first number of a value record is the operand, the second the accumulator: 0x1234
        // and 7 become "$1234" and "$7" in front of LD R100. The leading block gives no line of
        // its own.
        return BreakBufferBytes(0x08)
            .Block(0x48, 6)
            .Value(0xA0, 0x1234, 2, 7, 2)
            .Value(0xA0, 1, 2, 0x1235, 2)
            .Value(0xA0, 0x1235, 2, 0x1235, 2)
            .Done();
    }

    std::string dir, asmFile, srcFile;
    KvCompiledFiles files;
    TraceClass trace{8, 8};
    RecordingTracePage page;
    std::vector<std::uint8_t> buffer;
};

const char* const kHeader = "*-- Operand -- | ---- Acc ---| Tracing of real PLC, current ACC is 'A'";
const char* const kEnd = "*** End tracing real PLC ***";

// Bits 5 to 7 of slot byte 0x08 are zero, hence the letter 'A'. The block's 12 bytes are passed
// over without a line.
TEST_F(TraceListing, OnlyACallStackBlockGivesTheHeaderAndTheEndLine) {
    List(BreakBufferBytes(0x08).Block(0x48, 12).Done(), nullptr);
    EXPECT_EQ(page.clears, 1);
    EXPECT_TRUE(page.lastFixedFont);
    EXPECT_FALSE(page.lastShow);
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{std::string("|") + kHeader, std::string("|") + kEnd}));
    // Texts() keeps just prefix and text, so whole records are compared where the file, the line
    // and the last two fields matter as well.
    EXPECT_EQ(page.records[0], (KvTraceRecord{"", "", kHeader, 0, 0, 1}));
}

// Slot byte 0x00 lacks the 0x08 that the other buffers set. The value record behind it is well
// formed, yet not even the header is written.
TEST_F(TraceListing, WithoutAValidBreakOnlyThePageIsEmptied) {
    List(BreakBufferBytes(0x00).Value(0xA0, 1, 2, 2, 2).Done(), nullptr);
    EXPECT_EQ(page.clears, 1);
    EXPECT_TRUE(page.records.empty());
}

TEST_F(TraceListing, SourceLevelGivesOneLinePerSourceLine) {
    KvFullBreakCondition breakpoint;
    breakpoint.DetailList = false;
    List(ThreeValues(), &breakpoint);
    ASSERT_EQ(page.records.size(), 4u);
    EXPECT_EQ(page.records[1], (KvTraceRecord{"", "", "# prog.st", 0, 0, 1}));
    EXPECT_EQ(page.records[2], (KvTraceRecord{"prog.st", "", "  : R100 := R100 + 1;", 2, 1, 0}));
    EXPECT_EQ(page.records[3].Text, kEnd);
}

// A null breakpoint must list just as DetailList does. Seven records come out: header, file, the "
// @" source line, three instructions and the end line. The source line is not repeated for the
// second and third instruction, since it has not changed.
TEST_F(TraceListing, InstructionLevelGivesEveryRecordAndThePreTranslationLineOnce) {
    KvFullBreakCondition detailed;
    detailed.DetailList = true;
    for (const KvFullBreakCondition* breakpoint : {static_cast<const KvFullBreakCondition*>(nullptr),
                                                   static_cast<const KvFullBreakCondition*>(&detailed)}) {
        List(ThreeValues(), breakpoint);
        ASSERT_EQ(page.records.size(), 7u);
        EXPECT_EQ(page.records[1], (KvTraceRecord{"", "", "# prog.kas", 0, 0, 1}));
        EXPECT_EQ(page.records[2], (KvTraceRecord{srcFile, " @", "R100 := R100 + 1;", 2, 1, 1}));
        // One blank, a 13-wide operand, two blanks, a 13-wide accumulator, then " : ". The tab is
        // expanded from the start of the listing's line, not from its column on the page, so eight
        // blanks follow.
        EXPECT_EQ(page.records[3], (KvTraceRecord{"prog.kas", "",
                                                  "         $1234             $7 :         LD R100", 2, 1, 0}));
        EXPECT_EQ(page.records[4].Text, "            $1          $1235 :         ADD 1");
        EXPECT_EQ(page.records[5].Text, "         $1235          $1235 :         WR R100");
        EXPECT_EQ(page.records[5].Line, 4);
    }
}

// The bank sits in the top three bits of the slot byte and counts up from 'A': 2 << 5 gives 'C', 7
// << 5 gives 'H'. Without records, header and end line remain.
TEST_F(TraceListing, HeadersCarryTheBankLetter) {
    struct Case {
        bool advanced;
        std::uint8_t slotByte;
        const char* header;
    } cases[] = {
        {false, 0x08 | (2 << 5), "*-- Operand -- | ---- Acc ---| Tracing of real PLC, current ACC is 'C'"},
        {true, 0x08 | (7 << 5), "*---- Operand ---- | ------ Acc -----| Tracing of real PLC, current ACC is 'H'"},
    };
    for (const Case& c : cases) {
        List(BreakBufferBytes(c.slotByte).Done(), nullptr, c.advanced);
        ASSERT_EQ(page.records.size(), 2u);
        EXPECT_EQ(page.records[0].Text, c.header);
    }
}

TEST_F(TraceListing, CodePositionsLeaveTheValueColumnsBlank) {
    List(BreakBufferBytes(0x08).CodePosition(kCodeBase + 0x11).Value(0xA0, 1, 2, 2, 2).Done(), nullptr, true);
    ASSERT_EQ(page.records.size(), 6u);
    // The position record lists the trace start; the value record the position's instruction.
    EXPECT_EQ(page.records[3].Text, std::string(1 + 2 * 17 + 2, ' ') + " :         LD R100");
    EXPECT_EQ(page.records[4].Line, 3);
}

TEST_F(TraceListing, MissingLinesFilesAndItemsGiveTheirErrorLinesAndTheListingGoesOn) {
    List(BreakBufferBytes(0x08)
             .CodePosition(kCodeBase + 0x20)
             .Value(0xA0, 1, 2, 2, 2)
             .Value(0xA0, 1, 2, 2, 2)
             .CodePosition(kCodeBase + 0x30)
             .Value(0xA0, 1, 2, 2, 2)
             .Done(),
         nullptr, false, kCodeBase + 0x50);
    // A "#" line appears when the file changes, so the second failure to open missing.kas follows
    // without another heading.
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{
                                std::string("|") + kHeader,
                                "Trace|Error: debug information does not exist for this instruction.",
                                "|# prog.kas",
                                "|Error: line does not exist.",
                                "|# missing.kas",
                                "|Error: cannot open file.",
                                "|Error: cannot open file.",
                                "Trace|Error: debug information does not exist for this instruction.",
                                std::string("|") + kEnd,
                            }));
    EXPECT_EQ(page.records[3].File, "prog.kas");
    // The error keeps the line that was looked for. Where no item was found there is no line to
    // name, and the record holds 0.
    EXPECT_EQ(page.records[3].Line, 99);
    EXPECT_EQ(page.records[1].Line, 0);
}

// The second record takes nine bytes and the end marker one; cutting four removes the marker and
// three bytes of the record. The length field still says 15 while 11 bytes follow, so reading has
// to stop at the real end.
TEST_F(TraceListing, ABufferCutInsideARecordEndsWithTheEndLine) {
    List(BreakBufferBytes(0x08).Value(0xA0, 1, 2, 2, 2).Value(0xF0, 1, 4, 2, 4).Done(4), nullptr);
    // Header, file, " @" line, the whole record, end: the cut record is not listed.
    ASSERT_EQ(page.records.size(), 5u);
    EXPECT_EQ(page.records[3].Text, "            $1             $2 :         LD R100");
    EXPECT_EQ(page.records[4].Text, kEnd);
}

// Size 0 is blank unless the item has flag 0x01 or the value is the second one; then it is a bare
// digit without "$". Flag 0x80 turns four bytes into a real. Eight bytes need 17 characters and
// overrun the width of 13 uncut, and the unsupported size 3 gives blanks.
TEST(TraceListingValue, ColumnsByWidthAndOperandFlags) {
    TraceInfo plain, floating, bitForm;
    floating.descriptor = 0x80;
    bitForm.descriptor = 0x01;
    float real = 1.5f;
    std::uint32_t realBits;
    std::memcpy(&realBits, &real, 4);
    struct Case {
        ULONGLONG value;
        std::size_t size;
        bool second;
        const TraceInfo* item;
        int width;
        std::string text;
    } cases[] = {
        {1, 0, false, &plain, 5, "     "},
        {1, 0, false, &bitForm, 5, "    1"},
        {0, 0, true, &plain, 5, "    0"},
        {0xAB, 1, false, &plain, 5, "  $AB"},
        {realBits, 4, false, &floating, 13, "     +1.50000"},
        {realBits, 4, false, &plain, 13, "    $3FC00000"},
        {~0ull, 8, false, &plain, 13, "$FFFFFFFFFFFFFFFF"},
        {5, 3, false, &plain, 4, "    "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KvTraceListing::WriteTraceListingValue(c.value, c.size, c.second, c.item, c.width), c.text)
            << c.value << " " << c.size;
}

// In the first case A lands in column 8 and the next tab runs from 9 to 16. In the last, 300
// characters are padded to 304 and "!" makes 305, so long lines are not cut.
TEST(TraceListingValue, TabsGoToTheNextMultipleOfEight) {
    EXPECT_EQ(KvTraceListing::ExpandTabs("\tA\tBC"), "        A       BC");
    EXPECT_EQ(KvTraceListing::ExpandTabs("1234567\t8"), "1234567 8");
    EXPECT_EQ(KvTraceListing::ExpandTabs(std::string(300, 'x') + "\t!").size(), 305u);
}

// An older controller's trace record: code-address words and operand words as the mask marks them.
std::vector<std::uint8_t> TraceRecord(std::uint8_t bank, const std::vector<std::pair<std::uint16_t, bool>>& words) {
    std::vector<std::uint8_t> r(TraceBuf::HEADER, 0);
    r[0] = TraceBuf::TRACE_PRESENT | bank;
    // The size counts the header and is held in one byte, so header and words together must stay
    // within 255.
    r[1] = static_cast<std::uint8_t>(TraceBuf::HEADER + 2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Bit i % 8 of mask byte i / 8 marks word i as an operand. The seven-word record below
        // marks words 1, 2, 3, 5 and 6, which gives 0x6E.
        if (words[i].second)
            r[2 + i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
        r.push_back(static_cast<std::uint8_t>(words[i].first));
        r.push_back(static_cast<std::uint8_t>(words[i].first >> 8));
    }
    return r;
}

TEST_F(TraceListing, OlderTraceBufferListsTheAccumulatorBeforeEachLine) {
    auto code = [](int address) { return static_cast<std::uint16_t>(kCodeBase + address); };
    // No buffer, or one without trace data: the page is only emptied, in the fixed font.
    Listing().ListPlcTraceBuffer(nullptr);
    // The first byte has no TRACE_PRESENT, which makes this a buffer without trace data.
    const std::vector<std::uint8_t> absent = {0, 16};
    TraceBuf none(absent.data(), absent.size(), 0, kCodeBase);
    Listing().ListPlcTraceBuffer(&none);
    EXPECT_EQ(page.clears, 2);
    EXPECT_TRUE(page.records.empty());
    EXPECT_TRUE(page.lastFixedFont);

    // A lone address word gives one step and no instruction line, as no value follows to show that
    // the instruction ran. Bank 1 is the letter 'B'.
    const std::vector<std::uint8_t> one = TraceRecord(1, {{code(0x10), false}});
    TraceBuf single(one.data(), one.size(), 0, kCodeBase);
    Listing().ListPlcTraceBuffer(&single);
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{
                                "|*** Start tracing of real PLC, current accumulator is 'B'", std::string("|") + kEnd}));

    // As the controller sends them: code addresses with the code base, the value after each instruction;
    // the address word after WR is where it went on, not an instruction of its own.
    const std::vector<std::uint8_t> bytes = TraceRecord(0, {{code(0x10), false},
                                                           {0x0005, true},
                                                           {0xAB06, true},
                                                           {0x0006, true},
                                                           {code(0x20), false},
                                                           {0x0007, true},
                                                           {0x0008, true}});
    // 0x3C is the accumulator before the first instruction and so stands in front of LD. Each
    // later value shows in front of the instruction after it. Seven words make six steps but five
    // instructions, because the last value, 8, has no instruction behind it.
    TraceBuf steps(bytes.data(), bytes.size(), 0x3C, kCodeBase);
    Listing().ListPlcTraceBuffer(&steps);
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{
                                "|*** Start tracing of real PLC, current accumulator is 'A'",
                                "|" + asmFile,
                                "| Acc=$003C :         LD R100",
                                "| Acc=$0005 :         ADD 1",
                                "| Acc=$AB06 :         WR R100",
                                "|Error: line does not exist.",
                                "|" + dir + "/missing.kas",
                                "|Error: cannot open file.",
                                std::string("|") + kEnd,
                            }));
    EXPECT_EQ(page.records[2], (KvTraceRecord{asmFile, "", " Acc=$003C :         LD R100", 2, 1, 0}));
    EXPECT_EQ(page.records[5].Line, 99);
}

// The initial value 0x77 opens the first step and each operand word opens another. An address word
// opens none: it puts its address, less the base, into the latest step, so 62 - 42 = 20 lands in
// the step with value 2.
TEST(TraceSteps, AnAddressWordMakesTheStepBeforeItTaken) {
    const WORD base = 42;
    const std::vector<std::uint8_t> bytes =
        TraceRecord(0, {{52, false}, {1, true}, {2, true}, {62, false}, {3, true}});
    TraceBuf trace(bytes.data(), bytes.size(), 0x77, base);
    EXPECT_EQ(trace.GetBase(), base);
    EXPECT_EQ(TraceSteps(trace, base),
              (std::vector<TraceStep>{{0x77, 10, true}, {1, 0, false}, {2, 20, true}, {3, 0, false}}));
    const std::vector<std::uint8_t> absent = {0, 16};
    // Loading again replaces the earlier record, so the four steps above must not survive.
    trace.Load(absent.data(), absent.size(), 0, base);
    EXPECT_TRUE(TraceSteps(trace, base).empty());
}

} // namespace
