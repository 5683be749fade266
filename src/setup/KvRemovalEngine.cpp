/*
 * Undoes an installation from its control file. Run builds the engine and Remove does the work in
 * a fixed order: read the records, note the places the product and the user own, undo the finished
 * records from last to first, unregister COM components, then delete the removal program, the
 * emptied machine hive and the folders. The places are resolved paths, and the record steps ask
 * FilePlace, MayRemoveFolder or MayRun before they touch a path. A refused step is reported and
 * skipped and the run goes on; m_bErrors collects the outcome for the final status.
 */
#include "KvRemovalEngine.h"

#include "IKvRemovalProgress.h"
#include "KvComUnregistration.h"
#include "KvInstallPaths.h"
#include "KvInstallTarget.h"

#include "platform/com/HResult.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace setup;

namespace {

// Whether the key ("" the root) or any key below it holds a value.
bool HoldsValues(HKEY root, const std::string& key) {
    // Each level opens a Registry of its own, so the recursion leaves the caller's open key alone.
    // The key grows by one name a level, from "" to "\Software" to "\Software\Vask", and the
    // search ends at the first value found.
    platform::Registry registry(root, KEY_READ);
    if (!key.empty() && !registry.OpenKeyReadOnly(key))
        return false;
    if (!registry.GetValueNames().empty())
        return true;
    for (const std::string& sub : registry.GetKeyNames())
        if (HoldsValues(root, key + "\\" + sub))
            return true;
    return false;
}

constexpr const char* kProductKey = "\\Software\\Vask\\Korvel\\1.0";
constexpr const char* kProductName = "Korvel V1.0";
// The product's machine keys the setup records.
constexpr const char* kProductKeys[] = {
    "\\Software\\Vask",
    "\\Software\\Vask\\Korvel",
    "\\Software\\Vask\\Korvel\\1.0",
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel V1.0",
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Korvel.exe",
};
// The removal program's copy in the prefix's bin folder, which the setup makes without a record.
constexpr const char* kRemovalProgram = "bin/UninstallKorvel";

// The path with its folder resolved and its last component as written, so that a link is itself what
// goes; empty when the folder cannot be resolved or the name is no name.
std::string PhysicalEntry(const std::string& path) {
    // Only the folder part is resolved. If "/opt/korvel/a" is a link to "/usr/lib/b", the result
    // is still "/opt/korvel/a", the entry that unlink would remove, and not the file it points at.
    const std::string clean = WithoutTrailingSlash(path);
    const std::size_t slash = clean.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string name = clean.substr(slash + 1);
    // The last part is not resolved, so "." and ".." must not pass: "/opt/korvel/.." would
    // otherwise compare as lying inside "/opt/korvel".
    if (name.empty() || name == "." || name == "..")
        return {};
    const std::string folder = ResolvePhysicalPath(slash == 0 ? "/" : clean.substr(0, slash));
    return folder.empty() ? std::string() : JoinPath(folder, name);
}

bool InsideAny(const std::string& resolved, const std::vector<std::string>& places) {
    return !resolved.empty() && std::any_of(places.begin(), places.end(), [&](const std::string& place) {
               return IsInsideFolder(resolved, place);
           });
}

// A missing key and a registry exception both give an empty string, which Remove takes as a place
// that is not set.
std::string ReadValue(HKEY root, const char* name) {
    try {
        platform::Registry registry(root, KEY_READ);
        if (registry.OpenKeyReadOnly(kProductKey))
            return registry.ReadString(name);
    } catch (const platform::ERegistryException&) {
    }
    return {};
}

} // namespace

KvRemovalEngine::KvRemovalEngine(IKvRemovalProgress& progress, KvInstallTarget& target)
    : m_Progress(progress), m_Target(target) {}

KvRemovalEngine::Result KvRemovalEngine::Run(const std::string& installFolder, IKvRemovalProgress& progress,
                                             KvInstallTarget* target) {
    // Used only when the caller passes no target. It is declared before the engine, which works on
    // it until the end of the run.
    KvInstallTarget system;
    KvRemovalEngine engine(progress, target ? *target : system);
    engine.Remove(installFolder);
    Result result;
    result.ErrorsOccurred = engine.m_bErrors;
    result.Status = engine.m_bErrors ? kTextError : kTextUninstalledOk;
    progress.FinalStatus(result.Status);
    return result;
}

std::string KvRemovalEngine::Text(int id, const char* fallback) const {
    std::string text = m_Progress.UninstallText(id);
    return text.empty() && fallback ? std::string(fallback) : text;
}

