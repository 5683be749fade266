// Shows the main window's controller-status box against the simulated controller in Halt, in Run
// with a compiled program sent, Error, Com Fail, NoComm and with the modem line off hook, the operation window during a send and the
// failure window with its controller-errors button, and saves a picture of each:
// plc_commands_picture FOLDER [cs].
#include "automation/KvAppEnvironment.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcOperation.h"
#include "operations/windows/TKvModalCatcherForm.h"
#include "operations/windows/TKvPlcCommunResult.h"
#include "operations/windows/TMainFormPlc.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvLibraries.h"
#include "projects/KvProject.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "support/AppClassRegistration.h"
#include "support/FakePrjMngrWindow.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QMenuBar>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

namespace {

using platform::commservers::SimServer;

// Dispatches messages while it waits, so the communication passes can go on and change the state
// that done tests. A wait that ends any other way than Done gives false, which save turns into a
// failed run.
bool WaitFor(const std::function<bool()>& done) {
    return platform::GetWindowLayer().WaitDispatching(done, 10000) == platform::WaitResult::Done;
}

// Null when no operation window exists, so the caller has to test the pointer before it sends the
// window a message.
TKvModalCatcherForm* Catcher() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TKvModalCatcherForm*>(w))
            return form;
    return nullptr;
}

// What the picture's own operations do inside the runner.
std::function<void(TCommContext&)> g_Work;

// The result is set to Done before g_Work runs, so that the work can replace it: the refused send
// sets ControllerError. In the other order Done would overwrite it and no failure window would
// come.
void PictureOperation(void*, TCommContext& ctx) {
    if (KvPlcOperation* operation = OperationOf(ctx))
        operation->Result = plcop::Done;
    if (g_Work)
        g_Work(ctx);
}

// The operation lives on this function's stack, so it is valid just for the length of the call.
// UserData stays unset because PictureOperation ignores its first parameter and takes its work
// from g_Work.
bool Run(TMainFormPlc& plc, const std::string& hint, const std::string& progress, const std::string& failure) {
    KvPlcOperation operation;
    operation.Callback = &PictureOperation;
    return plc.RunPlcOperation(operation, hint, progress, failure);
}

} // namespace

