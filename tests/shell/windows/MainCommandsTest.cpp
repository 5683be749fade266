// The main window's commands as a user meets them, offscreen: keys, menus opened and items chosen,
// tool bars and what the windows then show or receive.
#include "MainFormFixture.h"
#include "WindowPicture.h"

#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TBitmap.h"
#include "platform/win/Registry.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/KvLanguageChoice.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TMainFormPluginUi.h"
#include "projects/KvPrjObject.h"
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>

#include <sstream>

namespace {

// A dockable window that logs the private messages it gets and may answer one.
class LogDockForm : public TxDockForm {
public:
    // Message numbers in the order they arrived. Tests compare the whole vector, so an extra or
    // repeated message fails too, and they clear it between steps to look at one command at a
    // time.
    std::vector<UINT> received;
    // Left empty, the base class's result stands. When set, its return value replaces
    // message.Result for each logged message, which is how a test lets a window refuse or accept a
    // request.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> answer;
    // What GetMyFileName reports. Empty unless a test sets it, and independent of the window's
    // caption.
    std::string file;
    std::string GetMyFileName() const override { return file; }

protected:
    // The base class handles the message first, so docking and focus work as in a real window;
    // only then is it logged and perhaps answered. An answer given before the base call could be
    // overwritten by it.
    void WndProc(TMessage& message) override {
        TxDockForm::WndProc(message);
        // Private application messages start at 0x8000. Without this limit ordinary focus, paint
        // and size messages would fill the log and the exact comparisons in the tests would fail.
        if (message.Msg >= 0x8000) {
            received.push_back(message.Msg);
            if (answer)
                message.Result = answer(message.Msg, message.WParam, message.LParam);
        }
    }
};

// The owners of the work the commands hand on, logging what they are asked.
class FakeTargets : public IKvMainCommandTargets {
public:
    // The first two are what the tests offer as closed files, read by index; calls collects one
    // line of text for each logged request.
    std::vector<std::string> sources, panels, calls;
    // An index past the end gives an empty name and does not read outside the vector, so a caller
    // may ask for more entries than a test has filled in.
    std::string ClosedSourceFileName(int i) override { return i < static_cast<int>(sources.size()) ? sources[i] : ""; }
    std::string ClosedPanelFileName(int i) override { return i < static_cast<int>(panels.size()) ? panels[i] : ""; }
    void OpenProjectGroupFile(const std::string& file, bool create, bool select) override {
        // The two flags are written side by side after one space. For create false and select true
        // the line ends in " 01", as in "OpenProjectGroupFile /p/group.KPR 01".
        calls.push_back("OpenProjectGroupFile " + file + (create ? " 1" : " 0") + (select ? "1" : "0"));
    }
    // A fixed -1 that is not logged, so a call to it leaves no trace in the comparisons of calls.
    int SyncProgPtrWithCursor(const KvIdleEditor&) override { return -1; }
    void PlcSendCode() override { calls.push_back("PlcSendCode"); }
};

// A group of three projects, the second one current.
class GroupPrjMngrWindow : public FakePrjMngrWindow {
public:
    // The indexes run from 0 to 2 and the current one is 1, so with the names built below the
    // group is PlcA, PlcB and PlcC with PlcB current.
    int GetProjectCount() override { return 3; }
    int GetCurProjectIx() override { return 1; }
    // The letter comes from the index: 2 gives 'A' + 2, so "PlcC", and the file below becomes
    // "/g/plcc.plc" in the same way.
    std::string GetProjectName(int i) override { return std::string("Plc") + char('A' + i); }
    std::string GetProjectFile(int i) override { return std::string("/g/plc") + char('a' + i) + ".plc"; }
};

// Shared ground for the command tests: the base fixture supplies the main window, and this class
// adds fake owners for the commands, docked windows that log their messages and a probe form for
// what is sent to the environment's windows. Tests of plug-ins derive from it in turn.
class MainCommandsTest : public MainFormTest {
protected:
    // The base SetUp comes first because main is used right after it. ASSERT stops here when there
    // are no commands, before the pointer is used.
    void SetUp() override {
        MainFormTest::SetUp();
        commands = main->Commands();
        ASSERT_TRUE(commands);
        // The commands keep a pointer to this member. Tests about missing owners take it away
        // again with SetTargets(nullptr) as their first step.
        commands->SetTargets(&targets);
        // No user clicks the window here, so it is made active and focused by hand; key shortcuts
        // are matched against the active window. The events are then processed so that the focus
        // change is complete before the test body starts.
        QApplication::setActiveWindow(main.get());
        main->setFocus();
        QApplication::processEvents();
    }
    // Windows made by the test are destroyed before the base fixture takes down its own part. The
    // vector keeps its entries as null pointers, so a window a test has already reset is simply
    // passed over.
    void TearDown() override {
        for (auto& form : forms)
            form.reset();
        probe.reset();
        // Responders set by the tests capture local variables of the test body by reference. Those
        // are gone by now, so a responder left in place would reach dead variables at the next
        // dialog.
        platform::ClearDialogResponders();
        MainFormTest::TearDown();
    }
    // Looks a command up by name and reports a missing one with that name. EXPECT does not leave
    // the function, so the null pointer is still returned to the caller.
    QAction* A(const char* name) {
        QAction* action = commands->Action(name);
        EXPECT_TRUE(action) << name;
        return action;
    }
    // A window docked in the central page control and given the focus, as a click on it would.
    LogDockForm* DockedWindow(const std::string& caption) {
        // The fixture owns the window and the caller only borrows it. The returned pointer stays
        // valid when further windows are added, as the vector moves the unique_ptrs and not the
        // forms.
        forms.push_back(std::make_unique<LogDockForm>());
        LogDockForm* form = forms.back().get();
        form->setWindowTitle(QString::fromStdString(caption));
        form->setFocusPolicy(Qt::StrongFocus);
        main->DockForm(form, KvMainSite::Central);
        // The main window is made active again and the form focused last, so after the events have
        // run this is the window ActiveDockForm returns. After several calls it is the window
        // docked last.
        QApplication::setActiveWindow(main.get());
        form->setFocus();
        QApplication::processEvents();
        return form;
    }
    // Made on first use, so a test that wants to see what a command sends to the windows must call
    // this before it triggers the command, even if it ignores the result. Later calls return the
    // same form with its log.
    ProbeForm& Probe() {
        if (!probe)
            probe = std::make_unique<ProbeForm>();
        return *probe;
    }
    // Captions in menu order with "-" for a separator. Hidden items are listed as well, so this
    // shows what a menu contains and not what a user would see of it.
    static std::vector<std::string> Texts(QMenu* menu) {
        std::vector<std::string> texts;
        for (QAction* action : menu->actions())
            texts.push_back(action->isSeparator() ? "-" : platform::FromQString(action->text()));
        return texts;
    }
    // Changes the one current project in place. A second call in the same test therefore switches
    // the kind of that project, and a file inserted by an earlier call is not taken out.
    void OpenProject(bool iec, bool withFiles) {
        KvProject& project = GetCurrentProject();
        project.SetPrjFile("/tmp/korvel-commands/prj.plc", false);
        project.SetIsIECProject(iec);
        if (withFiles)
            project.Insert(KvPrjObject("/tmp/korvel-commands/main.st", false, false));
        // Called last, so the command states are worked out from the finished project: its path,
        // its kind and its files.
        commands->EnableProjectActions();
    }

