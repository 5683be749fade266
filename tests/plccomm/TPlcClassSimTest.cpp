// The controller object against the simulated controller, in-process.
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"

#include "plccomm/CommMonitor.h"
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "support/MonitorTexts.h"
#include "platform/win/Registry.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "kvutils/Crc16.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvOFStream.h"
#include "compiler/ProgSpaceStr.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "compiler/ProgSpaceClass.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <cstdio>
#include <cstring>
#include <array>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <chrono>

#include <sys/stat.h>

using platform::commservers::SimController;
using platform::commservers::SimControllerConfig;
using platform::commservers::SimFault;
using platform::commservers::SimServer;
namespace simaddr = platform::commservers::simaddr;

namespace {

// The using-declaration at the end makes ServerHeld readable from the tests, which are not members
// of the class.
class Plc : public TPlcClass {
public:
    // The thread rests before this class's part goes, so no pass runs into an object being destroyed.
    ~Plc() override { GetCommThread()->PauseComm(); }
    // Polls come every millisecond and each wait loop gives up after 2000, so a test that goes
    // wrong ends in seconds. OnGetProjectCpu answers 4, the same central unit number that Connect
    // passes for a 'D' controller; a different number here would describe another unit than the
    // one connected.
    Plc()
    {
        EepromTickMs = EepromPollMs = StatusPollMs = 1;
        EepromLimitMs = StatusRecoverLimitMs = FlashBusyLimitMs = OnlineChangesLimitMs = 2000;
        OnGetProjectCpu = [](int& t) { return t = 4, true; };
    }
    using TPlcClass::ServerHeld;
};

// The compiled program: a few moves in process 0 and a data area, built by the compiler for the central
// unit of the letter and copied out of the compile results (header in memory order).
void LoadTestImage(ProgSpaceStr& p, char letter = 'D', std::uint8_t dataByte = 7, const char* name = "COUNTER",
                   int remanentZone = 0)
{
    // The type is the letter's place in this list: 'A' gives 0, 'D' gives 4, 'G' gives 7. Connect
    // uses the same numbers for its last argument. A letter that is not in the list gives npos,
    // which the cast turns into -1.
    const int type = static_cast<int>(std::string_view("ASMEDBCG").find(letter));
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/korvel-plcsim-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // The stream is a temporary that ends with the statement, so the source is flushed and closed
    // before the compiler opens it. The int cast matters: a std::uint8_t would be written as a
    // character, 7 as a control character and not as the digit "7".
    std::ofstream(dir + "/main.kas", std::ios::binary)
        << "#PROGRAM " << name << "\n#data BYTE DV = " << int(dataByte) << ", 2, 3, 4\n"
        << "P 0\n  LD R10\n  WR R12\n  LD R14\n  WR R16\nE\n";
    // The order of the steps from here on matters. The results must exist before the compiler
    // runs, the image has to be copied while they still exist, and the inner block ends the
    // compiler's life before FreeCompileResults takes them away.
    NewCompileResults();
    {
        TestCompiler compiler;
        compiler.m_CpmOptions.type = type;
        compiler.m_CpmOptions.remanentZone = remanentZone;
        compiler.SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler.SetIncludeDirs(dir.c_str());
        compiler.mainFile = dir + "/main.kas";
        EXPECT_EQ(compiler.CompileProgram(nullptr, 0, nullptr), 0);
        const ProgSpaceStr& built = *ProgSpaceClass::GetProgSpace();
        EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
        // The whole image area is copied and not just the built length, so nothing of an earlier,
        // longer program stays behind when a test loads a second image into the same object.
        std::memcpy(p.image, built.image, kProgramImageSize);
        p.AttachExtraData(built.tableSpace);
    }
    FreeCompileResults();
    std::filesystem::remove_all(dir);
}

// The image as the controller's program memory holds it (header big-endian).
std::vector<std::uint8_t> WireImage(ProgSpaceStr& p)
{
    // The length is read while the header is in memory order.
    const std::uint32_t length = p.GetImageLength();
    // The swap works in place on the caller's image. The second call undoes the first, so p leaves
    // the function in memory order; leaving out either call would hand the next user of p a header
    // with its bytes the wrong way round.
    SwapProgramHeaderWords(p.image);
    std::vector<std::uint8_t> out(p.image, p.image + length);
    SwapProgramHeaderWords(p.image);
    return out;
}

// Base of the tests against the simulator. plc is built together with the fixture, before SetUp
// runs, and reaches the simulator when a test calls Connect. Most tests then attach a context,
// take the semaphore, work with the object and give the semaphore back, in that order.
class PlcClassSim : public ::testing::Test {
protected:
    // PlcClassTransfer inherits this and is a suite of its own to the test framework, so the call
    // can come more than once in one run of the program.
    static void SetUpTestSuite() { RegisterSimulatorOnce(); }
    void SetUp() override
    {
        // The simulator and the monitor belong to the process, not to the test. Without the reset
        // and the release, a controller, an injected fault or recorded texts of an earlier test
        // would show up in this one, and tests that compare the full list of texts would fail.
        SimServer::Instance().Reset();
        MonitorRelease();
        MonitorSetRecording(true);
    }
    void TearDown() override
    {
        // The object goes here and not with the fixture's members, because its callbacks may point
        // at runnable, which is declared after plc and so would be destroyed before it.
        plc.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }
    // Connects to the simulator; the simulated controller is configured before the object creates it.
    std::int32_t Connect(const SimControllerConfig& config = {})
    {
        SimServer::Instance().WithController([](SimController*) {});
        pendingConfig = config;
        // The second argument is what ends up in Channel, the third is the kind of server, and the
        // fourth is the central unit counted as in LoadTestImage: 7 for 'G', and 4 for every other
        // letter, so a configuration with another letter still connects as 'D'.
        const std::int32_t code = plc->ConnectPort(0, 3, 1, config.letter == 'G' ? 7 : 4);
        // These tests drive the controller object themselves; the communication thread's passes (tested
        // on their own) stay out of the way.
        plc->GetCommThread()->PauseComm();
        return code;
    }
    // The simulated controller runs what it holds in real time: a RUN without a program there stops at
    // once with an error. Sends it a program it can run; the object is left without a compiled image.
    void SendRunnableProgram(TCommContext& ctx)
    {
        // The caller must already hold the semaphore for ctx. The program goes through the same
        // transmiteProg that the transfer tests check; runnable is a member, so the pointer handed
        // out by the callback stays good after this method returns.
        LoadTestImage(runnable);
        plc->OnGetCompiledImage = [this] { return &runnable; };
        const bool ask = plc->AskRestart;
        plc->AskRestart = false;
        // This responder stays in place when the method returns. A test that wants its questions
        // answered with yes has to set its own responder after this call, as the RUN tests do.
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        plc->AskRestart = ask;
        plc->OnGetCompiledImage = nullptr;
        // A successful send sets ProgramVerified. It is cleared so that the object no longer
        // counts on knowing the controller's program, which the trap test needs for its refused
        // first attempt.
        plc->ProgramVerified = false;
    }
    int SimCommandWord()
    {
        // The controller is looked at directly, past plc, so a test can compare what the object
        // believes with what really arrived. The callback allows for a null controller and then
        // gives -1.
        int cw = -1;
        SimServer::Instance().WithController([&](SimController* c) { cw = c ? c->CommandWord() : -1; });
        return cw;
    }

    // Members are destroyed in reverse order, so this layer, declared first, is still there to
    // take the message boxes while plc goes.
    platform::HeadlessWindowLayer windows;
    std::unique_ptr<Plc> plc = std::make_unique<Plc>();
    SimControllerConfig pendingConfig;
    ProgSpaceStr runnable;
};

} // namespace

