// The single-instance check over the real named semaphore: instances in this process and in a second
// process (instance_holder), the Abort/Retry/Ignore box, and the shutdown's giving back. Every test
// removes the semaphore set afterwards, since a set outlives its processes.
#include "shell/KvSingleInstance.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/Process.h"
#include "platform/win/Sync.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The box's text is compared with this string as a whole, so wording, spelling, quotes and line
// breaks have to stay exactly as the program says them while the English message table is loaded.
const std::string kAlreadyRunning =
    "Korvel program is already running!\n\n\n"
    "If you do not want to run multiple Korvel programs, press 'Abort'\n\n"
    "If you wish to run another Korvel, press 'Ignore'\n"
    "(Note: When running multiple Korvel programs be carefull not to collide communication channels each "
    "other.)\n\n"
    "After incorrect Korvel termination it may sometimes happen that in Windows 'Task manager', tab '"
    "Processes' is unterminated process Korvel.exe that must be terminated first using '"
    "Kill process' button and after that you can continue running new Korvel program pressing 'Repeat'";

class SingleInstance : public ::testing::Test {
protected:
    // Removes the set before the test as well as after it: a run that was cut short would leave a
    // set with units missing, and the counts below would start from less than 1000.
    void SetUp() override {
        platform::DestroyNamedSemaphore(InstanceSemaphoreName().c_str());
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // The responder reads the member answer at the moment a box is shown, so a test changes
        // the reply by assigning it, without setting a new responder.
        layer.SetResponder([this](HWND, const std::string&, const std::string&, UINT) { return answer; });
    }
    // Closes the handles but leaves them in the vector. A test that calls this by hand has to
    // clear the vector itself, or the next call closes the same handles again.
    void TearDown() override {
        for (HANDLE h : handles)
            CloseHandle(h);
        platform::DestroyNamedSemaphore(InstanceSemaphoreName().c_str());
        FreeMessageTable();
    }

    // A new instance's handle, closed at the end of the test.
    HANDLE Instance() {
        HANDLE h = OpenInstanceSemaphore();
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }
    // The semaphore's count, read by giving a unit back and taking it again.
    static LONG Count(HANDLE h) {
        // ReleaseSemaphore hands back the count from before the release. With one unit out that is
        // 999; the count is 1000 for a moment, and the wait with no timeout brings it back to 999.
        // At least one unit has to be out, since a release beyond the maximum of 1000 fails and
        // leaves -1 here.
        LONG count = -1;
        EXPECT_TRUE(ReleaseSemaphore(h, 1, &count));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
        return count;
    }
    // The arguments come by value so that the holder's path can be put in front as argv[0].
    // Standard input is a pipe because closing it is how a test tells the holder to end. A failed
    // start is recorded here but still returns null, so callers assert the result before using it.
    static std::unique_ptr<platform::ChildProcess> Start(std::vector<std::string> args) {
        args.insert(args.begin(), KORVEL_INSTANCE_HOLDER);
        platform::ProcessOptions options;
        options.argv = args;
        options.pipeStdin = true;
        options.pipeStdout = true;
        std::string error;
        auto child = platform::ChildProcess::Start(options, &error);
        EXPECT_TRUE(child) << error;
        return child;
    }

    platform::HeadlessWindowLayer layer;
    int answer = IDIGNORE;
    // Handles that TearDown closes. A test that gets one closed earlier has to take it out of
    // here.
    std::vector<HANDLE> handles;
};

TEST_F(SingleInstance, TheNameCarriesTheRegistryFolder) {
    const std::string base = "$$$Xziayn$$$Knedkwf$$$Ioxcptj$$$Jalncoswa$$$";
    // The variable has to be set for the test run, because a null from std::getenv cannot be added
    // to a string. With the folder in the name, runs with different registry folders do not count
    // each other's instances.
    EXPECT_EQ(InstanceSemaphoreName(), base + std::getenv("KORVEL_REGISTRY_DIR"));
    ScopedEnv none("KORVEL_REGISTRY_DIR", nullptr);
    EXPECT_EQ(InstanceSemaphoreName(), base);
}

TEST_F(SingleInstance, OneHolderPassesSilently) {
    HANDLE h = Instance();
    EXPECT_EQ(CheckSingleInstance(h), KvStartAnswer::GoOn());
    EXPECT_TRUE(layer.Boxes().empty());
    // The set starts with 1000 units and the check took one.
    EXPECT_EQ(Count(h), 999);
}

