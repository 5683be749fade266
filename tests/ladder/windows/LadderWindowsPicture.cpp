// Shows a source in the relay pane of its editor window, offline and in debug mode with the values of
// a pass (inputs on and off), an Instruction List block in the ladder pane over its interface editor,
// the IEC part list and the relay display page in the project manager, and saves a picture of each:
// ladder_windows_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "ladder/iec/KvIECGraphicPart.h"
#include "ladder/relay/KvRelayInstrSet.h"
#include "ladder/relay/RelayCircuit.h"
#include "ladder/windows/TKvIdeRelayDisplayForm.h"
#include "ladder/windows/TKvLadderEditor.h"
#include "ladder/windows/TKvLadderIEC_PartsFrame.h"
#include "ladder/windows/TKvRelayViewer.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/TPlcClass.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QApplication>
#include <QMenu>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSource = "; Pump station: level control\n"
                                "#program PUMPS\n"
                                "P 0\n"
                                "LD X0.0          ; start button\n"
                                "OR Y0.0\n"
                                "ANL X0.1         ; stop button\n"
                                "WR Y0.0          ; pump running\n"
                                "LD X0.2\n"
                                "AND Y0.0\n"
                                "WR Y0.1          ; level alarm\n"
                                "LD R100\n"
                                "ADD R101\n"
                                "WR R102\n"
                                "E\n";

// The first network holds itself: run, which it stores, is also the OR branch beside start, and
// stop breaks the chain. The Czech comment in the second puts letters beyond ASCII into the
// picture.
constexpr const char* kLadderSource = "FUNCTION_BLOCK MOTOR\r\n"
                                      "VAR_INPUT start, stop : BOOL; END_VAR\r\n"
                                      "VAR_OUTPUT run : BOOL; END_VAR\r\n"
                                      "(*\r\nMotor control: start, stop and self-holding\r\n*)\r\n\r\n\r\n"
                                      "{NETWORK:1}\r\n(* Start with self-holding *)\r\n"
                                      "LD_BOOL start\r\nOR run\r\nANDN stop\r\nST run\r\n{/NETWORK}\r\n"
                                      "{NETWORK:2}\r\n(* Výstup běží *)\r\nLD_BOOL run\r\nST lamp\r\n{/NETWORK}\r\n";

} // namespace

