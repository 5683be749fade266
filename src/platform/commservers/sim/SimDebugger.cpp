/*
 * Matches each instruction of the simulated program against the debug requests, holds the program
 * where one asks for it and writes what was recorded into the break buffers. Sync runs before a
 * cycle and calls Load when the controller's debug generation has moved on. Around each
 * instruction Before decides on holds and starts traces, and After appends what the instruction
 * did to those running; EndOfCycle closes what is left. A hold that must wait for the current
 * instruction travels through stepPending_, which the next Before turns into a stop. Running
 * traces refer to entries of cfg_ and relay_, so Load drops them when it refills those.
 */
#include "SimDebugger.h"

#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::commservers {

namespace {

constexpr std::uint8_t kConstantArea = 111;
// The 11 bytes equal the larger header that Before subtracts from an explicit buffer length, 5
// plus 6.
constexpr std::size_t kDefaultTraceBytes = simaddr::RelayBreakBufSize - 11;
// Pairs of entries of the older trace buffer (debug control word 2, bits 2-7): the full buffer is
// what a trap asks for.
constexpr unsigned kFullTracePairs = 56;

// A code position: 16-bit while the address fits, else the 32-bit code-address form.
void PutCodePosition(std::vector<std::uint8_t>& out, std::uint32_t pc) {
    // Position 0x1234 becomes 08 34 12, and 0x12345 becomes 68 45 23 01 00.
    if (pc <= 0xFFFF) {
        out.push_back(0x08);
        KvAppendLE(out, 2, pc);
    } else {
        out.push_back(0x68);
        KvAppendLE(out, 4, pc);
    }
}

// Must agree with PutCodePosition byte for byte, because Record uses it to decide whether a record
// fits before writing anything.
std::size_t CodePositionSize(std::uint32_t pc) {
    return pc <= 0xFFFF ? 3 : 5;
}

// A value record: the operand (value 1) and the accumulator (value 2), widths in the type byte.
std::vector<std::uint8_t> ValueRecord(const SimTraceStep& s) {
    // Bits 6-7 and bit 1 describe the operand, bits 4-5 and bit 0 the accumulator. A 2-byte
    // operand with a 4-byte accumulator gives 0x80 | 0x30 = 0xB0, followed by 2 and then 4 value
    // bytes.
    std::uint8_t type = 0;
    switch (s.operandBytes) {
    // Width 0 stands for a single bit: its value sits in the type byte itself and no value bytes
    // follow.
    case 0:
        type = static_cast<std::uint8_t>((s.operand & 1) << 1);
        break;
    case 1:
        type = 0x40;
        break;
    case 2:
        type = 0x80;
        break;
    case 4:
        type = 0xC0;
        break;
    case 8:
        type = 0xC2;
        break;
    default:
        type = 0x42;
        break; // no operand: no bytes, value 0
    }
    switch (s.accBytes) {
    case 0:
        type = static_cast<std::uint8_t>(type | (s.acc & 1));
        break;
    case 1:
        type |= 0x10;
        break;
    case 2:
        type |= 0x20;
        break;
    case 4:
        type |= 0x30;
        break;
    default:
        type |= 0x31;
        break;
    }
    std::vector<std::uint8_t> r{type};
    if (s.operandBytes >= 1 && s.operandBytes <= 8)
        KvAppendLE(r, s.operandBytes, s.operand);
    // The accumulator is cut to its low 8 bytes when it is wider, and a bit accumulator adds
    // nothing here.
    if (s.accBytes >= 1)
        KvAppendLE(r, s.accBytes > 8 ? 8 : s.accBytes, s.acc);
    return r;
}

// A condition operand read with its type code: bits, integers of 1 to 8 bytes, REAL and LREAL.
struct Operand {
    // An operand that could not be read keeps ok false, and Condition then treats the request as
    // not met.
    bool ok = false, real = false, isSigned = false;
    std::int64_t i = 0;
    double r = 0;
};

// Codes 0 to 7 name a bit within one byte, hence the single byte to read. An unlisted code gives
// 0, which Condition takes as unreadable for a value in memory.
int TypeBytes(std::uint8_t type) {
    if (type <= 9)
        return 1;
    switch (type) {
    case 10:
    case 11:
        return 2;
    case 12:
    case 13:
    case 28:
        return 4;
    case 14:
    case 15:
    case 30:
        return 8;
    default:
        return 0;
    }
}

Operand FromBits(std::uint8_t type, std::uint64_t raw) {
    Operand o;
    o.ok = true;
    // The type code is the bit number: type 5 with raw 0x20 gives 1. This applies to constants as
    // well as to values read from memory.
    if (type <= 7) {
        o.i = static_cast<std::int64_t>((raw >> type) & 1);
        return o;
    }
    const int bytes = TypeBytes(type);
    if (type == 28 || type == 30) {
        o.real = true;
        o.r = type == 28 ? double{std::bit_cast<float>(static_cast<std::uint32_t>(raw))}
                         : std::bit_cast<double>(raw);
        return o;
    }
    o.isSigned = type == 9 || type == 11 || type == 13 || type == 15;
    // Shifting up and back down extends the sign: for type 11, raw 0xFFFE is shifted by 48 and
    // becomes -2, while type 10 keeps 65534. An 8-byte value has shift 0 and skips the mask, since
    // shifting 1 by 64 is undefined.
    const int shift = 64 - 8 * bytes;
    o.i = o.isSigned ? static_cast<std::int64_t>(raw << shift) >> shift
                     : static_cast<std::int64_t>(shift ? raw & ((1ull << (8 * bytes)) - 1) : raw);
    return o;
}

// Codes 1 to 6 are equal, not equal, less, greater, less or equal, greater or equal in the first
// table. Another code never holds.
bool Relation(int code, const Operand& a, const Operand& b, bool second) {
    // The second table orders < and > the other way round.
    if (second && code >= 3 && code <= 6)
        code = code == 3 ? 4 : code == 4 ? 3 : code == 5 ? 6 : 5;
    // One floating-point side is enough to compare both as double, so integers beyond 2^53 may be
    // rounded first.
    if (a.real || b.real) {
        const double x = a.real ? a.r : static_cast<double>(a.i), y = b.real ? b.r : static_cast<double>(b.i);
        switch (code) {
        case 1:
            return x == y;
        case 2:
            return x != y;
        case 3:
            return x < y;
        case 4:
            return x > y;
        case 5:
            return x <= y;
        case 6:
            return x >= y;
        default:
            return false;
        }
    }
    // One signed side makes the ordering signed: a signed byte of -1 is below an unsigned 255.
    // With two unsigned sides the unsigned comparison keeps 8-byte values with the top bit set
    // large instead of negative.
    const bool s = a.isSigned || b.isSigned;
    const auto ux = static_cast<std::uint64_t>(a.i), uy = static_cast<std::uint64_t>(b.i);
    switch (code) {
    case 1:
        return a.i == b.i;
    case 2:
        return a.i != b.i;
    case 3:
        return s ? a.i < b.i : ux < uy;
    case 4:
        return s ? a.i > b.i : ux > uy;
    case 5:
        return s ? a.i <= b.i : ux <= uy;
    case 6:
        return s ? a.i >= b.i : ux >= uy;
    default:
        return false;
    }
}

// Operators 16-23 combine the variable with value 1; false when the result is undefined.
bool Combine(int code, const Operand& a, const Operand& b, Operand& out) {
    out = a;
    out.ok = true;
    // Only codes 16 to 19 are computed in floating point. Remainder and the bit operators cut a
    // real operand to an integer first, so 7.9 with operator 20 and value 4 gives 7 % 4 = 3.
    const bool real = (a.real || b.real) && code <= 19;
    if (real) {
        const double x = a.real ? a.r : static_cast<double>(a.i), y = b.real ? b.r : static_cast<double>(b.i);
        out.real = true;
        switch (code) {
        case 16:
            out.r = x + y;
            return true;
        case 17:
            out.r = x - y;
            return true;
        case 18:
            out.r = x * y;
            return true;
        case 19:
            if (y == 0)
                return false;
            out.r = x / y;
            return true;
        default:
            return false;
        }
    }
    // Sums, differences and products are formed unsigned so that overflow wraps around; signed
    // overflow would be undefined in C++.
    const auto x = static_cast<std::uint64_t>(a.real ? static_cast<std::int64_t>(a.r) : a.i);
    const auto y = static_cast<std::uint64_t>(b.real ? static_cast<std::int64_t>(b.r) : b.i);
    // The result started as a copy of the variable, so a real flag taken from it must be cleared,
    // or Condition would test r instead of i.
    out.real = false;
    out.isSigned = a.isSigned || b.isSigned;
    switch (code) {
    case 16:
        out.i = static_cast<std::int64_t>(x + y);
        return true;
    case 17:
        out.i = static_cast<std::int64_t>(x - y);
        return true;
    case 18:
        out.i = static_cast<std::int64_t>(x * y);
        return true;
    case 19:
    case 20:
        // A zero divisor has no result, and the smallest 64-bit value divided by -1 overflows;
        // signed division by -1 is refused for every dividend.
        if (y == 0 || (out.isSigned && static_cast<std::int64_t>(y) == -1))
            return false;
        if (out.isSigned)
            out.i = code == 19 ? static_cast<std::int64_t>(x) / static_cast<std::int64_t>(y)
                               : static_cast<std::int64_t>(x) % static_cast<std::int64_t>(y);
        else
            out.i = static_cast<std::int64_t>(code == 19 ? x / y : x % y);
        return true;
    case 21:
        out.i = static_cast<std::int64_t>(x & y);
        return true;
    case 22:
        out.i = static_cast<std::int64_t>(x | y);
        return true;
    case 23:
        out.i = static_cast<std::int64_t>(x ^ y);
        return true;
    default:
        return false;
    }
}

} // namespace

