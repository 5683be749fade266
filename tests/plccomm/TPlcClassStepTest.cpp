// Stepping the running simulated controller from the controller object: the step pointer laid in
// slot 0 holds the program after one instruction, and the step takes the new position from the
// context break buffer.
#include "TPlcClass.h"

#include "HeadlessWindowLayer.h"
#include "ProgSpaceStr.h"
#include "SimServer.h"
#include "SimulatorServer.h"
#include "../platform/commservers/SimProgramImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using platform::commservers::SimController;
using platform::commservers::SimServer;
namespace simaddr = platform::commservers::simaddr;

namespace {

class StepPlc : public TPlcClass {
public:
    StepPlc() {
        EepromTickMs = EepromPollMs = StatusPollMs = 1;
        OnGetProjectCpu = [](int& t) { return t = 4, true; };
    }
    using TQl380l2::CodeOffset;
};

class PlcClassStep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static DWORD cookie = 0;
        if (!cookie) {
            ASSERT_EQ(platform::commservers::RegisterSimulatorClassObject(&cookie), S_OK);
        }
    }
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
    bool LayStep(std::int32_t relative, TCommContext& ctx) {
        tbrkcfg cfg;
        cfg.Flags = 0x0003;
        cfg.CodeAddress = static_cast<DWORD>(relative);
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
