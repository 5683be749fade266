/*
 * Drives the project list window, with the main window's commands and dialogs around it, through
 * simulated clicks, keys and messages, and checks the effects. A test writes .kpr group files into
 * a temporary folder, loads one as the open group, and sends WM_KV_PROJECT_LIST_CHANGED so the
 * list rebuilds its rows. Results are read from the row texts, from the recorded openings (a path
 * in opened, its online flag in communications) and, for drawing and scrolling, from pixels and
 * row positions. Modal dialogs are answered by a handler that has to be registered before the
 * action that shows them.
 */
#include "ProjectDockFormsFixture.h"

#include "kvutils/controls/TxListBox.h"
#include "shell/windows/TKvSelectFromListDlg.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TSelectFromListForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Base for the list tests. It puts two groups on disk, opens the first and turns row numbers into
// real mouse clicks, so a test speaks of rows as the user sees them. After OpenLine1 the rows are
// 0 LINE1, 1 PLC1, 2 PLC2, 3 LINE2, and the literal row numbers in the tests rest on that order.
class ProjectsForm : public ProjectDockForms {
protected:
    // LINE1 (open, PLC2 before PLC1 in its file, PLC1 current) and LINE2 beside it.
    void OpenLine1(const std::string& line2 = "[ProjectGroup]\r\nA/A.plc\r\n*B/B.plc\r\nC/C.plc\r\n") {
        // The star marks the entry that is current when the group is opened. PLC2 stands first on
        // purpose: file order and the list's name order then differ, so mixing up an index of one
        // with a row of the other shows up.
        Write(dir + "/LINE1.kpr", "[ProjectGroup]\r\nPLC2/PLC2.plc\r\n*PLC1/PLC1.plc\r\n");
        Write(dir + "/LINE2.kpr", line2);
        // A fixed size and a shown window give the rows real rectangles; the clicks are aimed at
        // row centres taken from that layout.
        groups->resize(300, 400);
        groups->show();
        // The index counts entries in file order. For LINE1 the starred PLC1 is entry 1, while
        // PLC2 is entry 0.
        const int current = prjMngr->Group().LoadGroupFile(dir + "/LINE1.kpr");
        prjMngr->Group().SetCurProject(current, true);
        groups->Perform(WM_KV_PROJECT_LIST_CHANGED);
        // Openings recorded during the setup are forgotten, so a test sees just what its own
        // clicks cause. groupOpenings is not reset here; a test that calls this repeatedly has to
        // zero it itself.
        opened.clear();
        communications.clear();
        // The group's own boxes (its options file is not there) are not this window's.
        platform::ClearMessageBoxRecords();
    }
    // Row texts as stored, with their leading mark: a tab for a project of the open group, '?' for
    // the marked project of another unfolded group, '*' for that group's other projects.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int i = 0; i < groups->ListBox()->count(); ++i)
            rows.push_back(platform::FromQString(groups->ListBox()->item(i)->text()));
        return rows;
    }
    // In viewport coordinates, which is why the mouse events go to the viewport and not to the
    // list widget.
    QPoint RowPoint(int row) const {
        return groups->ListBox()->visualItemRect(groups->ListBox()->item(row)).center();
    }
    void Click(int row) { QTest::mouseClick(groups->ListBox()->viewport(), Qt::LeftButton, {}, RowPoint(row)); }
    std::string Project(const std::string& group, const std::string& name) const {
        return dir + "/" + group + "/" + name + "/" + name + ".plc";
    }
};

// By name PLC1 comes before PLC2, the reverse of the file. The current project is therefore row 1:
// row 0 is the group, and PLC1 is the first project below it.
TEST_F(ProjectsForm, ListsTheGroupsWithTheOpenGroupsProjectsByName) {
    OpenLine1();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2", "LINE2"}));
    EXPECT_EQ(groups->Rows().Current(), 1);
    EXPECT_EQ(groups->ListBox()->currentRow(), 1);
    EXPECT_EQ(groups->GetSelectedProjectName(), "PLC1");
    EXPECT_EQ(groups->GetSelectedProjectPath(), Project("LINE1", "PLC1"));
}

