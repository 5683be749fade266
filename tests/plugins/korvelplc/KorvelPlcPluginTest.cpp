// The plug-in object among fakes of the environment: what it reports, how it connects and disconnects,
// what a failing installation step shows, and when its gateway runs.
#include "GatewayClient.h"
#include "KorvelPlcHostFakes.h"

#include "platform/com/HResult.h"
#include "platform/com/TaskMemory.h"
#include "plugins/korvelplc/TCoClassKorvelPlcImpl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using korvelplctest::FakeEnvironment;
using korvelplctest::Step;
using platform::ComPtr;

namespace {

// Each test gets its own environment fake and plug-in object, made through the class factory as a
// COM client would make them. The `installed` flag follows the install state, so a test that stops
// at a failed assertion is still uninstalled in TearDown, and one that uninstalls itself must
// clear the flag or the plug-in is uninstalled twice.
class KorvelPlcPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        // The first option is the port. With 0 the system picks a free one, so tests do not
        // compete for a fixed number.
        SetKorvelPlcGatewayOptions({0, 60000});
        env = platform::MakeComObject<FakeEnvironment>();
        env->layer = &layer;
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(KorvelPlcGetClassObject(CLSID_CoClassKorvelPlc, IID_IClassFactory, factory.GetVoidAddressOf()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITarnPlugin, plugin.GetVoidAddressOf()), S_OK);
        // The baseline is taken before any install, because the count comes from a free function
        // and is not tied to this plug-in. Tests compare against it instead of against zero.
        hooksBefore = CommLoopFunctionCount();
    }
    void TearDown() override {
        if (installed)
            plugin->UninstallPlugin();
        // The options are set through a free function and outlive the plug-in object, so they go
        // back to their defaults for whatever runs next.
        SetKorvelPlcGatewayOptions({});
    }
    void Install(bool withLabel = false) {
        env->MakePage(withLabel);
        // A fatal assertion here leaves only this helper, not the calling test. `installed` then
        // stays false and TearDown does not uninstall what was never installed.
        ASSERT_EQ(plugin->InstallPlugin(static_cast<ITarnProjectManager*>(env.Get()), 0), S_OK);
        installed = true;
    }

    // Members are destroyed in reverse order, so the plug-in goes first, then the environment, and
    // the layer that the environment points to goes last.
    platform::HeadlessWindowLayer layer;
    ComPtr<FakeEnvironment> env;
    ComPtr<ITarnPlugin> plugin;
    int hooksBefore = 0;
    bool installed = false;
};

} // namespace

