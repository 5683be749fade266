// Speed of the data views after a build: every watch analysed again, structured watches rebuilt with
// their formats kept, and the lines of the visible rows written. Reference: the same number of plain
// snprintf lines in the same run.
#include "dataviews/DataViewsFixture.h"
#include "dataviews/KvSymbolWatcher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The test fixture outside a test: a compiled program of 20,000 symbols and its IEC declarations.
class BenchProgram : public CompiledSymbolsTest {
public:
    // SetUp and TearDown are called by hand here, since no test runner drives this object. The
    // source goes to the compiler first; the structures, globals and alias declared after it
    // describe the same names for IEC paths, so array bounds must agree with the lengths above:
    // MAT is 1..3 by 1..4, which is the 12 of INT[12].
    BenchProgram() {
        SetUp();
        std::string source = "#STRUCT INNER WORD W1, BIT B1, BIT B2\n"
                             "#STRUCT OUTER BYTE AB, INNER NS, INT[3] ARR, LONG LG\n"
                             "#REG OUTER ST1\n"
                             "#REG INNER[3] SAR\n"
                             "#REG INT[12] MAT\n"
                             "#REG OUTER[60] OAR\n"
                             "#DEF SPEED %MW10\n";
        char line[64];
        for (int i = 0; i < kSymbols; ++i) {
            // The register repeats every 4000 symbols, so the addresses stay within RW1000 to
            // RW8998 and five names share each one: S00000 and S04000 are both RW1000.
            std::snprintf(line, sizeof line, "#DEF S%05d RW%d\n", i, 1000 + 2 * (i % 4000));
            source += line;
        }
        ok = bool(Compile(source, true));
        Structure("INNER", {{"W1", "WORD"}, {"B1", "BOOL"}, {"B2", "BOOL"}});
        Structure("OUTER", {{"AB", "BYTE"}, {"NS", "INNER"}, {"ARR", "INT"}, {"LG", "DINT"}});
        Global("ST1", "OUTER");
        GlobalArray("SAR", "INNER", {1, 3});
        GlobalArray("MAT", "INT", {1, 3, 1, 4});
        GlobalArray("OAR", "OUTER", {1, 60});
        Alias("FAST", "SPEED", "INT");
    }
    ~BenchProgram() override { TearDown(); }
    // The test base class leaves this pure virtual, so an empty body is needed to create the
    // object outside a test.
    void TestBody() override {}

    static constexpr int kSymbols = 20000;
    // Stays false when the source does not compile; the benchmarks that use the program then skip
    // with an error instead of timing failed lookups.
    bool ok = false;
};

// Built on the first call and shared from then on, so the 20,000 symbols are compiled once, ahead
// of the timed loops.
BenchProgram& Program() {
    static BenchProgram program;
    return program;
}

bool g_iecProject = true;

// Half classic operands and compiler symbols (analysed as in an assembler project), half IEC operands,
// symbol paths and aliases (as in an IEC project).
struct Expression {
    std::string text;
    bool iec;
};

std::vector<Expression> MixedExpressions(int count) {
    // The sign of range picks the rule. For i = 1 the number is 100 + 1 % 500, giving %MW101; for
    // i = 7 it is 1 + 7 % 4, giving MAT[2,4]; 0 takes the symbol number itself, so i = 6 gives
    // S00006. Shapes without a %d ignore the number.
    static const struct {
        const char* shape;
        bool iec;
        int range; // the number put in: 100 + i % range, or 1 + i % range for a subscript
    } shapes[] = {
        {"RW%d", false, 500},        {"%%MW%d", true, 500},   {"R%d.3", false, 500},
        {"ST1.NS.W1", true, 1},      {"LONG R%d", false, 500}, {"SAR[%d].B1", true, -3},
        {"S%05d", false, 0},         {"MAT[2,%d]", true, -4},  {"SAR[%d]~W1", false, -3},
        {"FAST", true, 1},           {"RW%d+4", false, 500}, {"OAR[%d].NS.B2", true, -60},
    };
    std::vector<Expression> out;
    char text[64];
    for (int i = 0; i < count; ++i) {
        // The 12 must equal the number of shapes. As it is a multiple of 3 and 4, the SAR and MAT
        // shapes get the same subscript each time round, while OAR moves through 12, 24, 36, 48
        // and 60.
        const auto& s = shapes[i % 12];
        const int n = s.range == 0 ? i % BenchProgram::kSymbols : s.range < 0 ? 1 + i % -s.range : 100 + i % s.range;
        std::snprintf(text, sizeof text, s.shape, n);
        out.push_back({text, s.iec});
    }
    return out;
}

