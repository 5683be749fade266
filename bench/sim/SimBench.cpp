// Instructions per second of the simulated controller: a program of 10 000 simple instructions
// (bit logic, word loads, adds, writes) run for a fixed number of cycles.
//
// The yardstick in the same run is the same program through the interpreter's general loop alone
// (its fast loop switched off): the figure before that loop, measured on the same machine at the
// same load, so that the ratio of the two shows what the fast loop gives whatever else runs.
#include "platform/commservers/sim/SimInterpreter.h"
#include "support/SimProgramImage.h"

#include <benchmark/benchmark.h>

using namespace platform::commservers;

static void RunSimpleInstructions(benchmark::State& state, bool plainLoop)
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
    in.EnablePlainLoop(plainLoop);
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

static void BM_SimSimpleInstructions(benchmark::State& state)
{
    RunSimpleInstructions(state, true);
}
BENCHMARK(BM_SimSimpleInstructions)->Unit(benchmark::kMillisecond);

static void BM_SimSimpleInstructionsGeneralLoop(benchmark::State& state)
{
    RunSimpleInstructions(state, false);
}
BENCHMARK(BM_SimSimpleInstructionsGeneralLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
