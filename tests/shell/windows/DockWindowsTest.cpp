// The docking windows driven as a user drives them: caption strips and tabs dragged, Ctrl held, close
// boxes clicked (offscreen).
#include "DockDesk.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "shell/KvDesktopFile.h"

#include <QDir>
#include <QMenu>
#include <QRubberBand>
#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace docktest;

// The application objects and the English table come from support/QtWindowsEnvironment.cpp.

// The two floating windows sit below the main window, apart from each other.
const QRect kLeftFloat(20, 600, 240, 160);
const QRect kRightFloat(420, 600, 240, 160);
// Outside the 900 by 560 main window and both floating rectangles, so a window dropped here finds
// nothing to dock onto.
const QPoint kNowhere(1200, 900);

// Keeps the order of Hosts() and skips hosts of other kinds. The list is a snapshot: a later drag
// can end a host that it names, so the tests ask again after such a drag.
std::vector<TTabDockHost*> TabHosts(TKvMainForm& main) {
    std::vector<TTabDockHost*> list;
    for (TForm* host : main.Hosts())
        if (auto* tabs = qobject_cast<TTabDockHost*>(host))
            list.push_back(tabs);
    return list;
}

std::vector<TConjoinDockHost*> ConjoinHosts(TKvMainForm& main) {
    std::vector<TConjoinDockHost*> list;
    for (TForm* host : main.Hosts())
        if (auto* side = qobject_cast<TConjoinDockHost*>(host))
            list.push_back(side);
    return list;
}

TEST(DockWindows, CentreOfAFloatingWindowMakesATabHostATabDraggedOutEndsIt) {
    Desk desk;
    ToolWindow* a = desk.Floating("Watch", kLeftFloat);
    ToolWindow* b = desk.Floating("Symbols", kRightFloat);
    // Read before the drop, because the new host is expected to take over exactly the rectangle of
    // the window that was dropped on.
    const QRect targetBounds = b->DockStr()->Carrier()->geometry();
    DragStrip(a, At(b, 0.5, 0.5));
    const auto hosts = TabHosts(*desk.main);
    ASSERT_EQ(hosts.size(), 1u);
    TTabDockHost* host = hosts.front();
    // The window that was dropped on becomes the first tab and the dragged one follows it.
    EXPECT_EQ(TKvMainForm::FormsIn(host->PageControl1), (std::vector<TxDockForm*>{b, a}));
    EXPECT_EQ(host->Carrier()->geometry(), targetBounds);
    EXPECT_TRUE(host->Carrier()->isVisible());

    // A tab dropped on its own host's tabs stays.
    DragTab(host->PageControl1, a, host->PageControl1->tabBar()->mapToGlobal(host->PageControl1->tabBar()->tabRect(0).center()));
    EXPECT_EQ(host->PageControl1->count(), 2);

    // Out into free space: it floats there, the other floats at the host's size and the host goes.
    const QRect hostBounds = host->Carrier()->geometry();
    DragTab(host->PageControl1, a, kNowhere);
    EXPECT_TRUE(a->DockStr()->IsFloating());
    EXPECT_TRUE(b->DockStr()->IsFloating());
    EXPECT_EQ(b->DockStr()->Carrier()->geometry(), hostBounds);
    EXPECT_TRUE(TabHosts(*desk.main).empty());
}

