// The rules of a drag: the five drop zones of a window, what a drop onto a window makes, which of the
// main window's sites accept a drag and the outline each shows, and what a host does when one of its
// windows leaves. Functions of plain values, so every window and test uses the same rules.
#pragma once

#include "KvDockGeometry.h"

#include <string>
#include <vector>

// The zone of a position in a window's client area (width w, height h; x, y client coordinates) and
// the outline a drop there shows, in client coordinates. Outside every zone: None, the outline as it
// was.
KvDockAlign ComputeDockingRect(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y, KvDockRect& outline);

// Where the target window of a drop sits.
enum class KvTargetPlace { Panel, PageControl, Floating, ConjoinHost };

// What a drop of one dockable window onto another makes.
enum class KvDropResult {
    Refused,     // nothing happens
    DockInPanel, // into the target's panel, beside it by the zone
    AddTab,      // a further tab of the target's page control
    TabHost,     // a new tab host holding the target and the dropped window
    ConjoinHost, // a new side-by-side host, the dropped window on the zone's side
};

struct KvDropQuery {
    KvTargetPlace Place = KvTargetPlace::Floating;
    KvDockAlign Zone = KvDockAlign::None;
    bool CtrlHeld = false;
    bool TargetIsDockSite = true; // the target's drag kind is dock (off while it sits in a side-by-side host)
    bool DraggedCanDock = true;   // the dragged window has docking support and may dock
};

KvDropResult DecideDrop(const KvDropQuery& query);

// The sites of the main window.
enum class KvMainSite { Central, LeftPageCtrl, LeftPanel, Bottom, Right };

inline bool IsPageControlSite(KvMainSite site) { return site != KvMainSite::LeftPanel && site != KvMainSite::Right; }
// A page control never takes a drag (a window reaches it by a command, or dropped onto a window docked
// in it); a panel takes any window that can dock.
bool SiteAcceptsDrag(KvMainSite site, bool draggedCanDock);
// The outline over a panel that accepts: the left panel from its top-left corner a third of the client
// width wide; the right panel itself when it has a width, else the third of the client width left of
// it. Panel rectangles and the result in the main window's client coordinates.
KvDockRect PanelDropOutline(KvMainSite site, const KvDockRect& panel, std::int32_t clientWidth);

// A window leaves a host holding count windows. Within a tab host, a tab dropped on the host's own
// tabs stays (Refuse); with two windows and another target the host closes after the undock.
struct KvHostUndock {
    bool Allow = true;
    bool CloseHost = false;
};
KvHostUndock TabHostUndock(int count, bool targetIsOwnTabs, bool targetIsHost);
KvHostUndock ConjoinHostUndock(int count, bool targetIsHost);

// The caption of a side-by-side host: each caption followed by one space; empty without windows.
std::string ConjoinHostCaption(const std::vector<std::string>& visibleCaptions);