// Sets up the services, tables and views, opens each window in turn and saves its picture, then
// takes everything down in reverse. The exit code is 2 when the folder or the arguments fail, 1
// when loading, opening or saving fails, and 0 when every picture was saved.
int main(int argc, char** argv) {
    // A registry of its own: the pictures never read nor change the user's.
    char folder[] = "/tmp/korvel-ladderpictures-XXXXXX";
    if (!::mkdtemp(folder))
        return 2;
    ::setenv("KORVEL_REGISTRY_DIR", folder, 1);
    QApplication app(argc, argv);
    TApplication application;
    // Read after QApplication, which takes the options meant for Qt out of argc and argv.
    const auto arguments = windowpicture::ReadArguments(argc, argv, "ladder_windows_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    DWORD services = 0, cookie = 0;
    RegisterKorvelFreeServicesClass(&services);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // Nobody is there to click, so each box is answered with OK and its text goes to the error
    // stream.
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string&, UINT) {
        std::cerr << "ladder_windows_picture: box: " << text << "\n";
        return IDOK;
    });
    std::string error;
    // The relay instruction tables must be loaded before a relay view draws a program, so a
    // failure ends the run here.
    if (!LoadRelayTables(std::string(KORVEL_RESOURCES_DIR) + "/RelayInstrSets.txt", error)) {
        std::cerr << "ladder_windows_picture: " << error << "\n";
        return 1;
    }
    LoadIECGraphicParts(nullptr);
    InstallLadderViews();
    InstallRelayViews();
    bool ok = true;
    {
        // The inner block destroys the editors and then the main window before the views, parts
        // and tables below are taken away.
        TMainForm main;
        TMainFormEditors editors(main);
        main.SetOwners(KvMainFormOwners{nullptr, nullptr, &editors, nullptr, nullptr});
        main.resize(1000, 640);
        main.move(20, 20);
        main.show();
        main.BuildDefaultLayout();
        const std::string file = std::string(folder) + "/pumps.kor";
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the editor opens the file.
        std::ofstream(file, std::ios::binary) << kSource;
        TxSynEditForm* w = editors.OpenFileInEditor(file, main.CentralDockPageCtrl, 1, 0, true);
        if (!w)
            return 1;
        w->Editor->SetCaretXY({1, 6});
        editors.EditorEntered(*w->Editor);
        w->MenuItem("LM_Relays")->trigger();
        // The menu item is what creates the relay view. Null means the pane did not open, and the
        // later steps need its circuit.
        auto* view = dynamic_cast<TKvRelayViewer*>(w->RelayView.get());
        if (!view)
            return 1;
        w->GraphicEditor->setFocus();
        QApplication::processEvents();
        // Save stands before ok in the expression, so a picture is still attempted after an
        // earlier one failed, while one failure keeps the result false.
        ok = windowpicture::Save(main, arguments->folder + "/relay-offline" + arguments->suffix, 1, 400) && ok;
        main.show();
        // The signal is sent directly, which opens the menu at a fixed point without a real mouse
        // click.
        emit w->GraphicEditor->customContextMenuRequested(QPoint(240, 120));
        ok = windowpicture::Save(*w->GraphicPopupMenu, arguments->folder + "/relay-menu" + arguments->suffix, 1, 300) && ok;
        w->GraphicPopupMenu->hide();

        // Debug mode over a compiled program, the values of one pass: the start button pressed, the
        // stop button not, the pump running.
        NewCompileResults();
        KvCompiledFiles* files = GetTheCompiledFiles();
        const int number = files->AddIfMissing(file.c_str());
        // The number is an index from 0 and the count is one more: file 0 needs a count of 1.
        files->SetRegisteredCount(number + 1);
        for (int line = 4; line <= 13; ++line) {
            TraceInfo item;
            item.Clear();
            item.line = line;
            item.file = number;
            item.address = static_cast<std::uint32_t>(4 * line);
            GetTheTraceClass()->Add(item);
        }
        main.Plc()->CommandWord = 0x0080;
        w->MenuItem("LM_Relay_Debug")->trigger();
        const std::pair<int, bool> values[] = {{4, true}, {5, true}, {6, true}, {7, true},
                                               {8, false}, {9, false}, {10, false}};
        for (const auto& [line, on] : values)
            if (RelayObject* e = view->Circuit()->FindAtLine(line)) {
                e->Valid = true;
                e->OperandValue = e->ResultValue = on ? 1 : 0;
                e->Colour = on ? RLC_ON : RLC_OFF;
            }
        for (int line : {11, 12, 13})
            if (RelayObject* e = view->Circuit()->FindAtLine(line)) {
                e->Valid = true;
                e->OperandValue = e->ResultValue = static_cast<ULONGLONG>(100 + line);
                e->Colour = RLC_ON;
            }
        // The values were written straight into the elements, which the pane can't notice, so it
        // has to be told to redraw.
        view->RedrawVisible();
        w->GraphicEditor->SetCaretXY({5, 12});
        QApplication::processEvents();
        ok = windowpicture::Save(main, arguments->folder + "/relay-debug" + arguments->suffix, 1, 400) && ok;
        // The second trigger switches debug mode off again. This and closing the pane come before
        // the compile results are freed, because the debug display was set up over them.
        w->MenuItem("LM_Relay_Debug")->trigger();
        w->SetGraphicView(false);
        FreeCompileResults();

        // The ladder pane of an Instruction List block over its interface editor.
        const std::string ladder = std::string(folder) + "/motor.ld";
        std::ofstream(ladder, std::ios::binary) << kLadderSource;
        if (TxSynEditForm* lw = editors.OpenFileInEditor(ladder, main.CentralDockPageCtrl, 1, 0, true)) {
            editors.EditorEntered(*lw->Editor);
            lw->SetGraphicView(true);
            lw->GraphicEditor->setFocus();
            lw->GraphicEditor->SetCaretXY({6, 8});
            QApplication::processEvents();
            ok = windowpicture::Save(main, arguments->folder + "/ladder-pane" + arguments->suffix, 1, 400) && ok;
            lw->SetGraphicView(false);
            lw->close();
        } else {
            // A ladder source that does not open only marks the run as failed; the part list and
            // the manager page are still pictured.
            ok = false;
        }

        // The IEC part list over the parts the ladder pane drew with.
        {
            TKvLadderIEC_PartsFrame parts;
            parts.resize(860, 360);
            parts.show();
            QApplication::processEvents();
            ok = windowpicture::Save(parts, arguments->folder + "/iec-part-list" + arguments->suffix) && ok;
        }

        // The display page in the project manager.
        auto* manager = new TKvPrjMngrForm;
        // The hook must be in place before the pages are created, since that is when it is called
        // to build this one. It keeps a plain pointer to the manager, so it is cleared before the
        // manager is deleted.
        OptionPageHook("RirAzoRelayDisplay") = [manager](TMainForm*) { new TKvIdeRelayDisplayForm(manager); };
        CreateProjectManagerPages(&main);
        manager->AddToProjectList(std::string(folder) + "/Line.plc");
        manager->SetCurProject(0, false);
        manager->resize(860, 480);
        manager->move(30, 30);
        manager->show();
        manager->UpdateTree(false);
        manager->ShowNode("RirAzoRelayDisplay", false);
        manager->resize(860, 480);
        manager->move(30, 30);
        ok = windowpicture::Save(*manager, arguments->folder + "/relay-display-page" + arguments->suffix) && ok;
        // The holders are unbound while the manager still exists, and the delete follows last.
        manager->UnbindAllHolders();
        OptionPageHook("RirAzoRelayDisplay") = nullptr;
        delete manager;
    }
    UninstallRelayViews();
    UninstallLadderViews();
    FreeIECGraphicParts(true);
    FreeRelayTables();
    CoRevokeClassObject(cookie);
    std::error_code ignored;
    // The error code overload does not throw, so a folder that can't be removed does not change
    // the exit code.
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}
