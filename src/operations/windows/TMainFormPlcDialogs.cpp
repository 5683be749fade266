/*
 * Opens the controller dialogs for the main window's commands, each as a local modal object that
 * ends with the call. The constructor hooks the object up in three places: the form's command
 * targets, the runner's error-page callback and the application environment's modules dialog. The
 * destructor takes these hooks back, so the form and the runner must outlive it. A dialog that
 * answers mrOk can lead to a file being opened, which is requested by a broadcast to the forms
 * rather than by a direct call.
 */
#include "TMainFormPlcDialogs.h"

#include "KvServicesSysCommunication.h"
#include "TKvPlcCompareProgs.h"
#include "TKvPlcOnlineEdit.h"
#include "TMainFormPlc.h"
#include "TPlcGenModulesFileDlg.h"
#include "TPlcHWConfigDlg.h"
#include "TPlcInformationsDlg.h"
#include "TProgInformationsDlg.h"

#include "compiler/CompileResults.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvPaths.h"
#include "operations/KvModulesFile.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProject.h"
#include "projects/KvMainFileEditorMessages.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

TMainFormPlcDialogs::TMainFormPlcDialogs(TMainForm& form, TMainFormPlc* plc)
    : HardwareFactory(ServicesSysCommunicationFactory()), m_Form(form), m_Runner(plc) {
    // The form may have no command object; then the dialogs are reachable only through the two
    // hooks below.
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::ControllerDialogs, this);
    // The lambda keeps a bare this, which is why the destructor has to empty the callback. The
    // caption argument is dropped, and the command name selects page 1, the error list.
    if (m_Runner)
        m_Runner->ShowPlcErrorPage = [this](const std::string&) { ShowPlcInformation("Control_GetPLCErrors_Action"); };
    // The environment is copied, changed in one field and stored again, so that the other services
    // set in it are kept.
    KvAppServicesEnvironment environment = GetKvAppServicesEnvironment();
    environment.modulesDialog = this;
    SetKvAppServicesEnvironment(environment);
}

TMainFormPlcDialogs::~TMainFormPlcDialogs() {
    // Another object may have registered its modules dialog since; its entry must stay.
    if (GetKvAppServicesEnvironment().modulesDialog == this) {
        KvAppServicesEnvironment environment = GetKvAppServicesEnvironment();
        environment.modulesDialog = nullptr;
        SetKvAppServicesEnvironment(environment);
    }
    if (m_Runner)
        m_Runner->ShowPlcErrorPage = nullptr;
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::ControllerDialogs, nullptr);
}

void TMainFormPlcDialogs::ShowComparePrograms() {
    if (TPlcClass* plc = m_Form.Plc()) {
        TKvPlcCompareProgs dialog(&m_Form, *plc);
        dialog.ShowModal();
    }
}

void TMainFormPlcDialogs::ShowOnlineEdit() {
    if (TPlcClass* plc = m_Form.Plc()) {
        TKvPlcOnlineEdit dialog(&m_Form, *plc);
        if (TMainFormCommands* commands = m_Form.Commands())
            dialog.SetEditor(commands->CurrentEditor());
        dialog.ShowModal();
    }
}

void TMainFormPlcDialogs::ShowProgramInformation() {
    TProgInformationsDlg dialog(&m_Form, GetTheProgSpace());
    dialog.ShowModal();
}

void TMainFormPlcDialogs::ShowPlcInformation(const std::string& page) {
    TPlcClass* plc = m_Form.Plc();
    if (!plc)
        return;
    TPlcInformationsDlg dialog(&m_Form, *plc);
    dialog.SetPage(TPlcInformationsDlg::PageOfCommand(page));
    // The file name is passed as a pointer into the dialog's own string, so the broadcast has to
    // run while the dialog still exists.
    if (dialog.ShowModal() == mrOk && !dialog.GotoFileName().empty())
        QueryAllForms(m_Form.Handle(), WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(dialog.GotoFileName().c_str()),
                      dialog.GotoLine(), false);
}

void TMainFormPlcDialogs::ShowHWConfiguration() {
    TPlcHWConfigDlg dialog(&m_Form, HardwareFactory);
    dialog.ShowModal();
}

bool TMainFormPlcDialogs::Execute(TPlcClass* plc, std::string& modulesText) {
    TPlcGenModulesFileDlg dialog(&m_Form, plc, ModulesDefinitions);
    if (dialog.ShowModal() != mrOk)
        return false;
    modulesText = dialog.GetText();
    return true;
}

void TMainFormPlcDialogs::GenerateModulesFile() {
    std::string text;
    if (!Execute(m_Form.Plc(), text))
        return;
    std::string file = GetCurrentProject().GetPrjFile();
    if (file.empty())
        return;
    // The modules file goes beside the project file under the same name: plant.xyz gives
    // plant.hwm. Without a project file the text is dropped before this point.
    ChangeFileExtension(file, ".hwm");
    std::string error;
    if (!SaveModulesFile(file, text, error)) {
        ShowMessageBoxStr(m_Form.Handle(), error, MB_ICONERROR | MB_OK);
        return;
    }
    QueryAllForms(m_Form.Handle(), WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(file.c_str()), 0, false);
}
