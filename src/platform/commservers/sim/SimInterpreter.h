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
constexpr std::uint8_t BadTable = 0x19; // T table undefined or outside the image
constexpr std::uint8_t AlarmTime = 0x20;
} // namespace simerr

// A fault of the running program; not the server's injected SimFault (one name would be two classes).
struct SimRunFault {
    std::uint8_t subCode = 0;
    std::uint32_t address = 0;
};

constexpr std::uint32_t kRegisterSpaceSize = 0x10000;

// One executed instruction as a trace sees it: the operand's value after the instruction and the
// accumulator's. Byte counts 0 with the value in bit 0 are bits; kNoValue marks an operand-less form.
struct SimTraceStep {
    static constexpr std::uint8_t kNoValue = 0xFF;
    std::uint32_t pc = 0, nextPc = 0;
    std::uint8_t operandBytes = kNoValue;
    std::uint8_t accBytes = 2;
    std::uint64_t operand = 0, acc = 0;
    int depth = 0; // call depth while it ran
    std::uint8_t bank = 0;
};

class SimInterpreter;

// The functions of the string family (the function field of their decoded op).
enum SimStrFn : std::uint8_t {
    sfLen, sfLeft, sfRight, sfMid, sfConcat, sfInsert, sfDelete, sfReplace, sfFind, sfCompare, sfBlockCompare
};

// What a debugger sees of the running program. Called only while the interpreter's debug flag is set.
class SimDebugHook {
public:
    virtual ~SimDebugHook() = default;
    // Before the instruction at pc; true holds the program there (the instruction is not executed).
    // resumed: the first instruction after a hold was released.
    virtual bool Before(const SimInterpreter& in, std::uint32_t pc, bool resumed) = 0;
    // After an instruction (a hook that holds after it does so at the next Before).
    virtual void After(const SimInterpreter& in, const SimTraceStep& step) = 0;
};

class SimInterpreter {
public:
    enum class Result { Ended, EndOfCycle, Fault, Budget, Held };

    explicit SimInterpreter(int cpmType);

    // Takes the image as program memory holds it (header big-endian). False, with the fault, when it
    // holds no program. The decoded code is dropped; timers and counters keep their inner state.
    bool Load(std::span<const std::uint8_t> image, SimRunFault& fault);
    // Image address of process n's code (0: none).
    std::uint32_t ProcessEntry(int n) const { return n >= 0 && n < 65 ? entries_[static_cast<std::size_t>(n)] : 0; }

    // Runs process n from its entry. budget counts down one per instruction. Held: a debug hook holds
    // the program; Resume goes on from there.
    Result RunProcess(int n, std::uint8_t* registers, std::uint64_t& budget, SimRunFault& fault);
    Result Resume(std::uint8_t* registers, std::uint64_t& budget, SimRunFault& fault);
    bool IsHeld() const { return held_ >= 0; }
    // The image address the program is held at (0 when not held).
    std::uint32_t HeldAt() const;
    // Drops a hold (a restart or a new program).
    void DropHold() { held_ = -1; }

    // The debug hook sees every instruction while enabled; off, the interpreter runs at full speed.
    void SetDebugHook(SimDebugHook* hook) { hook_ = hook; }
    void EnableDebug(bool on) { debug_ = on && hook_; }
    // Off, every op goes through the general loop (the same results, more slowly): the benchmark's
    // figure before the fast loop. Takes effect for ops decoded after it (Load drops them).
    void EnablePlainLoop(bool on) { plainLoop_ = on; }
    int CallDepth() const { return callDepth_; }
    // Image address the call at depth k (0 the outermost) returns to.
    std::uint32_t ReturnAddress(int k) const;
    std::uint32_t CodeBase() const;

    void SetTimeMs(std::uint64_t now) { nowMs_ = now; }
    // A restart: accumulators, flags and the inner state of timers and counters start afresh.
    void Reset();

    std::uint64_t Acc(int level) const { return st_.v[(st_.top + level) & 7]; }
    // The accumulator in use, 0 to 7 (A to H).
    int Bank() const { return bank_; }
    bool Carry() const { return st_.c; }
    bool Zero() const { return st_.z; }
    bool Sign() const { return st_.s; }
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
        bool straight = false;  // next is known and is the op after this one
        std::uint32_t addr = 0; // flat address, target image address or state index
        // The fast loop's handler of the op (see PlainHandler), 0 for none; it is set only once the
        // op is known to be straight, so that the loop goes on to the next op without a test.
        std::uint8_t plain = 0;
        std::uint8_t plainOnceStraight = 0;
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
    // The image address of the BRE that ends the branch opened before pc; false when the process ends first.
    bool FindBranchEnd(std::uint32_t pc, std::uint32_t& end) const;
    // Table n of the image's directory: its data's image address and byte count.
    bool ImageTable(std::uint32_t number, std::uint32_t& data, std::uint32_t& length) const;
    Op Decode(std::uint32_t pc) const;
    bool LabelAddress(std::uint32_t label, std::uint32_t& address) const;
    std::uint32_t TimerStateIndex(std::uint32_t address);
    void AdvanceTimer(TimerState& t, std::uint16_t& elapsed, std::uint32_t baseMs, std::uint16_t preset) const;

