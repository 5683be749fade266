// The rows of the projects window: the group files of one folder, the open group's projects below
// its row (TAB), and the projects of one other group that the user expanded ("*", "?" for the one
// its file marks or the only one). Other groups' files are read by the group model's reader.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

constexpr UINT WM_KV_SHOW_PROJECTS = 33788;
constexpr UINT WM_KV_CHOOSE_FROM_LIST = 33812;
constexpr UINT WM_KV_GROUPS_FOLDER = 33828;

enum class KvProjectRowKind { None, Group, OpenProject, OtherProject, MarkedProject };

KvProjectRowKind ProjectRowKind(const std::string& row);
// The row without its prefix: a group file or a project file.
std::string ProjectRowPath(const std::string& row);
// What a row shows: a group's or project's file name without folder and extension, behind the prefix.
std::string ProjectRowText(const std::string& row);
// The group folder of a group file: its path without extension, with a trailing "/".
std::string GroupFolderOf(const std::string& groupFile);
// The group file of a project: the folder above the project's folder plus the extension.
std::string GroupFileOfProject(const std::string& projectFile, const std::string& groupExt);
// The index of the project a group file marks (-1 when it marks none or cannot be read).
int MarkedProjectOf(const std::string& groupFile);

class KvProjectsRows {
public:
    enum class Toggle { Collapsed, Expanded, Unreadable, Nothing };

    const std::vector<std::string>& Rows() const { return m_Rows; }
    int Count() const { return static_cast<int>(m_Rows.size()); }
    int Current() const { return m_nCurrent; }
    int Selected() const { return m_nSelected; }
    void Select(int row) { m_nSelected = row >= 0 && row < Count() ? row : -1; }
    const std::string& GroupsFolder() const { return m_GroupsFolder; }

    // The groups folder from a group file (may be empty) and the manager's group folder.
    void SetGroupsFolder(const std::string& groupFile, const std::string& managerGroupDir);
    // The group files of the groups folder (or of fallbackFolder while there is none), sorted.
    void Scan(const std::string& fallbackFolder, const std::string& groupExt);
    // The open group's project rows from the manager's answers ("name|file" lines).
    void InsertCurrentGroupProjects(const std::string& managerGroupDir, const std::string& groupExt,
                                    std::vector<std::string> namesWithPaths, const std::string& curProjectFile);
    // Collapses the expanded group and expands the group row equal to groupFile unless it was the
    // one collapsed or is the open group.
    Toggle ToggleGroupProjects(const std::string& groupFile, const std::string& managerGroupDir);
    int IndexOf(const std::string& row) const;
    // How a row is drawn: the open group's row, the one its projects follow, is bold; the open group's
    // current project has its circle filled. False for any other row and outside the rows.
    bool IsOpenGroupRow(int row) const;
    bool IsCurrentProjectRow(int row) const;
    // The first row of the block a row belongs to and the row past it.
    void BlockOf(int row, int& first, int& last) const;

private:
    int CollapseOtherGroup();

    std::vector<std::string> m_Rows;
    int m_nCurrent = -1;
    int m_nSelected = -1;
    std::string m_GroupsFolder;
};
