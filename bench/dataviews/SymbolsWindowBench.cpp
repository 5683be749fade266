// Speed of the symbols window's list: a program of 100,000 symbols listed by name (the window's
// refresh, offscreen, and the list's entries alone), beside a plain sort of the same names, in one run.
#include "dataviews/DataViewsFixture.h"
#include "compiler/lookup/KvLookupTable.h"
#include "dataviews/KvSymbolList.h"
#include "dataviews/windows/TxSymbolsForm.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "support/AppClassRegistration.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSymbols = 100000;

// 100,000 names for registers, declared in a shuffled order so that the list has sorting to do.
class BenchProgram : public CompiledSymbolsTest {
public:
    BenchProgram() {
        SetUp();
        std::vector<int> order(kSymbols);
        for (int i = 0; i < kSymbols; ++i)
            order[std::size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::string source;
        char line[64];
        for (int i : order) {
            std::snprintf(line, sizeof line, "#DEF TAG%06d %%R%d\n", i, i % 1000);
            source += line;
            names.push_back(line + 5);
            names.back().resize(9);
        }
        const ::testing::AssertionResult compiled = Compile(source);
        ok = bool(compiled);
        if (!ok)
            std::fprintf(stderr, "%s\n", compiled.message());
    }
    ~BenchProgram() override { TearDown(); }
    void TestBody() override {}
    bool ok = false;
    std::vector<std::string> names;
};

BenchProgram& Program() {
    static BenchProgram program;
    return program;
}

void BM_SymbolsWindowRefresh100k(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    TxSymbolsForm form;
    form.resize(600, 400);
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        form.Refresh();
        QApplication::processEvents();
    }
    state.counters["lines"] = form.LineCount();
}
BENCHMARK(BM_SymbolsWindowRefresh100k)->Unit(benchmark::kMillisecond);

void BM_SymbolListEntries100k(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    const KvLookupTable* lookup = GetTheLookupTable();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::vector<KvSymbolEntry> entries = FillSymbolList(*lookup, KvSymbolListOptions{});
        lines = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_SymbolListEntries100k)->Unit(benchmark::kMillisecond);

// The reference: the same names copied and sorted.
void BM_PlainSortOfTheNames100k(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    for (auto _ : state) {
        std::vector<std::string> names = Program().names;
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["lines"] = double(Program().names.size());
}
BENCHMARK(BM_PlainSortOfTheNames100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TApplication application;
    CoInitialize(nullptr);
    // The window's event sink advises the application object.
    const korveltest::AppClassRegistration appClass;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
