#include "KvEnvironmentStartup.h"

#include "KvIdeAccessors.h"
#include "TAboutBox.h"
#include "TKvSelectFromListDlg.h"
#include "TMainForm.h"
#include "TMainFormCommands.h"

#include "automation/CKorvelAutomation.h"
#include "automation/ComServerLifetime.h"
#include "automation/KorvelComServer.h"
#include "automation/KvPlugins.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "debugger/KvDebugContext.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Apartment.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvAssert.h"
#include "platform/win/UserFolders.h"
#include "plccomm/KvCommCollection.h"
#include "projects/KvLinkerLibraryCollection.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvSingleInstance.h"
#include "shell/KvStartSwitches.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// The calls of other processes, run on the user-interface thread as its event loop (or a modal loop)
// comes to them. Until opened they wait: the classes are served from early in the start-up, and a call
// that ran while the start-up let events through would meet an environment without its main window
// and project manager. Once
// closed, calls still waiting and new ones are let go unrun, so that the end of the COM server on this
// thread never waits for a loop that no longer runs.
class UserInterfaceCalls {
public:
    void Run(const std::function<void()>& call) {
        auto ticket = std::make_shared<Ticket>();
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            ticket->call = &call;
            waiting_.push_back(ticket);
            post = opened_;
        }
        if (post)
            Post(ticket);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return ticket->finished; });
    }
    // The start-up is done: the calls that came meanwhile go to the loop in their order.
    void Open() {
        std::deque<std::shared_ptr<Ticket>> held;
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
            held = waiting_;
        }
        for (const auto& ticket : held)
            Post(ticket);
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (const auto& ticket : waiting_)
            ticket->finished = true;
        waiting_.clear();
        done_.notify_all();
    }

private:
    struct Ticket {
        const std::function<void()>* call = nullptr;
        bool running = false;
        bool finished = false;
    };
    void Post(const std::shared_ptr<Ticket>& ticket) {
        QMetaObject::invokeMethod(qApp, [this, ticket] { RunTicket(*ticket); }, Qt::QueuedConnection);
    }
    void RunTicket(Ticket& ticket) {
        {
            std::lock_guard lock(mutex_);
            if (ticket.finished)
                return;
            ticket.running = true;
            std::erase_if(waiting_, [&](const auto& t) { return t.get() == &ticket; });
        }
        try {
            (*ticket.call)();
        } catch (...) {
            // A call's failure goes back to its client as the call's result; nothing escapes into the loop.
        }
        std::lock_guard lock(mutex_);
        ticket.finished = true;
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Ticket>> waiting_;
    bool opened_ = false;
    bool closed_ = false;
};

// What plug-in loading needs of the program: the application's handle and the unregister report.
void InstallPluginHost(TApplication& application, TMainForm& window) {
    KvPluginHost host;
    host.appHandle = [&application] { return application.Handle(); };
    host.enablePluginsCommand = [&window] {
        if (QAction* plugins = window.Commands() ? window.Commands()->Action("Tools_Plugins_Action") : nullptr)
            plugins->setEnabled(true);
    };
    host.showUnregisterReport = [&window](const std::vector<std::string>& items) {
        TKvSelectFromListDlg report(&window);
        report.setWindowTitle("Plugin unregister report");
        report.SetItems(items);
        report.ShowModal();
    };
    SetKvPluginHost(std::move(host));
}

KvServerRegistration ServerRegistration() {
    KvServerRegistration registration;
    registration.registerComServer = [](const std::string& program) {
        AnnounceKorvelTypeLib(program);
        return RegisterComServer(program);
    };
    registration.unregisterComServer = [] {
        AnnounceKorvelTypeLib(platform::GetProgramFile());
        return UnregisterComServer();
    };
    registration.registerAutomationServer = [](const std::string& program) {
        return RegisterAutomationServer(program);
    };
    registration.unregisterAutomationServer = [] { return UnregisterAutomationServer(); };
    registration.registerPluginCategories = [](bool doRegister) { RegisterPluginCategories(doRegister); };
    return registration;
}

