// The environment's program: the COM server's classes, the message table of the user's language and the
// main window. The rest of the start-up sequence joins as its parts land.
//   korvel [--screenshot FILE [--screenshot-window NAME]]
//   with --screenshot: grab the main window (or the shown window of that object name) once shown, save it
//   as PNG, exit
#include "automation/ComServerLifetime.h"
#include "automation/KvPlugins.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "editor/forms/TMainFormEditors.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/TKvSelectFromListDlg.h"
#include "shell/windows/TMainForm.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TKvProjectsForm.h"
#include "symbmngr/windows/TTestSymbMngr.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

// The screen's pixels where there is a screen (Xvfb), the widget's own rendering otherwise.
bool SaveScreenshot(QWidget& window, const QString& file) {
    QPixmap pixmap;
    if (QGuiApplication::platformName() != "offscreen" && window.isWindow() && window.windowHandle())
        if (QScreen* screen = window.windowHandle()->screen())
            pixmap = screen->grabWindow(window.winId());
    if (pixmap.isNull() || pixmap.width() < 2)
        pixmap = window.grab();
    return !pixmap.isNull() && pixmap.save(file, "PNG");
}

// The shown window of that object name; the main window when the name is empty.
QWidget* FindWindow(QWidget& main, const QString& name) {
    if (name.isEmpty())
        return &main;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    application.SetTitle("Korvel");

    QString screenshot;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--screenshot");
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "korvel: --screenshot needs a file name\n");
            return 2;
        }
        screenshot = args[at + 1];
    }
    QString windowName;
    const qsizetype named = args.indexOf("--screenshot-window");
    if (named >= 0) {
        if (named + 1 >= args.size()) {
            std::fprintf(stderr, "korvel: --screenshot-window needs a window name\n");
            return 2;
        }
        windowName = args[named + 1];
    }

    // The system's language, English when there is no table of it.
    std::string abbreviation;
    const LANGID language = GetSystemDefaultLanguageId();
    if (!(language && LoadMessageTable(language, abbreviation)) && !LoadMessageTable(LANG_ID_ENGLISH, abbreviation)) {
        std::fprintf(stderr, "korvel: no message table can be loaded\n");
        return 1;
    }
    SetApplicationTitle("Korvel");
    if (const HRESULT started = StartComServer({}); FAILED(started)) {
        std::fprintf(stderr, "korvel: the COM server cannot start (0x%08X)\n", static_cast<unsigned>(started));
        return 1;
    }
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TMainFormEditors> editors;
    QPointer<TKvPrjMngrForm> prjMngr;
    std::unique_ptr<KvMainFormProjects> projects;
    QPointer<TKvProjectFilesForm> projectFiles;
    QPointer<TKvProjectsForm> projectsForm;
    QPointer<TTestSymbMngr> symbMngr;
    try {
        mainForm = std::make_unique<TMainForm>();
        // The editor windows' owner.
        editors = std::make_unique<TMainFormEditors>(*mainForm);
        KvMainFormOwners owners = mainForm->Owners();
        owners.editor = editors.get();
        mainForm->SetOwners(owners);
        InstallPluginHost(application, *mainForm);
        // The plug-ins load in their place among the project manager's pages.
        LoadPluginsHook() = [] {
            try {
                LoadPlugins();
            } catch (const EOleSysError& error) {
                ShowMessageBoxStr(0, error.Message(), MB_ICONERROR);
            }
        };
        LoadIdeRegistryOptions();
        prjMngr = new TKvPrjMngrForm(mainForm.get());
        projects = std::make_unique<KvMainFormProjects>(*mainForm, *prjMngr);
        CreateProjectManagerPages(mainForm.get());
        projectFiles = new TKvProjectFilesForm(mainForm.get());
        projectsForm = new TKvProjectsForm(mainForm.get());
        projectsForm->OpenProjectGroupFile = [&projects](const std::string& file) {
            projects->OpenProjectGroupFile(file, false, false);
        };
        // The symbol manager's developer window waits hidden for the Tools command ("-UseTestSymbMngr").
        symbMngr = new TTestSymbMngr(mainForm.get());
        symbMngr->hide();
        if (ITarnProjectManager* manager = mainForm->PrjMngr())
            manager->UpdateTree();
    } catch (const EOleSysError& error) {
        ShowMessageBoxStr(0, error.Message(), MB_ICONERROR);
        delete projectsForm.data();
        delete projectFiles.data();
        projects.reset();
        delete symbMngr.data();
        delete prjMngr.data();
        editors.reset();
        mainForm.reset();
        ExitComServer();
        return 1;
    }
    TMainForm& window = *mainForm;
    application.SetMainForm(&window);
    application.OnMessage = [&window](TWMKey& message, bool& handled) { window.ApplicationMessage(message, handled); };
    window.resize(1024, 700);
    window.show();
    window.BuildDefaultLayout();
    // The project's files and the groups share the left site with the open files.
    for (TxDockForm* form : {static_cast<TxDockForm*>(projectFiles.data()), static_cast<TxDockForm*>(projectsForm.data())})
        if (form)
            window.DockForm(form, window.GetLeftPane(), KvDockAlign::Client);
    if (GetStartedByComCount() == 0)
        WarnIncompatiblePlugins();
    // The last project group is offered once the loop runs.
    platform::GetWindowLayer().PostMessage(window.Handle(), mainmsg::FirstStart, 0, 0);

    int failed = 0;
    if (!screenshot.isEmpty()) {
        // Wait until the window is exposed and painted, and the start-up dialog is up, before taking its picture.
        QTimer::singleShot(3000, &window, [&] {
            QWidget* target = FindWindow(window, windowName);
            if (!target) {
                std::fprintf(stderr, "korvel: no shown window is named %s\n",
                             platform::FromQString(windowName).c_str());
                failed = 1;
            } else if (!SaveScreenshot(*target, screenshot)) {
                std::fprintf(stderr, "korvel: cannot write the screenshot to %s\n",
                             platform::FromQString(screenshot).c_str());
                failed = 1;
            }
            application.Terminate();
        });
    }
    const int result = application.Run();
    LoadPluginsHook() = nullptr;
    UnloadPlugins();
    // Every sink server still connected lets go before the application object does.
    TKvTarnSinkServer::UnadviseAll();
    application.OnMessage = nullptr;
    // The editor windows, the project side and the project manager go while the main window's docking is whole.
    editors.reset();
    delete projectsForm.data();
    delete projectFiles.data();
    projects.reset();
    delete symbMngr.data();
    delete prjMngr.data();
    mainForm.reset();
    ExitComServer();
    return failed ? failed : result;
}
