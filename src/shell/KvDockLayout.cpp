/*
 * Keeps the state of the three panes around the central site and moves windows between sites. A
 * pane is hidden by setting its size to 0, with the old size kept in m_Saved until it is shown
 * again; m_Restore remembers which panes come back after the central site was maximized. Sites
 * carry two numbers: the id of this run in m_Ids and a tag read from the desktop file. Loading
 * therefore sets the tags through ReadDockInfo before ApplyPlacement looks up a window's host.
 */
#include "KvDockLayout.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <atomic>

// Id 0 stands for no host in ApplyPlacement, so it is never given out: when the counter wraps and
// yields 0, the next number is taken. The atomic counter keeps concurrent callers from getting the
// same id.
std::uint32_t NewDockSiteId() {
    static std::atomic<std::uint32_t> next{1};
    std::uint32_t id = next.fetch_add(1);
    if (id == 0)
        id = next.fetch_add(1);
    return id;
}

KvMainDockLayout::KvMainDockLayout() {
    for (std::uint32_t& id : m_Ids)
        id = NewDockSiteId();
}

// Left always gives the page control, even while the panel is in use; callers that need the site
// in use take LeftSite().
KvMainSite KvMainDockLayout::SiteOf(KvPane pane) {
    switch (pane) {
    case KvPane::Bottom:
        return KvMainSite::Bottom;
    case KvPane::Right:
        return KvMainSite::Right;
    case KvPane::Left:
        break;
    }
    return KvMainSite::LeftPageCtrl;
}

std::optional<KvPane> KvMainDockLayout::PaneOf(KvMainSite site) {
    switch (site) {
    case KvMainSite::LeftPageCtrl:
    case KvMainSite::LeftPanel:
        return KvPane::Left;
    case KvMainSite::Bottom:
        return KvPane::Bottom;
    case KvMainSite::Right:
        return KvPane::Right;
    case KvMainSite::Central:
        break;
    }
    return std::nullopt;
}

// Of the two left sites only the one in use counts as docked left; the spare one reports undocked.
EnumDockPosition KvMainDockLayout::DockPositionOf(std::optional<KvMainSite> site) const {
    if (!site)
        return dpUndocked;
    switch (*site) {
    case KvMainSite::Central:
        return dpCenter;
    case KvMainSite::Bottom:
        return dpBottom;
    case KvMainSite::Right:
        return dpRight;
    default:
        return *site == LeftSite() ? dpLeft : dpUndocked;
    }
}

// Opens or closes a pane by its size. A bottom pane 200 high is closed by saving 200 and setting
// 0; opening it sets 200 again and clears the saved value. A pane already open keeps its size and
// only brings the client to the front.
void KvMainDockLayout::ShowDockedWindow(KvMainSite site, bool show, IKvDockClient* client) {
    const std::optional<KvPane> found = PaneOf(site);
    // The spare left site is not a pane.
    if (!found || (site != LeftSite() && *found == KvPane::Left))
        return;
    const KvPane pane = *found;
    const int i = Index(pane);
    m_Splitter[i] = show;
    if (!show) {
        // A pane hidden twice keeps the size it had when it was last shown.
        if (const std::int32_t size = PaneSize(pane); size != 0)
            m_Saved[i] = size;
        SetPaneSize(pane, 0);
        return;
    }
    ShowMe();
    if (PaneSize(pane) == 0) {
        std::int32_t size = m_Saved[i];
        // Without a saved size the pane takes a third of the client area: 300 of a width of 900.
        if (size <= 0)
            size = (pane == KvPane::Bottom ? ClientHeight() : ClientWidth()) / 3;
        SetPaneSize(pane, size);
        m_Saved[i] = 0;
    }
    if (client != nullptr)
        FrontInPane(pane, *client);
}

// Can leave things as they are: a pane without visible windows is not opened, and one holding the
// active control is closed only if the focus can move to the central window.
void KvMainDockLayout::SetPaneVisible(KvPane pane, bool visible) {
    if (GetPaneVisible(pane) == visible)
        return;
    if (visible) {
        if (!PaneHasVisibleWindows(pane))
            return;
    } else if (PaneContainsActiveControl(pane) && !FocusCentralWindow()) {
        return;
    }
    // SiteOf names the page control for the left pane, and ShowDockedWindow ignores that site
    // while the panel is in use, hence the exchange for LeftSite().
    ShowDockedWindow(SiteOf(pane) == KvMainSite::LeftPageCtrl ? LeftSite() : SiteOf(pane), visible, nullptr);
}

