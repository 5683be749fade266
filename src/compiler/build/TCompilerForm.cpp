// The build window and the compiler thread.
#include "TCompilerForm.h"

#include "KvBuildMessages.h"

#include "automation/KorvelLocalTypeLib.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "kvutils/KvMessageBox.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Beep.h"
#include "platform/win/KvAssert.h"
#include "platform/win/Sync.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Shows a compile's progress and runs the compile on a thread of its own. Showing the window
// starts it: StartCompile hands over the file name and wakes the thread, which compiles and posts
// CompileEnded. That handler either starts a repeated pass or shows the result and turns Cancel
// into OK. The thread reaches the window only through posted messages, while the cancel flag and
// the compiler object are shared by both. EndThread must keep dispatching messages while it waits,
// because the compile may itself be waiting for the window to serve a translate request.
enum : int {
    MSG_OK = 2902,
    MSG_CANCEL = 2904,
    MSG_FATAL_INTRO = 2156,
    MSG_COMPILING = 6300,
    MSG_RECOMPILING = 6301,
    MSG_PROJECT = 6302,
    MSG_COMPILING_FILE = 6303,
    MSG_CURRENT_LINE = 6304,
    MSG_TOTAL_LINES = 6305,
    MSG_CODE = 6306,
    MSG_BYTES = 6307,
    MSG_WARNINGS = 6308,
    MSG_ERRORS = 6309,
    MSG_DONE = 6310,
    MSG_WITH_ERRORS = 6311,
    MSG_WITH_WARNINGS = 6312,
    MSG_NO_ERRORS = 6313,
};

// The colours of the result: red, fuchsia, green.
constexpr const char* kErrorColour = "#ff0000";
constexpr const char* kWarningColour = "#ff00ff";
constexpr const char* kSuccessColour = "#008000";

// The width of the path labels; paths are shortened to it.
constexpr int kPathWidth = 330;

// The one build window, for the compile services' progress.
std::mutex g_FormLock;
// Read and written under g_FormLock; 0 while no build window exists, and progress is then dropped.
HWND g_FormWindow = 0;

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

// A null colour removes the style sheet, which brings back the default text colour.
void SetColour(QLabel* label, const char* colour) {
    label->setStyleSheet(colour ? QString("color: %1").arg(colour) : QString());
}

void SetBold(QLabel* label, bool bold) {
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

} // namespace

// ---- the compiler thread ----

TCompilerThread::TCompilerThread(HWND window) : m_Window(window) {
    // Manual reset and initially unset: a Start that comes before the thread first waits stays
    // signalled and is not lost.
    m_WakeUp = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Started after the event exists, since Execute waits on it.
    m_Thread = std::thread([this] { Execute(); });
}

TCompilerThread::~TCompilerThread() {
    // A thread that EndThread has already joined is no longer joinable and is passed over.
    if (m_Thread.joinable()) {
        Terminate();
        m_Thread.join();
    }
    // Closed once the thread is gone, so a late start or end never sets a closed event.
    CloseHandle(m_WakeUp);
}

void TCompilerThread::Start(const std::string& fileName) {
    {
        // The lock covers only the name and is released before the event is set, so the woken
        // thread does not run into it.
        std::lock_guard<std::mutex> g(m_Lock);
        m_FileName = fileName;
    }
    SetEvent(m_WakeUp);
}

void TCompilerThread::Terminate() {
    // Set before the event, so the woken thread sees it and leaves its loop. It is read only
    // between compiles: one in progress runs until CompileProgram returns.
    m_Terminated = true;
    Cancel = false;
    SetEvent(m_WakeUp);
}

void TCompilerThread::Join() {
    if (m_Thread.joinable())
        m_Thread.join();
}