// The state that the other tests start from. Channel -1 stands for offline and is what they look
// for after a refused or ended connection. The simplified mode is 2 while Mode is 0; the trap test
// shows it as 1 in a trap.
TEST_F(PlcClassSim, FreshObjectIsOffline)
{
    EXPECT_EQ(plc->Channel, -1);
    EXPECT_TRUE(plc->GetDumbPlc());
    EXPECT_EQ(plc->Mode, 0);
    EXPECT_TRUE(plc->Password.empty());
    EXPECT_EQ(plc->TrapBufferLength, 224u);
    EXPECT_EQ(plc->ServerKind, 1);
    EXPECT_EQ(plc->RunFlags, 1u);
    EXPECT_EQ(plc->HaltFlags, 1u);
    EXPECT_TRUE(plc->AskRestart);
    EXPECT_EQ(plc->GetCurrentSimplifiedMode(), 2);
}

namespace {
// A registered function is a plain function with a data pointer and cannot capture anything, so
// the calls are collected here. SuspendA records the number its pointer leads to, which tells its
// two registrations apart; SuspendB is registered with a null pointer, leaves it alone and records
// -1.
std::vector<std::pair<bool, int>> suspendCalls;
void SuspendA(bool s, void* d) { suspendCalls.emplace_back(s, *static_cast<int*>(d)); }
void SuspendB(bool s, void*) { suspendCalls.emplace_back(s, -1); }
} // namespace

// The order is A with 1, B, A with 2. Removing A takes out its first entry, the one with 1, so
// Suspend calls B and then A with 2, recorded as -1 and 2. Resume goes through the entries in the
// same order and not in reverse.
TEST_F(PlcClassSim, SuspendRegistryKeepsOrderAndRemovesFirstMatch)
{
    int one = 1, two = 2;
    suspendCalls.clear();
    TPlcClass::UnregisterSuspendThreadFunc(SuspendB); // never registered: nothing
    // The fixture's controller object registered its communication thread first.
    const int first = TPlcClass::RegisterSuspendThreadFunc({SuspendA, &one});
    // The thread's own entry takes a place before these, so the first number returned is at least
    // 1, and the next two registrations follow on from it without gaps.
    EXPECT_GE(first, 1);
    EXPECT_EQ(TPlcClass::RegisterSuspendThreadFunc({SuspendB, nullptr}), first + 1);
    EXPECT_EQ(TPlcClass::RegisterSuspendThreadFunc({SuspendA, &two}), first + 2);
    TPlcClass::UnregisterSuspendThreadFunc(SuspendA);
    TPlcClass::Suspend();
    TPlcClass::Resume();
    EXPECT_EQ(suspendCalls, (std::vector<std::pair<bool, int>>{{true, -1}, {true, 2}, {false, -1}, {false, 2}}));
    // The registry is static and outlives the test, while the entry points at a local variable.
    // Left registered, SuspendA would read that variable after its end at the next Suspend of any
    // other test.
    TPlcClass::UnregisterSuspendThreadFunc(SuspendA);
    TPlcClass::UnregisterSuspendThreadFunc(SuspendB);
}

TEST_F(PlcClassSim, OfflineToNoneOnlyMovesTheChannel)
{
    std::vector<int> channels;
    plc->OnChannelChanged = [&](int c) { channels.push_back(c); };
    // Channel is set by hand, so no server is held and ConnectPort has nothing to close. It still
    // remembers 2 as the channel to go back to and reports the change once.
    plc->Channel = 2;
    EXPECT_EQ(plc->ConnectPort(-1, -1, 0, -1), 0);
    EXPECT_EQ(plc->Channel, -1);
    EXPECT_EQ(plc->ChannelBeforeDumb, 2);
    EXPECT_EQ(channels, std::vector<int>{-1});
}

TEST_F(PlcClassSim, ConnectsAndDisconnectsWithTheMonitorTexts)
{
    std::vector<int> channels;
    plc->OnChannelChanged = [&](int c) { channels.push_back(c); };
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(plc->Channel, 3);
    EXPECT_TRUE(plc->Initialised);
    EXPECT_EQ(plc->SeriesLetter, 'D');
    // Channel -1 passed to ConnectPort means disconnect. The object leaves the server, keeps 3 in
    // ChannelBeforeDumb, and SetDumbPlc(false) below later connects with that remembered number.
    EXPECT_EQ(plc->ConnectPort(-1, -1, 0, -1), 0);
    EXPECT_EQ(plc->Channel, -1);
    EXPECT_EQ(plc->ChannelBeforeDumb, 3);
    EXPECT_FALSE(plc->ServerHeld);
    EXPECT_EQ(channels, (std::vector<int>{3, -1}));
    EXPECT_EQ(MonitorTexts(), (std::vector<std::string>{"Connecting PLC...", "Simulated PLC connected.",
                                                        "Disconnecting PLC...", "PLC disconnected."}));
    // Back to the remembered channel.
    plc->SetDumbPlc(false);
    EXPECT_EQ(plc->Channel, 3);
    EXPECT_TRUE(plc->Initialised);
}

TEST_F(PlcClassSim, ReconnectingTheSameChannelReusesTheServer)
{
    ASSERT_EQ(Connect(), 0);
    // Clearing the monitor between the two connections makes the count below cover the second one
    // alone, where the text about a previous controller would show that the server had been given
    // up.
    MonitorRelease();
    MonitorSetRecording(true);
    ASSERT_EQ(Connect(), 0);
    const auto texts = MonitorTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Previous PLC disconnected."), 0);
    EXPECT_TRUE(plc->Initialised);
}

TEST_F(PlcClassSim, AnUnknownServerKindEndsOffline)
{
    // The return value is not -1 here, although the object ends offline. Whether a connection
    // stands has to be read from Channel, not from a return value of -1.
    EXPECT_NE(plc->ConnectPort(0, 3, 4, 4), -1);
    EXPECT_EQ(plc->Channel, -1);
    EXPECT_FALSE(plc->ServerHeld);
}

TEST_F(PlcClassSim, ALineChannelThatCannotBeCreatedEndsOffline)
{
    // No line server class is registered in this test program: the creation fails with a box.
    plc->ConnectPort(0, 2, 1, -1);
    // The last box is checked and not their number. The modem tests register the line server's
    // classes for their own suite and revoke them afterwards because this test counts on their
    // absence.
    EXPECT_EQ(plc->Channel, -1);
    ASSERT_FALSE(windows.Boxes().empty());
    EXPECT_EQ(windows.Boxes().back().caption, "PlcClass::ConnectServer - Cannot CreateServer");
}

