/*
 * Drives the main window's project commands from menu action to result: a test arms the answer to
 * the coming dialog, triggers the action, and then checks the files on disk, the current project,
 * the caption and the recorded message boxes. The answer must be armed first, because the dialog
 * runs inside trigger(). File dialogs go through one responder that stays until it is replaced,
 * while the project-folder dialog is armed anew for every use. Six of the tests begin by creating
 * ProjectGroup1 with its project Plc1 below dir and build on that state.
 */
#include "ProjectDockFormsFixture.h"

#include "automation/KvAppEnvironment.h"
#include "editor/KvSearchDialogState.h"
#include "kvutils/KvMsgTable.h"
#include "options/TxTransferDoc.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/win/Registry.h"
#include "plccomm/KvCommCollection.h"
#include "projects/KvProject.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "projects/windows/TZipDlg.h"
#include "platform/zip/KvZip.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/MainFormClasses.h"
#include "support/MonitorTexts.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The base fixture supplies main, prjMngr, projects, editors and dir. This layer adds the file
// dialog answer, the registry key and the recording of monitor texts.
class MainFormProjects : public ProjectMainWindow {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function alone. Without this wrapper
        // the lines below would go on with a window that is only half set up.
        ASSERT_NO_FATAL_FAILURE(ProjectMainWindow::SetUp());
        platform::Registry registry(HKEY_CURRENT_USER);
        // The import test opens this key again with false and writes the last group into it, so
        // the key has to exist from here on.
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        // The new project's dialog takes the name it proposes.
        platform::SetFileDialogResponder([](const platform::FileDialogRequest& request) {
            // The proposed name carries no extension: ".../Plc2" is answered as ".../Plc2.plc".
            return platform::FileDialogAnswer{true, request.FileName + ".plc", 1};
        });
        MonitorRelease();
        MonitorSetRecording(true);
    }
    // Recording is still on while the window is torn down; the monitor is released last.
    void TearDown() override {
        ProjectMainWindow::TearDown();
        MonitorRelease();
    }
    QAction* Action(const char* name) const { return main->Commands()->Action(name); }
    std::string Caption() const { return platform::FromQString(main->windowTitle()); }
    // Binary mode leaves "\r\n" as it stands in the file, so that tests can compare line ends. A
    // file that can't be opened gives an empty string.
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The project-folder dialog as the user confirms it: in create mode with the name it proposes, in
    // open mode with the file it selected.
    void ConfirmFolderDialog(bool& createMode) {
        windowstest::WhenModal([&createMode](QWidget* modal) {
            auto* dialog = qobject_cast<TSelectProjectDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            createMode = dialog->IsCreateMode();
            dialog->OkBtn->click();
            // OK can be refused, and then the dialog stays open. Cancelling it ends the modal
            // loop, so the test fails on its expectations instead of hanging.
            if (dialog->isVisible())
                dialog->CancelBtn->click();
        });
    }

    // As a member it exists before SetUp runs and until after TearDown. The locals called registry
    // in SetUp and in the import test are Windows registry objects and hide it.
    KvCommCollection registry; // the loop's lock count
};

