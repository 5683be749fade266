// The POU inspector's variable grids as a user works them, over the program sent to the simulated
// controller: the rows and their values at entry and exit, the visibility buttons, the formats and their
// menus, scrolling a value sideways, auto size, go to memory and modify value.
#include "PouInspectorFixture.h"

#include "dataviews/windows/KvWatch2GridParts.h"
#include "dataviews/windows/TKvEvaluateForm.h"
#include "dataviews/windows/TKvWatch2Grid.h"
#include "debugger/model/KvPouVarRows.h"
#include "debugger/windows/KvInspectorVarGrids.h"
#include "options/KvPouInspectorPreferences.h"
#include "shell/windows/KvIdeAccessors.h"

#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>

#include <cstring>

namespace {

using Side = KvInspectorVarGrids::Side;

// Records one message sent to it.
class RecordingForm : public TForm {
public:
    UINT Wanted = 0;
    std::vector<std::pair<std::string, LPARAM>> Records;

protected:
    void WndProc(TMessage& m) override {
        if (m.Msg == Wanted)
            Records.emplace_back(m.WParam ? reinterpret_cast<const char*>(m.WParam) : "", m.LParam);
        TForm::WndProc(m);
    }
};

class InspectorGridsTest : public PouInspectorTest {
protected:
    void SetUp() override {
        PouInspectorTest::SetUp();
        // The POU inspector page's classes: all three shown.
        kept = PouInspectorVisibleVars();
        PouInspectorVisibleVars() = {true, true, true};
    }
    void TearDown() override {
        IdeWindows().firstMemory = nullptr;
        PouInspectorTest::TearDown();
        PouInspectorVisibleVars() = kept;
    }
    KvPouVisibleVars kept;
    // The inspector over INST, running, its values arrived.
    TKvPouInspectorText* OpenRunning() {
        SendAndRun();
        TKvPouInspectorText* i = Open();
        if (!i)
            return nullptr;
        i->window()->resize(1000, 700);
        QApplication::processEvents();
        if (!WaitFor([&] { return Value(*i, i->Grids->In(), "n").find('$') != std::string::npos; })) {
            for (const std::string& row : Painted(*i->Grids, i->Grids->In()))
                ADD_FAILURE() << "painted: " << row;
            ADD_FAILURE() << "side rows " << i->Grids->In().Rows << " text '" << i->Grids->RowText(i->Grids->In(), 0) << "' s1 "
                          << i->Grids->In().Header->sectionSize(1) << " at " << i->Grids->In().Header->sectionViewportPosition(1);
            KvPouDebugCollection* pou = i->Model().GetCollection();
            ADD_FAILURE() << "state " << i->GetState() << " rows " << (pou ? pou->Locals().GetCount() : -1) << " "
                          << (pou ? pou->Inputs().GetCount() : -1) << " level " << (pou ? pou->GetLevel() : -9) << " name "
                          << (pou ? pou->GetName() : "") << " valid " << KvSymbolAnalyser((pou ? pou->GetName() : "").c_str()).IsValid();
            return nullptr;
        }
        return i;
    }
    // Each row as painted: the texts of its cell joined by "|".
    static std::vector<std::string> Painted(KvInspectorVarGrids& g, const Side& side) {
        std::vector<std::string> rows;
        for (int r = 0; r < side.Grid->RowCount(); ++r) {
            RecordingPaintDevice device;
            {
                QPainter p(&device);
                g.DrawCell(side, p, r, QRect(0, 0, 1200, side.Grid->DefaultRowHeight()), false, false);
            }
            std::string line;
            for (const std::string& t : device.Texts())
                line += (line.empty() ? "" : "|") + t;
            rows.push_back(line);
        }
        return rows;
    }
    // The painted row whose name is name ("" when none).
    static std::string RowOf(KvInspectorVarGrids& g, const Side& side, const std::string& name) {
        for (const std::string& row : Painted(g, side))
            if (row.compare(0, name.size() + 1, name + "|") == 0)
                return row;
        return {};
    }
    static int IndexOf(KvInspectorVarGrids& g, const Side& side, const std::string& name) {
        const std::vector<std::string> rows = Painted(g, side);
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].compare(0, name.size() + 1, name + "|") == 0)
                return int(r);
        return -1;
    }
    // The value painted in a row (the last text).
    static std::string Value(TKvPouInspectorText& i, const Side& side, const std::string& name) {
        const std::string row = RowOf(*i.Grids, side, name);
        const std::size_t bar = row.rfind('|');
        return bar == std::string::npos ? std::string() : row.substr(bar + 1);
    }
    // A left click in the name column of a grid row.
    static void Click(const Side& side, int row) {
        const QRect cell = side.Grid->CellRect(row);
        QTest::mouseClick(side.Grid->viewport(), Qt::LeftButton, {}, QPoint(side.Header->sectionPosition(2) - 4, cell.center().y()));
        QApplication::processEvents();
    }
    static void Key(const Side& side, int key, Qt::KeyboardModifiers modifiers = {}) {
        side.Grid->setFocus();
        QTest::keyClick(side.Grid, Qt::Key(key), modifiers);
        QApplication::processEvents();
    }
    // The menu a right click on a grid row opens.
    static QMenu* RightClick(KvInspectorVarGrids& g, const Side& side, int row) {
        QMenu* opened = nullptr;
        for (QMenu* m : {g.DrawGridLocalMenu, g.FormatPopupMenu})
            QObject::connect(m, &QMenu::aboutToShow, m, [&opened, m] { opened = m; }, Qt::SingleShotConnection);
        const QRect cell = side.Grid->CellRect(row);
        QTest::mousePress(side.Grid->viewport(), Qt::RightButton, {}, QPoint(30, cell.center().y()));
        QTest::mouseRelease(side.Grid->viewport(), Qt::RightButton, {}, QPoint(30, cell.center().y()));
        QApplication::processEvents();
        for (QMenu* m : {g.DrawGridLocalMenu, g.FormatPopupMenu})
            m->hide();
        return opened;
    }
};

