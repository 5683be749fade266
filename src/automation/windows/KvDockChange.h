// The dock sinks told whether their window shows in a dock site whose windows changed: a page control
// (tab widget) or a panel of the main window.
#pragma once

class QWidget;

// Each sink of the dock point whose window (asked with GetForm) is docked, not floating, in the site
// hears OnDockChange: in a page control true when its page is the current one, its tab shows and the
// control has a size; in a panel true when the panel has a size and the window is visible. Sinks whose
// window sits elsewhere, or that give none, are not told. A null site does nothing.
void FireDockChange(QWidget* dockSite);
