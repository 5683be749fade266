// The main window's controller dialogs: program comparison, online edit, program and controller
// information, hardware configuration and the modules description file. The owner of their commands
// (KvCommandTarget::ControllerDialogs), the runner's error page, and the modules dialog the application
// object asks for.
#pragma once

#include "automation/KvAppServicesEnvironment.h"
#include "operations/IKvPlcSysCommunication.h"
#include "shell/IKvMainCommandTargets.h"

#include <string>

class TMainForm;
class TMainFormPlc;
class TPlcClass;

class TMainFormPlcDialogs : public IKvMainCommandTargets, public IKvModulesDialog {
public:
    // plc: the runner whose failure window opens the error page (null: none).
    TMainFormPlcDialogs(TMainForm& form, TMainFormPlc* plc);
    ~TMainFormPlcDialogs() override;

    void ShowComparePrograms() override;
    void ShowOnlineEdit() override;
    void ShowProgramInformation() override;
    void ShowPlcInformation(const std::string& page) override;
    void ShowHWConfiguration() override;
    void GenerateModulesFile() override;

    // IKvModulesDialog
    bool Execute(TPlcClass* plc, std::string& modulesText) override;

    // How the hardware dialog reaches the controller (tests: over the controller object).
    KvPlcSysFactory HardwareFactory;
    // The system definitions file of the modules dialog (empty: "tARN.SYS" beside the program).
    std::string ModulesDefinitions;

private:
    TMainForm& m_Form;
    TMainFormPlc* m_Runner;
};
