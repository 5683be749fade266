/*
 * Drives the project files window through its buttons, keys, menu actions and window messages,
 * then checks the result in both the tree and the project model. A typical test opens a project
 * with the fixture, selects a node by position, acts, and compares the listed files and the new
 * selection. File dialogs and message boxes are answered by responders, which must be installed
 * before the action that asks. Positions count tree nodes, with the main file at 0, the files from
 * 1 and any libraries part after them. The related files are also taken through a save and a load
 * of the desktop text.
 */
#include "ProjectDockFormsFixture.h"

#include "automation/KvFireFunctions.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TxListBox.h"
#include "projects/KvProjectLibraries.h"
#include "projects/KvProjectsRows.h"
#include "shell/windows/KvHeaderCellsDelegate.h"
#include "shell/windows/TKvSelectFromListDlg.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using ProjectFilesForm = ProjectDockForms;

QToolButton* Button(TKvProjectFilesForm& form, const char* name) { return form.findChild<QToolButton*>(name); }

// The key goes to the tree, as if it had the focus, so the window's own key handling is tested
// together with the command behind it.
void Key(TKvProjectFilesForm& form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form.Tree(), static_cast<Qt::Key>(key), modifiers);
}

// A file outside the project folder shows its bare name, three spaces and the folder in brackets:
// SUB/IO.KAS becomes "IO.KAS   (SUB/)". A file beside the main file shows the name alone.
TEST_F(ProjectFilesForm, ShowsTheMainFileTheFilesAndTheirFolders) {
    OpenProject({"PROG.KAS", "SUB/IO.KAS", "../X.KAS"});
    EXPECT_EQ(NodeTexts(), (std::vector<std::string>{"P1.kak", "PROG.KAS", "IO.KAS   (SUB/)", "X.KAS   (../)"}));
    EXPECT_EQ(files->SelectedPos(), 0);
    // The main file is the single root and the other nodes hang below it, so they are visible only
    // while it is expanded.
    EXPECT_EQ(files->Tree()->topLevelItemCount(), 1);
    EXPECT_TRUE(files->Tree()->topLevelItem(0)->isExpanded());
}

TEST_F(ProjectFilesForm, TheConfigurationFileOfAnIecProjectStaysLast) {
    OpenProject({"A.st", "B.st", "C.qcf"});
    ASSERT_TRUE(GetCurrentProject().IsIECProject());
    struct Case {
        int pos;
        bool remove, up, down;
    };
    // Node 1 is already first and cannot go up. Node 2 cannot go down because the configuration
    // file follows it. Node 3 is that file, which can be neither moved nor removed.
    for (const Case c : {Case{1, true, false, true}, Case{2, true, true, false}, Case{3, false, false, false}}) {
        files->SelectPos(c.pos);
        EXPECT_EQ(Button(*files, "RemoveToolBtn")->isEnabled(), c.remove) << c.pos;
        EXPECT_EQ(Button(*files, "UpToolBtn")->isEnabled(), c.up) << c.pos;
        EXPECT_EQ(Button(*files, "DownToolBtn")->isEnabled(), c.down) << c.pos;
        EXPECT_EQ(files->Action("LM_RemoveObject")->isEnabled(), c.remove) << c.pos;
    }
    // The keys must keep to the same limits as the disabled buttons. The empty record list shows
    // that Delete was refused before any question was asked.
    files->SelectPos(3);
    Key(*files, Qt::Key_Up, Qt::ControlModifier);
    Key(*files, Qt::Key_Delete);
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.st", "B.st", "C.qcf"}));
    EXPECT_TRUE(platform::MessageBoxRecords().empty());

    platform::SetFileDialogResponder([this](const platform::FileDialogRequest& request) {
        EXPECT_EQ(request.Title, "Add to project");
        return platform::FileDialogAnswer{true, dir + "/P1/D.st", 1};
    });
    Write(dir + "/P1/D.st", "");
    Button(*files, "AddToolBtn")->click();
    // The new file goes in before C.qcf and not at the end. It becomes entry 2 of the model, which
    // is node 3 of the tree, and that node is selected.
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.st", "B.st", "D.st", "C.qcf"}));
    EXPECT_EQ(files->SelectedPos(), 3);
}