TEST(DockWindows, AnEdgeMakesASideBySideHostWhoseCaptionFollowsItsWindows) {
    Desk desk;
    ToolWindow* first = desk.Floating("Messages 1", kLeftFloat);
    ToolWindow* second = desk.Floating("Messages 2", kRightFloat);
    // An undock size unlike the 240 by 160 floating size, so that the check at the end can tell
    // which of the two was used.
    second->DockStr()->UndockWidth = 222;
    second->DockStr()->UndockHeight = 111;
    DragStrip(second, At(first, 0.95, 0.5)); // the right fifth
    const auto hosts = ConjoinHosts(*desk.main);
    ASSERT_EQ(hosts.size(), 1u);
    TConjoinDockHost* host = hosts.front();
    EXPECT_EQ(host->Forms(), (std::vector<TxDockForm*>{first, second}));
    EXPECT_EQ(host->Root->orientation(), Qt::Horizontal);
    // Each caption is followed by a space, the last one included.
    EXPECT_EQ(StripOf(host)->Caption(), "Messages 1 Messages 2 ");
    // Neither window is a dock site while it sits there: a third window dropped on one goes to the host.
    ToolWindow* third = desk.Floating("Watch", QRect(20, 800, 200, 120));
    DragStrip(third, At(host, 0.5, 0.05)); // the host's top zone
    EXPECT_EQ(host->Forms().size(), 3u);
    // The drop at the top turns the root splitter from horizontal to vertical and puts the new
    // window before the other two.
    EXPECT_EQ(host->Root->orientation(), Qt::Vertical);
    EXPECT_EQ(host->Forms().front(), third);

    // Closing a window drops its part of the caption.
    StripOf(first)->CloseBox()->click();
    Settle();
    EXPECT_EQ(StripOf(host)->Caption(), "Watch Messages 2 ");

    // Shown again, it has its part back.
    ShowIdeWindow(first);
    Settle();
    EXPECT_EQ(StripOf(host)->Caption(), "Watch Messages 1 Messages 2 ");

    // One of two dragged out: the other floats at its own undock size, the host goes.
    DragStrip(third, kNowhere);
    ASSERT_EQ(host->Forms().size(), 2u);
    DragStrip(first, kNowhere);
    EXPECT_TRUE(ConjoinHosts(*desk.main).empty());
    ASSERT_TRUE(second->DockStr()->IsFloating());
    EXPECT_EQ(second->DockStr()->Carrier()->size(), QSize(222, 111));
}

TEST(DockWindows, CtrlPreventsDockingOntoAnotherWindow) {
    Desk desk;
    ToolWindow* a = desk.Floating("Watch", kLeftFloat);
    ToolWindow* b = desk.Floating("Symbols", kRightFloat);
    const QPoint drop = At(b, 0.5, 0.5);
    // The same drop in the middle of a window makes a tab host in the first test, so the modifier
    // alone has to prevent it here.
    DragStrip(a, drop, Qt::ControlModifier);
    EXPECT_TRUE(desk.main->Hosts().empty());
    EXPECT_TRUE(a->DockStr()->IsFloating());
    EXPECT_NE(a->DockStr()->Carrier()->geometry().topLeft(), kLeftFloat.topLeft()); // only moved
}

TEST(DockWindows, APageControlShowsNoOutlineADropOnItsWindowAddsATab) {
    Desk desk;
    ToolWindow* editor = desk.Docked("main.kas", KvMainSite::Central);
    ToolWindow* a = desk.Floating("Watch", kLeftFloat);
    // Over the central page control's tab bar, beside the tabs: no outline.
    KvCaptionStrip* strip = StripOf(a);
    // Press, moves and release are sent one by one instead of through Drag, because the outline
    // has to be looked at while the button is still down.
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(10, 5));
    QTabBar* bar = desk.main->CentralDockPageCtrl->tabBar();
    const QPoint besideTabs = bar->mapToGlobal(QPoint(bar->tabRect(0).right() + 30, bar->height() / 2));
    QTest::mouseMove(strip, strip->mapFromGlobal(besideTabs));
    ASSERT_NE(strip->Drag(), nullptr);
    // An outline that was never created and one that is hidden both count as no outline.
    EXPECT_TRUE(strip->Drag()->Outline() == nullptr || !strip->Drag()->Outline()->isVisible());
    // Over the docked window: the outline is that window.
    QTest::mouseMove(strip, strip->mapFromGlobal(At(editor, 0.1, 0.5)));
    ASSERT_NE(strip->Drag()->Outline(), nullptr);
    EXPECT_TRUE(strip->Drag()->Outline()->isVisible());
    // The outline is compared in screen coordinates, so the corner of the docked window is mapped
    // to the screen first.
    EXPECT_EQ(strip->Drag()->Outline()->geometry(), QRect(editor->mapToGlobal(QPoint(0, 0)), editor->size()));
    // Released where the last move ended, a tenth of the width from the left edge; even so the
    // window becomes a tab after the editor and is not placed beside it.
    QTest::mouseRelease(strip, Qt::LeftButton, {}, strip->mapFromGlobal(At(editor, 0.1, 0.5)));
    Settle();
    EXPECT_EQ(TKvMainForm::FormsIn(desk.main->CentralDockPageCtrl), (std::vector<TxDockForm*>{editor, a}));
}