// Derived from the panes and not stored, so closing the last pane by hand also counts as
// maximized.
bool KvMainDockLayout::GetMaximizedCentral() const {
    return !GetPaneVisible(KvPane::Left) && !GetPaneVisible(KvPane::Bottom) && !GetPaneVisible(KvPane::Right);
}

void KvMainDockLayout::SetMaximizedCentral(bool maximized) {
    if (maximized && !FocusCentralWindow())
        return;
    constexpr KvPane order[] = {KvPane::Left, KvPane::Bottom, KvPane::Right};
    if (GetMaximizedCentral()) {
        for (KvPane pane : order)
            if (m_Restore[Index(pane)])
                SetPaneVisible(pane, true);
        return;
    }
    for (KvPane pane : order) {
        // Recorded before the pane is hidden. With left and right open and bottom closed, only
        // left and right are reopened later.
        m_Restore[Index(pane)] = GetPaneVisible(pane);
        if (m_Restore[Index(pane)])
            ShowDockedWindow(pane == KvPane::Left ? LeftSite() : SiteOf(pane), false, nullptr);
        m_Splitter[Index(pane)] = false;
    }
    ShowMe();
    FocusCentralWhenNothingActive();
}

// A visible pane is closed for the move and opened again after it, so its size travels through
// m_Saved. The bottom pane has no high position.
void KvMainDockLayout::SetPaneHigh(KvPane pane, bool high) {
    if (pane == KvPane::Bottom || GetPaneHigh(pane) == high)
        return;
    ShowMe();
    const KvMainSite site = pane == KvPane::Left ? LeftSite() : KvMainSite::Right;
    const bool wasVisible = GetPaneVisible(pane);
    if (wasVisible)
        ShowDockedWindow(site, false, nullptr);
    PlacePaneHigh(pane, high);
    (pane == KvPane::Left ? m_bLeftHigh : m_bRightHigh) = high;
    if (wasVisible)
        ShowDockedWindow(site, true, nullptr);
}

// Changes the left site's kind by floating its windows, switching the site and docking them again.
// The pane is hidden first, which also brings its width into m_Saved.
void KvMainDockLayout::SetLeftPaneIsPanel(bool panel) {
    if (m_bLeftIsPanel == panel)
        return;
    ShowMe();
    const bool wasVisible = GetPaneVisible(KvPane::Left);
    if (wasVisible)
        ShowDockedWindow(LeftSite(), false, nullptr);
    // Read after hiding, so it is right for a visible and a hidden pane alike. It is held in a
    // local because docking below may open the pane and clear the saved width.
    const std::int32_t width = m_Saved[Index(KvPane::Left)];
    // As many windows as the pane holds: no fixed limit.
    const std::vector<IKvDockClient*> clients = LeftClients();
    for (IKvDockClient* client : clients)
        DoFloatWindow(*client);
    // Switched between the two loops: the windows have left the old site, and LeftSite() must name
    // the new one when they dock.
    m_bLeftIsPanel = panel;
    SwitchLeftSite(panel);
    // Docking appends, so the windows keep their order in the new site.
    for (IKvDockClient* client : clients) {
        ShowWindow(*client);
        DoDockWindow(*client, LeftSite(), KvDockAlign::Bottom);
    }
    // Brings the pane to a known closed state with its old width saved, whatever the docking did.
    // SetPaneVisible then opens it at that width if it was open before.
    m_Splitter[Index(KvPane::Left)] = false;
    SetPaneSize(KvPane::Left, 0);
    m_Saved[Index(KvPane::Left)] = width;
    SetPaneVisible(KvPane::Left, wasVisible);
}

// A window already in the wanted site is only shown, so it keeps its place there. No site means
// floating.
void KvMainDockLayout::DoDockWindow(IKvDockClient& client, std::optional<KvMainSite> site, KvDockAlign align) {
    if (site && SiteWithId(client.CurrentSiteId()) == site) {
        ShowWindow(client);
        return;
    }
    if (!site) {
        ShowWindow(client);
        DoFloatWindow(client);
        return;
    }
    DockIntoSite(client, *site, align);
}

void KvMainDockLayout::SetLeftPageCtrlShowImages(bool show) {
    // Images cannot be switched on without an image list; switching them off needs none.
    if (m_bShowImages == show || (show && !HasLeftImageList()))
        return;
    m_bShowImages = show;
    RefreshLeftTabs();
}