TEST_F(ProjectFilesForm, CompileOrderAtTheEndsAndWithTheLibraries) {
    SetCpm(6);
    OpenProject({"A.KAS", "B.KAS"});
    GetCurrentLibraries().Insert(KvLibObject("/KORVEL/LIB/STD.KLB", false));
    files->RefreshTree();
    // The heading "Libraries" is a node of its own and takes a position: two files fill 1 and 2,
    // the heading is 3 and the library is 4.
    EXPECT_EQ(NodeTexts(),
              (std::vector<std::string>{"P1.kak", "A.KAS", "B.KAS", "Libraries", "STD.KLB   (/KORVEL/LIB/)"}));
    files->SelectPos(1);
    EXPECT_FALSE(Button(*files, "UpToolBtn")->isEnabled());
    files->SelectPos(4);
    EXPECT_FALSE(Button(*files, "DownToolBtn")->isEnabled());
    // The same two actions serve files and libraries, and their texts change with the kind of the
    // selected node.
    EXPECT_EQ(platform::FromQString(files->Action("LM_RemoveObject")->text()), "Remove library");
    EXPECT_EQ(platform::FromQString(files->Action("LM_AddFileToLib")->text()), "Make library dependent");

    // Compile later on the last file: the list stays, the "Libraries" node is selected.
    files->SelectPos(2);
    ASSERT_TRUE(Button(*files, "DownToolBtn")->isEnabled());
    Button(*files, "DownToolBtn")->click();
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.KAS", "B.KAS"}));
    EXPECT_EQ(files->SelectedPos(), 3);

    // A.KAS moves from node 1 to node 2 and the selection goes with it, so pressing the key again
    // would act on the same file.
    files->SelectPos(1);
    Key(*files, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"B.KAS", "A.KAS"}));
    EXPECT_EQ(files->SelectedPos(), 2);
}

// Type 5 shows no libraries part. Type 6 shows its heading even while no library is listed.
TEST_F(ProjectFilesForm, TheLibrariesPartFollowsTheCentralUnitType) {
    SetCpm(5);
    OpenProject({"A.KAS"});
    EXPECT_EQ(NodeTexts(), (std::vector<std::string>{"P1.kak", "A.KAS"}));
    EXPECT_FALSE(Button(*files, "AddLibToolBtn")->isEnabled());
    SetCpm(6);
    // SetCpm changes only the stored type. This notification is what makes the window rebuild its
    // tree and enable the button, with no RefreshTree from the test.
    FireCpmChanged(tsSystemUnknown, cpm240C, 0);
    EXPECT_EQ(NodeTexts(), (std::vector<std::string>{"P1.kak", "A.KAS", "Libraries"}));
    EXPECT_TRUE(Button(*files, "AddLibToolBtn")->isEnabled());
}

// A name is taken if it is in the project or on the disk, whatever its case. FILE1.KOR is only on
// the disk and FILE2.KOR only in the list, so the first free name is File3.kor.
TEST_F(ProjectFilesForm, NewFileProposesTheFirstFreeNameAndWritesItsLines) {
    OpenProject({"FILE2.KOR"});
    Write(dir + "/P1/FILE1.KOR", "");
    std::string proposed;
    platform::SetFileDialogResponder([&proposed](const platform::FileDialogRequest& request) {
        proposed = request.FileName;
        return platform::FileDialogAnswer{true, request.FileName, 1};
    });
    Button(*files, "NewToolBtn")->click();
    EXPECT_EQ(proposed, dir + "/P1/File3.kor");
    std::ifstream in(dir + "/P1/File3.kor", std::ios::binary);
    // The new file is not empty: it gets the same two lines that the fixture writes into the main
    // file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "P ?\r\nE\r\n");
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"FILE2.KOR", "File3.kor"}));
    EXPECT_EQ(files->SelectedPos(), 2);
}