SimDebugger::SimDebugger(SimController& controller) : controller_(controller) {}

void SimDebugger::Restart() {
    // Differs from the controller's generation in normal running, so the next Sync goes through
    // Load.
    generation_ = 0xFFFFFFFF;
    passes_.fill(0);
    // With no remembered value, the first evaluation of an on-change condition only stores the
    // value and does not fire.
    for (auto& v : lastValue_)
        v.clear();
    traces_.clear();
    pointerTrace_.active = false;
    stepPending_ = false;
}

void SimDebugger::Load() {
    active_ = 0;
    for (int i = 0; i < 25; ++i) {
        cfg_[i] = controller_.SlotConfig(i);
        // Requests of every slot, the step pointer of slot 0 included, come with the code base added.
        at_[i] = cfg_[i].CodeAddress;
        // A slot counts only when it is both laid and enabled. One that stays active keeps its
        // pass count across a reload, so changing another slot does not restart it.
        if (((controller_.LaidSlotMask() >> i) & 1u) && (cfg_[i].Flags & tbrkcfg::ENABLED))
            active_ |= 1u << i;
        else
            passes_[i] = 0;
    }
    // The step pointer works once: Before disarms it when it is met, and only a new Load arms it
    // again.
    slot0Armed_ = active_ & 1u;
    const std::uint16_t control = controller_.DebugControlWord(2);
    // Low bits 00 ask for a trap or a trace and need command-word bit 2; another value asks for a
    // step and needs bit 1.
    const bool stop = (control & 0x0003) == 0;
    pointerArmed_ = (control & 0x0100) && (controller_.CommandWord() & (stop ? 0x04 : 0x02));

    relay_.clear();
    const std::vector<std::uint8_t>& table = controller_.RelayBreakTable();
    const int count = table.empty() ? 0 : table[0];
    // Seven header bytes are followed by 6 bytes per record, so two records need 19 bytes. A
    // shorter table is ignored as a whole, which keeps the reads below in bounds.
    if (table.size() >= 7u + 6u * static_cast<std::size_t>(count)) {
        const std::uint16_t traceMask = KvLoadBE16(table.data() + 3);
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* r = table.data() + 7 + 6 * i;
            RelayRecord rec;
            rec.trace = (traceMask >> i) & 1u;
            // A length of 25 leaves 16 bytes for records unless the buffer size caps it lower; 9
            // or less leaves none.
            const std::uint32_t length = KvLoadBE16(r);
            // The record's space holds its 4-byte block header, the buffer's header and end marker.
            rec.limit = length > 9 ? std::min<std::size_t>(length - 9, simaddr::RelayBreakBufSize - 5) : 0;
            rec.endAt = KvLoadBE16(r + 2);
            rec.at = KvLoadBE16(r + 4);
            relay_.push_back(rec);
        }
    }
    dataTrap_ = false;
    if (active_ & (1u << 24))
        for (const tbrkcfg::Range& range : cfg_[24].Ranges)
            dataTrap_ |= range.Length != 0;
    // Has to come after dataTrap_ and cfg_ are set, because SnapshotData takes its ranges from
    // them and stores nothing while the trap is off.
    SnapshotData();
    // Running traces are dropped without raising a break: their pou pointers and relay indexes
    // refer to entries just replaced.
    traces_.clear();
    pointerTrace_.active = false;
    stepPending_ = false;
    stepOlder_ = false;
}

