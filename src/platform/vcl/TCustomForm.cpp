#include "TCustomForm.h"

#include "TScreen.h"
#include "WindowHandles.h"

#include <QEvent>
#include <QWidget>

TCustomForm::TCustomForm(QWidget* widget) : widget_(widget) {
    handle_ = platform::WindowHandles().Add(this);
    Screen()->AddForm(this);
}

TCustomForm::~TCustomForm() {
    // Gone from the table first: a message still queued for this form finds nothing.
    platform::WindowHandles().Remove(handle_);
    Screen()->RemoveForm(this);
}

TCustomForm* TCustomForm::FromHandle(HWND handle) { return platform::WindowHandles().Find(handle).value_or(nullptr); }

bool TCustomForm::IsLiveHandle(HWND handle) { return platform::WindowHandles().Contains(handle); }

TCustomForm* TCustomForm::OfWidget(QWidget* widget) {
    // Null while the widget's own destructor runs: the form part is gone by then.
    auto* form = dynamic_cast<TCustomForm*>(widget);
    return form && IsLiveHandle(form->Handle()) ? form : nullptr;
}

LRESULT TCustomForm::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    // A copy, so that a handler may replace the procedure or destroy the form while it runs.
    TWndMethod proc = windowProc_;
    if (proc)
        proc(message);
    else
        WndProc(message);
    return message.Result;
}

TWndMethod TCustomForm::WindowProc() const {
    if (windowProc_)
        return windowProc_;
    return [this](TMessage& message) { const_cast<TCustomForm*>(this)->WndProc(message); };
}

void TCustomForm::SetWindowProc(TWndMethod proc) { windowProc_ = std::move(proc); }

void TCustomForm::WndProc(TMessage& message) { DefaultHandler(message); }

void TCustomForm::DefaultHandler(TMessage& message) {
    message.Result = 0;
    if (message.Msg == WM_CLOSE)
        widget_->close(); // the form's own close rules (its close event) still decide
}

void TCustomForm::FormEvent(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Screen()->FormActivated(this);
}
