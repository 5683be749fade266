// Builds as a user starts them in the main window, offscreen, with the real compiler: Program, Compile
// (F9) and Build and File, Save project as library run the build driver in the build window; the build
// saves every file first, the other windows hear of it in order, and what the build leaves decides
// whether Print project and Save as library may run.
#include "MainFormFixture.h"

#include "compiler/build/KvBuildMessages.h"
#include "compiler/build/TCompilerForm.h"
#include "options/KvCompilerPageValues.h"
#include "shell/windows/KvMainFormBuild.h"
#include "projects/KvLibraries.h"
#include "projects/KvPrjObject.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QPushButton>

#include <set>

namespace {

const char* const kClean = "#PROGRAM DEMO, V1.0\nP 0\n  LD X1\nE\n";
const char* const kFaulty = "#PROGRAM DEMO, V1.0\nP 0\n  BOGUS R1\nE\n";

class MainFormBuildTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The window's own command set, as in the program.
        main->SetOwners({&owners, &owners, &owners, &owners, nullptr});
        std::string pattern = (fs::temp_directory_path() / "korvel-main-build-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        std::ofstream(dir + "/demo.kpr") << "";
        Write(kClean);
        fs::create_directory(dir + "/Lib");
        KvLibraries::SetSystemLibDir(dir + "/Lib");
        KvProject& project = GetCurrentProject();
        project.SetPrjFile((dir + "/demo.kpr").c_str(), false);
        // A file that goes into a library, so a build with an image lets Save as library run.
        std::ofstream(dir + "/util.kak") << "; shared by the library\n";
        project.Insert(KvPrjObject((dir + "/util.kak").c_str(), true, false));
        project.SetIsIECProject(true);
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        commands = main->Commands();
        ASSERT_TRUE(commands);
        // The project manager tells the main window that the project changed.
        platform::GetWindowLayer().SendMessage(main->Handle(), mainmsg::ProjectActions, 0, 0);
        ASSERT_TRUE(GetCurrentProject().HasPrjFile());
        ASSERT_TRUE(A("Program_CompileProject_Action")->isEnabled());
        other.answer = [this](UINT msg, WPARAM w, LPARAM) -> LRESULT {
            static const std::set<UINT> kBuild = {buildmsg::ReloadNewerFiles, cmdmsg::SaveAll,
                                                  buildmsg::Starting,         buildmsg::BuildFileName,
                                                  buildmsg::Ended,            buildmsg::SourcesMatchProgram};
            if (kBuild.count(msg))
                heard.push_back(msg == buildmsg::ReloadNewerFiles || msg == buildmsg::Ended
                                    ? std::to_string(msg) + ":" + std::to_string(w)
                                    : std::to_string(msg));
            return 0;
        };
        Activate();
    }
    void TearDown() override {
        KvLibraries::SetSystemLibDir("");
        GetCurrentProject().SetPrjFile(nullptr, false);
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        MainFormTest::TearDown();
        fs::remove_all(dir, ec);
    }
    // The main window in front with the focus, as after a click on it (also once the build window went).
    void Activate() {
        QApplication::setActiveWindow(main.get());
        main->setFocus();
        QApplication::processEvents();
    }
    void Write(const char* source) { std::ofstream(dir + "/demo.kak") << source; }
    QAction* A(const char* name) {
        QAction* action = commands->Action(name);
        EXPECT_TRUE(action) << name;
        return action;
    }
    // The user clicks the build window's button once it shows the result.
    void CloseWhenDone() {
        TCompilerForm* form = main->CompilerForm();
        auto* timer = new QTimer(form);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, form, [form, timer] {
            if (form->isVisible() && form->ButtonModalResult() == mrOk) {
                timer->deleteLater();
                timer->stop();
                form->Button->click();
            }
        });
        timer->start();
    }
    // Hidden actions are disabled in Qt; shown, Print project carries the state the build gave it.
    bool PrintProjectEnabled() {
        QAction* print = A("Project_PrintProject_Action");
        print->setVisible(true);
        const bool enabled = print->isEnabled();
        print->setVisible(false);
        return enabled;
    }

    std::string dir;
    TMainFormCommands* commands = nullptr;
    ProbeForm other; // an editor, a panel designer: any other window of the environment
    std::vector<std::string> heard;
};

using Heard = std::vector<std::string>;

// A library goes into the group's folder exactly when the compiler page's group setting says so.
TEST_F(MainFormBuildTest, TheLibraryFolderFollowsTheGroupsSetting) {
    KvMainFormBuildHost host(*main);
    EXPECT_FALSE(host.LibrariesInGroupFolder());
    GetLibrarySettings().korvelLibDir = false;
    EXPECT_TRUE(host.LibrariesInGroupFolder());
    GetLibrarySettings() = {};
}

