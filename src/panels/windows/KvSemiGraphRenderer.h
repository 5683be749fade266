// Draws rows of panel cells on a QPainter: the line-drawing codes as strokes and blocks that reach the
// cell edges, so neighbouring cells join whatever the font; every other code as the font's glyph.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

class KvTarnPanelColorLine;
class QColor;
class QFont;
class QPainter;
class QPixmap;
class QRect;

class KvSemiGraphRenderer {
public:
    KvSemiGraphRenderer() = default;
    // Measures the cells from the painter's font and pen.
    void Attach(QPainter* canvas);
    QPainter* Canvas() const { return m_Canvas; }

    // One row from the cell of text index first to last (inclusive): each cell in its colours from the
    // colour line (the painter's brush and pen colours beyond it or without one), with the overlay's
    // characters at the indexes overlayFirst..overlayLast. A zero character ends the row; the rest of
    // the rectangle takes the starting brush colour.
    void DrawCells(const QRect& rect, std::string_view text, int first, int last, const KvTarnPanelColorLine* colors,
                   std::string_view overlay = {}, int overlayFirst = 0, int overlayLast = -1);

    // One cell at x, top, of row height h, in the current pen colour (the background drawn already).
    void DrawCode(std::uint8_t code, int x, int top, int h);

    // The strokes, at the cell of x.
    void VertLine(int x, int top, int h);
    void VertDoubleLine(int x, int top, int h);
    void VertUpperHalf(int x, int top, int h);
    void VertLowerHalf(int x, int top, int h);
    void HorzLine(int x, int top, int h);
    void HorzLeftHalf(int x, int top, int h);
    void HorzRightHalf(int x, int top, int h);

    int CellWidth = 8;
    int CellHeight = 16;
    int HalfWidth = 4;
    int HalfHeight = 8;
    int PenWidth = 1;

private:
    // Distance of each line of a double stroke from the centre.
    int DoubleOffset() const { return PenWidth < 2 ? 2 : PenWidth; }
    void Fill(int x, int y, int w, int h);
    void DrawSingle(std::uint8_t arms, int x, int top, int h);
    void DrawDouble(std::uint8_t arms, int x, int top, int h);
    // The picture of a character in a colour, a cell wide, on a transparent ground.
    const QPixmap& Glyph(const QFont& font, const QString& fontKey, std::uint8_t code, const QColor& color);

    QPainter* m_Canvas = nullptr;
    QString m_FontKey;
};
