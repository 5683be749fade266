/*
 * Keeps the open project: its file, its main file and its ordered source list. SetPrjFile comes
 * first, because relative and absolute paths, the main file and reading the list all build on the
 * project's folder. A project whose last source has the extension ".qcf" counts as an IEC project;
 * Insert keeps that entry last, and Remove gives it up only while the security lock is open.
 */
#include "KvProject.h"

#include "platform/win/Files.h"
#include "KvLibraries.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvPaths.h"
#include "kvutils/SectionFileTokenizer.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>

bool SameFileName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool IsReadableFile(const std::string& path) {
    if (path.empty() || !platform::FileExists(path))
        return false;
    // Existence alone does not prove the right to read, so the file is opened once as a test.
    int fd = platform::OpenFile(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    ::close(fd);
    return true;
}

KvProject& GetCurrentProject() {
    static KvProject project(64, 64);
    return project;
}

KvProject::KvProject(int initialSize, int growBy)
    : m_nInitialSize(initialSize), m_nGrowBy(growBy), m_Files(initialSize, growBy) {}

void KvProject::EmptyList() {
    m_Files.RemoveAll();
    m_Files.SetSize(m_nInitialSize, m_nGrowBy);
}

// Path and main file are reset before anything is looked up, so nothing of the previous project
// survives. The source list is left alone; Clear empties it separately.
bool KvProject::SetPrjFile(const char* path, bool changeFolder) {
    m_bSecurityLock = true;
    m_PrjFile.clear();
    m_bHasPrjFile = false;
    m_MainFile.clear();
    if (path == nullptr || *path == '\0') {
        m_bIECProject = false;
        return true;
    }
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    // A relative path is completed from the current folder, so a later change of folder does not
    // alter which file is meant.
    m_PrjFile = GetAbsolutePath(path, cwd + "/");
    m_bHasPrjFile = true;

    // The main file as found on disk, so its name compares equal to what the editors hold.
    std::string main = ExtensionToFile(".kak");
    if (!IsReadableFile(main)) {
        // The ".380" file counts only when no readable ".kak" exists. With neither, the main file
        // stays empty and Read takes the first listed file instead.
        main = ExtensionToFile(".380");
        if (!IsReadableFile(main))
            main.clear();
        m_bIECProject = CheckIECProject();
    }
    if (!main.empty()) {
        std::string onDisk = platform::ResolveExistingPath(main);
        // When the lookup on disk yields nothing, the name built from the project file is used.
        m_MainFile = onDisk.empty() ? main : onDisk;
    }
    if (!changeFolder)
        return true;
    std::filesystem::current_path(GetDirectory(), ec);
    return !ec;
}

void KvProject::Clear(bool alsoLibraries) {
    SetPrjFile(nullptr, false);
    EmptyList();
    if (alsoLibraries)
        GetCurrentLibraries().Clear();
}

const char* KvProject::FileAt(int index) const {
    if (!m_bHasPrjFile || index < 0 || index >= m_Files.GetCount())
        return nullptr;
    return m_Files.GetData()[index].FName;
}

std::string KvProject::GetDirectory() const {
    std::string dir = SplitPath(m_PrjFile).dir;
    // "/p/x/" becomes "/p/x", but the root "/" is kept, as removing its slash would leave an empty
    // path.
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool KvProject::TestDupFunc(const KvPrjObject& entry, const char* text) {
    return text != nullptr && strcasecmp(entry.FName, text) == 0;
}

// The path is made relative to the project folder before comparing, so a file can be asked for by
// its absolute path as well.
int KvProject::IndexOfFile(const char* path) const {
    std::string rel = SetRelPath(path);
    return m_Files.FindIf([&](const KvPrjObject& e) { return TestDupFunc(e, rel.c_str()); });
}

bool KvProject::FileIsMainFile(const std::string& path) const { return SameFileName(path, m_MainFile); }

std::string KvProject::ExtensionToFile(const std::string& extension) const {
    if (!m_bHasPrjFile)
        return "tARN" + extension;
    PathParts parts = SplitPath(m_PrjFile);
    return parts.dir + parts.name + extension;
}

std::string KvProject::SetRelPath(const char* path) const {
    std::string text = path != nullptr ? path : "";
    if (!m_bHasPrjFile)
        return text;
    return GetRelativePath(text, GetDirectory() + "/");
}

std::string KvProject::SetAbsPath(const char* path) const {
    std::string text = path != nullptr ? path : "";
    if (!m_bHasPrjFile)
        return text;
    return GetAbsolutePath(text, GetDirectory() + "/");
}

bool KvProject::CheckIECProject() const {
    if (!m_bHasPrjFile || m_Files.GetCount() == 0)
        return false;
    // Only the last entry decides; a ".qcf" file further up has no effect.
    std::string ext = SplitPath(m_Files.GetData()[m_Files.GetCount() - 1].FName).ext;
    return SameFileName(ext, ".qcf");
}

int KvProject::Insert(const KvPrjObject& entry) { return Insert(m_Files.GetCount(), entry); }

// The returned index can differ from the one asked for. With three files and the ".qcf" at 2,
// inserting at 3 puts the new file at 2 and moves the ".qcf" to 3.
int KvProject::Insert(int index, const KvPrjObject& entry) {
    m_bSecurityLock = true;
    // Only the name and the two flags are taken over; the declaration range starts afresh at -1
    // and 0.
    KvPrjObject e(SetRelPath(entry.FName).c_str(), entry.IsIncludeToLib(), entry.IsMachineGenerated());
    const int count = m_Files.GetCount();
    if (m_bIECProject && count > 0) {
        // The configuration file stays last.
        if (index >= count)
            index = count - 1;
        m_Files.InsertAt(index, e);
        return index;
    }
    m_Files.InsertAt(index, e);
    // An ordinary project turns into an IEC project here when a ".qcf" file is added at its end.
    m_bIECProject = CheckIECProject();
    return index;
}

// The configuration file of an IEC project goes only after UnlockSecurityLock; while locked the
// call returns without removing it. A successful removal locks again, so one unlock serves one
// removal. Other files ignore the lock.
void KvProject::Remove(int index) {
    if (m_bIECProject && index == m_Files.GetCount() - 1) {
        if (m_bSecurityLock)
            return;
        m_bIECProject = false;
        m_bSecurityLock = true;
    }
    m_Files.RemoveAt(index);
}

void KvProject::Write(KvOFStream& out) const {
    out.BeginSection("files");
    for (int i = 0; i < m_Files.GetCount(); ++i)
        m_Files.GetData()[i].WriteObj(out);
    out.EndSection();
}

// Replaces the list with the section's entries and stops at the first empty name. SetPrjFile must
// have run before, since stored names are resolved against the project folder.
bool KvProject::Read(SectionFileTokenizer& in) {
    EmptyList();
    m_bIECProject = false;
    if (in.OpenSection("files")) {
        KvPrjObject entry;
        while (entry.ReadObj(in) && entry.FName[0] != '\0') {
            // The stored path's drive is its first element; on Linux there is one root, so
            // ConvertStoredPath drops the drive letter and an old project on another drive still
            // finds its files under the same folders.
            std::string name = SetAbsPath(platform::ConvertStoredPath(entry.FName).c_str());
            // Without a known main file the first entry takes that role. An entry naming the main
            // file is skipped, so it does not appear among the sources.
            if (m_MainFile.empty()) {
                m_MainFile = name;
            } else if (!FileIsMainFile(name)) {
                KvPrjObject read(name.c_str(), entry.IsIncludeToLib(), entry.IsMachineGenerated());
                m_Files.Add(read);
            }
        }
    }
    // The result is taken before the fail state is cleared, so the caller learns of an error and
    // can still go on reading other sections.
    bool good = !in.Failed();
    in.ClearFail();
    return good;
}
