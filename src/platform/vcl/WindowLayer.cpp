/*
 * Holds the process-wide window layer, a fallback for when none is installed, and the table that
 * turns control tags into click functions. Callers get a layer from GetWindowLayer, which reads an
 * atomic pointer and falls back to nullLayer. The IWindowLayer defaults let a layer without
 * controls, dialogs or event dispatching of its own inherit plain answers.
 */
#include "WindowLayer.h"

#include "MessageBoxResponder.h"
#include "platform/win/LiveHandleTable.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <chrono>
#include <thread>

namespace platform {

namespace {

// What runs before any layer is installed: no windows, every box gets its default button.
class NullWindowLayer final : public IWindowLayer {
public:
    int MessageBox(HWND, const std::string&, const std::string&, UINT type) override {
        return DefaultMessageBoxAnswer(type);
    }
    LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    bool PostMessage(HWND, UINT, WPARAM, LPARAM) override { return false; }
    std::vector<HWND> OpenForms() override { return {}; }
    HWND ActiveForm() override { return 0; }
};

NullWindowLayer nullLayer;
std::atomic<IWindowLayer*> currentLayer{nullptr};

// Process-wide and never destroyed: a plug-in's tag may be called while the program's statics go.
LiveHandleTable<ControlClickFunc>& ClickFunctions() {
    static auto* table = new LiveHandleTable<ControlClickFunc>;
    return *table;
}

} // namespace

DWORD RegisterControlClickFunction(ControlClickFunc func) {
    if (!func)
        return 0;
    static std::mutex registering;
    // Search and insertion are one step under the lock; otherwise two threads registering the same
    // function could each add it and get different handles.
    std::lock_guard lock(registering);
    for (const std::uint32_t handle : ClickFunctions().Handles())
        if (ClickFunctions().Find(handle) == func)
            return handle;
    return ClickFunctions().Add(func);
}

bool UnregisterControlClickFunction(DWORD handle) { return handle && ClickFunctions().Remove(handle).has_value(); }

bool CallControlClickFunction(DWORD tag, HWND sender) {
    if (tag == 0)
        return false;
    const std::optional<ControlClickFunc> func = ClickFunctions().Find(tag);
    if (!func)
        return false;
    (*func)(sender);
    return true;
}

HWND IWindowLayer::ControlParent(HWND) { return 0; }
std::vector<ControlChild> IWindowLayer::ControlChildren(HWND) { return {}; }
bool IWindowLayer::ShowControl(HWND) { return false; }
bool IWindowLayer::SetControlTag(HWND, DWORD) { return false; }
bool IWindowLayer::IsControlChecked(HWND) { return false; }

WaitResult IWindowLayer::WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    // done() is tested before the clock, so a timeout of 0 still gives Done when the condition
    // already holds, and TimedOut without a sleep when it does not.
    while (!done()) {
        if (timeoutMs != kWaitInfinite &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
            return WaitResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WaitResult::Done;
}

FileDialogAnswer IWindowLayer::FileDialog(const FileDialogRequest& request) {
    FileDialogAnswer answer;
    if (!AnswerByResponder(request, answer))
        RecordDialog(request, answer);
    return answer;
}

FolderBrowseAnswer IWindowLayer::BrowseForFolder(const FolderBrowseRequest& request) {
    FolderBrowseAnswer answer;
    if (!AnswerByResponder(request, answer))
        RecordDialog(request, answer);
    return answer;
}

IWindowLayer& GetWindowLayer() {
    // The acquire pairs with the release in SetWindowLayer, so a thread that sees a new layer also
    // sees what was written to it before it was installed.
    IWindowLayer* layer = currentLayer.load(std::memory_order_acquire);
    return layer ? *layer : nullLayer;
}

// Just the pointer is kept: the layer must outlive its use through GetWindowLayer, and null brings
// back nullLayer.
void SetWindowLayer(IWindowLayer* layer) { currentLayer.store(layer, std::memory_order_release); }

} // namespace platform
