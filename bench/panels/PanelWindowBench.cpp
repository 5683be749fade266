// Speed of the panel designer offscreen: a full repaint of a 65 x 130 panel with 300 live objects
// (goal under 16 ms) beside the same repaint without objects, and the refresh after a communication
// pass, which draws the objects in view again (goal under 5 ms), and a dragged block's preview repainted
// per mouse move (goal under 16 ms).
#include "support/FakeCommPort.h"
#include "../WindowBenchMain.h"
#include "automation/CKorvel.h"
#include "panels/KvSemiGraphChars.h"
#include "panels/windows/TKvPanelForm.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/KvCommCollection.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Every cell filled: frames, blocks and letters in changing colours, so that no row is blank.
void FillPanel(KvPanelData& panel) {
    for (int line = 1; line <= panel.LineCount; ++line)
        for (int column = 1; column <= panel.LineWidth; ++column) {
            const int k = line * 7 + column;
            const std::uint8_t code = k % 5 == 0   ? SgDoubleHorz
                                      : k % 5 == 1 ? SgSingleCross
                                      : k % 5 == 2 ? SgLowerHalf
                                                   : 'A' + k % 26;
            panel.SetCell(line, column, code, 0x00FFFF * (k % 2) + 0x400000, 0x000080 * (k % 3));
        }
}

// 300 words as numbers, five to a line, registered and active with values as a pass leaves them.
void AddObjects(KvPanelData& panel) {
    for (int i = 0; i < 300; ++i) {
        auto o = std::make_unique<TKvPanelObject>();
        o->Expression = "RW" + std::to_string(i * 2);
        o->Area = 'R';
        o->Address = static_cast<std::uint16_t>(640 + i * 2);
        o->ItemSize = 2;
        o->DisplayType = 7;
        o->State |= KvCommObject::Absolute;
        const int line = 1 + i / 5, column = 2 + (i % 5) * 25;
        o->Rect = {column - 1, line - 1, column - 1 + 6, line};
        TKvPanelObject* added = panel.AddObject(std::move(o));
        added->SetActive(true);
        added->Value()[0] = static_cast<std::uint8_t>(i);
    }
}

struct Setting {
    Setting() {
        registry.SetPort(&port);
        registry.StdValid = true;
    }
    KvCommCollection registry;
    OnlineCommPort port;
};

void Repaint(benchmark::State& state, bool objects) {
    Setting setting;
    TKvPanelForm form(nullptr, "");
    FillPanel(form.Panel());
    if (objects)
        AddObjects(form.Panel());
    // The whole panel in view.
    form.resize(form.Editor->CellWidth() * 140, form.Editor->LineHeight() * 70 + 120);
    form.show();
    QApplication::processEvents();
    QWidget* view = form.Editor->viewport();
    QImage image(view->size(), QImage::Format_RGB32);
    for (auto _ : state)
        view->render(&image);
    state.counters["rows"] = form.Editor->VisibleRows();
    state.counters["columns"] = form.Editor->VisibleColumns();
}

void BM_FullRepaint65x130With300Objects(benchmark::State& state) {
    Repaint(state, true);
}
BENCHMARK(BM_FullRepaint65x130With300Objects)->Unit(benchmark::kMillisecond);

void BM_FullRepaint65x130WithoutObjects(benchmark::State& state) {
    Repaint(state, false);
}
BENCHMARK(BM_FullRepaint65x130WithoutObjects)->Unit(benchmark::kMillisecond);

void BM_PassRefreshWith300Objects(benchmark::State& state) {
    Setting setting;
    TKvPanelForm form(nullptr, "");
    FillPanel(form.Panel());
    AddObjects(form.Panel());
    form.resize(form.Editor->CellWidth() * 140, form.Editor->LineHeight() * 70 + 120);
    form.show();
    QApplication::processEvents();
    std::uint8_t seed = 0;
    for (auto _ : state) {
        ++seed;
        for (int i = 0; i < form.Panel().Objects.GetCount(); ++i)
            form.Panel().Objects[i]->Value()[1] = seed;
        form.Perform(panelmsg::PassDone, 1, 0);
        // The objects' rows painted as the event loop paints what the refresh marked.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PassRefreshWith300Objects)->Unit(benchmark::kMillisecond);

// A marked block of 40 x 20 cells dragged over the full panel: each mouse move repaints the panel with
// the block's characters where it would land (goal under 16 ms; the plain repaint is the reference).
void BM_DragPreviewPerMouseMove(benchmark::State& state) {
    Setting setting;
    TKvPanelForm form(nullptr, "");
    FillPanel(form.Panel());
    AddObjects(form.Panel());
    form.resize(form.Editor->CellWidth() * 140, form.Editor->LineHeight() * 70 + 120);
    form.show();
    QApplication::processEvents();
    form.Block = {10, 10, 49, 29};
    QWidget* view = form.Editor->viewport();
    auto send = [view](QEvent::Type type, const QPoint& at, Qt::MouseButton button) {
        QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, form.Editor->CellPoint(15, 15) + QPoint(2, 2), Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        ++step;
        send(QEvent::MouseMove, form.Editor->CellPoint(15 + step % 30, 15 + step % 60) + QPoint(2, 2),
             Qt::NoButton);
        view->repaint();
    }
    state.counters["dragging"] = form.GetDragMode() ? 1 : 0;
}
BENCHMARK(BM_DragPreviewPerMouseMove)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(argc, argv);
}