void TCompilerThread::Execute() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    platform::ComPtr<IGlobalInterfaceTable> git;
    platform::ComPtr<ITarnCompileServices> services;
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable, git.GetVoidAddressOf());
    // Tried only when the first object was made, so hr keeps the first failure.
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_KorvelFreeCompileServices, nullptr, CLSCTX_LOCAL_SERVER, IID_ITarnCompileServices,
                              services.GetVoidAddressOf());
    if (FAILED(hr)) {
        // The box needs the user-interface thread; the window stops the program there.
        platform::GetWindowLayer().PostMessage(m_Window, buildmsg::ThreadFailed, 0, 0);
    } else {
        for (;;) {
            WaitForSingleObject(m_WakeUp, INFINITE);
            // Reset before the flag and the name are read: a Start or Terminate arriving later
            // sets the event again and brings another pass. Resetting after the reads could wipe
            // out that signal.
            ResetEvent(m_WakeUp);
            if (m_Terminated)
                break;
            std::string fileName;
            {
                std::lock_guard<std::mutex> g(m_Lock);
                fileName = m_FileName;
            }
            // Without a compiler the end is still posted, or the modal window would wait for it
            // forever.
            if (XCompiler380* compiler = GetXCompiler380())
                Compile(*compiler, fileName);
            else
                platform::GetWindowLayer().PostMessage(m_Window, buildmsg::CompileEnded, 0, 0);
        }
    }
    // The interfaces are released before CoUninitialize, while COM is still initialised on this
    // thread.
    services.Reset();
    git.Reset();
    CoUninitialize();
    // Set last, also after a failed start: EndThread waits for it, and the join that follows has
    // only the thread's return left to wait for.
    m_Finished = true;
}

// Catches everything, because an exception leaving the thread function would terminate the
// program.
void TCompilerThread::Compile(XCompiler380& compiler, const std::string& fileName) {
    int errors = 0;
    std::string failure;
    try {
        // The compile gets the address of Cancel, so a click on the button reaches it while it
        // runs.
        errors = compiler.CompileProgram(fileName.empty() ? nullptr : fileName.c_str(), m_Window, &Cancel);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "?";
    }
    if (!failure.empty()) {
        // What raised out of the compile is a build error, so the window always ends.
        ++compiler.m_nErrors;
        // The local count is still 0 when the call threw, so the compiler's own is used: two
        // errors already counted and one exception post 3.
        errors = compiler.m_nErrors;
        compiler.AddMessage(1, nullptr, GetMsgStr(MSG_FATAL_INTRO).c_str(), failure.c_str(), 1, 0, 0);
    }
    // Posted rather than sent, so the thread does not wait for the window to handle it.
    platform::GetWindowLayer().PostMessage(m_Window, buildmsg::CompileEnded, static_cast<WPARAM>(errors), 0);
}

// ---- the build window ----

