// The main window's keyboard, offscreen: key presses sent to the focused widget of real dockable
// windows, of the main window itself, of a window without docking support and of an option page shown
// in a project manager window, with the application's message hook installed as the program does.
#include "MainFormFixture.h"

#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TOptionPageFrame.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TxDockForm.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// A control that logs the keys it gets (not the modifier keys pressed before them).
class KeyLogEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // A press lands here only when the application's message hook has let it through, so an empty
    // vector is the tests' proof that the key was consumed before the control saw it.
    std::vector<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // keyClick with modifiers first sends the modifier keys as presses of their own. Without
        // this filter Alt+4 would leave two entries, and the exact comparisons of the log would
        // fail.
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys.push_back(event->keyCombination());
        QLineEdit::keyPressEvent(event);
    }
};

// A dockable window with one such control, which logs the private messages it gets.
class KeyDockForm : public TxDockForm {
public:
    // The edit is a child of the form and is deleted with it, so the raw pointer is good as long
    // as the form lives.
    KeyDockForm() : edit(new KeyLogEdit(this)) { setCentralWidget(edit); }
    KeyLogEdit* edit;
    std::vector<UINT> received;

protected:
    void WndProc(TMessage& message) override {
        TxDockForm::WndProc(message);
        // Only ids from 0x8000 up are kept, so a test can compare the whole vector with a single
        // expected command without ordinary window messages getting in between.
        if (message.Msg >= 0x8000)
            received.push_back(message.Msg);
    }
};

// An option page that logs its messages.
class LogOptionPage : public TOptionPageFrame {
public:
    // Both the layout and the edit belong to the page through Qt's parent links; nothing here
    // needs deleting.
    explicit LogOptionPage(QWidget* parent) : TOptionPageFrame(parent), edit(new KeyLogEdit(this)) {
        (new QVBoxLayout(this))->addWidget(edit);
    }
    KeyLogEdit* edit;
    std::vector<UINT> received;

protected:
    void LoadControls() override {}
    void StoreControls() override {}
    void WndProc(TMessage& message) override {
        // Every message is logged, and before the base class acts on it. A test therefore has to
        // count one id in the log and cannot compare the whole vector.
        received.push_back(message.Msg);
        TOptionPageFrame::WndProc(message);
    }
};

// Extends the main form fixture with the message hook, docked windows that own a logging control,
// and key presses sent to whatever has the focus. A test docks or focuses a control, presses a
// key, then checks both the effect and the control's log.
class MainKeysTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        commands = main->Commands();
        ASSERT_TRUE(commands);
        Application()->SetMainForm(main.get());
        // This is the path under test: a key message goes to the main window's ApplicationMessage
        // first, and reaches the control only if it is not marked handled. The lambda holds this
        // fixture, so TearDown has to take it out again.
        Application()->OnMessage = [this](TWMKey& message, bool& handled) { main->ApplicationMessage(message, handled); };
        // The active window and the focus are set by hand, and the events are processed at once so
        // that the first press finds them settled.
        QApplication::setActiveWindow(main.get());
        main->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The hook and the main form pointer go first, while the main window they refer to still
        // exists.
        Application()->OnMessage = nullptr;
        Application()->SetMainForm(nullptr);
        // The docked windows go before the base fixture is torn down. Central ones are pages of
        // the main window's tab control, and Qt would delete them together with it, leaving these
        // pointers to delete them a second time.
        forms.clear();
        platform::ClearDialogResponders();
        MainFormTest::TearDown();
    }
    // A window docked at the site, its control given the focus.
    KeyDockForm* Docked(const std::string& caption, KvMainSite site = KvMainSite::Central) {
        // The vector keeps the window until TearDown, so a test may still ask a closed one whether
        // it is hidden. Growth of the vector moves the pointers, not the windows.
        forms.push_back(std::make_unique<KeyDockForm>());
        KeyDockForm* form = forms.back().get();
        form->setWindowTitle(platform::ToQString(caption));
        main->DockForm(form, site);
        Focus(form->edit);
        return form;
    }
    void Focus(QWidget* control) {
        QWidget* form = control;
        // Climbs to the dockable window around the control. The main window's own controls and
        // those of a plain form have none, and the loop then ends with null.
        while (form && !qobject_cast<TxDockForm*>(form))
            form = form->parentWidget();
        // The window has to be shown first: a control on a page behind another tab is not visible
        // and would not get the focus at once.
        if (form)
            ShowIdeWindow(form);
        // For a docked control the top-level window is the one it is docked in; for a control of a
        // free-standing form it is that form.
        QApplication::setActiveWindow(control->window());
        control->setFocus();
        QApplication::processEvents();
    }
    // A press sent to the focused widget, as the keyboard would.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // The target is looked up at each press, since an earlier key may have closed a window or
        // turned a page. The assertion leaves only this helper; the test itself runs on.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key, modifiers);
        QApplication::processEvents();
    }
    static std::string Caption(QWidget* form) { return platform::FromQString(form->windowTitle()); }

    TMainFormCommands* commands = nullptr;
    std::vector<std::unique_ptr<KeyDockForm>> forms;
};