// Each row locks a controller with "abc" and logs in with what the object holds and what its user
// answers, then checks the code, the Initialised flag and the password kept.
TEST_F(PlcClassSim, PasswordLogin)
{
    struct Case {
        const char* name;
        std::string stored;     // password the object holds
        std::vector<std::string> asked; // answers of OnAskPassword, in order
        int questionAnswer;     // answer to 5628
        std::int32_t code;
        bool initialised;
    };
    // In "wrong, wrong, right" the stored "xyz" is refused, the question is answered with yes,
    // "qq" is refused too, and "abc" gets in after two calls of OnAskPassword. In "keeps being
    // wrong" five answers are ready, but the object stops after at most three and ends with code
    // 36. "wrong then declined" ends with 36 as well, because its question is answered with no.
    const Case cases[] = {
        {"right", "abc", {}, IDYES, 0, true},
        {"asked", "", {"abc"}, IDYES, 0, true},
        {"wrong then declined", "xyz", {}, IDNO, 36, false},
        {"wrong, wrong, right", "xyz", {"qq", "abc"}, IDYES, 0, true},
        {"keeps being wrong", "xyz", {"1", "2", "3", "4", "5"}, IDYES, 36, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimServer::Instance().Reset();
        // The new object is built before the old one is destroyed, so for a moment two exist, and
        // closing the old one still uses the callback and the responder of the row before.
        plc = std::make_unique<Plc>();
        plc->Password = c.stored;
        // Owned by the callback: the object also asks when it is closed, after this row has ended.
        struct Answers {
            std::vector<std::string> asked;
            std::size_t next = 0;
            int asks = 0;
        };
        auto answers = std::make_shared<Answers>();
        answers->asked = c.asked;
        // The reference stays good to the end of the row because the local shared pointer holds
        // the structure, whatever happens to the callback's copy.
        const int& asks = answers->asks;
        plc->OnAskPassword = [answers](std::string& p) {
            ++answers->asks;
            if (answers->next >= answers->asked.size())
                return false;
            p = answers->asked[answers->next++];
            return true;
        };
        // By value: the responder outlives this row.
        windows.SetResponder([answer = c.questionAnswer](HWND, const std::string&, const std::string&, UINT) {
            return answer;
        });
        // This first connection meets a controller without a password and has to succeed in every
        // row. The login under test is the one made by hand below, once the locked controller is
        // in place.
        ASSERT_EQ(Connect(), 0);
        // The simulator's Create knows no password: a locked controller takes its place.
        SimControllerConfig config;
        config.systemText = "1-SIM";
        config.password = "abc";
        ASSERT_EQ(SimServer::Instance().CreateController(0, config), S_OK);
        TCommContext ctx;
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
        // OnInit does the login again over the existing connection. Its outcome is read from
        // ctx.Status, 0 or 36, and from Initialised. It runs between taking and releasing the
        // semaphore, like any other exchange with the controller.
        plc->OnInit(ctx);
        plc->ReleaseSemaphore(ctx);
        EXPECT_EQ(ctx.Status, c.code);
        EXPECT_EQ(plc->Initialised, c.initialised);
        EXPECT_LE(asks, 3) << "the question is bounded";
        if (c.initialised) {
            // The object keeps the password that worked and not the one it began with: in the
            // "wrong, wrong, right" row it starts with "xyz" and ends with "abc".
            EXPECT_EQ(plc->Password, "abc");
        }
    }
}

TEST_F(PlcClassSim, PasswordCodecRoundTripsAndRefusesDamage)
{
    for (const char* p : {"", "a", "abc", "12345678"}) {
        plc->Password = p;
        const std::string coded = plc->CodePassword();
        // The coded form has two characters for each byte and two bytes more than the password, so
        // "a" gives 6 characters and "abc" gives 10.
        EXPECT_EQ(coded.size(), 2 * (std::strlen(p) + 2));
        EXPECT_EQ(coded, TPlcClass::CodePassword(p, TPlcClass::PasswordKey()));
        EXPECT_EQ(TPlcClass::DecodePassword(coded), p);
        // The form every installation shared before is still read.
        EXPECT_EQ(TPlcClass::DecodePassword(TPlcClass::CodePassword(p, TPlcClass::kSharedPasswordKey)), p);
    }
    plc->Password = "abc";
    std::string coded = plc->CodePassword();
    // The new digit is certain to differ from the old one: a '0' becomes '1' and anything else
    // becomes '0'. Writing a fixed digit could leave the text as it was, depending on the key.
    coded[0] = coded[0] == '0' ? '1' : '0'; // damage: the check sum fails
    EXPECT_EQ(TPlcClass::DecodePassword(coded), "");
    for (const char* bad : {"", "1", "12", "ZZ00", "0G0000"})
        EXPECT_EQ(TPlcClass::DecodePassword(bad), "") << bad;
    // Another machine's form does not decode here.
    EXPECT_EQ(TPlcClass::DecodePassword(TPlcClass::CodePassword("abc", 0x12345678), 0x0BADF00D), "");
}

TEST_F(PlcClassSim, PasswordKeyIsBoundToTheMachineIdentifier)
{
    const TempFolder folder("korvel-plc-machine");
    ASSERT_FALSE(folder.path().empty());
    const std::string a = folder.file("a"), b = folder.file("b"), empty = folder.file("e");
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // when the keys are computed from them. The third file holds nothing but a line end, which has
    // to count as no identifier, just like a file that does not exist.
    std::ofstream(a) << "0123456789abcdef0123456789abcdef\n";
    std::ofstream(b) << "fedcba9876543210fedcba9876543210\n";
    std::ofstream(empty) << "\n";
    const std::uint32_t ka = TPlcClass::MachinePasswordKey(a.c_str());
    // The same file has to give the same key each time, otherwise a password stored in one session
    // could not be decoded in the next.
    EXPECT_EQ(ka, TPlcClass::MachinePasswordKey(a.c_str()));
    EXPECT_NE(ka, TPlcClass::MachinePasswordKey(b.c_str()));
    EXPECT_NE(ka, TPlcClass::kSharedPasswordKey);
    // No identifier: the fixed key.
    EXPECT_EQ(TPlcClass::MachinePasswordKey(empty.c_str()), TPlcClass::kSharedPasswordKey);
    EXPECT_EQ(TPlcClass::MachinePasswordKey(folder.file("none").c_str()), TPlcClass::kSharedPasswordKey);
    // A value stored on machine a is no password on machine b.
    const std::string coded = TPlcClass::CodePassword("secret", ka);
    EXPECT_EQ(TPlcClass::DecodePassword(coded, ka), "secret");
    EXPECT_EQ(TPlcClass::DecodePassword(coded, TPlcClass::MachinePasswordKey(b.c_str())), "");
}

// The stored form is keyed by a random key of the user's own, not by anything other users can read.
TEST_F(PlcClassSim, PasswordKeyIsTheUsersOwnRandomKey)
{
    const TempFolder folder("korvel-plc-userkey");
    ASSERT_FALSE(folder.path().empty());
    const std::string a = folder.file("cfg/password.key"), b = folder.file("other.key");
    std::uint32_t ka = 0, again = 0, kb = 0;
    // The folder "cfg" does not exist yet. UserPasswordKey has to make it along with the key file,
    // and the checks below look at the permissions of both.
    ASSERT_TRUE(TPlcClass::UserPasswordKey(a, ka));
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.file("cfg").c_str(), &st), 0);
    // This mask looks at the rights of the group and of others alone, which must be none. The
    // owner's bits are left open, unlike the file above, whose whole mode has to be 0600.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_TRUE(TPlcClass::UserPasswordKey(a, again));
    EXPECT_EQ(again, ka) << "made once, then read";
    ASSERT_TRUE(TPlcClass::UserPasswordKey(b, kb));
    EXPECT_NE(kb, ka);
    EXPECT_NE(ka, TPlcClass::MachinePasswordKey());
    // Another user's (or machine's) stored form asks for the password again.
    EXPECT_EQ(TPlcClass::DecodePassword(TPlcClass::CodePassword("secret", kb), ka), "");
    // A key file others can read is not used.
    ASSERT_EQ(::chmod(b.c_str(), 0644), 0);
    EXPECT_FALSE(TPlcClass::UserPasswordKey(b, kb));
    // The program's key is the one in the user's key file; the older machine-bound form still reads.
    std::uint32_t own = 0;
    ASSERT_TRUE(TPlcClass::UserPasswordKey(TPlcClass::UserPasswordKeyFile(), own));
    EXPECT_EQ(TPlcClass::PasswordKey(), own);
    EXPECT_NE(TPlcClass::PasswordKey(), TPlcClass::MachinePasswordKey());
    // Called without a key, DecodePassword accepts more than the current form: the machine-bound
    // one here, and the shared one in the codec test. Called with a key, it refuses a value coded
    // with a different one, as the check with ka and kb above shows.
    EXPECT_EQ(TPlcClass::DecodePassword(TPlcClass::CodePassword("old", TPlcClass::MachinePasswordKey())), "old");
}

