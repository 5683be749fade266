// The simulated controller runs the words of tests/support/DecodedWords.h as DecodeInstruction reads
// them: the operand it takes (address, width, bit, immediate), the timer base of a sub-index, the
// address of the next instruction, and the stop on a code it does not know.
#include "platform/commservers/sim/SimInterpreter.h"
#include "platform/win/KvByteOrder.h"
#include "support/DecodedWords.h"
#include "support/SimProgramImage.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace platform::commservers;

namespace {

class StepAt : public SimDebugHook {
public:
    explicit StepAt(std::uint32_t pc) : pc_(pc) {}
    bool Before(const SimInterpreter&, std::uint32_t, bool) override { return false; }
    void After(const SimInterpreter&, const SimTraceStep& step) override
    {
        if (step.pc == pc_)
            step_ = step;
    }
    std::optional<SimTraceStep> step_;

private:
    std::uint32_t pc_;
};

char LetterOf(int type) { return "ASMEDBCG"[type]; }

TEST(SimDecodedWords, RunAsDecoded)
{
    for (const DecodedWord& w : DecodedWords()) {
        SCOPED_TRACE(w.name);
        const bool timer = w.status == DecodeStatus::Ok && w.subIndex >= 0;
        SimProgramImage p(w.cpmType, LetterOf(w.cpmType));
        p.Process(0);
        if (timer)
            p.I("LD", FORM_NUMBER, 1).I("LD", FORM_NUMBER, 0xFFFF); // enabled, preset out of reach
        const std::uint32_t at = p.CodeSize();
        for (std::uint8_t b : w.code)
            p.Raw({b});
        p.End();

        SimInterpreter in(w.cpmType);
        SimRunFault fault;
        ASSERT_TRUE(in.Load(p.Build(), fault));
        StepAt hook(at);
        in.SetDebugHook(&hook);
        in.EnableDebug(true);
        std::vector<std::uint8_t> regs(kRegisterSpaceSize, 0);
        static constexpr int kFormBytes[FORM_COUNT] = {0, 1, 1, 2, 4, 8, 0};
        const int bytes = w.form >= 0 ? kFormBytes[w.form] : 0;
        const bool memory = bytes > 0 && !w.usi && w.status == DecodeStatus::Ok;
        std::uint64_t marker = 0;
        if (memory && w.form == FORM_BIT) {
            regs[w.operand] = static_cast<std::uint8_t>(1u << w.bit);
        } else if (memory && !timer) {
            for (int i = 0; i < bytes; ++i)
                regs[w.operand + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA1 + i);
            marker = KvLoadLE(regs.data() + w.operand, bytes);
        }
        std::uint64_t budget = 1000;
        in.SetTimeMs(0);
        const SimInterpreter::Result result = in.RunProcess(0, regs.data(), budget, fault);
        if (w.status != DecodeStatus::Ok || w.usi) {
            // Nothing the controller can run: it stops at the word.
            ASSERT_EQ(result, SimInterpreter::Result::Fault);
            EXPECT_EQ(fault.subCode, simerr::UnknownInstruction);
            EXPECT_EQ(fault.address, at);
            continue;
        }
        ASSERT_EQ(result, SimInterpreter::Result::Ended) << "fault " << int(fault.subCode);
        ASSERT_TRUE(hook.step_.has_value());
        const SimTraceStep& s = *hook.step_;
        EXPECT_EQ(s.nextPc, at + static_cast<std::uint32_t>(w.length));
        if (w.form == FORM_NONE) {
            EXPECT_EQ(s.operandBytes, SimTraceStep::kNoValue);
        } else if (w.form == FORM_NUMBER) {
            EXPECT_EQ(s.operand, w.operand);
        } else if (w.form == FORM_BIT) {
            EXPECT_EQ(s.operandBytes, 0);
            EXPECT_EQ(s.operand, 1u) << "the bit read is another than " << w.bit;
        } else if (!timer) {
            EXPECT_EQ(s.operandBytes, bytes);
            EXPECT_EQ(s.operand, marker) << "read at another address or width";
        }
        if (timer) {
            // A second run one second later: the elapsed count is in units of the sub-index's base.
            static constexpr std::uint32_t kBaseMs[] = {10, 100, 1000, 10000};
            in.SetTimeMs(1000);
            budget = 1000;
            ASSERT_EQ(in.RunProcess(0, regs.data(), budget, fault), SimInterpreter::Result::Ended);
            EXPECT_EQ(KvLoadLE16(regs.data() + w.operand), 1000 / kBaseMs[w.subIndex]);
        }
    }
}

} // namespace
