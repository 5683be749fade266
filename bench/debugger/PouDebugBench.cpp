// DecodeValues of a full 64 KiB break buffer for a 2000-line unit with as many rows as one unit
// declaration holds (the compiler reads lines of at most 255 characters, and "#DEFPOU" declares a unit's
// members on one line: 30 byte members, a third each inputs, locals and outputs): the line values and
// the entry and exit values of every row, decoded again from the held copy as each pass does, and the
// allocations of a warm decode. Reference: a plain walk over the same records through the iterator,
// reading each record's values.
#include "AllocationCounter.h"
#include "ReferenceWalk.h"
#include "debugger/model/PouDebugFixture.h"

#include "debugger/KvDebugContext.h"
#include "debugger/model/KvPouDebugCollection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 2000;
constexpr std::size_t kLongestLine = 254; // the compiler reads lines into a 256-byte buffer

class BenchUnit : public PouDebugTest {
public:
    BenchUnit() {
        SetUp();
        // Two-letter member names, as many as the declaration line holds.
        std::string declaration = "#DEFPOU BIG ";
        for (char first : {'q', 'v', 'j'})
            for (char second = 'a'; second <= 'z'; ++second) {
                const std::string name{first, second};
                const std::string member = std::string(names.empty() ? "" : ",") + "BYTE " + name;
                if (declaration.size() + member.size() <= kLongestLine) {
                    declaration += member;
                    names.push_back(name);
                }
            }
        const int members = static_cast<int>(names.size());
        std::string source = "#PROGRAM B\n#srcfile 'big.st'\n" + declaration +
                             "\n#REG BIG INST\nP 0\n  LEA INST\n  CAL BIG_L0\nE\nP 1\n#POU BIG\n#srcline 1\nBIG_L0:\n";
        for (int i = 0; i < kLines; ++i)
            source += "#srcline " + std::to_string(i + 2) + "\n  LD " + names[i % members] + "\n#DEBUG BYTE " +
                      names[i % members] + "\n";
        source += "  RET\n#ENDPOU\nE\n";
        const ::testing::AssertionResult compiled = CompileIec(source);
        if (!compiled) {
            std::fprintf(stderr, "%s\n", compiled.message());
            return;
        }
        std::vector<Member> declared;
        inputs = members / 3;
        outputs = members / 3;
        for (int m = 0; m < members; ++m)
            declared.push_back({names[m].c_str(), "BYTE", m < inputs ? 0x4 : m < members - outputs ? 0 : 0x8});
        FunctionBlock("BIG", declared);
        Global("INST", "BIG");
        big = GetThePouCallTree()->At(Node("BIG"));
        if (!big || !big->m_ptiCodeStart)
            return;

        // Entry blocks, the body traced over and over, the exit block: as much as 64 KiB holds.
        const std::uint32_t start = GetTheTraceClass()->At(LinkedTraceIndex(big->m_ptiCodeStart))->address;
        const int locals = static_cast<int>(names.size()) - inputs - outputs;
        Bytes records = Concat({Block(0x18, Bytes(std::size_t(inputs), 1)), Block(0x28, Bytes(std::size_t(locals), 2))});
        const Bytes exit = Block(0x38, Bytes(std::size_t(outputs), 3));
        for (int i = 0; records.size() + exit.size() + 3 + 1 + 8 < 65535; ++i) {
            if (i % kLines == 0 && i)
                records = Concat({records, Jump(start)});
            else
                records = Concat({records, Value(std::uint32_t(i & 0xFF))});
        }
        records = Concat({records, exit});
        bytes = BreakBuffer(0x09, records);
        given.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + start, kCodeBase);

        pou = std::make_unique<KvPouDebugCollection>(kLines + 10);
        ok = pou->BuildForInstance(0);
        pou->TakeBreakBuffer(&given); // the break-buffer mode holds an instance without a slot
        ok = ok && pou->SelectLevel(0) && pou->RowCount() == inputs + locals && pou->Outputs().GetCount() == outputs;
        ok = ok && pou->TakeBreakBuffer(&given);
    }
    ~BenchUnit() override {
        pou.reset();
        TearDown();
    }
    void TestBody() override {}

    bool ok = false;
    std::vector<std::string> names;
    int inputs = 0, outputs = 0;
    const KvPouNodeObject* big = nullptr;
    Bytes bytes;
    RlyBreakBuf given;
    KvDebugContext debug;
    std::unique_ptr<KvPouDebugCollection> pou;
};

BenchUnit& Unit() {
    static BenchUnit unit;
    return unit;
}

void BM_DecodeValues(benchmark::State& state) {
    BenchUnit& u = Unit();
    if (!u.ok) {
        state.SkipWithError("the unit did not build");
        return;
    }
    u.pou->DecodeValues(false);
    u.pou->DecodeValues(true); // warm
    const KvInspectorVarObject* lastOutput = u.pou->Outputs().At(u.outputs - 1);
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        u.pou->DecodeValues(true);
        benchmark::DoNotOptimize(lastOutput->GetSecondValue());
    }
    state.counters["allocations_per_decode"] =
        double(AllocationCount() - before) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["rows"] = double(u.pou->RowCount() + u.pou->Outputs().GetCount());
    state.counters["bytes"] = double(u.bytes.size());
    const bool values = u.pou->Inputs().At(0)->HasFirstValue() && u.pou->Outputs().At(0)->HasSecondValue();
    state.counters["rows_valued"] = values ? 1 : 0;
    state.SetLabel(u.pou->GetLineText(1, true));
}
BENCHMARK(BM_DecodeValues)->Unit(benchmark::kMicrosecond);

void BM_ReferenceWalk(benchmark::State& state) {
    BenchUnit& u = Unit();
    WalkBreakBuffer(state, u.bytes, u.given.GetTraceStart(), kCodeBase);
}
BENCHMARK(BM_ReferenceWalk)->Unit(benchmark::kMicrosecond);

} // namespace