bool SimDebugger::Sync(SimInterpreter& in) {
    bool released = false;
    if (controller_.DebugGeneration() != generation_) {
        generation_ = controller_.DebugGeneration();
        Load();
        released = in.IsHeld();
    } else if (dataTrap_) {
        SnapshotData(); // writes between cycles are not the program's
    }
    in.EnableDebug(active_ || pointerArmed_ || !relay_.empty() || stepPending_ || !traces_.empty() ||
                   pointerTrace_.active);
    return released;
}

// A slot whose break is still pending is not met again until the controller clears that bit.
bool SimDebugger::SlotActive(int slot) const {
    if (!((active_ >> slot) & 1u) || ((controller_.PendingSlotBreaks() >> slot) & 1u))
        return false;
    // Command-word bit 2 arms the breakpoint slots only.
    return !(slot >= 1 && slot <= 6) || (controller_.CommandWord() & 0x04);
}

bool SimDebugger::ContextMatches(const SimInterpreter& in, const tbrkcfg& cfg) const {
    if (!(cfg.Flags & tbrkcfg::USE_CONTEXT))
        return true;
    // The call depth must match exactly, not just the outer calls: a context of two return
    // addresses does not match inside a third nested call.
    const int depth = std::min<int>(cfg.ContextDepth, tbrkcfg::CONTEXT_MAX);
    if (in.CallDepth() != depth)
        return false;
    for (int k = 0; k < depth; ++k)
        if (in.ReturnAddress(k) != cfg.Context[k])
            return false;
    return true;
}

