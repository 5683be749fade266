// The main window's controller side against the simulated controller: the runner with its operation
// and failure windows, the commands as clicked, and the status box as the communication passes fill it.
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "operations/windows/TKvModalCatcherForm.h"
#include "operations/windows/TKvPlcCommunResult.h"
#include "operations/windows/TMainFormPlc.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimServer.h"
#include "shell/windows/MainFormFixture.h"
#include "shell/windows/TMainFormCommands.h"
#include "compiler/build/TCompilerForm.h"
#include "projects/KvLibraries.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace {

using platform::commservers::SimServer;

// A program of several blocks, so that a send reports progress before it ends.
std::string Program() {
    // The loop adds 300 pairs, so the source has 600 instruction lines between the two opening
    // lines and the closing E.
    std::string s = "#PROGRAM RUNNER, V1.0\nP 0\n";
    for (int i = 0; i < 300; ++i)
        s += "  LD R1\n  WR R2\n";
    return s + "E\n";
}

// The tests use the null result too: after a run it shows that the operation window is gone, not
// merely hidden.
TKvModalCatcherForm* Catcher() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TKvModalCatcherForm*>(w))
            return form;
    return nullptr;
}

// Gives an empty string both for a label that does not exist yet and for one without text, so an
// empty result means that no hint is shown, not that the label is there.
std::string HintLine(TMainForm& main) {
    auto* line = main.HintPanel->findChild<QLabel*>("OperationHintLine");
    return line ? platform::FromQString(line->text()) : std::string();
}

// What a test's own callback saw.
struct Seen {
    // Filled from inside the callback. If it is still empty after a run that was given a hint, the
    // callback never ran.
    std::string hint;
    bool catcherVisible = false;
    // Optional extra step of a test, run at the end of the callback while the operation is still
    // in progress.
    std::function<void(TCommContext&)> work;
};
// The callback's data pointer already carries the main window, so the record is reached through
// this global. It is set in SetUp and cleared in TearDown, and RecordingOperation uses it without
// a test for null.
Seen* g_Seen = nullptr;

// The data must be the TMainForm, as RunRecording passes it. The windows are recorded first, then
// the result is set to Done, and work comes last so that it can change the windows or replace the
// result with an error.
void RecordingOperation(void* data, TCommContext& ctx) {
    auto& main = *static_cast<TMainForm*>(data);
    g_Seen->hint = HintLine(main);
    g_Seen->catcherVisible = Catcher() && Catcher()->isVisible();
    if (KvPlcOperation* operation = OperationOf(ctx))
        operation->Result = plcop::Done;
    if (g_Seen->work)
        g_Seen->work(ctx);
}

// Puts a TMainFormPlc of its own on the main window of MainFormTest. A test connects with
// ConnectAt, places its step in seen.work if it needs one, starts RunRecording and then compares
// what the callback saw with the state after the run.
class PlcCommands : public MainFormTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFormTest::SetUp());
        plc = std::make_unique<TMainFormPlc>(*main);
        g_Seen = &seen;
    }
    // The order matters: a channel still held by holder is given back through main->Plc() while
    // that object exists, then plc goes because it refers to the main window, and the base class
    // finishes last.
    void TearDown() override {
        g_Seen = nullptr;
        if (holder.Server) {
            main->Plc()->ReleaseSemaphore(holder);
            holder.ReleaseServer();
        }
        plc.reset();
        MainFormTest::TearDown();
    }
    // Does not stop at ConnectPort's 0 but waits until the status model has noted the connection,
    // so a test starts from a known state. The assertions leave just this helper, so callers wrap
    // it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void ConnectAt(int address) {
        main->Plc()->OnGetProjectCpu = [](int& type) { return type = 4, true; };
        main->Plc()->AskRestart = false;
        ASSERT_EQ(main->Plc()->ConnectPort(address, 3, 1, 4), 0);
        ASSERT_TRUE(WaitFor([this] { return owners.passes.load() >= 0 && plc->StatusModel().PreviousConnected() == 1; }));
    }
    QAction* Action(const char* name) { return main->Commands()->Action(name); }
    // Returns what the runner returns: true for a run that ended Done, false for the cancelled and
    // aborted ones below. The last text becomes the caption of the failure window.
    bool RunRecording(const std::string& hint = "Working...") {
        KvPlcOperation operation;
        operation.Callback = &RecordingOperation;
        operation.UserData = main.get();
        return plc->RunPlcOperation(operation, hint, "Progress:", "It failed");
    }
    std::string BoxText() const { return main->Commands()->PlcStatusText; }

    std::unique_ptr<TMainFormPlc> plc;
    Seen seen;
    TCommContext holder; // another user of the channel
};

