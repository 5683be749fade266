/*
 * Keeps the list of projects in a group, reads and writes the group file, and tracks which project
 * is current. LoadGroupFile and LoadSingleProject both go through SetGroupFile, which empties the
 * state, before they fill the list. Opening and closing controllers, and choosing from a list, run
 * through callbacks that may be unset. SetCurProject moves to another project only after the old
 * one has agreed to close. Adding and removing save the group file at once, except in
 * single-project mode, where nothing is written.
 */
#include "KvProjectGroup.h"

#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "KvProject.h"
#include "KvTextLines.h"

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kCutFileMsg = 19709; // the file and the line it ends in

} // namespace

void KvProjectGroup::FireGroupFileChanged(const std::string& file, bool single) {
    if (OnGroupFileChanged)
        OnGroupFileChanged(file, single);
}

void KvProjectGroup::NotifyListChanged() { SendMessageToAllForms(0, WM_KV_PROJECT_LIST_CHANGED, 0, 0); }

bool KvProjectGroup::ClosePlc() {
    // Starts as true, so with no handler set, or one that leaves the flag alone, closing counts as
    // done.
    bool success = true;
    if (OnClosePlc)
        OnClosePlc(success);
    return success;
}

void KvProjectGroup::SetGroupFile(const std::string& fileName) {
    if (OnClearTree)
        OnClearTree();
    m_GroupFile = fileName;
    if (fileName.empty()) {
        m_GroupDir = "/";
    } else {
        PathParts parts = SplitPath(fileName);
        // The projects' base folder is named after the group file and lies beside it:
        // "/p/Line1.kpr" gives "/p/Line1/". Relative entries are resolved against it.
        m_GroupDir = parts.dir + parts.name + "/";
    }
    // Callers that want single mode, a list or a current project must set them after this call,
    // since all three are reset here.
    m_bSingle = false;
    m_nCurrent = -1;
    m_Projects.clear();
    NotifyListChanged();
    if (OnSetCaption)
        OnSetCaption("Korvel");
}

bool KvProjectGroup::ParseGroupFile(const std::string& text, KvGroupFileEntries& entries) {
    entries = {};
    std::vector<std::string> lines = SplitTextLines(text);
    auto header = std::find(lines.begin(), lines.end(), std::string(kHeader));
    if (header == lines.end())
        return false;
    // Lines before the header are ignored. Afterwards "a", an empty line and "*b" give the
    // projects a and b with Current 1, because the index counts accepted entries, not lines. If
    // several entries have a star, the last one wins.
    for (auto it = header + 1; it != lines.end(); ++it) {
        std::string entry = *it;
        if (entry.empty())
            continue;
        // The star is taken off before the quotes, the reverse of how FormatGroupFile puts them
        // on. A quoted name that itself begins with a star therefore does not count as current.
        bool starred = entry[0] == '*';
        if (starred)
            entry.erase(0, 1);
        if (!entry.empty() && entry[0] == '"')
            entry = entry.size() >= 2 ? entry.substr(1, entry.size() - 2) : std::string();
        if (entry.empty())
            continue;
        entries.Projects.push_back(entry);
        if (starred)
            entries.Current = static_cast<int>(entries.Projects.size()) - 1;
    }
    return true;
}

bool KvProjectGroup::ReadGroupFileEntries(const std::string& fileName, KvGroupFileEntries& entries) {
    std::string text;
    entries = {};
    return ReadTextFile(fileName, text) && ParseGroupFile(text, entries);
}

int KvProjectGroup::LoadGroupFile(const std::string& fileName) {
    // The old group goes before the new file is read, so after a failed load no group is set.
    SetGroupFile("");
    FireGroupFileChanged("", false);
    if (fileName.empty())
        return -1;
    std::string text;
    if (!ReadTextFile(fileName, text)) {
        ShowMessageBoxStr(Owner, GetMsgStr(10201) + fileName + GetMsgStr(10202), MB_ICONERROR);
        return -1;
    }
    KvGroupFileEntries entries;
    if (!ParseGroupFile(text, entries)) {
        ShowMessageBoxStr(Owner, GetMsgStr(10201) + fileName + GetMsgStr(10203), MB_ICONERROR);
        return -1;
    }
    // The format has no end mark; a last line without its line end is a file cut short (a full disk, a
    // killed writer). What was read is loaded and the user told before anything saves over it.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
        std::string warning = GetMsgStrWith(kCutFileMsg, fileName);
        // The "%s" still left in the text takes the number of lines in the file, which is the line
        // it ends in.
        if (const auto at = warning.find("%s"); at != std::string::npos)
            warning.replace(at, 2, std::to_string(SplitTextLines(text).size()));
        ShowMessageBoxStr(Owner, warning, MB_ICONWARNING);
    }
    SetGroupFile(fileName);
    FireGroupFileChanged(fileName, false);
    // Must follow SetGroupFile, which clears the list. The starred index is only returned:
    // m_nCurrent stays -1 until SetCurProject is called, and a save before that would write no
    // star.
    m_Projects = entries.Projects;
    const int current = entries.Current;
    NotifyListChanged();
    return current;
}

