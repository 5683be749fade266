/*
 * Carries out an install job: performs the script commands of the selected components and records
 * steps for the later removal. Run builds an engine and turns an exception into a reported error.
 * RunInstall sets the order: resolve the folders, make the install folder, open script and control
 * file, perform the component sections and "Finally", then write registry, shortcuts and logs.
 * Script lines go through PerformLine to PerformCommand, which confines paths with MayRead and
 * MayWrite, acts through m_Target and calls Record. A failed step is reported and the run goes on;
 * EInstallStop ends it.
 */
#include "KvInstallEngine.h"

#include "IKvInstallProgress.h"
#include "KvComponentTree.h"
#include "KvControlFile.h"
#include "KvInstallPaths.h"
#include "KvInstallTarget.h"
#include "KvScriptReading.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/HResult.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

using namespace setup;

namespace {

constexpr const char* kProductKey = "\\Software\\Vask\\Korvel\\1.0";
// Listed from the top down, because each level is recorded on its own: in the reversed control
// file the deepest key then comes before the keys that contain it.
constexpr const char* kProductKeyLevels[] = {"\\Software\\Vask", "\\Software\\Vask\\Korvel",
                                             "\\Software\\Vask\\Korvel\\1.0"};
constexpr const char* kUninstallKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel V1.0";
constexpr const char* kProductName = "Korvel V1.0";
// The programs that lie in the prefix's bin folder, the Windows folder of the install.
constexpr const char* kRemovalProgram = "UninstallKorvel";
constexpr const char* kEnvironmentProgram = "Korvel";
constexpr const char* kPelmarProgram = "Pelmar";
// The command users type: a link to the environment's program.
constexpr const char* kLauncher = "korvel";
// The folders a bare ExecWin program name is taken from.
constexpr const char* kSystemBinFolders[] = {"/usr/bin", "/bin"};

// An error that ends the run at once (a registry value or a log that cannot be written).
class EInstallStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// lstat does not follow links, so a link whose target is gone still counts as existing: the name
// is taken.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ErrorText(int error) {
    return std::strerror(error ? error : EIO);
}

