/*
 * Cuts a text into lines at CR LF, LF or CR, joins lines with CR LF and loads a file whole.
 */
#include "KvTextLines.h"

#include "platform/win/Files.h"

#include <fstream>
#include <iterator>

std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one line end: "a\r\nb" gives "a" and "b", with no empty line between
            // them.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A line end that closes the text adds no empty line: "a\n" and "a" both give one line.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in;
    if (path.empty() || !platform::OpenInput(in, path))
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