// The dialog returns a full path while the list holds a short name, so the two must be matched as
// the same file. Instead of a second entry the existing node is selected.
TEST_F(ProjectFilesForm, AddingAListedFileOrTheMainFileSelectsItsNode) {
    OpenProject({"A.KAS", "B.KAS"});
    Write(dir + "/P1/A.KAS", "");
    std::string chosen = dir + "/P1/A.KAS";
    platform::SetFileDialogResponder([&chosen](const platform::FileDialogRequest&) {
        return platform::FileDialogAnswer{true, chosen, 1};
    });
    // The selection starts on the other file, so ending at node 1 proves that it was moved.
    files->SelectPos(2);
    Key(*files, Qt::Key_Insert);
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.KAS", "B.KAS"}));
    EXPECT_EQ(files->SelectedPos(), 1);
    // The responder holds `chosen` by reference, so the new value is its next answer without
    // installing it again.
    chosen = dir + "/P1/P1.kak";
    files->SelectPos(2);
    Key(*files, Qt::Key_Insert);
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.KAS", "B.KAS"}));
    EXPECT_EQ(files->SelectedPos(), 0);
}

TEST_F(ProjectFilesForm, AFailedLibraryCopyLeavesTheListAsItWas) {
    SetCpm(6);
    // This folder is a setting of the whole process, not of the window, so the last line of the
    // test puts it back.
    KvLibraries::SetSystemLibDir(dir + "/Lib");
    std::filesystem::create_directories(dir + "/Lib");
    OpenProject({"A.KAS"});
    // From the local folder, but missing from the system folder: nothing to refresh it from.
    const std::string local = dir + "/P1/LocalLib/OLD_V10_20040115.KLB";
    Write(local, "x");
    platform::SetFileDialogResponder([&local](const platform::FileDialogRequest&) {
        return platform::FileDialogAnswer{true, local, 1};
    });
    Button(*files, "AddLibToolBtn")->click();
    // The failed copy must leave no entry behind, and the user is told once, with the full path of
    // the local file.
    EXPECT_EQ(GetCurrentLibraries().GetCount(), 0);
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords().back().text, "Cannot create file '" + local + "'.");

    // A library listed before stays when its copy fails.
    GetCurrentLibraries().Insert(KvLibObject(local.c_str(), false));
    files->RefreshTree();
    Button(*files, "AddLibToolBtn")->click();
    EXPECT_EQ(GetCurrentLibraries().GetCount(), 1);
    EXPECT_EQ(platform::MessageBoxRecords().size(), 2u);
    KvLibraries::SetSystemLibDir({});
}

// A plain rename would list B.KAS twice. The entry of the old name is dropped and the one already
// there stays.
TEST_F(ProjectFilesForm, RenamingToAListedNameDropsTheOldEntry) {
    OpenProject({"A.KAS", "B.KAS"});
    const std::string oldName = dir + "/P1/A.KAS", newName = dir + "/P1/B.KAS";
    // The message carries bare character pointers, so both strings must live until Perform
    // returns.
    files->Perform(WM_KV_FILE_NAME_CHANGED, reinterpret_cast<WPARAM>(oldName.c_str()),
                reinterpret_cast<LPARAM>(newName.c_str()));
    EXPECT_EQ(ListedFiles(), std::vector<std::string>{"B.KAS"});
}

TEST_F(ProjectFilesForm, MessagesOutsideTheTreeOrOnTheMainFileDoNothing) {
    OpenProject({"A.KAS", "B.KAS"});
    // With two files the valid positions are 1 and 2. Here 0 is the main file, 3 is just past the
    // end, 99 is far outside, and -1 turns into the largest unsigned value, which a check against
    // the upper end has to catch.
    for (WPARAM pos : {WPARAM(0), WPARAM(3), WPARAM(99), static_cast<WPARAM>(-1)}) {
        files->Perform(WM_KV_REMOVE_PROJECT_FILE, pos, 0);
        files->Perform(WM_KV_MOVE_PROJECT_FILE, pos, 1);
    }
    // The last parameter gives the direction: 1 moves earlier and 0 moves later. Node 1 is already
    // first, so moving it earlier changes nothing.
    files->Perform(WM_KV_MOVE_PROJECT_FILE, 1, 1);
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.KAS", "B.KAS"}));
    files->Perform(WM_KV_MOVE_PROJECT_FILE, 1, 0);
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"B.KAS", "A.KAS"}));
    // After the move above node 2 is A.KAS, so B.KAS is what remains.
    files->Perform(WM_KV_REMOVE_PROJECT_FILE, 2, 0);
    EXPECT_EQ(ListedFiles(), std::vector<std::string>{"B.KAS"});
}

