// The breakpoint list window as a user meets it: what its items paint, the keys and the mouse on the
// list, the data-trap button, the all-traps switch and what ends the list's breakpoints.
#include "BreakpointWindowsFixture.h"
#include "PaintedTexts.h"

#include "automation/KvFireFunctions.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QPainter>
#include <QToolButton>

namespace {

using BreakpointsWindow = BreakpointWindowsTest;

// What the list paints for its row: the texts, and the colour at the middle of the glyph.
struct PaintedItem {
    std::vector<std::string> texts;
    // Stays an invalid colour when the row painted no picture, which the caller can tell with
    // isValid().
    QColor glyphCentre;
};

// Calls the list's item delegate directly on a recording device, so the window need not be shown.
// The row must have an item in the list box's model, though not necessarily a breakpoint behind
// it.
PaintedItem PaintRow(TKvBreakpointsForm& form, int row) {
    RecordingPaintDevice device;
    {
        // The painter has a block of its own so that it ends painting before the device's records
        // are read.
        QPainter painter(&device);
        QStyleOptionViewItem option;
        option.initFrom(form.ListBox());
        option.rect = QRect(0, 0, 1200, 17);
        option.state = QStyle::State_Enabled;
        const QModelIndex index = form.ListBox()->model()->index(row, 0);
        form.ListBox()->itemDelegate()->paint(&painter, option, index);
    }
    PaintedItem item;
    item.texts = device.Texts();
    if (!device.engine.pictures.empty()) {
        const QImage& glyph = device.engine.pictures.front();
        item.glyphCentre = glyph.pixelColor(glyph.width() / 2, glyph.height() / 2);
    }
    return item;
}

TEST_F(BreakpointsWindow, ItemsPaintTheirBreakpointsColumnByColumn) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvFullBreakCondition* plain = Add(3);
    KvFullBreakCondition* conditional = Add(6, "R100", 4, "5");
    KvFullBreakCondition* disabled = Add(7);
    ASSERT_TRUE(plain && conditional && disabled);
    // The settings show in different places: the context use as "*", the pass count 3 as the last
    // text, action 3 as "Trace&Step" where the others have "Trace&Run", and the disabled state in
    // the glyph.
    plain->Location.SetUseContext(true);
    conditional->Condition.PassCount = 3;
    disabled->Location.SetEnabled(false);
    disabled->Action = 3;
    // The fields above were written straight into the breakpoints, so the list is refreshed before
    // its rows are looked at.
    List().RefreshList();
    ASSERT_EQ(form->ListBox()->count(), 3);

    struct Case {
        int row;
        std::vector<std::string> texts;
        bool enabled;
    };
    // Empty strings only mark columns without text and are dropped before comparing. Row 0
    // therefore expects five texts: main.kas, *, 3, Trace&Run and 0, its condition being empty.
    const Case cases[] = {
        {0, {"main.kas", "*", "3", "", "Trace&Run", "0"}, true},
        {1, {"main.kas", "6", "(R100 > 5)", "Trace&Run", "3"}, true},
        {2, {"main.kas", "7", "", "Trace&Step", "0"}, false},
    };
    for (const Case& c : cases) {
        PaintedItem painted = PaintRow(*form, c.row);
        std::vector<std::string> shown;
        // A copy, since trailing blanks are cut: a condition text such as "(R100 > 5) " ends with
        // one. A text of blanks alone becomes empty and is left out.
        for (std::string t : painted.texts) {
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
            if (!t.empty())
                shown.push_back(t);
        }
        std::vector<std::string> expected;
        for (const std::string& t : c.texts)
            if (!t.empty())
                expected.push_back(t);
        EXPECT_EQ(shown, expected) << c.row;
        ASSERT_TRUE(painted.glyphCentre.isValid()) << c.row;
        // A disabled breakpoint must miss at least one of the two limits: a centre pixel with red
        // 150 or alpha 128 already counts as not enabled.
        EXPECT_EQ(painted.glyphCentre.alpha() > 128 && painted.glyphCentre.red() > 150, c.enabled) << c.row;
    }
    // Past the last breakpoint only the background.
    form->ListBox()->addItem("X");
    // The three breakpoints take rows 0 to 2, so the added item is row 3: the list box has it, the
    // breakpoint list has nothing at that index.
    EXPECT_TRUE(PaintRow(*form, 3).texts.empty());
}

