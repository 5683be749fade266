// The editor windows' desktop section "textsyneditor" without windows: what the writer puts out, what
// the reader gives back, the local values over the file category's defaults.
#include "editor/KvEditorDesktopEntry.h"
#include "editor/KvEditorDesktopReader.h"
#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Carries entries through a real file and back: Written stores them and returns the raw text, Read
// turns such a text into entries again. Tests may join the two or give Read a hand-written text.
// The editor options are shared by the whole process, so they are reset before and after each test
// to keep one test's values out of the next.
class EditorDesktopEntry : public ::testing::Test {
protected:
    void SetUp() override {
        KvTextEditorOptions::ResetToDefaults();
        std::string pattern = (fs::temp_directory_path() / "korvel-edentry-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so the directory name is known
        // only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        KvTextEditorOptions::ResetToDefaults();
        fs::remove_all(dir);
    }
    // The sections of the entries, each with a placement line as a window writes it.
    std::string Written(const std::vector<KvEditorDesktopEntry>& entries, std::vector<bool>* stored = nullptr) {
        const std::string path = (dir / "out.dsk").string();
        {
            // Each call writes the file anew, and the block closes it before it is read back
            // below.
            KvOFStream out(path);
            for (const KvEditorDesktopEntry& e : entries) {
                // The callback runs in the middle of the section, after the editor line and before
                // the local values, which is where a window adds its placement. The result is
                // false when the entry was left out altogether.
                const bool done = StoreEditorDesktopEntry(out, e, [](KvOFStream& section) {
                    section.BeginKey("window");
                    section << std::int32_t{0} << std::int32_t{1} << KvOFStream::EndLine;
                });
                if (stored)
                    stored->push_back(done);
            }
            EXPECT_EQ(out.GetState(), 0u);
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The entries of a desktop text, read as the desktop reader leaves the tokenizer (words lower-cased),
    // with the placement keys read between the two steps as a window reads them.
    static std::vector<KvEditorDesktopEntry> Read(const std::string& text) {
        std::vector<KvEditorDesktopEntry> entries;
        SectionFileTokenizer in;
        EXPECT_TRUE(in.OpenText(text.data(), text.size()));
        in.GetTokenizer()->LowerCaseMode(true);
        KvEditorDesktopReader reader(in);
        KvEditorDesktopEntry e;
        // The limit of ten entries stops the loop if the reader ever returned to a section it had
        // already read; the size check in the test then fails instead of the run hanging.
        while (reader.Next(e) && entries.size() < 10) {
            if (in.FindKey("window", true)) {
                std::int32_t value = 0;
                // Takes numbers until one cannot be read, so the loop always ends on a failed
                // read. That failure has to be cleared before ReadEnd looks for the remaining
                // keys.
                while (in.GetInt(value)) {
                }
            }
            in.ClearFail();
            reader.ReadEnd(e);
            entries.push_back(e);
        }
        return entries;
    }
    static KvEditorDesktopEntry Sample() {
        KvEditorDesktopEntry e;
        e.FileName = "src/Motor Main.st";
        e.Active = true;
        e.CaretLine = 12, e.CaretColumn = 3;
        e.BeginLine = 2, e.BeginColumn = 1, e.EndLine = 4, e.EndColumn = 7;
        e.Bookmarks[3] = {120, 5};
        e.MarkCursorLine = e.ShowHiLine = e.ShowBookmarks = e.ShowGutter = true;
        // Twelve values in the order of the localparams line: the 30 is the sixth, the 80 the
        // eighth and the tab width 6 the tenth.
        e.Params = {false, true, true, true, true, 30, false, 80, true, 6, true, false};
        e.FontName = "Lucida Console";
        e.FontSize = 11;
        e.Graphic = true;
        return e;
    }

    fs::path dir;
};

TEST_F(EditorDesktopEntry, TheSectionHoldsTheEditorLineThePlacementAndTheLocalValues) {
    // After the name come the local and active flags, a 0, the caret 12,3 and the block 2,1 to
    // 4,7. Ten bookmark pairs follow, with 120,5 in fourth place after three empty ones, and then
    // the four display flags.
    EXPECT_EQ(Written({Sample()}),
              "[textsyneditor]\r\n"
              "editor=\"src/Motor Main.st\",1,1,0,12,3,2,1,4,7,0,0,0,0,0,0,120,5,0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1\r\n"
              "window=0,1\r\n"
              "localparams=0,1,1,1,1,30,0,80,1,6,1,0\r\n"
              "font=\"Lucida Console\",11\r\n"
              "relay=1\r\n"
              "[/textsyneditor]\r\n\r\n");
}

TEST_F(EditorDesktopEntry, WrittenAndReadBackTheEntriesAreTheSame) {
    // Differs from the first entry in name, font, bookmarks and both switches, so a value carried
    // over from the section before would be noticed.
    KvEditorDesktopEntry second = Sample();
    second.FileName = "/home/u/Other.KAS";
    second.Active = false;
    second.Graphic = false;
    second.FontName = "Courier New";
    second.Bookmarks = {};
    const std::vector<KvEditorDesktopEntry> read = Read(Written({Sample(), second}));
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        KvEditorDesktopEntry expected = i == 0 ? Sample() : second;
        // The display flags after the bookmarks are written for older readers only.
        expected.MarkCursorLine = expected.ShowHiLine = expected.ShowBookmarks = expected.ShowGutter = false;
        // The reader records how many local values it found; a complete line gives the full count,
        // which the sample itself does not set.
        expected.LocalValues = KvEditorLocalParams::Count;
        EXPECT_EQ(read[i], expected) << i;
    }
    EXPECT_EQ(read[1].FileName, "/home/u/Other.KAS") << "names keep their case";
}

// The mend: a text the quoted form cannot carry as it stands would come back as another text.
TEST_F(EditorDesktopEntry, ANameTheSectionCannotCarryLeavesTheWindowOrItsFontOut) {
    // Texts that fail for different reasons: a quote, either line-break character, and 255
    // characters, one more than can be carried.
    const std::string cannot[] = {"a\"b.st", "line\nend.st", "cr\rend.st", std::string(255, 'n')};
    for (const std::string& name : cannot) {
        SCOPED_TRACE(name.substr(0, 20));
        KvEditorDesktopEntry file = Sample();
        file.FileName = name;
        KvEditorDesktopEntry font = Sample();
        font.FontName = name;
        std::vector<bool> stored;
        // The same text is tried as a file name and as a font name. A bad file name costs the
        // whole section, because the window could not be found again, while a bad font name costs
        // only the font line.
        const std::string text = Written({file, font}, &stored);
        EXPECT_EQ(stored, (std::vector<bool>{false, true}));
        // The search starts at 1 to step over the heading at position 0, so a hit would mean a
        // second section.
        EXPECT_EQ(text.find("[textsyneditor]", 1), std::string::npos) << "one section only";
        EXPECT_EQ(text.find("font="), std::string::npos) << text;
        EXPECT_NE(text.find("relay=1\r\n[/textsyneditor]"), std::string::npos) << text;
        const std::vector<KvEditorDesktopEntry> read = Read(text);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].FileName, "src/Motor Main.st");
        EXPECT_EQ(read[0].FontName, "");
        EXPECT_EQ(read[0].FontSize, 0);
        EXPECT_TRUE(read[0].Graphic) << "the keys after the font are still read";
    }
    KvEditorDesktopEntry longest = Sample();
    longest.FileName = std::string(254, 'n');
    ASSERT_EQ(Read(Written({longest})).size(), 1u);
    EXPECT_EQ(Read(Written({longest}))[0].FileName, longest.FileName);
}

