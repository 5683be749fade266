/*
 * Drives the life of a project group and of the controller project open in it, from choosing and
 * creating to closing and copying. Commands enter here and change the group, and the group calls
 * back through the hooks set in the constructor, which lead to OpenPlcProject and ClosePlcProject.
 * The open project is the global one from GetCurrentProject, so a caller can tell a refused close
 * or a failed opening by whether it has a file. Windows, dialogs and events go through the host
 * and broadcasts. Closing writes files back, so it has to come before a group or its folder is
 * replaced.
 */
#include "KvProjectLifecycle.h"

#include "IKvProjectEditors.h"
#include "KvMainFileDirectives.h"
#include "KvOldProjectImport.h"
#include "KvPlcProjectFiles.h"
#include "KvProgramIdentification.h"
#include "KvProjectCopy.h"
#include "KvProject.h"
#include "KvProjectGroup.h"
#include "KvProjectLibraries.h"
#include "KvUnlockEnsure.h"
#include "PlcProjectFile.h"
#include "compiler/Compiler380.h"
#include "debugger/KvDebugContext.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvFolders.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "plccomm/TPlcClass.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kGroupFileType = 20, kProjectFileType = 21, kOldProjectFileType = 22, kSymbolFileType = 7;
// The header line of the group list: its leading blank sorts it first.
// The list's first row; its leading blank sorts it before every group.
constexpr int kGroupListHeader = 8601;

IKvProjectEditors* g_editors = nullptr;

// Besides trimming names this gives a group's folder: "/p/Line.kpr" keeps its projects under
// "/p/Line".
std::string WithoutExtension(const std::string& path) {
    const PathParts parts = SplitPath(path);
    return parts.dir + parts.name;
}

// Makes one level only, and a folder that already exists counts as a failure. Callers that accept
// an existing folder test for it first.
bool MakeFolder(const std::string& folder) { return ::mkdir(folder.c_str(), 0777) == 0; }

std::string WithTrailingSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

// The pointer is kept as given and not owned here. Null is allowed, and the users below check for
// it.
void SetProjectEditors(IKvProjectEditors* editors) { g_editors = editors; }
IKvProjectEditors* GetProjectEditors() { return g_editors; }

KvProjectLifecycle::KvProjectLifecycle(KvProjectGroup& group, IKvProjectLifecycleHost& host)
    : m_Group(group), m_Host(host) {
    // The hooks capture this object, so the group has to outlive it and the object must stay at
    // its address while they are installed.
    m_Group.OnGroupFileChanged = [this](const std::string& file, bool single) { OnGroupFileChanged(file, single); };
    m_Group.OnOpenPlc = [this](const std::string& file, bool communication, bool& success) {
        OnOpenPlc(file, communication, success);
    };
    m_Group.OnClosePlc = [this](bool& success) { OnClosePlc(success); };
}

// Takes the hooks back, because the group may live on and would otherwise call into a destroyed
// object.
KvProjectLifecycle::~KvProjectLifecycle() {
    m_Group.OnGroupFileChanged = nullptr;
    m_Group.OnOpenPlc = nullptr;
    m_Group.OnClosePlc = nullptr;
}

// The comparison ignores case. A type without an extension matches nothing; otherwise a file name
// without one would count as that type.
bool KvProjectLifecycle::HasExtensionOfType(const std::string& file, int type) {
    const std::string ext = m_Host.FileTypeExt(type);
    return !ext.empty() && strcasecmp(SplitPath(file).ext.c_str(), ext.c_str()) == 0;
}

bool KvProjectLifecycle::IsGroupFile(const std::string& file) { return HasExtensionOfType(file, kGroupFileType); }

std::string KvProjectLifecycle::ReadLastGroup() {
    try {
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (registry.OpenKeyReadOnly(kRegistryKey) && registry.ValueExists(kLastGroupValue))
            return registry.ReadString(kLastGroupValue);
    } catch (const platform::ERegistryException&) {
        // A value of another kind proposes nothing.
    }
    return {};
}