TEST_F(MainFormProjects, NewGroupFromTheMenuStartsItsFirstProjectAndCloseProjectClosesIt) {
    // No group is open yet, so there is nothing a new project could be added to; the same action
    // is enabled once the group exists.
    EXPECT_FALSE(Action("Project_NewPlc_Action")->isEnabled());
    bool createMode = false;
    ConfirmFolderDialog(createMode);
    Action("Project_NewProject_Action")->trigger();
    EXPECT_TRUE(createMode);

    const std::string group = dir + "/ProjectGroup1.kpr";
    const std::string project = dir + "/ProjectGroup1/Plc1/Plc1.plc";
    // Entries are relative to the folder named after the group, so "Plc1/Plc1.plc" is
    // dir/ProjectGroup1/Plc1/Plc1.plc. The star marks the current project.
    EXPECT_EQ(ReadText(group), "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n");
    EXPECT_TRUE(fs::exists(dir + "/ProjectGroup1/ProjectGroup1.sym"));
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), project);
    EXPECT_EQ(editors.opened, std::vector<std::string>{dir + "/ProjectGroup1/Plc1/Plc1.kor"});
    EXPECT_EQ(Caption(), "Korvel - " + group + ": Plc1");
    EXPECT_TRUE(Action("Project_NewPlc_Action")->isEnabled());
    EXPECT_TRUE(Action("Project_ClosePlc_Action")->isEnabled());
    EXPECT_TRUE(prjMngr->isVisible());

    // Recording starts afresh, so that the comparison below sees the texts of closing and not
    // those of creating the group.
    MonitorRelease();
    MonitorSetRecording(true);
    Action("Project_ClosePlc_Action")->trigger();
    // Closing takes the communication lock once and gives it back: the count goes to 1 and returns
    // to 0. The whole list is compared, so an extra or unbalanced lock fails too.
    EXPECT_EQ(MonitorTexts(), (std::vector<std::string>{"Communication loop shortcutted, LockCount = 1",
                                                        "Communication loop enabled, LockCount = 0"}));
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());
    // The group stays open without a current project, so just the ": Plc1" part leaves the
    // caption.
    EXPECT_EQ(Caption(), "Korvel - " + group);
    EXPECT_FALSE(Action("Project_ClosePlc_Action")->isEnabled());
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
}

TEST_F(MainFormProjects, AtStartTheLastGroupIsOfferedAndOpensWithItsProject) {
    bool createMode = true;
    ConfirmFolderDialog(createMode);
    Action("Project_NewProject_Action")->trigger();
    const std::string group = dir + "/ProjectGroup1.kpr";
    // The group is closed here without closing the window. What was opened last stays remembered,
    // and the start message below relies on that.
    ASSERT_TRUE(prjMngr->Group().CloseGroupFile());
    EXPECT_EQ(Caption(), "Korvel");

    // Start-up's first message offers the group opened last; OK opens it and its starred project.
    ConfirmFolderDialog(createMode);
    main->Perform(mainmsg::FirstStart);
    EXPECT_FALSE(createMode);
    EXPECT_EQ(prjMngr->Group().GetGroupFileName(), group);
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), dir + "/ProjectGroup1/Plc1/Plc1.plc");
    EXPECT_EQ(Caption(), "Korvel - " + group + ": Plc1");

    // Closing the main window closes the group, which saves its group options.
    fs::remove(dir + "/ProjectGroup1/ProjectGroup1.cfg");
    main->close();
    // The options file was removed just before the close, so finding it again proves that closing
    // wrote it.
    EXPECT_TRUE(fs::exists(dir + "/ProjectGroup1/ProjectGroup1.cfg"));
    EXPECT_FALSE(GetCurrentProject().HasPrjFile());
}

TEST_F(MainFormProjects, FileCopyProjectCopiesTheCurrentProjectAndOpensTheCopy) {
    EXPECT_FALSE(Action("File_CopyProject_Action")->isEnabled());
    bool createMode = false;
    ConfirmFolderDialog(createMode);
    Action("Project_NewProject_Action")->trigger();
    ASSERT_TRUE(Action("File_CopyProject_Action")->isEnabled());
    const std::string group = dir + "/ProjectGroup1.kpr";

    // The dialog proposes the next free name; the user takes it.
    std::vector<platform::FileDialogRequest> asked;
    // Replaced only after the group exists, so asked holds the copy's dialog and not the one from
    // creating Plc1.
    platform::SetFileDialogResponder([&asked](const platform::FileDialogRequest& request) {
        asked.push_back(request);
        return platform::FileDialogAnswer{true, request.FileName + ".plc", 1};
    });
    // Drops the file opened for Plc1; the later comparison then lists what the copy alone opened.
    editors.opened.clear();
    Action("File_CopyProject_Action")->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, "New project");
    // Plc1 is taken in this group, so the next number is proposed.
    EXPECT_EQ(asked[0].FileName, dir + "/ProjectGroup1/Plc2");

    const std::string copy = dir + "/ProjectGroup1/Plc2/Plc2";
    // The copy isn't byte for byte: its main file names the new program in the #program line.
    EXPECT_NE(ReadText(copy + ".kak").find("#program Plc2"), std::string::npos);
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), copy + ".plc");
    EXPECT_EQ(editors.opened, std::vector<std::string>{copy + ".kak"});
    // Both projects are listed and the star has moved from Plc1 to the copy, which is therefore
    // the one opened with the group next time.
    EXPECT_EQ(ReadText(group), "[ProjectGroup]\r\nPlc1/Plc1.plc\r\n*Plc2/Plc2.plc\r\n");
    EXPECT_EQ(Caption(), "Korvel - " + group + ": Plc2");
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
}