// For failures that concern the run as a whole: it opens a message box, while Refuse writes only a
// progress line for a single step. Both turn the final status into an error.
void KvRemovalEngine::Error(const std::string& text) {
    m_Progress.ErrorBox(text, Text(kTextError, "Error"));
    m_bErrors = true;
}

void KvRemovalEngine::Refuse(const std::string& what) {
    m_Progress.ProgressLine(Text(kTextRefused, "Refused, outside the installation: ") + what);
    m_bErrors = true;
}

// ---- confinement

KvRemovalEngine::Place KvRemovalEngine::FilePlace(const std::string& path) const {
    // The product's places are asked first, so a path that lies in both kinds counts as the
    // product's. An unresolvable path is in neither and is refused.
    const std::string physical = PhysicalEntry(path);
    if (InsideAny(physical, m_ProductPlaces))
        return Place::Product;
    return InsideAny(physical, m_UserPlaces) ? Place::Users : Place::Refused;
}

// Wider than FilePlace: a folder above a place passes too, so with the place "/opt/vask/korvel" a
// record for "/opt/vask" is accepted. This width depends on RemoveFolder taking only an empty
// folder.
bool KvRemovalEngine::MayRemoveFolder(const std::string& folder) const {
    const std::string physical = PhysicalEntry(folder);
    if (physical.empty())
        return false;
    if (InsideAny(physical, m_ProductPlaces) || InsideAny(physical, m_UserPlaces))
        return true;
    // A folder the setup made above one of the places, when it made the place.
    for (const auto* places : {&m_ProductPlaces, &m_UserPlaces})
        for (const std::string& place : *places)
            if (IsInsideFolder(place, physical))
                return true;
    return false;
}

// Here the last part is resolved as well, unlike in FilePlace, because running or loading a link
// reaches its target. Only the install folder counts; menu, projects and archives places do not.
// With no resolved install folder the answer is false.
bool KvRemovalEngine::MayRun(const std::string& path) const {
    return !path.empty() && path[0] == '/' && IsInsideFolder(ResolvePhysicalPath(path), m_ResolvedInstall);
}

// ---- the run

void KvRemovalEngine::Remove(const std::string& argument) {
    std::string folder = argument;
    // The folder may arrive in quotation marks; one is taken from each end.
    if (!folder.empty() && folder.front() == '"')
        folder.erase(0, 1);
    if (!folder.empty() && folder.back() == '"')
        folder.pop_back();
    // Made absolute against the current folder, since ResolvePhysicalPath gives nothing for a
    // relative path.
    if (!folder.empty() && folder[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            folder = JoinPath(cwd, folder);
    }
    m_Install = WithoutTrailingSlash(folder);
    // Empty is the mark for an unusable install folder: no argument, "/" or a path that cannot be
    // resolved. ReadRecords then reports it and reads nothing, the lists of places stay empty,
    // MayRun refuses all paths, and the hive and folder steps return at once.
    m_ResolvedInstall = m_Install.empty() || m_Install == "/" ? std::string() : ResolvePhysicalPath(m_Install);

    std::vector<KvControlRecord> records;
    const bool readWhole = ReadRecords(records);
    if (!m_ResolvedInstall.empty()) {
        // Read before the records take the product's keys away.
        m_ProductPlaces.push_back(m_ResolvedInstall);
        const std::string programs = platform::GetUserFolder(platform::UserFolder::Programs);
        if (!programs.empty())
            m_ProductPlaces.push_back(ResolvePhysicalPath(JoinPath(programs, kProductName)));
        const std::string desktop = platform::GetUserFolder(platform::UserFolder::Desktop);
        // The desktop entry is a single file, so it is noted with its last part unresolved, the
        // same form in which FilePlace looks up a path.
        if (!desktop.empty())
            m_ProductPlaces.push_back(PhysicalEntry(JoinPath(desktop, std::string(kProductName) + ".desktop")));
        // The machine's value goes before the user's; the latter is read only when the former is
        // empty.
        std::string projects = ReadValue(HKEY_LOCAL_MACHINE, "Projects");
        if (projects.empty())
            projects = ReadValue(HKEY_CURRENT_USER, "Projects");
        for (const std::string& place : {projects, ReadValue(HKEY_LOCAL_MACHINE, "Archives")})
            if (!place.empty() && place[0] == '/')
                m_UserPlaces.push_back(ResolvePhysicalPath(WithoutTrailingSlash(place)));
        // A place that cannot be told, or the whole file system, is no place of the product.
        for (auto* places : {&m_ProductPlaces, &m_UserPlaces})
            places->erase(std::remove_if(places->begin(), places->end(),
                                         [](const std::string& p) { return p.empty() || p == "/"; }),
                          places->end());
    }

    // Backwards, because later steps build on earlier ones. For a folder made, a library copied
    // into it and then registered, the library is unregistered while it still exists, then
    // deleted, and the folder is tried last. Records not marked done are passed over.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->Done && !it->Values.empty()) {
            m_Progress.Step();
            Undo(*it);
        }
    // With no records at all ReadRecords has already reported the reason, so a second message is
    // left out.
    if (!readWhole && !records.empty())
        Error(Text(kTextDamaged, "The control file is damaged; the complete records before the damage were undone."));

    // The callback lets the unregistration ask MayRun about a path before it is used. A refusal
    // here writes the same line as Refuse but does not set m_bErrors.
    KvComUnregistration com(
        m_Progress, m_Target,
        [this](const std::string& path) {
            if (MayRun(path))
                return true;
            m_Progress.ProgressLine(Text(kTextRefused, "Refused, outside the installation: ") + path);
            return false;
        },
        m_Install);
    com.UnregisterComponents(true);

    // The program's copy has no record and so is named here. It goes only after a control file
    // read to its end, and only if it is a regular file; a link of that name stays.
    if (readWhole && !m_ResolvedInstall.empty()) {
        const std::string own = JoinPath(m_Install, kRemovalProgram);
        struct stat st;
        if (::lstat(own.c_str(), &st) == 0 && S_ISREG(st.st_mode) && FilePlace(own) == Place::Product)
            m_Target.DeleteFile(own);
    }
    // The hive goes before the folders, since it would keep the install folder from being empty.
    RemoveEmptyMachineHive();
    RemoveFolders();
}

