// An Active POU inspector over the 2000-line unit of BigUnit.h, offscreen: each pass decodes the full
// break buffer (the window's "values arrived") and repaints the value column, beside DecodeValues alone
// (PouDebugBench.cpp) in the same run.
#include "BigUnit.h"

#include "debugger/windows/TKvPouInspectorText.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "platform/vcl/TApplication.h"
#include "support/AppClassRegistration.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Sets up one shown inspector window that the benchmark reuses for its passes. The constructor
// returns early when the unit or the window is not valid, leaving ok false, and the benchmark then
// reports an error instead of timing anything.
struct Inspector {
    Inspector() {
        BenchUnit& u = Unit();
        if (!u.ok)
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // constructor.
        static int argc = 1;
        static char name[] = "bench_debugger";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        application = std::make_unique<TApplication>();
        appClass = std::make_unique<korveltest::AppClassRegistration>();
        window = std::make_unique<TKvPouInspectorText>(nullptr, nullptr, nullptr, "INST");
        if (!window->IsValid())
            return;
        window->resize(1000, 1400);
        window->show();
        QApplication::processEvents();
        window->Model().SetVisibility(true, true, true);
        window->Model().GetCollection()->TakeBreakBuffer(&u.given);
        window->Model().SetState(isActive);
        ok = true;
    }
    // Members are destroyed in reverse order, so the window goes first and the QApplication, which
    // must outlive its widgets, last.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TApplication> application;
    std::unique_ptr<korveltest::AppClassRegistration> appClass;
    std::unique_ptr<TKvPouInspectorText> window;
    bool ok = false;
};

Inspector& TheInspector() {
    // Built on the first call, which the benchmark makes before its loop, so the setup is not
    // timed.
    static Inspector inspector;
    return inspector;
}

void BM_InspectorPass(benchmark::State& state) {
    Inspector& i = TheInspector();
    if (!i.ok) {
        state.SkipWithError("the inspector is not valid");
        return;
    }
    KvInspectorValueColumn& column = *i.window->VarDebugDG;
    // Allocated once, outside the timed loop; each pass paints over the previous one.
    QImage image(column.viewport()->size(), QImage::Format_ARGB32);
    for (auto _ : state) {
        i.window->Perform(TKvPouInspectorText::kValuesArrived, isActive, 1);
        // Scoped to the pass: an image takes one active painter at a time, so this one must end
        // before the next begins.
        QPainter painter(&image);
        column.Paint(painter);
    }
    state.counters["rows_painted"] = double(column.RowCount());
    state.SetLabel(column.DrawnTexts().empty() ? std::string() : column.DrawnTexts()[1]);
}
BENCHMARK(BM_InspectorPass)->Unit(benchmark::kMicrosecond);

} // namespace