// One argument of a desktop entry's Exec key: quoted when it holds a reserved character, with the
// characters the quoting rule names escaped; then the string escapes of the file format.
std::string DesktopArgument(const std::string& argument) {
    std::string out;
    const bool quote =
        argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
    for (char c : argument) {
        // In an Exec key "%" starts a field code, so a literal one is doubled.
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (quote)
        out = "\"" + out + "\"";
    // This second pass works on the quoted result. For a$b the first pass gives "a\$b", quotes
    // included, and this one doubles the backslash: "a\\$b".
    std::string escaped;
    for (char c : out) {
        if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

std::string DesktopEntry(const std::string& name, const std::string& comment,
                         const std::vector<std::string>& command) {
    std::string exec;
    for (const std::string& a : command)
        exec += (exec.empty() ? "" : " ") + DesktopArgument(a);
    // A line break inside a name or comment would end the key and start another line of the entry,
    // so it becomes a space.
    const auto value = [](std::string s) {
        std::replace(s.begin(), s.end(), '\n', ' ');
        std::replace(s.begin(), s.end(), '\r', ' ');
        return s;
    };
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + value(name) +
           "\nComment=" + value(comment) + "\nExec=" + exec + "\nTerminal=false\n";
}

} // namespace

// An empty setup folder stands for the running program's own folder. The folders only lose a
// trailing slash here; RunInstall checks and resolves them.
KvInstallEngine::KvInstallEngine(const KvInstallJob& job, IKvInstallProgress& progress,
                                 const KvComponentTree& tree, KvInstallTarget& target)
    : m_Job(job), m_Progress(progress), m_Tree(tree), m_Target(target) {
    m_Install = WithoutTrailingSlash(job.InstallFolder);
    m_Projects = WithoutTrailingSlash(job.ProjectsFolder);
    m_Setup = WithoutTrailingSlash(job.SetupFolder.empty() ? platform::GetProgramFolder() : job.SetupFolder);
}

KvInstallEngine::~KvInstallEngine() = default;

KvInstallEngine::Result KvInstallEngine::Run(const KvInstallJob& job, IKvInstallProgress& progress,
                                             const KvComponentTree& tree, KvInstallTarget* target) {
    // Declared before the engine, so that the default target outlives the engine that uses it.
    KvInstallTarget system;
    KvInstallEngine engine(job, progress, tree, target ? *target : system);
    Result result;
    try {
        engine.RunInstall();
    } catch (const std::exception& e) {
        // ReportError does not touch the control file, so a failed record cannot raise its error
        // again here. An error caught here sets both result flags; a failed step that did not end
        // the run sets ErrorsOccurred alone.
        engine.ReportError(e.what());
        result.EndedByError = true;
    }
    // Whatever ended the run, the control file on disk holds every record made so far.
    engine.m_pScript.reset();
    if (engine.m_pControl)
        engine.m_pControl->Close();
    result.ErrorsOccurred = engine.m_bErrorsOccurred;
    return result;
}

// ---- texts, lists and records

std::string KvInstallEngine::Text(int id, const char* fallback) const {
    std::string text = m_Progress.SetupText(id);
    return text.empty() && fallback != nullptr ? std::string(fallback) : text;
}

void KvInstallEngine::Progress(const std::string& line) {
    m_ProgressList.push_back(line);
    m_Progress.ProgressLine(line);
}

// The last progress line enters the error list first, to show which step failed, and the text
// follows. The marked copy of the text goes into the progress list, so it becomes the context line
// of an error that follows directly.
void KvInstallEngine::ReportError(const std::string& text) {
    if (!m_ProgressList.empty()) {
        m_ErrorList.push_back(m_ProgressList.back());
        m_Progress.ErrorLine(m_ProgressList.back());
    }
    Progress(" ** Chyba: " + text);
    m_ErrorList.push_back(text);
    m_Progress.ErrorLine(text);
    m_bErrorsOccurred = true;
}

void KvInstallEngine::ReportSystemError(int error) {
    ReportError(ErrorText(error));
}

// Does nothing while no control file is open, which is why RunInstall records the levels of the
// install folder afterwards. A record that cannot be written ends the run, since the removal would
// not know of the steps that follow.
void KvInstallEngine::Record(bool done, std::vector<std::string> values) {
    if (!m_pControl || !m_pControl->IsOpen())
        return;
    if (!m_pControl->Record(done, std::move(values)))
        throw EInstallStop(m_pControl->GetPath() + ": " + ErrorText(m_pControl->GetError()));
}

void KvInstallEngine::RecordCopy(bool done, const std::string& command, const std::string& file,
                                 bool existed) {
    std::vector<std::string> values{command, file};
    if (existed)
        values.push_back(kExisted);
    Record(done, std::move(values));
}

// ---- paths and their confinement

std::string KvInstallEngine::ExpandMacros(const std::string& path) const {
    return ExpandLanguageMacro(path, m_Job.LanguageId);
}

std::string KvInstallEngine::InInstallFolder(const std::string& value) const {
    return JoinPath(m_Install, ScriptPath(value));
}

std::string KvInstallEngine::InProjectsFolder(const std::string& rest) const {
    return JoinPath(m_Projects, ScriptPath(rest));
}

std::string KvInstallEngine::WindowsFolder() const {
    return JoinPath(m_Install, "bin");
}

std::string KvInstallEngine::ProductProgram(const std::string& name) const {
    return JoinPath(WindowsFolder(), name);
}

// The control file keeps paths as quoted text, so a path that does not fit that form is refused
// before the step is done, not after it.
bool KvInstallEngine::Recordable(const std::string& path) {
    if (IsStorableQuotedText(path))
        return true;
    ReportError(Text(kTextNotRecordable, "Refused, the path cannot be recorded for the removal: ") + path);
    return false;
}

// The resolved path is compared with the resolved folders, but the path as given is tested for the
// record, because that is the one recorded. Either refusal reports its own error, so callers just
// skip the step.
bool KvInstallEngine::MayWrite(const std::string& path) {
    const std::string resolved = ResolvePhysicalPath(path);
    for (const std::string& allowed : m_Allowed)
        if (IsInsideFolder(resolved, allowed))
            return Recordable(path);
    ReportError(
        Text(kTextOutside, "Refused, the path lies outside the install, projects and archives folders: ") +
        path);
    return false;
}

bool KvInstallEngine::MayRead(const std::string& source) {
    if (IsInsideFolder(ResolvePhysicalPath(source), m_ResolvedSetup))
        return true;
    ReportError(Text(kTextSourceOutside, "Refused, the source lies outside the setup folder: ") + source);
    return false;
}

// m_Projects is tested first, because without a projects folder m_ResolvedProjects is empty and
// names no place.
bool KvInstallEngine::InsideProjects(const std::string& path) const {
    return !m_Projects.empty() && IsInsideFolder(ResolvePhysicalPath(path), m_ResolvedProjects);
}

bool KvInstallEngine::InsideInstall(const std::string& path) const {
    return IsInsideFolder(ResolvePhysicalPath(path), m_ResolvedInstall);
}

// ---- the run

void KvInstallEngine::RunInstall() {
    int sections = 0;
    for (int n = 0; n < m_Tree.GetNodeCount(); ++n)
        if (m_Job.Selection.Contains(n) && m_Tree.HasSection(n))
            ++sections;
    m_Progress.SetStepCount(2 * sections + 1);

    if (m_Install.empty() || m_Install[0] != '/')
        throw EInstallStop(Text(kTextNoFolder, "No folder given: ") + m_Job.InstallFolder);
    if (!IsStorableQuotedText(m_Install))
        throw EInstallStop(
            Text(kTextNotRecordable, "Refused, the path cannot be recorded for the removal: ") + m_Install);
    // The places a step may change, resolved once; the menu entries' folder and the desktop entry
    // are the product's own.
    m_ResolvedInstall = ResolvePhysicalPath(m_Install);
    m_ResolvedProjects = m_Projects.empty() ? std::string() : ResolvePhysicalPath(m_Projects);
    m_ResolvedSetup = ResolvePhysicalPath(m_Setup);
    m_Allowed = {m_ResolvedInstall};
    if (!m_ResolvedProjects.empty())
        m_Allowed.push_back(m_ResolvedProjects);
    const std::string archives = WithoutTrailingSlash(ExpandMacros(m_Job.ArchivesFolder));
    if (!archives.empty())
        m_Allowed.push_back(ResolvePhysicalPath(archives));
    // Only the product's own folder below the menu folder is allowed, and on the desktop only the
    // one entry, not the folders around them.
    const std::string programs = platform::GetUserFolder(platform::UserFolder::Programs);
    if (!programs.empty())
        m_Allowed.push_back(ResolvePhysicalPath(JoinPath(programs, kProductName)));
    const std::string desktop = platform::GetUserFolder(platform::UserFolder::Desktop);
    if (m_Job.DesktopIcon && !desktop.empty())
        m_Allowed.push_back(ResolvePhysicalPath(JoinPath(desktop, std::string(kProductName) + ".desktop")));
    m_Allowed.erase(std::remove(m_Allowed.begin(), m_Allowed.end(), std::string()), m_Allowed.end());

    // The levels of the install folder that do not exist yet, the top one first: the setup makes them
    // before the control file is open, and records them once it is, so the removal takes them away.
    std::vector<std::string> made;
    // With only /opt there, /opt/a/b gives made = {/opt/a, /opt/a/b}: the loop climbs from the
    // deepest level, puts each missing one in front and stops at the first that exists.
    for (std::string level = m_Install; level.size() > 1 && !Exists(level); level = level.substr(0, level.rfind('/')))
        made.insert(made.begin(), level);
    CreatePath(m_Install);
    m_Progress.Step();

    m_pScript = std::make_unique<SectionFileTokenizer>();
    m_pScript->Open(m_Job.ScriptFile.c_str());
    SetScriptMode(*m_pScript);
    // Without the header the run ends by a plain return: the install folder is made, but there is
    // no control file and no log. ErrorsOccurred is set, EndedByError stays false.
    if (!m_pScript->CheckHeader(kScriptHeader)) {
        ReportError(Text(kTextBadScript, nullptr));
        return;
    }

    m_pControl = std::make_unique<KvControlFileWriter>(JoinPath(m_Install, KvControlFileWriter::kFileName));
    if (!m_pControl->Open())
        throw EInstallStop(m_pControl->GetPath() + ": " + ErrorText(m_pControl->GetError()));
    // A level that could not be made is left out. Folders are recorded before the files put into
    // them, so in the reversed copy they come after those files.
    for (const std::string& level : made)
        if (platform::DirectoryExists(level))
            Record(true, {"MkDir", level});
    Record(true, {"Copy", m_pControl->GetPath()});

    for (int n = 0; n < m_Tree.GetNodeCount(); ++n) {
        if (!m_Job.Selection.Contains(n))
            continue;
        m_Progress.Step();
        if (m_Tree.HasSection(n))
            RunComponentSection(m_Tree.GetNodeSection(n));
    }

    // Programs run from here on start in the install folder.
    if (!platform::DirectoryExists(m_Install))
        ReportSystemError(ENOENT);

    RunFinally();
    WriteRegistryAndShortcuts();

    if (!archives.empty()) {
        Progress("Making directory: " + archives);
        if (MayWrite(archives))
            CreatePath(archives);
    }
    // With record false the copied program gets no record of its own; a bin folder that must be
    // made for it is still recorded, by CreatePath.
    PerformCommand("CopyWin", false, std::string("Uninstall\\") + kRemovalProgram, "", "");
    WriteUninstallEntry();

    // SetupOK.txt holds the whole progress list, error lines included, whether or not anything
    // failed; SetupFail.txt is written only when there are errors.
    SaveLog("SetupOK.txt", m_ProgressList);
    if (!m_ErrorList.empty())
        SaveLog("SetupFail.txt", m_ErrorList);
    SaveLog("SetupInfo.txt", {m_Job.SummaryText});
}

// A component whose section does not open is passed over without an error. Its "Perform" lines run
// in file order, each search going on from where PerformLine stopped reading.
void KvInstallEngine::RunComponentSection(const std::string& section) {
    SectionFileTokenizer& script = *m_pScript;
    if (!script.OpenSection(section.c_str()))
        return;
    script.GetTokenizer()->LowerCaseMode(true);
    while (script.FindKey("Perform", false))
        PerformLine();
}

// The lines of "Finally" have section names as keys. The outer loop goes over the nodes, so the
// lines run in tree order, and in file order only within one component.
void KvInstallEngine::RunFinally() {
    SectionFileTokenizer& script = *m_pScript;
    if (!script.OpenSection("Finally"))
        return;
    for (int n = 0; n < m_Tree.GetNodeCount(); ++n) {
        if (!m_Job.Selection.Contains(n) || !m_Tree.HasSection(n))
            continue;
        m_Progress.Step();
        const std::string key = m_Tree.GetNodeSection(n);
        // The first search wraps to the section's start; the following go on from the line found.
        for (bool found = script.FindKey(key.c_str(), true); found;
             found = script.FindKey(key.c_str(), false))
            PerformLine();
    }
}

// ---- the commands

void KvInstallEngine::PerformLine() {
    // The values keep their case; the key search goes on in lower case.
    StreamTokenizer* tokens = m_pScript->GetTokenizer();
    tokens->LowerCaseMode(false);
    // Each call takes the next value of the line, so the order matters. The values go through
    // named variables because calls written inside one argument list would run in no fixed order.
    const std::string command = ReadLineValue(*m_pScript);
    const std::string value1 = ReadLineValue(*m_pScript);
    const std::string value2 = ReadLineValue(*m_pScript);
    const std::string value3 = ReadLineValue(*m_pScript);
    tokens->LowerCaseMode(true);
    PerformCommand(command, true, value1, value2, value3);
}

// Command names are matched without regard to case. The usual order is to build the paths, show
// the step, check, act, report and record. A path refused by MayRead or MayWrite is reported but
// leaves no record. RunInstall also calls this directly, without a script line.
void KvInstallEngine::PerformCommand(const std::string& command, bool record, const std::string& value1,
                                     const std::string& value2, const std::string& value3) {
    const auto is = [&](const char* name) { return platform::EqualsNoCase(command, name); };
    if (is("Copy")) {
        const std::string source = ExpandMacros(JoinPath(m_Setup, ScriptPath(value1)));
        const std::string name = FileNameOf(ScriptPath(value1));
        std::string rest, target;
        // Without a second value, or with the data macro, the source's file name is appended to a
        // folder; otherwise the second value names the target file itself, below the install
        // folder.
        if (value2.empty())
            target = JoinPath(m_Install, name);
        else if (SplitDataMacro(value2, rest))
            target = JoinPath(InProjectsFolder(rest), name);
        else
            target = InInstallFolder(value2);
        target = ExpandMacros(target);
        Progress("Copying: " + value2);
        if (MayRead(source) && MayWrite(target))
            CopyOneFile(command, source, target, record);
    } else if (is("CopyWin")) {
        const std::string program = ProgramName(ScriptPath(value1));
        const std::string source = ExpandMacros(JoinPath(m_Setup, program));
        // Only the file name is kept for the target, so a source from a subfolder still lands
        // directly in the bin folder.
        const std::string target = ExpandMacros(JoinPath(WindowsFolder(), FileNameOf(program)));
        Progress("Copying: " + target);
        if (MayRead(source) && MayWrite(target)) {
            if (!platform::DirectoryExists(WindowsFolder()))
                CreatePath(WindowsFolder());
            CopyOneFile(command, source, target, record);
        }
    } else if (is("Delete")) {
        const std::string file = InInstallFolder(value1);
        if (!MayWrite(file))
            return;
        const int error = m_Target.DeleteFile(file);
        if (error)
            ReportSystemError(error);
        if (record)
            Record(error == 0, {command, file});
    } else if (is("CopyDir")) {
        const std::string source = ExpandMacros(JoinPath(m_Setup, ScriptPath(value1)));
        std::string rest;
        const std::string target =
            ExpandMacros(SplitDataMacro(value2, rest) ? InProjectsFolder(rest) : InInstallFolder(value2));
        if (!MayRead(source) || !MayWrite(target))
            return;
        const bool ok = CopyFolder(source, target);
        // CopyFolder has already recorded the single files and subfolders, whatever the value of
        // record. This record follows them, so the reversed copy puts it ahead of them.
        if (record)
            Record(ok, {command, WithoutTrailingSlash(target)});
    } else if (is("MkDir") || is("RmDir")) {
        const bool make = is("MkDir");
        // An empty value names no folder inside the install folder, so it is refused before a path
        // is built from it.
        if (value1.empty()) {
            Progress((make ? "Making directory: " : "Removing directory: ") + value1);
            ReportError(Text(kTextNoFolder, "No folder given: ") + command);
            return;
        }
        std::string rest, folder;
        // A leading slash makes the path absolute instead of one below the install folder;
        // MayWrite still confines it. The data macro is recognised for MkDir only.
        if (value1[0] == '\\' || value1[0] == '/')
            folder = ScriptPath(value1);
        else if (make && SplitDataMacro(value1, rest))
            folder = InProjectsFolder(rest);
        else
            folder = InInstallFolder(value1);
        folder = WithoutTrailingSlash(ExpandMacros(folder));
        Progress((make ? "Making directory: " : "Removing directory: ") + folder);
        if (!MayWrite(folder))
            return;
        bool ok;
        if (make) {
            ok = CreatePath(folder);
        } else {
            const int error = m_Target.RemoveFolder(folder);
            if (error)
                ReportSystemError(error);
            ok = error == 0;
        }
        if (record)
            Record(ok, {command, folder});
    } else if (is("Exec")) {
        const std::string program = ExpandMacros(InInstallFolder(ProgramName(value1)));
        Progress("Executing: " + program + " " + value2);
        // MayWrite serves here as the check on where the program lies: Exec runs only what is
        // inside the allowed folders.
        if (MayWrite(program))
            RunProgram(command, record, program, value2, value3);
    } else if (is("ExecWin")) {
        // Folders given in the script are dropped, and the program is looked up in /usr/bin, then
        // /bin. When neither has it, the /usr/bin path is kept, so that the messages and the
        // record still name one.
        const std::string name = FileNameOf(ProgramName(ScriptPath(value1)));
        std::string program = JoinPath(kSystemBinFolders[0], name);
        for (const char* folder : kSystemBinFolders)
            if (platform::FileExists(JoinPath(folder, name))) {
                program = JoinPath(folder, name);
                break;
            }
        Progress("Executing: " + program + " " + value2);
        if (name.empty() || name == "." || name == "..") {
            ReportError(Text(kTextExecFailed, nullptr) + program + " " + value2 + "'.");
            return;
        }
        // No MayWrite here, since the system folders are not put on the allowed list; the path
        // must still fit into a record.
        if (Recordable(program))
            RunProgram(command, record, program, value2, value3);
    } else if (is("RegInproc")) {
        const std::string library = ExpandMacros(InInstallFolder(value1));
        Progress("Registering: " + library);
        if (!MayWrite(library))
            return;
        const HRESULT hr = m_Target.RegisterInprocServer(library);
        if (FAILED(hr)) {
            const std::string text = platform::SystemErrorText(static_cast<DWORD>(hr));
            // Without a system text, 0x80004005 is reported as "HRESULT 2147500037"; the unsigned
            // cast keeps the number from showing as negative.
            ReportError(text.empty() ? "HRESULT " + std::to_string(static_cast<std::uint32_t>(hr)) : text);
        }
        // Done even when the registration failed: the removal's unregistration undoes a partial one.
        if (record)
            Record(true, {"RegInproc", library});
    } else if (is("RegLocal")) {
        const std::string program = ExpandMacros(InInstallFolder(ProgramName(value1)));
        Progress("Registering: " + program);
        if (!MayWrite(program))
            return;
        std::string startError;
        const int result = m_Target.RunProgram({program, "/RegServer"}, m_Install, startError);
        if (result != 0) {
            // A result of -1 is taken as a program that did not start, with the reason in
            // startError; other values are looked up as system error codes. When no text is found,
            // the number itself is shown.
            const std::string text =
                result == -1 ? startError : platform::SystemErrorText(static_cast<DWORD>(result));
            ReportError(text.empty() ? "exit code " + std::to_string(result) : text);
        }
        if (record)
            Record(result == 0, {"RegLocal", program});
    } else {
        ReportError(Text(kTextUnknownCommand, nullptr) + " " + command + " " + value1);
    }
}

void KvInstallEngine::RunProgram(const std::string& command, bool record, const std::string& program,
                                 const std::string& arguments, const std::string& value3) {
    // Only the arguments are split. The program goes in front as one element, so spaces in its
    // path cannot break it apart. value3 is not passed to the program; it goes into the record
    // alone.
    std::vector<std::string> argv = platform::SplitCommandLine(arguments);
    argv.insert(argv.begin(), program);
    std::string startError;
    const int result = m_Target.RunProgram(argv, m_Install, startError);
    if (result != 0)
        ReportError(Text(kTextExecFailed, nullptr) + program + " " + arguments + "'.");
    if (record)
        Record(result == 0, {command, program, value3});
}

bool KvInstallEngine::CopyOneFile(const std::string& command, const std::string& source,
                                  const std::string& target, bool record) {
    // Asked before the copy, because a successful copy would make the answer true in every case.
    const bool existed = Exists(target);
    // The projects folder is the user's: a file there is never replaced.
    if (existed && InsideProjects(target)) {
        // The skipped copy counts as done, and the mark in its record tells the kept file from one
        // the setup wrote.
        if (record)
            RecordCopy(true, command, target, true);
        return true;
    }
    const int error = m_Target.CopyFile(source, target);
    if (error)
        ReportSystemError(error);
    // A file replaced inside the install folder gets no mark and is recorded like a new one;
    // outside it, the mark says that a file was there before.
    if (record)
        RecordCopy(error == 0, command, target, existed && !InsideInstall(target));
    return error == 0;
}

// Makes the missing levels from the top down, records each as its own MkDir and stops at the first
// failure. An empty or relative path returns false without a reported error.
bool KvInstallEngine::CreatePath(const std::string& path) {
    Progress("Creating path: " + path);
    if (path.empty() || path[0] != '/')
        return false;
    std::string level;
    std::size_t p = 1;
    // For /opt/x the first pass has p = 1 and slash = 4, level /opt; the second has p = 5 and
    // slash = 6, level /opt/x; p = 7 ends the loop. A doubled slash gives slash == p and is
    // skipped.
    while (p <= path.size()) {
        std::size_t slash = path.find('/', p);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > p) {
            level = path.substr(0, slash);
            if (!Exists(level)) {
                const int error = m_Target.MakeFolder(level);
                if (error)
                    ReportSystemError(error);
                Record(error == 0, {"MkDir", level});
                if (error)
                    return false;
            }
        }
        p = slash + 1;
    }
    // Exists also accepts a file or a dangling link in a folder's place, so the answer comes from
    // this last check.
    return platform::DirectoryExists(path);
}

bool KvInstallEngine::CopyFolder(const std::string& source, const std::string& target) {
    Progress("Copying to directory: " + target);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(source.c_str())) {
        // The test for a leading "." also drops "." and "..", which would send the recursion round
        // in circles.
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name); // hidden entries are not seen
        ::closedir(dir);
    } else {
        ReportSystemError(errno);
        return false;
    }
    // Sorted so that steps and records follow a fixed order, not the one the directory happens to
    // give.
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) {
        const std::string from = JoinPath(source, name);
        const std::string to = JoinPath(target, name);
        // Checked again for each entry, because an entry of an accepted folder can be a link that
        // leads elsewhere.
        if (!MayRead(from)) {
            ok = false;
            continue;
        }
        if (platform::DirectoryExists(from)) {
            // ok stands last in the chain: placed first, one failure would cut the expression
            // short and keep all later entries from being copied.
            ok = MayWrite(to) && CreatePath(to) && CopyFolder(from, to) && ok;
            continue;
        }
        Progress("      " + name);
        ok = MayWrite(to) && CopyOneFile("Copy", from, to, true) && ok;
    }
    return ok;
}

