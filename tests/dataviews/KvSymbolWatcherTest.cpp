/*
 * Checks how a watch expression becomes a table of rows, and how that table answers for visible
 * lines, item names, type names and data size. The tests compile a small program, declare the same
 * symbols in the symbol manager where IEC names matter, then build a KvSymbolWatcher and compare
 * its rows as short texts. Row numbers run over the whole walk, while visible line numbers depend
 * on what is expanded, so ToggleExpand shifts the lines below it. BuildArrayRows and Reanalyse
 * build the rows anew, and formats survive that just through a save before and a restore after.
 */
#include "DataViewsFixture.h"

#include "automation/KorvelTypeLib.h"
#include "dataviews/KvSymbolWatcher.h"

#include "plccomm/CommMonitor.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"

#include <memory>

#include <string>
#include <vector>

namespace {

using Row = KvWatcherStructProperties;

// PAD takes R0, so ST1 starts at 1 and an offset counted from the watch cannot be mistaken for an
// address. INNER is 2 + 1 = 3 bytes, its two bits sharing one; OUTER is 1 + 3 + 6 + 4 = 14.
const char* const kWatchProgram = "#STRUCT INNER WORD W1, BIT B1, BIT B2\n"
                                  "#STRUCT OUTER BYTE AB, INNER NS, INT[3] ARR, LONG LG\n"
                                  "#REG BYTE PAD\n"
                                  "#REG OUTER ST1\n"    // R1 .. R14
                                  "#REG INNER[3] SAR\n" // R15 .. R23
                                  "#REG INT ONE\n"      // R24
                                  "#REG BYTE[300] BIG\n";

// One row as "level kind name @offset" (bit and count when they matter, '*' for the last child).
std::string Describe(const KvSymbolWatcher& w, int i) {
    const Row& r = w.GetRow(i);
    // The declared type is written, not the display type, so a changed display does not alter the
    // text. "2 1 B2 @3.1 *" is a row on level 2 of type 1, in byte 3, bit 1, and the last child.
    std::string s =
        std::to_string(r.GetLevel()) + " " + std::to_string(r.GetDeclaredType()) + " " + w.GetRowName(i);
    if (r.DataOffset != Row::kNoData)
        s += " @" + std::to_string(r.DataOffset);
    if (r.GetDeclaredType() == 1)
        s += "." + std::to_string(r.GetBitNumber());
    if (r.Count != 1)
        s += " x" + std::to_string(r.Count);
    if (r.IsLastChild())
        s += " *";
    return s;
}

std::vector<std::string> Rows(const KvSymbolWatcher& w) {
    std::vector<std::string> rows;
    for (int i = 0; i < w.GetRowCount(); ++i)
        rows.push_back(Describe(w, i));
    return rows;
}

using Lines = std::vector<std::string>;

class WatcherTest : public CompiledSymbolsTest {
protected:
    // Compiler and symbol manager have to describe the same layout, so the members of OUTER are
    // declared in the order and sizes of kWatchProgram. The symbol manager adds what the program
    // text lacks: array bounds such as 1..3 and the symbol class. The structure is closed with
    // EndDefineMembers before ST1 is declared with it.
    void CompileIec() {
        ASSERT_TRUE(Compile(kWatchProgram, true));
        Structure("INNER", {{"W1", "WORD"}, {"B1", "BOOL"}, {"B2", "BOOL"}});
        const int outer = sm.DeclareStructure(0, "OUTER", 1, "main.st", nullptr, nullptr);
        ASSERT_GE(outer, 0);
        const std::int32_t arr[2] = {1, 3};
        EXPECT_GE(sm.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "BYTE",
                                   "AB", outer, 0),
                  0);
        EXPECT_GE(sm.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "INNER",
                                   "NS", outer, 0),
                  0);
        EXPECT_GE(sm.AddArray(false, skStructMember, 1, "main.st", nullptr, nullptr, arr, 1, nullptr, "INT",
                              "ARR", outer, 0),
                  0);
        EXPECT_GE(sm.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "DINT",
                                   "LG", outer, 0),
                  0);
        sm.EndDefineMembers(outer);
        Global("ST1", "OUTER", VF_RETENTIVE);
        GlobalArray("SAR", "INNER", {1, 3});
        Global("ONE", "INT", VF_INPUT);
        GlobalArray("BIG", "BYTE", {0, 299});
    }
};

} // namespace

