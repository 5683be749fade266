/*
 * Keeps the projects window's list as flat strings whose first character tells the kind of row, so
 * the tree of groups and projects exists only in the order of the rows. Scan rebuilds the list
 * with group rows alone; InsertCurrentGroupProjects then puts the open group's projects below its
 * row, and ToggleGroupProjects shows or hides those of one other group. The current and selected
 * rows are plain indexes into that list, so code that inserts or erases rows has to keep them in
 * step.
 */
#include "KvProjectsRows.h"

#include "KvProject.h"
#include "KvProjectGroup.h"

#include "kvutils/KvPaths.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <dirent.h>

namespace {

constexpr char kOpenPrefix = '\t';

// Strings that differ only in case count as equal here, so their order after std::sort is
// unspecified.
bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return platform::ToUpperAscii(x) < platform::ToUpperAscii(y);
    });
}

// A lone "/" is kept, so the root folder does not turn into an empty path.
std::string WithoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsProjectKind(KvProjectRowKind kind) {
    return kind == KvProjectRowKind::OpenProject || kind == KvProjectRowKind::OtherProject ||
           kind == KvProjectRowKind::MarkedProject;
}

} // namespace

KvProjectRowKind ProjectRowKind(const std::string& row) {
    if (row.empty())
        return KvProjectRowKind::None;
    switch (row[0]) {
    case kOpenPrefix: return KvProjectRowKind::OpenProject;
    case '*': return KvProjectRowKind::OtherProject;
    case '?': return KvProjectRowKind::MarkedProject;
    default: return KvProjectRowKind::Group;
    }
}

// A group row carries no prefix and comes back whole; cutting its first character would damage the
// path.
std::string ProjectRowPath(const std::string& row) {
    return IsProjectKind(ProjectRowKind(row)) ? row.substr(1) : row;
}

std::string ProjectRowText(const std::string& row) {
    const KvProjectRowKind kind = ProjectRowKind(row);
    if (kind == KvProjectRowKind::None)
        return {};
    const std::string name = SplitPath(ProjectRowPath(row)).name;
    return kind == KvProjectRowKind::Group ? name : row.substr(0, 1) + name;
}

std::string GroupFolderOf(const std::string& groupFile) {
    const PathParts parts = SplitPath(groupFile);
    return parts.dir + parts.name + "/";
}

// Goes up two levels: "/g/Line/Plc1/Plc1.x" gives the folder "/g/Line/Plc1", then "/g/Line", and
// the extension is added to that.
std::string GroupFileOfProject(const std::string& projectFile, const std::string& groupExt) {
    const std::string projectFolder = WithoutTrailingSlash(SplitPath(projectFile).dir);
    return WithoutTrailingSlash(SplitPath(projectFolder).dir) + groupExt;
}

// The index counts in the order of the file's entries, not in the sorted order of the rows.
int MarkedProjectOf(const std::string& groupFile) {
    KvGroupFileEntries entries;
    return KvProjectGroup::ReadGroupFileEntries(groupFile, entries) ? entries.Current : -1;
}

// A group file decides the folder whenever one is given. The manager's folder serves only while no
// folder is known, and with both arguments empty a known folder stays.
void KvProjectsRows::SetGroupsFolder(const std::string& groupFile, const std::string& managerGroupDir) {
    if (!groupFile.empty() && m_GroupsFolder.empty())
        m_GroupsFolder = WithoutTrailingSlash(SplitPath(groupFile).dir);
    if (groupFile.empty() && m_GroupsFolder.empty()) {
        const std::string dir = WithoutTrailingSlash(managerGroupDir);
        if (!dir.empty() && dir != "/")
            m_GroupsFolder = WithoutTrailingSlash(SplitPath(dir).dir);
    }
    if (!m_GroupsFolder.empty() && !groupFile.empty() &&
        WithoutTrailingSlash(SplitPath(groupFile).dir) != m_GroupsFolder)
        m_GroupsFolder = WithoutTrailingSlash(SplitPath(groupFile).dir);
}

// Drops project rows too and resets both indexes, so InsertCurrentGroupProjects has to follow for
// the open group's projects to show. A folder that cannot be opened leaves the list empty.
void KvProjectsRows::Scan(const std::string& fallbackFolder, const std::string& groupExt) {
    const std::string folder = m_GroupsFolder.empty() ? WithoutTrailingSlash(fallbackFolder) : m_GroupsFolder;
    m_Rows.clear();
    m_nCurrent = -1;
    m_nSelected = -1;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const PathParts parts = SplitPath(name);
            if (name.empty() || name[0] == '.' || !platform::EqualsNoCase(parts.ext, groupExt))
                continue;
            // The row is spelled with groupExt rather than the extension found on disk, which may
            // differ in case.
            m_Rows.push_back(folder + "/" + parts.name + groupExt);
        }
        ::closedir(dir);
    }
    std::sort(m_Rows.begin(), m_Rows.end(), LessNoCase);
}

