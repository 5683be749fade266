/*
 * Plays the docking rules on plain values. A window's place is its Site and HostId, and the single
 * list m_Order holds the tab order of all places together; WindowsIn filters it to get the tabs of
 * one place. Moving a window therefore means changing these fields and, where its tab position
 * matters, its spot in m_Order. m_Windows owns the windows in creation order, and their addresses
 * stay fixed as it grows, so the plain pointers in m_Order and m_pActive remain valid.
 */
#include "KvHeadlessDockLayout.h"

#include <algorithm>
#include <sstream>

void KvHeadlessDockWindow::SetDockDimensions(std::int32_t undockHeight, std::int32_t undockWidth,
                                             std::int32_t tbDockHeight, std::int32_t lrDockWidth) {
    Values.UndockHeight = undockHeight;
    Values.UndockWidth = undockWidth;
    Values.TBDockHeight = tbDockHeight;
    Values.LRDockWidth = lrDockWidth;
}

void KvHeadlessDockWindow::SetFloatingBounds(std::int32_t left, std::int32_t top, std::int32_t height,
                                             std::int32_t width) {
    Values.Left = left;
    Values.Top = top;
    Values.Height = height;
    Values.Width = width;
}

std::uint32_t KvHeadlessDockWindow::CurrentSiteId() const {
    return Site ? m_Layout.SiteId(*Site) : HostId;
}