// ---- Alt+F4

TEST_F(MainKeysTest, AltF4ClosesTheActiveEditorAndOnTheMainWindowAsksTheGroupQuestion) {
    // Docked also gives the focus to the editor, so the first Alt+F4 concerns the editor alone: it
    // is hidden, and the manager's close count stays at 0.
    KeyDockForm* editor = Docked("prog.st");
    Press(Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_TRUE(editor->edit->keys.empty());
    EXPECT_EQ(manager.closeAsked.load(), 0);
    EXPECT_TRUE(main->isVisible());

    // The focus on the main window's own control: the main window is the active form.
    manager.closes = false;
    // PrjMngrMnu has no dockable window above it, so the same key now concerns the main window.
    // With closes set to false the question is asked once and the window stays.
    Focus(main->PrjMngrMnu);
    Press(Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(manager.closeAsked.load(), 1);
    EXPECT_TRUE(main->isVisible());
    // With another modifier it is no Alt+F4.
    Press(Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(manager.closeAsked.load(), 1);

    // Now the answer allows closing: the count goes from 1 to 2 and the main window disappears.
    manager.closes = true;
    Press(Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(manager.closeAsked.load(), 2);
    EXPECT_FALSE(main->isVisible());
}

TEST_F(MainKeysTest, AltF4StartedByComLeavesTheMainWindow) {
    // The -Embedding switch raises the count of starts by COM, which the assertion below confirms
    // before any key is pressed.
    SetCommandLineArguments({"korvel", "-Embedding"});
    ASSERT_FALSE(ProcessStartSwitches({}).Ends());
    ASSERT_NE(GetStartedByComCount(), 0);
    Focus(main->PrjMngrMnu);
    Press(Qt::Key_F4, Qt::AltModifier);
    // Not even the question is asked, unlike a refused close, which would have counted one.
    EXPECT_EQ(manager.closeAsked.load(), 0);
    EXPECT_TRUE(main->isVisible());
    // The count outlives the test's objects, so it is brought back to zero for the tests that
    // follow.
    while (GetStartedByComCount() > 0)
        LowerStartedByComCount();
}

// ---- Window numbers

TEST_F(MainKeysTest, AltShiftDigitNumbersTheWindowAndAltDigitShowsIt) {
    KeyDockForm* holder = Docked("Watch");
    // The number 3 is taken beforehand, so that the key press below has to move it from one window
    // to another.
    ASSERT_TRUE(holder->DockStr()->SetWindowNumber(3, true));
    ASSERT_EQ(Caption(holder), "3: Watch");
    KeyDockForm* editor = Docked("prog.st");

    Press(Qt::Key_3, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->DockStr()->GetWindowNumber(), 3);
    EXPECT_EQ(Caption(editor), "3: prog.st");
    // A number belongs to one window at a time: giving 3 to the editor sets the holder back to 0,
    // and the "3: " prefix leaves its caption.
    EXPECT_EQ(holder->DockStr()->GetWindowNumber(), 0);
    EXPECT_EQ(Caption(holder), "Watch");
    EXPECT_TRUE(editor->edit->keys.empty());

    // Alt+3 from another window shows it.
    Focus(holder->edit);
    // Makes sure the holder's page is in front, so that the change seen after Alt+3 comes from the
    // key.
    ASSERT_EQ(main->CentralDockPageCtrl->currentWidget(), holder);
    Press(Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(main->CentralDockPageCtrl->currentWidget(), editor);
    // A number no window has: handled, nothing shown.
    Focus(holder->edit);
    Press(Qt::Key_7, Qt::AltModifier);
    EXPECT_EQ(main->CentralDockPageCtrl->currentWidget(), holder);
    // The empty log covers both presses made here, Alt+3 and Alt+7: even a number without a window
    // does not reach the control.
    EXPECT_TRUE(holder->edit->keys.empty());

    // Alt+Shift+0 takes the number away.
    Focus(editor->edit);
    Press(Qt::Key_0, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->DockStr()->GetWindowNumber(), 0);
    EXPECT_EQ(Caption(editor), "prog.st");
}

TEST_F(MainKeysTest, AltZeroIsLeftToTheOpenedWindowsCommand) {
    KeyDockForm* editor = Docked("prog.st");
    ASSERT_TRUE(editor->DockStr()->SetWindowNumber(2, true));
    // The window list comes up, modally; it is cancelled.
    int listed = 0;
    // The list runs its own event loop inside Press, which returns only once the list is closed. A
    // timer firing within that loop is what can close it; without it the test would hang.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (QWidget* list = QApplication::activeModalWidget()) {
            ++listed;
            list->close();
        }
    });
    cancel.start(10);
    Press(Qt::Key_0, Qt::AltModifier);
    cancel.stop();
    // Without Shift, zero does not remove the number: the window keeps 2. The count of 1 below
    // shows that the list came up just once.
    EXPECT_EQ(editor->DockStr()->GetWindowNumber(), 2);
    EXPECT_EQ(Caption(editor), "2: prog.st");
    EXPECT_EQ(listed, 1);
}

TEST_F(MainKeysTest, InAWindowWithoutDockingSupportTheDigitsReachTheControl) {
    KeyDockForm* editor = Docked("prog.st");
    // Number 4 is given to a real window, so Alt+4 below would have something to show if it were
    // acted on from the plain form.
    ASSERT_TRUE(editor->DockStr()->SetWindowNumber(4, true));
    ProbeForm plain;
    auto* edit = new KeyLogEdit(&plain);
    plain.setCentralWidget(edit);
    plain.show();
    // The plain form is no dockable window, so Focus only activates it and sets the focus.
    Focus(edit);
    Press(Qt::Key_5, Qt::AltModifier | Qt::ShiftModifier);
    Press(Qt::Key_4, Qt::AltModifier);
    // Both presses arrive, in order and with their modifiers. The editor keeps 4, and no window
    // has taken 5.
    EXPECT_EQ(edit->keys, (std::vector<QKeyCombination>{Qt::AltModifier | Qt::ShiftModifier | Qt::Key_5,
                                                        Qt::AltModifier | Qt::Key_4}));
    EXPECT_EQ(editor->DockStr()->GetWindowNumber(), 4);
    EXPECT_EQ(WindowNumbers().GetWindowWithNumber(5), nullptr);
}

// ---- Ctrl+Alt+Up

TEST_F(MainKeysTest, CtrlAltUpSwitchesThePaneHoldingTheFocus) {
    KeyDockForm* left = Docked("Files", main->LeftSite());
    KeyDockForm* right = Docked("Watch", KvMainSite::Right);
    KeyDockForm* central = Docked("prog.st");
    main->SetPaneVisible(KvPane::Left, true);
    main->SetPaneVisible(KvPane::Right, true);
    // The starting states are read rather than assumed; each check below compares with them or
    // with their opposite.
    const bool leftHigh = main->GetPaneHigh(KvPane::Left), rightHigh = main->GetPaneHigh(KvPane::Right);

    Focus(left->edit);
    Press(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(main->GetPaneHigh(KvPane::Left), !leftHigh);
    EXPECT_EQ(main->GetPaneHigh(KvPane::Right), rightHigh);

    Focus(right->edit);
    Press(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(main->GetPaneHigh(KvPane::Right), !rightHigh);
    // The left pane stays as the first press left it: each press switches just the pane that holds
    // the focus.
    EXPECT_EQ(main->GetPaneHigh(KvPane::Left), !leftHigh);

    // Elsewhere the key is consumed all the same, and nothing changes.
    Focus(central->edit);
    Press(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(main->GetPaneHigh(KvPane::Left), !leftHigh);
    EXPECT_EQ(main->GetPaneHigh(KvPane::Right), !rightHigh);
    for (KeyDockForm* form : {left, right, central})
        EXPECT_TRUE(form->edit->keys.empty());
}

// ---- Ctrl+Tab

TEST_F(MainKeysTest, CtrlTabInAPanelEditorTurnsThePagesAndElsewhereReachesTheControl) {
    KeyDockForm* first = Docked("a.st");
    KeyDockForm* panel = Docked("panel.pnl");
    KeyDockForm* last = Docked("b.st");
    // The property on the focused control decides whether Ctrl+Tab turns the pages. At this point
    // only the middle one of the three pages has it.
    panel->edit->setProperty(TMainForm::kPanelTextEditorProperty, true);
    QTabWidget* pages = main->CentralDockPageCtrl;

    Focus(panel->edit);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentWidget(), last);
    // The first press moved to another page, so the panel editor is focused again to start from
    // the middle once more.
    Focus(panel->edit);
    // Qt reports Tab with Shift as Backtab, so the backward direction arrives as a different key
    // code.
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages->currentWidget(), first);
    EXPECT_TRUE(panel->edit->keys.empty());

    // The key turns round at the last page.
    Focus(last->edit);
    // The last page is marked as well, so the step from index 2 goes round to index 0 instead of
    // reaching the control.
    last->edit->setProperty(TMainForm::kPanelTextEditorProperty, true);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentWidget(), first);

    // This control was never marked, so the page does not turn and the key arrives in its log.
    Focus(first->edit);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(first->edit->keys.size(), 1u);
    EXPECT_EQ(first->edit->keys[0], Qt::ControlModifier | Qt::Key_Tab);
}

// ---- F1

TEST_F(MainKeysTest, F1OnAnOptionPageOfTheProjectManagerGoesToThePage) {
    int helped = 0;
    QObject::connect(commands->Action("Help_Help_Action"), &QAction::triggered, [&] { ++helped; });
    // A form local to this test; the name hides the fixture's manager.
    ProbeForm manager;
    auto* page = new LogOptionPage(&manager);
    manager.setCentralWidget(page);
    // The form is registered as the project manager window, the place where the F1 handling is to
    // find the page. The pointer refers to a local object and is reset at the end of the test.
    IdeWindows().prjMngr = &manager;
    manager.show();

    Focus(page->edit);
    Press(Qt::Key_F1);
    // The page hears WM_HELP exactly once, while the general help action stays untouched and the
    // control gets no key.
    EXPECT_EQ(std::count(page->received.begin(), page->received.end(), WM_HELP), 1);
    EXPECT_TRUE(page->edit->keys.empty());
    EXPECT_EQ(helped, 0);

    KeyDockForm* editor = Docked("prog.st");
    // With the focus in an editor the general help action runs instead, and the page's count
    // remains 1.
    Press(Qt::Key_F1);
    EXPECT_EQ(helped, 1);
    EXPECT_EQ(std::count(page->received.begin(), page->received.end(), WM_HELP), 1);
    EXPECT_TRUE(editor->edit->keys.empty());
    IdeWindows().prjMngr = nullptr;
}

// ---- The form's shortcuts

TEST_F(MainKeysTest, CtrlF4ClosesF2SavesF3OpensAndWithShiftNoneActs) {
    int dialogs = 0;
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
        ++dialogs;
        // The dialog is answered as cancelled, so F3 can be counted without any file being opened.
        return platform::FileDialogAnswer{false, "", 0};
    });
    KeyDockForm* editor = Docked("prog.st");
    // The Save action is disabled here, yet F2 below still delivers the Save command to the
    // window.
    ASSERT_FALSE(commands->Action("File_Save_Action")->isEnabled());
    Press(Qt::Key_F2);
    EXPECT_EQ(editor->received, std::vector<UINT>{cmdmsg::Save});
    Press(Qt::Key_F3);
    EXPECT_EQ(dialogs, 1);

    Press(Qt::Key_F2, Qt::ShiftModifier);
    Press(Qt::Key_F3, Qt::ShiftModifier);
    Press(Qt::Key_F4, Qt::ControlModifier | Qt::ShiftModifier);
    Press(Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier);
    // The vector still holds the single Save from the plain F2, so none of the four presses with
    // extra modifiers sent a command.
    EXPECT_EQ(editor->received, std::vector<UINT>{cmdmsg::Save});
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(editor->isHidden());

    Press(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(editor->isHidden());
}

// ---- The transfer items

TEST_F(MainKeysTest, ATransferItemRunsOnceByItsExactShortcut) {
    int runs = 0, others = 0;
    QAction* item = main->Tools_Transfers->addAction("Tool");
    item->setShortcut(QKeySequence("Ctrl+F10"));
    // With this context Qt itself does not fire the shortcut while an editor has the focus, so the
    // run counted below comes from the message hook and cannot be doubled by Qt.
    item->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(item, &QAction::triggered, [&] { ++runs; });
    // An item without a shortcut lies between the two others, so the search has to pass over it
    // without matching.
    main->Tools_Transfers->addAction("Plain"); // no shortcut
    QAction* other = main->Tools_Transfers->addAction("Other");
    other->setShortcut(QKeySequence("Shift+F10"));
    other->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(other, &QAction::triggered, [&] { ++others; });

    KeyDockForm* editor = Docked("prog.st");
    Press(Qt::Key_F10, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(editor->edit->keys.empty());

    // Ctrl+Shift+F10 contains the modifiers of both items but equals neither Ctrl+F10 nor
    // Shift+F10, so nothing runs and the key goes on to the control.
    Press(Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(editor->edit->keys, std::vector<QKeyCombination>{Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_F10});
}

} // namespace