TEST(DockWindows, APanelTakesADropBesideItsWindowAndShowsItsPane) {
    Desk desk;
    ToolWindow* watch = desk.Docked("Watch", KvMainSite::Right);
    EXPECT_TRUE(desk.main->GetPaneVisible(KvPane::Right));
    // The main window is 900 wide and no size was set for this pane, so 900 / 3 = 300.
    EXPECT_EQ(desk.main->PaneSize(KvPane::Right), 300); // a third of the client width
    ToolWindow* a = desk.Floating("Symbols", kLeftFloat);
    DragStrip(a, At(watch, 0.5, 0.95)); // bottom zone
    // A drop in the bottom zone puts the new window after the one it was dropped on.
    EXPECT_EQ(TKvMainForm::FormsIn(desk.main->RightDockPanel), (std::vector<TxDockForm*>{watch, a}));
    // The last visible window of the pane closed: the pane goes, and comes back at its width.
    desk.main->SetPaneSize(KvPane::Right, 240);
    StripOf(watch)->CloseBox()->click();
    StripOf(a)->CloseBox()->click();
    Settle();
    EXPECT_FALSE(desk.main->GetPaneVisible(KvPane::Right));
    // One of the two windows is enough to bring the pane back; the other stays closed.
    ShowIdeWindow(a);
    Settle();
    EXPECT_TRUE(desk.main->GetPaneVisible(KvPane::Right));
    // 240 differs from the first width of 300, so a pane that came back at its default width would
    // fail here.
    EXPECT_EQ(desk.main->PaneSize(KvPane::Right), 240);
}

TEST(DockWindows, AWindowThatMayNotDockIsNotDraggedOutByItsTab) {
    Desk desk;
    ToolWindow* first = desk.Docked("main.kas", KvMainSite::Central);
    ToolWindow* second = desk.Docked("prog.st", KvMainSite::Central);
    second->SetCanDock(false);
    DragTab(desk.main->CentralDockPageCtrl, second, kNowhere);
    EXPECT_EQ(TKvMainForm::FormsIn(desk.main->CentralDockPageCtrl), (std::vector<TxDockForm*>{first, second}));
    second->SetCanDock(true);
    // The same drag as before with only the flag changed. That it works now shows that the flag
    // held the window back the first time, and not a drag that missed the tab.
    DragTab(desk.main->CentralDockPageCtrl, second, kNowhere);
    EXPECT_TRUE(second->DockStr()->IsFloating());
}

TEST(DockWindows, ClosingAHostOfThreeHidesThemShowingOneBringsItToTheFront) {
    Desk desk;
    ToolWindow* a = desk.Floating("Watch", kLeftFloat);
    ToolWindow* b = desk.Floating("Symbols", kRightFloat);
    ToolWindow* c = desk.Floating("Memory", QRect(20, 800, 200, 120));
    DragStrip(a, At(b, 0.5, 0.5));
    ASSERT_EQ(TabHosts(*desk.main).size(), 1u);
    // The host exists only since the drop above, so it can be fetched no earlier. Adding a third
    // window and closing the host both keep it alive, so the pointer serves to the end of the
    // test.
    TTabDockHost* host = TabHosts(*desk.main).front();
    // A little below the middle of the page control: clear of the tab bar and of the edges, so the
    // window is added as a third tab.
    DragStrip(c, At(host->PageControl1, 0.5, 0.6));
    ASSERT_EQ(host->PageControl1->count(), 3);
    StripOf(host)->CloseBox()->click();
    Settle();
    EXPECT_FALSE(host->Carrier()->isVisible());
    // A widget counts as visible only if its parents are, so hiding the carrier is enough to make
    // all three report false.
    for (TxDockForm* w : {static_cast<TxDockForm*>(a), static_cast<TxDockForm*>(b), static_cast<TxDockForm*>(c)})
        EXPECT_FALSE(w->isVisible());
    ShowIdeWindow(b);
    Settle();
    EXPECT_TRUE(host->Carrier()->isVisible());
    // Showing a window of a hidden host has two effects: the carrier appears again, and the page
    // of that window becomes the current one.
    EXPECT_EQ(host->PageControl1->currentWidget(), b);
}

