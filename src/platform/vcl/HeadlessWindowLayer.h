// A window layer without windows, for tests of logic: message boxes are answered by a responder
// and recorded; fake forms with a handler each stand in for the open forms.
// Sends run the handler at once on the calling thread; posts wait in a queue until
// DeliverPosted() (or a dispatching wait) delivers them, dropping those whose form is gone.
#pragma once

#include "platform/win/LiveHandleTable.h"
#include "MessageBoxResponder.h"
#include "WindowLayer.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class HeadlessWindowLayer : public IWindowLayer {
public:
    using FormHandler = std::function<LRESULT(HWND form, UINT msg, WPARAM wParam, LPARAM lParam)>;

    struct Delivery {
        HWND form = 0;
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        bool posted = false;
    };

    // Installs itself as the window layer when install is true; the destructor then puts back
    // the layer that was there before.
    explicit HeadlessWindowLayer(bool install = true);
    ~HeadlessWindowLayer() override;
    HeadlessWindowLayer(const HeadlessWindowLayer&) = delete;
    HeadlessWindowLayer& operator=(const HeadlessWindowLayer&) = delete;

    // Message boxes.
    void SetResponder(MessageBoxResponder responder) { boxes_.SetResponder(std::move(responder)); }
    std::vector<MessageBoxRecord> Boxes() const { return boxes_.Records(); }
    void ClearBoxes() { boxes_.Clear(); }

    // Fake forms, listed in the order they were added. A form without handler answers 0.
    HWND AddForm(const std::string& name, FormHandler handler = {});
    bool RemoveForm(HWND form);
    bool HasForm(HWND form) const { return handles_.Contains(form); }
    std::string FormName(HWND form) const;
    void SetHandler(HWND form, FormHandler handler);
    // 0 clears the active form; a handle that is not a form is refused.
    bool SetActiveForm(HWND form);

    // Fake controls, a table the test fills: each with its parent (0: none), component name and kind,
    // hidden, unticked and with tag 0 until changed.
    HWND AddControl(HWND parent, const std::string& name, bool checkBox = false);
    void SetControlChecked(HWND control, bool checked);
    bool IsControlShown(HWND control) const;
    DWORD ControlTag(HWND control) const;
    // What the control's owner does when it is clicked: toggles a check box and calls the function its
    // tag names; false when the tag names none.
    bool ClickControl(HWND control);

    // Every message that reached a form's handler, in order.
    std::vector<Delivery> Deliveries() const;
    void ClearDeliveries();
    std::size_t PendingPosts() const;
    // Delivers the posts queued so far (not those their handlers post); returns how many reached a form.
    std::size_t DeliverPosted();

    // IWindowLayer
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
    LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    std::vector<HWND> OpenForms() override;
    HWND ActiveForm() override;
    WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs = kWaitInfinite) override;
    void ProcessMessages() override { DeliverPosted(); }
    HWND ControlParent(HWND control) override;
    std::vector<ControlChild> ControlChildren(HWND parent) override;
    bool ShowControl(HWND control) override;
    bool SetControlTag(HWND control, DWORD tag) override;
    bool IsControlChecked(HWND control) override;

private:
    struct Form {
        HWND handle;
        std::string name;
        FormHandler handler;
    };
    struct Control {
        HWND handle = 0;
        HWND parent = 0;
        ControlChild child;
        bool shown = false;
        bool checked = false;
        DWORD tag = 0;
    };
    struct Post {
        HWND form;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };

    bool Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool posted, LRESULT& result);

    bool installed_;
    IWindowLayer* previous_ = nullptr;
    MessageBoxRecorder boxes_;
    LiveHandleTable<Form*> handles_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Form>> forms_; // in list order
    HWND active_ = 0;
    std::deque<Post> posts_;
    std::vector<Delivery> deliveries_;
    LiveHandleTable<Control*> controlHandles_;
    std::vector<std::unique_ptr<Control>> controls_; // in the order they were added
};

} // namespace platform
