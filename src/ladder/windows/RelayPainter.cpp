/*
 * Draws relay diagram cells on a canvas and supplies the letters and line pieces that the IEC
 * ladder painter uses too. Begin measures the canvas font once and keeps the cell width, stroke
 * width, font key and pixel ratio that the drawing methods rely on. DrawLine then walks the buffer
 * and sends each cell to DrawLetter, to DrawPiece or to a plain fill. On a screen, letters come
 * from a pixmap cache shared by all painters; on a printer or picture they are drawn directly.
 */
#include "RelayPainter.h"

#include "kvutils/KvCellCodePage.h"
#include "ladder/relay/KvDrawBuffer.h"
#include "platform/vcl/QtColors.h"

#include <QFontMetrics>
#include <QHash>
#include <QPaintDevice>
#include <QPixmap>
#include <QPainter>
#include <QPalette>

#include <algorithm>

// Foreground comes first and background second in each pair, the order DrawLine reads them in.
RelayColours MakeRelayColours(const KvRelayPalette& palette, const QPalette& system) {
    RelayColours colours;
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {platform::ToQColor(static_cast<TColor>(palette[i].Foreground), system),
                      platform::ToQColor(static_cast<TColor>(palette[i].Background), system)};
    return colours;
}

// The painter's pen is left black afterwards, and a DrawLine without a palette would take it up.
void DrawPrintHeader(QPainter& painter, const QRect& row, const std::string& file, const std::string& page) {
    painter.fillRect(row, Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString("File: " + file));
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(page));
}

// The canvas pointer is kept, not owned, so the canvas must outlive the drawing calls. Set the
// font before this call: a later change would store letters of the new face under the old font key
// and keep the old widths.
void RelayPainter::Begin(QPainter& canvas, int cellWidth) {
    m_Canvas = &canvas;
    const QFontMetrics metrics(canvas.font());
    // At least 1, because the painting loops advance by this width and would never end at 0.
    m_CharWidth = std::max(1, cellWidth > 0 ? cellWidth : metrics.horizontalAdvance(QLatin1Char('M')));
    m_Half = (m_CharWidth + 1) / 2;
    // Thin wires for small fonts, heavier ones as the cells grow.
    m_PenWidth = std::max(1, metrics.height() / 16);
    // Taken once here, since building the key text for each letter would be wasted work.
    m_FontKey = canvas.font().key();
    // A canvas without a device counts as a printer, so its letters are drawn directly.
    const int type = canvas.device() ? canvas.device()->devType() : QInternal::Printer;
    m_DrawsLetters = type == QInternal::Printer || type == QInternal::Picture;
    m_Ratio = canvas.device() ? canvas.device()->devicePixelRatioF() : 1;
}

// Strokes run to the cell's outer edges, so equal pieces in neighbouring cells touch. At x 0 with
// a cell 8 wide, a row 16 high from 0 and a stroke of 1, the vertical stands at 4 and the
// horizontal at 8. An unknown code draws nothing.
void RelayPainter::DrawPiece(int code, int x, const QRect& rect, const QColor& pen) {
    QPainter& c = *m_Canvas;
    const int top = rect.top(), bottom = rect.top() + rect.height();
    const int w = m_PenWidth;
    const int cx = x + m_Half - w / 2;          // left edge of a vertical through the centre
    const int my = top + rect.height() / 2 - w / 2; // top edge of a horizontal through the middle
    const int right = x + m_CharWidth;
    // Strokes as rectangles: a horizontal from x0 to x1 at y, a vertical from y0 to y1 at x.
    auto h = [&](int x0, int x1, int y) {
        if (x1 > x0)
            c.fillRect(x0, y, x1 - x0, w, pen);
    };
    auto v = [&](int xv, int y0, int y1) {
        if (y1 > y0)
            c.fillRect(xv, y0, w, y1 - y0, pen);
    };
    switch (code) {
    case RLP_H: h(x, right, my); break;
    // The double wire lies one stroke above and one below the middle, leaving a gap one stroke
    // high.
    case RLP_HH:
        h(x, right, my - w);
        h(x, right, my + w);
        break;
    case RLP_UP_T:
        h(x, right, my);
        // Ends at my + w, not my, so that the vertical covers the full thickness of the horizontal
        // it meets.
        v(cx, top, my + w);
        break;
    case RLP_DOWN_T:
        h(x, right, my);
        v(cx, my, bottom);
        break;
    case RLP_V: v(cx, top, bottom); break;
    case RLP_LEFT_T:
        v(cx, top, bottom);
        h(x, cx + w, my);
        break;
    // One vertical runs through on the far side; the near one is broken between my and my + w, so
    // the double wire's gap opens into the space between the verticals.
    case RLP_LEFT_T2:
        v(cx + w, top, bottom);
        h(x, cx, my - w);
        v(cx - w, top, my);
        h(x, cx, my + w);
        v(cx - w, my + w, bottom);
        break;
    case RLP_RIGHT_T:
        v(cx, top, bottom);
        h(cx, right, my);
        break;
    case RLP_RIGHT_T2:
        v(cx - w, top, bottom);
        h(cx + w, right, my - w);
        v(cx + w, top, my);
        h(cx + w, right, my + w);
        v(cx + w, my + w, bottom);
        break;
    case RLP_CROSS:
        v(cx, top, bottom);
        h(x, right, my);
        break;
    case RLP_TOP_LEFT:
        h(cx, right, my);
        v(cx, my, bottom);
        break;
    case RLP_TOP_RIGHT:
        h(x, cx + w, my);
        v(cx, my, bottom);
        break;
    case RLP_BOT_LEFT:
        v(cx, top, my + w);
        h(cx, right, my);
        break;
    case RLP_BOT_RIGHT:
        h(x, cx + w, my);
        v(cx, top, my + w);
        break;
    default: break;
    }
}

