// The debugger inside the simulated controller, met by the running program: the step pointer,
// breakpoints with conditions, pass counts and call paths, traces of the operands, the data trap, the
// relay breakpoint table and the program pointer of controllers without slots.
#include "platform/commservers/CommServerCodes.h"
#include "CommRequests.h"
#include "platform/commservers/sim/SimController.h"
#include "support/SimProgramImage.h"
#include "platform/commservers/sim/SimScanCycle.h"
#include "platform/commservers/tbrkcfg.h"

#include <gtest/gtest.h>

using namespace platform::commservers;

namespace {

constexpr std::uint32_t X = 0, Y = 128, R = 640;
constexpr std::uint32_t kCodeBase = 42; // program-map word 3 of the test images

struct Rig {
    Rig() : c(SimControllerConfig{}), cycle(c) {}
    std::vector<std::uint8_t> Ok(std::uint8_t service, const std::vector<std::uint8_t>& req = {},
                                 std::size_t cap = 243) {
        SimAnswer a = c.Answer(service, req, cap);
        EXPECT_EQ(a.code, 0) << "service " << int(service);
        EXPECT_EQ(a.rejection, 0) << "service " << int(service);
        return a.reply;
    }
    void Load(const SimProgramImage& p) { ASSERT_TRUE(c.Poke(simaddr::Program, p.Build())); }
    void Cw(std::uint16_t cw) {
        Ok(svc::SetCW, {static_cast<std::uint8_t>(cw >> 8), static_cast<std::uint8_t>(cw)});
    }
    void Lay(int slot, const tbrkcfg& cfg) {
        std::vector<std::uint8_t> r(1 + tbrkcfg::SIZE);
        r[0] = static_cast<std::uint8_t>(slot);
        cfg.Store(r.data() + 1, tbrkcfg::ByteOrder::Big);
        Ok(svc::SetBrk, r);
    }
    void Clear(std::uint32_t slots) {
        const std::uint32_t keep = ~slots;
        Ok(svc::ClrBrk, {static_cast<std::uint8_t>(keep), static_cast<std::uint8_t>(keep >> 8),
                         static_cast<std::uint8_t>(keep >> 16), static_cast<std::uint8_t>(keep >> 24)});
    }
    std::uint16_t Word(std::uint32_t flat) const {
        SimController& m = const_cast<SimController&>(c);
        return static_cast<std::uint16_t>(m.RegisterSpace()[flat] | m.RegisterSpace()[flat + 1] << 8);
    }
    // The context break buffer's first bytes: word 0, word 1, A0.
    std::vector<std::uint8_t> BreakBuf() { return Ok(svc::ReadD, AddrReq(6, simaddr::BreakBuf)); }
    std::vector<std::uint8_t> Stream(std::uint8_t service) {
        return ReadParts([&](std::uint8_t p) { return Ok(service, {p}); });
    }
    SimController c;
    SimScanCycle cycle;
};

tbrkcfg Request(std::uint32_t imageAddress, WORD action,
                WORD flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID) {
    tbrkcfg cfg;
    cfg.Flags = flags;
    cfg.Action = action;
    cfg.CodeAddress = imageAddress;
    return cfg;
}

// The step pointer (slot 0) carries the absolute address, as every slot does.
tbrkcfg StepRequest(std::uint32_t imageAddress, WORD flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID) {
    return Request(imageAddress, 0, flags);
}

std::string Be16Hex(std::uint32_t v) {
    return ToHex({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
std::string LeHex(std::uint32_t v) {
    return ToHex({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

// A counter: R += 1 each cycle, its value written to Y as well.
struct Counter {
    SimProgramImage p{4, 'D'};
    std::uint32_t ld = 0, add = 0, wr = 0, wrY = 0, end = 0;
    Counter() {
        p.Process(0);
        ld = p.CodeSize();
        p.I("LD", FORM_WORD, R);
        add = p.CodeSize();
        p.I("ADD", FORM_NUMBER, 1);
        wr = p.CodeSize();
        p.I("WR", FORM_WORD, R);
        wrY = p.CodeSize();
        p.I("WR", FORM_WORD, Y);
        end = p.CodeSize();
        p.End();
    }
};

} // namespace

// Slot 0 is the step pointer: the instruction there runs and the program is held before the next one,
// which the context break buffer reports; laying it at the new position steps on.
TEST(SimDebugger, StepPointerRunsOneInstructionAndHolds) {
    Rig g;
    Counter k;
    g.Load(k.p);
    g.Lay(0, StepRequest(k.add));
    g.Cw(0x0080);
    EXPECT_TRUE(g.cycle.Step(10));
    ASSERT_TRUE(g.cycle.Held());
    // Held before WR: A0 holds R + 1, the register not yet written.
    EXPECT_EQ(ToHex(g.BreakBuf()), "00 08 " + Be16Hex(k.wr) + " 00 01");
    EXPECT_EQ(g.Word(R), 0);
    // Nothing changes while held.
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_EQ(g.Word(R), 0);
    EXPECT_EQ(g.cycle.Cycles(), 0u);
    // The next step: laid at the held position, it runs WR and holds before the next WR.
    g.Lay(0, StepRequest(k.wr));
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_EQ(ToHex(g.BreakBuf()), "00 08 " + Be16Hex(k.wrY) + " 00 01");
    EXPECT_EQ(g.Word(R), 1);
    EXPECT_EQ(g.Word(Y), 0);
    // Cleared, the program goes on: the held cycle ends, and the next runs in full.
    g.Clear(1);
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_FALSE(g.cycle.Held());
    EXPECT_EQ(g.Word(Y), 1);
    EXPECT_EQ(g.cycle.Cycles(), 1u);
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_EQ(g.Word(R), 2);
}

// A step at the end of a process is held at the first instruction of the next cycle.
TEST(SimDebugger, StepAtTheEndHoldsInTheNextCycle) {
    Rig g;
    Counter k;
    g.Load(k.p);
    g.Lay(0, StepRequest(k.end));
    g.Cw(0x0080);
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_FALSE(g.cycle.Held());
    EXPECT_TRUE(g.cycle.Step(10));
    ASSERT_TRUE(g.cycle.Held());
    EXPECT_EQ(Be16(g.BreakBuf(), 2), kCodeBase) << "process 0's first instruction";
}

// A breakpoint (action 2) holds the program before its instruction; its trace-stream buffer carries the
// code position, the header says held and where. Slots 1-6 need command-word bit 2.
TEST(SimDebugger, BreakpointHoldsAndReportsInTheTraceStream) {
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed" : "not armed");
        Rig g;
        Counter k;
        g.Load(k.p);
        g.Lay(1, Request(k.wr, 2));
        g.Cw(armed ? 0x0084 : 0x0080);
        EXPECT_TRUE(g.cycle.Step(10));
        EXPECT_EQ(g.cycle.Held(), armed);
        if (!armed) {
            EXPECT_EQ(g.Word(R), 1);
            continue;
        }
        EXPECT_EQ(g.Word(R), 0);
        EXPECT_EQ(ToHex(g.BreakBuf()), "00 08 " + Be16Hex(k.wr) + " 00 01");
        EXPECT_EQ(ToHex(g.Stream(svc::ReadTrc)),
                  "00 01 00 00 " + Be16Hex(k.wr) + " 09 00 00 03 08 " + LeHex(k.wr) + " FF");
        // RUN from the environment writes the command word: the program goes on and the held
        // instruction does not break again at once.
        g.Cw(0x0084);
        EXPECT_TRUE(g.cycle.Step(10));
        EXPECT_EQ(g.Word(R), 1);
        EXPECT_EQ(g.cycle.Cycles(), 1u);
        // The next cycle meets it again (the request stays laid, its break was read).
        EXPECT_TRUE(g.cycle.Step(10));
        EXPECT_TRUE(g.cycle.Held());
    }
}

// Conditions and the pass count decide on which pass the breakpoint holds.
TEST(SimDebugger, ConditionsAndPassCount) {
    struct Case {
        const char* name;
        BYTE op, join;
        BYTE v1Type;
        DWORD v1, v2;
        WORD passes;
        int heldAtCycle; // the R value seen when held (-1: never within 8 cycles)
    };
    const Case cases[] = {
        {"R = 3", 1, 0, 12, 3, 0, 0, 3},
        {"R <> 0", 2, 0, 12, 0, 0, 0, 1},
        {"R > 4", 4, 0, 12, 4, 0, 0, 5},
        {"R >= 2 AND R < 1 never", 6, 4, 12, 2, 1, 0, -1},
        {"R < 1 OR R > 5 (second: 3 is >)", 3, 0x80 | 3, 12, 1, 5, 2, 6},
        {"R + 2 = 6", 16, 1, 12, 2, 6, 0, 4},
        {"R AND 4 (not zero)", 21, 0, 12, 4, 0, 0, 4},
        {"R / 0 never", 19, 1, 12, 0, 0, 0, -1},
        {"R changes, third pass", 24, 0, 12, 0, 0, 3, 3},
        {"every pass, the third", 0, 0, 12, 0, 0, 3, 2},
        {"R = REAL 3.0", 1, 0, 28, 0x40400000u, 0, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig g;
        Counter prog;
        g.Load(prog.p);
        tbrkcfg cfg = Request(prog.ld, 2);
        cfg.Flags |= tbrkcfg::CONDITION;
        cfg.Operator = k.op;
        cfg.Join = k.join;
        cfg.VarType = 10; // WORD
        cfg.VarArea = 3;  // R
        cfg.VarAddress = 0;
        cfg.Values[0] = {k.v1Type, 111, k.v1, 0};
        cfg.Values[1] = {12, 111, k.v2, 0};
        cfg.PassCount = k.passes;
        g.Lay(1, cfg);
        g.Cw(0x0084);
        int held = -1;
        for (int i = 0; i < 8 && held < 0; ++i) {
            g.cycle.Step(10);
            if (g.cycle.Held())
                held = g.Word(R);
        }
        EXPECT_EQ(held, k.heldAtCycle);
    }
}

// A trace (action 1) records each instruction's operand and accumulator, code positions where the
// program goes elsewhere, and lets the program run on; a relay slot's buffer is in the relay stream.
TEST(SimDebugger, TraceRecordsOperandsAndJumps) {
    Rig g;
    SimProgramImage p(4, 'D');
    p.Process(0);
    const std::uint32_t ld = p.CodeSize();
    p.I("LD", FORM_WORD, R);
    const std::uint32_t jmp = p.CodeSize();
    p.I("JMP", FORM_BYTE, 1);
    p.I("LD", FORM_BIT, X, 0); // jumped over
    const std::uint32_t label = p.CodeSize();
    p.Label(1);
    const std::uint32_t wr = p.CodeSize();
    p.I("WR", FORM_BIT, Y, 3);
    p.End();
    g.Load(p);
    g.Cw(0x0080);
    EXPECT_TRUE(g.cycle.Step(10)); // the start clears R
    ASSERT_TRUE(g.c.Poke(simaddr::NotepadBase + R, std::vector<std::uint8_t>{0x05, 0x01}));
    g.Lay(8, Request(ld, 1));
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_FALSE(g.cycle.Held());
    // LD R: word operand 0x0105, word accumulator (type 0xA0); JMP: its label number (0xA0); a code
    // position to the label; L and WR (a bit operand and a bit accumulator: 0x03); E without operand.
    const std::string records = "08 " + LeHex(ld) + " A0 05 01 05 01" + " A0 01 00 05 01" + " 08 " +
                                LeHex(label) + " A0 01 00 05 01" + " 03" + " 62 05 01";
    const auto stream = g.Stream(svc::GetBBuf);
    ASSERT_GE(stream.size(), 5u);
    EXPECT_EQ(stream[0], 0x08);
    const std::size_t n = Be16(stream, 2);
    EXPECT_EQ(ToHex(std::vector<std::uint8_t>(stream.begin() + 4, stream.begin() + 4 + static_cast<long>(n))),
              records);
    EXPECT_EQ(stream.back(), 0xFF);
    (void)jmp;
    (void)wr;
}

// Without flag 0x0100 a called subroutine is not recorded; with it, it is, and a return position
// follows. The record count ends a trace early.
TEST(SimDebugger, TraceOfCallsAndRecordCount) {
    auto program = [](std::uint32_t& cal, std::uint32_t& sub, std::uint32_t& after) {
        SimProgramImage p(4, 'D');
        p.Process(0);
        cal = p.CodeSize();
        p.I("CAL", FORM_BYTE, 1);
        after = p.CodeSize();
        p.End();
        p.Label(1);
        sub = p.CodeSize();
        p.I("INR", FORM_WORD, R);
        p.I("RET", FORM_NONE);
        return p;
    };
    struct Case {
        const char* name;
        WORD flags;
        WORD count;
        WORD bufferLength;
        int positions; // code-position records
        int values;    // value records
    };
    const Case cases[] = {
        {"over the call", 0, 0, 0, 1, 2},                          // CAL, E
        {"into the call", tbrkcfg::TRACE_SUBROUTINES, 0, 0, 3, 5}, // CAL, L, INR, RET, E
        {"record count 1", 0, 1, 0, 1, 1},
        {"buffer full after CAL", 0, 0, 5 + 8, 1, 1}, // header 5, code position 3, CAL's record 5
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig g;
        std::uint32_t cal = 0, sub = 0, after = 0;
        g.Load(program(cal, sub, after));
        tbrkcfg cfg = Request(cal, 1);
        cfg.Flags |= k.flags;
        cfg.RecordCount = k.count;
        cfg.BufferLength = k.bufferLength;
        g.Lay(9, cfg);
        g.Cw(0x0080);
        EXPECT_TRUE(g.cycle.Step(10));
        const auto stream = g.Stream(svc::GetBBuf);
        // Slot 8 empty, then slot 9.
        ASSERT_GE(stream.size(), 10u);
        const std::size_t n = Be16(stream, 7);
        int positions = 0, values = 0;
        for (std::size_t i = 9; i < 9 + n;) {
            const std::uint8_t t = stream[i];
            if (t & 0x08) {
                ++positions;
                i += 3;
            } else {
                ++values;
                static constexpr int w1[] = {0, 1, 2, 4};
                const int a = (t & 0xC2) == 0xC2 ? 8 : (t & 0x02) ? 0 : w1[t >> 6];
                const int b = (t & 0x31) == 0x31 ? 8 : (t & 0x01) ? 0 : w1[(t >> 4) & 3];
                i += 1 + static_cast<std::size_t>(a + b);
            }
        }
        EXPECT_EQ(positions, k.positions);
        EXPECT_EQ(values, k.values);
        (void)sub;
        (void)after;
    }
}

// The call path: a breakpoint in a subroutine meets only the call whose return address it names; its
// buffer begins with the call-stack block.
TEST(SimDebugger, CallPathContextAndCallStackBlock) {
    SimProgramImage p(4, 'D');
    p.Process(0);
    p.I("CAL", FORM_BYTE, 1);
    const std::uint32_t ret1 = p.CodeSize();
    p.I("CAL", FORM_BYTE, 1);
    const std::uint32_t ret2 = p.CodeSize();
    p.End();
    p.Label(1);
    const std::uint32_t inr = p.CodeSize();
    p.I("INR", FORM_WORD, R);
    p.I("RET", FORM_NONE);
    Rig g;
    g.Load(p);
    tbrkcfg cfg = Request(inr, 2);
    cfg.Flags |= tbrkcfg::USE_CONTEXT;
    cfg.ContextDepth = 1;
    cfg.Context[0] = ret2;
    g.Lay(2, cfg);
    g.Cw(0x0084);
    EXPECT_TRUE(g.cycle.Step(10));
    ASSERT_TRUE(g.cycle.Held());
    EXPECT_EQ(g.Word(R), 1) << "the first call passed";
    const auto s = g.Stream(svc::ReadTrc);
    EXPECT_EQ(ToHex(s), "00 01 00 00 " + Be16Hex(inr) + " 0A 00 00 0A 48 04 00 " + LeHex(ret2) +
                            " 00 00 08 " + LeHex(inr) + " FF");
    (void)ret1;
}

// Two levels deep the block holds the outermost call's return address first.
TEST(SimDebugger, CallStackBlockOutermostFirst) {
    SimProgramImage p(4, 'D');
    p.Process(0);
    p.I("CAL", FORM_BYTE, 1);
    const std::uint32_t outer = p.CodeSize();
    p.End();
    p.Label(1);
    p.I("CAL", FORM_BYTE, 2);
    const std::uint32_t inner = p.CodeSize();
    p.I("RET", FORM_NONE);
    p.Label(2);
    const std::uint32_t inr = p.CodeSize();
    p.I("INR", FORM_WORD, R);
    p.I("RET", FORM_NONE);
    Rig g;
    g.Load(p);
    tbrkcfg cfg = Request(inr, 2);
    cfg.Flags |= tbrkcfg::USE_CONTEXT;
    cfg.ContextDepth = 2;
    cfg.Context[0] = outer;
    cfg.Context[1] = inner;
    g.Lay(2, cfg);
    g.Cw(0x0084);
    EXPECT_TRUE(g.cycle.Step(10));
    ASSERT_TRUE(g.cycle.Held());
    const std::string s = ToHex(g.Stream(svc::ReadTrc));
    EXPECT_NE(s.find("48 08 00 " + LeHex(outer) + " 00 00 " + LeHex(inner) + " 00 00"), std::string::npos) << s;
}

// The data trap breaks at the instruction that changed its range; action 2 holds before the next.
TEST(SimDebugger, DataTrapAtTheWritingInstruction) {
    Rig g;
    Counter k;
    g.Load(k.p);
    tbrkcfg cfg;
    cfg.Flags = tbrkcfg::ENABLED | tbrkcfg::DATA_RANGES;
    cfg.Action = 2;
    cfg.Ranges[0] = {static_cast<WORD>(Y), 2};
    g.Lay(24, cfg);
    // Writes between cycles do not count.
    g.Cw(0x0080);
    ASSERT_TRUE(g.c.Poke(simaddr::NotepadBase + Y, std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_TRUE(g.cycle.Step(10));
    ASSERT_TRUE(g.cycle.Held());
    EXPECT_EQ(Be16(g.BreakBuf(), 2), k.end);
    EXPECT_EQ(ToHex(g.Stream(svc::ReadTrc)),
              "00 01 00 00 " + Be16Hex(k.wrY) + " 08 00 00 08 08 " + LeHex(k.wrY) + " A0 01 00 01 00 FF");
}

// Controllers without slots: the program pointer of the debug control record. Bits 0-1 clear: a trap
// (command-word bit 2) held before it; set: a step (bit 1) through it. Both write the older trace buffer.
TEST(SimDebugger, ProgramPointerTrapAndStep) {
    struct Case {
        const char* name;
        std::uint16_t control;
        std::uint16_t cw;
        bool held;
        bool atNext; // held after the pointer's instruction
    };
    const Case cases[] = {
        {"trap armed by bit 2", 0x0100, 0x0084, true, false},
        {"trap not armed", 0x0100, 0x0080, false, false},
        {"step armed by bit 1", 0x0103, 0x0082, true, true},
        {"step not armed", 0x0103, 0x0084, false, false},
        {"no program pointer", 0x0000, 0x0084, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig g;
        Counter prog;
        g.Load(prog.p);
        g.Ok(svc::Write,
             AddrReq(4, simaddr::DebugCtrl + 2,
                     {static_cast<std::uint8_t>(k.control >> 8), static_cast<std::uint8_t>(k.control),
                      static_cast<std::uint8_t>(prog.add >> 8), static_cast<std::uint8_t>(prog.add)}));
        g.Cw(k.cw);
        g.cycle.Step(10);
        EXPECT_EQ(g.cycle.Held(), k.held);
        const auto brk = g.BreakBuf();
        const auto trc = g.Ok(svc::Read, AddrReq(18, simaddr::TraceBuf));
        if (!k.held) {
            EXPECT_EQ(brk[1], 0);
            EXPECT_EQ(trc[0], 0);
            continue;
        }
        EXPECT_EQ(Be16(brk, 2), k.atNext ? prog.wr : prog.add);
        EXPECT_EQ(ToHex(trc), "12 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " + Be16Hex(prog.add));
    }
    // A new pointer lets the held program go on and arms the new one; the old stop is cleared.
    {
        Rig g;
        Counter prog;
        g.Load(prog.p);
        g.Ok(svc::Write,
             AddrReq(4, simaddr::DebugCtrl + 2, {0x01, 0x00, 0x00, static_cast<std::uint8_t>(prog.add)}));
        g.Cw(0x0084);
        g.cycle.Step(10);
        ASSERT_TRUE(g.cycle.Held());
        g.Ok(svc::Write,
             AddrReq(4, simaddr::DebugCtrl + 2, {0x01, 0x00, 0x00, static_cast<std::uint8_t>(prog.wrY)}));
        EXPECT_EQ(g.BreakBuf()[1], 0);
        g.cycle.Step(10);
        ASSERT_TRUE(g.cycle.Held());
        EXPECT_EQ(Be16(g.BreakBuf(), 2), prog.wrY);
        EXPECT_EQ(g.Word(R), 1);
    }
    // A halted controller meets nothing.
    Rig g;
    Counter prog;
    g.Load(prog.p);
    g.Ok(svc::Write,
         AddrReq(4, simaddr::DebugCtrl + 2, {0x01, 0x00, 0x00, static_cast<std::uint8_t>(prog.add)}));
    g.Cw(0x0004);
    EXPECT_FALSE(g.cycle.Step(10));
    EXPECT_EQ(g.BreakBuf()[1], 0);
}

// A trap asks for the full older trace buffer (56 pairs) or none; a pair count short of it asks for a
// trace of the running program from the pointer: where it starts, then the accumulator after each
// instruction, until the entries are used up or the cycle ends. The program is not held; the next
// write of the command word arms the pointer again and the next cycle's trace replaces the buffer.
TEST(SimDebugger, ProgramPointerWithAPairCountTracesTheRunningProgram) {
    struct Case {
        const char* name;
        unsigned pairs;
        bool at_wr;
        std::string words; // entries after the kind mask
        std::string kinds;
    };
    Counter prog;
    const Case cases[] = {
        {"entries used up", 2, false, Be16Hex(prog.ld) + " 00 00 00 01 00 01", "0E 00"},
        {"the cycle ends first", 10, true, Be16Hex(prog.wr) + " 00 01 00 01 00 01", "0E 00"}, // the end too
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig g;
        g.Load(prog.p);
        const std::uint16_t control = static_cast<std::uint16_t>(0x0100 | k.pairs << 2);
        const std::uint32_t at = k.at_wr ? prog.wr : prog.ld;
        g.Ok(svc::Write, AddrReq(4, simaddr::DebugCtrl + 2,
                                 {static_cast<std::uint8_t>(control >> 8), static_cast<std::uint8_t>(control),
                                  static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at)}));
        g.Cw(0x0084);
        EXPECT_TRUE(g.cycle.Step(10));
        EXPECT_FALSE(g.cycle.Held());
        const auto trc = g.Ok(svc::Read, AddrReq(40, simaddr::TraceBuf));
        const std::size_t entries = (k.words.size() + 1) / 6;
        ASSERT_GE(trc.size(), 16 + 2 * entries);
        EXPECT_EQ(trc[0], 16 + 2 * entries);
        EXPECT_EQ(trc[1], 0x08);
        EXPECT_EQ(ToHex({trc.begin() + 2, trc.begin() + 4}), k.kinds);
        EXPECT_EQ(ToHex({trc.begin() + 16, trc.begin() + 16 + 2 * static_cast<std::ptrdiff_t>(entries)}), k.words);
        EXPECT_EQ(g.BreakBuf()[1], 0) << "not held";
    }
    // One trace per arming: the cycles after it keep it; the command word written again arms the pointer
    // and the next cycle's trace takes the buffer.
    Rig g;
    g.Load(prog.p);
    g.Ok(svc::Write, AddrReq(4, simaddr::DebugCtrl + 2, {0x01, 2 << 2, static_cast<std::uint8_t>(prog.ld >> 8),
                                                         static_cast<std::uint8_t>(prog.ld)}));
    g.Cw(0x0084);
    g.cycle.Step(10);
    g.cycle.Step(10);
    EXPECT_EQ(ToHex(g.Ok(svc::Read, AddrReq(8, simaddr::TraceBuf + 16))), Be16Hex(prog.ld) + " 00 00 00 01 00 01");
    g.Cw(0x0084);
    g.cycle.Step(10);
    EXPECT_EQ(ToHex(g.Ok(svc::Read, AddrReq(8, simaddr::TraceBuf + 16))), Be16Hex(prog.ld) + " 00 02 00 03 00 03");
    EXPECT_EQ(g.Word(R), 3);
}

// A record of the relay breakpoint table that traces records from its address each cycle it is
// reached; the relay stream carries one buffer per record.
TEST(SimDebugger, RelayTableTrace) {
    Rig g;
    Counter k;
    g.Load(k.p);
    // One record: trace (kind mask 2 bit 0), space 64, no end address, at WR.
    std::vector<std::uint8_t> table = {1,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       64,
                                       0xFF,
                                       0xFF,
                                       static_cast<std::uint8_t>(k.wr >> 8),
                                       static_cast<std::uint8_t>(k.wr)};
    g.Ok(svc::SetBBuf, table);
    g.Cw(0x0080);
    EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_EQ(ToHex(g.Stream(svc::GetBBuf)),
              "08 00 00 10 08 " + LeHex(k.wr) + " A0 01 00 01 00 A0 01 00 01 00 62 01 00 FF");
}

// The context break buffer of a series C controller: eight 32-bit stack values when the debug control
// record asks for them, top first.
TEST(SimDebugger, EightWideStackValuesInTheContextBreakBuffer) {
    SimControllerConfig cfg;
    cfg.letter = 'C';
    SimController c(cfg);
    SimScanCycle cycle(c);
    SimProgramImage p(6, 'C');
    p.Process(0);
    p.I("LDL", FORM_NUMBER, 0x11223344);
    p.I("LDL", FORM_NUMBER, 0x55667788);
    const std::uint32_t stop = p.CodeSize();
    p.I("NOP", FORM_NONE);
    const std::uint32_t end = p.CodeSize();
    p.End();
    ASSERT_TRUE(c.Poke(simaddr::Program, p.Build()));
    // Debug control word 2 bit 1: eight stack values.
    ASSERT_EQ(c.Answer(svc::Write, AddrReq(2, simaddr::DebugCtrl + 2, {0x00, 0x02}), 16).rejection, 0);
    std::vector<std::uint8_t> lay(1 + tbrkcfg::SIZE);
    tbrkcfg step = StepRequest(stop);
    step.Store(lay.data() + 1, tbrkcfg::ByteOrder::Big);
    ASSERT_EQ(c.Answer(svc::SetBrk, lay, 16).rejection, 0);
    c.Answer(svc::SetCW, std::vector<std::uint8_t>{0x00, 0x80}, 16);
    ASSERT_TRUE(cycle.Step(10));
    ASSERT_TRUE(cycle.Held());
    SimAnswer a = c.Answer(svc::ReadD, AddrReq(4 + 32, simaddr::BreakBuf), 243);
    ASSERT_EQ(a.reply.size(), 36u);
    EXPECT_EQ(ToHex(std::vector<std::uint8_t>(a.reply.begin(), a.reply.begin() + 12)),
              "00 18 " + Be16Hex(end) + " 55 66 77 88 11 22 33 44");
}

// A POU trace (data ranges, until return, in one call path): the inputs and locals open the buffer,
// the instructions of the call follow, the locals and outputs at its return close it.
TEST(SimDebugger, PouTraceWithDataBlocksAtEntryAndExit) {
    SimProgramImage p(4, 'D');
    p.Process(0);
    p.I("CAL", FORM_BYTE, 1);
    const std::uint32_t ret = p.CodeSize();
    p.End();
    const std::uint32_t unit = p.CodeSize();
    p.Label(1);
    p.I("LD", FORM_WORD, R);
    p.I("ADD", FORM_NUMBER, 1);
    p.I("WR", FORM_WORD, R + 4);
    p.I("RET", FORM_NONE);
    Rig g;
    g.Load(p);
    g.Cw(0x0080);
    EXPECT_TRUE(g.cycle.Step(10)); // the start clears R
    ASSERT_TRUE(g.c.Poke(simaddr::NotepadBase + R, std::vector<std::uint8_t>{0x05, 0x00, 0x09, 0x00}));
    tbrkcfg cfg = Request(unit, 0, 0x0A23);
    cfg.ContextDepth = 1;
    cfg.Context[0] = ret;
    // Offsets in the instance: the body works at R0.
    cfg.Ranges[0] = {0, 2}; // inputs
    cfg.Ranges[1] = {2, 2}; // locals
    cfg.Ranges[2] = {4, 2}; // outputs
    g.Lay(10, cfg);
    EXPECT_TRUE(g.cycle.Step(10));
    const auto s = g.Stream(svc::GetBBuf);
    // Slots 8 and 9 empty, then slot 10.
    ASSERT_GT(s.size(), 14u);
    const std::size_t n = Be16(s, 12);
    const std::string records =
        ToHex(std::vector<std::uint8_t>(s.begin() + 14, s.begin() + 14 + static_cast<long>(n)));
    EXPECT_EQ(records.substr(0, 29), "18 02 00 05 00 28 02 00 09 00") << records;
    EXPECT_EQ(records.substr(30, 8), "08 " + LeHex(unit)) << records;
    EXPECT_EQ(records.substr(records.size() - 29), "28 02 00 09 00 38 02 00 06 00") << records;
    // L, LD, ADD, WR with their operands, RET without one between.
    EXPECT_EQ(n, 10u + 3 + 4 * 5 + 3 + 10);
}

// The accumulator the program works with travels in bits 5-7 of the break buffer's slot byte.
TEST(SimDebugger, AccumulatorBankInTheSlotByte) {
    SimProgramImage p(4, 'D');
    p.Process(0);
    p.I("CHG", FORM_NUMBER, 2);
    const std::uint32_t ld = p.CodeSize();
    p.I("LD", FORM_NUMBER, 1);
    p.End();
    Rig g;
    g.Load(p);
    g.Lay(8, Request(ld, 1));
    g.Cw(0x0080);
    EXPECT_TRUE(g.cycle.Step(10));
    const auto s = g.Stream(svc::GetBBuf);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], 0x08 | 2 << 5);
}

// Requests a peer may send broken: a buffer too small for any record, a context deeper than the
// record holds, an unknown type or area in a condition, ranges past the register space. None stops
// or breaks the controller; the program runs on.
TEST(SimDebugger, BrokenRequestsAreHarmless) {
    Rig g;
    Counter k;
    g.Load(k.p);
    tbrkcfg tiny = Request(k.ld, 1);
    tiny.BufferLength = 3;
    g.Lay(8, tiny);
    tbrkcfg deep = Request(k.add, 2, tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID | tbrkcfg::USE_CONTEXT);
    deep.ContextDepth = 200;
    g.Lay(1, deep);
    tbrkcfg badVar = Request(k.wr, 2);
    badVar.Operator = 1;
    badVar.VarType = 99;
    badVar.VarArea = 77;
    g.Lay(2, badVar);
    tbrkcfg far;
    far.Flags = tbrkcfg::ENABLED | tbrkcfg::DATA_RANGES;
    far.Action = 2;
    far.Ranges[0] = {0xFFF0, 0x100};
    g.Lay(24, far);
    g.Cw(0x0084);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(g.cycle.Step(10));
    EXPECT_FALSE(g.cycle.Held());
    EXPECT_EQ(g.Word(R), 3);
    EXPECT_EQ(g.c.PendingSlotBreaks(), 0u);
}
