// What logic libraries call of the window layer, free of Qt. The Qt window layer implements it;
// tests of logic install the headless implementation (HeadlessWindowLayer.h).
#pragma once

#include "FileDialogs.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A timeout that never expires; the same value as the platform's INFINITE.
constexpr DWORD kWaitInfinite = 0xFFFFFFFF;

// A child control as a walk over its parent's children sees it.
struct ControlChild {
    HWND control = 0;
    std::string name; // the component name
    bool checkBox = false;
};

// What a control's tag may name: a function called with the control when it is clicked. Plug-ins put
// one into a control of another module, so the tag holds a live handle of it, never an address.
using ControlClickFunc = void (*)(HWND sender);
// The handle of a function (the same function keeps its handle); 0 for null or a full table.
DWORD RegisterControlClickFunction(ControlClickFunc func);
// False for a stale or unknown handle.
bool UnregisterControlClickFunction(DWORD handle);
// Calls the function a tag names; false (nothing called) for 0 or a stale or forged tag.
bool CallControlClickFunction(DWORD tag, HWND sender);

enum class WaitResult {
    Done,     // the condition became true
    TimedOut, // the timeout passed first
    Quit,     // the application was asked to quit while waiting
};

class IWindowLayer {
public:
    virtual ~IWindowLayer() = default;

    // Shows a message box (type: MB_ flags) and returns the ID of the button chosen.
    // owner 0 means no owner: the box is task-modal.
    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;

    // Sends a message to a window and returns its result; 0 when the window no longer exists.
    // From a worker thread the caller blocks until the user-interface thread has handled it.
    virtual LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // Posts a message to a window from any thread; false when the window no longer exists.
    virtual bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // The open forms, in the order of the platform's form list (read afresh at every call).
    virtual std::vector<HWND> OpenForms() = 0;

    // The active form, or 0.
    virtual HWND ActiveForm() = 0;

    // Waits until done() is true or the timeout (ms) passes. On the user-interface thread window
    // messages keep being dispatched meanwhile; elsewhere the caller just waits. done() is polled,
    // so it must be cheap. The default polls without dispatching anything.
    virtual WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs = kWaitInfinite);

    // Dispatches the window messages that are waiting, without blocking; a no-op off the UI thread.
    virtual void ProcessMessages() {}

    // True on the thread that owns the windows.
    virtual bool IsUserInterfaceThread() { return true; }

    // The open or save dialog, modal over its owner. An installed responder (FileDialogs.h) answers
    // instead; every call is recorded. The default answers from the responder or as cancelled.
    virtual FileDialogAnswer FileDialog(const FileDialogRequest& request);

    // The folder browser, answered and recorded the same way.
    virtual FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request);

    // Controls by handle, for plug-ins that take over a control of the environment's windows. A layer
    // that knows no such control answers 0, nothing or false.
    virtual HWND ControlParent(HWND control);
    // The parent's children in their order.
    virtual std::vector<ControlChild> ControlChildren(HWND parent);
    virtual bool ShowControl(HWND control);
    // The tag: 0 or a handle of RegisterControlClickFunction.
    virtual bool SetControlTag(HWND control, DWORD tag);
    // Whether a check box is ticked.
    virtual bool IsControlChecked(HWND control);
};

// The window layer in use. Without one installed, calls go to a headless layer that answers
// every message box with its default button and knows no windows.
IWindowLayer& GetWindowLayer();
void SetWindowLayer(IWindowLayer* layer);

} // namespace platform
