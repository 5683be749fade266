// What every form shares, whichever Qt window it is (main window, dialog, option page): a handle
// from the table of live windows, a place in the screen's form list, and the window procedure
// for the system's private messages with its hook. A form class derives from its Qt widget first
// and from this second, so the handle is taken once the widget exists and given back before the
// widget's destructor runs.
#pragma once

#include "Messages.h"
#include "platform/win/WinTypes.h"

class QEvent;
class QWidget;

class TCustomForm {
public:
    virtual ~TCustomForm();
    TCustomForm(const TCustomForm&) = delete;
    TCustomForm& operator=(const TCustomForm&) = delete;

    // The Qt window this form is.
    QWidget* Widget() const { return widget_; }

    // Valid from construction to destruction; never handed to another window afterwards.
    HWND Handle() const { return handle_; }

    // The live form of a handle, or null for 0, a stale or a forged handle. UI thread only.
    static TCustomForm* FromHandle(HWND handle);
    static bool IsLiveHandle(HWND handle);
    // The form a widget is, or null.
    static TCustomForm* OfWidget(QWidget* widget);

    // Runs the message through the form's window procedure on the calling (UI) thread.
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // The window procedure in use. A hook replaces it, keeps the one it got and calls that for
    // what it does not swallow. An empty procedure puts the form's own WndProc back.
    TWndMethod WindowProc() const;
    void SetWindowProc(TWndMethod proc);

protected:
    explicit TCustomForm(QWidget* widget);

    // The form's own window procedure; derived forms handle their messages and pass the rest on.
    virtual void WndProc(TMessage& message);
    // What no procedure handled ends here, answered with 0.
    virtual void DefaultHandler(TMessage& message);

    // Every form class calls this from its widget's event(), for the screen's active form.
    void FormEvent(QEvent* event);

private:
    QWidget* widget_;
    HWND handle_ = 0;
    TWndMethod windowProc_;
};
