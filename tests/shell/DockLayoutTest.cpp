// The main window's panes over the headless layout: visibility, remembered sizes, maximising, high
// and low panes, the left pane as page control or panel, and applying a window's placement item.
#include "shell/KvHeadlessDockLayout.h"

#include <gtest/gtest.h>

namespace {

// The client area of 900 by 600 gives the numbers used below: a pane shown for the first time
// takes a third, 300 across or 200 down. Tests fill panes through Docked and then switch, hide or
// resize them.
class DockLayout : public ::testing::Test {
protected:
    KvHeadlessDockLayout layout{900, 600};

    // Visible is set before docking, so the window arrives as a shown one and its pane opens with
    // it. The empty section name keeps it out of any desktop file.
    KvHeadlessDockWindow& Docked(const char* caption, KvMainSite site) {
        KvHeadlessDockWindow& w = layout.AddWindow(caption, "");
        w.Values.Visible = true;
        layout.DoDockWindow(w, site, KvDockAlign::Bottom);
        return w;
    }
};

TEST_F(DockLayout, FirstShownAtAThirdThenAtItsFormerSize) {
    Docked("Project", KvMainSite::LeftPageCtrl);
    Docked("Messages", KvMainSite::Bottom);
    EXPECT_EQ(layout.PaneSize(KvPane::Left), 300);
    EXPECT_EQ(layout.PaneSize(KvPane::Bottom), 200); // a third of the client height
    layout.SetPaneSize(KvPane::Left, 170);
    layout.SetPaneVisible(KvPane::Left, false);
    // A hidden pane reports 0 while its 170 is kept aside. Hiding it a second time must not store
    // that 0 as the size to return to.
    EXPECT_EQ(layout.PaneSize(KvPane::Left), 0);
    EXPECT_FALSE(layout.GetSplitterVisible(KvPane::Left));
    // Hidden twice: the size stays remembered.
    layout.ShowDockedWindow(KvMainSite::LeftPageCtrl, false, nullptr);
    layout.SetPaneVisible(KvPane::Left, true);
    EXPECT_EQ(layout.PaneSize(KvPane::Left), 170);
    EXPECT_TRUE(layout.GetSplitterVisible(KvPane::Left));
}

TEST_F(DockLayout, AnEmptyPaneIsNotShown) {
    // The pane holds no window at all here; below it holds one that is hidden. Neither is enough
    // to show it.
    layout.SetPaneVisible(KvPane::Right, true);
    EXPECT_EQ(layout.PaneSize(KvPane::Right), 0);
    KvHeadlessDockWindow& hidden = layout.AddWindow("Watch", "");
    layout.DoDockWindow(hidden, KvMainSite::Right, KvDockAlign::Bottom);
    hidden.HideWindow();
    // Starts from a closed pane, so the check afterwards tells whether the request to show it was
    // turned down.
    layout.SetPaneSize(KvPane::Right, 0);
    layout.SetPaneVisible(KvPane::Right, true);
    EXPECT_FALSE(layout.GetPaneVisible(KvPane::Right));
}

TEST_F(DockLayout, HidingThePaneWithTheFocusMovesItToTheCentre) {
    KvHeadlessDockWindow& tool = Docked("Project", KvMainSite::LeftPageCtrl);
    layout.SetActiveWindow(&tool);
    // No window in the central area: the pane stays.
    layout.SetPaneVisible(KvPane::Left, false);
    EXPECT_TRUE(layout.GetPaneVisible(KvPane::Left));
    KvHeadlessDockWindow& editor = Docked("main.kas", KvMainSite::Central);
    // Docking the editor may have moved the focus, so it is put back into the left pane; the
    // second attempt then meets the same condition as the first.
    layout.SetActiveWindow(&tool);
    layout.SetPaneVisible(KvPane::Left, false);
    EXPECT_FALSE(layout.GetPaneVisible(KvPane::Left));
    // The focus needs a place to go before its pane may close, and the editor is the one window in
    // the central area.
    EXPECT_EQ(layout.ActiveWindow(), &editor);
}

TEST_F(DockLayout, MaximisingAndRestoring) {
    Docked("Project", KvMainSite::LeftPageCtrl);
    Docked("Watch", KvMainSite::Right);
    Docked("Messages", KvMainSite::Bottom);
    // Hidden by hand before maximising, so it must stay hidden afterwards. Restoring brings back
    // the panes that were open at the time and no others.
    layout.SetPaneVisible(KvPane::Bottom, false);
    // An empty central area: nothing happens.
    layout.SetMaximizedCentral(true);
    EXPECT_FALSE(layout.GetMaximizedCentral());
    Docked("main.kas", KvMainSite::Central);
    layout.SetMaximizedCentral(true);
    EXPECT_TRUE(layout.GetMaximizedCentral());
    layout.SetMaximizedCentral(false);
    EXPECT_TRUE(layout.GetPaneVisible(KvPane::Left));
    EXPECT_TRUE(layout.GetPaneVisible(KvPane::Right));
    EXPECT_FALSE(layout.GetPaneVisible(KvPane::Bottom));
}

TEST_F(DockLayout, PageControlToPanelAndBackKeepsTheLeftWindows) {
    KvHeadlessDockWindow& a = Docked("Project", KvMainSite::LeftPageCtrl);
    KvHeadlessDockWindow& b = Docked("Files", KvMainSite::LeftPageCtrl);
    KvHeadlessDockWindow& c = Docked("Projects", KvMainSite::LeftPageCtrl);
    // 222 differs from the default third of 300, so a pane that was built anew with its first size
    // would be noticed.
    layout.SetPaneSize(KvPane::Left, 222);
    // Goes to the panel and back. The three windows are carried over both times, in their order
    // and with the pane's width.
    for (bool panel : {true, false}) {
        layout.SetLeftPaneIsPanel(panel);
        EXPECT_EQ(layout.LeftSite(), panel ? KvMainSite::LeftPanel : KvMainSite::LeftPageCtrl);
        const auto windows = layout.WindowsIn(layout.LeftSite());
        EXPECT_EQ(windows, (std::vector<KvHeadlessDockWindow*>{&a, &b, &c}));
        EXPECT_EQ(layout.PaneSize(KvPane::Left), 222);
    }
    layout.SetPaneVisible(KvPane::Left, false);
    // Changing the kind of a hidden pane moves its windows too but must not open it.
    layout.SetLeftPaneIsPanel(true);
    EXPECT_FALSE(layout.GetPaneVisible(KvPane::Left));
    EXPECT_EQ(layout.WindowsIn(KvMainSite::LeftPanel).size(), 3u);
}

TEST_F(DockLayout, LowAndHighKeepVisibility) {
    Docked("Watch", KvMainSite::Right);
    layout.SetPaneSize(KvPane::Right, 150);
    layout.SetPaneHigh(KvPane::Right, false);
    EXPECT_FALSE(layout.GetPaneHigh(KvPane::Right));
    EXPECT_EQ(layout.PaneSize(KvPane::Right), 150);
    layout.SetPaneVisible(KvPane::Right, false);
    // The same switch with the pane hidden: the change of height leaves it hidden, as it left it
    // visible above.
    layout.SetPaneHigh(KvPane::Right, true);
    EXPECT_FALSE(layout.GetPaneVisible(KvPane::Right));
}

TEST_F(DockLayout, AnUnknownHostLeavesTheWindowButAppliesItsFlags) {
    KvHeadlessDockWindow& w = Docked("Watch", KvMainSite::Right);
    // Starts from the window's present values, so only the fields set below differ from what it
    // has.
    KvDockPlacement item = w.Values;
    // No site has been given this id. The window can't be moved, so it stays on the right, yet the
    // three flags are still taken from the item.
    item.Host = 0xFFFFFFF0u;
    item.Visible = false;
    item.StayOnTop = true;
    item.CanDock = false;
    layout.ApplyPlacement(w, item);
    EXPECT_EQ(w.Site, KvMainSite::Right);
    EXPECT_FALSE(w.Values.Visible);
    EXPECT_TRUE(w.Values.StayOnTop);
    EXPECT_FALSE(w.Values.CanDock);
}

TEST_F(DockLayout, APageIndexAtOrPastTheCountIsIgnored) {
    KvHeadlessDockWindow& a = Docked("a", KvMainSite::Central);
    KvHeadlessDockWindow& b = Docked("b", KvMainSite::Central);
    // An item names its host by this tag, so 77 here and in item.Host is what leads ApplyPlacement
    // to the central area.
    layout.SetTag(KvMainSite::Central, 77);
    KvDockPlacement item = b.Values;
    item.Host = 77;
    item.Visible = true;
    // With two pages the valid indices are 0 and 1. Here 2 is the count itself and 5 lies beyond
    // it; both leave the order a, b.
    for (std::int32_t index : {2, 5}) {
        item.PageIndex = index;
        layout.ApplyPlacement(b, item);
        EXPECT_EQ(layout.WindowsIn(KvMainSite::Central), (std::vector<KvHeadlessDockWindow*>{&a, &b}));
    }
    // A valid index does move the page: b goes to the front and a follows.
    item.PageIndex = 0;
    layout.ApplyPlacement(b, item);
    EXPECT_EQ(layout.WindowsIn(KvMainSite::Central), (std::vector<KvHeadlessDockWindow*>{&b, &a}));
}

TEST_F(DockLayout, AWindowThatCannotDockFloatsWhateverItsHost) {
    KvHeadlessDockWindow& w = layout.AddWindow("Dialog", "");
    // The item's host 9 does match the right pane, but a window of this kind may not dock, so that
    // match is passed over and the item's bounds are used for floating.
    w.DockKind = false;
    layout.SetTag(KvMainSite::Right, 9);
    KvDockPlacement item;
    item.Host = 9;
    item.Visible = true;
    item.Left = 10;
    item.Top = 20;
    item.Width = 300;
    item.Height = 200;
    layout.ApplyPlacement(w, item);
    EXPECT_FALSE(w.Site.has_value());
    EXPECT_EQ(w.Values.Left, 10);
    EXPECT_EQ(w.Values.Width, 300);
    EXPECT_FALSE(w.Values.CanDock);
}

} // namespace