void KvProjectLifecycle::WriteLastGroup(const std::string& file) {
    try {
        // The first group opened makes the user's key (and the user's settings file): the next start
        // offers it.
        platform::Registry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(kRegistryKey, true))
            registry.WriteString(kLastGroupValue, file);
    } catch (const platform::ERegistryException&) {
        // The next start proposes the group opened before.
    }
}

// For the group "/p/Line.kpr" with the current project "Pump" this gives "Korvel - /p/Line.kpr:
// Pump". Either part is left out when it is empty.
std::string KvProjectLifecycle::ProjectCaption() const {
    std::string caption = "Korvel";
    if (!m_Group.GetGroupFileName().empty())
        caption += " - " + m_Group.GetGroupFileName();
    const std::string name = m_Group.GetProjectName(m_Group.GetCurProjectIx());
    if (!name.empty())
        caption += ": " + name;
    return caption;
}

// ---- Groups

bool KvProjectLifecycle::OpenOrCreateProjectGroup(const std::string& name, bool open) {
    // The result is true only when the dialog reports NewRequested, which leaves the new group to
    // the caller. Cancelling, a refusal, an error and a group opened successfully all give false,
    // so the result does not tell success.
    std::string proposed = name;
    if (proposed.empty()) {
        // Only the remembered group is checked and dropped when it is no longer readable; a name
        // given by the caller goes to the dialog unchecked.
        proposed = ReadLastGroup();
        if (!proposed.empty() && !IsReadableFile(proposed))
            proposed.clear();
    }
    // The empty group change is announced once in the life of this object, on the first call and
    // before the dialog, even if that is then cancelled.
    if (!m_bGroupChangeFired) {
        m_bGroupChangeFired = true;
        m_Host.FireGroupChanged("");
    }
    KvProjectFolderChoice choice;
    choice.CreateMode = !open;
    choice.AllowNewRequest = true;
    choice.FileName = proposed;
    choice.HomeDir = m_Host.UserProjectsDir();
    if (!m_Host.ExecuteProjectFolderDialog(choice)) {
        SendMessageToAllForms(0, kGroupFolderChanged, 0, 0);
        return false;
    }
    if (choice.NewRequested)
        return true;
    const std::string file = choice.FileName;
    // Replacing a group deletes its whole folder, so two questions are asked, and both are
    // answered before anything is closed or deleted.
    if (!open && platform::FileExists(file)) {
        if (ShowMessageBoxStr(Owner(), GetMsgStr(10006) + file + GetMsgStr(2918), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        if (ShowMessageBoxStr(Owner(), GetMsgStr(10007) + file + GetMsgStr(10008), MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
        // The open group goes first: closing it later would write its files back into the new one.
        if (SameFileName(file, m_Group.GetGroupFileName()) && !m_Group.CloseGroupFile()) {
            ShowMessageBoxId(Owner(), 3351, MB_ICONERROR);
            return false;
        }
        const std::string folder = WithoutExtension(file);
        // The folder goes before the group file. If it cannot be removed completely, the group
        // file is still there and the replacement stops.
        if (platform::DirectoryExists(folder) && !RemoveDirectoryTree(folder)) {
            ShowMessageBoxStr(Owner(), GetMsgStr(10009) + file + GetMsgStr(10010), MB_ICONWARNING);
            return false;
        }
        // With the file gone, OpenProjectGroupFile below finds nothing at that name and takes its
        // creating branch.
        std::remove(platform::ResolveExistingPath(file).c_str());
    }
    // A project file of the old kind is imported instead of opened; the name the import reports is
    // not needed here.
    if (HasExtensionOfType(file, kOldProjectFileType)) {
        std::string imported;
        ImportOldProject(file, imported);
        return false;
    }
    // Creating is allowed in open mode too, so a name chosen there that does not exist yet makes a
    // new group.
    OpenProjectGroupFile(file, true, true);
    return false;
}

void KvProjectLifecycle::ImportOldProject(const std::string& oldFile, std::string& out) {
    KvOldProjectImport(*this, m_Group, m_Host).ImportOldProject(oldFile, out);
}

std::string KvProjectLifecycle::GetNewProjectGroupName() {
    const std::string dir = ExpandPathMacros(m_Host.UserProjectsDir(), GetPathMacros(Owner(), false));
    return FirstFreeNumberedName(WithTrailingSlash(dir) + "ProjectGroup", m_Host.FileTypeExt(kGroupFileType));
}

// Builds a group on disk and loads it. The group file is written after the folder and the symbol
// file, so when one of those fails, no group file exists that points to an unfinished folder.
// False means that a box has told the reason or that the user declined to replace the file.
bool KvProjectLifecycle::CreateProjectGroup(const std::string& groupFile) {
    std::string file = groupFile;
    ChangeFileExtension(file, m_Host.FileTypeExt(kGroupFileType));
    if (platform::FileExists(file)) {
        if (ShowMessageBoxStr(Owner(), GetMsgStr(10021) + file + GetMsgStr(2918),
                              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
        // Only the group file is removed here. A folder left from an older group makes the next
        // step fail, which is why OpenOrCreateProjectGroup removes the tree beforehand.
        if (std::remove(platform::ResolveExistingPath(file).c_str()) != 0) {
            ShowMessageBoxStr(Owner(), GetMsgStrWith(2919, file), MB_ICONERROR);
            return false;
        }
    }
    const std::string folder = WithoutExtension(file);
    if (!MakeFolder(folder)) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2920, folder), MB_ICONERROR);
        return false;
    }
    // The symbol file carries the group's name inside the group's folder: "/p/Line.kpr" gives
    // "/p/Line/Line" plus the symbol extension.
    const std::string symbols = folder + "/" + SplitPath(file).name + m_Host.FileTypeExt(kSymbolFileType);
    if (!WriteFileAtomically(symbols, "\r\n")) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, symbols), MB_ICONERROR);
        return false;
    }
    WriteGroupOptionsFile(Owner(), file);
    GetCurrentProject().Clear(true);
    if (!WriteFileAtomically(file, std::string(KvProjectGroup::kHeader) + "\r\n")) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, file), MB_ICONERROR);
        return false;
    }
    // The returned index is of no interest: the file just written holds the header alone, so no
    // entry can be starred.
    m_Group.LoadGroupFile(file);
    return true;
}