    // Borrowed from the main window, fetched again in each SetUp.
    TMainFormCommands* commands = nullptr;
    FakeTargets targets;
    std::vector<std::unique_ptr<LogDockForm>> forms;
    std::unique_ptr<ProbeForm> probe;
};

// ---- Routed commands

TEST_F(MainCommandsTest, CtrlSInAWindowSendsItSaveAndWithoutOneNothing) {
    // Enabled by hand, because Qt ignores the shortcut of a disabled action. The first key press
    // then shows that it is the missing window that keeps anything from being sent.
    A("File_Save_Action")->setEnabled(true);
    QTest::keyClick(main.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(commands->ActiveDockForm());

    LogDockForm* editor = DockedWindow("prog.st");
    ASSERT_EQ(commands->ActiveDockForm(), editor);
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(editor->received, std::vector<UINT>{cmdmsg::Save});
    // The other routed commands by their keys.
    editor->received.clear();
    // All four are enabled first for the same reason as Save. The expected vector below lists
    // their messages in the order of the key presses.
    for (const char* name : {"Edit_Undo_Action", "Edit_Copy_Action", "Search_Find_Action", "Search_GoToLine_Action"})
        A(name)->setEnabled(true);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(editor->received,
              (std::vector<UINT>{cmdmsg::Undo, cmdmsg::Copy, cmdmsg::Find, cmdmsg::GoToLine}));
}

TEST_F(MainCommandsTest, AClosedWindowIsForgotten) {
    DockedWindow("prog.st");
    ASSERT_TRUE(commands->ActiveDockForm());
    // The form is destroyed outright and not closed through a command, so the commands have to
    // notice the destruction by themselves and drop their pointer.
    forms.back().reset();
    EXPECT_FALSE(commands->ActiveDockForm());
    A("File_Save_Action")->setEnabled(true);
    A("File_Save_Action")->trigger(); // nothing to send it to, and nothing breaks
}

// ---- File

TEST_F(MainCommandsTest, NewSourceAsksToAddItWithAProjectAndNotWithout) {
    // This reference hides the fixture's vector of the same name within the test.
    ProbeForm& forms = Probe();
    IdeWindows().projectFiles = &forms; // the project files window adds the new file
    // The window list was changed directly, so the commands are told to look at it again before
    // one is triggered.
    commands->UpdateCommandTargets();
    A("File_NewSource_Action")->trigger();
    // No project is open yet, so there is nothing to ask: the new file goes straight to the
    // editor.
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
    EXPECT_EQ(owners.Last(), "OpenFileInEditor");

    OpenProject(false, false);
    int answer = IDYES;
    // The lambda reads answer by reference. Setting the variable to IDNO further down changes the
    // reply without installing another responder.
    platform::SetMessageBoxResponder([&](HWND, const std::string&, const std::string&, UINT) { return answer; });
    owners.Clear();
    A("File_NewSource_Action")->trigger();
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Add newly created file to the current project?"});
    // After Yes the request goes to the project files window alone and the owners are not called.
    // After No, below, it is the other way round: no message, and the editor opens the file.
    EXPECT_EQ(forms.received, std::vector<UINT>{cmdmsg::NewFileToProject});
    EXPECT_TRUE(owners.Calls().empty());

    answer = IDNO;
    forms.received.clear();
    A("File_NewSource_Action")->trigger();
    EXPECT_TRUE(forms.received.empty());
    EXPECT_EQ(owners.Last(), "OpenFileInEditor");
}

TEST_F(MainCommandsTest, OpenOffersTheSourceTypesInTheProjectFolderAndAsksTheWindows) {
    platform::FileDialogRequest asked;
    // The request is copied out so it can be checked after the dialog is over. The answer accepts
    // the dialog with one file, which is then expected in owners.openedFile.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        asked = request;
        return platform::FileDialogAnswer{true, "/tmp/korvel-commands/main.st", 1};
    });
    manager.projectDir = "/tmp/korvel-commands";
    QTest::keyClick(main.get(), Qt::Key_O, Qt::ControlModifier);
    // The filter is compared as one string built from this list, so a change to the types the
    // command offers must be repeated here.
    static constexpr BYTE kTypes[] = {1, 2, 37, 25, 8, 0, 255};
    EXPECT_EQ(asked.Filter, BuildFileFilter(kTypes));
    EXPECT_EQ(asked.InitialDir, GetCurrentPlcDir());
    // The first window that takes 33849 is the message catcher, which opens it through the editors.
    EXPECT_EQ(owners.Last(), "OpenFileInEditor");
    EXPECT_EQ(owners.openedFile, "/tmp/korvel-commands/main.st");
}

TEST_F(MainCommandsTest, CloseAllClosesOnlyWhenNoWindowRefuses) {
    bool refuse = true;
    // A nonzero answer to CanCloseAll means refusal, despite the name. While refuse is true the
    // reply is 1 and CloseAll is not sent; afterwards it is 0 and CloseAll follows. Other messages
    // get 0.
    Probe().answer = [&](UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == cmdmsg::CanCloseAll && refuse; };
    A("File_CloseAll_Action")->trigger();
    EXPECT_EQ(Probe().received, std::vector<UINT>{cmdmsg::CanCloseAll});
    refuse = false;
    Probe().received.clear();
    A("File_CloseAll_Action")->trigger();
    EXPECT_EQ(Probe().received, (std::vector<UINT>{cmdmsg::CanCloseAll, cmdmsg::CloseAll}));
}

TEST_F(MainCommandsTest, SaveAllTellsEveryWindowThenWritesTheProjectFile) {
    Probe();
    // Drops whatever the owners logged earlier, so that the exact list below covers this command
    // alone.
    owners.Clear();
    A("File_SaveAll_Action")->trigger();
    EXPECT_EQ(Probe().received, std::vector<UINT>{cmdmsg::SaveAll});
    EXPECT_EQ(owners.Calls(), std::vector<std::string>{"WritePlcFile"});
}

TEST_F(MainCommandsTest, TheReopenMenuListsClosedSourcesAndPanelsAndOpensWhatIsChosen) {
    // Two lists of different length, so that the numbering shows its rule. The separator takes a
    // number of its own: sources are 1 to 3, the gap counts as 4 and the panels start at 5.
    targets.sources = {"/p/group.KPR", "/p/prog.st", "/p/other.st"};
    targets.panels = {"/p/a.pnl", "/p/b.pnl"};
    // The menu is filled when the File menu is about to open. Emitting the signal does this
    // without showing a popup, and it has to be repeated after the lists change.
    emit main->FileMenu->aboutToShow();
    QMenu* reopen = commands->Menu("File_Reopen");
    EXPECT_TRUE(reopen->menuAction()->isEnabled());
    EXPECT_EQ(Texts(reopen), (std::vector<std::string>{"&1 /p/group.KPR", "&2 /p/prog.st", "&3 /p/other.st", "-",
                                                        "&5 /p/a.pnl", "&6 /p/b.pnl"}));
    owners.Clear();
    // The first entry is a project group, which goes to the owner of groups and not to the editor.
    // The trailing "01" means that it is selected but not created.
    reopen->actions()[0]->trigger();
    EXPECT_EQ(targets.calls, std::vector<std::string>{"OpenProjectGroupFile /p/group.KPR 01"});
    EXPECT_TRUE(owners.openedFile.empty());
    reopen->actions()[1]->trigger();
    EXPECT_EQ(owners.openedFile, "/p/prog.st"); // through the message catcher

    // With both lists empty the next opening leaves no items at all, not even the separator, and
    // the submenu itself is disabled.
    targets.sources.clear();
    targets.panels.clear();
    emit main->FileMenu->aboutToShow();
    EXPECT_TRUE(reopen->isEmpty());
    EXPECT_FALSE(reopen->menuAction()->isEnabled());
}

TEST_F(MainCommandsTest, TheRecentlyClosedPopupHidesTheGapWithoutPanels) {
    targets.sources = {"/p/a.st", "/p/b.st"};
    emit main->PrevOpenedFilesPopupMenu->aboutToShow();
    const auto items = main->PrevOpenedFilesPopupMenu->actions();
    // Two sources and the separator at index 2. The separator is present without panels but
    // hidden, so a count of the items alone would not show the difference.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(platform::FromQString(items[0]->text()), "/p/a.st");
    EXPECT_FALSE(items[2]->isVisible());
    targets.panels = {"/p/x.pnl"};
    emit main->PrevOpenedFilesPopupMenu->aboutToShow();
    // One panel makes four items: indexes 0 and 1 are sources, 2 the separator, now visible, and 3
    // the panel.
    ASSERT_EQ(main->PrevOpenedFilesPopupMenu->actions().size(), 4);
    EXPECT_TRUE(main->PrevOpenedFilesPopupMenu->actions()[2]->isVisible());
}

TEST_F(MainCommandsTest, TheOtherProjectsPopupListsTheGroupButTheCurrentProject) {
    GroupPrjMngrWindow group;
    // The environment holds a pointer to the local group from here on, so the fixture's manager
    // has to be put back before the test ends.
    SetKvAppEnvironment({nullptr, &group, nullptr, {}});
    emit main->AvailablePlcsPopupMenu->aboutToShow();
    // PlcB at index 1 is the current project and is left out. The second item is therefore project
    // 2, whose file is shown as its status tip and opened when it is chosen.
    EXPECT_EQ(Texts(main->AvailablePlcsPopupMenu), (std::vector<std::string>{"PlcA", "PlcC"}));
    EXPECT_EQ(platform::FromQString(main->AvailablePlcsPopupMenu->actions()[1]->statusTip()), "/g/plcc.plc");
    main->AvailablePlcsPopupMenu->actions()[1]->trigger();
    EXPECT_EQ(targets.calls, std::vector<std::string>{"OpenProjectGroupFile /g/plcc.plc 01"});
    // An ASSERT placed above this line could leave the test early and keep the environment
    // pointing at a destroyed group; the checks between are EXPECTs for that reason to hold on to.
    SetKvAppEnvironment({nullptr, &manager, nullptr, {}});
}

// ---- View

