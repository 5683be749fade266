// The relay display page in the real project manager: what the user changes on it, what leaving it
// puts in force, and what "Use as default" stores.
#include "ladder/relay/KvRelayViewerOptions.h"
#include "ladder/windows/TKvIdeRelayDisplayForm.h"

#include "automation/KvAppEnvironment.h"
#include "automation/KvPrjMngrRegistries.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvUserFolders.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/win/Registry.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TMainForm.h"
#include "support/MainFormClasses.h"
#include "support/QtWindowsEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Counts the option-change broadcasts, as a relay view would take them.
class OptionsListener : public TForm {
public:
    // Starts at 0 for each test and is not reset in between, so a test reads the total since its
    // set-up.
    int changed = 0;

protected:
    void WndProc(TMessage& m) override {
        // 34269 is 0x85DD, the option-change message named in the first test.
        if (m.Msg == 34269)
            ++changed;
        TForm::WndProc(m);
    }
};

// Each test gets its own main form, project manager, page and temporary project folder. The tests
// drive the page through the tree's current item and check the shared options, the node texts and
// the registry.
class RelayDisplayPage : public ::testing::Test {
protected:
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // TearDown leaves the key in place, so values stored by an earlier test or run have to go
        // before a test checks what is or is not stored.
        platform::Registry(HKEY_CURRENT_USER).DeleteKey(kKvProductRegistryKey);
        ResetRelayViewerOptions();
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string; dir takes the finished name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-relaypage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Every message box is answered with OK at once, so no test waits for a user.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        classes.Register();
        SetKvAppEnvironment({});
        main = std::make_unique<TMainForm>();
        form = new TKvPrjMngrForm(main.get());
        form->resize(760, 440);
        form->show();
        QApplication::setActiveWindow(form);
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        page = new TKvIdeRelayDisplayForm(form);
        // Ticked before UpdateTree fills the tree, as the tests read the page's value nodes 1 and
        // 2 and not just its own node 0.
        form->LM_ShowValueNodes->setChecked(true);
        form->AddToProjectList(dir + "/P.plc");
        form->SetCurProject(0, false);
        form->UpdateTree(false);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(PageItem(), nullptr) << "the page hangs under the environment's node";
        // Made last, so that broadcasts sent during the set-up are not counted.
        listener = std::make_unique<OptionsListener>();
    }
    void TearDown() override {
        listener.reset();
        // The form was given main as its owner, so it is deleted while main still exists; the
        // class registrations are revoked only after both are gone.
        delete form;
        roots.Reset();
        main.reset();
        ClearPrjMngrRegistries();
        classes.Revoke();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
        ResetRelayViewerOptions();
        std::filesystem::remove_all(dir);
    }
    // Looked up again on every call, so no item pointer is held across a rebuild of the tree.
    QTreeWidgetItem* PageItem() const { return form->ItemOf(form->FindNodeWithData(page->NodeCookie(0))); }
    QTreeWidgetItem* NodeItem(int index) const { return form->ItemOf(form->FindNodeWithData(page->NodeCookie(index))); }
    void Enter() { form->TheTree->setCurrentItem(PageItem()); }
    // Leaves for the tree's first node (the store button as the page left it).
    void Leave() { form->TheTree->setCurrentItem(form->TheTree->topLevelItem(0)); }
    // Returns an empty string when no family is both fixed-pitch and scalable; the caller then
    // skips its test.
    static QString AScalableFixedFace() {
        for (const QString& family : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(family) && QFontDatabase::isSmoothlyScalable(family))
                return family;
        return {};
    }

    MainFormClasses classes;
    std::unique_ptr<TMainForm> main;
    TKvPrjMngrForm* form = nullptr;
    platform::ComPtr<IKvInvisibleHolders> roots;
    TKvIdeRelayDisplayForm* page = nullptr;
    std::unique_ptr<OptionsListener> listener;
    std::string dir;
};