// Takes a group file or a single project file. A missing file is created as a group or reported, a
// project file is made current or loaded alone, and a group file replaces the open group after
// that has been closed.
void KvProjectLifecycle::OpenProjectGroupFile(const std::string& file, bool createIfMissing, bool select) {
    if (!platform::FileExists(file)) {
        if (!createIfMissing) {
            ShowMessageBoxStr(Owner(), GetMsgStr(3352) + file + GetMsgStr(3353), MB_ICONERROR);
            return;
        }
        // The open group is closed before the new one is made, so a refusal leaves the disk
        // untouched.
        if (!m_Group.CloseGroupFile()) {
            ShowMessageBoxId(Owner(), 3351, MB_ICONERROR);
            return;
        }
        // A group that could not be made gets no project (its box told why).
        if (!CreateProjectGroup(file))
            return;
        m_Host.ShowProjectManager();
        m_Host.UpdateTree();
        // The new group is loaded and shown by now, since the project dialog proposes a name in
        // the group's folder.
        NewPlcProject();
        WriteLastGroup(file);
        return;
    }
    WriteLastGroup(file);
    if (!IsGroupFile(file)) {
        // A project that belongs to the open group becomes its current one and the group stays;
        // any other file is loaded as a single project.
        const int index = m_Group.GetProjectFileIx(file);
        if (index >= 0) {
            m_Group.SetCurProject(index, true);
        } else {
            m_Group.LoadSingleProject(file);
            m_Host.SetCaption("Korvel - " + file);
        }
    } else if (!SameFileName(file, m_Group.GetGroupFileName()) && m_Group.CloseGroupFile()) {
        // The condition above closes the old group only for a different file. Opening the same
        // group again, or a refused close, changes no group and goes on to the refresh at the end.
        const int starred = m_Group.LoadGroupFile(file);
        // A file the group could not read (its box told why) is not shown as open.
        if (SameFileName(m_Group.GetGroupFileName(), file)) {
            m_Host.SetCaption("Korvel - " + file);
            if (select) {
                bool communicationDisabled = false;
                // The starred entry is proposed. A negative answer leaves the group open without a
                // project, so the tree has to be updated here; otherwise the chosen project is
                // opened, with communication unless it was disabled.
                const int chosen = m_Group.SelectPrjFile(starred, false, &communicationDisabled);
                m_Host.SetProjectsCommunicationDisabled(communicationDisabled);
                if (chosen < 0)
                    m_Host.UpdateTree();
                else
                    m_Group.SetCurProject(chosen, !communicationDisabled);
            } else {
                m_Host.UpdateTree();
            }
        }
    }
    m_Host.RefreshAllDockSites();
    SendMessageToAllForms(0, kGroupFolderChanged, 0, 0);
}