TEST_F(WatcherTest, PlainValueAndForcedCount) {
    CompileIec();
    KvSymbolWatcher w("  ONE ");
    ASSERT_TRUE(w.IsValid());
    EXPECT_EQ(w.GetExpression(), "ONE");
    EXPECT_EQ(Rows(w), Lines{"0 8 ONE @0"});
    EXPECT_FALSE(w.IsExpandable());
    // An index of -1 asks for the number of visible lines instead of a row.
    EXPECT_EQ(w.VisibleRowToItem(-1), 1);
    EXPECT_EQ(w.GetDataSize(), 2);
    EXPECT_STREQ(w.GetRowTypeName(0), "INT");
    EXPECT_EQ(w.GetRow(0).Attributes, Row::ATTR_INPUT);
    EXPECT_TRUE(w.GetTypePrefix());
    EXPECT_TRUE(w.GetExpandMarkers());
    EXPECT_TRUE(w.GetTreeLines());
    EXPECT_FALSE(w.GetFreeNumberFormat());
    EXPECT_FALSE(w.HasAddressError());
    EXPECT_FALSE(w.GetShowAnalysisError());

    w.BuildArrayRows(4);
    EXPECT_EQ(Rows(w), Lines{"0 8 ONE [0..3] @0 x4"});
    EXPECT_TRUE(w.IsExpandable());
    EXPECT_EQ(w.GetWatchElementCount(), 4);
    EXPECT_EQ(w.GetDataSize(), 8);
    EXPECT_EQ(w.VisibleRowToItem(-1), 1);
    EXPECT_FALSE(w.ToggleExpand(1));
    ASSERT_TRUE(w.ToggleExpand(0));
    EXPECT_TRUE(w.IsExpanded());
    EXPECT_EQ(w.VisibleRowToItem(-1), 5);
    EXPECT_EQ(w.GetVisibleRows(), 5);
    int element = -1;
    EXPECT_EQ(w.VisibleRowToItem(3, &element), 0);
    EXPECT_EQ(element, 2);
    EXPECT_EQ(w.VisibleRowToItem(5, &element), -1);
    // An element is no row of its own: clicking it toggles nothing.
    EXPECT_FALSE(w.ToggleExpand(2));
    std::string name;
    // The item name is built from the expression, not from the row text "ONE [0..3]". Element -1
    // stands for the row as a whole.
    w.GetItemName(0, 2, name);
    EXPECT_EQ(name, "ONE[2]");
    w.GetItemName(0, -1, name);
    EXPECT_EQ(name, "ONE");
}

