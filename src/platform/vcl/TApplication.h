// The application object: installs the Qt window layer, runs the event loop, and offers the
// idle and hint events, the message hook and the dispatching wait.
#pragma once

#include "QtWindowLayer.h"
#include "TForm.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QWidget;


class TApplication : public QObject {
    Q_OBJECT

public:
    // Made on the user-interface thread after the QApplication; installs the window layer and
    // puts back the previous one when destroyed. There is one at a time.
    TApplication();
    ~TApplication() override;

    // Called each time the event queue has run empty. Leaving done true (its value on entry)
    // lets the loop sleep until the next event; false asks to be called again at once.
    std::function<void(bool& done)> OnIdle;
    // Called when the hint changes: the status tip of what is under the mouse, or SetHint.
    std::function<void()> OnHint;
    // The message hook: sees every key press of the application before any window does (before the
    // shortcuts and the focused control); handled consumes the key. The forms' own key handlers
    // (TForm::OnShortCut, TForm::OnKeyDown) come after it.
    std::function<void(TWMKey& message, bool& handled)> OnMessage;

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

    // The application's handle, the value handed to plug-ins for it (never an address).
    DWORD Handle() const { return handle_; }
    // The live application of a handle, null for any other value.
    static TApplication* FromHandle(DWORD handle);

    TForm* MainForm() const { return mainForm_.data(); }
    void SetMainForm(TForm* form) { mainForm_ = form; }

    void ProcessMessages();
    platform::WaitResult WaitDispatching(const std::function<bool()>& done,
                                         DWORD timeoutMs = platform::kWaitInfinite);

    // Runs the event loop until Terminate() or the last window closes.
    int Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Idle();
    bool KeyEvent(QWidget* target, QKeyEvent* event);
    bool FirstSight(QWidget* target, QEvent* event);
    bool HookAndShortCuts(QWidget* target, const QKeyEvent& event);
    bool KeyPreview(QWidget* target, QKeyEvent& event);

    // The press whose shortcut stage has run, and whether it was consumed there.
    struct PendingKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
    };
    std::optional<PendingKey> pendingKey_;
    std::function<void()> previousBeep_;
    // The key event last seen, and its last receiver, so that a key handed on to the parents is
    // hooked once.
    const QEvent* lastKeyEvent_ = nullptr;
    QEvent::Type lastKeyType_ = QEvent::None;
    QPointer<QWidget> lastKeyReceiver_;

    std::unique_ptr<platform::QtWindowLayer> layer_;
    platform::IWindowLayer* previousLayer_ = nullptr;
    std::string hint_;
    std::string title_;
    QPointer<TForm> mainForm_;
    DWORD handle_ = 0;
    bool terminated_ = false;
    bool inIdle_ = false;
};

// The application object, or null when none exists.
TApplication* Application();
