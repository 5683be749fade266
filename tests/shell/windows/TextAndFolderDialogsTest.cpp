// The text dialog, the folder list builder and the folder browser, driven as the user does.
#include "shell/windows/TBrowseForDialog.h"
#include "shell/windows/TKvDirectoriesBuilderDlg.h"
#include "shell/windows/TKvEnterTextDlg.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using windowstest::WhenShown;

namespace {

TEST(TKvEnterTextDlg, TypedTextComesBack) {
    TKvEnterTextDlg dialog;
    dialog.SetLabel("Name:");
    dialog.SetText("old");
    EXPECT_EQ(dialog.OkBtn->text(), "OK");
    EXPECT_EQ(dialog.CancelBtn->text(), "Cancel");
    // Handed over before ShowModal, which does not return until the dialog is closed by the keys
    // typed in here.
    WhenShown(&dialog, [&] {
        // Selecting the old text first makes the typing replace "old" instead of adding to it.
        dialog.Edit1->selectAll();
        QTest::keyClicks(dialog.Edit1, "new name");
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_EQ(dialog.GetText(), "new name");
    EXPECT_EQ(dialog.Label1->text(), "Name:");

    // Lets the layout settle first, so both widths measured next are real ones.
    dialog.adjustSize();
    const int width = dialog.width();
    const int edit = dialog.Edit1->width();
    // The dialog grows by exactly as much as the edit line: 100 more for the one is 100 more for
    // the other.
    dialog.SetEditWidth(edit + 100);
    EXPECT_EQ(dialog.width(), width + 100);
}

// Drives one dialog per test through its widgets and actions, and reads the outcome back as lines,
// button states and recorded message boxes.
class Directories : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers every message box with OK at once, so none waits for a user. The records are
        // emptied too, so the counts in a test cover that test alone.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        platform::ClearMessageBoxRecords();
    }
    // Responders and language outlive the fixture, so they are put back here; otherwise the Czech
    // texts chosen by one test would reach the next.
    void TearDown() override {
        platform::ClearMessageBoxResponder();
        platform::ClearDialogResponders();
        windowstest::UseLanguage(LANG_ID_ENGLISH);
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < dialog.ListBox->count(); ++i)
            lines.push_back(dialog.ListBox->item(i)->text().toStdString());
        return lines;
    }
    // Replaces the text as a user would, by real key presses. An empty string presses no key and
    // leaves the old text merely selected, so a test that wants an empty line must press Backspace
    // afterwards.
    void Type(const char* text) {
        dialog.CurLine->selectAll();
        QTest::keyClicks(dialog.CurLine, text);
    }
    // Item views take mouse events on their viewport, and visualItemRect is given in its
    // coordinates. The tests that call this show the dialog first, so the rows have been laid out.
    void ClickLine(int row) {
        QTest::mouseClick(dialog.ListBox->viewport(), Qt::LeftButton, {},
                          dialog.ListBox->visualItemRect(dialog.ListBox->item(row)).center());
    }
    // One character per button in the fixed order up, down, replace, add, delete, with a dash for
    // a disabled one. "-D--X" means that only moving down and deleting are possible.
    std::string Buttons() const {
        std::string state;
        for (auto [name, on] : {std::pair{'U', dialog.MoveUp_Action->isEnabled()},
                                {'D', dialog.MoveDown_Action->isEnabled()}, {'R', dialog.ReplaceBtn->isEnabled()},
                                {'A', dialog.AddBtn->isEnabled()}, {'X', dialog.DeleteBtn->isEnabled()}})
            state += on ? name : '-';
        return state;
    }

    TKvDirectoriesBuilderDlg dialog;
};

TEST_F(Directories, TextRoundTripsWithEmptyLines) {
    dialog.SetDirectories("/usr/lib;;/opt/korvel");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/usr/lib", "", "/opt/korvel"}));
    EXPECT_EQ(dialog.GetDirectories(), "/usr/lib;;/opt/korvel");
    EXPECT_EQ(dialog.ListBox->currentRow(), 0);
    // A semicolon at the very end adds no line, whereas the doubled one in the middle above did.
    // An empty text gives no lines at all, not one empty line.
    dialog.SetDirectories("/a;");
    EXPECT_EQ(Lines(), std::vector<std::string>{"/a"});
    dialog.SetDirectories("");
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(dialog.GetDirectories(), "");
}

TEST_F(Directories, ButtonsFollowTheSelectionAndTheEditLine) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.SetDirectories("/one;/two;/three");
    EXPECT_EQ(Buttons(), "-D--X") << "first line selected, edit line untouched";
    ClickLine(1);
    EXPECT_EQ(dialog.CurLine->text(), "/two") << "a line the user selects goes into the edit line";
    // The edit line holds just what the selected line already says, so Replace and Add stay
    // disabled although it is not empty.
    EXPECT_EQ(Buttons(), "UD--X");
    ClickLine(2);
    EXPECT_EQ(Buttons(), "U---X");
    Type("/four");
    // On the last line there is no moving down, and the newly typed text enables both Replace and
    // Add.
    EXPECT_EQ(Buttons(), "U-RAX");
    Type("");
    // Type("") has only selected "/four"; this key press is what deletes it.
    QTest::keyClick(dialog.CurLine, Qt::Key_Backspace);
    EXPECT_EQ(Buttons(), "U---X") << "an empty edit line adds and replaces nothing";
    dialog.SetDirectories("/only");
    EXPECT_EQ(Buttons(), "----X") << "one line moves nowhere";
}

