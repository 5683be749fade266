/*
 * Converts between character codes and cells of a grid filled row by row. SemiGraphCharCell
 * reverses SemiGraphCharAt except for codes 0 and 9, which read as spaces.
 */
#include "KvSemiGraphCharTable.h"

#include <cstdio>

std::vector<std::string> SemiGraphCharTableLines() {
    std::vector<std::string> lines(SemiGraphTableLines, std::string(SemiGraphTableColumns, ' '));
    // Starting at 1 leaves a space instead of a zero byte in the first cell.
    for (int code = 1; code < SemiGraphTableLines * SemiGraphTableColumns; ++code)
        lines[static_cast<std::size_t>(code / SemiGraphTableColumns)]
             [static_cast<std::size_t>(code % SemiGraphTableColumns)] = static_cast<char>(code);
    return lines;
}

std::uint8_t SemiGraphCharAt(int line, int column) {
    if (line < 1 || line > SemiGraphTableLines || column < 1 || column > SemiGraphTableColumns)
        return ' ';
    const int code = (line - 1) * SemiGraphTableColumns + (column - 1);
    return code == 0 || code == 9 ? ' ' : static_cast<std::uint8_t>(code);
}

void SemiGraphCharCell(std::uint8_t code, int& line, int& column) {
    line = code / SemiGraphTableColumns + 1;
    column = code % SemiGraphTableColumns + 1;
}

std::string SemiGraphCharStatusText(int line, int column) {
    const int code = (line * SemiGraphTableColumns + column - 33) & 0xFF;
    char text[32];
    std::snprintf(text, sizeof text, "Znak: $%02X = %d", code, code);
    return text;
}
