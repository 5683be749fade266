// Keys typed into the environment's editor window: the main window with its editor helpers, a
// 200,000-line assembler source opened from it, highlighted and focused as a click would. Each key timed
// from before its event until the text area has painted again, as in bench_editor, which times the editor
// control alone beside plain QScintilla. The window is made once by a test fixture of the editor
// windows' tests; the benchmarks run inside that one test.
#include "editor/forms/EditorWindowsFixture.h"
#include "TypingBench.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace typingbench;

TxSynEditForm* window = nullptr;

// Arguments: the line (1-based), then 0 for a blank and Backspace at its end, 1 for Enter and Backspace at
// its start (the line moved down and joined again; no indent comes between).
void BM_TypeIntoTheEditorWindow(benchmark::State& state) {
    const int line = static_cast<int>(state.range(0));
    TxTextFileSynEdit& editor = *window->Editor;
    editor.SetCaretXY({CaretColumn(state, editor.LineText(line)), line});
    TimeKeystrokes(state, editor, editor.TextArea());
    if (editor.GetLineCount() != kLines)
        state.SkipWithError("the keys left the text changed");
    state.SetLabel(Keys(state) + "; editor window in the environment; goal: under 5 ms");
}
BENCHMARK(BM_TypeIntoTheEditorWindow)
    ->ArgsProduct({{4, kLines / 2, kLines}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

TEST_F(EditorWindows, KeysTypedIntoALargeSource) {
    window = OpenText("conveyor.kor", AsmText());
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->Editor->ReadOnly()) << "a source the user edits";
    ASSERT_NE(window->Editor->Highlighter(), nullptr);
    window->Editor->EnsureHighlighted();
    benchmark::RunSpecifiedBenchmarks();
    window = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    benchmark::Shutdown();
    return result;
}
