/*
 * Starts child programs with posix_spawn, exchanges data with them through pipes, and reports or
 * forces their end through process handles. Start keeps the parent's pipe ends and a registered
 * handle in the ChildProcess; waiting, exit codes and termination all go through that handle. A
 * descriptor of -1 means no pipe or one already closed, and reading and writing refuse it. For a
 * child that reads its input to the end, CloseInput has to come before ReadAllOutput, or each side
 * waits for the other. The two command line functions at the end work on text alone.
 */
#include "Process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

// A child that really exits with 259 looks here as if it were still running; Wait tells the two
// apart.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    DWORD code = 0;
    bool running = false;
    if (!lpExitCode || !platform::ProcessExitCodeOfHandle(hProcess, code, running)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = running ? STILL_ACTIVE : code;
    return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    DWORD code = 0;
    bool running = false;
    if (!platform::ProcessExitCodeOfHandle(hProcess, code, running)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An ended process is refused before its termination code is touched, so the exit code it left
    // stays readable.
    if (!running) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // SIGKILL carries no exit code, so uExitCode is stored separately, and before the signal: in
    // the other order another thread could see the process ended without it.
    platform::SetProcessTerminationCode(hProcess, uExitCode);
    int pid = platform::ProcessIdOfHandle(hProcess);
    // kill would take 0 or a negative number as a process group or as every process it may signal,
    // so such a pid must not reach it.
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

namespace platform {

namespace {

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // With the descriptor reset, a second close does nothing; otherwise the destructor could close
    // an unrelated file that had since received the same number.
    fd = -1;
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const ProcessOptions& options, std::string* error) {
    auto fail = [&](const std::string& what, int err) -> std::unique_ptr<ChildProcess> {
        if (error)
            *error = what + (err ? std::string(": ") + std::strerror(err) : std::string());
        return nullptr;
    };
    if (options.argv.empty() || options.argv[0].empty())
        return fail("no program to start", 0);
    if (options.detached && (options.pipeStdin || options.pipeStdout || options.stdinFd >= 0))
        return fail("a detached program has no pipes: " + options.argv[0], 0);
    // An end that stays -1 is skipped by CloseFd, so the clean-up below needs no cases. O_CLOEXEC
    // keeps the pipe ends themselves out of the started program, where only the dup2 copies
    // survive; a child holding the write end of its own input would never see it end.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (options.pipeStdin && ::pipe2(in, O_CLOEXEC) != 0)
        return fail("cannot create a pipe for " + options.argv[0], errno);
    if (options.pipeStdout && ::pipe2(out, O_CLOEXEC) != 0) {
        // Saved first, because the closes may change errno.
        int e = errno;
        CloseFd(in[0]);
        CloseFd(in[1]);
        return fail("cannot create a pipe for " + options.argv[0], e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.detached) {
        // Nothing the caller holds keeps it alive or waiting: not its terminal, its pipes, its files.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        // The actions run in the child in the order they are added: /dev/null must be open as
        // standard input before it is copied to the other two, and the rest is closed last.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    } else if (options.pipeStdin)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else if (options.stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdinFd, STDIN_FILENO);
    if (options.pipeStdout) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (options.mergeStderr)
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    } else if (options.mergeStderr && !options.detached) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    // The pointers borrow the strings of options, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    for (const auto& a : options.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A program given with a folder is taken as given; a bare name is looked up in PATH, or taken in
    // the working folder (the child changes to it before the program is loaded).
    bool bare = options.argv[0].find('/') == std::string::npos;
    std::string program = bare && !options.searchPath ? "./" + options.argv[0] : options.argv[0];
    int r = bare && options.searchPath
                ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends are closed here whether or not the spawn worked. While this process held
    // the output's write end, ReadOutput would never reach the end of the data.
    CloseFd(in[0]);
    CloseFd(out[1]);
    // posix_spawn returns the error number itself, so r and not errno goes into the message.
    if (r != 0) {
        CloseFd(in[1]);
        CloseFd(out[0]);
        return fail("cannot start " + options.argv[0], r);
    }
    std::unique_ptr<ChildProcess> p(new ChildProcess());
    p->pid_ = pid;
    p->handle_ = RegisterProcessHandle(pid);
    p->stdinFd_ = in[1];
    p->stdoutFd_ = out[0];
    return p;
}

ChildProcess::~ChildProcess() {
    CloseFd(stdinFd_);
    CloseFd(stdoutFd_);
    if (handle_)
        CloseHandle(handle_);
}

bool ChildProcess::WriteInput(const std::string& data) {
    if (stdinFd_ < 0)
        return false;
    // A child that has closed its input must give an error here, not a SIGPIPE that ends us.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Only this thread's mask changes, and the old one is restored on the way out.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = true;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(stdinFd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The failed write left a SIGPIPE pending, which would strike as soon as the mask is
            // restored, so it is taken off here without waiting. If the caller had SIGPIPE blocked
            // already, it is left pending.
            if (errno == EPIPE) {
                timespec zero{0, 0};
                sigset_t pending;
                sigpending(&pending);
                if (sigismember(&pending, SIGPIPE) && !sigismember(&old, SIGPIPE))
                    sigtimedwait(&pipeSet, nullptr, &zero);
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void ChildProcess::CloseInput() { CloseFd(stdinFd_); }

void ChildProcess::CloseOutput() { CloseFd(stdoutFd_); }

// True with an empty chunk means only that the time ran out; the end of the output is false.
bool ChildProcess::ReadOutput(std::string& chunk, DWORD timeoutMs) {
    chunk.clear();
    if (stdoutFd_ < 0)
        return false;
    // poll reports a hang-up without being asked, so a child closing its output also ends the
    // wait.
    pollfd p{stdoutFd_, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, timeoutMs == INFINITE ? -1 : static_cast<int>(timeoutMs));
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return true; // nothing yet
    char buf[4096];
    ssize_t n;
    do
        n = ::read(stdoutFd_, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        CloseFd(stdoutFd_);
        return false;
    }
    chunk.assign(buf, static_cast<size_t>(n));
    return true;
}

// Waits without limit, until every process holding the write end, including any the child passed
// it to, has closed it.
std::string ChildProcess::ReadAllOutput() {
    std::string all, chunk;
    while (ReadOutput(chunk))
        all += chunk;
    return all;
}

bool ChildProcess::Wait(DWORD timeoutMs) { return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }

DWORD ChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(handle_, &code);
    return code;
}

bool ChildProcess::Terminate(DWORD exitCode) { return TerminateProcess(handle_, exitCode) != FALSE; }

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    // inArg is kept apart from cur so that a pair of quotes with nothing inside still yields an
    // empty argument. A quote left open runs to the end of the line.
    bool inArg = false, quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg)
                args.push_back(cur);
            cur.clear();
            inArg = false;
            ++i;
            continue;
        }
        inArg = true;
        if (c == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            // Three backslashes and a quote give one backslash and a literal quote; two give one
            // backslash, and the quote is left for the next round, where it switches grouping.
            if (i < line.size() && line[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2) {
                    cur += '"';
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else
            cur += c;
        ++i;
    }
    if (inArg)
        args.push_back(cur);
    return args;
}

std::string QuoteCommandLineArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

} // namespace platform
