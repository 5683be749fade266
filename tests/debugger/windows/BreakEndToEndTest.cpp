// End to end in the main window with the program's own windows and helpers: a program built by the
// compiler runs on the simulated controller; F4 at a line lays a breakpoint, the communication pass
// catches its break and the trace page lists it, the editor on the line.
#include "app/KvProgramParts.h"
#include "debugger/KvDebugContext.h"
#include "debugger/windows/KvMainFormDebug.h"
#include "debugger/windows/TKvBreakCondionDialog.h"
#include "debugger/windows/TKvBreakpointsForm.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/controls/TxListBox.h"
#include "shell/windows/MainFormFixture.h"
#include "shell/windows/TMainFormCommands.h"
#include "DebuggerWindowsSupport.h"
#include "ProgramWindowsFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {

class BreakEndToEnd : public ProgramWindowsTest {
protected:
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        platform::SetMessageBoxResponder([this](HWND, const std::string&, const std::string&, UINT) { return answer; });
    }
    void TearDown() override {
        ProgramWindowsTest::TearDown();
        program.reset();
    }
    // Built, connected, sent and running; versionA set: an older controller of that version.
    void SendAndRun(const char* versionA = nullptr, const char* versionB = nullptr) {
        ASSERT_TRUE(BuildBesideMainWindow(program, kCounterProgram));
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_TRUE(WaitFor([this] { return status.passes > 0; })) << "no pass";
        TPlcClass* plc = main->Plc();
        TCommContext ctx;
        ASSERT_TRUE(HoldForSending(ctx));
        if (versionA) {
            platform::commservers::SimServer::Instance().WithController(
                [&](platform::commservers::SimController* c) { c->SetVersion(versionA, versionB); });
            ASSERT_TRUE(plc->Init(ctx, true));
        }
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.ReplyCode;
        ASSERT_TRUE(plc->setMode(2, 0, ctx));
        plc->ReleaseSemaphore(ctx);
        ASSERT_EQ(plc->AdvancedBreaks, versionA == nullptr);
        for (const char* name : {"Debug_Trap_Action", "Debug_ConditionalTrap_Action"})
            main->Commands()->Action(name)->setEnabled(true);
    }
    bool SetMode(int mode) {
        TCommContext ctx;
        TPlcClass* plc = main->Plc();
        if (!plc->AttachServer(ctx) || plc->RequestSemaphore(ctx, 5000) != 0)
            return false;
        const bool done = plc->setMode(mode, 0, ctx);
        plc->ReleaseSemaphore(ctx);
        return done;
    }
    TxSynEditForm* OpenMain(int line) { return OpenFocused(*main, *editors, program->MainFile(), line); }
    static std::vector<std::string> PageLines() {
        std::vector<std::string> lines;
        if (TxMessagesForm* page = TxMessagesForm::Second())
            for (int i = 0; i < page->Store().Count(); ++i)
                lines.push_back(page->Store().Line(i));
        return lines;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
    // Waits for a complete listing on the trace page.
    bool WaitForListing() {
        return WaitFor([] {
            const std::vector<std::string> lines = PageLines();
            return lines.size() >= 2 && lines.back() == "*** End tracing real PLC ***";
        });
    }

    std::unique_ptr<CompiledProgram> program;
    int answer = IDOK;
};

