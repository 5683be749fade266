// The command-line switches of the environment and the registration work they may ask for before any
// window exists: "REGSERVER" and "UNREGSERVER" register or remove the COM server and end the program;
// "EMBEDDING" (a start by a COM client) and "NOSPLASHSCREEN" are kept for the rest of the start-up.
#pragma once

#include "KvStartAnswer.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

// The command line the switches are looked for in, argv[0] first. Until set, the process's own
// (/proc/self/cmdline).
void SetCommandLineArguments(std::vector<std::string> argv);
std::vector<std::string> GetCommandLineArguments();

// True when an argument after the program begins with "-" or "/" and its rest equals name without regard
// to case.
bool HasCmdLineSwitch(const std::string& name);

// The calls the registration switches make. The program fills them from the subsystems that do the work;
// an empty call is skipped.
struct KvServerRegistration {
    std::function<HRESULT(const std::string& programFile)> registerComServer;
    std::function<HRESULT()> unregisterComServer;
    std::function<HRESULT(const std::string& programFile)> registerAutomationServer;
    std::function<HRESULT()> unregisterAutomationServer;
    // Throws EOleSysError when the categories cannot be changed.
    std::function<void(bool doRegister)> registerPluginCategories;
};

// "REGSERVER": the COM server, the automation class and the plug-in categories registered for the
// program's own file; "UNREGSERVER": the automation class and the COM server removed, the categories
// unregistered. Either ends the program: with 0, or with 1 after a line on standard error for every call
// that failed. Otherwise the program goes on, "EMBEDDING" having raised the started-by-COM counter and
// "NOSPLASHSCREEN" decided the no-splash flag.
KvStartAnswer ProcessStartSwitches(const KvServerRegistration& registration);

// While not 0 the environment was started by a COM client and stays hidden; the main window refuses to
// close. The one counter of the run: the application object's Quit lowers it (never below 0; returns the
// new count), the server's tests set it.
int GetStartedByComCount();
int LowerStartedByComCount();
void SetStartedByComCount(int count);
bool IsNoSplashScreen();
