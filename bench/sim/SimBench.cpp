// Instructions per second of the simulated controller: a program of 10 000 simple instructions
// (bit logic, word loads, adds, writes) run for a fixed number of cycles.
//
// The yardstick in the same run is the same program through the interpreter's general loop alone
// (its fast loop switched off): the figure before that loop, measured on the same machine at the
// same load, so that the ratio of the two shows what the fast loop gives whatever else runs. The
// host's own yardstick is a C loop doing the same work on the same register space (bits read, and-ed
// and written, a word loaded, added to and stored), counted in the same instructions.
#include "platform/commservers/sim/SimInterpreter.h"
#include "support/SimProgramImage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

// The same 9995 instructions as host code: each group of six is what the program's group does.
static void BM_SimSameWorkAsACLoop(benchmark::State& state)
{
    std::vector<std::uint8_t> regs(kRegisterSpaceSize, 0);
    std::uint8_t* r = regs.data();
    const int groups = (9995 - 1) / 6;
    const int count = 1 + groups * 6 + 1; // P, the groups, E
    const int cycles = 100;
    for (auto _ : state) {
        for (int c = 0; c < cycles; ++c) {
            for (int g = 0; g < groups; ++g) {
                const unsigned bit = ((r[0] >> 1) & 1u) & ((r[0] >> 2) & 1u);
                r[128] = static_cast<std::uint8_t>((r[128] & ~(1u << 3)) | (bit << 3));
                std::uint16_t w;
                std::memcpy(&w, r + 640, sizeof w);
                w = static_cast<std::uint16_t>(w + 3);
                std::memcpy(r + 642, &w, sizeof w);
                benchmark::ClobberMemory(); // each group's loads and stores happen, as the program's do
            }
        }
        benchmark::DoNotOptimize(r);
    }
    state.counters["instructions/s"] =
        benchmark::Counter(double(count) * cycles * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("reference: host C loop, same work");
}
BENCHMARK(BM_SimSameWorkAsACLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
