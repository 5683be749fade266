/*
 * Works out the outcome of a drag from plain values: a position becomes a zone with an outline,
 * and the zone and the target's place decide the kind of drop. Further functions tell which sites
 * take a drag and whether a host closes. Nothing here keeps state or moves a window; the caller
 * acts on the answer.
 */
#include "KvDockRules.h"

KvDockAlign ComputeDockingRect(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y, KvDockRect& outline) {
    const std::int32_t w5 = w / 5;
    const std::int32_t h5 = h / 5;
    struct Zone {
        KvDockRect test;
        KvDockAlign align;
        KvDockRect outline;
    };
    // The side strips run the full height and the others lie between them, so a corner belongs to
    // Left or Right. Division rounds down: for w 103, w5 is 20 and Right spans 80 to 103, taking
    // the remainder.
    const Zone zones[] = {
        {{0, 0, w5, h}, KvDockAlign::Left, {0, 0, w / 2, h}},
        {{w5, 0, 4 * w5, h5}, KvDockAlign::Top, {0, 0, w, h / 2}},
        {{4 * w5, 0, w, h}, KvDockAlign::Right, {w / 2, 0, w, h}},
        {{w5, 4 * h5, 4 * w5, h}, KvDockAlign::Bottom, {0, h / 2, w, h}},
        {{w5, h5, 4 * w5, 4 * h5}, KvDockAlign::Client, {w5, h5, 4 * w5, 4 * h5}},
    };
    for (const Zone& zone : zones) {
        if (zone.test.Contains(x, y)) {
            outline = zone.outline;
            return zone.align;
        }
    }
    return KvDockAlign::None;
}

KvDropResult DecideDrop(const KvDropQuery& query) {
    if (query.CtrlHeld || !query.TargetIsDockSite || !query.DraggedCanDock)
        return KvDropResult::Refused;
    switch (query.Place) {
    case KvTargetPlace::Panel:
        return KvDropResult::DockInPanel;
    case KvTargetPlace::PageControl:
        return KvDropResult::AddTab;
    case KvTargetPlace::ConjoinHost:
        // A window in a side-by-side host is no dock site; the host itself takes the drop.
        return KvDropResult::Refused;
    case KvTargetPlace::Floating:
        return query.Zone == KvDockAlign::Client ? KvDropResult::TabHost : KvDropResult::ConjoinHost;
    }
    return KvDropResult::Refused;
}

bool SiteAcceptsDrag(KvMainSite site, bool draggedCanDock) {
    return !IsPageControlSite(site) && draggedCanDock;
}

KvDockRect PanelDropOutline(KvMainSite site, const KvDockRect& panel, std::int32_t clientWidth) {
    const std::int32_t third = clientWidth / 3;
    if (site == KvMainSite::Right) {
        if (panel.Width() > 0)
            return panel;
        // A right panel without width has no area to show: with its left edge at 900 and a client
        // width of 900, the outline runs from 600 to 900.
        return {panel.Left - third, panel.Top, panel.Left, panel.Bottom};
    }
    return {panel.Left, panel.Top, panel.Left + third, panel.Bottom};
}

KvHostUndock TabHostUndock(int count, bool targetIsOwnTabs, bool targetIsHost) {
    // The count still includes the leaving window, so two means one would remain. The empty braces
    // allow the undock and keep the host open.
    if (count != 2 || targetIsHost)
        return {};
    if (targetIsOwnTabs)
        return {false, false};
    return {true, true};
}

KvHostUndock ConjoinHostUndock(int count, bool targetIsHost) {
    return {true, count == 2 && !targetIsHost};
}

std::string ConjoinHostCaption(const std::vector<std::string>& visibleCaptions) {
    std::string caption;
    for (const std::string& text : visibleCaptions)
        caption += text + ' ';
    return caption;
}
