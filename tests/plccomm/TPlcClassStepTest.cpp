// Stepping the running simulated controller from the controller object: the step pointer laid in
// slot 0 holds the program after one instruction, and the step takes the new position from the
// context break buffer. Then the debugger's step, trace and go-until-macro-end commands over the
// trace table of a compiled program, with and without debug slots.
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"

#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "support/SimProgramImage.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using platform::commservers::SimController;
using platform::commservers::SimServer;
namespace simaddr = platform::commservers::simaddr;

namespace {

class StepPlc : public TPlcClass {
public:
    // The thread rests before this class's part goes, so no pass runs into an object being destroyed.
    ~StepPlc() override { GetCommThread()->PauseComm(); }
    StepPlc() {
        EepromTickMs = EepromPollMs = StatusPollMs = 1;
        OnGetProjectCpu = [](int& t) { return t = 4, true; };
    }
    using TQl380l2::CodeOffset;
};

class PlcClassStep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterSimulatorOnce(); }
    void SetUp() override { SimServer::Instance().Reset(); }
    void TearDown() override {
        plc.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }

    // A counter with a few instructions between P 0 and E; addr[i] the image address of each.
    std::vector<std::uint8_t> Program() {
        SimProgramImage p(4, 'D');
        addr.push_back(p.CodeSize());
        p.Process(0);
        addr.push_back(p.CodeSize());
        p.I("LD", FORM_WORD, 640);
        addr.push_back(p.CodeSize());
        p.I("ADD", FORM_NUMBER, 1);
        addr.push_back(p.CodeSize());
        p.I("WR", FORM_WORD, 640);
        addr.push_back(p.CodeSize());
        p.End();
        return p.Build();
    }
    // The context break buffer as the communication pass reads it, until it shows a hold at the
    // position (the runner meets the request within a cycle or two).
    bool WaitForBreakAt(std::uint32_t position, TCommContext& ctx) {
        for (int i = 0; i < 400; ++i) {
            tbreakbuf b;
            if (plc->getCtxData(plc->SelD, b, ctx) &&
                plc->BreakCodePos == static_cast<std::int32_t>(position))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // R0 as the protocol reads it, once it has passed the value.
    bool WaitForCounterAbove(int value, TCommContext& ctx) {
        for (int i = 0; i < 400; ++i) {
            std::uint8_t r[2] = {};
            if (plc->getData('R', 640, 2, r, ctx) && r[0] > value)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Slot 0 carries the absolute address, as every slot does.
    bool LayStep(std::int32_t relative, TCommContext& ctx) {
        tbrkcfg cfg;
        cfg.Flags = 0x0003;
        cfg.CodeAddress = static_cast<DWORD>(relative) + plc->CodeOffset();
        return plc->SetBrk(0, cfg, ctx);
    }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<StepPlc> plc = std::make_unique<StepPlc>();
    std::vector<std::uint32_t> addr;
    ProgSpaceStr image;
};

} // namespace

TEST_F(PlcClassStep, StepsThroughTheRunningProgram) {
    ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    ASSERT_TRUE(plc->AdvancedBreaks);
    // The compiled image with its check values, in the compile results' memory order; the
    // controller holds it with the header big-endian.
    const std::vector<std::uint8_t> program = Program();
    std::memset(image.image, 0, kProgramImageSize);
    std::copy(program.begin(), program.end(), image.image);
    StoreProgramCrc(image.image);
    StoreProgramHeaderCrc(image.image);
    SwapProgramHeaderWords(image.image);
    const std::uint32_t length = image.GetImageLength();
    SwapProgramHeaderWords(image.image);
    const std::vector<std::uint8_t> wire(image.image, image.image + length);
    SwapProgramHeaderWords(image.image);
    bool poked = false;
    SimServer::Instance().WithController(
        [&](SimController* c) { poked = c && c->Poke(simaddr::Program, wire); });
    ASSERT_TRUE(poked);
    ASSERT_TRUE(plc->ReadPMap(plc->PMap, nullptr, ctx, false, true));
    ASSERT_EQ(plc->CodeOffset(), 42u);
    plc->OnGetCompiledImage = [&] { return &image; };
    plc->ProgramVerified = true;
    plc->AskRestart = false;

    // The debugger's program pointer at ADD, laid in slot 0 as the debug context lays it; RUN.
    plc->ProgramPointer = static_cast<std::int32_t>(addr[2] - 42);
    ASSERT_TRUE(LayStep(plc->ProgramPointer, ctx));
    ASSERT_TRUE(plc->setMode(2, 0, ctx)) << ctx.ReplyCode;
    ASSERT_TRUE(WaitForBreakAt(addr[3], ctx)) << "held after ADD, before WR: " << plc->BreakCodePos;

    // The step takes the break position as the new program pointer.
    ASSERT_TRUE(plc->setMode(3, 0, ctx));
    EXPECT_EQ(plc->ProgramPointer, static_cast<std::int32_t>(addr[3] - 42));
    // Laid there, the program runs WR and is held before E.
    ASSERT_TRUE(LayStep(plc->ProgramPointer, ctx));
    ASSERT_TRUE(WaitForBreakAt(addr[4], ctx)) << plc->BreakCodePos;
    std::uint8_t r[2] = {};
    ASSERT_TRUE(plc->getData('R', 640, 2, r, ctx));
    EXPECT_EQ(r[0], 1) << "WR ran once";

    // Without the step pointer the program runs on.
    ASSERT_TRUE(plc->ClrBrk(0x1, ctx));
    EXPECT_TRUE(WaitForCounterAbove(1, ctx));
    plc->OnGetCompiledImage = nullptr;
    plc->ReleaseSemaphore(ctx);
}

// The debugger's commands over the trace table of a program built by the compiler, against the running
// simulated controller: with debug slots (the step pointer in slot 0) and without (the older program
// pointer of the debug control record).
namespace {

struct StepPath {
    const char* name;
    const char* versionA; // null: the simulator's own
    const char* versionB;
    bool slots;
};
void PrintTo(const StepPath& p, std::ostream* os) {
    *os << p.name;
}

class PlcClassDebugStep : public CompilerTest, public ::testing::WithParamInterface<StepPath> {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        RegisterSimulatorOnce();
        SimServer::Instance().Reset();
        char tmpl[] = "/tmp/korvel-steps-XXXXXX";
        dir = mkdtemp(tmpl);
        windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
        plc->AskRestart = false;
        plc->OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        plc->OnStepDone = [this](const std::string& file, int line) { shown.emplace_back(file, line); };
    }
    void TearDown() override {
        plc.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
        std::filesystem::remove_all(dir);
        CompilerTest::TearDown();
    }

    // A counter, a macro that bumps a register, a second counter.
    static constexpr const char* kProgram =
        "#macro BUMP(REG)\n  LD REG\n  ADD 1\n  WR REG\n#endm\n"
        "P 0\n  LD R0\n  ADD 1\n  WR R0\n  BUMP(R2)\n  LD R4\n  ADD 1\n  WR R4\nE\n";
    void Build(const char* source = kProgram) {
        std::ofstream(dir + "/main.kas", std::ios::binary) << "#PROGRAM STEPS\n" << source;
        compiler->m_CpmOptions.type = 4;
        compiler->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        ASSERT_EQ(compiler->CompileProgram(nullptr, 0, nullptr), 0);
        for (const auto& m : compiler->messages)
            ADD_FAILURE() << "line " << m.line << ": " << m.text;
        TraceClass* trace = GetTheTraceClass();
        ASSERT_NE(trace, nullptr);
        for (int i = 0; trace->At(i); ++i)
            items.push_back(*trace->At(i));
    }
    // Connected as the path asks, the program sent and the controller halted by the object.
    void ConnectAndSend(const char* source = kProgram) {
        ASSERT_NO_FATAL_FAILURE(Build(source));
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
        TCommContext ctx;
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 2000), 0);
        const StepPath& path = GetParam();
        if (path.versionA) {
            SimServer::Instance().WithController(
                [&](SimController* c) { c->SetVersion(path.versionA, path.versionB); });
            ASSERT_TRUE(plc->Init(ctx, true));
        }
        ASSERT_EQ(plc->AdvancedBreaks, path.slots);
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.ReplyCode;
        ASSERT_TRUE(plc->ProgramVerified);
        ASSERT_TRUE(plc->setMode(1, 0, ctx));
        plc->ReleaseSemaphore(ctx);
        windows.ClearBoxes(); // the send's own
    }
    // The trace items by their code lines: the first of the macro body, the first after it.
    const TraceInfo& Item(int i) const { return items.at(static_cast<std::size_t>(i)); }
    int IndexOf(std::int32_t address) const {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (static_cast<std::int32_t>(items[i].address) == address)
                return static_cast<int>(i);
        return -1;
    }
    int MacroStart() const {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].macroFlags & TraceInfo::kMacroStart)
                return static_cast<int>(i);
        return -1;
    }
    int AfterMacro() const {
        for (int i = MacroStart() + 1; i < static_cast<int>(items.size()); ++i)
            if ((Item(i).macroDepth & 0x0F) == 0)
                return i;
        return -1;
    }
    std::uint16_t Register(std::uint32_t flat) {
        std::vector<std::uint8_t> r;
        SimServer::Instance().WithController(
            [&](SimController* c) { c->Peek(simaddr::NotepadBase + flat, 2, r); });
        return r.size() == 2 ? static_cast<std::uint16_t>(r[0] | r[1] << 8) : 0xFFFF;
    }
    // Steps until the pointer is on item i (at most the program's length).
    void StepTo(int i) {
        for (std::size_t n = 0; n <= items.size() && IndexOf(plc->GetProgPtr()) != i; ++n)
            ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
        ASSERT_EQ(IndexOf(plc->GetProgPtr()), i);
    }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<StepPlc> plc = std::make_unique<StepPlc>();
    std::string dir;
    std::vector<TraceInfo> items;
    std::vector<std::pair<std::string, int>> shown;
};

