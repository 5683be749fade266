// The plug-ins window over status lines as plug-in loading writes them.
#include "QtApp.h"
#include "automation/KvPlugins.h"
#include "automation/windows/TKvPluginsForm.h"
#include "kvutils/KvMsgTable.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

class PluginsForm : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQApplication();
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // The status lines are kept outside the form and the fixture. They are cleared before and
        // after each test so that rows of one test do not show up in the next.
        ClearPluginRegistering();
    }
    void TearDown() override { ClearPluginRegistering(); }

    static Qt::CheckState Box(const TKvPluginsForm& form, int row) { return form.ListBox->item(row)->checkState(); }
    // A click on the row's check box, where a box would take it.
    static void ClickBox(TKvPluginsForm& form, int row) {
        // visualItemRect answers in viewport coordinates, so the click is sent to the viewport and
        // not to the list box itself.
        const QRect r = form.ListBox->visualItemRect(form.ListBox->item(row));
        QTest::mouseClick(form.ListBox->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
    }
};

TEST(PluginStatusLine, FieldsAreCutAtTheBars) {
    // A middle field counts only when a bar closes it: in "2|Not loaded.|P|D" the D has no bar
    // after it and the description stays empty. The class id is whatever follows the fourth bar,
    // further bars included, so "d|e" stays whole. The code needs no bar, and an empty line gives
    // -1.
    struct Case {
        const char* line;
        int code;
        const char* status;
        const char* progId;
        const char* description;
        const char* clsid;
    } cases[] = {
        {"1|Loaded OK.|A.B.1|Desc|{X}", 1, "Loaded OK.", "A.B.1", "Desc", "{X}"},
        {"0|Access is denied.|P||{Y}", 0, "Access is denied.", "P", "", "{Y}"},
        {"2|Not loaded.|P|D", 2, "Not loaded.", "P", "", ""},
        {"2|Not loaded.", 2, "", "", "", ""},
        {"1", 1, "", "", "", ""},
        {"", -1, "", "", "", ""},
        {"1|a|b|c|d|e", 1, "a", "b", "c", "d|e"},
    };
    for (const Case& c : cases) {
        const KvPluginStatus s = ParsePluginStatusLine(c.line);
        EXPECT_EQ(s.loadCode, c.code) << c.line;
        EXPECT_EQ(s.statusText, c.status) << c.line;
        EXPECT_EQ(s.progId, c.progId) << c.line;
        EXPECT_EQ(s.description, c.description) << c.line;
        EXPECT_EQ(s.clsidText, c.clsid) << c.line;
    }
    // The class id is cut at 10000 characters: 20000 go in, 10000 come out.
    EXPECT_EQ(ParsePluginStatusLine("1|s|p|d|" + std::string(20000, 'x')).clsidText.size(), 10000u);
}

TEST_F(PluginsForm, NoLinesNoRowsNoneSelected) {
    TKvPluginsForm form;
    form.show();
    EXPECT_EQ(form.ListBox->count(), 0);
    EXPECT_EQ(form.ListBox->currentRow(), -1);
    EXPECT_EQ(form.DisplayedP->text(), "");
    EXPECT_EQ(form.size(), QSize(481, 343));
    EXPECT_EQ(form.windowTitle(), "List of registered plugins");
    // Focus can only be asked of an active window, and the platform may not activate this one, so
    // an inactive form passes.
    EXPECT_TRUE(form.CloseBtn->hasFocus() || !form.isActiveWindow());
}

TEST_F(PluginsForm, BoxesShowTheLoadCodeAndAClickShowsTheProgId) {
    // The code alone decides the box: 1 is checked, 0 partially checked, and 2 unchecked whatever
    // its text says. The third line has an empty description, which gives a row without text.
    AddPluginStatusLine("1|Loaded OK.|Korvel.A.1|Plug-in A|{A}");
    AddPluginStatusLine("2|Not loaded.|Korvel.Off.1|Switched off|{B}");
    AddPluginStatusLine("2|Not loaded - wrong version.|Korvel.Old.1||{C}");
    AddPluginStatusLine("0|Access is denied.|Korvel.Bad.1|Bad|{D}");
    AddPluginStatusLine("2|Unspecified error|Korvel.No.1|Declined|{E}");
    TKvPluginsForm form;
    form.show();
    ASSERT_EQ(form.ListBox->count(), 5);
    const Qt::CheckState boxes[] = {Qt::Checked, Qt::Unchecked, Qt::Unchecked, Qt::PartiallyChecked, Qt::Unchecked};
    const char* texts[] = {"Plug-in A", "Switched off", "", "Bad", "Declined"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Box(form, row), boxes[row]) << row;
        EXPECT_EQ(form.ListBox->item(row)->text(), texts[row]) << "the registry's description, row " << row;
    }
    // Row 0 is current from the start while the label is empty. The first click below therefore
    // has to fill the label without any change of the current row.
    EXPECT_EQ(form.ListBox->currentRow(), 0);
    EXPECT_EQ(form.DisplayedP->text(), "") << "selecting the first row shows nothing yet";

    // Only code 0 adds the status text, after two spaces and in parentheses. The text brings its
    // own full stop and the form adds one, hence the two dots.
    const char* shown[] = {"Korvel.A.1", "Korvel.Off.1", "Korvel.Old.1", "Korvel.Bad.1  (Access is denied..)",
                           "Korvel.No.1"};
    for (int row = 0; row < 5; ++row) {
        ClickBox(form, row);
        EXPECT_EQ(form.ListBox->currentRow(), row);
        EXPECT_EQ(form.DisplayedP->text().toStdString(), shown[row]) << row;
        EXPECT_EQ(Box(form, row), boxes[row]) << "a click leaves the box, row " << row;
    }
}

TEST_F(PluginsForm, CloseEndsTheWindowWithCancel) {
    AddPluginStatusLine("1|Loaded OK.|Korvel.A.1|A|{A}");
    TKvPluginsForm form;
    // ShowModal blocks until the window closes, so the click is queued beforehand and runs once
    // the modal loop handles events.
    QTimer::singleShot(0, form.CloseBtn, [&] { form.CloseBtn->click(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

} // namespace
