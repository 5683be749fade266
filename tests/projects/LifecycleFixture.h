// The lifecycle's fixture shared by its tests: a fake main window with its dialogs and sinks, fake
// editors, a project group and the lifecycle over them.
#pragma once

#include "projects/IKvProjectEditors.h"
#include "projects/IKvProjectLifecycleHost.h"
#include "projects/KvLinkerLibraryCollection.h"
#include "projects/KvPlcProjectFiles.h"
#include "projects/KvProject.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvProjectLifecycle.h"
#include "platform/win/Registry.h"
#include "ProjectTestSupport.h"
#include "support/ModelProjectFiles.h"
#include "support/MonitorTexts.h"
#include "support/SimulatedPlc.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


// The main window, its dialogs and the sinks as the lifecycle sees them: answers set by the test, calls
// recorded.
class FakeHost : public IKvProjectLifecycleHost {
public:
    HWND MainWindow() override { return window; }
    TPlcClass* Plc() override { return plc; }
    std::string FileTypeExt(int type) override { return model_project_files::FileTypeExt(type); }
    std::string UserProjectsDir() override { return projectsDir; }
    // The request is stored before the answer goes into choice, so folderRequests shows what the
    // lifecycle proposed. Without a folderAnswer the dialog counts as cancelled and choice stays
    // untouched; with one, just FileName and NewRequested are overwritten and the other fields
    // keep the caller's values.
    bool ExecuteProjectFolderDialog(KvProjectFolderChoice& choice) override {
        folderRequests.push_back(choice);
        if (!folderAnswer)
            return false;
        choice.FileName = folderAnswer->FileName;
        choice.NewRequested = folderAnswer->NewRequested;
        return true;
    }
    std::string ExecuteOpenDialog(int fileType, const std::string& title, const std::string& initialDir,
                                  const std::string& fileName, unsigned) override {
        openRequests.push_back({fileType, title, initialDir, fileName});
        return openAnswer;
    }
    // Unlike the open dialog, which records each request, the grid keeps the arguments of its last
    // call alone, so a test that expects two lists must look between them.
    int ExecuteGridList(const std::string& caption, const std::vector<std::string>& lines, int preselected,
                        bool newButton) override {
        gridCaption = caption;
        gridLines = lines;
        gridPreselected = preselected;
        gridNewButton = newButton;
        return gridAnswer;
    }
    void SetProjectsCommunicationDisabled(bool disabled) override { communicationDisabled.push_back(disabled); }
    void SetCaption(const std::string& c) override { caption = c; }
    void ShowProjectManager() override { log.push_back("show manager"); }
    void UpdateTree() override { log.push_back("tree"); }
    void RefreshAllDockSites() override { log.push_back("dock sites"); }
    void FocusCentralWindow() override {}
    void EnableProjectActions() override {}
    void ClearSavedInspectorWindows() override { log.push_back("clear inspectors"); }
    void RestoreInspectorWindows() override { log.push_back("restore inspectors"); }
    // Holds the last pair passed. It starts as {true, true}, so finding {true, true} does not
    // prove that a call was made.
    void EnableGroupActions(bool archive, bool projects) override {
        groupActions = {archive, projects};
    }
    KvAutoSaveSwitches AutoSaveSwitches() override { return autoSave; }
    void ReadDesktopFile() override { log.push_back("read desktop"); }
    void WriteDesktopFile() override { log.push_back("write desktop"); }
    void OpenFileInEditor(const std::string& file) override { editorFiles.push_back(file); }
    bool ForgetCurrentEditor() override { return false; }
    void ProcessMessages() override {}
    // The application object's project interface over the model, as the project files window keeps it.
    HRESULT AddProjectFile(const std::string& file) override {
        // Logged before addResult is tested, so a refused file still leaves its add entry. FAILED
        // is true for negative codes only: with S_FALSE in addResult the file is added, with
        // E_FAIL it is not.
        log.push_back("add " + file);
        if (FAILED(addResult))
            return addResult;
        return model_project_files::Add(file);
    }
    HRESULT GetProjectFileList(std::vector<std::string>& files) override { return model_project_files::List(files); }
    HRESULT RemoveProjectFile(int index) override {
        KvProject& project = GetCurrentProject();
        // The index is tested first, so a bad one gives E_INVALIDARG even when removeResult is
        // set. Here any code but S_OK stops the removal, S_FALSE too, and nothing is logged for
        // it.
        if (!model_project_files::ValidIndex(index))
            return E_INVALIDARG;
        if (removeResult != S_OK)
            return removeResult;
        // The name has to be read before Remove; afterwards the index no longer stands for this
        // file.
        log.push_back(std::string("remove ") + project.FileAt(index));
        project.Remove(index);
        return S_OK;
    }
    HRESULT SetSystemAndCpm(int system, int cpmType) override {
        cpmChanges.push_back({system, cpmType});
        return S_OK;
    }
    void FireGroupChanged(const std::string& file) override { log.push_back("group " + file); }
    void FireNewControler(const std::string& file) override { log.push_back("new " + file); }
    bool FireCanCloseControler() override { return true; }
    void FireProjectOpened(int) override { log.push_back("opened"); }
    void FireStartOfClosingProject() override {}
    void FireEndOfClosingProject() override {}

