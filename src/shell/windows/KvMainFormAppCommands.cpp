/*
 * Passes application commands on to the objects the main window holds: the controller, the command
 * set with its targets, and the build host. These are fetched again at each call and may be null;
 * an action then does nothing, and a query answers false or 0.
 */
#include "KvMainFormAppCommands.h"

#include "KvMainFormBuild.h"
#include "TMainForm.h"
#include "TMainFormCommands.h"

#include "automation/windows/TKvTarnSinkServer.h"
#include "compiler/build/TCompilerForm.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "plccomm/TPlcClass.h"

#include <QAction>

bool KvMainFormAppCommands::IsProgramCompiled() {
    const TPlcClass* plc = m_Form.Plc();
    return plc && plc->CompiledImage() != nullptr;
}

bool KvMainFormAppCommands::CompileOrBuild() {
    // The main window's result is inverted: its false comes back as true.
    return !m_Form.CompileOrBuild(false, false, true);
}

void KvMainFormAppCommands::PlcRun() {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->Targets().PlcRun();
}

void KvMainFormAppCommands::PlcHalt() {
    // Halting goes to the command set itself, whereas running goes to its targets.
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->PlcHalt();
}

bool KvMainFormAppCommands::SaveBeforeCompile() {
    KvMainFormBuildHost* host = m_Form.BuildHost();
    return host && host->Preferences().saveAll;
}

ULONG KvMainFormAppCommands::CurrentEditor() {
    TMainFormCommands* commands = m_Form.Commands();
    TxTextFileSynEdit* editor = commands ? commands->CurrentEditor() : nullptr;
    // 0 stands for no current editor, which includes having no command set.
    return editor ? HandleOfEditor(editor) : 0;
}

void KvMainFormAppCommands::PostCompilerProgress(int wParam, int lParam) {
    PostBuildWindowProgress(wParam, lParam);
}

void KvMainFormAppCommands::PlcSendCode() {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->Targets().PlcSendCode();
}

bool KvMainFormAppCommands::IsRunActionEnabled() {
    TMainFormCommands* commands = m_Form.Commands();
    const QAction* run = commands ? commands->Action("Control_Run_Action") : nullptr;
    // Reads the state of the action itself, so the answer matches what the user sees on the
    // command.
    return run && run->isEnabled();
}

void KvMainFormAppCommands::ToggleCommunication() {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->Targets().ToggleCommunication();
}
