// The tree view with highlighted nodes: flags by node, the record of absolute indexes, and what
// each paint draws over the tree.
#include "kvutils/controls/TKvTreeView.h"

#include "platform/vcl/QtColors.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A shown tree of 41 nodes whose absolute indexes count in display order, children right after
// their parent: root 0, its children 1 to 3, leaves 4 to 40. The tree owns the items. PixelsOf
// looks at the image of the last Paint, so a test calls Paint after each change it wants to see.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        // 0 root, 1..3 its children, 4..40 top-level leaves.
        root = new QTreeWidgetItem(&tree, {"root"});
        for (int i = 1; i <= 3; ++i)
            new QTreeWidgetItem(root, {QString("child %1").arg(i)});
        for (int i = 4; i <= 40; ++i)
            new QTreeWidgetItem(&tree, {QString("leaf %1").arg(i)});
        root->setExpanded(true);
        // Much too low for all 41 rows, so that there is something to scroll.
        tree.resize(200, 150);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    void Paint() {
        tree.viewport()->repaint();
        shown = tree.viewport()->grab().toImage();
    }
    // Pixels of a colour in the node's row.
    int PixelsOf(QTreeWidgetItem* node, const QColor& color) const {
        // Cut to the image, since pixels outside it cannot be read. A row that is scrolled out of
        // view counts 0.
        const QRect row = tree.visualItemRect(node).intersected(shown.rect());
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                count += shown.pixelColor(x, y) == color;
        return count;
    }

    TKvTreeView tree;
    QTreeWidgetItem* root = nullptr;
    QImage shown;
};

TEST_F(Tree, FlagsAndTheRecordOfAbsoluteIndexes) {
    EXPECT_EQ(tree.NodeCount(), 41);
    QTreeWidgetItem* child2 = root->child(1);
    EXPECT_EQ(tree.AbsoluteIndex(child2), 2);
    EXPECT_EQ(tree.NodeAt(2), child2);
    // The flags come as colour, then bold: this node is coloured and not bold, the next one is the
    // opposite.
    tree.AddHighlightedItem(child2, true, false);
    tree.AddHighlightedItem(tree.NodeAt(5), false, true);
    EXPECT_TRUE(tree.GetColored(child2));
    EXPECT_FALSE(tree.GetBold(child2));
    EXPECT_TRUE(tree.GetBold(tree.NodeAt(5)));
    ASSERT_EQ(tree.KvNodeIxForKvTreeViewCollection().GetCount(), 2);
    EXPECT_EQ(tree.KvNodeIxForKvTreeViewCollection()[0], 2);
    EXPECT_FALSE(tree.GetBold(nullptr));

    // Adds the flags that are true and leaves the others: bold comes on and the colour stays,
    // though false is passed for it. ResetNodeFlags below takes away in the same manner.
    tree.SetNodeFlags(child2, false, true);
    EXPECT_TRUE(tree.GetBold(child2) && tree.GetColored(child2));
    tree.ResetNodeFlags(child2, true, false);
    EXPECT_TRUE(tree.GetBold(child2) && !tree.GetColored(child2));
    // Goes over the recorded nodes and takes the bold flag from both.
    tree.ClearHighlightedFlags(false, true);
    EXPECT_FALSE(tree.GetBold(child2) || tree.GetBold(tree.NodeAt(5)));
    tree.SetNodeFlags(child2, true, true);
    tree.ClearNodeIxCollection();
    EXPECT_FALSE(tree.GetBold(child2) || tree.GetColored(child2));
    EXPECT_EQ(tree.KvNodeIxForKvTreeViewCollection().GetCount(), 0);
    // A size of 0 is raised to 1, the smallest size kept.
    tree.SetNodeIxCollectionSize(0);
    EXPECT_EQ(tree.NodeIxCollectionSize(), 1);
}

TEST_F(Tree, ColouredNodesShowInTheHighlightColourOnlyWhenItIsUsed) {
    const QColor red = platform::ToQColor(clRed);
    QTreeWidgetItem* child1 = root->child(0);
    QTreeWidgetItem* child3 = root->child(2);
    tree.AddHighlightedItem(child1, true, false);
    tree.AddHighlightedItem(child3, false, true);
    Paint();
    EXPECT_EQ(tree.LastOverdrawnNodes(), std::vector<QTreeWidgetItem*>{child3}) << "colour off: only the bold one";
    EXPECT_EQ(PixelsOf(child1, red), 0);

    tree.SetUseHighlightColor(true);
    Paint();
    EXPECT_EQ(tree.LastOverdrawnNodes(), (std::vector<QTreeWidgetItem*>{child1, child3}));
    // Smoothed glyph edges are mixtures with the background, so only some pixels are pure red; a
    // few are enough as proof.
    EXPECT_GT(PixelsOf(child1, red), 5) << "the text is written in red";
    EXPECT_EQ(PixelsOf(child3, red), 0);
}

TEST_F(Tree, OverdrawSkipsNodesAboveTheFirstVisibleAndStopsAtAnIndexBeyondTheNodes) {
    tree.SetUseHighlightColor(true);
    tree.AddHighlightedItem(root->child(0), true, true); // 1
    tree.scrollToItem(tree.NodeAt(20), QAbstractItemView::PositionAtTop);
    Paint();
    // The checks that follow rest on this: twenty rows lie below node 20, enough for it to scroll
    // to the very top.
    ASSERT_EQ(tree.itemAt(0, 0), tree.NodeAt(20));
    EXPECT_TRUE(tree.LastOverdrawnNodes().empty()) << "node 1 lies above the first visible node";

    tree.AddHighlightedItem(tree.NodeAt(21), true, false);
    Paint();
    EXPECT_EQ(tree.LastOverdrawnNodes(), std::vector<QTreeWidgetItem*>{tree.NodeAt(21)});

    // A recorded index left over after nodes went away ends the overdraw there.
    QTreeWidgetItem* last = tree.NodeAt(40);
    // The record now holds 1, 21 and 40, and 22 follows. With node 40 deleted the indexes end at
    // 39, so the paint skips 1, draws 21 and stops at 40. Node 22 is visible but is not reached,
    // because the record is walked in the order of adding.
    tree.AddHighlightedItem(last, true, false);
    delete last;
    tree.AddHighlightedItem(tree.NodeAt(22), true, false);
    Paint();
    EXPECT_EQ(tree.LastOverdrawnNodes(), std::vector<QTreeWidgetItem*>{tree.NodeAt(21)});
}

} // namespace