TEST_F(MainCommandsTest, NextAndPreviousEditorWrapOverTheWindowNumbers) {
    LogDockForm* two = DockedWindow("two");
    LogDockForm* five = DockedWindow("five");
    LogDockForm* nine = DockedWindow("nine");
    // Numbers with gaps, so that moving by number differs from adding one. From 9 the next window
    // wraps to 2, and from 2 the previous one wraps back to 9.
    ASSERT_TRUE(two->DockStr()->SetWindowNumber(2, false));
    ASSERT_TRUE(five->DockStr()->SetWindowNumber(5, false));
    ASSERT_TRUE(nine->DockStr()->SetWindowNumber(9, false));
    QTabWidget* pages = main->CentralDockPageCtrl;
    ASSERT_EQ(commands->ActiveDockForm(), nine);
    QTest::keyClick(nine, Qt::Key_F6);
    EXPECT_EQ(pages->currentWidget(), two);
    // The active control is taken over by hand after the page change, so that Shift+F6 starts from
    // window 2.
    commands->ScreenActiveControlChange();
    QTest::keyClick(main.get(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(pages->currentWidget(), nine);
    // Alt and a digit show the window of that number.
    QTest::keyClick(main.get(), Qt::Key_5, Qt::AltModifier);
    EXPECT_EQ(pages->currentWidget(), five);
}

TEST_F(MainCommandsTest, NarrowingTheWindowMovesBandsToNewRowsAndWideningJoinsThem) {
    // Counts rows as one plus the number of listed bars that begin a new row. With no breaks the
    // result is 1; two breaks give 3.
    auto rows = [&] {
        int count = 1;
        for (QToolBar* bar : {main->DebugToolBar, main->DockPanesToolBar, main->ProjectToolBar, main->WindowsToolBar,
                              main->DebugContextToolBar})
            count += main->toolBarBreak(bar) ? 1 : 0;
        return count;
    };
    main->resize(1900, 600);
    QApplication::processEvents();
    EXPECT_EQ(rows(), 1);
    main->resize(400, 600);
    QApplication::processEvents();
    // A lower bound only, because the exact number of rows depends on how wide the style and fonts
    // make the bars.
    EXPECT_GE(rows(), 3);
    main->resize(1900, 600);
    QApplication::processEvents();
    EXPECT_EQ(rows(), 1);
}

TEST_F(MainCommandsTest, TheToolBarItemsToggleTheirBars) {
    QAction* files = A("ToolBarVisibility_Files_Action");
    ASSERT_EQ(commands->ToolBarOf(files), main->FilesToolBar);
    EXPECT_TRUE(main->FilesToolBar->isVisible());
    files->trigger();
    EXPECT_FALSE(main->FilesToolBar->isVisible());
    // The check marks are brought up to date when the tool bar menu is about to open, so the
    // signal comes before they are read. The Debug bar, which was not touched, stays checked.
    emit commands->Menu("View_ToolBars_Action")->aboutToShow();
    EXPECT_FALSE(files->isChecked());
    EXPECT_TRUE(A("ToolBarVisibility_Debug_Action")->isChecked());
    files->trigger();
    EXPECT_TRUE(main->FilesToolBar->isVisible());
}

TEST_F(MainCommandsTest, ThePanesFollowTheirCommands) {
    // The default layout is built first, which gives the panes a known state: the left one must be
    // visible before the key can hide it.
    main->BuildDefaultLayout();
    ASSERT_TRUE(main->GetPaneVisible(KvPane::Left));
    QTest::keyClick(main.get(), Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(main->GetPaneVisible(KvPane::Left));
    A("View_Pane_LeftPane_Action")->trigger();
    EXPECT_TRUE(main->GetPaneVisible(KvPane::Left));
    // The central area maximises over a window of its own.
    DockedWindow("prog.st");
    QTest::keyClick(main.get(), Qt::Key_F5);
    EXPECT_TRUE(main->GetMaximizedCentral());
    // Maximising the central area hides the panes around it; the second F5 must bring the bottom
    // pane back, not just clear the flag.
    EXPECT_FALSE(main->GetPaneVisible(KvPane::Bottom));
    QTest::keyClick(main.get(), Qt::Key_F5);
    EXPECT_FALSE(main->GetMaximizedCentral());
    EXPECT_TRUE(main->GetPaneVisible(KvPane::Bottom));
}

TEST_F(MainCommandsTest, ViewShortcutsSwitchBetweenCtrlAltAndAltShiftOnce) {
    QAction* messages = A("View_Messages_Action");
    EXPECT_EQ(messages->shortcut(), QKeySequence("Ctrl+Alt+M"));
    commands->SetViewShortCuts(false); // the stored mode: nothing changes
    EXPECT_EQ(messages->shortcut(), QKeySequence("Ctrl+Alt+M"));
    commands->SetViewShortCuts(true);
    EXPECT_EQ(messages->shortcut(), QKeySequence("Alt+Shift+M"));
    EXPECT_EQ(A("View_ShowAllInspectors_Action")->shortcut(), QKeySequence("Alt+Shift+I"));
    // F12 is a marker. If the repeated call assigned the shortcuts again it would become
    // Alt+Shift+M; only a real change of mode, the call with false below, replaces it.
    messages->setShortcut(QKeySequence("F12")); // a second call with true must leave it alone
    commands->SetViewShortCuts(true);
    EXPECT_EQ(messages->shortcut(), QKeySequence("F12"));
    commands->SetViewShortCuts(false);
    EXPECT_EQ(messages->shortcut(), QKeySequence("Ctrl+Alt+M"));
    EXPECT_EQ(A("View_Memory_Action")->shortcut(), QKeySequence("Ctrl+Alt+Y"));
}

// ---- Command states

TEST_F(MainCommandsTest, ProjectCommandsFollowTheCurrentProject) {
    EXPECT_FALSE(A("Program_CompileProject_Action")->isEnabled());
    EXPECT_FALSE(A("Project_CompileProject")->isEnabled());
    // An IEC project without files: compiling, building and saving as a library are offered, but
    // there is no file to remove.
    OpenProject(true, false);
    EXPECT_TRUE(A("Program_CompileProject_Action")->isEnabled());
    EXPECT_TRUE(A("Project_CompileProject")->isEnabled()); // the menu item follows its command
    EXPECT_TRUE(A("Project_AddFileToPlc_Action")->isEnabled());
    EXPECT_FALSE(A("Project_RemoveFileFromPlc_Action")->isEnabled());
    EXPECT_TRUE(A("File_SaveAsLibrary_Action")->isVisible());
    EXPECT_TRUE(A("Program_BuildProject_Action")->isEnabled());
    // The same project, now not IEC and with one file. Removing a file becomes possible, while the
    // library command disappears and building is disabled.
    OpenProject(false, true);
    EXPECT_TRUE(A("Project_RemoveFileFromPlc_Action")->isEnabled());
    EXPECT_FALSE(A("File_SaveAsLibrary_Action")->isVisible());
    EXPECT_FALSE(A("Program_BuildProject_Action")->isEnabled());
}

TEST_F(MainCommandsTest, DockPositionsOfFormsAndDockingToAnUnknownPlace) {
    // A null form is accepted and counts as undocked, position 0.
    EXPECT_EQ(commands->GetFormDockPos(nullptr), 0);
    LogDockForm* window = DockedWindow("w");
    // Position 1 is the central page control, where DockedWindow puts its windows.
    EXPECT_EQ(commands->GetFormDockPos(window), 1);
    commands->DockFormTo(4, window);
    EXPECT_EQ(commands->GetFormDockPos(window), 4);
    commands->DockFormTo(0, window);
    EXPECT_EQ(commands->GetFormDockPos(window), 0);

    ProbeForm openFiles;
    TForm* real = IdeWindows().openFiles;
    // The list points at a local form from here to the end of the test, so the real entry is saved
    // above and restored on the last line.
    IdeWindows().openFiles = &openFiles;
    // 7 is not a dock position. The window stays undocked at 0, and the request goes as a message
    // to the open files window instead.
    commands->DockFormTo(7, window);
    EXPECT_EQ(commands->GetFormDockPos(window), 0);
    EXPECT_EQ(openFiles.received, std::vector<UINT>{cmdmsg::OpenFilesWindow});
    IdeWindows().openFiles = real;
}

TEST_F(MainCommandsTest, IdleWithoutEditorOnlineDisablesStepAndKeepsTraceMacro) {
    // A failed ASSERT inside Connect only leaves that function; this wrapper makes the test stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The connection is not complete when Connect returns, so the test waits until the controller
    // object is no longer the dumb one.
    ASSERT_TRUE(WaitFor([&] { return !main->Plc()->GetDumbPlc(); }));
    // The debug commands show with a debug context; a hidden action is never enabled.
    for (const char* name : {"Debug_Step_Action", "Debug_TraceMacro_Action"}) {
        A(name)->setVisible(true);
        A(name)->setEnabled(true);
    }
    Probe();
    // The flag asks for one update pass. The idle call does the pass, clears the flag and tells
    // the windows once.
    main->StatusUpdateNeeded = true;
    commands->ApplicationIdle();
    EXPECT_FALSE(main->StatusUpdateNeeded);
    EXPECT_FALSE(A("Debug_Step_Action")->isEnabled());
    EXPECT_TRUE(A("Debug_TraceMacro_Action")->isEnabled());
    EXPECT_EQ(Probe().received, std::vector<UINT>{kMsgIdleUpdated});
    // Without the flag the idle event does nothing.
    Probe().received.clear();
    commands->ApplicationIdle();
    EXPECT_TRUE(Probe().received.empty());
}

TEST_F(MainCommandsTest, IdleOfflineStillTellsTheWindowsButChangesNothing) {
    // Makes sure the test really starts offline; online the idle pass would disable the step
    // command, as the test above shows.
    ASSERT_TRUE(main->Plc()->GetDumbPlc());
    A("Debug_Step_Action")->setVisible(true);
    A("Debug_Step_Action")->setEnabled(true);
    Probe();
    main->StatusUpdateNeeded = true;
    // Cleared here, so that finding it set at the end can only come from what follows.
    registry.CommRefresh = false;
    // The idle event of the application runs it.
    bool done = true;
    // Run through the application's event and not by calling ApplicationIdle, so this also checks
    // that the two are connected.
    ASSERT_TRUE(Application()->OnIdle);
    Application()->OnIdle(done);
    EXPECT_TRUE(A("Debug_Step_Action")->isEnabled());
    EXPECT_EQ(Probe().received, std::vector<UINT>{kMsgIdleUpdated});
    EXPECT_TRUE(registry.CommRefresh); // a communication pass is asked for all the same
}

// ---- The status box

TEST_F(MainCommandsTest, TheStatusBoxIsDrawnWithThePartsGeometry) {
    QToolButton* box = main->PlcStatusMnu;
    EXPECT_EQ(box->width(), 152);
    const QPalette palette = main->MainMenu->palette();
    // The colour of the bare menu bar. A pixel equal to it means that nothing was drawn there.
    const QRgb menu = palette.color(QPalette::Window).rgb();
    commands->PlcBoxColor = QColor(255, 255, 0);
    commands->PaintCaptionStatus();
    // The box is grabbed on its own, so L is 0 and R is 152 in the coordinates below. The fixed
    // RGB32 format makes pixel values directly comparable with the palette's opaque colours.
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.width(), 152);
    // Halfway down, a row crosses only the left and right edges of the boxes and stays clear of
    // their top and bottom lines.
    const int mid = image.height() / 2;
    // No frames: the menu colour from L + 118 to R.
    for (int x = 118; x < 152; ++x)
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(image.pixel(x, y), menu) << x << "," << y;
    // The project box hidden: the controller box from L + 5 (shadow) to L + 117 (highlight).
    EXPECT_EQ(image.pixel(5, mid), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(117, mid), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(90, mid), QColor(255, 255, 0).rgb());
    EXPECT_EQ(image.pixel(3, mid), menu);

    // A state drawn: its frame ends at R; the project box shown starts at L + 62.
    commands->StatusState = 1;
    commands->ProjectBoxHidden = false;
    commands->ProjectBoxColor = QColor(0, 255, 255);
    // Grabbing again paints the widget anew, so the fields changed above take effect without
    // another call to PaintCaptionStatus.
    const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(62, mid), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(shown.pixel(100, mid), QColor(0, 255, 255).rgb());
    // The controller box now ends at 60, where it reached 117 before, which leaves 61 as the gap
    // before the project box starts at 62.
    EXPECT_EQ(shown.pixel(60, mid), palette.color(QPalette::Light).rgb());
    bool frameDrawn = false;
    // Only some difference from the menu colour is required in this range, so the test does not
    // depend on the details of the frame's picture.
    for (int x = 136; x < 152; ++x)
        frameDrawn = frameDrawn || shown.pixel(x, mid) != menu;
    EXPECT_TRUE(frameDrawn);
}

// The menu bar places its corner items by their size hint once the window is shown and its style sheets
// are applied: the status box, with its state picture at its right end, must lie inside the bar.
TEST_F(MainCommandsTest, TheStatusBoxLiesInsideTheMenuBarWhenShown) {
    // The widths go down, so each step squeezes the layout left by the one before. At 420 the box,
    // 152 wide, may start no further right than 268.
    for (const int width : {1280, 980, 640, 420}) {
        main->resize(width, 300);
        main->show();
        QApplication::processEvents();
        QToolButton* box = main->PlcStatusMnu;
        const QRect bar = main->MainMenu->rect();
        EXPECT_EQ(box->width(), 152);
        EXPECT_EQ(box->sizeHint().width(), box->width());
        EXPECT_TRUE(bar.contains(box->geometry())) << width << ": box " << box->geometry().x() << "+"
                                                   << box->geometry().width() << " in a bar of " << bar.width();
        EXPECT_TRUE(bar.contains(main->PrjMngrMnu->geometry())) << width;
    }
}

TEST_F(MainCommandsTest, TheStatusHintIsKeptUntilShownAndNotShownAgainUnchanged) {
    // With false the text is stored but not shown.
    commands->ShowPlcStatusHint(std::string("PLC not connected"), false);
    EXPECT_FALSE(commands->PlcStatusHintShown());
    EXPECT_EQ(commands->PlcStatusHint(), "PLC not connected");
    // No text given means that the stored one is used; true shows it.
    commands->ShowPlcStatusHint(std::nullopt, true);
    EXPECT_TRUE(commands->PlcStatusHintShown());
    // A new text replaces the stored one at once. Whether it is on screen is not checked here.
    commands->ShowPlcStatusHint(std::string("Simulated PLC"), false);
    EXPECT_EQ(commands->PlcStatusHint(), "Simulated PLC");
}

// ---- Language

TEST_F(MainCommandsTest, TheLanguageMenuSwitchesEveryWindowsCaptionsAndStoresTheChoice) {
    // Gives -1 when the key or the value is missing, so that "nothing stored" can be told from any
    // language id.
    auto stored = [] {
        platform::Registry reg(HKEY_LOCAL_MACHINE, KEY_READ);
        return reg.OpenKeyReadOnly(kLanguageKey) && reg.ValueExists("Language") ? reg.ReadInteger("Language") : -1;
    };
    {
        // Removes a choice an earlier run may have left, so the test starts from -1. The inner
        // block closes the key before it is read again.
        platform::Registry reg(HKEY_LOCAL_MACHINE);
        if (reg.OpenKey(kLanguageKey, false))
            reg.DeleteValue("Language");
    }
    QMenu* languages = commands->Menu("Tools_LanguageSelection");
    emit languages->aboutToShow();
    std::vector<std::string> visible, checked;
    // Languages that are not offered are still in the menu as hidden items, so visibility has to
    // be checked for each item.
    for (QAction* item : languages->actions()) {
        if (item->isVisible())
            visible.push_back(platform::FromQString(item->text()));
        if (item->isChecked())
            checked.push_back(platform::FromQString(item->text()));
    }
    EXPECT_EQ(visible, (std::vector<std::string>{"Czech", "English"}));
    EXPECT_EQ(checked, std::vector<std::string>{"English"});

    // The current language again: nothing.
    ProbeForm& other = Probe();
    languages->actions()[1]->trigger();
    EXPECT_EQ(stored(), -1);
    EXPECT_TRUE(other.received.empty());

    // Kept from before the switch. A caption is later compared with the message table and also
    // with this text, because the first check alone would pass if the table had not changed
    // either.
    const std::string englishProjects = platform::FromQString(A("View_Projects_Action")->text());
    const std::string englishMessages = platform::FromQString(main->FirstMessagesForm()->windowTitle());
    languages->actions()[0]->trigger();
    // 1029 is 0x0405, the Windows language id of Czech; 1031 further down is 0x0407, German.
    EXPECT_EQ(stored(), 1029);
    EXPECT_EQ(other.received, std::vector<UINT>{mainmsg::LanguageChanged});
    EXPECT_EQ(manager.treeUpdates, 1);
    EXPECT_EQ(platform::FromQString(A("View_Projects_Action")->text()), GetMsgStr(3245));
    EXPECT_NE(platform::FromQString(A("View_Projects_Action")->text()), englishProjects);
    EXPECT_TRUE(A("View_Projects_Action")->property("hint").toString().isEmpty());
    EXPECT_EQ(platform::FromQString(A("Control_CommunicationOn_Action")->property("hint").toString()), GetMsgStr(3147));
    EXPECT_EQ(platform::FromQString(main->FileMenu->title()), GetMsgStr(3007));
    EXPECT_NE(platform::FromQString(main->FirstMessagesForm()->windowTitle()), englishMessages);
    emit languages->aboutToShow();
    EXPECT_TRUE(languages->actions()[0]->isChecked());
    EXPECT_FALSE(languages->actions()[1]->isChecked());

    // German has no table: the English one loads, and the choice is stored all the same.
    commands->SelectLanguage(LANG_ID_GERMAN);
    EXPECT_EQ(stored(), 1031);
    // The loaded table names itself as 0x0409, English, although 1031 was stored. The stored
    // choice and the language in use can therefore differ.
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_ID), "0x0409");
    EXPECT_EQ(platform::FromQString(A("View_Projects_Action")->text()), englishProjects);
    // Ids without a text give empty captions and hints.
    EXPECT_TRUE(commands->Menu("File_New")->menuAction()->property("hint").toString().isEmpty());
    EXPECT_EQ(platform::FromQString(commands->Menu("File_New")->menuAction()->text()), "New");
}