    std::uint64_t Fetch(const Op& op, const std::uint8_t* regs);
    void Store(const Op& op, std::uint8_t* regs, std::uint64_t value) const;
    // The accumulator in use (a round stack of eight) and the flags. The main loop works on a copy of
    // its own: a store into the register space (bytes, which may alias anything) would otherwise have
    // the top and the values reloaded after every write.
    struct AccStack {
        std::array<std::uint64_t, 8> v{};
        int top = 0;
        bool c = false, z = false, s = false;
        void Push(std::uint64_t x)
        {
            top = (top - 1) & 7;
            v[static_cast<std::size_t>(top)] = x;
        }
        std::uint64_t Pop()
        {
            const std::uint64_t x = v[static_cast<std::size_t>(top)];
            v[static_cast<std::size_t>(top)] = 0;
            top = (top + 1) & 7;
            return x;
        }
        std::uint64_t& A(int level) { return v[static_cast<std::size_t>((top + level) & 7)]; }
        void SetZs(std::uint64_t r, int width)
        {
            z = r == 0;
            s = ((r >> (width - 1)) & 1) != 0;
        }
    };
    // The main loop's stack: the top in a local of its own, the rest in a local array.
    struct LoopStack;
    template <class Stack>
    static std::uint64_t Fetch(const Op& op, const std::uint8_t* regs, Stack& st);
    template <std::uint8_t Mode>
    static std::uint64_t FetchFrom(const Op& op, const std::uint8_t* regs);
    template <std::uint8_t Mode>
    static void StoreTo(const Op& op, std::uint8_t* regs, std::uint64_t value);
    // The handler of the fast loop that runs the op exactly as the general one, or 0.
    static std::uint8_t PlainHandler(const Op& op);
    void Push(std::uint64_t v) { st_.Push(v); }
    std::uint64_t PopValue() { return st_.Pop(); }
    std::uint64_t& A(int level) { return st_.A(level); }
    // Floating values: single in the low 32 bits, double in all 64.
    static double ToReal(std::uint64_t v, int width);
    static std::uint64_t FromReal(double d, int width);
    void SetRealFlags(double r)
    {
        st_.z = r == 0;
        st_.s = std::signbit(r) && r != 0;
        st_.c = !std::isfinite(r);
    }
    bool ExecFloat(const Op& op, std::uint8_t* regs);
    void ExecConvert(const Op& op);
    // Shift data, tables and blocks, MAX and MIN, signed and long arithmetic; 0 or a fault sub-code.
    std::uint8_t ExecTable(const Op& op, std::uint8_t* regs);
    void ExecMaxMin(const Op& op);
    // Strings and the block comparison (SimStrings.cpp); 0 or a fault sub-code.
    std::uint8_t ExecString(const Op& op, std::uint8_t* regs);
    void ExecSigned(const Op& op, std::uint8_t* regs);
    void SetZs(std::uint64_t r, int width) { st_.SetZs(r, width); }

    Result Run(std::int32_t i, std::uint8_t* regs, std::uint64_t& budget, SimRunFault& fault, bool resumed);
    // The loop twice over: without the debug hook not a single test of it is left in the fast one.
    template <bool Debug>
    Result Loop(std::int32_t i, std::uint8_t* regs, std::uint64_t& budget, SimRunFault& fault, bool resumed);
    SimTraceStep TraceOf(const Op& op, const std::uint8_t* regs) const;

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

    AccStack st_;
    // The eight accumulators A to H; st_ holds the one in use, the others are kept here.
    void SelectBank(int bank, bool copy);
    std::uint64_t BankTop(int bank) const;
    std::array<std::array<std::uint64_t, 8>, 8> banks_{};
    std::array<int, 8> bankTop_{};
    int bank_ = 0;
    std::array<std::int32_t, 16> calls_{};
    int callDepth_ = 0;
    std::uint64_t nowMs_ = 0;
    std::uint64_t executed_ = 0;
    SimDebugHook* hook_ = nullptr;
    bool debug_ = false;
    bool plainLoop_ = true;
    std::int32_t held_ = -1;
};

} // namespace platform::commservers
