#include "support/ProgramOnSimulator.h"
#include "TraceListingFakes.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "debugger/TraceBuf.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/model/KvTraceListing.h"
#include "debugger/model/KvTrapControl.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvRelayViewLink.h"
#include "plccomm/TCommContext.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::commservers::SimFault;
using platform::commservers::SimServer;

namespace {

class RecordingTrapHost : public IKvTrapHost {
public:
    void RemoveTrapMark() override { ++marksRemoved; }
    void ForceProgramPointerSync() override { ++syncsForced; }
    void CheckTrapAction(bool checked) override { trapChecked.push_back(checked); }
    void PostProgramPointerChanged(std::uint32_t address) override { posted.push_back(address); }

    int marksRemoved = 0, syncsForced = 0;
    std::vector<bool> trapChecked;
    std::vector<std::uint32_t> posted;
};

void ResetTrapRequest() {
    TheTrapRequest().Address = -1;
    TheTrapRequest().Changed = false;
}

DWORD Allocated(KvDebugContext& debug) {
    KvLockUnlockDebugContext lock(debug);
    return debug.GetAllocatedMask();
}

tbrkcfg SlotZero(KvDebugContext& debug) {
    KvLockUnlockDebugContext lock(debug);
    return debug.GetRequest(0);
}

// The callbacks without a connection: the controller object only carries the flags they read.
class TrapCallbacks : public ::testing::Test {
protected:
    void SetUp() override { ResetTrapRequest(); }
    void TearDown() override { ResetTrapRequest(); }

    KvDebugContext debug;
    TPlcClass plc;
    RecordingTrapHost host;
    KvTrapControl control{&plc, &debug, &host};
    TCommContext ctx;
};

TEST_F(TrapCallbacks, ProgramPointerLaysSlotZeroAndZeroFreesIt) {
    plc.AdvancedBreaks = true;
    bool ok = true;
    control.ProgPtrChanged(ctx, 0x1234, ok);
    EXPECT_EQ(Allocated(debug), KvDebugContext::PLAIN_TRAP_MASK);
    tbrkcfg expected;
    expected.Flags = 0x0003;
    expected.CodeAddress = 0x1234; // the program information is not read: no code base
    EXPECT_EQ(SlotZero(debug), expected);
    EXPECT_EQ(debug.GetDebugRequest(KvDebugContext::PLAIN_TRAP_MASK), KvDebugContext::PLAIN_TRAP_MASK);

    control.ProgPtrChanged(ctx, 0x1240, ok);
    expected.CodeAddress = 0x1240;
    EXPECT_EQ(SlotZero(debug), expected);

    control.ProgPtrChanged(ctx, 0, ok);
    EXPECT_EQ(Allocated(debug), 0u);
    control.ProgPtrChanged(ctx, 0, ok); // nothing to free
    EXPECT_EQ(Allocated(debug), 0u);
    EXPECT_EQ(host.posted, (std::vector<std::uint32_t>{0x1234, 0x1240, 0, 0}));
    EXPECT_TRUE(ok);

    // With the program information read, the request is relative to the code base.
    plc.ProgramMapValid = true;
    plc.PMap.Bytes[6] = 0x01;
    plc.PMap.Bytes[7] = 0x02;
    control.ProgPtrChanged(ctx, 0x1234, ok);
    expected.CodeAddress = 0x1234 - 0x0102;
    EXPECT_EQ(SlotZero(debug), expected);
    EXPECT_EQ(host.posted.back(), 0x1234u) << "posted as given";
}

TEST_F(TrapCallbacks, ProgramPointerWithoutDebugContextSupportDoesNothing) {
    plc.AdvancedBreaks = false;
    bool ok = true;
    control.ProgPtrChanged(ctx, 0x1234, ok);
    EXPECT_EQ(Allocated(debug), 0u);
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(TrapCallbacks, TrapAddressChangesOnlyWhenItDiffers) {
    bool ok = true;
    control.TrapEnded(ok); // no trap address: nothing
    EXPECT_FALSE(TheTrapRequest().Changed.load());
    EXPECT_EQ(host.marksRemoved + host.syncsForced, 0);

    control.TrapInitialised(0x40, ok);
    EXPECT_EQ(TheTrapRequest().Address.load(), 0x40);
    EXPECT_TRUE(TheTrapRequest().Changed.exchange(false));
    control.TrapInitialised(0x40, ok);
    EXPECT_FALSE(TheTrapRequest().Changed.load());

    control.TrapEnded(ok);
    EXPECT_EQ(TheTrapRequest().Address.load(), -1);
    EXPECT_TRUE(TheTrapRequest().Changed.load());
    EXPECT_EQ(host.marksRemoved, 1);
    EXPECT_EQ(host.syncsForced, 1);
    EXPECT_TRUE(ok);
}

TEST_F(TrapCallbacks, InstalledIntoTheControllerSlotsAndTakenBack) {
    {
        KvTrapControl installed(&plc, &debug, &host);
        installed.InstallHandlers();
        ASSERT_TRUE(plc.OnTrapStarted && plc.OnTrapEnded && plc.OnProgramPointerSet);
        bool ok = true;
        plc.OnTrapStarted(0x22, ok);
        EXPECT_EQ(TheTrapRequest().Address.load(), 0x22);
    }
    EXPECT_FALSE(plc.OnTrapStarted || plc.OnTrapEnded || plc.OnProgramPointerSet);
}

const char* const kProgram = "#PROGRAM TRAPS\n"
                             "P 0\n"
                             "  LD R100\n"
                             "  ADD 1\n"
                             "  WR R100\n"
                             "E\n";

// The real controller object on the simulated controller, halted with the program sent.
class TrapControlSim : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }
    // versionA set: an older controller of that version. The answers are Yes (to the EEPROM after the
    // send too) until a test says otherwise.
    void Start(const char* versionA = nullptr, const char* versionB = nullptr) {
        ResetTrapRequest();
        windows.SetResponder([this](HWND, const std::string&, const std::string&, UINT) { return answer; });
        ASSERT_NO_FATAL_FAILURE(SendProgramHalted(program, sim, kProgram, versionA, versionB));
        plc = sim.plc.get();
        sim.ReleaseChannel();
        control = std::make_unique<KvTrapControl>(plc, &debug, &host);
        control->InstallHandlers();
        address = GetTheTraceClass()->GetLineAddress(program.MainFile().c_str(), 4);
        ASSERT_GT(address, 0);
        windows.ClearBoxes();
    }
    void TearDown() override {
        control.reset();
        SimServer::Instance().ClearFaults();
        sim.Disconnect();
        ResetTrapRequest();
    }
    // The channel is free again.
    void ExpectChannelFree() {
        TCommContext other;
        ASSERT_TRUE(plc->AttachServer(other));
        EXPECT_EQ(plc->RequestSemaphore(other, 1000), 0);
        plc->ReleaseSemaphore(other);
    }

