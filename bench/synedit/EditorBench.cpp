// 200,000 assembler lines opened and fully highlighted by the assembler highlighter; one typed character restyled. The reference is
// the same text loaded without a highlighter.
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "platform/synedit/TSynEdit.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kLines = 200000;

// The text is built on the first call and kept for the whole run, so the benchmarks share one
// string and the later calls cost nothing but the return of a reference.
const std::string& AsmText() {
    static const std::string text = [] {
        static const char* const lines[] = {"        LD      X0.1        ; start button",
                                            "        ANL     X0.2",
                                            "        WR      Y1.0",
                                            "label_5: MOV    R100, #16#FF",
                                            "        CALL    sub_12      ; and back",
                                            ""};
        std::string t;
        for (int i = 0; i < kLines; ++i)
            t += std::string(lines[i % 6]) + "\r\n";
        return t;
    }();
    return text;
}

void BM_OpenWithoutHighlighter(benchmark::State& state) {
    for (auto _ : state) {
        TSynEdit editor;
        editor.SetText(AsmText());
        benchmark::DoNotOptimize(editor.Lines().Count());
    }
}
BENCHMARK(BM_OpenWithoutHighlighter)->Unit(benchmark::kMillisecond);

void BM_OpenAndHighlightAll(benchmark::State& state) {
    // Made once outside the loop, so its construction is not timed, and it outlives each
    // iteration's editor, which is attached to it.
    TSynTarnAsmSyn highlighter;
    for (auto _ : state) {
        TSynEdit editor;
        editor.SetText(AsmText());
        editor.SetHighlighter(&highlighter);
        editor.EnsureHighlighted();
        // Column 9 follows the eight leading blanks, so the attribute read is that of ANL in the
        // last line.
        benchmark::DoNotOptimize(editor.AttributeAt({9, kLines}));
    }
}
BENCHMARK(BM_OpenAndHighlightAll)->Unit(benchmark::kMillisecond);

// A shown editor holding the whole text, fully highlighted, the caret in the middle line.
void OpenShownAndHighlighted(TSynEdit& editor, TSynTarnAsmSyn& highlighter) {
    editor.resize(800, 600);
    editor.show();
    editor.SetText(AsmText());
    editor.SetHighlighter(&highlighter);
    editor.EnsureHighlighted();
    editor.SetCaretXY({17, kLines / 2});
}

void BM_TypedCharacterRestyled(benchmark::State& state) {
    TSynTarnAsmSyn highlighter;
    TSynEdit editor;
    OpenShownAndHighlighted(editor, highlighter);
    for (auto _ : state) {
        QTest::keyClicks(&editor, "x");
        editor.EnsureHighlighted();
        // Deleting the x restores the text, so each iteration starts from the same line; one
        // iteration counts two keys and two restyles.
        QTest::keyClick(&editor, Qt::Key_Backspace);
        editor.EnsureHighlighted();
    }
    state.SetLabel("type and delete, each restyled");
}
BENCHMARK(BM_TypedCharacterRestyled)->Unit(benchmark::kMicrosecond);

// The restyle alone: the key goes in untimed, then the rescan it causes is timed.
void BM_RestyleAfterTypedCharacter(benchmark::State& state) {
    TSynTarnAsmSyn highlighter;
    TSynEdit editor;
    OpenShownAndHighlighted(editor, highlighter);
    for (auto _ : state) {
        state.PauseTiming();
        QTest::keyClicks(&editor, "x");
        state.ResumeTiming();
        editor.EnsureHighlighted();
        state.PauseTiming();
        // The way back is untimed, and its restyle is done here so that none of it falls into the
        // next timed rescan.
        QTest::keyClick(&editor, Qt::Key_Backspace);
        editor.EnsureHighlighted();
        state.ResumeTiming();
    }
}
// The fixed count bounds the run: the library would otherwise pick the iterations from the timed
// part alone, however long the untimed keys take.
BENCHMARK(BM_RestyleAfterTypedCharacter)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_TypedCharacterUnstyled(benchmark::State& state) {
    TSynEdit editor;
    editor.resize(800, 600);
    editor.show();
    editor.SetText(AsmText());
    // The same caret place as in the highlighted runs, so the keys edit the same operand.
    editor.SetCaretXY({17, kLines / 2});
    for (auto _ : state) {
        QTest::keyClicks(&editor, "x");
        QTest::keyClick(&editor, Qt::Key_Backspace);
    }
    state.SetLabel("reference: the same keys without a highlighter");
}
BENCHMARK(BM_TypedCharacterUnstyled)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