TEST_F(ProjectsForm, AClickOnAnotherGroupShowsItsProjectsAndASecondHidesThem) {
    OpenLine1();
    // Row 3 is LINE2. Its three projects unfold as rows 4 to 6 and the selection lands on row 5,
    // B, the entry its file stars. Unfolding opens neither the group nor a project.
    Click(3);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2", "LINE2", "*A", "?B", "*C"}));
    EXPECT_EQ(groups->ListBox()->currentRow(), 5);
    EXPECT_TRUE(opened.empty());
    Click(3);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2", "LINE2"}));
    // The open group does not fold: a click on its row moves the selection there and leaves its
    // projects listed.
    Click(0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2", "LINE2"}));
    EXPECT_EQ(groups->ListBox()->currentRow(), 0);
    EXPECT_EQ(groupOpenings, 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ProjectsForm, TheOnlyProjectOfAGroupIsMarked) {
    // No star in this file. A single entry gets the '?' all the same.
    OpenLine1("[ProjectGroup]\r\nSOLO/SOLO.plc\r\n");
    Click(3);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2", "LINE2", "?SOLO"}));
}

TEST_F(ProjectsForm, AClickOnAnotherGroupsProjectOpensItsGroupThenTheProject) {
    // Run once online and once with the toggle pressed, since the toggle decides the communication
    // flag passed with the opening.
    for (const bool disabled : {false, true}) {
        OpenLine1();
        groupOpenings = 0;
        if (disabled)
            groups->DisableCommunToolBtn()->click();
        EXPECT_EQ(groups->CommunicationDisabled(), disabled);
        // The first click unfolds LINE2, which puts C on row 6 (LINE1, PLC1, PLC2, LINE2, A, B,
        // C). The second opens LINE2 and then C, although B is the starred entry.
        Click(3);
        Click(6);
        EXPECT_EQ(groupOpenings, 1);
        EXPECT_EQ(prjMngr->Group().GetGroupFileName(), dir + "/LINE2.kpr");
        ASSERT_FALSE(opened.empty());
        // The last opening is the one compared, so the test does not depend on whether others came
        // before it.
        EXPECT_EQ(opened.back(), Project("LINE2", "C"));
        EXPECT_EQ(communications.back(), !disabled);
        // Group closed and toggle released again, so the next pass starts from the same state as
        // the first.
        ASSERT_TRUE(prjMngr->Group().CloseGroupFile());
        if (disabled)
            groups->DisableCommunToolBtn()->click();
    }
}

TEST_F(ProjectsForm, ADoubleClickOnAProjectRowDoesNoMoreThanTheClick) {
    OpenLine1();
    // A double click also delivers a first press and release, which already open PLC2. A second
    // entry in opened would mean the project was opened twice.
    windowstest::DoubleClick(groups->ListBox()->viewport(), RowPoint(2));
    EXPECT_EQ(opened, std::vector<std::string>{Project("LINE1", "PLC2")});
    EXPECT_EQ(groupOpenings, 0);
}

TEST_F(ProjectsForm, AGroupFileGoneSinceTheScanIsReportedAndDropped) {
    OpenLine1();
    // Removed after the list was built, so the row is still there to be clicked. The click finds
    // the file missing, reports it once and takes the row out.
    std::filesystem::remove(dir + "/LINE2.kpr");
    Click(3);
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, "Project group '" + dir + "/LINE2.kpr'\ndoes not exist.");
    EXPECT_EQ(platform::MessageBoxRecords()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2"}));
}

TEST_F(ProjectsForm, OpeningAGroupOpensTheEntryItsFileStarsBlankLinesUncounted) {
    OpenLine1("[ProjectGroup]\r\n\r\nA/A.plc\r\n\r\n*B/B.plc\r\nC/C.plc\r\n");
    ASSERT_TRUE(prjMngr->Group().CloseGroupFile());
    // The path travels as a raw pointer into a temporary string that lives until the end of this
    // statement, so it is valid just for the duration of the Perform call.
    groups->Perform(WM_KV_GROUPS_FOLDER, reinterpret_cast<WPARAM>((dir + "/LINE1.kpr").c_str()));
    ASSERT_EQ(Rows(), (std::vector<std::string>{"LINE1", "LINE2"}));
    opened.clear();
    // Row 1 is LINE2, as the closed LINE1 lists no projects. Return on a group row opens the
    // group, unlike a click, which unfolds it.
    groups->ListBox()->setCurrentRow(1);
    QTest::keyClick(groups->ListBox(), Qt::Key_Return);
    EXPECT_EQ(groupOpenings, 1);
    EXPECT_EQ(opened, std::vector<std::string>{Project("LINE2", "B")});
}

TEST_F(ProjectsForm, RemoveProjectPreselectsTheSelectedProjectAndCancelRemovesNothing) {
    OpenLine1();
    Click(2);
    ASSERT_EQ(groups->GetSelectedProjectName(), "PLC2");
    std::string preselected;
    // Registered before the trigger, because trigger() does not return until the dialog is closed.
    // Cancel in the handler ends that wait, and the captured text is checked afterwards.
    windowstest::WhenModal([&preselected](QWidget* modal) {
        auto* dialog = qobject_cast<TKvSelectFromListDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        const int row = dialog->GetSelectedIndex();
        // Column 0 holds the name and column 1 the full path; joined, they are compared in one go.
        preselected = dialog->Cell(0, row) + "|" + dialog->Cell(1, row);
        dialog->CancelBtn->click();
    });
    main->Commands()->Action("Project_RemovePlc_Action")->trigger();
    EXPECT_EQ(preselected, "PLC2|" + Project("LINE1", "PLC2"));
    // Both entries are still in the group: the selection was offered and nothing was taken out.
    EXPECT_EQ(prjMngr->Group().GetProjectList().size(), 2u);
}

// How the list draws the rows, read from the pixels of its viewport.
class ProjectsFormDrawing : public ProjectsForm {
protected:
    // As the user sees it: after the list has laid out its new rows.
    QImage Picture() const {
        // Pending layout and paint events are run first; without that the picture could show rows
        // from before the rebuild.
        QCoreApplication::processEvents();
        return groups->ListBox()->viewport()->grab().toImage();
    }
    QRect RowRect(int row) const { return groups->ListBox()->visualItemRect(groups->ListBox()->item(row)); }
    // The middle of a project row's circle.
    QPoint CircleMiddle(int row) const {
        // The circle's size follows from the row height, in whole-number division. For a row 17
        // high, a is 8 and the middle lies 8 + 4 = 12 right of the row's left edge and 4 + 4 = 8
        // below its top.
        const QRect r = RowRect(row);
        const int a = (r.height() - 1) / 2;
        return {r.left() + r.height() / 2 + (a + 1) / 2, r.top() + a / 2 + (a + 1) / 2};
    }
    // The text's dark pixels in a row.
    int Ink(const QImage& picture, int row) const {
        // Bold strokes cover more pixels than plain ones, so the counts of the same text in two
        // pictures tell the weights apart without naming a font.
        const QRect r = RowRect(row);
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (Dark(picture, {x, y}))
                    ++count;
        return count;
    }
    static QColor Colour(const QImage& picture, QPoint at) { return QColor(picture.pixel(at)); }
    // In the text's colour, which is dark on the list's light background.
    static bool Dark(const QImage& picture, QPoint at) { return qGray(picture.pixel(at)) < 128; }
    // Two pixels in from the right edge and at half height, beyond the short names used here, so
    // the pixel shows the row's background.
    QPoint RightEnd(int row) const { return {RowRect(row).right() - 2, RowRect(row).center().y()}; }
};

TEST_F(ProjectsFormDrawing, TheOpenGroupIsBoldOnCyanAndTheCurrentProjectsCircleFilled) {
    OpenLine1();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"LINE1", "\tPLC1", "\tPLC2", "LINE2"}));
    // None of the rows looked at is selected, so none is drawn in the selection's colours.
    groups->ListBox()->setCurrentRow(-1);
    // Clearing the list's selection leaves the window's own current row at PLC1, which is what the
    // filled circle follows.
    ASSERT_EQ(groups->Rows().Current(), 1);
    const QImage open = Picture();
    const QColor base = groups->ListBox()->palette().color(QPalette::Base);
    EXPECT_EQ(Colour(open, RightEnd(0)), QColor(200, 247, 249));
    EXPECT_EQ(Colour(open, RightEnd(3)), base);
    EXPECT_TRUE(Dark(open, CircleMiddle(1)));
    // PLC2's circle is an outline, so its middle shows the open group's background through it.
    EXPECT_EQ(Colour(open, CircleMiddle(2)), QColor(200, 247, 249));
    // Kept for the comparison with the same row once the group is closed.
    const int boldInk = Ink(open, 0);

    // PLC2 made current: its circle is filled, PLC1's no longer.
    prjMngr->Group().SetCurProject(0, true);
    groups->Perform(WM_KV_PROJECT_LIST_CHANGED);
    // The rebuild selects a row again, so the selection is cleared before each new picture.
    groups->ListBox()->setCurrentRow(-1);
    const QImage other = Picture();
    EXPECT_EQ(Colour(other, CircleMiddle(1)), QColor(200, 247, 249));
    EXPECT_TRUE(Dark(other, CircleMiddle(2)));

    // The group closed: its row, the same name, is plain on the list's own background.
    ASSERT_TRUE(prjMngr->Group().CloseGroupFile());
    groups->Perform(WM_KV_PROJECT_LIST_CHANGED);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"LINE1", "LINE2"}));
    groups->ListBox()->setCurrentRow(-1);
    const QImage closed = Picture();
    EXPECT_EQ(Colour(closed, RightEnd(0)), base);
    EXPECT_GT(boldInk, Ink(closed, 0));
    // Guards the comparison above: a row without any text would also have less ink than the bold
    // one.
    EXPECT_GT(Ink(closed, 0), 0);
}

