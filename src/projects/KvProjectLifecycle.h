// The opening and closing of project groups and controller projects: the commands that open and
// create a group, the opening of a group or project file by name, the project manager's three
// handlers (a project opens, the current project closes, the group changed), the opening and closing
// of a controller project themselves, and the Project menu's commands that change the group's projects
// (New, Add existing, Remove project, the list of groups).
#pragma once

#include "IKvProjectLifecycleHost.h"

#include <string>

class KvProjectGroup;

class KvProjectLifecycle {
public:
    // The private messages sent from here.
    static constexpr UINT kGroupFolderChanged = 33828, kProjectClosed = 33830, kProjectOpened = 33842,
                          kClearCommonModified = 33982;
    static constexpr const char* kRegistryKey = "\\Software\\Vask\\Korvel\\1.0";
    static constexpr const char* kLastGroupValue = "LastPrjGroup";

    KvProjectLifecycle(KvProjectGroup& group, IKvProjectLifecycleHost& host);
    // Takes its handlers out of the group.
    ~KvProjectLifecycle();
    KvProjectLifecycle(const KvProjectLifecycle&) = delete;
    KvProjectLifecycle& operator=(const KvProjectLifecycle&) = delete;

    // Project, Open group (open true) and New group (open false, name proposed). True only when the
    // user asked for a new group from the open dialog.
    bool OpenOrCreateProjectGroup(const std::string& name, bool open);
    // A ".prj" chosen in the open dialog: the old project imported into a group (KvOldProjectImport).
    void ImportOldProject(const std::string& oldFile, std::string& out);
    std::string GetNewProjectGroupName();
    bool CreateProjectGroup(const std::string& groupFile);
    // Opens a group file or a project file by name.
    void OpenProjectGroupFile(const std::string& file, bool createIfMissing, bool select);
    bool OpenPlcProject(const std::string& projectFile, bool communication);
    bool ClosePlcProject(bool ask);
    // Project, Close project.
    void CloseCurrentPlc();

    // The handlers installed in the group.
    void OnGroupFileChanged(const std::string& groupFile, bool singleProject);
    void OnOpenPlc(const std::string& projectFile, bool communication, bool& success);
    void OnClosePlc(bool& success);

    // Project, New project; Add existing project (a file, or empty to ask for one); Remove project;
    // Copy project (the list of the user's groups, nothing more).
    void NewPlcProject();
    // File, Copy project: the current project copied into a new folder of the group, renamed, and
    // made the current project.
    void CopyPlcProject();
    void CreateAndOpenPlcProject(const std::string& projectFile);
    int AddPlcProjectToGroup(const std::string& projectFile);
    void AddPlcProject(const std::string& projectFile);
    void RemovePlcProject();
    void ShowProjectGroupList();

    // "Korvel", then " - " and the group file when there is one, then ": " and the current project's
    // name when there is one.
    std::string ProjectCaption() const;

private:
    HWND Owner() { return m_Host.MainWindow(); }
    bool IsGroupFile(const std::string& file);
    bool HasExtensionOfType(const std::string& file, int type);
    void WriteLastGroup(const std::string& file);
    // The project-file dialog of New project and Copy project, proposing the first free "Plc" + n of
    // the group; the chosen file, empty when cancelled.
    std::string AskNewProjectFile();
    // Copy project's steps from the copying of the files on; false after the box that tells why.
    bool CopyProjectFiles(const std::string& oldDir, const std::string& newDir);
    std::string ReadLastGroup();

    KvProjectGroup& m_Group;
    IKvProjectLifecycleHost& m_Host;
    bool m_bGroupChangeFired = false;
};
