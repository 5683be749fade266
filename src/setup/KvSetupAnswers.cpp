/*
 * Turns the text of an answers file into the fields of KvSetupAnswers. Read loads the whole file
 * and hands it to Parse, which takes it line by line and checks each value by its key. The first
 * bad line ends the parsing, but fields set up to then stay set, so after a false result the
 * object is only partly filled.
 */
#include "KvSetupAnswers.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// The whole text must be a number: "0x0409" is read in base 16 from its third character and gives
// 1033, while "8x", "" and a lone "0x" fail. A minus sign is accepted, so the callers check the
// range.
bool Number(const std::string& text, long& value) {
    int base = 10;
    std::size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data() + start, end, value, base);
    return ec == std::errc() && at == end && start < text.size();
}

bool Flag(const std::string& text, bool& value) {
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

} // namespace

bool KvSetupAnswers::Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline removes only the LF; with the CR left in, "Port=1" of a CR LF file would fail as
        // a number.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first "=" splits, so a folder name may hold more of them.
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        bool ok = eq != std::string::npos;
        long n = 0;
        bool flag = false;
        if (!ok) {
        } else if (key == "Language") {
            ok = Number(value, n) && n > 0 && n <= 0xFFFF;
            Language = static_cast<unsigned>(n);
        } else if (key == "Type") {
            const char* types[] = {"Typical", "Minimal", "Full", "Custom"};
            ok = false;
            for (int t = 0; t < 4; ++t)
                if (value == types[t]) {
                    InstallType = t;
                    ok = true;
                }
        } else if (key == "Toggle") {
            std::istringstream nodes(value);
            std::string node;
            // Nodes are appended, so a second Toggle line adds to the first. An empty list passes,
            // but "3,,5" fails on its empty middle part.
            while (ok && std::getline(nodes, node, ','))
                if ((ok = Number(node, n) && n > 0 && n <= 1024))
                    Toggle.push_back(static_cast<int>(n));
        } else if (key == "InstallFolder") {
            InstallFolder = value;
        } else if (key == "ProjectsFolder") {
            ProjectsFolder = value;
        } else if (key == "ArchivesFolder") {
            ArchivesFolder = value;
        } else if (key == "Port") {
            ok = Number(value, n) && n >= 1 && n <= 8;
            Port = static_cast<int>(n);
        } else if (key == "DesktopIcon") {
            ok = Flag(value, flag);
            DesktopIcon = flag;
        } else if (key == "Readme") {
            ok = Flag(value, flag);
            Readme = flag;
        } else {
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    return true;
}

bool KvSetupAnswers::Read(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    return Parse(s.str(), error);
}