TCompilerForm::TCompilerForm(QWidget* parent)
    : TDialogForm(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("CompilerForm");
    auto* layout = new QVBoxLayout(this);
    // The labels are passed as references to pointers, so the lambda fills the form's members
    // directly.
    auto pathRow = [&](QLabel*& label, QLabel*& name) {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(frame);
        label = new QLabel(frame);
        label->setMinimumWidth(90);
        name = new QLabel(frame);
        name->setFixedWidth(kPathWidth);
        row->addWidget(label);
        row->addWidget(name, 1);
        layout->addWidget(frame);
    };
    pathRow(ProjectLabel, ProjectName);
    pathRow(CompilingLabel, CompilingName);

    auto* counters = new QFrame(this);
    counters->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(counters);
    auto counter = [&](int row, int column, QLabel*& label, QLabel*& value) {
        label = new QLabel(counters);
        value = new QLabel(counters);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(60);
        // Each counter group takes three grid columns: group 0 uses 0 and 1 with column 2 for the
        // unit, group 1 uses 3 and 4.
        grid->addWidget(label, row, column * 3);
        grid->addWidget(value, row, column * 3 + 1);
    };
    counter(0, 0, CurrentLineLabel, CurrentLine);
    counter(1, 0, TotalLinesLabel, TotalLinesValue);
    counter(2, 0, CodeLabel, CodeValue);
    CodeUnit = new QLabel(counters);
    grid->addWidget(CodeUnit, 2, 2);
    counter(0, 1, WarningsLabel, WarningsValue);
    counter(1, 1, ErrorsLabel, ErrorsValue);
    grid->setColumnStretch(2, 1);
    layout->addWidget(counters);

    Button = new QPushButton(this);
    // With auto-default on, Enter on the focused button would click it and cancel a running build;
    // keyPressEvent decides about Enter instead.
    Button->setAutoDefault(false);
    connect(Button, &QPushButton::clicked, this, [this] { ButtonClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Localize();
    ResetDisplay(false, 0);
    // Made after the widgets, since the thread may post to the window as soon as it runs.
    m_Thread = std::make_unique<TCompilerThread>(Handle());
    std::lock_guard<std::mutex> g(g_FormLock);
    g_FormWindow = Handle();
}

TCompilerForm::~TCompilerForm() {
    {
        // The lock is released before EndThread waits. Held any longer, it could block a compile
        // inside PostBuildWindowProgress while this destructor waits for that same compile.
        std::lock_guard<std::mutex> g(g_FormLock);
        if (g_FormWindow == Handle())
            g_FormWindow = 0;
    }
    // A window destroyed without the main window's closing still serves a request in flight.
    EndThread();
}

std::string TCompilerForm::Caption() const { return platform::FromQString(windowTitle()); }

void TCompilerForm::SetCaption(int id) {
    m_CaptionId = id;
    setWindowTitle(Msg(id));
}

void TCompilerForm::Localize() {
    SetCaption(MSG_COMPILING);
    ProjectLabel->setText(Msg(MSG_PROJECT));
    CompilingLabel->setText(Msg(MSG_COMPILING_FILE));
    CurrentLineLabel->setText(Msg(MSG_CURRENT_LINE));
    TotalLinesLabel->setText(Msg(MSG_TOTAL_LINES));
    CodeLabel->setText(Msg(MSG_CODE));
    CodeUnit->setText(Msg(MSG_BYTES));
    WarningsLabel->setText(Msg(MSG_WARNINGS));
    ErrorsLabel->setText(Msg(MSG_ERRORS));
    Button->setText(Msg(MSG_CANCEL));
}

// A repeated pass keeps the beep setting and starts with the warnings still listed; the other
// callers clear both.
void TCompilerForm::ResetDisplay(bool keepBeep, int warnings) {
    SetCaption(MSG_COMPILING);
    ProjectName->clear();
    for (QLabel* label : {CompilingLabel, CompilingName}) {
        SetColour(label, nullptr);
        SetBold(label, false);
    }
    CompilingLabel->setText(Msg(MSG_COMPILING_FILE));
    CompilingName->clear();
    CurrentLine->setText("0");
    TotalLinesValue->setText("0");
    CodeValue->setText("0");
    WarningsValue->setText(QString::number(warnings));
    ErrorsValue->setText("0");
    // mrNone stands for a build that has not ended: the button and Esc then ask for a cancel
    // instead of closing the window.
    m_ButtonResult = mrNone;
    Button->setText(Msg(MSG_CANCEL));
    FileName.clear();
    if (!keepBeep)
        Beep = false;
}

void TCompilerForm::StartCompile() {
    m_AddedTotal = 0;
    if (!m_Thread)
        return;
    // A cancel left from the previous compile would otherwise stop the new one.
    m_Thread->Cancel = false;
    m_Thread->Start(FileName);
}

void TCompilerForm::SetPathText(QLabel* label, const std::string& path) {
    const QFontMetrics metrics(label->font());
    // Shortened in the middle, so both the start of the path and the file name stay readable; the
    // tooltip has it whole.
    label->setText(metrics.elidedText(platform::ToQString(path), Qt::ElideMiddle, label->width()));
    label->setToolTip(platform::ToQString(path));
}

int TCompilerForm::TotalLines() const {
    const XCompiler380* compiler = GetXCompiler380();
    return (compiler ? compiler->GetProgress().linesRead : 0) + m_AddedTotal;
}

void TCompilerForm::ShowProgress(int lines, int addedTotal) {
    XCompiler380* compiler = GetXCompiler380();
    if (!compiler)
        return;
    IXProjectModel* project = compiler->GetEnvironment().project;
    const std::string projectFile = project ? project->GetProjectFile() : std::string();
    // Set once per display; ResetDisplay empties the label, and the next progress message fills it
    // again.
    if (!projectFile.empty() && ProjectName->text().isEmpty())
        SetPathText(ProjectName, projectFile);
    const XCompileProgress progress = compiler->GetProgress();
    SetPathText(CompilingName, projectFile.empty() ? progress.file : GetRelativePath(progress.file, projectFile));
    // addedTotal accumulates until the next StartCompile, while lines counts for this display
    // only. With 200 lines read and 10 added before, a call with 5 and 20 shows 235, and a
    // following call with 0 and 0 shows 230.
    m_AddedTotal += addedTotal;
    CurrentLine->setText(QString::number(static_cast<unsigned>(progress.line + lines)));
    TotalLinesValue->setText(QString::number(static_cast<unsigned>(progress.linesRead + m_AddedTotal + lines)));
    CodeValue->setText(QString::number(progress.codeLength + Compiler380::kImageHeaderSize));
    WarningsValue->setText(QString::number(progress.warnings));
    ErrorsValue->setText(QString::number(progress.errors));
}

void TCompilerForm::ShowResult() {
    XCompiler380* compiler = GetXCompiler380();
    const int errors = compiler ? compiler->m_nErrors : 0;
    const int warnings = compiler ? compiler->m_nWarnings : 0;
    CompilingLabel->setText(Msg(MSG_DONE));
    SetBold(CompilingLabel, true);
    // Errors outrank warnings: 1 error with 4 warnings shows red, 4 warnings alone fuchsia.
    const char* colour = errors ? kErrorColour : warnings ? kWarningColour : kSuccessColour;
    CompilingName->setText(Msg(errors ? MSG_WITH_ERRORS : warnings ? MSG_WITH_WARNINGS : MSG_NO_ERRORS));
    CompilingName->setToolTip(QString());
    for (QLabel* label : {CompilingLabel, CompilingName})
        SetColour(label, colour);
    CurrentLine->clear();
    TotalLinesValue->setText(
        QString::number(static_cast<unsigned>((compiler ? compiler->GetLinesRead() : 0) + m_AddedTotal)));
    // After errors the size is shown as 0; otherwise the image header is added, as in the running
    // display.
    const std::uint32_t code = errors || !compiler ? 0 : compiler->GetBodyLength() + Compiler380::kImageHeaderSize;
    CodeValue->setText(QString::number(code));
    WarningsValue->setText(QString::number(warnings));
    ErrorsValue->setText(QString::number(errors));
    // From here on the button, Enter and Esc close the window.
    m_ButtonResult = mrOk;
    Button->setText(Msg(MSG_OK));
}

void TCompilerForm::CompileEnded() {
    XCompiler380* compiler = GetXCompiler380();
    // The compiler asks for a second pass through its state. The directives go out first and
    // waiting messages are dispatched, and only then is the option tested that allows the repeat.
    if (compiler && (compiler->GetState() & Compiler380::stRecompile)) {
        SendMessageToAllForms(Handle(), buildmsg::WriteDirectives, 0, 0);
        platform::GetWindowLayer().ProcessMessages();
        if (compiler->m_nOptions & Compiler380::optRecompileRemZone) {
            const HWND messages = m_FirstMessages ? m_FirstMessages() : 0;
            const int left = messages ? static_cast<int>(platform::GetWindowLayer().SendMessage(
                                            messages, buildmsg::RemoveBuildMessages, 1, 0))
                                      : 0;
            // The messages window answers how many warnings remain, and the repeated pass carries
            // that number on.
            compiler->m_nSavedWarnings = left;
            // The file name goes with the display; the repeated pass compiles the same one.
            const std::string fileName = FileName;
            ResetDisplay(true, left);
            FileName = fileName;
            SetCaption(MSG_RECOMPILING);
            // The state must be set before StartCompile, because the thread may begin at once.
            compiler->SetState(Compiler380::stRepeatedPass);
            StartCompile();
            // Leaves without a result, so the window stays open and this handler runs again after
            // the second pass.
            return;
        }
    }
    ShowResult();
    if (CloseWhenDone)
        SetModalResult(mrOk);
    if (Beep) {
        // Only the last of the three tones differs: 440 Hz after errors, 110 Hz otherwise.
        const bool errors = compiler && compiler->m_nErrors > 0;
        ::Beep(110, 100);
        ::Beep(220, 100);
        ::Beep(errors ? 440 : 110, 100);
    }
    // Tested last, so a cancelled build ends with mrCancel even when CloseWhenDone has just set
    // mrOk.
    if (m_Thread && m_Thread->Cancel)
        SetModalResult(mrCancel);
}

void TCompilerForm::TranslateRequest(::TranslateRequest& request) {
    // A failed answer is filled in first, so the requester gets defined values when there are no
    // translators.
    request.compileResult = -1;
    request.sourceText = nullptr;
    request.hr = E_FAIL;
    if (!m_Translators)
        return;
    ServeTranslateRequest(request, *m_Translators);
}

void TCompilerForm::EndThread() {
    if (!m_Thread)
        return;
    m_Thread->Terminate();
    // A translate request still in flight is served while waiting.
    TCompilerThread* thread = m_Thread.get();
    // A plain join could leave both sides waiting: the compile for the event of its request, this
    // thread for the compile.
    platform::GetWindowLayer().WaitDispatching([thread] { return thread->Finished(); });
    m_Thread->Join();
    // With the pointer empty, a second call, such as the destructor's after Closing, returns at
    // once, and StartCompile starts nothing.
    m_Thread.reset();
}

void TCompilerForm::ThreadFailed() {
    ShowMessageBox(0, "Application terminated: Compiler thread cannot open required interface.",
                   MB_OK | MB_ICONERROR | MB_TASKMODAL, "Korvel forced to termination");
    KV_ASSERT(false, "Ide\\CompilerForm");
}

void TCompilerForm::ButtonClick() {
    if (m_ButtonResult != mrNone) {
        SetModalResult(m_ButtonResult);
        return;
    }
    // Only asks for the cancel; the window stays open until CompileEnded arrives.
    if (m_Thread)
        m_Thread->Cancel = true;
}

void TCompilerForm::Escape() {
    // After the end Esc gives mrCancel where the button gives mrOk; the build driver uses the
    // difference to decide whether to go to the messages.
    if (m_ButtonResult != mrNone)
        SetModalResult(mrCancel);
    else if (m_Thread)
        m_Thread->Cancel = true;
}

void TCompilerForm::WndProc(TMessage& message) {
    TDialogForm::WndProc(message);
    switch (message.Msg) {
    case buildmsg::CompileEnded:
        CompileEnded();
        break;
    case buildmsg::Progress:
        ShowProgress(static_cast<int>(message.WParam), static_cast<int>(message.LParam));
        break;
    case buildmsg::TranslateRequest:
        if (auto* request = reinterpret_cast<::TranslateRequest*>(message.WParam)) {
            TranslateRequest(*request);
            // Set only after the answer is complete, because the requester goes on to read it as
            // soon as it wakes.
            SetEvent(reinterpret_cast<HANDLE>(message.LParam));
        }
        break;
    case buildmsg::Closing:
        EndThread();
        break;
    case buildmsg::LanguageChanged:
        Localize();
        break;
    case buildmsg::ThreadFailed:
        ThreadFailed();
        break;
    default:
        break;
    }
}

void TCompilerForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Escape();
        event->accept();
        return;
    }
    // Enter is the OK button once the build has ended; while it runs it cancels nothing.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (m_ButtonResult != mrNone)
            ButtonClick();
        event->accept();
        return;
    }
    TDialogForm::keyPressEvent(event);
}

