// The 16-colour selector: layout by style, selection by mouse and arrow keys, colours in and out.
#include "kvutils/controls/TKv16ColorSelector.h"

#include "platform/vcl/QtColors.h"

#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes over the selector's OnItemSelected slot and appends each colour it reports, so a test can
// check which colours came and how often. The handler holds the address of this object, so copying
// or moving it would leave the handler writing to the old one.
struct Picked {
    explicit Picked(TKv16ColorSelector& selector) {
        selector.OnItemSelected = [this](QObject*, TColor color) { colors.push_back(color); };
    }
    std::vector<TColor> colors;
};

TEST(TKv16ColorSelector, SizeFollowsStyleButtonSizeAndMargin) {
    TKv16ColorSelector selector;
    EXPECT_EQ(selector.size(), QSize(102, 102));
    EXPECT_EQ(selector.NumLines(), 4);
    struct Case {
        TSelectorStyle style;
        QSize size;
    };
    // A box takes 24 pixels and the next one starts 26 further on, with no gap after the last: 8
    // boxes in a row need 8 * 26 - 2 = 206 and two lines need 2 * 26 - 2 = 50.
    for (const Case& c : std::vector<Case>{{ss1x16, {16 * 26 - 2, 24}}, {ss2x8, {8 * 26 - 2, 50}}, {ss16x1, {24, 16 * 26 - 2}}}) {
        selector.SetSelectorStyle(c.style);
        EXPECT_EQ(selector.size(), c.size) << c.style;
    }
    // The style is still ss16x1 from the last case. Sixteen boxes of 10 without a margin take 160
    // and one pixel comes on top, hence 161 high and 10 + 1 = 11 wide.
    selector.SetButtonSize(10);
    selector.SetButtonMargin(0);
    EXPECT_EQ(selector.size(), QSize(11, 161));
}

TEST(TKv16ColorSelector, ClickSelectsTheBoxUnderThePointer) {
    TKv16ColorSelector selector;
    selector.SetSelectorStyle(ss2x8);
    Picked picked(selector);
    selector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
    // The first box of the second line: left 0, top 26.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(5, 26 + 5));
    EXPECT_EQ(selector.SelectedIndex(), 8);
    EXPECT_EQ(selector.GetSelectedColor(), clSilver);
    EXPECT_EQ(picked.colors, std::vector<TColor>{clSilver});
    // The margin between boxes and the two-pixel rim of a box hit nothing.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(24, 5));
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(selector.SelectedIndex(), 8);

    // The selected box shows sunken (black top-left edge) around its own colour.
    const QImage shown = selector.grab().toImage();
    const QRect box = selector.BoxRect(8);
    EXPECT_EQ(shown.pixelColor(box.center()), platform::ToQColor(clSilver));
    EXPECT_EQ(shown.pixelColor(box.topLeft()), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(selector.BoxRect(9).topLeft()), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(selector.BoxRect(9).center()), platform::ToQColor(clRed));
}

TEST(TKv16ColorSelector, ArrowKeysMoveAndWrap) {
    TKv16ColorSelector selector;
    Picked picked(selector);
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // Up and Down step by the four boxes of a line in the default style. A step past an end lands
    // on the last or the first box and does not keep the column: 1 - 4 = -3 gives 15, 14 + 4 = 18
    // gives 0.
    for (const Case& c : std::vector<Case>{{1, Qt::Key_Up, 15}, {5, Qt::Key_Up, 1}, {14, Qt::Key_Down, 0},
                                           {15, Qt::Key_Right, 0}, {0, Qt::Key_Left, 15}, {6, Qt::Key_Down, 10}}) {
        selector.SetSelectedColor(TKv16ColorSelector::kColors[c.from]);
        QTest::keyClick(&selector, c.key);
        EXPECT_EQ(selector.SelectedIndex(), c.to) << c.from << " key " << c.key;
    }
    EXPECT_EQ(picked.colors.size(), 6u) << "each key selects, SetSelectedColor fires nothing";
    // The loop ended on box 10, so a Left that took effect would show 9 here.
    QTest::keyClick(&selector, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(selector.SelectedIndex(), 10) << "keys with Shift, Ctrl or Alt do nothing";
}

TEST(TKv16ColorSelector, ColourOutsideTheTable) {
    TKv16ColorSelector selector;
    EXPECT_EQ(selector.SelectedIndex(), -1);
    // 0 is also the value of black, so the index of -1, not the colour, tells that nothing is
    // selected.
    EXPECT_EQ(selector.GetSelectedColor(), 0);
    selector.SetSelectedColor(clNavy);
    EXPECT_EQ(selector.SelectedIndex(), 4);
    selector.CanHaveUndefinedColor = false;
    selector.SetSelectedColor(RgbColor(1, 2, 3));
    EXPECT_EQ(selector.GetSelectedColor(), clNavy) << "kept";
    selector.CanHaveUndefinedColor = true;
    selector.SetSelectedColor(RgbColor(1, 2, 3));
    EXPECT_EQ(selector.SelectedIndex(), -1) << "cleared";
}

} // namespace
