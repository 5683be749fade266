/*
 * Paints rows of panel cells: backgrounds, line-drawing strokes, blocks and ordinary characters.
 * Attach must come first, because it takes the painter and derives the cell size that the other
 * methods rely on. DrawCells then collects the visible cells of a row, fills their backgrounds and
 * draws each character, sending semigraphic codes to DrawCode and the others to Glyph, which keeps
 * finished pictures. The stroke helpers take their colour from the painter's pen, so the pen has
 * to be set before they are called.
 */
#include "KvSemiGraphRenderer.h"

#include "kvutils/KvCellCodePage.h"
#include "panels/KvSemiGraphChars.h"
#include "panels/KvTarnPanelColorLine.h"
#include "platform/vcl/QtColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// One bit per arm, so a set of arms fills one nibble and a shift by 4 still fits the byte: ArmDown
// | ArmRight is 0x0A single and 0xA0 double.
enum : std::uint8_t { ArmUp = 1, ArmDown = 2, ArmLeft = 4, ArmRight = 8 };

// The arms of a line-drawing code: single strokes in the low nibble, double ones in the high one.
std::uint8_t ArmsOf(std::uint8_t code) {
    switch (code) {
    case SgSingleDownRight: return ArmDown | ArmRight;
    case SgSingleDownLeft: return ArmDown | ArmLeft;
    case SgSingleUpRight: return ArmUp | ArmRight;
    case SgSingleUpLeft: return ArmUp | ArmLeft;
    case SgSingleVertRight: return ArmUp | ArmDown | ArmRight;
    case SgSingleVertLeft: return ArmUp | ArmDown | ArmLeft;
    case SgSingleHorzDown: return ArmLeft | ArmRight | ArmDown;
    case SgSingleHorzUp: return ArmLeft | ArmRight | ArmUp;
    case SgSingleHorz: return ArmLeft | ArmRight;
    case SgSingleVert: return ArmUp | ArmDown;
    case SgSingleCross: return ArmUp | ArmDown | ArmLeft | ArmRight;
    case SgDoubleDownRight: return (ArmDown | ArmRight) << 4;
    case SgDoubleDownLeft: return (ArmDown | ArmLeft) << 4;
    case SgDoubleUpRight: return (ArmUp | ArmRight) << 4;
    case SgDoubleUpLeft: return (ArmUp | ArmLeft) << 4;
    case SgDoubleVertRight: return (ArmUp | ArmDown | ArmRight) << 4;
    case SgDoubleVertLeft: return (ArmUp | ArmDown | ArmLeft) << 4;
    case SgDoubleHorzDown: return (ArmLeft | ArmRight | ArmDown) << 4;
    case SgDoubleHorzUp: return (ArmLeft | ArmRight | ArmUp) << 4;
    case SgDoubleCross: return (ArmUp | ArmDown | ArmLeft | ArmRight) << 4;
    case SgDoubleHorz: return (ArmLeft | ArmRight) << 4;
    case SgDoubleVert: return (ArmUp | ArmDown) << 4;
    // Zero tells DrawCode that the code is no line drawing and must be drawn as text.
    default: return 0;
    }
}

} // namespace

// Set the font on the painter before this call: the cell size and the glyph cache key are both
// taken from it here. A null canvas leaves the old measures, and DrawCode and DrawCells then do
// nothing.
void KvSemiGraphRenderer::Attach(QPainter* canvas) {
    m_Canvas = canvas;
    if (!canvas)
        return;
    // Measuring a font costs more than painting a few cells: the last font's measures are kept.
    struct Measures {
        QFont font;
        QString key;
        int width = 0;
        int height = 0;
    };
    // Shared by all renderers. Width 0 marks it as not yet filled, since a stored width is at
    // least 1.
    static Measures last;
    if (last.width == 0 || !(canvas->font() == last.font)) {
        const QFontMetrics metrics(canvas->font());
        last.font = canvas->font();
        last.key = last.font.key();
        last.width = std::max(1, metrics.horizontalAdvance(QLatin1Char('W')));
        last.height = std::max(1, metrics.height());
    }
    m_FontKey = last.key;
    CellWidth = last.width;
    CellHeight = last.height;
    // Rounds up: a cell 7 wide has a left half of 4 and a right half of 3.
    HalfWidth = (CellWidth + 1) / 2;
    HalfHeight = (CellHeight + 1) / 2;
    // A pen of width 0 would make every stroke empty, so it counts as 1.
    PenWidth = std::max(1, canvas->pen().width());
}

