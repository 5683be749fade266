// The install-script interpreter: installs the components chosen on the component tree into the install
// folder (a prefix), records every step in the uninstall control file, writes the product's registry
// keys, the menu entries and the uninstall entry, and saves the logs. Every path a step writes, deletes,
// runs or registers must lie inside the install, projects or archives folder or the product's menu and
// desktop entries (links resolved); every source inside the setup folder. See docs/setup.md.
#pragma once

#include "InstallSelection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IKvInstallProgress;
class KvComponentTree;
class KvControlFileWriter;
class KvInstallTarget;
class SectionFileTokenizer;

struct KvInstallJob {
    std::string ScriptFile;
    std::string InstallFolder;
    std::string ProjectsFolder;
    std::string ArchivesFolder;
    // The folder the script's sources are relative to; empty: the running program's folder.
    std::string SetupFolder;
    std::int32_t ComPortNumber = 1;
    std::uint32_t LanguageId = 1029;
    bool DesktopIcon = false;
    InstallSelection Selection;
    // The summary page's text, saved as "SetupInfo.txt".
    std::string SummaryText;
};

class KvInstallEngine {
public:
    // Setup texts used.
    static constexpr int kTextFailed = 50;
    static constexpr int kTextBadScript = 53;
    static constexpr int kTextExecFailed = 54;
    static constexpr int kTextUnknownCommand = 55;
    static constexpr int kTextUninstallShortcut = 56;
    static constexpr int kTextPelmarShortcut = 57;
    static constexpr int kTextDesktopShortcut = 58;
    static constexpr int kTextOutside = 95;
    static constexpr int kTextSourceOutside = 96;
    static constexpr int kTextNotRecordable = 97;
    static constexpr int kTextNoFolder = 98;

    // The value added to a "Copy" record when the file existed before (the removal leaves it).
    static constexpr const char* kExisted = "Existed";

    struct Result {
        bool ErrorsOccurred = false;
        bool EndedByError = false; // an error that stopped the run before its end
    };

    // The whole run. The target does what the steps ask of the system (default: the real one).
    static Result Run(const KvInstallJob& job, IKvInstallProgress& progress, const KvComponentTree& tree,
                      KvInstallTarget* target = nullptr);

    ~KvInstallEngine();

private:
    KvInstallEngine(const KvInstallJob& job, IKvInstallProgress& progress, const KvComponentTree& tree,
                    KvInstallTarget& target);

    void RunInstall();
    void RunComponentSection(const std::string& section);
    void RunFinally();
    void PerformLine(); // the command and values of the current script line, recorded
    void PerformCommand(const std::string& command, bool record, const std::string& value1,
                        const std::string& value2, const std::string& value3);
    bool CreatePath(const std::string& path);
    bool CopyFolder(const std::string& source, const std::string& target); // true when every entry was copied
    bool CopyOneFile(const std::string& command, const std::string& source, const std::string& target,
                     bool record);
    void RunProgram(const std::string& command, bool record, const std::string& program,
                    const std::string& arguments, const std::string& value3);
    void WriteRegistryAndShortcuts();
    void WriteProductKey(bool machine);
    void CreateShortcut(const std::string& file, const std::string& name, const std::string& comment,
                        const std::vector<std::string>& command);
    void WriteUninstallEntry();
    void SaveLog(const std::string& name, const std::vector<std::string>& lines);

    std::string ExpandMacros(const std::string& path) const;
    std::string InInstallFolder(const std::string& value) const;
    std::string InProjectsFolder(const std::string& rest) const;
    std::string WindowsFolder() const;
    std::string ProductProgram(const std::string& name) const;

    // Confinement: true when the step may go on; else the refusal is reported.
    bool MayWrite(const std::string& path);
    bool MayRead(const std::string& source);
    bool Recordable(const std::string& path);
    bool InsideProjects(const std::string& path) const;
    bool InsideInstall(const std::string& path) const;

    void Progress(const std::string& line);
    void ReportError(const std::string& text);
    void ReportSystemError(int error);
    std::string Text(int id, const char* fallback) const;
    void Record(bool done, std::vector<std::string> values);
    void RecordCopy(bool done, const std::string& command, const std::string& file, bool existed);

    const KvInstallJob& m_Job;
    IKvInstallProgress& m_Progress;
    const KvComponentTree& m_Tree;
    KvInstallTarget& m_Target;

    std::string m_Install;  // without a trailing "/"
    std::string m_Projects; // without a trailing "/"
    std::string m_Setup;
    std::vector<std::string> m_Allowed; // resolved folders (and single files) a step may change
    std::string m_ResolvedInstall, m_ResolvedProjects, m_ResolvedSetup;
    std::unique_ptr<SectionFileTokenizer> m_pScript;
    std::unique_ptr<KvControlFileWriter> m_pControl;
    std::vector<std::string> m_ProgressList;
    std::vector<std::string> m_ErrorList;
    bool m_bErrorsOccurred = false;
};