void KvMainDockLayout::SetLeftPageCtrlShowCaptions(bool show) {
    if (m_bShowCaptions == show)
        return;
    m_bShowCaptions = show;
    RefreshLeftTabs();
}

// Searches the tags, which hold the ids of the file last read, and not m_Ids. A site without an
// entry in the file has tag 0, so callers must not ask for 0.
std::optional<KvMainSite> KvMainDockLayout::GetHostDockSite(std::uint32_t id) const {
    for (KvMainSite site : {KvMainSite::Central, LeftSite(), KvMainSite::Bottom, KvMainSite::Right})
        if (GetTag(site) == id)
            return site;
    return std::nullopt;
}

// Searches the ids of this run, in the order of the KvMainSite values, and covers both left sites.
std::optional<KvMainSite> KvMainDockLayout::SiteWithId(std::uint32_t id) const {
    for (int i = 0; i < 5; ++i)
        if (m_Ids[i] == id)
            return static_cast<KvMainSite>(i);
    return std::nullopt;
}

// A closed pane has size 0, so its saved size is written instead and the next run can open it at
// the old size. The order of the values in each line is fixed by ReadPane and ReadDockInfo, which
// read them by position; the restore flags go left, right, bottom.
void KvMainDockLayout::WriteDockInfo(KvOFStream& out) const {
    auto flag = [](bool b) { return static_cast<std::int32_t>(b); };
    auto size = [this](KvPane pane) { return GetPaneVisible(pane) ? PaneSize(pane) : m_Saved[Index(pane)]; };
    out.BeginSection(kSectionName);
    out.BeginKey("centralpc");
    out << SiteId(KvMainSite::Central) << flag(m_Restore[Index(KvPane::Left)])
        << flag(m_Restore[Index(KvPane::Right)]) << flag(m_Restore[Index(KvPane::Bottom)]) << KvOFStream::EndLine;
    out.BeginKey("leftpane");
    out << SiteId(LeftSite()) << flag(m_bLeftIsPanel) << flag(m_bLeftHigh) << flag(GetPaneVisible(KvPane::Left))
        << size(KvPane::Left) << KvOFStream::EndLine;
    out.BeginKey("bottompane");
    out << SiteId(KvMainSite::Bottom) << flag(GetPaneVisible(KvPane::Bottom)) << size(KvPane::Bottom)
        << KvOFStream::EndLine;
    out.BeginKey("rightpane");
    out << SiteId(KvMainSite::Right) << flag(GetPaneVisible(KvPane::Right)) << size(KvPane::Right)
        << KvOFStream::EndLine;
    out.EndSection();
}

// Takes the values in the order WriteDockInfo put them. A missing key leaves the pane as it is and
// its tag at 0.
void KvMainDockLayout::ReadPane(SectionFileTokenizer& in, KvPane pane, const char* key, bool* rememberedVisible) {
    if (!in.FindKey(key, true))
        return;
    std::uint32_t id = 0;
    in.GetULong(id);
    // Only the left pane's line has these two flags; reading them for another pane would take its
    // visibility and size instead.
    if (pane != KvPane::Right && pane != KvPane::Bottom) {
        bool panel = m_bLeftIsPanel;
        if (in.GetBool(panel) && panel != m_bLeftIsPanel)
            SetLeftPaneIsPanel(panel);
        bool high = m_bLeftHigh;
        if (in.GetBool(high) && high != m_bLeftHigh)
            SetPaneHigh(KvPane::Left, high);
    }
    bool visible = false;
    if (in.GetBool(visible)) {
        // Noted even if SetPaneVisible refuses below because no window is docked yet, so that the
        // caller can repeat the setting.
        if (rememberedVisible != nullptr)
            rememberedVisible[Index(pane)] = visible;
        m_Splitter[Index(pane)] = visible;
        SetPaneVisible(pane, visible);
    }
    std::int32_t size = 0;
    // A size of 0 or less is ignored. For a closed pane, 180 goes to m_Saved and is used when the
    // pane opens.
    if (in.GetLong(size) && size > 0) {
        if (GetPaneVisible(pane))
            SetPaneSize(pane, size);
        else
            m_Saved[Index(pane)] = size;
    }
    // Comes last because SetLeftPaneIsPanel above may have changed which site LeftSite() names.
    SetTag(pane == KvPane::Left ? LeftSite() : SiteOf(pane), id);
}

