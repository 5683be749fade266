// The environment's program: the windows of the libraries above the shell handed to the shell's start-up.
//   korvel [switches] [--screenshot FILE [--screenshot-window NAME]] [--exit-when-shown]
//   with --screenshot: grab the main window (or the shown window of that object name) once shown, save it
//   as PNG, exit; with --exit-when-shown: one line on standard output once the main window is first shown
//   and a line for each plug-in as Tools > Plug-ins lists it, then exit
#include "KvProgramParts.h"

#include "automation/KvPlugins.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/KvQtApplication.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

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
            for (const std::string& line : PluginStatusLines())
                std::printf("plug-in %s\n", line.c_str());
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
