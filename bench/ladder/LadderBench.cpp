// An Instruction List POU of 1000 networks (10,000 lines) split, read into networks, laid out and drawn
// into the cell grids, as the IEC ladder view rebuilds it. A relay source of 10,000 lines made into
// objects, circuit and layout with every diagram line drawn, as the relay view rebuilds it, and a full
// controller trace spread over the visible rungs. Each beside a reference of the same size.
#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "ladder/iec/KvIECParser.h"
#include "ladder/iec/KvLadderScheme.h"
#include "ladder/relay/KvDrawBuffer.h"
#include "ladder/relay/RelayCircuit.h"
#include "LadderBenchSource.h"
#include "RelayBenchSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void RebuildScheme(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "korvel-bench-ladder-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        std::abort();
    SetPathMacrosProgramFile([dir] { return dir + "/korvel"; });
    LoadIECGraphicParts(nullptr);
    const std::string source = LadderSource(static_cast<int>(state.range(0)));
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
    const std::string source = LadderSource(static_cast<int>(state.range(0)));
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

void RebuildRelayCircuit(benchmark::State& state) {
    RelayTables tables;
    if (!tables.Ok())
        state.SkipWithError("the relay tables do not load");
    const std::string text = RelaySource(static_cast<int>(state.range(0)) / 10);
    int lines = 0;
    for (auto _ : state) {
        KvRelayTextSource source(text);
        TxRelayObjectCollection objects(source.GetLineCount() / 2 + 1, 50, &source, RelayInstrSetBasic());
        RelayCircuit circuit(&source, &objects);
        KvDrawBuffer buffer(255);
        lines = circuit.GetLines();
        for (int line = 0; line < lines; ++line) {
            circuit.DrawLine(buffer, line);
            benchmark::DoNotOptimize(buffer.GetCells());
        }
    }
    state.counters["diagram_lines"] = lines;
}

// The reference: the same source split into lines, each line's text put into a line buffer.
void RelayLinesOnly(benchmark::State& state) {
    const std::string text = RelaySource(static_cast<int>(state.range(0)) / 10);
    for (auto _ : state) {
        KvRelayTextSource source(text);
        KvDrawBuffer buffer(255);
        for (int line = 0; line < source.GetLineCount(); ++line) {
            buffer.Fill(0, ' ', 255, 1);
            buffer.PutText(0, source.GetLineText(line).c_str(), 2);
            benchmark::DoNotOptimize(buffer.GetCells());
        }
    }
}

// A full trace (the start record and 112 steps) over the rungs visible at the top of the circuit.
struct RelayTraceCase {
    RelayTables tables;
    KvRelayTextSource source{RelaySource(1000)};
    TxRelayObjectCollection objects{source.GetLineCount() / 2 + 1, 50, &source, RelayInstrSetBasic()};
    RelayCircuit circuit{&source, &objects};
    std::vector<RelayTraceRecord> records;
    int visible = 0;

    RelayTraceCase() {
        short address = 0;
        for (int i = 0; i < objects.GetCount(); ++i)
            objects[i]->TraceIndex = objects[i]->Row ? address++ : -1;
        // Lines down to the rung whose elements pass the 112 a trace holds.
        const auto& rungs = circuit.Rungs();
        const int last = rungs.size() > 14 ? rungs[14]->Top - 1 : circuit.GetLines();
        circuit.SelectVisible(0, last, false, false);
        records.push_back({0, 0, true});
        for (int i = 0; i < 112; ++i)
            records.push_back({static_cast<WORD>(i & 1), 0xFFFF, false});
        for (int i = 0; i < objects.GetCount(); ++i)
            visible += objects[i]->Row && objects[i]->LineNumber < rungs[14]->Head->LineNumber ? 1 : 0;
    }
};

void RelayTraceStep(benchmark::State& state) {
    RelayTraceCase c;
    if (!c.tables.Ok())
        state.SkipWithError("the relay tables do not load");
    for (auto _ : state)
        c.circuit.TraceStep(c.records);
    state.counters["visible_elements"] = c.visible;
}

// The reference: the trace's records copied and read once, as any spreading must.
void RelayTraceCopyOnly(benchmark::State& state) {
    RelayTraceCase c;
    for (auto _ : state) {
        std::vector<RelayTraceRecord> copy = c.records;
        unsigned sum = 0;
        for (const RelayTraceRecord& r : copy)
            sum += r.First + r.Second;
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(RelayLinesOnly)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildRelayCircuit)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RelayTraceCopyOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(RelayTraceStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(TokenizeOnly)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildScheme)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