TEST_F(KorvelPlcPlugin, ReportsItsVersionAndDescription) {
    ULONG version = 0;
    EXPECT_EQ(plugin->GetUsedKorvelVersion(&version), S_OK);
    EXPECT_EQ(version, 0x04050A00u);
    LPSTR text = nullptr;
    int reserved = -1;
    ASSERT_EQ(plugin->GetPluginDescription(&text, &reserved), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Korvel PLC");
    CoTaskMemFree(text); // task memory, as the environment frees it
    // The fixture still holds the plug-in, so at least one object is alive and the library must
    // refuse to be unloaded.
    EXPECT_GE(KorvelPlcObjectCount(), 1);
    EXPECT_FALSE(KorvelPlcCanUnload());
}

TEST_F(KorvelPlcPlugin, InstallConnectsBothSinksAndTheHookAndUninstallLetsAllGo) {
    Install();
    EXPECT_EQ(env->commState->SinkCount(), 1u);
    EXPECT_EQ(env->project->SinkCount(), 1u);
    ASSERT_EQ(env->added.size(), 1u);
    EXPECT_NE(env->added[0], 0u) << "a handle of the hook table, not an address";
    EXPECT_EQ(CommLoopFunctionCount(), hooksBefore + 1);
    EXPECT_TRUE(GatewayLockExists());
    EXPECT_TRUE(layer.Boxes().empty());

    EXPECT_EQ(plugin->UninstallPlugin(), S_OK);
    installed = false;
    // The same handles come back in the same order, so the plug-in removes exactly what it added
    // to the communication loop.
    EXPECT_EQ(env->removed, env->added);
    EXPECT_EQ(CommLoopFunctionCount(), hooksBefore);
    EXPECT_EQ(env->commState->SinkCount(), 0u);
    EXPECT_EQ(env->project->SinkCount(), 0u);
    EXPECT_FALSE(GatewayLockExists());
}

TEST_F(KorvelPlcPlugin, AFailingInstallStepReturnsItsResultAndLeavesNothingConnected) {
    const HRESULT failure = E_NOINTERFACE;
    struct Row {
        Step step;
        bool box; // steps 3-8 tell the user
    } rows[] = {{Step::ProjectManager, false}, {Step::Container, true},      {Step::FindCommState, true},
                {Step::AdviseCommState, true}, {Step::FindProject, true},    {Step::AdviseProject, true},
                {Step::CommLoop, false},       {Step::AddToCommLoop, false}};
    // One plug-in object goes through all the rows, each time with a fresh environment that fails
    // at one step. A failed install must therefore also leave the object fit for the next attempt.
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.step));
        layer.ClearBoxes();
        ComPtr<FakeEnvironment> failing = platform::MakeComObject<FakeEnvironment>();
        failing->Fail(r.step, failure);
        // The result of the failing step comes back unchanged, not turned into a general failure
        // code.
        EXPECT_EQ(plugin->InstallPlugin(static_cast<ITarnProjectManager*>(failing.Get()), 0), failure);
        const auto boxes = layer.Boxes();
        if (r.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Popis chyby");
            EXPECT_EQ(boxes[0].text, platform::SystemErrorText(static_cast<DWORD>(failure)));
            // The type is masked, so only the icon and the modality are required and the other
            // flags are left open.
            EXPECT_EQ(boxes[0].type & MB_ICONERROR, MB_ICONERROR);
            EXPECT_EQ(boxes[0].type & MB_TASKMODAL, MB_TASKMODAL);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Not loaded, never uninstalled: nothing may stay advised or hooked.
        EXPECT_EQ(failing->commState->SinkCount(), 0u);
        EXPECT_EQ(failing->project->SinkCount(), 0u);
        // The last row fails after the loop function was made, so the hook has to be taken back
        // there as well as the two sinks.
        EXPECT_EQ(CommLoopFunctionCount(), hooksBefore);
        EXPECT_FALSE(GatewayLockExists());
    }
}

TEST_F(KorvelPlcPlugin, GroupChangeShowsTheBoxAndItsLabelAndHoldsTheBox) {
    for (const bool withLabel : {false, true}) {
        SCOPED_TRACE(withLabel ? "with label" : "without label");
        // The second pass needs an unused environment, since Install builds a page in it. The new
        // one must be given the layer again, as SetUp did for the first.
        env = platform::MakeComObject<FakeEnvironment>();
        env->layer = &layer;
        Install(withLabel);
        // Installing alone does not look for the box; the group change does.
        EXPECT_EQ(KorvelPlcHeldCheckBox(), 0u);
        env->GroupChanged();
        EXPECT_EQ(KorvelPlcHeldCheckBox(), env->box);
        EXPECT_TRUE(layer.IsControlShown(env->box));
        if (withLabel) {
            EXPECT_TRUE(layer.IsControlShown(env->label));
        }
        EXPECT_FALSE(layer.IsControlShown(env->typeControl));
        EXPECT_NE(layer.ControlTag(env->box), 0u);
        EXPECT_TRUE(layer.ClickControl(env->box)) << "the tag names the plug-in's click function";
        EXPECT_FALSE(KorvelPlcGateway().exists) << "a click alone starts nothing";
        // Held: a later group change searches no more.
        const int searches = env->searches;
        env->GroupChanged();
        EXPECT_EQ(env->searches, searches);
        plugin->UninstallPlugin();
        installed = false;
        // The tag value stays on the control after the uninstall. A call through it must return
        // false instead of reaching a function that no longer exists.
        EXPECT_FALSE(platform::CallControlClickFunction(layer.ControlTag(env->box), env->box))
            << "the tag is stale once the plug-in is gone";
    }
}

