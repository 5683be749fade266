// The relay and the IEC ladder view in an editor window, offscreen. The relay view: a 10,000-line
// source (1000 rungs) made into its diagram with every line buffer and placeholder line and the pane
// painted, and the refresh of one pass (the
// visible lines drawn again from the values and the pane painted). The reference, the circuit's rebuild
// without a window, is bench_ladder's RebuildRelayCircuit of the same source. The ladder view: a
// 1000-network source rebuilt with its first screen painted, and a page down repainted; the reference is
// bench_ladder's RebuildScheme of the same source.
#include "../WindowBenchMain.h"
#include "LadderBenchSource.h"
#include "RelayBenchSource.h"

#include "automation/CKorvel.h"
#include "editor/forms/TxSynEditForm.h"
#include "kvutils/KvPathMacros.h"
#include "shell/KvFileTypeRegistry.h"
#include "ladder/iec/KvIECGraphicPart.h"
#include "ladder/windows/TKvLadderEditor.h"
#include "ladder/windows/TKvRelayViewer.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// An editor window over a file of the source with its relay pane shown.
struct RelayWindow {
    explicit RelayWindow(int lines) {
        dir = (std::filesystem::temp_directory_path() / "korvel-bench-relayview-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        const std::string file = dir + "/bench.kor";
        std::ofstream(file, std::ios::binary) << RelaySource(lines / 10);
        InstallRelayViews();
        window = std::make_unique<TxSynEditForm>(nullptr, nullptr, file);
        window->resize(1000, 700);
        window->show();
        window->Perform(edmsg::GraphicView, 1, 0);
        QApplication::processEvents();
        view = dynamic_cast<TKvRelayViewer*>(window->RelayView.get());
    }
    ~RelayWindow() {
        window->SetGraphicView(false);
        window.reset();
        UninstallRelayViews();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::unique_ptr<TxSynEditForm> window;
    TKvRelayViewer* view = nullptr;
};

void RelayViewRebuildAndPaint(benchmark::State& state) {
    RelayTables tables;
    RelayWindow w(static_cast<int>(state.range(0)));
    if (!tables.Ok() || !w.view)
        state.SkipWithError("no relay view");
    for (auto _ : state) {
        w.view->RebuildDiagram();
        w.window->GraphicEditor->TextArea()->repaint();
    }
    state.counters["diagram_lines"] = w.view ? static_cast<double>(w.view->Lines().size()) : 0;
}
BENCHMARK(RelayViewRebuildAndPaint)->Arg(10000)->Unit(benchmark::kMillisecond);

void RelayViewPassRefresh(benchmark::State& state) {
    RelayTables tables;
    RelayWindow w(static_cast<int>(state.range(0)));
    if (!tables.Ok() || !w.view)
        state.SkipWithError("no relay view");
    for (auto _ : state) {
        w.view->RedrawVisible();
        w.window->GraphicEditor->TextArea()->repaint();
    }
    state.counters["window_lines"] = w.window->GraphicEditor->LinesInWindow();
}
BENCHMARK(RelayViewPassRefresh)->Arg(10000)->Unit(benchmark::kMillisecond);

// An editor window over a 1000-network Instruction List source with its ladder pane shown.
struct LadderWindow {
    explicit LadderWindow(int networks) {
        dir = (std::filesystem::temp_directory_path() / "korvel-bench-ladderview-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        SetPathMacrosProgramFile([d = dir] { return d + "/korvel"; });
        LoadIECGraphicParts(nullptr);
        const std::string file = dir + "/bench.ld";
        std::ofstream(file, std::ios::binary) << LadderSource(networks);
        InstallLadderViews();
        RegisterBuiltInFileTypes(false);
        window = std::make_unique<TxSynEditForm>(nullptr, nullptr, file);
        window->resize(1000, 700);
        window->show();
        window->SetGraphicView(true);
        QApplication::processEvents();
        view = dynamic_cast<TKvLadderEditor*>(window->LadderView.get());
    }
    ~LadderWindow() {
        window->SetGraphicView(false);
        window.reset();
        UninstallLadderViews();
        FreeIECGraphicParts(true);
        SetPathMacrosProgramFile({});
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::unique_ptr<TxSynEditForm> window;
    TKvLadderEditor* view = nullptr;
};

void LadderViewRebuildAndPaint(benchmark::State& state) {
    LadderWindow w(static_cast<int>(state.range(0)));
    if (!w.view)
        state.SkipWithError("no ladder view");
    for (auto _ : state) {
        w.view->Rebuild();
        w.window->GraphicEditor->TextArea()->repaint();
    }
    state.counters["view_lines"] = w.view ? w.window->GraphicEditor->Lines().Count() : 0;
}
BENCHMARK(LadderViewRebuildAndPaint)->Arg(1000)->Unit(benchmark::kMillisecond);

void LadderViewPageDown(benchmark::State& state) {
    LadderWindow w(static_cast<int>(state.range(0)));
    if (!w.view)
        state.SkipWithError("no ladder view");
    TSynEdit& pane = *w.window->GraphicEditor;
    for (auto _ : state) {
        const int next = pane.TopLine() + pane.LinesInWindow();
        pane.SetTopLine(next + pane.LinesInWindow() > pane.Lines().Count() ? 1 : next);
        pane.TextArea()->repaint();
    }
    state.counters["window_lines"] = pane.LinesInWindow();
}
BENCHMARK(LadderViewPageDown)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