// ---- The real menus

TEST_F(MainCommandsTest, EveryMenuHoldsItsCommandsInTheUsersLanguage) {
    EXPECT_EQ(Texts(commands->Menu("File_New")),
              (std::vector<std::string>{"Source File", "Project group...", "Project...", "Panel"}));
    // Only the ends of the File menu are checked, so items may be added in between without
    // touching this test.
    const auto file = Texts(main->FileMenu);
    EXPECT_EQ(file.front(), "New");
    EXPECT_EQ(file.back(), "E&xit");
    EXPECT_EQ(A("File_Open_Action")->shortcuts(), (QList<QKeySequence>{QKeySequence("Ctrl+O"), QKeySequence("F3")}));
    EXPECT_EQ(platform::FromQString(A("Control_CommunicationConnect_Action")->statusTip()), "");
    EXPECT_EQ(platform::FromQString(A("Control_CommunicationConnect_Action")->toolTip()), "Connect PLC");
    // Hidden at start, and enabled only with what they need.
    for (const char* name : {"Debug_Step_Action", "Debug_TraceMacro_Action", "Control_CommunicationOn_Action",
                             "Project_PrintProject_Action", "Tools_Language_German"}) {
        // The list mixes commands with a language item. A name Action does not find is looked up
        // by object name in the language menu, so that one loop can cover both.
        QAction* action = commands->Action(name);
        if (!action)
            for (QAction* item : commands->Menu("Tools_LanguageSelection")->actions())
                if (item->objectName() == name)
                    action = item;
        ASSERT_TRUE(action) << name;
        EXPECT_FALSE(action->isVisible()) << name;
    }
    EXPECT_FALSE(A("File_Save_Action")->isEnabled());
    EXPECT_TRUE(A("PlcStatus_LM_CommPause")->isChecked());
    EXPECT_EQ(Texts(main->PlcStatusMenu).front(), "Connect communication");
    EXPECT_EQ(platform::FromQString(main->PrjMngrMnu->toolTip()), "Project Manager");
}