TEST_F(BreakpointsWindow, EnterAndDoubleClickEditDeleteClearsRightButtonSelects) {
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_TRUE(Add(3) && Add(6));
    ShowIdeWindow(form);
    QApplication::processEvents();
    TxListBox* box = form->ListBox();
    ASSERT_TRUE(box->isVisible());

    // The right button selects the item under the cursor.
    const QRect first = box->visualItemRect(box->item(0));
    QTest::mousePress(box->viewport(), Qt::RightButton, {}, first.center());
    QTest::mouseRelease(box->viewport(), Qt::RightButton, {}, first.center());
    EXPECT_EQ(box->currentRow(), 0);
    EXPECT_EQ(form->Selected(), List().At(0));
    EXPECT_TRUE(form->EditAction()->isEnabled());
    EXPECT_TRUE(form->ClearAction()->isEnabled());

    // Enter opens the dialog for it: the dialog shows line 3's breakpoint; Cancel changes nothing.
    std::string caption;
    // The act is registered before the key is pressed because the dialog is modal: keyClick does
    // not return until the act has closed it.
    InDialog([&](TKvBreakCondionDialog& d) {
        caption = platform::FromQString(d.windowTitle());
        EXPECT_EQ(d.PassCountNF->value(), 0);
        ClickCancel(d);
    });
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(caption, "Break conditions: ");

    // A double click opens it too; OK with a pass count takes it over.
    InDialog([](TKvBreakCondionDialog& d) {
        d.PassCountNF->setFocus();
        d.PassCountNF->selectAll();
        QTest::keyClicks(d.PassCountNF, "4");
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    const QRect second = box->visualItemRect(box->item(1));
    windowstest::DoubleClick(box->viewport(), second.center());
    // Only the double-clicked row changes; the 0 of the first also confirms that the cancelled
    // dialog left it alone.
    EXPECT_EQ(List().At(1)->Condition.PassCount, 4);
    EXPECT_EQ(List().At(0)->Condition.PassCount, 0);

    // Del clears the selected one.
    box->SetTxItemIndex(0);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Delete);
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(List().At(0)->Line, 6);
    EXPECT_EQ(box->count(), 1);
}

TEST_F(BreakpointsWindow, DataTrapButtonFollowsTheDataTrapAndTheBuildStartResetsIt) {
    ASSERT_NO_FATAL_FAILURE(Build());
    QToolButton* button = form->DataTrapButton();
    EXPECT_FALSE(button->isEnabled()) << "no condition";
    EXPECT_EQ(form->DataTrapImage(), 103);

    // The data-trap command edits it: its dialog has no context choice and no lay box.
    bool contextEnabled = true, layShown = true;
    InDialog([&](TKvBreakCondionDialog& d) {
        // Read while the dialog is open, as a closed one is not visible anyway. Both flags start
        // true so that an act that never ran fails the test.
        contextEnabled = d.UseContextCB->isEnabled();
        layShown = d.BreakpointsOnCB->isVisible();
        Retype(d.VarE, "R100");
        Retype(d.Relation1E, "#");
        Retype(d.Var1E, "0");
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    // A disabled action ignores trigger(), so it is enabled by hand; trigger() then returns only
    // after the dialog is closed.
    main->Commands()->Action("Debug_DataTrap_Action")->setEnabled(true);
    main->Commands()->Action("Debug_DataTrap_Action")->trigger();
    EXPECT_FALSE(contextEnabled);
    EXPECT_FALSE(layShown);
    EXPECT_EQ(List().DataTrap().VariableText, "R100");
    EXPECT_TRUE(button->isEnabled());
    // The check is inverted: down means disabled. Picture 103 also stood there with no condition
    // at all, so only the button's enabling tells an empty data trap from an active one.
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(form->DataTrapImage(), 103);

    // A click disables the data trap: the button stays down with 104; another enables it again.
    ShowIdeWindow(form);
    QApplication::processEvents();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(List().DataTrap().IsEnabled());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(form->DataTrapImage(), 104);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(List().DataTrap().IsEnabled());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(form->DataTrapImage(), 103);

    form->Perform(TKvBreakpointsForm::kMsgBuildStart);
    EXPECT_TRUE(List().DataTrap().Condition.IsEmpty());
    EXPECT_TRUE(List().DataTrap().VariableText.empty());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(form->DataTrapImage(), 103);
}

TEST_F(BreakpointsWindow, TrapsOffShowsTheirPictureAndCheckAndClosingTheProjectEmptiesTheList) {
    ASSERT_NO_FATAL_FAILURE(Build());
    QAction* allTraps = main->Commands()->Action("Debug_AllTrapsOnOff_Action");
    ASSERT_NE(allTraps, nullptr);
    List().SetLayState(true, true);
    EXPECT_EQ(form->LayStateImage(), 101);
    EXPECT_FALSE(allTraps->isChecked());

    // The command with its check mark switches laying off.
    allTraps->setEnabled(true);
    allTraps->trigger();
    // Checked means laying is off, the opposite of GetLayState().
    EXPECT_TRUE(allTraps->isChecked());
    EXPECT_FALSE(List().GetLayState());
    EXPECT_EQ(form->LayStateImage(), 98);
    allTraps->trigger();
    EXPECT_TRUE(List().GetLayState());
    EXPECT_EQ(form->LayStateImage(), 101);

    ASSERT_TRUE(Add(3) && Add(6));
    // Nothing is called on the window itself: the closing event has to reach it, and both the
    // breakpoints and their rows must go.
    FireEndOfClosingProject();
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(form->ListBox()->count(), 0);
}

TEST_F(BreakpointsWindow, ViewCommandShowsTheWindow) {
    QAction* view = main->Commands()->Action("View_BreakpointList_Action");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shortcut(), QKeySequence("Ctrl+Alt+B"));
    view->setEnabled(true);
    // The window is its target, so the command rule lets it through.
    main->Commands()->UpdateCommandTargets();
    // Checked after the target update, because that update could have taken back the enabling done
    // by hand above.
    ASSERT_TRUE(view->isEnabled());
    view->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(platform::FromQString(form->windowTitle()).find("Breakpoint list"), 0u);
    std::vector<std::string> sections;
    for (int i = 0; i < form->HdrCtrl()->count(); ++i)
        sections.push_back(platform::FromQString(form->HdrCtrl()->model()->headerData(i, Qt::Horizontal).toString()));
    // Six titled sections and an untitled last one, in the order in which the paint test expects
    // its texts.
    EXPECT_EQ(sections, (std::vector<std::string>{"Filename/Address", "Ctx", "Line/Length", "Condition", "Action",
                                                  "Pass count", ""}));
}

} // namespace