bool SimDebugger::Condition(int slot) {
    // Evaluating changes state, the pass count and the remembered value, so callers make their
    // other checks first and call this last, once per pass.
    const tbrkcfg& c = cfg_[static_cast<std::size_t>(slot)];
    auto read = [&](std::uint8_t type, std::uint8_t area, std::uint32_t low, std::uint32_t high) {
        if (area == kConstantArea)
            return FromBits(type, std::uint64_t{high} << 32 | low);
        const int bytes = TypeBytes(type);
        std::uint8_t raw[8] = {};
        // Areas from 128 upwards use only the low 16 bits of the address.
        const std::uint32_t address = area >= 128 ? (low & 0xFFFF) : low;
        if (bytes == 0 ||
            !controller_.ReadConditionOperand(area, address, static_cast<std::uint32_t>(bytes), raw))
            return Operand{};
        return FromBits(type, KvLoadLE(raw, bytes));
    };
    bool holds = true;
    if (c.Operator == 24) {
        const int bytes = TypeBytes(c.VarType);
        std::vector<std::uint8_t> now(static_cast<std::size_t>(bytes));
        const std::uint32_t address = c.VarArea >= 128 ? (c.VarAddress & 0xFFFF) : c.VarAddress;
        if (!bytes || !controller_.ReadConditionOperand(c.VarArea, address, static_cast<std::uint32_t>(bytes),
                                                        now.data()))
            return false;
        // Reducing the byte to the watched bit keeps changes of its neighbours from counting as a
        // change.
        if (c.VarType <= 7)
            now[0] = static_cast<std::uint8_t>((now[0] >> c.VarType) & 1);
        std::vector<std::uint8_t>& last = lastValue_[static_cast<std::size_t>(slot)];
        // The new value is stored whether or not it differs, so one change is reported once.
        holds = !last.empty() && last != now;
        last = now;
    } else if (c.Operator != 0) {
        const Operand var = read(c.VarType, c.VarArea, c.VarAddress, 0);
        const Operand v1 = read(c.Values[0].Type, c.Values[0].Area, c.Values[0].Low, c.Values[0].High);
        const Operand v2 = read(c.Values[1].Type, c.Values[1].Area, c.Values[1].Low, c.Values[1].High);
        // The low 7 bits of Join hold the second relation and bit 7 selects OR over AND. Operator
        // 4 with value 10 and Join 0x04 with value 20 means above 10 and, by the swapped table,
        // below 20: 15 holds, 20 does not.
        const int second = c.Join & 0x7F;
        if (!var.ok || !v1.ok || (second && !v2.ok))
            return false;
        if (c.Operator >= 1 && c.Operator <= 6) {
            holds = Relation(c.Operator, var, v1, false);
            if (second) {
                const bool h2 = Relation(second, var, v2, true);
                holds = (c.Join & 0x80) ? holds || h2 : holds && h2;
            }
        } else if (c.Operator >= 16 && c.Operator <= 23) {
            Operand r;
            if (!Combine(c.Operator, var, v1, r))
                return false;
            // Without a second relation a nonzero result is enough: operator 21 with value 4 holds
            // while bit 2 of the variable is set.
            holds = second ? Relation(second, r, v2, true) : (r.real ? r.r != 0 : r.i != 0);
        } else {
            return false;
        }
    }
    if (!holds)
        return false;
    // The pass count counts the passes on which the condition held.
    std::uint32_t& passes = passes_[static_cast<std::size_t>(slot)];
    // With a pass count of 3 the third and sixth matching passes fire; 0 acts like 1. Passes on
    // which the condition fails leave the count as it is.
    if (++passes < std::max<std::uint32_t>(c.PassCount, 1))
        return false;
    passes = 0;
    return true;
}