TEST_F(MainCommandsTest, TheProjectManagerButtonAsksForTheProjectManager) {
    // The probe takes the place of the project manager window in the list. The commands are then
    // refreshed, so that the button has a receiver when it is clicked.
    IdeWindows().prjMngr = &Probe();
    commands->UpdateCommandTargets();
    QTest::mouseClick(main->PrjMngrMnu, Qt::LeftButton);
    EXPECT_EQ(Probe().received, std::vector<UINT>{cmdmsg::ShowPrjMngr});
    EXPECT_EQ(main->PrjMngrMnu->width(), main->PrjMngrMnu->height());
}

TEST_F(MainCommandsTest, TheHintLineShowsTheApplicationsHintElseTheFocusedControls) {
    Application()->SetHint("Open an existing file");
    EXPECT_EQ(commands->HintLineText(), "Open an existing file");
    LogDockForm* window = DockedWindow("w");
    window->setStatusTip("The window in front");
    // An empty application hint gives way to the status tip of the control with the focus, which
    // is the docked window here.
    Application()->SetHint("");
    EXPECT_EQ(commands->HintLineText(), "The window in front");
}

TEST_F(MainCommandsTest, AddAndRemoveFileTakeTheActiveWindowsFile) {
    OpenProject(false, true);
    LogDockForm* inProject = DockedWindow("main.st");
    inProject->file = "/tmp/korvel-commands/main.st";
    ASSERT_EQ(GetCurrentProject().IndexOfFile(inProject->file.c_str()), 0);
    std::vector<std::pair<WPARAM, LPARAM>> removed;
    // A value the command would not send. It tells "no message came" apart from "a message with an
    // empty name came", which is the result expected first.
    std::string proposed = "unset";
    Probe().answer = [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == cmdmsg::RemoveProjectFile)
            removed.push_back({w, l});
        // For this message LParam carries a pointer to text. It is copied into the string at once,
        // as nothing here guarantees that the text outlives the call.
        if (msg == cmdmsg::NewFileToProject)
            proposed = reinterpret_cast<const char*>(l);
        return 0;
    };
    A("Project_RemoveFileFromPlc_Action")->trigger();
    // One message for the one file of the project, with both parameters 1. Further down the active
    // window's file is not in the project, and then no message is sent.
    EXPECT_EQ(removed, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 1}}));
    // A file of the project is not proposed again; another one is.
    A("Project_AddFileToPlc_Action")->trigger();
    EXPECT_EQ(proposed, "");
    LogDockForm* other = DockedWindow("other.st");
    other->file = "/tmp/korvel-commands/other.st";
    A("Project_AddFileToPlc_Action")->trigger();
    EXPECT_EQ(proposed, "/tmp/korvel-commands/other.st");
    removed.clear();
    A("Project_RemoveFileFromPlc_Action")->trigger();
    EXPECT_TRUE(removed.empty());
}

// A plug-in's owner of its commands: it logs the cookies it is called with.
class PluginMenuOwner final : public platform::ComObject<ITarnMenuEvents> {
public:
    // The comma expression logs the cookie and then returns S_OK, the value of its right side.
    HRESULT OnMenuActionExecute(ULONG cookie) override { return executed.push_back(cookie), S_OK; }
    HRESULT OnMenuActionUpdate(ULONG cookie) override { return updated.push_back(cookie), S_OK; }
    std::vector<ULONG> executed, updated;
};

// The main window's menus, tool bars and docking as a plug-in reaches them through the application
// object.
class PluginUiTest : public MainCommandsTest {
protected:
    // The first interface comes from the class factory as a plug-in would get it. The other two
    // are asked of that same object, so the three interfaces work on one set of cookies and
    // windows.
    void SetUp() override {
        MainCommandsTest::SetUp();
        ASSERT_EQ(classes.factory->CreateInstance(nullptr, IID_ITarnMenu, menu.GetVoidAddressOf()), S_OK);
        ASSERT_EQ(menu.As(windows), S_OK);
        ASSERT_EQ(menu.As(ide), S_OK);
        owner = platform::MakeComObject<PluginMenuOwner>();
    }
    // Actions are given back while the menu interface is still held, then the interfaces are
    // released, and only then does the base fixture close the main window's side. Results are
    // ignored here, so a cookie already deleted does no harm to the outcome.
    void TearDown() override {
        for (ULONG cookie : actions)
            menu->DeleteCookieObject(cookie);
        menu.Reset();
        windows.Reset();
        ide.Reset();
        MainCommandsTest::TearDown();
    }
    // Creates an action owned by the logging owner and remembers its cookie for TearDown. The hint
    // has two parts: the text before the bar becomes the tool tip, the text after it the status
    // tip. A nonzero update asks for OnMenuActionUpdate calls.
    ULONG Create(const char* caption, VARIANT_BOOL update = 0) {
        ULONG cookie = 0;
        EXPECT_EQ(menu->CreateAction(caption, "Short|Long hint", 0, -1, owner.Get(), update, &cookie), S_OK);
        actions.push_back(cookie);
        return cookie;
    }
    // Finds the Qt action behind a cookie, whether the cookie stands for an action, a menu item or
    // a tool button.
    QAction* Object(ULONG cookie) { return main->PluginUi()->ObjectOf(cookie); }

    platform::ComPtr<ITarnMenu> menu;
    platform::ComPtr<ITarnWindows> windows;
    platform::ComPtr<IKorvelIDE> ide;
    platform::ComPtr<PluginMenuOwner> owner;
    std::vector<ULONG> actions;
};

TEST_F(PluginUiTest, AnActionWithAToolsMenuItemAndAToolButtonRunsItsOwner) {
    const ULONG action = Create("Plug-in tool", 1);
    EXPECT_EQ(Object(action), main->PluginActions[0]);
    EXPECT_TRUE(main->PluginActions[0]->isVisible());
    ULONG item = 0, button = 0;
    ASSERT_EQ(menu->CreateMenuItem(action, miTools, 0, 0, &item), S_OK);
    ASSERT_EQ(menu->CreateToolButton(action, tiStandard, 0, &button), S_OK);
    QAction* menuItem = Object(item);
    ASSERT_TRUE(menuItem);
    EXPECT_EQ(main->ToolsMenu->actions().back(), menuItem);
    EXPECT_EQ(platform::FromQString(menuItem->text()), "Plug-in tool");
    EXPECT_EQ(platform::FromQString(menuItem->statusTip()), "Long hint");
    // A tool bar makes its own button widget for an action, so the widget is fetched from the bar
    // before it can be clicked.
    auto* toolButton = qobject_cast<QToolButton*>(main->FilesToolBar->widgetForAction(Object(button)));
    ASSERT_TRUE(toolButton);
    EXPECT_EQ(platform::FromQString(toolButton->toolTip()), "Short");

    QTest::mouseClick(toolButton, Qt::LeftButton);
    menuItem->trigger();
    // Both ways in report the cookie of the action, not those of the button or the menu item. The
    // owner cannot tell from it which one was used.
    EXPECT_EQ(owner->executed, (std::vector<ULONG>{action, action}));
    commands->ApplicationIdle();
    // One idle pass makes one update call for the action, although two controls show it.
    EXPECT_EQ(owner->updated, (std::vector<ULONG>{action}));

    // The owner's states reach the item and the button; a click leaves the check to the owner.
    ASSERT_EQ(menu->SetChecked(action, 1), S_OK);
    ASSERT_EQ(menu->SetEnabled(action, 0), S_OK);
    EXPECT_TRUE(menuItem->isChecked());
    EXPECT_TRUE(toolButton->isChecked());
    EXPECT_FALSE(toolButton->isEnabled());
    // Enabled again first, because a disabled button would ignore the click and the check below
    // would prove nothing.
    ASSERT_EQ(menu->SetEnabled(action, 1), S_OK);
    QTest::mouseClick(toolButton, Qt::LeftButton);
    VARIANT_BOOL checked = 0;
    ASSERT_EQ(menu->GetChecked(action, &checked), S_OK);
    // Qt would by itself clear the check on a click. It stays set because only the owner's
    // SetChecked changes it.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(toolButton->isChecked());

    // Deleted: the item leaves the menu, its cookie names nothing any more.
    ASSERT_EQ(menu->DeleteCookieObject(item), S_OK);
    // The pointer is only compared here and not followed, since the item has been deleted.
    EXPECT_FALSE(main->ToolsMenu->actions().contains(menuItem));
    EXPECT_EQ(menu->DeleteCookieObject(item), E_FAIL);
    EXPECT_EQ(menu->SetChecked(item, 1), E_FAIL);
    ASSERT_EQ(menu->DeleteCookieObject(button), S_OK);
    EXPECT_EQ(main->FilesToolBar->widgetForAction(toolButton->defaultAction()), nullptr);
    // The action given back is hidden and reaches its owner no more.
    ASSERT_EQ(menu->DeleteCookieObject(action), S_OK);
    // The test has given the action back itself, so TearDown must not delete it a second time.
    actions.clear();
    EXPECT_FALSE(main->PluginActions[0]->isVisible());
    owner->executed.clear();
    main->PluginActions[0]->trigger();
    EXPECT_TRUE(owner->executed.empty());
}

