/*
 * Runs the dialog for choosing or naming a project group file against a small temporary folder
 * tree, and checks the folder rules behind it as plain functions. A test sets the mode, the home
 * folder or a proposed file, registers a handler that acts as the user, and then calls Execute,
 * which returns once the handler has closed the dialog. What the dialog showed is copied out
 * inside the handler; the chosen file and the new-request flag are read from its members
 * afterwards.
 */
#include "kvutils/KvMsgTable.h"
#include "projects/KvProjectFolderRules.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "support/QtWindowsEnvironment.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The tree mixes upper and lower case extensions, files of other kinds, a group one level deeper
// and a dot folder beside PROJECTS, so that each filter has something to leave out. The process
// number in the folder name keeps runs in parallel apart.
class SelectProjectDlg : public ::testing::Test {
protected:
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        dir = (fs::temp_directory_path() / ("korvel-selprj-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir + "/PROJECTS/LINE1/Plc1");
        Touch("PROJECTS/LINE1/LINE1.kpr");
        Touch("PROJECTS/Old.PRJ");
        Touch("PROJECTS/Big.KPR");
        Touch("PROJECTS/notes.txt");
        Touch("PROJECTS/p.plc");
        fs::create_directories(dir + "/.hidden");
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    void Touch(const std::string& relative) { std::ofstream(dir + "/" + relative) << "x"; }
    static std::vector<std::string> Rows(QListWidget* list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list->count(); ++i)
            rows.push_back(list->item(i)->text().toStdString());
        return rows;
    }
    // A null item gives an empty list; the loop tests it before asking for children, so a
    // top-level item's missing parent can be passed in.
    static std::vector<std::string> Children(QTreeWidgetItem* item) {
        std::vector<std::string> names;
        for (int i = 0; item && i < item->childCount(); ++i)
            names.push_back(item->child(i)->text(0).toStdString());
        return names;
    }
    std::string dir;
    TSelectProjectDlg dialog;
};

TEST_F(SelectProjectDlg, OpensAtHomeWithNothingSelectedAndListsGroupAndOldFilesOnly) {
    dialog.SetCreateMode(false);
    dialog.HomeDir = dir + "/PROJECTS";
    std::string folder;
    std::vector<std::string> rows, below;
    // Starts as the opposite of what is expected, so the check fails if the handler never ran.
    bool selected = true;
    windowstest::WhenModal([&](QWidget*) {
        folder = dialog.SelectedFolder();
        rows = Rows(dialog.ListView);
        selected = !dialog.ListView->selectedItems().isEmpty();
        QTreeWidgetItem* home = dialog.ShellTreeView->currentItem();
        // Expanded first, so that sub-folders filled in on expanding would be there to be found.
        home->setExpanded(true);
        below = Children(home->parent());
        const std::vector<std::string> inHome = Children(home);
        // Both levels go into one list. The single name PROJECTS then proves two things: .hidden
        // is not offered beside it, and LINE1 is not offered below it.
        below.insert(below.end(), inHome.begin(), inHome.end());
        dialog.CancelBtn->click();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(folder, dir + "/PROJECTS/");
    EXPECT_EQ(rows, (std::vector<std::string>{"Big.KPR", "Old.PRJ"}));
    EXPECT_FALSE(selected);
    // The folder above shows PROJECTS; PROJECTS holds group files and shows no sub-folders.
    EXPECT_EQ(below, std::vector<std::string>{"PROJECTS"});
    EXPECT_FALSE(dialog.HomeBtn->isEnabled());
}

// OK is disabled while the name is empty and works once one is typed. The result is the home
// folder, the typed name and the .kpr extension joined together.
TEST_F(SelectProjectDlg, CreateModeComposesTheGroupFile) {
    dialog.SetCreateMode(true);
    dialog.HomeDir = dir + "/PROJECTS";
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Create new project group");
    bool okWhileEmpty = true;
    windowstest::WhenModal([&](QWidget*) {
        okWhileEmpty = dialog.OkBtn->isEnabled();
        QTest::keyClicks(dialog.PrjNameE, "LINE2");
        dialog.OkBtn->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_FALSE(okWhileEmpty);
    EXPECT_EQ(dialog.FileName, dir + "/PROJECTS/LINE2.kpr");
}

TEST_F(SelectProjectDlg, NewRequestAndChoosingAFile) {
    dialog.SetCreateMode(false);
    dialog.AllowNewRequest = true;
    // Differs from Big.KPR on disk in case alone. The new request hands this spelling back
    // untouched, while choosing the file further down returns the name as it is on disk.
    const std::string proposed = dir + "/PROJECTS/big.kpr";
    dialog.FileName = proposed;
    windowstest::WhenModal([&](QWidget*) {
        dialog.CreateNewBtn->click();
        // If the button did not close the dialog, Cancel does, so Execute returns and the test
        // fails on its checks instead of waiting forever.
        if (dialog.isVisible())
            dialog.CancelBtn->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(dialog.NewRequested);
    EXPECT_EQ(dialog.FileName, proposed);

    // The proposed file is selected at the first fill; OK takes it.
    std::string current;
    windowstest::WhenModal([&](QWidget*) {
        current = dialog.ListView->currentItem() ? dialog.ListView->currentItem()->text().toStdString() : "";
        dialog.OkBtn->click();
        if (dialog.isVisible())
            dialog.CancelBtn->click();
    });
    EXPECT_TRUE(dialog.Execute());
    // The same dialog object is used twice, so this also shows that the flag from the first run is
    // cleared.
    EXPECT_FALSE(dialog.NewRequested);
    EXPECT_EQ(current, "Big.KPR");
    EXPECT_EQ(dialog.FileName, dir + "/PROJECTS/Big.KPR");
}

TEST(ProjectFolderRules, Table) {
    EXPECT_TRUE(IsListedProjectFile("/a/G.kpr", ".kpr", ".prj"));
    EXPECT_TRUE(IsListedProjectFile("G.KpR", ".kpr", ".prj"));
    EXPECT_TRUE(IsListedProjectFile("old.PRJ", ".kpr", ".prj"));
    EXPECT_FALSE(IsListedProjectFile("x.plc", ".kpr", ".prj"));
    // A bare extension has no name before it and is not listed.
    EXPECT_FALSE(IsListedProjectFile(".kpr", ".kpr", ".prj"));
    EXPECT_EQ(ComposeGroupFileName("/PROJECTS", "LINE2", ".kpr"), "/PROJECTS/LINE2.kpr");
    // A slash is added just where the folder does not already end in one.
    EXPECT_EQ(ComposeGroupFileName("/PROJECTS/", "LINE2", ".kpr"), "/PROJECTS/LINE2.kpr");
    EXPECT_TRUE(IsFolderOfferedInTree("/", ".kpr"));
    EXPECT_FALSE(IsFolderOfferedInTree("/tmp/.cache", ".kpr"));
    EXPECT_EQ(InitialProjectFolderFile("", "/", ".kpr"), "/A.kpr");
    EXPECT_EQ(InitialProjectFolderFile("/no/such/G.kpr", "/no/home", ".kpr"), "/no/such/G.kpr");
}

} // namespace
