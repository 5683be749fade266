// The main window as a user meets it, offscreen: its core objects and their slots, closing, the tab
// hints, the tool-bar rows, the private messages it routes and the accessors. The application object
// is the real one, made through the COM stand-in; the controller object talks to the simulated
// controller.
#include "MainFormFixture.h"
#include "support/QtWindowsEnvironment.h"

#include <QLabel>

namespace {

// ---- Core objects and slots

TEST_F(MainFormTest, ConstructionBuildsTheCoreObjectsAndTheApplicationObjectsEntry) {
    // ASSERT, not EXPECT, because the lines below go through this pointer.
    ASSERT_TRUE(main->Plc());
    EXPECT_EQ(GetSymbolTables(), main->SymbolTables());
    EXPECT_TRUE(GetXCompiler380());
    EXPECT_TRUE(main->SynDebugInfo());
    EXPECT_TRUE(main->TransferDoc());
    EXPECT_TRUE(GetMainFileEditors());
    // The communication thread reports to the main window by its handle, so it must have the right
    // one before any pass runs.
    EXPECT_EQ(main->Plc()->GetCommThread()->MainWindow.load(), main->Handle());
    EXPECT_EQ(GetApplicationMainWindow(), main->Handle());
    EXPECT_EQ(GetMainForm(), main.get());
    EXPECT_EQ(GetCurrentPlc(), main->Plc());
    // The whole log is compared, so any further call to an owner during construction fails the
    // test.
    EXPECT_EQ(owners.Calls(), std::vector<std::string>{"LoadIdeRegistryOptions"});

    // The entry in the Global Interface Table is the application object.
    platform::ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, git.GetVoidAddressOf()),
              S_OK);
    platform::ComPtr<ITarnApp> app;
    ASSERT_EQ(git->GetInterfaceFromGlobal(main->GitCookie(), IID_ITarnApp, app.GetVoidAddressOf()), S_OK);
    // Interface pointers got by different ways may differ in COM although they belong to one
    // object, so the objects are compared and not the pointers.
    EXPECT_TRUE(platform::SameObject(app.Get(), main->PrjMngr()));
    // The application object sees the main window: its IEC-notation preference goes both ways.
    EXPECT_EQ(GetKvAppEnvironment().mainWindow->Handle(), main->Handle());
    // Starts as true, so that reading false proves the getter wrote its answer.
    VARIANT_BOOL iec = VARIANT_TRUE;
    ASSERT_EQ(app->GetIECSymbolDisplay(&iec), S_OK);
    EXPECT_EQ(iec, VARIANT_FALSE);
    ASSERT_EQ(app->SetIECSymbolDisplay(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(main->PreferAbsoluteIec);

    // A watch analysed asks the main window's controller object and project kind.
    EXPECT_EQ(DataViewsCurrentPlc(), main->Plc());
    // Both values are tried, so a fixed answer could not pass.
    GetCurrentProject().SetIsIECProject(true);
    EXPECT_TRUE(DataViewsIsIecProject());
    GetCurrentProject().SetIsIECProject(false);
    EXPECT_FALSE(DataViewsIsIecProject());

    // Break conditions tell IEC sources by the same rule as the accessor.
    ASSERT_TRUE(KvFullBreakCondition::IsIecSourceFile);
    EXPECT_TRUE(KvFullBreakCondition::IsIecSourceFile("/p/prog.st"));
    EXPECT_FALSE(KvFullBreakCondition::IsIecSourceFile("/p/prog.kas"));
}

// Calls each slot directly, as the controller object would, and looks up in the owners' log which
// handler it ended in. No connection is needed, since only the wiring is tested.
TEST_F(MainFormTest, EverySlotOfTheControllerObjectReachesItsHandler) {
    TPlcClass& plc = *main->Plc();
    TCommContext ctx;
    bool flag = true;
    // The left side is the owner's method, the right side the call that should lead to it. The
    // names do not always match: OnDialModem ends in ApplySerialParams, OnStepDone in
    // OpenFileInEditor and OnBeforeStep in AskSaveModifiedFiles.
    const std::vector<std::pair<std::string, std::function<void()>>> table = {
        {"SetChannelParams", [&] { plc.OnSetChannelParams(ctx, 3); }},
        {"ApplySerialParams", [&] { plc.OnDialModem(nullptr); }},
        {"EnablePlcActions", [&] { plc.OnStateFlagsChanged(1, true); }},
        {"OpenFileInEditor", [&] { plc.OnStepDone("a.kas", 3); }},
        {"AskSaveModifiedFiles", [&] { plc.OnBeforeStep(flag); }},
        {"PlcChannelChanged", [&] { plc.OnChannelChanged(3); }},
        {"ShowModemDialing", [&] { plc.OnModemDialing(true); }},
        {"ShowModemState", [&] { plc.OnModemStateChanged(false); }},
        {"IsProgramCompiled", [&] { plc.OnIsProgramCompiled(flag); }},
        {"PlcTrapStarted", [&] { plc.OnTrapStarted(12, flag); }},
        {"PlcTrapEnded", [&] { plc.OnTrapEnded(flag); }},
        {"PlcProgramPointerSet", [&] { plc.OnProgramPointerSet(ctx, 12, flag); }},
        {"AskRestartKind", [&] { plc.OnAskRestartKind(0, false); }},
        {"ShowOnlineChangesMessages", [&] { plc.OnOnlineChangesMessages("m"); }},
        {"OnlineChangesOptionChanged", [&] { plc.OnRequestOnlineChangesChanged(true, true, false); }},
        {"PlcConnectionChanged", [&] { plc.GetCommThread()->OnConnectionChanged(true); }},
        {"DebugLineShown", [&] { main->SynDebugInfo()->OnCursorLineChanged(main->Handle()); }},
    };
    for (const auto& [handler, call] : table) {
        owners.Clear();
        call();
        // Only the last call is compared, because a handler may log more than one: OnTrapEnded
        // logs RemoveTrapMark before PlcTrapEnded.
        EXPECT_EQ(owners.Last(), handler);
    }
    // The slots that do nothing are filled too.
    owners.Clear();
    plc.OnTrapModeChanged(true);
    plc.OnRunStarted(1);
    main->SynDebugInfo()->OnStateChanged(*main->SynDebugInfo(), 0, 1);
    EXPECT_TRUE(owners.Calls().empty());
}

TEST_F(MainFormTest, TrapCallbacksKeepTheTrapAddressAndEndingRemovesTheMark) {
    TPlcClass& plc = *main->Plc();
    bool ok = true;
    // The trap request is shared by the whole process, so the address is set to a known value
    // first; otherwise the 12 could be left from an earlier run.
    TheTrapRequest().Address = -1;
    plc.OnTrapStarted(12, ok);
    EXPECT_EQ(TheTrapRequest().Address.load(), 12);
    // exchange reads the flag and lowers it in one step, so the same check after OnTrapEnded can
    // only see a change made by that call.
    EXPECT_TRUE(TheTrapRequest().Changed.exchange(false));
    owners.Clear();
    // Lowered here so that finding it raised at the end is the work of OnTrapEnded.
    main->ProgPtrResyncPending = false;
    plc.OnTrapEnded(ok);
    EXPECT_EQ(TheTrapRequest().Address.load(), -1);
    EXPECT_TRUE(TheTrapRequest().Changed.exchange(false));
    // The order counts: the mark is removed before the owner hears that the trap has ended.
    EXPECT_EQ(owners.Calls(), (std::vector<std::string>{"RemoveTrapMark", "PlcTrapEnded"}));
    EXPECT_TRUE(main->ProgPtrResyncPending);
}

// ---- Closing

TEST_F(MainFormTest, HidingTheEnvironmentTakesItsFloatingWindowsDownAndShowingBringsThemBack) {
    // A tool window without a parent, so it is not minimised just because it belongs to the main
    // window; ShowEnvironment has to reach it itself.
    QWidget floating(nullptr, Qt::Tool);
    floating.resize(200, 100);
    floating.show();
    // Goes through the interface in the environment, the same way other parts of the program reach
    // the main window.
    IKvMainWindow* face = GetKvAppEnvironment().mainWindow;
    ASSERT_NE(face, nullptr);
    face->ShowEnvironment(false);
    EXPECT_TRUE(main->isMinimized());
    EXPECT_TRUE(face->IsMinimized());
    EXPECT_TRUE(floating.windowState().testFlag(Qt::WindowMinimized));
    face->ShowEnvironment(true);
    EXPECT_FALSE(main->isMinimized());
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(floating.windowState().testFlag(Qt::WindowMinimized));
}

TEST_F(MainFormTest, ARefusedGroupCloseKeepsTheWindowAndItsObjects) {
    // The fake project manager now refuses to close the group, as when a user cancels.
    manager.closes = false;
    EXPECT_FALSE(main->close());
    // Exactly one question: a refused close must not ask again.
    EXPECT_EQ(manager.closeAsked.load(), 1);
    EXPECT_TRUE(main->isVisible());
    // The objects may be freed only after the group has agreed to close. A window that stays open
    // still needs its controller object and its entry in the interface table.
    EXPECT_TRUE(main->Plc());
    EXPECT_TRUE(main->GitCookie());
}

TEST_F(MainFormTest, StartedByComTheCloseBoxDoesNothing) {
    SetCommandLineArguments({"korvel", "-Embedding"});
    // The switch is read here and raises the count of COM starts, which the close box looks at;
    // setting the command line alone is not enough.
    ASSERT_FALSE(ProcessStartSwitches({}).Ends());
    ASSERT_NE(GetStartedByComCount(), 0);
    EXPECT_FALSE(main->close());
    // The close stops before the project manager is even asked.
    EXPECT_EQ(manager.closeAsked.load(), 0);
    EXPECT_TRUE(main->isVisible());
    // The count belongs to the process and not to the window, so it is brought back to zero;
    // otherwise later tests would also find their close box dead.
    while (GetStartedByComCount() > 0)
        LowerStartedByComCount();
}

TEST_F(MainFormTest, ClosingTellsTheFormsRevokesTheEntryAndFreesTheObjectsWhilePassesRun) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Two reported passes show that the thread is really at work when the window closes, which is
    // the hard case for freeing the objects.
    ASSERT_TRUE(WaitFor([&] { return owners.passes >= 2; }));
    // Made before the close, so that it exists when the closing message is told to the forms.
    ProbeForm other;
    // Kept now, because the number is needed after the close to show that the table no longer
    // knows it.
    const DWORD cookie = main->GitCookie();

    EXPECT_TRUE(main->close());
    EXPECT_TRUE(TMainForm::IsClosing());
    EXPECT_NE(std::find(other.received.begin(), other.received.end(), mainmsg::Closing), other.received.end());
    EXPECT_FALSE(main->Plc());
    EXPECT_FALSE(main->SymbolTables());
    EXPECT_FALSE(GetSymbolTables());
    EXPECT_FALSE(GetXCompiler380());
    EXPECT_FALSE(GetMainFileEditors());
    EXPECT_FALSE(GetCurrentPlc());
    EXPECT_FALSE(main->PrjMngr());
    // The data views ask for the controller through this slot; left filled, it would lead to an
    // object that has been freed.
    EXPECT_FALSE(KvDataViewsHost::GetCurrentPlc);
    platform::ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, git.GetVoidAddressOf()),
              S_OK);
    platform::ComPtr<IUnknown> gone;
    // An unknown cookie gives E_INVALIDARG, which proves the entry was revoked.
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IUnknown, gone.GetVoidAddressOf()), E_INVALIDARG);

    // Reports the thread left in the queue find nothing to answer.
    const int passes = owners.passes;
    QApplication::processEvents();
    EXPECT_EQ(owners.passes.load(), passes);
    // Once closing, the first start does nothing.
    main->Perform(mainmsg::FirstStart);
    EXPECT_EQ(manager.treeUpdates, 0);
}

