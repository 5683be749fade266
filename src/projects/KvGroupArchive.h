// Archiving the open project group into one zip file and restoring such a file as a new group: the
// proposed archive name, the two marker files that travel at the archive's root (the group folder's
// path and a copy of the group file), and the steps around packing and unpacking. The packing and
// unpacking themselves run in the progress window the host shows.
#pragma once

#include "IKvProjectLifecycleHost.h"
#include "platform/zip/KvZip.h"

#include <chrono>
#include <functional>
#include <string>

class KvProjectGroup;

// What archiving and restoring need of the main window and its dialogs.
class IKvGroupArchiveHost {
public:
    virtual ~IKvGroupArchiveHost() = default;
    virtual HWND MainWindow() = 0;
    virtual std::string FileTypeExt(int type) = 0;
    // The user's projects folder, without a trailing "/": the home of the project-folder dialog.
    virtual std::string UserProjectsDir() = 0;
    virtual bool ExecuteProjectFolderDialog(KvProjectFolderChoice& choice) = 0;
    // Dialogs of one file type: the chosen file, empty when cancelled.
    virtual std::string ExecuteOpenDialog(int fileType, const std::string& title, const std::string& initialDir,
                                          const std::string& fileName, unsigned options) = 0;
    virtual std::string ExecuteSaveDialog(int fileType, const std::string& title, const std::string& initialDir,
                                          const std::string& fileName, unsigned options) = 0;
    // The progress window packing the folder into the file, or unpacking the file into the folder;
    // true when it ended with OK (it reports its own failures).
    virtual bool ZipFolder(const std::string& zipFile, const std::string& folder) = 0;
    virtual bool UnzipFile(const std::string& zipFile, const std::string& folder) = 0;
    // Opens the restored group file, which makes it the open group.
    virtual void OpenRestoredGroup(const std::string& groupFile) = 0;
};

// "_PG_", the group folder relative to the projects folder when it lies in it (else without its
// leading "/"), the date as year-month-day, every "/" made "_" and every "." made "-", then the
// extension. An empty projects folder counts as one the group does not lie in.
std::string ProposedGroupArchiveName(const std::string& groupDir, const std::string& projectsDir,
                                     std::chrono::year_month_day date, const std::string& zipExt);

// The folder name a path marker names: its last component, empty unless a plain name.
std::string ArchivedGroupFolderName(const std::string& pathMarkerText);

// What the user is told when a restore's check or extraction fails: the entry named, and that nothing
// was restored.
std::string RestoreFaultText(const platform::KvZipStatus& status);

class KvGroupArchive {
public:
    static constexpr const char* kPathMarker = "OriginalPathName._m_";
    static constexpr const char* kGroupMarker = "OriginalGroupFile._m_";
    static constexpr const char* kOldPathMarker = "OriginalPathName.$$$";
    static constexpr const char* kOldGroupMarker = "OriginalGroupFile.$$$";
    static constexpr int kZipFileType = 29, kGroupFileType = 20, kGroupOptionsFileType = 11;
    // The texts shown when an archive entry is refused.
    static constexpr int kUnsafeEntryMsg = 19605;
    static constexpr int kDuplicateEntryMsg = 19700, kDamagedEntryMsg = 19701, kUnwritableEntryMsg = 19702,
                         kCannotMoveAsideMsg = 19703;

    KvGroupArchive(KvProjectGroup& group, IKvGroupArchiveHost& host);

    // File, Archive current project group; File, Restore archived project group.
    void ArchiveProjectGroup();
    void UnarchiveProjectGroup();

    // Today's date; tests set another.
    std::function<std::chrono::year_month_day()> Today;

private:
    HWND Owner() { return m_Host.MainWindow(); }
    std::string ArchivesDir();

    KvProjectGroup& m_Group;
    IKvGroupArchiveHost& m_Host;
};
