/*
 * Converts between byte and display columns by walking the line from its start. Both directions
 * step with the same two helpers, so they agree on the width of tabs and multi-byte characters.
 */
#include "SynEditTypes.h"

namespace platform {

namespace {

// Length of the UTF-8 sequence starting at i, or 1 when it is not a valid one.
int SequenceLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
    // A sequence cut off by the end of the line counts as single bytes, so the callers' index
    // never passes the end.
    if (b >= 0xF5 || n == 1 || i + n > s.size())
        return 1;
    for (int k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

int NextCell(std::string_view line, std::size_t i, int cell, int tabWidth) {
    // With tabWidth 8, a tab at cell 3 leads to cell 9, and one at cell 9 to 17. A width of zero
    // or less makes a tab one cell and avoids dividing by zero.
    if (line[i] == '\t' && tabWidth > 0)
        return (cell - 1) / tabWidth * tabWidth + tabWidth + 1;
    return cell + 1;
}

} // namespace

int DisplayColumnOf(std::string_view line, int byteColumn, int tabWidth) {
    int cell = 1;
    std::size_t i = 0;
    const std::size_t target = byteColumn > 1 ? static_cast<std::size_t>(byteColumn - 1) : 0;
    while (i < target && i < line.size()) {
        const int n = SequenceLength(line, i);
        cell = NextCell(line, i, cell, tabWidth);
        i += n;
    }
    return cell + static_cast<int>(target > i ? target - i : 0);
}

int ByteColumnOf(std::string_view line, int displayColumn, int tabWidth) {
    int cell = 1;
    std::size_t i = 0;
    while (i < line.size()) {
        const int next = NextCell(line, i, cell, tabWidth);
        if (displayColumn < next)
            return static_cast<int>(i) + 1;
        cell = next;
        i += SequenceLength(line, i);
    }
    // Past the end, for a tab and "x" at width 8, cell is 10 and i is 2, so display column 12
    // gives byte column 5.
    return static_cast<int>(i) + 1 + (displayColumn > cell ? displayColumn - cell : 0);
}

} // namespace platform
