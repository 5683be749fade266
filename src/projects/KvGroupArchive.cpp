/*
 * Packs the current project group's folder into a zip and restores such a zip under a name the
 * user chooses. Archiving puts two marker files into the folder, one holding its path and one a
 * copy of the group file, has the host zip it, and removes them again. Restoring recognises an
 * archive by its group marker, unpacks it into a hidden folder beside the target and swaps that
 * into place by renames that can be undone. Dialogs, zipping, unzipping and the final opening go
 * through the host.
 */
#include "KvGroupArchive.h"

#include "KvProjectGroup.h"
#include "KvProjectLifecycle.h"
#include "kvutils/KvFolders.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvUserFolders.h"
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
#include <utility>
#include <vector>

namespace {

constexpr unsigned kArchiveDialogOptions =
    platform::ofHideReadOnly | platform::ofPathMustExist | platform::ofEnableSizing;

// The size test keeps a lone "/" from shrinking to nothing: "/p/Line//" gives "/p/Line", while "/"
// stays as it is.
std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool PathExists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as existing and is
    // moved aside like a real file.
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

// A new folder beside the path, named after it and hidden: "<folder>/.<name>.<what>XXXXXX".
std::string MakeSiblingFolder(const std::string& path, const char* what)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/p/Line" with "old" gives "/p/.Line.oldXXXXXX"; mkdtemp overwrites the six X in this buffer
    // with the name it created. On failure the result is empty and errno is left for the caller's
    // message.
    std::string pattern = (folder == "/" ? "" : folder) + "/." + name + "." + what + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace

std::string RestoreFaultText(const platform::KvZipStatus& status)
{
    using platform::KvZipFault;
    switch (status.Fault) {
    case KvZipFault::None: return {};
    case KvZipFault::UnsafeEntry: return GetMsgStrWith(KvGroupArchive::kUnsafeEntryMsg, status.Name);
    case KvZipFault::DuplicateEntry: return GetMsgStrWith(KvGroupArchive::kDuplicateEntryMsg, status.Name);
    case KvZipFault::Damaged: return GetMsgStrWith(KvGroupArchive::kDamagedEntryMsg, status.Name);
    // The remaining faults share the text for an entry that could not be written, followed by the
    // detail when there is one.
    default: break;
    }
    std::string text = GetMsgStrWith(KvGroupArchive::kUnwritableEntryMsg, status.Name);
    return status.Detail.empty() ? text : text + "\n" + status.Detail;
}

// With projects in "/u/prj", group folder "/u/prj/plant/Line", 5 March 2024 and ".zip", the result
// is "_PG_plant_Line2024-03-05.zip". The extension is added after the replacements, so its point
// survives.
std::string ProposedGroupArchiveName(const std::string& groupDir, const std::string& projectsDir,
                                     std::chrono::year_month_day date, const std::string& zipExt)
{
    const std::string projects = WithoutTrailingSlashes(projectsDir);
    std::string relative;
    // The character after the prefix must be "/", otherwise "/u/prj2/A" would count as lying
    // inside "/u/prj". A folder outside keeps its whole path without the leading slash, so
    // "/data/A" contributes "data_A".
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

// Both kinds of separator are accepted: "C:\Work\Line\" gives "Line". A bare drive such as "C:" or
// a name like ".." gives an empty result, on which the restore leaves the options file's name
// alone.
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
          // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become March 2024.
          return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                             std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                             std::chrono::day(static_cast<unsigned>(local.tm_mday)));
      }),
      m_Group(group), m_Host(host)
{
}

std::string KvGroupArchive::ArchivesDir()
{
    return GetUserArchivesDir();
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
    // The restore takes this copy out of the unpacked folder and makes it the new group file. If
    // the copy fails, the path marker already written has to go again.
    if (!CopyFileAtomically(m_Group.GetGroupFileName(), groupMarker)) {
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, groupMarker), MB_ICONERROR);
        std::remove(pathMarker.c_str());
        return;
    }
    m_Host.ZipFolder(zipFile, folder);
    // The markers belong to the archive, not to the live folder, so they are removed after the zip
    // whatever its outcome.
    std::remove(pathMarker.c_str());
    std::remove(groupMarker.c_str());
}

