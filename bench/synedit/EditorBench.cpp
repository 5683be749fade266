// 200,000 assembler lines opened and fully highlighted; one typed character restyled. The reference is
// the same text loaded without a highlighter.
#include "platform/synedit/TSynEdit.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>

namespace {

constexpr int kLines = 200000;

// Assembler-like tokens: words, numbers, blanks, ";" comments to the end of the line, other symbols.
class AsmHighlighter : public TSynCustomHighlighter {
public:
    AsmHighlighter() : comment("Comment"), word("Word"), number("Number"), space("Space"), symbol("Symbol") {
        comment.SetForeground(clGreen);
        word.SetForeground(clNavy);
        word.SetBold(true);
        number.SetForeground(clMaroon);
        for (auto* a : {&comment, &word, &number, &space, &symbol})
            AddAttribute(a);
    }
    void SetLine(std::string_view line, int) override {
        line_ = line;
        run_ = 0;
        Next();
    }
    void Next() override {
        start_ = run_;
        const auto n = line_.size();
        if (run_ >= n) {
            attr_ = nullptr;
            return;
        }
        const auto c = static_cast<unsigned char>(line_[run_]);
        auto skip = [&](auto pred) {
            while (run_ < n && pred(static_cast<unsigned char>(line_[run_])))
                ++run_;
        };
        if (c == ';') {
            run_ = n;
            attr_ = &comment;
        } else if (c == ' ' || c == '\t') {
            skip([](unsigned char x) { return x == ' ' || x == '\t'; });
            attr_ = &space;
        } else if (std::isdigit(c)) {
            skip([](unsigned char x) { return std::isalnum(x) != 0; });
            attr_ = &number;
        } else if (std::isalpha(c) || c == '_') {
            skip([](unsigned char x) { return std::isalnum(x) || x == '_' || x == '.'; });
            attr_ = &word;
        } else {
            ++run_;
            attr_ = &symbol;
        }
    }
    bool GetEol() override { return attr_ == nullptr; }
    std::string GetToken() override { return std::string(line_.substr(start_, run_ - start_)); }
    int GetTokenPos() override { return static_cast<int>(start_); }
    int GetTokenKind() override { return 0; }
    TSynHighlighterAttributes* GetTokenAttribute() override { return attr_; }
    TSynHighlighterAttributes* GetDefaultAttribute(int) override { return nullptr; }
    std::string GetLanguageName() override { return "Assembler"; }

private:
    TSynHighlighterAttributes comment, word, number, space, symbol;
    TSynHighlighterAttributes* attr_ = nullptr;
    std::string_view line_;
    std::size_t run_ = 0, start_ = 0;
};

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
    AsmHighlighter highlighter;
    for (auto _ : state) {
        TSynEdit editor;
        editor.SetText(AsmText());
        editor.SetHighlighter(&highlighter);
        editor.EnsureHighlighted();
        benchmark::DoNotOptimize(editor.AttributeAt({9, kLines}));
    }
}
BENCHMARK(BM_OpenAndHighlightAll)->Unit(benchmark::kMillisecond);

// A shown editor holding the whole text, fully highlighted, the caret in the middle line.
void OpenShownAndHighlighted(TSynEdit& editor, AsmHighlighter& highlighter) {
    editor.resize(800, 600);
    editor.show();
    editor.SetText(AsmText());
    editor.SetHighlighter(&highlighter);
    editor.EnsureHighlighted();
    editor.SetCaretXY({17, kLines / 2});
}

void BM_TypedCharacterRestyled(benchmark::State& state) {
    AsmHighlighter highlighter;
    TSynEdit editor;
    OpenShownAndHighlighted(editor, highlighter);
    for (auto _ : state) {
        QTest::keyClicks(&editor, "x");
        editor.EnsureHighlighted();
        QTest::keyClick(&editor, Qt::Key_Backspace);
        editor.EnsureHighlighted();
    }
    state.SetLabel("type and delete, each restyled");
}
BENCHMARK(BM_TypedCharacterRestyled)->Unit(benchmark::kMicrosecond);

// The restyle alone: the key goes in untimed, then the rescan it causes is timed.
void BM_RestyleAfterTypedCharacter(benchmark::State& state) {
    AsmHighlighter highlighter;
    TSynEdit editor;
    OpenShownAndHighlighted(editor, highlighter);
    for (auto _ : state) {
        state.PauseTiming();
        QTest::keyClicks(&editor, "x");
        state.ResumeTiming();
        editor.EnsureHighlighted();
        state.PauseTiming();
        QTest::keyClick(&editor, Qt::Key_Backspace);
        editor.EnsureHighlighted();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestyleAfterTypedCharacter)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_TypedCharacterUnstyled(benchmark::State& state) {
    TSynEdit editor;
    editor.resize(800, 600);
    editor.show();
    editor.SetText(AsmText());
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
