// The main window as a user meets it, offscreen, for the tests of its objects and of its commands: the
// owners it hands work to as one fake that logs the calls, other forms that log what they get, and the
// fixture that makes the main window over the real application object and the simulated controller.
#pragma once

#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvDesktopEvents.h"
#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvMsgCatcherForCOM.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/build/TCompilerForm.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "debugger/model/KvFullBreakCondition.h"
#include "editor/TxSynDebugInfo.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvRelayViewLink.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "projects/IKvMainFileEditors.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "shell/KvDesktopFile.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TAboutBox.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TKvOpenFilesForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TxMessagesForm.h"
#include "shell/windows/KvMainFormBuild.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "shell/KvShellMessages.h"
#include "support/QtWindowsEnvironment.h"
#include "support/FakePrjMngrWindow.h"
#include "support/MainFormClasses.h"
#include "support/SimulatedPlc.h"
#include "symbmngr/KvSymbolTables.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <strings.h>
#include <unistd.h>

namespace fs = std::filesystem;


// Every owner the main window hands work to; it logs the calls by name.
class FakeOwners : public IKvPlcStatusOwner,
                   public IKvDebugOwner,
                   public IKvEditorOwner,
                   public IKvProjectOwner,
                   public IKvCommandsOwner {
public:
    // Log returns nothing, so the comma expression records the call first and then yields S_OK as
    // the value of the return.
    HRESULT SetChannelParams(TCommContext&, int) override { return Log("SetChannelParams"), S_OK; }
    HRESULT ApplySerialParams(ISerialLineSettings*) override { return Log("ApplySerialParams"), S_OK; }
    void EnablePlcActions(std::uint16_t, bool) override { Log("EnablePlcActions"); }
    void AskSaveModifiedFiles(bool&) override { Log("AskSaveModifiedFiles"); }
    void PlcChannelChanged(int) override { Log("PlcChannelChanged"); }
    void ShowModemDialing(bool) override { Log("ShowModemDialing"); }
    void ShowModemState(bool) override { Log("ShowModemState"); }
    void IsProgramCompiled(bool&) override { Log("IsProgramCompiled"); }
    void AskRestartKind(HWND, bool) override { Log("AskRestartKind"); }
    void ShowOnlineChangesMessages(const std::string&) override { Log("ShowOnlineChangesMessages"); }
    void OnlineChangesOptionChanged(bool, bool, bool) override { Log("OnlineChangesOptionChanged"); }
    void PlcConnectionChanged(bool) override { Log("PlcConnectionChanged"); }
    // The text is handed over even when the answer is a refusal, so a test can pair passwordOk =
    // false with a non-empty typedPassword and check that the main window drops the text.
    bool AskPlcPassword(std::string& password) override {
        Log("AskPlcPassword");
        password = typedPassword;
        return passwordOk;
    }
    void ShowCommunicationTry() override { Log("ShowCommunicationTry"); }
    void CommunicationOn(bool) override { Log("CommunicationOn"); }
    void NotifyCommunicationOff(LPARAM) override { Log("NotifyCommunicationOff"); }
    void ShowWaitingForAccess() override { Log("ShowWaitingForAccess"); }
    // Besides the log entry this raises a counter, which tests poll through WaitFor to learn how
    // many passes of the controller's thread have been reported.
    void CommunicationPassDone(LPARAM) override {
        Log("CommunicationPassDone");
        ++passes;
    }
    void PlcTrapStarted(std::int32_t, bool&) override { Log("PlcTrapStarted"); }
    void PlcTrapEnded(bool&) override { Log("PlcTrapEnded"); }
    void PlcProgramPointerSet(TCommContext&, std::uint32_t, bool&) override { Log("PlcProgramPointerSet"); }
    void RemoveTrapMark() override { Log("RemoveTrapMark"); }
    // The flag becomes part of the logged name, so one comparison of strings checks both the call
    // and its argument.
    void CheckTrapAction(bool checked) override { Log(checked ? "CheckTrapAction 1" : "CheckTrapAction 0"); }
    void HideAllPouInspectors() override { Log("HideAllPouInspectors"); }
    void ShowAllPouInspectors() override { Log("ShowAllPouInspectors"); }
    void UpdateDebugActions(bool enable) override { Log(enable ? "UpdateDebugActions 1" : "UpdateDebugActions 0"); }
    // The arguments are kept in fields and the log gets the bare name, so a test can compare the
    // log without knowing the file.
    void OpenFileInEditor(const std::string& file, int line) override {
        openedFile = file;
        openedLine = line;
        Log("OpenFileInEditor");
    }
    void DebugLineShown(HWND) override { Log("DebugLineShown"); }
    void ForgetCurrentEditor(const std::string& file) override { Log("ForgetCurrentEditor " + file); }
    void UpdateEditorStatus() override { Log("UpdateEditorStatus"); }
    void LoadIdeRegistryOptions() override { Log("LoadIdeRegistryOptions"); }
    // The answer decides what the main window does next: with wantsNewGroup true, the first start
    // goes on to NewProjectGroup.
    bool OpenOrCreateProjectGroup(const std::string&, bool) override {
        Log("OpenOrCreateProjectGroup");
        return wantsNewGroup;
    }
    void WriteDesktopFile() override { Log("WriteDesktopFile"); }
    void WritePlcFile() override { Log("WritePlcFile"); }
    void NewProjectGroup() override { Log("NewProjectGroup"); }
    void UpdateProgramActions() override { Log("UpdateProgramActions"); }
    void EnableProjectActions() override { Log("EnableProjectActions"); }
    // The two digits are previous and then next, so "EnableMessageActions 01" means previous off
    // and next on.
    void EnableMessageActions(bool previous, bool next) override {
        Log(std::string("EnableMessageActions ") + (previous ? "1" : "0") + (next ? "1" : "0"));
    }

    // Returns a copy taken under the lock, so the caller can compare it while another thread goes
    // on logging.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Gives an empty string when nothing has been logged, so a comparison with an expected name
    // fails instead of reading an empty vector.
    std::string Last() {
        std::lock_guard lock(mutex);
        return calls.empty() ? std::string() : calls.back();
    }
    // Forgets the logged calls and the last opened file, but leaves the prepared answers and the
    // count of passes as they are. Tests call it just before the step they check, because making
    // the main window already logs a call.
    void Clear() {
        std::lock_guard lock(mutex);
        calls.clear();
        openedFile.clear();
        openedLine = -1;
    }

    bool passwordOk = true;
    std::string typedPassword;
    bool wantsNewGroup = false;
    // Atomic, as it is polled while the controller's thread is running; Clear does not reset it,
    // so it counts from the start of the test.
    std::atomic<int> passes{0};
    std::string openedFile; // of the last OpenFileInEditor
    int openedLine = -1;

private:
    // Every callback goes through here. The mutex also guards the readers above, so a call may be
    // logged on one thread while a test looks at the log on another.
    void Log(const std::string& name) {
        std::lock_guard lock(mutex);
        calls.push_back(name);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Another form of the environment: it logs the private messages it gets, and may answer one.
class ProbeForm : public TForm {
public:
    std::vector<UINT> received;
    // When set, its result replaces the one the base class left; when empty, the base result
    // stands.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> answer;

protected:
    // The base class handles the message first, so the form behaves as usual and the probe only
    // adds to it. Messages below 0x8000 are neither logged nor answered, which keeps ordinary
    // window traffic out of received.
    void WndProc(TMessage& message) override {
        TForm::WndProc(message);
        if (message.Msg >= 0x8000) {
            received.push_back(message.Msg);
            if (answer)
                message.Result = answer(message.Msg, message.WParam, message.LParam);
        }
    }
};

// A dockable form whose file name is set by the test, for the case where a tab has a file to show
// instead of a caption.
class FileForm : public TxDockForm {
public:
    std::string file;
    std::string GetMyFileName() const override { return file; }
};

// Makes a fresh main window for each test and takes it down again, together with the process-wide
// state around it: the COM classes, the environment, the current project and the message-box
// responder. Tests drive the window through Perform, its slots and its widgets, then read the
// results from owners, manager and the recorded message boxes.
class MainFormTest : public ::testing::Test {
protected:
    // The order matters: the simulator, the message-box answers, the command line and the COM
    // classes must be ready before the main window is made, because its constructor already
    // creates the application object and the controller object. The nested ASSERT_NO_FATAL_FAILURE
    // stops the setup as soon as a helper fails.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterSimulatorOnce());
        platform::commservers::SimServer::Instance().Reset();
        // Each message box is answered with OK at once, so no test waits for a user; the texts
        // stay in the records for BoxTexts.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        platform::ClearMessageBoxRecords();
        SetCommandLineArguments({"korvel"});
        TMainForm::ResetClosingForTests();
        ASSERT_NO_FATAL_FAILURE(classes.Register());
        // Set before the window is made, since the window enters itself in this environment and a
        // later call would overwrite that.
        SetKvAppEnvironment({nullptr, &manager, nullptr, {}});
        // One object plays all five owners, so a single log shows the order of calls across them.
        main = std::make_unique<TMainForm>(KvMainFormOwners{&owners, &owners, &owners, &owners, &owners});
        main->resize(900, 600);
        main->show();
    }
    // The main window goes first, while the classes, the environment and the fakes it refers to
    // still exist. For a test that has already reset main, the first line does nothing.
    void TearDown() override {
        main.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
        classes.Revoke();
        SetKvAppEnvironment({});
        // Tests put the addresses of local forms in here; by now those forms are gone, so the
        // pointers must not reach the next test.
        IdeWindows() = {};
        GetCurrentProject().Clear(true);
        platform::ClearMessageBoxResponder();
    }

    // The controller object on the simulated controller, its thread running passes.
    void Connect() {
        // The comma expression sets type to 4 and then returns true, meaning that the project
        // names a processor type; it matches the 4 passed to ConnectPort.
        main->Plc()->OnGetProjectCpu = [](int& type) { return type = 4, true; };
        // A failed ASSERT only leaves this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to end the test as well.
        ASSERT_EQ(main->Plc()->ConnectPort(0, 3, 1, 4), 0);
    }
    // Keeps dispatching while it waits, so work posted to the main thread gets done meanwhile. A
    // time-out gives false rather than hanging the test.
    bool WaitFor(const std::function<bool()>& done) {
        return platform::GetWindowLayer().WaitDispatching(done, 10000) == platform::WaitResult::Done;
    }
    // The build window, once its build ended, closed as the user closes it.
    void CloseBuildWindowWhenDone() {
        TCompilerForm* form = main->CompilerForm();
        // The timer is a child of the form, and the form is also the context of the connection, so
        // neither outlives the window if it is destroyed first.
        auto* timer = new QTimer(form);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, form, [form, timer] {
            // A visible window without a modal result is still building; the button is left alone
            // until a result is there.
            if (form->isVisible() && form->ButtonModalResult() != mrNone) {
                // deleteLater waits for the event loop, so the timer can still be stopped on the
                // next line. It is stopped before the click, because events handled during the
                // click could otherwise fire it a second time.
                timer->deleteLater();
                timer->stop();
                form->Button->click();
            }
        });
        timer->start();
    }
    // The texts are in the order the boxes were shown, counted from SetUp or from the last time a
    // test cleared the records.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::MessageBoxRecords())
            texts.push_back(box.text);
        return texts;
    }

    KvCommCollection registry; // the run's one registry, which gets the controller object's port
    MainFormClasses classes;
    FakePrjMngrWindow manager;
    FakeOwners owners;
    // A pointer, so that a test can destroy the window in its middle and TearDown can choose the
    // moment otherwise.
    std::unique_ptr<TMainForm> main;
};
