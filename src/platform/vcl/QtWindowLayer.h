// The window layer over Qt: sends and posts reach the forms (TCustomForm) through the table of live
// handles; calls from worker threads are carried to the user-interface thread as events.
#pragma once

#include "MessageBoxResponder.h"
#include "WindowLayer.h"

#include <functional>
#include <memory>

namespace platform {

class QtWindowLayer : public IWindowLayer {
public:
    // Made on the user-interface thread once the QApplication exists.
    QtWindowLayer();
    ~QtWindowLayer() override;
    QtWindowLayer(const QtWindowLayer&) = delete;
    QtWindowLayer& operator=(const QtWindowLayer&) = delete;

    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
    LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    std::vector<HWND> OpenForms() override;
    HWND ActiveForm() override;
    WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs = kWaitInfinite) override;
    void ProcessMessages() override;
    bool IsUserInterfaceThread() override;
    // The real dialogs (QtFileDialogs.h) unless a responder answers.
    FileDialogAnswer FileDialog(const FileDialogRequest& request) override;
    FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request) override;
    // Over the widget behind a form's or a control's handle (ControlHandles.h); the component name
    // is the object name.
    HWND ControlParent(HWND control) override;
    std::vector<ControlChild> ControlChildren(HWND parent) override;
    bool ShowControl(HWND control) override;
    bool SetControlTag(HWND control, DWORD tag) override;
    bool IsControlChecked(HWND control) override;

    class Dispatcher; // receives the calls carried to the user-interface thread

private:
    std::unique_ptr<Dispatcher> dispatcher_;
};

bool IsUserInterfaceThread();

// Runs call on the user-interface thread and returns its result: at once on that thread;
// from another thread the caller blocks until it has run. 0 (call not run) when no window
// layer is up or it shuts down before the call is reached.
LRESULT RunOnUserInterfaceThread(std::function<LRESULT()> call);

// Queues call for the user-interface thread; false when no window layer is up.
bool PostToUserInterfaceThread(std::function<void()> call);

// On the user-interface thread: dispatches events until done() is true, the timeout passes or
// the application quits. On another thread: waits for done() without dispatching.
WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs = kWaitInfinite);

} // namespace platform