// Two checks take the count from 1000 to 998. Abort and Ignore leave it there, as both units stay
// out; after Retry only one unit of the two is out, so 999 is read. Abort is the one answer that
// ends the program, with exit code 0.
TEST_F(SingleInstance, ASecondHolderIsAsked) {
    const struct {
        int answer;
        KvStartAnswer result;
        LONG count; // afterwards
    } cases[] = {
        {IDABORT, KvStartAnswer::End(0), 998}, // its unit not given back
        {IDIGNORE, KvStartAnswer::GoOn(), 998},
        {IDRETRY, KvStartAnswer::GoOn(), 999}, // as if it were the only one
    };
    for (const auto& c : cases) {
        // The fixture's own steps are run by hand for each case, so that every answer starts from
        // a new set with all units in it and not from what the previous case left.
        SetUp();
        layer.ClearBoxes();
        ASSERT_EQ(CheckSingleInstance(Instance()), KvStartAnswer::GoOn());
        HANDLE second = Instance();
        answer = c.answer;
        EXPECT_EQ(CheckSingleInstance(second), c.result) << c.answer;
        EXPECT_EQ(Count(second), c.count) << c.answer;
        ASSERT_EQ(layer.Boxes().size(), 1u);
        const platform::MessageBoxRecord box = layer.Boxes()[0];
        EXPECT_EQ(box.text, kAlreadyRunning);
        EXPECT_EQ(box.caption, "Korvel");
        EXPECT_EQ(box.Icon(), MB_ICONWARNING);
        EXPECT_EQ(box.Buttons(), MB_ABORTRETRYIGNORE);
        EXPECT_EQ(box.Modality(), MB_TASKMODAL);
        TearDown();
        // Without this the next TearDown, the framework's own one included, would close these
        // handles a second time.
        handles.clear();
    }
}

// Retry leaves the count at 999, not 1000, so the third start still finds a unit missing and shows
// the second box.
TEST_F(SingleInstance, AfterRetryAThirdStartIsAskedAgain) {
    ASSERT_EQ(CheckSingleInstance(Instance()), KvStartAnswer::GoOn());
    answer = IDRETRY;
    ASSERT_EQ(CheckSingleInstance(Instance()), KvStartAnswer::GoOn());
    answer = IDIGNORE;
    EXPECT_EQ(CheckSingleInstance(Instance()), KvStartAnswer::GoOn());
    EXPECT_EQ(layer.Boxes().size(), 2u);
}

TEST_F(SingleInstance, ARealSecondProcessHoldingAUnitIsSeen) {
    auto holder = Start({"hold"});
    ASSERT_TRUE(holder);
    std::string said;
    // Output may arrive in pieces, so chunks are joined until the whole line is there or the
    // output ends. Waiting for it matters: a check made before the holder has its unit would pass
    // without a box.
    for (std::string chunk; said.find("held\n") == std::string::npos && holder->ReadOutput(chunk);)
        said += chunk;
    ASSERT_EQ(said, "held\n");

    HANDLE h = Instance();
    EXPECT_EQ(CheckSingleInstance(h), KvStartAnswer::GoOn());
    EXPECT_EQ(layer.Boxes().size(), 1u) << "the other process holds a unit";

    holder->CloseInput(); // the holder shuts down and gives its unit back
    // The count is read only after the holder has ended; before that its unit may still be out and
    // 998 would be read.
    ASSERT_TRUE(holder->Wait());
    EXPECT_EQ(holder->ExitCode(), 0u);
    EXPECT_EQ(Count(h), 999);
}

TEST_F(SingleInstance, ASecondProcessThatAbortsLeavesTheFirstUntouched) {
    HANDLE h = Instance();
    ASSERT_EQ(CheckSingleInstance(h), KvStartAnswer::GoOn());
    auto second = Start({"check", "abort"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ReadAllOutput(), "box\nend with 0\n");
    ASSERT_TRUE(second->Wait());
    // The unit it kept went back with its process; this instance still holds its own.
    EXPECT_EQ(Count(h), 999);
    // The box was shown inside the second process, so this process's own layer has recorded none.
    EXPECT_TRUE(layer.Boxes().empty());
}

// Both checks together leave 998. Giving back the first unit makes 999, which shows that somebody
// else still holds one; giving back the second makes 1000, and only then is the handle closed and
// set to null.
TEST_F(SingleInstance, ShutdownClosesTheHandleOnlyWhenNoOtherInstanceHoldsAUnit) {
    HANDLE first = Instance();
    HANDLE second = Instance();
    ASSERT_EQ(CheckSingleInstance(first), KvStartAnswer::GoOn());
    ASSERT_EQ(CheckSingleInstance(second), KvStartAnswer::GoOn());

    // ReleaseInstanceUnit may set its argument to null, so it gets a copy and the original values
    // stay available for the comparisons.
    HANDLE released = first;
    ReleaseInstanceUnit(released);
    EXPECT_EQ(released, first) << "another instance holds a unit: kept";
    EXPECT_EQ(Count(second), 999);

    released = second;
    ReleaseInstanceUnit(released);
    EXPECT_EQ(released, nullptr);
    EXPECT_FALSE(CloseHandle(second)) << "already closed";
    // The second handle was added last, so this removes exactly the one already closed and
    // TearDown does not close it again.
    handles.pop_back();
    EXPECT_FALSE(ReleaseSemaphore(first, 1, nullptr)) << "all 1000 units are back";
}

TEST_F(SingleInstance, WithoutAHandleTheCheckIsSkipped) {
    EXPECT_EQ(CheckSingleInstance(nullptr), KvStartAnswer::GoOn());
    HANDLE none = nullptr;
    ReleaseInstanceUnit(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(layer.Boxes().empty());
}

} // namespace
