/*
 * Reads the command line switches that matter before any window exists. The arguments come from
 * SetCommandLineArguments or, failing that, from the process itself on first use, and
 * HasCmdLineSwitch searches them. ProcessStartSwitches either runs the registration calls and ends
 * the program, or records the COM start and the splash choice for the accessors at the end. A
 * mutex guards the arguments; those two values are atomics.
 */
#include "KvStartSwitches.h"

#include "platform/com/EOleSysError.h"
#include "platform/com/HResult.h"
#include "platform/win/AsciiText.h"
#include "platform/win/UserFolders.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

std::mutex g_argsMutex;
// Kept apart from the list so that an empty list set on purpose is not replaced by the process's
// own arguments.
bool g_argsSet = false;
std::vector<std::string> g_args;

std::atomic<int> g_startedByCom{0};
std::atomic<bool> g_noSplash{false};

// Each argument ends with a NUL: "korvel\0-x\0" gives "korvel" and "-x", and the last NUL adds no
// extra entry. Empty arguments are kept, so positions stay true.
std::vector<std::string> ProcessArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

// The one line a failed registration call leaves on standard error: the call, the system's text, the code.
void ReportFailure(const char* call, HRESULT hr, const std::string& text) {
    const std::string said = text.empty() ? platform::SystemErrorText(static_cast<DWORD>(hr)) : text;
    std::fprintf(stderr, "korvel: %s failed: %s (0x%08X)\n", call, said.empty() ? "unknown error" : said.c_str(),
                 static_cast<unsigned>(hr));
}

// Runs one registration call; false when it failed (and said so).
bool Run(const char* call, const std::function<HRESULT()>& work) {
    // Only EOleSysError is turned into a failure; other exceptions pass through to the caller.
    // Success codes other than S_OK count as success.
    try {
        const HRESULT hr = work();
        if (FAILED(hr)) {
            ReportFailure(call, hr, {});
            return false;
        }
        return true;
    } catch (const EOleSysError& e) {
        ReportFailure(call, e.ErrorCode, e.Message());
        return false;
    }
}

} // namespace

void SetCommandLineArguments(std::vector<std::string> argv) {
    std::lock_guard lock(g_argsMutex);
    g_args = std::move(argv);
    g_argsSet = true;
}

std::vector<std::string> GetCommandLineArguments() {
    std::lock_guard lock(g_argsMutex);
    if (!g_argsSet) {
        g_args = ProcessArguments();
        g_argsSet = true;
    }
    return g_args;
}

bool HasCmdLineSwitch(const std::string& name) {
    const std::vector<std::string> argv = GetCommandLineArguments();
    // Starts at 1 to skip the program name.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // One leading sign is cut and the whole rest must match, so "/regserver" finds REGSERVER
        // while "--REGSERVER" does not.
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '/') &&
            platform::EqualsNoCase(std::string_view(arg).substr(1), name))
            return true;
    }
    return false;
}

KvStartAnswer ProcessStartSwitches(const KvServerRegistration& r) {
    // The program's own file, absolute: argv[0] may be relative, and a COM client starts only an absolute
    // "LocalServer32" program.
    const std::string program = platform::GetProgramFile();
    bool ok = true;
    // Tested first, so it wins when both registration switches are given. Each call runs even
    // after an earlier one failed, since &= does not short-circuit; one failure is enough for exit
    // code 1. An empty function is skipped and counts as no failure.
    if (HasCmdLineSwitch("REGSERVER")) {
        if (r.registerComServer)
            ok &= Run("RegisterComServer", [&] { return r.registerComServer(program); });
        if (r.registerAutomationServer)
            ok &= Run("RegisterAutomationServer", [&] { return r.registerAutomationServer(program); });
        if (r.registerPluginCategories)
            ok &= Run("RegisterPluginCategories", [&] {
                // Its result is not looked at, so a failure shows only as an EOleSysError.
                r.registerPluginCategories(true);
                return S_OK;
            });
        return KvStartAnswer::End(ok ? 0 : 1);
    }
    if (HasCmdLineSwitch("UNREGSERVER")) {
        // The automation server goes before the COM server here, the reverse of registering.
        if (r.unregisterAutomationServer)
            ok &= Run("UnregisterAutomationServer", [&] { return r.unregisterAutomationServer(); });
        if (r.unregisterComServer)
            ok &= Run("UnregisterComServer", [&] { return r.unregisterComServer(); });
        if (r.registerPluginCategories)
            ok &= Run("RegisterPluginCategories", [&] {
                r.registerPluginCategories(false);
                return S_OK;
            });
        return KvStartAnswer::End(ok ? 0 : 1);
    }
    if (HasCmdLineSwitch("EMBEDDING"))
        ++g_startedByCom;
    g_noSplash = HasCmdLineSwitch("NOSPLASHSCREEN");
    return KvStartAnswer::GoOn();
}

int GetStartedByComCount() { return g_startedByCom.load(); }

void SetStartedByComCount(int count) { g_startedByCom = count; }

int LowerStartedByComCount() {
    int count = g_startedByCom.load();
    // A failed exchange reloads count, so the test against 0 is repeated on the fresh value. Two
    // threads meeting at 1 leave 0, not -1, and both get 0.
    while (count > 0 && !g_startedByCom.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? count - 1 : 0;
}

bool IsNoSplashScreen() { return g_noSplash.load(); }
