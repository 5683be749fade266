/*
 * Keeps fake forms and controls in memory and routes messages to them without a real window. The
 * vectors own the objects, while the handle tables map a handle to a raw pointer to one of them. A
 * send goes straight to Deliver; a post waits in posts_ until DeliverPosted hands it to the same
 * Deliver. Handlers, click functions and the wait's condition run with mutex_ released, because it
 * is not recursive and a callback that uses the layer again would deadlock.
 */
#include "HeadlessWindowLayer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

HeadlessWindowLayer::HeadlessWindowLayer(bool install)
    : installed_(install), handles_(0x1000), controlHandles_(0x1000) {
    if (installed_) {
        // Read before SetWindowLayer: afterwards GetWindowLayer() would give this object and the
        // earlier layer would be lost.
        previous_ = &GetWindowLayer();
        SetWindowLayer(this);
    }
}

HeadlessWindowLayer::~HeadlessWindowLayer() {
    // A layer installed later than this one stays in place. previous_ is a plain pointer, so
    // nested layers have to be destroyed in the reverse order of their installation.
    if (installed_ && &GetWindowLayer() == this)
        SetWindowLayer(previous_);
}

HWND HeadlessWindowLayer::AddForm(const std::string& name, FormHandler handler) {
    auto form = std::make_unique<Form>(Form{0, name, std::move(handler)});
    std::lock_guard lock(mutex_);
    // The table holds the raw pointer, which stays valid while forms_ grows because only the
    // unique_ptr moves. The handle is known only after Add, so the form starts with 0 and gets its
    // handle before the lock is released.
    const HWND handle = handles_.Add(form.get());
    form->handle = handle;
    forms_.push_back(std::move(form));
    return handle;
}

bool HeadlessWindowLayer::RemoveForm(HWND handle) {
    std::lock_guard lock(mutex_);
    Form* form = handles_.Find(handle).value_or(nullptr);
    if (!form)
        return false;
    // Unmapped before the form is freed below, so that the handle no longer leads to it. Posts
    // still queued for the handle stay in posts_; Deliver drops them later.
    handles_.Remove(handle);
    if (active_ == handle)
        active_ = 0;
    // A handler that removes its own form is still running on its own copy of the handler.
    std::erase_if(forms_, [form](const std::unique_ptr<Form>& f) { return f.get() == form; });
    return true;
}

std::string HeadlessWindowLayer::FormName(HWND handle) const {
    std::lock_guard lock(mutex_);
    Form* form = handles_.Find(handle).value_or(nullptr);
    return form ? form->name : std::string();
}

// A handler that is already running finishes on the copy Deliver took; the new one counts from the
// next delivery. An unknown handle is ignored.
void HeadlessWindowLayer::SetHandler(HWND handle, FormHandler handler) {
    std::lock_guard lock(mutex_);
    if (Form* form = handles_.Find(handle).value_or(nullptr))
        form->handler = std::move(handler);
}

bool HeadlessWindowLayer::SetActiveForm(HWND handle) {
    if (handle != 0 && !handles_.Contains(handle))
        return false;
    std::lock_guard lock(mutex_);
    active_ = handle;
    return true;
}

HWND HeadlessWindowLayer::AddControl(HWND parent, const std::string& name, bool checkBox) {
    auto control = std::make_unique<Control>();
    control->parent = parent;
    control->child.name = name;
    control->child.checkBox = checkBox;
    std::lock_guard lock(mutex_);
    const HWND handle = controlHandles_.Add(control.get());
    control->handle = handle;
    // ControlChildren returns copies of child alone, so the handle has to be stored there as well.
    control->child.control = handle;
    controls_.push_back(std::move(control));
    return handle;
}

void HeadlessWindowLayer::SetControlChecked(HWND handle, bool checked) {
    std::lock_guard lock(mutex_);
    if (Control* c = controlHandles_.Find(handle).value_or(nullptr))
        c->checked = checked;
}

bool HeadlessWindowLayer::IsControlShown(HWND handle) const {
    std::lock_guard lock(mutex_);
    Control* c = controlHandles_.Find(handle).value_or(nullptr);
    return c && c->shown;
}

DWORD HeadlessWindowLayer::ControlTag(HWND handle) const {
    std::lock_guard lock(mutex_);
    Control* c = controlHandles_.Find(handle).value_or(nullptr);
    return c ? c->tag : 0;
}

