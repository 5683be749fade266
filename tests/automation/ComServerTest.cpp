// The application object's class object, identity and ITarnApp; the server's start-up and exit; the
// quit rule.
#include "AppFixture.h"
#include "automation/ComServerLifetime.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/LocalServer.h"
#include "platform/vcl/Messages.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// SameObject() compares COM identity, so the pointers may be of different interface types and
// still count as one object. Pointers are preset to 0x1 before the calls that must fail: a null
// afterwards proves that the callee wrote the output and did not merely leave it alone.
TEST(KorvelAppClass, EveryCreationGivesTheOneObjectAndAggregationIsRefused) {
    const auto factory = platform::MakeComObject<CKorvelFactory>();
    platform::ComPtr<IUnknown> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, first.GetVoidAddressOf()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITarnRegisterCentre, second.GetVoidAddressOf()), S_OK);
    EXPECT_TRUE(platform::SameObject(first.Get(), second.Get()));

    IUnknown* aggregated = reinterpret_cast<IUnknown*>(0x1);
    // The outer object passed here is a live one, so the refusal comes from aggregation itself and
    // not from a bad pointer.
    EXPECT_EQ(factory->CreateInstance(first.Get(), IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);

    // Another coclass's interface: refused, null.
    void* services = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(first->QueryInterface(IID_ITarnCompileServices, &services), E_NOINTERFACE);
    EXPECT_EQ(services, nullptr);

    // The object goes with its last reference; the next creation makes a new one. A failed query on a
    // fresh object lets it go again.
    first.Reset();
    // Both pointers hold a reference to the same object, so both have to go before the instance
    // can disappear.
    second.Reset();
    EXPECT_FALSE(HasKorvelInstance());
    void* none = nullptr;
    // No instance exists at this point, so the factory has to build one before the query can fail.
    // The check after it shows that the failed creation leaves nothing behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITarnCompileServices, &none), E_NOINTERFACE);
    EXPECT_FALSE(HasKorvelInstance());
}

TEST_F(AppTest, TheApplicationAnswersFromItsEnvironment) {
    LPSTR dir = nullptr;
    EXPECT_EQ(app->GetAppDirectory(&dir), S_OK);
    EXPECT_EQ(Take(dir), "/home/u/Korvel");
    EXPECT_EQ(app->GetAppDirectory(nullptr), E_INVALIDARG);

    // Preset to a value that is neither true nor false, so the 1 read back must have been written
    // by the getter. The setter gets -1, Automation's usual true, and the getter reports it as 1.
    VARIANT_BOOL iec = 7;
    EXPECT_EQ(app->SetIECSymbolDisplay(-1), S_OK);
    EXPECT_EQ(app->GetIECSymbolDisplay(&iec), S_OK);
    EXPECT_EQ(iec, 1);
    EXPECT_EQ(app->GetIECSymbolDisplay(nullptr), E_INVALIDARG);

    // Unconnected: S_FALSE, and still every output written.
    GUID server = platform::MakeGuid("11111111-1111-1111-1111-111111111111");
    ULONG context = 99;
    unsigned char address = 99;
    EXPECT_EQ(app->GetConnectedPlc(&server, &context, &address), S_FALSE);
    EXPECT_EQ(server, CLSID_NULL);
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(address, 0);
    // The members are the server class, the class context, the address and the connected flag, in
    // that order.
    controller.plc = {platform::MakeGuid("22222222-2222-2222-2222-222222222222"), CLSCTX_LOCAL_SERVER, 5,
                      true};
    EXPECT_EQ(app->GetConnectedPlc(&server, &context, &address), S_OK);
    EXPECT_EQ(server, controller.plc.serverClass);
    EXPECT_EQ(context, CLSCTX_LOCAL_SERVER);
    EXPECT_EQ(address, 5);
    // The class id, context and address stay filled in. The S_FALSE that follows therefore depends
    // on the flag alone, not on an empty class id.
    controller.plc.connected = false;
    EXPECT_EQ(app->GetConnectedPlc(&server, &context, &address), S_FALSE);
    // One missing output is enough for a refusal, and the argument check wins over the unconnected
    // answer: the same state gave S_FALSE one call earlier.
    EXPECT_EQ(app->GetConnectedPlc(&server, nullptr, &address), E_INVALIDARG);
}

