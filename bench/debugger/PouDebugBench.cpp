// DecodeValues of a full 64 KiB break buffer for a 2000-line unit with as many rows as one unit
// declaration holds (the compiler reads lines of at most 255 characters, and "#DEFPOU" declares a unit's
// members on one line: 30 byte members, a third each inputs, locals and outputs): the line values and
// the entry and exit values of every row, decoded again from the held copy as each pass does, and the
// allocations of a warm decode. Reference: a plain walk over the same records through the iterator,
// reading each record's values.
#include "AllocationCounter.h"
#include "ReferenceWalk.h"
#include "BigUnit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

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
