// Child processes started from an argument vector (never through a shell), with pipes to their standard
// input and output, waiting and exit codes.
#pragma once

#include "Sync.h"
#include "WinTypes.h"

#include <memory>
#include <string>
#include <vector>

constexpr DWORD STILL_ACTIVE = 259;

// Exit code of a process handle; STILL_ACTIVE while it runs.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends the process (SIGKILL); its exit code becomes uExitCode.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

namespace platform {

struct ProcessOptions {
    std::vector<std::string> argv;  // argv[0] is the program: a path, or a name looked up in PATH
    std::string workingDirectory;   // empty: the caller's
    // False: a bare program name is taken in the working folder, never looked up in PATH.
    bool searchPath = true;
    bool pipeStdin = false;
    // Standard input from this descriptor of the caller (ignored with pipeStdin); the caller keeps it.
    int stdinFd = -1;
    bool pipeStdout = false;
    bool mergeStderr = false;       // standard error into the output pipe (or the caller's output)
    // A program that outlives the caller and owes it nothing: a session of its own, /dev/null on its
    // standard input, output and error, and no other descriptor of the caller (the pipe and stdin
    // options are refused with it). The caller still reaps it through the ChildProcess.
    bool detached = false;
};

class ChildProcess {
public:
    // Null and error set (a text naming the program and the cause) when the program cannot be started.
    static std::unique_ptr<ChildProcess> Start(const ProcessOptions& options, std::string* error = nullptr);
    ~ChildProcess(); // closes the pipes and the handle; a running child is left running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return pid_; }
    // Waitable with WaitForSingleObject; owned by this object.
    HANDLE Handle() const { return handle_; }

    // False when there is no input pipe or the child has closed its end.
    bool WriteInput(const std::string& data);
    void CloseInput();
    // Reads what is there, waiting at most timeoutMs (INFINITE: until data or end); false at the end of
    // the output or without an output pipe.
    bool ReadOutput(std::string& chunk, DWORD timeoutMs = INFINITE);
    // Everything until the child closes its output.
    std::string ReadAllOutput();
    // The read end of the output pipe (-1 without one), owned by this object: given to another child
    // as its stdinFd, it feeds that child directly; CloseOutput then drops this process's copy.
    int OutputDescriptor() const { return stdoutFd_; }
    void CloseOutput();

    // True once ended within the time-out.
    bool Wait(DWORD timeoutMs = INFINITE);
    // STILL_ACTIVE while running.
    DWORD ExitCode() const;
    bool Terminate(DWORD exitCode = 1);

private:
    ChildProcess() = default;
    int pid_ = -1;
    HANDLE handle_ = nullptr;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
};

// Splits a command line stored in the Windows manner into an argument vector: blanks separate, double
// quotes group, and backslashes count only before a double quote (2n of them give n and a quote that
// groups, 2n+1 give n and a literal quote). Nothing else is interpreted.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The argument written so that SplitCommandLine gives it back whole: unchanged when it needs nothing,
// else in double quotes, with the backslashes before a quote (or the closing quote) doubled and each
// quote escaped. The empty argument is "".
std::string QuoteCommandLineArgument(const std::string& argument);

} // namespace platform
