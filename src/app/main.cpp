// The environment's program: the windows of the libraries above the shell handed to the shell's start-up.
//   korvel [switches] [--screenshot FILE [--screenshot-window NAME]] [--exit-when-shown]
//   with --screenshot: grab the main window (or the shown window of that object name) once shown, save it
//   as PNG, exit; with --exit-when-shown: one line on standard output once the main window is first shown,
//   then exit
#include "automation/KvPlugins.h"
#include "editor/forms/TMainFormEditors.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/KvQtApplication.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TKvProjectsForm.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "symbmngr/windows/TTestSymbMngr.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The windows and helpers of the libraries above the shell, in the rows of the start-up's table.
KvEnvironmentParts ProgramParts() {
    // The projects window opens a group through the project side, which is made after it and goes first.
    struct Shared {
        QPointer<TKvProjectFilesForm> projectFiles;
        QPointer<TKvProjectsForm> projects;
        KvMainFormProjects* side = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    KvEnvironmentParts parts;
    parts.windows = RunLongWindowTable();
    for (KvRunLongWindow& row : parts.windows) {
        if (std::strcmp(row.name, "TKvPrjMngrForm") == 0)
            row.create = [](TMainForm& main) -> TForm* { return new TKvPrjMngrForm(&main); };
        else if (std::strcmp(row.name, "TKvProjectFilesForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->projectFiles = new TKvProjectFilesForm(&main);
                return shared->projectFiles.data();
            };
        else if (std::strcmp(row.name, "TKvProjectsForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->projects = new TKvProjectsForm(&main);
                shared->projects->OpenProjectGroupFile = [shared](const std::string& file) {
                    if (shared->side)
                        shared->side->OpenProjectGroupFile(file, false, false);
                };
                return shared->projects.data();
            };
        else if (std::strcmp(row.name, "TTestSymbMngr") == 0)
            row.create = [](TMainForm& main) -> TForm* {
                // The symbol manager's developer window waits hidden for the Tools command ("-UseTestSymbMngr").
                auto* window = new TTestSymbMngr(&main);
                window->hide();
                return window;
            };
    }
    // The editor windows' owner.
    parts.mainWindowHelpers = [](TMainForm& main) -> std::shared_ptr<void> {
        auto editors = std::make_shared<TMainFormEditors>(main);
        KvMainFormOwners owners = main.Owners();
        owners.editor = editors.get();
        main.SetOwners(owners);
        return editors;
    };
    parts.loadIdeRegistryOptions = [] { LoadIdeRegistryOptions(); };
    parts.projectCallbacks = [shared](TMainForm& main, TForm& prjMngr) -> std::shared_ptr<void> {
        auto* side = new KvMainFormProjects(main, static_cast<TKvPrjMngrForm&>(prjMngr));
        shared->side = side;
        return std::shared_ptr<void>(side, [shared](void* made) {
            shared->side = nullptr;
            delete static_cast<KvMainFormProjects*>(made);
        });
    };
    // The project's files and the groups share the left site with the open files.
    parts.placeInDefaultLayout = [shared](TMainForm& main) {
        for (TxDockForm* form : {static_cast<TxDockForm*>(shared->projectFiles.data()),
                                 static_cast<TxDockForm*>(shared->projects.data())})
            if (form)
                main.DockForm(form, main.GetLeftPane(), KvDockAlign::Client);
    };
    parts.createOptionPages = [](TMainForm& main) { CreateProjectManagerPages(&main); };
    return parts;
}

// The value after an option; false (and a line on standard error) when it is missing.
bool OptionValue(const QStringList& args, const char* option, const char* what, QString& value) {
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return true;
    if (at + 1 >= args.size()) {
        std::fprintf(stderr, "korvel: %s needs %s\n", option, what);
        return false;
    }
    value = args[at + 1];
    return true;
}

} // namespace

int main(int argc, char** argv) {
    platform::KvQtApplication app(argc, argv);

    const QStringList args = app.arguments();
    QString screenshot;
    QString windowName;
    if (!OptionValue(args, "--screenshot", "a file name", screenshot) ||
        !OptionValue(args, "--screenshot-window", "a window name", windowName))
        return 2;
    const bool exitWhenShown = args.contains("--exit-when-shown");

    KvEnvironmentRun run;
    for (int i = 0; i < argc; ++i)
        run.arguments.emplace_back(argv[i]);
    int failed = 0;
    if (!screenshot.isEmpty()) {
        // The window is exposed and painted, and the start-up dialog is up, before its picture is taken.
        run.whenShownDelayMs = 3000;
        run.whenShown = [&](TMainForm& main) {
            std::string error;
            if (!SaveWindowPicture(main, windowName, screenshot, error)) {
                std::fprintf(stderr, "korvel: %s\n", error.c_str());
                failed = 1;
            }
            Application()->Terminate();
        };
    } else if (exitWhenShown) {
        run.whenShown = [](TMainForm&) {
            std::printf("shown\n");
            std::fflush(stdout);
            Application()->Terminate();
        };
    }

    // The plug-ins load in their place among the project manager's pages.
    LoadPluginsHook() = [] {
        try {
            LoadPlugins();
        } catch (const EOleSysError& error) {
            ShowMessageBoxStr(0, error.Message(), MB_ICONERROR);
        }
    };
    const int result = RunEnvironment(run, ProgramParts());
    LoadPluginsHook() = nullptr;
    return failed ? failed : result;
}