void BM_Analyse10000Mixed(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    const std::vector<Expression> expressions = MixedExpressions(10000);
    // The hook reads the global, which the loop sets before building each analyser, so one pass
    // can mix both kinds of project.
    KvDataViewsHost::IsIecProject = [] { return g_iecProject; };
    int valid = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the valid expressions of one pass and not a
        // sum that grows with the iterations.
        valid = 0;
        for (const Expression& e : expressions) {
            g_iecProject = e.iec;
            valid += KvSymbolAnalyser(e.text.c_str()).IsValid();
        }
        benchmark::DoNotOptimize(valid);
    }
    g_iecProject = true;
    KvDataViewsHost::IsIecProject = nullptr;
    state.counters["valid"] = valid;
}
BENCHMARK(BM_Analyse10000Mixed)->Unit(benchmark::kMillisecond);

void BM_ReanalyseRestore1000Structured(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    static const char* const shapes[] = {"ST1", "SAR", "OAR[3]", "MAT", "OAR"};
    std::vector<std::unique_ptr<KvSymbolWatcher>> watches;
    for (int i = 0; i < 1000; ++i) {
        watches.push_back(std::make_unique<KvSymbolWatcher>(shapes[i % 5]));
        // Gives each watch a row format set by hand, so that saving and restoring have something
        // to carry over.
        watches.back()->GetRow(0).SetRadix(3);
    }
    for (auto _ : state) {
        for (auto& w : watches) {
            // The order matters: the formats are saved before the analysis rebuilds the rows and
            // put back on the new ones.
            w->SaveRowFormats();
            w->Reanalyse();
            w->RestoreRowFormats();
        }
    }
    // Watch 4 has the shape OAR, so this counts the rows of that single watch, not of all 1000.
    state.counters["rows"] = watches[4]->GetRowCount();
}
BENCHMARK(BM_ReanalyseRestore1000Structured)->Unit(benchmark::kMillisecond);

void BM_FormatItemValue500Rows(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    KvSymbolWatcher w("OAR");
    // The row count is read again on each turn, so rows opened by one toggle are themselves
    // visited later. The walk ends at 500 rows or past the last one; a toggle can overshoot 500,
    // hence the min below.
    for (int v = 0; w.GetVisibleRows() < 500 && v < w.GetVisibleRows(); ++v)
        w.ToggleExpand(v);
    const int rows = std::min(500, w.GetVisibleRows());
    std::vector<std::uint8_t> data(std::size_t(w.GetDataSize()), 0x5A);
    char line[1000];
    for (auto _ : state) {
        for (int v = 0; v < rows; ++v) {
            // Set afresh for each row, so an element index from the row before cannot carry over.
            // The mapping from visible row to item is part of the measured time.
            int element = -1;
            const int row = w.VisibleRowToItem(v, &element);
            benchmark::DoNotOptimize(w.FormatItemValue(line, sizeof line, data.data(), row, element));
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FormatItemValue500Rows)->Unit(benchmark::kMicrosecond);

void BM_Reference500Snprintf(benchmark::State& state) {
    char line[1000];
    for (auto _ : state)
        for (int v = 0; v < 500; ++v)
            benchmark::DoNotOptimize(std::snprintf(line, sizeof line, " OAR[%d].NS.W1 (WORD) : $%04X", v, v * 7));
}
BENCHMARK(BM_Reference500Snprintf)->Unit(benchmark::kMicrosecond);

} // namespace
