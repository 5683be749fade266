// The build objects of the main window and what a build asks of it.
#include "KvMainFormBuild.h"

#include "TMainForm.h"
#include "TMainFormCommands.h"
#include "TxDockForm.h"
#include "TxMessagesForm.h"

#include "automation/CompilerSinkObject.h"
#include "automation/KvAppServicesEnvironment.h"
#include "automation/KvFireFunctions.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/adapter/XPublicIecExport.h"
#include "compiler/build/KvBuildDriver.h"
#include "compiler/build/TCompilerForm.h"
#include "options/KvCompilerPageValues.h"
#include "platform/com/TaskMemory.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "platform/vcl/WindowLayer.h"

HWND KvMainFormBuildHost::MainWindow() { return m_Form.Handle(); }

// Walks no list of its own: the form names its first messages window, and 0 tells the caller that
// none exists.
HWND KvMainFormBuildHost::FirstMessagesWindow() {
    TxMessagesForm* first = m_Form.FirstMessagesForm();
    return first ? first->Handle() : 0;
}

// Copies the form's current option fields into a fresh structure on each call, so a build that
// asks again sees options changed since, while a structure already handed out stays as it was.
KvBuildPreferences KvMainFormBuildHost::Preferences() {
    KvBuildPreferences p;
    p.beep = m_Form.CompileSound;
    p.reloadNewer = m_Form.AutoReload;
    p.saveAll = m_Form.SaveBreakConditions;       // "savbco"
    p.deleteTemporary = m_Form.DeleteBreakConditions; // "delbco"
    return p;
}

TPlcClass* KvMainFormBuildHost::Plc() { return m_Form.Plc(); }

// Hides the inspectors before their windows are saved; RecreateInspectors is the counterpart that
// asks the same debug owner to restore them. Without a debug owner both do nothing.
void KvMainFormBuildHost::HideInspectors() {
    if (IKvDebugOwner* debug = m_Form.Owners().debug) {
        debug->HideAllPouInspectors();
        debug->SaveInspectorWindows(false);
    }
}

// The two owners are checked separately, so a missing commands object does not keep the debug
// actions from being updated.
void KvMainFormBuildHost::RebuildInspectorMenu(bool programPresent) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->FillDebugContextBuildMenu(programPresent);
    if (IKvDebugOwner* debug = m_Form.Owners().debug)
        debug->UpdateDebugActions(true);
}

void KvMainFormBuildHost::RecreateInspectors() {
    if (IKvDebugOwner* debug = m_Form.Owners().debug)
        debug->RestoreInspectorWindows(true);
}

void KvMainFormBuildHost::SaveAll() {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SaveAll();
}

void KvMainFormBuildHost::EnablePrintProject(bool enable) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->EnablePrintProject(enable);
}

void KvMainFormBuildHost::EnableSaveAsLibrary(bool enable) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->EnableSaveAsLibrary(enable);
}

void KvMainFormBuildHost::UpdateProgramCommands() {
    if (IKvCommandsOwner* commands = m_Form.Owners().commands)
        commands->UpdateProgramActions();
}

void KvMainFormBuildHost::UpdatePlcCommands() {
    if (IKvPlcStatusOwner* plc = m_Form.Owners().plc)
        plc->EnablePlcActions(0x0001, true);
}

// The window layer may report an active window that is no form, or a form that cannot be docked;
// both give 0, and only a TxDockForm's handle is passed on.
HWND KvMainFormBuildHost::LastActiveDockWindow() {
    const HWND active = platform::GetWindowLayer().ActiveForm();
    TCustomForm* form = TCustomForm::FromHandle(active);
    return form && dynamic_cast<TxDockForm*>(form) ? active : 0;
}

void KvMainFormBuildHost::ShowIdeWindow(HWND window) {
    // The leading :: selects the free function, which takes a widget. Without it the name would
    // resolve to this member.
    if (TCustomForm* form = TCustomForm::FromHandle(window))
        ::ShowIdeWindow(form->Widget());
}

// Needs both a compiler and an open project; when either is absent nothing is exported. The list's
// path is derived from the project file and the project's path macros.
void KvMainFormBuildHost::ExportIecPublicSymbols() {
    const XCompiler380* compiler = GetXCompiler380();
    IXProjectModel* project = compiler ? compiler->GetEnvironment().project : nullptr;
    if (project)
        ::ExportIecPublicSymbols(GetIecPublicListPath(project->GetProjectFile(), project->GetPathMacros()), Variables);
}