TEST_F(MainFormProjects, AnOldProjectChosenInOpenGroupIsImportedWithItsFiles) {
    // The project files window keeps the files the application object adds.
    QPointer<TKvProjectFilesForm> files = new TKvProjectFilesForm(main.get());
    const std::string old = dir + "/src/OLD/OLD.PRJ";
    fs::create_directories(dir + "/src/OLD");
    std::ofstream(dir + "/src/OLD/OLD.380", std::ios::binary) << "#program OLDPROG\r\n#option CPM=KRA3B\r\n";
    std::ofstream(dir + "/src/OLD/A.KOR", std::ios::binary) << "; a\r\n";
    // The list names the files under C:\OLD although they lie in dir/src/OLD. The import still has
    // to bring both of them over.
    std::ofstream(old, std::ios::binary) << "[application]\r\n[/application]\r\n[files]\r\n"
                                            "include=\"C:\\OLD\\OLD.380\",0\r\ninclude=\"C:\\OLD\\A.KOR\",0\r\n"
                                            "[/files]\r\n";
    // The open dialog proposes the file opened last, and OK takes it.
    platform::Registry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, false));
    // Writing the old project as the last opened file steers the dialog's proposal, so
    // ConfirmFolderDialog needs to do no more than press OK.
    registry.WriteString(KvProjectLifecycle::kLastGroupValue, old);
    std::vector<platform::FileDialogRequest> asked;
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        asked.push_back(request);
        // This answers the question for the target group. G.kpr doesn't exist yet; the import
        // creates it and puts the project into G/OLD.
        return platform::FileDialogAnswer{true, dir + "/G.kpr", 1};
    });
    bool createMode = true;
    ConfirmFolderDialog(createMode);
    Action("Project_OpenProject_Action")->trigger();
    EXPECT_FALSE(createMode);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, "Import to group");
    const std::vector<platform::MessageBoxRecord> boxes = platform::MessageBoxRecords();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, "Really import original tARN project '" + old + "' ?");
    const std::string folder = dir + "/G/OLD";
    EXPECT_EQ(prjMngr->Group().GetGroupFileName(), dir + "/G.kpr");
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), folder + "/OLD.plc");
    // Collected for the failure message alone: if the count is wrong, the log shows which files
    // were there.
    std::string listed;
    for (int i = 0; i < GetCurrentProject().GetCount(); ++i)
        listed += std::string(GetCurrentProject().FileAt(i)) + ";";
    ASSERT_EQ(GetCurrentProject().GetCount(), 2) << listed;
    EXPECT_STREQ(GetCurrentProject().FileAt(0), "OLD.380");
    EXPECT_STREQ(GetCurrentProject().FileAt(1), "A.KOR");
    EXPECT_FALSE(fs::exists(folder + "/OLD.kor"));
    const std::string mainFile = ReadText(folder + "/OLD.kak");
    // The import writes a new main file OLD.kak that pulls in A.KOR and takes over the option.
    // "#option CPM=KRA3B" turns into "#useoption CPM = 5 " there, while the line in OLD.380 stays
    // as a comment starting with ";!!!".
    EXPECT_NE(mainFile.find("#usefile \"A.KOR\""), std::string::npos) << mainFile;
    EXPECT_NE(mainFile.find("#useoption CPM = 5 "), std::string::npos) << mainFile;
    EXPECT_NE(ReadText(folder + "/OLD.380").find(";!!! #option CPM=5"), std::string::npos);
    EXPECT_EQ(editors.opened.back(), folder + "/OLD.380");
    EXPECT_EQ(Caption(), "Korvel - " + dir + "/G.kpr: OLD");
    // The form is a child of the main window. Had it gone already, the QPointer would be null and
    // the delete would do nothing.
    delete files.data();
}

