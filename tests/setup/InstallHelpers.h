// Running an installation of a script in a temporary prefix, and its records in a short form.
#pragma once

#include "SetupFixture.h"

#include "setup/KvComponentTree.h"
#include "setup/KvControlFile.h"
#include "setup/KvInstallEngine.h"
#include "setup/KvInstallTarget.h"

#include <algorithm>
#include <string>
#include <vector>

// The real target, with the programs it runs and the libraries it registers noted.
class NotingTarget : public KvInstallTarget {
public:
    // The arguments are noted before the real run, so a program that fails to start still leaves
    // its entry in Runs.
    int RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                   std::string& error) override {
        Runs.push_back(argv);
        return KvInstallTarget::RunProgram(argv, folder, error);
    }
    // Noted before the real call in the same way, so Registered tells which libraries were tried,
    // not which were registered successfully.
    HRESULT RegisterInprocServer(const std::string& library) override {
        Registered.push_back(library);
        return KvInstallTarget::RegisterInprocServer(library);
    }
    std::vector<std::vector<std::string>> Runs;
    std::vector<std::string> Registered;
};

// Filled by Install(). The engine reports into Progress while it runs; Records and
// ControlFileComplete are read back from the control file afterwards.
struct Installed {
    KvInstallEngine::Result Result;
    RecordingProgress Progress;
    std::vector<std::string> Records; // "Done Copy @/inst/x" with the prefix's root as "@"
    // The return value of ReadControlRecords, so a test can tell a fully read control file from
    // one that gave only some records.
    bool ControlFileComplete = false;
};

// With the root "/tmp/p", a done record of "Copy" and "/tmp/p/inst/x" becomes "Done Copy
// @/inst/x". An empty value still adds its space, so such a record ends in a blank that an
// expected string must have too.
inline std::string Short(const KvControlRecord& r, const std::string& root) {
    std::string s = r.Done ? "Done" : "Failed";
    for (const std::string& v : r.Values) {
        std::string value = v;
        // rfind with position 0 matches only at the start, so a root further inside a value stays
        // as it is. No separator is asked for after the root: "/tmp/p2" would become "@2".
        if (value.rfind(root, 0) == 0)
            value = "@" + value.substr(root.size());
        s += " " + value;
    }
    return s;
}

inline std::vector<std::string> ShortRecords(const std::string& controlFile, const std::string& root,
                                             bool* complete = nullptr) {
    std::vector<KvControlRecord> records;
    // The result is kept apart from the records: whatever was read is still turned into lines when
    // this is false.
    const bool ok = ReadControlRecords(SetupPrefix::Read(controlFile), records);
    if (complete)
        *complete = ok;
    std::vector<std::string> lines;
    for (const KvControlRecord& r : records)
        lines.push_back(Short(r, root));
    return lines;
}

// The records after the install folder's own (MkDir of a new folder, Copy of the control file).
inline std::vector<std::string> StepRecords(const std::vector<std::string>& records) {
    // The whole line must match, so a failed copy of the control file, or one recorded with a
    // further value, does not count as the start of the steps.
    auto control = std::find(records.begin(), records.end(), "Done Copy @/inst/U_Script.");
    // Without the control file's record the list is empty, so a test comparing steps fails on the
    // comparison. When it is the last record, control + 1 is end() and the list is empty as well.
    return control == records.end() ? std::vector<std::string>{}
                                    : std::vector<std::string>(control + 1, records.end());
}

// Checks nothing itself: the caller looks at out.Result and out.Records. A null target is handed
// on to the engine as it is.
inline void Install(const SetupPrefix& prefix, const std::string& script, Installed& out,
                    KvInstallTarget* target = nullptr, bool desktopIcon = false) {
    KvComponentTree tree;
    // The script has to be set before BuildTree, and the selection is taken from the built tree
    // further down.
    tree.SetScriptFile(prefix.WriteScript(script));
    tree.BuildTree(KvComponentTree::Full);
    KvInstallJob job;
    job.ScriptFile = tree.GetScriptFile();
    job.InstallFolder = prefix.Install();
    job.ProjectsFolder = prefix.Projects();
    job.ArchivesFolder = prefix.Archives();
    job.SetupFolder = prefix.Setup();
    job.ComPortNumber = 3;
    // LanguageCode turns 1033 into "ENG", which is why PrepareEveryCommand supplies
    // lib/server_ENG.so.
    job.LanguageId = 1033;
    job.DesktopIcon = desktopIcon;
    job.Selection = tree.GetSelection();
    job.SummaryText = "Install folder:\n  " + prefix.Install();
    out.Result = KvInstallEngine::Run(job, out.Progress, tree, target);
    // Read from the disk after the run, so the records are what the engine really wrote to the
    // file.
    out.Records = ShortRecords(prefix.Install() + "/U_Script.", prefix.Root(), &out.ControlFileComplete);
}

