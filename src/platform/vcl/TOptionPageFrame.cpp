/*
 * Brackets the editing of an option page: Enter fills the controls, Leave stores them, and only
 * leaving for another page ends the entered state.
 */
#include "TOptionPageFrame.h"

TOptionPageFrame::TOptionPageFrame(QWidget* parent) : QFrame(parent), TCustomForm(this) {
    setFrameShape(QFrame::NoFrame);
}

TOptionPageFrame::~TOptionPageFrame() = default;

void TOptionPageFrame::Enter() {
    entered_ = true;
    LoadControls();
}

void TOptionPageFrame::Leave(bool toAnotherPage) {
    StoreControls();
    if (toAnotherPage)
        entered_ = false;
}

bool TOptionPageFrame::event(QEvent* event) {
    FormEvent(event);
    return QFrame::event(event);
}