// Tabs exist on page-control sites and in floating hosts; elsewhere the answer is -1. The search
// finds the window itself, because it meets the very filter that is built from its own Site and
// HostId.
std::int32_t KvHeadlessDockWindow::PageIndex() const {
    const bool onTabs = (Site && IsPageControlSite(*Site)) || (!Site && HostId != 0);
    if (!onTabs)
        return -1;
    const auto list = m_Layout.WindowsIn(Site, HostId);
    return static_cast<std::int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

std::int32_t KvHeadlessDockWindow::PageCount() const {
    return PageIndex() == -1 ? 0 : static_cast<std::int32_t>(m_Layout.WindowsIn(Site, HostId).size());
}

void KvHeadlessDockWindow::MoveTabTo(std::int32_t index) {
    const auto list = m_Layout.WindowsIn(Site, HostId);
    if (index < 0 || index >= static_cast<std::int32_t>(list.size()))
        return;
    // The index counts tabs of this place, but m_Order also holds windows of other places, so it
    // has to be translated. With order A X B C, where X lies elsewhere, moving A to 1 leaves X B
    // C; the remaining tabs are B C, so A goes before C and the order becomes X B A C. Moving A to
    // 2 puts it at the end.
    auto& order = m_Layout.m_Order;
    order.erase(std::find(order.begin(), order.end(), this));
    // Before the window now at that position (after the last one for the end).
    const auto rest = m_Layout.WindowsIn(Site, HostId);
    auto at = index < static_cast<std::int32_t>(rest.size()) ? std::find(order.begin(), order.end(), rest[index])
                                                            : order.end();
    order.insert(at, this);
}

KvHeadlessDockWindow& KvHeadlessDockLayout::AddWindow(const std::string& caption, const std::string& section) {
    m_Windows.push_back(std::make_unique<KvHeadlessDockWindow>(*this, caption, section));
    m_Order.push_back(m_Windows.back().get());
    return *m_Windows.back();
}

// hostId counts only when no site is given; no site with host 0 lists the windows floating on
// their own.
std::vector<KvHeadlessDockWindow*> KvHeadlessDockLayout::WindowsIn(std::optional<KvMainSite> site,
                                                                 std::uint32_t hostId) const {
    std::vector<KvHeadlessDockWindow*> list;
    for (KvHeadlessDockWindow* w : m_Order)
        if (w->Site == site && (site || w->HostId == hostId))
            list.push_back(w);
    return list;
}

// m_Order is left alone, so the tabs in the host follow the existing order and not that of the
// given list.
std::uint32_t KvHeadlessDockLayout::MakeFloatingHost(const std::vector<KvHeadlessDockWindow*>& windows) {
    const std::uint32_t id = NewDockSiteId();
    for (KvHeadlessDockWindow* w : windows) {
        w->Site.reset();
        w->HostId = id;
    }
    return id;
}

KvHeadlessDockWindow& KvHeadlessDockLayout::Of(IKvDockClient& client) {
    // An unchecked cast: clients passed to this layout must be KvHeadlessDockWindow objects.
    return static_cast<KvHeadlessDockWindow&>(client);
}

bool KvHeadlessDockLayout::PaneHasVisibleWindows(KvPane pane) const {
    // The left pane's site comes from LeftSite(), here and in PaneContainsActiveControl, while the
    // other panes use SiteOf. Windows docked there but hidden do not count.
    const KvMainSite site = pane == KvPane::Left ? LeftSite() : SiteOf(pane);
    for (KvHeadlessDockWindow* w : WindowsIn(site))
        if (w->Values.Visible)
            return true;
    return false;
}

bool KvHeadlessDockLayout::PaneContainsActiveControl(KvPane pane) const {
    const KvMainSite site = pane == KvPane::Left ? LeftSite() : SiteOf(pane);
    return m_pActive != nullptr && m_pActive->Site == site && m_pActive->Values.Visible;
}

bool KvHeadlessDockLayout::FocusCentralWindow() {
    // Takes the first central tab, shown or hidden. With no central window the active one is left
    // as it was.
    const auto central = WindowsIn(KvMainSite::Central);
    if (central.empty())
        return false;
    m_pActive = central.front();
    return true;
}

std::vector<IKvDockClient*> KvHeadlessDockLayout::LeftClients() const {
    std::vector<IKvDockClient*> list;
    for (KvHeadlessDockWindow* w : WindowsIn(LeftSite()))
        list.push_back(w);
    return list;
}

void KvHeadlessDockLayout::FrontInPane(KvPane, IKvDockClient& client) {
    // There are no widgets to raise, so coming to the front only means being visible; the tab
    // order does not change.
    Of(client).Values.Visible = true;
}

void KvHeadlessDockLayout::DockIntoSite(IKvDockClient& client, KvMainSite site, KvDockAlign) {
    KvHeadlessDockWindow& w = Of(client);
    w.Site = site;
    w.HostId = 0;
    // Taken out and appended, so the window becomes the last tab of its new site, even when it was
    // already docked there. Site is set before ShowWindow, which reads it to decide whether a pane
    // must open.
    m_Order.erase(std::find(m_Order.begin(), m_Order.end(), &w));
    m_Order.push_back(&w);
    ShowWindow(client);
}

void KvHeadlessDockLayout::DoFloatWindow(IKvDockClient& client) {
    KvHeadlessDockWindow& w = Of(client);
    // A window already floating on its own keeps its current size; going on would overwrite it
    // with the undocked size. Left and Top are not touched in either case.
    if (!w.Site && w.HostId == 0)
        return;
    w.Site.reset();
    w.HostId = 0;
    w.Values.Height = w.Values.UndockHeight;
    w.Values.Width = w.Values.UndockWidth;
}

void KvHeadlessDockLayout::ShowWindow(IKvDockClient& client) {
    KvHeadlessDockWindow& w = Of(client);
    // Set first, so a pane query made while the pane is being shown already counts this window. A
    // site for which PaneOf gives nothing needs no pane opened.
    w.Values.Visible = true;
    if (w.Site && PaneOf(*w.Site))
        ShowDockedWindow(*w.Site, true, &w);
}

void KvHeadlessDockLayout::CloseLeftoverHosts() {
    // The ids are collected first, each once, because DoFloatWindow clears the HostId being looked
    // for. A host with a single window is dissolved and the window floats at its undocked size;
    // with several, the windows are hidden but keep their host and tabs.
    std::vector<std::uint32_t> hosts;
    for (KvHeadlessDockWindow* w : m_Order)
        if (!w->Site && w->HostId != 0 && std::find(hosts.begin(), hosts.end(), w->HostId) == hosts.end())
            hosts.push_back(w->HostId);
    for (std::uint32_t host : hosts) {
        const auto list = WindowsIn(std::nullopt, host);
        if (list.size() == 1)
            DoFloatWindow(*list.front());
        else
            for (KvHeadlessDockWindow* w : list)
                w->Values.Visible = false;
    }
}

void KvHeadlessDockLayout::FireSaveDesktop(KvOFStream& out) {
    // Goes by creation order, as FireLoadDesktop does, so the order of the sections does not
    // depend on how the windows are docked.
    for (const auto& w : m_Windows)
        StoreClientDesktop(out, *w, w->Section.c_str());
}

void KvHeadlessDockLayout::FireLoadDesktop(SectionFileTokenizer& in) {
    for (const auto& w : m_Windows)
        LoadClientDesktop(in, *w, w->Section.c_str());
}

// Sizes are written as current/saved. The host's id is left out, so two layouts whose hosts got
// different ids can still give equal text. Bounds appear only for a window floating on its own:
// one of 300 by 200 at 10,20 reads "floating 10,20 300x200".
std::string KvHeadlessDockLayout::Describe() const {
    std::ostringstream text;
    text << "left " << PaneSize(KvPane::Left) << '/' << GetSavedSize(KvPane::Left) << (GetLeftPaneIsPanel() ? " panel" : " pages")
         << (GetPaneHigh(KvPane::Left) ? " high" : " low") << "; bottom " << PaneSize(KvPane::Bottom) << '/'
         << GetSavedSize(KvPane::Bottom) << "; right " << PaneSize(KvPane::Right) << '/' << GetSavedSize(KvPane::Right)
         << "; restore " << GetRestoreFlag(KvPane::Left) << GetRestoreFlag(KvPane::Bottom) << GetRestoreFlag(KvPane::Right)
         << '\n';
    for (const auto& w : m_Windows) {
        const KvDockPlacement& v = w->Values;
        text << w->Caption << ": ";
        if (w->Site)
            text << "site " << static_cast<int>(*w->Site) << " tab " << w->PageIndex();
        else if (w->HostId != 0)
            text << "host tab " << w->PageIndex();
        else
            text << "floating " << v.Left << ',' << v.Top << ' ' << v.Width << 'x' << v.Height;
        text << (v.Visible ? " shown" : " hidden") << " undock " << v.UndockWidth << 'x' << v.UndockHeight << " dock "
             << v.LRDockWidth << 'x' << v.TBDockHeight << (v.StayOnTop ? " on top" : "") << (v.CanDock ? " can dock" : "")
             << '\n';
    }
    return text.str();
}
