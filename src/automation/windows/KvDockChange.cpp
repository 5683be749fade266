/*
 * Tells dock-event sinks whether their window can be seen in a given dock site. FireDockChange
 * asks a sink for its form, turns the handle into a widget and calls OnDockChange only when that
 * widget sits in the site, either in a tab page or as a direct child of a panel.
 */
#include "KvDockChange.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "platform/vcl/TCustomForm.h"

#include <QTabWidget>
#include <QWidget>

namespace {

bool HasSize(const QWidget* w) {
    return w->width() != 0 && w->height() != 0;
}

// The page of the tab widget that holds the window (the window itself as a page, or its parent), -1.
int PageOf(QTabWidget* pages, QWidget* window) {
    // The condition groups as (own >= 0 or no parent) ? own : the parent's index, so a parentless
    // window that is no page gives -1.
    const int own = pages->indexOf(window);
    return own >= 0 || !window->parentWidget() ? own : pages->indexOf(window->parentWidget());
}

} // namespace

void FireDockChange(QWidget* dockSite) {
    if (!dockSite)
        return;
    auto* pages = qobject_cast<QTabWidget*>(dockSite);
    WalkSinks(kPointDock, [&](IUnknown* unknown) {
        auto* sink = static_cast<ITarnDockEvents*>(unknown);
        ULONG form = 0;
        if (FAILED(sink->GetForm(&form)) || !form)
            return false;
        TCustomForm* window = TCustomForm::FromHandle(static_cast<HWND>(form));
        QWidget* widget = window ? window->Widget() : nullptr;
        if (!widget || widget->isWindow()) // none, or floating
            return false;
        if (pages) {
            const int page = PageOf(pages, widget);
            if (page >= 0)
                sink->OnDockChange(page == pages->currentIndex() && pages->isTabVisible(page) && HasSize(pages) ? 1 : 0);
        } else if (widget->parentWidget() == dockSite) {
            sink->OnDockChange(HasSize(dockSite) && widget->isVisible() ? 1 : 0);
        }
        return false;
    });
}