// The hint is there while the callback runs and is cleared afterwards. The operation window does
// not appear, because the callback sends no progress message, and it no longer exists once the run
// is over.
TEST_F(PlcCommands, AnAnswerAtOnceShowsOnlyTheHintDuringTheRequest) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    EXPECT_TRUE(RunRecording());
    EXPECT_EQ(seen.hint, "Working...");
    EXPECT_FALSE(seen.catcherVisible);
    EXPECT_EQ(HintLine(*main), "");
    EXPECT_EQ(Catcher(), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
}

TEST_F(PlcCommands, AChannelHeldTooLongOffersRetryAndCancelShowsTheFailureWindow) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    TPlcClass& controller = *main->Plc();
    // holder attaches as a second user and takes the semaphore, so the runner's own request for
    // the channel times out before the callback is reached.
    ASSERT_TRUE(controller.AttachServer(holder));
    ASSERT_EQ(controller.RequestSemaphore(holder, 5000), 0);
    std::vector<std::string> retryTexts;
    platform::SetMessageBoxResponder([&](HWND, const std::string& text, const std::string&, UINT type) {
        // The low four bits of the type hold the set of buttons, the higher ones the icon and
        // other flags. MB_RETRYCANCEL is 5, so a type of 0x15 with an icon still gives 5 here.
        if ((type & 0xF) == MB_RETRYCANCEL)
            retryTexts.push_back(text);
        return IDCANCEL;
    });
    std::string first, second, caption;
    bool secondShown = true, errorsButton = true;
    // Registered before the run, because RunRecording does not return until the failure window is
    // closed. The texts are copied while the window exists, and the click on Cancel ends it.
    windowstest::WhenModal([&](QWidget* modal) {
        auto* window = qobject_cast<TKvPlcCommunResult*>(modal);
        ASSERT_NE(window, nullptr);
        first = platform::FromQString(window->CommunErrorL->text());
        second = platform::FromQString(window->PlcErrorL->text());
        secondShown = window->PlcErrorL->isVisible();
        errorsButton = window->PlcErrorsBtn->isVisible();
        caption = platform::FromQString(window->windowTitle());
        window->CancelBtn->click();
    });
    EXPECT_FALSE(RunRecording());
    EXPECT_EQ(retryTexts, std::vector<std::string>{"Timeout error: PLC not responding."});
    EXPECT_EQ(plc->LastOutcome(), plcop::Cancelled);
    EXPECT_EQ(first, "Error: some COM or OLE error has occured.");
    EXPECT_EQ(second, "Timeout error: PLC not responding.");
    EXPECT_TRUE(secondShown);
    // The button for the controller's errors stays hidden here, since the failure lies in reaching
    // the channel and not in an answer of the controller.
    EXPECT_FALSE(errorsButton);
    EXPECT_EQ(caption, "It failed");
    EXPECT_TRUE(seen.hint.empty()); // the callback never ran
}