std::vector<std::uint8_t> SimDebugger::CallStackBlock(const SimInterpreter& in) const {
    std::vector<std::uint8_t> b;
    const int depth = in.CallDepth();
    // No open call means no block at all, not a block of length 0. Two open calls give 3 header
    // bytes plus 8 bytes of addresses.
    if (depth == 0)
        return b;
    b.push_back(0x48); // block of kind 0x40: the call stack, the outermost call's return address first
    KvAppendLE(b, 2, static_cast<std::uint64_t>(4 * depth));
    for (int k = 0; k < depth; ++k)
        KvAppendLE(b, 4, in.ReturnAddress(k));
    return b;
}

std::vector<std::uint8_t> SimDebugger::StackValues(const SimInterpreter& in) const {
    const char letter = controller_.Letter();
    // These values are written big-endian, unlike the little-endian trace records.
    const int width = letter == 'C' || letter == 'G' ? 4 : 2;
    const int count = controller_.EightStackValues() ? 8 : 1;
    std::vector<std::uint8_t> v;
    for (int k = 0; k < count; ++k)
        KvAppendBE(v, width, in.Acc(k));
    return v;
}

void SimDebugger::AppendDataBlocks(std::vector<std::uint8_t>& out, const tbrkcfg& cfg, unsigned mask) const {
    // A unit's ranges are offsets in its instance; without frames every body works at R0.
    const std::uint32_t base = controller_.RegisterAreas().r;
    const std::uint8_t* regs = controller_.RegisterSpace() + base;
    for (unsigned k = 0; k < 3; ++k) {
        const tbrkcfg::Range& r = cfg.Ranges[k];
        // A range that would run past the register space is left out whole, not shortened.
        if (!((mask >> k) & 1u) || r.Length == 0 || base + r.Start + r.Length > kRegisterSpaceSize)
            continue;
        out.push_back(static_cast<std::uint8_t>(0x18 + 0x10 * k));
        KvAppendLE(out, 2, r.Length);
        out.insert(out.end(), regs + r.Start, regs + r.Start + r.Length);
    }
}

// Must skip the same ranges as AppendDataBlocks, since StartTrace reserves room by this sum. A
// range of 10 bytes counts as 13 with its kind byte and length.
std::size_t SimDebugger::DataBlocksSize(const tbrkcfg& cfg, unsigned mask) const {
    const std::uint32_t base = controller_.RegisterAreas().r;
    std::size_t n = 0;
    for (unsigned k = 0; k < 3; ++k)
        if (((mask >> k) & 1u) && cfg.Ranges[k].Length &&
            base + cfg.Ranges[k].Start + cfg.Ranges[k].Length <= kRegisterSpaceSize)
            n += 3 + cfg.Ranges[k].Length;
    return n;
}

// Only fills the context buffer and uses up a pending step; the program stops because Before then
// returns true.
void SimDebugger::Hold(const SimInterpreter& in, std::uint32_t at) {
    controller_.FillContextBreak(static_cast<std::uint16_t>(at), StackValues(in));
    stepPending_ = false;
}