TEST_F(BreakEndToEnd, F4OnAMainLoopLineListsItsBreakAndStaysForTheNextHit) {
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    TxSynEditForm* w = OpenMain(6);
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Editor, Qt::Key_F4);
    ASSERT_EQ(form->List().Count(), 1);
    EXPECT_EQ(form->ListBox()->count(), 1);
    EXPECT_EQ(form->List().At(0)->SlotMask, 2u) << "slot 1, laid by the next pass";

    // Elsewhere meanwhile: the listing brings the editor back to the line.
    w->Editor->SetCaretXY({1, 2});
    ASSERT_TRUE(WaitForListing()) << Joined(PageLines());
    const std::vector<std::string> lines = PageLines();
    EXPECT_EQ(lines.front(), "*---- Operand ---- | ------ Acc -----| Tracing of real PLC, current ACC is 'A'");
    const std::string all = Joined(lines);
    EXPECT_NE(all.find(" :   LD R10"), std::string::npos) << all;
    EXPECT_NE(all.find("$0  "), std::string::npos) << "operand values: " << all;
    EXPECT_TRUE(TxMessagesForm::Second()->isVisible());
    TxTextFileSynEdit* current = editors->CurrentEditor();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(TxSynDebugInfo::SameFileName(current->FileName(), program->MainFile()));
    EXPECT_EQ(current->CaretY(), 6);

    // The breakpoint stays and its next hit is listed again.
    EXPECT_EQ(form->List().Count(), 1);
    TxMessagesForm::Second()->Perform(WM_KV_CLEAR_MESSAGES, 0, 0);
    ASSERT_TRUE(PageLines().empty());
    ASSERT_TRUE(WaitForListing());
    EXPECT_EQ(form->List().Count(), 1);
}

TEST_F(BreakEndToEnd, TypedConditionListsOnlyOnceItHolds) {
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    ASSERT_TRUE(SetMode(1));
    ASSERT_TRUE(PokeOperand(*main->Plc(), "R", 100, {0, 0}));
    TxSynEditForm* w = OpenMain(3);
    ASSERT_NE(w, nullptr);
    windowstest::WhenModal([](QWidget* modal) {
        auto* d = qobject_cast<TKvBreakCondionDialog*>(modal);
        ASSERT_NE(d, nullptr);
        for (auto [field, text] : {std::pair{d->VarE, "R100"}, {d->Relation1E, ">"}, {d->Var1E, "5"}}) {
            field->setFocus();
            QTest::keyClicks(field, text);
        }
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
    });
    QTest::keyClick(w->Editor, Qt::Key_F4, Qt::ShiftModifier);
    ASSERT_EQ(form->List().Count(), 1);
    EXPECT_EQ(form->List().At(0)->GetConditionText(), "(R100 > 5) ");
    TxMessagesForm::Second()->Perform(WM_KV_CLEAR_MESSAGES, 0, 0);

    ASSERT_TRUE(SetMode(2));
    ASSERT_TRUE(WaitForListing());
    // The first listing traces the load of the counter when it first exceeded 5.
    const std::vector<std::string> lines = PageLines();
    std::string load;
    for (const std::string& l : lines)
        if (l.find("LD R100") != std::string::npos && l.find('$') != std::string::npos) {
            load = l;
            break;
        }
    EXPECT_NE(load.find("$6 "), std::string::npos) << Joined(lines);
}

// A controller without debug requests: F4 stops the program at the caret line's address, the pass keeps
// its trace and ends the trap, and the trace page lists it (the simulated controller traces only the
// position it stopped at: the header and the end line).
TEST_F(BreakEndToEnd, OlderControllerTrapsAtTheCaretAndListsItsTrace) {
    ASSERT_NO_FATAL_FAILURE(SendAndRun("2.0", "5.0"));
    answer = IDYES; // to "Set PLC to RUN mode?" should the controller not run
    TxSynEditForm* w = OpenMain(4);
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Editor, Qt::Key_F4);
    EXPECT_EQ(form->List().Count(), 1) << "the trap line is marked";
    ASSERT_TRUE(WaitForListing()) << Joined(PageLines());
    EXPECT_EQ(PageLines().front(), "*** Start tracing of real PLC, current accumulator is 'A'");
    EXPECT_TRUE(TxMessagesForm::Second()->isVisible());
    // The pass ended the trap, and with it went its mark.
    EXPECT_TRUE(WaitFor([this] { return form->List().Count() == 0; }));
}

} // namespace