TEST_F(WatcherTest, StructureRowsInWalkOrder) {
    CompileIec();
    KvSymbolWatcher w("ST1");
    ASSERT_TRUE(w.IsValid());
    EXPECT_EQ(Rows(w), (Lines{"0 22 ST1", "1 2 AB @0", "1 22 NS", "2 3 W1 @1", "2 1 B1 @3.0", "2 1 B2 @3.1 *",
                              "1 23 }", "1 8 ARR [1..3] @4 x3", "1 4 LG @10 *"}));
    EXPECT_STREQ(w.GetRowTypeName(0), "OUTER");
    EXPECT_STREQ(w.GetRowTypeName(2), "INNER");
    EXPECT_STREQ(w.GetRowTypeName(1), "BYTE");
    // An elementary declared type is named by the row's own type (the compiler's LONG).
    EXPECT_STREQ(w.GetRowTypeName(8), "DWORD");
    // The watch's own row carries the symbol class; members are locals of their structure.
    EXPECT_EQ(w.GetRow(0).Attributes, Row::ATTR_RETENTIVE | Row::ATTR_LOCAL | (3 << 8));
    EXPECT_EQ(w.GetRow(1).Attributes, Row::ATTR_LOCAL);
    EXPECT_GT(w.GetRow(1).Symbol, 0);
    EXPECT_EQ(w.GetRow(3).Parent, 2);
    EXPECT_EQ(w.GetDataSize(), 14);

    int children = 0;
    EXPECT_TRUE(w.IsExpandable(&children));
    // The count covers the nine rows less the header, so it includes the end row and the members
    // of the collapsed NS.
    EXPECT_EQ(children, 8);
    EXPECT_EQ(w.VisibleRowToItem(-1), 1);
    ASSERT_TRUE(w.ToggleExpand(0));
    // The direct members; the end row is never a visible row.
    EXPECT_EQ(w.VisibleRowToItem(-1), 5);
    // Rows 3 to 5 are inside the collapsed NS and row 6 is its end row, hence the jump from 2 to
    // 7.
    const int direct[] = {0, 1, 2, 7, 8};
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(w.VisibleRowToItem(v), direct[v]) << v;
    ASSERT_TRUE(w.ToggleExpand(2));
    EXPECT_EQ(w.VisibleRowToItem(-1), 8);
    EXPECT_EQ(w.VisibleRowToItem(5), 5);
    EXPECT_EQ(w.VisibleRowToItem(6), 7);
    // The member array shows its elements once expanded.
    ASSERT_TRUE(w.ToggleExpand(6));
    EXPECT_EQ(w.VisibleRowToItem(-1), 11);
    int element = -1;
    EXPECT_EQ(w.VisibleRowToItem(8, &element), 7);
    EXPECT_EQ(element, 1);
    EXPECT_EQ(w.VisibleRowToItem(10), 8);

    std::string name;
    // The element number counts from 0 while the declared bounds start at 1, so element 1 is named
    // [2].
    w.GetItemName(7, 1, name);
    EXPECT_EQ(name, "ST1.ARR[2]");
    w.GetItemName(4, -1, name);
    EXPECT_EQ(name, "ST1.NS.B1");
    w.GetItemName(2, -1, name);
    EXPECT_EQ(name, "ST1.NS");
}

TEST_F(WatcherTest, AssemblerStructureWithoutTheSymbolManager) {
    ASSERT_TRUE(Compile(kWatchProgram));
    KvSymbolWatcher w("ST1~NS");
    ASSERT_TRUE(w.IsValid());
    // Offsets count from the watched member, so W1 is at 0 here and at 1 under ST1. The item names
    // below are joined with ~ instead of the dot of the IEC tests.
    EXPECT_EQ(Rows(w), (Lines{"0 22 ST1~NS", "1 3 W1 @0", "1 1 B1 @2.0", "1 1 B2 @2.1 *"}));
    EXPECT_STREQ(w.GetRowTypeName(0), "INNER");
    EXPECT_STREQ(w.GetRowTypeName(1), "WORD");
    ASSERT_TRUE(w.ToggleExpand(0));
    std::string name;
    w.GetItemName(2, -1, name);
    EXPECT_EQ(name, "ST1~NS~B1");

    // A single structure shown as an array of two: element 1 lies one structure further.
    w.BuildArrayRows(2);
    EXPECT_EQ(Rows(w),
              (Lines{"0 22 ST1~NS [0..1] x2", "1 22 ST1~NS [0]", "2 3 W1 @0", "2 1 B1 @2.0", "2 1 B2 @2.1 *",
                     "1 22 ST1~NS [1] *", "2 3 W1 @3", "2 1 B1 @5.0", "2 1 B2 @5.1 *"}));
    EXPECT_EQ(w.GetRow(6).Parent, 5);
    EXPECT_EQ(w.GetDataSize(), 6);
    w.GetItemName(7, -1, name);
    EXPECT_EQ(name, "ST1~NS[1]~B1");

    // With no symbol manager at all the compiler's layout still names the structure.
    SetSymbolTables(nullptr);
    KvSymbolWatcher alone("ST1~NS");
    ASSERT_TRUE(alone.IsValid());
    EXPECT_EQ(alone.GetRowCount(), 4);
    EXPECT_STREQ(alone.GetRowTypeName(0), "INNER");
}

