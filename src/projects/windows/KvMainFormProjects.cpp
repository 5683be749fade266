/*
 * Links the project lifecycle and the archive object with the main window. Commands come in here
 * and are passed to one of the two, which call back into the same object, as their host, for
 * dialogs, captions, enabled actions, desktop files and events. The constructor enters the object
 * in the main form's owners and the commands, and the destructor takes it out again. Many targets
 * are looked up at the time of the call and may be missing, in which case the step is skipped.
 * Changes to a project's file list go through the application object's COM interfaces.
 */
#include "KvMainFormProjects.h"

#include "KvPrjMngrPages.h"
#include "TKvPrjMngrForm.h"
#include "TKvProjectsForm.h"
#include "TSelectProjectDlg.h"
#include "TZipDlg.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvDesktopEvents.h"
#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "editor/KvSearchDialogState.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "platform/com/Com.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Files.h"
#include "platform/win/UserFolders.h"
#include "options/TxTransferDoc.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"
#include "shell/KvDesktopFile.h"
#include "shell/KvFileDialogs.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvSelectFromListDlg.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace {

// The desktop file's participants: the event bus's, the search dialogs'; the others join with their
// windows.
class MainFormDesktopParticipants : public KvDesktopEvents {
public:
    void StoreFindDialog(KvOFStream& out) override { StoreFindDialogDesktop(out); }
    void StoreReplaceDialog(KvOFStream& out) override { StoreReplaceDialogDesktop(out); }
    void LoadFindDialog(SectionFileTokenizer& in) override { LoadFindDialogDesktop(in); }
    void LoadReplaceDialog(SectionFileTokenizer& in) override { LoadReplaceDialogDesktop(in); }
    void StoreTransfers(KvOFStream& out) override {
        // The form and its transfer document are looked up on each call, so nothing is written
        // while either is missing.
        if (Main && Main->TransferDoc())
            Main->TransferDoc()->Store(out);
    }
    void LoadTransfers(SectionFileTokenizer& in) override {
        if (Main && Main->TransferDoc())
            Main->TransferDoc()->Load(in);
    }
    void LoadDesktopEditors(SectionFileTokenizer& in) override {
        if (Main && Main->Owners().editor)
            Main->Owners().editor->LoadDesktopEditors(in);
    }
    // The inspectors' records go through the debug owner.
    void WriteInspectorWindows(KvOFStream& out) override {
        // The conditional gives null without a main form, so a single test covers a missing form
        // and a missing debug owner.
        if (IKvDebugOwner* debug = Main ? Main->Owners().debug : nullptr)
            debug->WriteInspectorWindows(out);
    }
    void ClearSavedInspectorWindows() override {
        if (IKvDebugOwner* debug = Main ? Main->Owners().debug : nullptr)
            debug->ClearSavedInspectorWindows();
    }
    // Without a main form the answer is true, so restoring is the default and the form's option
    // can only turn it off.
    bool RestoreInspectors() const override { return !Main || Main->RestoreInspectors; }
    void ReadInspectorWindows(SectionFileTokenizer& in) override {
        if (IKvDebugOwner* debug = Main ? Main->Owners().debug : nullptr)
            debug->ReadInspectorWindows(in);
    }
    // Not owned. DesktopParticipants sets it before it hands the object out.
    TMainForm* Main = nullptr;
};

KvDesktopEvents& DesktopParticipants(TMainForm& main) {
    // A single object serves all calls, so a reference returned earlier also works on the form
    // passed last.
    static MainFormDesktopParticipants participants;
    participants.Main = &main;
    return participants;
}

// An interface of the application object, made through COM as any client makes it.
template <class Interface>
HRESULT AppInterface(REFIID iid, platform::ComPtr<Interface>& out) {
    // Callers have to test the result before they use out, since a failed creation gives them no
    // object. On success the ComPtr holds the reference and releases it.
    return CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, iid, out.GetVoidAddressOf());
}

} // namespace

