// The decompile window, its thread and the Decompile command.
#include "TDecompilerForm.h"

#include "IKvBuildHost.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/decompiler/KvDecompiler.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <filesystem>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum : int {
    MSG_NO_PROGRAM = 3297,
    MSG_USE_SYMBOLS = 3298,
    MSG_CANNOT_CREATE = 3299,
    MSG_UNKNOWN_CODE = 3300,
    MSG_BROKEN = 3301,
    MSG_IN_PROGRESS = 5400,
    MSG_BREAK = 5401,
};

// One nice step below the caller: a thread may always lower its own priority on Linux; where the
// system refuses even that, the thread keeps normal priority.
void LowerThreadPriority() {
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    // getpriority can return -1 as a real nice value, so only errno, cleared beforehand, tells a
    // failure. Nice 19 is already the lowest priority and stays as it is; a thread at 0 goes to 1.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && nice < 19)
        setpriority(PRIO_PROCESS, thread, nice + 1);
}

} // namespace

// ---- the thread ----

TDecompilerThread::TDecompilerThread(HWND window, const std::atomic<bool>* breakFlag, bool useSymbols)
    : m_Window(window), m_Break(breakFlag), m_UseSymbols(useSymbols) {}

// Destroying a joinable std::thread would end the process, so the destructor waits until Execute
// has returned.
TDecompilerThread::~TDecompilerThread() { Join(); }

void TDecompilerThread::Resume() {
    if (!m_Thread.joinable())
        m_Thread = std::thread([this] { Execute(); });
}

void TDecompilerThread::Join() {
    if (m_Thread.joinable())
        m_Thread.join();
}

void TDecompilerThread::Execute() {
    LowerThreadPriority();
    const HWND window = m_Window;
    // This stays the result when there is no program image, so the window still gets an end
    // message.
    int result = DECOMPILE_FILE_ERROR;
    try {
        const ProgSpaceClass* space = GetTheProgSpace();
        if (space) {
            KvDecompiler decompiler(*space, GetTheLookupTable());
            result = decompiler.Decompile(
                [window](std::uint32_t total, std::uint32_t offset) {
                    platform::GetWindowLayer().PostMessage(window, decompilemsg::Progress, total, offset);
                },
                m_UseSymbols, m_Break);
        }
    } catch (const std::exception&) {
        // Only the files' writing can fail here: no complete output.
        result = DECOMPILE_FILE_ERROR;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kFinalPauseMs));
    // The window's modal loop ends only through this message, so it is posted after success,
    // failure and cancel alike. Success travels as mrOk because the window takes the number as its
    // modal result; the other codes go unchanged.
    platform::GetWindowLayer().PostMessage(window, decompilemsg::Ended,
                                           static_cast<WPARAM>(result == DECOMPILE_OK ? mrOk : result), 0);
}

// ---- the window ----

TDecompilerForm::TDecompilerForm(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("DecompilerForm");
    auto* layout = new QVBoxLayout(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setMinimumWidth(300);
    layout->addWidget(ProgressBar);
    BreakButton = new QPushButton(this);
    connect(BreakButton, &QPushButton::clicked, this, [this] { Break = true; });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BreakButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetDefaultButton(BreakButton);
    SetCancelButton(BreakButton);
    Localize();
    if (CreatedHook())
        CreatedHook()(*this);
}

std::function<void(TDecompilerForm&)>& TDecompilerForm::CreatedHook() {
    static std::function<void(TDecompilerForm&)> hook;
    return hook;
}

TDecompilerForm::~TDecompilerForm() {
    // A window that goes before its thread's result stops the decompile and waits for it.
    Break = true;
    // Joining here, while the window is still whole, lets the thread read Break and post to the
    // handle until it ends. The wait includes the thread's final pause if that is still ahead.
    m_Running.reset();
}

void TDecompilerForm::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(MSG_IN_PROGRESS)));
    BreakButton->setText(platform::ToQString(GetMsgStr(MSG_BREAK)));
}

