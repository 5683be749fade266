// The key table, bookmarks, options and the mouse, through key and mouse events.
#include "platform/synedit/TSynEdit.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Coordinates are {column, line}, both counted from 1, and columns count bytes. Each test gets a
// fresh editor, so options and marks set in one test do not reach the next.
class EditorKeys : public ::testing::Test {
protected:
    void SetUp() override {
        editor.resize(600, 400);
        editor.show();
        editor.SetText("first line\n  second line\nthird line\nfourth\n");
    }
    TSynEdit editor;
};

TEST_F(EditorKeys, CtrlShiftDigitSetsABookmarkAndCtrlDigitReturnsToIt) {
    editor.SetCaretXY({4, 3});
    QTest::keyClick(&editor, Qt::Key_3, kCtrlShift);
    int x = 0, y = 0;
    ASSERT_TRUE(editor.GetBookMark(3, x, y));
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    EXPECT_FALSE(editor.IsBookmark(2));

    editor.SetCaretXY({1, 1});
    QTest::keyClick(&editor, Qt::Key_Return); // the mark moves with its line
    QTest::keyClick(&editor, Qt::Key_3, kCtrl);
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{4, 4}));

    // The US layout's shifted digit, and the same key on the mark's line, clear it.
    QTest::keyClick(&editor, Qt::Key_NumberSign, kCtrlShift);
    EXPECT_FALSE(editor.IsBookmark(3));
    // Hiding the glyphs affects only their display: the key must still set mark 9.
    editor.SetBookmarkGlyphsVisible(false);
    QTest::keyClick(&editor, Qt::Key_9, kCtrlShift);
    EXPECT_TRUE(editor.IsBookmark(9));
}

TEST_F(EditorKeys, DeleteLineDeleteToEndInsertLineAndUndoRedo) {
    editor.SetCaretXY({3, 2});
    QTest::keyClick(&editor, Qt::Key_Y, kCtrl);
    EXPECT_EQ(editor.Text(), "first line\nthird line\nfourth\n");
    EXPECT_EQ(editor.CaretY(), 2);
    editor.SetCaretXY({3, 2});
    // From column 3 of "third line" everything to the end of the line goes, leaving "th" and the
    // line break.
    QTest::keyClick(&editor, Qt::Key_Y, kCtrlShift);
    EXPECT_EQ(editor.Lines()[1], "th");
    // Ctrl+N breaks the line at the caret but leaves the caret in front of the break, unlike
    // Enter. Column 3 is the end of "th", so the new line is empty.
    QTest::keyClick(&editor, Qt::Key_N, kCtrl);
    EXPECT_EQ(editor.Text(), "first line\nth\n\nfourth\n");
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{3, 2}));
    ASSERT_TRUE(editor.CanUndo());
    QTest::keyClick(&editor, Qt::Key_Z, kCtrl);
    // Alt+Backspace is a second key for undo. Three edits were made, so three undo steps,
    // whichever key asks for them, bring back the loaded text.
    QTest::keyClick(&editor, Qt::Key_Backspace, Qt::AltModifier);
    QTest::keyClick(&editor, Qt::Key_Z, kCtrl);
    EXPECT_EQ(editor.Text(), "first line\n  second line\nthird line\nfourth\n");
    EXPECT_TRUE(editor.CanRedo());
    // One redo brings back only the first edit, the deleted line.
    QTest::keyClick(&editor, Qt::Key_Z, kCtrlShift);
    EXPECT_EQ(editor.Text(), "first line\nthird line\nfourth\n");
}

TEST_F(EditorKeys, AutoIndentTrimTrailingSpacesAndTabs) {
    editor.SetOptions(eoAutoIndent | eoTrimTrailingSpaces | eoTabsToSpaces | eoGroupUndo);
    editor.SetTabWidth(4);
    // Column 9 is right behind "second". The two typed spaces stay in front of the break, where
    // trimming removes them, while the space that was there before moves down with "line".
    editor.SetCaretXY({9, 2});
    QTest::keyClicks(&editor, "  ");
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.Lines()[1], "  second");
    EXPECT_EQ(editor.Lines()[2], "   line") << "indent of the line above, then the rest";
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{3, 3}));
    // The caret is at column 3 and the tab width is 4, so the next stop is column 5 and two spaces
    // go in. With the two of the indent and the one before "line" that makes five.
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.Lines()[2], "     line") << "tabs become spaces to the next tab stop";

    // Smart tabs go to the next word start of the line above.
    editor.SetText("LD   X0.1\n");
    editor.SetOptions(eoSmartTabs | eoTabsToSpaces);
    editor.SetCaretXY({1, 2});
    QTest::keyClicks(&editor, "OR");
    // "X0.1" starts at column 6 of the line above and the caret is at column 3 after "OR", so the
    // tab becomes three spaces.
    QTest::keyClick(&editor, Qt::Key_Tab);
    QTest::keyClicks(&editor, "X1");
    EXPECT_EQ(editor.Lines()[1], "OR   X1");
}

