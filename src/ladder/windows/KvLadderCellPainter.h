// Paints the rows of an IEC ladder network's cell grid: each cell on its palette entry's background,
// line shapes as pen strokes that meet their neighbours without a gap, contact and coil symbols drawn,
// other cells as letters of the cell code page.
#pragma once

#include "RelayPainter.h"

#include <QColor>

#include <array>
#include <utility>

class KvIECDrawLines;
class QPalette;

// The ladder palette: background and foreground of entries 0-8, system colours from the widget palette.
using LadderColours = std::array<std::pair<QColor, QColor>, 9>;
LadderColours MakeLadderColours(const QPalette& system);

class KvLadderCellPainter {
public:
    // The canvas with its font set; the cell width is that of "M" in it unless given.
    void Begin(QPainter& canvas, int cellWidth = 0);
    // Paints the grid's row from firstColumn to lastColumn (inclusive) while a whole cell fits, a cell 0
    // ending it; the rest of the rectangle is filled with the background given.
    void PaintRow(const QRect& rect, const KvIECDrawLines& grid, int row, int firstColumn, int lastColumn,
                  const LadderColours& colours, const QColor& background);
    int CharWidth() const { return m_Cells.CharWidth(); }

private:
    void DrawSymbol(std::uint16_t cell, int x, const QRect& rect, const QColor& pen, const QColor& brush);
    RelayPainter m_Cells;
};