// A script of one component "Main" with these Perform lines.
inline std::string OneComponent(const std::string& performLines, const std::string& more = "") {
    // performLines must end in a newline, because "[/Main]" is appended directly to it. The text
    // in more comes after the closed section, so it can add whole sections such as [Finally].
    return "[KorvelInstallScript]\nVersion=\"Korvel\",\"1.0.0\"\n[/KorvelInstallScript]\n"
           "[NodeDescription]\nNode=\"Main\",\"Korvel\",1,1,\"\"\n[/NodeDescription]\n[Main]\n" +
           performLines + "[/Main]\n" + more;
}

// The first records of the script's steps (after the install folder's own); the records of the
// installation's end (link, keys, menu entries, archives folder, logs) follow them.
inline std::vector<std::string> FirstSteps(const std::vector<std::string>& records, std::size_t count) {
    const std::vector<std::string> steps = StepRecords(records);
    // Limited to the steps there are: a count of 5 with three steps gives three, and the end
    // iterator never passes the vector's end.
    return std::vector<std::string>(
        steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(count, steps.size())));
}

// Whether any record names the path.
inline bool Recorded(const std::vector<std::string>& records, const std::string& text) {
    // A plain search within the line: "@/inst/a" is also found in a record of "@/inst/ab", and
    // failed records count like done ones.
    for (const std::string& r : records)
        if (r.find(text) != std::string::npos)
            return true;
    return false;
}

// The setup folder of a script that uses every command once, and the script.
inline std::string PrepareEveryCommand(const SetupPrefix& prefix) {
    // Call this before Install() with the same prefix, since the script's sources are looked for
    // there.
    prefix.CopyIn(KORVEL_SETUP_TOOL, "Korvel");
    prefix.CopyIn(KORVEL_SETUP_TOOL, "Pelmar");
    prefix.CopyIn(KORVEL_SETUP_TOOL, "Tools/helper");
    prefix.CopyIn(KORVEL_SETUP_TOOL, "Uninstall/UninstallKorvel");
    // The script asks for "server__KORVEL_LANGUAGE_.so"; with "_KORVEL_LANGUAGE_" replaced by
    // "ENG" that is this name.
    prefix.CopyIn(KORVEL_SETUP_SERVER, "lib/server_ENG.so");
    SetupPrefix::Write(prefix.Setup() + "/sub/readme.txt", "read me");
    SetupPrefix::Write(prefix.Setup() + "/Demo/main.kak", "demo");
    SetupPrefix::Write(prefix.Setup() + "/Examples/One/one.kak", "one");
    SetupPrefix::Write(prefix.Setup() + "/Examples/two.kak", "two");
    SetupPrefix::Write(prefix.Setup() + "/Examples/.hidden", "not seen");
    // The order of the Perform lines matters: bin is made before the programs are copied into it,
    // server.so is copied before it is registered, and empty is made before it is removed.
    // Backslashes and ".exe" are kept in some names although the files above have neither, so the
    // path conversion is exercised too.
    return "[KorvelInstallScript]\nVersion=\"Korvel\",\"1.0.0\"\n[/KorvelInstallScript]\n"
                               "[NodeDescription]\nNode=\"Main\",\"Korvel\",1,1,\"The environment\"\n"
                               "Node=\"\",\"Extras\",0,0,\"\"\n[/NodeDescription]\n"
                               "[Main]\n"
                               "Perform=\"MkDir\",\"bin\"\n"
                               "Perform=\"Copy\",\"Korvel\",\"bin\\Korvel\"\n"
                               "Perform=\"Copy\",\"Pelmar\",\"bin\\Pelmar\"\n"
                               "Perform=\"Copy\",\"sub\\readme.txt\",\"\"\n"
                               "Perform=\"MkDir\",\"_KORVEL_DATA_\\Demo\"\n"
                               "Perform=\"Copy\",\"Demo\\main.kak\",\"_KORVEL_DATA_\\Demo\"\n"
                               "Perform=\"MkDir\",\"_KORVEL_DATA_\\Examples\"\n"
                               "Perform=\"CopyDir\",\"Examples\",\"_KORVEL_DATA_\\Examples\"\n"
                               "Perform=\"CopyWin\",\"Tools\\helper.exe\"\n"
                               "Perform=\"Delete\",\"readme.txt\"\n"
                               "Perform=\"MkDir\",\"empty\"\n"
                               "Perform=\"RmDir\",\"empty\"\n"
                               "Perform=\"Exec\",\"bin\\Korvel\",\"exit=0 -x\",\"undo args\"\n"
                               "Perform=\"ExecWin\",\"C:\\Windows\\System32\\true.exe\",\"\",\"kept\"\n"
                               "Perform=\"MkDir\",\"lib\"\n"
                               "Perform=\"Copy\",\"lib\\server__KORVEL_LANGUAGE_.so\",\"lib\\server.so\"\n"
                               "Perform=\"RegInproc\",\"lib\\server.so\"\n"
                               "Perform=\"RegLocal\",\"bin\\Korvel.exe\"\n"
                               "[/Main]\n"
                               "[Finally]\nMain=\"MkDir\",\"logs\"\n[/Finally]\n";
}