TEST(DockWindows, HidingThePaneWithTheFocusInItFocusesTheCentralWindow) {
    Desk desk;
    ToolWindow* project = desk.Docked("Project", KvMainSite::LeftPageCtrl);
    // Qt gives a widget the keyboard focus only inside the active window; without this call the
    // setFocus below would not take effect yet.
    QApplication::setActiveWindow(desk.main.get());
    project->centralWidget()->setFocus();
    Settle();
    // Nothing in the central area: the pane stays.
    desk.main->SetPaneVisible(KvPane::Left, false);
    EXPECT_TRUE(desk.main->GetPaneVisible(KvPane::Left));
    ToolWindow* editor = desk.Docked("main.kas", KvMainSite::Central);
    // Docking the editor may have moved the focus, so it is put back into the left pane; the test
    // is about hiding a pane that holds it.
    project->centralWidget()->setFocus();
    Settle();
    desk.main->SetPaneVisible(KvPane::Left, false);
    Settle();
    EXPECT_FALSE(desk.main->GetPaneVisible(KvPane::Left));
    EXPECT_FALSE(desk.main->LeftPane->isVisible());
    // The focus may land on the tool window itself or on a widget inside it, such as its label;
    // either will do.
    EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == editor);
}

TEST(DockWindows, ThePageControlBecomesAPanelAndBackWithItsWindows) {
    Desk desk;
    ToolWindow* a = desk.Docked("Project", KvMainSite::LeftPageCtrl);
    ToolWindow* b = desk.Docked("Files", KvMainSite::LeftPageCtrl);
    desk.main->SetPaneSize(KvPane::Left, 210);
    // The switch exchanges the widget inside the left pane and moves the docked windows across in
    // their order. The pane keeps the width of 210 set just before.
    desk.main->SetLeftPaneIsPanel(true);
    Settle();
    EXPECT_EQ(desk.main->LeftPane->widget(), static_cast<QWidget*>(desk.main->LeftDockPanel));
    EXPECT_EQ(TKvMainForm::FormsIn(desk.main->LeftDockPanel), (std::vector<TxDockForm*>{a, b}));
    EXPECT_EQ(desk.main->PaneSize(KvPane::Left), 210);
    desk.main->SetLeftPaneIsPanel(false);
    Settle();
    EXPECT_EQ(TKvMainForm::FormsIn(desk.main->LeftDockPageCtrl), (std::vector<TxDockForm*>{a, b}));
    desk.main->SetPaneHigh(KvPane::Left, false);
    // A left pane that is not high gives the bottom left corner to the bottom area, so the bottom
    // pane runs beneath it.
    EXPECT_EQ(desk.main->corner(Qt::BottomLeftCorner), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(desk.main->GetPaneVisible(KvPane::Left));
}

TEST(DockWindows, ATagOfAnotherValueOrFormIsNotDockable) {
    Desk desk;
    ToolWindow* a = desk.Add("Watch");
    ToolWindow* b = desk.Add("Symbols");
    // The tag decides whether a form is recognised as dockable, so the test overwrites it and
    // needs the original value to put back.
    const std::uint32_t own = a->Tag;
    EXPECT_EQ(KvDockStr::IsKvDockStr(a), a->DockStr());
    // A tag that is valid, but for another form: it must not make this form dockable, nor lead to
    // the other form's dock object.
    a->Tag = b->Tag;
    EXPECT_EQ(KvDockStr::IsKvDockStr(a), nullptr);
    // Flipping bits with a mask that is not zero gives a value that surely differs from the form's
    // own tag.
    a->Tag = own ^ 0x5A5A;
    EXPECT_EQ(KvDockStr::IsKvDockStr(a), nullptr);
    a->Tag = own;
    EXPECT_TRUE(KvDockStr::IsDockable(a));
    // The main window takes docked windows but is not dockable itself.
    EXPECT_FALSE(KvDockStr::IsDockable(desk.main.get()));
}

TEST(DockWindows, WindowNumbersRenameTheCaptionAndItsTab) {
    Desk desk;
    ToolWindow* m = desk.Docked("Messages 1", KvMainSite::Bottom);
    ASSERT_TRUE(m->DockStr()->SetWindowNumber(3, true));
    EXPECT_EQ(m->windowTitle(), "3: Messages 1");
    QTabWidget* pages = desk.main->BottomDockPageControl;
    // The number has to reach the tab as well as the window title, since the tab shows its own
    // text.
    EXPECT_EQ(pages->tabText(pages->indexOf(m)), "3: Messages 1");
    EXPECT_EQ(WindowNumbers().GetWindowWithNumber(3), m->DockStr());
    // Number 0 takes the number away, and the title loses its prefix.
    ASSERT_TRUE(m->DockStr()->SetWindowNumber(0, true));
    EXPECT_EQ(m->windowTitle(), "Messages 1");
}

// Searches depth first: an entry is compared before its submenu is entered, and the first match
// wins. The text must match exactly, with the ampersand that marks the shortcut letter, so "&3" is
// found and "3" is not. Gives null when nothing matches.
QAction* ActionWithText(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu() != nullptr)
            if (QAction* inner = ActionWithText(action->menu(), text))
                return inner;
    }
    return nullptr;
}