// The dialog's own way of closing is led to Escape, so it cannot close the window over a running
// compile.
void TCompilerForm::reject() { Escape(); }

void TCompilerForm::closeEvent(QCloseEvent* event) {
    // No close box: the button and Esc decide.
    event->ignore();
}

void TCompilerForm::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Every showing starts a compile, so FileName must be set before the window is shown.
    StartCompile();
}

void TCompilerForm::hideEvent(QHideEvent* event) {
    TDialogForm::hideEvent(event);
    ResetDisplay(false, 0);
}

// ---- the compiler's build windows ----

bool KvCompilerFormWindows::PostAddMessage(std::unique_ptr<AddMessageStruct> message) {
    // Without a messages sink the result is false, and the message is freed with its unique_ptr.
    return m_Messages && m_Messages->PostAddMessage(std::move(message));
}

bool KvCompilerFormWindows::PostTranslateRequest(::TranslateRequest* request, HANDLE event) {
    // False means that no request was posted and nobody will set the event, so the caller must not
    // wait for it.
    return m_Window && platform::GetWindowLayer().PostMessage(m_Window, buildmsg::TranslateRequest,
                                                              reinterpret_cast<WPARAM>(request),
                                                              reinterpret_cast<LPARAM>(event));
}

void PostBuildWindowProgress(int lines, int addedTotal) {
    // Held across the post, so the form cannot withdraw its window between the test and the call;
    // posting does not wait for the window.
    std::lock_guard<std::mutex> g(g_FormLock);
    if (g_FormWindow)
        platform::GetWindowLayer().PostMessage(g_FormWindow, buildmsg::Progress, static_cast<WPARAM>(lines),
                                               static_cast<LPARAM>(addedTotal));
}