// ---- The project manager's handlers

void KvProjectLifecycle::OnGroupFileChanged(const std::string& groupFile, bool singleProject) {
    m_Host.FireGroupChanged(groupFile);
    // The first flag stands for anything open, the second for a real group. A single project sets
    // only the first, and an empty name clears both.
    m_Host.EnableGroupActions(!groupFile.empty(), !groupFile.empty() && !singleProject);
    // However the group came (a command, a script's call), the caption names it.
    m_Host.SetCaption(singleProject ? "Korvel - " + groupFile : ProjectCaption());
    // A single project has no group, so no group options.
    if (!groupFile.empty() && !singleProject)
        ReadGroupOptionsFile(Owner(), groupFile);
}

void KvProjectLifecycle::OnOpenPlc(const std::string& projectFile, bool communication, bool& success) {
    success = OpenPlcProject(projectFile, communication);
}

void KvProjectLifecycle::OnClosePlc(bool& success) {
    // The group's options are saved before the close is attempted, so they are written even if the
    // user then refuses to close the project.
    if (!m_Group.IsSingleProject())
        WriteGroupOptionsFile(Owner(), m_Group.GetGroupFileName());
    // A close started by the group passes ask as true and can therefore be refused; success
    // carries that back to the group.
    success = ClosePlcProject(true);
}

// ---- A controller project

bool KvProjectLifecycle::OpenPlcProject(const std::string& projectFile, bool communication) {
    // An unreadable file is refused before any state changes, so the windows and the model stay as
    // they were.
    if (!IsReadableFile(projectFile))
        return false;
    SendMessageToAllForms(0, kClearCommonModified, 0, 0);
    m_Host.ClearSavedInspectorWindows();
    KvProject& project = GetCurrentProject();
    if (!project.SetPrjFile(projectFile.c_str(), true)) {
        // The project is not open: the model does not keep its file either.
        project.Clear(true);
        return false;
    }
    {
        // The guard covers the reading only: its destructor runs at the end of this block, before
        // the controller is connected.
        KvUnlockEnsure loopOff;
        const std::string macros = GetPathMacros(Owner(), false);
        const std::string dir = project.GetDirectory();
        // Missing folders are made on opening, so a project that arrived without them still works.
        // A failure here does not stop the opening.
        for (const char* macro : {"$(SYSGEN)", "$(LOCALLIB)"}) {
            const std::string folder = dir + "/" + ExpandPathMacros(macro, macros);
            if (!platform::DirectoryExists(folder))
                MakeFolder(folder);
        }
        ReadPlcFile(Owner());
        m_Host.LoadCompiledProgram();
        // Works from the current project's type and library list as they stand at this moment, so
        // it has to follow the steps that read the project.
        BuildLibraryHeadersFile(Owner());
        m_Host.ReadDesktopFile();
    }
    std::int32_t status = 0;
    if (TPlcClass* plc = m_Host.Plc()) {
        // Without communication the channel is passed as -1. A nonzero status shows message 5700
        // plus the status, for example 5703 for 3, but the project stays open and the method still
        // returns true.
        status = plc->ConnectPort(plc->ControllerAddress, communication ? plc->Channel : -1, 0, -1);
        if (status != 0)
            ShowMessageBoxId(Owner(), 5700 + status, MB_ICONERROR);
    }
    m_Host.FireProjectOpened(GetProjectCpmOptions().type);
    // The flag is 1 for status 0, which is also the value when the host has no controller object.
    SendMessageToAllForms(0, kProjectOpened, status == 0 ? 1 : 0, 0);
    m_Host.EnableProjectActions();
    m_Host.RestoreInspectorWindows();
    m_Host.SetCaption(ProjectCaption());
    m_Host.FocusCentralWindow();
    return true;
}

