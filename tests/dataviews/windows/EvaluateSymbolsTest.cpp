// The evaluate/modify dialog and the symbol-table window as a user drives them, over a compiled
// program and the simulated controller.
#include "Watch2WindowFixture.h"

#include "dataviews/KvEvaluateText.h"
#include "dataviews/windows/TKvEvaluateForm.h"
#include "dataviews/windows/TxSymbolsForm.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "support/SimulatedPlc.h"

#include <QDrag>
#include <QGroupBox>
#include <QMimeData>
#include <QPointer>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QTreeView>

namespace {

// Each case drives a window through key presses, clicks and window messages, then checks the
// texts, enabled states and watch bank it leaves behind. StartCounting builds the usual scene: it
// compiles a program that raises CNT in every cycle, downloads and runs it, and lets the windows
// find the controller through g_plc. The communication channel is shared, so the helpers give it
// back before a window reads, and a case that takes it again does so to make a read or write fail.
// Where an action brings up a modal window, its WhenModal handler is registered first, because the
// action may not return until that window is closed.
TPlcClass* g_plc = nullptr;

class EvaluateSimTest : public Watch2WindowTest, protected SimulatedPlc {
protected:
    void SetUp() override {
        Watch2WindowTest::SetUp();
        MonitorRelease();
        // The time-out is static and outlives the test, so TearDown puts 5000 back. At 200 ms the
        // cases that hold the channel on purpose get their failure quickly.
        TKvEvaluateForm::ChannelTimeoutMs = 200;
    }
    void TearDown() override {
        // The windows go first, while the controller and the host hook still exist, since a dialog
        // that is still tracking could otherwise ask for a controller already gone.
        Dialog.reset();
        Symbols.reset();
        Form.reset();
        // A failed ASSERT leaves the test body before its own release, so the channel may still be
        // held here.
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_plc = nullptr;
        // Cases that never call StartCounting have no controller to disconnect.
        if (plc)
            Disconnect();
        TKvEvaluateForm::ChannelTimeoutMs = 5000;
        Watch2WindowTest::TearDown();
    }
    // The text in more goes between WR CNT and the closing E, so it must be whole program lines.
    // The ASSERTs leave only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void StartCounting(const std::string& more = "") {
        ASSERT_TRUE(MakeForm("#REG BYTE BB\nP 0\n  LD CNT\n  ADD 1\n  WR CNT\n" + more + "E\n", 4));
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        g_plc = plc.get();
        // The lambda captures nothing and can reach the controller only through a variable at
        // namespace scope; this is why g_plc stands beside the member plc.
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        // Download and start need the channel. It is released before the dialog is made, or the
        // dialog's first read would run into the time-out.
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        plc->AskRestart = false;
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        ASSERT_TRUE(plc->run(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        ReleaseChannel();
        MakeDialog();
    }
    void MakeDialog() {
        Dialog = std::make_unique<TKvEvaluateForm>();
        // The cases start from the non-modal state; the mode-switching case later triggers this
        // same action to go the other way.
        Dialog->LM_ModalWindow->setChecked(false);
        Dialog->show();
        QApplication::processEvents();
    }
    // Return in the edit line starts the evaluation. The lines are read straight after the key
    // press with no wait, so the helper relies on the evaluation finishing within it.
    std::vector<std::string> Evaluate(const std::string& text) {
        Dialog->SetExpression(text);
        QTest::keyClick(Dialog->ExpressionCB->lineEdit(), Qt::Key_Return);
        return Dialog->ResultLines();
    }
    // Writes to whatever was evaluated last, so Evaluate has to come first. A refusal is read from
    // NewValue, a success from ResultLines.
    void Write(const std::string& value) {
        Dialog->SetNewValue(value);
        QTest::keyClick(Dialog->NewValueCB->lineEdit(), Qt::Key_Return);
    }
    std::unique_ptr<TKvEvaluateForm> Dialog;
    std::unique_ptr<TxSymbolsForm> Symbols;
};

TEST_F(EvaluateSimTest, AConstantShowsOneLineAndAnUnknownNameSaysSo) {
    // No controller is started, so the expressions here must be answered without a read.
    ASSERT_TRUE(MakeForm());
    MakeDialog();
    EXPECT_EQ(Evaluate("2*3+1"), std::vector<std::string>{"7"});
    // A constant has no place in the controller's memory that could be tracked, watched or
    // written.
    for (QWidget* w : {static_cast<QWidget*>(Dialog->TrackBtn), static_cast<QWidget*>(Dialog->AddWatchBtn),
                       static_cast<QWidget*>(Dialog->SetToMemoryBtn), static_cast<QWidget*>(Dialog->NewValueBtn)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(Evaluate("FOO"), std::vector<std::string>{"Error, unknown symbol - 'FOO'."});
    // The history keeps sixteen, the newest first.
    for (int i = 0; i < 17; ++i)
        Evaluate(std::to_string(i) + "+1");
    // The loop alone enters seventeen different texts, 0+1 to 16+1, one more than fits, so the
    // limit must have cut the oldest.
    ASSERT_EQ(Dialog->ExpressionHistory().size(), kEvaluateHistorySize);
    EXPECT_EQ(Dialog->ExpressionHistory().front(), "16+1");
    EXPECT_EQ(Dialog->ExpressionCB->count(), 16);
}

TEST_F(EvaluateSimTest, ACounterChangesAWrittenValueReadsBackAndBadInputIsReported) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    const std::vector<std::string> first = Evaluate("CNT");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(Dialog->NewValueBtn->isEnabled());
    EXPECT_TRUE(Dialog->TrackBtn->isEnabled());
    // Gives the running program time for further cycles; without it both reads could meet the same
    // count.
    QTest::qWait(30);
    EXPECT_NE(Evaluate("CNT"), first);

    // A BYTE: 300 keeps its low byte; a zero shows no character line.
    const std::vector<std::string> b0 = Evaluate("BB");
    ASSERT_FALSE(b0.empty());
    EXPECT_EQ(b0.size(), 3u) << ::testing::PrintToString(b0);
    Write("300");
    std::vector<std::string> lines = Dialog->ResultLines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    // 300 is 256 + 44, so the BYTE keeps 44. That is the code of a printable comma, hence the
    // fourth line, which zero does not have.
    EXPECT_NE(lines[0].find("44"), std::string::npos) << lines[0];
    Write("0");
    EXPECT_EQ(Dialog->ResultLines().size(), 3u) << ::testing::PrintToString(Dialog->ResultLines());
    Write("128");
    // 128 is the smallest BYTE value with the top bit set, and it shows two lines more than zero.
    EXPECT_EQ(Dialog->ResultLines().size(), 5u) << ::testing::PrintToString(Dialog->ResultLines());

    Write("12x");
    EXPECT_EQ(Dialog->NewValue(), "Error, " + GetMsgStr(1009) + ".");
    // The refused text does not enter the history: the last accepted value is still in front.
    EXPECT_EQ(Dialog->ValueHistory().front(), "128");

    // The channel held elsewhere: reading says so, writing does not pass silently.
    ASSERT_NO_FATAL_FAILURE(TakeChannel());
    EXPECT_EQ(Evaluate("BB"), std::vector<std::string>{GetMsgStr(8938)});
    // Enabled by hand so that Write reaches the writing code whatever state the failed read left
    // the controls in.
    Dialog->NewValueBtn->setEnabled(true);
    Dialog->NewValueCB->setEnabled(true);
    Write("5");
    EXPECT_EQ(Dialog->NewValue(), GetMsgStr(5727));
    ReleaseChannel();
}

TEST_F(EvaluateSimTest, AStructureShowsItsMembersAndADoubleClickEvaluatesOne) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    Evaluate("PP");
    EXPECT_EQ(Dialog->ResultLines().size(), 2u) << ::testing::PrintToString(Dialog->ResultLines());
    EXPECT_FALSE(Dialog->NewValueBtn->isEnabled()) << "a structure is not modified whole";
    // Row 1 is the second of the two lines. Return on it puts the member into the expression and
    // evaluates it in one step.
    Dialog->Value2LB->setCurrentRow(1);
    QTest::keyClick(Dialog->Value2LB, Qt::Key_Return);
    EXPECT_NE(Dialog->Expression().find("P2"), std::string::npos) << Dialog->Expression();
    EXPECT_EQ(Dialog->ResultLines().size(), 3u) << "the member is one BYTE";
    EXPECT_TRUE(Dialog->NewValueBtn->isEnabled());
}

TEST_F(EvaluateSimTest, SwitchingTheModeReopensWithAnEmptyExpression) {
    ASSERT_TRUE(MakeForm());
    MakeDialog();
    Evaluate("2*3+1");
    bool reopened = false;
    // The handler must close the dialog itself, as the modal run would otherwise not end.
    // Comparing the pointer keeps it from acting on another modal window.
    windowstest::WhenModal([this, &reopened](QWidget* modal) {
        if (modal == Dialog.get()) {
            reopened = true;
            EXPECT_TRUE(Dialog->Expression().empty());
            Dialog->CloseDialog();
        }
    });
    // Non-modal now: the switch goes to modal and back in.
    Dialog->LM_ModalWindow->trigger();
    // Lets the event loop run in case the reopening comes after trigger has returned.
    QTest::qWait(50);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(Dialog->IsModalMode());
    EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(EvaluateSimTest, TrackingFollowsTheCounterAtTheChosenSpeed) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    Evaluate("CNT");
    EXPECT_EQ(Dialog->TimerInterval(), TKvEvaluateForm::kFirstIntervalMs);
    // Ctrl+Right in the expression line raises the tracking speed from the first interval to the
    // fast one, before tracking has begun.
    QTest::keyClick(Dialog->ExpressionCB->lineEdit(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Dialog->TimerInterval(), TKvEvaluateForm::kFastMs);
    Dialog->TrackBtn->click();
    ASSERT_TRUE(Dialog->IsTracking());
    EXPECT_FALSE(Dialog->EvaluateBtn->isEnabled());
    EXPECT_FALSE(Dialog->ExpressionCB->isEnabled());
    EXPECT_TRUE(Dialog->TrackSpeedRG->isVisibleTo(Dialog.get()));
    const std::vector<std::string> before = Dialog->ResultLines();
    // Has to span at least one tick of the fast timer, with the counter moving on meanwhile.
    QTest::qWait(350);
    EXPECT_NE(Dialog->ResultLines(), before);
    // A failing read ends the tracking.
    ASSERT_NO_FATAL_FAILURE(TakeChannel());
    // Has to cover the next timer tick plus the 200 ms that the read waits for the channel before
    // it fails.
    QTest::qWait(500);
    EXPECT_FALSE(Dialog->IsTracking());
    EXPECT_EQ(Dialog->ResultLines(), std::vector<std::string>{GetMsgStr(8938)});
    ReleaseChannel();
}

// Watch hands the expression to the watch window's dialog once this dialog is gone: a modal run
// ends first, so the two dialogs are never up at once.
TEST_F(EvaluateSimTest, WatchHandsTheExpressionToTheWatchWindowAfterTheDialogHasClosed) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    for (const bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "modal" : "tool window");
        // The bank keeps the first round's watch, so each round counts from its own start: 0 to 1,
        // then 1 to 2. The second round also shows that the same expression can be added twice.
        const int before = Bank().GetCount();
        bool handedOver = false, evaluateGone = false;
        std::string name;
        auto answerWatchDialog = [&](QWidget* modalWidget) {
            auto* edit = dynamic_cast<TKvWatch2EditDlg*>(modalWidget);
            if (!edit)
                return;
            handedOver = true;
            // Taken before OK is clicked, while the watch dialog is still up; this is the moment
            // at which the two dialogs must not overlap.
            evaluateGone = !Dialog->isVisible();
            name = edit->GetName();
            edit->OkBtn->click();
        };
        if (modal) {
            // Two handlers are nested because two modal windows follow each other. The inner one
            // is registered only inside the evaluate dialog's run; registered earlier, it would
            // meet that dialog instead of the watch dialog.
            windowstest::WhenModal([&](QWidget* first) {
                if (first != Dialog.get())
                    return;
                windowstest::WhenModal(answerWatchDialog);
                Evaluate("CNT");
                ASSERT_TRUE(Dialog->AddWatchBtn->isEnabled());
                Dialog->AddWatchBtn->click();
            });
            // Returns only when the modal run is over, so no wait is needed, unlike in the other
            // branch.
            Dialog->Perform(evalmsg::Open, 0, 0);
        } else {
            Evaluate("CNT");
            ASSERT_TRUE(Dialog->AddWatchBtn->isEnabled());
            windowstest::WhenModal(answerWatchDialog);
            Dialog->AddWatchBtn->click();
            // Without a modal run the hand-over is left to the event loop, which gets its time
            // here.
            QTest::qWait(100);
        }
        EXPECT_TRUE(handedOver);
        EXPECT_TRUE(evaluateGone);
        EXPECT_EQ(name, "CNT");
        EXPECT_FALSE(Dialog->isVisible());
        ASSERT_EQ(Bank().GetCount(), before + 1);
        EXPECT_EQ(Bank()[before]->GetExpression(), "CNT");
        if (!modal) {
            // The first round closed the dialog; it is shown again before the modal round.
            Dialog->show();
            QApplication::processEvents();
        }
    }
}

// The other way round: the watch dialog's Evaluate opens this dialog once the watch dialog has closed.
TEST_F(EvaluateSimTest, TheWatchDialogsEvaluateOpensThisDialogOnceItHasClosed) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    // Hidden first, so that its later appearance can only come from the watch dialog's Evaluate
    // button.
    Dialog->hide();
    Main.CaretWord = "CNT"; // the watch dialog takes the word at the caret
    bool evaluated = false, watchDialogGone = false;
    std::string expression;
    std::vector<std::string> lines;
    windowstest::WhenModal([&](QWidget* modal) {
        // The watch dialog may already be destroyed when the inner handler runs. A QPointer then
        // reads as null, which counts as gone, and the inner lambda holds its own copy because
        // this local has ended by then.
        QPointer<TKvWatch2EditDlg> edit = dynamic_cast<TKvWatch2EditDlg*>(modal);
        if (!edit)
            return;
        windowstest::WhenModal([&, edit](QWidget* next) {
            if (next != Dialog.get())
                return;
            evaluated = true;
            watchDialogGone = !edit || !edit->isVisible();
            // Leaves time for the handed-over expression to be evaluated before its lines are
            // read.
            QTest::qWait(50);
            expression = Dialog->Expression();
            lines = Dialog->ResultLines();
            Dialog->CloseDialog();
        });
        edit->EvaluateBtn->click();
    });
    FocusGrid();
    // No wait follows, so both dialogs must have come and gone within this key press.
    QTest::keyClick(Form->Grid(), Qt::Key_Insert);
    EXPECT_TRUE(evaluated);
    EXPECT_TRUE(watchDialogGone);
    EXPECT_EQ(expression, "CNT");
    EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Bank().GetCount(), 0) << "Evaluate adds no watch";
    EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(EvaluateSimTest, TheSymbolsWindowListsSortsAndShowsADefinition) {
    ASSERT_TRUE(MakeForm("P 0\n  LD CNT\n  WR %RW20\nE\n"));
    Symbols = std::make_unique<TxSymbolsForm>();
    Symbols->resize(500, 300);
    Symbols->show();
    std::vector<std::string> names;
    for (int i = 0; i < Symbols->LineCount(); ++i)
        names.push_back(Symbols->LineTexts(i)[2]);
    EXPECT_NE(std::find(names.begin(), names.end(), "CNT"), names.end()) << ::testing::PrintToString(names);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // rfind with position 0 can match only at the start, so this checks that the header begins
    // with the marker.
    EXPECT_EQ(Symbols->HeaderText(2).rfind("\u25CF", 0), 0u);

    // The Absolute header switches the sort; the marker moves; alphabetic clears non-operand names.
    Symbols->ToggleOption(&KvSymbolListOptions::AbsoluteOperands);
    const int withOperands = Symbols->LineCount();
    EXPECT_GT(withOperands, int(names.size()));
    // Emits the header's signal directly, which has the effect of a click without needing mouse
    // coordinates.
    Symbols->List()->header()->sectionClicked(3);
    EXPECT_FALSE(Symbols->Options().AlphaSort);
    EXPECT_EQ(Symbols->HeaderText(3).rfind("\u25CF", 0), 0u);
    Symbols->ToggleOption(&KvSymbolListOptions::NonOperandNames);
    Symbols->SetSortAlpha(true);
    EXPECT_FALSE(Symbols->Options().NonOperandNames);

    // An absolute operand drags the prefix alone; a symbol its name.
    int operandLine = -1, cntLine = -1;
    for (int i = 0; i < Symbols->LineCount(); ++i) {
        // An empty name column marks a line that has only an absolute operand. The loop keeps the
        // last such line; any of them would do.
        if (Symbols->LineTexts(i)[2].empty())
            operandLine = i;
        if (Symbols->LineTexts(i)[2] == "CNT")
            cntLine = i;
    }
    ASSERT_GE(operandLine, 0);
    ASSERT_GE(cntLine, 0);
    Symbols->SelectLine(operandLine);
    EXPECT_EQ(Symbols->DragText(), "__VariableName__:");
    Symbols->SelectLine(cntLine);
    EXPECT_EQ(Symbols->DragText(), "__VariableName__:CNT");
    std::string answer, second = "x";
    // The message carries pointers to two strings that the caller owns. The second starts as "x"
    // so that the check can tell a cleared string from an untouched one.
    Symbols->Perform(symbmsg::TextAtCursor, reinterpret_cast<WPARAM>(&answer), reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(answer, "CNT");
    EXPECT_TRUE(second.empty());

    // Enter sends the defining file and line to every form.
    RecordingForm opener;
    opener.Wanted = symbmsg::OpenFileAtLine;
    Symbols->List()->setFocus();
    QTest::keyClick(Symbols->List(), Qt::Key_Return);
    ASSERT_EQ(opener.Records.size(), 1u);
    EXPECT_FALSE(opener.Records[0].Text.empty());
    EXPECT_GT(opener.Records[0].LParam, 0);

    // A build empties the list; its end fills it again.
    Symbols->Perform(symbmsg::BuildStarting);
    EXPECT_EQ(Symbols->LineCount(), 0);
    Symbols->Perform(symbmsg::BuildEnded);
    EXPECT_GT(Symbols->LineCount(), 0);
}

// A symbol dragged from the symbols window and dropped on the watch window as the platform delivers a
// drop; the watch it adds reads the running counter.
TEST_F(EvaluateSimTest, ASymbolDraggedOntoTheWatchWindowAddsAWatchThatReads) {
    // The extra line makes the program use an absolute operand, needed for the second half of the
    // case.
    ASSERT_NO_FATAL_FAILURE(StartCounting("  WR %RW20\n"));
    Form->SetCommunication(true);
    Symbols = std::make_unique<TxSymbolsForm>();
    Symbols->resize(500, 300);
    Symbols->show();
    // The mouse positions below come from the list's layout, so the window has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Symbols.get()));
    Symbols->ToggleOption(&KvSymbolListOptions::AbsoluteOperands);

    // The drag a user starts on a line, as the platform would carry it.
    auto dragOf = [this](const std::string& name, bool symbol) -> std::unique_ptr<QMimeData> {
        int line = -1;
        for (int i = 0; i < Symbols->LineCount() && line < 0; ++i) {
            const std::vector<std::string> texts = Symbols->LineTexts(i);
            // A symbol is found by its name in column 2, an operand by column 3, and then only if
            // the name column is empty.
            if (symbol ? texts[2] == name : texts[2].empty() && texts[3] == name)
                line = i;
        }
        if (line < 0)
            return nullptr;
        QTreeView* list = Symbols->List();
        list->scrollTo(list->model()->index(line, 2));
        const QPoint at = list->visualRect(list->model()->index(line, 2)).center();
        // The drag object is a child of the list and may remain from an earlier call; it is
        // removed so that the search below finds the new one.
        delete list->findChild<QDrag*>();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        // Two pixels beyond the start distance, as Qt treats a shorter move as a plain click.
        QTest::mouseMove(list->viewport(), at + QPoint(0, QApplication::startDragDistance() + 2));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QDrag* drag = list->findChild<QDrag*>();
        if (!drag || !drag->mimeData())
            return nullptr;
        // The drag owns its data and the next call deletes the drag, so every format is copied
        // into an object that the caller owns.
        auto data = std::make_unique<QMimeData>();
        for (const QString& format : drag->mimeData()->formats())
            data->setData(format, drag->mimeData()->data(format));
        return data;
    };
    // The events the window gets from the platform as the drag enters it and is let go there.
    auto drop = [this](const QMimeData& data) {
        QWidget* target = Form->Grid()->viewport();
        const QPointF at(20, 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        // As on the platform, a window that refuses the enter event gets no drop. The helper
        // reports nothing; callers look at the bank's count.
        if (!enter.isAccepted())
            return;
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QDropEvent let(at, Qt::CopyAction, &data, Qt::NoButton, {});
        QApplication::sendEvent(target, &let);
        QApplication::processEvents();
    };

    const std::unique_ptr<QMimeData> counter = dragOf("CNT", true);
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(counter->hasFormat(kVariableNameMimeType)) << "the type the watch window takes";
    EXPECT_EQ(counter->data(kVariableNameMimeType).toStdString(), "__VariableName__:CNT");
    drop(*counter);
    ASSERT_EQ(Bank().GetCount(), 1);
    EXPECT_EQ(Bank()[0]->GetExpression(), "CNT");
    // RunPass performs one communication pass, and the test then forwards the pass-done message to
    // the window by hand. The first value is taken after two such rounds.
    ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
    Form->Perform(watchmsg::PassDone);
    ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
    Form->Perform(watchmsg::PassDone);
    const std::string first = Form->ValueColumnText(0);
    QTest::qWait(30);
    ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
    Form->Perform(watchmsg::PassDone);
    // A digit shows that the first text was a real value, so the difference checked next is not
    // just a placeholder giving way to a number.
    EXPECT_NE(first.find_first_of("0123456789"), std::string::npos) << first;
    EXPECT_NE(Form->ValueColumnText(0), first) << "it follows the counter";

    // An absolute operand carries the prefix alone: the watch window adds nothing.
    std::string operand;
    for (int i = 0; i < Symbols->LineCount() && operand.empty(); ++i)
        if (Symbols->LineTexts(i)[2].empty())
            operand = Symbols->LineTexts(i)[3];
    ASSERT_FALSE(operand.empty());
    const std::unique_ptr<QMimeData> bare = dragOf(operand, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->data(kVariableNameMimeType).toStdString(), "__VariableName__:");
    drop(*bare);
    // The count is still 1 from the CNT drop, so the bare prefix added nothing.
    EXPECT_EQ(Bank().GetCount(), 1);
}

} // namespace