TEST_F(PlcCommands, TheServersCancelAnswerEndsTheRunSilently) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    // The callback reports ControllerError, yet the run must end as Aborted and without a box: the
    // cancel code in ctx.Result decides, not the operation's own result.
    seen.work = [](TCommContext& ctx) {
        ctx.Status = commcode::ComError;
        ctx.Result = CommServerError(1); // 5701 "Operation canceled."
        OperationOf(ctx)->Result = plcop::ControllerError;
    };
    EXPECT_FALSE(RunRecording());
    EXPECT_EQ(plc->LastOutcome(), plcop::Aborted);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PlcCommands, EscAbortsOnlyOnceTheWindowShowsAndWhileAPhaseAllowsIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    // Each Escape adds one entry to both lists. The clicks are a running total: 0 while the window
    // is hidden, 1 after the first progress message, 2 in the phase that forbids aborting. That
    // last click reaches the button, but AbortAllowed is false by then.
    std::vector<int> clicks;
    std::vector<bool> visible;
    seen.work = [&](TCommContext& ctx) {
        TKvModalCatcherForm* catcher = Catcher();
        ASSERT_NE(catcher, nullptr);
        // Created inside the callback, because the window and its button belong to the run.
        QSignalSpy spy(catcher->AbortBtn, &QToolButton::clicked);
        auto escape = [&] {
            // The key goes to the messages window and not to the operation window, so the test
            // also covers how Escape finds its way to the abort button.
            QTest::keyClick(main->FirstMessagesForm(), Qt::Key_Escape);
            visible.push_back(catcher->isVisible());
            clicks.push_back(static_cast<int>(spy.count()));
        };
        escape(); // hidden
        catcher->Perform(TKvModalCatcherForm::kProgressMessage, 10, 1);
        escape(); // shown, aborting allowed from the start
        catcher->Perform(TKvModalCatcherForm::kPhaseMessage, 8132, 0);
        escape(); // a phase that forbids it: the click does nothing
        EXPECT_FALSE(catcher->AbortAllowed());
        EXPECT_EQ(catcher->ProgressCaption(), "Programing EEPROM in PLC:");
        // Progress that reaches its maximum, 10 of 10, hides the bar while the run is still going
        // on.
        catcher->Perform(TKvModalCatcherForm::kProgressMessage, 10, 10);
        EXPECT_TRUE(main->ProgressBar->isHidden());
        (void)ctx;
    };
    EXPECT_TRUE(RunRecording());
    EXPECT_EQ(visible, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(clicks, (std::vector<int>{0, 1, 2}));
}

TEST_F(PlcCommands, ProgressLaysTheBarOutRightOfTheCaption) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    QRect bar;
    std::string hint;
    // The geometry and the hint are copied during the run, because the bar is hidden again when it
    // ends.
    seen.work = [&](TCommContext&) {
        Catcher()->Perform(TKvModalCatcherForm::kProgressMessage, 100, 40);
        bar = main->ProgressBar->geometry();
        hint = HintLine(*main);
        EXPECT_EQ(main->ProgressBar->maximum(), 100);
        EXPECT_EQ(main->ProgressBar->value(), 40);
    };
    EXPECT_TRUE(RunRecording());
    EXPECT_NE(hint.find("Progress:"), std::string::npos) << "[" << hint << "]";
    // Nothing but spaces may stand before the caption. With three leading spaces both searches
    // give 3; a rest of the earlier "Working..." would make the first one smaller.
    EXPECT_EQ(hint.find_first_not_of(' '), hint.find("Progress:"));
    EXPECT_GT(bar.left(), 8);
    EXPECT_LE(bar.width(), 204);
    EXPECT_TRUE(main->ProgressBar->isHidden()); // after the run
}

