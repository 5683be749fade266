// The old-project import over any ".prj" text: the old folder (its main file and sources, a file two
// folders above it) and the group chosen in the dialog lie in a scratch folder of this process, and
// every question is answered yes. Whatever the file names, the import writes nothing outside the new
// project's folder and its group, the old folder and the file above it stay as they were, every file
// the new project lists lies in its own folder, and the import ends with the group file, the old file
// itself (a file of the current format) or nothing. The old environment stored absolute paths: "<old>"
// in the input stands for the old folder's path here, which no input could know.
#include "FuzzCompiler.h"
#include "FuzzProject.h"

#include "platform/win/Registry.h"
#include "projects/IKvMainFileEditors.h"
#include "projects/IKvProjectEditors.h"
#include "projects/IKvProjectLifecycleHost.h"
#include "projects/KvLinkerLibraryCollection.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvProjectLifecycle.h"
#include "support/ModelProjectFiles.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The main window as the import sees it: the open dialog names the group, the project interface is
// the model's.
class Host : public IKvProjectLifecycleHost {
public:
    HWND MainWindow() override { return 0; }
    TPlcClass* Plc() override { return nullptr; }
    std::string FileTypeExt(int type) override { return model_project_files::FileTypeExt(type); }
    std::string UserProjectsDir() override { return projectsDir; }
    bool ExecuteProjectFolderDialog(KvProjectFolderChoice&) override { return false; }
    std::string ExecuteOpenDialog(int, const std::string&, const std::string&, const std::string&, unsigned) override {
        return groupFile;
    }
    int ExecuteGridList(const std::string&, const std::vector<std::string>&, int, bool) override { return -1; }
    void SetCaption(const std::string&) override {}
    void ShowProjectManager() override {}
    void UpdateTree() override {}
    void RefreshAllDockSites() override {}
    void FocusCentralWindow() override {}
    void EnableProjectActions() override {}
    void EnableGroupActions(bool, bool) override {}
    KvAutoSaveSwitches AutoSaveSwitches() override { return {}; }
    void ReadDesktopFile() override {}
    void WriteDesktopFile() override {}
    void OpenFileInEditor(const std::string&) override {}
    bool ForgetCurrentEditor() override { return false; }
    void ProcessMessages() override {}
    HRESULT AddProjectFile(const std::string& file) override { return model_project_files::Add(file); }
    HRESULT GetProjectFileList(std::vector<std::string>& files) override { return model_project_files::List(files); }
    HRESULT RemoveProjectFile(int index) override {
        if (!model_project_files::ValidIndex(index))
            return E_INVALIDARG;
        GetCurrentProject().Remove(index);
        return S_OK;
    }
    HRESULT SetSystemAndCpm(int, int) override { return S_OK; }
    void FireGroupChanged(const std::string&) override {}
    void FireNewControler(const std::string&) override {}
    bool FireCanCloseControler() override { return true; }
    void FireProjectOpened(int) override {}
    void ClearSavedInspectorWindows() override {}
    void RestoreInspectorWindows() override {}
    void FireStartOfClosingProject() override {}
    void FireEndOfClosingProject() override {}

    std::string projectsDir, groupFile;
};

class Editors : public IKvProjectEditors {
public:
    bool SaveModifiedEditors(bool) override { return true; }
    void CloseEditorsWithoutSaving() override {}
    bool CloseAllEditors() override { return true; }
};

// The old project's files besides its ".prj" (stored by the seeds as "C:\OLD\<name>"), and a file
// above its folder that a climbing path could name.
const std::map<std::string, std::string> kOldFiles{
    {"src/OLD/OLD.380", "; main\r\n#program OLDPROG , V1.2\r\n#option CPM=KRA3B\r\n  LD X0\r\n"},
    {"src/OLD/A.KOR", "; a\r\n"},
    {"src/OLD/SUB/B.KOR", "; b\r\n"},
    {"victim.txt", "not the project's\r\n"},
};

const std::string kOldToken = "<old>";

struct Scratch : korvel_fuzz::ProjectScratch {
    Scratch() : ProjectScratch("korvel-fuzz-oldprj") {
        folder.Write("Lib/Stdlib_V10_20200101.klb", "library");
        // Where the lifecycle keeps the last group: this process's own hive unless a test set one.
        if (!std::getenv("KORVEL_REGISTRY_DIR")) {
            fs::create_directory(folder.dir + "/Lib/registry");
            ::setenv("KORVEL_REGISTRY_DIR", (folder.dir + "/Lib/registry").c_str(), 1);
        }
        InstallLinkerLibraryCollection();
        platform::Registry registry(HKEY_CURRENT_USER);
        registry.OpenKey(KvProjectLifecycle::kRegistryKey, true);
    }
    void Reset(const std::uint8_t* data, std::size_t size) {
        SetMainFileEditors(nullptr);
        SetProjectEditors(&editors);
        ProjectScratch::Reset();
        for (const auto& [name, text] : kOldFiles)
            folder.Write(name, text);
        std::string text(reinterpret_cast<const char*>(data), size);
        const std::string oldDir = folder.PathOf("src/OLD");
        for (std::size_t at = text.find(kOldToken); at != std::string::npos;
             at = text.find(kOldToken, at + oldDir.size()))
            text.replace(at, kOldToken.size(), oldDir);
        folder.Write("src/OLD/OLD.PRJ", text);
        host.projectsDir = folder.dir;
        host.groupFile = folder.dir + "/G.kpr";
    }
    // The names and bytes of every file in the old folder.
    std::map<std::string, std::string> OldFolder() const {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder.dir + "/src", ec))
            if (e.is_regular_file())
                files[e.path().string()] = folder.Read(fs::relative(e.path(), folder.dir).string());
        return files;
    }
    Host host;
    Editors editors;
};

// The path lies inside the folder (both lexically normal).
bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

} // namespace

KORVEL_FUZZ_TARGET {
    korvel_fuzz::EnsureMessageTable();
    static Scratch scratch;
    NullCompiler compiler;
    scratch.Reset(data, size);
    const std::map<std::string, std::string> before = scratch.OldFolder();
    const std::string oldFile = scratch.folder.PathOf("src/OLD/OLD.PRJ");
    std::string out = "unset";
    {
        KvProjectGroup group;
        KvProjectLifecycle lifecycle(group, scratch.host);
        lifecycle.ImportOldProject(oldFile, out);
        KORVEL_FUZZ_CHECK(out.empty() || out == oldFile || out == group.GetGroupFileName());

        const KvProject& project = GetCurrentProject();
        const fs::path projectDir = fs::path(project.GetPrjFile()).parent_path();
        if (!out.empty() && out != oldFile) {
            KORVEL_FUZZ_CHECK(Inside(projectDir, scratch.folder.dir + "/G"));
            for (int i = 0; i < project.GetCount(); ++i)
                KORVEL_FUZZ_CHECK(Inside(project.SetAbsPath(project.FileAt(i)), projectDir));
        }
        group.CloseGroupFile();
    }
    // Nothing of the old folder or above it was written or removed, and nothing was added there.
    KORVEL_FUZZ_CHECK(scratch.OldFolder() == before);
    KORVEL_FUZZ_CHECK(scratch.folder.Read("victim.txt") == kOldFiles.at("victim.txt"));
    SetProjectEditors(nullptr);
    return 0;
}