TEST_F(MainFormBuildTest, CompileByF9SavesEverythingFirstAndTellsTheWindowsInOrder) {
    struct Case {
        bool saveFirst;
        const char* source;
        Heard heard;
    };
    const std::string reload0 = std::to_string(buildmsg::ReloadNewerFiles) + ":0";
    const std::string reload1 = std::to_string(buildmsg::ReloadNewerFiles) + ":1";
    const std::string save = std::to_string(cmdmsg::SaveAll), start = std::to_string(buildmsg::Starting),
                      name = std::to_string(buildmsg::BuildFileName),
                      match = std::to_string(buildmsg::SourcesMatchProgram);
    const std::string ended = std::to_string(buildmsg::Ended) + ":";
    const Case cases[] = {
        {true, kClean, {reload0, save, start, name, reload1, ended + "0", match}},
        {true, kFaulty, {reload0, save, start, name, reload1, ended + "1"}},
        {false, kClean, {reload0, start, name, reload1, ended + "0", match}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.saveFirst ? "save first, " : "no saving, ") + c.source);
        main->SaveBreakConditions = c.saveFirst; // "savbco"
        Write(c.source);
        heard.clear();
        owners.Clear();
        Activate();
        CloseWhenDone();
        QTest::keyClick(main.get(), Qt::Key_F9);
        EXPECT_EQ(heard, c.heard);
        // Save all ends with the project file.
        const std::vector<std::string> calls = owners.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "WritePlcFile"), c.saveFirst ? 1 : 0);
    }
}

TEST_F(MainFormBuildTest, WhatABuildLeavesDecidesPrintProjectAndSaveAsLibrary) {
    ASSERT_TRUE(A("File_SaveAsLibrary_Action")->isVisible()) << "an IEC project";
    EXPECT_FALSE(A("File_SaveAsLibrary_Action")->isEnabled()) << "nothing built yet";
    EXPECT_FALSE(PrintProjectEnabled());

    // Program, Compile: an image, and the main file goes into a library.
    CloseWhenDone();
    A("Program_CompileProject_Action")->trigger();
    EXPECT_TRUE(A("File_SaveAsLibrary_Action")->isEnabled());
    EXPECT_FALSE(PrintProjectEnabled()) << "nothing prints a project yet: the command rule keeps it disabled";
    // The project manager's refresh shows or hides it, and leaves the build's state alone.
    platform::GetWindowLayer().SendMessage(main->Handle(), mainmsg::ProjectActions, 0, 0);
    EXPECT_TRUE(A("File_SaveAsLibrary_Action")->isEnabled());

    // File, Save project as library after the source broke: the build closes by itself, the box says
    // why, and without an image neither command may run.
    Write(kFaulty);
    A("File_SaveAsLibrary_Action")->trigger();
    EXPECT_FALSE(main->CompilerForm()->isVisible());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot create library - compiled with errors."});
    EXPECT_FALSE(A("File_SaveAsLibrary_Action")->isEnabled());
    EXPECT_FALSE(PrintProjectEnabled());
    A("File_SaveAsLibrary_Action")->trigger(); // disabled: nothing happens
    EXPECT_EQ(BoxTexts().size(), 1u);

    // Program, Build after the fix gives both back; Save as library then writes the library.
    Write(kClean);
    ASSERT_TRUE(A("Program_BuildProject_Action")->isEnabled());
    CloseWhenDone();
    A("Program_BuildProject_Action")->trigger();
    EXPECT_TRUE(A("File_SaveAsLibrary_Action")->isEnabled());
    EXPECT_FALSE(PrintProjectEnabled()) << "nothing prints a project yet: the command rule keeps it disabled";
    platform::ClearMessageBoxRecords();
    A("File_SaveAsLibrary_Action")->trigger();
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].caption, "Library creation status")
        << platform::MessageBoxRecords()[0].text;
    bool written = false;
    for (const auto& entry : fs::directory_iterator(dir + "/Lib"))
        written = written || entry.path().extension() == ".klb";
    EXPECT_TRUE(written);
}

TEST_F(MainFormBuildTest, AProjectThatIsNotIecHidesSaveAsLibraryAndCannotBuild) {
    GetCurrentProject().SetIsIECProject(false);
    platform::GetWindowLayer().SendMessage(main->Handle(), mainmsg::ProjectActions, 0, 0);
    EXPECT_FALSE(A("File_SaveAsLibrary_Action")->isVisible());
    EXPECT_FALSE(A("Program_BuildProject_Action")->isEnabled());
    // Compile still builds, and shown again Save as library has the state that build gave it.
    EXPECT_FALSE(A("File_SaveAsLibrary_Action")->isEnabled());
    CloseWhenDone();
    QTest::keyClick(main.get(), Qt::Key_F9);
    EXPECT_FALSE(main->CompilerForm()->isVisible());
    EXPECT_FALSE(A("File_SaveAsLibrary_Action")->isEnabled()) << "hidden";
    GetCurrentProject().SetIsIECProject(true);
    platform::GetWindowLayer().SendMessage(main->Handle(), mainmsg::ProjectActions, 0, 0);
    EXPECT_TRUE(A("File_SaveAsLibrary_Action")->isEnabled());
}

} // namespace
