// The list controls fire OnItemChanged once per selection change: by the user inside a TxPanel, or
// by SetTxItemIndex; a user's change outside a TxPanel fires nothing.
#include "kvutils/controls/TxComboBox.h"
#include "kvutils/controls/TxListBox.h"
#include "kvutils/controls/TxPanel.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Shows a list control with three items in a window, directly or inside a TxPanel, and counts its
// OnItemChanged calls. The window owns the panel and the control through Qt's parent links, so the
// raw control pointer is good as long as this object lives. The handler captures this, so the
// object must stay where it was built.
template <class Control> struct InPanel {
    explicit InPanel(bool inTxPanel) {
        window = std::make_unique<QWidget>();
        QWidget* parent = window.get();
        if (inTxPanel)
            parent = new TxPanel(window.get());
        auto* layout = new QVBoxLayout(window.get());
        if (parent != window.get())
            layout->addWidget(parent);
        control = new Control(parent);
        // A widget can hold one layout. Without a panel the parent is the window, which already
        // has its layout, so that one is used again.
        auto* inner = parent != window.get() ? new QVBoxLayout(parent) : layout;
        inner->addWidget(control);
        for (const char* text : {"alpha", "beta", "gamma"})
            control->addItem(text);
        // Assigned after the items are in, so that filling counts for nothing: a QComboBox makes
        // its first item the current one as it is added.
        control->OnItemChanged = [this](QObject* sender) {
            EXPECT_EQ(sender, control);
            ++fired;
        };
        window->resize(200, 160);
        window->show();
        // EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<QWidget> window;
    Control* control;
    int fired = 0;
};

TEST(TxListBox, SetTxItemIndexFiresOnceAndSelectsOnlyWhenTheIndexChanges) {
    InPanel<TxListBox> box(true);
    box.control->setCurrentRow(1);
    // Made after setCurrentRow, so the count starts at 0 with row 1 already current.
    QSignalSpy selects(box.control, &QListWidget::currentRowChanged);
    box.control->SetTxItemIndex(1);
    EXPECT_EQ(box.fired, 1);
    EXPECT_EQ(selects.count(), 0) << "no select for the current index";
    box.control->SetTxItemIndex(2);
    EXPECT_EQ(box.fired, 2) << "once, though the box lies in a TxPanel";
    EXPECT_EQ(selects.count(), 1);
    EXPECT_EQ(box.control->currentRow(), 2);
}

TEST(TxListBox, UsersSelectionFiresOnlyInsideATxPanel) {
    for (bool inPanel : {true, false}) {
        InPanel<TxListBox> box(inPanel);
        QListWidget* list = box.control;
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and the key to the list.
        const QRect second = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        EXPECT_EQ(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentRow(), 2);
        EXPECT_EQ(box.fired, inPanel ? 2 : 0) << (inPanel ? "in a TxPanel" : "outside");
        list->setCurrentRow(0); // by code: the protocol leaves it to SetTxItemIndex
        EXPECT_EQ(box.fired, inPanel ? 2 : 0);
    }
}

TEST(TxListBox, PopupMenuOpensBesideTheSelectedItem) {
    InPanel<TxListBox> box(false);
    box.control->setCurrentItem(nullptr);
    EXPECT_EQ(box.control->PopupMenuPoint(), QPoint(1, 1));
    box.control->setCurrentRow(1);
    const QRect item = box.control->visualItemRect(box.control->item(1));
    const QPoint at = box.control->viewport()->mapTo(box.control, QPoint(0, item.top() + item.height() / 2));
    const QPoint point = box.control->PopupMenuPoint();
    EXPECT_EQ(point.y(), at.y());
    // The menu opens to the right of the text, at the width of the item's text plus one hyphen,
    // and at half the height of its row.
    EXPECT_EQ(point.x() - at.x(), QFontMetrics(box.control->font()).horizontalAdvance("beta-"));
}

TEST(TxComboBox, UsersChoiceInsideATxPanelAndSetTxItemIndexFireOnce) {
    for (bool inPanel : {true, false}) {
        InPanel<TxComboBox> combo(inPanel);
        combo.control->setFocus();
        QTest::keyClick(combo.control, Qt::Key_Down);
        EXPECT_EQ(combo.control->currentIndex(), 1);
        EXPECT_EQ(combo.fired, inPanel ? 1 : 0);
        // Starts after the key press, so it hears only what SetTxItemIndex(1) selects. The index
        // is 1 already: nothing is selected, yet the event fires, taking the count from 1 to 2 in
        // a panel and from 0 to 1 outside.
        QSignalSpy selects(combo.control, &QComboBox::currentIndexChanged);
        combo.control->SetTxItemIndex(1);
        EXPECT_EQ(selects.count(), 0);
        EXPECT_EQ(combo.fired, inPanel ? 2 : 1);
    }
}

} // namespace