    int answer = IDYES;
    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    CompiledProgram program;
    SimulatedPlc sim;
    TPlcClass* plc = nullptr;
    RecordingTrapHost host;
    std::unique_ptr<KvTrapControl> control;
    std::int32_t address = 0;
};

TEST_F(TrapControlSim, OutsideRunAnsweredNoSendsNothing) {
    // Unsaved sources kept: nothing is asked or sent.
    plc->OnBeforeStep = [](bool& proceed) { proceed = false; };
    EXPECT_FALSE(control->SetTrapAtAddress(address));
    EXPECT_TRUE(windows.Boxes().empty());
    plc->OnBeforeStep = nullptr;

    answer = IDNO;
    EXPECT_FALSE(control->SetTrapAtAddress(address));
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "Set PLC to RUN mode?");
    EXPECT_EQ(plc->Mode, 1);
    EXPECT_EQ(plc->TrapAddress, -1);
    EXPECT_EQ(TheTrapRequest().Address.load(), -1);
    EXPECT_EQ(Allocated(debug), 0u);
    EXPECT_TRUE(host.trapChecked.empty());
}

TEST_F(TrapControlSim, AnsweredYesLaysTheTrapAndRuns) {
    EXPECT_TRUE(control->SetTrapAtAddress(address));
    EXPECT_EQ(plc->TrapAddress, address);
    EXPECT_EQ(TheTrapRequest().Address.load(), address);
    EXPECT_EQ(host.trapChecked, (std::vector<bool>{true}));
    ExpectChannelFree();
}

TEST_F(TrapControlSim, RefusedTrapModeShowsTheStatusAndReleasesTheChannel) {
    plc->OnGetCompiledImage = [] { return static_cast<ProgSpaceStr*>(nullptr); };
    EXPECT_FALSE(control->SetTrapAtAddress(address));
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
    EXPECT_EQ(boxes[1].text, GetMsgStr(5700 + 0));
    EXPECT_EQ(boxes[1].type & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_ICONERROR | MB_RETRYCANCEL));
    EXPECT_EQ(plc->TrapAddress, -1);
    EXPECT_TRUE(host.trapChecked.empty());
    ExpectChannelFree();
}

TEST_F(TrapControlSim, FailedRunEndsTheTrapAgain) {
    // The controller refuses every change of its command word, so RUN cannot start.
    for (int service : {platform::commservers::svc::SetCW, platform::commservers::svc::MaskCW})
        SimServer::Instance().InjectFault({SimFault::Kind::Reject, service, platform::commservers::reject::State, 0, 20});
    EXPECT_FALSE(control->SetTrapAtAddress(address));
    EXPECT_EQ(plc->TrapAddress, -1);
    EXPECT_EQ(TheTrapRequest().Address.load(), -1);
    EXPECT_EQ(host.marksRemoved, 1);
    EXPECT_NE(plc->Mode, 2); // not claimed to run
    EXPECT_EQ(Allocated(debug) & KvDebugContext::PLAIN_TRAP_MASK, 0u);
    EXPECT_TRUE(host.trapChecked.empty());
    ExpectChannelFree();
}

