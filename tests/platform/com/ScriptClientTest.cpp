// korvelctl, the script client, against the test automation server: how a client process starts the
// server it needs (detached, once for clients that come together), and what the client reads and writes.
#include "AutomationServerApi.h"

#include <gtest/gtest.h>

#include "platform/win/Process.h"
#include "platform/win/Registry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the client program as a child process and compares what it prints and its exit code with
// exact expected values. StartClient launches it, Finish feeds the input, drains the output and
// collects the code, and RunClient joins the two. ScriptClass registers a fresh class id and
// ProgID for each test, so that one test does not meet another's server. The ServerStart tests let
// the client launch the registered program and count the launches by the process ids in a file.
// The ScriptClient fixture starts the server itself and waits for its ready line before a client
// runs.
struct Outcome {
    std::string output; // standard output, and standard error after it where merged
    DWORD exitCode = STILL_ACTIVE;
};

// The input stays open until Finish, so a test can have two clients alive at once or end one
// halfway. A failed start is recorded as a test failure and gives back null, which callers check
// before going on.
std::unique_ptr<platform::ChildProcess> StartClient(const std::vector<std::string>& args, bool merge = true) {
    platform::ProcessOptions options;
    options.argv = {KORVELCTL};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.pipeStdin = options.pipeStdout = true;
    options.mergeStderr = merge;
    std::string error;
    auto client = platform::ChildProcess::Start(options, &error);
    EXPECT_TRUE(client) << error;
    return client;
}

Outcome Finish(platform::ChildProcess& client, const std::string& input = {}) {
    if (!input.empty())
        client.WriteInput(input);
    // Has to come before the reading: a client that takes its lines from standard input sees their
    // end only now, and ReadAllOutput would wait for a client that is itself waiting.
    client.CloseInput();
    Outcome o;
    o.output = client.ReadAllOutput();
    client.Wait();
    o.exitCode = client.ExitCode();
    return o;
}

// When the client cannot be started, the result keeps STILL_ACTIVE as its exit code. The tests
// expect 0 or 1, so their comparison fails as well instead of a null pointer being used.
Outcome RunClient(const std::vector<std::string>& args, const std::string& input = {}) {
    auto client = StartClient(args);
    return client ? Finish(*client, input) : Outcome{};
}