// ---- Tab hints and tool bars

TEST_F(MainFormTest, ATabShowsItsWindowsFileNameHintOrCaptionForTheHintPause) {
    // The test owns its windows: a window docked in the main window is not the main window's.
    auto editor = std::make_unique<FileForm>();
    editor->file = "/p/prog.st";
    editor->setWindowTitle("prog.st");
    auto hinted = std::make_unique<TxDockForm>();
    hinted->setWindowTitle("Watch");
    hinted->setToolTip("Watched variables");
    auto plain = std::make_unique<TxDockForm>();
    plain->setWindowTitle("Symbols");
    // The first pointer is cast because the elements of the braced list must have one type, and
    // editor holds a FileForm. The order of docking gives the tab numbers used below: 0, 1 and 2.
    for (TxDockForm* form : {static_cast<TxDockForm*>(editor.get()), hinted.get(), plain.get()})
        main->DockForm(form, KvMainSite::Central);
    QTabWidget* pages = main->CentralDockPageCtrl;
    ASSERT_EQ(pages->count(), 3);
    QApplication::processEvents(); // the tool bars' rows settle

    // Moves the mouse to the middle of a tab, so the hint comes by the same mouse event as for a
    // user.
    const auto hover = [&](int tab) { QTest::mouseMove(pages->tabBar(), pages->tabBar()->tabRect(tab).center()); };
    struct Case {
        int tab;
        const char* hint;
    };
    // The three cases show the order of choice. The first form also has a caption, yet its file
    // name wins; the second has a caption too, yet its tool tip wins; the third has only a
    // caption. In each case a bar follows the text.
    for (const Case& c : {Case{0, "/p/prog.st|"}, Case{1, "Watched variables|"}, Case{2, "Symbols|"}}) {
        hover(c.tab);
        EXPECT_EQ(platform::FromQString(pages->toolTip()), c.hint);
        EXPECT_TRUE(main->HintTimerObject()->isActive());
        EXPECT_EQ(main->HintTimerObject()->interval(), TMainForm::kHintHidePauseMs);
    }
    // The same tab again shows nothing new.
    main->HintTimerObject()->stop();
    hover(2);
    EXPECT_FALSE(main->HintTimerObject()->isActive());
    EXPECT_EQ(platform::FromQString(pages->toolTip()), "Symbols|");
    // The pause ends the hint.
    main->HintTimerTimer();
    EXPECT_TRUE(pages->toolTip().isEmpty());
}

