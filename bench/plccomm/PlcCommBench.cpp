// One communication pass over 1000 registered operands (mixed areas and sizes) against the in-process
// simulated controller: wall time of the pass, messages per pass, and the CPU time of packing the
// requests and of notifying the objects.
#include "support/CommLoadFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_CommPass1000(benchmark::State& state) {
    CommLoad load;
    if (!load.Open()) {
        state.SkipWithError("no simulated controller");
        return;
    }
    load.Populate(1000);
    load.Pass(); // sorts and packs once
    const long before = load.Messages();
    double notifyMs = 0;
    for (auto _ : state) {
        load.Pass();
        const double t0 = ThreadCpuMs();
        load.registry.NotifyObjects();
        notifyMs += ThreadCpuMs() - t0;
    }
    const double passes = double(state.iterations());
    state.counters["messages/pass"] = double(load.Messages() - before) / passes;
    state.counters["notify_cpu_ms"] = notifyMs / passes;
    state.counters["requests"] = double(load.registry.Standard.Requests.size());
}
BENCHMARK(BM_CommPass1000)->Unit(benchmark::kMillisecond);

void BM_CommPacking1000(benchmark::State& state) {
    CommLoad load;
    if (!load.Open()) {
        state.SkipWithError("no simulated controller");
        return;
    }
    load.Populate(1000);
    double cpuMs = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        // The sort of a changed registry (on a copy; the registry is sorted already) and the packing.
        std::vector<KvCommObject*> order = load.registry.GetObjects();
        std::stable_sort(order.begin(), order.end(), [](const KvCommObject* a, const KvCommObject* b) {
            return KvCommCollection::Compare(*a, *b) < 0;
        });
        load.registry.RebuildRequests();
        cpuMs += ThreadCpuMs() - t0;
    }
    state.counters["pack_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_CommPacking1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