void SetUpProjectGridList(TKvSelectFromListDlg& dialog, const std::string& caption,
                          const std::vector<std::string>& lines, int preselected, bool newButton) {
    dialog.setWindowTitle(platform::ToQString(caption));
    dialog.HasHeader = true;
    dialog.AutoColWidth = true;
    dialog.SetItems(lines);
    // The first line is the header, so the dialog's index is one higher than the caller's: 0
    // selects item 1. ExecuteGridList takes the one off again.
    dialog.SetSelectedIndex(preselected + 1);
    // Wide enough for the longest line (a project's location), within the screen's reach.
    const QFontMetrics metrics(dialog.font());
    // Measured in the dialog's own font, with the header line included.
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(platform::ToQString(line)));
    // Adds 80 to the text width and stays between the dialog's present width and 800. In a dialog
    // 400 wide, a text of 500 gives 580 and one of 900 gives 800. std::clamp needs the lower limit
    // to be no higher than the upper, so the dialog must not start wider than 800.
    dialog.resize(std::clamp(widest + 80, dialog.width(), 800), dialog.height());
    if (newButton) {
        // The New... button of the group list does nothing.
        dialog.Btn3->setText(platform::ToQString(GetMsgStr(10031)));
        dialog.Btn3->show();
    }
}

// The lifecycle and the archive work on the same group, the project manager's, and both get this
// object as their host.
KvMainFormProjects::KvMainFormProjects(TMainForm& main, TKvPrjMngrForm& prjMngr)
    : m_Main(main), m_PrjMngr(&prjMngr), m_Lifecycle(prjMngr.Group(), *this), m_Archive(prjMngr.Group(), *this) {
    // Owners are changed as a copy and set back whole, so that the places of the other owners stay
    // as they were.
    KvMainFormOwners owners = m_Main.Owners();
    owners.project = this;
    m_Main.SetOwners(owners);
    if (TMainFormCommands* commands = m_Main.Commands())
        commands->SetProjectTargets(this);
    // The group's commands start disabled and stay so until a later call of EnableGroupActions
    // turns them on. It comes after SetOwners and SetProjectTargets but needs neither, as it
    // reaches the actions through the main form.
    EnableGroupActions(false, false);
    // Plug-ins' and windows' project sinks keep their sections in the project and group files.
    InstallProjectFileEvents();
}

KvMainFormProjects::~KvMainFormProjects() {
    // Undoes the constructor's steps in reverse: first the file events, then the command target,
    // then the owner's place.
    RemoveProjectFileEvents();
    if (TMainFormCommands* commands = m_Main.Commands())
        commands->SetProjectTargets(nullptr);
    KvMainFormOwners owners = m_Main.Owners();
    // If another object has taken the project place in the meantime, it is left there.
    if (owners.project == this) {
        owners.project = nullptr;
        m_Main.SetOwners(owners);
    }
}

// ---- IKvProjectOwner

void KvMainFormProjects::LoadIdeRegistryOptions() { ::LoadIdeRegistryOptions(); }

bool KvMainFormProjects::OpenOrCreateProjectGroup(const std::string& name, bool open) {
    return m_Lifecycle.OpenOrCreateProjectGroup(name, open);
}

void KvMainFormProjects::WriteDesktopFile() {
    const KvProject& project = GetCurrentProject();
    // The desktop file's name is derived from the project, so without a project file there is
    // nothing to write to.
    if (project.HasPrjFile())
        KvDesktopFile::WriteDesktopFile(KvDesktopFile::FileNameOf(project), m_Main, DesktopParticipants(m_Main));
}

// The result can be dropped, since the free function shows the error box itself when the write
// fails.
void KvMainFormProjects::WritePlcFile() { ::WritePlcFile(m_Main.Handle()); }

// ---- The commands

std::string KvMainFormProjects::GetNewProjectGroupName() { return m_Lifecycle.GetNewProjectGroupName(); }

void KvMainFormProjects::OpenProjectGroupFile(const std::string& fileName, bool createIfMissing, bool select) {
    m_Lifecycle.OpenProjectGroupFile(fileName, createIfMissing, select);
}