// A structure nested deeper than the row stack is left out whole; the rows around it keep their places.
TEST_F(WatcherTest, NestingDeeperThanTheRowStackIsLeftOut) {
    // Four levels more than the stack holds, so the nesting is sure to pass its end.
    const int depth = KvSymbolWatcher::kOpenRowStackSize + 4;
    std::string program = "#STRUCT S0 BYTE A0\n";
    // S0 is one byte and each further structure adds one byte after its nested member. The last
    // member of S<n> therefore lies at offset n, which the final check relies on.
    for (int i = 1; i <= depth; ++i)
        program += "#STRUCT S" + std::to_string(i) + " S" + std::to_string(i - 1) + " N" + std::to_string(i) +
                   ", BYTE A" + std::to_string(i) + "\n";
    program += "#REG S" + std::to_string(depth) + " TOP\n";
    ASSERT_TRUE(Compile(program));
    KvSymbolWatcher w("TOP");
    ASSERT_TRUE(w.IsValid()) << w.m_Error;
    ASSERT_GT(w.GetRowCount(), 2);
    // Every end row closes a header of its own level, and the outermost member comes last.
    std::vector<int> open;
    // The loop replays the nesting: a header is pushed, an end row must name the header on top as
    // its parent and share its level, and nothing may be left open. Row 0 is skipped, because the
    // watch's own header has no end row.
    for (int i = 1; i < w.GetRowCount(); ++i) {
        const Row& r = w.GetRow(i);
        ASSERT_GE(r.Parent, 0) << i;
        if (r.IsEndRow()) {
            ASSERT_FALSE(open.empty()) << i;
            EXPECT_EQ(r.Parent, open.back()) << i;
            EXPECT_EQ(r.GetLevel(), w.GetRow(open.back()).GetLevel()) << i;
            open.pop_back();
        } else {
            EXPECT_EQ(r.GetLevel(), w.GetRow(r.Parent).GetLevel() + 1) << i;
            if (r.IsStructHeader())
                open.push_back(i);
        }
    }
    EXPECT_TRUE(open.empty());
    const int last = w.GetRowCount() - 1;
    EXPECT_EQ(Describe(w, last), "1 2 A" + std::to_string(depth) + " @" + std::to_string(depth) + " *");
}

TEST_F(WatcherTest, ArrayOfStructures) {
    CompileIec();
    KvSymbolWatcher w("SAR");
    ASSERT_TRUE(w.IsValid());
    // An array that is the whole watch gets element headers with its full name and no end rows.
    // The elements start 3 bytes apart, and 1 + 3 * 4 gives 13 rows.
    EXPECT_EQ(Rows(w), (Lines{"0 22 SAR [1..3] x3", "1 22 SAR [1]", "2 3 W1 @0", "2 1 B1 @2.0",
                              "2 1 B2 @2.1 *", "1 22 SAR [2]", "2 3 W1 @3", "2 1 B1 @5.0", "2 1 B2 @5.1 *",
                              "1 22 SAR [3] *", "2 3 W1 @6", "2 1 B1 @8.0", "2 1 B2 @8.1 *"}));
    EXPECT_EQ(w.GetDataSize(), 9);
    EXPECT_EQ(w.GetRow(10).Parent, 9);
    ASSERT_TRUE(w.ToggleExpand(0));
    EXPECT_EQ(w.VisibleRowToItem(-1), 4);
    ASSERT_TRUE(w.ToggleExpand(2));
    EXPECT_EQ(w.VisibleRowToItem(-1), 7);
    EXPECT_EQ(w.VisibleRowToItem(3), 6);
    std::string name;
    w.GetItemName(7, -1, name);
    EXPECT_EQ(name, "SAR[2].B1");
}

TEST_F(WatcherTest, NestedArrayOfStructuresGetsElementHeadersAndEndRows) {
    ASSERT_TRUE(
        Compile("#STRUCT PAIR BYTE P1, BYTE P2\n#STRUCT HOLDER WORD HW, PAIR[2] PS\n#REG HOLDER HD\n"));
    KvSymbolWatcher w("HD");
    ASSERT_TRUE(w.IsValid());
    // Inside a structure the element headers carry just the index, and two end rows follow the
    // last element: kind 24 on level 2, then kind 23 on level 1.
    EXPECT_EQ(Rows(w), (Lines{"0 22 HD", "1 3 HW @0", "1 22 PS [0..1] x2 *", "2 22  [0]", "3 2 P1 @2",
                              "3 2 P2 @3 *", "2 22  [1] *", "3 2 P1 @4", "3 2 P2 @5 *", "2 24 }", "1 23 }"}));
    ASSERT_TRUE(w.ToggleExpand(0));
    ASSERT_TRUE(w.ToggleExpand(2));
    ASSERT_TRUE(w.ToggleExpand(4));
    // HD, HW, PS, [0], [1], then the members of [1]
    EXPECT_EQ(w.VisibleRowToItem(-1), 7);
    EXPECT_EQ(w.VisibleRowToItem(5), 7);
    std::string name;
    w.GetItemName(8, -1, name);
    EXPECT_EQ(name, "HD~PS[1]~P2");
}