TEST_F(EditorDesktopEntry, TheLocalValuesReadGoOverTheCategoryDefaults) {
    // Type 31 takes the ST tab size, 5 the ASM one and -1 the OTHER one. The defaults for 31 also
    // have SmartTabs on and EnhancedHome off, so a value read from the text can be told from a
    // default.
    const KvEditorLocalParams st = SharedEditorLocalParams(31);
    EXPECT_EQ(st.TabWidth, KvTextEditorOptions::GlobalTabSizeST);
    EXPECT_TRUE(st.SmartTabs);
    EXPECT_FALSE(st.EnhancedHome);
    EXPECT_EQ(SharedEditorLocalParams(5).TabWidth, KvTextEditorOptions::GlobalTabSizeASM);
    EXPECT_EQ(SharedEditorLocalParams(-1).TabWidth, KvTextEditorOptions::GlobalTabSizeOTHER);
    struct Case {
        const char* line; // "" for none
        int values;
        int tabWidth;
        bool smartTabs, enhancedHome;
    };
    // Reading stops at the first thing that is not a number, and only the values before it replace
    // defaults. Tab width, smart tabs and enhanced home are the tenth to twelfth values. With ten
    // numbers only the width 6 is taken over; an x in fourth place leaves three values, although
    // more numbers follow. No line at all gives -1.
    const Case cases[] = {
        {"localparams=0,1,1,1,1,30,0,80,1,6,0,1\r\n", 12, 6, false, true},
        {"localparams=0,1,1,1,1,30,0,80,1,6\r\n", 10, 6, true, false},
        {"localparams=0,1,1,1,1,30,0,80,1,6,0\r\n", 11, 6, false, false},
        {"localparams=0,1,1,1,1\r\n", 5, st.TabWidth, true, false},
        {"localparams=0,1,1,x,1,30,0,80,1,6,0,1\r\n", 3, st.TabWidth, true, false},
        {"", -1, st.TabWidth, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("[textsyneditor]\r\neditor=\"p.st\",1,0,0,1,1,1,1,1,1\r\n") + c.line +
                                 "[/textsyneditor]\r\n";
        const std::vector<KvEditorDesktopEntry> read = Read(text);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].LocalValues, c.values);
        // Lays the values that were read over the defaults. Those past the recorded count come
        // from `st`, which is how a shorter line still gives a full set.
        const KvEditorLocalParams shown = read[0].ParamsOver(st);
        EXPECT_EQ(shown.TabWidth, c.tabWidth);
        EXPECT_EQ(shown.SmartTabs, c.smartTabs);
        EXPECT_EQ(shown.EnhancedHome, c.enhancedHome);
    }
    // Local flag 0: the line is not read.
    const auto off = Read("[textsyneditor]\r\neditor=\"p.st\",0,0\r\nlocalparams=0,1,1,1,1,30,0,80,1,6,0,1\r\n"
                          "[/textsyneditor]\r\n");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_FALSE(off[0].Local);
    EXPECT_EQ(off[0].LocalValues, -1);
    EXPECT_EQ(off[0].ParamsOver(st), st);
}