TEST_F(MainFormProjects, TheDesktopKeepsTheSearchDialogsHistoriesAndOptions) {
    bool createMode = false;
    ConfirmFolderDialog(createMode);
    Action("Project_NewProject_Action")->trigger();
    ASSERT_TRUE(GetCurrentProject().HasPrjFile());
    // Both dialog states are global, so they are reset here and again at the end to keep the tests
    // independent of each other.
    GetFindDialogState() = {};
    GetFindDialogState().FindHistory = {"Motor_ON", "say \"hi\"", "level"};
    GetFindDialogState().LastEditorOptions = 0x01;
    GetReplaceDialogState() = {};
    GetReplaceDialogState().ReplaceHistory = {"Pump_OFF"};
    projects->WriteDesktopFile();
    const std::string desktop = ReadText(dir + "/ProjectGroup1/Plc1/Plc1.dsk");
    // Entries are written between double quotes, and the one that contains quotes itself is left
    // out: three go in, two are stored and two come back.
    EXPECT_NE(desktop.find("findhistory=\"Motor_ON\",\"level\"\r\n"), std::string::npos) << desktop;
    // Emptied before reading, so the values checked below can come from nowhere but the file.
    GetFindDialogState() = {};
    GetReplaceDialogState() = {};
    projects->ReadDesktopFile();
    EXPECT_EQ(GetFindDialogState().FindHistory, (std::vector<std::string>{"Motor_ON", "level"}));
    EXPECT_EQ(GetFindDialogState().LastEditorOptions, 0x01);
    EXPECT_EQ(GetReplaceDialogState().ReplaceHistory, (std::vector<std::string>{"Pump_OFF"}));
    GetFindDialogState() = {};
    GetReplaceDialogState() = {};
}

TEST_F(MainFormProjects, TheDesktopKeepsTheTransfers) {
    bool createMode = false;
    ConfirmFolderDialog(createMode);
    Action("Project_NewProject_Action")->trigger();
    ASSERT_TRUE(GetCurrentProject().HasPrjFile());
    TxTransferDoc& transfers = *main->TransferDoc();
    KvTransferObject tool;
    // The bar in the text has to survive writing and reading; the final comparison covers the
    // whole object.
    tool.Descr = "Lint|check";
    tool.Exe = "/usr/bin/lint";
    tool.Params = "$EDFILE";
    tool.HotKey = scCtrl | 'L';
    transfers.Add(tool);
    projects->WriteDesktopFile();
    const std::string desktop = ReadText(dir + "/ProjectGroup1/Plc1/Plc1.dsk");
    EXPECT_NE(desktop.find("[transfers]"), std::string::npos) << desktop;
    // With the tool gone from the list, the one found after reading must come from the desktop
    // file. A count of 1 also rules out a doubled entry.
    transfers.Remove(0);
    projects->ReadDesktopFile();
    ASSERT_EQ(transfers.GetCount(), 1);
    EXPECT_EQ(*transfers.GetTransfer(0), tool);
}