void TDecompilerForm::ShowProgress(int maximum, int position) {
    if (ProgressBar->maximum() != maximum)
        ProgressBar->setMaximum(maximum);
    // The range has to grow before the value is set, because QProgressBar ignores a value outside
    // its range. With maximum 100 and position 120 the maximum becomes 120 and the bar shows full.
    if (ProgressBar->maximum() < position)
        ProgressBar->setMaximum(position);
    ProgressBar->setValue(position);
    repaint();
}

void TDecompilerForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case decompilemsg::Progress:
        ShowProgress(static_cast<int>(message.WParam), static_cast<int>(message.LParam));
        break;
    case decompilemsg::Ended:
        m_ThreadResult = static_cast<TModalResult>(message.WParam);
        SetModalResult(m_ThreadResult);
        break;
    case decompilemsg::Resume:
        // Moving the thread to m_Running leaves m_Thread null, so a second Resume message, as
        // after a repeated show, starts nothing.
        if (m_Thread) {
            m_Running = std::move(m_Thread);
            m_Running->Resume();
        }
        break;
    default:
        TDialogForm::WndProc(message);
        break;
    }
}

void TDecompilerForm::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Half the window's size is taken off the screen's centre: a 320 by 80 window on a free area
    // of 1920 by 1080 at the origin moves to 959 - 159 = 800 and 539 - 39 = 500.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Started from the event loop, once the window is up.
    if (m_Thread)
        platform::GetWindowLayer().PostMessage(Handle(), decompilemsg::Resume, 0, 0);
}

void TDecompilerForm::closeEvent(QCloseEvent* event) {
    // No close box: the decompile ends by its result or by Break.
    event->ignore();
}

void TDecompilerForm::reject() { Break = true; }

// ---- the command ----

void DecompileProgram(IKvBuildHost& host) {
    const HWND main = host.MainWindow();
    const ProgSpaceClass* space = GetTheProgSpace();
    if (!space || space->GetLength() == 0) {
        ShowMessageBoxId(main, MSG_NO_PROGRAM, MB_OK | MB_ICONERROR);
        return;
    }
    const int answer = ShowMessageBoxId(main, MSG_USE_SYMBOLS, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer != IDYES && answer != IDNO)
        return;
    TModalResult result = mrNone;
    {
        TCustomForm* owner = TCustomForm::FromHandle(main);
        TDecompilerForm form(owner ? owner->Widget() : nullptr);
        // The thread keeps a pointer to the form's Break flag. That holds because the form owns
        // the thread and joins it in its destructor, at the end of this block and before any
        // result is reported.
        form.SetThread(std::make_unique<TDecompilerThread>(form.Handle(), &form.Break, answer == IDYES));
        form.ShowModal();
        result = form.ThreadResult();
    }
    switch (result) {
    case mrOk: {
        // The error_code overload does not throw when the current folder cannot be read; the bare
        // file name is opened instead.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::current_path(ec);
        host.OpenFileInEditor(ec ? std::string(KvDecompiler::kMainFile)
                                 : (folder / KvDecompiler::kMainFile).string());
        break;
    }
    case DECOMPILE_FILE_ERROR:
        ShowMessageBoxId(main, MSG_CANNOT_CREATE, MB_OK | MB_ICONERROR);
        break;
    case DECOMPILE_UNKNOWN_OPCODE:
        ShowMessageBoxId(main, MSG_UNKNOWN_CODE, MB_OK | MB_ICONERROR);
        break;
    case DECOMPILE_CANCELLED:
        ShowMessageBoxId(main, MSG_BROKEN, MB_OK | MB_ICONERROR);
        break;
    default:
        break;
    }
    // Reached after every outcome once the window was shown, cancel and errors included, but not
    // after the two early returns above.
    host.RequestPlcReinit();
}