TEST_F(PlcClassSim, PasswordBlockIsMaskedInTheMonitor)
{
    ASSERT_EQ(Connect(), 0);
    SimControllerConfig config;
    config.systemText = "1-SIM";
    config.password = "Qz7#";
    ASSERT_EQ(SimServer::Instance().CreateController(0, config), S_OK);
    MonitorRelease();
    // Filter and buffer size are set before recording starts, so that the exchange of the login is
    // among the records. If it were filtered out, the searches below would find nothing and prove
    // nothing.
    MonitorSetFilter(0xFFFF);
    MonitorSetBufferSize(50000);
    MonitorSetRecording(true);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    EXPECT_TRUE(plc->CheckPlcPassword("Qz7#", ctx));
    plc->ReleaseSemaphore(ctx);
    // Recording ends before the records are walked, so their number cannot change under the loop.
    MonitorSetRecording(false);
    const std::string_view secret = "Qz7#";
    int masked = 0;
    for (int i = 0; i < MonitorGetRecordCount(); ++i) {
        const BYTE* r = MonitorGetRecord(i);
        const auto h = MonitorRecordHeader(r);
        // The data is binary and may hold zero bytes, so the views are built with the lengths from
        // the record header and not as zero-terminated text.
        const std::string_view sent(reinterpret_cast<const char*>(MonitorRecordSentData(r)), h.Len1);
        const std::string_view received(reinterpret_cast<const char*>(MonitorRecordReceivedData(r)), h.Len2);
        EXPECT_EQ(sent.find(secret), std::string_view::npos) << i;
        EXPECT_EQ(received.find(secret), std::string_view::npos) << i;
        // The write of the block keeps its length and address; its nine data bytes are masked.
        if (h.Service == 0x03 && h.Len1 == 14) {
            // The 14 bytes sent are a head of five and nine of data. The first byte of the head is
            // the data length, 9, and substr(5) leaves out the head, so exactly the nine data
            // bytes are compared.
            EXPECT_EQ(sent.substr(0, 1), std::string_view("\x09", 1));
            EXPECT_EQ(sent.substr(5), std::string(9, static_cast<char>(kMonitorMaskedByte)));
            ++masked;
        }
    }
    // Without this count the test would also pass if the password block had never been recorded.
    // Exactly one such write is expected from one login.
    EXPECT_EQ(masked, 1);
    MonitorRelease();
}