const StepPath kPaths[] = {
    {"Slots", nullptr, nullptr, true},
    {"OlderPointer", "2.5", "6.1", false},
    {"OlderPointerPlainCommandWord", "2.0", "5.0", false},
};

} // namespace

TEST_P(PlcClassDebugStep, StepMovesThePointerLineByLineAndOverTheMacro) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend());
    const int macro = MacroStart(), after = AfterMacro();
    ASSERT_GT(macro, 0) << "the macro's first line is marked";
    ASSERT_GT(after, macro + 1) << "the macro has lines after its first";
    ASSERT_EQ(Item(macro + 1).macroDepth & 0x0F, 1);

    // Halted by the object: the step starts at position 0 and holds before the next instruction.
    const int first = IndexOf(0);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    EXPECT_FALSE(plc->HaltedByRequest);
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), first + 1);
    if (GetParam().slots) {
        // The step from slot 0 was laid at the absolute address of the pointer, code base added.
        tbrkcfg laid;
        SimServer::Instance().WithController([&](SimController* c) { laid = c->SlotConfig(0); });
        EXPECT_EQ(laid.CodeAddress, Item(first).address + plc->CodeOffset());
        EXPECT_EQ(plc->CodeOffset(), 42u);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().second, Item(first + 1).line);
    EXPECT_NE(shown.back().first.find("main.kas"), std::string::npos) << shown.back().first;

    // Line by line up to the macro; the step over its first line leaves the macro's body behind.
    ASSERT_NO_FATAL_FAILURE(StepTo(macro));
    const std::uint16_t bumped = Register(640 + 2);
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), after);
    EXPECT_EQ(shown.back().second, Item(after).line);
    // The next step runs the rest of the macro in the controller and stops after the line.
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), after + 1);
    EXPECT_EQ(Register(640 + 2), static_cast<std::uint16_t>(bumped + 1)) << "the macro's WR ran once";
}

