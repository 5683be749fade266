// The option-page frame in the real project manager, with a small page: a check box and an edit as
// value nodes, a panel of its own for the button row, and a log of its store steps.
#include "options/windows/TKvOptionPage.h"

#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvPrjMngrRegistries.h"
#include "platform/com/ClassObjects.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/windows/TMainForm.h"
#include "projects/KvProject.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Bind gives the nodes their indexes from the order of its list: 0 is the page, 1 the check box, 2
// the edit. The signal handlers, RefreshNodeTexts and the tests all use these numbers, so a new
// control goes at the end of the list or all of them must change.
class TestPage final : public TKvOptionPage {
public:
    explicit TestPage(QWidget* owner) : TKvOptionPage(owner) {
        setWindowTitle("Test page");
        auto* layout = new QVBoxLayout(HolderPanel);
        Box = new QCheckBox("&Protected tables", HolderPanel);
        Label = new QLabel("&Name:", HolderPanel);
        Edit = new QLineEdit(HolderPanel);
        // The casts give the braced list one element type; with three different pointer types the
        // loop would not compile.
        for (QWidget* w : {static_cast<QWidget*>(Box), static_cast<QWidget*>(Label), static_cast<QWidget*>(Edit)})
            layout->addWidget(w);
        // The panel is a child of the page and not of HolderPanel, because the frame moves it to
        // the form's ButtonPanel while the page is shown and gives it back on leaving.
        auto* panel = new QWidget(this);
        panel->setObjectName("SubPanel");
        panel->resize(80, 22);
        Copy = new QPushButton("Copy", panel);
        Copy->resize(80, 22);
        SetButtonRowPanel(panel);
        // toggled fires for setChecked as well as for a click, so loading a different state also
        // renews the node text. textEdited on the next line fires only for typing, not for
        // setText.
        connect(Box, &QCheckBox::toggled, this, [this] { SetNodeText(1, CheckText(Box)); });
        connect(Edit, &QLineEdit::textEdited, this, [this] { SetNodeText(2, FieldText(Label, Edit->text().toStdString())); });
        Bind("PlcComnPrj", {{"TestPage", this}, {"", Box}, {"", Edit}});
    }
    QCheckBox* Box;
    QLabel* Label;
    QLineEdit* Edit;
    QPushButton* Copy;
    // Load and store steps in the order they ran; the tests compare the whole list, so an extra
    // step fails them as surely as a lacking one.
    std::vector<std::string> log;
    // Stands for the stored option: LoadControls reads it and StoreControls writes it, so a test
    // can set it before the page is entered.
    bool model = false;

protected:
    void LoadControls() override {
        log.push_back("load");
        // When the box already has this state no toggled signal comes, and the node text then
        // depends on RefreshNodeTexts.
        Box->setChecked(model);
    }
    void StoreControls() override {
        log.push_back("store");
        model = Box->isChecked();
    }
    void RefreshNodeTexts() override {
        SetNodeText(1, CheckText(Box));
        SetNodeText(2, FieldText(Label, Edit->text().toStdString()));
    }
};

class OptionPage : public ::testing::Test {
protected:
    // The holders are created before the pages, whose nodes go under their roots. TearDown undoes
    // the steps starting with the form.
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Answers OK at once, so a message box cannot stop the run waiting for a user.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        factory = platform::MakeComObject<CKorvelFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &classCookie),
                  S_OK);
        SetKvAppEnvironment({});
        form = new TKvPrjMngrForm;
        form->resize(700, 400);
        form->show();
        // Qt reports a focus widget only within the active window, and the double-click test asks
        // for it.
        QApplication::setActiveWindow(form);
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        page = new TestPage(form);
        other = new TestPage(form);
        other->setWindowTitle("Other page");
    }
    void TearDown() override {
        delete form; // the pages go with it
        // A QPointer turns null when its object is destroyed, so this proves that the form owned
        // the page.
        EXPECT_TRUE(page.isNull());
        roots.Reset();
        ClearPrjMngrRegistries();
        CoRevokeClassObject(classCookie);
        factory.Reset();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
    }
    void ShowValueNodes(bool show) {
        form->LM_ShowValueNodes->setChecked(show);
        // The tree is rebuilt here, so a test calls this before it fetches items.
        form->UpdateTree(false);
    }
    // Goes from the page's cookie to the node and from there to the item at each call, so no item
    // pointer has to outlive a rebuild of the tree.
    QTreeWidgetItem* PageItem(TestPage* p) const { return form->ItemOf(form->FindNodeWithData(p->NodeCookie(0))); }
    void Select(QTreeWidgetItem* item) { form->TheTree->setCurrentItem(item); }
    // The iterator visits a parent before its children, so the flat list also shows the nesting: a
    // page with two value nodes gives three entries in a row.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (QTreeWidgetItemIterator it(form->TheTree); *it; ++it)
            texts.push_back((*it)->text(0).toStdString());
        return texts;
    }

    platform::ComPtr<IClassFactory> factory;
    DWORD classCookie = 0;
    TKvPrjMngrForm* form = nullptr;
    platform::ComPtr<IKvInvisibleHolders> roots;
    QPointer<TestPage> page, other;
};