TEST(DockWindows, TheLocalMenuGivesNumbersAndItsNoChangeEntryChangesNothing) {
    Desk desk;
    ToolWindow* m = desk.Docked("Messages 1", KvMainSite::Bottom);
    QMenu* menu = m->DockStr()->GetPopupMenu();
    ASSERT_NE(ActionWithText(menu, "&3"), nullptr);
    ActionWithText(menu, "&3")->trigger();
    EXPECT_EQ(m->windowTitle(), "3: Messages 1");
    // The menu is asked for again after the number was given, so that its check marks show the new
    // state.
    menu = m->DockStr()->GetPopupMenu();
    EXPECT_TRUE(ActionWithText(menu, "&3")->isChecked());
    ASSERT_NE(ActionWithText(menu, "&No change"), nullptr);
    ActionWithText(menu, "&No change")->trigger();
    // "No change" must leave the number as it is; 0 here would mean that it had taken the number
    // away.
    EXPECT_EQ(m->DockStr()->GetWindowNumber(), 3);
    ActionWithText(menu, "Stay on &top")->trigger();
    EXPECT_TRUE(m->DockStr()->GetStayOnTop());
    ActionWithText(menu, "Can &dock")->trigger();
    EXPECT_FALSE(m->GetCanDock());
    m->DockStr()->SetWindowNumber(0, true);
}

TEST(DockWindows, TheSystemMenuEntriesToggleStayOnTopAndCanDock) {
    Desk desk;
    ToolWindow* a = desk.Floating("Watch", kLeftFloat);
    QMenu menu;
    // The entries go into a menu owned by the caller. Their texts carry no ampersand, unlike those
    // of the local menu, so the searches below leave it out.
    a->DockStr()->FillSystemMenu(menu);
    QAction* onTop = ActionWithText(&menu, "Stay on top");
    ASSERT_NE(onTop, nullptr);
    EXPECT_FALSE(onTop->isChecked());
    onTop->trigger();
    EXPECT_TRUE(a->DockStr()->GetStayOnTop());
    // The flag has to arrive at the carrier, because that is the window which floats on the
    // screen.
    EXPECT_TRUE(a->DockStr()->Carrier()->windowFlags() & Qt::WindowStaysOnTopHint);
    ActionWithText(&menu, "Can dock")->trigger();
    EXPECT_FALSE(a->GetCanDock());
}

