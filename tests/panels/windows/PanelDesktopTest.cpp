// The panel windows in the desktop file: written by each window, read back by the clipboard panel
// window, which reopens the file windows where they were.
#include "PanelWindowFixture.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <QPointer>

namespace {

// Keeps the clipboard panel, which reads the desktop file, and the file windows a test opens or
// the loading makes. The windows are held by QPointer, so an entry turns null when its window is
// freed by other means.
class PanelDesktop : public PanelWindowTest {
protected:
    void TearDown() override {
        // An entry whose window has gone is null, and deleting null does nothing.
        for (QPointer<TKvPanelForm>& w : Windows)
            delete w.data();
        Windows.clear();
        Clip.reset();
        PanelWindowTest::TearDown();
    }
    std::unique_ptr<TKvPanelForm> Clip;
    std::vector<QPointer<TKvPanelForm>> Windows;
};

// Compares the full file name exactly and passes over windows already freed. Gives null when no
// window has the file.
TKvPanelForm* PanelOf(const std::vector<QPointer<TKvPanelForm>>& windows, const std::string& file) {
    for (const QPointer<TKvPanelForm>& w : windows)
        if (w && w->Document().GetFileName() == file)
            return w.data();
    return nullptr;
}

} // namespace

TEST_F(PanelDesktop, ThreeWindowsComeBackWithTheirCaretsAndTheActiveOneForward) {
    ASSERT_TRUE(MakeForm());
    Clip = std::make_unique<TKvPanelForm>(nullptr);
    // Away from the corner on purpose: finding the caret at (1, 1) later shows that loading has
    // set it.
    Clip->SetCaret(7, 7);
    const std::string names[3] = {dir + "/one.pnk", dir + "/two.pnk", dir + "/three.pnk"};
    for (const std::string& name : names) {
        auto* w = new TKvPanelForm(nullptr, name);
        // Writes the file, so the window that comes back has something to open.
        w->Document().Save();
        Windows.emplace_back(w);
    }
    Windows[0]->SetCaret(4, 9);
    Windows[1]->SetCaret(12, 30);
    Windows[1]->Editor->SetBookmark(3);
    Windows[2]->SetCaret(2, 2);
    const std::string desktop = dir + "/desktop.dsk";
    {
        KvOFStream out(desktop);
        // The clipboard panel writes a section as well, which the loading must tell from those of
        // the file windows.
        Clip->StoreDesktopSection(out);
        for (int i = 0; i < 3; ++i) {
            if (i == 1) {
                // The second one is the active control when the desktop is written.
                Windows[1]->show();
                Windows[1]->activateWindow();
                QApplication::setActiveWindow(Windows[1]);
                Windows[1]->Editor->setFocus();
                QApplication::processEvents();
                // Without the focus the section would not be written as that of the active window,
                // and the check on the returned window would mean nothing.
                ASSERT_TRUE(Windows[1]->Editor->hasFocus());
            }
            Windows[static_cast<std::size_t>(i)]->StoreDesktopSection(out);
            // Hidden once written, so the second window no longer has the focus when the third
            // writes its section.
            Windows[static_cast<std::size_t>(i)]->hide();
        }
        out.Close();
    }
    // The first windows have to go before loading, or the search below would take them for
    // reopened ones.
    for (QPointer<TKvPanelForm>& w : Windows)
        delete w.data();
    Windows.clear();

    SectionFileTokenizer in(desktop);
    ASSERT_TRUE(in.Good());
    TKvPanelForm* active = Clip->LoadDesktopSections(in);
    // LoadDesktopSections gives back only the active window, so the others are looked for among
    // the top-level widgets, leaving out the two panels the test made itself.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<TKvPanelForm*>(w); panel && panel != Form.get() && panel != Clip.get())
            Windows.emplace_back(panel);
    ASSERT_EQ(Windows.size(), 3u) << "the clipboard panel's own section makes no window";
    EXPECT_EQ(Clip->Editor->CaretLine(), 1) << "the clipboard panel only gets its caret back, at (1, 1)";
    EXPECT_EQ(Clip->Editor->CaretColumn(), 1);
    TKvPanelForm* second = PanelOf(Windows, names[1]);
    ASSERT_NE(second, nullptr);
    // The result is the window that had the focus when it was written, not the first or last in
    // the file.
    EXPECT_EQ(active, second);
    EXPECT_EQ(second->Editor->CaretLine(), 12);
    EXPECT_EQ(second->Editor->CaretColumn(), 30);
    EXPECT_EQ(second->Document().Bookmarks[3].Line, 12);
    ASSERT_NE(PanelOf(Windows, names[0]), nullptr);
    EXPECT_EQ(PanelOf(Windows, names[0])->Editor->CaretLine(), 4);
}

TEST_F(PanelDesktop, ACaretStoredBeyondItsLineLandsOnTheLastCharacter) {
    ASSERT_TRUE(MakeForm());
    Clip = std::make_unique<TKvPanelForm>(nullptr);
    const std::string file = dir + "/narrow.pnk";
    // A panel of 20 columns, and a desktop from a time it was wider.
    WriteFile("narrow.pnk", "");
    {
        // A window of its own narrows the panel and saves it, then closes at the end of the block,
        // so the reopened one reads the width of 20 from the file.
        TKvPanelForm maker(nullptr, file);
        maker.Panel().LineWidth = 20;
        // Lays the cells out anew at the width just set.
        maker.ClearPanel();
        maker.Document().SetModified(true);
        ASSERT_TRUE(maker.Document().Save());
    }
    const std::string desktop = WriteFile("narrow.dsk", "[paneltexted]\neditor=\"" + file +
                                                            "\",0,0,3,90,1,1,0,0,0,0\nfont=\"\",0\n[/paneltexted]\n");
    SectionFileTokenizer in(desktop);
    Clip->LoadDesktopSections(in);
    // Picked by file name, so neither Form nor the clipboard panel is counted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<TKvPanelForm*>(w); panel && panel->Document().GetFileName() == file)
            Windows.emplace_back(panel);
    ASSERT_EQ(Windows.size(), 1u);
    EXPECT_EQ(Windows[0]->Panel().LineWidth, 20);
    EXPECT_EQ(Windows[0]->Editor->CaretLine(), 3);
    EXPECT_EQ(Windows[0]->Editor->CaretColumn(), 20);
}
