// Speed of the trace listing: decoding a full break buffer (65535 bytes of value records of mixed widths)
// over the trace table of a 10,000-line program, decoding the older controller's full trace buffer (112
// entries) into its steps, and the whole listings of that buffer and of 2000 records over a
// 10,000-line source. Goals: 1 ms, 1 ms, 200 ms (the whole listings). References in the same run: a
// plain walk over the same break buffer's records, the older buffer's load alone, and reading the
// source line by line with the standard library.
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "debugger/RlyBreakBuf.h"
#include "debugger/TraceBuf.h"
#include "debugger/model/KvTraceListing.h"
#include "AllocationCounter.h"
#include "ReferenceWalk.h"
#include "TraceProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using benchtrace::BreakBuffer;
using benchtrace::kCodeBase;
using benchtrace::kLines;
using benchtrace::Program;
using benchtrace::TheProgram;

class CountingPage : public IKvTracePage {
public:
    void ClearTracePage(bool, bool) override { lines = characters = 0; }
    void AddTraceRecord(const KvTraceRecord& r) override {
        ++lines;
        characters += r.Text.size();
    }
    std::size_t lines = 0, characters = 0;
};

void BM_DecodeFullBreakBuffer(benchmark::State& state) {
    Program& p = TheProgram();
    const std::vector<BYTE> bytes = BreakBuffer(65535, ~std::size_t(0));
    RlyBreakBuf it;
    it.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase, kCodeBase);
    std::size_t entries = 0;
    for (auto _ : state) {
        it.Rewind();
        entries = DecodeBreakBuffer(it, p.trace, false).size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["records"] = static_cast<double>(entries);
}
BENCHMARK(BM_DecodeFullBreakBuffer)->Unit(benchmark::kMicrosecond);

void BM_ReferenceWalkFullBreakBuffer(benchmark::State& state) {
    WalkBreakBuffer(state, BreakBuffer(65535, ~std::size_t(0)), kCodeBase, kCodeBase);
}
BENCHMARK(BM_ReferenceWalkFullBreakBuffer)->Unit(benchmark::kMicrosecond);

// The older controller's full trace record as sent: 112 words, the value after each instruction, and
// at every eighth place a jump's code address (with the code base) spread over the program.
std::vector<BYTE> FullOlderTraceRecord() {
    std::vector<BYTE> record(TraceBuf::HEADER, 0);
    record[0] = TraceBuf::TRACE_PRESENT;
    record[1] = static_cast<BYTE>(TraceBuf::HEADER + 2 * 112);
    for (int i = 0; i < 112; ++i) {
        if (i % 8 != 0)
            record[2 + i / 8] |= static_cast<BYTE>(1 << (i % 8));
        const int word = i % 8 != 0 ? 0x1234 : static_cast<int>(kCodeBase) + (i * 89) % kLines;
        record.push_back(static_cast<BYTE>(word));
        record.push_back(static_cast<BYTE>(word >> 8));
    }
    return record;
}

void BM_DecodeFullOlderTraceBuffer(benchmark::State& state) {
    const std::vector<BYTE> record = FullOlderTraceRecord();
    TraceBuf buffer;
    std::size_t steps = 0;
    for (auto _ : state) {
        buffer.Load(record.data(), record.size(), kCodeBase, kCodeBase);
        steps = TraceSteps(buffer, buffer.GetBase()).size();
        benchmark::DoNotOptimize(steps);
    }
    state.counters["entries"] = static_cast<double>(buffer.GetCount());
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_DecodeFullOlderTraceBuffer)->Unit(benchmark::kMicrosecond);

void BM_ReferenceLoadOlderTraceBuffer(benchmark::State& state) {
    const std::vector<BYTE> record = FullOlderTraceRecord();
    TraceBuf buffer;
    for (auto _ : state) {
        buffer.Load(record.data(), record.size(), kCodeBase, kCodeBase);
        benchmark::DoNotOptimize(buffer.GetCount());
    }
}
BENCHMARK(BM_ReferenceLoadOlderTraceBuffer)->Unit(benchmark::kMicrosecond);

void BM_ListFullOlderTraceBuffer(benchmark::State& state) {
    Program& p = TheProgram();
    const std::vector<BYTE> record = FullOlderTraceRecord();
    TraceBuf buffer(record.data(), record.size(), kCodeBase, kCodeBase);
    CountingPage page;
    KvTraceListing listing(&page, &p.trace, &p.files, p.dir + "/p.kpr", false);
    for (auto _ : state) {
        listing.ListPlcTraceBuffer(&buffer);
        benchmark::DoNotOptimize(page.lines);
    }
    state.counters["entries"] = static_cast<double>(buffer.GetCount());
    state.counters["lines"] = static_cast<double>(page.lines);
}
BENCHMARK(BM_ListFullOlderTraceBuffer)->Unit(benchmark::kMicrosecond);

void BM_ListBreakBuffer2000Records(benchmark::State& state) {
    Program& p = TheProgram();
    const std::vector<BYTE> bytes = BreakBuffer(65535, 2000);
    RlyBreakBuf it;
    it.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + 3000, kCodeBase);
    CountingPage page;
    KvTraceListing listing(&page, &p.trace, &p.files, p.dir + "/p.kpr", true);
    const std::size_t before = AllocationCount();
    for (auto _ : state) {
        it.Rewind();
        listing.ListBreakBuffer(&it, nullptr);
        benchmark::DoNotOptimize(page.lines);
    }
    // The listing builds its lines as strings; this shows the counter at work beside the decode's 0.
    state.counters["allocations_per_listing"] =
        double(AllocationCount() - before) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["lines"] = static_cast<double>(page.lines);
}
BENCHMARK(BM_ListBreakBuffer2000Records)->Unit(benchmark::kMillisecond);

void BM_ReferenceReadSource(benchmark::State& state) {
    Program& p = TheProgram();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::ifstream in(p.dir + "/big.kas");
        std::string line;
        lines = 0;
        while (std::getline(in, line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ReferenceReadSource)->Unit(benchmark::kMillisecond);

} // namespace
