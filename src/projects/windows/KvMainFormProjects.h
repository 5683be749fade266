// The main window's side of project groups and controller projects: the lifecycle's host over the
// main window, the project manager window and their dialogs; the main window's project owner (the
// group offered at start-up, the desktop and project files saved on request); and the target of the
// Project menu's group and project commands.
#pragma once

#include "projects/IKvProjectLifecycleHost.h"
#include "projects/KvGroupArchive.h"
#include "projects/KvProjectLifecycle.h"
#include "shell/IKvMainCommandTargets.h"
#include "shell/windows/IKvMainFormOwners.h"

#include <QPointer>

#include <functional>

class TKvPrjMngrForm;
class TKvSelectFromListDlg;
class TMainForm;

// The grid list of the Project menu's lists: the caption, the lines (the first the header row), the
// row preselected (0 the first after the header) and, for the group list, the "New..." button.
void SetUpProjectGridList(TKvSelectFromListDlg& dialog, const std::string& caption,
                          const std::vector<std::string>& lines, int preselected, bool newButton);

class KvMainFormProjects : public IKvProjectLifecycleHost,
                           public IKvGroupArchiveHost,
                           public IKvProjectOwner,
                           public IKvMainCommandTargets {
public:
    // Installs the handlers in the project manager's group, itself as the main window's project owner
    // and as the target of its project commands; the destructor takes them out again, so it goes
    // before the project manager window and the main window do.
    KvMainFormProjects(TMainForm& main, TKvPrjMngrForm& prjMngr);
    ~KvMainFormProjects() override;
    KvMainFormProjects(const KvMainFormProjects&) = delete;
    KvMainFormProjects& operator=(const KvMainFormProjects&) = delete;

    KvProjectLifecycle& Lifecycle() { return m_Lifecycle; }
    // The compiled program file's reader and writer (the controller side's); empty: none.
    std::function<void()> OnLoadCompiledProgram, OnSaveCompiledProgram;

    // IKvProjectOwner
    void LoadIdeRegistryOptions() override;
    bool OpenOrCreateProjectGroup(const std::string& name, bool open) override;
    void WriteDesktopFile() override;
    void WritePlcFile() override;

    // IKvMainCommandTargets: the project group and its projects.
    std::string GetNewProjectGroupName() override;
    void OpenProjectGroupFile(const std::string& fileName, bool createIfMissing, bool select) override;
    void NewPlcProject() override;
    void AddPlcProject(const std::string& fileName) override;
    void RemovePlcProject() override;
    void CloseCurrentPlc() override;
    void ShowProjectGroupList() override;
    void CopyPlcProject() override;
    void ArchiveProjectGroup() override;
    void UnarchiveProjectGroup() override;

    // IKvProjectLifecycleHost
    HWND MainWindow() override;
    TPlcClass* Plc() override;
    std::string FileTypeExt(int type) override;
    std::string UserProjectsDir() override;
    bool ExecuteProjectFolderDialog(KvProjectFolderChoice& choice) override;
    std::string ExecuteOpenDialog(int fileType, const std::string& title, const std::string& initialDir,
                                  const std::string& fileName, unsigned options) override;
    int ExecuteGridList(const std::string& caption, const std::vector<std::string>& lines, int preselected,
                        bool newButton) override;
    std::string SelectedProjectLine() override;
    void SetProjectsCommunicationDisabled(bool disabled) override;
    void SetCaption(const std::string& caption) override;
    void ShowProjectManager() override;
    void UpdateTree() override;
    void RefreshAllDockSites() override;
    void FocusCentralWindow() override;
    void EnableProjectActions() override;
    void EnableGroupActions(bool archive, bool projects) override;
    KvAutoSaveSwitches AutoSaveSwitches() override;
    void ReadDesktopFile() override;
    void LoadCompiledProgram() override {
        if (OnLoadCompiledProgram)
            OnLoadCompiledProgram();
    }
    void SaveCompiledProgram() override {
        if (OnSaveCompiledProgram)
            OnSaveCompiledProgram();
    }
    void OpenFileInEditor(const std::string& file) override;
    HRESULT AddProjectFile(const std::string& file) override;
    HRESULT GetProjectFileList(std::vector<std::string>& files) override;
    HRESULT RemoveProjectFile(int index) override;
    HRESULT SetSystemAndCpm(int system, int cpmType) override;
    bool ForgetCurrentEditor() override;
    void ProcessMessages() override;
    void FireGroupChanged(const std::string& groupFile) override;
    void FireNewControler(const std::string& projectFile) override;
    bool FireCanCloseControler() override;
    void FireProjectOpened(int cpmType) override;
    void ClearSavedInspectorWindows() override;
    void RestoreInspectorWindows() override;
    void FireStartOfClosingProject() override;
    void FireEndOfClosingProject() override;

    // IKvGroupArchiveHost (the rest is shared with the lifecycle's host above)
    std::string ExecuteSaveDialog(int fileType, const std::string& title, const std::string& initialDir,
                                  const std::string& fileName, unsigned options) override;
    bool ZipFolder(const std::string& zipFile, const std::string& folder) override;
    bool UnzipFile(const std::string& zipFile, const std::string& folder) override;
    void OpenRestoredGroup(const std::string& groupFile) override;

private:
    TMainForm& m_Main;
    QPointer<TKvPrjMngrForm> m_PrjMngr;
    KvProjectLifecycle m_Lifecycle;
    KvGroupArchive m_Archive;
};
