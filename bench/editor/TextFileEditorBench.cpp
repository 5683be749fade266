// A 200,000-line assembler file (instructions, directives, labels, comments) opened by the editor
// control with the assembler highlighter: loaded, every line scanned with its range stored and the
// first page painted offscreen; then keys typed near its start, in its middle and at its end, timed
// to the repainted line beside plain QScintilla.
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "TypingBench.h"

#include <QApplication>
#include <QTest>
#include <Qsci/qsciscintilla.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace typingbench;

// The file, written once per run.
const std::string& AsmFile() {
    static const std::string path = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / ("korvel-bench-editor-" + std::to_string(::getpid()) + ".kas"))
                .string();
        std::ofstream(file, std::ios::binary) << AsmText();
        return file;
    }();
    return path;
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

// What a user waits for after a key: the key event, the restyle it causes and the repaint of the
// changed part of the window (TimeKeystrokes). At the end of the line a blank typed then Backspace
// (second argument 0), or at its start Enter then Backspace, which moves the line down and joins it
// again (1). The line is the first argument (1-based), the same lines and keys in both of the next two
// benchmarks.
void BM_TypeIntoTheMiddleLine(benchmark::State& state) {
    const int line = static_cast<int>(state.range(0));
    TSynTarnAsmSyn highlighter;
    TxTextFileSynEdit editor;
    editor.resize(800, 600);
    editor.show();
    editor.SetHighlighter(&highlighter);
    editor.LoadFromFile(AsmFile());
    editor.EnsureHighlighted();
    editor.SetCaretXY({CaretColumn(state, editor.LineText(line)), line});
    editor.setFocus();
    TimeKeystrokes(state, editor, editor.TextArea());
    if (editor.GetLineCount() != kLines)
        state.SkipWithError("the keys left the text changed");
    state.SetLabel(Keys(state) + "; editor control, highlighted; goal: under 5 ms and under plain QScintilla");
}
BENCHMARK(BM_TypeIntoTheMiddleLine)
    ->ArgsProduct({{4, kLines / 2, kLines}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The reference: QScintilla itself with the same text, no lexer, the caret at the same place.
void BM_TypeIntoPlainQScintilla(benchmark::State& state) {
    const int line = static_cast<int>(state.range(0));
    const std::string& text = AsmText();
    QsciScintilla editor;
    editor.resize(800, 600);
    editor.setUtf8(true);
    editor.show();
    editor.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.data());
    editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    const long place = editor.SendScintilla(state.range(1) ? QsciScintillaBase::SCI_POSITIONFROMLINE
                                                           : QsciScintillaBase::SCI_GETLINEENDPOSITION,
                                            static_cast<unsigned long>(line - 1));
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(place));
    editor.setFocus();
    TimeKeystrokes(state, editor, editor.viewport());
    if (editor.lines() != kLines + 1) // QScintilla counts the empty line after the last line end
        state.SkipWithError("the keys left the text changed");
    state.SetLabel(Keys(state) + "; reference: plain QScintilla, same text and caret");
}
BENCHMARK(BM_TypeIntoPlainQScintilla)
    ->ArgsProduct({{4, kLines / 2, kLines}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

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
