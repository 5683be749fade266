// The base of the environment's windows: a main window with a window procedure for the
// system's private messages and a handle from the table of live windows.
#pragma once

#include "Messages.h"
#include "platform/win/WinTypes.h"

#include <QMainWindow>

class TForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TForm() override;

    // Valid from construction to destruction; never handed to another window afterwards.
    HWND Handle() const { return handle_; }

    // The live form of a handle, or null for 0, a stale or a forged handle. UI thread only.
    static TForm* FromHandle(HWND handle);
    static bool IsLiveHandle(HWND handle);

    // Runs the message through the form's window procedure on the calling (UI) thread.
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // The window procedure in use. A hook replaces it, keeps the one it got and calls that for
    // what it does not swallow. An empty procedure puts the form's own WndProc back.
    TWndMethod WindowProc() const;
    void SetWindowProc(TWndMethod proc);

protected:
    // The form's own window procedure; derived forms handle their messages and pass the rest on.
    virtual void WndProc(TMessage& message);
    // What no procedure handled ends here, answered with 0.
    virtual void DefaultHandler(TMessage& message);

    bool event(QEvent* event) override;

private:
    HWND handle_ = 0;
    TWndMethod windowProc_;
};
