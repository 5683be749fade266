// Blocks as the user makes them: marking with the mouse, dragging a block and choosing in the menu
// after the drag, dragging an object with Ctrl, and the edit commands through the clipboard panel.
#include "PanelWindowFixture.h"

#include "shell/KvShellMessages.h"

#include <QAction>
#include <QMenu>

namespace {

// Form, the panel under test, works here beside Clip, a second panel window made without a file
// name. Copy and Cut fill Clip's panel and Paste reads from it, so tests can look at the clipboard
// contents directly. Cells are given as line and column from 1, while a KvPanelBlock lists left,
// top, right, bottom, both ends included.
class PanelBlocks : public PanelWindowTest {
protected:
    // The clipboard panel is there before a test makes Form, so the edit commands find it from the
    // start.
    void SetUp() override {
        PanelWindowTest::SetUp();
        Clip = std::make_unique<TKvPanelForm>(nullptr);
    }
    // Both windows are freed before the base fixture takes its surroundings down; left alone, Clip
    // would live on until the fixture's destructor.
    void TearDown() override {
        Form.reset();
        Clip.reset();
        PanelWindowTest::TearDown();
    }
    // Two pixels in from the corner, so the point falls inside the cell and not on the border with
    // its neighbour.
    QPoint At(int line, int column) const { return Form->Editor->CellPoint(line, column) + QPoint(2, 2); }
    // A press at one cell, moves over the way and a release at the other (cells as line, column).
    void Drag(int fromLine, int fromColumn, int toLine, int toColumn, Qt::KeyboardModifiers held = {},
              Qt::KeyboardModifiers atRelease = {}) {
        QWidget* view = Form->Editor->viewport();
        // The press and the release take their own modifiers, so a test can let Ctrl go before the
        // button.
        QTest::mousePress(view, Qt::LeftButton, held, At(fromLine, fromColumn));
        // A stop halfway makes the drag pass over cells between its ends: from (3, 6) to (5, 2) it
        // goes through (4, 4).
        QTest::mouseMove(view, At((fromLine + toLine) / 2, (fromColumn + toColumn) / 2));
        QTest::mouseMove(view, At(toLine, toColumn));
        QTest::mouseRelease(view, Qt::LeftButton, atRelease, At(toLine, toColumn));
        QApplication::processEvents();
    }
    // Letters a, b, c … over the block's cells, row by row, in the pattern colours.
    void Fill(const KvPanelBlock& b) {
        // The letters run on from row to row: a block three wide and two high gets "abc" above
        // "def".
        char c = 'a';
        for (int line = b.Top; line <= b.Bottom; ++line)
            for (int column = b.Left; column <= b.Right; ++column)
                Form->Panel().SetCell(line, column, static_cast<std::uint8_t>(c++), 0x00FFFF, 0x800000);
    }
    // Lines and its strings count from 0, so Row(8, 2, 3) reads Lines[7] from index 1. Near the
    // right edge substr gives back fewer characters than asked.
    std::string Row(int line, int column, int width) const {
        return Form->Panel().Lines[static_cast<std::size_t>(line - 1)].substr(static_cast<std::size_t>(column - 1),
                                                                               static_cast<std::size_t>(width));
    }
    // Looks by object name, which stays the same when Localize changes the item's text. Gives null
    // when there is no such item, and the callers use the result unchecked.
    QAction* FindAfterDragItem(const char* name) const {
        for (QAction* a : Form->WhatAfterPopupMenu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }

    std::unique_ptr<TKvPanelForm> Clip;
};

} // namespace

TEST_F(PanelBlocks, APressAndReleaseOnOneCellMarksNothingADragMarksTheBlock) {
    ASSERT_TRUE(MakeForm());
    QWidget* view = Form->Editor->viewport();
    QTest::mouseClick(view, Qt::LeftButton, {}, At(4, 4));
    EXPECT_FALSE(Form->HasBlock());
    Drag(3, 6, 5, 2);
    EXPECT_TRUE(Form->HasBlock());
    EXPECT_EQ(Form->Block, (KvPanelBlock{2, 3, 6, 5})) << "the corners in any order";
    EXPECT_FALSE(Form->GetDragMode());
    // Painted in the highlight colours.
    const QImage image = view->grab().toImage();
    const QColor highlight = Form->Editor->palette().color(QPalette::Highlight);
    // Column 3 lies within the marked columns 2 to 6 and column 8 outside them; the cells are
    // blank, so the pixel shows the background.
    EXPECT_EQ(image.pixelColor(At(4, 3)), highlight);
    EXPECT_NE(image.pixelColor(At(4, 8)), highlight);
    // Esc, or a press outside it, ends the marking.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Form->HasBlock());
    Form->Perform(cmdmsg::SelectAll, 0, 0);
    // The whole panel: 130 columns by 65 lines.
    EXPECT_EQ(Form->Block, (KvPanelBlock{1, 1, 130, 65}));
    QTest::mouseClick(view, Qt::LeftButton, {}, At(4, 4));
    // Had either click ended the marking, nothing would bring it back, since a plain click marks
    // no block.
    QTest::mouseClick(view, Qt::LeftButton, {}, At(4, 4));
    EXPECT_TRUE(Form->HasBlock()) << "a press inside the block keeps it for a drag";
}

TEST_F(PanelBlocks, ADraggedBlockIsCopiedOrMovedAsChosenInTheMenu) {
    ASSERT_TRUE(MakeForm());
    windowstest::UseLanguage(LANG_ID_CZECH);
    Form->Localize();
    ASSERT_EQ(FindAfterDragItem("WhatAfter_Copy")->text(), "Zkopírovat");
    ASSERT_EQ(FindAfterDragItem("WhatAfter_Move")->text(), "Přesunout");
    const KvPanelBlock source{5, 5, 7, 6};
    Fill(source);
    Form->Block = source;
    AddObject("CNT", 6, 6, 6);
    Drag(5, 5, 8, 2);
    ASSERT_TRUE(Form->WhatAfterPopupMenu->isVisible()) << "the menu after the drag";
    EXPECT_EQ(Form->BlockTarget, (KvPanelBlock{2, 8, 4, 9}));
    FindAfterDragItem("WhatAfter_Copy")->trigger();
    // Triggering the action from code does not close the popup. Left open, it would make the
    // visibility check after the next drag pass without proof.
    Form->WhatAfterPopupMenu->hide();
    EXPECT_EQ(Row(5, 5, 3), "abc") << "the block stays";
    EXPECT_EQ(Row(8, 2, 3), "abc");
    EXPECT_EQ(Row(9, 2, 3), "def");
    EXPECT_EQ(Form->Block, (KvPanelBlock{2, 8, 4, 9})) << "marked at the copy";
    ASSERT_EQ(Form->Panel().Objects.GetCount(), 2) << "the object copied with it";
    EXPECT_NE(Form->ObjectAt(9, 3), nullptr);
    EXPECT_TRUE(Form->Document().IsModified());

    // Moving it back leaves spaces in the pattern colours where it was.
    PatternForeColor = 0x00FF00;
    // Colours other than those Fill used, so the cells left behind can be told from cells that
    // merely lost their letters.
    PatternBackColor = 0x000080;
    // The block now marked is the copy, so this drag takes that one: four lines down and 18
    // columns right, its object going from (9, 3) to (13, 21).
    Drag(8, 2, 12, 20);
    ASSERT_TRUE(Form->WhatAfterPopupMenu->isVisible());
    FindAfterDragItem("WhatAfter_Move")->trigger();
    Form->WhatAfterPopupMenu->hide();
    EXPECT_EQ(Row(12, 20, 3), "abc");
    EXPECT_EQ(Row(8, 2, 3), "   ");
    std::uint8_t c = 0;
    std::uint32_t fg = 0, bg = 0;
    Form->Panel().GetCell(9, 3, c, fg, bg);
    EXPECT_EQ(fg, 0x00FF00u);
    EXPECT_EQ(bg, 0x000080u);
    EXPECT_EQ(Form->ObjectAt(9, 3), nullptr) << "the object moved with it";
    EXPECT_NE(Form->ObjectAt(13, 21), nullptr);
    // The first object at (6, 6) and the moved copy; a move adds none.
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 2);
}