TEST_F(KorvelPlcPlugin, TheGatewayRunsOnlyWhileOnToASimulatedControllerWithTheBoxTicked) {
    Install();
    // Before any group was opened the box is not known: nothing happens.
    layer.SetControlChecked(env->box, true);
    env->CommunOnOff(true, true);
    EXPECT_FALSE(KorvelPlcGateway().exists);
    env->GroupChanged();

    // The rows run in order on one installation and build on each other: the third starts the
    // gateway, and the fourth, with the box still ticked, must stop it.
    struct Row {
        const char* what;
        bool on, simulated, ticked, runs;
    } rows[] = {
        {"a serial, USB or Ethernet controller", true, false, true, false},
        {"simulated, unticked", true, true, false, false},
        {"simulated, ticked", true, true, true, true},
        {"off", false, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        layer.SetControlChecked(env->box, r.ticked);
        env->CommunOnOff(r.on, r.simulated, 7);
        const KorvelPlcGatewayView view = KorvelPlcGateway();
        EXPECT_EQ(view.exists, r.runs);
        if (r.runs) {
            EXPECT_NE(view.port, 0) << "listening";
            // INADDR_LOOPBACK is in host byte order, so the view must report the address in that
            // order too. Bound to loopback, the gateway is reachable only from the same machine.
            EXPECT_EQ(view.address, static_cast<std::uint32_t>(INADDR_LOOPBACK));
            // The 7 passed with the switch is the controller address, which has to reach the
            // shared variable that request frames are checked against.
            EXPECT_EQ(GatewayControllerAddress.load(), 7);
        }
    }
}

// The tick is read when communication is switched, not when the box is clicked. Ticking while on
// starts nothing until off and on again, and unticking while on lets the running gateway live
// until the next off.
TEST_F(KorvelPlcPlugin, TickingTheBoxActsOnlyAtTheNextSwitch) {
    Install();
    env->GroupChanged();
    env->CommunOnOff(true, true);
    EXPECT_FALSE(KorvelPlcGateway().exists);
    layer.ClickControl(env->box);
    ASSERT_TRUE(layer.IsControlChecked(env->box));
    EXPECT_FALSE(KorvelPlcGateway().exists) << "ticked while on";
    env->CommunOnOff(false, false);
    EXPECT_FALSE(KorvelPlcGateway().exists);
    env->CommunOnOff(true, true);
    EXPECT_TRUE(KorvelPlcGateway().exists);
    layer.ClickControl(env->box);
    EXPECT_TRUE(KorvelPlcGateway().exists) << "unticked while on";
    env->CommunOnOff(false, false);
    EXPECT_FALSE(KorvelPlcGateway().exists);
}

TEST_F(KorvelPlcPlugin, OnTwiceStopsTheFirstGatewayBeforeTheSecondStarts) {
    // One fixed port: the second could not listen while the first still held it.
    SetKorvelPlcGatewayOptions({korvelplctest::FreePort(), 60000});
    Install();
    env->GroupChanged();
    layer.SetControlChecked(env->box, true);
    env->CommunOnOff(true, true);
    const KorvelPlcGatewayView first = KorvelPlcGateway();
    ASSERT_TRUE(first.exists);
    ASSERT_NE(first.port, 0) << "status " << first.status;
    env->CommunOnOff(true, true);
    const KorvelPlcGatewayView second = KorvelPlcGateway();
    ASSERT_TRUE(second.exists);
    // The generation tells a new gateway from the old one kept running; the equal port alone would
    // not show the difference.
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_EQ(second.port, first.port);
    // Status 0 on the same port shows that the first gateway had already released it.
    EXPECT_EQ(second.status, 0);
    // Uninstalling stops it too.
    plugin->UninstallPlugin();
    installed = false;
    EXPECT_FALSE(KorvelPlcGateway().exists);
}