TEST_F(InspectorGridsTest, RowsShowEntryAndExitValuesThatMoveAndFollowTheVisibilityButtons) {
    TKvPouInspectorText* i = OpenRunning();
    ASSERT_NE(i, nullptr) << "no values in the grids";
    KvInspectorVarGrids& g = *i->Grids;
    EXPECT_TRUE(g.isVisible());
    // Locals first, then the inputs (entry side) or the outputs (exit side); names without the instance.
    std::vector<std::string> in = Painted(g, g.In()), out = Painted(g, g.Out());
    ASSERT_EQ(in.size(), 3u);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(in[0].substr(0, 7), "n|BYTE|") << in[0];
    EXPECT_EQ(in[1].substr(0, 14), "w [0..2]|BYTE|") << in[1];
    EXPECT_EQ(in[2].substr(0, 10), "step|BYTE|") << in[2];
    EXPECT_EQ(out[0].substr(0, 7), "n|BYTE|") << out[0];
    EXPECT_EQ(out[1].substr(0, 14), "w [0..2]|BYTE|") << out[1];
    EXPECT_EQ(out[2].substr(0, 9), "out|BYTE|") << out[2];
    EXPECT_EQ(g.In().HeaderModel->headerData(3, Qt::Horizontal).toString().toStdString(), "Value on input");
    EXPECT_EQ(g.Out().HeaderModel->headerData(3, Qt::Horizontal).toString().toStdString(), "Value on output");
    // n counts up by one in a call: its exit value is one more than its entry value, and both move.
    const std::string first = Value(*i, g.In(), "n");
    ASSERT_TRUE(WaitFor([&] { return Value(*i, g.In(), "n") != first; })) << first;
    const auto byte = [](const std::string& v) { return std::stoi(v.substr(v.find('$') + 1), nullptr, 16); };
    for (int tries = 0; tries < 20; ++tries) {
        const int entry = byte(Value(*i, g.In(), "n")), exit = byte(Value(*i, g.Out(), "n"));
        if ((entry + 1) % 256 == exit)
            break;
        ASSERT_LT(tries, 19) << "entry " << entry << ", exit " << exit;
        QTest::qWait(20);
    }

    // Hiding VAR takes n and w off both sides; the button shows the hidden picture.
    i->EnableVarLocalTB->click();
    QApplication::processEvents();
    EXPECT_FALSE(i->EnableVarLocalTB->isChecked());
    EXPECT_EQ(i->EnableVarLocalTB->property("imageIndex").toInt(), 110);
    in = Painted(g, g.In());
    ASSERT_EQ(g.In().Rows, 1);
    EXPECT_EQ(in[0].substr(0, 5), "step|");
    EXPECT_EQ(g.Out().Rows, 1);
    // All three hidden: no rows; keys and clicks do nothing.
    i->EnableVarInTB->click();
    g.Action("LM_Var_VarOut")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(g.In().Rows, 0);
    EXPECT_EQ(g.Out().Rows, 0);
    EXPECT_EQ(Painted(g, g.In()), std::vector<std::string>{""});
    Click(g.In(), 0);
    EXPECT_FALSE(g.Action("ModifyValue_Action")->isEnabled());
    EXPECT_FALSE(g.HasFormatTarget());
    Key(g.In(), Qt::Key_Right);
    Key(g.In(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(g.In().ValueBar->value(), 0);
    EXPECT_EQ(RightClick(g, g.In(), 0), g.DrawGridLocalMenu);
    // Ctrl+L, Ctrl+I and Ctrl+O bring them back.
    for (int key : {Qt::Key_L, Qt::Key_I, Qt::Key_O})
        Key(g.In(), key, Qt::ControlModifier);
    EXPECT_EQ(g.In().Rows, 3);
    EXPECT_EQ(g.Out().Rows, 3);
    EXPECT_TRUE(g.Action("LM_Var_Var")->isChecked());
    EXPECT_EQ(i->EnableVarInTB->property("imageIndex").toInt(), 106);
}

TEST_F(InspectorGridsTest, ExpandingALocalOnOneSideRelaysBothAndTheyScrollTogether) {
    TKvPouInspectorText* i = OpenRunning();
    ASSERT_NE(i, nullptr) << "no values in the grids";
    KvInspectorVarGrids& g = *i->Grids;
    const int w = IndexOf(g, g.In(), "w [0..2]");
    ASSERT_GE(w, 0);
    // '+' on the local array of the entry side: its elements show on both sides, each with a value.
    Click(g.In(), w);
    Key(g.In(), Qt::Key_Plus);
    EXPECT_EQ(g.In().Rows, 6);
    EXPECT_EQ(g.Out().Rows, 6) << "the exit side is laid out again";
    for (const Side* side : {&g.In(), &g.Out()}) {
        const std::vector<std::string> rows = Painted(g, *side);
        ASSERT_EQ(rows.size(), 6u);
        for (int e = 0; e < 3; ++e) {
            const std::string& row = rows[std::size_t(w + 1 + e)];
            EXPECT_EQ(row.substr(0, 4), "[" + std::to_string(e) + "]|") << row;
            EXPECT_NE(row.find("|$"), std::string::npos) << row;
        }
    }
    // A second '+' leaves it open; '-' closes it on both sides.
    Key(g.In(), Qt::Key_Plus);
    EXPECT_EQ(g.In().Rows, 6);
    Key(g.In(), Qt::Key_Minus);
    EXPECT_EQ(g.In().Rows, 3);
    EXPECT_EQ(g.Out().Rows, 3);

    // Open again in a low pane: both sides hold more rows than they show, so one bar scrolls both.
    Key(g.In(), Qt::Key_Plus);
    const QList<int> kept = i->SplitterB->sizes();
    i->SplitterB->setSizes({kept[0] + kept[1] - 3 * g.In().Grid->DefaultRowHeight() - g.In().Header->height(),
                            3 * g.In().Grid->DefaultRowHeight() + g.In().Header->height()});
    QApplication::processEvents();
    ASSERT_LT(g.In().Grid->viewport()->height() / g.In().Grid->DefaultRowHeight(), 6);
    ASSERT_GT(g.SyncScrollP->width(), 0) << "the shared bar is shown";
    ASSERT_GT(g.SyncScrollBar->maximum(), 0);
    g.SyncScrollBar->setValue(g.SyncScrollBar->maximum());
    EXPECT_EQ(g.In().Grid->verticalScrollBar()->value(), g.SyncScrollBar->maximum());
    EXPECT_EQ(g.Out().Grid->verticalScrollBar()->value(), g.SyncScrollBar->maximum());
    i->SplitterB->setSizes(kept);
    QApplication::processEvents();
    EXPECT_EQ(g.SyncScrollP->width(), 0) << "every row in sight: no shared bar";
}

TEST_F(InspectorGridsTest, FormatsFollowTheRowsTypeAndChangeTheValueShown) {
    TKvPouInspectorText* i = OpenRunning();
    ASSERT_NE(i, nullptr) << "no values in the grids";
    KvInspectorVarGrids& g = *i->Grids;
    const int n = IndexOf(g, g.In(), "n");
    ASSERT_GE(n, 0);
    Click(g.In(), n);
    ASSERT_TRUE(g.HasFormatTarget());
    struct Expect {
        const char* action;
        bool enabled;
    } byteRow[] = {{"Format_Default_Action", true}, {"Format_Char_Action", true},      {"Format_Bin_Action", true},
                   {"Format_Hex_Action", true},     {"Format_Unsigned_Action", true},  {"Format_Signed_Action", true},
                   {"Format_Time_Action", false},   {"Format_FloatingPoint_Action", false}, {"Format_Date_Action", false},
                   {"GoToMemoryAsPointer_Action", false}};
    for (const Expect& e : byteRow)
        EXPECT_EQ(g.Action(e.action)->isEnabled(), e.enabled) << e.action;
    EXPECT_TRUE(g.Action("ModifyValue_Action")->isEnabled());
    EXPECT_EQ(RightClick(g, g.In(), n), g.FormatPopupMenu);
    EXPECT_TRUE(g.Action("Format_Default_Action")->isChecked());

    // Binary from the menu: the value is shown in bits on both sides (n is a local) and the item checked.
    g.Action("Format_Bin_Action")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Value(*i, g.In(), "n").substr(0, 1), "%") << Value(*i, g.In(), "n");
    EXPECT_EQ(Value(*i, g.Out(), "n").substr(0, 1), "%") << Value(*i, g.Out(), "n");
    emit g.FormatPopupMenu->aboutToShow();
    EXPECT_TRUE(g.Action("Format_Bin_Action")->isChecked());
    // Ctrl+E: back to the default.
    Key(g.In(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Value(*i, g.In(), "n").substr(0, 1), "$") << Value(*i, g.In(), "n");

    // The rules go by the row's declared type: a BOOL row is no format target, a POINTER row checks
    // Hexadecimal whatever its format.
    int offset = 0;
    KvInspectorVarObject* var = i->Model().GetCollection()->GetRowObject(true, n, offset);
    ASSERT_NE(var, nullptr);
    KvWatcherStructProperties& row = var->GetRow(var->VisibleRowToItem(offset));
    const std::uint8_t kept = row.DeclTypeBit, keptFormat = row.DispTypeRadix;
    row.SetDeclaredType(1);
    g.UpdateGridActions(g.In());
    EXPECT_FALSE(g.HasFormatTarget());
    for (const KvFormatMenuItem& f : kFormatMenuItems)
        EXPECT_FALSE(g.Action(f.Name)->isEnabled() && g.LM_Format->menuAction()->isEnabled()) << f.Name;
    EXPECT_FALSE(g.LM_Format->menuAction()->isEnabled());
    EXPECT_EQ(RightClick(g, g.In(), n), g.DrawGridLocalMenu) << "no format menu for a BOOL";
    row.DeclTypeBit = kept;
    row.SetDeclaredType(16);
    row.SetDisplayType(16);
    row.SetRadix(2);
    g.UpdateGridActions(g.In());
    ASSERT_TRUE(g.HasFormatTarget());
    g.UpdateFormatChecks();
    EXPECT_TRUE(g.Action("Format_Hex_Action")->isChecked());
    EXPECT_FALSE(g.Action("Format_Bin_Action")->isEnabled());
    row.DeclTypeBit = kept;
    row.DispTypeRadix = keptFormat;
}

TEST_F(InspectorGridsTest, ValuesScrollSidewaysAndAutoSizeShrinksANarrowGrid) {
    TKvPouInspectorText* i = OpenRunning();
    ASSERT_NE(i, nullptr) << "no values in the grids";
    KvInspectorVarGrids& g = *i->Grids;
    Side& in = g.In();
    const int n = IndexOf(g, in, "n");
    ASSERT_GE(n, 0);
    Click(in, n);
    // Binary gives a long value ("%0001_0011"); a value section of a few characters cuts it, and Ctrl+End
    // shows its tail.
    g.Action("Format_Bin_Action")->trigger();
    const QFontMetrics metrics(in.Grid->font());
    in.Header->resizeSection(3, metrics.horizontalAdvance("%0001_") + 4);
    QApplication::processEvents();
    const std::string text = g.RowText(in, n);
    const std::string whole = text.substr(text.find(": ") + 2);
    ASSERT_EQ(whole.size(), 10u) << text;
    EXPECT_NE(Value(*i, in, "n"), whole) << "cut to fit";
    Key(in, Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(in.ValueBar->value(), 0);
    const std::string tail = Value(*i, in, "n");
    ASSERT_FALSE(tail.empty()) << "the tail stays in sight";
    EXPECT_LT(tail.size(), whole.size());
    EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail);
    Key(in, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(in.ValueBar->value(), 0);
    EXPECT_NE(Value(*i, in, "n"), tail);
    Key(in, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(in.ValueBar->value(), 5);
    Key(in, Qt::Key_Left);
    EXPECT_EQ(in.ValueBar->value(), 4);

    // Auto size on a very narrow grid: name and type end before nine tenths of its width, at least 20
    // pixels each; wide again, they come back.
    g.Action("LM_Var_Autosize")->trigger();
    QApplication::processEvents();
    const int name = in.Header->sectionSize(1), type = in.Header->sectionSize(2);
    const QList<int> sizes = g.BottomP->sizes();
    g.BottomP->setSizes({70, sizes[0] + sizes[1] - 70});
    QApplication::processEvents();
    const int width = in.Grid->viewport()->width();
    ASSERT_LT(width, 100);
    EXPECT_LT(in.Header->sectionSize(1), name);
    EXPECT_GE(in.Header->sectionSize(1), 20);
    EXPECT_GE(in.Header->sectionSize(2), 20);
    const int end = in.Header->sectionPosition(1) + in.Header->sectionSize(1) + in.Header->sectionSize(2);
    EXPECT_TRUE(end < 9 * (width / 10) || (in.Header->sectionSize(1) == 20 && in.Header->sectionSize(2) == 20)) << end;
    g.BottomP->setSizes(sizes);
    QApplication::processEvents();
    EXPECT_EQ(in.Header->sectionSize(1), name);
    EXPECT_EQ(in.Header->sectionSize(2), type);
}

TEST_F(InspectorGridsTest, AsIndexGoesToTheMemoryWindowAndCtrlEnterOpensTheEvaluateDialog) {
    RecordingForm memory;
    memory.Wanted = 0x8992;
    IdeWindows().firstMemory = &memory;
    TKvEvaluateForm* evaluate = nullptr;
    for (KvRunLongWindow& row : parts.windows)
        if (std::strcmp(row.name, "TKvEvaluateForm") == 0)
            row.create(*main);
    for (QWidget* w : QApplication::allWidgets())
        if (auto* form = dynamic_cast<TKvEvaluateForm*>(w))
            evaluate = form;
    ASSERT_NE(evaluate, nullptr);
    TKvPouInspectorText* i = OpenRunning();
    ASSERT_NE(i, nullptr) << "no values in the grids";
    KvInspectorVarGrids& g = *i->Grids;
    const int step = IndexOf(g, g.In(), "step");
    ASSERT_GE(step, 0);
    Click(g.In(), step);
    EXPECT_EQ(g.GetRowExpression(g.In()), "INST.step");
    ASSERT_TRUE(g.Action("GoToMemoryAsIndex_Action")->isEnabled());
    g.Action("GoToMemoryAsIndex_Action")->trigger();
    ASSERT_EQ(memory.Records.size(), 1u);
    KvSymbolAnalyser analysed("INST.step");
    EXPECT_EQ(memory.Records[0].first, analysed.m_OperandText);
    EXPECT_EQ(memory.Records[0].second, 1);
    // Text at cursor is the row's expression while the grid has the focus.
    std::string atCursor;
    i->Perform(TKvPouInspectorText::kTextAtCursor, reinterpret_cast<WPARAM>(&atCursor), 0);
    EXPECT_EQ(atCursor, "INST.step");

    // Ctrl+Enter: the dialog comes up (modal) on the row's expression; it is read and closed.
    std::string shown;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, evaluate, [&] {
        if (!evaluate->isVisible())
            return;
        watch.stop();
        shown = evaluate->ExpressionCB->currentText().toStdString();
        evaluate->CloseDialog();
    });
    watch.start();
    Key(g.In(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(shown, "INST.step");
    delete evaluate;
}

} // namespace