// More rows than the 16-bit row links address: the rows stop there, and every link stays inside them.
TEST_F(WatcherTest, RowsStopWhereTheRowLinksEnd) {
    ASSERT_TRUE(Compile("#STRUCT PAIR BYTE P1, BYTE P2\n#STRUCT HOLDER WORD HW, PAIR[12000] PS, BYTE TL\n"
                        "#REG HOLDER HD\n",
                        false, 6));
    // 12000 elements of three rows each would need 36000 rows, more than 0x7FFF = 32767, so the
    // walk ends inside PS.
    KvSymbolWatcher w("HD");
    ASSERT_TRUE(w.IsValid());
    ASSERT_GT(w.GetRowCount(), 30000);
    ASSERT_LE(w.GetRowCount(), 0x7FFF);
    // A parent is added before its children, so a valid link is never negative and never points
    // forward.
    for (int i = 1; i < w.GetRowCount(); ++i)
        ASSERT_TRUE(w.GetRow(i).Parent >= 0 && w.GetRow(i).Parent < i) << i;
    int elements = 0;
    // Counts the element headers that were really made. An end row may share their parent but is
    // no element.
    for (int i = 3; i < w.GetRowCount(); ++i)
        elements += w.GetRow(i).Parent == 2 && !w.GetRow(i).IsEndRow();
    EXPECT_GT(elements, 10000);
    ASSERT_TRUE(w.ToggleExpand(0));
    ASSERT_TRUE(w.ToggleExpand(2));
    // HD, HW and PS make three lines. TL, declared after the array, no longer gets a row, or there
    // would be one line more.
    EXPECT_EQ(w.VisibleRowToItem(-1), 3 + elements);

    // A whole-watch array spread short of its length comes back to the forced count intact.
    ASSERT_TRUE(Compile("#STRUCT PAIR BYTE P1, BYTE P2\n#REG PAIR[12000] PAIRS\n", true, 6));
    Structure("PAIR", {{"P1", "BYTE"}, {"P2", "BYTE"}});
    GlobalArray("PAIRS", "PAIR", {1, 12000});
    KvSymbolWatcher pairs("PAIRS");
    ASSERT_TRUE(pairs.IsValid());
    ASSERT_LE(pairs.GetRowCount(), 0x7FFF);
    pairs.BuildArrayRows(2);
    EXPECT_EQ(Rows(pairs), (Lines{"0 22 PAIRS [0..1] x2", "1 22 PAIRS [0]", "2 2 P1 @0", "2 2 P2 @1 *",
                                  "1 22 PAIRS [1] *", "2 2 P1 @2", "2 2 P2 @3 *"}));
}

TEST_F(WatcherTest, DataSizes) {
    ASSERT_TRUE(Compile(kWatchProgram));
    KvSymbolWatcher bits("R10.6");
    EXPECT_EQ(bits.GetDataSize(), 1);
    // Four bits from bit 6 are bits 6 to 9 and touch two bytes; two bits still fit into the first.
    bits.BuildArrayRows(4);
    EXPECT_EQ(bits.GetDataSize(), 2);
    bits.BuildArrayRows(2);
    EXPECT_EQ(bits.GetDataSize(), 1);
    KvSymbolWatcher longs("RL0");
    longs.BuildArrayRows(100);
    EXPECT_EQ(longs.GetDataSize(), 230);
    KvSymbolWatcher invalid("R10[");
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.GetRowCount(), 0);
    // Even without rows one line remains, and its item name is the expression as entered.
    EXPECT_EQ(invalid.VisibleRowToItem(-1), 1);
    std::string name;
    invalid.GetItemName(0, -1, name);
    EXPECT_EQ(name, "R10[");
}