// The group opened through the main window's group opening, its project chosen in the selection
// dialog with its communication box as given.
class ProjectsFormOpening : public ProjectsForm {
protected:
    void OpenGroupChoosing(const std::string& group, const std::string& project, bool communicationOff) {
        // The handler captures by reference. That holds because it runs inside the opening call
        // below, while this function's arguments are still alive.
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = dynamic_cast<TSelectFromListForm*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* check = dialog->findChild<QCheckBox*>("CommDisabledCB");
            ASSERT_NE(check, nullptr);
            // A click toggles, so it is sent just when the box differs from the wanted state. It
            // is aimed at the left end, on the box itself, as a check box wider than its text
            // ignores clicks beyond the text.
            if (check->isChecked() != communicationOff)
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
            const auto found = dialog->ListBox->findItems(platform::ToQString(project), Qt::MatchExactly);
            // Exactly one match is required, so the click below cannot land on a different
            // project.
            ASSERT_EQ(found.size(), 1);
            QTest::mouseClick(dialog->ListBox->viewport(), Qt::LeftButton, {},
                              dialog->ListBox->visualItemRect(found.front()).center());
            dialog->OkBtn->click();
        });
        projects->OpenProjectGroupFile(group, false, true);
    }
    bool MenuChecked() const { return groups->PopupMenu()->findChild<QAction*>("LM_DisableCommun")->isChecked(); }
};

