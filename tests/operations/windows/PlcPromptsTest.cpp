// The controller's questions in the main window, as a user answers them: the password prompt on the
// communication thread's request (typed, OK or Cancel, kept or not), a controller that asks for its
// password end to end, and the restart dialog choosing the restart of Ctrl+F9 on the simulated controller.
#include "MainFormProjectsPlcFixture.h"

#include "operations/windows/TKvAskPlcPasswForm.h"
#include "operations/windows/TKvPlcRestartTypeDlg.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimServer.h"
#include "plccomm/CommMonitor.h"

#include <QCheckBox>
#include <QLineEdit>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using platform::commservers::SimController;
using platform::commservers::SimServer;

constexpr const char* kInvalid = "Invalid password. Communication will be closed.";
// The message box responder compares with this exact text to answer Yes; with any other wording it
// would answer OK.
constexpr const char* kNotValid = "Password is not valid.\nEnter new password?";

// The user at the prompt: what to type, whether to tick the box, OK or Cancel.
struct Answer {
    std::string typed;
    // The state the box should end in, not a click: the box is clicked when it shows something
    // else.
    bool keep = false;
    bool ok = true;
};

// Adds prompts and a simulated controller to the main window fixture. Answers are queued before
// the action that raises the prompt, and what the prompts and boxes showed is gathered in the
// vectors for later checks.
class PlcPrompts : public MainFormProjectsPlc {
protected:
    void SetUp() override {
        // The base fixture goes first, because the responder set below has to be the one in force.
        // A fatal failure there ends this SetUp too.
        ASSERT_NO_FATAL_FAILURE(MainFormProjectsPlc::SetUp());
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return text == kNotValid ? IDYES : IDOK;
        });
    }
    void TearDown() override {
        // The controller object is made a dumb one before the simulated server is reset below, and
        // main is tested because the setup may have failed before creating it.
        if (main && main->Plc())
            main->Plc()->SetDumbPlc(true);
        SimServer::Instance().Reset();
        MainFormProjectsPlc::TearDown();
    }
    // Answers the prompts to come in order; what each showed is recorded.
    void AnswerPrompts(std::vector<Answer> answers) {
        // Ends the chain: AnswerPrompts calls itself with one answer fewer after each prompt.
        if (answers.empty())
            return;
        // The lambda holds its own copy of the answers, and it is mutable because it removes the
        // one it uses.
        windowstest::WhenModal([this, answers](QWidget* modal) mutable {
            auto* prompt = qobject_cast<TKvAskPlcPasswForm*>(modal);
            ASSERT_NE(prompt, nullptr);
            const Answer answer = answers.front();
            answers.erase(answers.begin());
            keepShown.push_back(prompt->KeepPasswCB->isChecked());
            captions.push_back(platform::FromQString(prompt->windowTitle()) + "|" +
                               platform::FromQString(prompt->Label1->text()) + "|" +
                               platform::FromQString(prompt->KeepPasswCB->text()));
            QTest::keyClicks(prompt->PasswE, platform::ToQString(answer.typed));
            // displayText gives what can be seen in the field, so the record holds the masking
            // characters and not the password.
            shown.push_back(platform::FromQString(prompt->PasswE->displayText()));
            // A click toggles the box, so it is made only if the shown state differs from the
            // wanted one. A box already ticked for a kept password is left alone.
            if (prompt->KeepPasswCB->isChecked() != answer.keep)
                QTest::mouseClick(prompt->KeepPasswCB, Qt::LeftButton);
            // The next answer is armed before the button is clicked, since a rejected password can
            // bring up the next prompt as a result of that click.
            AnswerPrompts(answers);
            QTest::mouseClick(answer.ok ? prompt->OkBtn : prompt->CancelBtn, Qt::LeftButton);
        });
    }
    // The controller object's question, as the communication thread asks it.
    bool Ask(std::string& password) { return main->Plc()->OnAskPassword(password); }
    static std::uint16_t LastRestartBits() {
        // The start value 0xFFFF stays if there is no controller, so a missing run cannot look
        // like one of the expected bit patterns.
        std::uint16_t bits = 0xFFFF;
        SimServer::Instance().WithController([&](SimController* c) {
            if (c)
                c->TakeRunEdge(bits);
        });
        return bits;
    }

    std::vector<std::string> boxes, shown, captions;
    std::vector<bool> keepShown;
};

