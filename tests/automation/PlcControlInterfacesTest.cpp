// IKorvelPlcControl and IKorvelCommLoop of the application object: the connection page faked, the
// controller object on the simulated controller, the communication loop's registered hooks, and a
// client in another process.
#include "AppServicesFakes.h"
#include "InProcessServerFixture.h"
#include "plccomm/KvCommLoopHooks.h"
#include "support/ServingProcess.h"
#include "support/SimulatedPlc.h"


namespace {

class PlcControlTest : public AppServicesTest {};

TEST_F(PlcControlTest, SerialLineSpeedsByTheirPlaceInTheList) {
    auto control = As<IKorvelPlcControl>();
    page.localServerEnabled = true;
    EXPECT_EQ(control->ConnectSerialLinePlc(-1, 7, 2, 115200, 1, 0, 250, -1), S_FALSE); // nothing answers
    EXPECT_EQ(page.speed, 12);
    EXPECT_EQ(page.station, 7);
    EXPECT_EQ(page.kind, 0);
    EXPECT_TRUE(page.localServer);
    EXPECT_EQ(page.device, 2);
    EXPECT_EQ(page.timeOut, 250);
    EXPECT_TRUE(page.parity);
    EXPECT_FALSE(page.rs485);
    EXPECT_TRUE(page.dtr);
    EXPECT_EQ(page.connects, 1);
    EXPECT_EQ(control->ConnectSerialLinePlc(0, 1, 0, 110, 0, 0, 100, 0), S_FALSE);
    EXPECT_EQ(page.speed, 0);
}

TEST_F(PlcControlTest, AnUnknownSpeedLeavesThePageAsItWas) {
    auto control = As<IKorvelPlcControl>();
    page.station = 3;
    page.kind = 2;
    page.speed = 6;
    page.localServerEnabled = false;
    for (LONG bad : {28800L, 0L, -9600L}) {
        EXPECT_EQ(control->ConnectSerialLinePlc(-1, 9, 1, bad, 1, 1, 5, 1), E_INVALIDARG) << bad;
        EXPECT_EQ(page.station, 3);
        EXPECT_EQ(page.kind, 2);
        EXPECT_EQ(page.speed, 6);
        EXPECT_EQ(page.device, 0);
        EXPECT_FALSE(page.parity);
        EXPECT_EQ(page.connects, 0);
    }
}

TEST_F(PlcControlTest, ConnectSimulatedRefusedByTheCentralUnitSetting) {
    auto control = As<IKorvelPlcControl>();
    // No system given: nothing changes, so nothing is connected.
    EXPECT_EQ(control->ConnectSimulatedPlc(0, 1, cpm380D, tsSystemUnknown), E_FAIL);
    EXPECT_EQ(control->ConnectSimulatedPlc(0, 1, cpmTypeUnknown, tsSystemUnknown), E_INVALIDARG);
    EXPECT_EQ(page.connects, 0);
}

TEST_F(PlcControlTest, CommunicationOffReportsDoNotCommunicate) {
    auto control = As<IKorvelPlcControl>();
    const bool was = IsCommunicationOn();
    SetCommunicationOn(false);
    tagEnumPlcMode mode = epmRun;
    EXPECT_EQ(control->GetConnectionStatus(&mode), S_FALSE);
    EXPECT_EQ(mode, epmDoNotComm);
    EXPECT_EQ(control->GetConnectionStatus(nullptr), E_INVALIDARG);
    SetCommunicationOn(was);
}

class SimulatedControlTest : public PlcControlTest {
protected:
    void SetUp() override {
        PlcControlTest::SetUp();
        was = IsCommunicationOn();
        SetCommunicationOn(true);
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
        sim.plc->ConnectPort(-1, -1, 0, -1); // offline until the page connects
        plc = sim.plc.get();
        // The page's connect button connects the controller object as the page's settings say.
        // The thread stays paused, so the page reads the state word as the next pass would.
        page.onConnect = [this](FakeConnectionPage& p) {
            plc->ConnectPort(p.station, p.kind, 1, 4);
            TCommContext ctx;
            if (plc->AttachServer(ctx) && plc->RequestSemaphore(ctx, 1000) == 0) {
                std::uint16_t sw = 0;
                plc->PassStateWord = plc->getState(sw, ctx) ? sw : -1;
                plc->ReleaseSemaphore(ctx);
            }
        };
    }
    void TearDown() override {
        plc = nullptr;
        sim.Disconnect();
        SetCommunicationOn(was);
        PlcControlTest::TearDown();
    }
    // The main window's command as the communication pass then reports it: the state word with the
    // run bit, or without it.
    void Command(bool run) { plc->PassStateWord = run ? 0x80 : 0; }