// Does not check the canvas; DrawCode does that before any stroke is drawn.
void KvSemiGraphRenderer::Fill(int x, int y, int w, int h) {
    if (w > 0 && h > 0)
        m_Canvas->fillRect(x, y, w, h, m_Canvas->pen().color());
}

// Strokes are pixel rectangles that reach the cell edges, so that joining cells meet without a gap.
void KvSemiGraphRenderer::VertLine(int x, int top, int h) { Fill(x + HalfWidth, top, PenWidth, h); }
void KvSemiGraphRenderer::VertDoubleLine(int x, int top, int h) {
    Fill(x + HalfWidth - DoubleOffset(), top, PenWidth, h);
    Fill(x + HalfWidth + DoubleOffset(), top, PenWidth, h);
}
// Runs one pen width past the middle to fill the corner where a horizontal stroke joins. With h =
// 16 and a pen of 1 it covers rows 0 to 8, and the horizontal stroke lies on row 8.
void KvSemiGraphRenderer::VertUpperHalf(int x, int top, int h) { Fill(x + HalfWidth, top, PenWidth, h / 2 + PenWidth); }
void KvSemiGraphRenderer::VertLowerHalf(int x, int top, int h) {
    // The height is h - h / 2 so that an odd cell is covered to its bottom edge: for h = 15, 8
    // rows from row 7.
    Fill(x + HalfWidth, top + h / 2, PenWidth, h - h / 2);
}
void KvSemiGraphRenderer::HorzLine(int x, int top, int h) { Fill(x, top + h / 2, CellWidth, PenWidth); }
// The extra pen width covers the vertical stroke's own column, closing corners on the left.
void KvSemiGraphRenderer::HorzLeftHalf(int x, int top, int h) { Fill(x, top + h / 2, HalfWidth + PenWidth, PenWidth); }
void KvSemiGraphRenderer::HorzRightHalf(int x, int top, int h) {
    Fill(x + HalfWidth, top + h / 2, CellWidth - HalfWidth, PenWidth);
}

void KvSemiGraphRenderer::DrawSingle(std::uint8_t arms, int x, int top, int h) {
    // Two opposite arms make one full stroke; a lone arm gets its half.
    if ((arms & (ArmUp | ArmDown)) == (ArmUp | ArmDown))
        VertLine(x, top, h);
    else if (arms & ArmUp)
        VertUpperHalf(x, top, h);
    else if (arms & ArmDown)
        VertLowerHalf(x, top, h);
    if ((arms & (ArmLeft | ArmRight)) == (ArmLeft | ArmRight))
        HorzLine(x, top, h);
    else if (arms & ArmLeft)
        HorzLeftHalf(x, top, h);
    else if (arms & ArmRight)
        HorzRightHalf(x, top, h);
}

// Two parallel lines per arm. Where an arm branches off, the line on its side is broken there and each
// piece turns into the branch: outer lines meet outer lines, inner meet inner, and the side without a
// branch keeps its line whole.
void KvSemiGraphRenderer::DrawDouble(std::uint8_t arms, int x, int top, int h) {
    const int d = DoubleOffset(), p = PenWidth;
    const int c = x + HalfWidth, m = top + h / 2, right = x + CellWidth, bottom = top + h;
    const bool up = arms & ArmUp, down = arms & ArmDown, left = arms & ArmLeft, rightArm = arms & ArmRight;
    // Draws the vertical line at X; sideArm says that a branch leaves on that line's side. An
    // upper piece then stops at the nearer horizontal line, m - d, instead of m + d, and a lower
    // piece starts at m + d instead of m - d.
    auto vert = [&](int X, bool sideArm) {
        if (up && down && !sideArm) {
            Fill(X, top, p, h);
            return;
        }
        if (up) {
            const int end = sideArm ? m - d : m + d;
            // The added p includes the thickness of the horizontal line it meets, so the corner
            // has no notch.
            Fill(X, top, p, end - top + p);
        }
        if (down) {
            const int start = sideArm ? m + d : m - d;
            Fill(X, start, p, bottom - start);
        }
    };
    // The same rule turned sideways: sideArm here means an arm going up for the upper line, or
    // down for the lower one.
    auto horz = [&](int Y, bool sideArm) {
        if (left && rightArm && !sideArm) {
            Fill(x, Y, CellWidth, p);
            return;
        }
        if (left) {
            const int end = sideArm ? c - d : c + d;
            Fill(x, Y, end - x + p, p);
        }
        if (rightArm) {
            const int start = sideArm ? c + d : c - d;
            Fill(start, Y, right - start, p);
        }
    };
    // Each line is told about the arm on its own side. For a down-right corner with c = 5, m = 8
    // and d = 2, the left line starts at row 6 and the right one at row 10, while the horizontals
    // start at columns 3 and 7: the outer corner is (3, 6), the inner one (7, 10).
    vert(c - d, left);
    vert(c + d, rightArm);
    horz(m - d, up);
    horz(m + d, down);
}

