// The build driver: Compile, Build, Save as library and Decompile.
#include "KvBuildDriver.h"

#include "KvBuildMessages.h"
#include "TCompilerForm.h"
#include "TDecompilerForm.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/lookup/LookupHost.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "kvutils/KvMessageBox.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/AsciiText.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvLibraries.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "shell/KvFileTypeRegistry.h"
#include "symbmngr/KvSymbolTables.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Carries a build from its command to its result on the user-interface thread. CompileOrBuild
// prepares the windows, files and compiler options, stays in the modal build window while the
// compile runs, then reads the counts from the shared compiler object and passes them to the
// windows and the host. SaveProjectAsLibrary takes the outcome of such a build as hadErrors and
// exports from the same compiler object. The library's file name comes from the program
// identification, which a library build completes before it compiles.
enum : int {
    MSG_LIBRARY_WITH_ERRORS = 3302,
    MSG_LIBRARY_CREATED = 3303,
    MSG_LIBRARY_DEPENDS = 3304,
    MSG_LIBRARY_SUPPRESSED = 3305,
    MSG_LIBRARY_STATUS = 3306,
};

constexpr int kAssemblerTextFileType = 5;
constexpr int kLibraryFileType = 26;

// A program space that exists but has length 0 counts as no program.
bool ProgramImageExists() {
    const ProgSpaceClass* image = GetTheProgSpace();
    return image && image->GetLength() > 0;
}

// A window of 0 is answered with 0, so callers can pass on a messages window that may not exist.
LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return window ? platform::GetWindowLayer().SendMessage(window, msg, wParam, lParam) : 0;
}