// The first argument of setMode chooses the action: 1 halts, 2 runs, 4 sets a trap at the address
// given and 5 ends the trap. Each step is checked on both sides, in Mode and in the simulator's
// command word, whose bit 0x80 is set while the program runs.
TEST_F(PlcClassSim, RunHaltStepAndTrapDriveTheController)
{
    ASSERT_EQ(Connect(), 0);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    SendRunnableProgram(ctx);
    plc->AskRestart = false;
    // Without a compiled image: RUN asks "Program not compiled..." only with a program in the controller.
    plc->ProgramMapValid = true;
    windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
    ASSERT_TRUE(plc->setMode(2, 0, ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(plc->Mode, 2);
    EXPECT_TRUE(SimCommandWord() & 0x80);
    EXPECT_EQ(plc->getMode(ctx), 2);
    ASSERT_TRUE(plc->setMode(1, 0, ctx));
    EXPECT_EQ(plc->Mode, 1);
    EXPECT_FALSE(SimCommandWord() & 0x80);
    EXPECT_TRUE(plc->HaltedByRequest);
    EXPECT_EQ(plc->getMode(ctx), 1);
    // End trap without a trap changes nothing.
    EXPECT_FALSE(plc->setMode(5, 2, ctx));
    EXPECT_EQ(plc->Mode, 1);
    // A trap needs a compiled program, which the controller holds.
    EXPECT_FALSE(plc->setMode(4, 0x10, ctx)) << "no compiled program";
    plc->OnGetCompiledImage = [&] { return &runnable; };
    // SendRunnableProgram cleared this flag and took the image away. The controller still holds
    // exactly runnable, so with both put back the trap has the compiled program it asks for.
    plc->ProgramVerified = true;
    // The controller was halted above and Mode still says 1. Setting it by hand makes the object
    // take the program as running, the state from which the trap is set and to which it returns.
    plc->Mode = 2;
    ASSERT_TRUE(plc->setMode(4, 0x10, ctx));
    EXPECT_EQ(plc->Mode, 4);
    EXPECT_EQ(plc->TrapAddress, 0x10);
    // The trace takes the 224 bytes that a fresh object has in TrapBufferLength. Once the trap
    // ends, TrapAddress goes back to -1, which stands for no trap.
    EXPECT_EQ(plc->TraceLength, 224u);
    EXPECT_EQ(plc->GetCurrentSimplifiedMode(), 1);
    ASSERT_TRUE(plc->setMode(5, 2, ctx));
    EXPECT_EQ(plc->Mode, 2);
    EXPECT_EQ(plc->TrapAddress, -1);
    plc->OnGetCompiledImage = nullptr;
    plc->ReleaseSemaphore(ctx);
}

TEST_F(PlcClassSim, RunWhileUpdatingChangesOnlyTheRunBits)
{
    ASSERT_EQ(Connect(), 0);
    ASSERT_TRUE(plc->HasMaskCW);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    SendRunnableProgram(ctx);
    plc->ProgramMapValid = true;
    plc->AskRestart = false;
    windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
    ASSERT_TRUE(plc->halt(ctx));
    const int before = SimCommandWord();
    plc->UpdatingProgram = true;
    ASSERT_TRUE(plc->run(ctx));
    const int after = SimCommandWord();
    // The exclusive or leaves the bits that differ, and the mask takes out 0x80, 0x04 and 0x02,
    // the ones a RUN may change. A word going from 0x1000 to 0x1080 passes; a change from 0x1000
    // to 0x1088 leaves 0x08 and fails.
    EXPECT_EQ((before ^ after) & ~0x86, 0) << std::hex << before << " " << after;
    plc->ReleaseSemaphore(ctx);
}

// The restart kind of the object decides what a RUN after HALT keeps of R (the program's remanent zone:
// its first 16 bytes), and a program update (HALT, send, RUN in a row, faster than the controller's
// cycle may notice the HALT) still starts the new program afresh with its own data area.
TEST_F(PlcClassSim, RunRestartsAsTheRestartKindSays)
{
    ASSERT_EQ(Connect(), 0);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    // The last argument gives the program a remanent zone of 16 bytes. kZone lies 4 bytes into R
    // and so inside it, while kBeyond, 100 bytes in, lies outside.
    LoadTestImage(runnable, 'D', 7, "COUNTER", 16);
    plc->OnGetCompiledImage = [this] { return &runnable; };
    plc->AskRestart = false;
    windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    // Flat addresses of a D controller: S 256 (cycle count at +4), D 384, R 640.
    constexpr std::uint32_t kCycles = 256 + 4, kData = 384, kZone = 640 + 4, kBeyond = 640 + 100;
    // The address is flat, so the letter 'R' serves for the data area at 384 as well. The starting
    // value 0xEE is none of the bytes expected in this test, so a read that leaves b untouched
    // cannot pass as a right answer.
    auto byteAt = [&](std::uint32_t flat) {
        std::uint8_t b = 0xEE;
        EXPECT_TRUE(plc->getData('R', flat, 1, &b, ctx));
        return b;
    };
    // Until the controller has run a cycle since now (the RUN before it has then been taken).
    auto waitForCycle = [&] {
        // Two bytes of the cycle count are read and then polled until they differ from the first
        // reading. Only a difference counts, so their byte order does not matter. With 2000 rounds
        // of at least 5 ms, a controller that stands still is reported after ten seconds or a
        // little more.
        std::uint8_t first[2] = {}, now[2] = {};
        ASSERT_TRUE(plc->getData('S', kCycles, 2, first, ctx));
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(plc->getData('S', kCycles, 2, now, ctx));
            if (std::memcmp(first, now, 2) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "no cycle ran";
    };
    auto setRegisters = [&] {
        // The two values differ from each other and from 0, so the checks can tell a register that
        // was kept from one that was cleared, and the zone from the rest.
        const std::uint8_t one = 1, two = 2;
        ASSERT_TRUE(plc->setData('R', kZone, 1, &one, ctx));
        ASSERT_TRUE(plc->setData('R', kBeyond, 1, &two, ctx));
    };
    struct Row {
        const char* name;
        int restartType; // 0 warm, 1 cold, 2 none
        std::uint8_t zone, beyond;
    };
    // "none" keeps both registers, so 1 and 2 are read back. "cold" clears both. "warm" keeps the
    // 1 inside the remanent zone and clears the 2 beyond it. The registers are written afresh for
    // each row, so the rows do not depend on each other's outcome.
    const Row rows[] = {{"none", 2, 1, 2}, {"cold", 1, 0, 0}, {"warm", 0, 1, 0}};
    ASSERT_TRUE(plc->run(ctx));
    // An ASSERT inside a lambda leaves the lambda alone. The wrapper makes the test stop too,
    // instead of going on with registers that were read too early. This first cycle must have
    // passed before registers are written, or the restart could clear them.
    ASSERT_NO_FATAL_FAILURE(waitForCycle());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(setRegisters());
        ASSERT_TRUE(plc->halt(ctx));
        // The kind is set between HALT and RUN because it is the RUN that carries it to the
        // controller.
        plc->RestartType = row.restartType;
        ASSERT_TRUE(plc->run(ctx));
        ASSERT_NO_FATAL_FAILURE(waitForCycle());
        EXPECT_EQ(byteAt(kZone), row.zone);
        EXPECT_EQ(byteAt(kBeyond), row.beyond);
    }

    // The update keeps the restart bits of the last RUN (cold): the new program's data, R cleared.
    plc->RestartType = 1;
    ASSERT_TRUE(plc->halt(ctx));
    ASSERT_TRUE(plc->run(ctx));
    ASSERT_NO_FATAL_FAILURE(waitForCycle());
    // The starting point of the update: the data area holds the 7 of the first image, so the 9
    // read afterwards can have come only with the new program.
    ASSERT_EQ(byteAt(kData), 7);
    ASSERT_NO_FATAL_FAILURE(setRegisters());
    // The callback still returns runnable, so loading the new build into the same object is enough
    // to change the project's program. updateProg then does the halt, the send and the run by
    // itself.
    LoadTestImage(runnable, 'D', 9, "COUNTER2", 16);
    ASSERT_TRUE(plc->updateProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    ASSERT_NO_FATAL_FAILURE(waitForCycle());
    EXPECT_EQ(byteAt(kData), 9) << "the new program's data area";
    EXPECT_EQ(byteAt(kZone), 0);
    EXPECT_EQ(byteAt(kBeyond), 0);
    EXPECT_TRUE(SimCommandWord() & 0x80);
    plc->OnGetCompiledImage = nullptr;
    plc->ReleaseSemaphore(ctx);
}

TEST_F(PlcClassSim, OperandOffsets)
{
    struct Case {
        char letter;
        const char* area;
        int offset;
    };
    // The letter of the area may be in either case, and the same area lies elsewhere in another
    // series: R is at 640 for 'A' and at 0x6000 for 'G'. The 384 and 256 for 'D' are the flat
    // addresses used in the restart test. For 'T' on 'A' the answer is -1, not an address.
    const Case cases[] = {{'G', "r", 0x6000}, {'A', "r", 640}, {'A', "T", -1}, {'C', "Y", 0x2000},
                          {'D', "d", 384},    {'D', "S", 256}, {'G', "x", 0},  {0, "B", 0}};
    for (const Case& c : cases) {
        plc->SeriesLetter = c.letter;
        EXPECT_EQ(plc->OperandOffset(c.area), c.offset) << c.letter << c.area;
    }
    plc->SeriesLetter = 'Q';
    EXPECT_EQ(plc->GetType(), -1);
}

TEST_F(PlcClassSim, ErrorMessageIds)
{
    const std::pair<std::uint32_t, int> cases[] = {{0, 5601}, {6, 5609}, {8, 5608}, {9, 5607},
                                                   {12, 5615}, {14, 5614}, {99, 5616}};
    for (auto [code, id] : cases)
        EXPECT_EQ(TPlcClass::GetErrorMsgIDS(code), id) << code;
    // Code 1 stays silent. The boxes add up in the layer, so the count of one after the second
    // call also shows that the first call added none.
    plc->putErrorMsg(1);
    EXPECT_TRUE(windows.Boxes().empty());
    plc->putErrorMsg(2);
    EXPECT_EQ(windows.Boxes().size(), 1u);
}

namespace {
std::string ReadWrite(TPlcClass& plc, const std::string& text)
{
    SectionFileTokenizer in;
    EXPECT_TRUE(in.OpenText(text.data(), text.size()));
    plc.read(in);
    return {};
}
} // namespace

// The section is written and read back several times from the same file, while the password goes
// its own way through the user's hive, found by PasswordStoreKey. Sections of the old form are
// read from text in memory after that.
TEST_F(PlcClassSim, ControllerSectionRoundTripsAndOldSectionsAreAdjusted)
{
    const TempFolder folder("korvel-plc-section");
    ASSERT_FALSE(folder.path().empty());
    const std::string dir = folder.path();
    // While this variable is set, the user's hive is the file user.reg in the test's folder, which
    // is read below. The optional allows the setting to end in the middle of the test, before the
    // old sections are tried.
    std::optional<ScopedEnv> registry(std::in_place, "KORVEL_REGISTRY_DIR", dir.c_str());
    const std::string path = folder.file("a.plc");
    plc->Channel = 2;
    plc->SystemType = 7;
    plc->RestartType = 1;
    plc->AskRestart = false;
    plc->Mode = 4;
    plc->ControllerAddress = 5;
    plc->ChannelBeforeDumb = 1;
    plc->Password = "abc";
    plc->PasswordStoreKey = "/p/a.plc";
    // Not kept: nothing of the password is stored anywhere.
    {
        // The block closes the stream before the file is read again; the same pattern returns at
        // each later save.
        KvOFStream out(path);
        plc->write(out);
    }
    {
        // A second object with the same store key stands for a later session. KeepPassword was off
        // at the save, so it finds no password and comes back with the flag off too.
        Plc forgot;
        forgot.PasswordStoreKey = "/p/a.plc";
        SectionFileTokenizer in(path);
        EXPECT_TRUE(forgot.read(in));
        EXPECT_EQ(forgot.Password, "");
        EXPECT_FALSE(forgot.KeepPassword);
    }
    plc->KeepPassword = true;
    {
        KvOFStream out(path);
        plc->write(out);
    }
    // The user's hive, where the kept copy lives, is the user's alone, and holds it coded.
    struct stat hive{};
    ASSERT_EQ(stat((std::string(dir) + "/user.reg").c_str(), &hive), 0);
    EXPECT_EQ(hive.st_mode & 0777, 0600u);
    {
        std::ifstream h(std::string(dir) + "/user.reg");
        std::stringstream hs;
        hs << h.rdbuf();
        EXPECT_NE(hs.str().find("PlcPasswords"), std::string::npos) << hs.str();
        EXPECT_EQ(hs.str().find("abc"), std::string::npos) << "the password is never stored as it stands";
    }
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    EXPECT_NE(text.find("[plcwusb]"), std::string::npos) << text;
    EXPECT_EQ(text.find("plcp"), std::string::npos) << "no reversible password in the project file";
    Plc back;
    back.PasswordStoreKey = "/p/a.plc";
    SectionFileTokenizer in(path);
    EXPECT_TRUE(back.read(in));
    EXPECT_EQ(back.Channel, 2);
    EXPECT_EQ(back.SystemType, 7);
    EXPECT_EQ(back.RestartType, 1);
    EXPECT_FALSE(back.AskRestart);
    EXPECT_EQ(back.Mode, 2); // a trap is never restored
    EXPECT_EQ(back.ControllerAddress, 5);
    EXPECT_EQ(back.ChannelBeforeDumb, 1);
    EXPECT_EQ(back.Password, "abc"); // from the user's own hive
    EXPECT_TRUE(back.KeepPassword);
    // A copy a former version kept as it stood is still read.
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Vask\\Korvel\\1.0\\PlcPasswords", 0, nullptr, 0,
                                 KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        // The size is that of the four characters and their terminating zero, as REG_SZ values
        // count it.
        RegSetValueEx(k, "/p/old.plc", 0, REG_SZ, reinterpret_cast<const BYTE*>("Qz7#"), 5);
        RegCloseKey(k);
        Plc old;
        // The project file is the one already read above, only the store key differs. That the
        // object comes back with another password shows that it was looked up in the hive by this
        // key and not taken from the file.
        old.PasswordStoreKey = "/p/old.plc";
        SectionFileTokenizer oldIn(path);
        EXPECT_TRUE(old.read(oldIn));
        EXPECT_EQ(old.Password, "Qz7#");
    }
    // The user stops keeping it: the next save removes the hive's copy.
    back.KeepPassword = false;
    {
        KvOFStream out(path);
        back.write(out);
    }
    {
        // The project file has the same password key as before, but the save above removed the
        // value from the hive, so this object comes back without one.
        Plc after;
        after.PasswordStoreKey = "/p/a.plc";
        SectionFileTokenizer in(path);
        EXPECT_TRUE(after.read(in));
        EXPECT_EQ(after.Password, "");
    }
    registry.reset();

    // Old files: "plc" with the numbering without USB, and the coded password still read.
    struct Case {
        int sel;
        int expected;
    };
    // The old numbering had no USB, so the channels it knew move up by one: 0, 1 and 2 become 1, 2
    // and 3. Both 3 and -1 come out as -1, offline. A mode of 4 in the text is read as 2, just as
    // in the new section.
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, -1}, Case{-1, -1}}) {
        Plc old;
        old.Password = "pw";
        const std::string coded = old.CodePassword();
        const std::string s = "[plc]\r\nsel=" + std::to_string(c.sel) + "\r\nmode=4\r\nplcp=\"" + coded +
                              "\"\r\n[/plc]\r\n";
        Plc r;
        ReadWrite(r, s);
        EXPECT_EQ(r.Channel, c.expected) << c.sel;
        EXPECT_EQ(r.Mode, 2);
        EXPECT_EQ(r.Password, "pw");
        // The old section has no entry for this or for AskRestart, so both keep the values of a
        // fresh object.
        EXPECT_EQ(r.ChannelBeforeDumb, -1);
        EXPECT_TRUE(r.AskRestart);
    }
    Plc none;
    none.Channel = 2;
    SectionFileTokenizer empty;
    const std::string other = "[other]\r\nsel=1\r\n";
    empty.OpenText(other.data(), other.size());
    // A text without the controller's section makes read return false and leaves the object as it
    // was, so the 2 set before is still there. The "sel" of another section must not be taken for
    // the channel.
    EXPECT_FALSE(none.read(empty));
    EXPECT_EQ(none.Channel, 2);
}