// Closes the current project. With ask, the editors and then the listeners may refuse, both before
// anything is saved or cleared. Without ask there is no way to refuse, and the desktop and option
// files are not written.
bool KvProjectLifecycle::ClosePlcProject(bool ask) {
    const KvAutoSaveSwitches autoSave = m_Host.AutoSaveSwitches();
    IKvProjectEditors* editors = GetProjectEditors();
    if (ask) {
        if (editors && !editors->SaveModifiedEditors(!autoSave.EditedFiles))
            return false;
        if (!m_Host.FireCanCloseControler())
            return false;
    }
    // These files belong to the current project, so they have to be written before Clear below
    // makes the model forget it. The compiled program is saved with or without ask.
    if (GetCurrentProject().HasPrjFile())
        m_Host.SaveCompiledProgram();
    if (ask) {
        if (GetCurrentProject().HasPrjFile()) {
            if (autoSave.Desktop)
                m_Host.WriteDesktopFile();
            if (autoSave.Options)
                WritePlcFile(Owner());
        }
    }
    KvUnlockEnsure loopOff;
    m_Host.FireStartOfClosingProject();
    // Edited files were dealt with above when ask was set; without it, unsaved changes are dropped
    // here.
    if (editors)
        editors->CloseEditorsWithoutSaving();
    // At most two editors are forgotten, and messages are processed only after a pass that had
    // one.
    for (int pass = 0; pass < 2; ++pass)
        if (m_Host.ForgetCurrentEditor())
            m_Host.ProcessMessages();
    if (TPlcClass* plc = m_Host.Plc()) {
        // The selection is set after the switch, so -1 is the value that remains and no earlier
        // selection is left to return to.
        plc->SetDumbPlc(true);
        plc->SetPlcSelectionBeforeDumb(-1);
    }
    if (TheCompiler380)
        TheCompiler380->ClearResults();
    GetCurrentProject().Clear(true);
    SendMessageToAllForms(Owner(), kProjectClosed, 0, 0);
    m_Host.ProcessMessages();
    m_Host.EnableProjectActions();
    // Put together here and not by ProjectCaption, which would add the name of the project the
    // group may still hold as current.
    std::string caption = "Korvel";
    if (!m_Group.GetGroupFileName().empty())
        caption += " - " + m_Group.GetGroupFileName();
    m_Host.SetCaption(caption);
    m_Host.FireEndOfClosingProject();
    if (TheDebugContext)
        TheDebugContext->Reset();
    return true;
}

// Deselecting goes through the group, so the close can be refused and this method does not report
// it. A caller that depends on the close has to ask the current project whether it still has a
// file, as CopyPlcProject does.
void KvProjectLifecycle::CloseCurrentPlc() {
    m_Group.SetCurProject(-1, false);
    if (IKvProjectEditors* editors = GetProjectEditors())
        editors->CloseAllEditors();
}

// ---- The group's projects

std::string KvProjectLifecycle::AskNewProjectFile() {
    const std::string groupDir = WithTrailingSlash(m_Group.GetGroupDir());
    const std::string ext = m_Host.FileTypeExt(kProjectFileType);
    // The proposal is shown without its extension. The result is empty when no file was chosen.
    const std::string proposal = WithoutExtension(FirstFreeNumberedName(groupDir + "Plc", ext));
    return m_Host.ExecuteOpenDialog(kProjectFileType, GetMsgStr(10035), "", proposal,
                                    platform::ofHideReadOnly | platform::ofPathMustExist | platform::ofEnableSizing);
}