void KvMainFormProjects::NewPlcProject() { m_Lifecycle.NewPlcProject(); }
void KvMainFormProjects::AddPlcProject(const std::string& fileName) { m_Lifecycle.AddPlcProject(fileName); }
void KvMainFormProjects::RemovePlcProject() { m_Lifecycle.RemovePlcProject(); }
void KvMainFormProjects::CloseCurrentPlc() { m_Lifecycle.CloseCurrentPlc(); }
void KvMainFormProjects::ShowProjectGroupList() { m_Lifecycle.ShowProjectGroupList(); }
void KvMainFormProjects::CopyPlcProject() { m_Lifecycle.CopyPlcProject(); }

// ---- IKvProjectLifecycleHost

HWND KvMainFormProjects::MainWindow() { return m_Main.Handle(); }
TPlcClass* KvMainFormProjects::Plc() { return m_Main.Plc(); }
std::string KvMainFormProjects::FileTypeExt(int type) { return GetFileTypeExt(type); }

std::string KvMainFormProjects::UserProjectsDir() {
    return GetUserProjectsDir(m_Main.Handle());
}

bool KvMainFormProjects::ExecuteProjectFolderDialog(KvProjectFolderChoice& choice) {
    // The choice carries values both ways: mode, file name and home folder go into the dialog, and
    // the file name and the request for a new project come back.
    TSelectProjectDlg dialog(&m_Main);
    dialog.SetCreateMode(choice.CreateMode);
    dialog.AllowNewRequest = choice.AllowNewRequest;
    dialog.FileName = choice.FileName;
    dialog.HomeDir = choice.HomeDir;
    const bool confirmed = dialog.Execute();
    // Copied back also when the dialog was not confirmed, so a caller that gets false can still
    // see whether a new project was asked for.
    choice.NewRequested = dialog.NewRequested;
    choice.FileName = dialog.FileName;
    return confirmed;
}

std::string KvMainFormProjects::ExecuteOpenDialog(int fileType, const std::string& title, const std::string& initialDir,
                                                  const std::string& fileName, unsigned options) {
    // The dialog function takes a list of types, here with a single entry. The type has to fit in
    // a byte: 300 would become 44.
    const BYTE types[] = {static_cast<BYTE>(fileType)};
    return ::ExecuteOpenDialog(m_Main.Handle(), types, title, static_cast<BYTE>(fileType), initialDir, 1, fileName,
                               options);
}

std::string KvMainFormProjects::ExecuteSaveDialog(int fileType, const std::string& title, const std::string& initialDir,
                                                  const std::string& fileName, unsigned options) {
    const BYTE types[] = {static_cast<BYTE>(fileType)};
    // The order differs from the open dialog's: the file name comes second and the title after the
    // types. Title, folder and file name are all strings, so the compiler would not notice a swap.
    return ::ExecuteSaveDialog(m_Main.Handle(), fileName, types, static_cast<BYTE>(fileType), title, initialDir, 1,
                               options);
}

bool KvMainFormProjects::ZipFolder(const std::string& zipFile, const std::string& folder) {
    TZipDlg dialog(&m_Main);
    // Only mrOk counts as success; any other way of leaving the dialog gives false.
    return dialog.Zip(zipFile, folder) == mrOk;
}

bool KvMainFormProjects::UnzipFile(const std::string& zipFile, const std::string& folder) {
    TZipDlg dialog(&m_Main);
    return dialog.Unzip(zipFile, folder) == mrOk;
}

void KvMainFormProjects::OpenRestoredGroup(const std::string& groupFile) {
    // The group file must be there already: false for createIfMissing keeps a new one from being
    // made in its place, and true asks for the group to be selected.
    m_Lifecycle.OpenProjectGroupFile(groupFile, false, true);
}

void KvMainFormProjects::ArchiveProjectGroup() { m_Archive.ArchiveProjectGroup(); }

void KvMainFormProjects::UnarchiveProjectGroup() { m_Archive.UnarchiveProjectGroup(); }

int KvMainFormProjects::ExecuteGridList(const std::string& caption, const std::vector<std::string>& lines,
                                        int preselected, bool newButton) {
    TKvSelectFromListDlg dialog(&m_Main);
    SetUpProjectGridList(dialog, caption, lines, preselected, newButton);
    if (!dialog.Execute())
        return -1;
    // Takes off the header line that SetUpProjectGridList allowed for: dialog index 3 returns 2.
    // Index 0 returns -1, the same as a dialog that was not confirmed.
    return dialog.GetSelectedIndex() - 1;
}