TEST_F(PlcClassSim, OnlineChangesOptionSetsTheHaltConfirmation)
{
    plc->AskRestart = false;
    plc->SetRequestOnlineChanges(true);
    EXPECT_TRUE(plc->HaltFlags & 0x08);
    EXPECT_TRUE(plc->AskRestart);
    plc->AskRestart = false;
    // Switching the option off undoes nothing: the halt flag stays set and AskRestart is not
    // touched. AskRestart was put to false by hand just before, so the check shows that the call
    // does not turn it on either.
    plc->SetRequestOnlineChanges(false);
    EXPECT_TRUE(plc->HaltFlags & 0x08);
    EXPECT_FALSE(plc->AskRestart);
}

TEST_F(PlcClassSim, DataAccessOnlineAndOffline)
{
    // The buffer starts with values other than zero, so the zeros found after the offline read
    // were really written by getData. Offline reading succeeds with zeros, while offline writing
    // is refused.
    BYTE buf[4] = {1, 2, 3, 4};
    TCommContext off;
    EXPECT_TRUE(plc->getData(char(0x80), 0, 4, buf, off));
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 4), std::vector<BYTE>(4, 0));
    EXPECT_FALSE(plc->setData('R', 0, 4, buf, off)) << "nothing is written offline";

    ASSERT_EQ(Connect(), 0);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    const BYTE value[4] = {0x11, 0x22, 0x33, 0x44};
    // The offset depends on the series letter, which the connection has set, so it is asked for
    // after Connect and not before. For 'D' it is 640.
    const std::uint32_t r = static_cast<std::uint32_t>(plc->OperandOffset("R"));
    ASSERT_TRUE(plc->setData('R', r + 8, 4, value, ctx));
    BYTE got[4] = {};
    ASSERT_TRUE(plc->getData('R', r + 8, 4, got, ctx));
    EXPECT_EQ(std::vector<BYTE>(got, got + 4), std::vector<BYTE>(value, value + 4));
    std::vector<BYTE> raw;
    // A look into the simulator's own memory. Reading back through getData alone would not notice
    // a mistake in the address that setData and getData share.
    SimServer::Instance().WithController([&](SimController* c) { c->Peek(simaddr::NotepadBase + r + 8, 4, raw); });
    EXPECT_EQ(raw, std::vector<BYTE>(value, value + 4));
    // Bits: set, clear, toggle.
    const BYTE one = 1, zero = 0;
    // The arguments after the address are the bit mask, the value and, near the end, the toggle
    // switch. The byte starts as 0x11; setting 0x80 gives 0x91, clearing 0x01 gives 0x90, and
    // toggling 0x02 gives 0x92. The toggle flips the bit although the value passed is zero.
    ASSERT_TRUE(plc->setValue('R', r + 8, 0x80, &one, 1, false, ctx));
    ASSERT_TRUE(plc->getData('R', r + 8, 1, got, ctx));
    EXPECT_EQ(got[0], 0x91);
    ASSERT_TRUE(plc->setValue('R', r + 8, 0x01, &zero, 1, false, ctx));
    ASSERT_TRUE(plc->setValue('R', r + 8, 0x02, &zero, 1, true, ctx));
    ASSERT_TRUE(plc->getData('R', r + 8, 1, got, ctx));
    EXPECT_EQ(got[0], 0x92);
    plc->ReleaseSemaphore(ctx);
}

TEST_F(PlcClassSim, ProgramPointerIsPendingUntilSent)
{
    EXPECT_EQ(plc->GetProgPtr(), -1);
    plc->SetProgPtr(5); // offline: nothing
    ASSERT_EQ(Connect(), 0);
    // SetProgPtr records an address only if the object is connected and the program verified;
    // otherwise GetProgPtr stays at -1. Nothing goes to the controller until
    // SendPendingProgramPointer is called with a context that holds the semaphore.
    plc->SetProgPtr(7);
    EXPECT_EQ(plc->GetProgPtr(), -1) << "not verified";
    plc->ProgramVerified = true;
    plc->SetProgPtr(9);
    EXPECT_EQ(plc->GetProgPtr(), 9);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    std::vector<std::uint32_t> sent;
    plc->OnProgramPointerSet = [&](TCommContext&, std::uint32_t a, bool&) { sent.push_back(a); };
    plc->SendPendingProgramPointer(ctx);
    EXPECT_FALSE(plc->ProgramPointerPending);
    ASSERT_EQ(sent.size(), 1u);
    // The pending address counts from the start of the code. What is sent, and reported to the
    // callback, has the code's offset in the program added to it.
    EXPECT_EQ(sent[0], 9 + plc->PMap.CodeOffset());
    // In a trap without the masked service a pending pointer is dropped.
    plc->SetProgPtr(3);
    plc->Mode = 4;
    plc->HasMaskCW = false;
    plc->SendPendingProgramPointer(ctx);
    EXPECT_FALSE(plc->ProgramPointerPending);
    EXPECT_EQ(sent.size(), 1u);
    plc->Mode = 0;
    plc->ReleaseSemaphore(ctx);
}

TEST_F(PlcClassSim, TraceRequestsTakeTheRemainingSpace)
{
    ASSERT_EQ(Connect(), 0);
    std::array<tsrbp, 16> list{};
    int count = 0;
    EXPECT_EQ(plc->SetTraceReq(list.data(), count, 0x20), 0);
    EXPECT_EQ(count, 1);
    // The first request gets the whole relay break buffer except four bytes.
    EXPECT_EQ(list[0].Length, simaddr::RelayBreakBufSize - 4);
    EXPECT_EQ(list[0].Kind, 2);
    EXPECT_EQ(list[0].Parameter, 0xFFFF);
    // A count of 16 stands for a full list. The request is then refused with -1 and the count is
    // left alone, so nothing is written past the array's end.
    count = 16;
    EXPECT_EQ(plc->SetTraceReq(list.data(), count, 0x20), -1);
    EXPECT_EQ(count, 16);
}

