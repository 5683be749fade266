// The answers of a setup run without a user (the tests' setup): one "Key=value" a line, "#" lines and
// blank lines skipped. Keys: Language (a language id, "0x0409" or "1033"), Type ("Typical", "Minimal",
// "Full", "Custom"), Toggle (Custom: node numbers to click, separated by ","), InstallFolder,
// ProjectsFolder, ArchivesFolder, Port (1 to 8), DesktopIcon and Readme ("0" or "1"). A key left out
// keeps what the page shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct KvSetupAnswers {
    std::optional<unsigned> Language;
    int InstallType = 0;
    std::vector<int> Toggle;
    std::optional<std::string> InstallFolder;
    std::optional<std::string> ProjectsFolder;
    std::optional<std::string> ArchivesFolder;
    std::optional<int> Port;
    std::optional<bool> DesktopIcon;
    bool Readme = false;

    // False with the line's fault in error.
    bool Parse(const std::string& text, std::string& error);
    bool Read(const std::string& path, std::string& error);
};
