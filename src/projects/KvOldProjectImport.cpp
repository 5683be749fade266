#include "KvOldProjectImport.h"

#include "IKvProjectLifecycleHost.h"
#include "KvMainFileDirectives.h"
#include "KvOldMainFileConversion.h"
#include "KvPlcProjectFiles.h"
#include "KvProject.h"
#include "KvProjectCopy.h"
#include "KvProjectGroup.h"
#include "KvProjectLifecycle.h"
#include "KvTextLines.h"
#include "PlcProjectFile.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvCutSectionFile.h"
#include "kvutils/KvFolders.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "kvutils/MemoryTextStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "plccomm/TPlcClass.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

constexpr int kGroupFileType = 20, kProjectFileType = 21;
constexpr int kSourceOutsideMsg = 19705;

std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// The path lies in the folder, without regard to case (old projects come from a case-blind file
// system); the rest of the path, empty when it does not.
std::string PathBelow(const std::string& path, const std::string& folder) {
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (folder.empty() || path.size() <= prefix.size() ||
        strncasecmp(path.c_str(), prefix.c_str(), prefix.size()) != 0)
        return {};
    return path.substr(prefix.size());
}

// The name as found on disk in the folder (the case fallback), else as given.
std::string AsFound(const std::string& folder, const std::string& relative) {
    const std::string found = platform::ResolveExistingPath(folder + "/" + relative);
    const std::string below = PathBelow(found, folder);
    return below.empty() ? relative : below;
}

} // namespace

KvOldProjectImport::KvOldProjectImport(KvProjectLifecycle& lifecycle, KvProjectGroup& group,
                                       IKvProjectLifecycleHost& host)
    : m_Lifecycle(lifecycle), m_Group(group), m_Host(host) {}

void KvOldProjectImport::ImportOldProject(const std::string& oldFile, std::string& out) {
    out.clear();
    try {
        Import(oldFile, out);
    } catch (const EOleSysError& error) {
        // A failed call of the application object ends the import where it stands.
        out.clear();
        ShowMessageBoxStr(m_Host.MainWindow(), error.Message(), MB_ICONERROR);
    }
}

std::string KvOldProjectImport::FreeProjectFolder(const std::string& groupFile, const std::string& name) {
    const PathParts parts = SplitPath(groupFile);
    const std::string base = parts.dir + parts.name + "/" + name;
    std::string folder = base;
    for (int n = 1; platform::DirectoryExists(folder); ++n)
        folder = base + std::to_string(n);
    return folder;
}

std::string KvOldProjectImport::StoredFolder(const KvProject& old) const {
    const std::string& main = old.GetMainFile();
    if (PathBelow(main, m_OldDir).empty())
        return WithoutTrailingSlash(SplitPath(main).dir);
    // The main file was found beside the project file; the stored one is then the first entry of
    // its name elsewhere.
    const PathParts mainParts = SplitPath(main);
    for (int i = 0; i < old.GetCount(); ++i) {
        const PathParts parts = SplitPath(old.FileAt(i));
        if (PathBelow(old.FileAt(i), m_OldDir).empty() &&
            SameFileName(parts.name + parts.ext, mainParts.name + mainParts.ext))
            return WithoutTrailingSlash(parts.dir);
    }
    return {};
}

std::string KvOldProjectImport::RelativeToOldFolder(const std::string& stored) const {
    // Old projects store absolute paths of the machine they were made on. One outside the folder the
    // project is in now is taken relative to where its main file was, else by its name alone: old
    // projects keep their files in one folder, and nothing outside the copy is taken in. A ".." is
    // resolved first; a path that climbs out of both folders that way names a file elsewhere and is
    // refused.
    const std::filesystem::path given(stored);
    const bool climbs = std::any_of(given.begin(), given.end(), [](const auto& part) { return part == ".."; });
    const std::string path = climbs ? given.lexically_normal().string() : stored;
    std::string relative = PathBelow(path, m_OldDir);
    if (relative.empty())
        relative = PathBelow(path, m_StoredDir);
    if (climbs && relative.empty())
        return {};
    if (relative.empty()) {
        const PathParts parts = SplitPath(path);
        relative = parts.name + parts.ext;
    }
    return AsFound(m_OldDir, relative);
}

