/*
 * Turns one row of the IEC cell grid into fills, strokes and letters. PaintRow splits each cell
 * into a colour entry and a shape, fills the background, then hands the shape on: line shapes go
 * through PieceOf to the relay painter's pieces, symbols to DrawSymbol, the rest to its letters.
 * Canvas, cell width and stroke width all live in the inner RelayPainter, so Begin has to run
 * before a row can be painted.
 */
#include "KvLadderCellPainter.h"

#include "ladder/iec/KvIECDrawLines.h"
#include "ladder/relay/KvDrawBuffer.h"

#include <QPainter>
#include <QPalette>

// Each pair is background first, foreground second, the reverse of RelayColours; PaintRow unpacks
// it in that order. The position in the list is the colour entry number.
LadderColours MakeLadderColours(const QPalette& system) {
    const QColor window = system.color(QPalette::Base), text = system.color(QPalette::Text);
    return {{{window, text},
             {QColor(0xF0, 0xF0, 0xF0), QColor(0x00, 0x80, 0x00)},
             {window, QColor(0x80, 0x00, 0x80)},
             {window, QColor(0x00, 0x80, 0x00)},
             {system.color(QPalette::Highlight), system.color(QPalette::HighlightedText)},
             {system.color(QPalette::Button), QColor(0, 0, 0)},
             {window, QColor(0, 0, 0)},
             {window, QColor(0xFF, 0x00, 0x00)},
             {window, QColor(0x00, 0x80, 0x80)}}};
}

namespace {

// The grid's line shapes as the relay painter's pieces: the same strokes, the same joins.
int PieceOf(std::uint16_t cell) {
    // Corners are named here by the directions their arms take, there by their place in a box:
    // arms to the right and down make the top left corner. 0 means the shape is no line piece.
    switch (cell) {
    case kCellHorizontal: return RLP_H;
    case kCellVertical: return RLP_V;
    case kCellBranchLeft: return RLP_LEFT_T;
    case kCellBranchRight: return RLP_RIGHT_T;
    case kCellBranchUp: return RLP_UP_T;
    case kCellBranchDown: return RLP_DOWN_T;
    case kCellCross: return RLP_CROSS;
    case kCellCornerRightDown: return RLP_TOP_LEFT;
    case kCellCornerUpRight: return RLP_BOT_LEFT;
    case kCellCornerLeftDown: return RLP_TOP_RIGHT;
    case kCellCornerUpLeft: return RLP_BOT_RIGHT;
    default: return 0;
    }
}

} // namespace

void KvLadderCellPainter::Begin(QPainter& canvas, int cellWidth) { m_Cells.Begin(canvas, cellWidth); }

// Draws over a background PaintRow has already filled. A symbol not listed here leaves the cell
// blank.
void KvLadderCellPainter::DrawSymbol(std::uint16_t cell, int x, const QRect& rect, const QColor& pen,
                                     const QColor& brush) {
    QPainter& c = *m_Cells.Canvas();
    const int w = m_Cells.CharWidth(), stroke = m_Cells.PenWidth();
    const int top = rect.top(), bottom = rect.top() + rect.height();
    const int my = top + rect.height() / 2 - stroke / 2;
    // Rounded up, so the two coil halves split an odd width without a gap: at 9 pixels the opening
    // one strokes 5 and the closing one the last 4.
    const int half = (w + 1) / 2;
    switch (cell) {
    case kCellCoilOpen:
        m_Cells.DrawLetter('(', x, rect, pen, brush);
        // The wire comes after the letter, because a cached letter is an opaque pixmap that would
        // cover it.
        c.fillRect(x, my, half, stroke, pen);
        break;
    case kCellCoilClose:
        m_Cells.DrawLetter(')', x, rect, pen, brush);
        c.fillRect(x + half, my, w - half, stroke, pen);
        break;
    case kCellContactOpen:
        c.fillRect(x, top, 2 * stroke, bottom - top, pen);
        c.fillRect(x, my, w, stroke, pen);
        break;
    case kCellContactClose:
        c.fillRect(x + w - 2 * stroke, top, 2 * stroke, bottom - top, pen);
        c.fillRect(x, my, w, stroke, pen);
        break;
    case kCellNegation: {
        // The slanted stroke needs a real pen, so the canvas state is saved and put back around
        // it.
        c.save();
        c.setPen(QPen(pen, stroke));
        c.drawLine(x + w - 2, top + 3, w <= 3 ? x : x + 1, bottom - 2);
        c.restore();
        break;
    }
    default: break;
    }
}

void KvLadderCellPainter::PaintRow(const QRect& rect, const KvIECDrawLines& grid, int row, int firstColumn,
                                   int lastColumn, const LadderColours& colours, const QColor& background) {
    QPainter* canvas = m_Cells.Canvas();
    if (!canvas)
        return;
    const int w = m_Cells.CharWidth();
    const int end = rect.left() + rect.width();
    // Both ends are clamped to the grid. A negative first column starts at column 0, still at the
    // rectangle's left edge.
    const int last = std::min(lastColumn, grid.Cols - 1);
    int x = rect.left();
    if (row >= 0 && row < grid.Rows)
        for (int column = std::max(firstColumn, 0); column <= last && x + w <= end;) {
            const std::uint16_t cell = grid.Cell(column, row);
            if (cell == 0)
                break;
            // Colour numbers above 8 share the last entry.
            const auto& [brush, pen] = colours[static_cast<std::size_t>(std::min(CellColour(cell), 8))];
            const std::uint16_t shape = CellWithoutColour(cell);
            // A run of equal blanks or plain lines costs one fill and one stroke.
            int run = 1;
            // The whole cell is compared, colour included, so one brush and one pen serve the run;
            // the run also stops where the next cell would no longer fit.
            if (shape == kCellBlank || shape == kCellHorizontal)
                while (column + run <= last && x + (run + 1) * w <= end && grid.Cell(column + run, row) == cell)
                    ++run;
            canvas->fillRect(x, rect.top(), run * w, rect.height(), brush);
            if (shape == kCellHorizontal) {
                const int stroke = m_Cells.PenWidth();
                // Same height formula as in DrawPiece, so the run joins the pieces beside it.
                canvas->fillRect(x, rect.top() + rect.height() / 2 - stroke / 2, run * w, stroke, pen);
            } else if (const int piece = PieceOf(shape)) {
                m_Cells.DrawPiece(piece, x, rect, pen);
            } else if (shape >> 12) {
                DrawSymbol(shape, x, rect, pen, brush);
            } else if (shape != kCellBlank) {
                m_Cells.DrawLetter(shape & 0xFF, x, rect, pen, brush);
            }
            x += run * w;
            column += run;
        }
    // Covers what no cell reached: 50 pixels at 8 a cell leave 2, and a row outside the grid
    // leaves all of it.
    if (x < end)
        canvas->fillRect(x, rect.top(), end - x, rect.height(), background);
}
