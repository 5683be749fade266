/*
 * Most of these tests start real programs through ChildProcess::Start and check what comes back:
 * piped output, exit codes, error text and the effect of the start options. Spawn covers the
 * common case of a captured standard output, while tests that need other options or an expected
 * failure fill in ProcessOptions themselves. A child that reads its input to the end needs
 * CloseInput before ReadAllOutput. The command-line tests start nothing; they check that splitting
 * undoes quoting.
 */
#include "platform/win/Process.h"

#include "Helper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ChildProcess;
using platform::ProcessOptions;

namespace {
// A failed start is recorded with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function
// that returns a value. The null pointer is then returned, so callers assert on the result before
// using it.
std::unique_ptr<ChildProcess> Spawn(std::vector<std::string> argv, bool in = false) {
    ProcessOptions o;
    o.argv = std::move(argv);
    o.pipeStdin = in;
    o.pipeStdout = true;
    std::string error;
    auto p = ChildProcess::Start(o, &error);
    EXPECT_TRUE(p) << error;
    return p;
}
} // namespace

TEST(Process, OutputComesBackThroughThePipe) {
    auto p = Spawn({"cat"}, true);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->WriteInput("line one\nline two\n"));
    // cat ends only when its input ends, so without this close ReadAllOutput would wait forever
    // for the end of the output.
    p->CloseInput();
    EXPECT_EQ(p->ReadAllOutput(), "line one\nline two\n");
    ASSERT_TRUE(p->Wait(5000));
    EXPECT_EQ(p->ExitCode(), 0u);
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // A shell would rewrite each of these arguments. echo joins its arguments with a single space,
    // so the two spaces inside "a  b" show that it arrived as one argument.
    auto p = Spawn({"/bin/echo", "a  b", "$(id)", ";", "*"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ReadAllOutput(), "a  b $(id) ; *\n");
}

TEST(Process, ExitCodesWaitingAndTermination) {
    auto p = Spawn({"/bin/sh", "-c", "exit 7"});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Wait(5000));
    EXPECT_EQ(p->ExitCode(), 7u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(p->Handle(), &code));
    EXPECT_EQ(code, 7u);

    auto s = Spawn({"sleep", "10"});
    ASSERT_TRUE(s);
    // The sleep far outlasts the 30 ms limit, so Wait has to report a timeout and leave the child
    // running. The code given to Terminate later becomes the exit code.
    EXPECT_FALSE(s->Wait(30));
    EXPECT_EQ(s->ExitCode(), STILL_ACTIVE);
    ASSERT_TRUE(s->Terminate(42));
    ASSERT_TRUE(s->Wait(5000));
    EXPECT_EQ(s->ExitCode(), 42u);
    EXPECT_FALSE(TerminateProcess(s->Handle(), 1)); // already ended
}

TEST(Process, AMissingProgramIsAnErrorWithItsName) {
    ProcessOptions o;
    o.argv = {"/nonexistent/korvel-tool"};
    std::string error;
    EXPECT_FALSE(ChildProcess::Start(o, &error));
    EXPECT_NE(error.find("/nonexistent/korvel-tool"), std::string::npos) << error;
    // With an empty argv there is no program to start, and that has to be a failed start too.
    o.argv.clear();
    EXPECT_FALSE(ChildProcess::Start(o, &error));
}

TEST(Process, WritingToAChildThatStoppedReadingFails) {
    auto p = Spawn({"/bin/true"}, true);
    ASSERT_TRUE(p);
    // The child has to be gone before the write begins. An earlier write could still put bytes
    // into the pipe's buffer while the reading end was open.
    ASSERT_TRUE(p->Wait(5000));
    EXPECT_FALSE(p->WriteInput(std::string(200000, 'x'))); // EPIPE, not a SIGPIPE
}

TEST(Process, WorkingDirectoryIsApplied) {
    ProcessOptions o;
    o.argv = {"/bin/pwd"};
    // The root folder cannot be reached under another name through a symbolic link, so the text
    // pwd prints is predictable.
    o.workingDirectory = "/";
    o.pipeStdout = true;
    auto p = ChildProcess::Start(o);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ReadAllOutput(), "/\n");
}