void KvProjectLifecycle::NewPlcProject() {
    const std::string groupDir = WithTrailingSlash(m_Group.GetGroupDir());
    std::string file = AskNewProjectFile();
    if (file.empty())
        return;
    CloseCurrentPlc();
    const PathParts parts = SplitPath(file);
    // A file placed directly in the group's folder gets a folder of its own: "Pump" in "/p/Line/"
    // becomes "/p/Line/Pump/Pump" with the same extension. A file chosen elsewhere is used where
    // it is.
    if (SameFileName(parts.dir, groupDir)) {
        const std::string folder = groupDir + parts.name;
        // The project's folder has to come first, as each call makes one level. An existing folder
        // stops the creation, and by then the former project has been closed.
        for (const std::string& made : {folder, folder + "/Sysgen", folder + "/LocalLib"})
            if (!MakeFolder(made)) {
                ShowMessageBoxStr(Owner(), GetMsgStrWith(2920, made) + GetMsgStr(10028), MB_ICONERROR);
                return;
            }
        if (::chdir(folder.c_str()) != 0) {
            // The current folder stays; the project's files are named in full all the same.
        }
        file = folder + "/" + parts.name + parts.ext;
    }
    CreateAndOpenPlcProject(file);
}

// The files must exist before the project joins the group, because joining opens it at once. The
// main source, the same name with ".kor", is shown last.
void KvProjectLifecycle::CreateAndOpenPlcProject(const std::string& projectFile) {
    if (TPlcClass* plc = m_Host.Plc())
        plc->SetDumbPlc(true);
    if (!CreatePlcProjectFiles(Owner(), projectFile))
        return;
    if (AddPlcProjectToGroup(projectFile) < 0)
        return;
    std::string source = projectFile;
    ChangeFileExtension(source, ".kor");
    m_Host.OpenFileInEditor(source);
}

// Adds the file, makes it current and saves the group. An index of zero or more says that the
// project is in the list, not that it was opened; a negative one says that nothing was added.
int KvProjectLifecycle::AddPlcProjectToGroup(const std::string& projectFile) {
    const int index = m_Group.AddToProjectList(projectFile);
    if (index >= 0) {
        // Becoming current comes before the saving, so the group file stars the new project, and
        // before the standard library, which is added to whatever project is current.
        m_Group.SetCurProject(index, true);
        m_Group.UpdateGroupFile();
        m_Host.FireNewControler(projectFile);
        if (GetCurrentProject().IsIECProject())
            EnsureStandardLibrary(Owner());
        m_Host.ShowProjectManager();
    }
    return index;
}

void KvProjectLifecycle::AddPlcProject(const std::string& projectFile) {
    std::string file = projectFile;
    if (file.empty()) {
        file = m_Host.ExecuteOpenDialog(kProjectFileType, GetMsgStr(10033), m_Group.GetGroupDir(), "",
                                        platform::kDefaultOpenOptions);
        if (file.empty())
            return;
    }
    if (!IsReadableFile(file)) {
        ShowMessageBoxStr(0, GetMsgStrWith(10034, file), MB_ICONERROR);
        return;
    }
    // The editors are closed only once the file is in the list; a refused file leaves them open.
    const int index = m_Group.AddToProjectList(file);
    if (index < 0)
        return;
    if (IKvProjectEditors* editors = GetProjectEditors())
        editors->CloseAllEditors();
    m_Group.SetCurProject(index, true);
}