// A project whose program the user built with F9, the window's own command set serving, as in the program.
class PlcCommandsWithProgram : public PlcCommands {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PlcCommands::SetUp());
        // Makes plc the target of the window's controller commands, so that a triggered action
        // reaches the object whose LastOutcome the tests read.
        main->SetOwners({plc.get(), &owners, &owners, &owners, nullptr});
        std::string pattern = (fs::temp_directory_path() / "korvel-plc-commands-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        std::ofstream(dir + "/demo.kpr") << "";
        std::ofstream(dir + "/demo.kak") << Program();
        fs::create_directory(dir + "/Lib");
        KvLibraries::SetSystemLibDir(dir + "/Lib");
        GetCurrentProject().SetPrjFile((dir + "/demo.kpr").c_str(), false);
        GetXCompiler380()->m_CpmOptions.type = 4; // the simulated controller's central unit
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        // Refreshes the project commands after the project file was set from outside the window.
        // Without an enabled compile command F9 would do nothing.
        platform::GetWindowLayer().SendMessage(main->Handle(), mainmsg::ProjectActions, 0, 0);
        ASSERT_TRUE(Action("Program_CompileProject_Action")->isEnabled());
        // Must be armed before F9, since the key click returns after the build window has been
        // closed. The window is activated and focused next because Qt delivers a window shortcut
        // just to the active window.
        CloseBuildWindowWhenDone();
        QApplication::setActiveWindow(main.get());
        main->setFocus();
        QApplication::processEvents();
        QTest::keyClick(main.get(), Qt::Key_F9);
        // Guards the tests that follow: a length of 0 means that nothing was compiled and there
        // would be nothing to send.
        ASSERT_TRUE(GetTheProgSpace() && GetTheProgSpace()->GetLength() != 0)
            << testing::PrintToString(BoxTexts()) << testing::PrintToString(owners.Calls());
    }
    // The project is dropped while the main window still exists. The folder is removed last, when
    // the process has left it and the base class has finished with the window.
    void TearDown() override {
        KvLibraries::SetSystemLibDir("");
        GetCurrentProject().SetPrjFile(nullptr, false);
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        PlcCommands::TearDown();
        fs::remove_all(dir, ec);
    }
    // Polls every 5 ms until the build window is visible and has a modal result, then clicks its
    // button. It serves one build, so a second build needs another call. The timer is a child of
    // the form and cannot outlive it.
    void CloseBuildWindowWhenDone() {
        TCompilerForm* form = main->CompilerForm();
        auto* timer = new QTimer(form);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, form, [form, timer] {
            if (form->isVisible() && form->ButtonModalResult() != mrNone) {
                // deleteLater waits for the event loop, which is needed inside the timer's own
                // handler. The timer is stopped before the click so that it cannot fire again
                // while the click is handled.
                timer->deleteLater();
                timer->stop();
                form->Button->click();
            }
        });
        timer->start();
    }
    // Each command is checked before the next, so a failed send is not reported as a failed run.
    // The final wait is for mode 2, the mode the controller reports while running.
    void SendAndRun() {
        Action("Program_SendCode_Action")->trigger();
        ASSERT_EQ(plc->LastOutcome(), plcop::Done);
        Action("Control_Run_Action")->trigger();
        ASSERT_EQ(plc->LastOutcome(), plcop::Done);
        ASSERT_TRUE(WaitFor([this] { return main->Plc()->getMode() == 2; }));
    }
    std::string dir;
};

TEST_F(PlcCommandsWithProgram, SendRunAndHaltEndToEnd) {
    ProbeForm probe;
    std::vector<WPARAM> passParams;
    // Keeps the parameter of each finished pass for the check at the end of the test. The probe
    // collects the broadcast messages itself in received.
    probe.answer = [&](UINT msg, WPARAM w, LPARAM) {
        if (msg == commmsg::PassDone)
            passParams.push_back(w);
        return 0;
    };
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    EXPECT_TRUE(Action("Program_SendCode_Action")->isEnabled());
    EXPECT_TRUE(Action("Control_Run_Action")->isEnabled());

    // The send shows its progress in the operation window.
    int barShown = 0;
    // The bar is hidden again when the send ends, so looking at it afterwards would prove nothing.
    // The filter counts each ShowToParent event during the send and returns false to let the bar
    // handle its events as usual.
    struct ShowCounter : QObject {
        int* n;
        explicit ShowCounter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ShowToParent)
                ++*n;
            return false;
        }
    } counter(&barShown);
    main->ProgressBar->installEventFilter(&counter);
    Action("Program_SendCode_Action")->trigger();
    main->ProgressBar->removeEventFilter(&counter);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    EXPECT_GT(barShown, 0);

    Action("Control_Run_Action")->trigger();
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    // The box is filled by a communication pass and not by the command, so the text has to be
    // waited for even though the outcome is already Done.
    ASSERT_TRUE(WaitFor([this] { return BoxText().rfind("1:Run", 0) == 0; })) << BoxText();
    EXPECT_NE(BoxText().find(" ms"), std::string::npos);
    EXPECT_NE(std::find(probe.received.begin(), probe.received.end(), mainmsg::RunningToAll), probe.received.end());

    // Forgets the messages of the send and the run, so that HaltedToAll found below can come just
    // from the halt.
    probe.received.clear();
    Action("Control_Halt_Action")->trigger();
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    // The simulated controller blocks its outputs in HALT.
    ASSERT_TRUE(WaitFor([this] { return BoxText().rfind("1^Halt", 0) == 0; })) << BoxText();
    EXPECT_NE(std::find(probe.received.begin(), probe.received.end(), mainmsg::HaltedToAll), probe.received.end());
    // Needed before all_of, which is true for an empty list and would pass even if no pass had
    // been reported.
    ASSERT_FALSE(passParams.empty());
    EXPECT_TRUE(std::all_of(passParams.begin(), passParams.end(), [](WPARAM w) { return w == 1; }));
    EXPECT_TRUE(Action("Control_ProgramEEPROM_Action")->isEnabled() ||
                !Action("Control_ProgramEEPROM_Action")->isVisible());
}