TEST_F(PluginUiTest, MenusAndToolBarsByIndex) {
    const ULONG action = Create("Tool");
    // Each index names its menu and tool bar; the component palette and anything else none.
    const std::pair<TKvMenuIndex, QMenu*> menus[] = {{miFile, main->FileMenu},
                                                    {miProject, main->ProjectMenu},
                                                    {miHelp, main->HelpMenu},
                                                    {miFileNew, commands->Menu("File_New")},
                                                    {miViewOther, commands->Menu("View_OtherWindows")}};
    for (const auto& [index, qmenu] : menus) {
        ULONG item = 0;
        ASSERT_EQ(menu->CreateMenuItem(action, index, 0, 0, &item), S_OK) << index;
        // New entries go to the end, so the last action of the menu has to be the one the cookie
        // names. The tool bars below follow the same rule.
        EXPECT_EQ(qmenu->actions().back(), Object(item)) << index;
    }
    const std::pair<TKvToolbarIndex, QToolBar*> bars[] = {{tiStandard, main->FilesToolBar},
                                                         {tiView, main->DockPanesToolBar},
                                                         {tiDebug, main->DebugToolBar},
                                                         {tiWindows, main->WindowsToolBar},
                                                         {tiDebugContext, main->DebugContextToolBar}};
    for (const auto& [index, bar] : bars) {
        ULONG button = 0;
        ASSERT_EQ(menu->CreateToolButton(action, index, 0, &button), S_OK) << index;
        EXPECT_EQ(bar->actions().back(), Object(button)) << index;
    }
    // A grouped button is a check button: unchecked, it keeps its check style.
    ULONG grouped = 0;
    ASSERT_EQ(menu->CreateToolButton(action, tiDebug, 1, &grouped), S_OK);
    ASSERT_EQ(menu->SetChecked(grouped, 0), S_OK);
    EXPECT_TRUE(Object(grouped)->isCheckable());
    ULONG none = 0;
    EXPECT_EQ(menu->CreateToolButton(action, tiComponentPalette, 0, &none), E_INVALIDARG);
    // The same invalid index is refused by both menu methods but with different codes:
    // E_INVALIDARG here and E_FAIL from AddMenuItem.
    EXPECT_EQ(menu->CreateMenuItem(action, static_cast<TKvMenuIndex>(12), 0, 0, &none), E_INVALIDARG);
    EXPECT_EQ(menu->AddMenuItem(static_cast<TKvMenuIndex>(12), "&Tools", &none), E_FAIL);
    ULONG added = 0;
    ASSERT_EQ(menu->AddMenuItem(miProject, "&Tools", &added), S_OK);
    // The access key mark is gone from the stored caption: "&Tools" is kept as "Tools".
    EXPECT_EQ(platform::FromQString(main->ProjectMenu->actions().back()->text()), "Tools");
    // Radio items: group 0 checked in group 1; a positive group unchecked.
    ULONG radio = 0, other = 0;
    // The two numbers before the result decide the radio state. 0 and 1 give an item checked in
    // group 1; 5 and 1 give an unchecked item whose group reads 0.
    ASSERT_EQ(menu->CreateMenuItem(action, miTools, 0, 1, &radio), S_OK);
    ASSERT_EQ(menu->CreateMenuItem(action, miTools, 5, 1, &other), S_OK);
    EXPECT_TRUE(main->PluginUi()->IsRadioItem(radio));
    EXPECT_EQ(main->PluginUi()->GroupIndex(radio), 1);
    EXPECT_TRUE(Object(radio)->isChecked());
    EXPECT_EQ(main->PluginUi()->GroupIndex(other), 0);
    EXPECT_FALSE(Object(other)->isChecked());
}

TEST_F(PluginUiTest, ThePoolHasThirtyTwoActions) {
    // Fills the pool completely, so the next request must fail with E_OUTOFMEMORY and not enlarge
    // it.
    for (int i = 0; i < 32; ++i)
        Create(("Tool " + std::to_string(i)).c_str());
    ULONG cookie = 0;
    EXPECT_EQ(menu->CreateAction("One too many", "", 0, -1, owner.Get(), 0, &cookie), E_OUTOFMEMORY);
    // The last one given back is taken again, with the new caption and owner.
    ASSERT_EQ(menu->DeleteCookieObject(actions.back()), S_OK);
    auto second = platform::MakeComObject<PluginMenuOwner>();
    ASSERT_EQ(menu->CreateAction("Again", "", 0, -1, second.Get(), 0, &cookie), S_OK);
    // The freed slot comes back with the same cookie. The entry already in actions therefore
    // covers it, and it must not be added again for TearDown.
    EXPECT_EQ(cookie, actions.back());
    EXPECT_EQ(platform::FromQString(main->PluginActions[31]->text()), "Again");
    main->PluginActions[31]->trigger();
    // The old owner must hear nothing: a reused slot belongs to the new owner alone.
    EXPECT_EQ(second->executed, (std::vector<ULONG>{cookie}));
    EXPECT_TRUE(owner->executed.empty());
}

TEST_F(PluginUiTest, DockableWindowsDockAndNumberAndKeepTheirSupportObject) {
    LogDockForm* window = DockedWindow("plug-in");
    const ULONG form = window->Handle();
    EnumDockPosition position = dpUndocked;
    ASSERT_EQ(windows->GetDockPos(form, &position), S_OK);
    EXPECT_EQ(position, dpCenter);
    ASSERT_EQ(windows->DockTo(dpBottom, form), S_OK);
    ASSERT_EQ(windows->GetDockPos(form, &position), S_OK);
    EXPECT_EQ(position, dpBottom);
    // It has its support object already; it is neither given a second nor loses its own.
    EXPECT_EQ(ide->InsertDockableForm(form), E_INVALIDARG);
    EXPECT_EQ(ide->RemoveDockableForm(form), E_INVALIDARG);
    EXPECT_TRUE(KvDockStr::IsDockable(window));
    // -1 leaves the choice of number to the environment. No other window has one here, so the
    // answer is 1.
    ASSERT_EQ(ide->SetFormNumber(form, -1, 0), S_OK);
    LONG number = 0;
    ASSERT_EQ(ide->GetFormNumber(form, &number), S_OK);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(ide->SetStayOnTopForm(form, 1), S_OK);
    EXPECT_TRUE(window->DockStr()->GetStayOnTop());
    // Neither the main window nor a value that is no form is made dockable.
    EXPECT_EQ(ide->InsertDockableForm(main->Handle()), E_INVALIDARG);
    // Zero, an arbitrary value and a real handle with one bit changed. The last one looks most
    // like a handle and must still be refused.
    for (ULONG forged : {0u, 0x12345u, static_cast<ULONG>(form ^ 0x00100000u)})
        EXPECT_EQ(ide->InsertDockableForm(forged), E_INVALIDARG) << forged;
}

// A plug-in's own form, a plain form of the window layer.
struct PluginForm : TForm {
    // A plain TForm without docking support of its own. The named label lets a test check that the
    // content survives being moved into a dockable window and out again.
    PluginForm() {
        setWindowTitle("Trend recorder");
        auto* content = new QLabel("trend", this);
        content->setObjectName("TrendContent");
        setCentralWidget(content);
    }
};

TEST_F(PluginUiTest, APluginsOwnFormDocksAsAnEnvironmentWindow) {
    // Held by pointer, because the test later destroys the form in the middle of its docked life,
    // as a plug-in might.
    auto form = std::make_unique<PluginForm>();
    const ULONG handle = form->Handle();
    // Not dockable yet: only the first method takes it.
    EXPECT_EQ(windows->DockTo(dpLeft, handle), E_INVALIDARG);
    EXPECT_EQ(ide->ShowDockableForm(handle), E_INVALIDARG);
    ASSERT_EQ(ide->InsertDockableForm(handle), S_OK);
    EXPECT_EQ(ide->InsertDockableForm(handle), E_INVALIDARG) << "its tag holds the support object";
    // The form is still the plug-in's, found by its handle, inside a dockable window with its caption.
    EXPECT_EQ(TCustomForm::FromHandle(static_cast<HWND>(handle)), form.get());
    // Docking support comes from a wrapper: the form becomes the child of a TxDockForm, and it is
    // that window which is docked, numbered and given an icon.
    auto* window = qobject_cast<TxDockForm*>(form->parentWidget());
    ASSERT_TRUE(window);
    EXPECT_TRUE(KvDockStr::IsDockable(window));
    EXPECT_EQ(window->windowTitle(), "Trend recorder");
    // The caption is passed on continuously, not just copied when the form is inserted.
    form->setWindowTitle("Trends");
    EXPECT_EQ(window->windowTitle(), "Trends");

    ASSERT_EQ(windows->DockTo(dpBottom, handle), S_OK);
    EnumDockPosition position = dpUndocked;
    ASSERT_EQ(windows->GetDockPos(handle, &position), S_OK);
    EXPECT_EQ(position, dpBottom);
    ASSERT_EQ(ide->ShowDockableForm(handle), S_OK);
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(main->isAncestorOf(form.get())) << "docked in the main window";
    ASSERT_EQ(ide->SetFormNumber(handle, -1, 0), S_OK);
    LONG number = 0;
    ASSERT_EQ(ide->GetFormNumber(handle, &number), S_OK);
    EXPECT_EQ(number, 1);
    // The number set through the plug-in's form handle is stored in the wrapper's support object,
    // so both ways of asking must agree.
    EXPECT_EQ(KvDockStr::GetDockStrOf(window)->GetWindowNumber(), 1);
    ASSERT_EQ(ide->SetFormIconIndex(handle, kAppImageMessagesWindow), S_OK);
    EXPECT_EQ(window->ImageListIndex, kAppImageMessagesWindow);
    ASSERT_EQ(ide->SetCanDockForm(handle, 0), S_OK);
    VARIANT_BOOL canDock = 1;
    ASSERT_EQ(ide->GetCanDockForm(handle, &canDock), S_OK);
    EXPECT_EQ(canDock, 0);

    // Given back: a window of its own again, hidden, dockable no more, and made dockable anew.
    ASSERT_EQ(ide->RemoveDockableForm(handle), S_OK);
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_FALSE(form->isVisible());
    // The form keeps its child widgets while it changes parents twice.
    EXPECT_EQ(form->findChild<QLabel*>("TrendContent")->text(), "trend");
    EXPECT_EQ(ide->GetFormNumber(handle, &number), E_INVALIDARG);
    EXPECT_EQ(ide->RemoveDockableForm(handle), E_INVALIDARG);
    ASSERT_EQ(ide->InsertDockableForm(handle), S_OK);
    ASSERT_EQ(windows->DockTo(dpLeft, handle), S_OK);

    // The plug-in frees its form while docked: its window goes with it, the handle names nothing.
    QPointer<QWidget> holder = form->parentWidget();
    form.reset();
    QApplication::processEvents();
    // Objects given to deleteLater outside a running event loop are not destroyed by
    // processEvents. Sending the deferred deletes explicitly makes the wrapper's destruction
    // happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(holder.isNull());
    EXPECT_EQ(ide->ShowDockableForm(handle), E_INVALIDARG);
    EXPECT_EQ(windows->GetDockPos(handle, &position), E_INVALIDARG);
    EXPECT_EQ(ide->InsertDockableForm(handle), E_INVALIDARG);
}