void KvProjectLifecycle::RemovePlcProject() {
    std::vector<std::string> lines = m_Group.GetProjectNamesWithPaths('|');
    const int current = m_Group.GetCurProjectIx();
    // The projects window's selection first, else the current project.
    std::string currentLine = m_Host.SelectedProjectLine();
    // The current index counts in the group's order, so the line has to be fetched before the sort
    // below moves it. The preselection is then found again by its text.
    if (currentLine.empty() && current >= 0 && current < static_cast<int>(lines.size()))
        currentLine = lines[current];
    std::sort(lines.begin(), lines.end());
    int preselected = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!currentLine.empty() && lines[i] == currentLine)
            preselected = static_cast<int>(i);
    // The first row is a heading. The preselected and the chosen index both count from the first
    // project after it.
    std::vector<std::string> shown{GetMsgStr(10032)};
    shown.insert(shown.end(), lines.begin(), lines.end());
    const int chosen = m_Host.ExecuteGridList(GetMsgStr(10029), shown, preselected, false);
    if (chosen < 0 || chosen >= static_cast<int>(lines.size()))
        return;
    // A line is the project's name, "|" and its path; the part before the bar is what the group
    // removes by.
    m_Group.RemoveFromProjectList(lines[chosen].substr(0, lines[chosen].find('|')));
}

void KvProjectLifecycle::ShowProjectGroupList() {
    // The list is only shown and the answer is ignored. A folder that cannot be opened leaves the
    // heading as the single row.
    std::vector<std::string> groups;
    const std::string dir = m_Host.UserProjectsDir();
    const std::string ext = m_Host.FileTypeExt(kGroupFileType);
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            const PathParts parts = SplitPath(name);
            if (name.empty() || name[0] == '.' || strcasecmp(parts.ext.c_str(), ext.c_str()) != 0)
                continue;
            if (platform::FileExists(WithTrailingSlash(dir) + name))
                groups.push_back(parts.name);
        }
        ::closedir(folder);
    }
    groups.emplace_back(" " + GetMsgStr(kGroupListHeader));
    std::sort(groups.begin(), groups.end());
    m_Host.ExecuteGridList(GetMsgStr(10030), groups, 0, true);
}

// ---- Copying the current project

namespace {

constexpr int kMainFileType = 3, kProgramFileType = 12, kDesktopFileType = 14;
constexpr int kRefusedCopyTarget = 19604;

std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// The message's "%s" filled in order.
std::string FillIn(std::string text, const std::vector<std::string>& values) {
    // The search goes on behind each inserted value, so a "%s" inside a file name is not filled:
    // "%s to %s" with "a%s" and "b" gives "a%s to b". Surplus values are dropped.
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

} // namespace

// Copies the open project into a folder named after the chosen file, then opens the copy in the
// same group. The checks and questions come first, then the close, and only then the copying, so
// the files on disk are complete when they are read.
void KvProjectLifecycle::CopyPlcProject() {
    KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return;
    const std::string chosen = AskNewProjectFile();
    if (chosen.empty())
        return;
    const std::string newDir = WithoutTrailingSlash(WithoutExtension(chosen));
    const std::string oldDir = WithoutTrailingSlash(project.GetDirectory());
    // The folder a name finds is the one without regard to case, as everywhere else.
    std::string existing = platform::ResolveExistingPath(newDir);
    if (existing.empty())
        existing = newDir;
    // Removing the target must never take the project being copied or its group with it.
    if (FolderIsOrHolds(existing, oldDir) || FolderIsOrHolds(existing, WithoutTrailingSlash(m_Group.GetGroupDir()))) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(kRefusedCopyTarget, newDir), MB_ICONERROR);
        return;
    }
    if (platform::DirectoryExists(newDir)) {
        if (ShowMessageBoxStr(Owner(), GetMsgStrWith(11501, newDir), MB_YESNOCANCEL | MB_ICONERROR) != IDYES)
            return;
        if (!RemoveDirectoryTree(existing)) {
            ShowMessageBoxId(Owner(), 11509, MB_ICONERROR);
            return;
        }
    }
    // Taken by value, because closing the project and opening the copy replace the global
    // identification. Only a named library with a nonzero build gets a new version.
    const KvProgramIdentification identification = GetProgramIdentification();
    const bool newVersion = !identification.LibName.empty() && identification.Build != 0;

    CloseCurrentPlc();
    // A close the user refused (unsaved editors) leaves everything as it was.
    if (GetCurrentProject().HasPrjFile())
        return;
    if (!CopyProjectFiles(oldDir, newDir))
        return;

    // Name and extension are joined again because a folder such as "Pump.v2" would otherwise lose
    // its ".v2".
    const std::string name = SplitPath(newDir).name + SplitPath(newDir).ext;
    const std::string base = newDir + "/" + name;
    // A copy: the loading empties the group's own name first.
    const std::string groupFile = m_Group.GetGroupFileName();
    m_Group.LoadGroupFile(groupFile);
    // A group that could not be read again no longer carries the same name, and the copy is then
    // not added. The last test catches a copy that was listed but not opened.
    if (m_Group.GetGroupFileName() != groupFile ||
        AddPlcProjectToGroup(base + m_Host.FileTypeExt(kProjectFileType)) < 0 || !GetCurrentProject().HasPrjFile())
        return;

    if (newVersion) {
        // This reference now means the copy's identification, so the original project keeps its
        // version. The numbers start from those saved before the close.
        KvProgramIdentification& copied = GetProgramIdentification();
        int version = identification.Version, subVersion = identification.SubVersion;
        if (!IncrementLibraryVersion(version, subVersion))
            ShowMessageBoxId(Owner(), 11511, MB_ICONWARNING);
        copied.Version = version;
        copied.SubVersion = subVersion;
        copied.Build = TodaysBuildNumber();
        WriteMainFileDirectives(Owner());
    }
    m_Host.OpenFileInEditor(base + m_Host.FileTypeExt(kMainFileType));
}

