// The text editors' display page and dialog and the colours page, in the real project manager beside a
// real main window with open editor windows: what the user changes, what the editors then show, and
// what is stored.
#include "options/windows/KvEnvironmentPages.h"
#include "options/windows/TKvIdeTextEdDisplayForm.h"
#include "options/windows/TKvIdeTextEditorColors.h"

#include "automation/KvAppEnvironment.h"
#include "automation/KvPrjMngrRegistries.h"
#include "editor/forms/TxSynEditForm.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvUserFolders.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "options/KvSyntaxHighlighting.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/win/Registry.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TMainForm.h"
#include "support/MainFormClasses.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using O = KvTextEditorOptions;
using K = KvTextEditorColors;
// The face the font tests store and look for; the tests that need its list of sizes skip
// themselves where it is missing.
constexpr const char* kFace = "DejaVu Sans Mono";

// All three must hold: the family is present, has a fixed pitch and is scalable. The size tests
// count on the list that a scalable face gets.
bool FaceInstalled() {
    return QFontDatabase::families().contains(kFace) && QFontDatabase::isFixedPitch(kFace) &&
           QFontDatabase::isScalable(kFace);
}

// Gives each test an emptied product key, default options and colours, a temporary folder and a
// project manager with the pages under test. The options, the colour settings and the highlighter
// attributes are static and outlive a test, so they are reset both before and after it. Tests act
// on a page's controls and then select another page, because leaving a page applies it; after that
// they compare the globals, the open editors and the registry.
class TextEditorPages : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare node and button texts with English strings.
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        platform::Registry registry(HKEY_CURRENT_USER);
        // Without this a key left by an earlier test would make Stored() true.
        registry.DeleteKey(kKvProductRegistryKey);
        O::ResetToDefaults();
        SynHiSettings() = TSynHiSettings::Defaults();
        // The highlighter attributes are filled from the settings by this call, so replacing the
        // settings alone would leave the old colours in them.
        TSynTarnBaseSyn::UpdateAttributes();
        std::string pattern = (fs::temp_directory_path() / "korvel-edpages-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Answers each message box with OK, so that none waits for a user and stalls the run.
        platform::SetMessageBoxResponder(
            [](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        classes.Register();
        SetKvAppEnvironment({});
        main = std::make_unique<TMainForm>();
        form = new TKvPrjMngrForm(main.get());
        form->resize(900, 520);
        form->show();
        // setFocus() takes effect only in the active window, and the key clicks on the page's size
        // box rely on it.
        QApplication::setActiveWindow(form);
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        CreateEnvironmentPage("RirAzoPreferences", form, main.get());
        CreateEnvironmentPage("RirAzoTxEdDisplay", form, main.get());
        CreateEnvironmentPage("RirAzoTxEdColors", form, main.get());
        display = form->findChild<TKvIdeTextEdDisplayForm*>();
        colors = form->findChild<TKvIdeTextEditorColors*>();
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with a set-up that stopped halfway.
        ASSERT_TRUE(display && colors);
        // The tests read values from the texts of tree nodes, so value nodes are switched on
        // before UpdateTree builds the tree.
        form->LM_ShowValueNodes->setChecked(true);
        form->AddToProjectList(dir + "/P.plc");
        form->SetCurProject(0, false);
        form->UpdateTree(false);
        ASSERT_NE(PageItem(display), nullptr);
        // The editor window reaches its options dialog only through this static hook. It is set to
        // the real dialog here and cleared in TearDown, as it would otherwise last into other
        // tests.
        TxSynEditForm::ShowOptionsDialog = [](TxSynEditForm& owner, TSynEdit* editor, int category) {
            ShowTextEditorOptionsDialog(&owner, editor, category);
        };
    }
    void TearDown() override {
        TxSynEditForm::ShowOptionsDialog = nullptr;
        // The editors and the manager were made with the main window as their owner, so they go
        // first and it goes after them. The registries and classes are cleared only when no window
        // is left to use them.
        for (TxSynEditForm* editor : editors)
            delete editor;
        delete form;
        roots.Reset();
        main.reset();
        ClearPrjMngrRegistries();
        classes.Revoke();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
        fs::remove_all(dir);
        O::ResetToDefaults();
        SynHiSettings() = TSynHiSettings::Defaults();
        TSynTarnBaseSyn::UpdateAttributes();
    }
    // Writes the file and opens it in an editor window, which stays in editors until TearDown
    // deletes it. The extension of the name decides the category of options: .kak and .kas give
    // assembler, .il and .ld give IL.
    TxSynEditForm* OpenEditor(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        // Binary mode keeps the \r\n as written. The stream is a temporary and closes at the end
        // of this statement, so the text is on disk before the editor reads it.
        std::ofstream(path, std::ios::binary) << text;
        auto* editor = new TxSynEditForm(main.get(), nullptr, path);
        editor->resize(500, 300);
        editor->show();
        editors.push_back(editor);
        return editor;
    }
    // Cookie 0 is the page's own node; higher indices are its value nodes.
    QTreeWidgetItem* PageItem(TKvOptionPage* page) const {
        return form->ItemOf(form->FindNodeWithData(page->NodeCookie(0)));
    }
    std::string NodeText(TKvOptionPage* page, int index) const {
        QTreeWidgetItem* item = form->ItemOf(form->FindNodeWithData(page->NodeCookie(index)));
        return item ? item->text(0).toStdString() : "<none>";
    }
    // Moves the tree's current item as a user would. The page being left applies its changes and
    // the one entered loads the current settings, so many tests call this just to apply.
    void Select(TKvOptionPage* page) { form->TheTree->setCurrentItem(PageItem(page)); }
    // Tells only whether the key exists, not what it holds. Both pages create their key only when
    // "Use as default" is ticked as they apply.
    static bool Stored(const std::string& key) {
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        return registry.KeyExists(key);
    }
    // The options dialog of an editor window's local menu item, acted on while it is shown.
    static void RunDialog(TxSynEditForm* editor, const char* item,
                          const std::function<void(TKvIdeTextEdDisplayForm&)>& act) {
        // Stays false when no dialog with this page came up, so a menu item that opens nothing
        // fails the test instead of passing without running act.
        bool shown = false;
        // Has to be set up before trigger(), which returns only once the dialog is closed. For the
        // same reason act must end by clicking OK or Cancel.
        windowstest::WhenModal([&](QWidget* modal) {
            if (auto* page = modal->findChild<TKvIdeTextEdDisplayForm*>()) {
                shown = true;
                act(*page);
            }
        });
        QAction* options = editor->MenuItem(item);
        ASSERT_NE(options, nullptr);
        options->trigger();
        EXPECT_TRUE(shown);
    }
    // Picks the colour's box of a picker with the mouse.
    static void Pick(TKv16ColorSelector* picker, TColor color) {
        // Goes through a real click in the middle of the box, so the picker's own handling runs. A
        // colour that is not among the boxes clicks nothing, and the test's later checks then
        // fail.
        for (int i = 0; i < TKv16ColorSelector::kColorCount; ++i)
            if (TKv16ColorSelector::kColors[i] == color)
                QTest::mouseClick(picker, Qt::LeftButton, {}, picker->BoxRect(i).center());
    }

    MainFormClasses classes;
    std::unique_ptr<TMainForm> main;
    // Deleted by TearDown, before main.
    TKvPrjMngrForm* form = nullptr;
    platform::ComPtr<IKvInvisibleHolders> roots;
    // This page and the next are found as children of form and go with it, so they are not deleted
    // here.
    TKvIdeTextEdDisplayForm* display = nullptr;
    TKvIdeTextEditorColors* colors = nullptr;
    std::vector<TxSynEditForm*> editors;
    std::string dir;
};

TEST_F(TextEditorPages, DisplayNodesReadTheValuesAndTheGutterWidthOnlyItsLabelWhileHidden) {
    Select(display);
    EXPECT_EQ(NodeText(display, 2), "Show bookmarks: Yes");
    EXPECT_EQ(NodeText(display, 7), "Gutter width: 30");
    EXPECT_EQ(NodeText(display, 15), "Tab size: 2");
    EXPECT_EQ(NodeText(display, 12), "<none>") << "column blocks are the dialog's only";
    // Hiding the gutter changes two nodes: its own turns to No, and the width node keeps its label
    // but loses the value.
    display->VisibleGutterCB->click();
    EXPECT_EQ(NodeText(display, 6), "Visible gutter: No");
    EXPECT_EQ(NodeText(display, 7), "Gutter width:");
    EXPECT_FALSE(display->LeftMarginSizeE->isEnabled());
    // A double click on a box's node switches it.
    QTreeWidgetItem* bookmarks = form->ItemOf(form->FindNodeWithData(display->NodeCookie(2)));
    form->TheTree->setCurrentItem(bookmarks);
    // Emitting the signal runs the tree's handler without having to work out where the item lies
    // on the screen.
    emit form->TheTree->itemDoubleClicked(bookmarks, 0);
    EXPECT_FALSE(display->ShowBookmarksCB->isChecked());
    EXPECT_EQ(NodeText(display, 2), "Show bookmarks: No");
}

// The list runs from 7 to 30, which makes 24 entries. A stored size that is not listed takes the
// next larger entry, so 6 selects 7; 40 has none above it and selects the last, 30. A listed size
// such as 12 is selected as it is.
TEST_F(TextEditorPages, AScalableFaceListsSevenToThirtyAndTheSizeInForceIsSelected) {
    if (!FaceInstalled())
        GTEST_SKIP() << kFace << " is not installed";
    O::GlobalFontNameST = kFace;
    O::GlobalFontSizeST = 6;
    O::GlobalFontNameIL = "dejavu sans mono"; // letter case aside
    O::GlobalFontSizeIL = 12;
    O::GlobalFontNameOTHER = kFace;
    O::GlobalFontSizeOTHER = 40;
    Select(display);
    const auto& st = display->Sheets[O::CategoryST];
    EXPECT_EQ(st.FontNameCB->currentText().toStdString(), kFace);
    ASSERT_EQ(st.FontSizeCB->count(), 24);
    EXPECT_EQ(st.FontSizeCB->itemText(0), "7");
    EXPECT_EQ(st.FontSizeCB->itemText(23), "30");
    EXPECT_EQ(st.FontSizeCB->currentText(), "7");
    EXPECT_EQ(display->Sheets[O::CategoryIL].FontSizeCB->currentText(), "12");
    EXPECT_EQ(display->Sheets[O::CategoryOTHER].FontSizeCB->currentText(), "30")
        << "none larger: the largest";
    EXPECT_EQ(display->FontSampleP->text(), "AaBbZz");
    // Entering again lists every face once.
    const int faces = st.FontNameCB->count();
    // Leaving and entering fills the list of faces again; the count would grow if the old entries
    // were kept.
    Select(colors);
    Select(display);
    EXPECT_EQ(st.FontNameCB->count(), faces);
    EXPECT_EQ(st.FontNameCB->findText(kFace),
              st.FontNameCB->findText(kFace, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

TEST_F(TextEditorPages, ASizeChangedOnThePageReachesEveryEditorAndTheRegistryOnLeaving) {
    if (!FaceInstalled())
        GTEST_SKIP() << kFace << " is not installed";
    TxSynEditForm* source = OpenEditor("a.kak", "P 0\r\nE 0\r\n");
    TxSynEditForm* other = OpenEditor("b.kas", "P 1\r\nE 1\r\n");
    O::GlobalFontNameASM = kFace;
    Select(display);
    // Both files opened above are in the assembler category, so its sheet has to be the one in
    // front before its size box can take the focus.
    display->LangSpecificPC->setCurrentIndex(O::CategoryASM);
    QComboBox* sizes = display->Sheets[O::CategoryASM].FontSizeCB;
    EXPECT_EQ(sizes->currentText(), "9");
    sizes->setFocus();
    // One step down from the default 9 gives 10. The node and the Apply button follow at once,
    // while the global changes only when the page is left.
    QTest::keyClick(sizes, Qt::Key_Down);
    EXPECT_EQ(NodeText(display, 32), "Size: 10");
    EXPECT_TRUE(form->ApplyBtn->isEnabled());
    Select(colors);
    EXPECT_EQ(O::GlobalFontSizeASM, 10);
    for (TxSynEditForm* editor : {source, other}) {
        EXPECT_EQ(editor->Editor->FontSize(), 10);
        EXPECT_EQ(editor->Editor->FontName(), kFace);
    }
    EXPECT_TRUE(Stored(O::RegistryKey)) << "\"Use as default\" is ticked";
}

// A face missing from the list leaves the combo box without a selection, at index -1. Applying
// another change must then keep the stored name and size instead of writing an empty choice over
// them.
TEST_F(TextEditorPages, AStoredFaceThatIsNotInstalledKeepsItsFontWhenThePageApplies) {
    O::GlobalFontNameIL = "Fixedsys";
    O::GlobalFontSizeIL = 13;
    Select(display);
    EXPECT_EQ(display->Sheets[O::CategoryIL].FontNameCB->currentIndex(), -1);
    display->TabsToSpacesCB->click();
    // Unticking "Use as default" still applies the change to the globals but keeps it out of the
    // registry.
    display->UseAsImplicitCB->click();
    form->ApplyBtn->click();
    EXPECT_FALSE(O::GlobalUseTab);
    EXPECT_EQ(O::GlobalFontNameIL, "Fixedsys");
    EXPECT_EQ(O::GlobalFontSizeIL, 13);
    EXPECT_FALSE(Stored(O::RegistryKey));
}

TEST_F(TextEditorPages, AnEditorOpenedTakesTheValuesOfItsFilesCategory) {
    // The globals are set before the window opens, because it is on opening that the editor takes
    // the values of its category.
    O::GlobalTabSizeASM = 7;
    O::GlobalSmartTabsASM = true;
    TxSynEditForm* source = OpenEditor("a.kak", "P 0\r\nE 0\r\n");
    EXPECT_EQ(source->Editor->TabWidth(), 7);
    EXPECT_NE(source->Editor->Options() & eoSmartTabs, 0u);
}

// With "Set to all" left unticked, OK changes only the editor the dialog was opened for: its tab
// size becomes 3, while the global stays 8 and the second editor keeps its own. The library-header
// option is the exception and goes straight to the shared value. Nothing is written to the
// registry.
TEST_F(TextEditorPages, TheDialogOfALadderFileServesTheILSheetAndThatEditorAlone) {
    TxSynEditForm* ladder = OpenEditor("net.ld", "LD X0\r\nST Y0\r\n");
    TxSynEditForm* other = OpenEditor("b.il", "LD X1\r\n");
    ASSERT_EQ(ladder->Editor->FileTypeId(), 34);
    // Taken before the dialog runs, to compare with afterwards.
    const int otherTab = other->Editor->TabWidth();
    RunDialog(ladder, "LM_Options", [](TKvIdeTextEdDisplayForm& dialog) {
        EXPECT_EQ(dialog.LangSpecificPC->currentIndex(), O::CategoryIL);
        EXPECT_FALSE(dialog.LangSpecificPC->isTabEnabled(O::CategoryST));
        EXPECT_TRUE(dialog.ColumnBlocksCB->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.UseAsImplicitCB->isChecked());
        EXPECT_EQ(dialog.UseAsImplicitCB->text(), "Set to &all");
        QSpinBox* tab = dialog.Sheets[O::CategoryIL].TabSizeE;
        tab->setFocus();
        // Selecting the text first makes the typed 3 replace the old number instead of being added
        // to it.
        tab->selectAll();
        QTest::keyClicks(tab, "3");
        dialog.ShowBookmarksCB->click();
        dialog.LibRemoveExtensionsCB->click();
        dialog.OkBtn->click();
    });
    EXPECT_EQ(ladder->Editor->TabWidth(), 3);
    EXPECT_FALSE(ladder->Editor->BookmarkGlyphsVisible());
    EXPECT_EQ(other->Editor->TabWidth(), otherTab);
    EXPECT_TRUE(other->Editor->BookmarkGlyphsVisible());
    EXPECT_EQ(O::GlobalTabSizeIL, 8);
    EXPECT_TRUE(O::GlobalShowBookmarks);
    EXPECT_FALSE(O::GlobalLibRemoveExtensions) << "the library-header option is always the shared one";
    EXPECT_FALSE(Stored(O::RegistryKey));
    // Cancel changes nothing.
    RunDialog(ladder, "LM_Options", [](TKvIdeTextEdDisplayForm& dialog) {
        dialog.ShowBookmarksCB->click();
        dialog.CancelBtn->click();
    });
    EXPECT_FALSE(ladder->Editor->BookmarkGlyphsVisible());
}

// Ticking "Set to all" turns the same dialog into a change of the shared options: both editors,
// the globals and the registry get the new tab size and right margin.
TEST_F(TextEditorPages, SetToAllMakesTheDialogsValuesSharedAndWritesTheRegistry) {
    TxSynEditForm* ladder = OpenEditor("net.ld", "LD X0\r\n");
    TxSynEditForm* other = OpenEditor("b.il", "LD X1\r\n");
    RunDialog(ladder, "LM_Options", [](TKvIdeTextEdDisplayForm& dialog) {
        QSpinBox* tab = dialog.Sheets[O::CategoryIL].TabSizeE;
        tab->setFocus();
        tab->selectAll();
        QTest::keyClicks(tab, "5");
        dialog.VisibleRightMarginCB->click();
        dialog.UseAsImplicitCB->click();
        dialog.OkBtn->click();
    });
    EXPECT_EQ(O::GlobalTabSizeIL, 5);
    EXPECT_TRUE(O::GlobalShowRightMargin);
    for (TxSynEditForm* editor : {ladder, other}) {
        EXPECT_EQ(editor->Editor->TabWidth(), 5);
        EXPECT_EQ(editor->Editor->RightEdge(), 80);
    }
    EXPECT_TRUE(Stored(O::RegistryKey));
}

// The second menu item opens the same dialog for the same window, but on another category than the
// IL sheet the ladder text gets.
TEST_F(TextEditorPages, TheRelayPanesOptionsOpenTheDialogOnTheDefaultSheet) {
    TxSynEditForm* ladder = OpenEditor("net.ld", "LD X0\r\n");
    RunDialog(ladder, "LM_Relay_Options", [](TKvIdeTextEdDisplayForm& dialog) {
        EXPECT_EQ(dialog.LangSpecificPC->currentIndex(), O::CategoryOTHER);
        dialog.CancelBtn->click();
    });
}

// One kind on the page can stand for several elements of the settings: Numbers sets at least the
// decimal and the hexadecimal ones. Each colour picked shows in the sample immediately, but the
// settings and open editors get it only when the page is left.
TEST_F(TextEditorPages, NumbersRecolourEveryNumberOfTheSampleAndSimpleTextTheIdentifiers) {
    TxSynEditForm* editor = OpenEditor("a.st", "x := 12;\r\n");
    Select(colors);
    EXPECT_TRUE(colors->LanguageIEC->isChecked());
    EXPECT_EQ(colors->SynEdit1->LineText(8).find("IF Level > 100 THEN"), 4u);
    colors->RadioItems[K::Numbers]->click();
    EXPECT_FALSE(colors->BackgColorSel->isVisibleTo(colors));
    EXPECT_TRUE(colors->BoldCB->isVisibleTo(colors));
    Pick(colors->ForegColorSel, clRed);
    // The sample shows it at once, the settings only when applied.
    TSynEdit* sample = colors->SynEdit1;
    // Positions are column and line, counted from 1. The IF begins at offset 4, which is column 5,
    // so the digits of 100 stand in columns 16 to 18 and column 17 is the middle one.
    EXPECT_EQ(sample->AttributeAt({17, 8})->Foreground(), clRed) << sample->LineText(8);
    EXPECT_EQ(SynHiSettings()[SynHiElement::DecNumber].Color, 0xFF00FF);
    colors->RadioItems[K::SimpleText]->click();
    Pick(colors->ForegColorSel, clNavy);
    Select(display);
    EXPECT_EQ(SynHiSettings()[SynHiElement::HexNumber].Color, clRed);
    EXPECT_EQ(SynHiSettings()[SynHiElement::Identifier].Color, clNavy);
    EXPECT_EQ(TSynTarnBaseSyn::IdentifierAttri()->Foreground(), clNavy);
    EXPECT_EQ(editor->Editor->FontColor(), clNavy) << "the open editor takes the text colour";
    // In "x := 12;" column 6 is the first digit of 12.
    EXPECT_EQ(editor->Editor->AttributeAt({6, 1})->Foreground(), clRed) << "and paints its numbers in red";
    EXPECT_TRUE(Stored(SyntaxHighlightingKey()));
}

// Once purple has been applied, leaving without a new change must not put back the colours the
// page loaded on entering.
TEST_F(TextEditorPages, LeavingWithoutAChangeKeepsTheColoursLastApplied) {
    // Unticked first, so that the colour reaches the settings but no key is stored.
    colors->UseAsImplicitCB->click();
    Select(colors);
    colors->RadioItems[K::Comments]->click();
    Pick(colors->ForegColorSel, clPurple);
    form->ApplyBtn->click();
    EXPECT_EQ(SynHiSettings()[SynHiElement::Comment].Color, clPurple);
    Select(display);
    EXPECT_EQ(SynHiSettings()[SynHiElement::Comment].Color, clPurple);
    EXPECT_EQ(TSynTarnBaseSyn::CommentAttri()->Foreground(), clPurple);
    EXPECT_FALSE(Stored(SyntaxHighlightingKey()));
}

// The setting in memory keeps the system colour itself, while the registry gets the plain colour
// it stands for at that moment.
TEST_F(TextEditorPages, TheSystemsTextColourChosenIsStoredAsTheColourItStandsFor) {
    Select(colors);
    colors->RadioItems[K::Comments]->click();
    EXPECT_TRUE(colors->ForegSystemP->isVisibleTo(colors));
    EXPECT_FALSE(colors->BackgSystemP->isVisibleTo(colors));
    EXPECT_FALSE(colors->ForegSystemP->Pressed());
    QTest::mouseClick(colors->ForegSystemP, Qt::LeftButton);
    EXPECT_TRUE(colors->ForegSystemP->Pressed());
    // The panel and the boxes exclude each other: pressing the panel clears the box, and picking a
    // box raises the panel.
    EXPECT_EQ(colors->ForegColorSel->SelectedIndex(), -1);
    // A box picked again raises the panel.
    Pick(colors->ForegColorSel, clTeal);
    EXPECT_FALSE(colors->ForegSystemP->Pressed());
    // Pressed once more, because the box picked above has replaced the system colour.
    QTest::mouseClick(colors->ForegSystemP, Qt::LeftButton);
    Select(display);
    EXPECT_EQ(SynHiSettings()[SynHiElement::Comment].Color, clWindowText);
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(SyntaxHighlightingKey()));
    EXPECT_EQ(registry.ReadInteger("SynHiComment"), TxTextFileSynEdit::PlainColor(clWindowText));
    EXPECT_FALSE(IsSystemColor(registry.ReadInteger("SynHiComment")));
}

// Localizing the page must not push its own copy of the colours into the shared highlighter
// attributes. That copy still holds purple, so a push would show here as purple instead of green.
TEST_F(TextEditorPages, AChangeOfLanguageOutsideThePageLeavesTheEditorsColoursAlone) {
    Select(colors);
    colors->RadioItems[K::Comments]->click();
    Pick(colors->ForegColorSel, clPurple);
    Select(display);
    ASSERT_EQ(TSynTarnBaseSyn::CommentAttri()->Foreground(), clPurple);
    // The settings change elsewhere; the page's copy from its last entering is out of date now.
    SynHiSettings()[SynHiElement::Comment].Color = clGreen;
    TSynTarnBaseSyn::UpdateAttributes();
    windowstest::UseLanguage(LANG_ID_CZECH);
    colors->Localize();
    windowstest::UseLanguage(LANG_ID_ENGLISH);
    EXPECT_EQ(TSynTarnBaseSyn::CommentAttri()->Foreground(), clGreen);
}

TEST_F(TextEditorPages, TheSamplesSpecialLinesAndTheGutterMarkFollowTheKinds) {
    Select(colors);
    TSynEdit* sample = colors->SynEdit1;
    // Asks the sample's handler directly for a line's colours. A line it does not paint gives
    // clNone twice, whatever the handler left in fg and bg.
    auto special = [sample](int line) {
        TColor fg = clNone, bg = clNone;
        const bool painted = sample->OnSpecialLineColors(*sample, line, fg, bg);
        return painted ? std::make_pair(fg, bg) : std::make_pair(clNone, clNone);
    };
    EXPECT_EQ(special(7), std::make_pair(clWhite, clBlue));
    EXPECT_EQ(special(12), std::make_pair(clYellow, clRed));
    EXPECT_EQ(special(14), std::make_pair(clWhite, clMaroon));
    EXPECT_EQ(special(8), std::make_pair(clNone, clNone));
    colors->RadioItems[K::ErrorLine]->click();
    Pick(colors->BackgColorSel, clOlive);
    // Only the background was picked, so the white text stays. The sample shows it although the
    // page has not been applied.
    EXPECT_EQ(special(14), std::make_pair(clWhite, clOlive));
    // The mark stands at the example line of the chosen kind: Comments line 1, Strings line 4.
    auto marked = [sample](int line) {
        // Paints at once, so that the grab does not show the mark of the previous kind.
        sample->repaint();
        const QImage image = sample->TextArea()->grab().toImage();
        const int y = (line - sample->TopLine()) * sample->LineHeight() + sample->LineHeight() / 2;
        // A dark pixel near the left edge means the mark is there.
        return qGray(image.pixel(4, y)) < 80;
    };
    colors->RadioItems[K::Comments]->click();
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(4));
    colors->RadioItems[K::Strings]->click();
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(4));
    // The assembler sample takes the other highlighter and text.
    colors->LanguageTarn->click();
    EXPECT_EQ(sample->LineText(2), "#reg word counter");
}

} // namespace
