#include "KvProgramParts.h"

#include "dataviews/windows/TKvEvaluateForm.h"
#include "dataviews/windows/TKvWatch2Form.h"
#include "dataviews/windows/TxSymbolsForm.h"
#include "dataviews/windows/TxMemoryForm.h"
#include "dataviews/windows/TxPlcForm.h"
#include "debugger/windows/KvMainFormDebug.h"
#include "debugger/windows/TKvBreakpointsForm.h"
#include "compiler/adapter/XCompiler380.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "ladder/iec/KvIECGraphicPart.h"
#include "ladder/relay/KvRelayInstrSet.h"
#include "ladder/windows/TKvIdeRelayDisplayForm.h"
#include "ladder/windows/TKvLadderEditor.h"
#include "ladder/windows/TKvLadderIEC_PartsFrame.h"
#include "ladder/windows/TKvRelayViewer.h"
#include "operations/windows/TKvCommunScanner.h"
#include "operations/windows/TMainFormPlc.h"
#include "options/windows/KvEnvironmentPages.h"
#include "options/windows/TKvCompilerOptionsDlg.h"
#include "options/windows/TKvCpmOptionsDlg.h"
#include "options/windows/TKvIdeTextEdDisplayForm.h"
#include "options/windows/TKvProgramOptionsForm.h"
#include "operations/windows/TMainFormPlcDialogs.h"
#include "options/windows/KvMainFormTransfers.h"
#include "operations/windows/TPlcSelectionDlg.h"
#include "options/windows/TKvPlcEnvironmentForm.h"
#include "panels/windows/KvMainFormPanels.h"
#include "panels/windows/TKvPanelForm.h"
#include "platform/commservers/line/LineServerObjects.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TKvProjectsForm.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/TMainForm.h"
#include "symbmngr/windows/TTestSymbMngr.h"

#include <QPointer>

#include <cstring>
#include <memory>
#include <string>

