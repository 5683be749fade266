// The relay view in an editor window, offscreen: a 10,000-line source (1000 rungs) made into its diagram
// with every line buffer and placeholder line and the pane painted, and the refresh of one pass (the
// visible lines drawn again from the values and the pane painted). The reference, the circuit's rebuild
// without a window, is bench_ladder's RebuildRelayCircuit of the same source.
#include "RelayBenchSource.h"

#include "automation/CKorvel.h"
#include "editor/forms/TxSynEditForm.h"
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

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TApplication application;
    // The editor window's event sink advises the application object.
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
