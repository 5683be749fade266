// Paints one relay diagram line cell by cell onto a canvas (the graphic pane or a printer page):
// characters through the cell code page, line pieces as filled strokes so that wires meet without
// gaps whatever the font.
#pragma once

#include "ladder/relay/KvRelayViewerOptions.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <array>
#include <string>
#include <utility>

class KvDrawBuffer;
class QPainter;
class QPalette;

// The palette as colours: foreground and background of each entry.
using RelayColours = std::array<std::pair<QColor, QColor>, KvRelayViewerOptions::kPaletteSize>;
// System colours (the window's and its text's) taken from the widget palette.
RelayColours MakeRelayColours(const KvRelayPalette& palette, const QPalette& system);

// A printed page's header row: "File: " and the name on the left, the page text on the right.
void DrawPrintHeader(QPainter& painter, const QRect& row, const std::string& file, const std::string& page);

class RelayPainter {
public:
    // The canvas with its font set; the cell width is that of "M" in it unless given (a pane's own).
    void Begin(QPainter& canvas, int cellWidth = 0);
    // Paints the buffer's cells from firstColumn on while a whole cell fits in the rectangle, code 0
    // ending the line; the rest is filled with the canvas's brush colour. No buffer: all of it.
    // No palette: the canvas's own pen and brush colours.
    void DrawLine(const QRect& rect, const KvDrawBuffer* buffer, const RelayColours* palette, int firstColumn);

    int CharWidth() const { return m_CharWidth; }
    int PenWidth() const { return m_PenWidth; }
    QPainter* Canvas() const { return m_Canvas; }

    // One line piece (RLP_*) as pen strokes over the cell at x, the row's height; pieces of
    // neighbouring cells meet without a gap.
    void DrawPiece(int code, int x, const QRect& rect, const QColor& pen);
    // A letter (a cell code) in its cell on its background; on the screen from a cache of drawn letters.
    void DrawLetter(int code, int x, const QRect& rect, const QColor& pen, const QColor& brush);

private:

    QPainter* m_Canvas = nullptr;
    int m_CharWidth = 8;
    int m_Half = 4;
    int m_PenWidth = 1;
    QString m_FontKey; // the face's key, taken once per painting for the letters' cache
    qreal m_Ratio = 1;
    bool m_DrawsLetters = false; // a printer or picture: letters drawn at its own resolution
};