// Copies the files, renames those that carry the project's name and then corrects the paths inside
// them. False means that a box has been shown.
bool KvProjectLifecycle::CopyProjectFiles(const std::string& oldDir, const std::string& newDir) {
    // Listed before the new folder is made, so a target inside the old folder does not turn up in
    // its own list.
    const std::vector<std::string> files = ListProjectCopyFiles(oldDir);
    if (!MakeFolder(newDir)) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2920, newDir), MB_ICONERROR);
        return false;
    }
    for (const std::string& file : files) {
        const std::string target = newDir + "/" + file;
        // For "Sysgen/Pump.bih" the folder "Sysgen" is made first. Only the first level of a name
        // is handled.
        const std::size_t slash = file.find('/');
        if (slash != std::string::npos) {
            const std::string folder = newDir + "/" + file.substr(0, slash);
            if (!platform::DirectoryExists(folder) && !MakeFolder(folder)) {
                ShowMessageBoxStr(Owner(), GetMsgStrWith(2920, folder), MB_ICONERROR);
                return false;
            }
        }
        // Any answer but Yes, Cancel included, skips this one file and the copying goes on.
        if (platform::FileExists(target) &&
            ShowMessageBoxStr(Owner(), GetMsgStr(2917) + target + GetMsgStr(2918), MB_YESNOCANCEL | MB_ICONWARNING) !=
                IDYES)
            continue;
        if (!CopyFileAtomically(oldDir + "/" + file, target)) {
            ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, target), MB_ICONERROR);
            return false;
        }
    }

    const std::string oldName = SplitPath(oldDir).name + SplitPath(oldDir).ext;
    const std::string newName = SplitPath(newDir).name + SplitPath(newDir).ext;
    std::string from, to;
    // Has to precede the steps below, which build their file names from the new name. On failure
    // from and to name the pair for the message.
    if (!RenameProjectFiles(newDir, oldName, newName, from, to)) {
        ShowMessageBoxStr(Owner(), FillIn(GetMsgStr(11500), {from, to}), MB_ICONERROR);
        return false;
    }
    const std::string base = newDir + "/" + newName;
    // The copy starts without a program file. The result is ignored, as the project may have had
    // none.
    std::remove((base + m_Host.FileTypeExt(kProgramFileType)).c_str());
    // These files may name the old folder in full, so its path is replaced by the new one. The
    // last argument is true for the main file alone.
    for (const int type : {kMainFileType, kProjectFileType, kDesktopFileType}) {
        const std::string file = base + m_Host.FileTypeExt(type);
        if (!ReplaceProjectReferences(file, oldDir, newDir, type == kMainFileType)) {
            ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, file), MB_ICONERROR);
            return false;
        }
    }
    return true;
}
