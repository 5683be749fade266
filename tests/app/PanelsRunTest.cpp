// Operator panels in the program's own main window, as a user reaches them: File ▸ New panel opens a
// page to type on in the central pages, Ctrl+Tab turns the pages from it, File ▸ Open of a ".pnk"
// opens it (once, whatever the letter case of the name), and a missing file is said.
#include "app/KvProgramParts.h"
#include "automation/KvDesktopEvents.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProject.h"
#include "shell/KvDesktopFile.h"
#include "shell/windows/IKvMainFormOwners.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "panels/windows/TKvPanelForm.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Registry.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/OwnProcess.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

// The PanelsRun test skips itself while this variable is unset, so in an ordinary run of all tests
// its body is left to the Panels test, which starts it by name.
constexpr const char* kOwnProcess = "KORVEL_PANELS_RUN_OWN_PROCESS";

// Turns a window handle, as the OpenFile query answers it, into its panel. Null when the handle
// belongs to no form or the form's widget is another kind of window, so callers test the result
// before reading lines from it.
TKvPanelForm* PanelOf(HWND handle) {
    TCustomForm* form = TCustomForm::FromHandle(handle);
    return form ? dynamic_cast<TKvPanelForm*>(form->Widget()) : nullptr;
}

TEST(Panels, NewOpenAndTypeInTheMainWindow) {
    RunTestInOwnProcess(kOwnProcess, "PanelsRun.NewOpenAndTypeInTheMainWindow");
}