TEST_F(OptionPage, WithoutValueNodesEnteringAndChangesStillEnableApply) {
    ShowValueNodes(false);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Common settings", "Test page", "Other page"}));
    Select(PageItem(page));
    EXPECT_EQ(page->log, (std::vector<std::string>{"load"}));
    // Loading the controls is not a change; only the click below enables Apply.
    EXPECT_FALSE(form->ApplyBtn->isEnabled());
    page->Box->click();
    EXPECT_TRUE(form->ApplyBtn->isEnabled());
    // Its panel sits in the button row while it is shown.
    EXPECT_EQ(page->ButtonRowPanel()->parentWidget(), form->ButtonPanel);
}

TEST_F(OptionPage, ApplyStoresAndKeepsThePanelLeavingTakesItBack) {
    ShowValueNodes(true);
    // The texts come with the next refresh.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Common settings", "Test page", "", "", "Other page", "", ""}));
    Select(PageItem(page));
    // Only the page entered has its texts filled; the value nodes of the other one stay blank.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Common settings", "Test page", "Protected tables: Off", "Name: ",
                                                 "Other page", "", ""}));
    page->Box->click();
    // The node follows the box through the toggled signal, before anything is stored.
    EXPECT_EQ(PageItem(page)->child(0)->text(0).toStdString(), "Protected tables: On");
    form->ApplyBtn->click();
    EXPECT_EQ(page->log, (std::vector<std::string>{"load", "store"}));
    EXPECT_TRUE(page->model);
    EXPECT_FALSE(form->ApplyBtn->isEnabled());
    EXPECT_EQ(page->ButtonRowPanel()->parentWidget(), form->ButtonPanel);
    EXPECT_TRUE(page->IsEntered());

    // Two nodes of one page: neither leaving nor entering.
    Select(PageItem(page)->child(1));
    EXPECT_EQ(page->log.size(), 2u);

    // To another page: stored again, the panel back on the page.
    Select(PageItem(other));
    // The frame calls StoreControls on leaving even though nothing changed since Apply. A page
    // that wants to avoid needless writes has to compare the values itself.
    EXPECT_EQ(page->log, (std::vector<std::string>{"load", "store", "store"}));
    EXPECT_EQ(page->ButtonRowPanel()->parentWidget(), page.data());
    EXPECT_FALSE(page->IsEntered());
    EXPECT_EQ(other->ButtonRowPanel()->parentWidget(), form->ButtonPanel);
}

TEST_F(OptionPage, ExpandingAPageNotShownEntersIt) {
    ShowValueNodes(true);
    // Entering the other page first makes sure that the expansion, and not a selection, enters
    // this one.
    Select(PageItem(other));
    page->log.clear();
    // Now differs from the unchecked box, so the node text below can read On only if the load
    // really ran.
    page->model = true;
    PageItem(page)->setExpanded(true);
    EXPECT_EQ(page->log, (std::vector<std::string>{"load"}));
    EXPECT_EQ(PageItem(page)->child(0)->text(0).toStdString(), "Protected tables: On");
}

TEST_F(OptionPage, ADoubleClickTogglesABoxAndFocusesAnEdit) {
    ShowValueNodes(true);
    Select(PageItem(page));
    QTreeWidgetItem* boxNode = PageItem(page)->child(0);
    QTreeWidgetItem* editNode = PageItem(page)->child(1);
    Select(boxNode);
    // The mouse events go to the viewport, which is the widget that receives them in an item view,
    // in the same coordinates as visualItemRect.
    windowstest::DoubleClick(form->TheTree->viewport(), form->TheTree->visualItemRect(boxNode).center());
    EXPECT_TRUE(page->Box->isChecked());
    EXPECT_EQ(boxNode->text(0).toStdString(), "Protected tables: On");
    Select(editNode);
    windowstest::DoubleClick(form->TheTree->viewport(), form->TheTree->visualItemRect(editNode).center());
    // The double click on the edit's node leaves the box as the first one set it.
    EXPECT_TRUE(page->Box->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), page->Edit);
}

TEST_F(OptionPage, UnbindingDisposesTheNodesAndTheHotKeyMarkGoes) {
    ShowValueNodes(true);
    EXPECT_NE(page->HolderCookie(), 0u);
    // A single & is dropped and a doubled one becomes one &. The same rule turns the label
    // "&Protected tables" into the node text "Protected tables: Off".
    EXPECT_EQ(TKvOptionPage::WithoutHotKey("RS&485 && more"), "RS485 & more");
    // SendMessage returns only after the form has handled the closing, so the results can be
    // checked at once. The page object itself lives on until TearDown; a cookie of 0 means that it
    // has no node.
    platform::GetWindowLayer().SendMessage(form->Handle(), mainmsg::Closing, 0, 0);
    EXPECT_EQ(page->PrjMngr(), nullptr);
    EXPECT_EQ(page->NodeCookie(1), 0u);
    EXPECT_TRUE(form->Holders().Empty());
}

} // namespace