TEST_F(PlcPrompts, ThePromptHandsOnWhatWasTypedOnlyForOk) {
    struct Case {
        const char* name;
        Answer answer;
        bool answered;
        bool kept;
    };
    // An empty password counts as no answer even with OK, and Cancel throws away both the text and
    // the tick for remembering.
    const Case cases[] = {{"typed, OK", {"abc", false, true}, true, false},
                          {"typed, kept, OK", {"abc", true, true}, true, true},
                          {"empty, OK", {"", false, true}, false, false},
                          {"typed, Cancel", {"abc", true, false}, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        shown.clear();
        main->Plc()->KeepPassword = false;
        AnswerPrompts({c.answer});
        // The old text shows that a refused question empties the password instead of leaving it as
        // it was.
        std::string password = "old";
        EXPECT_EQ(Ask(password), c.answered);
        EXPECT_EQ(password, c.answered ? c.answer.typed : std::string());
        EXPECT_EQ(main->Plc()->KeepPassword, c.kept);
        // Three typed characters must show as three asterisks; for the empty answer one empty
        // entry is expected, which proves that the prompt did appear.
        EXPECT_EQ(shown, std::vector<std::string>{std::string(c.answer.typed.size(), '*')});
        EXPECT_EQ(boxes, c.answered ? std::vector<std::string>{} : std::vector<std::string>{kInvalid});
    }
    EXPECT_EQ(captions[0], "Controler password|&Enter password:|&Remember password");
    // keepShown is not cleared between the cases, so it has one entry for each of the four
    // prompts, all unticked because KeepPassword is reset before each question.
    EXPECT_EQ(keepShown, std::vector<bool>(4, false));
    // A kept password ticks the box at the next question.
    main->Plc()->KeepPassword = true;
    AnswerPrompts({{"abc", true, true}});
    std::string password;
    EXPECT_TRUE(Ask(password));
    EXPECT_TRUE(keepShown.back());
}

// Shared between the asking thread and the one waiting for it. done is atomic because it is polled
// while the thread still runs; the plain fields are read after it has been joined.
struct AskFromAThread {
    TPlcClass* plc = nullptr;
    std::string password;
    std::atomic<bool> done{false};
    bool answered = false;
};

TEST_F(PlcPrompts, AskedWhileTheOperationWindowWaitsTheThreadGetsItsAnswer) {
    AskFromAThread ask;
    ask.plc = main->Plc();
    KvPlcOperation operation;
    operation.UserData = &ask;
    operation.Callback = [](void* data, TCommContext& ctx) {
        auto& a = *static_cast<AskFromAThread*>(data);
        // The communication thread asks and waits; the operation window keeps the user interface going.
        std::thread thread([&a] {
            a.answered = a.plc->OnAskPassword(a.password);
            // Set last, so that answered and password are complete when the waiting side sees it.
            a.done = true;
        });
        // Waits with messages being dispatched until done is set or the limit of 10000 is reached.
        // Going straight to join would wait without dispatching.
        platform::GetWindowLayer().WaitDispatching([&a] { return a.done.load(); }, 10000);
        thread.join();
        // The result is reported through the operation that belongs to this context, if there is
        // one.
        if (KvPlcOperation* op = OperationOf(ctx))
            op->Result = plcop::Done;
    };
    // The comma expression sets type to 4 and then returns true.
    main->Plc()->OnGetProjectCpu = [](int& type) { return type = 4, true; };
    ASSERT_EQ(main->Plc()->ConnectPort(1, 3, 1, 4), 0);
    // Armed before the operation starts, as RunPlcOperation returns after the question has been
    // answered.
    AnswerPrompts({{"abc", false, true}});
    EXPECT_TRUE(plc->RunPlcOperation(operation, "Working...", "", "It failed"));
    EXPECT_TRUE(ask.done);
    EXPECT_TRUE(ask.answered);
    EXPECT_EQ(ask.password, "abc");
}

TEST_F(PlcPrompts, AControllerWithAPasswordEndToEnd) {
    // The password is given to the simulated server before the project connects, so the first
    // connection already meets it.
    SimServer::Instance().SetCreateExtras("1-SIM", "abc");
    ASSERT_NO_FATAL_FAILURE(NewGroupBuilt());
    // The path is read while the project is open, as it is needed to open the same file again
    // after closing it.
    const std::string project = GetCurrentProject().GetPrjFile();
    boxes.clear();
    MonitorClear();
    MonitorSetFilter(0xFFFF);
    // Recording starts before Connect, so the password exchange falls inside the searched records.
    MonitorSetRecording(true);
    // A wrong password, Yes to another try, the right one kept.
    AnswerPrompts({{"xyz", false, true}, {"abc", true, true}});
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(shown, (std::vector<std::string>{"***", "***"}));
    EXPECT_EQ(boxes, std::vector<std::string>{kNotValid});
    EXPECT_TRUE(main->Plc()->KeepPassword);
    // The monitor recorded the password writes without the password.
    MonitorSetRecording(false);
    int records = MonitorGetRecordCount();
    // Without any record the loop below would check nothing and still pass.
    ASSERT_GT(records, 0);
    for (int i = 0; i < records; ++i) {
        const BYTE* r = MonitorGetRecord(i);
        const TMonitorRecordHeader h = MonitorRecordHeader(r);
        // Built with the explicit length, so a zero byte in the sent data does not cut the search
        // short.
        const std::string sent(reinterpret_cast<const char*>(MonitorRecordSentData(r)), h.Len1);
        for (const char* secret : {"abc", "xyz"})
            EXPECT_EQ(sent.find(secret), std::string::npos) << "record " << i;
    }

    // Saved and opened again: connected without a question.
    ASSERT_TRUE(projects->Lifecycle().ClosePlcProject(true));
    std::ifstream in(project);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("plcp"), std::string::npos)
        << "kept in the user's hive, not in the project file";
    const std::string hive = std::string(std::getenv("KORVEL_REGISTRY_DIR")) + "/user.reg";
    struct stat st {};
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    // The mask 0777 keeps the permission bits; 0600 means that the owner alone may read and write
    // the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    main->Plc()->SetDumbPlc(true);
    // The password and its flag are wiped from memory, so after opening the project they can come
    // only from what was stored.
    main->Plc()->Password.clear();
    main->Plc()->KeepPassword = false;
    ASSERT_TRUE(projects->Lifecycle().OpenPlcProject(project, false));
    EXPECT_TRUE(main->Plc()->KeepPassword);
    shown.clear();
    int prompts = 0;
    QTimer refuse;
    // Looks for an open prompt every 5 milliseconds, counts it and cancels it. An unexpected
    // question then fails the test instead of waiting for an answer that never comes.
    QObject::connect(&refuse, &QTimer::timeout, [&prompts] {
        if (auto* prompt = qobject_cast<TKvAskPlcPasswForm*>(QApplication::activeModalWidget())) {
            ++prompts;
            prompt->CancelBtn->click();
        }
    });
    refuse.start(5);
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(prompts, 0);
}