void KvProjectsRows::InsertCurrentGroupProjects(const std::string& managerGroupDir, const std::string& groupExt,
                                                std::vector<std::string> namesWithPaths,
                                                const std::string& curProjectFile) {
    m_nCurrent = -1;
    // Removes the expanded other group's rows as well, so a refresh also collapses that group.
    m_Rows.erase(std::remove_if(m_Rows.begin(), m_Rows.end(),
                                [](const std::string& row) { return IsProjectKind(ProjectRowKind(row)); }),
                 m_Rows.end());
    const std::string dir = WithoutTrailingSlash(managerGroupDir);
    const int group = dir.empty() || dir == "/" ? -1 : IndexOf(dir + groupExt);
    if (group < 0) {
        m_nSelected = -1;
        return;
    }
    // Each line starts with the project's name, so this orders by name before path.
    std::sort(namesWithPaths.begin(), namesWithPaths.end(), LessNoCase);
    int at = group + 1;
    for (const std::string& line : namesWithPaths) {
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos)
            m_Rows.insert(m_Rows.begin() + at++, kOpenPrefix + line.substr(bar + 1));
    }
    if (!curProjectFile.empty())
        m_nCurrent = IndexOf(kOpenPrefix + curProjectFile);
    // Without a current project the open group's row.
    m_nSelected = m_nCurrent >= 0 ? m_nCurrent : group;
}

// Returns the row of the group that was expanded, or -1. That row lies above the erased ones, so
// its index still holds afterwards.
int KvProjectsRows::CollapseOtherGroup() {
    int expanded = -1;
    for (int i = 0; i < Count();) {
        const KvProjectRowKind kind = ProjectRowKind(m_Rows[static_cast<std::size_t>(i)]);
        if (kind != KvProjectRowKind::OtherProject && kind != KvProjectRowKind::MarkedProject) {
            ++i;
            continue;
        }
        if (expanded < 0)
            expanded = i - 1;
        // The next row moves into place i, so i is not advanced.
        m_Rows.erase(m_Rows.begin() + i);
        if (i < m_nCurrent)
            --m_nCurrent;
    }
    if (m_nSelected >= Count())
        m_nSelected = -1;
    return expanded;
}

KvProjectsRows::Toggle KvProjectsRows::ToggleGroupProjects(const std::string& groupFile,
                                                           const std::string& managerGroupDir) {
    // Must come before IndexOf, since erasing rows shifts the groups below them; only then can row
    // be compared with expanded.
    const int expanded = CollapseOtherGroup();
    const int row = groupFile.empty() ? -1 : IndexOf(groupFile);
    if (row < 0)
        return expanded >= 0 ? Toggle::Collapsed : Toggle::Nothing;
    m_nSelected = row;
    if (row == expanded)
        return Toggle::Collapsed;
    const std::string folder = GroupFolderOf(groupFile);
    // The open group's projects are already listed under its row.
    if (folder == managerGroupDir)
        return Toggle::Nothing;
    KvGroupFileEntries entries;
    if (!platform::FileExists(groupFile))
        return Toggle::Unreadable;
    KvProjectGroup::ReadGroupFileEntries(groupFile, entries);
    // Resolved to a path before the sort below, because Current refers to the file's order.
    const std::string marked =
        entries.Current >= 0 ? GetAbsolutePath(entries.Projects[static_cast<std::size_t>(entries.Current)], folder)
                             : std::string();
    std::vector<std::string> paths;
    for (const std::string& entry : entries.Projects)
        paths.push_back(GetAbsolutePath(entry, folder));
    std::sort(paths.begin(), paths.end(), LessNoCase);
    int at = row + 1;
    int markedRow = -1;
    for (const std::string& path : paths) {
        const bool isMarked = path == marked || paths.size() == 1;
        if (isMarked)
            markedRow = at;
        m_Rows.insert(m_Rows.begin() + at, (isMarked ? "?" : "*") + path);
        // With the current project at row 3 and two projects inserted at rows 1 and 2, it moves to
        // 4 and then 5.
        if (at <= m_nCurrent)
            ++m_nCurrent;
        ++at;
    }
    m_nSelected = markedRow >= 0 ? markedRow : row;
    return Toggle::Expanded;
}

// The prefix takes part in the comparison, so the same project file under "*" and under a tab are
// different rows.
int KvProjectsRows::IndexOf(const std::string& row) const {
    for (int i = 0; i < Count(); ++i)
        if (platform::EqualsNoCase(m_Rows[static_cast<std::size_t>(i)], row))
            return i;
    return -1;
}

// An open group without project rows yields false, as only the row below reveals that a group is
// open.
bool KvProjectsRows::IsOpenGroupRow(int row) const {
    return row >= 0 && row + 1 < Count() &&
           ProjectRowKind(m_Rows[static_cast<std::size_t>(row)]) == KvProjectRowKind::Group &&
           ProjectRowKind(m_Rows[static_cast<std::size_t>(row + 1)]) == KvProjectRowKind::OpenProject;
}

bool KvProjectsRows::IsCurrentProjectRow(int row) const {
    return row >= 0 && row == m_nCurrent && row < Count() &&
           ProjectRowKind(m_Rows[static_cast<std::size_t>(row)]) == KvProjectRowKind::OpenProject;
}

// A group row, or an index outside the list, gives just itself. For a project row the block
// includes its group row: with group, project, project, group, row 2 gives first 0 and last 3.
void KvProjectsRows::BlockOf(int row, int& first, int& last) const {
    first = row;
    last = row + 1;
    if (row < 0 || row >= Count() || ProjectRowKind(m_Rows[static_cast<std::size_t>(row)]) == KvProjectRowKind::Group)
        return;
    while (first > 0 && ProjectRowKind(m_Rows[static_cast<std::size_t>(first)]) != KvProjectRowKind::Group)
        --first;
    while (last < Count() && ProjectRowKind(m_Rows[static_cast<std::size_t>(last)]) != KvProjectRowKind::Group)
        ++last;
}
