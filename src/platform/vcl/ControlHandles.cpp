/*
 * Hands out numbers for widgets from one process-wide table and finds the widgets again. The table
 * holds QPointers, so the handle of a destroyed widget yields null instead of a dangling pointer.
 */
#include "ControlHandles.h"

#include "TCustomForm.h"
#include "platform/win/LiveHandleTable.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace platform {

namespace {

constexpr const char* kLastingHandle = "KvControlHandle";

LiveHandleTable<QPointer<QWidget>>& Controls() {
    static LiveHandleTable<QPointer<QWidget>> table;
    return table;
}

} // namespace

ULONG AddControlHandle(QWidget* control) { return Controls().Add(QPointer<QWidget>(control)); }

void RemoveControlHandle(ULONG handle) { Controls().Remove(handle); }

QWidget* ControlFromHandle(ULONG handle) {
    const auto control = Controls().Find(handle);
    return control ? control->data() : nullptr;
}

ULONG LastingControlHandle(QWidget* control) {
    if (!control)
        return 0;
    const ULONG known = control->property(kLastingHandle).toUInt();
    // The number kept in the widget's property counts only while the table still leads back to
    // this widget; after RemoveControlHandle a new handle is made and stored.
    if (known && ControlFromHandle(known) == control)
        return known;
    const ULONG handle = AddControlHandle(control);
    control->setProperty(kLastingHandle, static_cast<unsigned>(handle));
    return handle;
}

QWidget* WidgetOfHandle(ULONG handle) {
    if (!handle)
        return nullptr;
    // Forms are tried first, then the control table.
    if (TCustomForm* form = TCustomForm::FromHandle(static_cast<HWND>(handle)))
        return form->Widget();
    return ControlFromHandle(handle);
}

} // namespace platform