TEST_F(PanelBlocks, ABlockDraggedAgainstTheLeftEdgeTakesItsRightmostColumns) {
    ASSERT_TRUE(MakeForm());
    const KvPanelBlock source{3, 2, 12, 2};
    Fill(source);
    Form->Block = source;
    // Five columns to the left would put columns 3 to 12 at -2 to 7. The three before column 1 are
    // dropped with their letters a, b and c, which leaves d to j in columns 1 to 7.
    Drag(2, 8, 2, 3);
    EXPECT_EQ(Form->BlockTarget, (KvPanelBlock{1, 2, 7, 2}));
    FindAfterDragItem("WhatAfter_Copy")->trigger();
    Form->WhatAfterPopupMenu->hide();
    EXPECT_EQ(Row(2, 1, 7), "defghij");
}

TEST_F(PanelBlocks, AnObjectDraggedWithCtrlLandsWhereTheButtonIsReleasedWithCtrlHeld) {
    ASSERT_TRUE(MakeForm());
    TKvPanelObject* o = AddObject("CNT", 3, 4, 7);
    Drag(3, 4, 10, 20, Qt::ControlModifier, Qt::ControlModifier);
    // Rect counts from 0 and its Right is one past the last column: columns 4 to 7 are Left 3,
    // Right 7, and at column 20 they become 19 and 23.
    EXPECT_EQ(o->Rect.Left, 19);
    EXPECT_EQ(o->Rect.Top, 9);
    EXPECT_EQ(o->Rect.Right, 23) << "the same width";
    EXPECT_TRUE(Form->Document().IsModified());
    EXPECT_FALSE(Form->HasBlock());
    // Ctrl let go first: back at the pressed cell.
    Form->Document().SetModified(false);
    Drag(10, 20, 15, 30, Qt::ControlModifier, Qt::NoModifier);
    EXPECT_EQ(o->Rect.Left, 19);
    EXPECT_EQ(o->Rect.Top, 9);
}