void KvSemiGraphRenderer::DrawCode(std::uint8_t code, int x, int top, int h) {
    if (!m_Canvas)
        return;
    const QColor fore = m_Canvas->pen().color();
    switch (code) {
    case SgBlank:
    case ' ':
        return;
    case SgLeftHalf:
        m_Canvas->fillRect(x, top, HalfWidth, h, fore);
        return;
    case SgRightHalf:
        m_Canvas->fillRect(x + HalfWidth, top, CellWidth - HalfWidth, h, fore);
        return;
    case SgUpperHalf:
        // The upper half takes the odd row: for h = 15 it covers 8 rows and the lower half the
        // other 7, without gap or overlap.
        m_Canvas->fillRect(x, top, CellWidth, h - h / 2, fore);
        return;
    case SgLowerHalf:
        m_Canvas->fillRect(x, top + h - h / 2, CellWidth, h / 2, fore);
        return;
    case SgFullBlock:
        m_Canvas->fillRect(x, top, CellWidth, h, fore);
        return;
    default:
        break;
    }
    if (const std::uint8_t arms = ArmsOf(code)) {
        // ArmsOf fills just one nibble, so a code is wholly single or wholly double.
        if (arms & 0x0F)
            DrawSingle(arms & 0x0F, x, top, h);
        else
            DrawDouble(arms >> 4, x, top, h);
        return;
    }
    const char32_t character = PanelCharToUnicode(code);
    // Control characters and the Unicode replacement character draw nothing.
    if (character < 32 || character == 0xFFFD)
        return;
    const QString glyph = QString::fromUcs4(&character, 1);
    m_Canvas->drawText(QRect(x, top, CellWidth, h), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, glyph);
}

// The reference points into the cache and holds until a later call clears it, so use it before
// asking for another glyph. fontKey must belong to font, because only the key is compared.
const QPixmap& KvSemiGraphRenderer::Glyph(const QFont& font, const QString& fontKey, std::uint8_t code,
                                          const QColor& color) {
    // Shaping a character costs far more than copying its picture: each character of each font and
    // colour is drawn once.
    struct Key {
        QString font;
        std::uint8_t code;
        QRgb color;
        // The picture is as wide as the cell, so another cell width needs another picture.
        int width;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return qHash(k.font) ^ (std::size_t(k.code) << 1) ^ (std::size_t(k.color) << 9) ^ std::size_t(k.width);
        }
    };
    static std::unordered_map<Key, QPixmap, KeyHash> cache;
    static const QPixmap none;
    const Key key{fontKey, code, color.rgba(), CellWidth};
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    // Empties the whole cache rather than tracking use, which bounds its memory.
    if (cache.size() > 4096)
        cache.clear();
    const char32_t character = PanelCharToUnicode(code);
    // Caches a null picture, so an undrawable code is looked up once; the caller tests isNull.
    if (character < 32 || character == 0xFFFD)
        return cache.emplace(key, none).first->second;
    const QFontMetrics metrics(font);
    QPixmap picture(CellWidth, std::max(1, metrics.height()));
    // Transparent, so that the cell background already painted shows through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, picture.width(), picture.height()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip,
                     QString::fromUcs4(&character, 1));
    // The painter must release the picture before it is copied into the cache.
    painter.end();
    return cache.emplace(key, picture).first->second;
}