TEST_F(MainFormTest, OnANarrowScreenTheLastToolBarBandKeepsItsRow) {
    EXPECT_FALSE(main->toolBarBreak(main->DebugContextToolBar)); // the offscreen screen is wider
    // The widths lie on both sides of the limit: 640 still counts as narrow and puts the last bar
    // on a row of its own, while 641 does not.
    main->ArrangeCoolBar(640);
    EXPECT_TRUE(main->toolBarBreak(main->DebugContextToolBar));
    main->ArrangeCoolBar(641);
    EXPECT_FALSE(main->toolBarBreak(main->DebugContextToolBar));
}

TEST_F(MainFormTest, TheMenusAreCaptionedInTheUsersLanguage) {
    // A new top-level menu changes this number and must be counted in here.
    EXPECT_EQ(main->MainMenu->actions().size(), 10);
    EXPECT_EQ(platform::FromQString(main->FileMenu->title()), "&File");
    EXPECT_EQ(platform::FromQString(main->ControlMenu->title()), "PL&C");
    // The cast brings both sides to the same pointer type for the comparison.
    EXPECT_EQ(main->MainMenu->cornerWidget(Qt::TopLeftCorner), static_cast<QWidget*>(main->PrjMngrMnu));
    EXPECT_EQ(main->MainMenu->cornerWidget(Qt::TopRightCorner), static_cast<QWidget*>(main->PlcStatusMnu));
    std::string abbreviation;
    // Loading the table changes only the texts that GetMsgStr gives; the menus keep their old
    // captions until the message below tells the window.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_CZECH, abbreviation));
    main->Perform(mainmsg::LanguageChanged, LANG_ID_CZECH, 0);
    // Needed besides the next check: if the English table were still loaded, the title would equal
    // GetMsgStr(3007) without anything having changed.
    EXPECT_NE(platform::FromQString(main->FileMenu->title()), "&File");
    EXPECT_EQ(platform::FromQString(main->FileMenu->title()), GetMsgStr(3007));
    // The table outlives the window, so English is put back for the tests that compare English
    // texts.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
}

