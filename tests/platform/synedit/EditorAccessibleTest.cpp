// The control to assistive technology: UTF-16 offsets of the byte text, lines, caret and edits; and the
// changes it is told of before they are made, whose line counts must still come out right.
#include "platform/synedit/TSynEdit.h"
#include "platform/synedit/TSynEditPlugin.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

QAccessibleInterface* AccessibleOf(TSynEdit& editor) {
    return QAccessible::queryAccessibleInterface(editor.TextArea()->parentWidget());
}

TEST(EditorAccessible, OffsetsCountUtf16UnitsOfTheBytes) {
    TSynEdit editor;
    // "č" is two bytes and one unit, the face four bytes and two units.
    editor.SetText("ab\n\xC4\x8D" "d\nx\xF0\x9F\x98\x80y\n");
    QAccessibleInterface* a = AccessibleOf(editor);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->characterCount(), 3 + 3 + 5);
    editor.SetCaretXY({3, 2}); // after the two bytes of "č"
    EXPECT_EQ(t->cursorPosition(), 4);
    EXPECT_EQ(t->text(3, 5), QString::fromUtf8("\xC4\x8D" "d"));
    int from = -1, to = -1;
    EXPECT_EQ(t->textAtOffset(4, QAccessible::LineBoundary, &from, &to), QString::fromUtf8("\xC4\x8D" "d\n"));
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(3, 6));
    EXPECT_EQ(t->textAfterOffset(4, QAccessible::LineBoundary, &from, &to), QString::fromUtf8("x\xF0\x9F\x98\x80y\n"));
    EXPECT_EQ(t->textBeforeOffset(4, QAccessible::LineBoundary, &from, &to), "ab\n");
    EXPECT_EQ(t->textAtOffset(9, QAccessible::CharBoundary, &from, &to), "y");
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(9, 10));
    t->setCursorPosition(9); // before "y", after the face
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{6, 3}));
    t->setSelection(0, 1, 4);
    EXPECT_EQ(editor.SelText(), "b\n\xC4\x8D");
    t->selection(0, &from, &to);
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(1, 4));
}

TEST(EditorAccessible, EditsKeepReadOnlyAndWordsAreFoundInTheirLine) {
    TSynEdit editor;
    editor.SetText("LD X0.1 ; start\nWR Y1.0\n");
    QAccessibleInterface* a = AccessibleOf(editor);
    ASSERT_NE(a, nullptr);
    int from = -1, to = -1;
    EXPECT_EQ(a->textInterface()->textAtOffset(11, QAccessible::WordBoundary, &from, &to), "start");
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(10, 15));
    QAccessibleEditableTextInterface* e = a->editableTextInterface();
    ASSERT_NE(e, nullptr);
    e->replaceText(16, 18, "ST");
    EXPECT_EQ(editor.Text(), "LD X0.1 ; start\nST Y1.0\n");
    editor.SetReadOnly(true);
    EXPECT_TRUE(a->state().readOnly);
    e->insertText(0, "x");
    EXPECT_EQ(editor.Text(), "LD X0.1 ; start\nST Y1.0\n");
}

class LinePlugin : public TSynEditPlugin {
public:
    using TSynEditPlugin::TSynEditPlugin;
    void LinesInserted(int first, int count) override { events.push_back({first, count}); }
    void LinesDeleted(int first, int count) override { events.push_back({first, -count}); }
    std::vector<std::pair<int, int>> events;
};

// Changes are told ahead; those that add or remove lines are told again when done, including a byte
// whose removal joins a CR and an LF into one line end.
TEST(EditorAccessible, ChangesThatMoveLinesAreToldWithTheirCount) {
    TSynEdit editor;
    editor.SetText("a\rx\nb\n");
    ASSERT_EQ(editor.Lines().Count(), 3);
    LinePlugin plugin(&editor);
    editor.SetCaretXY({2, 3});
    QTest::keyClicks(&editor, "yz");
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_TRUE(plugin.events.empty()) << "typing within a line moves no line";
    editor.SetSelection({1, 2}, {2, 2});
    editor.SetSelTextPrimitive(TSynSelectionMode::smNormal, "");
    EXPECT_EQ(editor.Text(), "a\r\nby\n");
    EXPECT_EQ(editor.Lines().Count(), 2);
    ASSERT_EQ(plugin.events.size(), 1u);
    EXPECT_EQ(plugin.events[0], std::make_pair(2, -1));
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.Text(), "a\rx\nby\n");
    ASSERT_EQ(plugin.events.size(), 2u);
    EXPECT_EQ(plugin.events[1], std::make_pair(2, 1));
}

// A replacement removes the old lines and inserts the new ones, two steps in one call, and its undo
// takes both back: each step is told with its own line count. So is an edit made by the accessible
// interface, which reaches the text past the control's own calls.
TEST(EditorAccessible, EachStepOfAnEditIsToldWithItsLines) {
    TSynEdit editor;
    editor.SetText("a\nb\nc\nd\n");
    LinePlugin plugin(&editor);
    editor.SetSelection({1, 2}, {1, 4});
    editor.SetSelText("x\ny\nz\n");
    EXPECT_EQ(editor.Text(), "a\nx\ny\nz\nd\n");
    using Events = std::vector<std::pair<int, int>>;
    EXPECT_EQ(plugin.events, (Events{{2, -2}, {2, 3}}));
    plugin.events.clear();
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.Text(), "a\nb\nc\nd\n");
    EXPECT_EQ(plugin.events, (Events{{2, -3}, {2, 2}}));

    plugin.events.clear();
    auto* text = AccessibleOf(editor)->editableTextInterface();
    ASSERT_NE(text, nullptr);
    text->insertText(1, "\nxy\n");
    EXPECT_EQ(editor.Text(), "a\nxy\n\nb\nc\nd\n");
    EXPECT_EQ(plugin.events, (Events{{2, 2}}));
}

} // namespace