// first and last are inclusive column indexes, and column first lands at rect.left(). Overlay
// bytes replace the text from overlayFirst to overlayLast; where the overlay is shorter than that
// range, the text shows again.
void KvSemiGraphRenderer::DrawCells(const QRect& rect, std::string_view text, int first, int last,
                                    const KvTarnPanelColorLine* colors, std::string_view overlay, int overlayFirst,
                                    int overlayLast) {
    if (!m_Canvas || first > last)
        return;
    QPainter& p = *m_Canvas;
    // The painter's brush and pen colours serve as defaults for cells without colours of their
    // own.
    const QColor startBrush = p.brush().color();
    const QColor startPen = p.pen().color();
    const int h = rect.height();
    // Cells outside the painter's clip cost nothing: a refresh of a few objects paints a few cells.
    const QRect clip = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : QRect();
    QPen pen = p.pen();

    struct Cell {
        int x;
        std::uint8_t code;
        QColor fore, back;
    };
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(std::max(0, std::min(last - first + 1, rect.width() / CellWidth + 2))));
    int x = rect.left();
    // x advances in the loop header, so skipped cells still take up their place. A last cell that
    // only partly fits is included.
    for (int index = first; index <= last && x <= rect.right(); ++index, x += CellWidth) {
        std::uint8_t code = 0;
        if (!overlay.empty() && index >= overlayFirst && index <= overlayLast &&
            static_cast<std::size_t>(index - overlayFirst) < overlay.size())
            code = static_cast<std::uint8_t>(overlay[static_cast<std::size_t>(index - overlayFirst)]);
        else if (index >= 0 && static_cast<std::size_t>(index) < text.size())
            code = static_cast<std::uint8_t>(text[static_cast<std::size_t>(index)]);
        // The end of the text or a zero byte ends the row, leaving x at the first unpainted column
        // for the fill at the end.
        if (code == 0)
            break;
        // Only cells wholly outside are dropped: with a clip starting at 16 and cells 8 wide, the
        // cell at 8 goes and the one at 16 stays.
        if (clip.isValid() && (x + CellWidth <= clip.left() || x > clip.right()))
            continue;
        Cell cell{x, code, startPen, startBrush};
        if (colors && index >= 0 && index < colors->GetCount()) {
            cell.back = platform::ToQColor(colors->GetBackground(index));
            cell.fore = platform::ToQColor(colors->GetForeground(index));
        }
        cells.push_back(cell);
    }
    // Backgrounds, a run of one colour at a time.
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t j = i + 1;
        // Cells must touch as well as match in colour: three equal cells at 0, 8 and 16 become one
        // fill 24 wide.
        while (j < cells.size() && cells[j].back == cells[i].back && cells[j].x == cells[j - 1].x + CellWidth)
            ++j;
        p.fillRect(cells[i].x, rect.top(), cells[j - 1].x + CellWidth - cells[i].x, h, cells[i].back);
        i = j;
    }
    // Characters and strokes.
    for (const Cell& cell : cells) {
        // The background pass has already painted these completely.
        if (cell.code == ' ' || cell.code == SgBlank)
            continue;
        if (!IsSemiGraphCode(cell.code)) {
            const QPixmap& glyph = Glyph(p.font(), m_FontKey, cell.code, cell.fore);
            if (!glyph.isNull())
                p.drawPixmap(cell.x, rect.top() + (h - glyph.height()) / 2, glyph);
            continue;
        }
        pen.setColor(cell.fore);
        // DrawCode reads its colour from the pen, so this must come first.
        p.setPen(pen);
        DrawCode(cell.code, cell.x, rect.top(), h);
    }
    // Fills the rest of the row with the starting brush. With 3 cells of 8 in a rectangle 80 wide
    // from 0, x is 24 and 56 pixels are filled; the + 1 is there because QRect's right edge is
    // inclusive.
    if (x <= rect.right() && (!clip.isValid() || x <= clip.right()))
        p.fillRect(QRect(x, rect.top(), rect.right() - x + 1, h), startBrush);
    // Gives the caller back its pen colour, which the next DrawCells call would otherwise take as
    // its default.
    pen.setColor(startPen);
    p.setPen(pen);
}
