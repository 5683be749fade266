/*
 * Finds where an instance name stands in a source line and how far a caret column lies from it.
 * The name cut from a tree node's text can be searched for in a line, and the column found there
 * is the base for the caret offset. A column of 0 means an absent name and gives offset 0 as well.
 */
#include "KvCallColumn.h"

#include <algorithm>

namespace {
constexpr std::size_t kLineMax = 511;
}

std::string CallNameOfNodeText(const std::string& nodeText) {
    std::string name = nodeText.substr(0, nodeText.find(':'));
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    name.erase(0, first);
    name.erase(name.find_last_not_of(" \t") + 1);
    return name;
}

int FindCallNameColumn(const std::string& line, const std::string& name) {
    std::string text = line.substr(0, std::min(line.size(), kLineMax));
    if (const std::size_t close = text.find("*)"); close != std::string::npos && text.rfind("(*", close) == std::string::npos)
        std::fill(text.begin(), text.begin() + static_cast<long>(close + 2), ' ');
    // Strings and comments are overwritten with blanks, not cut out, so the rest keeps its
    // columns: in "(* M *) M" the name M is found at column 9.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
            std::fill(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), ' ');
            i = stop - 1;
        } else if (text.compare(i, 2, "(*") == 0) {
            const std::size_t end = text.find("*)", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            std::fill(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), ' ');
            i = stop - 1;
        } else if (text.compare(i, 2, "//") == 0) {
            text.resize(i);
            break;
        }
    }
    if (name.empty())
        return 0;
    const std::size_t at = text.find(name);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int CallColumnOffset(int nameColumn, int nameLength, int column) {
    // With the name at column 5 and length 3, columns 5 to 7 give 0, column 3 gives -2 and column
    // 8 gives 1.
    if (column <= 0 || nameColumn <= 0)
        return 0;
    if (column < nameColumn)
        return column - nameColumn;
    if (column >= nameColumn + nameLength)
        return std::max(column - nameColumn - nameLength + 1, 1);
    return 0;
}
