// The environment's run from process start to the end of the message loop and back: the start switches,
// the language, the single instance, the splash window, the COM server, the run-long windows in their
// fixed order, the default layout, the message loop and the orderly shutdown. The program calls it once;
// tests run it in a process of their own.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class TForm;
class TMainForm;

// One row of the run-long windows, in the order they are made. The windows of libraries above the
// shell are brought by the program; a row nobody fills is skipped.
struct KvRunLongWindow {
    const char* name;
    // Makes the window for the main window (its owner); it goes before the main window at shutdown.
    std::function<TForm*(TMainForm& main)> create;
    // Made by the main window itself, with its core objects.
    bool madeByMainWindow = false;
};

// The rows in their order, the main window first; the program fills the create calls of its rows.
std::vector<KvRunLongWindow> RunLongWindowTable();

// What the program brings from the libraries above the shell.
struct KvEnvironmentParts {
    // The rows of RunLongWindowTable with the program's create calls filled in.
    std::vector<KvRunLongWindow> windows;
    // The main window's helpers that come right after it (the editor windows' owner); they go first at
    // shutdown, while the windows are whole.
    std::function<std::shared_ptr<void>(TMainForm& main)> mainWindowHelpers;
    // The project manager window's callbacks bound to the main window (the project side); they go right
    // after the main window's helpers.
    std::function<std::shared_ptr<void>(TMainForm& main, TForm& prjMngr)> projectCallbacks;
    // The project manager's option pages, with the plug-ins loaded among them.
    std::function<void(TMainForm& main)> createOptionPages;
    // The registry options read once, before the windows after the main one.
    std::function<void()> loadIdeRegistryOptions;
    // The program's windows placed in the default layout, right after it is built.
    std::function<void(TMainForm& main)> placeInDefaultLayout;
};

// How the program was asked to run beside the switches of the design.
struct KvEnvironmentRun {
    // argv[0] first.
    std::vector<std::string> arguments;
    // Runs once the main window was first shown and painted; the run goes on until the window closes or
    // the application terminates. Empty: nothing.
    std::function<void(TMainForm& main)> whenShown;
    // How long after the first showing whenShown waits (the first dialog comes up meanwhile).
    int whenShownDelayMs = 0;
};

// Runs the environment. The QApplication exists; the TApplication is made unless one exists. Returns the
// exit code: 0 after a normal end, after "REGSERVER" or "UNREGSERVER" and after Abort in the single
// instance question; 1 when no message table can be loaded or a registration call failed.
int RunEnvironment(const KvEnvironmentRun& run, const KvEnvironmentParts& parts);

// The texts the logic libraries keep in the user-interface language, loaded again (start-up and every
// change of language).
void ReloadLogicTexts();

// The main window's picture or that of the shown window of that object name, as PNG; false when there is
// no such window or the file cannot be written.
bool SaveWindowPicture(TMainForm& main, const QString& windowName, const QString& file, std::string& error);
