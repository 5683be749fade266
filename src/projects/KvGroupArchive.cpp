#include "KvGroupArchive.h"

#include "KvProjectGroup.h"
#include "KvProjectLifecycle.h"
#include "kvutils/KvFolders.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/Registry.h"
#include "platform/zip/KvZip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kArchiveDialogOptions =
    platform::ofHideReadOnly | platform::ofPathMustExist | platform::ofEnableSizing;

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The first line of the file, at most 259 characters; empty when it cannot be read.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    char c;
    while (line.size() < 259 && in.get(c) && c != '\r' && c != '\n')
        line += c;
    return line;
}

// 11500 with both paths.
std::string RenameFailedText(const std::string& from, const std::string& to)
{
    std::string text = GetMsgStr(11500);
    for (const std::string* path : {&from, &to})
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, *path);
    return text;
}

} // namespace

std::string ProposedGroupArchiveName(const std::string& groupDir, const std::string& projectsDir,
                                     std::chrono::year_month_day date, const std::string& zipExt)
{
    const std::string projects = WithoutTrailingSlashes(projectsDir);
    std::string relative;
    if (!projects.empty() && projects != "/" && groupDir.size() > projects.size() &&
        groupDir.compare(0, projects.size(), projects) == 0 && groupDir[projects.size()] == '/')
        relative = groupDir.substr(projects.size() + 1);
    else
        relative = groupDir.empty() || groupDir[0] != '/' ? groupDir : groupDir.substr(1);
    char day[32];
    std::snprintf(day, sizeof day, "%d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    std::string name = "_PG_" + relative + day;
    for (char& c : name)
        if (c == '/')
            c = '_';
        else if (c == '.')
            c = '-';
    return name + zipExt;
}

std::string ArchivedGroupFolderName(const std::string& pathMarkerText)
{
    std::string path = pathMarkerText;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    const auto separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos)
        return {};
    return name;
}

KvGroupArchive::KvGroupArchive(KvProjectGroup& group, IKvGroupArchiveHost& host)
    : Today([] {
          const std::time_t now = std::time(nullptr);
          std::tm local{};
          ::localtime_r(&now, &local);
          return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                             std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                             std::chrono::day(static_cast<unsigned>(local.tm_mday)));
      }),
      m_Group(group), m_Host(host)
{
}

std::string KvGroupArchive::ArchivesDir()
{
    // The installation records the archives folder; without it archives sit beside the projects.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        try {
            platform::Registry registry(root, KEY_READ);
            if (registry.OpenKeyReadOnly(KvProjectLifecycle::kRegistryKey) && registry.ValueExists("Archives"))
                if (std::string dir = registry.ReadString("Archives"); !dir.empty())
                    return dir;
        } catch (const platform::ERegistryException&) {
            // A value of another kind names no folder.
        }
    }
    return m_Host.UserProjectsDir();
}

void KvGroupArchive::ArchiveProjectGroup()
{
    // Without a group file there is no group folder (the group's folder is then "/").
    if (m_Group.GetGroupFileName().empty())
        return;
    const std::string groupDir = m_Group.GetGroupDir();
    const std::string proposed =
        ProposedGroupArchiveName(groupDir, GetUserProjectsDir(Owner()), Today(), m_Host.FileTypeExt(kZipFileType));
    const std::string zipFile =
        m_Host.ExecuteSaveDialog(kZipFileType, GetMsgStr(11503), ArchivesDir(), proposed,
                                 kArchiveDialogOptions | platform::ofOverwritePrompt);
    if (zipFile.empty() || !platform::DirectoryExists(groupDir))
        return;
    // An older archive of that name stays until the new one is complete.
    const std::string folder = WithoutTrailingSlashes(groupDir);
    const std::string pathMarker = folder + "/" + kPathMarker;
    const std::string groupMarker = folder + "/" + kGroupMarker;
    if (!WriteFileAtomically(pathMarker, folder)) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, pathMarker), MB_ICONERROR);
        return;
    }
    if (!CopyFileAtomically(m_Group.GetGroupFileName(), groupMarker)) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, groupMarker), MB_ICONERROR);
        std::remove(pathMarker.c_str());
        return;
    }
    m_Host.ZipFolder(zipFile, folder);
    std::remove(pathMarker.c_str());
    std::remove(groupMarker.c_str());
}

