// Shows the main window with the breakpoint list docked, three breakpoints in it (one with a
// condition and a pass count, one disabled) and their lines in an assembler editor, and saves a
// picture of the main window and of the break condition dialog over the conditional one; then two POU
// inspectors over a compiled unit, one Active and one showing a break in Trace:
// debugger_windows_picture FOLDER [cs].
#include "debugger/KvDebugContext.h"
#include "debugger/windows/KvMainFormDebug.h"
#include "debugger/windows/TKvBreakCondionDialog.h"
#include "debugger/windows/TKvBreakpointsForm.h"
#include "debugger/windows/TKvPouInspectorText.h"
#include "debugger/windows/KvInspectorVarGrids.h"
#include "debugger/model/KvPouVarRows.h"
#include "options/KvPouInspectorPreferences.h"
#include "shell/windows/TMainFormCommands.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"

#include "automation/KvAppEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "plccomm/TPlcClass.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "support/AppClassRegistration.h"
#include "support/FakePrjMngrWindow.h"
#include "support/CompilerTestHost.h"
#include "support/HexBytes.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/TraceReference.h"
#include "debugger/RlyBreakBuf.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "PouInspectorProgram.h"

#include <QApplication>
#include <QTimer>
#include <QMenu>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

constexpr const char* kAssembler = "; Pump station: level control\n"
                                   "#program PUMPS\n"
                                   "\n"
                                   "start:\n"
                                   "        P   0\n"
                                   "        LD  R100              ; cycles\n"
                                   "        ADD 1\n"
                                   "        WR  R100\n"
                                   "        LD  %XW4              ; level sensor\n"
                                   "        GT  850\n"
                                   "        WR  %Y0.0             ; pump on\n"
                                   "        LD  %XW4\n"
                                   "        LT  200\n"
                                   "        WR  %Y0.1             ; alarm\n"
                                   "        E   0\n";

// The grids' values at entry and exit, as a pass's data blocks bring them: each variable's byte.
void GiveGridValues(TKvPouInspectorText& inspector, const std::uint8_t* entry, const std::uint8_t* exit) {
    // Without a collection there are no variables to fill, and the grids stay as they were.
    KvPouDebugCollection* pou = inspector.Model().GetCollection();
    if (!pou)
        return;
    // n runs on across the three groups, so a variable's place counts from the first local. A
    // place of 5 starts at byte 5 % 4 = 1. The highest start is 3, so six-byte arrays leave three
    // bytes to read from any place.
    int n = 0;
    for (const KvInspectorVarCollection* group : {&pou->Locals(), &pou->Inputs(), &pou->Outputs()})
        for (int i = 0; i < group->GetCount(); ++i, ++n) {
            group->At(i)->SetFirstValue(entry + n % 4);
            group->At(i)->SetSecondValue(exit + n % 4);
        }
    inspector.Grids->Repaint();
}