// A controller without slots or relay traces: the trap is the program pointer of the debug control
// record, and the pass keeps the trace buffer when the program stopped there.
class OlderTrapSim : public TrapControlSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start("2.0", "5.0"));
        ASSERT_FALSE(plc->AdvancedBreaks);
        ASSERT_FALSE(plc->HasRelayTrace);
    }
};

// The older controller takes the trap's program pointer as a write of its debug control record; a
// refused write is the trap mode refused with the context's status, here the controller's rejection.
TEST_F(OlderTrapSim, ARejectedTrapModeShowsItsStatusAndReleasesTheChannel) {
    for (int service : {platform::commservers::svc::Write, platform::commservers::svc::SetCW})
        SimServer::Instance().InjectFault(
            {SimFault::Kind::Reject, service, platform::commservers::reject::State, 0, 20});
    EXPECT_FALSE(control->SetTrapAtAddress(address));
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
    EXPECT_EQ(boxes[0].text, "Set PLC to RUN mode?");
    EXPECT_EQ(boxes[1].text, GetMsgStr(5700 + commcode::Rejected));
    EXPECT_EQ(boxes[1].text, "Error: PLC rejected a communication.");
    EXPECT_EQ(boxes[1].type & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_ICONERROR | MB_RETRYCANCEL));
    EXPECT_NE(plc->Mode, 4);
    EXPECT_EQ(TheTrapRequest().Address.load(), -1) << "no trap requested";
    EXPECT_TRUE(host.trapChecked.empty());
    ExpectChannelFree();
}

// Ending the trap needs the channel within 2000 ms: held by another, the trap and the check stay; once
// it is free the trap ends, the check goes and the editors' trap mark with it.
TEST_F(OlderTrapSim, EndingTheTrapWaitsForTheChannelAndLeavesItWhenHeld) {
    ASSERT_TRUE(control->SetTrapAtAddress(address));
    ASSERT_EQ(plc->Mode, 4);
    TCommContext holder;
    ASSERT_TRUE(plc->AttachServer(holder));
    ASSERT_EQ(plc->RequestSemaphore(holder, 1000), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(control->EndTrap());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_EQ(plc->Mode, 4);
    EXPECT_EQ(host.trapChecked, (std::vector<bool>{true}));
    EXPECT_EQ(host.marksRemoved, 0);
    plc->ReleaseSemaphore(holder);

    EXPECT_TRUE(control->EndTrap());
    EXPECT_NE(plc->Mode, 4);
    EXPECT_EQ(host.trapChecked, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.marksRemoved, 1);
    ExpectChannelFree();
}

// The trap at a line stops the program there; the pass keeps the trace, ends the trap and the program
// runs on; the trace is listed. The simulated controller traces only the position it stopped at.
TEST_F(OlderTrapSim, TheTrapStopsTheProgramAtTheLineAndItsTraceIsListed) {
    ASSERT_TRUE(control->SetTrapAtAddress(address));
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "Set PLC to RUN mode?");
    EXPECT_EQ(plc->Mode, 4);
    EXPECT_EQ(TheTrapRequest().Address.load(), address);
    EXPECT_EQ(host.trapChecked, (std::vector<bool>{true}));
    EXPECT_TRUE(host.posted.empty()) << "no debug-request slot follows the pointer";

    std::unique_ptr<TraceBuf> trace;
    for (int i = 0; i < 400 && !trace; ++i) {
        sim.RunPass();
        trace = plc->TakeLastTraceBuf();
        if (!trace)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(trace) << "the program did not stop at the trap";
    EXPECT_FALSE(plc->TakeLastTraceBuf()) << "taken once";
    EXPECT_EQ(trace->GetBase(), plc->PMap.CodeOffset());
    const std::vector<TraceStep> steps = TraceSteps(*trace, trace->GetBase());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].CodeAddress, address) << "stopped at the line";

    // The pass ended the trap: the program runs on.
    EXPECT_EQ(plc->Mode, 2);
    EXPECT_EQ(plc->TrapAddress, -1);
    EXPECT_EQ(TheTrapRequest().Address.load(), -1);
    EXPECT_EQ(host.marksRemoved, 1);
    EXPECT_EQ(host.syncsForced, 1);

    RecordingTracePage page;
    KvTraceListing listing(&page, GetTheTraceClass(), GetTheCompiledFiles(), program.dir + "/main.kpr",
                           plc->AdvancedBreaks);
    listing.ListPlcTraceBuffer(trace.get());
    EXPECT_EQ(page.Texts(), (std::vector<std::string>{
                                "|*** Start tracing of real PLC, current accumulator is 'A'",
                                "|*** End tracing real PLC ***",
                            }));
    EXPECT_TRUE(page.lastFixedFont);
}

} // namespace