TEST_F(ProjectsFormOpening, AGroupOpenedWithoutCommunicationPressesTheToggle) {
    OpenLine1();
    ASSERT_FALSE(groups->CommunicationDisabled());
    // C is chosen although the file stars B. A single recorded opening shows that the starred
    // project is not opened first.
    OpenGroupChoosing(dir + "/LINE2.kpr", "C", true);
    EXPECT_EQ(prjMngr->Group().GetGroupFileName(), dir + "/LINE2.kpr");
    EXPECT_EQ(opened, std::vector<std::string>{Project("LINE2", "C")});
    EXPECT_EQ(communications, std::vector<bool>{false});
    EXPECT_TRUE(groups->CommunicationDisabled());
    EXPECT_TRUE(groups->DisableCommunToolBtn()->isChecked());
    EXPECT_TRUE(MenuChecked());
    // The window's own openings follow it: another project of the group, offline.
    ASSERT_EQ(Rows(), (std::vector<std::string>{"LINE1", "LINE2", "\tA", "\tB", "\tC"}));
    // Row 2 is A now, because LINE1 is closed and shows no projects.
    Click(2);
    EXPECT_EQ(opened.back(), Project("LINE2", "A"));
    EXPECT_EQ(communications.back(), false);

    // The opposite choice releases the toggle again, in the button, in the menu and in the
    // window's state.
    OpenGroupChoosing(dir + "/LINE1.kpr", "PLC2", false);
    EXPECT_EQ(opened.back(), Project("LINE1", "PLC2"));
    EXPECT_EQ(communications.back(), true);
    EXPECT_FALSE(groups->CommunicationDisabled());
    EXPECT_FALSE(groups->DisableCommunToolBtn()->isChecked());
    EXPECT_FALSE(MenuChecked());
}