void KvGroupArchive::UnarchiveProjectGroup()
{
    const std::string zipFile =
        m_Host.ExecuteOpenDialog(kZipFileType, GetMsgStr(11504), ArchivesDir(), "", kArchiveDialogOptions);
    if (zipFile.empty())
        return;
    if (!platform::FileExists(zipFile)) {
        ShowMessageBoxStr(Owner(), "Error: file not found: " + zipFile, MB_ICONERROR);
        return;
    }
    std::string groupMarker = kGroupMarker, pathMarker = kPathMarker;
    if (!platform::KvZipContainsFile(zipFile, groupMarker)) {
        groupMarker = kOldGroupMarker, pathMarker = kOldPathMarker;
        if (!platform::KvZipContainsFile(zipFile, groupMarker)) {
            ShowMessageBoxId(Owner(), 11508, MB_ICONERROR);
            return;
        }
    }

    KvProjectFolderChoice choice;
    choice.CreateMode = true;
    choice.AllowNewRequest = false;
    choice.HomeDir = m_Host.UserProjectsDir();
    if (!m_Host.ExecuteProjectFolderDialog(choice) || choice.FileName.empty())
        return;
    const std::string newGroupFile = choice.FileName;
    std::string target = newGroupFile;
    if (const auto dot = target.find_last_of('.'); dot != std::string::npos && target.find('/', dot) == std::string::npos)
        target.erase(dot);
    target = WithoutTrailingSlashes(target);
    if (target == WithoutTrailingSlashes(m_Group.GetGroupDir())) {
        ShowMessageBoxId(Owner(), 11510, MB_ICONERROR);
        return;
    }

    // The whole archive is checked before an existing group is removed to make room for it.
    if (const platform::KvZipStatus check = platform::KvZipCheckEntries(zipFile); !check) {
        if (check.Fault == platform::KvZipFault::UnsafeEntry)
            ShowMessageBoxStr(Owner(), GetMsgStrWith(kUnsafeEntryMsg, check.Name), MB_ICONERROR);
        else
            ShowMessageBoxId(Owner(), 11508, MB_ICONERROR);
        return;
    }

    if (PathExists(newGroupFile) || PathExists(target)) {
        if (ShowMessageBoxStr(Owner(), GetMsgStrWith(11501, target), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        if ((PathExists(newGroupFile) && std::remove(newGroupFile.c_str()) != 0) ||
            (PathExists(target) && !RemoveDirectoryTree(target))) {
            ShowMessageBoxId(Owner(), 11509, MB_ICONERROR);
            return;
        }
    }
    if (::mkdir(target.c_str(), 0777) != 0) {
        ShowMessageBoxStr(Owner(), std::strerror(errno), MB_ICONERROR);
        return;
    }
    if (!m_Host.UnzipFile(zipFile, target))
        return;

    const std::string groupFile = target + m_Host.FileTypeExt(kGroupFileType);
    if (std::rename((target + "/" + groupMarker).c_str(), groupFile.c_str()) != 0) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, groupFile), MB_ICONERROR);
        return;
    }
    const std::string pathMarkerFile = target + "/" + pathMarker;
    const std::string archivedPath = ReadFirstLine(pathMarkerFile);
    std::remove(pathMarkerFile.c_str());
    // The options file keeps the archived folder's name; it takes the new one. Only a plain name is
    // taken from the marker, so the rename stays inside the new folder.
    const std::string archivedName = ArchivedGroupFolderName(archivedPath);
    const std::string optionsExt = m_Host.FileTypeExt(kGroupOptionsFileType);
    const std::string targetName = target.substr(target.find_last_of('/') + 1);
    if (!archivedName.empty() && archivedName != targetName) {
        const std::string from = target + "/" + archivedName + optionsExt;
        const std::string to = target + "/" + targetName + optionsExt;
        struct stat st;
        if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::rename(from.c_str(), to.c_str()) != 0)
            ShowMessageBoxStr(Owner(), RenameFailedText(from, to), MB_ICONERROR);
    }
    m_Host.OpenRestoredGroup(groupFile);
}