TEST(PanelsRun, NewOpenAndTypeInTheMainWindow) {
    if (!std::getenv(kOwnProcess))
        GTEST_SKIP() << "runs in a process of its own";
    // Stored before the start, because a start without a stored language can put up a box of its
    // own, and the texts compared at the end are the English ones.
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-panels-run");
    // A project group with one project, the last one opened: new panels need an open project.
    const std::string group = folder.file("Line1.kpr");
    // The entry is relative to the folder named after the group, not to the group file's own
    // folder: "Plc1/Plc1.plc" in Line1.kpr stands for Line1/Plc1/Plc1.plc, which is created below.
    std::ofstream(group, std::ios::binary) << "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n";
    std::filesystem::create_directories(folder.file("Line1/Plc1"));
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    ASSERT_TRUE(WritePlcFileHeader(0, folder.file("Line1/Plc1/Plc1.plc")));
    std::ofstream(folder.file("Line1/Plc1/Plc1.kak"), std::ios::binary) << "#program PLC1 , V1.0\r\n\r\nP 0\r\nE 0\r\n";
    {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        registry.WriteString(KvProjectLifecycle::kLastGroupValue, group);
    }
    // Start-up offers the stored group in a modal dialog; without this click the run would wait
    // there and the steps below would have no open project.
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<TSelectProjectDlg*>(modal))
            dialog->OkBtn->click();
    });
    std::vector<std::string> boxes;
    // Each message box is answered No at once and its text kept, so none of them blocks the run.
    // The steps that check a message empty boxes first and then read the front one.
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& text, const std::string&, UINT) {
        boxes.push_back(text);
        return IDNO;
    });

    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    // The steps run inside timer callbacks, so they only record results here, and the checks
    // follow when the run has ended. Each bool starts at the value its check rejects (debug,
    // copyWithoutBlock and findWithoutObjects at true, the others at false), so a step that was
    // never reached shows up as a failure.
    bool enabled = false, central = false, debug = true, clipboardHidden = false, turned = false, reused = false,
         reopenOffered = false, reopenedByMenu = false;
    std::string missingBoxCzech;
    std::string firstName, typed, missingBox, status, pasted;
    bool draggedBlock = false, savedByMenu = false;
    bool closedByCloseAll = false, desktopRestored = false, debugWhileRunning = false, debugAtTrap = false;
    bool copyWithoutBlock = true, copyWithBlock = false, findWithoutObjects = true, findWithObject = false,
         floatingStatusKept = false, floatingActionsFollow = false;
    int panelsAfterMissing = -1, panelsBefore = -1;
    // The title the main window has once the group and its project are open: for /tmp/x/Line1.kpr
    // it is "Korvel - /tmp/x/Line1.kpr: Plc1".
    const std::string opened = "Korvel - " + group + ": Plc1";
    run.whenShown = [&](TMainForm& main) {
        auto* poll = new QTimer(&main);
        int left = 400;
        // poll and left are copied because they are locals of whenShown, which has returned when
        // the timer ticks; the rest belongs to the test or the main window. After 400 ticks of 20
        // ms, about 8 s, the steps go ahead without the title, and the check of New panel decides
        // whether to go on.
        QObject::connect(poll, &QTimer::timeout, [&, poll, left]() mutable {
            if (platform::FromQString(main.windowTitle()) != opened && --left > 0)
                return;
            // Stopped before anything else: the steps below process events themselves, and a timer
            // still running would enter them a second time from within.
            poll->stop();
            TKvPanelForm* clipboard = TKvPanelForm::ClipboardWindow();
            clipboardHidden = clipboard && !clipboard->isVisible();
            QAction* newPanel = main.Commands()->Action("File_NewPanel_Action");
            enabled = newPanel && newPanel->isEnabled();
            // Nothing below works without New panel, so the run ends here, and the ASSERT on
            // enabled after the run stops the test before the remaining checks.
            if (!enabled) {
                Application()->Terminate();
                return;
            }
            newPanel->trigger();
            QApplication::processEvents();
            QTabWidget* pages = main.CentralDockPageCtrl;
            auto* first = qobject_cast<TKvPanelForm*>(pages->currentWidget());
            if (first) {
                central = true;
                firstName = first->Document().GetFileName();
                debug = first->Debug();
                // The main window active, as the user's click on the page makes it.
                main.activateWindow();
                QApplication::setActiveWindow(&main);
                first->Editor->setFocus();
                QApplication::processEvents();
                QTest::keyClicks(first->Editor, "Hi");
                typed = first->Panel().Lines[0].substr(0, 2);
                status = main.StatusPanelText(0) + "|" + main.StatusPanelText(1);
                // The edit commands of the main window on a block: none marked, no copy.
                TMainFormCommands& c = *main.Commands();
                copyWithoutBlock = c.Action("Edit_Copy_Action")->isEnabled();
                c.Action("Edit_SelectAll_Action")->trigger();
                QApplication::processEvents();
                copyWithBlock = c.Action("Edit_Copy_Action")->isEnabled();
                c.Action("Edit_Copy_Action")->trigger();
                first->SetCaret(5, 1);
                c.Action("Edit_Paste_Action")->trigger();
                QApplication::processEvents();
                pasted = first->Panel().Lines[4].substr(0, 2);
                // A block marked with the mouse; File > Save as names the panel.
                QWidget* view = first->Editor->viewport();
                // Mouse positions are given as line and column; the two pixels added each way move
                // the point off the corner and into the cell.
                auto at = [first](int line, int column) { return first->Editor->CellPoint(line, column) + QPoint(2, 2); };
                QTest::mouseClick(view, Qt::LeftButton, {}, at(8, 8));
                QTest::mousePress(view, Qt::LeftButton, {}, at(2, 1));
                QTest::mouseMove(view, at(3, 3));
                QTest::mouseMove(view, at(3, 5));
                QTest::mouseRelease(view, Qt::LeftButton, {}, at(3, 5));
                QApplication::processEvents();
                draggedBlock = first->Block == KvPanelBlock{1, 2, 5, 3} && c.Action("Edit_Copy_Action")->isEnabled();
                const std::string savedAs = folder.file("saved.pnk");
                // Answers the Save as dialog with the path in place of a user, so no dialog waits
                // on the screen.
                platform::SetFileDialogResponder([savedAs](const platform::FileDialogRequest&) {
                    return platform::FileDialogAnswer{true, savedAs, 1};
                });
                c.Action("File_SaveAs_Action")->trigger();
                QApplication::processEvents();
                platform::ClearDialogResponders();
                savedByMenu = first->Document().GetFileName() == savedAs && std::filesystem::exists(savedAs);
            }
            newPanel->trigger();
            QApplication::processEvents();
            auto* second = qobject_cast<TKvPanelForm*>(pages->currentWidget());
            if (second && second != first) {
                second->Editor->setFocus();
                QApplication::processEvents();
                const int before = pages->currentIndex();
                // The key goes to the panel's editor and not to the page control, so the editor
                // has to let it through. Two panel pages are open by now, so a turn must change
                // the index.
                QTest::keyClick(second->Editor, Qt::Key_Tab, Qt::ControlModifier);
                QApplication::processEvents();
                turned = pages->currentIndex() != before;
                // Without objects there is nothing to find; an object enables Find.
                TMainFormCommands& c = *main.Commands();
                second->SetCaret(2, 2);
                findWithoutObjects = c.Action("Search_Find_Action")->isEnabled();
                auto o = std::make_unique<TKvPanelObject>();
                o->Expression = "X0.0";
                o->Rect = {0, 0, 4, 1};
                // release() gives the object up without deleting it; otherwise the unique_ptr
                // would destroy at the end of this block an object the panel's list still holds.
                second->Panel().Objects.Add(o.release());
                second->SetCaret(1, 2);
                findWithObject = c.Action("Search_Find_Action")->isEnabled();
                // Floating, its caret stays out of the main status bar; the actions still follow it.
                second->DockStr()->Float(QRect(100, 100, 500, 300));
                QApplication::processEvents();
                const std::string shown = main.StatusPanelText(0);
                second->SetCaret(9, 9);
                second->Perform(cmdmsg::SelectAll, 0, 0);
                // The text must be unchanged and must not have been "9:9" beforehand, or a status
                // bar that did follow the caret to 9:9 would look the same as one that did not.
                floatingStatusKept = main.StatusPanelText(0) == shown && shown != "9:9";
                floatingActionsFollow = c.Action("Edit_Copy_Action")->isEnabled();
            }
            // A panel file opened twice, the second time with its name in capitals.
            const std::string path = folder.file("pumps.pnk");
            if (first) {
                // Renamed and saved before the close, because the reopening steps look for "Hi" in
                // what is read back from pumps.pnk.
                first->Document().SetFileName(path);
                first->Document().Save();
                first->close();
            }
            QApplication::processEvents();
            // processEvents does not by itself carry out deletions queued with deleteLater, so
            // they are sent explicitly. A closed window still waiting for its deletion could be
            // mistaken for a reopened one; first must not be used from here on.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The closed panel is offered by File > Reopen, which opens it again.
            main.Commands()->FilesPopupMenuPopup();
            // Compared by the end of the text, so the folder and whatever the menu puts before the
            // name do not matter.
            for (QAction* item : main.Commands()->Menu("File_Reopen")->actions())
                if (item->text().endsWith(QStringLiteral("pumps.pnk"))) {
                    reopenOffered = true;
                    item->trigger();
                    QApplication::processEvents();
                }
            auto* back = qobject_cast<TKvPanelForm*>(pages->currentWidget());
            reopenedByMenu = back && back->Panel().Lines[0].substr(0, 2) == "Hi";
            // The query carries the address of the name in WPARAM and answers with a window
            // handle. The file is already open through Reopen, so the handle must be that panel's.
            // This opened is a handle and hides the title string of the same name.
            const HWND opened = static_cast<HWND>(
                QueryAllForms(main.Handle(), cmdmsg::OpenFile, reinterpret_cast<WPARAM>(path.c_str()), 0, false));
            reused = back && opened == back->Handle();
            std::string upper = path;
            const std::size_t slash = upper.find_last_of('/');
            // Only the part from the last slash on is put in capitals, as in /tmp/x/PUMPS.PNK for
            // /tmp/x/pumps.pnk, so the folder stays valid where letter case counts. The unsigned
            // char parameter keeps toupper from getting a negative value.
            std::transform(upper.begin() + static_cast<long>(slash), upper.end(), upper.begin() + static_cast<long>(slash),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            const HWND again = static_cast<HWND>(
                QueryAllForms(main.Handle(), cmdmsg::OpenFile, reinterpret_cast<WPARAM>(upper.c_str()), 0, false));
            TKvPanelForm* reopened = PanelOf(opened);
            reused = reused && reopened && opened == again && reopened->Panel().Lines[0].substr(0, 2) == "Hi";
            panelsBefore = pages->count();
            boxes.clear();
            const std::string missing = folder.file("missing.pnk");
            QueryAllForms(main.Handle(), cmdmsg::OpenFile, reinterpret_cast<WPARAM>(missing.c_str()), 0, false);
            missingBox = boxes.empty() ? "" : boxes.front();
            // The same missing file is opened again in Czech to see that the message follows the
            // language in use; English is put back for the steps that come after.
            windowstest::UseLanguage(LANG_ID_CZECH);
            boxes.clear();
            QueryAllForms(main.Handle(), cmdmsg::OpenFile, reinterpret_cast<WPARAM>(missing.c_str()), 0, false);
            missingBoxCzech = boxes.empty() ? "" : boxes.front();
            windowstest::UseLanguage(LANG_ID_ENGLISH);
            panelsAfterMissing = pages->count();

            // A new panel while the controller runs, and while it stands at a trap, starts in debug mode.
            if (TPlcClass* plc = main.Plc()) {
                // The controller's fields are set by hand to stand for the two states: Channel 0
                // with PassStateWord 0x80 for running, then PassStateWord -1 with Mode 4 for the
                // trap, Channel still being 0. The old values are kept and put back, as the run
                // goes on with the same controller object.
                const std::int32_t channel = plc->Channel, mode = plc->Mode, state = plc->PassStateWord;
                plc->Channel = 0;
                plc->PassStateWord = 0x80;
                newPanel->trigger();
                auto* running = qobject_cast<TKvPanelForm*>(pages->currentWidget());
                debugWhileRunning = running && running->Debug();
                plc->PassStateWord = -1;
                plc->Mode = 4;
                newPanel->trigger();
                auto* trapped = qobject_cast<TKvPanelForm*>(pages->currentWidget());
                // trapped must be another window than running; if the second New panel opened
                // nothing, the current page would still be the first one, already in debug mode.
                debugAtTrap = trapped && trapped != running && trapped->Debug();
                plc->Channel = channel;
                plc->Mode = mode;
                plc->PassStateWord = state;
                // Both extra panels are closed before the desktop is written, so that they are not
                // among the windows it records.
                for (TKvPanelForm* w : {running, trapped})
                    if (w) {
                        w->SetDebug(false);
                        w->close();
                    }
                QApplication::processEvents();
            }

            // The desktop written as the project closes, every panel closed, the desktop read as the
            // project opens again: the panel window of the file comes back.
            main.Owners().project->WriteDesktopFile();
            // The order matters: a desktop written after this close would have no panel window to
            // bring back. The deferred deletions are sent again so that the search below does not
            // come upon closed panels.
            QueryAllForms(main.Handle(), cmdmsg::CloseAll, 1, 0, false);
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Searches all widgets of the application, not just the central pages, so a panel
            // counts wherever it is shown. The clipboard panel is passed over, and null means that
            // no panel has the file.
            auto panelOf = [](const std::string& file) -> TKvPanelForm* {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* panel = qobject_cast<TKvPanelForm*>(w);
                        panel && !panel->IsClipboardPanel() && panel->Document().GetFileName() == file)
                        return panel;
                return nullptr;
            };
            closedByCloseAll = panelOf(path) == nullptr;
            KvDesktopEvents events;
            // The project itself has stayed open, so its desktop file can be read directly into
            // the main window. The panel that returns must show "Hi", which proves its file was
            // loaded and not just an empty window made.
            KvDesktopFile::ReadDesktopFile(KvDesktopFile::FileNameOf(GetCurrentProject()), main, events, main.Handle());
            QApplication::processEvents();
            TKvPanelForm* restored = panelOf(path);
            desktopRestored = restored && restored->Panel().Lines[0].substr(0, 2) == "Hi";
            // Ends the run, so that RunEnvironment returns and the recorded results are checked.
            Application()->Terminate();
        });
        poll->start(20);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    // The responder refers to the local boxes, so it is taken away before the test function ends.
    platform::SetMessageBoxResponder({});
    EXPECT_TRUE(clipboardHidden);
    ASSERT_TRUE(enabled) << "File > New panel has its owner";
    EXPECT_TRUE(central) << "docked in the central pages";
    // Only the name after the last slash is compared; the folder a new panel is given is not part
    // of this check.
    EXPECT_EQ(firstName.substr(firstName.find_last_of('/') + 1), "NONAME1.pnk");
    EXPECT_FALSE(debug) << "design mode without a running controller";
    EXPECT_EQ(typed, "Hi");
    EXPECT_EQ(status, "1:3|Modified") << "the caret in the main status bar";
    EXPECT_FALSE(copyWithoutBlock);
    EXPECT_TRUE(copyWithBlock);
    EXPECT_EQ(pasted, "Hi") << "Edit > Copy and Paste through the clipboard panel";
    EXPECT_TRUE(draggedBlock) << "a block marked with the mouse enables Edit > Copy";
    EXPECT_TRUE(savedByMenu) << "File > Save as";
    EXPECT_FALSE(findWithoutObjects);
    EXPECT_TRUE(findWithObject);
    EXPECT_TRUE(floatingStatusKept) << "a floating panel's caret stays out of the main status bar";
    EXPECT_TRUE(floatingActionsFollow);
    EXPECT_TRUE(turned) << "Ctrl+Tab turns the pages from the panel";
    EXPECT_TRUE(reopenOffered) << "File > Reopen offers the closed panel";
    EXPECT_TRUE(reopenedByMenu) << "and opens it with what was saved";
    EXPECT_TRUE(reused) << "one window for the file, whatever the letter case";
    EXPECT_EQ(missingBox, "File '" + folder.file("missing.pnk") + "' does not exist.");
    EXPECT_EQ(missingBoxCzech, "Soubor '" + folder.file("missing.pnk") + "' neexistuje.");
    EXPECT_EQ(panelsAfterMissing, panelsBefore) << "no window for a missing file";
    EXPECT_TRUE(debugWhileRunning) << "a new panel in debug mode while the controller runs";
    EXPECT_TRUE(debugAtTrap) << "and while it stands at a trap";
    EXPECT_TRUE(closedByCloseAll);
    EXPECT_TRUE(desktopRestored) << "the project's desktop brings the panel window back";
}

} // namespace
