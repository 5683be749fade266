/*
 * Transfer records, the external tools a user can start from the menu, are checked here on their
 * way to and from the desktop file. A list is stored through a real file, read back as text, and
 * parsed again by a tokenizer set up as for the desktop, so both the exact written form and the
 * round trip are covered. Loading replaces the list, tolerates lines that stop early and leaves
 * out records cut inside a quoted text. The rest covers the menu entries derived from the list and
 * the conversion between short cut codes and their texts, on which the last field of a record
 * depends.
 */
#include "options/KvShortCut.h"
#include "options/TxTransferDoc.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/SectionFileTokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The process id in the file name keeps test programs running at the same time from overwriting
// each other's file.
class TransferList : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("korvel-transfers-" + std::to_string(::getpid()) + ".dsk");
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string StoreText(const TxTransferDoc& doc) {
        {
            // The stream lives in its own block so that it is closed, and everything written,
            // before the file is read. Reading in binary mode lets the tests see the "\r\n" at the
            // line ends.
            KvOFStream out(path_.string());
            doc.Store(out);
        }
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Read as the desktop reader reads: words lower-cased.
    void LoadText(TxTransferDoc& doc, const std::string& text) {
        SectionFileTokenizer in;
        ASSERT_TRUE(in.OpenText(text.data(), text.size()));
        // Lower-casing applies to words such as the section name, but quoted texts must keep their
        // case, or a path like "/usr/Bin/Lint" would be damaged. The mode is checked again after
        // the load because whatever reads next from the same tokenizer relies on it.
        in.GetTokenizer()->LowerCaseMode(true);
        doc.Load(in);
        EXPECT_TRUE(in.GetTokenizer()->GetLowerCaseMode());
    }

    std::filesystem::path path_;
};

// Mixed-case texts and a bar in the title make lost case or a cut title show up when the record is
// compared after loading.
KvTransferObject Full() {
    KvTransferObject t;
    t.Descr = "Lint|Check";
    t.Exe = "/usr/Bin/Lint";
    t.Params = "-X $EDPATH";
    t.WorkDir = "/Work/Dir";
    t.Postprocess = "/usr/bin/LintPost";
    t.FileExtension = ".KAS";
    t.Msg2Window = false;
    t.AllowCompile = true;
    t.RunMinimalised = true;
    t.GetParamsDlg = true;
    t.HotKey = scCtrl | scShift | 0x74; // F5
    return t;
}

} // namespace

TEST_F(TransferList, StoringAndLoadingGivesBackEveryField) {
    TxTransferDoc doc;
    doc.Add(Full());
    KvTransferObject plain;
    plain.Descr = "Plain";
    plain.Exe = "tool";
    doc.Add(plain);
    const std::string text = StoreText(doc);
    EXPECT_NE(text.find("[transfers]"), std::string::npos) << text;
    // A record is six quoted texts, then the flags Msg2Window, AllowCompile, RunMinimalised and
    // GetParamsDlg as 0 or 1, and last the short cut as text. The title is stored whole, including
    // its bar.
    EXPECT_NE(text.find("transfitem=\"Lint|Check\",\"/usr/Bin/Lint\",\"-X $EDPATH\",\"/Work/Dir\","
                        "\"/usr/bin/LintPost\",\".KAS\",0,1,1,1,\"Ctrl+Shift+F5\"\r\n"),
              std::string::npos)
        << text;

    TxTransferDoc back;
    // With one entry already in the list, a load that appended would give three entries instead of
    // two.
    back.Add(plain); // replaced by the load
    LoadText(back, text);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(*back.GetTransfer(0), Full());
    EXPECT_EQ(*back.GetTransfer(1), plain);
}

TEST_F(TransferList, AShortLineKeepsTheDefaultsAndAQuoteIsStoredInItsStorableForm) {
    TxTransferDoc doc;
    // The first record stops after two values and the second after the four flags. Each value that
    // is absent, including the short cut, must equal that of a fresh KvTransferObject; the 0,1,0,1
    // of the second sets the flags in their stored order.
    LoadText(doc, "[transfers]\ntransfitem=\"A\",\"B\"\ntransfitem=\"C\",\"D\",\"\",\"\",\"\",\"\",0,1,0,1\n"
                  "[/transfers]\n");
    ASSERT_EQ(doc.GetCount(), 2);
    KvTransferObject a;
    a.Descr = "A";
    a.Exe = "B";
    EXPECT_EQ(*doc.GetTransfer(0), a);
    EXPECT_TRUE(doc.GetTransfer(0)->Msg2Window);
    EXPECT_EQ(doc.GetTransfer(0)->HotKey, 0);
    KvTransferObject c;
    c.Descr = "C";
    c.Exe = "D";
    c.Msg2Window = false;
    c.AllowCompile = true;
    c.GetParamsDlg = true;
    EXPECT_EQ(*doc.GetTransfer(1), c);

    TxTransferDoc quoted;
    KvTransferObject q;
    // A double quote would end the quoted text early, so it is stored as a single quote. The title
    // therefore comes back changed, while the fields after it stay intact.
    q.Descr = "Say \"hi\"";
    q.Exe = "tool";
    quoted.Add(q);
    TxTransferDoc back;
    LoadText(back, StoreText(quoted));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetTitle(0), "Say 'hi'");
    EXPECT_EQ(back.GetTransfer(0)->Exe, "tool");
}

