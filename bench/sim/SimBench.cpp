// Instructions per second of the simulated controller: a program of 10 000 simple instructions
// (bit logic, word loads, adds, writes) run for a fixed number of cycles.
#include "platform/commservers/sim/SimInterpreter.h"
#include "support/SimProgramImage.h"

#include <benchmark/benchmark.h>

using namespace platform::commservers;

static void BM_SimSimpleInstructions(benchmark::State& state)
{
    SimProgramImage p(4, 'D');
    p.Process(0);
    int count = 1; // P
    while (count < 9995) {
        p.I("LD", FORM_BIT, 0, 1).I("AND", FORM_BIT, 0, 2).I("WR", FORM_BIT, 128, 3);
        p.I("LD", FORM_WORD, 640).I("ADD", FORM_NUMBER, 3).I("WR", FORM_WORD, 642);
        count += 6;
    }
    p.End();
    ++count;
    SimInterpreter in(4);
    SimRunFault fault;
    if (!in.Load(p.Build(), fault)) {
        state.SkipWithError("image");
        return;
    }
    std::vector<std::uint8_t> regs(kRegisterSpaceSize, 0);
    const int cycles = 100;
    for (auto _ : state) {
        for (int c = 0; c < cycles; ++c) {
            std::uint64_t budget = 1u << 30;
            in.RunProcess(0, regs.data(), budget, fault);
        }
    }
    state.counters["instructions/s"] =
        benchmark::Counter(double(count) * cycles * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimSimpleInstructions)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