TEST_F(RelayDisplayPage, TheBookmarksBoxSetsTheGutterWidthWhenThePageIsLeftWithTheStoreButton) {
    Enter();
    ASSERT_TRUE(page->IsEntered());
    EXPECT_TRUE(page->ShowBookmarksCB->isChecked());
    EXPECT_EQ(NodeItem(1)->text(0).toStdString(), "Show bookmarks: Yes");
    // Unticked and left: gutter 5, and every view is told (0x85DD).
    page->ShowBookmarksCB->click();
    EXPECT_EQ(NodeItem(1)->text(0).toStdString(), "Show bookmarks: No");
    EXPECT_TRUE(form->ApplyBtn->isEnabled());
    Leave();
    EXPECT_FALSE(RelayViewerOptions().ShowBookmarks);
    EXPECT_EQ(RelayViewerOptions().GutterWidth, 5);
    // One broadcast for the whole visit: it comes from leaving the page, not from the click on the
    // box.
    EXPECT_EQ(listener->changed, 1);
    // Ticked again by a double click on its node: 18.
    Enter();
    QTreeWidgetItem* bookmarks = NodeItem(1);
    form->TheTree->setCurrentItem(bookmarks);
    // The signal is emitted directly, without mouse events, so the node is made current first as a
    // real click would do.
    emit form->TheTree->itemDoubleClicked(bookmarks, 0);
    EXPECT_TRUE(page->ShowBookmarksCB->isChecked());
    EXPECT_EQ(bookmarks->text(0).toStdString(), "Show bookmarks: Yes");
    Leave();
    EXPECT_TRUE(RelayViewerOptions().ShowBookmarks);
    EXPECT_EQ(RelayViewerOptions().GutterWidth, 18);
    // Nothing is stored without "Use as default".
    EXPECT_FALSE(platform::Registry(HKEY_CURRENT_USER, KEY_READ).KeyExists(KvRelayViewerOptions::RegistryKey));
}

TEST_F(RelayDisplayPage, EveryFixedFaceIsListedOnceAndAScalableOneOffersSevenToThirty) {
    const QString face = AScalableFixedFace();
    if (face.isEmpty())
        GTEST_SKIP() << "no scalable fixed-pitch face on this machine";
    // Set before the page is entered, because entering loads its boxes from the options.
    RelayViewerOptions().FontName = platform::FromQString(face);
    RelayViewerOptions().FontSize = 30;
    Enter();
    Leave();
    Enter();
    QStringList names;
    for (int i = 0; i < page->FontNameCB->count(); ++i)
        names << page->FontNameCB->itemText(i);
    // removeDuplicates returns how many entries it removed, so 0 means that the second Enter did
    // not append to the first list.
    EXPECT_EQ(names.removeDuplicates(), 0) << "entering twice lists each face once";
    EXPECT_EQ(page->FontNameCB->currentText(), face);
    // Sizes 7 to 30 inclusive make 30 - 7 + 1 = 24 entries, so index 23 holds 7 + 23 = 30.
    ASSERT_EQ(page->FontSizeCB->count(), 24);
    EXPECT_EQ(page->FontSizeCB->itemText(0), "7");
    EXPECT_EQ(page->FontSizeCB->itemText(23), "30");
    EXPECT_EQ(page->FontSizeCB->currentText(), "30");
    EXPECT_EQ(page->FontSampleP->text(), "AaBbZz");
    // After a change of face the sizes are filled again: no size is above 30, so the first is chosen.
    page->FillFontSizes(platform::FromQString(face));
    EXPECT_EQ(page->FontSizeCB->currentText(), "7");
    EXPECT_EQ(NodeItem(2)->text(0).toStdString(), "Font: " + platform::FromQString(face));
}

TEST_F(RelayDisplayPage, AMissingFaceShowsTheFallbackKeepsTheOptionUnlessAppliedAndUseAsDefaultStores) {
    RelayViewerOptions().FontName = "No Such Face 42";
    Enter();
    const QString fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // The system's fixed font need not be among the listed faces; without it there is nothing to
    // compare.
    if (page->FontNameCB->findText(fallback) >= 0) {
        EXPECT_EQ(page->FontNameCB->currentText(), fallback) << "the face the views draw in";
    }
    // Left without a change: nothing applied, the option stays.
    Leave();
    EXPECT_EQ(RelayViewerOptions().FontName, "No Such Face 42");
    // No face chosen at all (no fixed-pitch face listed): the previous face stays, the size is 10.
    Enter();
    // Index -1 leaves a combo box with no selection and an empty current text.
    page->FontNameCB->setCurrentIndex(-1);
    page->FontSizeCB->setCurrentIndex(-1);
    page->Apply();
    EXPECT_EQ(RelayViewerOptions().FontName, "No Such Face 42") << "the previous face stays";
    EXPECT_EQ(RelayViewerOptions().FontSize, 10) << "no size chosen: 10";
    page->UseAsImplicitCB->click();
    // With the face cleared again, the name stored on leaving has to come from the option that was
    // kept, not from the list.
    page->FontNameCB->setCurrentIndex(-1);
    Leave();
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(KvRelayViewerOptions::RegistryKey));
    EXPECT_EQ(registry.ReadString("GRelayFontName"), "No Such Face 42");
    // The bookmarks box was not touched here, so the margin is the 18 that goes with shown
    // bookmarks.
    EXPECT_EQ(registry.ReadInteger("GRelayLeftMargin"), 18);
}

} // namespace