TEST_F(WatcherTest, IecArraysAndBitArrays) {
    CompileIec();
    KvSymbolWatcher big("BIG");
    ASSERT_TRUE(big.IsValid());
    EXPECT_EQ(Rows(big), Lines{"0 2 BIG [0..299] @0 x300 *"});
    // 300 bytes are cut to 230, but the limit counts from the start of the watch: BIG[290] on its
    // own is one byte and keeps its full size.
    EXPECT_EQ(big.GetDataSize(), 230);
    KvSymbolWatcher part("BIG[290]");
    EXPECT_EQ(part.GetRowCount(), 1);
    EXPECT_EQ(part.GetDataSize(), 1);

    ASSERT_TRUE(Compile(std::string(kWatchProgram) + "#REG BIT[30] FLAGS\n", true));
    // The bounds come in pairs, 0..9 and 0..2, and 10 * 3 matches the 30 bits of the program.
    // Packed without gaps they would take 4 bytes.
    GlobalArray("FLAGS", "BOOL", {0, 9, 0, 2});
    KvSymbolWatcher flags("FLAGS");
    ASSERT_TRUE(flags.IsValid());
    // Ten rows of three bits, each row in a byte of its own.
    EXPECT_EQ(flags.GetDataSize(), 10);
    // One index of two selects a row, which is itself an array of three bits.
    KvSymbolWatcher row("FLAGS[4]");
    ASSERT_TRUE(row.IsValid());
    EXPECT_EQ(row.GetWatchElementCount(), 3);
    EXPECT_EQ(row.GetDataSize(), 1);
}

TEST_F(WatcherTest, TableWatchOffline) {
    ASSERT_TRUE(Compile(kWatchProgram));
    KvSymbolWatcher t("T3");
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.GetRowCount(), 1);
    EXPECT_EQ(t.GetWatchElementCount(), 1);
    // A table is never shown as a forced array: its length comes from the controller.
    t.BuildArrayRows(4);
    EXPECT_EQ(t.GetWatchElementCount(), 1);
}

TEST_F(WatcherTest, FormatsSurviveAReanalysis) {
    CompileIec();
    KvSymbolWatcher w("ST1");
    ASSERT_TRUE(w.ToggleExpand(0));
    ASSERT_TRUE(w.ToggleExpand(2));
    w.GetRow(3).SetDisplayType(8);
    w.GetRow(3).SetRadix(3);
    w.GetRow(8).SetRadix(5);
    // Saving has to come before Reanalyse, which leaves fresh rows with default formats and
    // everything collapsed. The restore brings back display type, radix and expansion, while the
    // declared type stays that of the analysis.
    w.SaveRowFormats();
    ASSERT_TRUE(w.Reanalyse());
    EXPECT_FALSE(w.IsExpanded());
    EXPECT_EQ(w.GetRow(3).GetRadix(), 0);
    w.RestoreRowFormats();
    EXPECT_TRUE(w.IsExpanded());
    EXPECT_TRUE(w.GetRow(2).IsExpanded());
    EXPECT_EQ(w.GetRow(3).GetDisplayType(), 8);
    EXPECT_EQ(w.GetRow(3).GetRadix(), 3);
    EXPECT_EQ(w.GetRow(3).GetDeclaredType(), 3);
    EXPECT_EQ(w.GetRow(8).GetRadix(), 5);
    EXPECT_EQ(w.VisibleRowToItem(-1), 8);

    // After a change of layout the rows below a mismatch keep their defaults.
    w.SaveRowFormats();
    ASSERT_TRUE(
        Compile("#STRUCT INNER BYTE W1, BIT B1, BIT B2\n"
                "#STRUCT OUTER BYTE AB, INNER NS, INT[3] ARR, LONG LG\n#REG BYTE PAD\n#REG OUTER ST1\n",
                true));
    // W1 is now a BYTE, so row 3 no longer matches the saved type 3 and keeps radix 0. LG in row 8
    // still has its type and gets radix 5 back.
    ASSERT_TRUE(w.Reanalyse());
    w.RestoreRowFormats();
    EXPECT_EQ(w.GetRow(3).GetDeclaredType(), 2);
    EXPECT_EQ(w.GetRow(3).GetRadix(), 0);
    EXPECT_EQ(w.GetRow(8).GetRadix(), 5);
}

