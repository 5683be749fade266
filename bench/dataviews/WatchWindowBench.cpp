// Speed of the watch window's refresh: 500 visible rows of watches with values repainted offscreen on
// one pass-done message, beside the value lines of the same rows written alone, in the same run.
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
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

class BenchProgram : public CompiledSymbolsTest {
public:
    BenchProgram() {
        SetUp();
        ok = bool(Compile("#STRUCT INNER WORD W1, BIT B1, BIT B2\n"
                          "#STRUCT OUTER BYTE AB, INNER NS, INT[3] ARR, LONG LG\n"
                          "#REG OUTER[60] OAR\n"));
    }
    ~BenchProgram() override { TearDown(); }
    void TestBody() override {}
    bool ok = false;
};

struct Window {
    Window() {
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc.SeriesLetter = 'D'; // central unit 4, as a connected controller reports it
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
        image = QImage(form->Grid()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~Window() {
        form.reset();
        KvDataViewsHost::GetCurrentPlc = nullptr;
    }
    static inline TPlcClass* g_plc = nullptr;
    TPlcClass plc;
    std::unique_ptr<TKvWatch2Form> form;
    int rows = 0;
    QImage image;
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
    for (auto _ : state) {
        window.form->Perform(watchmsg::PassDone);
        grid->viewport()->render(&window.image);
    }
    state.counters["rows"] = window.rows;
    state.counters["visible"] = grid->VisibleRowCount();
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TApplication application;
    // The window's event sink advises the application object.
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoRevokeClassObject(cookie);
    return 0;
}