void KvProjectGroup::LoadSingleProject(const std::string& projectFile) {
    SetGroupFile(projectFile);
    // SetGroupFile has just cleared the flag, so it is set afterwards, and before anything that
    // might save: the group file name is now the project file.
    m_bSingle = true;
    FireGroupFileChanged(projectFile, true);
    m_Projects.push_back(projectFile);
    NotifyListChanged();
    SetCurProject(0, true);
}

bool KvProjectGroup::CloseGroupFile() {
    if (!ClosePlc())
        return false;
    if (m_GroupFile.empty())
        return true;
    // Saved before SetGroupFile clears the list and the current index, so the star still marks the
    // project that was open.
    if (!m_bSingle)
        SaveGroupFile(m_GroupFile);
    SetGroupFile("");
    FireGroupFileChanged("", false);
    if (OnUpdateTree)
        OnUpdateTree();
    return true;
}

std::string KvProjectGroup::FormatGroupFile(const std::vector<std::string>& projects, int current) {
    std::string text = std::string(kHeader) + "\r\n";
    for (std::size_t i = 0; i < projects.size(); ++i) {
        // With current at -1 no line gets a star.
        if (static_cast<int>(i) == current)
            text += '*';
        // A name the reader would take for a star or a quote is written quoted.
        const std::string& name = projects[i];
        const bool quote = !name.empty() && (name[0] == '*' || name[0] == '"');
        text += (quote ? "\"" + name + "\"" : name) + "\r\n";
    }
    return text;
}

bool KvProjectGroup::SaveGroupFile(const std::string& fileName) {
    // In single-project mode the "group file" is the project file itself: never overwrite it.
    if (m_bSingle || fileName.empty())
        return true;
    if (WriteFileAtomically(fileName, FormatGroupFile(m_Projects, m_nCurrent)))
        return true;
    ShowCannotCreateFileBox(Owner, fileName);
    return false;
}

bool KvProjectGroup::UpdateGroupFile() { return SaveGroupFile(m_GroupFile); }

void KvProjectGroup::SetCurProject(int index, bool enableCommunication) {
    // Choosing the current project again does nothing, so it is not closed and reopened. An index
    // past the end is ignored, while a negative one means no project.
    if (index >= static_cast<int>(m_Projects.size()) || index == m_nCurrent)
        return;
    // A refused close leaves the old project current, and OnLeavingHolder is not called.
    if (!ClosePlc())
        return;
    if (OnLeavingHolder)
        OnLeavingHolder();
    m_nCurrent = index < 0 ? -1 : index;
    if (m_nCurrent >= 0) {
        bool success = true;
        if (OnOpenPlc)
            OnOpenPlc(GetProjectFile(m_nCurrent), enableCommunication, success);
        // When opening fails no project is current; the one closed above is not opened again.
        if (!success)
            m_nCurrent = -1;
    }
    if (OnUpdateTree)
        OnUpdateTree();
}

int KvProjectGroup::AddToProjectList(const std::string& projectFile) {
    std::string rel = GetRelativePath(projectFile, m_GroupDir);
    // A project already in the list is not added twice; its existing index is returned. Stored
    // entries are converted first, so that both sides are compared in the same path form.
    for (std::size_t i = 0; i < m_Projects.size(); ++i)
        if (SameFileName(platform::ConvertStoredPath(m_Projects[i]), rel))
            return static_cast<int>(i);
    m_Projects.push_back(rel);
    NotifyListChanged();
    SaveGroupFile(m_GroupFile);
    return static_cast<int>(m_Projects.size()) - 1;
}

void KvProjectGroup::RemoveFromProjectList(const std::string& projectName) {
    int index = GetNameIx(projectName);
    if (index < 0)
        return;
    // The handler can veto the removal before anything has been closed or changed.
    if (FireCanRemoveControler && !FireCanRemoveControler(projectName))
        return;
    if (index == m_nCurrent) {
        // Closed before the entry goes: a refused close must not leave the index on another project.
        SetCurProject(-1, false);
        if (m_nCurrent == index)
            return;
    }
    m_Projects.erase(m_Projects.begin() + index);
    // The entries behind the removed one move up: with project 3 current, removing 1 makes it 2.
    // This comes before saving, so the star lands on the right line.
    if (index < m_nCurrent)
        --m_nCurrent;
    SaveGroupFile(m_GroupFile);
    NotifyListChanged();
    if (FireRemoveControler)
        FireRemoveControler(projectName);
}

