// A 200,000-line assembler file (instructions, directives, labels, comments) opened by the editor
// control with the assembler highlighter: loaded, every line scanned with its range stored and the
// first page painted offscreen; then one character typed into the middle line and restyled.
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "editor/windows/TxTextFileSynEdit.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kLines = 200000;

// The file, written once per run.
const std::string& AsmFile() {
    static const std::string path = [] {
        static const char* const lines[] = {
            "; ---- block of the conveyor",
            "#define SPEED 100",
            "label_%d:",
            "        LD      X0.1        ; start button",
            "        ANL     X0.2",
            "        WR      Y1.0",
            "        MOV     R100, #16#FF",
            "#if SPEED > 50",
            "        CALL    sub_12      ; and back",
            "#endif",
        };
        const std::string file =
            (std::filesystem::temp_directory_path() / ("korvel-bench-editor-" + std::to_string(::getpid()) + ".kas"))
                .string();
        std::ofstream out(file, std::ios::binary);
        char label[32];
        for (int i = 0; i < kLines; ++i) {
            const char* line = lines[i % 10];
            if (i % 10 == 2) {
                std::snprintf(label, sizeof label, line, i);
                line = label;
            }
            out << line << "\r\n";
        }
        return file;
    }();
    return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_OpenAndHighlight(benchmark::State& state) {
    TSynTarnAsmSyn highlighter;
    double load = 0, scan = 0, paint = 0;
    for (auto _ : state) {
        TxTextFileSynEdit editor;
        editor.resize(800, 600);
        editor.show();
        editor.SetHighlighter(&highlighter);
        auto t = std::chrono::steady_clock::now();
        editor.LoadFromFile(AsmFile());
        load += Seconds(t);
        t = std::chrono::steady_clock::now();
        editor.EnsureHighlighted();
        scan += Seconds(t);
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(editor.TextArea()->grab());
        paint += Seconds(t);
        if (editor.GetLineCount() != kLines)
            state.SkipWithError("the file did not load whole");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = 1000 * load / n;
    state.counters["highlight_ms"] = 1000 * scan / n;
    state.counters["paint_ms"] = 1000 * paint / n;
    state.SetLabel("goal: under 500 ms");
}
BENCHMARK(BM_OpenAndHighlight)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TypeIntoTheMiddleLine(benchmark::State& state) {
    TSynTarnAsmSyn highlighter;
    TxTextFileSynEdit editor;
    editor.resize(800, 600);
    editor.show();
    editor.SetHighlighter(&highlighter);
    editor.LoadFromFile(AsmFile());
    editor.EnsureHighlighted();
    // An instruction line: a typed operand character leaves the line's end range as it was.
    const int middle = kLines / 2 + 4;
    editor.SetCaretXY({25, middle});
    QCoreApplication::processEvents();
    double restyle = 0;
    for (auto _ : state) {
        QTest::keyClick(&editor, Qt::Key_X);
        const auto t = std::chrono::steady_clock::now();
        editor.EnsureHighlighted();
        restyle += Seconds(t);
        state.PauseTiming();
        QTest::keyClick(&editor, Qt::Key_Backspace);
        editor.EnsureHighlighted();
        state.ResumeTiming();
    }
    state.counters["restyle_us"] = 1e6 * restyle / static_cast<double>(state.iterations());
    state.SetLabel("key event to restyle done; goal: under 5 ms");
}
BENCHMARK(BM_TypeIntoTheMiddleLine)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(AsmFile());
    return 0;
}