namespace {
// A connected object holding the channel, with a compiled program.
class PlcClassTransfer : public PlcClassSim {
protected:
    // The semaphore stays taken for the whole test, so the tests hand ctx to the object's methods
    // without taking or releasing it themselves. A failed ASSERT here keeps the test's body from
    // running.
    void SetUp() override
    {
        PlcClassSim::SetUp();
        ASSERT_EQ(Connect(), 0);
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
        LoadTestImage(image);
        // The callback hands out the address of the fixture's image. A test that loads another
        // build into image has thereby changed the project's program, without setting the callback
        // again.
        plc->OnGetCompiledImage = [this] { return &image; };
        plc->AskRestart = false;
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
    }
    void TearDown() override
    {
        // The steps of SetUp are undone in reverse: first the semaphore, then the context's hold
        // on the server, and last the object itself in the base class, while image, to which its
        // callback points, still exists.
        plc->ReleaseSemaphore(ctx);
        ctx.ReleaseServer();
        PlcClassSim::TearDown();
    }
    std::vector<BYTE> SimProgram(std::size_t n)
    {
        // Read straight from the simulator's program memory, so a test compares what arrived and
        // not what the object says about it. PokeSim below is the counterpart, for making the
        // controller's program differ by one byte.
        std::vector<BYTE> out;
        SimServer::Instance().WithController([&](SimController* c) { c->Peek(simaddr::Program, n, out); });
        return out;
    }
    void PokeSim(std::uint32_t at, BYTE value)
    {
        SimServer::Instance().WithController([&](SimController* c) { c->Poke(simaddr::Program + at, {&value, 1}); });
    }

    TCommContext ctx;
    ProgSpaceStr image;
};
} // namespace

TEST_F(PlcClassTransfer, MemoTablesOfTheBuildFollowTheProgramIntoTheFlash)
{
    // Made by hand: the compiler builds memo tables only for the large central units, and series D
    // keeps them in its flash. Laid out like the linker's image: its own header with length and check
    // value.
    std::vector<BYTE> memo(500);
    for (std::size_t i = 42; i < memo.size(); ++i)
        memo[i] = static_cast<BYTE>(i * 3);
    memo[0] = 42; // the header size, little-endian like the linker's
    memo[1] = 0;
    // The two lengths, 300 and 200, add up to the 500 bytes of the tables. They are stored high
    // byte first, 300 as 1 and 44, unlike the header size above.
    memo[26] = 300 >> 8;
    memo[27] = 300 & 0xFF;
    memo[28] = 0;
    memo[29] = 200;
    // The check value covers the 40 bytes before it and is stored right behind them, high byte
    // first, so it has to be computed after the lengths are filled in. Together they make the
    // header of 42 bytes.
    const std::uint16_t crc = ComputeCrc16(memo.data(), 40);
    memo[40] = static_cast<BYTE>(crc >> 8);
    memo[41] = static_cast<BYTE>(crc);
    // The span points into memo and holds no copy, so memo has to stay alive and keep its size
    // until the last transfer.
    plc->OnGetMemoTables = [&] { return std::span<const std::uint8_t>(memo); };
    ASSERT_FALSE(plc->MemoTablesPresent) << "series D keeps them in its flash";
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(ctx.ReplyCode, 0u);
    std::vector<BYTE> back(memo.size());
    int length = static_cast<int>(back.size());
    ASSERT_TRUE(plc->getMemoTables(back.data(), length, ctx));
    EXPECT_EQ(back, memo);
    const auto texts = MonitorTexts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) {
                               // The table space in the middle of the text is not fixed by this
                               // test, so the start and the end are compared. The 15 is the length
                               // of the ending, and the size check keeps substr from starting
                               // before the text.
                               return t.rfind("Sending program, TabSpace = $", 0) == 0 &&
                                      t.size() > 15 && t.substr(t.size() - 15) == ", MemoLen = 500";
                           }),
              texts.end());

    // The flash refusing them is the memo-table failure, not a success.
    SimServer::Instance().WithController([](SimController* c) { c->InjectFlashFault(); });
    EXPECT_FALSE(plc->transmiteProg(ctx));
    EXPECT_EQ(ctx.ReplyCode, plcerr::MemoFailed);
}

TEST_F(PlcClassTransfer, SendReceiveAndCompareAgainstTheSimulator)
{
    EXPECT_FALSE(plc->compareProgs()) << "the controller holds another program";
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(ctx.ReplyCode, 0u);
    EXPECT_TRUE(plc->ProgramVerified);
    const std::vector<BYTE> wire = WireImage(image);
    EXPECT_EQ(SimProgram(wire.size()), wire);

    // The starting value is not the one expected, so the comparison has to have written it.
    std::uint32_t version = 99;
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0);
    EXPECT_EQ(version, 0x040004u) << "the compiler's version, from the controller's program";

    // A changed code byte in the controller, then a changed data byte in the project.
    const std::uint32_t codeAt = image.Word(3) + 1;
    // Header and wire image differ only in the byte order of the header, so an offset taken from
    // image fits the wire bytes as well. The byte is put back afterwards, so that the data change
    // further down is reported alone, as 0x0400.
    PokeSim(codeAt, static_cast<BYTE>(wire[codeAt] ^ 0x01));
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0x0080);
    PokeSim(codeAt, wire[codeAt]);
    image.image[image.Word(11)] ^= 0x40;
    EXPECT_EQ(plc->functionProgramComparison(version, ctx), 0x0400);
    image.image[image.Word(11)] ^= 0x40;

    // Received back into the compiled image: the same bytes. The image sent is kept, not built again:
    // the linker stamps each build with its time.
    const std::vector<BYTE> sent(image.image, image.image + wire.size());
    // The image is wiped first, so the match below can come only from what the controller sent
    // back.
    std::memset(image.image, 0, kProgramImageSize);
    ASSERT_TRUE(plc->receiveProg(ctx));
    EXPECT_EQ(std::vector<BYTE>(image.image, image.image + wire.size()), sent);
    // Clearing the flag makes compareProgs find out by comparing, with no earlier result to lean
    // on.
    plc->ProgramVerified = false;
    EXPECT_TRUE(plc->compareProgs());
}

TEST_F(PlcClassTransfer, AnotherCentralUnitIsRefusedBeforeTheHalt)
{
    ASSERT_TRUE(plc->transmiteProg(ctx));
    // The controller has to be running for the last check to mean anything: a halt made before the
    // refusal would have cleared 0x80.
    ASSERT_TRUE(plc->run(ctx));
    ProgSpaceStr other;
    LoadTestImage(other, 'A');
    plc->OnGetCompiledImage = [&] { return &other; };
    EXPECT_FALSE(plc->transmiteProg(ctx));
    EXPECT_EQ(ctx.Status, 255);
    EXPECT_EQ(ctx.ReplyCode, 5621u);
    EXPECT_TRUE(SimCommandWord() & 0x80) << "still running";
}

TEST_F(PlcClassTransfer, NothingToSendIsASuccessWithoutHalt)
{
    ASSERT_TRUE(plc->OnlineChangesSupported);
    ASSERT_TRUE(plc->transmiteProg(ctx));
    ASSERT_TRUE(plc->run(ctx));
    // The flag is cleared after the full transfer, so finding it set at the end shows that the
    // call without any transfer confirmed the program again. The online option is switched on only
    // after that first transfer, which therefore goes the ordinary way.
    plc->ProgramVerified = false;
    int computed = 0;
    plc->OnComputeChanges = [&](std::uint32_t, std::uint32_t, ProgSpaceStr& p, const std::uint8_t*,
                                TOnlineChangesResult& out) {
        ++computed;
        EXPECT_EQ(&p, &image);
        out.Flags = TOnlineChangesResult::NothingToSend;
    };
    plc->SetRequestOnlineChanges(true);
    ASSERT_TRUE(plc->OnlineChangesEnabled());
    EXPECT_TRUE(plc->transmiteProg(ctx)) << "not a failure reported with the success text";
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(ctx.ReplyCode, 0u);
    EXPECT_EQ(ctx.Status, 0);
    EXPECT_TRUE(plc->ProgramVerified);
    EXPECT_TRUE(SimCommandWord() & 0x80) << "not halted";
}

namespace {
// The program's CRC word as the controller reports it after a change: the last two bytes of the code.
std::uint32_t ProgramCrcOf(const std::vector<BYTE>& wire)
{
    // The high byte comes first: a program ending in 0x12 0x34 gives 0x1234. The vector must hold
    // at least two bytes.
    return std::uint32_t{wire[wire.size() - 2]} << 8 | wire[wire.size() - 1];
}
} // namespace