// Keeps the reported sites in order, repeats included, so a comparison with a list also finds a
// site reported twice.
struct DockSinks : IKvDockEvents {
    void FireDockChange(KvMainSite site) override { sites.push_back(site); }
    std::vector<KvMainSite> sites;
};

TEST(DockWindows, RefreshingReportsEverySite) {
    Desk desk;
    DockSinks sinks;
    desk.main->SetDockEvents(&sinks);
    desk.main->RefreshAllDockSites();
    // All four sites are reported once each, in this order, although no window is docked in any of
    // them.
    EXPECT_EQ(sinks.sites, (std::vector<KvMainSite>{KvMainSite::Central, KvMainSite::LeftPageCtrl, KvMainSite::Right,
                                                    KvMainSite::Bottom}));
    // The sink is declared after the desk and is therefore destroyed before it, so the main window
    // has to let go of the pointer first.
    desk.main->SetDockEvents(nullptr);
}

// Every dockable window writes and reads its own section.
struct WindowSections : IKvDesktopParticipants {
    void FireSaveDesktop(KvOFStream& out) override {
        // The list of forms belongs to no particular main window: every dockable form alive at the
        // moment takes part.
        for (TxDockForm* form : KvDockStr::DockableForms())
            form->StoreDesktop(out);
    }
    void FireLoadDesktop(SectionFileTokenizer& in) override {
        for (TxDockForm* form : KvDockStr::DockableForms())
            form->LoadDesktop(in);
    }
};

TEST(DockWindows, TheDesktopFileRestoresTheWindowsOfAnotherMainWindow) {
    // The process id in the name keeps copies of the test that run side by side from using the
    // same file.
    const std::string file = QDir::temp().filePath(QString("korvel-dock-%1.dsk").arg(QCoreApplication::applicationPid())).toStdString();
    const char* sections[] = {"prjmngrwin", "msgwin1", "msgwin2", "watch2win", "txedwin", "symbwin"};
    // Goes with the section names by index; no value marks the window that floats, here symbwin.
    const std::optional<KvMainSite> sites[] = {KvMainSite::LeftPageCtrl, KvMainSite::Bottom, KvMainSite::Bottom,
                                               KvMainSite::Right, KvMainSite::Central, std::nullopt};
    const QRect floating(500, 620, 260, 170);
    {
        // This desk must be gone before the second one is made, otherwise the windows of both
        // would be in the list of dockable forms when the file is read.
        Desk desk;
        for (int i = 0; i < 6; ++i) {
            ToolWindow* w = desk.Add(sections[i], sections[i]);
            if (sites[i])
                desk.main->DockForm(w, sites[i]);
            else
                w->DockStr()->Float(floating);
        }
        Settle();
        desk.main->SetPaneSize(KvPane::Left, 190);
        desk.main->SetPaneSize(KvPane::Bottom, 120);
        WindowSections parts;
        ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(file, *desk.main, parts));
    }
    Desk desk;
    std::vector<ToolWindow*> windows;
    // The windows are created with the same section names but placed nowhere, so the positions
    // checked below can come only from the file.
    for (const char* section : sections)
        windows.push_back(desk.Add(section, section));
    WindowSections parts;
    ASSERT_TRUE(KvDesktopFile::ReadDesktopFile(file, *desk.main, parts, 0));
    Settle();
    std::remove(file.c_str());
    // A floating window has no site, so the comparison covers the sixth window too: both sides are
    // then without a value.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(desk.main->SiteOfForm(windows[i]), sites[i]) << sections[i];
    // The two message windows share one site, so their order as tabs has to be restored as well.
    EXPECT_EQ(TKvMainForm::FormsIn(desk.main->BottomDockPageControl), (std::vector<TxDockForm*>{windows[1], windows[2]}));
    ASSERT_TRUE(windows[5]->DockStr()->IsFloating());
    EXPECT_EQ(windows[5]->DockStr()->Carrier()->geometry(), floating);
    EXPECT_EQ(desk.main->PaneSize(KvPane::Left), 190);
    EXPECT_EQ(desk.main->PaneSize(KvPane::Bottom), 120);
    EXPECT_TRUE(desk.main->GetPaneVisible(KvPane::Right));
}

