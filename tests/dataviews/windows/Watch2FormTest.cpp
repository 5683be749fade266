// The watch window as a user meets it: its grid, keys, drops, formats and the commands' enabling.
#include "Watch2WindowFixture.h"

#include "kvutils/KvMsgTable.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>

namespace {

using Cmd = KvFormatCommand;

TEST_F(Watch2WindowTest, AnEmptyBankShowsOneEmptyRowAndDisablesTheWatchCommands) {
    ASSERT_TRUE(MakeForm());
    // The grid has one row for each visible row of the watches plus an empty one at the end, so a
    // bank without watches gives 0 + 1.
    EXPECT_EQ(Form->Grid()->RowCount(), 1);
    EXPECT_EQ(Form->BankBox()->count(), 1);
    EXPECT_EQ(Form->BankBox()->currentText().toStdString(), "Bank1");
    // These commands need an existing watch to act on. Adding does not, so it stays enabled below.
    for (const char* name : {"EditWatch_Action", "DeleteWatch_Action", "ModifyValue_Action", "LM_CollapseAll",
                             "MoveUp_Action", "MoveDown_Action"})
        EXPECT_FALSE(Form->Action(name)->isEnabled()) << name;
    EXPECT_TRUE(Form->Action("AddWatch_Action")->isEnabled());
    EXPECT_EQ(GetWatch2Form(), Form.get()); // the main window's commands reach it
}

TEST_F(Watch2WindowTest, CtrlDownMovesTheWatchAndTheCursorFollows) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "PP", 0, true);
    Form->EditWatch(true, "B0", 0, true);
    ASSERT_TRUE(Bank()[0]->ToggleExpand(0));
    // ToggleExpand() changes only the watch; the grid's row count follows with the rebuild.
    Form->RebuildGrid();
    ASSERT_EQ(Bank()[0]->GetVisibleRows(), 3);
    ASSERT_EQ(Form->Grid()->RowCount(), 5);
    // PP fills rows 0 to 2, B0 is row 3 and the empty row is 4. Row 1 is therefore a member of PP,
    // and the key has to move the whole watch from there.
    Form->Grid()->SetRow(1);
    FocusGrid();
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Bank()[0]->GetExpression(), "B0");
    EXPECT_EQ(Bank()[1]->GetExpression(), "PP");
    // B0 now takes row 0 and PP rows 1 to 3, so the member that was at row 1 is at row 2.
    EXPECT_EQ(Form->Grid()->Row(), 2);
    // Up again from the watch's first row; the first watch cannot move up.
    Form->Grid()->SetRow(1);
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Bank()[0]->GetExpression(), "PP");
    EXPECT_EQ(Form->Grid()->Row(), 0);
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Bank()[0]->GetExpression(), "PP");
}

TEST_F(Watch2WindowTest, StarPlusAndMinusExpandAndCollapseTheCurrentWatch) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "PP", 0, true);
    Form->Grid()->SetRow(0);
    FocusGrid();
    QTest::keyClicks(Form->Grid(), "+");
    EXPECT_EQ(Form->Grid()->RowCount(), 4);
    // A second plus changes nothing: the key opens and does not toggle.
    QTest::keyClicks(Form->Grid(), "+");
    EXPECT_EQ(Form->Grid()->RowCount(), 4);
    QTest::keyClicks(Form->Grid(), "-");
    EXPECT_EQ(Form->Grid()->RowCount(), 2);
    // For this structure the star opens the same two members as the plus, giving four rows again.
    QTest::keyClicks(Form->Grid(), "*");
    EXPECT_EQ(Form->Grid()->RowCount(), 4);
    Form->CollapseAll(TKvWatch2Form::CollapseMode::Collapse);
    EXPECT_EQ(Form->Grid()->RowCount(), 2);
}

