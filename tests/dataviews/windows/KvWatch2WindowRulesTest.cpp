// The watch window's rules without pixels: row texts, the expand box, auto size, bank names, the
// desktop section, and the changes that wait for the communication loop's lock.
#include "dataviews/windows/KvWatch2WindowRules.h"

#include "dataviews/TKvWatch2Banks.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommCollection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(Watch2RowText, SplitsPrefixNameTypeAndValue) {
    struct Case {
        const char* Text;
        const char* Prefix;
        const char* Name;
        bool HasType;
        const char* Type;
        const char* Value;
    };
    const Case cases[] = {
        {" RW4 (WORD) : 4660", "", "RW4", true, "WORD", "4660"},
        {"- ST1(OUTER)", "-", "ST1", true, "OUTER", ""},
        {"|> W1 (WORD) :   7", "|>", "W1", true, "WORD", "7"},
        {"#L> B2 (BOOL) : 1", "#L>", "B2", true, "BOOL", "1"},
        {"R10-20 (!Subscript evaluation error.) : ", "", "R10-20", true, "!Subscript evaluation error.", ""},
        {"LONG R0 (LONG) : 1", "L", "ONG R0", true, "LONG", "1"},
        {"name without type : x:y", "", "name without type", false, "", "x:y"},
        {"", "", "", false, "", ""},
    };
    for (const Case& c : cases) {
        const KvWatch2RowParts p = SplitWatch2RowText(c.Text);
        EXPECT_EQ(p.Prefix, c.Prefix) << c.Text;
        EXPECT_EQ(p.Name, c.Name) << c.Text;
        EXPECT_EQ(p.HasType, c.HasType) << c.Text;
        EXPECT_EQ(p.Type, c.Type) << c.Text;
        EXPECT_EQ(p.Value, c.Value) << c.Text;
    }
}

TEST(Watch2RowText, ScrollDropsValueCharactersOnly) {
    EXPECT_EQ(ScrollWatch2RowText(" R0 (BYTE) : 12345", 2), " R0 (BYTE) : 345");
    EXPECT_EQ(ScrollWatch2RowText(" R0 (BYTE) : 12", 10), " R0 (BYTE) : ");
    EXPECT_EQ(ScrollWatch2RowText(" R0 (BYTE) : 12", 0), " R0 (BYTE) : 12");
    EXPECT_EQ(ScrollWatch2RowText("no colon", 3), "no colon");
}

TEST(Watch2ExpandBox, HitsOnlyTheBoxOfTheRowLevel) {
    KvWatch2BoxGeometry g;
    g.RowTop = 32;
    g.RowHeight = 16;
    g.Section1Left = 14;
    g.Section1Right = 134;
    g.Unit = 10;
    g.Level = 1;
    // Box: x in [14 + 10 + 2, 14 + 10 + 2 + 9), y in [32 + 8 - 5, 32 + 8 + 5).
    EXPECT_TRUE(HitsWatch2ExpandBox(g, 26, 35));
    EXPECT_TRUE(HitsWatch2ExpandBox(g, 34, 44));
    EXPECT_FALSE(HitsWatch2ExpandBox(g, 35, 40));
    EXPECT_FALSE(HitsWatch2ExpandBox(g, 25, 40));
    EXPECT_FALSE(HitsWatch2ExpandBox(g, 30, 34));
    EXPECT_FALSE(HitsWatch2ExpandBox(g, 30, 45));
    g.Section1Right = 20; // the box lies outside a narrow section
    EXPECT_FALSE(HitsWatch2ExpandBox(g, 26, 40));
}

TEST(Watch2AutoSize, ShrinksByHalfATenthUntilBelowNineTenths) {
    const KvWatch2Widths w = AutoSizeWatch2Columns({900, 80, 60}, 14, 400);
    // Steps of 20 until 14 + name + type + preset < 360.
    EXPECT_LT(14 + w.Name + w.Type + w.Preset, 360);
    EXPECT_EQ((900 - w.Name) % 20, 0);
    EXPECT_EQ(w.Preset, 60); // never below its minimum
    const KvWatch2Widths before = AutoSizeWatch2Columns({900, 80, 60}, 14, 400);
    EXPECT_EQ(before.Name, w.Name);

    // A step of 0 used to loop for ever; a grid too narrow for the minimums stops at them.
    const KvWatch2Widths narrow = AutoSizeWatch2Columns({300, 80, 70}, 14, 15);
    EXPECT_EQ(narrow.Name, 300);
    EXPECT_EQ(narrow.Type, 80);
    const KvWatch2Widths floor = AutoSizeWatch2Columns({300, 80, 70}, 14, 40);
    EXPECT_EQ(floor.Name, 10);
    EXPECT_EQ(floor.Type, 10);
    EXPECT_EQ(floor.Preset, 60);
}

TEST(Watch2BankNames, ProposalAndCleaning) {
    TKvWatch2Banks banks;
    banks.Add(new TKvWatch2Collection(32, 32, "Bank1"));
    banks.Add(new TKvWatch2Collection(32, 32, "BANK2"));
    EXPECT_EQ(ProposeWatch2BankName(banks, "Bank"), "Bank3");
    banks.Add(new TKvWatch2Collection(32, 32, "bank4"));
    EXPECT_EQ(ProposeWatch2BankName(banks, "Bank"), "Bank3");
    EXPECT_EQ(CleanWatch2BankName("A&B"), "A_B");
    EXPECT_EQ(CleanWatch2BankName("&&x"), "__x");
}

