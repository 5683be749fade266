// Speed of the watch window's refresh: 500 visible rows of watches with values repainted offscreen on
// one pass-done message, beside the value lines of the same rows written alone, in the same run.
#include "../WindowBenchMain.h"
#include "dataviews/DataViewsFixture.h"
#include "automation/CKorvel.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "dataviews/TKvWatch2Banks.h"
#include "dataviews/TKvWatch2Object.h"
#include "dataviews/windows/TKvWatch2Form.h"
#include "dataviews/windows/TKvWatch2Grid.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/TPlcClass.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

class BenchProgram : public CompiledSymbolsTest {
public:
    BenchProgram() {
        SetUp();
        // The rows of the watcher's own benchmark: an IEC array of 60 structures.
        ok = bool(Compile("#STRUCT INNER WORD W1, BIT B1, BIT B2\n"
                          "#STRUCT OUTER BYTE AB, INNER NS, INT[3] ARR, LONG LG\n"
                          "#REG OUTER[60] OAR\n",
                          true));
        Structure("INNER", {{"W1", "WORD"}, {"B1", "BOOL"}, {"B2", "BOOL"}});
        Structure("OUTER", {{"AB", "BYTE"}, {"NS", "INNER"}, {"ARR", "INT"}, {"LG", "DINT"}});
        GlobalArray("OAR", "OUTER", {1, 60});
    }
    ~BenchProgram() override { TearDown(); }
    void TestBody() override {}
    bool ok = false;
};

struct Window {
    Window() {
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc.SeriesLetter = 'D';     // central unit 4, as a connected controller reports it
        plc.ProgramVerified = true; // the symbols' values are those of the compiled program
        g_plc = &plc;
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        form = std::make_unique<TKvWatch2Form>();
        form->SetCommunication(true);
        form->EditWatch(true, "OAR", 0, true);
        TKvWatch2Object& w = *(*form->CurrentBank())[0];
        for (int v = 0; w.GetVisibleRows() < 500 && v < w.GetVisibleRows(); ++v)
            w.ToggleExpand(v);
        rows = std::min(500, w.GetVisibleRows());
        w.OnCommData(true);
        form->RebuildGrid();
        // Tall enough that every row is visible.
        form->resize(800, form->Grid()->DefaultRowHeight() * (rows + 2) + 80);
        form->show();
        QApplication::processEvents();
    }
    ~Window() {
        form.reset();
        KvDataViewsHost::GetCurrentPlc = nullptr;
    }
    static inline TPlcClass* g_plc = nullptr;
    TPlcClass plc;
    std::unique_ptr<TKvWatch2Form> form;
    int rows = 0;
};

BenchProgram& Program() {
    static BenchProgram program;
    return program;
}

void BM_Repaint500RowsPerPass(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    Window window;
    TKvWatch2Grid* grid = window.form->Grid();
    // Counts the cells drawn, so that the figure is known to be of the rows painted.
    long cells = 0;
    auto draw = grid->OnDrawCell;
    grid->OnDrawCell = [&](QPainter& p, int row, const QRect& r, bool focused, bool selected) {
        ++cells;
        draw(p, row, r, focused, selected);
    };
    for (auto _ : state) {
        window.form->Perform(watchmsg::PassDone);
        grid->viewport()->repaint();
    }
    state.counters["rows"] = window.rows;
    state.counters["cells/pass"] = double(cells) / double(state.iterations());
}
BENCHMARK(BM_Repaint500RowsPerPass)->Unit(benchmark::kMillisecond);

// The reference: the same rows' lines written by the watcher alone.
void BM_FormatItemValueSameRows(benchmark::State& state) {
    if (!Program().ok)
        return state.SkipWithError("program did not compile");
    Window window;
    TKvWatch2Object& w = *(*window.form->CurrentBank())[0];
    char line[1000];
    for (auto _ : state)
        for (int v = 0; v < window.rows; ++v)
            benchmark::DoNotOptimize(w.GetValueText(line, sizeof line, true, v));
    state.counters["rows"] = window.rows;
}
BENCHMARK(BM_FormatItemValueSameRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