// The choice made in this dialog applies to that one opening: even when offline is chosen, the
// window's toggle stays released. Choosing the current project or cancelling opens nothing,
// whatever the box says.
TEST_F(ProjectsFormOpening, TheProjectsListChoosesTheCurrentProjectLeavingTheToggle) {
    struct Case {
        const char* what;
        const char* project; // nullptr: Cancel
        bool communicationOff;
        std::vector<std::string> opened;
        std::vector<bool> communications;
    };
    const Case cases[] = {
        {"another project, offline", "PLC2", true, {"PLC2"}, {false}},
        {"another project, online", "PLC2", false, {"PLC2"}, {true}},
        {"the current one", "PLC1", true, {}, {}},
        {"cancelled", nullptr, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with PLC1 current again, as an earlier one may have switched to PLC2.
        OpenLine1();
        std::vector<std::string> shown;
        int preselected = -1;
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = dynamic_cast<TSelectFromListForm*>(modal);
            ASSERT_NE(dialog, nullptr);
            for (int i = 0; i < dialog->ListBox->count(); ++i)
                shown.push_back(platform::FromQString(dialog->ListBox->item(i)->text()));
            preselected = dialog->ListBox->currentRow();
            if (c.communicationOff)
                dialog->findChild<QCheckBox*>("CommDisabledCB")->setChecked(true);
            // The box is already ticked at this point for the cancelled case, so it also shows
            // that Cancel discards the tick.
            if (!c.project) {
                dialog->CancelBtn->click();
                return;
            }
            dialog->ListBox->setCurrentItem(dialog->ListBox->findItems(c.project, Qt::MatchExactly).front());
            dialog->OkBtn->click();
        });
        QAction* list = main->Commands()->Action("Project_PlcList_Action");
        ASSERT_TRUE(list->isEnabled());
        list->trigger();
        // Shown although the choice is not needed to open anything, the current project preselected.
        EXPECT_EQ(shown, (std::vector<std::string>{"PLC1", "PLC2"}));
        // PLC1 is row 0 here, since this dialog lists by name as well and has no row for the
        // group.
        EXPECT_EQ(preselected, 0);
        std::vector<std::string> expected;
        for (const std::string& name : c.opened)
            expected.push_back(Project("LINE1", name));
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(communications, c.communications);
        EXPECT_FALSE(groups->CommunicationDisabled());
        ASSERT_TRUE(prjMngr->Group().CloseGroupFile());
    }
}

} // namespace

namespace {

// Both windows are hidden first, so that being visible afterwards can come from the menu actions
// alone.
TEST_F(ProjectDockForms, TheViewMenuShowsBothWindows) {
    files->hide();
    groups->hide();
    main->Commands()->Action("View_ProjectFiles")->trigger();
    EXPECT_TRUE(files->isVisible());
    main->Commands()->Action("View_Projects_Action")->trigger();
    EXPECT_TRUE(groups->isVisible());
}

} // namespace

