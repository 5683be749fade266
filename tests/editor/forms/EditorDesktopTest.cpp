// The editor windows' desktop sections: written by each window, read back by reopening them.
#include "EditorWindowsFixture.h"

#include "automation/KvDesktopEvents.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "shell/KvDesktopFile.h"

#include <QCoreApplication>

namespace {

// Checks that editor windows come back from their desktop sections with caret, bookmarks and local
// settings. Store lets windows write their sections into a file and returns the text; Reload
// closes all editors, then has the editors' owner reopen them from such a text; WindowOf finds the
// result by file name. Some tests use text the windows wrote, others build it with EditorLine to
// set single values. Pointers to windows from before a Reload must not be used after it.
class EditorDesktop : public EditorWindowsTest {
protected:
    // The sections of the windows, in the order given.
    std::string Store(const std::vector<TxSynEditForm*>& windows) {
        const std::string path = Path("desktop.out");
        {
            // The writer's block ends before the file is read back, so the text does not depend on
            // what the stream may still hold.
            KvOFStream out(path.c_str());
            for (TxSynEditForm* w : windows)
                w->StoreDesktopSection(out);
        }
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Closes every window, then reopens them from the text as the desktop reader does.
    void Reload(const std::string& text) {
        ASSERT_TRUE(editors->CloseAllEditors());
        // Closed windows may be waiting for deferred deletion; they are destroyed now so that
        // searches among the main window's children do not find them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SectionFileTokenizer in;
        // The reader is prepared the way the desktop file does it, and before the text is opened.
        KvDesktopFile::PrepareReader(in);
        ASSERT_TRUE(in.OpenText(text.data(), text.size()));
        editors->LoadDesktopEditors(in);
    }
    TxSynEditForm* WindowOf(const std::string& path) {
        // A window counts only while it is a page of the central control, so one that merely still
        // exists as a child is passed over.
        for (TxSynEditForm* w : main->findChildren<TxSynEditForm*>())
            if (w->Editor->FileName() == path && main->CentralDockPageCtrl->indexOf(w) >= 0)
                return w;
        return nullptr;
    }
    std::string Lines(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += "line number " + std::to_string(i) + "\n";
        return text;
    }
    std::string EditorLine(const std::string& path, const std::string& flags) {
        return "[textsyneditor]\r\neditor=\"" + path + "\"," + flags +
               ",0,2,3,1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1\r\n";
    }
};

TEST_F(EditorDesktop, BookmarksCaretAndTheHiddenRightMarginComeBack) {
    // The global settings are the opposite of what the window gets below, so the reopened window
    // can have its margin and glyph settings only from its own section.
    KvTextEditorOptions::GlobalShowRightMargin = true;
    KvTextEditorOptions::GlobalShowBookmarks = false;
    const std::string file = Put("a.txt", Lines(130));
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    w->Editor->SetBookMark(3, 5, 120);
    w->Editor->ShowRightMargin = false;
    w->Editor->SetRightEdge(0);
    w->Editor->SetBookmarkGlyphsVisible(true);
    w->Editor->SetCaretXY({4, 7});
    const std::string text = Store({w});
    EXPECT_NE(text.find("[textsyneditor]\r\neditor=\"" + file + "\",1,"), std::string::npos) << text;
    EXPECT_NE(text.find("localparams="), std::string::npos);
    EXPECT_NE(text.find("relay=0\r\n[/textsyneditor]\r\n"), std::string::npos) << text;

    Reload(text);
    TxSynEditForm* back = WindowOf(file);
    ASSERT_NE(back, nullptr);
    int column = 0, line = 0;
    ASSERT_TRUE(back->Editor->GetBookMark(3, column, line));
    EXPECT_EQ(line, 120);
    EXPECT_EQ(column, 5);
    // Mark 2 was never set, so reading must not create marks for unused numbers.
    EXPECT_FALSE(back->Editor->IsBookmark(2));
    EXPECT_FALSE(back->Editor->ShowRightMargin);
    EXPECT_EQ(back->Editor->RightEdge(), 0);
    EXPECT_TRUE(back->Editor->BookmarkGlyphsVisible());
    EXPECT_EQ(back->Editor->CaretY(), 7);
    EXPECT_EQ(back->Editor->CaretX(), 4);
}

TEST_F(EditorDesktop, TenLocalValuesLeaveSmartTabsAndEnhancedHomeAtTheCategoryDefaults) {
    // ST: smart tabs on, enhanced Home off by default; the stored line would say the opposite.
    const std::string file = Put("p.st", Lines(3));
    for (const bool ten : {true, false}) {
        SCOPED_TRACE(ten);
        // The two lines differ only in the last two values, smart tabs and enhanced Home. With ten
        // values both keep the ST defaults, on and off; with twelve, the trailing 0,1 turns them
        // round. The tenth value, tab width 6, applies either way.
        const std::string values = ten ? "0,1,1,1,1,30,0,80,1,6" : "0,1,1,1,1,30,0,80,1,6,0,1";
        Reload(EditorLine(file, "1,0") + "localparams=" + values + "\r\n[/textsyneditor]\r\n");
        TxSynEditForm* w = WindowOf(file);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Editor->TabWidth(), 6);
        EXPECT_EQ((w->Editor->Options() & eoSmartTabs) != 0, ten);
        EXPECT_EQ((w->Editor->Options() & eoEnhanceHomeKey) != 0, !ten);
    }
}

TEST_F(EditorDesktop, ZeroAsSecondValueSwitchesTheGlobalHighlightedLineOnAndIgnoresLocalValues) {
    KvTextEditorOptions::GlobalShowHiLine = false;
    const std::string file = Put("z.txt", Lines(3));
    // The first flag is 0, so the localparams line is not applied: its tenth value would otherwise
    // make the tab width 7. Loading also changes a global option, the highlighted line, which was
    // switched off above.
    Reload(EditorLine(file, "0,0") + "localparams=0,1,0,1,1,30,1,40,1,7,0,0\r\n[/textsyneditor]\r\n");
    EXPECT_TRUE(KvTextEditorOptions::GlobalShowHiLine);
    TxSynEditForm* w = WindowOf(file);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->Editor->TabWidth(), 7);
    EXPECT_FALSE(w->Editor->ShowRightMargin);
}

