// The reference of the break-buffer benches: a plain walk over a buffer's records through the
// iterator, reading each record's values, with nothing decoded into entries or rows.
#pragma once

#include "debugger/RlyBreakBuf.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

inline void WalkBreakBuffer(benchmark::State& state, const std::vector<BYTE>& bytes, DWORD traceStart,
                            DWORD codeBase) {
    RlyBreakBuf it;
    std::size_t records = 0;
    for (auto _ : state) {
        it.AttachRelayBuffer(bytes.data(), bytes.size(), traceStart, codeBase);
        ULONGLONG sum = 0, a = 0, b = 0;
        records = 0;
        while (it.getCurRecordType() != RlyBreakBuf::rbbitEmpty) {
            it.GetCurValues(a, b);
            sum += b;
            ++records;
            it.Next(true);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["records"] = static_cast<double>(records);
}