TEST_F(Watch2WindowTest, OnlyAVariableNameDropAddsAWatchWithoutADialog) {
    ASSERT_TRUE(MakeForm());
    // The lambda takes ownership of the data. The events hold only the raw pointer, and
    // sendEvent() returns after delivery, so deleting comes last.
    auto drop = [this](QMimeData* data) {
        // As a drag arrives: it enters the grid, then drops.
        QDragEnterEvent enter(QPoint(20, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        // Qt delivers a scroll area's drag and drop events to its viewport, not to the outer
        // widget.
        QApplication::sendEvent(Form->Grid()->viewport(), &enter);
        QDropEvent event(QPointF(20, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form->Grid()->viewport(), &event);
        delete data;
    };
    // The right kind of data with an empty name must not add a watch.
    drop(MakeVariableNameDrag(""));
    EXPECT_EQ(Bank().GetCount(), 0);
    auto* text = new QMimeData;
    // Plain text is refused although it contains a valid name; only the data built by
    // MakeVariableNameDrag() gets through.
    text->setText("__VariableName__:B0");
    drop(text);
    EXPECT_EQ(Bank().GetCount(), 0);
    drop(MakeVariableNameDrag("B0"));
    ASSERT_EQ(Bank().GetCount(), 1);
    EXPECT_EQ(Bank()[0]->GetExpression(), "B0");
    EXPECT_EQ(Form->Grid()->RowCount(), 2);
}

TEST_F(Watch2WindowTest, CtrlEndOnAShortRowScrollsToTheMinimum) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "B0", 0, true);
    Form->Grid()->SetRow(0);
    FocusGrid();
    // Starting away from the edge gives the key something to do: the short row has to bring the
    // bar back from 7 to its minimum.
    Form->HScrollBar()->setValue(7);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Form->HScrollBar()->value(), Form->HScrollBar()->minimum());
    Key(Qt::Key_Right);
    EXPECT_EQ(Form->HScrollBar()->value(), 1);
    Key(Qt::Key_Right, Qt::ControlModifier);
    // Right moves by 1 and Ctrl+Right by 5, so the bar goes from 0 to 1 and then to 6.
    EXPECT_EQ(Form->HScrollBar()->value(), 6);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Form->HScrollBar()->value(), 0);
}

TEST_F(Watch2WindowTest, AutoSizeShrinksALongNameAndANarrowGridReturns) {
    ASSERT_TRUE(MakeForm());
    // A name of 400 characters is far wider than the grid, which forces the automatic sizing to
    // shrink the columns.
    Form->EditWatch(true, std::string(400, 'X').c_str(), 0, true);
    Form->Action("LM_AutoSizeNameAndValue")->trigger();
    ASSERT_TRUE(Form->Action("LM_AutoSizeNameAndValue")->isChecked());
    const int width = Form->Grid()->viewport()->width();
    QHeaderView* h = Form->Header();
    // The sections and a margin of 60 must stay below nine tenths of the viewport, in whole-number
    // division. For a width of 805 that is 9 * 80 = 720, which leaves less than 660 for the
    // sections.
    EXPECT_LT(h->sectionPosition(1) + h->sectionSize(1) + h->sectionSize(2) + 60, 9 * (width / 10));
    // The shrinking must not overshoot either: the name keeps more than 100 pixels.
    EXPECT_GT(h->sectionSize(1), 100);

    Form->resize(15, 300);
    QApplication::processEvents();
    Form->RebuildGrid(); // returns
    // Ten pixels is the floor for each section. At a width of 15 the limit above would be 9 * 1 =
    // 9, which two such sections cannot meet, so the sizing has to stop at the floor instead of
    // trying on.
    EXPECT_GE(h->sectionSize(1), 10);
    EXPECT_GE(h->sectionSize(2), 10);
}

TEST_F(Watch2WindowTest, FormatCommandsFollowTheRowType) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "B0", 0, true);
    Form->Grid()->SetRow(0);
    // The format target and the enabling follow the current row only after this update, so it
    // comes after each change of row.
    Form->UpdateActions(-1);
    ASSERT_TRUE(Form->HasFormatTarget());
    KvWatcherStructProperties& row = Bank()[0]->GetRow(0);
    EXPECT_FALSE(Form->Action("Format_FloatingPoint_Action")->isEnabled());
    // Calling ApplyFormat() directly goes past the disabled action. Display type 2 and radix 0
    // stay as they are, so the method checks the row type itself.
    Form->ApplyFormat(Cmd::FloatingPoint);
    EXPECT_EQ(row.GetDisplayType(), 2);
    EXPECT_EQ(row.GetRadix(), 0);
    Form->ApplyFormat(Cmd::Characters);
    EXPECT_EQ(row.GetRadix(), 1);
    Form->ApplyFormat(Cmd::Hexadecimal);
    EXPECT_EQ(row.GetRadix(), 3);
    Form->ApplyFormat(Cmd::Binary);
    EXPECT_EQ(row.GetRadix(), 2);
    EXPECT_TRUE(Form->Action("Format_Bin_Action")->isChecked());
    // A row shown as characters: Characters gives the default radix.
    row.SetDisplayType(21);
    // With display type 21 the command switches back to type 2 and radix 0, whereas from type 2 it
    // gave radix 1.
    Form->ApplyFormat(Cmd::Characters);
    EXPECT_EQ(row.GetDisplayType(), 2);
    EXPECT_EQ(row.GetRadix(), 0);

    // The empty row is no format target.
    Form->Grid()->SetRow(1);
    Form->UpdateActions(-1);
    // Row 1 is the empty row below B0 and belongs to no watch.
    EXPECT_FALSE(Form->HasFormatTarget());
    EXPECT_FALSE(Form->Action("Format_Default_Action")->isEnabled());
}