TEST_F(WatcherTest, CopyKeepsRowsNamesAndFormat) {
    CompileIec();
    KvSymbolWatcher w("ST1");
    w.SetShowAnalysisError(true);
    w.SetWatchFormat(3);
    ASSERT_TRUE(w.ToggleExpand(0));
    // The copy takes over rows, names, format and expansion state, but starts with the analysis
    // error display off although the source has it on.
    const KvSymbolWatcher copy(w);
    EXPECT_EQ(Rows(copy), Rows(w));
    EXPECT_EQ(copy.GetExpression(), "ST1");
    EXPECT_EQ(copy.GetWatchFormat(), 3u);
    EXPECT_EQ(copy.VisibleRowToItem(-1), w.VisibleRowToItem(-1));
    EXPECT_FALSE(copy.GetShowAnalysisError());
    EXPECT_STREQ(copy.GetRowTypeName(2), "INNER");
}

// A table watch on a connected controller reads the table's length and shows its elements.
TEST_F(WatcherTest, TableWatchReadsItsLengthFromTheController) {
    ASSERT_TRUE(Compile(kWatchProgram));
    static DWORD cookie = 0;
    if (!cookie) {
        ASSERT_EQ(platform::commservers::RegisterSimulatorClassObject(&cookie), S_OK);
    }
    platform::commservers::SimServer::Instance().Reset();
    SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
    MonitorRelease();
    platform::HeadlessWindowLayer windows;
    {
        // The inner block destroys the controller object while the window layer still exists and
        // before the server class is set back.
        auto plc = std::make_unique<TPlcClass>();
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, 0), 0);
        plc->GetCommThread()->PauseComm();
        // Table 3 at 0x100 of the table area: 6 bytes, high byte first.
        const std::uint8_t length[2] = {0, 6};
        platform::commservers::SimServer::Instance().WithController(
            [&](platform::commservers::SimController* c) {
                c->Poke(platform::commservers::simaddr::Program + 0x100, {length, 2});
            });
        plc->TableCount = 4;
        // The index is the table number: table 3 starts at 0x100, while the entry of table 2 is 0,
        // so T2 below falls back to one element.
        plc->Table = {0, 0, 0, 0x100};
        // Through this hook the watcher finds the controller to ask for the table length. It is
        // global, so it is cleared before plc goes out of scope.
        KvDataViewsHost::GetCurrentPlc = [] { return GetCommLoopController(); };

        KvSymbolWatcher bytes("T3");
        ASSERT_TRUE(bytes.IsValid());
        EXPECT_EQ(Rows(bytes), Lines{"0 2 T3 [0..5] @0 x6 *"});
        EXPECT_EQ(bytes.GetDataSize(), 6);
        KvSymbolWatcher words("TW3");
        EXPECT_EQ(words.GetWatchElementCount(), 3);
        KvSymbolWatcher longs("TQ3");
        // Shorter than one element: one element.
        EXPECT_EQ(longs.GetWatchElementCount(), 1);
        KvSymbolWatcher missing("T2");
        EXPECT_EQ(missing.GetWatchElementCount(), 1);
        KvDataViewsHost::GetCurrentPlc = nullptr;
    }
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
}