TEST_F(AppTest, VisibilityMinimisesAndRestoresAndLeavesTheComStartCount) {
    // A count of 1 stands for one start through COM. Hiding and showing must not be mistaken for a
    // start or a quit, so the same 1 is expected at the end.
    SetComStartCount(1);
    VARIANT_BOOL visible = 7;
    EXPECT_EQ(app->SetVisible(0), S_OK);
    EXPECT_EQ(app->GetVisible(&visible), S_OK);
    EXPECT_EQ(visible, 0);
    EXPECT_TRUE(main.minimized);
    EXPECT_EQ(app->SetVisible(1), S_OK);
    EXPECT_EQ(app->GetVisible(&visible), S_OK);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(GetComStartCount(), 1);
    EXPECT_EQ(app->GetVisible(nullptr), E_INVALIDARG);
    // The count is reached through free functions and not through the application object, so it is
    // put back by hand.
    SetComStartCount(0);
}

TEST_F(AppTest, QuitFollowsTheComStartCount) {
    // Started by a user: nothing happens.
    SetComStartCount(0);
    // With a count of 0 there is no COM start to take back, and the project manager is not even
    // asked to close the group.
    EXPECT_EQ(app->Quit(), S_FALSE);
    EXPECT_EQ(manager.closeAsked, 0);

    // The user keeps the group open: E_FAIL, the count stays.
    SetComStartCount(1);
    // The fake manager now answers as if the user declined to close. Keeping the count at 1 lets
    // the client call Quit() again later.
    manager.userClosesGroup = false;
    EXPECT_EQ(app->Quit(), E_FAIL);
    EXPECT_EQ(GetComStartCount(), 1);
    EXPECT_TRUE(main.timers.empty());

    // Two starts: the first Quit only lowers the count.
    manager.userClosesGroup = true;
    // Traced from here: 2 goes to 1 with S_FALSE and no timer, then 1 goes to 0 with S_OK and the
    // timer set.
    SetComStartCount(2);
    EXPECT_EQ(app->Quit(), S_FALSE);
    EXPECT_EQ(GetComStartCount(), 1);
    EXPECT_TRUE(main.timers.empty());

    // The last: the quit timer, which closes the main window once.
    EXPECT_EQ(app->Quit(), S_OK);
    EXPECT_EQ(GetComStartCount(), 0);
    // This must be an ASSERT placed before the indexing below, because operator[] would create a
    // missing entry.
    ASSERT_EQ(main.timers.count(kQuitTimerId), 1u);
    EXPECT_EQ(main.timers[kQuitTimerId].first, 500u);
    EXPECT_EQ(kQuitTimerId, 0x24689753u);
    // Forget earlier messages, so that the single delivery expected below can only come from the
    // timer.
    layer.ClearDeliveries();
    main.Tick(kQuitTimerId);
    // The timer removes itself on its first tick; left running, it would ask for the close again
    // and again.
    EXPECT_TRUE(main.timers.empty());
    // The close is posted, not sent, so it arrives only when the queue is delivered and not within
    // the tick.
    layer.DeliverPosted();
    const auto delivered = layer.Deliveries();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].form, main.handle);
    EXPECT_EQ(delivered[0].msg, WM_CLOSE);
    EXPECT_TRUE(delivered[0].posted);

    // A timer that cannot be set.
    SetComStartCount(1);
    // The user still agrees to close, as set above, so the E_FAIL comes from the timer alone.
    main.timersWork = false;
    EXPECT_EQ(app->Quit(), E_FAIL);
    SetComStartCount(0);
}

// ---- The server's run

class ComServerRunTest : public AppTest {
protected:
    // The base fixture has to run first, since it builds the environment and the object dropped
    // here. A reference kept in app would hold the instance alive past ExitComServer() and spoil
    // the checks on it.
    void SetUp() override {
        AppTest::SetUp();
        app.Reset(); // the run makes and holds its own
    }
};