TEST_F(PlcCommandsWithProgram, ARegisteredOperandIsNotifiedEachPass) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    std::vector<std::unique_ptr<KvCommObject>> objects;
    std::atomic<int> changes{0};
    KvCommObject* operand = nullptr;
    {
        // As a window does it: the running loop reads the list of objects and their callbacks.
        KvSmartUnlockEnsure lock(5000);
        // The lock ends with this block. Holding it during the wait below would keep the running
        // loop from its objects, and no change would be reported.
        ASSERT_TRUE(lock.Locked);
        operand = &AddAbsoluteObject(objects, *main->Plc(), "R", 1, 1);
        operand->OnChange = [&](bool) { ++changes; };
    }
    ASSERT_TRUE(WaitFor([&] { return changes.load() >= 2; }));
    // Taken again to unregister the operand, whose callback refers to the local counter. Being
    // declared last, the lock is released before the counter and the objects are destroyed.
    KvSmartUnlockEnsure lock(5000);
    operand->SetRegistered(false);
}

TEST_F(PlcCommandsWithProgram, HaltWithoutConfirmationAsksNothingAndNoStopsIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    std::vector<std::string> questions;
    // Set after SendAndRun, so that questions asked during the send are not counted among those of
    // the halt.
    platform::SetMessageBoxResponder([&](HWND, const std::string& text, const std::string&, UINT) {
        questions.push_back(text);
        return IDNO;
    });
    ProbeForm probe;
    // Confirm-HALT set: "No" sends nothing.
    main->Plc()->HaltFlags |= 8;
    Action("Control_Halt_Action")->trigger();
    EXPECT_EQ(questions, std::vector<std::string>{"Are you sure you want to HALT PLC?"});
    EXPECT_EQ(std::count(probe.received.begin(), probe.received.end(), mainmsg::HaltedToAll), 0);
    EXPECT_EQ(main->Plc()->getMode(), 2);
    // Off (and no online changes): no question.
    questions.clear();
    // Clears this one bit and leaves the others: flags of 10 become 2.
    main->Plc()->HaltFlags &= ~8u;
    Action("Control_Halt_Action")->trigger();
    EXPECT_TRUE(questions.empty());
    // received is not emptied between the two halts, so a count of 1 also confirms that the
    // refused one sent nothing.
    EXPECT_EQ(std::count(probe.received.begin(), probe.received.end(), mainmsg::HaltedToAll), 1);
}

// A send clicked, each real message box shown during it handed to answer.
void SendAnsweringBoxes(QAction* send, const std::function<void(QMessageBox*)>& answer) {
    // trigger() does not return while a box is open, but the box's event loop keeps the timer
    // running. Every 20 ms a visible message box is handed to answer, which therefore has to close
    // it or it is called again for the same box. Other modal windows are passed over.
    QTimer clicker;
    clicker.setInterval(20);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible())
            answer(box);
    });
    clicker.start();
    send->trigger();
}