// Step 11's windows after the main one, made in the table's order; they go in the reverse order.
class RunLongWindows {
public:
    ~RunLongWindows() { Free(); }
    void Make(const std::vector<KvRunLongWindow>& rows, TMainForm& main) {
        for (const KvRunLongWindow& row : rows)
            if (!row.madeByMainWindow && row.create)
                if (TForm* window = row.create(main))
                    windows_.emplace_back(window);
    }
    TForm* Find(const char* objectName) const {
        for (const QPointer<TForm>& window : windows_)
            if (window && window->objectName() == objectName)
                return window.data();
        return nullptr;
    }
    void Free() {
        while (!windows_.empty()) {
            delete windows_.back().data();
            windows_.pop_back();
        }
    }

private:
    std::vector<QPointer<TForm>> windows_;
};

} // namespace

std::vector<KvRunLongWindow> RunLongWindowTable() {
    return {
        {"TMainForm", {}, true},
        {"TKvPrjMngrForm", {}},
        {"TxMessagesForm", {}, true},
        {"TxMemoryForm", {}},
        {"TxPlcForm", {}},
        {"TxSymbolsForm", {}},
        {"TKvOpenFilesForm", {}, true},
        {"TCompilerForm", {}, true},
        {"TKvMsgCatcherForCOM", {}, true},
        {"TKvEvaluateForm", {}},
        {"TKvPanelForm", {}},
        {"TSelectProjectDlg", {}},
        {"TKvWatch2Form", {}},
        {"TAppDataModule", {}, true},
        {"TKvProjectFilesForm", {}},
        {"TKvProjectsForm", {}},
        {"TTestSymbMngr", {}},
        {"TKvBreakpointsForm", {}},
        {"TKvLadderIEC_PartsFrame", {}},
        {"TKvCommunScanner", {}}, // only with "UseComMon"
    };
}

void ReloadLogicTexts() { KvSymbolAnalyser::LoadErrorTexts(); }

bool SaveWindowPicture(TMainForm& main, const QString& windowName, const QString& file, std::string& error) {
    QWidget* target = &main;
    if (!windowName.isEmpty()) {
        target = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == windowName && w->isVisible())
                target = w;
        if (!target) {
            error = "no shown window is named " + platform::FromQString(windowName);
            return false;
        }
    }
    // The screen's pixels where there is a screen (Xvfb), the widget's own rendering otherwise.
    QPixmap pixmap;
    if (QGuiApplication::platformName() != "offscreen" && target->isWindow() && target->windowHandle())
        if (QScreen* screen = target->windowHandle()->screen())
            pixmap = screen->grabWindow(target->winId());
    if (pixmap.isNull() || pixmap.width() < 2)
        pixmap = target->grab();
    if (pixmap.isNull() || !pixmap.save(file, "PNG")) {
        error = "cannot write the picture to " + platform::FromQString(file);
        return false;
    }
    return true;
}

