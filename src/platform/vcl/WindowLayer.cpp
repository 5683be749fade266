#include "WindowLayer.h"

#include "MessageBoxResponder.h"

#include <atomic>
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

} // namespace

WaitResult IWindowLayer::WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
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
    IWindowLayer* layer = currentLayer.load(std::memory_order_acquire);
    return layer ? *layer : nullLayer;
}

void SetWindowLayer(IWindowLayer* layer) { currentLayer.store(layer, std::memory_order_release); }

} // namespace platform