TEST_F(PluginUiTest, AnAddedBitmapIsThePoolsNextImageTransparentInItsCornerColour) {
    QPixmap picture(16, 16);
    picture.fill(Qt::magenta);
    // The painter is a temporary that ends with this statement, so the pixmap is free to be copied
    // below. The green covers x 4 to 11 and y 0 to 11: (6, 6) lies inside it, while (0, 15), the
    // lower left corner, stays magenta.
    QPainter(&picture).fillRect(4, 0, 8, 12, QColor(0, 128, 0));
    auto bitmap = std::make_unique<TBitmap>(picture);
    int index = 0;
    ASSERT_EQ(menu->AddActionImage(bitmap->Handle(), &index), S_OK);
    // The index counts from 0, so the first added image gets the number of built-in images as its
    // index.
    EXPECT_EQ(index, kAppImageCount);
    ASSERT_EQ(main->AppData()->AppImageList.Count(), kAppImageCount + 1);
    const QImage added = main->AppData()->AppImageList.Image(index).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(added.pixel(0, 15)), 0);
    EXPECT_EQ(added.pixelColor(6, 6), QColor(0, 128, 0));

    // An action of the plug-in shows it in its menu item and tool button.
    ULONG action = 0, button = 0;
    ASSERT_EQ(menu->CreateAction("Trends", "Trends|Shows the trends", 0, index, owner.Get(), 0, &action), S_OK);
    actions.push_back(action);
    ASSERT_EQ(menu->CreateToolButton(action, tiStandard, 0, &button), S_OK);
    int shown = -1;
    ASSERT_EQ(menu->GetImageIndex(action, &shown), S_OK);
    EXPECT_EQ(shown, index);
    const QImage onButton = Object(button)->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(onButton.pixelColor(6, 6), QColor(0, 128, 0));
    EXPECT_EQ(qAlpha(onButton.pixel(0, 15)), 0);

    // An empty bitmap adds nothing; a freed one and a made-up value are no bitmap.
    TBitmap empty;
    // An empty bitmap is a valid handle with nothing to add: the result is S_FALSE, not an error,
    // and the index is -1.
    EXPECT_EQ(menu->AddActionImage(empty.Handle(), &index), S_FALSE);
    EXPECT_EQ(index, -1);
    // Read before the bitmap is freed, to have a handle that was valid a moment ago. The list
    // below also has a live handle of another kind, the main window's.
    const ULONG stale = bitmap->Handle();
    bitmap.reset();
    for (ULONG forged : {stale, 0u, 0xDEADBEEFu, static_cast<ULONG>(main->Handle())}) {
        // Set to 0 before each call, so that -1 afterwards shows that the call wrote it.
        index = 0;
        EXPECT_EQ(menu->AddActionImage(forged, &index), E_INVALIDARG) << forged;
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(main->AppData()->AppImageList.Count(), kAppImageCount + 1);
}

TEST_F(PluginUiTest, APluginsOwnFormKeepsItsStateThroughTheDesktopStreams) {
    PluginForm form;
    const ULONG handle = form.Handle();
    ASSERT_EQ(ide->InsertDockableForm(handle), S_OK);
    ASSERT_EQ(windows->DockTo(dpBottom, handle), S_OK);
    ASSERT_EQ(ide->ShowDockableForm(handle), S_OK);
    // 0 is the state to be saved. Before reading back it is switched to 1, so a 0 at the end can
    // only come from the file.
    ASSERT_EQ(ide->SetCanDockForm(handle, 0), S_OK);
    platform::ComPtr<ITarnOptionsStorageStreams> streams;
    ASSERT_EQ(menu.As(streams), S_OK);
    // The process id in the name keeps test programs running side by side from using the same
    // file.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("korvel-plugin-form-" + std::to_string(::getpid()) + ".dsk")).string();
    ULONG out = 0;
    ASSERT_EQ(streams->CreateOutputStream(file.c_str(), &out), S_OK);
    // Saving is a bracket: open the section by name, write, close the section. The stream is
    // closed after that and before the file is read.
    ASSERT_EQ(ide->OpenDockableSaveDesktop(handle, out, "TrendRecorder"), S_OK);
    ASSERT_EQ(ide->DoDockableSaveDesktop(handle, out), S_OK);
    ASSERT_EQ(ide->CloseDockableSaveDesktop(handle, out), S_OK);
    ASSERT_EQ(streams->CloseOutputStream(out), S_OK);
    std::ifstream written(file);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_NE(text.str().find("[TrendRecorder]\r\nwindow="), std::string::npos) << text.str();

    // Changed, then read back: the state the file holds comes back.
    ASSERT_EQ(ide->SetCanDockForm(handle, 1), S_OK);
    ULONG in = 0;
    ASSERT_EQ(streams->OpenInputStream(file.c_str(), &in), S_OK);
    ASSERT_EQ(ide->OpenLoadDockableDesktop(handle, in, "TrendRecorder"), S_OK);
    ASSERT_EQ(ide->DoLoadDockableDesktop(handle, in), S_OK);
    ASSERT_EQ(streams->CloseInputStream(in), S_OK);
    // Starts at 1, the opposite of the expected value, so a call that wrote nothing would be
    // noticed.
    VARIANT_BOOL canDock = 1;
    ASSERT_EQ(ide->GetCanDockForm(handle, &canDock), S_OK);
    EXPECT_EQ(canDock, 0);
    EXPECT_TRUE(form.isVisible());
    std::filesystem::remove(file);
    // The form is a local variable, so it is taken out of the dockable window before it is
    // destroyed at the end of the test.
    ASSERT_EQ(ide->RemoveDockableForm(handle), S_OK);
}

// A picture of a plug-in in the main window: its command with the picture it added on the Files tool
// bar and in the Tools menu, and its own form docked at the bottom. Saved as plugin-ui.png beside the
// test program (or to KORVEL_PLUGIN_UI_SCREENSHOT).
TEST_F(PluginUiTest, APluginsCommandAndWindowInThePicture) {
    const TBitmap bitmap(windowpicture::PluginTrendPicture());
    int image = -1;
    ASSERT_EQ(menu->AddActionImage(bitmap.Handle(), &image), S_OK);
    ULONG action = 0, item = 0, button = 0;
    ASSERT_EQ(menu->CreateAction("&Trend recorder", "Trend recorder|Shows the trends", 0, image, owner.Get(), 0, &action),
              S_OK);
    actions.push_back(action);
    ASSERT_EQ(menu->CreateMenuItem(action, miTools, 0, 0, &item), S_OK);
    ASSERT_EQ(menu->CreateToolButton(action, tiStandard, 0, &button), S_OK);
    PluginForm form;
    ASSERT_EQ(ide->InsertDockableForm(form.Handle()), S_OK);
    ASSERT_EQ(windows->DockTo(dpBottom, form.Handle()), S_OK);
    ASSERT_EQ(ide->ShowDockableForm(form.Handle()), S_OK);
    main->resize(900, 560);
    // Layout changes post further events, so several rounds are run to let the sizes settle before
    // the picture is taken.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    auto* toolButton = qobject_cast<QToolButton*>(main->FilesToolBar->widgetForAction(Object(button)));
    ASSERT_TRUE(toolButton);
    const QImage onButton = toolButton->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(onButton.pixel(0, 0)), 0);
    const QByteArray target = qgetenv("KORVEL_PLUGIN_UI_SCREENSHOT");
    // An empty or missing variable selects the default place beside the test program.
    const QString path =
        target.isEmpty() ? QString(KORVEL_TEST_BINARY_DIR "/plugin-ui.png") : QString::fromLocal8Bit(target);
    EXPECT_TRUE(main->grab().save(path, "PNG"));
    ASSERT_EQ(ide->RemoveDockableForm(form.Handle()), S_OK);
}