int KvProjectGroup::SelectPrjFile(int preferred, bool showAlways, bool* communicationDisabled) {
    if (m_Projects.empty()) {
        ShowMessageBoxStr(Owner, GetMsgStr(10204) + m_GroupFile + GetMsgStr(10205), MB_ICONINFORMATION);
        return -1;
    }
    // With nothing preferred and nothing current, the first project in the list is preselected.
    if (preferred == -1 && m_nCurrent < 0)
        preferred = 0;
    // A single project is returned without asking, and the caller's communication flag stays
    // untouched.
    if (!showAlways && m_Projects.size() == 1)
        return 0;
    // Sorted by name without regard to case; a name that several projects share is shown with its
    // entry, so every project can be chosen.
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < m_Projects.size(); ++i) {
        std::string key = GetProjectName(static_cast<int>(i));
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Counted in upper case, so "Pump" and "PUMP" are one name and both are shown with their
        // entries.
        ++seen[key];
    }
    std::vector<int> order(m_Projects.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::vector<std::string> texts(m_Projects.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string name = GetProjectName(static_cast<int>(i));
        std::string key = name;
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        texts[i] = seen[key] > 1 ? name + " (" + m_Projects[i] + ")" : name;
    }
    // Only the indexes are sorted, so order leads from a list row back to the project. For Pump,
    // Belt and Mixer it becomes 1, 2, 0, and choosing row 2 gives project 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return strcasecmp(texts[a].c_str(), texts[b].c_str()) < 0;
    });
    std::vector<std::string> items;
    int preselect = -1;
    int wanted = preferred == -1 ? m_nCurrent : preferred;
    for (std::size_t k = 0; k < order.size(); ++k) {
        items.push_back(texts[order[k]]);
        if (order[k] == wanted)
            preselect = static_cast<int>(k);
    }
    std::string dir = m_GroupDir;
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::string caption = GetMsgStr(10206) + " " + dir;
    // The dialog works on a copy, so cancelling leaves the caller's flag as it was.
    bool flag = communicationDisabled ? *communicationDisabled : false;
    int chosen = OnChooseProject ? OnChooseProject(items, preselect, caption, communicationDisabled ? &flag : nullptr)
                                 : -1;
    if (chosen < 0 || chosen >= static_cast<int>(items.size()))
        return -1;
    if (communicationDisabled)
        *communicationDisabled = flag;
    return order[chosen];
}

std::string KvProjectGroup::GetProjectDir(int index) const {
    if (index < 0 || index >= static_cast<int>(m_Projects.size()))
        return {};
    std::string entry = platform::ConvertStoredPath(m_Projects[index]);
    std::string dir = SplitPath(entry).dir;
    // An absolute entry is not joined to the group folder. A relative one is: "Plc1/Plc1.kor" in
    // "/p/Line1/" gives "/p/Line1/Plc1/". A non-empty result gets a closing "/".
    if (!entry.empty() && entry[0] == '/')
        return dir.empty() ? "/" : dir;
    std::string abs = GetAbsolutePath(dir, m_GroupDir);
    if (!abs.empty() && abs.back() != '/')
        abs += '/';
    return abs;
}

std::string KvProjectGroup::GetProjectFile(int index) const {
    if (index < 0 || index >= static_cast<int>(m_Projects.size()))
        return {};
    return GetAbsolutePath(m_Projects[index], m_GroupDir);
}

std::string KvProjectGroup::GetProjectName(int index) const {
    if (index < 0 || index >= static_cast<int>(m_Projects.size()))
        return {};
    return SplitPath(platform::ConvertStoredPath(m_Projects[index])).name;
}

int KvProjectGroup::GetNameIx(const std::string& name) const {
    // When several projects share a name, the first in the list is found.
    for (std::size_t i = 0; i < m_Projects.size(); ++i)
        if (SameFileName(GetProjectName(static_cast<int>(i)), name))
            return static_cast<int>(i);
    return -1;
}

int KvProjectGroup::GetProjectFileIx(const std::string& file) const {
    std::string wanted = platform::ConvertStoredPath(file);
    // Compares full paths, so unlike GetNameIx it tells projects of the same name apart.
    for (std::size_t i = 0; i < m_Projects.size(); ++i)
        if (SameFileName(GetProjectFile(static_cast<int>(i)), wanted))
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> KvProjectGroup::GetProjectNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < m_Projects.size(); ++i)
        names.push_back(GetProjectName(static_cast<int>(i)));
    return names;
}

std::vector<std::string> KvProjectGroup::GetProjectNamesWithPaths(char separator) const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < m_Projects.size(); ++i)
        lines.push_back(GetProjectName(static_cast<int>(i)) + separator + GetProjectFile(static_cast<int>(i)));
    return lines;
}
