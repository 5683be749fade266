// The main window with its project side and its controller side over the simulated controller, as a
// user works: a new group, the keys, a build, a connection.
#pragma once

#include "projects/windows/ProjectDockFormsFixture.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/build/TCompilerForm.h"
#include "operations/windows/TMainFormPlc.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Registry.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/SimulatedPlc.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Test base that joins the main window's project side with its controller side, over the simulated
// controller. SetUp builds the window through the base class, then adds the controller side and
// links the two by callbacks that load and save the compiled program. Tests call NewGroupBuilt and
// then Connect, since the connection takes its central unit type from the built program.
class MainFormProjectsPlc : public ProjectMainWindow {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterSimulatorOnce());
        platform::commservers::SimServer::Instance().Reset();
        ASSERT_NO_FATAL_FAILURE(ProjectMainWindow::SetUp());
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        // Answers each file dialog with the proposed name plus ".plc", so saving does not wait for
        // a user.
        platform::SetFileDialogResponder([](const platform::FileDialogRequest& request) {
            return platform::FileDialogAnswer{true, request.FileName + ".plc", 1};
        });
        // Needs the main window, which exists once the base SetUp has run.
        plc = std::make_unique<TMainFormPlc>(*main);
        projects->OnLoadCompiledProgram = [this] { plc->LoadCompiledProgram(); };
        projects->OnSaveCompiledProgram = [this] { plc->SaveCompiledProgram(); };
    }
    void TearDown() override {
        // Goes before the base TearDown, because it was built on a reference to the main window.
        plc.reset();
        ProjectMainWindow::TearDown();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }
    QAction* Action(const char* name) const { return main->Commands()->Action(name); }
    std::string BoxText() const { return main->Commands()->PlcStatusText; }
    // Keeps dispatching events while it waits, so the awaited change can happen; gives false when
    // the limit of 10000 is reached first.
    bool WaitFor(const std::function<bool()>& done) {
        return platform::GetWindowLayer().WaitDispatching(done, 10000) == platform::WaitResult::Done;
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(main.get());
        main->setFocus();
        // Lets the activation and the focus change take effect before the key arrives.
        QApplication::processEvents();
        QTest::keyClick(main.get(), static_cast<Qt::Key>(key), modifiers);
    }
    void NewGroup() {
        windowstest::WhenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<TSelectProjectDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->OkBtn->click();
        });
        Action("Project_NewProject_Action")->trigger();
    }
    // Call it before starting the build. It checks every 5 ms and presses the button once the form
    // is visible and its button has a result. The timer is a child of the form and cannot outlive
    // it.
    void CloseBuildWindowWhenDone() {
        TCompilerForm* form = main->CompilerForm();
        auto* timer = new QTimer(form);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, form, [form, timer] {
            if (form->isVisible() && form->ButtonModalResult() != mrNone) {
                timer->deleteLater();
                // Stopped before the click, so that events handled during the click cannot press
                // the button again.
                timer->stop();
                form->Button->click();
            }
        });
        timer->start();
    }
    // A new group whose program F9 built.
    void NewGroupBuilt() {
        ASSERT_NO_FATAL_FAILURE(NewGroup());
        ASSERT_FALSE(GetCurrentProject().GetPrjFile().empty());
        if (XCompiler380* compiler = GetXCompiler380())
            compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        CloseBuildWindowWhenDone();
        Key(Qt::Key_F9);
        ASSERT_TRUE(GetTheProgSpace() && GetTheProgSpace()->GetLength() != 0)
            << testing::PrintToString(platform::MessageBoxRecords().size());
    }
    // The simulated controller of the built program's central unit.
    void Connect() {
        // Reads the built program without a null check, so NewGroupBuilt has to come first. The
        // same type goes to the callback and to ConnectPort, which keeps the two in agreement.
        const int cpu = GetTheProgSpace()->GetCpmType(0, false);
        main->Plc()->OnGetProjectCpu = [cpu](int& type) { return type = cpu, true; };
        main->Plc()->AskRestart = false;
        ASSERT_EQ(main->Plc()->ConnectPort(1, 3, 1, cpu), 0);
        // A result of 0 from ConnectPort is not the end: the status text must also begin with "1",
        // and events are dispatched until it does.
        ASSERT_TRUE(WaitFor([this] { return BoxText().rfind("1", 0) == 0; })) << BoxText();
    }

    KvCommCollection registry;
    std::unique_ptr<TMainFormPlc> plc;
};
