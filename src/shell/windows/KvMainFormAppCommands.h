// The main window's commands as the application object's interfaces reach them: each call goes to
// the part of the main window that already does it (the build driver, the command owners, the build
// window, the commands' current editor).
#pragma once

#include "automation/KvAppServicesEnvironment.h"

class TMainForm;

class KvMainFormAppCommands : public IKvAppMainCommands {
public:
    explicit KvMainFormAppCommands(TMainForm& form) : m_Form(form) {}

    // The main window's controller object holds a compiled program.
    bool IsProgramCompiled() override;
    // The automation object's build: the window closes by itself; true without errors.
    bool CompileOrBuild() override;
    void PlcRun() override;
    void PlcHalt() override;
    // The build preference "savbco".
    bool SaveBeforeCompile() override;
    // The handle the editor window registered for the commands' current editor; 0 when it has none.
    ULONG CurrentEditor() override;
    void PostCompilerProgress(int wParam, int lParam) override;
    // Through the command owners, as the menu gives them.
    void PlcSendCode() override;
    bool IsRunActionEnabled() override;
    void ToggleCommunication() override;

private:
    TMainForm& m_Form;
};
