/*
 * Draws a frame, and on request a filling, into a rectangular block of a panel. ApplyBlockFrame
 * clips the block, then goes line by line, changing characters and colours together; EdgeCell
 * picks each line-drawing character of the top and bottom edges.
 */
#include "KvPanelFrame.h"

#include "KvPanelData.h"
#include "KvSemiGraphChars.h"

#include <algorithm>

// There must be a cell inside the frame: rows 1 to 3 differ by 2 and leave row 2, while rows 1 to
// 2 leave none.
bool BlockCanBeFilled(const KvPanelBlock& block) {
    return block.Bottom - block.Top > 1 && block.Right - block.Left > 1;
}

namespace {

// The cell of a top or bottom edge drawn over what it holds now.
std::uint8_t EdgeCell(std::uint8_t now, bool isDouble, bool connect, std::int32_t width) {
    // Tested before the width, so a crossing is kept in a one-column block too. Only single-line
    // characters are recognised: SgSingleVert under a double edge becomes SgDoubleCross.
    if (connect) {
        if (now == SgSingleHorzDown)
            return isDouble ? SgDoubleHorzDown : SgSingleHorzDown;
        if (now == SgSingleHorzUp || now == SgSingleVert)
            return isDouble ? SgDoubleCross : SgSingleCross;
    }
    if (width > 1)
        return isDouble ? SgDoubleHorz : SgSingleHorz;
    return isDouble ? SgDoubleVert : SgSingleVert;
}

} // namespace

void ApplyBlockFrame(KvPanelData& panel, const KvPanelBlock& block, const KvPanelFrameSettings& s) {
    // The frame is drawn around the clipped block: columns 120 to 140 in a panel 130 wide get
    // their right edge at column 130. A block wholly outside changes nothing, not even Modified.
    KvPanelBlock b = block;
    b.Left = std::max(b.Left, 1);
    b.Top = std::max(b.Top, 1);
    b.Right = std::min(b.Right, panel.LineWidth);
    b.Bottom = std::min(b.Bottom, static_cast<std::int32_t>(panel.Lines.size()));
    if (b.Left > b.Right || b.Top > b.Bottom)
        return;
    const std::int32_t w = b.Width();
    const bool lines = s.Kind == FrameSingle || s.Kind == FrameDouble;
    const bool isDouble = s.Kind == FrameDouble;
    const bool fill = s.Fill && BlockCanBeFilled(b);
    const std::uint8_t side = s.Kind == FrameSingle   ? std::uint8_t{SgSingleVert}
                              : s.Kind == FrameDouble ? std::uint8_t{SgDoubleVert}
                                                      : s.FrameChar;
    for (std::int32_t line = b.Top; line <= b.Bottom; ++line) {
        std::string& text = panel.Lines[static_cast<std::size_t>(line - 1)];
        KvTarnPanelColorLine& colors = *panel.ColorLines[line - 1];
        auto cell = [&](std::int32_t column) -> char& { return text[static_cast<std::size_t>(column - 1)]; };
        if (line == b.Top || line == b.Bottom) {
            for (std::int32_t column = b.Left; column <= b.Right; ++column) {
                if (lines)
                    cell(column) = static_cast<char>(
                        EdgeCell(static_cast<std::uint8_t>(cell(column)), isDouble, s.ConnectLines, w));
                else if (s.Kind == FrameCharacter)
                    cell(column) = static_cast<char>(s.FrameChar);
            }
            // Corners go over what EdgeCell chose; a single row or column stays a straight line.
            if (lines && b.Height() >= 2 && w >= 2) {
                const bool top = line == b.Top;
                cell(b.Left) = static_cast<char>(top ? (isDouble ? SgDoubleDownRight : SgSingleDownRight)
                                                     : (isDouble ? SgDoubleUpRight : SgSingleUpRight));
                cell(b.Right) = static_cast<char>(top ? (isDouble ? SgDoubleDownLeft : SgSingleDownLeft)
                                                      : (isDouble ? SgDoubleUpLeft : SgSingleUpLeft));
            }
            colors.SetColors(b.Left - 1, s.FramePen, w, s.FrameBrush);
            continue;
        }
        if (s.Kind != FrameRecolour)
            cell(b.Left) = cell(b.Right) = static_cast<char>(side);
        colors.SetColors(b.Left - 1, s.FramePen, 1, s.FrameBrush);
        colors.SetColors(b.Right - 1, s.FramePen, 1, s.FrameBrush);
        // Columns count from 1 and indexes from 0: with Left 2 and Right 6 the filling covers
        // indexes 2 to 4, which are columns 3 to 5.
        if (fill) {
            if (s.Kind != FrameRecolour)
                std::fill(text.begin() + b.Left, text.begin() + (b.Right - 1), static_cast<char>(s.FillChar));
            colors.SetColors(b.Left, s.FillPen, w - 2, s.FillBrush);
        }
    }
    panel.Modified = true;
}