    SimulatedPlc sim;
    bool was = false;
};

TEST_F(SimulatedControlTest, ConnectStatusRunHaltAndDisconnect) {
    auto control = As<IKorvelPlcControl>();
    EXPECT_EQ(control->ConnectSimulatedPlc(0, 0, cpm380D, tsQL380), S_OK);
    EXPECT_EQ(page.kind, plcConSimul);
    EXPECT_FALSE(plc->GetDumbPlc());
    tagEnumPlcMode mode = epmError;
    EXPECT_EQ(control->GetConnectionStatus(&mode), S_OK);
    EXPECT_TRUE(mode == epmHalt || mode == epmRun);

    // A new central unit makes the simulated controller again.
    auto cpm = As<ITarnCpm>();
    VARIANT_BOOL success = 0;
    EXPECT_EQ(cpm->SetSystemAndCpm(tsQL380, cpm380M, -1, &success), S_OK);
    EXPECT_EQ(success, 1);
    tagEnumCpmType type = cpmTypeUnknown;
    EXPECT_EQ(cpm->GetConnectedCpm(&type), S_OK);
    EXPECT_EQ(type, cpm380M);
    tagEnumPlcConnection how = plcConNone;
    EXPECT_EQ(cpm->GetHowRealised(&how), S_OK);
    EXPECT_EQ(how, plcConSimul);

    commands.onRun = [this] { Command(true); };
    EXPECT_EQ(control->SetRun(-1), S_OK);
    VARIANT_BOOL running = 0;
    EXPECT_EQ(control->GetRun(&running), S_OK);
    EXPECT_EQ(running, 1);
    // The user declines the halt: the controller runs on.
    EXPECT_EQ(control->SetRun(0), S_FALSE);
    EXPECT_EQ(commands.halts, 1);
    commands.onHalt = [this] { Command(false); };
    EXPECT_EQ(control->SetRun(0), S_OK);
    EXPECT_EQ(control->GetRun(&running), S_OK);
    EXPECT_EQ(running, 0);

    EXPECT_EQ(control->Disconnect(), S_OK);
    EXPECT_EQ(control->GetConnectionStatus(&mode), S_FALSE);
    EXPECT_EQ(mode, epmDoNotComm);
    // Connect again on the channel used before.
    EXPECT_EQ(control->Connect(-1), S_OK);
    EXPECT_FALSE(plc->GetDumbPlc());
    EXPECT_EQ(control->Connect(0), S_OK);
    EXPECT_TRUE(plc->GetDumbPlc());
}

HRESULT Hook(DWORD, DWORD, LONG, DWORD) {
    return S_OK;
}

TEST_F(PlcControlTest, CommLoopTakesRegisteredHandlesOnce) {
    auto loop = As<IKorvelCommLoop>();
    const DWORD handle = RegisterCommLoopFunction(&Hook);
    ASSERT_NE(handle, 0u);
    const int before = CommLoopFunctionCount();
    EXPECT_EQ(loop->AddToCommLoop(handle), S_OK);
    EXPECT_EQ(loop->AddToCommLoop(handle), E_INVALIDARG);
    EXPECT_EQ(CommLoopFunctionCount(), before + 1);
    EXPECT_EQ(loop->AddToCommLoop(0), E_INVALIDARG);
    EXPECT_EQ(loop->AddToCommLoop(handle ^ 0x5A5A0000u), E_INVALIDARG); // made up
    EXPECT_EQ(loop->RemoveFromCommLoop(handle), S_OK);
    EXPECT_EQ(loop->RemoveFromCommLoop(handle), E_INVALIDARG);
    EXPECT_EQ(CommLoopFunctionCount(), before);
    EXPECT_TRUE(UnregisterCommLoopFunction(handle));
}

class PeerCommLoopTest : public InProcessServerTest {};

TEST_F(PeerCommLoopTest, AnotherProcessCannotHangAFunctionIntoTheLoop) {
    const DWORD handle = RegisterCommLoopFunction(&Hook);
    ASSERT_NE(handle, 0u);
    const int before = CommLoopFunctionCount();
    korveltest::ServingProcess client;
    ASSERT_TRUE(client.Start({KORVEL_TEST_APP_PEER, "client"}));
    ASSERT_TRUE(client.AwaitLine("connected"));
    // Even a handle that is live here names nothing the other process could have registered.
    client->WriteInput("commloop " + std::to_string(handle) + "\n");
    EXPECT_TRUE(client.AwaitLine("commloop 80070057"));
    EXPECT_EQ(CommLoopFunctionCount(), before);
    client->Terminate();
    EXPECT_TRUE(UnregisterCommLoopFunction(handle));
}

} // namespace
