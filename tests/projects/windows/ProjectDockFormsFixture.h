// Main-window fixtures of the project windows' tests.
#pragma once

#include "shell/windows/TMainFormCommands.h"

#include "automation/KvAppEnvironment.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvUserFolders.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "projects/KvLibraries.h"
#include "projects/KvProject.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TKvProjectsForm.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "support/MainFormClasses.h"
#include "support/QtWindowsEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

// The editor windows: the files they were asked to open.
class FakeEditorOwner : public IKvEditorOwner {
public:
    // Only records the path and opens no window, so a test compares `opened` with the files it
    // expected, in order and with repeats.
    void OpenFileInEditor(const std::string& file, int) override { opened.push_back(file); }
    void DebugLineShown(HWND) override {}
    void ForgetCurrentEditor(const std::string&) override {}
    void UpdateEditorStatus() override {}
    std::vector<std::string> opened;
};

// The main window with the project manager and the main window's project side, over a temporary folder.
class ProjectMainWindow : public ::testing::Test {
protected:
    // Builds the parts in dependency order: message box answers, window classes, temporary folder,
    // main window, project manager, then the object that refers to both windows. TearDown takes
    // them apart in the opposite order.
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Questions are answered Yes without a box on the screen. The records are cleared next, so
        // that a test can count its own boxes from zero.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
        platform::ClearMessageBoxRecords();
        SetCommandLineArguments({"korvel"});
        TMainForm::ResetClosingForTests();
        // A fatal failure inside a helper ends only that helper. The wrapper makes SetUp stop as
        // well, instead of going on without the classes.
        ASSERT_NO_FATAL_FAILURE(classes.Register());
        SetKvAppEnvironment({});
        // mkdtemp replaces the six X characters in place, so the string must be writable and holds
        // the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-prjwin-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        main = std::make_unique<TMainForm>(KvMainFormOwners{nullptr, nullptr, &editors, nullptr, nullptr});
        main->resize(900, 600);
        main->show();
        prjMngr = new TKvPrjMngrForm(main.get());
        projects = std::make_unique<KvMainFormProjects>(*main, *prjMngr);
        main->Commands()->UpdateCommandTargets();
        SetUserProjectsDir(dir);
    }
    void TearDown() override {
        // This object was given references to both windows, so it goes first. The project manager
        // follows, then the main window it was created with.
        projects.reset();
        delete prjMngr.data();
        main.reset();
        platform::ClearDialogResponders();
        classes.Revoke();
        SetKvAppEnvironment({});
        IdeWindows() = {};
        // The current project is shared by the whole process and would otherwise carry its files
        // into the next test.
        GetCurrentProject().Clear(true);
        platform::ClearMessageBoxResponder();
        std::filesystem::remove_all(dir);
    }

    MainFormClasses classes;
    std::string dir;
    FakeEditorOwner editors;
    std::unique_ptr<TMainForm> main;
    QPointer<TKvPrjMngrForm> prjMngr;
    std::unique_ptr<KvMainFormProjects> projects;
};

// ... with the project files window and the projects window; message boxes answer Yes unless a test
// says else.
class ProjectDockForms : public ProjectMainWindow {
protected:
    void SetUp() override {
        // The base part comes first because everything below uses its main window and project
        // manager.
        ASSERT_NO_FATAL_FAILURE(ProjectMainWindow::SetUp());
        // The group's projects open without the lifecycle: the test sees which and how.
        prjMngr->Group().OnOpenPlc = [this](const std::string& file, bool communication, bool& success) {
            opened.push_back(file);
            communications.push_back(communication);
            success = true;
        };
        files = new TKvProjectFilesForm(main.get());
        groups = new TKvProjectsForm(main.get());
        // Loads the group straight into the project manager and counts the call, so a test can
        // tell one opening from two.
        groups->OpenProjectGroupFile = [this](const std::string& file) {
            prjMngr->Group().LoadGroupFile(file);
            ++groupOpenings;
        };
        // The windows are there: their commands are enabled as the idle update would.
        main->Commands()->UpdateCommandTargets();
        SetCpm(4);
    }
    void TearDown() override {
        delete groups.data();
        delete files.data();
        ProjectMainWindow::TearDown();
    }
    // Changes the stored type only and tells no window. The tree follows after RefreshTree or
    // FireCpmChanged. Without a compiler object it does nothing.
    static void SetCpm(int type) {
        if (XCompiler380* compiler = GetXCompiler380())
            compiler->m_CpmOptions.type = type;
    }
    // Creates missing parent folders first, since ofstream makes only the file. Binary mode keeps
    // the CR LF pairs exactly as given.
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The project P1 in dir/P1 with the files given, the tree filled.
    void OpenProject(const std::vector<std::string>& names, bool iec = false) {
        const std::string project = dir + "/P1/P1.plc";
        Write(project, "");
        Write(dir + "/P1/P1.kak", "P ?\r\nE\r\n");
        KvProject& model = GetCurrentProject();
        // Emptied first, so a second call in one test replaces the project instead of adding to
        // it.
        model.Clear(true);
        model.SetPrjFile(project.c_str(), true);
        for (const std::string& name : names)
            model.Insert(KvPrjObject(name.c_str(), false, false));
        // True forces the IEC kind. False leaves what the model made of the inserted files, and
        // the configuration file test relies on that.
        if (iec)
            model.SetIsIECProject(true);
        // The files went straight into the model, so the tree has to be rebuilt before its
        // positions mean anything.
        files->RefreshTree();
    }
    std::vector<std::string> NodeTexts() const {
        std::vector<std::string> texts;
        for (const KvFileNode& node : files->Nodes().Nodes())
            texts.push_back(node.Text);
        return texts;
    }
    // Reads the model and not the tree: the main file and the libraries part do not appear here,
    // and the order is the compile order.
    std::vector<std::string> ListedFiles() const {
        std::vector<std::string> names;
        for (int i = 0; i < GetCurrentProject().GetCount(); ++i)
            names.emplace_back(GetCurrentProject()[i].GetName());
        return names;
    }

    QPointer<TKvProjectFilesForm> files;
    QPointer<TKvProjectsForm> groups;
    std::vector<std::string> opened;
    std::vector<bool> communications;
    int groupOpenings = 0;
};