namespace {

// Letters drawn once per face, cell size and colours: a pass repaints the same few dozen of them.
struct GlyphKey {
    // Everything that shapes the finished pixmap belongs in this key, or a letter would be reused
    // where it does not fit. The comparison covers new fields by itself; qHash lists them by hand.
    QString font;
    int code, width, height;
    QRgb pen, brush;
    qreal ratio;
    bool operator==(const GlyphKey&) const = default;
};
size_t qHash(const GlyphKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.font, k.code, k.width, k.height, k.pen, k.brush, k.ratio);
}
QHash<GlyphKey, QPixmap>& GlyphCache() {
    static QHash<GlyphKey, QPixmap> cache;
    return cache;
}
// When this many letters are held, the whole cache is emptied rather than single entries, and it
// refills as cells are painted.
constexpr qsizetype kGlyphCacheLimit = 4096;

} // namespace

void RelayPainter::DrawLetter(int code, int x, const QRect& rect, const QColor& pen, const QColor& brush) {
    QPainter& c = *m_Canvas;
    // Only the low byte of the code selects the character.
    const char32_t ch = PanelCharToUnicode(static_cast<std::uint8_t>(code));
    const QRect cell(x, rect.top(), m_CharWidth, rect.height());
    // A printer gets its letters drawn: its resolution is its own.
    if (m_DrawsLetters) {
        c.setPen(pen);
        c.drawText(cell, Qt::AlignCenter, QString::fromUcs4(&ch, 1));
        return;
    }
    const qreal ratio = m_Ratio;
    const GlyphKey key{m_FontKey, code, m_CharWidth, rect.height(), pen.rgba(), brush.rgba(), ratio};
    QHash<GlyphKey, QPixmap>& cache = GlyphCache();
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        if (cache.size() >= kGlyphCacheLimit)
            cache.clear();
        // The pixmap is sized in device pixels: a cell of 8 by 16 at ratio 1.5 becomes 12 by 24.
        // Setting the ratio before the painter opens lets the letter be laid out in logical units.
        QPixmap glyph(QSize(m_CharWidth, rect.height()) * ratio);
        glyph.setDevicePixelRatio(ratio);
        glyph.fill(brush);
        QPainter g(&glyph);
        g.setFont(c.font());
        g.setPen(pen);
        g.drawText(QRect(0, 0, m_CharWidth, rect.height()), Qt::AlignCenter, QString::fromUcs4(&ch, 1));
        g.end();
        // The insert returns a fresh iterator, which matters because clearing the cache makes
        // older ones invalid.
        found = cache.insert(key, glyph);
    }
    c.drawPixmap(cell.topLeft(), *found);
}

void RelayPainter::DrawLine(const QRect& rect, const KvDrawBuffer* buffer, const RelayColours* palette,
                            int firstColumn) {
    if (!m_Canvas)
        return;
    QPainter& c = *m_Canvas;
    const QColor savedPen = c.pen().color();
    // A canvas without a brush falls back to its background colour, so there is a colour to fill
    // with.
    const QColor savedBrush = c.brush().style() == Qt::NoBrush ? c.background().color() : c.brush().color();
    const int end = rect.left() + rect.width();
    int x = rect.left();
    if (buffer)
        for (int column = std::max(firstColumn, 0); x + m_CharWidth <= end && column < buffer->GetCount(); ++column) {
            const WORD cell = buffer->GetCell(column);
            const int code = RelayCellCode(cell);
            if (code == 0)
                break;
            const int entry = RelayCellColour(cell);
            QColor pen = savedPen, brush = savedBrush;
            // An entry outside the palette keeps the canvas's own colours.
            if (palette && entry >= 0 && entry < static_cast<int>(palette->size())) {
                pen = (*palette)[static_cast<std::size_t>(entry)].first;
                brush = (*palette)[static_cast<std::size_t>(entry)].second;
            }
            // Codes 1 to 32 have nothing to draw and get only the fill below; from RLP_H on they
            // are line pieces.
            if (code > 32 && code < RLP_H) {
                DrawLetter(code, x, rect, pen, brush);
            } else {
                c.fillRect(x, rect.top(), m_CharWidth, rect.height(), brush);
                if (code >= RLP_H)
                    DrawPiece(code, x, rect, pen);
            }
            x += m_CharWidth;
        }
    if (x < end)
        c.fillRect(x, rect.top(), end - x, rect.height(), savedBrush);
    // DrawLetter changes the canvas pen when it draws directly, and the next line would take that
    // colour as its own.
    c.setPen(savedPen);
}