// ---- The routing table

TEST_F(MainFormTest, StatusPanelMessages) {
    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
        int panel;
        const char* text;
    };
    const char text2[] = "INS";
    // Shows how the parameters are packed. For the caret, 3 in WPARAM and 12 in LPARAM give
    // "12:3", so LPARAM comes first. For the selection, LPARAM holds 3 in its low word and 7 in
    // its high word, which gives "3 (7)".
    for (const Case& c : {
             Case{mainmsg::CaretPosition, 3, 12, 0, "12:3"},
             Case{mainmsg::ModifiedFlag, 1, 0, 1, "Modified"},
             Case{mainmsg::ModifiedFlag, 0, 0, 1, ""},
             Case{mainmsg::StatusText2, reinterpret_cast<WPARAM>(text2), 0, 2, "INS"},
             Case{mainmsg::MessageSelection, 4 | 2, (7 << 16) | 3, 0, "3 (7)"},
         }) {
        // Panel 1 is filled before each message, so an empty panel afterwards was emptied by that
        // message and was not empty from the start.
        main->SetStatusPanelText(1, "x");
        main->Perform(c.msg, c.w, c.l);
        EXPECT_EQ(main->StatusPanelText(c.panel), c.text) << c.msg;
    }
    // The selection is the last case, and the loop had just written "x" here before it, so the
    // checks below speak of that message alone.
    EXPECT_EQ(main->StatusPanelText(1), ""); // emptied by the selection
    EXPECT_EQ(owners.Last(), "EnableMessageActions 01");
}

// Each panel shows its whole text in this platform's font, in either language ("Modified", "Změněno").
TEST_F(MainFormTest, AStatusPanelIsWideEnoughForItsText) {
    for (const LANGID language : {LANG_ID_ENGLISH, LANG_ID_CZECH}) {
        windowstest::UseLanguage(language);
        // Sent after each change of language, so the panel takes its text from the table now
        // loaded.
        main->Perform(mainmsg::ModifiedFlag, 1, 0);
        const QLabel* panel = main->StatusPanels[1];
        // The width inside the frame is compared with the width of the text in the panel's own
        // font, so the test holds whatever font the platform supplies.
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
            << panel->text().toStdString();
    }
    windowstest::UseLanguage(LANG_ID_ENGLISH);
}

TEST_F(MainFormTest, TheSymbolsSelectionShowsOnlyWhileTheSymbolsWindowIsActive) {
    ProbeForm symbols;
    // A plain pointer to a local form; TearDown empties the structure before another test can
    // follow it.
    IdeWindows().symbols = &symbols;
    // A marker text: it must survive the message while the symbols window is not active.
    main->SetStatusPanelText(0, "1:1");
    main->activateWindow();
    QApplication::setActiveWindow(main.get());
    main->Perform(mainmsg::SymbolSelection, 1, (9 << 16) | 2);
    EXPECT_EQ(main->StatusPanelText(0), "1:1");
    symbols.show();
    QApplication::setActiveWindow(&symbols);
    // Activation may take effect only after events are handled, so the test waits until the window
    // layer itself names the form; sending the message earlier could still meet the old active
    // window.
    ASSERT_TRUE(WaitFor([&] { return platform::GetWindowLayer().ActiveForm() == symbols.Handle(); }));
    main->Perform(mainmsg::SymbolSelection, 1, (9 << 16) | 2);
    // The low word of LPARAM is 2 and the high word is 9, giving "2 (9)", the same form as for a
    // selected message.
    EXPECT_EQ(main->StatusPanelText(0), "2 (9)");
}