std::string TempFile() {
    char name[] = "/tmp/korvel-watch2win-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return name;
}

TEST(Watch2WinSection, RoundTripsAndMendsAHugeTypeWidth) {
    const std::string file = TempFile();
    KvWatch2WinSettings s;
    s.HeaderWidths[0] = 150;
    s.HeaderWidths[1] = 12000;
    s.HeaderWidths[2] = 230;
    s.GridFont.Face = "DejaVu Sans Mono";
    s.GridFont.Size = 10;
    s.GridFont.Height = -13;
    s.GridFont.Color = 0x00FF0000;
    s.GridFont.Bold = true;
    s.DefBank = "Second Bank";
    s.ToolbarVisible = false;
    s.AutoSize = true;
    s.AlignNumbers = false;
    s.ShowAnalysisError = true;
    s.StoredNames = {"RW4", "St1~Ns"};
    {
        KvOFStream out(file);
        WriteWatch2WinSection(out, s, nullptr);
    }
    SectionFileTokenizer in(file);
    KvWatch2WinSettings r;
    ASSERT_TRUE(ReadWatch2WinSection(in, r, nullptr));
    EXPECT_EQ(r.HeaderWidths[0], 150);
    EXPECT_EQ(r.HeaderWidths[1], 120);
    EXPECT_EQ(r.HeaderWidths[2], 230);
    ASSERT_TRUE(r.FontRead);
    EXPECT_EQ(r.GridFont.Face, "DejaVu Sans Mono");
    EXPECT_EQ(r.GridFont.Size, 10);
    EXPECT_EQ(r.GridFont.Height, -13);
    EXPECT_EQ(r.GridFont.Color, 0x00FF0000u);
    EXPECT_TRUE(r.GridFont.Bold);
    EXPECT_FALSE(r.GridFont.Italic);
    EXPECT_TRUE(r.DefBankRead);
    EXPECT_EQ(r.DefBank, "Second Bank");
    EXPECT_TRUE(r.ToolbarRead && r.AutoSizeRead && r.AlignRead && r.ShowErrorRead);
    EXPECT_FALSE(r.ToolbarVisible);
    EXPECT_TRUE(r.AutoSize);
    EXPECT_FALSE(r.AlignNumbers);
    EXPECT_TRUE(r.ShowAnalysisError);
    EXPECT_EQ(r.StoredNames, (std::vector<std::string>{"RW4", "St1~Ns"}));
    std::filesystem::remove(file);
}

TEST(Watch2WinSection, MissingOrDamagedKeysLeaveTheDefaults) {
    const std::string file = TempFile();
    {
        std::ofstream out(file);
        out << "[watch2win]\r\nhdrnamew=99\r\nfont=\"\" x\r\ntoolbvis=zz\r\n[/watch2win]\r\n";
    }
    SectionFileTokenizer in(file);
    KvWatch2WinSettings r;
    ASSERT_TRUE(ReadWatch2WinSection(in, r, nullptr));
    EXPECT_TRUE(r.HeaderRead[0]);
    EXPECT_EQ(r.HeaderWidths[0], 99);
    EXPECT_FALSE(r.HeaderRead[1]);
    EXPECT_FALSE(r.FontRead);
    EXPECT_FALSE(r.ToolbarRead);
    EXPECT_FALSE(r.DefBankRead);
    EXPECT_TRUE(r.StoredNames.empty());

    std::ofstream(file) << "[other]\r\nx=1\r\n[/other]\r\n";
    SectionFileTokenizer again(file);
    EXPECT_FALSE(ReadWatch2WinSection(again, r, nullptr));
    std::filesystem::remove(file);
}

// The lock held by another thread past the time-out: the change waits, in order, for a pass's end.
TEST(CommLoopChanges, WaitForTheLockAndKeepTheirOrder) {
    platform::HeadlessWindowLayer windows;
    KvCommCollection registry;
    KvCommLoopChanges changes(20);
    std::vector<int> applied;

    EXPECT_TRUE(changes.Apply([&] { applied.push_back(1); }));
    EXPECT_EQ(applied, (std::vector<int>{1}));

    // Another holder of the loop (a pass of the communication thread, another window).
    ASSERT_TRUE(registry.LockCommLoop(100));
    EXPECT_FALSE(changes.Apply([&] { applied.push_back(2); }));
    EXPECT_FALSE(changes.Apply([&] { applied.push_back(3); }));
    EXPECT_EQ(changes.PendingCount(), 2u);
    // The pass has not ended: nothing is applied at a failed try either.
    EXPECT_FALSE(changes.TakePassEnd());
    EXPECT_EQ(applied, (std::vector<int>{1}));
    registry.UnlockCommLoop();
    EXPECT_TRUE(changes.TakePassEnd());
    EXPECT_EQ(applied, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(changes.HasPending());
    // The lock was given back: the next change goes through at once, and one it makes runs after it
    // under the same lock, without waiting for a lock it holds itself.
    EXPECT_TRUE(changes.Apply([&] {
        applied.push_back(4);
        changes.Apply([&] { applied.push_back(5); });
    }));
    EXPECT_EQ(applied, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(registry.LockCommLoop(10));
    registry.UnlockCommLoop();
}

} // namespace
