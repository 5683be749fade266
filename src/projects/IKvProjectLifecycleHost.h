// What the opening and closing of groups and controller projects need of the main window, the project
// manager window, their dialogs and the project sinks. The projects' windows implement it over the
// main window; tests fake it.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

class TPlcClass;

// The project-folder dialog: what it starts with and, when it was confirmed, what was chosen.
struct KvProjectFolderChoice {
    bool CreateMode = false;      // naming a new group rather than choosing an existing file
    bool AllowNewRequest = false; // the New button ends the dialog with a request for a new group
    std::string FileName;         // proposed, then chosen
    std::string HomeDir;
    bool NewRequested = false;
};

// The automatic saving at the close of a project: project file, desktop, editor files.
struct KvAutoSaveSwitches {
    bool Options = true;
    bool Desktop = true;
    bool EditedFiles = false;
};

class IKvProjectLifecycleHost {
public:
    virtual ~IKvProjectLifecycleHost() = default;

    // The main window: the owner of every box, the sender of the broadcasts.
    virtual HWND MainWindow() = 0;
    // The main window's controller object (null when there is none).
    virtual TPlcClass* Plc() = 0;
    // The extension (with its point) of a file type of the file-type registry.
    virtual std::string FileTypeExt(int type) = 0;
    // The user's projects folder, without a trailing "/".
    virtual std::string UserProjectsDir() = 0;

    // Dialogs. The project-folder dialog: false when cancelled.
    virtual bool ExecuteProjectFolderDialog(KvProjectFolderChoice& choice) = 0;
    // An open dialog of one file type with its default extension; the chosen file, empty when cancelled.
    virtual std::string ExecuteOpenDialog(int fileType, const std::string& title, const std::string& initialDir,
                                          const std::string& fileName, unsigned options) = 0;
    // The grid list dialog: the first line is the header row, columns split at "|". The chosen row
    // (0 the first line after the header), -1 when cancelled. newButton: the group list's "New..."
    // button beside OK and Cancel.
    virtual int ExecuteGridList(const std::string& caption, const std::vector<std::string>& lines, int preselected,
                                bool newButton) = 0;
    // The project selected in the projects window as a "name|file" line; empty without a selection.
    virtual std::string SelectedProjectLine() { return {}; }
    // The projects window takes the answer of the project selection's box that switches communication
    // off, so its own openings follow it.
    virtual void SetProjectsCommunicationDisabled(bool) {}

    // The main window.
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void ShowProjectManager() = 0;
    virtual void UpdateTree() = 0;
    virtual void RefreshAllDockSites() = 0;
    virtual void FocusCentralWindow() = 0;
    virtual void EnableProjectActions() = 0;
    // File, Archive group; Project, Projects list, New project, Add existing project, Remove project.
    virtual void EnableGroupActions(bool archive, bool projects) = 0;
    virtual KvAutoSaveSwitches AutoSaveSwitches() = 0;
    virtual void ReadDesktopFile() = 0;
    virtual void WriteDesktopFile() = 0;
    // The compiled program file beside the project: read after the project file, written before the
    // desktop and project files.
    virtual void LoadCompiledProgram() {}
    virtual void SaveCompiledProgram() {}
    // Opens the file in an editor window docked in the central page control.
    virtual void OpenFileInEditor(const std::string& file) = 0;
    // The current editor is told it is no longer current and forgotten; false when there was none.
    virtual bool ForgetCurrentEditor() = 0;
    // Lets the application handle its pending messages.
    virtual void ProcessMessages() = 0;

    // The application object's project interfaces, so that the windows and sinks follow the change
    // (ITarnProject, ITarnCpm); a failed call's code is returned. A file added with no properties; the
    // project's files as absolute paths; a file removed without a message; system and type set.
    virtual HRESULT AddProjectFile(const std::string& file) = 0;
    virtual HRESULT GetProjectFileList(std::vector<std::string>& files) = 0;
    virtual HRESULT RemoveProjectFile(int index) = 0;
    virtual HRESULT SetSystemAndCpm(int system, int cpmType) = 0;

    // The project sinks.
    virtual void FireGroupChanged(const std::string& groupFile) = 0;
    virtual void FireNewControler(const std::string& projectFile) = 0;
    virtual bool FireCanCloseControler() = 0;
    virtual void FireProjectOpened(int cpmType) = 0;

    // The POU inspectors a desktop file names: the list empties as a project starts to open, and after
    // it is loaded the inspectors are made again.
    virtual void ClearSavedInspectorWindows() = 0;
    virtual void RestoreInspectorWindows() = 0;
    virtual void FireStartOfClosingProject() = 0;
    virtual void FireEndOfClosingProject() = 0;
};