std::string KvMainFormProjects::SelectedProjectLine() {
    // The cast gives null both when there is no projects window and when the form is of another
    // class, so one test is enough.
    auto* projects = dynamic_cast<TKvProjectsForm*>(GetProjectsForm());
    if (!projects || projects->GetSelectedProjectPath().empty())
        return {};
    // Name and path are joined by a bar, as in "LINE1|/projects/LINE1.plc". The result is empty
    // when no project is selected.
    return projects->GetSelectedProjectName() + "|" + projects->GetSelectedProjectPath();
}

void KvMainFormProjects::SetProjectsCommunicationDisabled(bool disabled) {
    if (auto* projects = dynamic_cast<TKvProjectsForm*>(GetProjectsForm()))
        projects->SetCommunicationDisabled(disabled);
}

void KvMainFormProjects::SetCaption(const std::string& caption) { m_Main.setWindowTitle(platform::ToQString(caption)); }

void KvMainFormProjects::ShowProjectManager() {
    // Goes through the command's action, so that showing the window takes the same way as when the
    // user picks the command.
    if (TMainFormCommands* commands = m_Main.Commands())
        if (QAction* show = commands->Action("View_ProjectMgrAction"))
            show->trigger();
}

void KvMainFormProjects::UpdateTree() {
    if (m_PrjMngr)
        m_PrjMngr->UpdateTree(false);
}

void KvMainFormProjects::RefreshAllDockSites() { m_Main.RefreshAllDockSites(); }
void KvMainFormProjects::FocusCentralWindow() { m_Main.FocusCentralWindow(); }

void KvMainFormProjects::EnableProjectActions() {
    if (TMainFormCommands* commands = m_Main.Commands())
        commands->EnableProjectActions();
}

void KvMainFormProjects::EnableGroupActions(bool archive, bool projects) {
    TMainFormCommands* commands = m_Main.Commands();
    if (!commands)
        return;
    // The name is a lookup key and has to be spelled as the commands spell it. A name that is not
    // found is skipped, so a slip here would show only as an action whose state does not change.
    if (QAction* action = commands->Action("File_ArchivePrjojectGroup_Action"))
        action->setEnabled(archive);
    // These four commands share one switch; archiving has its own, so it can be off while they are
    // on.
    for (const char* name : {"Project_PlcList_Action", "Project_NewPlc_Action", "Project_AddPlc_Action",
                             "Project_RemovePlc_Action"})
        if (QAction* action = commands->Action(name))
            action->setEnabled(projects);
}

KvAutoSaveSwitches KvMainFormProjects::AutoSaveSwitches() {
    // Filled by position, so the order has to follow the fields of KvAutoSaveSwitches.
    return {m_Main.AutoSaveOptions, m_Main.AutoSaveDesktop, m_Main.AutoSaveEditedFiles};
}

void KvMainFormProjects::ReadDesktopFile() {
    // Expects a current project with a file, since the desktop file's name is derived from it.
    KvDesktopFile::ReadDesktopFile(KvDesktopFile::FileNameOf(GetCurrentProject()), m_Main, DesktopParticipants(m_Main),
                                   m_Main.Handle());
}

void KvMainFormProjects::OpenFileInEditor(const std::string& file) {
    if (IKvEditorOwner* editors = m_Main.Owners().editor)
        editors->OpenFileInEditor(file, 0);
}

HRESULT KvMainFormProjects::AddProjectFile(const std::string& file) {
    platform::ComPtr<ITarnProject> project;
    if (const HRESULT hr = AppInterface(IID_ITarnProject, project); FAILED(hr))
        return hr;
    // Receives the index from AddFile and is not passed on; callers get just the HRESULT.
    int index = -1;
    return project->AddFile(file.c_str(), pfpNone, 0, &index);
}