// A line cut inside a quoted text would run the tool without its parameters: it is left out, and the
// user is told which one; the records around it stay.
TEST_F(TransferList, ARecordCutInsideAQuotedTextIsLeftOutAndReported) {
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    // This layer collects message boxes instead of showing them, and must exist before the load
    // that raises one.
    platform::HeadlessWindowLayer windows;
    TxTransferDoc doc;
    // The first record breaks off in its parameters and the third in its short cut; only the
    // middle one closes all its quotes.
    LoadText(doc, "[transfers]\ntransfitem=\"Lint\",\"/usr/bin/lint\",\"-X $EDP\n"
                  "transfitem=\"C\",\"D\",\"p\",\"\",\"\",\"\",0,1,0,1,\"\"\n"
                  "transfitem=\"E\",\"F\",\"q\",\"\",\"\",\"\",0,1,0,1,\"Ctrl+\n[/transfers]\n");
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetTransfer(0)->Params, "p");
    // Records are numbered from 1 in file order, and those left out count too, so the third line
    // is 3 although only one record was kept.
    EXPECT_EQ(doc.GetDamagedRecords(), (std::vector<int>{1, 3}));
    // Both damaged records are reported in one box per load, not one box each.
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "The desktop file's transfers section is damaged: a record ends inside its parameters "
                                       "and was left out, so it cannot run without them (records: 1, 3).");
    // Lines that stop after a value are whole.
    LoadText(doc, "[transfers]\ntransfitem=\"A\",\"B\"\n[/transfers]\n");
    EXPECT_EQ(doc.GetCount(), 1);
    // Each load starts its damage list afresh, and a clean load adds no box, so the count stays at
    // the one from before.
    EXPECT_TRUE(doc.GetDamagedRecords().empty());
    EXPECT_EQ(windows.Boxes().size(), 1u);
}

TEST_F(TransferList, ADesktopWithoutTheSectionEmptiesTheList) {
    TxTransferDoc doc;
    doc.Add(Full());
    EXPECT_TRUE(doc.IsMenuEnabled());
    // The same item line under another section name must not be picked up, and the old list must
    // not survive a desktop that has no transfers section.
    LoadText(doc, "[other]\ntransfitem=\"A\",\"B\"\n[/other]\n");
    EXPECT_EQ(doc.GetCount(), 0);
    EXPECT_FALSE(doc.IsMenuEnabled());
    EXPECT_TRUE(doc.GetMenuEntries().empty());
}

TEST_F(TransferList, MenuEntriesCutTheTitleBeforeTheBar) {
    TxTransferDoc doc;
    // The caption ends at the first bar: "a|b|c" gives "a". A title that starts with a bar gives
    // an empty caption but still yields an entry, so the index of each entry keeps matching its
    // place in the list.
    for (const char* title : {"Build|long help", "|hidden", "Plain", "a|b|c"}) {
        KvTransferObject t;
        t.Descr = title;
        t.HotKey = scAlt | 'B';
        doc.Add(t);
    }
    const auto entries = doc.GetMenuEntries();
    ASSERT_EQ(entries.size(), 4u);
    const char* captions[] = {"Build", "", "Plain", "a"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].caption, captions[i]);
        EXPECT_EQ(entries[i].index, i);
        EXPECT_EQ(entries[i].shortCut, scAlt | 'B');
    }
    EXPECT_EQ(doc.GetTitle(1), "|hidden"); // the list shows the whole title
    EXPECT_EQ(doc.GetTitle(4), "");
    doc.Remove(9); // out of range: nothing
    // Removing the first record moves the others down by one, so an index taken from earlier menu
    // entries no longer fits.
    doc.Remove(0);
    EXPECT_EQ(doc.GetTitle(0), "|hidden");
    EXPECT_EQ(doc.GetCount(), 3);
}

// Modifiers are written in the order Ctrl, Shift, Alt. Function keys count up from 0x70, so 0x74
// is F5 and 0x87 is F24, the highest one accepted. A code without a name is written as # and its
// decimal value, 0xBA as #186, which lets it survive the round trip.
TEST(ShortCut, CodesAndTextsBothWays) {
    const struct {
        TShortCut code;
        const char* text;
    } cases[] = {
        {0, ""},
        {'A', "A"},
        {scCtrl | '7', "Ctrl+7"},
        {scCtrl | scShift | 0x74, "Ctrl+Shift+F5"},
        {scAlt | 0x87, "Alt+F24"},
        {scShift | scAlt | 0x2E, "Shift+Alt+Del"},
        {scCtrl | 0x6B, "Ctrl+Num +"},
        {0x0D, "Enter"},
        {scCtrl | 0xBA, "Ctrl+#186"}, // a key without a name keeps its code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortCutToText(c.code), c.text);
        EXPECT_EQ(TextToShortCut(c.text), c.code) << c.text;
    }
    // Reading is more lenient than writing: modifiers may come in another order and letter case
    // does not matter.
    EXPECT_EQ(TextToShortCut("shift+ctrl+f5"), scCtrl | scShift | 0x74);
    EXPECT_EQ(TextToShortCut("ALT+PGDN"), scAlt | 0x22);
    // Text that cannot be read gives 0, the same code as no short cut. That covers a modifier
    // without a key, an unknown modifier or key name, and numbers outside the range, such as F0,
    // F25, #0 and #256.
    for (const char* bad : {"Ctrl+", "Ctrl+Nothing", "F25", "F0", "#0", "#256", "Hyper+A"})
        EXPECT_EQ(TextToShortCut(bad), 0) << bad;
}