TEST_F(EditorKeys, EnhancedHomeGroupUndoAndReadOnly) {
    editor.SetOptions(eoEnhanceHomeKey);
    editor.SetCaretXY({8, 2});
    // With the option, Home first goes to the first character that is not blank, column 3 here,
    // and from there to column 1.
    QTest::keyClick(&editor, Qt::Key_Home);
    EXPECT_EQ(editor.CaretX(), 3);
    QTest::keyClick(&editor, Qt::Key_Home);
    EXPECT_EQ(editor.CaretX(), 1);
    editor.SetOptions(0);
    editor.SetCaretXY({8, 2});
    QTest::keyClick(&editor, Qt::Key_Home);
    EXPECT_EQ(editor.CaretX(), 1);

    // Without group undo every typed character is its own step.
    editor.SetCaretXY({1, 4});
    QTest::keyClicks(&editor, "abc");
    QTest::keyClick(&editor, Qt::Key_Z, kCtrl);
    EXPECT_EQ(editor.Lines()[3], "abfourth");
    editor.SetOptions(eoGroupUndo);
    // The typing done before the option was set stays a separate step: one undo takes away "xyz"
    // as a whole and leaves "ab".
    QTest::keyClicks(&editor, "xyz");
    QTest::keyClick(&editor, Qt::Key_Z, kCtrl);
    EXPECT_EQ(editor.Lines()[3], "abfourth");

    editor.SetReadOnly(true);
    QTest::keyClick(&editor, Qt::Key_Y, kCtrl);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.Lines()[3], "abfourth");
}

TEST_F(EditorKeys, ScrollPastEndOfLineAndKeepCaretColumn) {
    editor.SetOptions(eoScrollPastEol);
    editor.SetCaretXY({20, 4});
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{20, 4}));
    QTest::keyClicks(&editor, "x");
    EXPECT_EQ(editor.Lines()[3], "fourth" + std::string(13, ' ') + "x");
    editor.SetOptions(0);
    editor.SetCaretXY({30, 4});
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{21, 4})) << "clamped to the line";

    editor.SetText("long line here\nab\nlong line here\n");
    editor.SetOptions(eoKeepCaretX);
    editor.SetCaretXY({10, 1});
    QTest::keyClick(&editor, Qt::Key_Down);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(editor.CaretX(), 10);
    editor.SetOptions(0);
    editor.SetCaretXY({10, 1});
    QTest::keyClick(&editor, Qt::Key_Down);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(editor.CaretX(), 3);
}

TEST_F(EditorKeys, RightClickMovesTheCaretOnlyWithTheOption) {
    // One pixel to the right and half a line down puts the point inside the cell rather than on
    // its edge, where rounding could pick a neighbour.
    const QPoint place = editor.RowColumnToPixels({5, 3}) + QPoint(1, editor.LineHeight() / 2);
    editor.SetCaretXY({1, 1});
    QTest::mouseClick(editor.TextArea(), Qt::RightButton, Qt::NoModifier, place);
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{1, 1}));
    editor.SetOptions(eoRightMouseMovesCursor);
    QTest::mouseClick(editor.TextArea(), Qt::RightButton, Qt::NoModifier, place);
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{5, 3}));
    EXPECT_EQ(editor.PixelsToRowColumn(place.x(), place.y()), (TBufferCoord{5, 3}));

    int clicks = 0;
    editor.OnDblClick = [&clicks](TSynEdit&) { ++clicks; };
    QTest::mouseDClick(editor.TextArea(), Qt::LeftButton, Qt::NoModifier, place);
    EXPECT_EQ(clicks, 1);
}

TEST_F(EditorKeys, DisplayColumnsFollowTabsAndUtf8) {
    editor.SetText("\tab\xC5\x99x\n");
    editor.SetTabWidth(8);
    // The bytes are the tab at 1, "a" at 2, "b" at 3, a two-byte character at 4 and 5, and "x" at
    // 6. The tab fills cells 1 to 8, so "a" is in cell 9 and "x" in cell 12.
    EXPECT_EQ(editor.ByteToDisplayColumn(1, 2), 9);
    EXPECT_EQ(editor.ByteToDisplayColumn(1, 6), 12) << "the two bytes of one character are one cell";
    EXPECT_EQ(editor.DisplayToByteColumn(1, 12), 6);
    EXPECT_EQ(editor.DisplayToByteColumn(1, 5), 1) << "inside the tab";
    // Font sizes differ between machines, so the metrics are only checked against lower bounds.
    EXPECT_GT(editor.CharWidth(), 0);
    EXPECT_GT(editor.LineHeight(), 0);
    EXPECT_GT(editor.LinesInWindow(), 5);
}

} // namespace
