// DecodeValues of a full 64 KiB break buffer for a 2000-line unit with 20 rows: the line values and the
// entry and exit values of every row, decoded again from the held copy as each pass does.
// Reference: a plain walk over the same records through the iterator, reading each record's values.
#include "debugger/model/PouDebugFixture.h"

#include "debugger/KvDebugContext.h"
#include "debugger/model/KvPouDebugCollection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 2000;
// The compiler's line length bounds a unit declaration to about 20 members.
constexpr int kMembers = 20;

class BenchUnit : public PouDebugTest {
public:
    BenchUnit() {
        SetUp();
        std::string source = "#PROGRAM B\n#srcfile 'big.st'\n#DEFPOU BIG ";
        for (int m = 0; m < kMembers; ++m)
            source += std::string(m ? ", " : "") + "BYTE m" + std::to_string(m);
        source += "\n#REG BIG INST\nP 0\n  LEA INST\n  CAL BIG_L0\nE\nP 1\n#POU BIG\n#srcline 1\nBIG_L0:\n";
        for (int i = 0; i < kLines; ++i)
            source += "#srcline " + std::to_string(i + 2) + "\n  LD m" + std::to_string(i % kMembers) +
                      "\n#DEBUG BYTE m" + std::to_string(i % kMembers) + "\n";
        source += "  RET\n#ENDPOU\nE\n";
        const ::testing::AssertionResult compiled = CompileIec(source);
        if (!compiled) {
            std::fprintf(stderr, "%s\n", compiled.message());
            return;
        }
        std::vector<Member> members;
        names.reserve(kMembers);
        for (int m = 0; m < kMembers; ++m)
            names.push_back("m" + std::to_string(m));
        for (int m = 0; m < kMembers; ++m)
            members.push_back({names[m].c_str(), "BYTE", m < 6 ? 0x4 : m < 14 ? 0 : 0x8});
        FunctionBlock("BIG", members);
        Global("INST", "BIG");
        big = GetThePouCallTree()->At(Node("BIG"));
        if (!big || !big->m_ptiCodeStart)
            return;

        // Entry blocks, the body traced over and over, the exit block: as much as 64 KiB holds.
        const std::uint32_t start = GetTheTraceClass()->At(LinkedTraceIndex(big->m_ptiCodeStart))->address;
        Bytes records = Concat({Block(0x18, Bytes(6, 1)), Block(0x28, Bytes(8, 2))});
        const Bytes exit = Block(0x38, Bytes(6, 3));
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
        ok = ok && pou->SelectLevel(0) && pou->RowCount() == 14 && pou->Outputs().GetCount() == 6;
        ok = ok && pou->TakeBreakBuffer(&given);
    }
    ~BenchUnit() override {
        pou.reset();
        TearDown();
    }
    void TestBody() override {}

    bool ok = false;
    std::vector<std::string> names;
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
    for (auto _ : state) {
        u.pou->DecodeValues(true);
        benchmark::DoNotOptimize(u.pou->Outputs().At(5)->GetSecondValue());
    }
    state.counters["bytes"] = double(u.bytes.size());
    const bool values = u.pou->Inputs().At(0)->HasFirstValue() && u.pou->Outputs().At(0)->HasSecondValue();
    state.counters["rows_valued"] = values ? 1 : 0;
    state.SetLabel(u.pou->GetLineText(1, true));
}
BENCHMARK(BM_DecodeValues)->Unit(benchmark::kMicrosecond);

void BM_ReferenceWalk(benchmark::State& state) {
    BenchUnit& u = Unit();
    RlyBreakBuf it;
    for (auto _ : state) {
        it.AttachRelayBuffer(u.bytes.data(), u.bytes.size(), u.given.GetTraceStart(), kCodeBase);
        ULONGLONG sum = 0, a = 0, b = 0;
        while (it.getCurRecordType() != RlyBreakBuf::rbbitEmpty) {
            it.GetCurValues(a, b);
            sum += b;
            it.Next(true);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReferenceWalk)->Unit(benchmark::kMicrosecond);

} // namespace
