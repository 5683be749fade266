// Programs assembled and linked by the compiler, sent to the simulated controller with the protocol's
// data writes and run: what a user sees of a real controller of the family.
#include "platform/commservers/CommServerCodes.h"
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "CommRequests.h"
#include "compiler/isa/InstructionSet.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimScanCycle.h"
#include "platform/commservers/tbrkcfg.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace platform::commservers;

namespace {

constexpr int kType = 4; // central unit 'D'
constexpr std::uint32_t X = 0, Y = 128, R = 640;

} // namespace

class SimCompiledProgram : public CompilerTest {
protected:
    void SetUp() override {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-simprog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
        dir = tmpl;
        SimControllerConfig cfg;
        cfg.letter = 'D';
        plc = std::make_unique<SimController>(cfg);
        cycle = std::make_unique<SimScanCycle>(*plc);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        CompilerTest::TearDown();
    }

    // Compiles and links the source; the image as the controller's program memory holds it.
    std::vector<std::uint8_t> Build(const std::string& source) {
        std::ofstream(dir + "/main.kas", std::ios::binary) << "#PROGRAM SIMTEST\n" << source;
        compiler->messages.clear();
        compiler->m_CpmOptions.type = kType;
        compiler->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        const int errors = compiler->CompileProgram(nullptr, 0, nullptr);
        for (const auto& m : compiler->messages)
            ADD_FAILURE() << "line " << m.line << ": " << m.text;
        EXPECT_EQ(errors, 0);
        ProgSpaceStr& space = *ProgSpaceClass::GetProgSpace();
        const std::uint32_t n = GetTheProgSpace()->GetLength();
        std::vector<std::uint8_t> image(space.image, space.image + n);
        if (image.size() >= 42)
            SwapProgramHeaderWords(image.data());
        return image;
    }

    std::vector<std::uint8_t> Ok(std::uint8_t service, const std::vector<std::uint8_t>& req,
                                 std::size_t cap = 243) {
        SimAnswer a = plc->Answer(service, req, cap);
        EXPECT_EQ(a.code, 0) << "service " << int(service);
        EXPECT_EQ(a.rejection, 0) << "service " << int(service);
        return a.reply;
    }
    // Sends the image with plain writes, as the protocol layer does, and switches to RUN.
    void SendAndRun(const std::vector<std::uint8_t>& image, std::uint16_t cw = 0x0080) {
        ASSERT_GE(image.size(), 42u);
        for (std::size_t at = 0; at < image.size(); at += 200) {
            const std::size_t n = std::min<std::size_t>(200, image.size() - at);
            Ok(svc::Write,
               AddrReq(static_cast<std::uint8_t>(n), simaddr::Program + static_cast<std::uint32_t>(at),
                       std::vector<std::uint8_t>(image.begin() + static_cast<long>(at),
                                                 image.begin() + static_cast<long>(at + n))));
        }
        Ok(svc::SetCW, {static_cast<std::uint8_t>(cw >> 8), static_cast<std::uint8_t>(cw)});
    }
    // Image address of instruction n (0 the first) of process 0.
    std::uint32_t Instruction(const std::vector<std::uint8_t>& image, int n) {
        const InstructionSet& t = InstructionSet::ForCpmType(kType);
        const std::uint32_t table = Be16(image, 10);
        std::uint32_t pc = Be16(image, table);
        for (int i = 0; i < n; ++i) {
            std::uint16_t value = 0;
            bool extended = false;
            const int len = DecodeOpcode(image.data() + pc, image.size() - pc, kType, value, extended);
            InstructionSet::Match m;
            if (!len || !t.FindByOpcode(value, extended, m))
                return 0;
            pc += static_cast<std::uint32_t>(len + OperandBytes(t.Row(m.row).forms[m.form], m.form, kType));
        }
        return pc;
    }
    std::uint8_t Reg(std::uint32_t flat) { return plc->RegisterSpace()[flat]; }
    std::uint16_t Word(std::uint32_t flat) {
        return static_cast<std::uint16_t>(Reg(flat) | Reg(flat + 1) << 8);
    }
    // Sets input bits through the protocol's bit write: area X, bit address, one bit.
    void SetInput(int bit, bool on) {
        Ok(svc::WriteB, {0, static_cast<std::uint8_t>(bit), 0, 1, static_cast<std::uint8_t>(on ? 1 : 0)});
    }
    std::vector<std::uint8_t> Stream(std::uint8_t service) {
        return ReadParts([&](std::uint8_t p) { return Ok(service, {p}); });
    }
    void Lay(int slot, std::uint32_t imageAddress, WORD action) {
        tbrkcfg cfg;
        cfg.Flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
        cfg.Action = action;
        cfg.CodeAddress = imageAddress;
        std::vector<std::uint8_t> r(1 + tbrkcfg::SIZE);
        r[0] = static_cast<std::uint8_t>(slot);
        cfg.Store(r.data() + 1, tbrkcfg::ByteOrder::Big);
        Ok(svc::SetBrk, r);
    }

    std::string dir;
    std::unique_ptr<SimController> plc;
    std::unique_ptr<SimScanCycle> cycle;
};

TEST_F(SimCompiledProgram, CounterInARegisterIncrementsEachCycle) {
    SendAndRun(Build("P 0\n  LD R0\n  ADD 1\n  WR R0\nE\n"));
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(cycle->Step(10));
        EXPECT_EQ(Reg(R), i);
    }
    EXPECT_TRUE(plc->Running());
}