int RunEnvironment(const KvEnvironmentRun& run, const KvEnvironmentParts& parts) {
    SetCommandLineArguments(run.arguments);
    // The interface version the plug-ins are compared with is kKorvelInterfaceVersion.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The window layer comes first: the start-up checks' boxes are real windows.
    std::unique_ptr<TApplication> ownApplication;
    if (!Application())
        ownApplication = std::make_unique<TApplication>();
    TApplication& application = *Application();
    // Only the main window's close or the COM server's rules end the run: a client's hidden environment
    // outlives the last of its windows shown (the build window).
    QApplication::setQuitOnLastWindowClosed(false);
    if (const KvStartAnswer switches = ProcessStartSwitches(ServerRegistration()); switches.Ends())
        return switches.ExitCode();
    if (const KvStartAnswer language = SelectStartLanguage(); language.Ends())
        return language.ExitCode();
    ReloadLogicTexts();
    HANDLE semaphore = OpenInstanceSemaphore();
    if (const KvStartAnswer instance = CheckSingleInstance(semaphore); instance.Ends())
        return instance.ExitCode();

    std::unique_ptr<TKvSplashForm> splash;
    if (!IsNoSplashScreen()) {
        splash = std::make_unique<TKvSplashForm>();
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents();
    }

    UserInterfaceCalls calls;
    KvComServerStart comStart;
    // Held until the server's exit has let the automation object go.
    platform::ComPtr<CKorvelAutomationFactory> automationClass = platform::MakeComObject<CKorvelAutomationFactory>();
    comStart.automationClass = automationClass.Get();
    comStart.callRunner = [&calls](const std::function<void()>& call) { calls.Run(call); };
    comStart.enableKas = HasCmdLineSwitch("EnableKas");
    comStart.unadviseAllSinkServers = [] { TKvTarnSinkServer::UnadviseAll(); };
    const HRESULT started = StartComServer(comStart);
    if (FAILED(started))
        std::fprintf(stderr, "korvel: StartComServer failed (0x%08X)\n", static_cast<unsigned>(started));
    KV_ASSERT(SUCCEEDED(started), "StartComServer");

    SetApplicationTitle("Korvel");
    application.SetTitle("Korvel");

    // What lives from start to end, before the main window and after it.
    auto commCollection = std::make_unique<KvCommCollection>();
    auto debugContext = std::make_unique<KvDebugContext>();
    InstallLinkerLibraryCollection();

    int result = 0;
    int failed = 0;
    std::unique_ptr<TMainForm> mainForm;
    std::shared_ptr<void> helpers;
    std::shared_ptr<void> projectCallbacks;
    RunLongWindows windows;
    try {
        mainForm = std::make_unique<TMainForm>();
        TMainForm& main = *mainForm;
        application.SetMainForm(&main);
        if (parts.mainWindowHelpers)
            helpers = parts.mainWindowHelpers(main);
        InstallPluginHost(application, main);
        if (parts.loadIdeRegistryOptions)
            parts.loadIdeRegistryOptions();
        windows.Make(parts.windows, main);
        if (TForm* prjMngr = windows.Find("KvPrjMngrForm"); prjMngr && parts.projectCallbacks)
            projectCallbacks = parts.projectCallbacks(main, *prjMngr);
        application.OnMessage = [&main](TWMKey& message, bool& handled) { main.ApplicationMessage(message, handled); };
        // The main window and the project manager are there: other processes' calls may come in, also
        // those of plug-ins served by programs of their own while they load.
        calls.Open();
        if (parts.createOptionPages)
            parts.createOptionPages(main);
        if (ITarnProjectManager* manager = main.PrjMngr())
            manager->UpdateTree();
        // The pages' nodes are the targets of commands such as Connect communication.
        if (TMainFormCommands* commands = main.Commands())
            commands->UpdateCommandTargets();
        // Hidden while a COM client started the environment: the layout is built all the same, and the
        // application ends up minimised.
        const bool byCom = GetStartedByComCount() != 0;
        main.resize(1024, 700);
        if (byCom)
            main.setWindowState(Qt::WindowMaximized);
        else
            main.showMaximized();
        main.BuildDefaultLayout();
        if (parts.placeInDefaultLayout)
            parts.placeInDefaultLayout(main);
        if (byCom) {
            // Docking a window may have shown its main window.
            main.hide();
            // Minimised over its maximised state, which a client's showing gives back.
            main.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
        }
        if (splash) {
            splash->hide();
            splash.reset();
        }
        if (!byCom) {
            main.show();
            WarnIncompatiblePlugins();
        }
        platform::GetWindowLayer().PostMessage(main.Handle(), mainmsg::FirstStart, 0, 0);
        if (run.whenShown)
            QTimer::singleShot(run.whenShownDelayMs, &main, [&run, &main] { run.whenShown(main); });
        result = application.Run();
    } catch (const EOleSysError& error) {
        ShowMessageBoxStr(0, error.Message(), MB_ICONERROR);
        failed = 1;
    } catch (const std::exception& error) {
        ShowMessageBoxStr(0, error.what(), MB_ICONERROR);
        failed = 1;
    }
    splash.reset();
    UnloadPlugins();
    // Every sink server still connected lets go before the application object does.
    TKvTarnSinkServer::UnadviseAll();
    application.OnMessage = nullptr;
    // The main window's helpers and the project side go while the windows and the docking are whole.
    helpers.reset();
    projectCallbacks.reset();
    windows.Free();
    application.SetMainForm(nullptr);
    mainForm.reset();
    debugContext.reset();
    commCollection.reset();
    calls.Close();
    ExitComServer();
    automationClass.Reset();
    FreeMessageTable();
    ReleaseInstanceUnit(semaphore);
    return failed ? failed : result;
}
