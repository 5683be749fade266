// The Decompile command: the small modal window with a progress bar and a Break button, and the
// thread that decompiles the program image of the last build while the window is shown. The thread
// never touches the window: it posts the progress and its result, and the window ends its modal loop.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class IKvBuildHost;
class QProgressBar;
class QPushButton;

namespace decompilemsg {
constexpr UINT Progress = 32770; // wParam: the bar's maximum, lParam: its position
constexpr UINT Ended = 32771;    // wParam: the modal result (1 success, else the decompiler's result)
constexpr UINT Resume = 32772;   // the window was first shown: the thread starts
} // namespace decompilemsg

// One decompile on its own thread, at lower priority where the system allows it.
class TDecompilerThread {
public:
    // Made suspended; Resume() starts it.
    TDecompilerThread(HWND window, const std::atomic<bool>* breakFlag, bool useSymbols);
    ~TDecompilerThread();
    TDecompilerThread(const TDecompilerThread&) = delete;
    TDecompilerThread& operator=(const TDecompilerThread&) = delete;

    void Resume();
    void Join();

    // The pause after the decompile, so that the last progress stays visible.
    static constexpr int kFinalPauseMs = 500;

private:
    void Execute();

    HWND m_Window;
    const std::atomic<bool>* m_Break;
    bool m_UseSymbols;
    std::thread m_Thread;
};

class TDecompilerForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TDecompilerForm(QWidget* owner = nullptr);
    ~TDecompilerForm() override;

    void Localize();
    // The thread to start when the window is first shown.
    void SetThread(std::unique_ptr<TDecompilerThread> thread) { m_Thread = std::move(thread); }

    // Set by the Break button; the decompiler polls it.
    std::atomic<bool> Break{false};
    // The result the thread reported (mrNone when the window closed without one).
    TModalResult ThreadResult() const { return m_ThreadResult; }

    QProgressBar* ProgressBar = nullptr;
    QPushButton* BreakButton = nullptr;

    // Called with each new window; tests watch the window's messages through it.
    static std::function<void(TDecompilerForm&)>& CreatedHook();

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void ShowProgress(int maximum, int position);

    std::unique_ptr<TDecompilerThread> m_Thread;  // to start; null once started
    std::unique_ptr<TDecompilerThread> m_Running; // started, joined with the window
    TModalResult m_ThreadResult = mrNone;
};

// The main window's Decompile command.
void DecompileProgram(IKvBuildHost& host);