TEST_F(PlcPrompts, RunAsksTheRestartAndTheControllerStartsThatWay) {
    ASSERT_NO_FATAL_FAILURE(NewGroupBuilt());
    ASSERT_NO_FATAL_FAILURE(Connect());
    Key(Qt::Key_F9, Qt::ShiftModifier);
    ASSERT_EQ(plc->LastOutcome(), plcop::Done);
    struct Case {
        const char* button;
        std::uint16_t bits;
        std::int32_t restartType;
    };
    // Warm and cold differ in bit 0x10: warm sends 0x18, cold sends 0x08.
    for (const Case& c : {Case{"WarmBtn", 0x18, 0}, Case{"ColdBtn", 0x08, 1}}) {
        SCOPED_TRACE(c.button);
        // Set in each round so that the dialog appears whatever the previous round left behind.
        main->Plc()->AskRestart = true;
        std::string caption;
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TKvPlcRestartTypeDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            caption = platform::FromQString(dialog->windowTitle());
            EXPECT_TRUE(dialog->NotDisplayCB->isEnabled());
            QTest::mouseClick(dialog->findChild<QPushButton*>(c.button), Qt::LeftButton);
        });
        Key(Qt::Key_F9, Qt::ControlModifier);
        // The caption is filled in by the handler, so an empty one means that the dialog was never
        // shown.
        EXPECT_EQ(caption, "PLC restart");
        EXPECT_EQ(plc->LastOutcome(), plcop::Done);
        EXPECT_EQ(main->Plc()->RestartType, c.restartType);
        // Compares what reached the simulated controller, not just the type stored in the
        // controller object.
        EXPECT_EQ(LastRestartBits(), c.bits);
        // The mode is waited for, since the controller may reach it some time after the operation
        // has reported its end; Ctrl+F2 is pressed after that.
        ASSERT_TRUE(WaitFor([this] { return main->Plc()->getMode() == 2; }));
        Key(Qt::Key_F2, Qt::ControlModifier);
        ASSERT_EQ(plc->LastOutcome(), plcop::Done);
    }
}

} // namespace