TEST(Process, CommandLinesSplitAsStored) {
    // Backslashes are special only in front of a quote. In a\\b both stay, \" gives a plain quote,
    // and in "dir\\" the pair becomes one backslash and the quote still closes. A quoted empty
    // string is an argument, while an empty line has none.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"tool.exe a b", {"tool.exe", "a", "b"}},
        {"  \"C:\\Program Files\\t.exe\"   \"x y\"  ", {"C:\\Program Files\\t.exe", "x y"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\\\b \\\"q\\\"", {"a\\\\b", "\"q\""}},
        {"\"dir\\\\\" next", {"dir\\", "next"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, QuotedArgumentsSplitBackWhole) {
    const std::vector<std::string> args = {
        "plain", "", "two words", "tab\there", "say \"hi\"", "\"", "trailing\\", "trailing\\\\",
        "in \"dir\\\"", "dir\\\\\"x", "a\\b\\c", "\\\\server\\share name\\", " ", "\\\"",
    };
    std::string line = "tool";
    for (const auto& a : args) {
        EXPECT_EQ(platform::SplitCommandLine(platform::QuoteCommandLineArgument(a)),
                  std::vector<std::string>{a}) << a;
        line += " " + platform::QuoteCommandLineArgument(a);
    }
    // Splitting the joined line as well catches an argument that is right alone but swallows its
    // neighbour when another follows.
    std::vector<std::string> all = {"tool"};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(platform::SplitCommandLine(line), all);
    EXPECT_EQ(platform::QuoteCommandLineArgument("/p/main.c"), "/p/main.c"); // nothing to quote
    EXPECT_EQ(platform::QuoteCommandLineArgument("/p/my tools/a.c"), "\"/p/my tools/a.c\"");
}

TEST(Process, StandardInputFromTheCallersDescriptor) {
    // The first child's output pipe feeds the second directly.
    auto producer = Spawn({"/bin/echo", "through"});
    ASSERT_TRUE(producer);
    ProcessOptions o;
    o.argv = {"cat"};
    // The descriptor still belongs to the producer object, so it has to stay open until the
    // consumer has started.
    o.stdinFd = producer->OutputDescriptor();
    o.pipeStdout = true;
    auto consumer = ChildProcess::Start(o);
    ASSERT_TRUE(consumer);
    // Closing the caller's end must not disturb the consumer, which goes on reading through its
    // own copy.
    producer->CloseOutput();
    EXPECT_EQ(producer->OutputDescriptor(), -1);
    EXPECT_EQ(consumer->ReadAllOutput(), "through\n");
    EXPECT_TRUE(consumer->Wait(5000));
}

TEST(Process, ABareNameWithoutPathSearchIsTakenInTheWorkingFolder) {
    wintest::TempDir temp;
    const std::string& dir = temp.path();
    ProcessOptions o;
    o.argv = {"true"}; // found in PATH, but not in the folder
    o.workingDirectory = dir;
    o.searchPath = false;
    std::string error;
    EXPECT_FALSE(ChildProcess::Start(o, &error));
    EXPECT_NE(error.find("true"), std::string::npos) << error;

    // The kernel passes a script's interpreter the path it was started with, so "./tool" in $0
    // shows that the bare name was run relative to the working folder.
    const std::string script = temp.file("tool");
    wintest::WriteFile(script, "#!/bin/sh\necho local \"$0\"\n");
    ::chmod(script.c_str(), 0755);
    o.argv = {"tool"};
    o.pipeStdout = true;
    auto p = ChildProcess::Start(o, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->ReadAllOutput(), "local ./tool\n");
}

TEST(Process, ADetachedProgramOwesTheCallerNothingAndIsStillReaped) {
    wintest::TempDir temp;
    const int held = ::open(temp.file("held").c_str(), O_RDWR | O_CREAT, 0600); // inheritable
    ASSERT_GE(held, 0);
    // The program checks itself: its own session, /dev/null on 0-2, not the caller's descriptor.
    const std::string fd = "/proc/$$/fd/";
    ProcessOptions o;
    // The exit code tells which check failed: 11 if the shell's session id (field 6 of its stat
    // entry) is not its own process id, 12 if one of descriptors 0 to 2 is not /dev/null, 13 if
    // the caller's descriptor leaked in. Only 3 means that all of them passed.
    o.argv = {"/bin/sh", "-c",
              "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ || exit 11; for n in 0 1 2; do test \"$(readlink " +
                  fd + "$n)\" = /dev/null || exit 12; done; test -e " + fd + std::to_string(held) +
                  " && exit 13; exit 3"};
    o.detached = true;
    o.pipeStdout = true;
    std::string error;
    EXPECT_FALSE(ChildProcess::Start(o, &error)) << "a detached program has no pipes";
    EXPECT_NE(error.find("detached"), std::string::npos) << error;
    o.pipeStdout = false;
    // The held file is closed only after the start; closed earlier, it could not show whether
    // descriptors leak into the child.
    auto p = ChildProcess::Start(o, &error);
    ::close(held);
    ASSERT_TRUE(p) << error;
    ASSERT_TRUE(p->Wait(5000));
    EXPECT_EQ(p->ExitCode(), 3u);
}
