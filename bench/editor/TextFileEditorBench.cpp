// A 200,000-line assembler file (instructions, directives, labels, comments) opened by the editor
// control with the assembler highlighter: loaded, every line scanned with its range stored and the
// first page painted offscreen; then keys typed near its start, in its middle and at its end, timed
// to the repainted line beside plain QScintilla.
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "editor/windows/TxTextFileSynEdit.h"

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

// What a user waits for after a key: the key event, the restyle it causes and the repaint of the
// changed part of the window. At the end of the line a blank typed then Backspace (second argument 0),
// or Enter then Backspace, which adds a line and joins it again (1); each key timed from before its
// event until the text area has painted again, the mean of the two. The line is the first argument
// (1-based), the same lines and keys in both of the next two benchmarks.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* area) : area_(area) { area->installEventFilter(this); }
    // Runs the event loop until the area has painted since the call, at most a second.
    bool WaitForPaint() {
        const int before = paints_;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (paints_ == before && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return paints_ != before;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == area_ && event->type() == QEvent::Paint) {
            // Counted once the area's own painting is done.
            area_->removeEventFilter(this);
            QCoreApplication::sendEvent(area_, event);
            area_->installEventFilter(this);
            ++paints_;
            return true;
        }
        return false;
    }

private:
    QWidget* area_;
    int paints_ = 0;
};

void TimeKeystrokes(benchmark::State& state, QWidget& keys, QWidget* area) {
    PaintWatch watch(area);
    QCoreApplication::processEvents();
    const Qt::Key first = state.range(1) ? Qt::Key_Return : Qt::Key_Space;
    double waited = 0;
    int keystrokes = 0;
    for (auto _ : state) {
        for (Qt::Key key : {first, Qt::Key_Backspace}) {
            const auto t = std::chrono::steady_clock::now();
            QTest::keyClick(&keys, key);
            if (!watch.WaitForPaint()) {
                state.SkipWithError("the key did not repaint the text area");
                return;
            }
            waited += Seconds(t);
            ++keystrokes;
        }
    }
    state.counters["key_to_paint_ms"] = 1000 * waited / std::max(keystrokes, 1);
}

const char* Keys(const benchmark::State& state) { return state.range(1) ? "Enter, Backspace" : "blank, Backspace"; }

void BM_TypeIntoTheMiddleLine(benchmark::State& state) {
    const int line = static_cast<int>(state.range(0));
    TSynTarnAsmSyn highlighter;
    TxTextFileSynEdit editor;
    editor.resize(800, 600);
    editor.show();
    editor.SetHighlighter(&highlighter);
    editor.LoadFromFile(AsmFile());
    editor.EnsureHighlighted();
    editor.SetCaretXY({static_cast<int>(editor.LineText(line).size()) + 1, line});
    editor.setFocus();
    TimeKeystrokes(state, editor, editor.TextArea());
    state.SetLabel(std::string(Keys(state)) + "; editor control, highlighted; goal: under 5 ms and under plain QScintilla");
}
BENCHMARK(BM_TypeIntoTheMiddleLine)
    ->ArgsProduct({{4, kLines / 2, kLines}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The reference: QScintilla itself with the same text, no lexer, the caret at the same place.
void BM_TypeIntoPlainQScintilla(benchmark::State& state) {
    const int line = static_cast<int>(state.range(0));
    std::ifstream in(AsmFile(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QsciScintilla editor;
    editor.resize(800, 600);
    editor.setUtf8(true);
    editor.show();
    editor.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.data());
    editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    const long end = editor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line - 1));
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(end));
    editor.setFocus();
    TimeKeystrokes(state, editor, editor.viewport());
    state.SetLabel(std::string(Keys(state)) + "; reference: plain QScintilla, same text and caret");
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
