/*
 * Lets the test binary start itself as a second process and offers the tests a temporary folder
 * and simple file access. StartHelper joins the job words into an environment variable and
 * launches the same program; in the child the static g_dispatch finds the variable, runs the job
 * and exits. The parent gets the result through the child's standard output and exit code.
 */
#include "Helper.h"

#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"
#include "platform/win/Sync.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace wintest {

namespace {

// The separator must be the one StartHelper joins with. Empty words in the middle are kept, but an
// empty last word is lost, as getline finds nothing after the final separator.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    std::string x;
    while (std::getline(in, x, '\x1f'))
        w.push_back(x);
    return w;
}

// Jobs: "write" key prefix count · "dump" key · "semtake" name (takes a unit and dies without giving it back).
int RunJob(const std::vector<std::string>& w) {
    if (w.size() == 4 && w[0] == "write") {
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, w[1].c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                           nullptr) != ERROR_SUCCESS)
            return 2;
        int n = std::atoi(w[3].c_str());
        for (int i = 0; i < n; ++i) {
            std::string name = w[2] + std::to_string(i);
            DWORD v = static_cast<DWORD>(i);
            if (RegSetValueEx(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS)
                return 3;
        }
        RegCloseKey(k);
        return 0;
    }
    if (w.size() == 2 && w[0] == "dump") {
        platform::Registry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly(w[1]))
            return 4;
        for (const auto& name : reg.GetValueNames()) {
            DWORD type = reg.GetDataType(name);
            std::string value = type == REG_DWORD ? std::to_string(reg.ReadInteger(name)) : reg.ReadString(name);
            std::printf("%s=%s\n", name.c_str(), value.c_str());
        }
        return 0;
    }
    if (w.size() == 2 && w[0] == "semtake") {
        // Opens by name without creating, so the semaphore must already exist in the parent.
        HANDLE h = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, w[1].c_str());
        if (!h || WaitForSingleObject(h, 1000) != WAIT_OBJECT_0)
            return 5;
        std::printf("taken\n");
        // _exit does not flush stdio, so without this line the parent would not see "taken"
        // through the pipe.
        std::fflush(stdout);
        _exit(9); // as a crash would: no release, no clean-up
    }
    // Unknown job or wrong number of words. The codes 2 to 5 above tell which step of a known job
    // failed.
    return 1;
}

struct HelperDispatch {
    // Runs while static objects are being built, before main, so no test starts in a helper. Jobs
    // must not count on static objects of other source files being ready.
    HelperDispatch() {
        if (const char* job = std::getenv("KORVEL_WIN_HELPER")) {
            int code = RunJob(Words(job));
            std::fflush(stdout);
            _exit(code);
        }
    }
} g_dispatch;

} // namespace

std::unique_ptr<platform::ChildProcess> StartHelper(const std::vector<std::string>& job) {
    std::string joined;
    for (size_t i = 0; i < job.size(); ++i)
        joined += (i ? "\x1f" : "") + job[i];
    ::setenv("KORVEL_WIN_HELPER", joined.c_str(), 1);
    platform::ProcessOptions opt;
    opt.argv = {platform::GetProgramFile()};
    opt.pipeStdout = true;
    std::string error;
    // The child has its copy of the environment once it is started, so the variable is cleared
    // right after; left set, it would turn later children of this binary into helpers.
    auto p = platform::ChildProcess::Start(opt, &error);
    ::unsetenv("KORVEL_WIN_HELPER");
    return p;
}

std::string RunHelper(const std::vector<std::string>& job, DWORD* code) {
    auto p = StartHelper(job);
    if (!p)
        return "<not started>";
    // Output is read to its end before waiting, since a child blocked on a full pipe would not
    // exit.
    std::string out = p->ReadAllOutput();
    p->Wait();
    if (code)
        *code = p->ExitCode();
    return out;
}

TempDir::TempDir() {
    std::string tmpl = platform::GetUserFolder(platform::UserFolder::Temp) + "/korvel-wintest-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
    // own end mark. If it fails, path_ stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()))
        path_ = buf.data();
}

TempDir::~TempDir() {
    // The form with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty text, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace wintest
