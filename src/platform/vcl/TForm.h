// The base of the environment's windows: a main window with the window procedure for the
// system's private messages and a handle from the table of live windows (TCustomForm).
#pragma once

#include "TCustomForm.h"
#include "TModalResult.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QEventLoop;

class TForm : public QMainWindow, public TCustomForm {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TForm() override;

    // Shows the form application-modal and runs a nested event loop until the modal result is set
    // (SetModalResult), the form is closed or hidden (mrCancel), or the application quits (mrCancel).
    // The form is hidden afterwards and kept. A form destroyed meanwhile gives mrCancel.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    // While shown modally, any result but mrNone ends ShowModal with it; otherwise only kept.
    void SetModalResult(TModalResult result);

    // The form's keys, called by the application object after its message hook. OnShortCut sees a key
    // pressed in the form before the shortcuts of its commands (the main form's also the keys of every
    // window while no modal one is open); handled consumes it. With KeyPreview, OnKeyDown sees a key
    // that no shortcut took before the focused control of the form; setting the key to 0 consumes it.
    std::function<void(TWMKey& message, bool& handled)> OnShortCut;
    bool KeyPreview = false;
    std::function<void(WORD& key, TShiftState shift)> OnKeyDown;

protected:
    bool event(QEvent* event) override;

private:
    TModalResult modalResult_ = mrNone;
    QPointer<QEventLoop> modalLoop_;
};