TEST_F(MainFormProjects, TheGroupIsArchivedAndRestoredFromTheFileMenu) {
    bool createMode = false;
    ConfirmFolderDialog(createMode);
    Action("Project_NewProject_Action")->trigger();
    ASSERT_TRUE(Action("File_ArchivePrjojectGroup_Action")->isEnabled());
    const std::string zip = dir + "/line.zip";
    std::vector<platform::FileDialogRequest> requests;
    // One responder serves both dialogs with the same path: the archive is saved there first and
    // opened from there afterwards.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        requests.push_back(request);
        return platform::FileDialogAnswer{true, zip, 1};
    });

    Action("File_ArchivePrjojectGroup_Action")->trigger();

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, platform::FileDialogKind::Save);
    EXPECT_EQ(requests[0].Title, "Save project group as archive");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    // The group lies in the user's projects folder: its name is taken from there on.
    EXPECT_EQ(requests[0].FileName, std::string("_PG_ProjectGroup1_") + date + ".zip");
    EXPECT_EQ(requests[0].InitialDir, GetUserArchivesDir());
    // The group file goes in under a fixed entry name instead of its own, and project files are
    // stored relative to the group's folder. Restoring can therefore use another group name.
    EXPECT_TRUE(platform::KvZipContainsFile(zip, "OriginalGroupFile._m_"));
    EXPECT_TRUE(platform::KvZipContainsFile(zip, "Plc1/Plc1.plc"));
    // Nothing of the archive's own helper entries may stay behind in the group's folder.
    EXPECT_FALSE(fs::exists(dir + "/ProjectGroup1/OriginalPathName._m_"));
    EXPECT_FALSE(main->ProgressBar->isVisible());
    EXPECT_TRUE(platform::MessageBoxRecords().empty());

    // Restored as LINE2 beside it, the group opens with its options file renamed.
    windowstest::WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<TSelectProjectDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsCreateMode());
        QTest::keyClicks(dialog->PrjNameE, "LINE2");
        dialog->OkBtn->click();
    });
    Action("File_UnarchivePrjojectGroup_Action")->trigger();

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Title, "Open group/project archive");
    // The text is equal although the group has a new name, because its entries are relative to the
    // group's folder and don't mention it.
    EXPECT_EQ(ReadText(dir + "/LINE2.kpr"), ReadText(dir + "/ProjectGroup1.kpr"));
    EXPECT_TRUE(fs::exists(dir + "/LINE2/LINE2.cfg"));
    EXPECT_FALSE(fs::exists(dir + "/LINE2/ProjectGroup1.cfg"));
    EXPECT_EQ(prjMngr->Group().GetGroupFileName(), dir + "/LINE2.kpr");
    EXPECT_EQ(GetCurrentProject().GetPrjFile(), dir + "/LINE2/Plc1/Plc1.plc");
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
}

TEST_F(MainFormProjects, TheZipWindowShowsItsProgressInTheStatusBar) {
    TZipDlg dialog(main.get());
    auto* hint = main->HintPanel->findChild<QLabel*>("HintLine");
    ASSERT_NE(hint, nullptr);
    dialog.SetZipLoaded(true);
    dialog.Total(400);
    EXPECT_TRUE(main->ProgressBar->isVisible());
    // The range is fixed whatever the total is, and the bar starts at 1, not at 0.
    EXPECT_EQ(main->ProgressBar->maximum(), 10000);
    EXPECT_EQ(main->ProgressBar->value(), 1);
    EXPECT_EQ(hint->text().trimmed().toStdString(), "Project archiving");
    EXPECT_GT(main->ProgressBar->x(), dialog.width());
    EXPECT_LE(main->ProgressBar->width(), 204);
    dialog.Processed(100);
    // The value is 1 plus the share done of 10000: 100 of 400 gives 2500, so 2501.
    EXPECT_EQ(main->ProgressBar->value(), 2501);
    dialog.EndOfBatch();
    EXPECT_FALSE(main->ProgressBar->isVisible());
    EXPECT_TRUE(hint->text().isEmpty());

    dialog.SetZipLoaded(false);
    dialog.SetUnzipLoaded(true);
    // A total of zero must not be divided by: the bar stays at its starting value however much is
    // reported as processed.
    dialog.Total(0);
    dialog.Processed(10);
    EXPECT_EQ(hint->text().trimmed().toStdString(), "Project extracting");
    EXPECT_EQ(main->ProgressBar->value(), 1);
    dialog.EndOfBatch();

    // A missing archive is told in the window's own words.
    EXPECT_EQ(dialog.Unzip(dir + "/none.zip", dir), mrCancel);
    EXPECT_FALSE(dialog.ContainsFile(dir + "/none.zip", "x"));
    ASSERT_EQ(platform::MessageBoxRecords().size(), 2u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, "Error: file not found: " + dir + "/none.zip");
}

} // namespace