TEST_P(PlcClassDebugStep, TraceEntersTheMacroAndGoUntilItsEndLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend());
    const int macro = MacroStart(), after = AfterMacro();
    ASSERT_GT(macro, 0);
    ASSERT_TRUE(plc->DoTrace());
    ASSERT_NO_FATAL_FAILURE(StepTo(macro));
    ASSERT_TRUE(plc->DoTrace()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), macro + 1) << "inside the macro";
    EXPECT_EQ(shown.back().second, Item(macro + 1).line);

    ASSERT_TRUE(plc->DoGoUntilMacroEnd()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), after);
    EXPECT_EQ(shown.back().second, Item(after).line);
    // At macro level 0 nothing moves; the current line is shown again.
    const std::size_t before = shown.size();
    EXPECT_FALSE(plc->DoGoUntilMacroEnd());
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), after);
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().second, Item(after).line);
    // The controller, held inside the macro, runs on to that line with the next step.
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), after + 1);
}

TEST_P(PlcClassDebugStep, StepFromAPositionOutsideTheProgramGoesBackToItsStart) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend());
    ASSERT_TRUE(plc->DoStep());
    plc->SetProgPtr(0x7000);
    EXPECT_FALSE(plc->DoStep());
    EXPECT_EQ(plc->LastStepReply, plcerr::NoNextInstruction);
    const ProgSpaceStr* image = ProgSpaceClass::GetProgSpace();
    const std::int32_t entry = static_cast<std::int32_t>(image->GetProcessEntry(0)) - image->Word(3);
    EXPECT_EQ(plc->GetProgPtr(), entry);
    ASSERT_GE(IndexOf(entry), 0);
    EXPECT_EQ(shown.back().second, Item(IndexOf(entry)).line);
    EXPECT_TRUE(windows.Boxes().empty());
    // From there the steps go on.
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), IndexOf(entry) + 1);
}