void KvMainFormBuildHost::OpenFileInEditor(const std::string& fileName) {
    if (IKvEditorOwner* editor = m_Form.Owners().editor)
        editor->OpenFileInEditor(fileName, 0);
}

void KvMainFormBuildHost::RequestPlcReinit() {
    if (TPlcClass* plc = m_Form.Plc())
        if (TPlcCommThread* thread = plc->GetCommThread())
            thread->RequestInit();
}

bool KvMainFormBuildHost::MemoTablesEnabled() { return FireMemoTablesEnabled(); }

// An absent project manager, a failed call and a null folder all end in an empty string.
std::string KvMainFormBuildHost::ProjectGroupFolder() {
    ITarnProjectManager* manager = m_Form.PrjMngr();
    LPSTR folder = nullptr;
    if (!manager || FAILED(manager->GetGroupDir(&folder)) || !folder)
        return {};
    // The folder arrives in COM task memory that this method must release, so the text is copied
    // before CoTaskMemFree.
    std::string out = folder;
    CoTaskMemFree(folder);
    return out;
}

// ---- the main window's build objects and commands ----

void TMainForm::CreateBuildObjects() {
    // The order matters: the form is given the translators' raw pointer, the windows object needs
    // the form's handle, and the driver takes references to host and form, so it comes last.
    m_Translators = std::make_unique<KvConnectedTranslators>();
    m_CompilerForm = std::make_unique<TCompilerForm>();
    m_CompilerForm->SetTranslators(m_Translators.get());
    // The lambda looks at m_pFirstMessages when it is called, so a messages window opened or
    // closed later is still answered correctly.
    m_CompilerForm->SetFirstMessagesWindow([this] { return m_pFirstMessages ? m_pFirstMessages->Handle() : 0; });
    m_CompilerWindows = std::make_unique<KvCompilerFormWindows>(m_BuildWindows.get(), m_CompilerForm->Handle());
    if (XCompiler380* compiler = GetXCompiler380()) {
        // Works on a copy of the environment: the other fields keep their values, and nothing
        // takes effect until SetEnvironment.
        XCompilerEnvironment environment = compiler->GetEnvironment();
        environment.windows = m_CompilerWindows.get();
        environment.translators = m_Translators.get();
        compiler->SetEnvironment(environment);
    }
    m_BuildHost = std::make_unique<KvMainFormBuildHost>(*this);
    // The public IEC export resolves addresses through the application object's variable splitter.
    m_BuildHost->Variables = &AppVariables();
    m_BuildDriver = std::make_unique<KvBuildDriver>(*m_BuildHost, *m_CompilerForm);
}

void TMainForm::FreeBuildObjects() {
    // The driver goes first because it refers to the host and the form. The compiler is then
    // pointed back at m_BuildWindows and loses its translators before the objects it was using are
    // destroyed.
    m_BuildDriver.reset();
    if (XCompiler380* compiler = GetXCompiler380()) {
        XCompilerEnvironment environment = compiler->GetEnvironment();
        environment.windows = m_BuildWindows.get();
        environment.translators = nullptr;
        compiler->SetEnvironment(environment);
    }
    m_CompilerForm.reset(); // ends the compiler thread when 33832 has not
    m_CompilerWindows.reset();
    m_Translators.reset();
    m_BuildHost.reset();
}

// The stored option has the opposite sense: korvelLibDir 0 gives true, any other value gives
// false.
bool KvMainFormBuildHost::LibrariesInGroupFolder() { return !GetLibrarySettings().korvelLibDir; }

IXBuildWindows* TMainForm::CompilerWindows() const { return m_CompilerWindows.get(); }

// Without a driver, so before CreateBuildObjects or after FreeBuildObjects, the answer is false,
// the same as the driver's own false.
bool TMainForm::CompileOrBuild(bool rebuild, bool libraryBuild, bool closeWhenDone) {
    return m_BuildDriver && m_BuildDriver->CompileOrBuild(rebuild, libraryBuild, closeWhenDone);
}

void TMainForm::SaveProjectAsLibrary(bool hadErrors, bool report) {
    if (m_BuildDriver)
        m_BuildDriver->SaveProjectAsLibrary(hadErrors, report);
}

void TMainForm::DecompileProgram() {
    if (m_BuildDriver)
        m_BuildDriver->DecompileProgram();
}