// A missing file gives an empty list, because the first extraction fails; a program that never ran
// therefore counts as zero starts. Reading stops at the first text that is not a number.
std::vector<int> LinesAsNumbers(const std::string& file) {
    std::vector<int> numbers;
    std::ifstream in(file);
    for (int n; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// A class of the test server reached by ProgID; the servers it started (their ids counted in a file of
// the test's folder) are ended with it.
class ScriptClass {
public:
    // The registered program: the test server with these arguments after the class id.
    explicit ScriptClass(const std::string& mode = "", const std::string& extra = "") {
        EXPECT_EQ(CoCreateGuid(&clsid_), S_OK);
        const std::string id = platform::GuidToString(clsid_);
        // Skips the opening brace and takes the first eight hex digits: an id {3D0B7F0A-5E49-...}
        // gives Korvel.ScriptTest.3D0B7F0A.
        progId_ = "Korvel.ScriptTest." + id.substr(1, 8);
        // KORVEL_REGISTRY_DIR has to be set, since a std::string cannot be built from the null
        // that getenv returns otherwise.
        starts_ = std::string(std::getenv("KORVEL_REGISTRY_DIR")) + "/starts-" + id.substr(1, 8);
        platform::ComClassRegistration r;
        r.clsid = clsid_;
        r.name = "Korvel script test";
        r.serverPath = KORVEL_TEST_AUTOMATION_SERVER;
        r.localServer = true;
        r.progId = progId_;
        EXPECT_EQ(platform::RegisterComClass(r), S_OK);
        // Without a mode the entry written by RegisterComClass stays as it is. That is enough for
        // the fixture, which starts the server itself and needs the class only to be found by its
        // ProgID.
        if (!mode.empty())
            SetProgram(mode, extra);
    }
    ~ScriptClass() {
        // The servers outlive their clients, so they are ended here by the recorded ids. The test
        // for a positive id matters: kill would take 0 as the caller's own process group and -1 as
        // nearly every process it may signal.
        for (int pid : LinesAsNumbers(starts_))
            if (pid > 0)
                ::kill(pid, SIGKILL);
        platform::UnregisterComClass(clsid_);
    }

    // Replaces the default value of LocalServer32 with a command line of the form "server" mode
    // {class id} "starts file" extra; the quotes keep paths with spaces whole. Called again in the
    // middle of a test, it changes what the next client starts, while the class id and the file
    // stay the same and the starts keep adding up.
    void SetProgram(const std::string& mode, const std::string& extra = "") {
        platform::Registry reg(HKEY_CLASSES_ROOT);
        // A failed ASSERT returns from this function only; the calling test goes on.
        ASSERT_TRUE(reg.OpenKey("CLSID\\" + platform::GuidToString(clsid_) + "\\LocalServer32", true));
        reg.WriteString("", std::string("\"") + KORVEL_TEST_AUTOMATION_SERVER + "\" " + mode + " " +
                                platform::GuidToString(clsid_) + " \"" + starts_ + "\" " + extra);
    }

    const CLSID& Clsid() const { return clsid_; }
    const std::string& ProgId() const { return progId_; }
    std::vector<int> Starts() const { return LinesAsNumbers(starts_); }

    // Waits (a while at most) until the program has been started n times.
    bool AwaitStarts(std::size_t n) const {
        // 500 rounds of 20 ms make about ten seconds at most. The file is read anew each round,
        // because another process writes it.
        for (int i = 0; i < 500 && Starts().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Starts().size() >= n;
    }

private:
    CLSID clsid_{};
    std::string progId_;
    std::string starts_;
};

// Gives an empty string rather than throwing when the link cannot be read, for instance when a
// descriptor is closed between the listing of the folder and this call.
std::string LinkTarget(const fs::path& link) {
    std::error_code ec;
    return fs::read_symlink(link, ec).string();
}

TEST(ServerStart, ServerStartedForAClientOwesItNothing) {
    ScriptClass cls("counted", "0");
    // A file the client holds open for its children, as a shell's redirection would.
    const std::string marker = std::string(std::getenv("KORVEL_REGISTRY_DIR")) + "/held-open";
    // Opened without O_CLOEXEC on purpose, so that the descriptor can pass through exec to the
    // client; with the flag, the search for the marker below would prove nothing.
    const int held = ::open(marker.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    auto client = StartClient({cls.ProgId(), "call", "Add", "1", "2"}, false);
    ::close(held);
    ASSERT_TRUE(client);
    // Reading to the end of the output returns only when the last writer of the pipe is gone. A
    // server that had kept the client's standard output would hold the test up here.
    const Outcome o = Finish(*client);
    EXPECT_EQ(o.output, "3\n") << "the client's output ends while the server lives on";
    EXPECT_EQ(o.exitCode, 0u);

    const std::vector<int> starts = cls.Starts();
    ASSERT_EQ(starts.size(), 1u);
    const int server = starts[0];
    // Signal 0 delivers nothing and only asks whether the process exists.
    ASSERT_EQ(::kill(server, 0), 0) << "the server outlives its client";
    const fs::path fds = "/proc/" + std::to_string(server) + "/fd";
    for (int fd : {0, 1, 2})
        EXPECT_EQ(LinkTarget(fds / std::to_string(fd)), "/dev/null") << fd;
    for (const auto& entry : fs::directory_iterator(fds))
        EXPECT_NE(LinkTarget(entry.path()), marker) << "inherited " << entry.path();
    // A session's id is the process id of its leader, so equality shows that the server leads a
    // session and was not merely moved to another one.
    EXPECT_EQ(::getsid(server), server) << "a session of its own";
    EXPECT_NE(::getsid(server), ::getsid(0));
}

TEST(ServerStart, ClientsThatComeTogetherStartTheProgramOnce) {
    ScriptClass cls("counted", "300"); // listens only after 300 ms
    // Both clients are started before either is waited for. The 300 ms delay leaves time for the
    // second to arrive while the program is started but not yet listening, which is when a second
    // start could happen.
    auto first = StartClient({cls.ProgId(), "call", "Add", "2", "3"});
    auto second = StartClient({cls.ProgId(), "call", "Add", "4", "5"});
    ASSERT_TRUE(first && second);
    const Outcome a = Finish(*first), b = Finish(*second);
    EXPECT_EQ(a.output, "5\n");
    EXPECT_EQ(b.output, "9\n");
    EXPECT_EQ(a.exitCode, 0u);
    EXPECT_EQ(b.exitCode, 0u);
    EXPECT_EQ(cls.Starts().size(), 1u);
}

TEST(ServerStart, ClientKilledWhileStartingLeavesTheStartToTheNext) {
    ScriptClass cls("stalled"); // started, never listens
    auto holder = StartClient({cls.ProgId(), "call", "Add", "1", "1"});
    ASSERT_TRUE(holder);
    // The kill has to fall after the launch and while no server answers yet. Had the client died
    // before launching, the count at the end would be one instead of two.
    ASSERT_TRUE(cls.AwaitStarts(1)) << "the first client started the program and holds the start";
    ASSERT_TRUE(holder->Terminate());
    Finish(*holder);

    // The next client finds the same class but launches a program that does listen. Its answer of
    // 42 shows that it is not held up by the start the dead client left behind.
    cls.SetProgram("counted", "0");
    const Outcome next = RunClient({cls.ProgId(), "call", "Add", "20", "22"});
    EXPECT_EQ(next.output, "42\n");
    EXPECT_EQ(next.exitCode, 0u);
    EXPECT_EQ(cls.Starts().size(), 2u);
}

// The client against a server that is already running (it then starts nothing).
class ScriptClient : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ProcessOptions options;
        // The server is given the class id that is registered, so a client that looks up the
        // ProgID ends at this process.
        options.argv = {KORVEL_TEST_AUTOMATION_SERVER, "serve", platform::GuidToString(cls_.Clsid())};
        options.pipeStdin = options.pipeStdout = true;
        std::string error;
        server_ = platform::ChildProcess::Start(options, &error);
        ASSERT_TRUE(server_) << error;
        std::string output, chunk;
        // The ready line may arrive in pieces, so chunks are gathered until it is whole. The loop
        // also ends on a failed or empty read, and the assertion after it tells the cases apart.
        while (output.find("ready\n") == std::string::npos && server_->ReadOutput(chunk, 5000) &&
               !chunk.empty())
            output += chunk;
        ASSERT_NE(output.find("ready\n"), std::string::npos);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, and server_ is null if the start did not succeed.
        if (server_) {
            // The end of its input lets the server leave by itself; after five seconds without an
            // exit it is terminated.
            server_->CloseInput();
            if (!server_->Wait(5000))
                server_->Terminate();
        }
    }

    Outcome Lines(const std::string& input) { return RunClient({cls_.ProgId()}, input); }

    // Declared before server_ and so destroyed after it: the class stays registered as long as the
    // server's process object exists.
    ScriptClass cls_;
    std::unique_ptr<platform::ChildProcess> server_;
};

TEST_F(ScriptClient, GetPutAndCallOnOneObject) {
    // Five commands give three lines of output: put prints nothing, the blank line is skipped, and
    // "get name" finds Name although the case differs. The greeting uses the name put before it,
    // so the lines share one object.
    const Outcome o = Lines("put Name \"Světe\"\n\nget Greeting\ncall Add 40 2\nget name\n");
    EXPECT_EQ(o.output, "\"Ahoj, Světe!\"\n42\n\"Světe\"\n");
    EXPECT_EQ(o.exitCode, 0u);

    // The same command as arguments: -1 is taken as a value and not as an option, and a leading
    // plus is accepted.
    const Outcome single = RunClient({cls_.ProgId(), "call", "Add", "-1", "+3"});
    EXPECT_EQ(single.output, "2\n");
    EXPECT_EQ(single.exitCode, 0u);
}

// Where the two columns differ, the value has a shorter or plainer form: i4, r8, bool and bstr are
// the literals' own types and lose their prefix, so i4:7 prints as 7. A real number keeps a
// decimal point, so r8:2 prints as 2.0 and 1e3 as 1000.0.
TEST_F(ScriptClient, EveryLiteralComesBackAsWritten) {
    // What Echo gives back is printed in the form it was written, a prefix where the type is not the
    // literal's own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"42", "42"},
        {"-7", "-7"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1e3", "1000.0"},
        {"true", "true"},
        {"false", "false"},
        {"\"a \\\"b\\\" \\\\ č\"", "\"a \\\"b\\\" \\\\ č\""},
        {"\"\"", "\"\""},
        {"empty", "empty"},
        {"null", "null"},
        {"i1:-5", "i1:-5"},
        {"i2:-5", "i2:-5"},
        {"i4:7", "7"},
        {"i8:-9000000000", "i8:-9000000000"},
        {"ui1:241", "ui1:241"},
        {"ui2:65535", "ui2:65535"},
        {"ui4:4000000000", "ui4:4000000000"},
        {"ui8:18446744073709551615", "ui8:18446744073709551615"},
        {"int:-3", "int:-3"},
        {"uint:3", "uint:3"},
        {"r4:2.5", "r4:2.5"},
        {"r8:2", "2.0"},
        {"bool:true", "true"},
        {"bstr:\"x\"", "\"x\""},
        {"cy:1.25", "cy:1.25"},
        {"cy:-0.0001", "cy:-0.0001"},
        {"date:\"2024-05-01 08:30:00\"", "date:\"2024-05-01 08:30:00\""},
        {"error:0x80004005", "error:0x80004005"},
        {"[1, \"a\", [true, empty], ui1:7]", "[1, \"a\", [true, empty], ui1:7]"},
        {"[]", "[]"},
        {"ui1:[1, 2, 255]", "ui1:[1, 2, 255]"},
        {"bstr:[\"a\", \"b\"]", "bstr:[\"a\", \"b\"]"},
        {"r8:[1.5, 2]", "r8:[1.5, 2.0]"},
    };
    std::string input, expected;
    for (const auto& [literal, printed] : cases) {
        input += "call Echo " + literal + "\n";
        expected += printed + "\n";
    }
    input += "call Reverse i4:[1, 2, 3]\n";
    expected += "i4:[3, 2, 1]\n";
    // By-reference values come back after the result, in argument order.
    input += "call Swap &1 &\"x\"\n";
    // The call's result prints as empty; then the two arguments follow exchanged, "x" in the place
    // of 1.
    expected += "empty\n\"x\"\n1\n";
    const Outcome o = Lines(input);
    EXPECT_EQ(o.output, expected);
    EXPECT_EQ(o.exitCode, 0u);
}

// A run stops at its first failing line: earlier output stays, later lines give nothing, and the
// exit code is 1. The message names a line only when the commands come from standard input, not
// when one is given as arguments. S_FALSE is a success code, so the last case prints its value and
// exits with 0.
TEST_F(ScriptClient, FailuresEndTheRunWithTheirText) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        // Compared as a whole, error text included, since RunClient merges the two streams.
        std::string output;
        DWORD exitCode;
    } cases[] = {
        {"a member that fails, and the lines after it",
         {cls_.ProgId()},
         "call Add 1 1\ncall Fail\nget Greeting\n",
         std::string("2\nkorvelctl: line 2: 0x80020009 ") + kTestFailSource + ": " + kTestFailText + "\n",
         1},
        {"a line that cannot be read",
         {cls_.ProgId()},
         "call Add 1 2\ncall Add 1 @x\ncall Add 2 2\n",
         "3\nkorvelctl: line 2: cannot read \"@x\"\n",
         1},
        {"a text that does not end",
         {cls_.ProgId()},
         "put Name \"abc\n",
         "korvelctl: line 1: cannot read \"\"abc\"\n",
         1},
        {"more than get takes", {cls_.ProgId(), "get", "Name", "5"}, "", "korvelctl: cannot read \"5\"\n", 1},
        {"an unknown type",
         {cls_.ProgId(), "call", "Echo", "i3:5"},
         "",
         "korvelctl: cannot read \"i3:5\"\n",
         1},
        {"a number out of its type's range",
         {cls_.ProgId(), "call", "Echo", "ui1:256"},
         "",
         "korvelctl: cannot read \"ui1:256\"\n",
         1},
        {"an unknown member",
         {cls_.ProgId(), "get", "Nothing"},
         "",
         "korvelctl: 0x80020006 Unknown name. (Nothing)\n",
         1},
        {"an unknown ProgID",
         {"No.Such.Class", "get", "Name"},
         "",
         "korvelctl: 0x800401F3 Invalid class string (No.Such.Class)\n",
         1},
        {"a member answering S_FALSE", {cls_.ProgId(), "call", "Quiet"}, "", "7\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunClient(c.args, c.input);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.exitCode, c.exitCode);
    }
}

} // namespace