TEST_F(SimCompiledProgram, OutputFollowsAnInputSetThroughTheProtocol) {
    SendAndRun(Build("P 0\n  LD X0.0\n  WR Y0.1\n  LDC X0.0\n  WR Y0.2\nE\n"));
    ASSERT_TRUE(cycle->Step(10));
    EXPECT_EQ(Reg(Y), 0x04);
    SetInput(0, true);
    ASSERT_TRUE(cycle->Step(10));
    EXPECT_EQ(Reg(Y), 0x02);
    EXPECT_EQ(cycle->Outputs()[0], 0x02);
    // Read back through the protocol's bit read.
    EXPECT_EQ(ToHex(Ok(svc::ReadB, {1, 1, 0, 2})), "01");
    SetInput(0, false);
    ASSERT_TRUE(cycle->Step(10));
    EXPECT_EQ(Reg(Y), 0x04);
}

TEST_F(SimCompiledProgram, OnDelayTimerRisesAfterItsPreset) {
    // Preset 5 in units of 100 ms; the elapsed time in the word register RW5.
    SendAndRun(Build("P 0\n  LD X0.0\n  LD 5\n  TON RW5.1\n  WR Y0.0\nE\n"));
    SetInput(0, true);
    ASSERT_TRUE(cycle->Step(0));
    int ms = 0;
    while (!(Reg(Y) & 1) && ms < 2000) {
        ASSERT_TRUE(cycle->Step(100));
        ms += 100;
    }
    EXPECT_EQ(ms, 500);
    EXPECT_EQ(Word(R + 5), 5);
    SetInput(0, false);
    ASSERT_TRUE(cycle->Step(10));
    EXPECT_EQ(Reg(Y) & 1, 0);
    EXPECT_EQ(Word(R + 5), 0);
}

TEST_F(SimCompiledProgram, JumpLoopAndCallReturn) {
    // Counts R20 up to 10 in a loop, then calls a subroutine that leaves 77 in R22.
    SendAndRun(Build("P 0\n  LD 0\n  WR R20\nL 1\n  LD R20\n  ADD 1\n  WR R20\n  CMP 10\n  JNZ L1\n"
                     "  CAL L2\n  WR R22\n  JMP L3\nL 2\n  LD 77\n  RET\nL 3\nE\n"));
    ASSERT_TRUE(cycle->Step(10)) << int(plc->StateWord());
    EXPECT_EQ(Reg(R + 20), 10);
    EXPECT_EQ(Reg(R + 22), 77);
    EXPECT_TRUE(plc->Running());
}

TEST_F(SimCompiledProgram, BreakpointStopsTheProgramWithABreakBuffer) {
    const auto image = Build("P 0\n  LD R0\n  ADD 1\n  WR R0\nE\n");
    const std::uint32_t wr = Instruction(image, 3); // P, LD, ADD, WR
    ASSERT_NE(wr, 0u);
    SendAndRun(image, 0x0084);
    Lay(1, wr, 2);
    ASSERT_TRUE(cycle->Step(10));
    ASSERT_TRUE(cycle->Held());
    EXPECT_EQ(Reg(R), 0);
    // The context break buffer the protocol layer reads: a break at WR with R0 + 1 in A0.
    const auto brk = Ok(svc::ReadD, AddrReq(6, simaddr::BreakBuf));
    EXPECT_EQ(brk[1], 0x08);
    EXPECT_EQ(Be16(brk, 2), wr);
    EXPECT_EQ(Be16(brk, 4), 1);
    const auto trace = Stream(svc::ReadTrc);
    ASSERT_EQ(trace.size(), 14u);
    EXPECT_EQ(trace[6], 0x09);
    EXPECT_EQ(trace[10], 0x08);
    EXPECT_EQ(trace[11] | trace[12] << 8, static_cast<int>(wr));
    // RUN again: the program goes on.
    Ok(svc::SetCW, {0x00, 0x84});
    ASSERT_TRUE(cycle->Step(10));
    EXPECT_EQ(Reg(R), 1);
}

TEST_F(SimCompiledProgram, TraceRecordsTheOperands) {
    const auto image = Build("P 0\n  LD R0\n  ADD 3\n  WR R2\nE\n");
    const std::uint32_t ld = Instruction(image, 1);
    ASSERT_NE(ld, 0u);
    SendAndRun(image);
    ASSERT_TRUE(cycle->Step(10)); // the start clears R
    Ok(svc::WriteN, {3, 0, 0, 1, 0x21});
    Lay(8, ld, 1);
    ASSERT_TRUE(cycle->Step(10));
    const auto s = Stream(svc::GetBBuf);
    ASSERT_GE(s.size(), 8u);
    EXPECT_EQ(s[0], 0x08);
    // The code position of LD, then LD's value record: operand R0 (0x21) and the accumulator.
    EXPECT_EQ(s[4], 0x08);
    EXPECT_EQ(s[5] | s[6] << 8, static_cast<int>(ld));
    const std::uint8_t type = s[7];
    ASSERT_FALSE(type & 0x08);
    EXPECT_EQ(s[8], 0x21) << "operand";
    EXPECT_EQ(Reg(R + 2), 0x24);
}

TEST_F(SimCompiledProgram, AccumulatorsAToH) {
    SendAndRun(Build("P 0\n  LD 4\n  CHG B\n  LD 9\n  WR R1\n  PRV\n  WR R0\n  NXT\n  LAC A\n  WR R2\nE\n"));
    ASSERT_TRUE(cycle->Step(10));
    EXPECT_EQ(Reg(R + 1), 9);
    EXPECT_EQ(Reg(R), 4);
    EXPECT_EQ(Reg(R + 2), 4);
}
