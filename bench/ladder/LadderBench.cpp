// An Instruction List POU of 1000 networks (10,000 lines) split, read into networks, laid out and drawn
// into the cell grids, as the IEC ladder view rebuilds it.
#include "kvutils/KvPathMacros.h"
#include "ladder/iec/KvIECParser.h"
#include "ladder/iec/KvLadderScheme.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Source(int networks) {
    std::string s = "FUNCTION_BLOCK Bench\r\nVAR_INPUT a : BOOL; END_VAR\r\n(*\r\nThe benchmark's POU\r\n*)\r\n\r\n\r\n";
    for (int n = 1; n <= networks; ++n) {
        const std::string i = std::to_string(n);
        s += "{NETWORK:" + i + "}\r\n(* network " + i + " *)\r\n";
        s += "LD_BOOL in" + i + "\r\nAND enable_" + i + "_long_name\r\nOR manual\r\nANDN stop\r\nST out" + i +
             "\r\nST lamp" + i + "\r\nSET alarm\r\n";
        s += "{/NETWORK}\r\n";
    }
    return s;
}

void RebuildScheme(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "korvel-bench-ladder-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        std::abort();
    SetPathMacrosProgramFile([dir] { return dir + "/korvel"; });
    LoadIECGraphicParts(nullptr);
    const std::string source = Source(static_cast<int>(state.range(0)));
    std::size_t lines = 0;
    for (auto _ : state) {
        KvLadderScheme scheme;
        if (scheme.LoadText(source) != 0)
            state.SkipWithError("the source does not read");
        scheme.LayoutAll();
        scheme.DrawAll(false);
        std::vector<std::string> shown;
        scheme.GetAllLines(shown);
        lines = shown.size();
        benchmark::DoNotOptimize(shown.data());
    }
    state.counters["view_lines"] = static_cast<double>(lines);
    FreeIECGraphicParts(true);
    SetPathMacrosProgramFile({});
    std::filesystem::remove_all(dir);
}

// The reference: the same source only tokenized, the floor of any reading of it.
void TokenizeOnly(benchmark::State& state) {
    const std::string source = Source(static_cast<int>(state.range(0)));
    std::size_t tokens = 0;
    for (auto _ : state) {
        KvIECParser parser;
        parser.LoadText(source);
        tokens = 0;
        while (parser.NextToken() != tkEnd)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = static_cast<double>(tokens);
}

} // namespace

BENCHMARK(TokenizeOnly)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildScheme)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