    struct OpenRequest {
        int type;
        std::string title, initialDir, fileName;
    };
    HWND window = 0;
    TPlcClass* plc = nullptr;
    std::string projectsDir;
    std::optional<KvProjectFolderChoice> folderAnswer;
    std::vector<KvProjectFolderChoice> folderRequests;
    std::string openAnswer;
    std::vector<OpenRequest> openRequests;
    std::string gridCaption;
    std::vector<std::string> gridLines;
    int gridPreselected = -2, gridAnswer = -1;
    bool gridNewButton = false;
    std::string caption;
    std::pair<bool, bool> groupActions{true, true};
    KvAutoSaveSwitches autoSave;
    std::vector<std::string> editorFiles, log;
    std::vector<bool> communicationDisabled;
    HRESULT addResult = S_OK, removeResult = S_OK;
    std::vector<std::pair<int, int>> cpmChanges;
};

// Open editors: whether they let a close go on.
class FakeEditors : public IKvProjectEditors {
public:
    // The call is logged even when it is refused, and the entry tells whether asking was
    // requested. Setting cancel makes this method and CloseAllEditors return false, as if the user
    // had stopped the close; CloseEditorsWithoutSaving cannot be refused.
    bool SaveModifiedEditors(bool ask) override {
        log.push_back(ask ? "save asking" : "save");
        return !cancel;
    }
    void CloseEditorsWithoutSaving() override { log.push_back("close unsaved"); }
    bool CloseAllEditors() override {
        log.push_back("close all");
        return !cancel;
    }
    bool cancel = false;
    std::vector<std::string> log;
};

// Wires the fakes to the program's global hooks for one test. Tests can set answers in host_, the
// registry or the message boxes first and then call Life(), because the lifecycle is built at that
// first call and not in SetUp.
class Lifecycle : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // As start-up does: the project's library headers are made by the linker's collection.
        InstallLinkerLibraryCollection();
        host_.window = observer_;
        host_.projectsDir = dir_;
        SetProjectEditors(&editors_);
        group_.Owner = observer_;
        // The key exists, as the environment's installation leaves it.
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        MonitorRelease();
        MonitorSetRecording(true);
    }
    void TearDown() override {
        // The lifecycle goes while its host, group, editors and the test environment still stand.
        // The global editors pointer is cleared next, since editors_ dies with this fixture and a
        // later test would otherwise reach a destroyed object.
        lifecycle_.reset();
        SetProjectEditors(nullptr);
        if (sim_.plc)
            sim_.Disconnect();
        MonitorRelease();
        SetLibraryCollectionFactory(nullptr);
        ProjectTest::TearDown();
    }
    // Builds the lifecycle over group_ and host_ once and returns the same object afterwards.
    // After lifecycle_.reset() the next call builds a new one over the same two.
    KvProjectLifecycle& Life() {
        if (!lifecycle_)
            lifecycle_ = std::make_unique<KvProjectLifecycle>(group_, host_);
        return *lifecycle_;
    }
    // A group G with the projects named, each in its own folder, the first current.
    std::string MakeGroup(const std::vector<std::string>& projects) {
        // With {"A", "B"} this leaves G.kpr beside G/A/A.plc and G/B/B.plc. The group is created
        // before the first project is added to it, and each folder before its files. The checks
        // are EXPECTs, so a failure is reported but the path is still returned.
        const std::string group = Path("G.kpr");
        EXPECT_TRUE(Life().CreateProjectGroup(group));
        for (const std::string& name : projects) {
            const std::string file = Path("G/" + name + "/" + name + ".plc");
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            EXPECT_TRUE(CreatePlcProjectFiles(observer_, file));
            EXPECT_GE(group_.AddToProjectList(file), 0);
        }
        GetCurrentProject().Clear(true);
        return group;
    }
    // Boxes take the answers in order and fall back to IDOK once they run out: {IDNO, IDCANCEL}
    // answers IDNO, IDCANCEL, then IDOK from the third box on. A second call replaces what is
    // left. The responder keeps a pointer to this fixture.
    void AnswerBoxes(std::vector<int> answers) {
        answers_ = std::move(answers);
        layer_.SetResponder([this](HWND, const std::string&, const std::string&, UINT) {
            if (answers_.empty())
                return IDOK;
            const int a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        });
    }
    static void SetLastGroup(const std::string& value) {
        platform::Registry registry(HKEY_CURRENT_USER);
        // ASSERT_TRUE leaves this helper alone, not the calling test: if the key does not open,
        // nothing is written and the test goes on with a recorded failure.
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        registry.WriteString(KvProjectLifecycle::kLastGroupValue, value);
    }
    static std::string LastGroup() {
        platform::Registry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKeyReadOnly(KvProjectLifecycle::kRegistryKey))
            return {};
        return registry.ReadString(KvProjectLifecycle::kLastGroupValue);
    }

    FakeHost host_;
    FakeEditors editors_;
    KvProjectGroup group_;
    SimulatedPlc sim_; // its operand registry holds the loop's lock count
    std::unique_ptr<KvProjectLifecycle> lifecycle_;
    std::vector<int> answers_;
};