TEST_F(PlcClassTransfer, OnlineChangeWhileRunningIsAppliedWithoutHalt)
{
    ASSERT_TRUE(plc->OnlineChangesSupported);
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    ASSERT_TRUE(plc->run(ctx));
    // The project's program changes: another data byte, a new identification.
    LoadTestImage(image, 'D', 9, "COUNTER2");
    // The wire image is taken from the new build and checked to differ from what the controller
    // holds, so that the equality after the change proves something was applied.
    const std::vector<BYTE> wire = WireImage(image);
    ASSERT_NE(SimProgram(wire.size()), wire);
    const std::vector<BYTE> change{0xC1, 0xC2, 0xC3};
    std::uint32_t room = 0;
    plc->OnComputeChanges = [&](std::uint32_t, std::uint32_t r, ProgSpaceStr& p, const std::uint8_t* tables,
                                TOnlineChangesResult& out) {
        room = r;
        EXPECT_EQ(&p, &image);
        EXPECT_EQ(tables, nullptr);
        out.Changes = change;
        out.Messages = "changed";
    };
    std::vector<std::pair<bool, std::uint32_t>> done;
    // The callback gets the outcome and the controller's new CRC, and passes its own verdict back
    // through valid. Here it agrees with the outcome, and ProgramVerified is expected to be set
    // afterwards.
    plc->OnChangesDone = [&](bool ok, std::uint32_t crc, bool& valid) {
        done.emplace_back(ok, crc);
        valid = ok;
    };
    std::vector<std::string> messages;
    plc->OnOnlineChangesMessages = [&](const std::string& m) { messages.push_back(m); };
    plc->SetRequestOnlineChanges(true);
    plc->AskRestart = false;
    MonitorRelease();
    MonitorSetRecording(true);

    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    EXPECT_EQ(ctx.ReplyCode, 0u);
    EXPECT_TRUE(plc->ProgramVerified);
    // Without a table space nothing is taken from the change buffer's room.
    EXPECT_EQ(room, simaddr::ChangeBufferSize);
    std::vector<BYTE> block;
    SimServer::Instance().WithController([&](SimController* c) { c->Peek(simaddr::ChangeBuffer, 7, block); });
    // The seven bytes are four of head, followed by the three change bytes just as the callback
    // supplied them.
    EXPECT_EQ(block, (std::vector<BYTE>{0x00, 0x02, 0x00, 0x00, 0xC1, 0xC2, 0xC3}));
    EXPECT_EQ(SimProgram(wire.size()), wire) << "the change was applied";
    EXPECT_TRUE(SimCommandWord() & 0x80) << "still running";
    EXPECT_FALSE(SimCommandWord() & 0x1000);
    EXPECT_EQ(done, (std::vector<std::pair<bool, std::uint32_t>>{{true, ProgramCrcOf(wire)}}));
    EXPECT_EQ(messages, std::vector<std::string>{"changed"});
    const auto texts = MonitorTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "PLC online changes generated. BuffSize=3 bytes"), texts.end());
    char success[64];
    // Eight digits with leading zeros: a CRC of 0x1234 is printed as 00001234.
    std::snprintf(success, sizeof success, "PLC online changes success. New CRC is %08X",
                  static_cast<unsigned>(ProgramCrcOf(wire)));
    EXPECT_NE(std::find(texts.begin(), texts.end(), success), texts.end());

    // The project's map CRC, from the extension interfaces' slot, against what the controller reports.
    EXPECT_EQ(plc->OnlineStatus, ProgramCrcOf(wire));
    EXPECT_FALSE(plc->GetNotepadCRCEquals()) << "the project side is not computed yet";
    int asked = 0;
    std::uint32_t projectCrc = ProgramCrcOf(wire);
    plc->OnGetMapCRC = [&](ProgSpaceStr& p, const std::uint8_t* tables, std::uint32_t& crc) {
        ++asked;
        EXPECT_EQ(&p, &image);
        EXPECT_EQ(tables, nullptr);
        crc = projectCrc;
    };
    plc->UpdatePCNotepadCRC(true);
    EXPECT_EQ(plc->ProjectMapCRC, ProgramCrcOf(wire));
    EXPECT_TRUE(plc->GetNotepadCRCEquals());
    projectCrc ^= 0x5A;
    plc->UpdatePCNotepadCRC(true);
    EXPECT_FALSE(plc->GetNotepadCRCEquals()) << "another map in the project";
    plc->UpdatePCNotepadCRC(false);
    EXPECT_EQ(plc->ProjectMapCRC, 0u);
    EXPECT_EQ(asked, 2) << "not asked without compute";
    plc->OnGetCompiledImage = [] { return static_cast<ProgSpaceStr*>(nullptr); };
    plc->UpdatePCNotepadCRC(true);
    EXPECT_EQ(plc->ProjectMapCRC, 0u) << "no compiled program";
    EXPECT_EQ(asked, 2);
}

TEST_F(PlcClassTransfer, AFailedOnlineChangeClearsProgramVerified)
{
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    ASSERT_TRUE(plc->run(ctx));
    // Taken before the next line loads the new build over the same image, as this is the program
    // the controller must still hold at the end.
    const std::vector<BYTE> before = WireImage(image);
    // A new identification, so the head comparison after the send cannot verify the old program.
    LoadTestImage(image, 'D', 9, "COUNTER2");
    plc->OnComputeChanges = [&](std::uint32_t, std::uint32_t, ProgSpaceStr&, const std::uint8_t*,
                                TOnlineChangesResult& out) { out.Changes = {0xC1}; };
    std::vector<bool> done;
    plc->OnChangesDone = [&](bool ok, std::uint32_t, bool& valid) {
        done.push_back(ok);
        valid = ok;
    };
    plc->SetRequestOnlineChanges(true);
    plc->AskRestart = false;
    ASSERT_TRUE(plc->HasMaskCW);
    // The controller refuses the command word that applies the change.
    SimFault refuse;
    refuse.kind = SimFault::Kind::Reject;
    refuse.service = 0x11;
    refuse.code = 1;
    // The fault is injected after the first send and the RUN, so that it meets the online change
    // and not the preparation.
    SimServer::Instance().InjectFault(refuse);

    EXPECT_FALSE(plc->transmiteProg(ctx));
    EXPECT_EQ(ctx.ReplyCode, plcerr::OnlineChangesFailed);
    EXPECT_FALSE(plc->ProgramVerified) << "what the controller runs is unknown";
    EXPECT_EQ(SimProgram(before.size()), before) << "nothing applied";
    EXPECT_TRUE(SimCommandWord() & 0x80) << "still running";
    EXPECT_EQ(done, std::vector<bool>{false});
    const auto texts = MonitorTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "PLC online changes failed."), texts.end());
}

TEST_F(PlcClassSim, LoginThroughConnectPortToAControllerWithAPassword)
{
    // The password is given to the simulator before it creates the controller, so ConnectPort
    // itself has to log in. PasswordLogin instead swaps in a locked controller after connecting
    // and repeats the login by hand.
    SimServer::Instance().SetCreateExtras("1-SIM", "abc");
    plc->Password = "abc";
    ASSERT_EQ(Connect(), 0);
    EXPECT_TRUE(plc->Initialised);
    EXPECT_EQ(plc->Channel, 3);
    // Starts as true, so the check fails if the callback is never run.
    bool locked = true;
    SimServer::Instance().WithController([&](SimController* c) { locked = c && c->PasswordLocked(); });
    EXPECT_FALSE(locked);

    // A wrong password, declined at the question: code 36, offline.
    plc = std::make_unique<Plc>();
    plc->Password = "xyz";
    int asked = 0;
    // The responder counts the questions. Answering no ends the login after a single one, and
    // unlike the direct OnInit call in PasswordLogin, ConnectPort then also takes the object
    // offline.
    windows.SetResponder([&](HWND, const std::string&, const std::string&, UINT) { return ++asked, IDNO; });
    EXPECT_EQ(Connect(), 36);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(plc->Channel, -1);
    EXPECT_FALSE(plc->Initialised);
}
