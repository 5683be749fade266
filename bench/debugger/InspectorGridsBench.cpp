// Both variable grids of an Active POU inspector repainted, offscreen, with 200 rows in sight: a unit of
// three byte arrays (an input, a local and an output) compiled by the real compiler, each array expanded,
// so that the entry side shows the local and the input and the exit side the local and the output.
// Beside it in the same run: the watcher's FormatItemValue over 500 element rows of the same array.
#include "debugger/model/PouDebugFixture.h"

#include "dataviews/KvSymbolWatcher.h"
#include "dataviews/windows/TKvWatch2Grid.h"
#include "debugger/KvDebugContext.h"
#include "debugger/model/KvPouDebugCollection.h"
#include "debugger/model/KvPouVarRows.h"
#include "debugger/windows/KvInspectorVarGrids.h"
#include "debugger/windows/TKvPouInspectorText.h"
#include "platform/vcl/TApplication.h"
#include "support/AppClassRegistration.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

// 49 elements: each side shows two arrays of 1 + 49 rows.
constexpr int kElements = 49;

// Holds the compiled unit, its symbols and one recorded pass for the inspector. Each early return
// in the constructor leaves ok false, so users must test it before touching the rest.
class GridsUnit : public PouDebugTest {
public:
    GridsUnit() {
        SetUp();
        const std::string n = std::to_string(kElements);
        const std::string source = "#PROGRAM G\n#srcfile 'grid.st'\n#DEFPOU ARR BYTE[" + n + "] ia, BYTE[" + n +
                                   "] la, BYTE[" + n + "] oa\n#REG ARR INST\nP 0\n  LEA INST\n  CAL ARR_L0\nE\nP 1\n"
                                   "#POU ARR\n#srcline 1\nARR_L0:\n#srcline 2\n  LD ia[0]\n  WR la[0]\n#srcline 3\n  WR oa[0]\n"
                                   "  RET\n#ENDPOU\nE\n";
        const ::testing::AssertionResult compiled = CompileIec(source);
        if (!compiled) {
            std::fprintf(stderr, "%s\n", compiled.message());
            return;
        }
        const int fb = sm.DeclareFunctionBlock("ARR", nullptr, "main.st", 1);
        // Both bounds are inclusive: 0 to 48 gives the 49 elements declared in the source above.
        const std::int32_t range[2] = {0, kElements - 1};
        struct Array {
            const char* name;
            int flags;
        };
        // The flags sort the arrays into the inspector's groups: 0x4 an input, 0 a local, 0x8 an
        // output. They must agree with the order of the members in the #DEFPOU line.
        for (const Array a : {Array{"ia", 0x4}, Array{"la", 0}, Array{"oa", 0x8}})
            if (sm.AddArray(false, skInstance, 1, "main.st", nullptr, nullptr, range, 1, nullptr, "BYTE", a.name, 0,
                            a.flags) <= 0)
                return;
        sm.EndOrgUnit(fb);
        Global("INST", "ARR");
        const KvPouNodeObject* unit = GetThePouCallTree()->At(Node("ARR"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before an inspector is made.
        std::ofstream(dir + "/grid.st") << "FUNCTION_BLOCK ARR\n  la := ia;\n  oa := la;\nEND_FUNCTION_BLOCK\n\n";
        if (!unit || !unit->m_ptiCodeStart)
            return;
        // A pass: the entry blocks, one value, the exit block.
        const std::uint32_t start = GetTheTraceClass()->At(LinkedTraceIndex(unit->m_ptiCodeStart))->address;
        // The fill bytes differ so that the groups can be told apart: inputs enter as 0x11, locals
        // as 0x22, and outputs leave as 0x44. Each block is 49 bytes long, one for each element of
        // its array.
        const Bytes records = Concat({Block(0x18, Bytes(std::size_t(kElements), 0x11)),
                                      Block(0x28, Bytes(std::size_t(kElements), 0x22)), Value(0x33),
                                      Block(0x38, Bytes(std::size_t(kElements), 0x44))});
        bytes = BreakBuffer(0x09, records);
        given.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + start, kCodeBase);
        ok = true;
    }
    ~GridsUnit() override { TearDown(); }
    void TestBody() override {}

    bool ok = false;
    // The inspector's trace slot comes from the debug context.
    KvDebugContext debug;
    // Members rather than locals of the constructor, because Inspector hands the buffer to the
    // collection after the constructor has returned.
    Bytes bytes;
    RlyBreakBuf given;
};

// Brings the window up to the state the benchmarks measure: shown, active, values decoded and
// arrays expanded. The members are declared in the order they are made, so destruction runs
// backwards and the window goes before the unit and the application objects.
struct Inspector {
    Inspector() {
        // Must come before the QApplication is made, since Qt picks its platform plugin there. An
        // existing value is overwritten.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps a reference to argc and needs argv for its whole life.
        static int argc = 1;
        static char name[] = "bench_debugger_grids";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        application = std::make_unique<TApplication>();
        appClass = std::make_unique<korveltest::AppClassRegistration>();
        unit = std::make_unique<GridsUnit>();
        if (!unit->ok) {
            std::fprintf(stderr, "the unit is not made\n");
            return;
        }
        window = std::make_unique<TKvPouInspectorText>(nullptr, nullptr, nullptr, "INST");
        if (!window->IsValid()) {
            std::fprintf(stderr, "the inspector is not valid\n");
            return;
        }
        // Tall enough for every row of both grids.
        window->resize(1000, 2600);
        window->show();
        window->SplitterB->setSizes({300, 2200});
        QApplication::processEvents();
        window->Model().SetVisibility(true, true, true);
        KvPouDebugCollection& pou = *window->Model().GetCollection();
        // The buffer has to be taken before DecodeValues, which reads the values out of it.
        pou.TakeBreakBuffer(&unit->given);
        pou.DecodeValues(false);
        window->Model().SetState(isActive);
        // Row 0 of each variable is the array's own line; toggling it opens the elements below, so
        // one row becomes 50.
        for (const KvInspectorVarCollection* group : {&pou.Locals(), &pou.Inputs(), &pou.Outputs()})
            for (int v = 0; v < group->GetCount(); ++v)
                group->At(v)->ToggleExpand(0);
        // The expansion changed the row counts, so the grids are laid out again before they are
        // painted and counted.
        window->Grids->LayoutBoth();
        window->Grids->Repaint();
        // Handles the events still waiting, so that their work does not fall into the first timed
        // pass.
        QApplication::processEvents();
        // Local and input give 100 rows on one side, local and output 100 on the other, which just
        // meets the limit; with 48 elements the sum would be 196 and the check would fail.
        ok = window->Grids->In().Rows + window->Grids->Out().Rows >= 200;
        if (!ok)
            std::fprintf(stderr, "rows %d + %d, locals %d inputs %d outputs %d\n", window->Grids->In().Rows,
                         window->Grids->Out().Rows, pou.Locals().GetCount(), pou.Inputs().GetCount(),
                         pou.Outputs().GetCount());
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TApplication> application;
    std::unique_ptr<korveltest::AppClassRegistration> appClass;
    std::unique_ptr<GridsUnit> unit;
    std::unique_ptr<TKvPouInspectorText> window;
    bool ok = false;
};

// Built on the first call and shared by both benchmarks, so either can run alone and the setup
// stays outside the timed loops.
Inspector& TheInspector() {
    static Inspector inspector;
    return inspector;
}

void BM_InspectorGridsRepaint200Rows(benchmark::State& state) {
    Inspector& i = TheInspector();
    if (!i.ok)
        return state.SkipWithError("the inspector's grids have not 200 rows");
    KvInspectorVarGrids& grids = *i.window->Grids;
    long cells = 0;
    int inSight = 0;
    // Each cell drawn is counted; the grids' own drawing comes back after the run.
    std::vector<std::function<void(QPainter&, int, const QRect&, bool, bool)>> kept;
    for (KvInspectorVarGrids::Side* side : {&grids.In(), &grids.Out()}) {
        kept.push_back(side->Grid->OnDrawCell);
        // The old handler is captured by value, since a reference into kept would dangle when the
        // vector grows. The counter is captured by reference, so this handler must not outlive the
        // function.
        side->Grid->OnDrawCell = [&cells, draw = kept.back()](QPainter& p, int row, const QRect& r, bool focused,
                                                             bool selected) {
            ++cells;
            draw(p, row, r, focused, selected);
        };
        // Whole rows that fit the viewport, limited by the rows the side has; the sum over both
        // sides shows whether the painting really covered 200.
        inSight += std::min(side->Rows, side->Grid->viewport()->height() / side->Grid->DefaultRowHeight());
    }
    for (auto _ : state) {
        // repaint() draws before it returns, whereas update() would only queue the work and leave
        // it out of the timing.
        grids.In().Grid->viewport()->repaint();
        grids.Out().Grid->viewport()->repaint();
    }
    // Indexes follow the loop above: 0 is the entry side, 1 the exit side. Without this the shared
    // inspector would keep handlers that refer to a dead counter.
    grids.In().Grid->OnDrawCell = kept[0];
    grids.Out().Grid->OnDrawCell = kept[1];
    state.counters["rows"] = grids.In().Rows + grids.Out().Rows;
    state.counters["rows_in_sight"] = inSight;
    state.counters["cells/pass"] = double(cells) / double(state.iterations());
    // The last exit row's text goes into the report, where a reader can see that the rows carry
    // values.
    state.SetLabel(grids.RowText(grids.Out(), grids.Out().Rows - 1));
}
BENCHMARK(BM_InspectorGridsRepaint200Rows)->Unit(benchmark::kMicrosecond);

// The reference: the watcher's value lines of 500 element rows, as the watch window's benchmark
// measures them.
void BM_FormatItemValue500Rows(benchmark::State& state) {
    Inspector& i = TheInspector();
    if (!i.ok)
        return state.SkipWithError("the inspector's grids have not 200 rows");
    // The local array, already expanded by Inspector, so GetVisibleRows counts its elements as
    // well as its own line.
    KvInspectorVarObject& w = *i.window->Model().GetCollection()->Locals().At(0);
    const int rows = w.GetVisibleRows();
    // Made-up data of the variable's full size, so that formatting is timed without any decoding.
    std::vector<std::uint8_t> data(std::size_t(w.GetDataSize()), 0x5A);
    char line[1000];
    for (auto _ : state)
        for (int n = 0; n < 500; ++n) {
            // Reset for each row, so an element index cannot carry over from the row before.
            int element = -1;
            // The index wraps around the visible rows: with 50 rows, n = 57 formats row 7, and 500
            // lines go through the array ten times.
            const int row = w.VisibleRowToItem(n % rows, &element);
            benchmark::DoNotOptimize(w.FormatItemValue(line, sizeof line, data.data(), row, element));
        }
    state.counters["rows"] = 500;
}
BENCHMARK(BM_FormatItemValue500Rows)->Unit(benchmark::kMicrosecond);

} // namespace