namespace {

// Groups G01..G20 and, after them, the open group ZLINE whose projects are given; the window low.
class ProjectsFormView : public ProjectsForm {
protected:
    // The zero in G01 to G09 keeps name order equal to number order. The twenty empty groups take
    // rows 0 to 19, ZLINE row 20 and its first project row 21, far below what the low window can
    // show at once.
    void OpenZline(const std::string& projects) {
        for (int i = 1; i <= 20; ++i)
            Write(dir + "/G" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".kpr", "[ProjectGroup]\r\n");
        Write(dir + "/ZLINE.kpr", "[ProjectGroup]\r\n" + projects);
        groups->resize(300, 160);
        groups->show();
        const int current = prjMngr->Group().LoadGroupFile(dir + "/ZLINE.kpr");
        prjMngr->Group().SetCurProject(current, true);
        groups->Perform(WM_KV_PROJECT_LIST_CHANGED);
    }
    int TopRow() const { return groups->ListBox()->indexAt(QPoint(2, 2)).row(); }
    // Whole rows only, taking row 0's height for the rest: a viewport 140 high with rows of 17
    // gives 8, and the partly visible ninth is not counted.
    int VisibleRows() const {
        return groups->ListBox()->viewport()->height() / groups->ListBox()->sizeHintForRow(0);
    }
};

TEST_F(ProjectsFormView, TheCurrentProjectComesIntoViewWithItsGroupWhenTheyFit) {
    OpenZline("*A/A.plc\r\nB/B.plc\r\n");
    // 20 groups, ZLINE and its two projects make 23 rows. A, the starred one, is row 21.
    ASSERT_EQ(groups->ListBox()->count(), 23);
    ASSERT_EQ(groups->ListBox()->currentRow(), 21);
    ASSERT_LT(VisibleRows(), 20);
    // The block ZLINE, A, B ends on the last visible row.
    EXPECT_EQ(TopRow(), 23 - VisibleRows());
}

TEST_F(ProjectsFormView, AGroupTallerThanTheListShowsTheCurrentProjectOnTheLastRow) {
    std::string projects;
    // Thirty projects with P25 starred. The padded names sort in number order, so P25 stands on
    // row 20 + 25 = 45.
    for (int i = 1; i <= 30; ++i) {
        const std::string name = "P" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        projects += (i == 25 ? "*" : "") + name + "/" + name + ".plc\r\n";
    }
    OpenZline(projects);
    ASSERT_EQ(groups->ListBox()->currentRow(), 20 + 25);
    // With 8 visible rows the top one is 45 - 8 + 1 = 38, which puts P25 on the last line. The
    // group's own row 20 is out of sight, as both cannot fit.
    EXPECT_EQ(TopRow(), 20 + 25 - VisibleRows() + 1);

    // Scrolled away and rebuilt: back to the same place.
    groups->ListBox()->scrollToTop();
    groups->Perform(WM_KV_PROJECT_LIST_CHANGED);
    EXPECT_EQ(TopRow(), 20 + 25 - VisibleRows() + 1);
}

} // namespace

namespace {

// View, Project Manager: the project manager comes as its own tool window over the main window's
// client area, the panes left in sight, never as a cover of the whole window.
TEST_F(ProjectDockForms, TheProjectManagerFloatsOverTheClientAreaAndLeavesThePanes) {
    main->resize(1000, 700);
    // The default layout is built and its events run before anything is measured, so the panes and
    // the client area have their final places.
    main->BuildDefaultLayout();
    QCoreApplication::processEvents();
    main->Commands()->Action("View_ProjectMgrAction")->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(prjMngr->isVisible());
    EXPECT_TRUE(prjMngr->isWindow());
    const QRect frame = main->frameGeometry();
    const QRect placed = prjMngr->frameGeometry();
    EXPECT_LT(placed.width(), frame.width()) << placed.width() << " of " << frame.width();
    EXPECT_LT(placed.height(), frame.height()) << placed.height() << " of " << frame.height();
    // Mapped to screen coordinates, because the project manager is a window of its own and its
    // geometry is given in those.
    const QRect client(main->centralWidget()->mapToGlobal(QPoint(0, 0)), main->centralWidget()->size());
    EXPECT_TRUE(client.contains(prjMngr->geometry().center()));
    EXPECT_FALSE(main->LeftPane->isHidden());
    EXPECT_FALSE(main->BottomPane->isHidden());
    // Moved by the user, it stays where it was put the next time it is shown.
    prjMngr->move(placed.topLeft() + QPoint(30, 20));
    // Read back after the move and not computed, so the later comparison is with the place the
    // window really took.
    const QPoint moved = prjMngr->pos();
    prjMngr->hide();
    main->Commands()->Action("View_ProjectMgrAction")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(prjMngr->pos(), moved);
}

} // namespace