TEST_F(MainFormTest, MessagesReachTheirOwners) {
    // Receives what the main window tells to all forms; its log is looked at after the loop.
    ProbeForm other;
    const char file[] = "/p/prog.st";
    struct Case {
        UINT msg;
        WPARAM w;
        std::vector<std::string> calls;
    };
    // Each case compares the full list of calls, so their order and any extra call count too. A
    // closing editor without a file name, WPARAM 0, must reach no owner.
    for (const Case& c : {
             Case{mainmsg::EditorClosing, reinterpret_cast<WPARAM>(file), {"ForgetCurrentEditor /p/prog.st"}},
             Case{mainmsg::EditorClosing, 0, {}},
             Case{commmsg::Connecting, 0, {"ShowCommunicationTry"}},
             Case{commmsg::Initialised, 1, {"CommunicationOn"}},
             Case{commmsg::WaitingForAccess, 0, {"ShowWaitingForAccess"}},
             Case{mainmsg::UpdateProgramActions, 0, {"UpdateProgramActions"}},
             Case{mainmsg::Halted, 1, {"HideAllPouInspectors", "UpdateEditorStatus"}},
             Case{mainmsg::Running, 1, {"ShowAllPouInspectors", "UpdateEditorStatus"}},
             Case{mainmsg::SaveDesktopAndPlc, 0, {"WriteDesktopFile", "WritePlcFile"}},
             Case{mainmsg::SavePlc, 0, {"WritePlcFile"}},
             Case{mainmsg::InspectorsChanged, 1, {"UpdateDebugActions 1"}},
             Case{mainmsg::ProjectActions, 0, {"EnableProjectActions"}},
         }) {
        owners.Clear();
        main->Perform(c.msg, c.w, 0);
        EXPECT_EQ(owners.Calls(), c.calls) << c.msg;
    }
    // Halt and run are told to all forms; without the preferences the inspectors stay.
    EXPECT_NE(std::find(other.received.begin(), other.received.end(), mainmsg::HaltedToAll), other.received.end());
    EXPECT_NE(std::find(other.received.begin(), other.received.end(), mainmsg::RunningToAll), other.received.end());
    // With the preference off, halting still refreshes the editor status but no longer hides the
    // inspectors.
    main->HideInspectorsOnHalt = false;
    owners.Clear();
    main->Perform(mainmsg::Halted, 1, 0);
    EXPECT_EQ(owners.Calls(), std::vector<std::string>{"UpdateEditorStatus"});

    // The status-update flag.
    for (UINT msg : {mainmsg::ProgramPointer, mainmsg::DebugModeChanged}) {
        // Lowered before each message, so each of the two must raise the flag by itself.
        main->StatusUpdateNeeded = false;
        main->Perform(msg, 0, 0);
        EXPECT_TRUE(main->StatusUpdateNeeded);
    }
    // The debug line of a chosen message.
    main->Perform(mainmsg::ShowDebugLine, reinterpret_cast<WPARAM>(file), 14);
    EXPECT_EQ(main->SynDebugInfo()->GetCursorFile(), file);
    EXPECT_EQ(main->SynDebugInfo()->GetCursorLine(), 14);
}

TEST_F(MainFormTest, TheWordAtTheCaretIsAskedOfTheActiveForm) {
    ProbeForm editor;
    // Answers 7 to this one question and 0 to the others, so the 7 can only come from this form.
    editor.answer = [](UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == mainmsg::WordAtCaret ? 7 : 0; };
    QApplication::setActiveWindow(main.get());
    // With the main window itself active there is no other form to ask, and the answer is 0.
    EXPECT_EQ(main->Perform(mainmsg::WordAtCaret), 0);
    editor.show();
    QApplication::setActiveWindow(&editor);
    ASSERT_TRUE(WaitFor([&] { return platform::GetWindowLayer().ActiveForm() == editor.Handle(); }));
    EXPECT_EQ(main->Perform(mainmsg::WordAtCaret), 7);
}

TEST_F(MainFormTest, TheFirstStartOffersTheLastGroupUnlessStartedByCom) {
    // Makes the owner answer that a new group is wanted, which is what leads to NewProjectGroup at
    // the end of the list.
    owners.wantsNewGroup = true;
    main->Perform(mainmsg::FirstStart);
    EXPECT_EQ(manager.treeUpdates, 1);
    // The first entry comes from the construction of the window, since the log has not been
    // cleared; the other two come from the first start, in this order.
    EXPECT_EQ(owners.Calls(), (std::vector<std::string>{"LoadIdeRegistryOptions", "OpenOrCreateProjectGroup",
                                                        "NewProjectGroup"}));
    // Written with a slash and in capitals, while the close-box test uses a dash and mixed case;
    // both must count as a start by COM.
    SetCommandLineArguments({"korvel", "/EMBEDDING"});
    ASSERT_FALSE(ProcessStartSwitches({}).Ends());
    owners.Clear();
    main->Perform(mainmsg::FirstStart);
    EXPECT_TRUE(owners.Calls().empty());
    // Brings the process-wide count back to zero for the tests that follow.
    while (GetStartedByComCount() > 0)
        LowerStartedByComCount();
}

