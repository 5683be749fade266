/*
 * Turns the Manual* calls into mouse events sent straight to the splitter's bar, with pressed_
 * carrying the held buttons from one call to the next.
 */
#include "TKvManualSplitter.h"

#include <QCoreApplication>
#include <QMouseEvent>

TKvManualSplitter::TKvManualSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setOpaqueResize(false);
}

void TKvManualSplitter::Send(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    // Handle 0 is the unused one before the first widget, so the bar needs at least two widgets.
    QSplitterHandle* bar = count() > 1 ? handle(1) : nullptr;
    if (!bar)
        return;
    const QPointF local(x, y);
    QMouseEvent event(type, local, bar->mapToGlobal(local), button, pressed_, shift);
    QCoreApplication::sendEvent(bar, &event);
}

void TKvManualSplitter::ManualMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    pressed_ |= button;
    Send(QEvent::MouseButtonPress, button, shift, x, y);
}

void TKvManualSplitter::ManualMouseMove(Qt::KeyboardModifiers shift, int x, int y) {
    Send(QEvent::MouseMove, Qt::NoButton, shift, x, y);
}

void TKvManualSplitter::ManualMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    // Removed before sending, since a release event's button state excludes the button just
    // released.
    pressed_ &= ~Qt::MouseButtons(button);
    Send(QEvent::MouseButtonRelease, button, shift, x, y);
}
