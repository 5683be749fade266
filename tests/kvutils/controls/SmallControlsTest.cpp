// The controls that add one event or one piece of behaviour to their Qt widget.
#include "kvutils/controls/TEditWithFocusEvent.h"
#include "kvutils/controls/TKvManualSplitter.h"
#include "kvutils/controls/TKvPanelCatchNotify.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"
#include "kvutils/controls/TKvShellTreeView.h"
#include "kvutils/controls/TxPageControl.h"
#include "kvutils/controls/TxStringGrid.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPainter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TEditWithFocusEvent, ReportsFocusAfterHandlingIt) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new TEditWithFocusEvent(&window);
    auto* second = new TEditWithFocusEvent(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    std::vector<std::string> events;
    // The handlers are in place before the window is shown, so a focus that activation itself
    // hands out is recorded too. Setting the focus on a box that already has it sends no second
    // event, so "first in" comes once either way.
    first->OnGetFocus = [&](QObject* sender) {
        EXPECT_TRUE(static_cast<QWidget*>(sender)->hasFocus()) << "after the box took the focus";
        events.push_back("first in");
    };
    first->OnLooseFocus = [&](QObject*) { events.push_back("first out"); };
    window.show();
    window.activateWindow();
    // Keyboard focus exists only in the active window, so being exposed would not be enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    // Tab leaves the first box for the second, in order of creation. The second has no handlers,
    // so its gain of focus adds nothing to the list.
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(events, (std::vector<std::string>{"first in", "first out"}));
}

TEST(TKvManualSplitter, ForwardedMouseDragsTheBar) {
    TKvManualSplitter splitter(Qt::Horizontal);
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    splitter.resize(300, 100);
    splitter.setSizes({100, 196});
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    // Read back instead of taken as 100, because the splitter fits the requested sizes to its real
    // width and the width of its bar.
    const int before = splitter.sizes().at(0);
    // Press, move and release must come in this order. From x 0 to x 40 the bar travels 40 pixels,
    // and the first pane has grown by these 40 after the release.
    splitter.ManualMouseDown(Qt::LeftButton, {}, 0, 0);
    splitter.ManualMouseMove({}, 40, 0);
    EXPECT_EQ(splitter.sizes().at(0), before) << "the neighbours change when the button is released";
    splitter.ManualMouseUp(Qt::LeftButton, {}, 40, 0);
    EXPECT_EQ(splitter.sizes().at(0), before + 40);
}

TEST(TxPageControl, TabOnPosition) {
    TxPageControl pages;
    pages.addTab(new QWidget, "First");
    pages.addTab(new QWidget, "Second");
    pages.resize(300, 200);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    // tabRect is relative to the tab bar and GetTabOnPosition takes points of the page control, so
    // the bar's position is added.
    const QRect second = pages.tabBar()->tabRect(1).translated(pages.tabBar()->pos());
    EXPECT_EQ(pages.GetTabOnPosition(second.center().x(), second.center().y()), 1);
    // The point lies near the lower right corner of the 300 x 200 control, on the page and not on
    // a tab.
    EXPECT_EQ(pages.GetTabOnPosition(290, 190), -1);
}

TEST(TxStringGrid, CanEditModifyDecidesWhetherTheEditorOpens) {
    TxStringGrid grid;
    grid.setRowCount(2);
    grid.setColumnCount(2);
    grid.setItem(0, 0, new QTableWidgetItem("cell"));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    int asked = 0;
    bool allow = false;
    // The flag arrives as true, so a handler that leaves it alone permits editing. The variable
    // allow is captured by reference: changing it later turns the veto into consent without a new
    // handler.
    grid.OnCanEditModify = [&](QObject*, bool& allowed) {
        ++asked;
        EXPECT_TRUE(allowed);
        allowed = allow;
    };
    grid.setCurrentCell(0, 0);
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    EXPECT_EQ(asked, 1);
    // The default delegate edits text in a QLineEdit that is a descendant of the grid, so finding
    // none means that no editor opened.
    EXPECT_EQ(grid.findChild<QLineEdit*>(), nullptr) << "vetoed";
    allow = true;
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    EXPECT_EQ(asked, 2);
    EXPECT_NE(grid.findChild<QLineEdit*>(), nullptr);
}

TEST(TKvPanelWithCanvas, WhatIsDrawnOnTheCanvasShows) {
    TKvPanelWithCanvas panel;
    panel.resize(80, 40);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    {
        // The inner block ends the painter before the panel is painted. A paint device should have
        // no painter left active on it when it is drawn elsewhere.
        QPainter painter(&panel.Canvas());
        painter.fillRect(QRect(10, 10, 20, 10), Qt::red);
    }
    panel.update();
    const QImage shown = panel.grab().toImage();
    // The filled area covers x 10 to 29 and y 10 to 19: (15, 15) lies within it, (50, 30) outside.
    EXPECT_EQ(shown.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(50, 30), QColor(Qt::red));
}

TEST(TKvPanelCatchNotify, HandsChildNotificationsOnAfterTheChildHandledThem) {
    TKvPanelCatchNotify panel;
    auto* tree = new QTreeWidget(&panel);
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(tree);
    auto* parent = new QTreeWidgetItem(tree, {"parent"});
    new QTreeWidgetItem(parent, {"child"});
    new QTreeWidgetItem(tree, {"second"});
    std::vector<TKvNotifyMessage> heard;
    panel.OnNotifyMessage = [&](TKvNotifyMessage& msg) {
        // Data is compared with a row for this kind alone. At this moment the tree must already
        // answer with the new item, which shows that the panel's handler runs after the child's
        // own handling.
        if (msg.Kind == TKvNotifyKind::CurrentChanged) {
            EXPECT_EQ(tree->currentIndex().row(), msg.Data) << "the child has its new current item";
        }
        heard.push_back(msg);
    };
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    heard.clear(); // what showing the tree itself reported
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    tree->expandItem(parent);
    // ASSERT, because the checks below index both entries. The click on the second top-level item
    // gives CurrentChanged with row 1, the expansion gives ItemExpanded.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].Child, tree);
    EXPECT_EQ(heard[0].Kind, TKvNotifyKind::CurrentChanged);
    EXPECT_EQ(heard[0].Data, 1);
    EXPECT_EQ(heard[1].Kind, TKvNotifyKind::ItemExpanded);
}

TEST(TKvShellTreeView, ShowsFoldersOnlyAndSelectsOne) {
    // Declared before the tree and so destroyed after it: the folder is removed from disk when the
    // tree no longer shows it.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("src/lib"));
    QFile file(root.path() + "/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TKvShellTreeView tree;
    tree.SetRoot(root.path().toStdString());
    const std::string lib = (root.path() + "/src/lib").toStdString();
    EXPECT_TRUE(tree.SetSelectedFolder(lib));
    EXPECT_EQ(tree.SelectedFolder(), lib);
    // The path exists but names a file, and only a folder can be selected.
    EXPECT_FALSE(tree.SetSelectedFolder((root.path() + "/notes.txt").toStdString()));
    QFileSystemModel* model = tree.FileSystemModel();
    const QModelIndex top = model->index(root.path());
    // QFileSystemModel reads folders in a background thread, so the rows come later and must be
    // waited for. The root holds src and notes.txt; a count of 1 means that the file was filtered
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(top) == 1; }));
    EXPECT_EQ(model->fileName(model->index(0, 0, top)), "src") << "files are not listed";
}

} // namespace