HRESULT KvMainFormProjects::GetProjectFileList(std::vector<std::string>& files) {
    platform::ComPtr<ITarnProject> project;
    if (const HRESULT hr = AppInterface(IID_ITarnProject, project); FAILED(hr))
        return hr;
    LPSTR list = nullptr;
    const HRESULT hr = project->GetFileList(&list);
    // The list is emptied even if the call failed, so no old entries remain. When the interface
    // itself cannot be had, the return above leaves the caller's list untouched.
    files.clear();
    if (SUCCEEDED(hr) && list) {
        // One absolute path a line, each ended by CR LF.
        std::string text = list;
        std::size_t start = 0;
        // For "a\r\nb\r\n" the ends are found at 1 and 4, start moves to 3 and then 6, and the
        // next search finds nothing. A rest without CR LF would not be added.
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            files.push_back(text.substr(start, end - start));
    }
    // The string belongs to the caller and is freed on failure too; CoTaskMemFree accepts null.
    // The lines were copied before, so nothing in files points into it.
    CoTaskMemFree(list);
    return hr;
}

HRESULT KvMainFormProjects::RemoveProjectFile(int index) {
    platform::ComPtr<ITarnProject> project;
    if (const HRESULT hr = AppInterface(IID_ITarnProject, project); FAILED(hr))
        return hr;
    return project->RemoveFile(index, 0);
}

HRESULT KvMainFormProjects::SetSystemAndCpm(int system, int cpmType) {
    platform::ComPtr<ITarnCpm> cpm;
    // The cpm interface is fetched apart from the project one, with its own IID, and the casts
    // turn the host's plain integers into the type library's enums.
    if (const HRESULT hr = AppInterface(IID_ITarnCpm, cpm); FAILED(hr))
        return hr;
    VARIANT_BOOL success = 0;
    return cpm->SetSystemAndCpm(static_cast<tagEnumVaskSystem>(system), static_cast<tagEnumCpmType>(cpmType), 0,
                                &success);
}

bool KvMainFormProjects::ForgetCurrentEditor() {
    TMainFormCommands* commands = m_Main.Commands();
    // A found editor implies that commands is not null, so it can be used below without another
    // test.
    TxTextFileSynEdit* editor = commands ? commands->CurrentEditor() : nullptr;
    if (!editor)
        return false;
    ::FireCurrentTextEditorChanged(HandleOfEditor(editor), false);
    // Cleared after the event, so the editor is still the current one while listeners are told
    // that it goes. The true returned tells the caller that there was one.
    commands->SetCurrentEditor(nullptr);
    return true;
}

void KvMainFormProjects::ProcessMessages() {
    // Queued messages are handled inside this call, so their handlers can run, and change projects
    // or windows, before it returns. Callers should not rely on state they read earlier.
    if (TApplication* application = Application())
        application->ProcessMessages();
}

// The :: is needed here and in the methods below: without it the name would find the method
// itself, which would call itself without end.
void KvMainFormProjects::FireGroupChanged(const std::string& groupFile) { ::FireGroupChanged(groupFile); }
void KvMainFormProjects::FireNewControler(const std::string& projectFile) { ::FireNewControler(projectFile); }
bool KvMainFormProjects::FireCanCloseControler() { return ::FireCanCloseControler(); }
// The host interface passes the type as a plain int; the cast turns it into the type library's
// enum for the event.
void KvMainFormProjects::FireProjectOpened(int cpmType) { ::FireProjectOpened(static_cast<tagEnumCpmType>(cpmType)); }

void KvMainFormProjects::ClearSavedInspectorWindows() {
    // The debug owner is looked up on each call; without one there are no inspector windows to
    // forget.
    if (IKvDebugOwner* debug = m_Main.Owners().debug)
        debug->ClearSavedInspectorWindows();
}

// Where the desktop put them, hidden until shown.
void KvMainFormProjects::RestoreInspectorWindows() {
    if (IKvDebugOwner* debug = m_Main.Owners().debug)
        debug->RestoreInspectorWindows(false);
}
void KvMainFormProjects::FireStartOfClosingProject() { ::FireStartOfClosingProject(); }
void KvMainFormProjects::FireEndOfClosingProject() { ::FireEndOfClosingProject(); }