// Returns 0 when each picture was reached and saved, 1 when the preparation or a picture failed,
// and 2 when the arguments were not accepted.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const korveltest::AppClassRegistration appClass;
    DWORD servicesCookie = 0, simulator = 0;
    if (FAILED(RegisterKorvelFreeServicesClass(&servicesCookie)))
        return 1;
    if (FAILED(platform::commservers::RegisterSimulatorClassObject(&simulator)))
        return 1;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "plc_commands_picture");
    if (!arguments)
        return 2;
    // No user is there to answer, so the boxes that go through the platform are printed to the
    // error stream and answered with OK. The failure window is a dialog of its own and is closed
    // by a timer further down.
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string&, UINT) {
        std::cerr << "plc_commands_picture: box: " << text << "\n";
        return IDOK;
    });
    // The environment keeps a plain pointer to this object. It is declared outside the block of
    // the main window, so it outlives the window, and the environment is emptied before it goes.
    FakePrjMngrWindow manager;
    KvAppEnvironment environment;
    environment.prjMngr = &manager;
    SetKvAppEnvironment(environment);
    SimServer::Instance().Reset();
    // Once false it stays false: later steps combine it as "step && ok". The step stands on the
    // left so that it still runs after an earlier failure and the remaining pictures are saved.
    bool ok = true;
    {
        // Declared before main and plc, and therefore destroyed after them.
        KvCommCollection registry; // the run's one registry, which gets the controller object's port
        TMainForm main;
        TMainFormPlc plc(main);
        main.resize(980, 260);
        main.move(20, 20);
        main.show();
        const QString folder = arguments->folder + "/plc-";
        // Waits for the state, then saves two pictures, the enlarged corner and the whole window.
        // With the folder "out", an empty suffix and the name "box-halt" the corner goes to
        // out/plc-box-halt-corner.png. A state not reached in time saves nothing and fails the
        // run, but the next states are still tried.
        auto save = [&](const char* name, const std::function<bool()>& shown) {
            const bool reached = WaitFor(shown);
            if (!reached) {
                std::cerr << "plc_commands_picture: " << name << " not reached, box: "
                          << main.Commands()->PlcStatusText << "\n";
                ok = false;
                return;
            }
            // The menu bar's right end three times larger, so that the state picture can be seen whole.
            main.show();
            ok = QTest::qWaitForWindowExposed(&main) && ok;
            QTest::qWait(300);
            // Moves just the left edge: a menu bar 980 wide starting at 0 gives a rectangle from
            // 780 with a width of 200, which becomes 600 wide after scaling.
            const QRect corner = main.MainMenu->geometry().adjusted(main.MainMenu->width() - 200, 0, 0, 0);
            // The rectangle is relative to the window's client area while the grabbed picture
            // includes the frame, so it is shifted by the frame's left and top thickness. With a
            // border of 4 and a title of 30, the point 780,0 becomes 784,30.
            ok = windowpicture::Grab(main)
                     .copy(corner.translated(main.geometry().topLeft() - main.frameGeometry().topLeft()))
                     .scaled(corner.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     .save(folder + name + "-corner" + arguments->suffix + ".png") &&
                 ok;
            ok = windowpicture::Save(main, folder + name + arguments->suffix, 1, 600) && ok;
        };
        // rfind with position 0 is a test for a prefix. The returned function keeps the bare
        // pointer, so text must outlive the wait, as a string literal does.
        auto boxStarts = [&](const char* text) {
            return [&main, text] { return main.Commands()->PlcStatusText.rfind(text, 0) == 0; };
        };
        TPlcClass& controller = *main.Plc();
        // The comma expression stores 4 in type and then returns true.
        controller.OnGetProjectCpu = [](int& type) { return type = 4, true; };
        controller.AskRestart = false;
        if (controller.ConnectPort(1, 3, 1, 4) != 0)
            return 1;
        save("box-halt", boxStarts("1:Halt"));

        // The counter compiled with F9's build, sent with Send and started with Run, as a user does.
        std::string dir = (std::filesystem::temp_directory_path() / "korvel-plc-picture-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string itself, so dir holds the real folder name
        // from here on.
        if (!mkdtemp(dir.data()))
            return 1;
        std::ofstream(dir + "/demo.kpr") << "";
        std::ofstream(dir + "/demo.kak") << "#PROGRAM COUNTER\nP 0\n  LD R100\n  ADD 1\n  WR R100\nE\n";
        std::filesystem::create_directory(dir + "/Lib");
        KvLibraries::SetSystemLibDir(dir + "/Lib");
        GetCurrentProject().SetPrjFile((dir + "/demo.kpr").c_str(), false);
        GetXCompiler380()->m_CpmOptions.type = 4; // the simulated controller's central unit
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        // A true result means that the compilation failed.
        if (main.CompileOrBuild(false, false, true)) {
            std::cerr << "plc_commands_picture: the counter does not compile\n";
            return 1;
        }
        // A disabled QAction ignores trigger(), so the commands are updated for the compiled
        // program before Send and Run are triggered.
        plc.UpdatePlcActions();
        main.Commands()->Action("Program_SendCode_Action")->trigger();
        main.Commands()->Action("Control_Run_Action")->trigger();
        // Waits for " ms" as well as for the prefix, so that the picture is not taken before the
        // time has appeared in the box.
        save("box-run", [&main, &controller] {
            return controller.getMode() == 2 && main.Commands()->PlcStatusText.rfind("1:Run", 0) == 0 &&
                   main.Commands()->PlcStatusText.find(" ms") != std::string::npos;
        });
        main.Commands()->Action("Control_Halt_Action")->trigger();
        GetCurrentProject().SetPrjFile(nullptr, false);
        KvLibraries::SetSystemLibDir("");
        std::error_code ec;
        // Leaves the temporary folder, in case the process stands in it, before it is removed. The
        // error_code forms keep a failed clean-up from throwing.
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);

        // The operation window half way through a send.
        g_Work = [&](TCommContext&) {
            TKvModalCatcherForm* catcher = Catcher();
            if (!catcher)
                return;
            // 100 is the bar's maximum and 40 its value. The operation window is hidden until a
            // progress message arrives, so this has to come before the picture.
            catcher->Perform(TKvModalCatcherForm::kProgressMessage, 100, 40);
            ok = windowpicture::Save(main, folder + "send" + arguments->suffix, 1, 400) && ok;
        };
        Run(plc, "", GetMsgStr(10500), GetMsgStr(10501));

        // A send the controller refuses: the failure window offers its errors.
        g_Work = [](TCommContext& ctx) {
            ctx.Status = commcode::Timeout;
            OperationOf(ctx)->Result = plcop::ControllerError;
        };
        bool failureShown = false;
        // Armed before Run, which does not return until the failure window is closed. The window's
        // own event loop fires the timer, and the click on Cancel lets Run go on. If another
        // window or none is modal, the cast gives null and failureShown stays false.
        QTimer::singleShot(300, [&] {
            if (auto* window = qobject_cast<TKvPlcCommunResult*>(QApplication::activeModalWidget())) {
                failureShown = windowpicture::Save(*window, folder + "failure" + arguments->suffix, 1, 300);
                window->CancelBtn->click();
            }
        });
        Run(plc, "", GetMsgStr(10500), GetMsgStr(10501));
        ok = failureShown && ok;
        g_Work = nullptr;

        SimServer::Instance().WithController([](platform::commservers::SimController* c) { c->StopWithError(2, 1, 0); });
        // The program sent leaves the outputs blocked in HALT: "1^Error".
        save("box-error", [&main] { return main.Commands()->PlcStatusText.rfind("Error") == 2; });

        platform::commservers::SimFault fault;
        fault.code = commcode::Timeout;
        // The fault has to last through the wait and both pictures; ClearFaults ends it
        // afterwards.
        fault.count = 1000;
        SimServer::Instance().InjectFault(fault);
        save("box-comfail", [&main] { return main.Commands()->PlcStatusText == "Com Fail"; });
        SimServer::Instance().ClearFaults();

        main.Commands()->Action("Control_CommunicationOff_Action")->trigger();
        save("box-nocomm", [&main] { return main.Commands()->Action("Control_CommunicationOn_Action")->isVisible(); });

        // The state is set directly, so there is nothing to wait for and the condition is simply
        // true.
        plc.ShowModemState(true);
        save("box-modem", [] { return true; });
        plc.ShowModemState(false);
        controller.SetDumbPlc(true);
    }
    SetKvAppEnvironment({});
    CoRevokeClassObject(simulator);
    return ok ? 0 : 1;
}