TEST_P(PlcClassDebugStep, StepAtALineTheProgramNeverReachesEndsInTime) {
    // Line 7 (LD R6) is jumped over.
    ASSERT_NO_FATAL_FAILURE(
        ConnectAndSend("P 0\n  LD R0\n  ADD 1\n  WR R0\n  JMP L1\n  LD R6\nL 1\n  LD R4\n  WR R4\nE\n"));
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    int skipped = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].line == 7)
            skipped = static_cast<int>(i);
    ASSERT_GT(skipped, 0);
    plc->SetProgPtr(static_cast<std::int32_t>(Item(skipped).address));
    plc->StepHoldTimeoutMs = 100;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(plc->DoStep());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(plc->LastStepReply, plcerr::NoNextInstruction);
    EXPECT_EQ(TPlcClass::GetErrorMsgIDS(plc->LastStepReply), 5612);
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), skipped) << "the pointer stays on the line";
    EXPECT_EQ(shown.back().second, 7);
}

TEST_P(PlcClassDebugStep, WithoutTraceTableNothingIsSteppedOrShown) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend());
    GetTheTraceClass()->Clear();
    EXPECT_FALSE(plc->DoStep());
    EXPECT_FALSE(plc->DoTrace());
    EXPECT_FALSE(plc->DoGoUntilMacroEnd());
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(windows.Boxes().empty());
    EXPECT_TRUE(plc->HaltedByRequest) << "the controller was not started";
}

INSTANTIATE_TEST_SUITE_P(Paths, PlcClassDebugStep, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<StepPath>& i) {
                             return std::string(i.param.name);
                         });

namespace {
using PlcClassDebugTrap = PlcClassDebugStep;
const StepPath kTrapPaths[] = {{"OlderPointerPlainCommandWord", "2.0", "5.0", false}};
} // namespace