TEST_F(PanelBlocks, CutCopyPasteAndDeleteGoThroughTheClipboardPanel) {
    ASSERT_TRUE(MakeForm());
    Fill({1, 1, 4, 2});
    AddObject("CNT", 2, 2, 3);
    Form->Block = {1, 1, 4, 2};
    Form->Perform(cmdmsg::Copy, 0, 0);
    // Clip's panel takes the size of what was copied, not the usual 130 by 65.
    EXPECT_EQ(Clip->Panel().LineWidth, 4) << "the clipboard panel is exactly the block";
    EXPECT_EQ(Clip->Panel().Lines.size(), 2u);
    EXPECT_EQ(Clip->Panel().Objects.GetCount(), 1);
    // The clipboard's copy of an object stays out of the communication registry, so it is never
    // read from the controller.
    EXPECT_FALSE(Clip->Panel().Objects[0]->IsRegistered());

    // Pasted at column 128 only three columns land.
    CaretAt(20, 128);
    Form->Perform(cmdmsg::Paste, 0, 0);
    EXPECT_EQ(Row(20, 128, 3), "abc");
    EXPECT_EQ(Form->Panel().Lines[19].size(), 130u);
    // The block marked after pasting is cut to the panel as well: four columns from 128 would end
    // at 131, so it stops at 130.
    EXPECT_EQ(Form->Block, (KvPanelBlock{128, 20, 130, 21}));
    EXPECT_TRUE(Form->Document().IsModified());
    // The object sat one line and one column into the block, so it lands at 21 and 129, and its
    // two columns just fit.
    TKvPanelObject* pasted = Form->ObjectAt(21, 129);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Expression, "CNT");
    EXPECT_NE(pasted, Clip->Panel().Objects[0]) << "a copy of the clipboard's";

    // Cut takes it away, the background only when so chosen.
    Form->SetBlockSelectMode(BlockSelectBackground);
    // Pasting moved the marking to the pasted cells, so the source is marked again.
    Form->Block = {1, 1, 4, 2};
    Form->Perform(cmdmsg::Cut, 0, 0);
    EXPECT_FALSE(Form->HasBlock());
    EXPECT_EQ(Row(1, 1, 4), "    ");
    EXPECT_NE(Form->ObjectAt(2, 2), nullptr) << "objects stay with the background mode";
    Form->SetBlockSelectMode(BlockSelectAll);
    // Marked anew because Cut ended the marking.
    Form->Block = {1, 1, 4, 2};
    Form->Perform(cmdmsg::Delete, 0, 0);
    EXPECT_EQ(Form->ObjectAt(2, 2), nullptr);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 1);
}

TEST_F(PanelBlocks, AReadOnlyPanelGetsNoMenuAfterADragButCutAndPasteStillChangeIt) {
    ASSERT_TRUE(MakeForm());
    Fill({1, 1, 3, 1});
    Form->Document().SetReadOnlyFlag(true);
    Form->Block = {1, 1, 3, 1};
    // Starts inside the marked block, which would bring up the menu on a panel that can be
    // changed.
    Drag(1, 1, 5, 5);
    EXPECT_FALSE(Form->WhatAfterPopupMenu->isVisible());
    EXPECT_EQ(Row(5, 5, 3), "   ");
    EXPECT_FALSE(Form->GetDragMode());
    // Works on the block set before the drag, which the refused drag has left marked.
    Form->Perform(cmdmsg::Cut, 0, 0);
    EXPECT_EQ(Row(1, 1, 3), "   ");
    CaretAt(7, 7);
    Form->Perform(cmdmsg::Paste, 0, 0);
    EXPECT_EQ(Row(7, 7, 3), "abc");
}