TEST(DockWindows, TheLeftTabsShowIconsAndCaptionsByTheSwitches) {
    Desk desk;
    // Without an image list, images cannot be turned on again once off.
    desk.main->SetLeftPageCtrlShowImages(false);
    desk.main->SetLeftPageCtrlShowImages(true);
    EXPECT_FALSE(desk.main->GetLeftPageCtrlShowImages());
    QPixmap red(16, 16);
    red.fill(Qt::red);
    desk.main->SetImageList({QIcon(red), QIcon(red)});
    // Asked again now that there are images; the earlier request had no effect.
    desk.main->SetLeftPageCtrlShowImages(true);
    ToolWindow* project = desk.Add("Project");
    // Set before docking, so that the tab finds its image when it is made. Index 1 is the second
    // of the two icons.
    project->ImageListIndex = 1;
    desk.main->DockForm(project, KvMainSite::LeftPageCtrl);
    ToolWindow* plain = desk.Docked("Files", KvMainSite::LeftPageCtrl);
    QTabWidget* pages = desk.main->LeftDockPageCtrl;
    EXPECT_FALSE(pages->tabIcon(pages->indexOf(project)).isNull());
    // While captions are off, a tab with an icon shows no text and its caption moves to the tool
    // tip.
    EXPECT_EQ(pages->tabText(pages->indexOf(project)), "");
    EXPECT_EQ(pages->tabToolTip(pages->indexOf(project)), "Project");
    EXPECT_EQ(pages->tabText(pages->indexOf(plain)), "Files"); // no icon: its caption stays
    desk.main->SetLeftPageCtrlShowCaptions(true);
    EXPECT_EQ(pages->tabText(pages->indexOf(project)), "Project");
    desk.main->SetLeftPageCtrlShowImages(false);
    EXPECT_TRUE(pages->tabIcon(pages->indexOf(project)).isNull());
    project->DockStr()->SetWindowNumber(2, true);
    // The tab takes up the new title at once, number included, because it shows captions now.
    EXPECT_EQ(pages->tabText(pages->indexOf(project)), "2: Project");
    project->DockStr()->SetWindowNumber(0, true);
}

TEST(DockWindows, APlacementLineWrittenAndReadPutsTheWindowBack) {
    Desk desk;
    ToolWindow* w = desk.Floating("Watch", kLeftFloat);
    w->DockStr()->SetStayOnTop(true);
    const std::string file = QDir::temp().filePath(QString("korvel-dock-line-%1.txt").arg(QCoreApplication::applicationPid())).toStdString();
    {
        // The block ends the writer before the tokenizer opens the same file.
        KvOFStream out(file);
        out.BeginSection("watch2win");
        w->SaveWindowDesktopParams(out);
        out.EndSection();
    }
    // Site and stay-on-top are both changed from what was written, so neither can be right below
    // unless the line was read.
    desk.main->DockForm(w, KvMainSite::Right);
    w->DockStr()->SetStayOnTop(false);
    SectionFileTokenizer in(file);
    ASSERT_TRUE(in.OpenSection("watch2win"));
    ASSERT_TRUE(w->LoadWindowDesktopParams(in));
    std::remove(file.c_str());
    Settle();
    ASSERT_TRUE(w->DockStr()->IsFloating());
    EXPECT_EQ(w->DockStr()->Carrier()->geometry(), kLeftFloat);
    EXPECT_TRUE(w->DockStr()->GetStayOnTop());
    // The window was the only one in the right pane, so the pane disappears when reading the line
    // makes the window float again.
    EXPECT_FALSE(desk.main->GetRightPaneVisible());
}

} // namespace
