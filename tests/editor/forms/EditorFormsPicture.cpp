// Shows the main window with two editor windows docked in its central page control, an assembler
// source and a Structured Text file, and saves a picture of the main window and of the editor's local
// menu as they are on the screen, then the assembler source in debug mode with its gutter glyphs and
// line colours and its local menu with the trap items: editor_forms_picture FOLDER [cs].
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "editor/windows/TxSearchDialogs.h"

#include "automation/KvAppEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "debugger/model/KvBreakpointList.h"
#include "editor/TxSynDebugInfo.h"
#include "plccomm/TPlcClass.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "shell/windows/WindowPicture.h"
#include "support/AppClassRegistration.h"
#include "support/FakePrjMngrWindow.h"

#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

constexpr const char* kAssembler =
    "; Pump station: level control\r\n"
    "#program PUMPS\r\n"
    "#include \"io.kas\"\r\n"
    "\r\n"
    "LEVEL_HIGH  EQU  850          ; mm above the floor\r\n"
    "LEVEL_LOW   EQU  200\r\n"
    "\r\n"
    "start:\r\n"
    "        P   0\r\n"
    "        LD  %XW4              ; level sensor\r\n"
    "        GT  LEVEL_HIGH\r\n"
    "        WR  %Y0.0             ; pump on\r\n"
    "        LD  %XW4\r\n"
    "        LT  LEVEL_LOW\r\n"
    "        WR  %Y0.1             ; alarm\r\n"
    "        LD  'running'\r\n"
    "        E   0\r\n";

constexpr const char* kStructuredText =
    "(* Two-point controller with a dead band *)\r\n"
    "FUNCTION_BLOCK fbHysteresis\r\n"
    "  VAR_INPUT\r\n"
    "    rValue : REAL;\r\n"
    "    rOn    : REAL := 80.0;\r\n"
    "    rOff   : REAL := 20.0;\r\n"
    "  END_VAR\r\n"
    "  VAR_OUTPUT\r\n"
    "    bOut : BOOL;\r\n"
    "  END_VAR\r\n"
    "\r\n"
    "  IF rValue >= rOn THEN\r\n"
    "    bOut := TRUE;         // switch on\r\n"
    "  ELSIF rValue <= rOff THEN\r\n"
    "    bOut := FALSE;\r\n"
    "  END_IF;\r\n"
    "END_FUNCTION_BLOCK\r\n";

// Binary mode keeps the "\r\n" pairs as they are written here. The stream is a temporary, so the
// file is flushed and closed before the path is returned and an editor can open it at once.
std::string Write(const fs::path& dir, const char* name, const char* text) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