TEST_F(ProjectFilesForm, RemoveAsksAndNoKeepsTheFile) {
    OpenProject({"A.KAS", "B.KAS"});
    platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
    files->SelectPos(1);
    Key(*files, Qt::Key_Delete);
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, "File 'A.KAS'.\nReally remove from project?");
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"A.KAS", "B.KAS"}));
    platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
    // No node is selected again in between: after a No the selection still stands on A.KAS, and
    // the same key then removes it.
    Key(*files, Qt::Key_Delete);
    EXPECT_EQ(ListedFiles(), std::vector<std::string>{"B.KAS"});
}

// Returns the text the window saves to the desktop file. The process number in the name keeps test
// programs running side by side from sharing the file.
std::string Desktop(TKvProjectFilesForm& form) {
    const std::string path = std::filesystem::temp_directory_path() / ("korvel-prjfiles-" + std::to_string(::getpid()));
    {
        // The inner block ends the stream's life before the file is read back, so nothing is left
        // in its buffer.
        KvOFStream out(path.c_str());
        form.TarnSink().On_Desktop_Save(out);
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return text;
}

// Feeds desktop text to the window. A text that cannot be opened ends only this helper, and the
// calling test goes on with the failure noted.
void Load(TKvProjectFilesForm& form, const std::string& text) {
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    form.TarnSink().On_Desktop_Load(in);
}

TEST_F(ProjectFilesForm, RelatedFilesComeBackFromTheDesktopWhileTheyExist) {
    const std::string a = dir + "/NOTES.TXT", b = dir + "/gone.txt", c = dir + "/Panel.pnl";
    Write(a, "");
    Write(b, "");
    Write(c, "");
    files->AddRelatedFile(a, false);
    files->AddRelatedFile(b, false);
    files->AddRelatedFile(c, false);
    // Differs from the first file only in case, so it counts as the same file and the list stays
    // at three.
    files->AddRelatedFile(dir + "/notes.txt", false);
    EXPECT_EQ(files->RelatedFiles(), (std::vector<std::string>{a, b, c}));
    const std::string saved = Desktop(*files);
    EXPECT_NE(saved.find("relatedcnt=3"), std::string::npos) << saved;
    // Deleted after saving: the saved text still names three files, and loading has to leave this
    // one out.
    std::filesystem::remove(b);
    // Added after saving, to show that loading replaces the list and does not add to it.
    files->AddRelatedFile(dir + "/other", false);
    Load(*files, saved);
    EXPECT_EQ(files->RelatedFiles(), (std::vector<std::string>{a, c}));
    EXPECT_EQ(files->RelatedFilesLB()->count(), 2);

    // The count decides how many entries are read. With a count of 0 the relfile0 line is ignored,
    // although its file exists.
    Load(*files, "[prjfileswin]\r\nrelatedcnt=0\r\nrelfile0=\"" + a + "\"\r\n[end]\r\n");
    EXPECT_TRUE(files->RelatedFiles().empty());
}

TEST_F(ProjectFilesForm, TheFileListLinesOpenTheChosenFile) {
    OpenProject({"PROG.KAS", "SUB/IO.KAS", dir + "/P1/ABS.KAS"});
    std::vector<std::vector<std::string>> cells;
    // Installed before the message is sent, because Perform does not return until the modal dialog
    // is closed. The callback works the dialog while it is open.
    windowstest::WhenModal([&cells](QWidget* modal) {
        auto* dialog = qobject_cast<TKvSelectFromListDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        for (int row = 0; row < dialog->RowCount(); ++row)
            cells.push_back({dialog->Cell(0, row), dialog->Cell(1, row)});
        EXPECT_EQ(dialog->GetSelectedIndex(), 1);
        // Row 0 holds the headings, so the main file is row 1 and SUB/IO.KAS is row 3. Its short
        // name must come back as a full path in the project folder.
        dialog->SetSelectedIndex(3);
        dialog->OkBtn->click();
    });
    files->Perform(WM_KV_CHOOSE_FROM_LIST);
    const std::string folder = dir + "/P1/";
    // The main file shows the full project folder and the others only what differs from it.
    // ABS.KAS was given with a full path but lies in that folder, so its location is empty.
    EXPECT_EQ(cells, (std::vector<std::vector<std::string>>{
                         {"Name", "Location"}, {"P1.kak", folder}, {"PROG.KAS", ""}, {"IO.KAS", "SUB/"},
                         {"ABS.KAS", ""}}));
    EXPECT_EQ(editors.opened, std::vector<std::string>{dir + "/P1/SUB/IO.KAS"});

    windowstest::WhenModal([](QWidget* modal) { qobject_cast<TKvSelectFromListDlg*>(modal)->CancelBtn->click(); });
    files->Perform(WM_KV_CHOOSE_FROM_LIST);
    EXPECT_EQ(editors.opened.size(), 1u);
}

TEST_F(ProjectFilesForm, AddRelatedFileAsksForAnExistingFileAndOpensIt) {
    OpenProject({"A.KAS"});
    const std::string notes = dir + "/NOTES.TXT";
    Write(notes, "");
    std::vector<platform::FileDialogRequest> requests;
    std::string answer = notes;
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        requests.push_back(request);
        // An empty answer stands for a cancelled dialog, so the test can switch between choosing
        // and cancelling by changing one string.
        return platform::FileDialogAnswer{!answer.empty(), answer, 1};
    });
    files->Action("LM_Related_Add")->trigger();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Add project related file");
    EXPECT_TRUE(requests[0].Options & platform::ofFileMustExist);
    EXPECT_EQ(files->RelatedFiles(), std::vector<std::string>{notes});
    EXPECT_EQ(files->RelatedFilesLB()->count(), 1);
    EXPECT_EQ(editors.opened, std::vector<std::string>{notes});

    // The same file again is not listed twice; a cancelled dialog adds nothing.
    files->Action("LM_Related_Add")->trigger();
    answer.clear();
    files->Action("LM_Related_Add")->trigger();
    EXPECT_EQ(files->RelatedFiles(), std::vector<std::string>{notes});
    // Choosing the listed file again still opens it, which makes two openings. The cancelled
    // dialog adds no third.
    EXPECT_EQ(editors.opened.size(), 2u);
}