TEST_F(MainFormTest, ANestedDirectiveUpdateIsIgnored) {
    // The process number in the name keeps test programs that run at the same time out of each
    // other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kv-main-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string mainFile = (dir / "Line1.kak").string();
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk and the
    // file closed before the project looks for it.
    std::ofstream(mainFile) << "#program Line1 , V1.0\r\n";
    ASSERT_TRUE(GetCurrentProject().SetPrjFile((dir / "Line1.plc").string().c_str(), false));
    ProbeForm editor;
    int reloads = 0;
    // Plays the editor that has the main file open. It is found by file name, hands out its text,
    // and when told to reload it sends the main window two more messages, as a notified editor
    // might. The nested calls arrive while the first ReadDirectives is still running.
    editor.answer = [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        switch (msg) {
        case WM_KV_FIND_FILE_WINDOW:
            // The name is compared without regard to case; for another file the answer is 0,
            // meaning that no window has it open.
            return strcasecmp(reinterpret_cast<const char*>(w), mainFile.c_str()) == 0 ? editor.Handle() : 0;
        case WM_KV_RELOAD_CHANGED_FILE:
            // Counted before the nested messages are sent, so a nested update that was carried out
            // would show as a second reload, and would come back here again and again.
            ++reloads;
            main->Perform(mainmsg::ReadDirectives, 1, 0); // an editor notified during the rewrite
            main->Perform(mainmsg::ProjectFilesChanged, 0, 0);
            return 0;
        case WM_KV_GET_EDITOR_TEXT: {
            const std::string text = "#program Line1 , V1.0\r\n";
            // The text goes out as a new[] copy through the pointer in LPARAM, and its length,
            // without the closing zero, through the one in WPARAM. The form keeps no pointer to
            // the copy and does not free it.
            char* copy = new char[text.size() + 1];
            std::memcpy(copy, text.c_str(), text.size() + 1);
            *reinterpret_cast<int*>(w) = static_cast<int>(text.size());
            *reinterpret_cast<char**>(l) = copy;
            return 1;
        }
        default:
            return 0;
        }
    };
    main->Perform(mainmsg::ReadDirectives, 1, 0);
    // One reload for three messages: the two nested ones were dropped.
    EXPECT_EQ(reloads, 1);
    main->Perform(mainmsg::ReadDirectives, 1, 0); // the guard is down again
    EXPECT_EQ(reloads, 2);
    fs::remove_all(dir);
}

TEST_F(MainFormTest, ThePassReportIsAnsweredAndTheNextPassFollows) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // A single pass could run without any answer from the window; reaching the third shows that
    // each report is answered and lets the next pass start.
    ASSERT_TRUE(WaitFor([&] { return owners.passes >= 3; }));
}