void SimDebugger::StartTrace(const SimInterpreter& in, Owner owner, int index, std::uint32_t pc,
                             std::size_t limit, std::uint32_t maxValues, bool holdAtEnd, const tbrkcfg* cfg) {
    Trace t;
    t.active = true;
    t.owner = owner;
    t.index = index;
    t.limit = limit;
    t.maxValues = maxValues;
    // Record compares later depths with this one to skip called subroutines, and After to see the
    // unit return.
    t.depth = in.CallDepth();
    t.holdAtEnd = holdAtEnd;
    t.expectPc = 0xFFFFFFFF; // the first record is preceded by its code position
    if (cfg) {
        t.subroutines = (cfg->Flags & tbrkcfg::TRACE_SUBROUTINES) != 0;
        t.untilReturn = (cfg->Flags & tbrkcfg::UNTIL_RETURN) != 0;
        if (owner == Owner::Slot && index <= 7) {
            t.records = CallStackBlock(in);
            // A call stack that does not fit is dropped whole, and the trace starts without it.
            if (t.records.size() > limit)
                t.records.clear();
        }
        // A POU trace opens with the inputs and locals at entry and closes with the locals and
        // outputs at exit.
        if (cfg->Flags & tbrkcfg::DATA_RANGES) {
            const std::size_t open = DataBlocksSize(*cfg, 0b011), close = DataBlocksSize(*cfg, 0b110);
            // Opening and closing data are taken together or not at all. Ranges of 10, 20 and 5
            // bytes need 13 + 23 to open and 23 + 8 to close, 67 bytes beside the call stack; the
            // 31 closing bytes stay reserved.
            if (t.records.size() + open + close <= limit) {
                AppendDataBlocks(t.records, *cfg, 0b011);
                t.pou = cfg;
                t.reserve = close;
            }
        }
    } else if (owner == Owner::Relay) {
        const std::uint32_t end = relay_[static_cast<std::size_t>(index)].endAt;
        // An end of 0xFFFF means none and is widened to a value outside the 16-bit range of relay
        // addresses.
        t.endAt = end == 0xFFFF ? 0xFFFFFFFF : end;
    }
    t.lastPc = pc;
    t.bank = static_cast<std::uint8_t>(in.Bank());
    traces_.push_back(std::move(t));
}

void SimDebugger::Complete(const SimInterpreter&, Trace& t, std::uint32_t at) {
    if (!t.active)
        return;
    // Cleared first so that a trace raises its break once, even if Complete is called for it
    // again.
    t.active = false;
    // Read at this moment, so these are the values at exit; the reserve kept by Record guarantees
    // their room.
    if (t.pou)
        AppendDataBlocks(t.records, *t.pou, 0b110);
    if (t.owner == Owner::Relay) {
        controller_.RaiseRelayBreak(t.index, t.records);
        return;
    }
    // The hold is requested only if the controller accepted the break, and takes effect at the
    // next Before.
    if (controller_.RaiseSlotBreak(t.index, t.records, t.holdAtEnd ? 1 : 0, at, t.bank) && t.holdAtEnd)
        stepPending_ = true;
}