// Two inspectors of the compiled unit docked side by side: INST Active with its values, and one in
// Trace on INNER showing a break.
bool InspectorPictures(TMainForm& main, const fs::path& dir, const QString& folder, const QString& suffix) {
    // The error_code forms keep a failed directory change from throwing.
    std::error_code ec;
    const fs::path previous = fs::current_path(ec);
    fs::current_path(dir, ec);
    // One compiler at a time: the main window's makes way.
    DeleteXCompiler380();
    // The caller freed its own results just before, so the compile needs a new set to fill.
    NewCompileResults();
    bool ok = false;
    {
        // The block ends the test compiler before any inspector is made; its results stay behind
        // in the global tables, where the call tree and trace lookups below find them.
        TestCompiler compiler(NullCompiler::UseLib::Never);
        ok = static_cast<bool>(compiler.CompileMainFile(dir.string(), kInspectorSource, 6, true));
    }
    std::ofstream(dir / "main.st", std::ios::binary) << InspectorSourceText();
    // The order matters: the symbol tables are tested for null before they are dereferenced.
    ok = ok && main.SymbolTables() && DeclareInspectorUnits(*main.SymbolTables());
    main.InspectorWindowMode = 0;
    // Their grids show all three classes.
    PouInspectorVisibleVars() = {true, true, true};
    // Both are inspectors of INST; the second reaches INNER only through the break it takes later.
    // After a failed build both stay null, so the test below fails too.
    TKvPouInspectorText* active = ok ? TKvPouInspectorText::CreatePouInspector(main, "INST") : nullptr;
    TKvPouInspectorText* trace = ok ? TKvPouInspectorText::CreatePouInspector(main, "INST") : nullptr;
    ok = active && trace;
    if (!ok)
        std::cerr << "debugger_windows_picture: no inspector of INST\n";
    if (ok) {
        const int fb1 = GetThePouCallTree()->IndexOfPou("FB1", true);
        const int fb2 = GetThePouCallTree()->IndexOfPou("FB2", true);
        // INST's values as a pass brings them: n counted from 5 to 6.
        RlyBreakBuf pass;
        Bytes passBytes;
        // The address list is the call stack. One entry, INST's root address, puts the break in
        // INST's own body.
        ok = MakeInspectorBreak(pass, passBytes, {active->GetRootInstanceAddress()}, fb1, {5, 6, 6});
        for (QToolButton* b : {active->EnableVarInTB, active->EnableVarLocalTB, active->EnableVarOutTB})
            b->setChecked(true);
        // Qt's setChecked emits toggled but not clicked, so the model is told directly as well.
        active->Model().SetVisibility(true, true, true);
        // The buffer goes straight into the collection instead of through TakeBreak, and the state
        // is then set to Active. The values are decoded only once the buffer is in place.
        active->Model().GetCollection()->TakeBreakBuffer(&pass);
        active->Model().GetCollection()->DecodeValues(false);
        active->Model().SetState(isActive);
        // n, the three bytes of w, step and out read from these (w takes three from its place).
        static const std::uint8_t kEntry[] = {5, 1, 5, 5, 0, 0}, kExit[] = {6, 1, 6, 6, 0, 0};
        GiveGridValues(*active, kEntry, kExit);
        active->Editor->SetCaretXY({3, 2});
        // A trap's break inside INNER: INST's call, then INNER's.
        KvInstanceTree& tree = trace->Model().GetTree();
        // Node 0 is the root, INST, and its first child is INNER.
        const int inner = tree.NodeAt(0).Children[0];
        // The call record's trace number is turned into a linked index first, and only that index
        // is looked up in the trace table.
        const std::uint32_t call =
            GetTheTraceClass()->At(LinkedTraceIndex(tree.DataOf(inner).GetCallRecord()->trace))->address;
        RlyBreakBuf caught;
        Bytes caughtBytes;
        // Two stack entries, outermost first: INST's root, then the address 4 past INNER's call.
        // The POU is therefore FB2, not FB1.
        ok = ok && MakeInspectorBreak(caught, caughtBytes, {trace->GetRootInstanceAddress(), call + 4}, fb2, {0x21, 0x22, 0x22});
        ok = ok && trace->TakeBreak(caught);
        // The first four bytes are equal, so a one-byte variable reads 0x21 at entry and 0x22 at
        // exit whatever its place.
        static const std::uint8_t kCaughtEntry[] = {0x21, 0x21, 0x21, 0x21, 0, 0},
                                  kCaughtExit[] = {0x22, 0x22, 0x22, 0x22, 0, 0};
        if (ok)
            GiveGridValues(*trace, kCaughtEntry, kCaughtExit);
        if (!ok)
            std::cerr << "debugger_windows_picture: the inspectors' break buffers were refused\n";
        main.resize(1200, 760);
        ShowIdeWindow(trace);
        // Save stands before ok, so the picture is still written after an earlier failure, which
        // ok keeps.
        ok = windowpicture::Save(main, folder + "/debugger-inspector-trace" + suffix, 1, 400) && ok;
        ShowIdeWindow(active);
        ok = windowpicture::Save(main, folder + "/debugger-inspector-active" + suffix, 1, 400) && ok;
        // A break in INST's own body: Trace on INST, the array w opened in both grids.
        TKvPouInspectorText* expanded = TKvPouInspectorText::CreatePouInspector(main, "INST");
        RlyBreakBuf own;
        Bytes ownBytes;
        ok = ok && expanded && MakeInspectorBreak(own, ownBytes, {expanded->GetRootInstanceAddress()}, fb1, {7, 8, 8});
        ok = ok && expanded->TakeBreak(own);
        if (ok) {
            // n goes from 7 to 8. The array w starts at the second byte and reads 3, 1, 4 at entry
            // and 3, 1, 8 at exit, so only its last element differs.
            static const std::uint8_t kOwnEntry[] = {7, 3, 1, 4, 0, 0}, kOwnExit[] = {8, 3, 1, 8, 0, 0};
            GiveGridValues(*expanded, kOwnEntry, kOwnExit);
            KvPouDebugCollection& pou = *expanded->Model().GetCollection();
            for (int v = 0; v < pou.Locals().GetCount(); ++v)
                if (pou.Locals().At(v)->IsExpandable())
                    pou.Locals().At(v)->ToggleExpand(0);
            // Opening the array changes the number of rows, so both grids are laid out again
            // before they are painted.
            expanded->Grids->LayoutBoth();
            expanded->Grids->Repaint();
            ShowIdeWindow(expanded);
            ok = windowpicture::Save(main, folder + "/debugger-inspector-trace-expanded" + suffix, 1, 400) && ok;
        } else {
            std::cerr << "debugger_windows_picture: no inspector in Trace on INST\n";
        }
        // Deleted before the list below is filled, so that it names only the two remaining
        // inspectors. It may be null here, which delete allows.
        delete expanded;
        ShowIdeWindow(active);
        // The inspectors' list of the debug tool bar, each with its state, and the create menu.
        QMenu* list = main.DebugContextShowInspectorsPopupMenu;
        // The list gets its entries in answer to this signal.
        emit list->aboutToShow();
        // popup returns at once, where exec would wait for a choice and the picture would never be
        // taken.
        list->popup(main.mapToGlobal(QPoint(200, 80)));
        ok = windowpicture::Save(*list, folder + "/debugger-inspectors-list" + suffix, 2, 200) && ok;
        list->hide();
        main.Commands()->FillDebugContextBuildMenu(true);
        QMenu* build = main.DebugContextBuildPopupMenu;
        build->popup(main.mapToGlobal(QPoint(200, 80)));
        ok = windowpicture::Save(*build, folder + "/debugger-inspectors-create" + suffix, 2, 200) && ok;
        build->hide();
    }
    // Outside the block above, because one inspector may exist although the other could not be
    // made.
    delete active;
    delete trace;
    // Goes back before main removes the folder, which would otherwise still be the current one.
    fs::current_path(previous, ec);
    if (!ok)
        std::cerr << "debugger_windows_picture: the inspectors' pictures failed\n";
    return ok;
}

} // namespace

