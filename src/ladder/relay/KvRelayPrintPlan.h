// The pages a relay diagram prints on: the lines go down the pages as they fit, each page as wide as
// its columns; a page with longer lines is followed by its continuation pages, the first with the
// columns after the page's width, the next with those after twice the width, and so on, as deep as
// the longest line of the page needs.
#pragma once

#include <vector>

struct KvRelayPrintPage {
    int Number = 1;    // the page number, shared by a page and its continuations
    int Depth = 0;     // 0 the main page, d its d-th continuation
    int FirstLine = 0; // diagram lines [FirstLine, EndLine)
    int EndLine = 0;
    bool operator==(const KvRelayPrintPage&) const = default;
};

// The columns a page takes: the width in cells rounded down to whole 9-column elements (at least one).
int RelayPrintColumns(int cellsAcross);
// lengths: the cells of each diagram line. An empty diagram prints one empty page.
std::vector<KvRelayPrintPage> RelayPrintPages(const std::vector<int>& lengths, int columns, int linesPerPage);
