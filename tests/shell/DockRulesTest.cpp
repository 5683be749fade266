// The drag's rules as functions: zones, what a drop makes, the hosts' undock rules and captions,
// window numbers and the stacking of stay-on-top windows.
#include "shell/KvDockRules.h"
#include "shell/KvStayOnTop.h"
#include "shell/KvWindowNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A point in the client area with the zone it should fall in and the outline to be drawn. Outlines
// are given as left, top, right, bottom, not as width and height.
struct ZoneCase {
    std::int32_t x, y;
    KvDockAlign align;
    KvDockRect outline;
};

// A 100 x 50 client: fifths of 20 and 10.
TEST(DockZones, FiveZonesAtTheirEdges) {
    // In the corners the side zones win: (19,49) lies in the bottom fifth too but counts as Left,
    // and (99,49) as Right. An edge zone outlines half the client area. The middle one outlines
    // what the fifths leave, from 20 to 80 across and 10 to 40 down.
    const ZoneCase cases[] = {
        {0, 0, KvDockAlign::Left, {0, 0, 50, 50}},        // left and top edges are in
        {19, 49, KvDockAlign::Left, {0, 0, 50, 50}},
        {20, 0, KvDockAlign::Top, {0, 0, 100, 25}},
        {79, 9, KvDockAlign::Top, {0, 0, 100, 25}},
        {80, 25, KvDockAlign::Right, {50, 0, 100, 50}},   // the left zone's right edge is out
        {99, 49, KvDockAlign::Right, {50, 0, 100, 50}},
        {20, 40, KvDockAlign::Bottom, {0, 25, 100, 50}},
        {50, 10, KvDockAlign::Client, {20, 10, 80, 40}},
        {79, 39, KvDockAlign::Client, {20, 10, 80, 40}},
    };
    for (const ZoneCase& c : cases) {
        // Filled with values no case expects, so an outline that was not written is noticed.
        KvDockRect outline{-1, -1, -1, -1};
        EXPECT_EQ(ComputeDockingRect(100, 50, c.x, c.y, outline), c.align) << c.x << "," << c.y;
        EXPECT_EQ(outline, c.outline) << c.x << "," << c.y;
    }
    // Right and bottom edges are outside the client area: no zone, the outline as it was.
    for (auto [x, y] : {std::pair{100, 10}, std::pair{50, 50}, std::pair{-1, 10}}) {
        KvDockRect outline{1, 2, 3, 4};
        EXPECT_EQ(ComputeDockingRect(100, 50, x, y, outline), KvDockAlign::None);
        EXPECT_EQ(outline, (KvDockRect{1, 2, 3, 4}));
    }
}

TEST(DockZones, OddSizesHalveTowardZero) {
    KvDockRect outline;
    // x = 100 is the last column inside a width of 101. Half of 101 gives 50, so the right outline
    // runs from 50 to 101 and is one wider than the left half would be.
    EXPECT_EQ(ComputeDockingRect(101, 51, 100, 30, outline), KvDockAlign::Right);
    EXPECT_EQ(outline, (KvDockRect{50, 0, 101, 51}));
}