class EditorDesktopActive : public EditorDesktop, public ::testing::WithParamInterface<bool> {};

TEST_P(EditorDesktopActive, TwoWindowsReopenWithTheActiveOneInFront) {
    const bool secondActive = GetParam();
    const std::string a = Put("one.txt", Lines(3)), b = Put("two.txt", Lines(3));
    // Exactly one of the two sections has its second flag set. The search for the replacement
    // below stops at the first match, so only the first window's selection changes.
    std::string text = EditorLine(a, secondActive ? "1,0" : "1,1") + "[/textsyneditor]\r\n" +
                       EditorLine(b, secondActive ? "1,1" : "1,0") + "[/textsyneditor]\r\n";
    // The selection of the first no longer fits its text and collapses; the caret stays as stored.
    text.replace(text.find(",2,3,1,1,1,1,"), 13, ",2,3,2,1,9,9,");
    // The selection now ends at 9,9, beyond the three lines of the file.
    Reload(text);
    TxSynEditForm* first = WindowOf(a);
    TxSynEditForm* second = WindowOf(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // With the first window active, the second still opens after it, so the flag and not the order
    // of opening has to decide which page is in front.
    EXPECT_EQ(main->CentralDockPageCtrl->currentWidget(), secondActive ? second : first);
    EXPECT_FALSE(first->Editor->SelAvail());
    EXPECT_EQ(first->Editor->CaretY(), 2);
    EXPECT_EQ(first->Editor->CaretX(), 3);
}

INSTANTIATE_TEST_SUITE_P(SecondOrFirst, EditorDesktopActive, ::testing::Bool());

// The desktop file's own writer and reader: each window answers the desktop-save event, the reader
// hands the sections to the editors' owner.
TEST_F(EditorDesktop, TheDesktopFileWritesAndReopensTheWindows) {
    // Passes the desktop's calls on to the editors' owner. Editors starts as null and is not
    // checked, so it must be set before the object is handed over.
    struct Parts : KvDesktopEvents {
        TMainFormEditors* Editors = nullptr;
        void CloseAllEditors() override { Editors->CloseAllEditors(); }
        void LoadDesktopEditors(SectionFileTokenizer& in) override { Editors->LoadDesktopEditors(in); }
    } parts;
    // A plain pointer; the fixture keeps ownership.
    parts.Editors = editors.get();
    const std::string a = Put("x.txt", Lines(40)), b = Put("y.txt", Lines(5));
    // Opening with 30 puts the caret on that line, which is what the check after reopening looks
    // for.
    TxSynEditForm* first = Open(a, 30);
    ASSERT_NE(first, nullptr);
    first->Editor->SetBookMark(1, 2, 33);
    ASSERT_NE(Open(b), nullptr);
    const std::string path = Path("d.dsk");
    ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(path, *main, parts));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_NE(text.find("[textsyneditor]"), std::string::npos);
    ASSERT_TRUE(KvDesktopFile::ReadDesktopText(text, *main, parts, main->Handle()));
    // Windows closed during the read are destroyed here, so that WindowOf sees the reopened ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TxSynEditForm* back = WindowOf(a);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(WindowOf(b), nullptr);
    EXPECT_EQ(back->Editor->CaretY(), 30);
    int column = 0, line = 0;
    ASSERT_TRUE(back->Editor->GetBookMark(1, column, line));
    EXPECT_EQ(line, 33);
    EXPECT_EQ(column, 2);
}

