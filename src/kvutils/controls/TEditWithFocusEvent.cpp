/*
 * Both focus overrides run QLineEdit's handling first, then call the matching handler if one is
 * assigned.
 */
#include "TEditWithFocusEvent.h"

TEditWithFocusEvent::TEditWithFocusEvent(QWidget* parent) : QLineEdit(parent) {}

void TEditWithFocusEvent::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (OnGetFocus)
        OnGetFocus(this);
}

void TEditWithFocusEvent::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (OnLooseFocus)
        OnLooseFocus(this);
}
