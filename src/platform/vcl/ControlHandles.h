// Handles of controls: the one kind of 32-bit handle behind which the environment hands out a widget
// that is not a form (the project manager's page controls and button-row panels, the controls that
// plug-ins take over through the window layer). A stale or made-up handle finds nothing.
#pragma once

#include "platform/win/WinTypes.h"

class QWidget;

namespace platform {

// A new handle of the widget, never 0; the caller removes it when it is done.
ULONG AddControlHandle(QWidget* control);
void RemoveControlHandle(ULONG handle);
QWidget* ControlFromHandle(ULONG handle);
// The widget's own lasting handle, made at the first call (for the window layer's walks).
ULONG LastingControlHandle(QWidget* control);
// The widget behind a form's or a control's handle.
QWidget* WidgetOfHandle(ULONG handle);

// The property holding a control's tag: 0 or a handle of RegisterControlClickFunction.
inline constexpr const char* kControlTagProperty = "KvControlTag";

} // namespace platform
