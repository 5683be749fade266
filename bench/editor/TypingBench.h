// What the typing benchmarks share: the 200,000-line assembler text and the timing of keys from their
// event until the text area has painted again.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace typingbench {

constexpr int kLines = 200000;

// Instructions, directives, labels and comments, CR LF line ends.
inline const std::string& AsmText() {
    static const std::string text = [] {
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
        std::string t;
        char label[32];
        for (int i = 0; i < kLines; ++i) {
            const char* line = lines[i % 10];
            if (i % 10 == 2) {
                std::snprintf(label, sizeof label, line, i);
                line = label;
            }
            t += line;
            t += "\r\n";
        }
        return t;
    }();
    return text;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Counts the area's paints, each once the area's own painting is done.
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

// The benchmark's second argument: 0 a blank then Backspace, 1 Enter then Backspace. Each key is timed
// from before its event until the area has painted again; the counter is the mean.
inline void TimeKeystrokes(benchmark::State& state, QWidget& keys, QWidget* area) {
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

inline std::string Keys(const benchmark::State& state) {
    return state.range(1) ? "Enter, Backspace" : "blank, Backspace";
}

// The caret for the keys: the end of the line for a blank, its start for Enter (no indent comes between).
inline int CaretColumn(const benchmark::State& state, const std::string& lineText) {
    return state.range(1) ? 1 : static_cast<int>(lineText.size()) + 1;
}

} // namespace typingbench
