/*
 * Cuts a diagram into pages by lines and repeats each page in depth for columns beyond its width.
 */
#include "KvRelayPrintPlan.h"

#include <algorithm>

// 80 cells give 72 columns; 8 cells give 9.
int RelayPrintColumns(int cellsAcross) { return std::max(cellsAcross / 9 * 9, 9); }

std::vector<KvRelayPrintPage> RelayPrintPages(const std::vector<int>& lengths, int columns, int linesPerPage) {
    columns = std::max(columns, 1);
    linesPerPage = std::max(linesPerPage, 1);
    const int count = static_cast<int>(lengths.size());
    std::vector<KvRelayPrintPage> pages;
    int number = 1;
    for (int first = 0; first < count || (first == 0 && pages.empty()); first += linesPerPage, ++number) {
        const int end = std::min(first + linesPerPage, count);
        // With 72 columns, a longest line of 150 cells needs depths 0, 1 and 2; one of exactly 144
        // stops at depth 1.
        int longest = 0;
        for (int line = first; line < end; ++line)
            longest = std::max(longest, lengths[static_cast<std::size_t>(line)]);
        // Depth d shows the columns from d widths on: needed while a line reaches past them.
        for (int depth = 0; depth == 0 || longest > depth * columns; ++depth)
            pages.push_back({number, depth, first, end});
        if (count == 0)
            break;
    }
    return pages;
}