// Returns 2 when the arguments can't be read, 1 when the setup or a picture fails, and 0 when all
// the pictures were saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const korveltest::AppClassRegistration appClass;
    // The build window's compiler thread makes its compile services object.
    DWORD servicesCookie = 0;
    if (FAILED(RegisterKorvelFreeServicesClass(&servicesCookie)))
        return 1;
    const std::optional<windowpicture::Arguments> arguments =
        windowpicture::ReadArguments(argc, argv, "editor_forms_picture");
    if (!arguments)
        return 2;
    // mkdtemp overwrites the six X characters in this string, so the string itself holds the real
    // folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "korvel-editor-picture-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    // A box that comes up would wait for a user nobody is; it is told and answered.
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string&, UINT) {
        std::cerr << "editor_forms_picture: box: " << text << "\n";
        return IDOK;
    });
    FakePrjMngrWindow manager;
    manager.projectDir = dir.string();
    KvAppEnvironment environment;
    environment.prjMngr = &manager;
    SetKvAppEnvironment(environment);
    bool ok = true;
    {
        // The windows live in this inner block so that they are destroyed before the environment
        // is cleared and the folder with their files is deleted.
        TMainForm main;
        TMainFormEditors editors(main);
        main.SetOwners(KvMainFormOwners{nullptr, nullptr, &editors, nullptr, nullptr});
        main.resize(1000, 640);
        main.move(20, 20);
        main.show();
        main.BuildDefaultLayout();
        TxSynEditForm* st = editors.OpenFileInEditor(Write(dir, "fbHysteresis.st", kStructuredText),
                                                     main.CentralDockPageCtrl, 1, 0, true);
        TxSynEditForm* kas = editors.OpenFileInEditor(Write(dir, "pumps.kas", kAssembler), main.CentralDockPageCtrl,
                                                      1, 0, true);
        if (!st || !kas)
            return 1;
        kas->Editor->SetCaretXY({9, 10});
        editors.EditorEntered(*kas->Editor);
        // Save stands before "&& ok" so that it runs even after an earlier picture failed. One
        // failure still makes the exit code 1.
        ok = windowpicture::Save(main, arguments->folder + "/editor-assembler" + arguments->suffix, 1, 400) && ok;
        main.show();
        ShowIdeWindow(st);
        st->Editor->SetCaretXY({5, 13});
        // The typed space changes the text, so this picture shows an edited file. The modified
        // mark is taken off again further down.
        QTest::keyClicks(st->Editor, " ");
        editors.EditorEntered(*st->Editor);
        ok = windowpicture::Save(main, arguments->folder + "/editor-st" + arguments->suffix, 1, 400) && ok;
        main.show();
        if (!QTest::qWaitForWindowExposed(&main))
            return 1;
        // popup returns at once, where exec would block until the menu closes, so the open menu
        // can be saved on the next line. The window has to be exposed first for mapToGlobal to
        // give its real place on the screen.
        st->EditorPopupMenu->popup(st->Editor->mapToGlobal(QPoint(200, 120)));
        ok = windowpicture::Save(*st->EditorPopupMenu, arguments->folder + "/editor-menu" + arguments->suffix, 1, 300) &&
             ok;
        st->Editor->SetModified(false);
        st->EditorPopupMenu->hide();

        // Debug mode over a compiled program: code on lines 9 to 17, traps on 11 and 15 (disabled),
        // the caret on 13.
        NewCompileResults();
        KvCompiledFiles* files = GetTheCompiledFiles();
        // AddIfMissing gives an index and SetRegisteredCount takes a count, hence the + 1: index 0
        // means one registered file.
        const int number = files->AddIfMissing(kas->Editor->FileName().c_str());
        files->SetRegisteredCount(number + 1);
        for (int line = 9; line <= 17; ++line) {
            TraceInfo item;
            item.Clear();
            item.line = line;
            item.file = number;
            item.address = static_cast<std::uint32_t>(0x40 + 4 * line);
            GetTheTraceClass()->Add(item);
        }
        KvBreakpointList breakpoints(nullptr, nullptr, main.SynDebugInfo(), nullptr, nullptr);
        // The handlers have to be installed before the trap messages below, which add to this
        // list.
        breakpoints.InstallHandlers();
        ShowIdeWindow(kas);
        // The trap message carries no line number and acts on the line of the caret, so the caret
        // is moved first.
        for (int line : {11, 15}) {
            kas->Editor->SetCaretXY({1, line});
            kas->Perform(edmsg::Trap, 0, 0);
        }
        if (breakpoints.Count() == 2)
            breakpoints.ToggleBreakpoint(breakpoints.At(1));
        kas->Editor->SetCaretXY({9, 13});
        editors.EditorEntered(*kas->Editor);
        // The debugger's current line is separate from the caret and is set to the same line, 13,
        // which has no trap.
        main.SynDebugInfo()->SetCursorLine(kas->Editor->FileName(), 13);
        kas->Editor->SetDebug(true);
        ok = windowpicture::Save(main, arguments->folder + "/editor-debug" + arguments->suffix, 1, 400) && ok;
        main.show();
        // The trap items of the local menu are shown only when the central unit has advanced
        // breaks.
        if (main.Plc())
            main.Plc()->AdvancedBreaks = true;
        kas->Editor->SetCaretXY({9, 11});
        // The signal is emitted, and the menu not popped up directly, so that the window's own
        // handler sets the items for the caret line before showing them.
        emit kas->Editor->customContextMenuRequested(QPoint(200, 120));
        ok = windowpicture::Save(*kas->EditorPopupMenu, arguments->folder + "/editor-trap-menu" + arguments->suffix, 1,
                                 300) && ok;
        kas->EditorPopupMenu->hide();
        kas->Editor->SetDebug(false);
        // The handlers go while the list they belong to still exists, and the compile results are
        // freed after debug mode has been switched off.
        breakpoints.RemoveHandlers();
        FreeCompileResults();
        // The search dialogs as the main window's commands open them over the assembler source.
        ShowIdeWindow(kas);
        QApplication::setActiveWindow(&main);
        kas->Editor->setFocus();
        kas->Editor->SetCaretXY({15, 11});
        QApplication::processEvents();
        // Opens a dialog by its command, lets prepare change it and saves its picture. An empty
        // prepare is skipped.
        const auto dialog = [&](const char* command, const char* name, std::function<void(QWidget&)> prepare) {
            bool saved = false;
            // The timer is started before the command because trigger doesn't return while the
            // modal dialog is open. The callback then runs inside the dialog's own event loop.
            QTimer::singleShot(300, [&] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    if (prepare)
                        prepare(*modal);
                    saved = windowpicture::Save(*modal, arguments->folder + "/" + name + arguments->suffix, 1, 300);
                    // Hiding the dialog ends its modal loop, and trigger returns.
                    modal->hide();
                }
            });
            main.Commands()->Action(command)->trigger();
            ok = saved && ok;
        };
        dialog("Search_Find_Action", "search-find", nullptr);
        // The same command as before, now with the second page of the dialog in front. The next
        // call reaches the file search by its own command.
        dialog("Search_Find_Action", "search-findinfiles", [](QWidget& w) {
            if (auto* find = qobject_cast<TxFindDialog*>(&w))
                find->Pages->setCurrentIndex(1);
        });
        dialog("Search_FindInFiles_Action", "search-findinfiles-main", nullptr);
        dialog("Search_Replace_Action", "search-replace", nullptr);
        dialog("Search_GoToLine_Action", "search-gotoline", nullptr);
        // This box belongs to a running replace, so it is built directly here with a sample text
        // and no search is started.
        TxVerifyReplaceDialog verify(&main, "R100", GetMsgStr(6907));
        ok = windowpicture::Save(verify, arguments->folder + "/search-verify" + arguments->suffix, 1, 300) && ok;
    }
    // The environment holds a pointer to manager, a local of main, so it is reset before manager
    // goes out of scope.
    SetKvAppEnvironment({});
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
