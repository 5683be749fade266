// The modal build window and the environment's one compiler thread. The window shows the project,
// the file being compiled and the counters; its button cancels, then closes. The thread waits for
// a start, runs the compiler and posts the end; the window serves the compiler's progress and the
// translator calls that must run on the user-interface thread, and recompiles once when the
// remanent zone was resized.
#pragma once

#include "compiler/adapter/XCompilerEnvironment.h"
#include "platform/vcl/TDialogForm.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QLabel;
class QPushButton;
class XCompiler380;

// The compiler thread: a multithreaded apartment with its own Global Interface Table and compile
// services object, waiting on a manual-reset event.
class TCompilerThread {
public:
    // Starts the thread; it compiles for the window (progress and the end are posted there).
    explicit TCompilerThread(HWND window);
    // Ends the thread when still running (without dispatching), then closes the event.
    ~TCompilerThread();
    TCompilerThread(const TCompilerThread&) = delete;
    TCompilerThread& operator=(const TCompilerThread&) = delete;

    // Starts a compile of the file (the project's main file when empty).
    void Start(const std::string& fileName);
    // Tells the thread to end after the compile in progress; Finished() tells when it did.
    void Terminate();
    bool Finished() const { return m_Finished.load(); }
    void Join();

    std::atomic<bool> Cancel{false};

private:
    void Execute();
    void Compile(XCompiler380& compiler, const std::string& fileName);

    HWND m_Window;
    HANDLE m_WakeUp = nullptr;
    std::atomic<bool> m_Terminated{false};
    std::atomic<bool> m_Finished{false};
    std::mutex m_Lock; // guards the file name
    std::string m_FileName;
    std::thread m_Thread;
};

class TCompilerForm : public TDialogForm {
    Q_OBJECT
public:
    // Creates the window (hidden) and its compiler thread.
    explicit TCompilerForm(QWidget* parent = nullptr);
    ~TCompilerForm() override;

    // What the window needs of the rest of the environment: the translators that serve translate
    // requests and the first messages window (the repeated pass drops the compiler's messages).
    void SetTranslators(IXTranslators* translators) { m_Translators = translators; }
    void SetFirstMessagesWindow(std::function<HWND()> window) { m_FirstMessages = std::move(window); }

    // Handed in by the build driver before the window is shown.
    std::string FileName;
    bool Beep = false;
    bool CloseWhenDone = false;

    void StartCompile();
    void ResetDisplay(bool keepBeep, int warnings);
    void ShowProgress(int lines, int addedTotal);
    void ShowResult();
    void Localize();
    void TranslateRequest(::TranslateRequest& request);

    // Null once the window has ended the thread (message 33832).
    TCompilerThread* Thread() const { return m_Thread.get(); }
    // The button's modal result: none while compiling, 1 at the end.
    TModalResult ButtonModalResult() const { return m_ButtonResult; }
    // The line total including what the compile services added.
    int TotalLines() const;

    // The controls.
    QLabel *ProjectLabel = nullptr, *ProjectName = nullptr, *CompilingLabel = nullptr, *CompilingName = nullptr,
           *CurrentLineLabel = nullptr, *CurrentLine = nullptr, *TotalLinesLabel = nullptr, *TotalLinesValue = nullptr,
           *CodeLabel = nullptr, *CodeValue = nullptr, *CodeUnit = nullptr, *WarningsLabel = nullptr,
           *WarningsValue = nullptr, *ErrorsLabel = nullptr, *ErrorsValue = nullptr;
    QPushButton* Button = nullptr;

    // The window's caption as set (the platform may decorate the shown title).
    std::string Caption() const;

protected:
    void WndProc(TMessage& message) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CompileEnded();
    void EndThread();
    void ButtonClick();
    void Escape();
    void SetPathText(QLabel* label, const std::string& path);
    void SetCaption(int id);
    void ThreadFailed();

    std::unique_ptr<TCompilerThread> m_Thread;
    IXTranslators* m_Translators = nullptr;
    std::function<HWND()> m_FirstMessages;
    TModalResult m_ButtonResult = mrNone;
    int m_AddedTotal = 0; // lines the compile services added to the total in this build
    int m_CaptionId = 0;
};

// The environment's build windows for the compiler: its messages go to the first messages window,
// its translate requests to the build window.
class KvCompilerFormWindows : public IXBuildWindows {
public:
    KvCompilerFormWindows(IXBuildWindows* messages, HWND buildWindow) : m_Messages(messages), m_Window(buildWindow) {}
    bool PostAddMessage(std::unique_ptr<AddMessageStruct> message) override;
    bool PostTranslateRequest(::TranslateRequest* request, HANDLE event) override;

private:
    IXBuildWindows* m_Messages;
    HWND m_Window;
};

// The build window's progress from the compile services (their host posts it here); nothing when
// there is no build window.
void PostBuildWindowProgress(int lines, int addedTotal);
