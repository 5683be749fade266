/*
 * Turns a line buffer into comparable text, building characters and colour digits side by side in
 * one pass.
 */
#include "RelayDump.h"

#include "kvutils/KvCellCodePage.h"

namespace {

// Indexed by code minus 256, so the order must follow codes 256 to 269.
const char* const kPieces[] = {"─", "═", "┴", "┬", "│", "┤", "╣", "├", "╠", "┼", "┌", "┐", "└", "┘"};

} // namespace

std::string DumpRelayLine(const KvDrawBuffer& buffer) {
    int end = buffer.GetCount();
    while (end > 0 && buffer.GetCode(end - 1) == ' ' && buffer.GetColour(end - 1) == 1)
        --end;
    std::string text;
    std::string colours;
    for (int i = 0; i < end; ++i) {
        const WORD code = buffer.GetCode(i);
        if (code == 0)
            break;
        if (code >= 256 && code <= 269)
            text += kPieces[code - 256];
        else
            text += CellTextToUtf8(std::string(1, static_cast<char>(code)));
        const int colour = buffer.GetColour(i);
        // Colours from 10 on become letters, so each cell keeps one digit: 12 gives 'c'.
        colours.push_back(static_cast<char>(colour < 10 ? '0' + colour : 'a' + colour - 10));
    }
    return text + " | " + colours;
}