// The text with each "%s" replaced by the next argument.
std::string FillTexts(std::string text, std::initializer_list<std::string> args) {
    // The search goes on behind the inserted text, so a "%s" inside an argument is not taken for a
    // placeholder: "%s in %s" with "a%s" and "b" gives "a%s in b".
    size_t from = 0;
    for (const std::string& arg : args) {
        const size_t at = text.find("%s", from);
        // Arguments without a placeholder left are dropped; placeholders without an argument stay
        // in the text.
        if (at == std::string::npos)
            break;
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

bool ProjectHasLibraryFiles(const XCompiler380& compiler) {
    IXProjectModel* project = compiler.GetEnvironment().project;
    if (!project)
        return false;
    for (int i = 0; i < project->GetFileCount(); ++i)
        if (project->IsLibraryFile(i))
            return true;
    return false;
}

} // namespace

KvBuildDriver::KvBuildDriver(IKvBuildHost& host, TCompilerForm& form) : m_Host(host), m_Form(form) {}

// Fills in only what is missing, so a build number or library name already chosen is kept, and the
// directives are written back only after a change.
void KvBuildDriver::FillLibraryIdentification() {
    KvProgramIdentification& id = GetProgramIdentification();
    bool changed = false;
    if (id.Build == 0) {
        const std::time_t now = Clock();
        std::tm local{};
        localtime_r(&now, &local);
        // The date becomes one decimal number, year first: 7 March 2024 has tm_year 124 and tm_mon
        // 2, which gives 20240307.
        id.Build = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
        changed = true;
    }
    // A name taken from the program starts at version 0.1, whatever version numbers stood there
    // before.
    if (id.LibName.empty()) {
        id.LibName = id.ProgramName;
        id.Version = 0;
        id.SubVersion = 1;
        changed = true;
    }
    if (changed)
        WriteMainFileDirectives(m_Host.MainWindow());
}

void KvBuildDriver::DeleteTemporaryFiles() {
    // Without a project folder there is nothing of the project's to delete.
    const KvProject& project = GetCurrentProject();
    if (project.GetDirectory().empty())
        return;
    const XCompiler380* compiler = GetXCompiler380();
    IXProjectModel* model = compiler ? compiler->GetEnvironment().project : nullptr;
    // The project model's macros come first; the main window is asked only when there is no
    // compiler or no model.
    const std::string macros = model ? model->GetPathMacros() : GetPathMacros(m_Host.MainWindow(), false);
    const std::string folder = project.SetAbsPath(ExpandPathMacros("$(SYSGEN)/", macros).c_str());
    const std::string extension = GetFileTypeExt(kAssemblerTextFileType);
    std::error_code ec;
    // The error-code forms do not report file system errors by throwing: a folder that cannot be
    // opened sets ec and the loop body never runs. Subfolders are not entered.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() > extension.size() &&
            platform::EndsWithNoCase(name, extension)) {
            // A file that cannot be removed is skipped; its own error code keeps the failure from
            // ending the loop, which stops on ec.
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

// True means the build ended with errors. False also comes back when there is no compiler or a
// window refused, so it does not by itself prove that anything was compiled.
bool KvBuildDriver::CompileOrBuild(bool rebuild, bool libraryBuild, bool closeWhenDone) {
    XCompiler380* compiler = GetXCompiler380();
    if (!compiler)
        return false;
    const HWND main = m_Host.MainWindow();
    const KvBuildPreferences preferences = m_Host.Preferences();
    TPlcClass* plc = m_Host.Plc();
    m_ModalResult = 0;

    // 1-3
    m_Host.HideInspectors();
    {
        std::error_code ec;
        // The working directory belongs to the whole process; a failure to change it does not stop
        // the build.
        fs::current_path(GetCurrentProject().GetDirectory(), ec);
    }
    m_Host.ProgramChanging();
    if (plc)
        plc->ProgramVerified = false;
    // 4
    if (libraryBuild)
        FillLibraryIdentification();
    // 5-6
    if (preferences.reloadNewer)
        SendMessageToAllForms(main, buildmsg::ReloadNewerFiles, 0, 0);
    // Reloading comes before saving; the other way round, an editor's older text could overwrite a
    // newer file on disk.
    if (preferences.saveAll)
        m_Host.SaveAll();
    // 7-8: the symbol manager is emptied only once no window refused, so a refused build keeps the
    // held program's declarations.
    Send(m_Host.FirstMessagesWindow(), buildmsg::ClearMessages, 0, 0);
    // A refusal leaves here before any compiler option is touched, with m_ModalResult still 0.
    if (QueryAllForms(0, buildmsg::Starting, 0, 0, false) != 0)
        return false;
    if (KvSymbolTables* symbols = GetSymbolTables())
        symbols->Clear();
    // 9-10
    platform::GetWindowLayer().ProcessMessages();
    // Remembered before the build window takes the activation, so it can be shown again at the
    // end.
    const HWND lastActive = m_Host.LastActiveDockWindow();
    // The editors write through this address during the query. If none does, the name stays empty
    // and the compiler thread passes null to CompileProgram.
    std::string fileName;
    QueryAllForms(main, buildmsg::BuildFileName, reinterpret_cast<WPARAM>(&fileName), 0, false);
    // 11
    if (preferences.deleteTemporary)
        DeleteTemporaryFiles();
    // 12-14
    m_Form.FileName = fileName;
    // The form's fields must be set before ShowModal, because its show event starts the compile.
    // Hiding the form clears FileName and Beep, so every build sets them again.
    m_Form.CloseWhenDone = closeWhenDone;
    m_Form.Beep = preferences.beep && !closeWhenDone;
    compiler->m_bRebuild = rebuild;
    compiler->m_bBuildingLibrary = libraryBuild;
    compiler->m_bMemoTablesEnabled = m_Host.MemoTablesEnabled();
    // Online changes need both options. Without them only optAskSymbolManager is cleared; optMap
    // stays as it was set.
    if (plc && plc->RequestOnlineChanges)
        compiler->m_nOptions |= Compiler380::optMap | Compiler380::optAskSymbolManager;
    else
        compiler->m_nOptions &= ~static_cast<std::uint32_t>(Compiler380::optAskSymbolManager);
    // 15
    {
        // The block ends the scope object's life right after the modal call.
        AllowMissingIndexScope missingIndex(true);
        m_ModalResult = m_Form.ShowModal();
    }
    // Copied once, so the steps below all work with the same counts.
    const int errors = compiler->m_nErrors;
    const int warnings = compiler->m_nWarnings;
    // 16-18
    if (compiler->m_nOptions & Compiler380::optPublic)
        m_Host.ExportIecPublicSymbols();
    compiler->m_bRebuild = false;
    compiler->m_bBuildingLibrary = false;
    m_Host.RebuildInspectorMenu(errors == 0);
    // 19-22
    SendMessageToAllForms(0, buildmsg::ReloadNewerFiles, 1, 0);
    // Asked again, since the messages window may have appeared or gone while the build window was
    // open.
    const HWND messages = m_Host.FirstMessagesWindow();
    Send(messages, buildmsg::MakeCurrentMessages, 1, 0);
    // What follows for printing, stepping and libraries depends on the image, not on the error
    // count.
    const bool image = ProgramImageExists();
    compiler->BuildUsiNameList(image);
    SendMessageToAllForms(0, buildmsg::Ended, static_cast<WPARAM>(errors), static_cast<LPARAM>(warnings));
    // 23-25
    MarkCommCollectionChanged();
    m_Host.UpdatePlcCommands();
    m_Host.ProgramLoaded();
    m_Host.EnablePrintProject(image);
    if (image) {
        if (plc)
            plc->StepFromProgramStart = true;
        if (ProjectHasLibraryFiles(*compiler))
            m_Host.EnableSaveAsLibrary(true);
        QueryAllForms(main, buildmsg::SourcesMatchProgram, 0, 0, false);
    } else {
        if (plc)
            plc->StepFromProgramStart = false;
        m_Host.EnableSaveAsLibrary(false);
    }
    // 26-28
    if (errors == 0)
        m_Host.RecreateInspectors();
    // Only a build acknowledged with OK leads to the messages: three errors and OK go to a
    // message, while three errors closed with Esc give mrCancel and bring back the last active
    // window.
    if (errors > 0 && m_ModalResult == mrOk) {
        m_Host.ShowIdeWindow(messages);
        Send(messages, buildmsg::GoToMessage, static_cast<WPARAM>(-1), 0);
    } else if (lastActive) {
        m_Host.ShowIdeWindow(lastActive);
    }
    m_Host.UpdateProgramCommands();
    return errors > 0;
}

std::string KvBuildDriver::LibraryFileName(const std::string& folder) {
    const KvProgramIdentification& id = GetProgramIdentification();
    char build[16];
    // The buffer holds any int: the underscore, at most eleven characters and the terminating zero
    // make 13.
    std::snprintf(build, sizeof build, "_%08d", id.Build);
    std::string name = folder;
    if (!name.empty() && name.back() != '/')
        name += '/';
    // Version and subversion stand together without a separator: 1 and 2 with build 7 give
    // "_V12_00000007".
    return name + id.LibName + "_V" + std::to_string(id.Version) + std::to_string(id.SubVersion) + build +
           GetFileTypeExt(kLibraryFileType);
}

std::string KvBuildDriver::LibraryFolder() {
    std::string folder;
    if (m_Host.LibrariesInGroupFolder())
        folder = m_Host.ProjectGroupFolder();
    if (folder.empty())
        folder = KvLibraries::GetSystemLibDir();
    return folder;
}

std::string KvBuildDriver::LibraryStatusText(const std::string& folder, const std::string& fileName,
                                             const std::vector<XUsedLibrary>& used) {
    std::string text = FillTexts(GetMsgStr(MSG_LIBRARY_CREATED), {folder, fileName});
    // Called once for each kind of library; the order of the list is kept, and an empty result
    // leaves out the heading too.
    auto lines = [&used](bool suppressed) {
        std::string out;
        for (const XUsedLibrary& library : used)
            if (library.suppressed == suppressed)
                out += "   " + library.path + "\n";
        return out;
    };
    const std::string depends = lines(false), suppressed = lines(true);
    if (!depends.empty())
        text += GetMsgStr(MSG_LIBRARY_DEPENDS) + depends;
    if (!suppressed.empty())
        text += GetMsgStr(MSG_LIBRARY_SUPPRESSED) + suppressed;
    return text;
}

// The leading "::" picks the free function; without it the name would find this member, which
// takes no argument.
void KvBuildDriver::DecompileProgram() { ::DecompileProgram(m_Host); }

void KvBuildDriver::SaveProjectAsLibrary(bool hadErrors, bool report) {
    const std::string folder = LibraryFolder();
    const std::string fileName = LibraryFileName(folder);
    bool written = false;
    std::vector<XUsedLibrary> used;
    if (hadErrors) {
        // After a failed build a library of the same name is removed, so an older one does not
        // pass for the result. A file that does not exist is no error here.
        std::error_code ec;
        fs::remove(fileName, ec);
    } else if (XCompiler380* compiler = GetXCompiler380()) {
        written = compiler->ExportLibrary(fileName, used);
    }
    // Sent even without a report, because the library file on disk may have been written or
    // removed.
    SendMessageToAllForms(0, buildmsg::ReloadNewerFiles, 1, 0);
    if (!report)
        return;
    const HWND main = m_Host.MainWindow();
    if (hadErrors) {
        ShowMessageBoxId(main, MSG_LIBRARY_WITH_ERRORS, MB_OK | MB_ICONERROR);
        return;
    }
    if (!written)
        return;
    const std::string text = LibraryStatusText(folder, SplitPath(fileName).name + SplitPath(fileName).ext, used);
    ShowMessageBoxStr(main, text, MB_OK | MB_ICONINFORMATION, GetMsgStr(MSG_LIBRARY_STATUS));
}