KvEnvironmentParts ProgramParts() {
    // The projects window opens a group through the project side, which is made after it and goes first.
    struct Shared {
        QPointer<TKvProjectFilesForm> projectFiles;
        QPointer<TKvProjectsForm> projects;
        QPointer<TKvWatch2Form> watch;
        QPointer<TKvBreakpointsForm> breakpoints;
        QPointer<TKvCommunScanner> communScanner;
        QPointer<TxMemoryForm> memory1, memory2;
        QPointer<TxPlcForm> accumulator;
        QPointer<TxSymbolsForm> symbols;
        KvMainFormProjects* side = nullptr;
        TMainFormPlc* plc = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    KvEnvironmentParts parts;
    parts.windows = RunLongWindowTable();
    for (KvRunLongWindow& row : parts.windows) {
        if (std::strcmp(row.name, "TKvPrjMngrForm") == 0)
            row.create = [](TMainForm& main) -> TForm* { return new TKvPrjMngrForm(&main); };
        else if (std::strcmp(row.name, "TKvProjectFilesForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->projectFiles = new TKvProjectFilesForm(&main);
                return shared->projectFiles.data();
            };
        else if (std::strcmp(row.name, "TKvProjectsForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->projects = new TKvProjectsForm(&main);
                shared->projects->OpenProjectGroupFile = [shared](const std::string& file) {
                    if (shared->side)
                        shared->side->OpenProjectGroupFile(file, false, false);
                };
                return shared->projects.data();
            };
        else if (std::strcmp(row.name, "TKvWatch2Form") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->watch = new TKvWatch2Form(&main);
                return shared->watch.data();
            };
        else if (std::strcmp(row.name, "TxMemoryForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                // The first memory window makes the second.
                shared->memory1 = new TxMemoryForm(&main);
                shared->memory2 = TxMemoryForm::Second();
                return shared->memory1.data();
            };
        else if (std::strcmp(row.name, "TxPlcForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->accumulator = new TxPlcForm(&main);
                return shared->accumulator.data();
            };
        else if (std::strcmp(row.name, "TxSymbolsForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->symbols = new TxSymbolsForm(&main);
                return shared->symbols.data();
            };
        else if (std::strcmp(row.name, "TKvEvaluateForm") == 0)
            row.create = [](TMainForm& main) -> TForm* {
                // A dialog, hidden until Evaluate/Modify asks for it; the main window owns it and it
                // registers itself, so it is no dock form of the table.
                (new TKvEvaluateForm(&main))->hide();
                return nullptr;
            };
        else if (std::strcmp(row.name, "TKvPanelForm") == 0)
            row.create = [](TMainForm& main) -> TForm* {
                // The first panel window is the hidden clipboard panel; panel files open in windows of
                // their own through the panels' owner.
                return new TKvPanelForm(&main);
            };
        else if (std::strcmp(row.name, "TKvBreakpointsForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                // A tool window that waits hidden for View, Breakpoint list.
                shared->breakpoints = new TKvBreakpointsForm(main);
                shared->breakpoints->hide();
                return shared->breakpoints.data();
            };
        else if (std::strcmp(row.name, "TTestSymbMngr") == 0)
            row.create = [](TMainForm& main) -> TForm* {
                // The symbol manager's developer window, only for a developer's start ("-UseTestSymbMngr"):
                // it waits hidden for the Tools command and stays out of the window lists otherwise.
                if (!HasCmdLineSwitch("UseTestSymbMngr"))
                    return nullptr;
                auto* window = new TTestSymbMngr(&main);
                window->hide();
                return window;
            };
        else if (std::strcmp(row.name, "TKvLadderIEC_PartsFrame") == 0)
            row.create = [](TMainForm& main) -> TForm* {
                // Waits hidden for Tools > Show IEC Part list.
                auto* window = new TKvLadderIEC_PartsFrame(&main);
                window->hide();
                return window;
            };
        else if (std::strcmp(row.name, "TKvCommunScanner") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                // The communication monitor only for a start with "-UseComMon"; it waits for the Tools command.
                if (!HasCmdLineSwitch("UseComMon"))
                    return nullptr;
                shared->communScanner = new TKvCommunScanner(&main);
                shared->communScanner->hide();
                return shared->communScanner.data();
            };
    }
    // The editor windows' owner and, beside it, the debug owner and the controller's owner, which
    // registers itself and goes first.
    parts.mainWindowHelpers = [shared](TMainForm& main) -> std::shared_ptr<void> {
        struct Helpers {
            std::shared_ptr<Shared> shared;
            std::unique_ptr<TMainFormEditors> editors;
            std::unique_ptr<KvMainFormDebug> debug;
            std::unique_ptr<TMainFormPlc> plc;
            std::unique_ptr<TMainFormPlcDialogs> plcDialogs;
            std::unique_ptr<KvMainFormTransfers> transfers;
            std::unique_ptr<KvMainFormPanels> panels;
            ~Helpers() {
                UninstallRelayViews();
                UninstallLadderViews();
                FreeRelayTables();
                LoadIdePreferencesHook() = nullptr;
                PanelStatusHook() = nullptr;
                TxSynEditForm::ShowOptionsDialog = nullptr;
                shared->plc = nullptr;
                panels.reset();
                transfers.reset();
                plcDialogs.reset();
                plc.reset();
            }
        };
        auto helpers = std::make_shared<Helpers>();
        helpers->shared = shared;
        // The ladder views read the function headers a project open loads; the relay views need the
        // instruction tables of the system folder, without them the editor windows offer no relay view.
        InstallIecGraphicPartsHooks();
        InstallLadderViews();
        if (std::string error; AttachRelaySymbols(error))
            InstallRelayViews();
        helpers->editors = std::make_unique<TMainFormEditors>(main);
        KvMainFormOwners owners = main.Owners();
        owners.editor = helpers->editors.get();
        main.SetOwners(owners);
        helpers->debug = std::make_unique<KvMainFormDebug>(main);
        helpers->plc = std::make_unique<TMainFormPlc>(main);
        helpers->plcDialogs = std::make_unique<TMainFormPlcDialogs>(main, helpers->plc.get());
        helpers->transfers = std::make_unique<KvMainFormTransfers>(main);
        helpers->panels = std::make_unique<KvMainFormPanels>(main);
        // The clipboard panel window hands the main window's panel status on to every panel window.
        PanelStatusHook() = [](TMainForm* form) {
            if (TKvPanelForm* clipboard = TKvPanelForm::ClipboardWindow(); clipboard && form)
                clipboard->StatusCallback = [form](TKvTextPanelEditor& editor, int line, int column) {
                    PanelStatusCallback(*form, editor, line, column);
                };
        };
        shared->plc = helpers->plc.get();
        // The preferences are read into the main window once its owners are there.
        LoadIdePreferencesHook() = [&main] { LoadEnvironmentPreferences(main); };
        // The editors' local menus open the display options of one editor.
        TxSynEditForm::ShowOptionsDialog = [](TxSynEditForm& form, TSynEdit* editor, int category) {
            ShowTextEditorOptionsDialog(&form, editor, category);
        };
        return helpers;
    };
    parts.loadIdeRegistryOptions = [] { LoadIdeRegistryOptions(); };
    parts.projectCallbacks = [shared](TMainForm& main, TForm& prjMngr) -> std::shared_ptr<void> {
        auto* side = new KvMainFormProjects(main, static_cast<TKvPrjMngrForm&>(prjMngr));
        shared->side = side;
        side->OnLoadCompiledProgram = [shared] {
            if (shared->plc)
                shared->plc->LoadCompiledProgram();
        };
        side->OnSaveCompiledProgram = [shared] {
            if (shared->plc)
                shared->plc->SaveCompiledProgram();
        };
        return std::shared_ptr<void>(side, [shared](void* made) {
            shared->side = nullptr;
            delete static_cast<KvMainFormProjects*>(made);
        });
    };
    // The project's files and the groups share the left site with the open files; the breakpoint list
    // waits in the bottom pane.
    parts.placeInDefaultLayout = [shared](TMainForm& main) {
        for (TxDockForm* form : {static_cast<TxDockForm*>(shared->projectFiles.data()),
                                 static_cast<TxDockForm*>(shared->projects.data())})
            if (form)
                main.DockForm(form, main.GetLeftPane(), KvDockAlign::Client);
        if (shared->breakpoints)
            shared->breakpoints->PlaceInDefaultLayout();
        if (shared->communScanner)
            shared->communScanner->PlaceInDefaultLayout();
        // The accumulator fills the right panel, the two memory windows below it; the panel stays hidden
        // until one of them is shown.
        if (shared->accumulator)
            main.DockForm(shared->accumulator.data(), KvMainSite::Right, KvDockAlign::Client);
        for (TxMemoryForm* memory : {shared->memory1.data(), shared->memory2.data()})
            if (memory)
                main.DockForm(memory, KvMainSite::Right, KvDockAlign::Bottom);
        if (main.RightPane)
            main.RightPane->hide();
        // The symbols window follows the messages windows on the bottom page, before the watch window.
        if (shared->symbols)
            main.DockForm(shared->symbols.data(), KvMainSite::Bottom, KvDockAlign::Client);
        // The watch window is the bottom site's last page; the first messages window stays in front.
        if (shared->watch) {
            main.DockForm(shared->watch.data(), KvMainSite::Bottom, KvDockAlign::Client);
            if (auto* messages = dynamic_cast<TxDockForm*>(IdeWindows().firstMessages))
                main.DockForm(messages, KvMainSite::Bottom, KvDockAlign::Client);
        }
    };
    parts.createOptionPages = [](TMainForm& main) {
        // The communication servers are in this process: the simulated controller and the lines.
        static DWORD simulator = 0;
        static DWORD lines[3] = {};
        if (!simulator)
            platform::commservers::RegisterSimulatorClassObject(&simulator);
        if (!lines[0])
            platform::commservers::RegisterLineServerClassObjects(lines);
        ConnectionPageHook() = [](TMainForm* form) {
            // The simulated controller is made for the project's central unit, as the application object
            // answers it, unless the main window's callbacks give it already.
            if (TPlcClass* plc = form ? form->Plc() : nullptr; plc && !plc->OnGetProjectCpu)
                plc->OnGetProjectCpu = [](int& type) {
                    const XCompiler380* compiler = GetXCompiler380();
                    type = compiler && compiler->m_CpmOptions.type != -1 ? compiler->m_CpmOptions.type : cpm380D;
                    return true;
                };
            if (form)
                new TPlcSelectionDlg(IdeWindows().prjMngr ? static_cast<QWidget*>(IdeWindows().prjMngr) : form,
                                     [form] { return form->Plc(); });
        };
        // The environment's pages, the program's identification, central-unit, compiler and controller
        // handling pages, owned by the project manager.
        auto* prjMngr = dynamic_cast<TKvPrjMngrForm*>(IdeWindows().prjMngr);
        QWidget* pageOwner = prjMngr ? static_cast<QWidget*>(prjMngr) : &main;
        QPointer<TKvPrjMngrForm> manager(prjMngr);
        for (const char* key : kEnvironmentPageKeys)
            OptionPageHook(key) = [pageOwner, key](TMainForm* form) { CreateEnvironmentPage(key, pageOwner, form); };
        OptionPageHook("PlcSwProgram") = [pageOwner, manager](TMainForm*) {
            new TKvProgramOptionsForm(pageOwner, [manager]() -> const KvProjectGroup* {
                return manager ? &manager->Group() : nullptr;
            });
        };
        OptionPageHook("PlcSwCpm") = [pageOwner](TMainForm*) { new TKvCpmOptionsDlg(pageOwner); };
        OptionPageHook("RirAzoRelayDisplay") = [pageOwner](TMainForm*) { new TKvIdeRelayDisplayForm(pageOwner); };
        OptionPageHook("PlcSwCompiler") = [pageOwner](TMainForm* form) {
            new TKvCompilerOptionsDlg(pageOwner, [form] { return form ? form->Plc() : nullptr; });
        };
        OptionPageHook("PlcPlcPreferences") = [pageOwner](TMainForm* form) {
            if (form)
                new TKvPlcEnvironmentForm(pageOwner, [form] { return form->Plc(); });
        };
        CreateProjectManagerPages(&main);
        // Made once: the hooks hold this window's project manager.
        for (const char* key : {"PlcSwProgram", "PlcSwCpm", "PlcSwCompiler", "PlcPlcPreferences", "RirAzoRelayDisplay"})
            OptionPageHook(key) = nullptr;
        for (const char* key : kEnvironmentPageKeys)
            OptionPageHook(key) = nullptr;
    };
    return parts;
}