bool SimDebugger::Before(const SimInterpreter& in, std::uint32_t pc, bool resumed) {
    // A hold left by the previous instruction comes before everything else, so nothing at this
    // address is evaluated yet.
    if (stepPending_) {
        Hold(in, pc);
        if (stepOlder_) {
            const std::uint16_t entries[] = {static_cast<std::uint16_t>(stepFrom_)};
            const bool kinds[] = {false};
            controller_.WriteOlderTrace(entries, kinds);
            stepOlder_ = false;
        }
        return true;
    }
    // A trace with an end address closes before the instruction there runs, so that instruction is
    // not part of it.
    for (Trace& t : traces_)
        if (t.active && t.endAt == pc)
            Complete(in, t, pc);
    // Finished traces, including those After completed, must go before the slot and relay loops:
    // the tracing checks there look at owner and index, not at active.
    std::erase_if(traces_, [](const Trace& t) { return !t.active; });
    if (stepPending_) {
        Hold(in, pc);
        return true;
    }

    // The step pointer (slot 0): its instruction runs, the program is held before the next one.
    if (slot0Armed_ && pc == at_[0]) {
        slot0Armed_ = false;
        stepPending_ = true;
        stepOlder_ = false;
    }
    if (pointerArmed_ && pc == controller_.DebugControlWord(4)) {
        pointerArmed_ = false;
        const std::uint16_t control = controller_.DebugControlWord(2);
        // A control word of 0x0128 gives 10 pairs and a limit of 20 words. A count of 0, or of 56
        // and more, makes it a trap, so the limit stays at 110 or below and fits the arrays.
        const unsigned pairs = (control >> 2) & 0x3F;
        if ((control & 0x0003) == 0 && pairs > 0 && pairs < kFullTracePairs) {
            // A trace of the running program from the pointer, which goes on.
            pointerTrace_ = {};
            pointerTrace_.active = true;
            pointerTrace_.limit = 2 * pairs;
            pointerTrace_.expectPc = 0xFFFFFFFF; // the first word is where it starts
        } else if ((control & 0x0003) == 0) {
            if (!resumed) { // a trap: held before the instruction
                const std::uint16_t entries[] = {static_cast<std::uint16_t>(pc)};
                const bool kinds[] = {false};
                controller_.WriteOlderTrace(entries, kinds);
                Hold(in, pc);
                return true;
            }
        } else { // a step: the instruction runs, then the program is held
            stepPending_ = true;
            stepOlder_ = true;
            stepFrom_ = pc;
        }
    }
    // The instruction a held program goes on with meets no breakpoint again.
    if (resumed)
        return false;
    // Slot 24 is absent because it watches data and is tested in After.
    for (int s = 1; s <= 23; ++s) {
        if (pc != at_[s] || !SlotActive(s))
            continue;
        bool tracing = false;
        for (const Trace& t : traces_)
            tracing |= t.owner == Owner::Slot && t.index == s;
        const tbrkcfg& c = cfg_[static_cast<std::size_t>(s)];
        // Condition stands last so that a pass in the wrong context, or during the slot's own
        // trace, is not counted.
        if (tracing || !ContextMatches(in, c) || !Condition(s))
            continue;
        // Slots 1 to 7 have 6 more header bytes: a buffer length of 64 leaves 53 bytes in slot 3
        // and 59 in slot 9. A length no larger than the header leaves 0, and no record fits.
        const std::size_t header = 5 + (s <= 7 ? 6 : 0);
        const std::size_t limit =
            c.BufferLength ? (c.BufferLength > header ? c.BufferLength - header : 0) : kDefaultTraceBytes;
        if (c.Action == 2) {
            // A breakpoint in a POU: the call stack, the instance's data, then where it stopped.
            std::vector<std::uint8_t> records = CallStackBlock(in);
            if (c.Flags & tbrkcfg::DATA_RANGES)
                AppendDataBlocks(records, c, 0b111);
            PutCodePosition(records, pc);
            // Records too long for the buffer are dropped whole, and the break is still raised.
            if (records.size() > limit)
                records.clear();
            controller_.RaiseSlotBreak(s, records, 1, pc, static_cast<std::uint8_t>(in.Bank()));
            stepPending_ = false;
            // The lowest matching slot with this action wins: higher slots and the relay table are
            // not looked at for this instruction.
            Hold(in, pc);
            return true;
        }
        // Action 3 holds the program when the trace completes; the remaining actions let it run
        // on.
        StartTrace(in, Owner::Slot, s, pc, limit, c.RecordCount, c.Action == 3, &c);
    }
    for (std::size_t i = 0; i < relay_.size(); ++i) {
        const RelayRecord& r = relay_[i];
        if (pc != r.at)
            continue;
        if (r.trace) {
            bool tracing = false;
            for (const Trace& t : traces_)
                tracing |= t.owner == Owner::Relay && t.index == static_cast<int>(i);
            if (!tracing)
                StartTrace(in, Owner::Relay, static_cast<int>(i), pc, r.limit, 0, false, nullptr);
        } else {
            // A relay record without a trace reports its position on each pass and never holds the
            // program.
            std::vector<std::uint8_t> records;
            PutCodePosition(records, pc);
            controller_.RaiseRelayBreak(static_cast<int>(i), records);
        }
    }
    return false;
}

bool SimDebugger::Record(Trace& t, const SimTraceStep& step) {
    // Counts as success without touching expectPc, so the next recorded instruction is compared
    // with the last one recorded at the trace's own level.
    if (!t.subroutines && step.depth > t.depth)
        return true; // inside a called subroutine
    const std::vector<std::uint8_t> value = ValueRecord(step);
    // The full size is known before the first byte is written, so a record is never cut. A jump to
    // 0x0100 with 2-byte operand and accumulator needs 3 + 5 = 8 bytes.
    const std::size_t need = (step.pc != t.expectPc ? CodePositionSize(step.pc) : 0) + value.size();
    if (t.records.size() + need + t.reserve > t.limit)
        return false;
    if (step.pc != t.expectPc)
        PutCodePosition(t.records, step.pc);
    t.records.insert(t.records.end(), value.begin(), value.end());
    t.expectPc = step.nextPc;
    t.lastPc = step.pc;
    ++t.values;
    t.bank = step.bank;
    return true;
}

