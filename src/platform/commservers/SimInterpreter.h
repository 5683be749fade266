// The simulated controller's instruction interpreter: runs the code of a program image on the
// register space, as docs/instruction-semantics.md defines each instruction. Code is decoded through
// the instruction tables once per address and kept; whatever the image holds, a fault is reported,
// never acted on.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

struct InstrRow;
class InstructionSet;

namespace platform::commservers {

// Error-stack sub-codes of code 0x80 (program error); the entry's value is the image address.
namespace simerr {
constexpr std::uint8_t Code = 0x80;
constexpr std::uint8_t UnknownInstruction = 0x10;
constexpr std::uint8_t NotExecutable = 0x11;
constexpr std::uint8_t OperandOutside = 0x12;
constexpr std::uint8_t BadLabel = 0x13;
constexpr std::uint8_t CallOverflow = 0x14;
constexpr std::uint8_t ReturnWithoutCall = 0x15;
constexpr std::uint8_t IndexOutside = 0x16; // table index not below the table's size
constexpr std::uint8_t CodeOutside = 0x17;
constexpr std::uint8_t NoProgram = 0x18;
constexpr std::uint8_t AlarmTime = 0x20;
} // namespace simerr

// A fault of the running program; not the server's injected SimFault (one name would be two classes).
struct SimRunFault {
    std::uint8_t subCode = 0;
    std::uint32_t address = 0;
};

constexpr std::uint32_t kRegisterSpaceSize = 0x10000;

class SimInterpreter {
public:
    enum class Result { Ended, EndOfCycle, Fault, Budget };

    explicit SimInterpreter(int cpmType);

    // Takes the image as program memory holds it (header big-endian). False, with the fault, when it
    // holds no program. The decoded code is dropped; timers and counters keep their inner state.
    bool Load(std::span<const std::uint8_t> image, SimRunFault& fault);
    // Image address of process n's code (0: none).
    std::uint32_t ProcessEntry(int n) const { return n >= 0 && n < 65 ? entries_[static_cast<std::size_t>(n)] : 0; }

    // Runs process n from its entry. budget counts down one per instruction.
    Result RunProcess(int n, std::uint8_t* registers, std::uint64_t& budget, SimRunFault& fault);

    void SetTimeMs(std::uint64_t now) { nowMs_ = now; }
    // A restart: accumulators, flags and the inner state of timers and counters start afresh.
    void Reset();

    std::uint64_t Acc(int level) const { return acc_[(top_ + level) & 7]; }
    bool Carry() const { return c_; }
    bool Zero() const { return z_; }
    bool Sign() const { return s_; }
    std::uint64_t Executed() const { return executed_; }

private:
    struct Op {
        std::uint8_t kind = 0;
        std::uint8_t mode = 0;  // operand: none, bit, memory, immediate, stack
        std::uint8_t width = 0; // data width in bits
        std::uint8_t bytes = 0; // memory operand bytes
        std::uint8_t bit = 0;
        std::uint8_t sub = 0;   // timer base or error sub-code
        std::uint8_t fn = 0;    // function within a family (float operation, conversion)
        std::uint32_t addr = 0; // flat address, target image address or state index
        std::uint64_t imm = 0;
        std::int32_t next = -1, target = -1; // op indexes, -1 until first needed
        std::uint32_t pc = 0, nextPc = 0;
    };
    struct TimerState {
        std::uint64_t lastMs = 0;
        std::uint32_t remainderMs = 0;
        bool seen = false, prevA = false, prevB = false, armed = false, running = false;
    };

    std::int32_t OpAt(std::uint32_t pc);
    Op Decode(std::uint32_t pc) const;
    bool LabelAddress(std::uint32_t label, std::uint32_t& address) const;
    std::uint32_t TimerStateIndex(std::uint32_t address);
    void AdvanceTimer(TimerState& t, std::uint16_t& elapsed, std::uint32_t baseMs, std::uint16_t preset) const;

    std::uint64_t Fetch(const Op& op, const std::uint8_t* regs);
    void Store(const Op& op, std::uint8_t* regs, std::uint64_t value) const;
    void Push(std::uint64_t v)
    {
        top_ = (top_ - 1) & 7;
        acc_[top_] = v;
    }
    std::uint64_t PopValue()
    {
        const std::uint64_t v = acc_[top_];
        acc_[top_] = 0;
        top_ = (top_ + 1) & 7;
        return v;
    }
    std::uint64_t& A(int level) { return acc_[(top_ + level) & 7]; }
    // Floating values: single in the low 32 bits, double in all 64.
    static double ToReal(std::uint64_t v, int width);
    static std::uint64_t FromReal(double d, int width);
    void SetRealFlags(double r)
    {
        z_ = r == 0;
        s_ = std::signbit(r) && r != 0;
        c_ = !std::isfinite(r);
    }
    bool ExecFloat(const Op& op, std::uint8_t* regs);
    void ExecConvert(const Op& op);
    // Shift data, tables and blocks, MAX and MIN, signed and long arithmetic; 0 or a fault sub-code.
    std::uint8_t ExecTable(const Op& op, std::uint8_t* regs);
    void ExecMaxMin(const Op& op);
    void ExecSigned(const Op& op, std::uint8_t* regs);
    void SetZs(std::uint64_t r, int width)
    {
        z_ = r == 0;
        s_ = ((r >> (width - 1)) & 1) != 0;
    }

    int cpmType_;
    const InstructionSet& table_;
    std::vector<std::uint16_t> rowKinds_; // semantic kind of each table row
    std::vector<std::uint8_t> image_;
    std::array<std::uint32_t, 65> entries_{};
    std::uint32_t labelTable_ = 0, labelBytes_ = 0, labelEntry_ = 2;
    std::vector<Op> ops_;
    std::vector<std::int32_t> opAt_;
    std::vector<TimerState> timers_;
    std::unordered_map<std::uint32_t, std::uint32_t> timerIndex_;

    std::array<std::uint64_t, 8> acc_{};
    int top_ = 0;
    bool c_ = false, z_ = false, s_ = false;
    std::array<std::int32_t, 16> calls_{};
    int callDepth_ = 0;
    std::uint64_t nowMs_ = 0;
    std::uint64_t executed_ = 0;
};

} // namespace platform::commservers
