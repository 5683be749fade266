// Option pages: entering fills the controls from the model, the apply step stores them, and the
// broadcasts to all forms reach a page as they reach every form.
#include "QtTestEnvironment.h"

#include "platform/vcl/TOptionPageFrame.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"

#include <QCheckBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr UINT kOptionsReset = WM_APP + 0x426; // the model was reset: pages fill their controls again

struct Settings {
    bool protectedTables = false;
};

// A page over one setting, stored every time, with a use-as-default box beside Apply.
class TTablesPage : public TOptionPageFrame {
public:
    explicit TTablesPage(Settings& model) : model_(model) {
        auto* layout = new QVBoxLayout(this);
        box = new QCheckBox(this);
        layout->addWidget(box);
        useAsDefault = new QCheckBox(this);
        layout->addWidget(useAsDefault);
        SetButtonRowPanel(useAsDefault);
        Localize();
    }
    void Localize() override {
        box->setText(language == 0 ? "Chráněné tabulky" : "Protected tables");
        ++localized;
    }

    QCheckBox* box;
    QCheckBox* useAsDefault;
    int language = 0;
    int loads = 0;
    int stores = 0;
    int localized = 0;

protected:
    void LoadControls() override {
        ++loads;
        box->setChecked(model_.protectedTables);
    }
    void StoreControls() override {
        ++stores;
        model_.protectedTables = box->isChecked();
    }
    void WndProc(TMessage& m) override {
        if (m.Msg == kOptionsReset && IsEntered()) {
            LoadControls();
            return;
        }
        TOptionPageFrame::WndProc(m);
    }

private:
    Settings& model_;
};

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

TEST(OptionPage, EnteringFillsTheControlsAndApplyStoresThem) {
    Settings model;
    TTablesPage page(model);
    page.show();
    EXPECT_FALSE(page.IsEntered());
    EXPECT_EQ(page.loads, 0);

    model.protectedTables = true;
    page.Enter();
    EXPECT_TRUE(page.IsEntered());
    EXPECT_TRUE(page.box->isChecked());

    Click(page.box); // the user's change reaches the model only through the apply step
    EXPECT_FALSE(page.box->isChecked());
    EXPECT_TRUE(model.protectedTables);

    page.Leave(false); // Apply: stored, and the page stays shown
    EXPECT_FALSE(model.protectedTables);
    EXPECT_TRUE(page.IsEntered());

    Click(page.box);
    page.Leave(true); // to another page's node: stored again, and shown no more
    EXPECT_TRUE(model.protectedTables);
    EXPECT_FALSE(page.IsEntered());
    EXPECT_EQ(page.stores, 2);
}

TEST(OptionPage, AChangeNeverAppliedIsGoneAtTheNextEntering) {
    Settings model;
    TTablesPage page(model);
    page.show();
    page.Enter();
    Click(page.box);
    EXPECT_TRUE(page.box->isChecked());
    page.Enter();
    EXPECT_FALSE(page.box->isChecked());
    EXPECT_FALSE(model.protectedTables);
    EXPECT_EQ(page.stores, 0);
}

TEST(OptionPage, KeepsItsButtonRowPanelAndLocalizesAgain) {
    Settings model;
    TTablesPage page(model);
    EXPECT_EQ(page.ButtonRowPanel(), page.useAsDefault);
    EXPECT_EQ(page.box->text(), "Chráněné tabulky");
    page.language = 1;
    page.Localize();
    EXPECT_EQ(page.box->text(), "Protected tables");
    EXPECT_EQ(page.localized, 2);
}

TEST(OptionPage, IsAFormThatTheBroadcastsReach) {
    Settings model;
    TTablesPage page(model);
    auto open = platform::GetWindowLayer().OpenForms();
    EXPECT_NE(std::find(open.begin(), open.end(), page.Handle()), open.end());

    page.Enter();
    model.protectedTables = true;
    EXPECT_EQ(platform::GetWindowLayer().SendMessage(page.Handle(), kOptionsReset, 0, 0), 0);
    EXPECT_TRUE(page.box->isChecked());
    EXPECT_EQ(page.loads, 2);
}

} // namespace
