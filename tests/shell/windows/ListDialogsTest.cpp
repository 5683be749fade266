// The list dialogs as the user meets them: rows split into cells, separator rows that cannot be
// chosen, the header row, remembered layouts; the plain list and the file list.
#include "shell/windows/TKvSelectFileFromList.h"
#include "shell/windows/TKvSelectFromListDlg.h"
#include "shell/windows/TSelectFromListForm.h"

#include "kvutils/controls/TxStringGrid.h"
#include "support/QtWindowsEnvironment.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using windowstest::WhenShown;

namespace {

// Opens three list dialogs modally and works them from a callback. The callback is handed to
// WhenShown before Execute or ShowModal, because those calls return only when the dialog closes;
// it clicks rows and buttons, notes what it sees in local variables and closes the dialog. The
// test then checks the notes, the result and the selected index. CellCenter and Shown turn a row
// and a column of the grid into a point to click and a text to compare.
QPoint CellCenter(TxStringGrid* grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// A cell without an item gives an empty string, the same as a cell whose text is empty.
std::string Shown(TxStringGrid* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

TEST(TKvSelectFromListDlg, LinesSplitIntoCellsOfTheFirstLinesColumns) {
    TKvSelectFromListDlg dialog;
    EXPECT_EQ(dialog.OkBtn->text(), "O&K");
    EXPECT_EQ(dialog.CancelBtn->text(), "Cancel");
    // The first line has three cells and so sets three columns: "d" leaves two cells blank, and
    // the "h" of the last line finds no column.
    dialog.SetItems({"a|b|c", "d", "e|f|g|h"});
    EXPECT_TRUE(dialog.Filled);
    ASSERT_EQ(dialog.sg->columnCount(), 3);
    ASSERT_EQ(dialog.sg->rowCount(), 3);
    EXPECT_EQ(Shown(dialog.sg, 1, 0), "d");
    EXPECT_EQ(Shown(dialog.sg, 1, 1), "");
    EXPECT_EQ(Shown(dialog.sg, 1, 2), "");
    EXPECT_EQ(Shown(dialog.sg, 2, 2), "g") << "what lies after the last column is dropped";
    dialog.SetItems({"one"});
    EXPECT_EQ(dialog.sg->columnCount(), 3) << "the column count never shrinks";
    dialog.SetItems({});
    EXPECT_FALSE(dialog.Filled);
    EXPECT_EQ(dialog.GetSelectedIndex(), -1);
}

TEST(TKvSelectFromListDlg, SeparatorRowCannotBeChosen) {
    TKvSelectFromListDlg dialog;
    dialog.SetItems({"first|1", "-----|", "second|2"});
    // Starts as false, so the test also fails if the callback never ran.
    bool stayedOpen = false;
    WhenShown(&dialog, [&] {
        QTest::mouseClick(dialog.sg->viewport(), Qt::LeftButton, {}, CellCenter(dialog.sg, 1, 0));
        EXPECT_EQ(dialog.GetSelectedIndex(), -1);
        dialog.OkBtn->click();
        stayedOpen = dialog.isVisible();
        windowstest::DoubleClick(dialog.sg->viewport(), CellCenter(dialog.sg, 1, 1));
        // Joined with the earlier result, so that a dialog closed by OK cannot be covered up by
        // the double click.
        stayedOpen = stayedOpen && dialog.isVisible();
        QTest::mouseClick(dialog.sg->viewport(), Qt::LeftButton, {}, CellCenter(dialog.sg, 2, 0));
        dialog.OkBtn->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(stayedOpen) << "OK and a double click do nothing on a separator row";
    // The index counts separator rows too: "second" is at 2, not at 1.
    EXPECT_EQ(dialog.SelectedIndex, 2);
}

TEST(TKvSelectFromListDlg, HeaderRowIsFixedAndNeverChosen) {
    TKvSelectFromListDlg dialog;
    dialog.HasHeader = true;
    dialog.SetItems({"Name|Value", "alpha|1", "beta|2"});
    // Index 0 is the header line, so the selection moves on to 1, the first line that can be
    // chosen.
    dialog.SetSelectedIndex(0);
    EXPECT_EQ(dialog.SelectedIndex, 1);
    int preselected = -1;
    WhenShown(&dialog, [&] {
        preselected = dialog.GetSelectedIndex();
        EXPECT_EQ(dialog.sg->horizontalHeaderItem(0)->text(), "Name");
        EXPECT_TRUE(dialog.sg->horizontalHeader()->isVisible());
        EXPECT_EQ(dialog.sg->rowCount(), 2) << "the header is not a row to choose";
        dialog.SetModalResult(mrCancel);
    });
    EXPECT_FALSE(dialog.Execute());
    // Indexes count the lines given to SetItems, header included: "alpha" is 1 although the grid
    // has only the two rows below the header.
    EXPECT_EQ(preselected, 1);
}

TEST(TKvSelectFromListDlg, LayoutKeyRestoresColumnWidthsAndBounds) {
    const QRect bounds(140, 120, 520, 330);
    {
        // This dialog is gone before the next one is made, so the widths and bounds can reach the
        // second only through what was stored under the key.
        TKvSelectFromListDlg dialog;
        dialog.LayoutKey = "Pick.Project";
        dialog.SetItems({"alpha|first|x", "beta|second|y"});
        WhenShown(&dialog, [&] {
            dialog.sg->horizontalHeader()->resizeSection(0, 150); // as dragged by the user
            dialog.sg->horizontalHeader()->resizeSection(1, 90);
            dialog.setGeometry(bounds);
            dialog.OkBtn->click();
        });
        ASSERT_TRUE(dialog.Execute());
    }
    TKvSelectFromListDlg again;
    again.LayoutKey = "pick.project"; // the key ignores case
    again.SetItems({"alpha|first|x", "beta|second|y"});
    std::vector<int> widths;
    QRect shownBounds;
    WhenShown(&again, [&] {
        // Read while the dialog is open, since the stored layout has to be in force by then; the
        // vector outlives the callback.
        widths = {again.sg->columnWidth(0), again.sg->columnWidth(1)};
        shownBounds = again.geometry();
        again.CancelBtn->click();
    });
    EXPECT_FALSE(again.Execute());
    EXPECT_EQ(widths, (std::vector<int>{150, 90}));
    EXPECT_EQ(shownBounds, bounds);
}

TEST(TSelectFromListForm, DoubleClickChoosesCancelGivesMinusOne) {
    TSelectFromListForm form;
    form.SetItems({"red", "green", "blue"});
    // Filling the list selects the first row, so there is a choice before any click.
    EXPECT_EQ(form.ListBox->currentRow(), 0);
    WhenShown(&form, [&] {
        QListWidget* list = form.ListBox;
        windowstest::DoubleClick(list->viewport(), list->visualItemRect(list->item(1)).center());
    });
    EXPECT_TRUE(form.Execute());
    EXPECT_EQ(form.SelectedIndex, 1);

    // The same form is opened again with 1 still selected from the first round, so cancelling has
    // to replace that index and not just leave it.
    WhenShown(&form, [&] { form.CancelBtn->click(); });
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(form.SelectedIndex, -1);
}

TEST(TKvSelectFileFromList, ShowsNameAndFolderAndSelectsIgnoringCase) {
    TKvSelectFileFromList dialog;
    dialog.GetFiles() = {"/work/plc/Main.kor", "/work/lib/Util.kor"};
    // The case differs in folder and name, yet the second entry is found; the result is its index
    // from zero.
    EXPECT_EQ(dialog.SelectFile("/WORK/LIB/util.KOR"), 1);
    EXPECT_EQ(dialog.SelectFile("/elsewhere.kor"), -1);
    EXPECT_EQ(dialog.SelectedIndex, 1) << "a path not in the list leaves the selection";
    std::vector<std::string> row;
    WhenShown(&dialog, [&] {
        QTreeWidgetItem* current = dialog.ListBox->currentItem();
        ASSERT_NE(current, nullptr);
        row = {current->text(0).toStdString(), current->text(1).toStdString()};
        QTreeWidget* list = dialog.ListBox;
        // A point near the top left of the first row. The click moves the selection from 1 to 0,
        // which the last index check relies on.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).topLeft() + QPoint(20, 4));
        dialog.OkBtn->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    // Name and folder are shown in the case of the list, not of the search, and the folder keeps
    // its closing slash.
    EXPECT_EQ(row, (std::vector<std::string>{"Util.kor", "/work/lib/"}));
    EXPECT_EQ(dialog.SelectedIndex, 0);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Výběr souboru ze seznamu");
}

} // namespace
