// The panel text file: what the writer writes, what the reader makes of good and of broken files.
#include "kvutils/KvOFStream.h"
#include "panels/KvPanelData.h"
#include "panels/KvSemiGraphChars.h"

#include "kvutils/KvMsgTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test its own temporary directory, plus helpers that save a panel to a file or load
// one from text in memory.
class PanelFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // directory's real name is known only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-panels-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the panel into the test's directory and returns the path. The stream is closed before
    // returning, so that Contents and LoadPanelFile read a finished file.
    std::string Save(const KvPanelData& panel, const char* name = "panel.pnk") {
        const std::string path = (dir / name).string();
        KvOFStream out(path);
        panel.WritePanel(out);
        EXPECT_EQ(out.GetState(), 0u);
        out.Close();
        return path;
    }
    static std::string Contents(const std::string& path) {
        // Binary mode keeps the \r\n line ends untranslated, as the format tests compare them byte
        // by byte.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Loads from memory under the name "t.pnk", which turns up again in the error text. The reader
    // must not be pinned to \r\n: most test texts end their lines with \n alone.
    static KvPanelLoadResult LoadText(KvPanelData& panel, const std::string& text) {
        return panel.LoadPanelBytes("t.pnk", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // The version matters, as it decides how object lines are read; see the 4.1.00 test for the
    // older layout.
    static std::string Header() {
        return "[Korvel_Panel_File]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/Korvel_Panel_File]\r\n\r\n";
    }

    std::filesystem::path dir;
};

// Compares two panels cell by cell and object by object. The counts are asserted first because the
// loops index both panels by the counts of the first. A failed ASSERT leaves only this function,
// and the calling test runs on.
void ExpectSamePanels(const KvPanelData& a, const KvPanelData& b) {
    ASSERT_EQ(a.LineCount, b.LineCount);
    ASSERT_EQ(a.LineWidth, b.LineWidth);
    EXPECT_EQ(a.Lines, b.Lines);
    ASSERT_EQ(a.ColorLines.GetCount(), b.ColorLines.GetCount());
    for (int i = 0; i < a.LineCount; ++i)
        for (int c = 0; c < a.LineWidth; ++c) {
            // ASSERT stops at the first differing cell, where EXPECT could report hundreds of them
            // for one shifted line.
            ASSERT_EQ(a.ColorLines[i]->GetForeground(c), b.ColorLines[i]->GetForeground(c)) << i << "," << c;
            ASSERT_EQ(a.ColorLines[i]->GetBackground(c), b.ColorLines[i]->GetBackground(c)) << i << "," << c;
        }
    ASSERT_EQ(a.Objects.GetCount(), b.Objects.GetCount());
    // Objects are paired by index, so both panels must hold them in the same order.
    for (int i = 0; i < a.Objects.GetCount(); ++i) {
        const TKvPanelObject& x = *a.Objects[i];
        const TKvPanelObject& y = *b.Objects[i];
        EXPECT_EQ(x.Expression, y.Expression);
        EXPECT_EQ(x.ItemCount, y.ItemCount);
        EXPECT_EQ(x.DisplayType, y.DisplayType);
        EXPECT_EQ(x.IsContext(), y.IsContext());
        EXPECT_EQ(x.PresetValue, y.PresetValue);
        EXPECT_EQ(x.Rect, y.Rect);
        EXPECT_EQ(x.TextIn1Foreg, y.TextIn1Foreg);
        EXPECT_EQ(x.TextIn1Backg, y.TextIn1Backg);
        EXPECT_EQ(x.TextIn0Foreg, y.TextIn0Foreg);
        EXPECT_EQ(x.TextIn0Backg, y.TextIn0Backg);
        EXPECT_EQ(x.TextIn1, y.TextIn1);
        EXPECT_EQ(x.TextIn0, y.TextIn0);
        EXPECT_EQ(x.Protected, y.Protected);
    }
}

} // namespace

TEST_F(PanelFile, RoundTripKeepsEverything) {
    KvPanelData panel;
    panel.LineCount = 4;
    panel.LineWidth = 130;
    panel.ClearPanel();
    // Raw bytes, among them control codes and a line feed, which must not break the line in the
    // file. The resize is needed because a row has to be exactly LineWidth long.
    panel.Lines[0] = "Tank  \xE8\xF8 \x01\x0A\x02";
    panel.Lines[0].resize(130, ' ');
    // Spreads the codes over rows 1 and 2, 128 to a row: code 200 goes to row 2, index 72. Code 0
    // is replaced by a blank.
    for (int c = 0; c < 256; ++c)
        panel.Lines[1 + c / 128][static_cast<std::size_t>(c % 128)] = static_cast<char>(c == 0 ? 32 : c);
    // Puts the highest code into the last column, where a wrong cell count or a signed character
    // would show.
    panel.Lines[3] = std::string(129, ' ') + '\xFF';
    // Colours three cells from index 2 on. The second call colours just the last cell of the last
    // line, to test the end of the range.
    panel.ColorLines[0]->SetColors(2, 0x0000FF, 3, 0x00FFFF);
    panel.ColorLines[3]->SetColors(129, 0xFFFFFF, 1, 0x808080);

    auto a = std::make_unique<TKvPanelObject>();
    a->Expression = "Motor_1";
    a->DisplayType = TKvPanelObject::TwoStateType;
    a->Options = KvCommObject::ContextOperand;
    a->PresetValue = "Run 1";
    a->Rect = {3, 2, 6, 3};
    a->TextIn1 = "Běží";
    // Holds two line feeds and a quote, which the quoted form of the file cannot carry; they
    // return through the exact copy in hex. The text has 7 characters, as the reader keeps only 8.
    a->TextIn0 = "St\x0A\x0A"
                 "p\"x";
    a->TextIn1Foreg = 0x00FF00;
    a->TextIn1Backg = 0x000080;
    a->TextIn0Foreg = 0x808080;
    a->TextIn0Backg = 0xFFFFFF;
    a->Protected = true;
    panel.AddObject(std::move(a));
    auto b = std::make_unique<TKvPanelObject>();
    b->Expression = "RL12";
    b->DisplayType = 12;
    // This object is added second but lies higher than the first, so the comparison also relies on
    // both panels sorting by top line.
    b->Rect = {0, 0, 11, 1};
    panel.AddObject(std::move(b));

    const std::string path = Save(panel);
    // Starts at the default size, so the 4 by 130 of the saved panel has to come from the file.
    KvPanelData back;
    const KvPanelLoadResult result = back.LoadPanelFile(path);
    ASSERT_TRUE(result.Ok()) << result.Error;
    EXPECT_FALSE(result.OldBinary);
    ExpectSamePanels(panel, back);
}

TEST_F(PanelFile, WriterFormat) {
    KvPanelData panel;
    panel.LineCount = 1;
    panel.LineWidth = 2;
    panel.ClearPanel();
    // The literal is split because 'A' is a hex digit and would otherwise be read as part of the
    // \xE9 escape.
    panel.Lines[0] = "\xE9"
                     "A";
    auto o = std::make_unique<TKvPanelObject>();
    o->Expression = "X1";
    o->DisplayType = TKvPanelObject::TwoStateType;
    panel.AddObject(std::move(o));
    const std::string text = Contents(Save(panel));
    // A cell is written as foreground, background and code. Byte 0xE9 appears as 65513, which is
    // 0xFFE9, the byte sign-extended to 16 bits; the reader keeps the low 8 bits and gets 0xE9
    // back. The object has sixteen values here, as its texts need no exact copy. The section name
    // must stay [backgound] to the letter, since the reader's tests use the same spelling.
    EXPECT_EQ(text, "[Korvel_Panel_File]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/Korvel_Panel_File]\r\n\r\n"
                    "[backgound]\r\nlinecount=1\r\nlinewidth=2\r\nline0=12632256 0 65513,12632256 0 65\r\n"
                    "[/backgound]\r\n\r\n"
                    "[panelobjects]\r\ncount=1\r\n"
                    "panobject0=\"X1\",1,32787,0,\"\",0,0,1,1,12632256,0,12632256,0,\"Text1\",\"Text0\",0\r\n"
                    "[/panelobjects]\r\n\r\n");
}

TEST_F(PanelFile, TextsTheFileCannotQuoteStayReadableWithoutTheirExactCopy) {
    KvPanelData panel;
    panel.LineCount = 1;
    panel.LineWidth = 1;
    panel.ClearPanel();
    auto o = std::make_unique<TKvPanelObject>();
    o->Expression = "X\"1";
    o->DisplayType = TKvPanelObject::TwoStateType;
    // In the readable copy a quote becomes an apostrophe and a line feed or carriage return
    // becomes a space. The bytes 61 22 62 of this text are repeated in hex as "612262" behind the
    // sixteen values.
    o->TextIn1 = "a\"b";
    // Split for the same reason as above: 'c' is a hex digit and would run into the \x0A escape.
    o->TextIn0 = "\x0A"
                 "c\x0D";
    panel.AddObject(std::move(o));
    const std::string text = Contents(Save(panel));
    const std::string sixteen =
        "panobject0=\"X'1\",1,32787,0,\"\",0,0,1,1,12632256,0,12632256,0,\"a'b\",\" c \",0";
    const std::size_t at = text.find(sixteen);
    // The position is used as an offset below, so the test cannot go on without it.
    ASSERT_NE(at, std::string::npos) << text;
    const std::string exact = ",\"612262\",\"0A630D\"";
    // Two characters more than the hex copies are compared, which proves that the line ends right
    // after them.
    EXPECT_EQ(text.substr(at + sixteen.size(), exact.size() + 2), exact + "\r\n");

    // A reader that stops after the sixteen values.
    std::string older = text;
    // The position still fits because this is an unchanged copy of the text. Without the hex
    // values the reader falls back on the readable texts.
    older.erase(at + sixteen.size(), exact.size());
    KvPanelData back;
    ASSERT_TRUE(LoadText(back, older).Ok());
    ASSERT_EQ(back.Objects.GetCount(), 1);
    EXPECT_EQ(back.Objects[0]->Expression, "X'1");
    EXPECT_EQ(back.Objects[0]->TextIn1, "a'b");
    EXPECT_EQ(back.Objects[0]->TextIn0, " c ");
}

TEST_F(PanelFile, SizeKeys) {
    // If either key is absent or not positive, both fall back to the default of 65 by 130, so a
    // valid linewidth=80 alone is not used. Values that are too large are cut to the maximum
    // instead, and the order of the keys does not matter.
    struct Case {
        const char* keys;
        int lines, width;
    } cases[] = {
        {"linecount=40\nlinewidth=80\n", 40, 80},
        {"linecount=40\n", 65, 130},
        {"linewidth=80\n", 65, 130},
        {"linecount=0\nlinewidth=80\n", 65, 130},
        {"linecount=-4\nlinewidth=80\n", 65, 130},
        {"linecount=2000000000\nlinewidth=99999999\n", KvPanelData::MaxLineCount, KvPanelData::MaxLineWidth},
        {"linewidth=3\nlinecount=2\n", 2, 3},
    };
    for (const Case& c : cases) {
        KvPanelData panel;
        ASSERT_TRUE(LoadText(panel, Header() + "[backgound]\n" + c.keys + "[/backgound]\n").Ok());
        EXPECT_EQ(panel.LineCount, c.lines) << c.keys;
        EXPECT_EQ(panel.LineWidth, c.width) << c.keys;
        ASSERT_EQ(static_cast<int>(panel.Lines.size()), panel.LineCount);
        // Looking at the last line proves both dimensions at once: it exists, and it is blank over
        // the full width.
        EXPECT_EQ(panel.Lines.back(), std::string(static_cast<std::size_t>(panel.LineWidth), ' '));
        EXPECT_EQ(panel.ColorLines.GetCount(), panel.LineCount);
    }
}

TEST_F(PanelFile, ShortAndBrokenLinesKeepTheDefaultsFromTheBadValueOn) {
    KvPanelData panel;
    const std::string text = Header() + "[backgound]\nlinecount=3\nlinewidth=4\n"
                                        "line0=255 16711680 65,1 2 66\n"
                                        "line1=1 2 67,3 x 68,5 6 69\n"
                                        "line2=7 8 65281,9 10 322,11 12 33,13 14 34,15 16 35\n"
                                        "line3=1 1 90\n"
                                        "[/backgound]\n";
    ASSERT_TRUE(LoadText(panel, text).Ok());
    EXPECT_EQ(panel.Lines[0], "AB  ");
    EXPECT_EQ(panel.ColorLines[0]->GetForeground(0), 255u);
    EXPECT_EQ(panel.ColorLines[0]->GetBackground(0), 0xFF0000u);
    EXPECT_EQ(panel.ColorLines[0]->GetForeground(2), PanelSilver);
    EXPECT_EQ(panel.Lines[1], "C   ");
    // Still the default and not 3: a broken cell is dropped whole, including the part that could
    // be read.
    EXPECT_EQ(panel.ColorLines[1]->GetForeground(1), PanelSilver);
    EXPECT_EQ(panel.Lines[2], "\x01\x42!\"") << "low 8 bits of the code; extra cells ignored";
    EXPECT_EQ(panel.ColorLines[2]->GetCount(), 4);
    EXPECT_EQ(panel.Lines.size(), 3u) << "a line beyond the count is not read";
}

TEST_F(PanelFile, MissingSections) {
    KvPanelData onlyObjects;
    // The size differs from the default on purpose, so that the checks can tell a size that was
    // kept from one that was reset.
    onlyObjects.LineCount = 10;
    onlyObjects.LineWidth = 20;
    onlyObjects.ClearPanel();
    const std::string objects =
        "[panelobjects]\ncount=1\npanobject0=\"A\",1,32770,0,\"\",0,0,3,1,1,2,3,4,\"\",\"\",0\n"
        "[/panelobjects]\n";
    ASSERT_TRUE(LoadText(onlyObjects, Header() + objects).Ok());
    // The objects section is well formed, yet it is not read without a background.
    EXPECT_EQ(onlyObjects.Objects.GetCount(), 0) << "no background: an empty panel";
    EXPECT_EQ(onlyObjects.LineCount, 10);
    EXPECT_EQ(onlyObjects.Lines.size(), 10u);

    KvPanelData noObjects;
    ASSERT_TRUE(LoadText(noObjects, Header() + "[backgound]\nlinecount=2\nlinewidth=2\n[/backgound]\n").Ok());
    EXPECT_EQ(noObjects.Objects.GetCount(), 0);
    // The other way round is allowed: a background without objects gives a blank panel of the size
    // in the file.
    EXPECT_EQ(noObjects.Lines, std::vector<std::string>(2, "  "));
}

// What a damaged file lacks is said, file and finding; the panel holds what could be read.
TEST_F(PanelFile, DamageIsReportedAndWhatCanBeReadIsLoaded) {
    std::string abbreviation;
    // The findings are compared as English text, so the table has to be loaded before the first
    // damaged file is read.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    KvPanelData source;
    source.LineCount = 3;
    source.LineWidth = 4;
    source.ClearPanel();
    source.Lines[1] = "ABCD";
    auto object = std::make_unique<TKvPanelObject>();
    object->Expression = "X";
    source.AddObject(std::move(object));
    // The damaged texts are made from real writer output, so they follow the format if it changes.
    const std::string good = Contents(Save(source));
    const std::size_t background = good.find("line1=");
    const std::size_t objects = good.find("[panelobjects]");
    ASSERT_NE(background, std::string::npos);
    ASSERT_NE(objects, std::string::npos);
    // Replaces the first occurrence, which must exist, because replace throws on npos. "count=1"
    // hits the object count only because linecount is 3 here; with a linecount starting with 1 it
    // would change the wrong key.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The findings are listed in the order they are expected. With linecount=-3 the default 65 by
    // 130 is taken, so the three stored lines of 4 cells count as too short and 62 lines are
    // absent. The text cut in the background has no objects section either, but only the
    // background is reported.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> found;
        int lines, objectCount;
    } cases[] = {
        {"whole", good, {}, 3, 1},
        // A section without its end is no section: the default size, which a save would write.
        {"cut in the background", good.substr(0, background + 10), {"- the background section is missing"},
         KvPanelData::DefaultLineCount, 0},
        {"cut before the objects", good.substr(0, objects), {"- the objects section is missing"}, 3, 0},
        {"too many lines", replaced("linecount=3", "linecount=2000"),
         {"- linecount or linewidth is above 1000; the panel was cut to that size",
          "- only 3 of the panel's lines were found"},
         1000, 1},
        {"no size", replaced("linecount=3", "linecount=-3"),
         {"- the panel's size (linecount, linewidth) is missing or is no size; the default size was taken",
          "- line 0 ends before linewidth", "- line 1 ends before linewidth", "- line 2 ends before linewidth",
          "- only 3 of the panel's lines were found"},
         KvPanelData::DefaultLineCount, 1},
        {"line longer than linewidth", replaced("linewidth=4", "linewidth=3"),
         {"- line 0 is longer than linewidth; the rest was left out",
          "- line 1 is longer than linewidth; the rest was left out",
          "- line 2 is longer than linewidth; the rest was left out"},
         3, 1},
        {"count -1", replaced("count=1", "count=-1"), {"- the object count is missing or is no count"}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KvPanelData panel;
        const KvPanelLoadResult result = LoadText(panel, c.text);
        // Damage still counts as a successful load. A caller that looks at Ok() alone will not
        // notice it and has to check Damage or Error as well.
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(result.Damage, c.found);
        EXPECT_EQ(panel.LineCount, c.lines);
        EXPECT_EQ(panel.Objects.GetCount(), c.objectCount);
        // For damage, rfind with position 0 tests that Error starts with the heading and the first
        // finding; what follows is not compared here.
        if (c.found.empty())
            EXPECT_TRUE(result.Error.empty());
        else
            EXPECT_EQ(result.Error.rfind("The panel file 't.pnk' is damaged; what could be read was loaded. Found:\n"
                                         + c.found.front(), 0), 0u) << result.Error;
    }
}

TEST_F(PanelFile, ObjectKeys) {
    KvPanelData panel;
    // The keys come out of order, one in capitals and one without usable values. With count=5 the
    // numbers 0..4 are read: number 1 is dropped as broken and number 5 lies beyond the count,
    // which leaves four objects.
    const std::string text =
        Header() + "[backgound]\nlinecount=2\nlinewidth=10\n[/backgound]\n"
                   "[panelobjects]\ncount=5\n"
                   "panobject4=\"Beyond\",1,32770,0,\"\",0,0,3,1,1,2,3,4\n"
                   "panobject0=\"First\",1,32787,1,\"Pre\",4,1,7,2,1,2,3,4,\"LongerThan8\",\"Off\",1\n"
                   "panobject1=broken\n"
                   "panobject3=\"Short\",1,32770,0,\"\",5,0\n"
                   "PANOBJECT2=\"Upper\",1,32770,0,\"\",1,0,2,1,9,9,9,9,\"a\",\"b\",0\n"
                   "panobject5=\"Beyond count\",1,32770,0,\"\",0,0,3,1,1,2,3,4,\"\",\"\",0\n"
                   "[/panelobjects]\n";
    ASSERT_TRUE(LoadText(panel, text).Ok());
    ASSERT_EQ(panel.Objects.GetCount(), 4);
    const TKvPanelObject* first = panel.Objects.FindAtCell(2, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Expression, "First") << "names keep their case";
    EXPECT_EQ(first->DisplayType, TKvPanelObject::TwoStateType);
    EXPECT_TRUE(first->IsContext());
    EXPECT_EQ(first->PresetValue, "Pre");
    // Display texts are cut to 8 characters on reading.
    EXPECT_EQ(first->TextIn1, "LongerTh");
    EXPECT_EQ(first->TextIn0, "Off");
    EXPECT_TRUE(first->Protected);
    EXPECT_EQ(panel.Objects[0]->Rect.Top, 0);
    // It was read under number 0 but ends up last, since the other three have top 0.
    EXPECT_EQ(panel.Objects[3], first) << "ordered by top line";
    // The other objects share the top line, so they are looked up by name instead of by index. The
    // flags make the test fail if one is absent, when the checks inside the loop would simply be
    // skipped.
    bool sawShort = false, sawBeyond = false;
    for (int i = 0; i < panel.Objects.GetCount(); ++i) {
        const TKvPanelObject& o = *panel.Objects[i];
        if (o.Expression == "Short") {
            sawShort = true;
            // The line has just two of the four edges, 5 and 0. They are not applied on their own,
            // so left stays 0.
            EXPECT_EQ(o.Rect, (TKvPanelRect{0, 0, 1, 1})) << "a rectangle not read whole keeps its default";
            EXPECT_EQ(o.TextIn1, "Text1");
        }
        if (o.Expression == "Beyond") {
            sawBeyond = true;
            // The four colours are stored as text 1 foreground and background, then text 0
            // foreground and background, so the last one read is 4.
            EXPECT_EQ(o.TextIn0Backg, 4u);
            EXPECT_EQ(o.TextIn1, "Text1") << "values that are not there keep their defaults";
            EXPECT_EQ(o.TextIn0, "Text0");
        }
    }
    EXPECT_TRUE(sawShort);
    EXPECT_TRUE(sawBeyond);
}

TEST_F(PanelFile, OlderVersionsReadTheirTypeCodes) {
    KvPanelData panel;
    // In a 4.1.00 file the object line lacks the preset value, so the rectangle follows directly
    // after the fourth value. Type codes are translated as well: 32782 stands for the two-state
    // type, written as 32787 in 4.3.00, and 5 becomes 6.
    const std::string text = "[Korvel_Panel_File]\nVersion=\"tARN\",\"4.1.00\"\n[/Korvel_Panel_File]\n"
                             "[backgound]\nlinecount=1\nlinewidth=10\n[/backgound]\n"
                             "[panelobjects]\ncount=2\n"
                             "panobject0=\"A\",1,32782,0,0,0,3,1,1,2,3,4,\"On\",\"Off\",0\n"
                             "panobject1=\"B\",1,5,0,1,0,2,1,1,2,3,4,\"On\",\"Off\",0\n"
                             "[/panelobjects]\n";
    ASSERT_TRUE(LoadText(panel, text).Ok());
    ASSERT_EQ(panel.Objects.GetCount(), 2);
    EXPECT_EQ(panel.Objects[0]->DisplayType, TKvPanelObject::TwoStateType);
    EXPECT_EQ(panel.Objects[1]->DisplayType, 6);
}

TEST_F(PanelFile, HeaderMustBeAPanels) {
    // Four texts that are refused: another file's header, the right name in lower case, a header
    // without a version, and nothing at all. The section name is thus case-sensitive, unlike the
    // object keys.
    for (const std::string& text :
         {std::string("[Korvel_Project_File]\nVersion=\"tARN\",\"4.3.00\"\n[/Korvel_Project_File]\n"),
          std::string("[korvel_panel_file]\nVersion=\"tARN\",\"4.3.00\"\n[/korvel_panel_file]\n"),
          std::string("[Korvel_Panel_File]\n[/Korvel_Panel_File]\n"), std::string()}) {
        KvPanelData panel;
        // Marks a cell so that a refused load which cleared the panel first would be noticed.
        panel.SetCell(1, 1, 'Q', 1, 1);
        const KvPanelLoadResult result = LoadText(panel, text);
        EXPECT_EQ(result.Status, KvPanelLoadResult::NotPanelFile) << text;
        EXPECT_EQ(panel.Lines[0][0], 'Q') << "the panel is left as it was";
    }
    KvPanelData panel;
    // A file that cannot be opened has its own status, apart from one that opens but is no panel,
    // and the error names the file.
    const KvPanelLoadResult missing = panel.LoadPanelFile((dir / "none.pnk").string());
    EXPECT_EQ(missing.Status, KvPanelLoadResult::CannotOpen);
    EXPECT_NE(missing.Error.find("none.pnk"), std::string::npos);
}

TEST_F(PanelFile, TwoObjectsOnOneLineComeBackInEitherOrder) {
    KvPanelData panel;
    for (const char* name : {"A", "B", "C"}) {
        auto o = std::make_unique<TKvPanelObject>();
        o->Expression = name;
        o->Rect = {name[0] - 'A' + 1, 3, name[0] - 'A' + 2, 4};
        panel.AddObject(std::move(o));
    }
    KvPanelData back;
    ASSERT_TRUE(back.LoadPanelFile(Save(panel)).Ok());
    // Asserted because the loop below dereferences what it finds at each position.
    ASSERT_EQ(back.Objects.GetCount(), 3);
    // Looks objects up by cell, because objects with the same top line have no promised order
    // after loading.
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(back.ObjectAt(4, name[0] - 'A' + 2)->Expression, name);
}

TEST(PanelFileNames, ConversionNameAndTexts) {
    EXPECT_EQ(ConvertedPanelFileName("/p/a.b/Panel.PAN"), "/p/a.b/Panel.pnk");
    // Without an extension the new one is appended. The dot in the directory "a.b" must not be
    // taken for the start of one.
    EXPECT_EQ(ConvertedPanelFileName("/p/a.b/Panel"), "/p/a.b/Panel.pnk");
    EXPECT_EQ(
        PanelConversionQuestion("x.pan"),
        "Soubor 'x.pan'\nje uložen ve formátu tARN v němž nelze provádět žádné modifikace.\n"
        "Po převedení do formátu Korvel ho bude možno upravovat libovolně.\n\nPřevést do formátu Korvel?");
    // Only the first 6 characters are compared: the file name and the line break after it.
    EXPECT_EQ(NotPanelFileText("x.pnk").substr(0, 6), "x.pnk\n");
}