TEST_F(MainCommandsTest, DecompileRunsTheBuildDriversCommand) {
    // With no owners set, the message box below shows that this command does not need them.
    commands->SetTargets(nullptr);
    // Clears code that another test may have left in the shared program space; with code present
    // the command would not end in this message.
    if (ProgSpaceClass* space = GetTheProgSpace())
        space->Clear();
    A("Program_Decompile_Action")->setEnabled(true);
    A("Program_Decompile_Action")->trigger();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Program code not available."});
    EXPECT_EQ(platform::MessageBoxRecords().at(0).owner, main->Handle());
}

TEST_F(PluginUiTest, ThePluginsCommandShowsThePluginsWindow) {
    commands->SetTargets(nullptr);
    int shown = 0;
    QTimer close;
    // The plug-ins window is modal, so trigger does not return until it is closed. The timer keeps
    // running inside the modal loop, counts the window if its name fits and closes it.
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (QWidget* form = QApplication::activeModalWidget()) {
            shown += form->objectName() == "KvPluginsForm";
            form->close();
        }
    });
    close.start(10);
    A("Tools_Plugins_Action")->setEnabled(true);
    A("Tools_Plugins_Action")->trigger();
    close.stop();
    // Exactly 1: 0 would mean that no such window was found, and more that it was seen again after
    // being closed.
    EXPECT_EQ(shown, 1);
}

TEST_F(MainCommandsTest, OpeningMenusChecksWindowNumbersAndEnablesTheTransferList) {
    LogDockForm* window = DockedWindow("numbered");
    ASSERT_TRUE(window->DockStr()->SetWindowNumber(4, false));
    emit main->ViewMenu->aboutToShow();
    const auto numbers = commands->Menu("View_WindowNumber")->actions();
    // One entry for each of the numbers 1 to 9, so window number 4 is the entry at index 3 and the
    // only one checked.
    ASSERT_EQ(numbers.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(numbers[i]->isChecked(), i == 3) << i + 1;
    // The transfer submenu is judged anew at each opening: disabled while empty, enabled once it
    // has an item.
    emit main->ToolsMenu->aboutToShow();
    EXPECT_FALSE(main->Tools_Transfers->menuAction()->isEnabled());
    main->Tools_Transfers->addAction("Editor");
    emit main->ToolsMenu->aboutToShow();
    EXPECT_TRUE(main->Tools_Transfers->menuAction()->isEnabled());
}

} // namespace

namespace {

// A picture of the menu bar with the project-manager button and the status box, the File menu open
// and the status box's menu beside it. Saved as main-commands.png beside the test program (or to
// KORVEL_COMMANDS_SCREENSHOT); under xvfb-run with QT_QPA_PLATFORM=xcb it shows the real windows, in
// Czech when LANG names it.
TEST_F(MainCommandsTest, PictureOfTheMenusAndTheStatusBox) {
    const bool czech = qgetenv("LANG").startsWith("cs");
    if (czech) {
        // The message table is switched first and the window told afterwards, since it takes its
        // captions from the table when the message arrives.
        windowstest::UseLanguage(LANG_ID_CZECH);
        main->Perform(mainmsg::LanguageChanged, LANG_ID_CZECH, 0);
    }
    main->setGeometry(10, 10, 900, 420);
    // There is no controller here, so the state, texts and colours of the status box are set
    // directly.
    commands->StatusState = 1;
    commands->StatusKind = 3;
    commands->OnlineChangesFrame = 1;
    commands->PlcStatusText = commands->StatusTexts()[23]; // "Simulated PLC"
    commands->PlcBoxColor = QColor(0xC8, 0xF0, 0xC8);
    commands->ProjectBoxHidden = false;
    commands->ProjectBoxText = "demo";
    commands->ProjectBoxColor = QColor(0xF0, 0xF0, 0xC0);
    targets.sources = {"/home/user/demo/main.st", "/home/user/demo/motor.st"};
    targets.panels = {"/home/user/demo/panel.pnk"};
    QApplication::processEvents();
    // popup returns at once, unlike exec, so both menus can be open together while the test goes
    // on.
    main->FileMenu->popup(main->mapToGlobal(QPoint(0, main->MainMenu->height())));
    commands->Menu("File_Reopen")->menuAction()->setEnabled(true);
    QApplication::processEvents();
    main->PlcStatusMenu->popup(main->mapToGlobal(QPoint(600, main->MainMenu->height())));
    QApplication::processEvents();
    // The open menus are windows of their own and do not appear in the main window's grab. All
    // three are grabbed separately and put together below.
    const QPixmap window = main->grab();
    const QPixmap file = main->FileMenu->grab();
    const QPixmap status = main->PlcStatusMenu->grab();
    ASSERT_GT(file.height(), 200);
    // A margin of 10 on each side. The menus are drawn at 10 plus the offsets used for popup, so
    // they appear where they opened.
    QPixmap picture(window.width() + 20, window.height() + 20);
    picture.fill(QColor(0x30, 0x50, 0x70));
    QPainter painter(&picture);
    painter.drawPixmap(10, 10, window);
    painter.drawPixmap(10, 10 + main->MainMenu->height(), file);
    painter.drawPixmap(10 + 600, 10 + main->MainMenu->height(), status);
    // Painting has to be finished before the pixmap is saved.
    painter.end();
    main->FileMenu->hide();
    main->PlcStatusMenu->hide();
    const QByteArray target = qgetenv("KORVEL_COMMANDS_SCREENSHOT");
    const QString path =
        target.isEmpty() ? QString(KORVEL_TEST_BINARY_DIR "/main-commands.png") : QString::fromLocal8Bit(target);
    // Written whole under its name: copies of the program running side by side save the same picture.
    QSaveFile saved(path);
    // The order matters: commit runs only after the file was opened and the picture written. If
    // one step fails, a picture already there is left as it was.
    EXPECT_TRUE(saved.open(QIODevice::WriteOnly) && picture.save(&saved, "PNG") && saved.commit()) << path.toStdString();
    // The language is shared by the whole process, so the tests that follow need English back.
    if (czech)
        windowstest::UseLanguage(LANG_ID_ENGLISH);
}

} // namespace

namespace {

// ---- The command rule

// What a user met clicking every menu of a fresh environment: these did nothing while enabled.
const char* const kWithoutOwnerYet[] = {
    "View_Watch_Action", "View_Memory_Action", "View_Accumulator_Action",
    "View_BreakpointList_Action", "Debug_AddWatch_Action",
    "Program_LoadCode_Action", "Program_SaveCode_Action",
    "Program_GetProgramInfo_Action", "Control_CommunicationConnect_Action", "PlcStatus_LM_OnlineCHanges_On",
    "Tools_ProgModulesInfo_Action", "File_NewPanel_Action",
    "Help_OrdanixDoc_Action", "Program_SendCode_Action", "Control_Run_Action", "Control_Halt_Action"};

TEST_F(MainCommandsTest, NoEnabledCommandIsWithoutItsOwner) {
    // Without the fake targets only owners that exist in the environment itself are left, which is
    // the situation being tested.
    commands->SetTargets(nullptr);
    // Every command asked to be enabled, as the state rules of a connected, compiled project would.
    for (const KvCommandDef& def : MainCommandTable())
        A(def.name)->setEnabled(true);
    commands->UpdateCommandTargets();
    for (const KvCommandDef& def : MainCommandTable()) {
        const std::optional<KvCommandTarget> target = CommandTarget(def.name);
        // Each command in the table must have a target assigned. A new command without one stops
        // the test here with its name.
        ASSERT_TRUE(target) << def.name;
        if (A(def.name)->isEnabled()) {
            EXPECT_TRUE(commands->HasCommandTarget(*target)) << def.name;
        }
    }
    for (const char* name : kWithoutOwnerYet)
        EXPECT_FALSE(A(name)->isEnabled()) << name;
    // The menu shows them greyed.
    QMenu* view = commands->Menu("ViewMenu");
    view->popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_FALSE(commands->Action("View_Watch_Action")->isEnabled());
    view->hide();
}

TEST_F(MainCommandsTest, AnOwnerThatComesEnablesItsCommandsAsAskedAndTheyReachIt) {
    commands->SetTargets(nullptr);
    QAction* send = A("Program_SendCode_Action");
    QAction* receive = A("Program_ReceiveCode_Action");
    send->setEnabled(true);   // asked enabled while the owner is away
    receive->setEnabled(false);
    EXPECT_FALSE(send->isEnabled());
    // Registers an owner for one group of commands only. Setting it to null below withdraws it,
    // and the command is disabled again.
    commands->SetCommandTargets(KvCommandTarget::ControllerCommands, &targets);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(receive->isEnabled()) << "its own state is kept";
    QTest::keyClick(main.get(), Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(targets.calls, std::vector<std::string>{"PlcSendCode"});
    commands->SetCommandTargets(KvCommandTarget::ControllerCommands, nullptr);
    EXPECT_FALSE(send->isEnabled());

    // A window the environment makes: its entry in the windows' list is its registration.
    QAction* watch = A("View_Watch_Action");
    EXPECT_FALSE(watch->isEnabled());
    IdeWindows().watch2 = &Probe();
    // Nothing announces the new entry in the window list; opening the View menu is the moment at
    // which it is noticed.
    commands->Menu("ViewMenu")->popup(QPoint(0, 0));
    QApplication::processEvents();
    commands->Menu("ViewMenu")->hide();
    ASSERT_TRUE(watch->isEnabled());
    watch->trigger();
    EXPECT_EQ(Probe().received, std::vector<UINT>{cmdmsg::WatchShown});
    // The list outlives the probe, which TearDown destroys, so the entry must not stay behind.
    IdeWindows().watch2 = nullptr;
}

} // namespace