// The EEPROM question of a send is a real box over the operation, whose run holds the other windows'
// input: the user clicks it, No leaves the EEPROM empty, Yes programs it, and the send ends either way.
TEST_F(PlcCommandsWithProgram, TheSendsEepromQuestionIsAnsweredByAClick) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    ASSERT_TRUE(main->Plc()->EepromEnabled);
    // Removes the responder that would answer in place of a box, so that a real QMessageBox
    // appears for the mouse to click.
    platform::ClearMessageBoxResponder();
    // No has to come first: the size of 0 expected after it holds just while no earlier round has
    // programmed the EEPROM.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        std::vector<std::string> seen;
        SendAnsweringBoxes(Action("Program_SendCode_Action"), [&](QMessageBox* box) {
            seen.push_back(platform::FromQString(box->text()));
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
        });
        EXPECT_EQ(plc->LastOutcome(), plcop::Done) << answer;
        EXPECT_EQ(seen, std::vector<std::string>{"Perform EEPROM programming in PLC ?"}) << answer;
        std::size_t eeprom = 0;
        // The size is copied out inside the call, so no pointer to the controller is kept beyond
        // it.
        SimServer::Instance().WithController(
            [&](platform::commservers::SimController* c) { eeprom = c->Eeprom().size(); });
        EXPECT_EQ(eeprom != 0, answer == QMessageBox::Yes) << eeprom;
    }
}