bool KvOldProjectImport::DropDefaultSource(const std::string& source,
                                           const std::vector<std::string>& imported) {
    // An old source of that very name replaced it in the copy and is the user's.
    if (std::find(imported.begin(), imported.end(), source) != imported.end())
        return false;
    std::vector<std::string> files;
    CheckOleResult(m_Host.GetProjectFileList(files));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (SameFileName(files[i], source)) {
            // The file goes only once the project no longer lists it.
            if (m_Host.RemoveProjectFile(static_cast<int>(i)) != S_OK)
                return false;
            std::remove(source.c_str());
            return true;
        }
    return false;
}

void KvOldProjectImport::Import(const std::string& oldFile, std::string& out) {
    const HWND owner = m_Host.MainWindow();
    SectionFileTokenizer in;
    if (!in.Open(oldFile.c_str())) {
        ShowMessageBoxStr(owner, GetMsgStrWith(10036, oldFile), MB_ICONERROR);
        return;
    }
    if (in.CheckHeader("project")) {
        out = oldFile;
        return;
    }
    in.ClearFail();
    if (!in.OpenSection("application")) {
        ShowMessageBoxId(owner, 10037, MB_ICONERROR);
        return;
    }
    // A file cut short imports what it holds; the user hears where it ends before saying yes.
    KvCutSectionFile cut;
    if (const MemoryTextStream* image = in.GetImage();
        image && SectionFileIsCut(image->GetText(), static_cast<std::size_t>(image->GetLength()), cut))
        ShowMessageBoxStr(owner, CutSectionFileText(oldFile, cut), MB_ICONWARNING);
    if (ShowMessageBoxStr(owner, GetMsgStrWith(10038, oldFile), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!m_Group.CloseGroupFile()) {
        ShowMessageBoxId(owner, 10039, MB_ICONERROR);
        return;
    }

    std::string oldPath = platform::ResolveExistingPath(oldFile);
    if (oldPath.empty())
        oldPath = oldFile;
    std::error_code error;
    oldPath = std::filesystem::absolute(oldPath, error).lexically_normal().string();
    const PathParts oldParts = SplitPath(oldPath);
    m_OldDir = WithoutTrailingSlash(oldParts.dir);

    const std::string projectsDir = m_Host.UserProjectsDir();
    std::string groupFile = m_Host.ExecuteOpenDialog(
        kGroupFileType, GetMsgStr(10040), projectsDir, projectsDir + "/" + oldParts.name,
        platform::ofHideReadOnly | platform::ofPathMustExist | platform::ofEnableSizing);
    if (groupFile.empty())
        return;
    if (SplitPath(groupFile).ext.empty())
        groupFile += m_Host.FileTypeExt(kGroupFileType);

    const std::string newDir = FreeProjectFolder(groupFile, oldParts.name);
    // A group inside the old folder would take the copy into what is being copied.
    if (FolderIsOrHolds(m_OldDir, newDir)) {
        ShowMessageBoxId(owner, 10041, MB_ICONERROR);
        return;
    }
    if (platform::FileExists(groupFile)) {
        m_Group.LoadGroupFile(groupFile);
        // A file the group could not read (its box told why) takes no project.
        if (!SameFileName(m_Group.GetGroupFileName(), groupFile))
            return;
    } else {
        if (!m_Lifecycle.CreateProjectGroup(groupFile))
            return;
        m_Host.ShowProjectManager();
    }
    groupFile = m_Group.GetGroupFileName();

    if (::mkdir(newDir.c_str(), 0777) != 0) {
        ShowMessageBoxStr(owner, GetMsgStrWith(2920, newDir), MB_ICONERROR);
        return;
    }
    const PathParts folderParts = SplitPath(newDir);
    const std::string projectFile =
        newDir + "/" + folderParts.name + folderParts.ext + m_Host.FileTypeExt(kProjectFileType);
    if (!CreatePlcProjectFiles(owner, projectFile))
        return;
    if (!CopyDirectory(m_OldDir, newDir)) {
        ShowMessageBoxId(owner, 10041, MB_ICONERROR);
        return;
    }
    std::remove((newDir + "/" + oldParts.name + oldParts.ext).c_str());
    m_Lifecycle.AddPlcProject(projectFile);
    if (!SameFileName(GetCurrentProject().GetPrjFile(), projectFile))
        return;
    const int typeBefore = GetProjectCpmOptions().type;

    KvProject old(64, 64);
    old.SetPrjFile(oldPath.c_str(), false);
    old.Read(in);
    if (TheCompiler380)
        TheCompiler380->LoadOptions(in);
    if (TPlcClass* plc = m_Host.Plc())
        plc->read(in);
    // The options live in the main file's directive block, which every change of the file list reads
    // again: what was taken over is written there at once.
    WriteMainFileDirectives(owner);
    const std::string storedMain = old.GetMainFile();
    m_StoredDir = StoredFolder(old);

    std::vector<std::string> imported;
    auto refuse = [owner](const std::string& stored) {
        ShowMessageBoxStr(owner, GetMsgStrWith(kSourceOutsideMsg, stored), MB_ICONERROR);
    };
    if (!storedMain.empty()) {
        const std::string main = RelativeToOldFolder(storedMain);
        if (main.empty()) {
            refuse(storedMain);
            return;
        }
        std::string text;
        if (!ReadTextFile(m_OldDir + "/" + main, text)) {
            ShowMessageBoxStr(owner, GetMsgStrWith(2922, m_OldDir + "/" + main), MB_ICONERROR);
            return;
        }
        const std::vector<std::string> lines = ConvertOldMainFileLines(owner, SplitTextLines(text));
        const std::string converted = newDir + "/" + main;
        // The copy goes first: a link of that name is replaced, never written through.
        std::remove(converted.c_str());
        if (!WriteFileAtomically(converted, JoinTextLines(lines))) {
            ShowMessageBoxStr(owner, GetMsgStrWith(2921, converted), MB_ICONERROR);
            return;
        }
        imported.push_back(converted);
        WriteMainFileDirectives(owner);
    }
    for (int i = 0; i < old.GetCount(); ++i) {
        const std::string relative = RelativeToOldFolder(old.FileAt(i));
        if (relative.empty()) {
            refuse(old.FileAt(i));
            continue;
        }
        const std::string file = newDir + "/" + relative;
        if (std::none_of(imported.begin(), imported.end(),
                         [&](const std::string& f) { return SameFileName(f, file); }))
            imported.push_back(file);
    }
    for (const std::string& file : imported)
        CheckOleResult(m_Host.AddProjectFile(file));
    // The model compares names without regard to case, so an old source whose name differs from the
    // default one in case only was taken for it: it comes in once the default one is gone.
    std::string defaultSource = projectFile;
    ChangeFileExtension(defaultSource, ".kor");
    if (DropDefaultSource(defaultSource, imported))
        for (const std::string& file : imported)
            if (file != defaultSource && SameFileName(file, defaultSource))
                CheckOleResult(m_Host.AddProjectFile(file));

    const int typeAfter = GetProjectCpmOptions().type;
    if (typeAfter != typeBefore)
        if (TPlcClass* plc = m_Host.Plc())
            CheckOleResult(m_Host.SetSystemAndCpm(plc->SystemType, typeAfter));
    WriteMainFileDirectives(owner);
    WritePlcFile(owner);
    if (!imported.empty())
        m_Host.OpenFileInEditor(imported.front());
    m_Host.RefreshAllDockSites();
    out = groupFile;
}
