/*
 * Builds the summary page's lines from the user's choices and works out the facts the wizard needs
 * beforehand. The default folders start from HomeFolder, except the install folder of root. The
 * product title comes from the script's header, and the check for an installed environment
 * combines the registry with a look at the disk. Nothing is kept between calls, so each answer
 * reflects the system at that moment.
 */
#include "KvSetupSummary.h"

#include "KvInstallPaths.h"
#include "KvScriptReading.h"

#include "automation/KorvelTypeLib.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/Guid.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace setup {

namespace {

// Ids handed to the caller's text function; they must match the numbering of the setup's string
// tables.
constexpr int kInstallFolderHeading = 19;
constexpr int kProjectsHeading = 20;
constexpr int kArchivesHeading = 21;
constexpr int kLanguageHeading = 22;
constexpr int kComponentsHeading = 23;
constexpr int kPortHeading = 24;

} // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives the root folder.
    return home != nullptr && *home != '\0' ? WithoutTrailingSlash(home) : std::string("/");
}

std::vector<std::string> SummaryLines(const SummaryInput& input, const KvComponentTree& tree,
                                      const SetupTextFunction& text) {
    std::vector<std::string> lines{text(kInstallFolderHeading), "  " + input.InstallFolder, "",
                                   text(kProjectsHeading),      "  " + input.ProjectsFolder,
                                   text(kArchivesHeading),      "  " + input.ArchivesFolder, "",
                                   text(kLanguageHeading) + " " + input.LanguageName, "",
                                   text(kComponentsHeading)};
    const InstallSelection selection = tree.GetSelection();
    for (int n = 0; n < tree.GetNodeCount(); ++n) {
        // Each node is tested by itself, so a selected child is listed whatever the state of its
        // parent.
        if (!selection.Contains(n))
            continue;
        std::string line = (tree.IsChildNode(n) ? "     -" : " - ") + tree.GetNodeCaption(n);
        if (tree.HasChildNodes(n))
            line += ":";
        lines.push_back(line);
    }
    lines.push_back("");
    lines.push_back(text(kPortHeading) + " COM" + std::to_string(input.ComPortNumber) + ":");
    lines.push_back("");
    return lines;
}

std::string DefaultInstallFolder() {
    // The effective user id decides, so a setup started through sudo takes the folder under
    // "/opt".
    return ::geteuid() == 0 ? std::string("/opt/Vask/Korvel1") : HomeFolder() + "/.local/opt/Vask/Korvel1";
}

std::string DefaultProjectsFolder() { return HomeFolder() + "/VaskApp"; }

std::string DefaultArchivesFolder() { return HomeFolder() + "/VaskArchive"; }

std::string WithFolderName(const std::string& folder, const std::string& name) {
    // The name may stand anywhere in the path: for "VaskApp", "/data/VaskApp/old" stays as it is,
    // while "/data/" becomes "/data/VaskApp".
    if (folder.find("/" + name) != std::string::npos)
        return folder;
    return WithoutTrailingSlash(folder) + "/" + name;
}

std::string ProductTitle(const std::string& scriptFile) {
    SectionFileTokenizer script(scriptFile);
    // Has to run first, as it fills the version numbers read below.
    script.CheckHeader(kScriptHeader);
    return "Korvel " + std::to_string(script.HeaderMajor) + "." + std::to_string(script.HeaderMinor) + "." +
           std::to_string(script.HeaderBuild);
}

bool IsEnvironmentInstalled() {
    platform::Registry registry(HKEY_CLASSES_ROOT, KEY_READ);
    if (!registry.OpenKeyReadOnly("\\CLSID\\" + platform::GuidToString(CLSID_KorvelApp) + "\\LocalServer32"))
        return false;
    std::string server;
    try {
        server = registry.ReadString("");
    } catch (const platform::ERegistryException&) {
        return false;
    }
    // The registered value is a command line, so only its first word is the program to look for. A
    // registration whose program has been deleted counts as not installed.
    const std::vector<std::string> words = platform::SplitCommandLine(server);
    struct stat st;
    return !words.empty() && ::stat(words.front().c_str(), &st) == 0;
}

} // namespace setup