// Each window leaves the list of forms as it closes; none of the others is passed over.
TEST_F(EditorDesktop, ClosingAllEditorsClosesEveryReopenedWindow) {
    const std::string a = Put("c1.txt", Lines(3)), b = Put("c2.txt", Lines(3));
    Reload(EditorLine(a, "1,0") + "[/textsyneditor]\r\n" + EditorLine(b, "1,1") + "[/textsyneditor]\r\n");
    // Makes sure both windows really were reopened; otherwise the zero below would prove nothing.
    ASSERT_EQ(main->CentralDockPageCtrl->count(), 2);
    ASSERT_TRUE(editors->CloseAllEditors());
    EXPECT_EQ(main->CentralDockPageCtrl->count(), 0);
}

// The mend: written as it stands such a name would break the section or come back as another file.
TEST_F(EditorDesktop, APathOrFontNameTheSectionCannotCarryIsLeftOut) {
    const std::string good = Put("good.txt", Lines(3));
    TxSynEditForm* kept = Open(good);
    ASSERT_NE(kept, nullptr);
    fs::path deep = dir;
    // Each round adds a separator and 40 characters until the folder's path has at least 250;
    // "/long.txt" then brings the file's path to 259 or more. Short components keep each single
    // name within the usual limit of file systems.
    while (deep.string().size() < 250)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const std::string longPath = (deep / "long.txt").string();
    std::ofstream(longPath) << "x\n";
    for (const std::string& path : {Put("q\"uote.txt", "x\n"), Put("line\nend.txt", "x\n"), longPath}) {
        SCOPED_TRACE(path);
        TxSynEditForm* w = Open(path);
        ASSERT_NE(w, nullptr);
        // The window that cannot be stored comes first, so a broken or half-written section would
        // spoil the good one after it.
        const std::string text = Store({w, kept});
        // The search starts behind the first character, so it would find a second section but not
        // the one at the very start. The next check makes sure that this one belongs to the good
        // file.
        EXPECT_EQ(text.find("[textsyneditor]", 1), std::string::npos) << text;
        EXPECT_EQ(text.rfind("[textsyneditor]\r\neditor=\"" + good + "\",", 0), 0u) << text;
        delete w;
    }
    // A font name with a quote costs only the font line; the rest of the section is written and
    // closed as usual.
    kept->Editor->SetEditorFont("Odd\"Font", 10);
    kept->Editor->SetCaretXY({2, 3});
    const std::string text = Store({kept});
    EXPECT_EQ(text.find("font="), std::string::npos) << text;
    EXPECT_NE(text.find("relay=0\r\n[/textsyneditor]\r\n"), std::string::npos) << text;
    Reload(text);
    TxSynEditForm* back = WindowOf(good);
    ASSERT_NE(back, nullptr);
    // The caret shows that the section without a font line was read through; the font then is
    // whatever a newly opened editor gets.
    EXPECT_EQ(back->Editor->CaretY(), 3);
    EXPECT_NE(back->Editor->FontName(), "Odd\"Font");
}

TEST_F(EditorDesktop, ADesktopWithoutEditorSectionsOpensNoWindow) {
    // A section with a different name is no editor section and must not open a window.
    Reload("[closedtextsyneditors]\r\n[/closedtextsyneditors]\r\n");
    EXPECT_TRUE(main->findChildren<TxSynEditForm*>().isEmpty());
}

} // namespace
