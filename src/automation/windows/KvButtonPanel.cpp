/*
 * Moves widgets known by a handle onto a shared button panel and back again. Insert stores the
 * former parent as a property on the moved widget and Remove reads it from there, so the class
 * keeps no list of its guests. The button panel is held by a QPointer, so the methods stop early
 * once it is gone.
 */
#include "KvButtonPanel.h"

#include "platform/vcl/ControlHandles.h"

#include <algorithm>

namespace {

constexpr const char* kFormerParent = "kvFormerParent";

// Direct children only: the buttons inside an inserted panel must not be measured or moved as
// controls of the button panel.
QList<QWidget*> Controls(QWidget* panel) {
    return panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// Panels are controls: one kind of handle for both.
ULONG AddPanelHandle(QWidget* panel) { return platform::AddControlHandle(panel); }

void RemovePanelHandle(ULONG handle) { platform::RemoveControlHandle(handle); }

QWidget* PanelFromHandle(ULONG handle) { return platform::ControlFromHandle(handle); }

HRESULT KvButtonPanel::Insert(ULONG handle) {
    QWidget* panel = PanelFromHandle(handle);
    if (!panel || !panel_)
        return E_FAIL;
    if (panel->parentWidget() == panel_)
        return S_FALSE;
    // The QPointer turns null if the former parent is destroyed in the meantime, and Remove then
    // finds none.
    panel->setProperty(kFormerParent, QVariant::fromValue(QPointer<QWidget>(panel->parentWidget())));
    int height = panel->height();
    int right = 0;
    for (QWidget* control : Controls(panel_)) {
        height = std::max(height, control->height());
        right = std::max(right, control->x() + control->width());
    }
    if (panel_->height() < height + 2)
        panel_->resize(panel_->width(), height + 2);
    panel->setParent(panel_);
    // right was measured before the panel became a child, so the panel does not count itself: with
    // the last control ending at 75 it goes to x 79.
    panel->move(right + 4, 1);
    // setParent hides a widget, so it has to be shown again.
    panel->show();
    return S_OK;
}

HRESULT KvButtonPanel::Remove(ULONG handle) {
    QWidget* panel = PanelFromHandle(handle);
    if (!panel || !panel_ || panel->parentWidget() != panel_)
        return E_FAIL;
    HRESULT result = E_FAIL;
    if (QWidget* former = panel->property(kFormerParent).value<QPointer<QWidget>>()) {
        panel->setParent(former);
        panel->show();
        panel_->update();
        result = S_OK;
    }
    panel_->resize(panel_->width(), restoredHeight_);
    return result;
}

void KvButtonPanel::Recalc() {
    if (!panel_)
        return;
    int height = 0;
    QWidget* previous = nullptr;
    for (QWidget* control : Controls(panel_)) {
        if (previous)
            control->move(previous->x() + previous->width(), control->y());
        height = std::max(height, control->height());
        previous = control;
    }
    panel_->resize(panel_->width(), height + 2);
}