TEST_F(ComServerRunTest, StartUpServesTheClassesAndHoldsTheApplicationUntilExit) {
    ASSERT_EQ(StartComServer({}), S_OK);
    auto held = GetEnvironmentApplication();
    ASSERT_TRUE(held);

    // The environment's own windows reach the classes in-process.
    platform::ComPtr<ITarnApp> created;
    ASSERT_EQ(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_ITarnApp,
                               created.GetVoidAddressOf()),
              S_OK);
    EXPECT_TRUE(platform::SameObject(created.Get(), held.Get()));
    platform::ComPtr<ITarnCompileServices> services;
    EXPECT_EQ(CoCreateInstance(CLSID_KorvelFreeCompileServices, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ITarnCompileServices, services.GetVoidAddressOf()),
              S_OK);
    // Taken before the communication services are created, so the drop of one after the exit is
    // measured across their whole life.
    const long objectsBefore = GetComServerObjectCount();
    platform::ComPtr<IUnknown> communication;
    EXPECT_EQ(CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               communication.GetVoidAddressOf()),
              S_OK);
    communication.Reset();
    services.Reset();
    created.Reset();
    held.Reset(); // only the environment's own reference is left
    ExitComServer();
    // The communication services' class object went with its creator thread.
    EXPECT_EQ(GetComServerObjectCount(), objectsBefore - 1);
    EXPECT_TRUE(layer.Boxes().empty());
    EXPECT_FALSE(HasKorvelInstance());
    EXPECT_FALSE(GetEnvironmentApplication());
    platform::ComPtr<IUnknown> after;
    // The exit also withdraws the class registrations. A failed creation leaves the pointer empty,
    // so it can serve the second attempt too.
    EXPECT_EQ(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               after.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               after.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComServerRunTest, EnableKasShowsTheReferencesOthersStillHold) {
    KvComServerStart start;
    start.enableKas = true;
    bool sinkServersLetGo = false;
    // The callback writes to a local by reference, so the flag has to outlive ExitComServer().
    start.unadviseAllSinkServers = [&] { sinkServersLetGo = true; };
    ASSERT_EQ(StartComServer(start), S_OK);
    // Detach() gives up the pointer without releasing it, so the reference stays counted until the
    // Release() at the end. The exit drops the environment's own reference before it counts, which
    // is why the box says 1 and not 2.
    ITarnApp* client = GetEnvironmentApplication().Detach(); // one reference a client forgot
    ExitComServer();
    EXPECT_TRUE(sinkServersLetGo);
    const auto boxes = layer.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unreleased itf count: 1");
    EXPECT_EQ(boxes[0].caption, "Korvel close");
    EXPECT_EQ(boxes[0].Icon(), MB_ICONERROR);
    EXPECT_TRUE(HasKorvelInstance()); // the client's reference keeps it
    client->Release();
    EXPECT_FALSE(HasKorvelInstance());
}

TEST_F(ComServerRunTest, ARefusedSocketFolderLeavesTheClassesServedInTheProcess) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because setenv() may invalidate the text getenv() returned. Afterwards the
    // raw pointer only tells whether the variable was set.
    const std::string savedValue = saved ? saved : "";
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path runtime = fs::temp_directory_path() / ("kv-refused-" + std::to_string(getpid()));
    // Folders are created under the process's umask, so write access for others needs the separate
    // chmod below.
    fs::create_directories(runtime / "korvel");
    ::chmod((runtime / "korvel").c_str(), 0777); // others may write: the transport refuses it
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    testing::internal::CaptureStderr();
    // The result is kept and checked with EXPECT after the capture ends. An ASSERT would return
    // early and leave the variable changed and the folder in place.
    const HRESULT started = StartComServer({});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, S_OK);
    // One newline means one line of report, and the next check wants the refused folder named in
    // it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_NE(err.find((runtime / "korvel").string()), std::string::npos) << err;
    platform::ComPtr<IUnknown> inProcess;
    EXPECT_EQ(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               inProcess.GetVoidAddressOf()),
              S_OK);
    inProcess.Reset();
    ExitComServer();

    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
}

} // namespace
