// What the setup's wizard decides without windows: the summary page's lines, the folders' defaults and
// the browsed folders' names, the product's name from the script header, and whether the environment
// is installed already.
#pragma once

#include "KvComponentTree.h"

#include <functional>
#include <string>
#include <vector>

namespace setup {

struct SummaryInput {
    std::string InstallFolder;
    std::string ProjectsFolder;
    std::string ArchivesFolder;
    std::string LanguageName;
    int ComPortNumber = 1;
};

using SetupTextFunction = std::function<std::string(int id)>;

// The summary text, line by line (setup texts 19 to 24 as headings; every selected node with " - ",
// a child with "     -", a node with children followed by ":").
std::vector<std::string> SummaryLines(const SummaryInput& input, const KvComponentTree& tree,
                                      const SetupTextFunction& text);

// $HOME without a trailing "/".
std::string HomeFolder();
// The default install folder: "/opt/Vask/Korvel1" for root, else "<home>/.local/opt/Vask/Korvel1".
std::string DefaultInstallFolder();
// "<home>/VaskApp" and "<home>/VaskArchive".
std::string DefaultProjectsFolder();
std::string DefaultArchivesFolder();
// A browsed folder as the projects or archives folder: unchanged when it holds "/<name>" (letter case
// as written), else with "/<name>" appended.
std::string WithFolderName(const std::string& folder, const std::string& name);

// "Korvel " and the header's version numbers joined by "." ("Korvel 0.0.0" without a header).
std::string ProductTitle(const std::string& scriptFile);

// The environment is registered ("LocalServer32" of its application class in the machine hive) with a
// server program that exists.
bool IsEnvironmentInstalled();

} // namespace setup