// Closing the main window while a send waits for its EEPROM question must not free the controller
// object under the operation: the window stays until the send ends, and closes then.
TEST_F(PlcCommandsWithProgram, ACloseDuringASendWaitsForItsEnd) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    platform::ClearMessageBoxResponder();
    // Noted while the question is open, because the state after the send could not show whether
    // the window had stayed during it.
    bool stayed = false, controllerKept = false;
    SendAnsweringBoxes(Action("Program_SendCode_Action"), [&](QMessageBox* box) {
        // The close arrives from within the send's own event loop, before the question is
        // answered.
        main->close();
        stayed = main->isVisible();
        controllerKept = main->Plc() != nullptr;
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(controllerKept);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    std::size_t eeprom = 0;
    SimServer::Instance().WithController(
        [&](platform::commservers::SimController* c) { eeprom = c->Eeprom().size(); });
    EXPECT_NE(eeprom, 0u);
    // The group's own questions, if any, are answered No: nothing is asked to be kept here.
    platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
    // The postponed close happens while messages are dispatched here, after the send has returned.
    // The controller object must be gone with it.
    EXPECT_TRUE(WaitFor([&] { return !main->isVisible(); }));
    EXPECT_EQ(main->Plc(), nullptr);
}

// Connecting with a program updates the debugger's commands for "connected", going offline for "not
// connected".
TEST_F(PlcCommandsWithProgram, TheDebugActionsAreUpdatedOnConnectAndDisconnect) {
    // Goes through all the recorded calls and keeps the last match, so earlier updates do not
    // matter. The result is empty when there was none.
    auto last = [this] {
        std::string update;
        for (const std::string& call : owners.Calls())
            if (call.rfind("UpdateDebugActions", 0) == 0)
                update = call;
        return update;
    };
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    ASSERT_TRUE(WaitFor([&] { return last() == "UpdateDebugActions 1"; })) << last();
    // Without the earlier calls, last() is empty until the disconnection itself causes an update.
    owners.Clear();
    Action("Control_CommunicationOff_Action")->trigger();
    ASSERT_TRUE(WaitFor([&] { return last() == "UpdateDebugActions 0"; })) << last();
}

// The compiled program file read with the project refills the create-inspector menu from the owner of
// the debugger's commands; a project without one leaves the menu empty.
TEST_F(PlcCommandsWithProgram, TheCompiledProgramFileRefillsTheDebugContextBuildMenu) {
    struct Instances : IKvMainCommandTargets {
        std::vector<std::string> DebugContextBuildItems() override { return {"MAIN : PRG", "AUX : PRG"}; }
    } instances;
    // The window keeps a pointer to this local object, so it has to be taken back with nullptr
    // before the test ends.
    main->Commands()->SetCommandTargets(KvCommandTarget::Debugger, &instances);
    auto items = [this] {
        std::vector<std::string> texts;
        for (QAction* action : main->DebugContextBuildPopupMenu->actions())
            texts.push_back(platform::FromQString(action->text()));
        return texts;
    };
    // Writes demo.prg beside demo.kpr. Loading it fills the menu with the two names from
    // instances; after the file is removed, the same call has to empty the menu and not leave the
    // old entries.
    plc->SaveCompiledProgram();
    const fs::path file = fs::path(dir) / "demo.prg";
    ASSERT_TRUE(fs::exists(file));
    plc->LoadCompiledProgram();
    EXPECT_EQ(items(), (std::vector<std::string>{"MAIN : PRG", "AUX : PRG"}));
    fs::remove(file);
    plc->LoadCompiledProgram();
    EXPECT_TRUE(items().empty());
    main->Commands()->SetCommandTargets(KvCommandTarget::Debugger, nullptr);
}

TEST_F(PlcCommandsWithProgram, UpdateInRunAsksUnlessOutputsAreBlockedAndNoShowsNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    std::vector<std::string> questions;
    platform::SetMessageBoxResponder([&](HWND, const std::string& text, const std::string& caption, UINT) {
        // Caption and text are joined with a bar so that one comparison covers both, along with
        // the number of questions.
        questions.push_back(caption + "|" + text);
        return IDNO;
    });
    Action("Program_UpdatePLCProgram_Action")->trigger();
    EXPECT_EQ(questions, std::vector<std::string>{"Actualisation of PLC program|PLC is in RUN mode and outputs are "
                                                  "NOT blocked.\nAre you sure you want to update program?"});
    // A No counts as Aborted and not as a failure, and no operation window is left behind.
    EXPECT_EQ(plc->LastOutcome(), plcop::Aborted);
    EXPECT_EQ(Catcher(), nullptr);
}

TEST_F(PlcCommands, LosingTheConnectionShowsComFailAndCommunicationOffShowsNoComm) {
    ASSERT_NO_FATAL_FAILURE(ConnectAt(1));
    EXPECT_TRUE(Action("Control_CommunicationOff_Action")->isVisible());
    EXPECT_FALSE(Action("Control_CommunicationConnect_Action")->isVisible());
    // The controller stops answering: the next passes fail.
    platform::commservers::SimFault fault;
    fault.code = commcode::Timeout;
    fault.count = 1000;
    SimServer::Instance().InjectFault(fault);
    ASSERT_TRUE(WaitFor([this] { return BoxText() == "Com Fail"; })) << BoxText();
    EXPECT_EQ(main->Commands()->PlcBoxColor, QColor(255, 0, 0));
    EXPECT_FALSE(Action("Program_ReceiveCode_Action")->isEnabled());
    // The fault has to go before communication is switched on again below, since the new
    // connection needs a controller that answers.
    SimServer::Instance().ClearFaults();

    // Control, Communication Off: the remembered channel makes it "NoComm" and offers "on".
    Action("Control_CommunicationOff_Action")->trigger();
    EXPECT_EQ(BoxText(), "NoComm");
    EXPECT_TRUE(Action("Control_CommunicationOn_Action")->isVisible());
    EXPECT_FALSE(Action("Control_CommunicationOff_Action")->isVisible());
    // The button of the status box follows the state as well: a click on it now switches
    // communication on.
    EXPECT_EQ(main->PlcStatusMenu->defaultAction(), Action("Control_CommunicationOn_Action"));
    // And on again.
    Action("Control_CommunicationOn_Action")->trigger();
    // The prefix "1:" shows that the connection came back at address 1 without being given it
    // again.
    ASSERT_TRUE(WaitFor([this] { return BoxText().rfind("1:", 0) == 0; })) << BoxText();
}

} // namespace