TEST(DockDrops, WhatADropMakes) {
    // Rows that leave out the last fields of the query rely on their defaults, which permit the
    // drop. The refused rows change one of them at a time, except the last, which is refused for
    // its place.
    struct Case {
        KvDropQuery query;
        KvDropResult result;
    };
    // For a floating target the zone decides: the middle makes tabs, an edge or no zone makes a
    // conjoined host. A page control adds a tab even when the zone is Left.
    const Case cases[] = {
        {{KvTargetPlace::Floating, KvDockAlign::Client}, KvDropResult::TabHost},
        {{KvTargetPlace::Floating, KvDockAlign::Left}, KvDropResult::ConjoinHost},
        {{KvTargetPlace::Floating, KvDockAlign::Bottom}, KvDropResult::ConjoinHost},
        {{KvTargetPlace::Floating, KvDockAlign::None}, KvDropResult::ConjoinHost},
        {{KvTargetPlace::PageControl, KvDockAlign::Left}, KvDropResult::AddTab},
        {{KvTargetPlace::Panel, KvDockAlign::Top}, KvDropResult::DockInPanel},
        // Ctrl prevents docking onto another window.
        {{KvTargetPlace::Floating, KvDockAlign::Client, true}, KvDropResult::Refused},
        {{KvTargetPlace::PageControl, KvDockAlign::Client, true}, KvDropResult::Refused},
        {{KvTargetPlace::Floating, KvDockAlign::Client, false, false}, KvDropResult::Refused},
        {{KvTargetPlace::Floating, KvDockAlign::Client, false, true, false}, KvDropResult::Refused},
        {{KvTargetPlace::ConjoinHost, KvDockAlign::Client}, KvDropResult::Refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideDrop(c.query), c.result) << static_cast<int>(c.query.Place) << " " << static_cast<int>(c.query.Zone);
}

TEST(DockDrops, PageControlsNeverTakeADragPanelsDo) {
    // The second argument is true here and still doesn't help a page control. For the right panel
    // below the same argument decides the outcome.
    for (KvMainSite site : {KvMainSite::Central, KvMainSite::LeftPageCtrl, KvMainSite::Bottom})
        EXPECT_FALSE(SiteAcceptsDrag(site, true));
    EXPECT_TRUE(SiteAcceptsDrag(KvMainSite::LeftPanel, true));
    EXPECT_TRUE(SiteAcceptsDrag(KvMainSite::Right, true));
    EXPECT_FALSE(SiteAcceptsDrag(KvMainSite::Right, false));
}

TEST(DockDrops, PanelOutlines) {
    // A panel with no width is outlined at a third of the client width, 900 / 3 = 300. The left
    // one grows rightwards from 0, the right one leftwards from 900 to 600; a panel that has a
    // width keeps its own rectangle.
    EXPECT_EQ(PanelDropOutline(KvMainSite::LeftPanel, {0, 0, 0, 400}, 900), (KvDockRect{0, 0, 300, 400}));
    EXPECT_EQ(PanelDropOutline(KvMainSite::Right, {700, 0, 900, 400}, 900), (KvDockRect{700, 0, 900, 400}));
    EXPECT_EQ(PanelDropOutline(KvMainSite::Right, {900, 0, 900, 400}, 900), (KvDockRect{600, 0, 900, 400}));
}

TEST(DockHosts, UndockRules) {
    // A tab dropped on its own host's tabs stays.
    EXPECT_FALSE(TabHostUndock(2, true, false).Allow);
    // The count includes the window that leaves. With 2 a single one would remain, so the host
    // closes; with 3 two remain and it stays. The last argument set to true keeps the host open
    // even at 2.
    const KvHostUndock out = TabHostUndock(2, false, false);
    EXPECT_TRUE(out.Allow);
    EXPECT_TRUE(out.CloseHost);
    EXPECT_FALSE(TabHostUndock(3, false, false).CloseHost);
    EXPECT_FALSE(TabHostUndock(2, false, true).CloseHost);
    EXPECT_TRUE(ConjoinHostUndock(2, false).CloseHost);
    EXPECT_FALSE(ConjoinHostUndock(3, false).CloseHost);
}

TEST(DockHosts, ConjoinCaption) {
    // A blank follows each caption, the last one too, so the result ends in a blank unless there
    // are no windows.
    EXPECT_EQ(ConjoinHostCaption({"Messages 1", "Messages 2"}), "Messages 1 Messages 2 ");
    EXPECT_EQ(ConjoinHostCaption({"Messages 2"}), "Messages 2 ");
    EXPECT_EQ(ConjoinHostCaption({}), "");
}

// Keeps the caption as a plain string, so a test sees exactly which prefix was added or taken off.
// The dockable flag stands for a window that does or does not support docking.
struct Numbered : IKvNumberedWindow {
    Numbered(std::string c, bool dock = true) : caption(std::move(c)), dockable(dock) {}
    std::string GetNumberedCaption() const override { return caption; }
    void SetNumberedCaption(const std::string& c) override { caption = c; }
    bool HasDockSupport() const override { return dockable; }
    std::string caption;
    bool dockable;
};

TEST(WindowNumbers, CaptionsAndTakingANumberOver) {
    KvWindowNumbers numbers;
    Numbered first("Messages 1"), second("*x"), plain("Watch", false);
    EXPECT_TRUE(numbers.SetWindowNumber(&first, 3, true));
    EXPECT_EQ(first.caption, "3: Messages 1");
    // Number 3 to another window: taken from the first, whose caption comes back.
    EXPECT_TRUE(numbers.SetWindowNumber(&second, 3, true));
    // A caption beginning with a star gets the bare digit, "3*x", where others get "3: " in front.
    EXPECT_EQ(second.caption, "3*x");
    EXPECT_EQ(first.caption, "Messages 1");
    EXPECT_EQ(numbers.GetNumberOfWindow(&first), 0);
    EXPECT_EQ(numbers.GetWindowWithNumber(3), &second);
    // 11 (the "no change" entry) changes nothing.
    EXPECT_FALSE(numbers.SetWindowNumber(&second, 11, true));
    EXPECT_EQ(numbers.GetNumberOfWindow(&second), 3);
    // Assigning 0 takes the number away and gives back 0. Asked again, with no number left to
    // remove, it gives -1.
    EXPECT_EQ(numbers.AssignWindowNumber(&second, 0), 0);
    EXPECT_EQ(second.caption, "*x");
    EXPECT_EQ(numbers.AssignWindowNumber(&second, 0), -1);
    // A window without docking support keeps its caption.
    EXPECT_EQ(numbers.AssignWindowNumber(&plain, 5), 5);
    EXPECT_EQ(plain.caption, "Watch");
    // Number n sets bit n - 1, so 5 shows as 1u << 4, which is 16. The number counts even though
    // the caption was left alone.
    EXPECT_EQ(numbers.GetMaskOfNumberedWindows(), 1u << 4);
    // Numbers run from 1 to 9, so 0 and 10 lie just outside and find no window.
    EXPECT_EQ(numbers.GetWindowWithNumber(0), nullptr);
    EXPECT_EQ(numbers.GetWindowWithNumber(10), nullptr);
    numbers.Forget(&plain);
    EXPECT_EQ(numbers.GetMaskOfNumberedWindows(), 0u);
}

TEST(WindowNumbers, NineTakenANewWindowGetsNone) {
    KvWindowNumbers numbers;
    std::vector<Numbered> windows;
    // The address of an element is handed to numbers, so the vector must not grow after that. Room
    // is reserved and the ten windows are built before the first call.
    windows.reserve(10);
    for (int i = 0; i < 10; ++i)
        windows.emplace_back("Editor " + std::to_string(i));
    // With -1 a window asks for a free number; the first nine get 1 to 9 in turn.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(numbers.AssignWindowNumber(&windows[i], -1), i + 1);
    EXPECT_EQ(numbers.AssignWindowNumber(&windows[9], -1), -1);
    EXPECT_EQ(windows[9].caption, "Editor 9");
    // Nine bits set, one for each of the numbers 1 to 9.
    EXPECT_EQ(numbers.GetMaskOfNumberedWindows(), 0x1FFu);
    // 12 is no valid number and gives -1, the same answer as when no number is free.
    EXPECT_EQ(numbers.AssignWindowNumber(&windows[9], 12), -1);
}

TEST(WindowNumbers, PrefixRules) {
    // The colon goes together with the blanks after it. Before a star only the digit is removed,
    // so "3* x" keeps its star. A prefix with another number, or a caption that is just the digit,
    // is left as it is.
    EXPECT_EQ(RemoveWindowNumberPrefix("3:   Messages 1", 3), "Messages 1");
    EXPECT_EQ(RemoveWindowNumberPrefix("3* x", 3), "* x");
    EXPECT_EQ(RemoveWindowNumberPrefix("4: Messages 1", 3), "4: Messages 1");
    EXPECT_EQ(RemoveWindowNumberPrefix("3", 3), "3");
}

// A stacking order, top first, with topmost windows above the others.
struct Stack {
    // Records what ApplyStayOnTop does to it. The flag is what the user asked for and topmost is
    // what was carried out, so the two can differ, as for the docked window in the test below.
    struct Win : IKvStackedWindow {
        Win(Stack& s, std::string n, bool f) : stack(s), name(std::move(n)), floating(f) {}
        bool IsFloatingWindow() const override { return floating; }
        bool GetStayOnTopFlag() const override { return flag; }
        void SetTopmost(bool on) override {
            // Must be set before Raise, which reads it to choose the band the window goes into.
            topmost = on;
            stack.Raise(this);
        }
        void RaiseAmongNormal() override { stack.Raise(this); }
        Stack& stack;
        std::string name;
        bool floating;
        bool flag = false;
        bool topmost = false;
    };
    // Made topmost (or raised): to the top of its band.
    void Raise(Win* w) {
        // Taken out first, so the window stands in the list once however often it is raised.
        order.erase(std::remove(order.begin(), order.end(), w), order.end());
        // A topmost window matches at the first place. Another one stops at the first window that
        // is not topmost, or at the end if there is none: with b topmost and c, d normal, a goes
        // between b and c.
        auto at = std::find_if(order.begin(), order.end(), [&](Win* o) { return w->topmost || !o->topmost; });
        order.insert(at, w);
    }
    std::vector<Win*> order;
};

TEST(StayOnTop, OffForOneKeepsTheOthersAbove) {
    Stack stack;
    Stack::Win a(stack, "a", true), b(stack, "b", true), c(stack, "c", true), docked(stack, "d", false);
    stack.order = {&c, &b, &a, &docked};
    // Listed in another order than the stacking, so the result can't come from the list's own
    // order.
    std::vector<IKvStackedWindow*> all{&a, &b, &c, &docked};
    for (Stack::Win* w : {&a, &b}) {
        w->flag = true;
        ApplyStayOnTop(*w, true, all);
    }
    // The window's flag and the argument of the call are separate and have to agree, so the flag
    // is changed before each call.
    a.flag = false;
    ApplyStayOnTop(a, false, all);
    EXPECT_FALSE(a.topmost);
    EXPECT_TRUE(b.topmost);
    ASSERT_GE(stack.order.size(), 2u);
    EXPECT_EQ(stack.order[0], &b);
    EXPECT_EQ(stack.order[1], &a); // on top of the windows that are not topmost
    // A docked window waits until it floats.
    docked.flag = true;
    ApplyStayOnTop(docked, true, all);
    EXPECT_FALSE(docked.topmost);
}

} // namespace