bool HeadlessWindowLayer::ClickControl(HWND handle) {
    DWORD tag = 0;
    {
        std::lock_guard lock(mutex_);
        Control* c = controlHandles_.Find(handle).value_or(nullptr);
        if (!c)
            return false;
        if (c->child.checkBox)
            c->checked = !c->checked;
        tag = c->tag;
    }
    // The check box is toggled before this call and the lock is released, so the function can ask
    // IsControlChecked and gets the new state.
    return CallControlClickFunction(tag, handle);
}

HWND HeadlessWindowLayer::ControlParent(HWND handle) {
    std::lock_guard lock(mutex_);
    Control* c = controlHandles_.Find(handle).value_or(nullptr);
    return c ? c->parent : 0;
}

std::vector<ControlChild> HeadlessWindowLayer::ControlChildren(HWND parent) {
    std::vector<ControlChild> children;
    // 0 stands for "no parent"; without this test the controls that have none would be listed as
    // children of one window.
    if (parent == 0)
        return children;
    std::lock_guard lock(mutex_);
    for (const auto& c : controls_)
        if (c->parent == parent)
            children.push_back(c->child);
    return children;
}

bool HeadlessWindowLayer::ShowControl(HWND handle) {
    std::lock_guard lock(mutex_);
    Control* c = controlHandles_.Find(handle).value_or(nullptr);
    if (c)
        c->shown = true;
    return c != nullptr;
}

bool HeadlessWindowLayer::SetControlTag(HWND handle, DWORD tag) {
    std::lock_guard lock(mutex_);
    Control* c = controlHandles_.Find(handle).value_or(nullptr);
    if (c)
        c->tag = tag;
    return c != nullptr;
}

bool HeadlessWindowLayer::IsControlChecked(HWND handle) {
    std::lock_guard lock(mutex_);
    Control* c = controlHandles_.Find(handle).value_or(nullptr);
    return c && c->checked;
}

std::vector<HeadlessWindowLayer::Delivery> HeadlessWindowLayer::Deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
}

void HeadlessWindowLayer::ClearDeliveries() {
    std::lock_guard lock(mutex_);
    deliveries_.clear();
}

std::size_t HeadlessWindowLayer::PendingPosts() const {
    std::lock_guard lock(mutex_);
    return posts_.size();
}

bool HeadlessWindowLayer::Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool posted,
                                  LRESULT& result) {
    FormHandler handler;
    {
        std::lock_guard lock(mutex_);
        Form* form = handles_.Find(window).value_or(nullptr);
        if (!form)
            return false;
        // Copied under the lock, so that the form can be removed or its handler replaced while the
        // handler runs.
        handler = form->handler;
        // Logged before the handler runs: a message that the handler sends comes after the one
        // that caused it.
        deliveries_.push_back({window, msg, wParam, lParam, posted});
    }
    // Unlocked, so that a handler may open or close forms, post or send.
    result = handler ? handler(window, msg, wParam, lParam) : 0;
    return true;
}

std::size_t HeadlessWindowLayer::DeliverPosted() {
    std::deque<Post> batch;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole queue at once, so posts made by the handlers land in the emptied posts_
        // and wait for the next call. With posts to A, B and A, where A's handler removes B, the
        // second finds no form and the result is 2.
        batch.swap(posts_);
    }
    std::size_t delivered = 0;
    for (const Post& post : batch) {
        LRESULT ignored = 0;
        if (Deliver(post.form, post.msg, post.wParam, post.lParam, true, ignored))
            ++delivered;
    }
    return delivered;
}

int HeadlessWindowLayer::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                                    UINT type) {
    // Called without mutex_, so a responder may use this layer.
    return boxes_.Answer(owner, text, caption, type);
}

LRESULT HeadlessWindowLayer::SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // For a form that is gone the result stays 0, the same answer as from a form without a
    // handler.
    Deliver(window, msg, wParam, lParam, false, result);
    return result;
}

bool HeadlessWindowLayer::PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!handles_.Contains(window))
        return false;
    std::lock_guard lock(mutex_);
    posts_.push_back({window, msg, wParam, lParam});
    return true;
}

std::vector<HWND> HeadlessWindowLayer::OpenForms() {
    std::vector<HWND> result;
    std::lock_guard lock(mutex_);
    result.reserve(forms_.size());
    for (const auto& form : forms_)
        result.push_back(form->handle);
    return result;
}

HWND HeadlessWindowLayer::ActiveForm() {
    std::lock_guard lock(mutex_);
    return active_;
}

WaitResult HeadlessWindowLayer::WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Posts are delivered first and done() is asked before the clock, so even a timeout of 0
        // gets one round, and a condition met just at the deadline still counts as Done.
        DeliverPosted();
        if (done())
            return WaitResult::Done;
        if (timeoutMs != kWaitInfinite &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
            return WaitResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace platform