TEST_F(MainFormTest, ThePasswordPromptHandsTheTextToTheCommunicationThread) {
    struct Case {
        bool ok;
        const char* typed;
        bool answered;
    };
    // The prompt counts as answered only when it was confirmed and a text was typed. A refusal
    // with "secret" and a confirmation with an empty text both end in the message and an emptied
    // password.
    for (const Case& c : {Case{true, "secret", true}, Case{false, "secret", false}, Case{true, "", false}}) {
        owners.passwordOk = c.ok;
        owners.typedPassword = c.typed;
        // Emptied for each case, so that the count of one box below belongs to this case only.
        platform::ClearMessageBoxRecords();
        // Starts with an old text, so that an empty string after a failed prompt proves it was
        // cleared.
        std::string password = "old";
        std::atomic<bool> done{false};
        bool result = false;
        // The slot is called off the main thread, as the communication thread would call it. The
        // main thread must keep dispatching in WaitFor meanwhile; joining at once could leave both
        // threads waiting for each other.
        std::thread thread([&] {
            result = main->Plc()->OnAskPassword(password);
            // Set last, after the result is stored, so the main thread goes on only when the call
            // has returned.
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        thread.join();
        EXPECT_EQ(result, c.answered);
        EXPECT_EQ(password, c.answered ? c.typed : "");
        if (c.answered) {
            EXPECT_TRUE(BoxTexts().empty());
        } else {
            ASSERT_EQ(BoxTexts().size(), 1u);
            EXPECT_EQ(BoxTexts()[0], "Invalid password. Communication will be closed.");
            EXPECT_EQ(platform::MessageBoxRecords()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
        }
    }
}

TEST_F(MainFormTest, ACorruptedLineSwitchesAnOnlineControllerOffline) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The controller must be online at first, or the switch to offline could not be seen.
    ASSERT_FALSE(main->Plc()->GetDumbPlc());
    main->Perform(commmsg::Corrupted);
    EXPECT_TRUE(main->Plc()->GetDumbPlc());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communication line corrupted. PLC was disconnected."});
    // The records are not cleared in between, so a count that stays at one shows the second report
    // was silent.
    main->Perform(commmsg::Corrupted);
    EXPECT_EQ(BoxTexts().size(), 1u); // offline: nothing
}

// ---- Accessors

TEST_F(MainFormTest, Accessors) {
    TForm first, second, scanner;
    IdeWindows().firstMessages = &first;
    IdeWindows().secondMessages = &second;
    IdeWindows().currentMessages = &first;
    IdeWindows().communScanner = &scanner;
    // Number 0 means the current window, here the first; 1 is the first, 2 the second, and a
    // larger number such as 5 also gives the second.
    EXPECT_EQ(GetMessagesForm(0), &first);
    EXPECT_EQ(GetMessagesForm(1), &first);
    EXPECT_EQ(GetMessagesForm(2), &second);
    EXPECT_EQ(GetMessagesForm(5), &second);
    // The window exists, yet the accessor hides it until the command line has the switch.
    EXPECT_EQ(GetCommunScanner(), nullptr);
    SetCommandLineArguments({"korvel", "-UseComMon"});
    EXPECT_EQ(GetCommunScanner(), &scanner);

    // Only the extension of the last path part counts, in any case of letters: "prog.ST" is
    // accepted, while "/p/dir.st/noext" is not, because its dot belongs to the folder. Names
    // without an extension and the empty name give false.
    for (const auto& [name, iec] : std::vector<std::pair<std::string, bool>>{
             {"prog.ST", true}, {"net.Fbd", true}, {"a.qcf", true}, {"t.typ", true}, {"l.il", true},
             {"r.ld", true}, {"chart.sfc", false}, {"x.kas", false}, {"noext", false}, {"/p/dir.st/noext", false},
             {"", false}})
        EXPECT_EQ(IsIecSourceFile(name), iec) << name;

    EXPECT_EQ(GetCurrentPlcDir(), "");
    // The accessor asks the project manager on each call, so the changed folder shows at once.
    manager.projectDir = "/home/u/Korvel/P1";
    EXPECT_EQ(GetCurrentPlcDir(), "/home/u/Korvel/P1");
    EXPECT_FALSE(IsNewPlcFirmware());
    // This single field of the controller object changes the answer, without any connection.
    main->Plc()->AdvancedBreaks = true;
    EXPECT_TRUE(IsNewPlcFirmware());
    EXPECT_FALSE(IsAsmSwitchOn());
    SetCommandLineArguments({"korvel", "/EnableKas"});
    EXPECT_TRUE(IsAsmSwitchOn());
}

// ---- The tool windows

TEST_F(MainFormTest, TheToolWindowsAreMadeFoundThroughTheAccessorsAndGoWithTheMainWindow) {
    TxMessagesForm* first = main->FirstMessagesForm();
    TxMessagesForm* second = main->SecondMessagesForm();
    // Checked together and with ASSERT, since the rest of the test uses all four pointers.
    ASSERT_TRUE(first && second && main->OpenFilesForm() && main->AppData());
    EXPECT_EQ(first->Number(), 1);
    EXPECT_EQ(second->Number(), 2);
    EXPECT_EQ(GetMessagesForm(1), first);
    EXPECT_EQ(GetMessagesForm(2), second);
    EXPECT_EQ(GetMessagesForm(0), first);
    EXPECT_EQ(GetOpenFilesForm(), main->OpenFilesForm());
    EXPECT_EQ(AppDataModule(), main->AppData());
    EXPECT_EQ(main->AppData()->AppImageList.Count(), kAppImageCount);
    // The cast picks the interface part of the window, so that both sides are compared as the same
    // type.
    EXPECT_EQ(GetShellMainWindow(), static_cast<IKvShellMainWindow*>(main.get()));
    EXPECT_EQ(ShellMainWindowHandle(), main->Handle());

    // The second window made current is the current one; the first again when told so.
    platform::GetWindowLayer().SendMessage(second->Handle(), WM_KV_MAKE_CURRENT_MESSAGES, 1, 0);
    EXPECT_EQ(GetMessagesForm(0), second);
    platform::GetWindowLayer().SendMessage(first->Handle(), WM_KV_MAKE_CURRENT_MESSAGES, 1, 0);
    EXPECT_EQ(GetMessagesForm(0), first);

    // The compiler's messages reach the first window through its environment.
    IXBuildWindows* windows = GetXCompiler380()->GetEnvironment().windows;
    ASSERT_EQ(windows, main->CompilerWindows());
    // The record is handed over with std::move; from then on the receiver owns it, and the test
    // must not touch it.
    auto record = std::make_unique<AddMessageStruct>();
    record->text = "built";
    ASSERT_TRUE(windows->PostAddMessage(std::move(record)));
    // The message is posted and not sent, so it arrives only once events have been dispatched.
    ASSERT_TRUE(WaitFor([&] { return first->Store().Count() == 1; }));
    EXPECT_EQ(second->Store().Count(), 0);

    // Destroyed in the middle of the test, to see that the accessors give null afterwards and not
    // the address of a window that has gone.
    main.reset();
    EXPECT_EQ(GetMessagesForm(0), nullptr);
    EXPECT_EQ(GetMessagesForm(1), nullptr);
    EXPECT_EQ(GetMessagesForm(2), nullptr);
    EXPECT_EQ(GetOpenFilesForm(), nullptr);
    EXPECT_EQ(AppDataModule(), nullptr);
    EXPECT_EQ(GetShellMainWindow(), nullptr);
}

TEST_F(MainFormTest, TheDefaultLayoutDocksTheOpenFilesLeftAndTheMessagesBelow) {
    main->BuildDefaultLayout();
    EXPECT_EQ(main->SiteOfForm(main->OpenFilesForm()), main->LeftSite());
    EXPECT_EQ(main->SiteOfForm(main->FirstMessagesForm()), KvMainSite::Bottom);
    EXPECT_EQ(main->SiteOfForm(main->SecondMessagesForm()), KvMainSite::Bottom);
    // Both message windows share the bottom pages, so the layout also has to choose which one is
    // in front.
    EXPECT_EQ(main->BottomDockPageControl->currentWidget(), main->FirstMessagesForm());
    EXPECT_TRUE(main->GetLeftPaneVisible());
    EXPECT_TRUE(main->GetBottomPaneVisible());
    EXPECT_FALSE(main->GetRightPaneVisible());
    // The mark raised while the layout is built must be down again when the method returns.
    EXPECT_FALSE(main->LayoutInProgress);
    // The left tab shows the open files window's picture.
    QTabWidget* left = main->LeftDockPageCtrl;
    EXPECT_FALSE(left->tabIcon(left->indexOf(main->OpenFilesForm())).isNull());
}

TEST_F(MainFormTest, TheToolWindowsKeepTheirDesktopSectionsThroughTheDesktopEvents) {
    // Gives the windows known places, which the file then records.
    main->BuildDefaultLayout();
    const fs::path file = fs::temp_directory_path() / ("korvel-main-" + std::to_string(::getpid()) + ".dsk");
    KvDesktopEvents parts;
    ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(file.string(), *main, parts));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each tool window must have written its own section; without one, reading the file back would
    // have nothing to place that window by.
    for (const char* section : {"[msgwin1]", "[msgwin2]", "[openfileswin]"})
        EXPECT_NE(text.find(section), std::string::npos) << section;

    // A window floated since goes back to its place.
    main->FirstMessagesForm()->DockStr()->Float(QRect(400, 300, 300, 150));
    QApplication::processEvents();
    // A needed condition: if floating had failed, the window would still be at the bottom and the
    // last check would pass without any restoring.
    ASSERT_NE(main->SiteOfForm(main->FirstMessagesForm()), KvMainSite::Bottom);
    ASSERT_TRUE(KvDesktopFile::ReadDesktopFile(file.string(), *main, parts, 0));
    // Lets the moves caused by reading the file finish before the place is checked.
    QApplication::processEvents();
    fs::remove(file);
    EXPECT_EQ(main->SiteOfForm(main->FirstMessagesForm()), KvMainSite::Bottom);
}

TEST_F(MainFormTest, TheCommunicationEventsTellOfTheMainWindowsControllerObject) {
    TPlcClass& plc = *main->Plc();
    // The fields are filled by hand, so the test needs no connection and knows each value it
    // expects back.
    plc.ControllerAddress = 7;
    plc.SeriesLetter = 'M';
    plc.Initialised = plc.ProgramMapValid = plc.ProgramVerified = true;
    const char name[] = "ORDANIX-SYSTEM-NAME";
    // Copied from byte 1 on, with byte 0 left alone. The 17 characters are "ORDANIX-SYSTEM-NA";
    // the record handed out ends after 16 of them, as "ORDANIX-SYSTEM-N".
    std::memcpy(&plc.MMap.Bytes[1], name, 17); // the record holds 17 characters of it
    tagKvBasicPlcInfo info{};
    GetBasicPlcInfo(true, info);
    EXPECT_EQ(info.bAdrPlc, 7);
    EXPECT_EQ(info.cCpmChar, 'M');
    EXPECT_EQ(info.vbInitialised, 1);
    EXPECT_EQ(info.vbHasProgram, 1);
    EXPECT_EQ(info.vbProgramSent, 1);
    EXPECT_EQ(info.vbIsSimulated, 0);
    EXPECT_STREQ(info.sIdString, "ORDANIX-SYSTEM-N");
    // The same record is used again, still holding 7, so the 0 proves that the call without a
    // controller overwrites the old address.
    GetBasicPlcInfo(false, info);
    EXPECT_EQ(info.bAdrPlc, 0);

    main.reset();
    // The environment's slot must be empty once the window is gone, or a later question would
    // reach a freed controller object.
    EXPECT_FALSE(GetKvAppEnvironment().currentPlc);
}

TEST_F(MainFormTest, TheMessageCatcherOpensFilesThroughTheEditorsOwner) {
    TKvMsgCatcherForCOM* catcher = main->MsgCatcher();
    ASSERT_NE(catcher, nullptr);
    EXPECT_EQ(catcher->objectName(), "KvMsgCatcherForCOM");
    EXPECT_FALSE(catcher->isVisible());
    // Drops the call logged during construction, so that the list below holds only what the
    // catcher caused.
    owners.Clear();
    const char file[] = "/home/u/Korvel/main.kas";
    // Sent and not posted, so the pointer to the file name need only stay valid until the call
    // returns.
    platform::GetWindowLayer().SendMessage(catcher->Handle(), WM_KV_OPEN_FILE_AT_LINE,
                                           reinterpret_cast<WPARAM>(file), 12);
    EXPECT_EQ(owners.Calls(), std::vector<std::string>{"OpenFileInEditor"});
    // Takes all the owners away from the living window; the catcher must then answer 0 and not
    // call through an empty pointer.
    main->SetOwners({});
    EXPECT_EQ(platform::GetWindowLayer().SendMessage(catcher->Handle(), WM_KV_OPEN_FILE_AT_LINE,
                                                     reinterpret_cast<WPARAM>(file), 12),
              0)
        << "without editors nothing opens";
    // The window must also come down cleanly while it has no owners.
    main.reset();
}


TEST_F(MainFormTest, HelpAboutShowsTheAboutBox) {
    EXPECT_EQ(main->Help_About_Action->text(), platform::ToQString(GetMsgStr(3286)));
    ASSERT_TRUE(main->HelpMenu->actions().contains(main->Help_About_Action));
    bool shown = false;
    // Set up before the trigger, because showing a modal box holds the caller until the box is
    // closed.
    windowstest::WhenModal([&](QWidget* modal) {
        // The type is checked and not only that some box came up; whichever it is gets closed on
        // the next line, so a wrong box fails the test and does not block it.
        shown = qobject_cast<TAboutBox*>(modal) != nullptr;
        modal->close();
    });
    main->Help_About_Action->trigger();
    EXPECT_TRUE(shown);
}

} // namespace
