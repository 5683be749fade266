#include "KvMainFormPanels.h"

#include "TKvPanelForm.h"

#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QApplication>

KvMainFormPanels::KvMainFormPanels(TMainForm& form) : m_Form(form) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::Panels, this);
    m_Form.OpenPanelWindowHook = [this](const std::string& file) -> HWND {
        TKvPanelForm* window = OpenPanelWindow(file, true, true);
        return window ? window->Handle() : 0;
    };
}

KvMainFormPanels::~KvMainFormPanels() {
    m_Form.OpenPanelWindowHook = nullptr;
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::Panels, nullptr);
}

void KvMainFormPanels::OpenPanelWindow(const std::string& fileName) {
    OpenPanelWindow(fileName, m_Form.CentralDockPageCtrl != nullptr, true);
}

TKvPanelForm* KvMainFormPanels::OpenPanelWindow(const std::string& fileName, bool dock, bool show) {
    std::string name = fileName;
    if (!name.empty())
        name = GetCurrentProject().SetAbsPath(name.c_str());
    TKvPanelForm* window = nullptr;
    if (!name.empty()) {
        TCustomForm* found = TCustomForm::FromHandle(static_cast<HWND>(QueryAllForms(
            m_Form.Handle(), WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(name.c_str()), 0, false)));
        window = found ? dynamic_cast<TKvPanelForm*>(found->Widget()) : nullptr;
    }
    if (window) {
        window->Perform(WM_KV_RELOAD_CHANGED_FILE, 1, 0);
    } else {
        if (!name.empty() && !IsReadableFile(name)) {
            ShowMessageBoxStr(m_Form.Handle(), GetMsgStrWith(2922, name), MB_OK | MB_ICONERROR);
            return nullptr;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window = new TKvPanelForm(nullptr, name);
        if (window->NameRefused()) {
            delete window;
            QApplication::restoreOverrideCursor();
            return nullptr;
        }
        if (TKvPanelForm* clipboard = TKvPanelForm::ClipboardWindow())
            window->StatusCallback = clipboard->StatusCallback;
        if (dock) {
            m_Form.DockForm(window, KvMainSite::Central, KvDockAlign::Client);
            window->SetCanDock(false);
        }
        ShowIdeWindow(window);
        if (auto* files = dynamic_cast<TKvProjectFilesForm*>(GetProjectFilesForm()))
            files->AddRelatedFile(window->Document().GetFileName(), false);
        QApplication::restoreOverrideCursor();
    }
    if (show)
        ShowIdeWindow(window);
    window->Perform(panelmsg::ProjectOpened, 0, 0);
    const TPlcClass* plc = m_Form.Plc();
    const int mode = plc ? plc->getMode() : 0;
    window->SetDebug(mode == 2 || mode == 4);
    return window;
}