void KvMainDockLayout::ReadDockInfo(SectionFileTokenizer& in, bool* rememberedVisible) {
    // Cleared before the section is looked for, so ids from an earlier file cannot match when this
    // one lacks the section or a key.
    for (KvMainSite site : {KvMainSite::Central, LeftSite(), KvMainSite::Bottom, KvMainSite::Right})
        SetTag(site, 0);
    if (!in.OpenSection(kSectionName))
        return;
    if (in.FindKey("centralpc", true)) {
        std::uint32_t id = 0;
        in.GetULong(id);
        SetTag(KvMainSite::Central, id);
        for (KvPane pane : {KvPane::Left, KvPane::Right, KvPane::Bottom}) {
            bool flag = false;
            // The first flag that cannot be read ends the loop; the remaining panes keep their
            // present value.
            if (!in.GetBool(flag))
                break;
            m_Restore[Index(pane)] = flag;
        }
    }
    ReadPane(in, KvPane::Left, "leftpane", rememberedVisible);
    ReadPane(in, KvPane::Bottom, "bottompane", rememberedVisible);
    ReadPane(in, KvPane::Right, "rightpane", rememberedVisible);
}

void KvMainDockLayout::StoreClient(KvOFStream& out, const IKvDockClient& client) const {
    KvDockPlacement item = client.GetWindowValues();
    item.Host = client.CurrentSiteId();
    item.PageIndex = client.PageIndex();
    StorePlacement(out, item);
}

// Starts from the client's present state, so a value that LoadPlacement leaves alone is applied
// unchanged.
void KvMainDockLayout::LoadClient(SectionFileTokenizer& in, IKvDockClient& client) {
    KvDockPlacement item = client.GetWindowValues();
    item.Host = client.CurrentSiteId();
    item.PageIndex = client.PageIndex();
    LoadPlacement(in, item);
    ApplyPlacement(client, item);
}

// A client without a section name is not stored, and LoadClientDesktop skips it in the same way.
void KvMainDockLayout::StoreClientDesktop(KvOFStream& out, const IKvDockClient& client, const char* sectionName) const {
    if (sectionName == nullptr || *sectionName == '\0')
        return;
    out.BeginSection(sectionName);
    out.BeginKey(KvDockPlacement::kKey);
    StoreClient(out, client);
    out << KvOFStream::EndLine;
    out.EndSection();
}

void KvMainDockLayout::LoadClientDesktop(SectionFileTokenizer& in, IKvDockClient& client, const char* sectionName) {
    if (sectionName == nullptr || *sectionName == '\0' || !in.OpenSection(sectionName))
        return;
    if (in.FindKey(KvDockPlacement::kKey, true))
        LoadClient(in, client);
}

// Staying on top is switched off and docking allowed while the window moves; the wanted values are
// set at the end, so a window stored as not dockable can still be put in its place.
void KvMainDockLayout::ApplyPlacement(IKvDockClient& client, const KvDockPlacement& read) {
    KvDockPlacement item = read;
    client.SetDockDimensions(item.UndockHeight, item.UndockWidth, item.TBDockHeight, item.LRDockWidth);
    client.SetStayOnTop(false);
    client.SetCanDock(true);
    if (!client.IsDockKind()) {
        item.CanDock = false;
        // Host 0 sends a window that is not of the dock kind to the floating branch, whatever the
        // file says.
        item.Host = 0;
    }
    if (item.Host != 0) {
        const std::optional<KvMainSite> site = GetHostDockSite(item.Host);
        // A host id that no site's tag matches leaves the window where it is; a window already in
        // its site is not docked again.
        if (site && SiteWithId(client.CurrentSiteId()) != site)
            DoDockWindow(client, site, KvDockAlign::Bottom);
        // The page must exist at this moment: with three pages index 2 moves the tab, while index
        // 3 is ignored.
        if (client.PageIndex() != -1 && item.PageIndex != -1 && item.PageIndex >= 0 &&
            item.PageIndex < client.PageCount())
            client.MoveTabTo(item.PageIndex);
    } else {
        DoFloatWindow(client);
        client.SetFloatingBounds(item.Left, item.Top, item.Height, item.Width);
    }
    client.SetStayOnTop(item.StayOnTop);
    client.SetCanDock(item.CanDock);
    // Decided after placing, so a hidden window is already in its position when it is shown later.
    if (item.Visible)
        ShowWindow(client);
    else
        client.HideWindow();
}
