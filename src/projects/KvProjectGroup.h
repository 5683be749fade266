// The open project group: its ".kpr" file, its folder, its ordered project list and the current
// project. The project manager window holds one and installs the hooks; without a hook a call
// counts as success and changes nothing outside the group.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

constexpr UINT WM_KV_PROJECT_LIST_CHANGED = 35568;

// What a group file lists: its entries (star and quotes taken off, blank lines skipped) and the
// index of the starred one (-1 when none is starred).
struct KvGroupFileEntries {
    std::vector<std::string> Projects;
    int Current = -1;
};

class KvProjectGroup {
public:
    static constexpr const char* kHeader = "[ProjectGroup]";

    // Callbacks of the environment.
    std::function<void(const std::string& groupFile, bool singleProject)> OnGroupFileChanged;
    std::function<void(const std::string& projectFile, bool enableCommunication, bool& success)> OnOpenPlc;
    std::function<void(bool& success)> OnClosePlc;
    // The window's side: clearing and rebuilding the option tree, leaving the selected holder, the
    // main window's caption.
    std::function<void()> OnClearTree;
    std::function<void()> OnUpdateTree;
    std::function<void()> OnLeavingHolder;
    std::function<void(const std::string& caption)> OnSetCaption;
    // The project sinks.
    std::function<bool(const std::string& name)> FireCanRemoveControler;
    std::function<void(const std::string& name)> FireRemoveControler;
    // The list-selection dialog: the item texts, the item to preselect, the caption and the
    // communication-disabled flag (null when the dialog has no check box). Answers the chosen item
    // or -1 on cancel.
    std::function<int(const std::vector<std::string>& items, int preselected, const std::string& caption,
                      bool* communicationDisabled)>
        OnChooseProject;

    // The window that owns the boxes and sends the broadcasts.
    HWND Owner = 0;

    int LoadGroupFile(const std::string& fileName);
    void LoadSingleProject(const std::string& projectFile);
    bool CloseGroupFile();
    // False (after an error box) when the file cannot be written; the old file is then untouched.
    bool SaveGroupFile(const std::string& fileName);
    // UpdateGroupFile of the control interface: nothing in single-project mode.
    bool UpdateGroupFile();
    void SetCurProject(int index, bool enableCommunication);
    int AddToProjectList(const std::string& projectFile);
    void RemoveFromProjectList(const std::string& projectName);
    int SelectPrjFile(int preferred, bool showAlways, bool* communicationDisabled = nullptr);

    std::string GetProjectDir(int index) const;
    std::string GetProjectFile(int index) const;
    std::string GetProjectName(int index) const;
    int GetNameIx(const std::string& name) const;
    int GetProjectFileIx(const std::string& file) const;
    std::vector<std::string> GetProjectNames() const;
    std::vector<std::string> GetProjectNamesWithPaths(char separator) const;

    const std::string& GetGroupDir() const { return m_GroupDir; }
    const std::string& GetGroupFileName() const { return m_GroupFile; }
    int GetCurProjectIx() const { return m_nCurrent; }
    bool IsSingleProject() const { return m_bSingle; }
    const std::vector<std::string>& GetProjectList() const { return m_Projects; }

    // The entries of a group file's text; false without the header line.
    static bool ParseGroupFile(const std::string& text, KvGroupFileEntries& entries);
    // The same of a file on disk, nothing loaded; false when it cannot be read or has no header.
    static bool ReadGroupFileEntries(const std::string& fileName, KvGroupFileEntries& entries);
    // The lines of a group file: the header first, the current entry starred, CR LF after each.
    static std::string FormatGroupFile(const std::vector<std::string>& projects, int current);

private:
    void SetGroupFile(const std::string& fileName);
    void NotifyListChanged();
    void FireGroupFileChanged(const std::string& file, bool single);
    bool ClosePlc();

    std::string m_GroupFile;
    std::string m_GroupDir = "/";
    bool m_bSingle = false;
    std::vector<std::string> m_Projects;
    int m_nCurrent = -1;
};