// Returns 0 when every picture was saved, 1 when the setup or a picture failed, and 2 when the
// arguments could not be read.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const korveltest::AppClassRegistration appClass;
    // The build window's compiler thread makes its compile services object.
    DWORD servicesCookie = 0;
    if (FAILED(RegisterKorvelFreeServicesClass(&servicesCookie)))
        return 1;
    const std::optional<windowpicture::Arguments> arguments =
        windowpicture::ReadArguments(argc, argv, "debugger_windows_picture");
    if (!arguments)
        return 2;
    std::string pattern = (fs::temp_directory_path() / "korvel-debugger-picture-XXXXXX").string();
    // mkdtemp writes the real name over the six X's in place, so pattern must be a writable string
    // and is the folder's name afterwards.
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    // Message boxes are printed and answered with OK, so a run with nobody at the screen does not
    // wait on one.
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string&, UINT) {
        std::cerr << "debugger_windows_picture: box: " << text << "\n";
        return IDOK;
    });
    FakePrjMngrWindow manager;
    manager.projectDir = dir.string();
    KvAppEnvironment environment;
    // The environment holds only a pointer, so manager must live until the environment is reset at
    // the end.
    environment.prjMngr = &manager;
    SetKvAppEnvironment(environment);
    bool ok = true;
    {
        // The inner block destroys the windows and the debug context while the environment and the
        // folder still exist.
        KvDebugContext debugContext;
        TMainForm main;
        TMainFormEditors editors(main);
        main.SetOwners(KvMainFormOwners{nullptr, nullptr, &editors, nullptr, nullptr});
        KvMainFormDebug debug(main);
        auto* form = new TKvBreakpointsForm(main);
        main.resize(1000, 640);
        main.move(20, 20);
        main.show();
        main.BuildDefaultLayout();
        form->PlaceInDefaultLayout();
        const std::string file = (dir / "pumps.kas").string();
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the editor opens it.
        std::ofstream(file, std::ios::binary) << kAssembler;
        TxSynEditForm* kas = editors.OpenFileInEditor(file, main.CentralDockPageCtrl, 1, 0, true);
        if (!kas)
            return 1;
        // Code on lines 5 to 15.
        NewCompileResults();
        KvCompiledFiles* files = GetTheCompiledFiles();
        const int number = files->AddIfMissing(file.c_str());
        // A count one above the file's number takes in the file just added.
        files->SetRegisteredCount(number + 1);
        for (int line = 5; line <= 15; ++line) {
            TraceInfo item;
            item.Clear();
            item.line = line;
            item.file = number;
            item.address = static_cast<std::uint32_t>(0x40 + 4 * line);
            GetTheTraceClass()->Add(item);
        }
        KvBreakpointList& list = form->List();
        // All three lines lie within 5 to 15, where the trace table has code: LD R100, GT 850 and
        // WR %Y0.1.
        for (int line : {6, 10, 14}) {
            KvTrapLocation location;
            location.Init(kas->Handle(), KvTrapLocation::Enabled, nullptr);
            list.AddOrRemoveBreakpoint(file, line, nullptr, &location, 0, "", false);
        }
        // Guards At(1) and At(2) below, which need all three entries.
        if (list.Count() != 3)
            return 1;
        KvFullBreakCondition& conditional = *list.At(1);
        // The fields are set directly in the list's own entry, so the window shows them only after
        // RefreshList.
        conditional.VariableText = "R100";
        conditional.Condition.Operator = 4;
        conditional.Value1Text = "5";
        conditional.Condition.PassCount = 3;
        // It was added as Enabled, so one toggle disables it.
        list.ToggleBreakpoint(list.At(2));
        list.RefreshList();
        ShowIdeWindow(form);
        kas->Editor->SetDebug(true);
        ShowIdeWindow(kas);
        kas->Editor->SetCaretXY({9, 10});
        ok = windowpicture::Save(main, arguments->folder + "/debugger-breakpoints" + arguments->suffix, 1, 400) && ok;
        main.show();
        if (!QTest::qWaitForWindowExposed(&main))
            return 1;
        bool saved = false;
        // Must be armed before EditBreakpoint, which does not return while its dialog is open; the
        // callback runs inside the dialog's event loop. Hiding the dialog ends that loop. If no
        // dialog is up after 300 ms, saved stays false and the run fails.
        QTimer::singleShot(300, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                saved = windowpicture::Save(*modal, arguments->folder + "/debugger-condition" + arguments->suffix, 1, 300);
                modal->hide();
            }
        });
        list.EditBreakpoint(&conditional, nullptr, nullptr);
        ok = saved && ok;
        kas->Editor->SetDebug(false);
        kas->close();
        // Drops the hand-made trace table, so that the inspectors' program starts from its own
        // results.
        FreeCompileResults();
        if (!ok)
            std::cerr << "debugger_windows_picture: the breakpoint pictures failed\n";
        // Called before ok is tested, so the inspector pictures are tried even when the breakpoint
        // ones failed.
        ok = InspectorPictures(main, dir, arguments->folder, arguments->suffix) && ok;
        delete form;
        FreeCompileResults();
    }
    // Clears the pointer to manager while manager still exists.
    SetKvAppEnvironment({});
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