TEST_F(Watch2WindowTest, AsIndexAndModifyValueReachTheirWindows) {
    ASSERT_TRUE(MakeForm());
    RecordingForm memory;
    memory.Wanted = watchmsg::GoToMemory;
    // The shared window table now points to a local object, so the entry is cleared again before
    // the test ends.
    IdeWindows().firstMemory = &memory;
    RecordingForm evaluate;
    evaluate.Wanted = watchmsg::EvaluateModify;
    Form->EditWatch(true, "B0", 0, true);
    Form->Grid()->SetRow(0);
    FocusGrid();
    Key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(memory.Records.size(), 1u);
    EXPECT_FALSE(memory.Records[0].Text.empty());
    EXPECT_EQ(memory.Records[0].LParam, 1);
    // With Ctrl the Return key passes the watch's expression on for modifying its value; without
    // it the key opens the edit dialog.
    Key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(evaluate.Records.size(), 1u);
    EXPECT_EQ(evaluate.Records[0].Text, "B0");
    IdeWindows().firstMemory = nullptr;
}

TEST_F(Watch2WindowTest, AnalysisAndAddressErrorsShowInTheValueColumn) {
    ASSERT_TRUE(MakeForm());
    Form->Action("LM_ShowOperAnalyseError")->trigger();
    Form->EditWatch(true, "R10-20", 0, true);
    // The failed analysis brings up one message box, yet the watch is added and carries the error
    // in its row.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Subscript evaluation error");
    ASSERT_EQ(Bank().GetCount(), 1);
    EXPECT_NE(Form->RowText(0).find("Subscript evaluation error"), std::string::npos);

    // Without a controller no operand can be placed: an address error.
    Form->EditWatch(true, "B0", 0, true);
    ASSERT_TRUE(Bank()[1]->HasAddressError());
    EXPECT_EQ(Form->ValueColumnText(1), GetMsgStr(7265));
    Form->Action("LM_ShowOperAnalyseError")->trigger();
    EXPECT_EQ(Form->ValueColumnText(1), "???");
    // Neither the address error nor switching the option brings up another box.
    EXPECT_EQ(Boxes.size(), 1u);
}

// A build changes the symbols: at its end the watches are analysed again, their open rows kept.
TEST_F(Watch2WindowTest, TheEndOfABuildAnalysesTheWatchesAgain) {
    ASSERT_TRUE(MakeForm());
    // LATER is not declared yet, so the watch is kept but invalid until a build supplies the
    // symbol.
    Form->EditWatch(true, "LATER", 0, true);
    Form->EditWatch(true, "PP", 0, true);
    ASSERT_FALSE(Bank()[0]->IsValid());
    ASSERT_TRUE(Bank()[1]->ToggleExpand(0));
    Form->RebuildGrid();
    // One row for LATER, three for the open PP and the empty row make five.
    EXPECT_EQ(Form->Grid()->RowCount(), 5);
    Form->Perform(watchmsg::BuildStarting, 0, 0);
    EXPECT_EQ(Form->Grid()->RowCount(), 3); // collapsed while the build runs
    // The new source repeats the old program and adds LATER, so PP still resolves and can be
    // opened again.
    ASSERT_TRUE(CompileSource(std::string(kProgram) + "#REG WORD LATER\nP 0\nE\n"));
    Form->Perform(watchmsg::BuildEnded, 0, 0);
    EXPECT_TRUE(Bank()[0]->IsValid());
    EXPECT_EQ(Form->Grid()->RowCount(), 5); // opened again
    EXPECT_NE(Form->RowText(0).find("WORD"), std::string::npos);
}

TEST_F(Watch2WindowTest, TheWindowAnswersTheTextAtCursorQuery) {
    ASSERT_TRUE(MakeForm());
    Form->EditWatch(true, "PP", 0, true);
    Form->Grid()->SetRow(0);
    std::string name;
    // WPARAM carries a pointer to the caller's string, which the window fills with the current
    // row's name. The result is the handle of the window that answered.
    EXPECT_EQ(HWND(Form->Perform(watchmsg::TextAtCursor, reinterpret_cast<WPARAM>(&name), 0)), Form->Handle());
    EXPECT_EQ(name, "PP");
}

} // namespace