TEST_P(PlcClassDebugTrap, TrapHoldsAtTheAddressAndTheStepGoesOnFromThere) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend());
    const int target = AfterMacro();
    ASSERT_GT(target, 0);
    const std::int32_t x = static_cast<std::int32_t>(Item(target).address);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 2000), 0);
    ASSERT_TRUE(plc->setMode(2, 0, ctx));
    ASSERT_TRUE(plc->setMode(4, x, ctx)) << ctx.ReplyCode;
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        tbreakbuf b;
        held = plc->getCtxData(plc->SelD, b, ctx) &&
               plc->BreakCodePos == x + static_cast<std::int32_t>(plc->CodeOffset());
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(held) << plc->BreakCodePos;
    plc->ReleaseSemaphore(ctx);
    // The debugger takes the trap's position as its program pointer; the step leaves the trap.
    plc->SetProgPtr(x);
    ASSERT_TRUE(plc->DoStep()) << "reply " << plc->LastStepReply;
    EXPECT_EQ(plc->Mode, 2);
    EXPECT_EQ(IndexOf(plc->GetProgPtr()), target + 1);
    EXPECT_EQ(shown.back().second, Item(target + 1).line);
}

INSTANTIATE_TEST_SUITE_P(Paths, PlcClassDebugTrap, ::testing::ValuesIn(kTrapPaths),
                         [](const ::testing::TestParamInfo<StepPath>& i) {
                             return std::string(i.param.name);
                         });

TEST(PlcClassDebugStepOffline, CommandsTellThePortIsNotReleasedAndReturn) {
    platform::HeadlessWindowLayer windows;
    windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    StepPlc plc;
    int done = 0;
    plc.OnStepDone = [&](const std::string&, int) { ++done; };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(plc.DoStep());
    EXPECT_FALSE(plc.DoTrace());
    EXPECT_FALSE(plc.DoGoUntilMacroEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& b : boxes)
        EXPECT_NE(b.text.find("Communication port not released"), std::string::npos) << b.text;
    EXPECT_EQ(done, 0);

    // A command the user called off (unsaved sources) does nothing at all.
    windows.ClearBoxes();
    plc.OnBeforeStep = [](bool& proceed) { proceed = false; };
    EXPECT_FALSE(plc.DoStep());
    EXPECT_TRUE(windows.Boxes().empty());
}

// The relay view's trace: the controller is put into TRAP at the code position, the trace buffer read
// and decoded from the position laid for its slot; afterwards the object runs again. The running
// simulator writes the trace once it passes the position, so the read is repeated until it holds one.
TEST_P(PlcClassDebugTrap, TraceOfARelayViewIsReadAndDecoded) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend());
    const std::int32_t x = static_cast<std::int32_t>(Item(1).address);
    TCommContext ctx;
    ASSERT_TRUE(plc->AttachServer(ctx));
    ASSERT_EQ(plc->RequestSemaphore(ctx, 2000), 0);
    ASSERT_TRUE(plc->setMode(2, 0, ctx));
    ::TraceBuf trace;
    bool got = false;
    for (int i = 0; i < 500 && !got; ++i) {
        got = plc->getTrace(x, 6, ctx, trace);
        EXPECT_EQ(plc->Mode, 2) << "runs again after each read";
        if (!got)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(plc->TraceLength, 6u);
    EXPECT_TRUE(trace.GetHeader() & ::TraceBuf::TRACE_PRESENT);
    ASSERT_GT(trace.GetCount(), 0u);
    // The first step is the instruction at the position, as the controller addresses it.
    EXPECT_EQ(trace[0].CodeAddress, x + static_cast<std::int32_t>(plc->CodeOffset()));
    plc->ReleaseSemaphore(ctx);

    // Offline: the trace is marked absent without a word to the controller.
    plc->SetDumbPlc(true);
    EXPECT_FALSE(plc->getTrace(x, 6, ctx, trace));
    EXPECT_FALSE(trace.GetHeader() & ::TraceBuf::TRACE_PRESENT);
    EXPECT_EQ(trace.GetCount(), 0u);
}