// Until the restore folder is made, this method has changed nothing on disk, so the early returns
// need no clean-up. From then on a failure that ends the restore goes through abandon, and once
// the swap has begun through undo, which includes abandon.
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
    // An archive naming one file twice cannot be read for its markers either: it is refused for that.
    if (const platform::KvZipStatus twice = platform::KvZipCheckEntries(zipFile);
        twice.Fault == platform::KvZipFault::DuplicateEntry) {
        ShowMessageBoxStr(Owner(), RestoreFaultText(twice), MB_ICONERROR);
        return;
    }
    std::string groupMarker = kGroupMarker, pathMarker = kPathMarker;
    // The two marker names switch together: an archive without the current group marker is tried
    // with the older pair, and refused when that is missing too.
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
    // Only a point in the last path component starts an extension: "/p/Line.group" becomes
    // "/p/Line", but "/p/v1.2/Line" stays whole because a slash follows its point.
    if (const auto dot = target.find_last_of('.'); dot != std::string::npos && target.find('/', dot) == std::string::npos)
        target.erase(dot);
    target = WithoutTrailingSlashes(target);
    // The group held by this object may not be replaced by a restore; both sides lose trailing
    // slashes so that "/p/Line/" and "/p/Line" compare equal.
    if (target == WithoutTrailingSlashes(m_Group.GetGroupDir())) {
        ShowMessageBoxId(Owner(), 11510, MB_ICONERROR);
        return;
    }

    // The whole archive is checked before anything is written.
    if (const platform::KvZipStatus check = platform::KvZipCheckEntries(zipFile); !check) {
        if (check.Fault == platform::KvZipFault::UnsafeEntry || check.Fault == platform::KvZipFault::DuplicateEntry)
            ShowMessageBoxStr(Owner(), RestoreFaultText(check), MB_ICONERROR);
        else
            ShowMessageBoxId(Owner(), 11508, MB_ICONERROR);
        return;
    }

    const bool replacing = PathExists(newGroupFile) || PathExists(target);
    if (replacing && ShowMessageBoxStr(Owner(), GetMsgStrWith(11501, target), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    // The archive goes into a new folder beside the target; the user's group is touched only once every
    // entry is out and checked, and is exactly as it was after any failure.
    const std::string restored = MakeSiblingFolder(target, "restore");
    if (restored.empty()) {
        ShowMessageBoxStr(Owner(), std::strerror(errno), MB_ICONERROR);
        return;
    }
    auto abandon = [&restored] { RemoveDirectoryTree(restored); };
    if (!m_Host.UnzipFile(zipFile, restored)) {
        abandon();
        return;
    }
    const std::string restoredMarker = restored + "/" + groupMarker;
    struct stat markerStat;
    // The marker becomes the group file, so it must be a regular file; a link or folder of that
    // name is refused.
    if (::lstat(restoredMarker.c_str(), &markerStat) != 0 || !S_ISREG(markerStat.st_mode)) {
        abandon();
        ShowMessageBoxId(Owner(), 11508, MB_ICONERROR);
        return;
    }
    const std::string pathMarkerFile = restored + "/" + pathMarker;
    const std::string archivedPath = ReadFirstLine(pathMarkerFile);
    std::remove(pathMarkerFile.c_str());
    // The options file keeps the archived folder's name; it takes the new one. Only a plain name is
    // taken from the marker, so the rename stays inside the new folder.
    const std::string archivedName = ArchivedGroupFolderName(archivedPath);
    const std::string optionsExt = m_Host.FileTypeExt(kGroupOptionsFileType);
    const std::string targetName = target.substr(target.find_last_of('/') + 1);
    if (!archivedName.empty() && archivedName != targetName) {
        const std::string from = restored + "/" + archivedName + optionsExt;
        const std::string to = restored + "/" + targetName + optionsExt;
        struct stat st;
        // An archive of "Line" restored as "Press" gets its options file renamed to match. A
        // missing file is passed over silently, and a failed rename is reported without ending the
        // restore. The message names the target paths because the folder's present name is
        // temporary.
        if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::rename(from.c_str(), to.c_str()) != 0)
            ShowMessageBoxStr(Owner(), RenameFailedText(target + "/" + archivedName + optionsExt,
                                                        target + "/" + targetName + optionsExt),
                              MB_ICONERROR);
    }

    // The old group moves aside as a whole, the new one takes its place, and only then is the old removed.
    const std::string groupFile = target + m_Host.FileTypeExt(kGroupFileType);
    std::string aside;
    std::vector<std::pair<std::string, std::string>> moved; // (from, to), undone in reverse on failure
    // Reverse order matters: the new folder must leave the target's name before the old one can
    // return to it, and must be back under its temporary name for abandon to delete it. rmdir
    // removes only an empty folder, so anything that could not be moved back stays in the aside
    // folder.
    auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            std::rename(it->second.c_str(), it->first.c_str());
        if (!aside.empty())
            ::rmdir(aside.c_str());
        abandon();
    };
    auto move = [&](const std::string& from, const std::string& to) {
        if (std::rename(from.c_str(), to.c_str()) != 0)
            return false;
        moved.emplace_back(from, to);
        return true;
    };
    if (replacing) {
        aside = MakeSiblingFolder(target, "old");
        const std::string oldName = target.substr(target.find_last_of('/') + 1);
        const char* failed = nullptr;
        // The chain stops at the first step that fails, and failed then points to the path the
        // message names. Folder and group file are tested separately because either may exist
        // without the other.
        if (aside.empty())
            failed = target.c_str();
        else if (PathExists(target) && !move(target, aside + "/" + oldName))
            failed = target.c_str();
        else if (PathExists(newGroupFile) && !move(newGroupFile, aside + "/" + oldName + ".group"))
            failed = newGroupFile.c_str();
        if (failed) {
            // errno is saved first because the calls inside undo may overwrite it.
            const int error = errno;
            undo();
            ShowMessageBoxStr(Owner(), GetMsgStrWith(kCannotMoveAsideMsg, failed) + "\n" + std::strerror(error),
                              MB_ICONERROR);
            return;
        }
    }
    // The second move works on a path inside the target, so it can run only after the folder has
    // taken its place. Moving the marker out rather than copying it leaves none behind in the
    // restored group.
    if (!move(restored, target) || !move(target + "/" + groupMarker, groupFile)) {
        const int error = errno;
        undo();
        ShowMessageBoxStr(Owner(), GetMsgStrWith(2921, groupFile) + "\n" + std::strerror(error), MB_ICONERROR);
        return;
    }
    // The new group is already in place here, so a failed removal only tells the user where the
    // old copy remains, and the restored group is opened all the same.
    if (!aside.empty() && !RemoveDirectoryTree(aside))
        ShowMessageBoxStr(Owner(), GetMsgStr(11509) + "\n" + aside, MB_ICONERROR);
    m_Host.OpenRestoredGroup(groupFile);
}