// The symbol manager's names follow the walk through an array of structures and back out of it.
TEST_F(WatcherTest, IecMembersAfterAnArrayOfStructures) {
    ASSERT_TRUE(Compile(
        "#STRUCT PAIR BYTE P1, BYTE P2\n#STRUCT HOLDER WORD HW, PAIR[2] PS, BYTE TL\n#REG HOLDER HD\n",
        true));
    Structure("PAIR", {{"P1", "BYTE"}, {"P2", "BYTE"}});
    const int holder = sm.DeclareStructure(0, "HOLDER", 1, "main.st", nullptr, nullptr);
    const std::int32_t range[2] = {1, 2};
    sm.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "WORD", "HW", holder, 0);
    sm.AddArray(false, skStructMember, 1, "main.st", nullptr, nullptr, range, 1, nullptr, "PAIR", "PS",
                holder, 0);
    // The symbol of TL is kept to check that row 11 is tied to the member after the array, not to
    // one of PAIR.
    const int tail = sm.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "BYTE",
                                      "TL", holder, 0);
    sm.EndDefineMembers(holder);
    Global("HD", "HOLDER");
    KvSymbolWatcher w("HD");
    ASSERT_TRUE(w.IsValid());
    EXPECT_EQ(Rows(w),
              (Lines{"0 22 HD", "1 3 HW @0", "1 22 PS [1..2] x2", "2 22  [1]", "3 2 P1 @2", "3 2 P2 @3 *",
                     "2 22  [2] *", "3 2 P1 @4", "3 2 P2 @5 *", "2 24 }", "1 23 }", "1 2 TL @6 *"}));
    EXPECT_STREQ(w.GetRowTypeName(2), "PAIR");
    EXPECT_GT(w.GetRow(7).Symbol, 0);
    EXPECT_EQ(w.GetRow(11).Symbol, tail);
    ASSERT_TRUE(w.ToggleExpand(0));
    ASSERT_TRUE(w.ToggleExpand(2));
    ASSERT_TRUE(w.ToggleExpand(4));
    std::string name;
    // Row 8 is P2 of the second element, named with its declared index 2.
    w.GetItemName(8, -1, name);
    EXPECT_EQ(name, "HD.PS[2].P2");
}

TEST_F(WatcherTest, MemberWatchesTakeTheMembersDeclaration) {
    CompileIec();
    KvSymbolWatcher w("st1.ns.w1");
    ASSERT_TRUE(w.IsValid());
    // The row keeps the expression as typed, in lower case, while its symbol is the declared W1.
    // The offset is 0 because the watch begins at the member.
    EXPECT_EQ(Rows(w), Lines{"0 3 st1.ns.w1 @0"});
    ASSERT_GT(w.GetRow(0).Symbol, 0);
    EXPECT_STREQ(sm.SymbolRecordAtAbs(w.GetRow(0).Symbol).GetName(), "W1");
    EXPECT_EQ(w.GetRow(0).Attributes, Row::ATTR_LOCAL);
    KvSymbolWatcher arr("ST1.ARR");
    ASSERT_TRUE(arr.IsValid());
    EXPECT_EQ(Rows(arr), Lines{"0 8 ST1.ARR [1..3] @0 x3 *"});
    EXPECT_EQ(arr.GetDataSize(), 6);
    ASSERT_GT(arr.GetRow(0).Symbol, 0);
    EXPECT_STREQ(sm.SymbolRecordAtAbs(arr.GetRow(0).Symbol).GetName(), "ARR");

    // A name of the compiler's alone that stands for a member is a valid watch.
    ASSERT_TRUE(Compile(std::string(kWatchProgram) + "#DEF WW ST1~NS~W1\n"));
    KvSymbolWatcher alias("WW");
    ASSERT_TRUE(alias.IsValid()) << alias.m_Error;
    // ST1 starts at 1 and NS one byte later, so W1 lies at address 2.
    EXPECT_EQ(alias.m_Address, 2u);
    EXPECT_EQ(alias.GetTypeId(), 3);
}

TEST_F(WatcherTest, ForcedCountOnAnArrayOfStructures) {
    CompileIec();
    KvSymbolWatcher w("SAR");
    ASSERT_EQ(w.GetRowCount(), 13);
    // The forced count replaces the declared bounds 1..3 by 0..1 and shrinks the walk from 13 rows
    // to 9. The size follows: 2 * 3 = 6 bytes.
    w.BuildArrayRows(2);
    EXPECT_EQ(Rows(w),
              (Lines{"0 22 SAR [0..1] x2", "1 22 SAR [0]", "2 3 W1 @0", "2 1 B1 @2.0", "2 1 B2 @2.1 *",
                     "1 22 SAR [1] *", "2 3 W1 @3", "2 1 B1 @5.0", "2 1 B2 @5.1 *"}));
    EXPECT_STREQ(w.GetRowTypeName(0), "INNER");
    EXPECT_EQ(w.GetDataSize(), 6);
}
