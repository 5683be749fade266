#include "TForm.h"

#include "TScreen.h"
#include "WindowHandles.h"

#include <QEvent>

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    handle_ = platform::WindowHandles().Add(this);
    Screen()->AddForm(this);
}

TForm::~TForm() {
    // Gone from the table first: a message still queued for this form finds nothing.
    platform::WindowHandles().Remove(handle_);
    Screen()->RemoveForm(this);
}

TForm* TForm::FromHandle(HWND handle) { return platform::WindowHandles().Find(handle).value_or(nullptr); }

bool TForm::IsLiveHandle(HWND handle) { return platform::WindowHandles().Contains(handle); }

LRESULT TForm::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    // A copy, so that a handler may replace the procedure or destroy the form while it runs.
    TWndMethod proc = windowProc_;
    if (proc)
        proc(message);
    else
        WndProc(message);
    return message.Result;
}

TWndMethod TForm::WindowProc() const {
    if (windowProc_)
        return windowProc_;
    return [this](TMessage& message) { const_cast<TForm*>(this)->WndProc(message); };
}

void TForm::SetWindowProc(TWndMethod proc) { windowProc_ = std::move(proc); }

void TForm::WndProc(TMessage& message) { DefaultHandler(message); }

void TForm::DefaultHandler(TMessage& message) { message.Result = 0; }

bool TForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Screen()->FormActivated(this);
    return QMainWindow::event(event);
}
