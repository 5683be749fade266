/*
 * Draws one gutter picture per call on a fresh transparent pixmap and returns it by value, with no
 * caching. Pen and brush persist in the painter between shapes, so each case sets both before its
 * first shape. An index without a case leaves the pixmap fully transparent.
 */
#include "KvGutterGlyphs.h"

#include "editor/KvEditorDebugDisplay.h"

#include <QPainter>
#include <QPainterPath>

// The pictures are ours: a dot for code, an arrow for the cursor line, discs for traps.
QPixmap GutterGlyphPixmap(int index) {
    using namespace kvdebugdisplay;
    const QColor red(200, 0, 0), blue(0, 0, 200), green(0, 150, 0);
    // Spans 1.5 to 9.5 across and 3.5 to 11.5 down, so its centre is (5.5, 7.5). The code dot's
    // rectangle has the same centre, and the arrow's tip lies at the same height.
    const QRectF disc(1.5, 3.5, 8, 8);
    QPainterPath arrow;
    arrow.moveTo(1, 3);
    arrow.lineTo(10, 7.5);
    arrow.lineTo(1, 12);
    arrow.closeSubpath();
    QPixmap pixmap(kGlyphWidth, kGlyphHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case GlyphCode:
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawEllipse(QRectF(3.5, 5.5, 4, 4));
        break;
    case GlyphCursor:
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawPath(arrow);
        break;
    case GlyphCursorBreak:
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(disc);
        // The arrow must come after the disc, or the red would cover it.
        p.setBrush(Qt::yellow);
        p.drawPath(arrow);
        break;
    case GlyphTrapLaid:
        p.setPen(QPen(Qt::darkRed, 1));
        p.setBrush(red);
        p.drawEllipse(disc);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(3.5, 7.5), QPointF(5, 9.5));
        p.drawLine(QPointF(5, 9.5), QPointF(8, 5));
        break;
    case GlyphCondition:
        p.setPen(QPen(red, 1.5));
        p.setBrush(Qt::NoBrush);
        // Shrunk because the 1.5 wide pen straddles the outline and would otherwise reach further
        // out.
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case 5: // a breakpoint on a line with code: the trap's disc with the code dot in it
        p.setPen(QPen(Qt::darkRed, 1));
        p.setBrush(red);
        p.drawEllipse(disc);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 255, 120));
        p.drawEllipse(QRectF(3.5, 5.5, 4, 4));
        break;
    case GlyphTrap:
        p.setPen(QPen(Qt::darkRed, 1));
        p.setBrush(red);
        p.drawEllipse(disc);
        break;
    case 8: { // the mark of an example line: a black pointer
        QPainterPath pointer;
        pointer.moveTo(1, 4);
        pointer.lineTo(9, 7.5);
        pointer.lineTo(1, 11);
        pointer.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(pointer);
        break;
    }
    default:
        break;
    }
    // Ends painting before the pixmap is returned, while p is still in scope.
    p.end();
    return pixmap;
}