// ---- registry, links and logs

void KvInstallEngine::WriteRegistryAndShortcuts() {
    // The program's path for other programs: a launcher in the prefix's bin folder.
    const std::string launcher = ProductProgram(kLauncher);
    const std::string program = ProductProgram(kEnvironmentProgram);
    struct stat st;
    // True for anything at the launcher's path that is not a link, even a folder; it is then left
    // alone. Where the file system ignores case, the launcher's name finds the program itself,
    // which the link must not replace.
    const bool regularFile = ::lstat(launcher.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (!regularFile && launcher != program && MayWrite(launcher)) {
        if (!platform::DirectoryExists(WindowsFolder()))
            CreatePath(WindowsFolder());
        // The link's target is a bare name, looked up in the link's own folder, so it needs no
        // absolute path.
        const int error = m_Target.MakeLink(launcher, kEnvironmentProgram);
        if (error)
            ReportSystemError(error);
        else
            RecordCopy(true, "Copy", launcher, false);
    }

    WriteProductKey(true);
    WriteProductKey(false);

    const std::string programs = platform::GetUserFolder(platform::UserFolder::Programs);
    if (programs.empty()) {
        ReportSystemError(ENOENT);
    } else {
        const std::string group = JoinPath(programs, kProductName);
        // When the menu folder is refused or cannot be made, its shortcuts are dropped, but the
        // desktop entry below is still tried.
        if (MayWrite(group) && CreatePath(group)) {
            CreateShortcut(JoinPath(group, "Korvel.desktop"), "Korvel", "Program Korvel V1.0", {program});
            CreateShortcut(JoinPath(group, "Uninstall Korvel.desktop"), "Uninstall Korvel",
                           Text(kTextUninstallShortcut, nullptr) + " " + kProductName,
                           {ProductProgram(kRemovalProgram), m_Install});
            const std::string pelmar = ProductProgram(kPelmarProgram);
            if (platform::FileExists(pelmar))
                CreateShortcut(JoinPath(group, "Pelmar.desktop"), "Pelmar",
                               Text(kTextPelmarShortcut, nullptr), {pelmar});
        }
    }
    if (m_Job.DesktopIcon) {
        const std::string desktop = platform::GetUserFolder(platform::UserFolder::Desktop);
        if (desktop.empty())
            ReportSystemError(ENOENT);
        else
            CreateShortcut(JoinPath(desktop, std::string(kProductName) + ".desktop"), kProductName,
                           Text(kTextDesktopShortcut, nullptr) + " " + kProductName, {program});
    }
}

void KvInstallEngine::WriteProductKey(bool machine) {
    platform::Registry registry(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
    if (!registry.OpenKey(kProductKey, true))
        return; // passed over, as a key that cannot be opened is
    const char* root = machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    // Recorded before the values are written: if a write throws and ends the run, the control file
    // already names the keys.
    for (const char* level : kProductKeyLevels)
        Record(true, {"CreateKey", root, level});
    const std::string port = "COM" + std::to_string(m_Job.ComPortNumber) + ":";
    try {
        registry.WriteString("Projects", m_Job.ProjectsFolder);
        // The archives folder and the language go into the machine's key alone; the user's key
        // gets the projects folder and the port, such as "COM2:" for number 2.
        if (machine) {
            registry.WriteString("Archives", m_Job.ArchivesFolder);
            registry.WriteInteger("Language", static_cast<int>(m_Job.LanguageId));
        }
        registry.WriteString("ComPort", port);
    } catch (const platform::ERegistryException& e) {
        throw EInstallStop(e.what());
    }
}

void KvInstallEngine::CreateShortcut(const std::string& file, const std::string& name,
                                     const std::string& comment, const std::vector<std::string>& command) {
    if (!MayWrite(file))
        return;
    // Asked before the write, which would make the answer true. A failed write is reported and
    // leaves no record, unlike a failed copy, which is recorded as Failed.
    const bool existed = Exists(file);
    const int error = m_Target.WriteTextFile(file, DesktopEntry(name, comment, command), true);
    if (error) {
        ReportSystemError(error);
        return;
    }
    RecordCopy(true, "Copy", file, existed && !InsideInstall(file));
}

void KvInstallEngine::WriteUninstallEntry() {
    platform::Registry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(kUninstallKey, true))
        return;
    Record(true, {"CreateKey", "HKEY_LOCAL_MACHINE", kUninstallKey});
    try {
        registry.WriteString("DisplayName", kProductName);
        // Program and folder are quoted separately, so that spaces in the install path split
        // neither of them.
        registry.WriteString("UninstallString",
                             "\"" + ProductProgram(kRemovalProgram) + "\" \"" + m_Install + "\"");
    } catch (const platform::ERegistryException& e) {
        throw EInstallStop(e.what());
    }
}

void KvInstallEngine::SaveLog(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    const std::string file = JoinPath(m_Install, name);
    // The record follows the write, so a log that could not be written is never recorded. The
    // exception then ends the run, and the logs after it are not written either.
    if (const int error = m_Target.WriteTextFile(file, text))
        throw EInstallStop(file + ": " + ErrorText(error));
    Record(true, {"Copy", file});
}