TEST_F(ProjectFilesForm, TheWindowKeepsOneRelatedRowBelowTheTree) {
    auto* top = files->findChild<QWidget*>("TopSubP");
    auto* bottom = files->findChild<QWidget*>("BottomSubP");
    auto* splitter = files->findChild<QSplitter*>("Splitter1");
    // The least height of the lower part: one list row, the header above it and 4 pixels more.
    const int least = KvHeaderCellsDelegate::kItemHeight +
                      files->findChild<QHeaderView*>("RelatedHdrCtrl")->sizeHint().height() + 4;
    files->show();
    files->resize(300, 400);
    // Resizing takes effect through queued events, so they must be handled before any height is
    // read.
    QCoreApplication::processEvents();
    EXPECT_GT(bottom->height(), least);

    // Lower: the tree gives up its height.
    splitter->setSizes({splitter->height(), 0});
    files->resize(300, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(bottom->height(), least);
    // The two panels and the handle between them fill the splitter exactly, so the tree gets what
    // is left over.
    EXPECT_EQ(top->height(), splitter->height() - splitter->handleWidth() - least);

    // Too low for the panels: refused.
    files->resize(300, 10);
    QCoreApplication::processEvents();
    // A height of 10 is raised to the sum of the least parts: tool bar, 24 pixels of tree, the
    // handle and the lower part.
    EXPECT_EQ(files->height(), least + splitter->handleWidth() + 24 + files->ToolBar()->sizeHint().height());
    EXPECT_EQ(top->height(), 24);
    EXPECT_EQ(bottom->height(), least);
}

} // namespace
