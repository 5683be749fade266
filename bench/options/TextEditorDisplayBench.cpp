// Speed of entering the text editors' display page (goal: under 100 ms): every control filled, the five
// font-name lists with the fixed-pitch faces and each sheet's size list. Beside it the reference: the
// system's list of font families alone, which the filling starts from.
#include "editor/windows/TxTextFileSynEdit.h"
#include "options/windows/TKvIdeTextEdDisplayForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_FontFamiliesAlone(benchmark::State& state) {
    for (auto _ : state) {
        const QStringList families = QFontDatabase::families();
        benchmark::DoNotOptimize(families.size());
    }
}
BENCHMARK(BM_FontFamiliesAlone)->Unit(benchmark::kMillisecond);

// The page's filling is the same in its dialog form, which needs no project manager.
void BM_EnteringTheDisplayPage(benchmark::State& state) {
    TxTextFileSynEdit editor(nullptr);
    TKvIdeTextEdDisplayForm form(nullptr, 0, &editor);
    for (auto _ : state) {
        form.ShowOptions();
        benchmark::DoNotOptimize(form.Sheets[0].FontNameCB->count());
    }
    state.counters["faces"] = form.Sheets[0].FontNameCB->count();
}
BENCHMARK(BM_EnteringTheDisplayPage)->Unit(benchmark::kMillisecond);

// The first entering of a page just made: its lists are empty, so every face and size is filled.
void BM_FirstEnteringOfANewDisplayPage(benchmark::State& state) {
    TxTextFileSynEdit editor(nullptr);
    for (auto _ : state) {
        TKvIdeTextEdDisplayForm form(nullptr, 0, &editor);
        form.ShowOptions();
        benchmark::DoNotOptimize(form.Sheets[0].FontNameCB->count());
    }
}
BENCHMARK(BM_FirstEnteringOfANewDisplayPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