// The machine hive that the install folder holds (<install>/etc/korvel) is the installation's own file,
// made by the setup's registrations: once the removal has left no value in it, it goes with its lock
// file and its folders, so the install folder can go too.
void KvRemovalEngine::RemoveEmptyMachineHive() {
    if (m_ResolvedInstall.empty())
        return;
    // The hive is touched only if it resolves to a path below the install folder; a hive kept
    // elsewhere stays.
    const std::string hive = platform::RegistryHivePath(HKEY_LOCAL_MACHINE);
    const std::string resolved = ResolvePhysicalPath(hive);
    if (resolved.empty() || resolved == m_ResolvedInstall || !IsInsideFolder(resolved, m_ResolvedInstall))
        return;
    struct stat st;
    // A link in the hive's place or one value left anywhere in the tree keeps the file.
    if (::lstat(hive.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || HoldsValues(HKEY_LOCAL_MACHINE, ""))
        return;
    m_Target.DeleteFile(hive);
    m_Target.DeleteFile(hive + ".lock");
    // Climbs from the hive's folder towards the install folder: below "/opt/korvel" it tries
    // "/opt/korvel/etc/korvel", then "/opt/korvel/etc", and stops before "/opt/korvel", which
    // RemoveFolders takes. When one folder cannot be removed, its parents are not empty either, so
    // the climb ends.
    for (std::string folder = resolved.substr(0, resolved.rfind('/'));
         folder.size() > m_ResolvedInstall.size() && IsInsideFolder(folder, m_ResolvedInstall);
         folder = folder.substr(0, folder.rfind('/')))
        if (m_Target.RemoveFolder(folder) != 0)
            break;
}

// True only when the whole control file was read. False with records filled means damage after
// them, and Remove still undoes those; false without records means there is nothing to undo.
bool KvRemovalEngine::ReadRecords(std::vector<KvControlRecord>& records) {
    if (m_ResolvedInstall.empty()) {
        Error(Text(kTextRefused, "Refused, outside the installation: ") + m_Install);
        return false;
    }
    const std::string path = JoinPath(m_Install, KvControlFileWriter::kFileName);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Inserting an empty buffer sets the stream's failbit, so an empty control file ends here just
    // like one that cannot be opened.
    if (!in || !(text << in.rdbuf())) {
        Error(path + ": " + std::strerror(errno ? errno : ENOENT));
        return false;
    }
    // The removal works on the reversed copy's count; the copy itself stays in memory.
    std::size_t count = 0;
    MakeReversedCopy(text.str(), count);
    m_Progress.SetStepCount(static_cast<int>(count));
    if (ReadControlRecords(text.str(), records))
        return true;
    if (records.empty())
        Error(Text(kTextNoSection, "Installation section not found."));
    return false;
}

// The record must hold at least its command, which Remove checks. The second value is a path, or
// the root's name for "CreateKey"; the third depends on the command: the "Existed" mark of a copy,
// the arguments of "Exec", the key of "CreateKey".
void KvRemovalEngine::Undo(const KvControlRecord& record) {
    const std::string& command = record.Values[0];
    const std::string path = record.Values.size() > 1 ? record.Values[1] : std::string();
    const std::string third = record.Values.size() > 2 ? record.Values[2] : std::string();
    const auto is = [&](const char* name) { return platform::EqualsNoCase(command, name); };
    if (is("Copy") || is("CopyWin")) {
        // A file that was there before the setup wrote it stays.
        if (third == "Existed")
            return;
        switch (FilePlace(path)) {
        case Place::Product:
            m_Progress.ProgressLine("Deleting: " + path);
            m_Target.DeleteFile(path);
            break;
        case Place::Users: // the projects folder is the user's: its files stay
            break;
        case Place::Refused:
            Refuse(path);
            break;
        }
    } else if (is("MkDir")) {
        m_Progress.ProgressLine("Removing directory: " + path);
        if (!MayRemoveFolder(path)) {
            Refuse(path);
            return;
        }
        // Remembered because the folder may not be empty yet: the bin folder still holds the
        // removal program at this point. RemoveFolders tries it again once that is gone.
        m_MadeFolders.insert(WithoutTrailingSlash(path));
        m_Target.RemoveFolder(WithoutTrailingSlash(path));
    } else if (is("Exec") || is("RegLocal")) {
        std::vector<std::string> argv{path};
        if (is("Exec")) {
            m_Progress.ProgressLine("Executing: " + path + " " + third);
            // The target starts programs without a shell, so the recorded argument text must be
            // split into single arguments here.
            const std::vector<std::string> arguments = platform::SplitCommandLine(third);
            argv.insert(argv.end(), arguments.begin(), arguments.end());
        } else {
            m_Progress.ProgressLine("Unregistering: " + path);
            // The customary COM switch that makes a local server remove its own registration.
            argv.push_back("/UnRegServer");
        }
        // Checked after the progress line, so the log names the program even when it is refused,
        // but before anything is started.
        if (!MayRun(path)) {
            Refuse(path);
            return;
        }
        std::string error;
        m_Target.RunProgram(argv, m_Install, error);
    } else if (is("RegInproc")) {
        m_Progress.ProgressLine("Unregistering: " + path);
        if (!MayRun(path)) {
            Refuse(path);
            return;
        }
        const HRESULT hr = m_Target.UnregisterInprocServer(path);
        // A failed unregistration is written to the progress list only and leaves m_bErrors alone.
        // A code without a system text appears as an unsigned decimal number, 0x80004005 as
        // 2147500037.
        if (FAILED(hr)) {
            const std::string text = platform::SystemErrorText(static_cast<DWORD>(hr));
            m_Progress.ProgressLine(text.empty() ? "HRESULT " + std::to_string(static_cast<std::uint32_t>(hr)) : text);
        }
    } else if (is("CreateKey")) {
        // Written once for the run, however many key records follow.
        if (!m_bRegistryLine)
            m_Progress.ProgressLine("Restoring system registry...");
        m_bRegistryLine = true;
        DeleteKey(path, third);
    }
    // Every other command (Delete, CopyDir, RmDir, ExecWin) has nothing to undo.
}

void KvRemovalEngine::DeleteKey(const std::string& root, const std::string& key) {
    if (root != "HKEY_LOCAL_MACHINE")
        return; // the user's keys stay
    // The whole key must match an entry, not just its beginning, so "\Software\Vask\Other" is
    // refused. A match also proves the leading backslash that the delete call skips with + 1. As
    // records run backwards, a subkey recorded after its parent is gone before the parent is
    // tried.
    const bool product = std::any_of(std::begin(kProductKeys), std::end(kProductKeys),
                                     [&](const char* k) { return platform::EqualsNoCase(key, k); });
    if (!product) {
        Refuse(root + key);
        return;
    }
    // Only a key without subkeys goes, with its values; a parent holding other products' keys stays.
    RegDeleteKey(HKEY_LOCAL_MACHINE, key.c_str() + 1);
}

void KvRemovalEngine::RemoveFolders() {
    if (m_ResolvedInstall.empty())
        return;
    // The folders the setup made, deepest first, then the install folder; a parent the setup did not make
    // stays.
    std::vector<std::string> folders(m_MadeFolders.begin(), m_MadeFolders.end());
    // More slashes mean deeper: "/opt/korvel/bin" with three comes before "/opt/korvel" with two,
    // so a parent is tried only after the folders below it.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    // The results are ignored on purpose of the rule that a folder with entries left in it stays;
    // that is no error of the removal.
    for (const std::string& folder : folders)
        m_Target.RemoveFolder(folder);
    // Tried even when no record names it, as the install folder may have existed before the setup;
    // it goes only if it is empty by now.
    m_Target.RemoveFolder(m_Install);
}