// The placement keys are found wrapping: before the editor line they took the reader back above it.
TEST_F(EditorDesktopEntry, KeysBeforeTheEditorLineDoNotReadItAgain) {
    const std::string text = "[textsyneditor]\r\nwindow=0,1\r\nfont=\"Courier New\",9\r\nrelay=1\r\n"
                             "editor=\"a.txt\",1,0,0,2,2\r\n[/textsyneditor]\r\n"
                             "[textsyneditor]\r\neditor=\"b.txt\",1,1,0,1,1\r\nwindow=0,1\r\nrelay=0\r\n"
                             "[/textsyneditor]\r\n";
    // In the first section the placement, font and relay lines stand above the editor line, so
    // looking for them moves the reader back. The next step must still go on to b.txt; reading
    // a.txt again would give more than two entries.
    const std::vector<KvEditorDesktopEntry> read = Read(text);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].FileName, "a.txt");
    EXPECT_EQ(read[0].FontName, "Courier New");
    EXPECT_TRUE(read[0].Graphic);
    EXPECT_EQ(read[1].FileName, "b.txt");
    EXPECT_TRUE(read[1].Active);
    EXPECT_FALSE(read[1].Graphic);
}

TEST_F(EditorDesktopEntry, ADesktopWithoutTheSectionGivesNoEntry) {
    // An editor key inside another section must not be taken for an entry, and an empty text must
    // end the reading at once.
    EXPECT_TRUE(Read("[finddialog]\r\neditor=\"a.txt\",1\r\n[/finddialog]\r\n").empty());
    EXPECT_TRUE(Read("").empty());
}

} // namespace