void SimDebugger::RecordPointerTrace(const SimTraceStep& step) {
    PointerTrace& t = pointerTrace_;
    const bool elsewhere = step.pc != t.expectPc;
    // A position and its value must not be split: with one word left, an instruction reached by a
    // jump ends the trace one word short.
    if (t.count + (elsewhere ? 2 : 1) > t.limit) {
        CompletePointerTrace();
        return;
    }
    if (elsewhere) {
        t.words[t.count] = static_cast<std::uint16_t>(step.pc);
        t.values[t.count++] = false;
    }
    t.words[t.count] = static_cast<std::uint16_t>(step.acc);
    t.values[t.count++] = true;
    t.expectPc = step.nextPc;
    // Completing as soon as the last word is used writes the buffer now instead of at the next
    // instruction.
    if (t.count == t.limit)
        CompletePointerTrace();
}

void SimDebugger::CompletePointerTrace() {
    if (!pointerTrace_.active)
        return;
    pointerTrace_.active = false;
    controller_.WriteOlderTrace(std::span(pointerTrace_.words.data(), pointerTrace_.count),
                                std::span(pointerTrace_.values.data(), pointerTrace_.count));
}

void SimDebugger::After(const SimInterpreter& in, const SimTraceStep& step) {
    if (pointerTrace_.active)
        RecordPointerTrace(step);
    for (Trace& t : traces_) {
        if (!t.active)
            continue;
        if (!Record(t, step))
            Complete(in, t, step.pc); // full: the instruction that did not fit is where it ends
        else if ((t.maxValues && t.values >= t.maxValues) || (t.untilReturn && in.CallDepth() < t.depth))
            Complete(in, t, step.nextPc);
    }
    // DataChanged comes first because it also refreshes the snapshot; a write made while the slot
    // is inactive is thus not blamed on a later instruction. Condition comes last because it
    // counts passes.
    if (dataTrap_ && DataChanged() && SlotActive(24) && Condition(24)) {
        const tbrkcfg& c = cfg_[24];
        std::vector<std::uint8_t> records;
        PutCodePosition(records, step.pc);
        const std::vector<std::uint8_t> value = ValueRecord(step);
        records.insert(records.end(), value.begin(), value.end());
        const bool hold = c.Action == 2 || c.Action == 3;
        if (controller_.RaiseSlotBreak(24, records, hold ? 1 : 0, step.pc,
                                       static_cast<std::uint8_t>(in.Bank())) &&
            hold)
            stepPending_ = true;
    }
}

void SimDebugger::EndOfCycle(const SimInterpreter& in) {
    CompletePointerTrace();
    // A trace that recorded nothing ends at its start address, any other at the address expected
    // next. A hold asked for here stays pending into the next cycle.
    for (Trace& t : traces_)
        Complete(in, t, t.expectPc == 0xFFFFFFFF ? t.lastPc : t.expectPc);
    traces_.clear();
}

void SimDebugger::SnapshotData() {
    dataSnapshot_.clear();
    if (!dataTrap_)
        return;
    const std::uint8_t* regs = controller_.RegisterSpace();
    // Starts are absolute in the register space here, not relative to R0, and a range running over
    // the end is shortened instead of skipped.
    for (const tbrkcfg::Range& r : cfg_[24].Ranges) {
        const std::uint32_t end =
            std::min<std::uint32_t>(std::uint32_t{r.Start} + r.Length, kRegisterSpaceSize);
        if (r.Start < end)
            dataSnapshot_.insert(dataSnapshot_.end(), regs + r.Start, regs + end);
    }
}

bool SimDebugger::DataChanged() {
    const std::uint8_t* regs = controller_.RegisterSpace();
    std::size_t at = 0;
    bool changed = false;
    for (const tbrkcfg::Range& r : cfg_[24].Ranges) {
        // The same clipping as in SnapshotData keeps the offset in step with the ranges packed
        // there.
        const std::uint32_t end =
            std::min<std::uint32_t>(std::uint32_t{r.Start} + r.Length, kRegisterSpaceSize);
        if (r.Start >= end)
            continue;
        const std::size_t n = end - r.Start;
        if (std::memcmp(dataSnapshot_.data() + at, regs + r.Start, n) != 0) {
            changed = true;
            // The loop goes on after a difference so that each range is refreshed; otherwise the
            // same write would be reported again at the next instruction.
            std::memcpy(dataSnapshot_.data() + at, regs + r.Start, n);
        }
        at += n;
    }
    return changed;
}

} // namespace platform::commservers