TEST_F(Directories, MoveReplaceAddDelete) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.SetDirectories("/one;/two;/three");
    ClickLine(2);
    dialog.MoveUp_Action->trigger();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/one", "/three", "/two"}));
    EXPECT_EQ(dialog.ListBox->currentRow(), 1) << "the moved line stays selected";
    // Ctrl+Down in the list moves the line as the action does: "/two" and "/three" change places
    // again and the selection goes from row 1 to row 2.
    QTest::keyClick(dialog.ListBox, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/one", "/two", "/three"}));
    EXPECT_EQ(dialog.ListBox->currentRow(), 2);

    Type("/3");
    // Replace changes the selected row in place, here row 2, and the number of lines stays the
    // same.
    dialog.ReplaceBtn->click();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/one", "/two", "/3"}));
    Type("/four");
    dialog.AddBtn->click();
    EXPECT_EQ(Lines().back(), "/four");
    // A new line goes to the end and becomes the selected one: row 3 of four lines.
    EXPECT_EQ(dialog.ListBox->currentRow(), 3);

    ClickLine(1);
    dialog.DeleteBtn->click();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/one", "/3", "/four"}));
    EXPECT_EQ(dialog.CurLine->text(), "");
    // Rows 0 to 3 were there and row 1 was deleted, so "/3" moves up into row 1 and is selected.
    EXPECT_EQ(dialog.ListBox->currentRow(), 1) << "the line now at that place";
    ClickLine(2);
    dialog.DeleteBtn->click();
    EXPECT_EQ(dialog.ListBox->currentRow(), 1) << "the new last line";
    // None of these steps, deleting included, asked or reported anything.
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
}

TEST_F(Directories, AddingAFolderListedInAnotherCaseSelectsItAndSaysSo) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.SetDirectories("/Work/Lib;/opt");
    // Selects the second line, so that the later jump to row 0 has to come from the refused
    // addition.
    ClickLine(1);
    Type("/work/LIB");
    dialog.AddBtn->click();
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_EQ(dialog.ListBox->currentRow(), 0);
    const auto boxes = platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    // The message quotes the folder as typed, not as it stands in the list.
    EXPECT_EQ(boxes[0].text, "'/work/LIB' directory already in the list.");
    EXPECT_EQ(boxes[0].Icon(), static_cast<UINT>(MB_ICONERROR));
}

TEST_F(Directories, BrowsedFolderEntersRelativeToTheBaseFolder) {
    platform::ClearDialogRecords();
    platform::SetFolderBrowseResponder([](const platform::FolderBrowseRequest&) {
        return platform::FolderBrowseAnswer{true, "/work/project/lib/iec"};
    });
    dialog.BaseFolder = "/work/project/";
    dialog.SetDirectories("/opt");
    dialog.Browse_Action->trigger();
    // The base folder is cut from the front, so "/work/project/lib/iec" leaves "lib/iec", and the
    // missing separator is added at the end.
    EXPECT_EQ(dialog.CurLine->text(), "lib/iec/") << "folders end with their separator";
    // A folder put in by browsing enables Add just as typed text does.
    EXPECT_TRUE(dialog.AddBtn->isEnabled());
    const auto browsed = platform::FolderBrowseRecords();
    ASSERT_EQ(browsed.size(), 1u);
    EXPECT_EQ(browsed[0].Request.Title, "Directories");
    EXPECT_EQ(browsed[0].Request.Owner, dialog.Handle());
}

TEST_F(Directories, TextsInBothLanguages) {
    EXPECT_EQ(dialog.windowTitle(), "Directories");
    EXPECT_EQ(dialog.AddBtn->text(), "&Add");
    EXPECT_EQ(dialog.Label->text(), "Ordered list of searched directories:");
    EXPECT_EQ(dialog.MoveUp_Action->text(), "Move up");
    // The language is switched before the second dialog is built, and the Czech texts are then
    // checked on that new dialog.
    windowstest::UseLanguage(LANG_ID_CZECH);
    TKvDirectoriesBuilderDlg czech;
    EXPECT_EQ(czech.windowTitle().toStdString(), "Adresáře");
    EXPECT_EQ(czech.AddBtn->text().toStdString(), "&Přidat");
    EXPECT_EQ(czech.CancelBtn->text().toStdString(), "Storno");
}

TEST(TBrowseForDialog, CancelledBrowserLeavesFolderEmpty) {
    TBrowseForDialog browser;
    browser.Title = "Pick";
    browser.Folder = "/previous";
    platform::SetFolderBrowseResponder([](const platform::FolderBrowseRequest& request) {
        EXPECT_EQ(request.Title, "Pick");
        EXPECT_EQ(request.Options, platform::bfoDirectories);
        // An answer left at its defaults counts as a cancelled browser.
        return platform::FolderBrowseAnswer{};
    });
    EXPECT_FALSE(browser.Execute());
    // Cancelling does not keep the earlier value: "/previous" is gone, so a caller that still
    // needs it has to hold its own copy.
    EXPECT_EQ(browser.Folder, "");
    platform::SetFolderBrowseResponder(
        [](const platform::FolderBrowseRequest&) { return platform::FolderBrowseAnswer{true, "/srv"}; });
    EXPECT_TRUE(browser.Execute());
    EXPECT_EQ(browser.Folder, "/srv");
    // This test has no fixture to tidy up after it, so it removes its responder itself.
    platform::ClearDialogResponders();
}

} // namespace
