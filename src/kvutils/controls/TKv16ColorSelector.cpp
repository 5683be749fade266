/*
 * Shows 16 colour boxes in a grid filled line by line and tracks the selected one in selected_,
 * where -1 means none. The style fixes the number of lines; box positions, the widget's size and
 * the step of the up and down keys all follow from it, and painting and hit testing share BoxRect.
 * Clicks and arrow keys end in DoSelect, which reports the choice, while SetSelectedColor changes
 * it silently.
 */
#include "TKv16ColorSelector.h"

#include "platform/vcl/QtColors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

const TColor TKv16ColorSelector::kColors[kColorCount] = {
    clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
    clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite,
};

TKv16ColorSelector::TKv16ColorSelector(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    UpdateSize();
}

// Black is also 0, so only SelectedIndex tells a selected black box (0) from no selection (-1).
TColor TKv16ColorSelector::GetSelectedColor() const { return selected_ < 0 ? 0 : kColors[selected_]; }

void TKv16ColorSelector::SetSelectedColor(TColor color) {
    int found = -1;
    for (int i = 0; i < kColorCount; ++i)
        if (kColors[i] == color)
            found = i;
    if (found < 0 && !CanHaveUndefinedColor)
        return;
    selected_ = found;
    update();
}

// Each result divides 16 evenly, so PerLine is a whole number and the grid has no partly filled
// line.
int TKv16ColorSelector::NumLines() const {
    switch (style_) {
    case ss1x16: return 1;
    case ss2x8: return 2;
    case ss4x4: return 4;
    case ss8x2: return 8;
    case ss16x1: return 16;
    }
    // A value outside the enumeration is laid out as 4 lines, which also keeps PerLine from
    // dividing by zero.
    return 4;
}

void TKv16ColorSelector::SetSelectorStyle(TSelectorStyle style) {
    style_ = style;
    UpdateSize();
}

void TKv16ColorSelector::SetButtonSize(int size) {
    buttonSize_ = size;
    UpdateSize();
}

void TKv16ColorSelector::SetButtonMargin(int margin) {
    buttonMargin_ = margin;
    UpdateSize();
}

void TKv16ColorSelector::SetColor(TColor color) {
    color_ = color;
    update();
}

QSize TKv16ColorSelector::sizeHint() const {
    // The margin after the last box is dropped and one pixel added: 4 per line, size 23 and margin
    // 3 give 4 * 26 - 3 + 1 = 102.
    return {PerLine() * Step() - buttonMargin_ + 1, NumLines() * Step() - buttonMargin_ + 1};
}

void TKv16ColorSelector::UpdateSize() {
    setFixedSize(sizeHint());
    update();
}

QRect TKv16ColorSelector::BoxRect(int index) const {
    const int left = (index % PerLine()) * Step();
    const int top = (index / PerLine()) * Step();
    return QRect(QPoint(left, top), QSize(buttonSize_, buttonSize_));
}

// The frame and the gaps between boxes hit nothing: with size 23, box 0 takes x and y from 2 to
// 20.
int TKv16ColorSelector::BoxAt(const QPoint& point) const {
    for (int i = 0; i < kColorCount; ++i) {
        const QRect box = BoxRect(i);
        // Right and bottom exclusive, as the rectangles are.
        if (point.x() >= box.left() + 2 && point.x() < box.left() + buttonSize_ - 2 && point.y() >= box.top() + 2 &&
            point.y() < box.top() + buttonSize_ - 2)
            return i; // line × per line + column
    }
    return -1;
}

void TKv16ColorSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), platform::ToQColor(color_, palette()));
    const QColor white = platform::ToQColor(clWhite);
    const QColor black = platform::ToQColor(clBlack);
    const QColor shadow = platform::ToQColor(shadow_);
    // One edge: bottom-left up to top-left and across to top-right in the first colour, top-right
    // down to bottom-right and across to bottom-left in the second.
    auto edge = [&painter](int l, int t, int r, int b, const QColor& topLeft, const QColor& bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(l, b, l, t);
        painter.drawLine(l, t, r, t);
        painter.setPen(bottomRight);
        painter.drawLine(r, t, r, b);
        painter.drawLine(r, b, l, b);
    };
    for (int i = 0; i < kColorCount; ++i) {
        const QRect box = BoxRect(i);
        // r and b are the last pixels inside the box, because drawLine paints its end point too:
        // size 23 at left 0 gives r = 22.
        const int l = box.left(), t = box.top(), r = box.left() + buttonSize_ - 1, b = box.top() + buttonSize_ - 1;
        const bool sunken = i == selected_;
        // Light above and dark below makes a box look raised; swapping the colours makes the
        // selected one look pressed in.
        edge(l, t, r, b, sunken ? black : white, sunken ? white : black);
        edge(l + 1, t + 1, r - 1, b - 1, sunken ? black : shadow, sunken ? shadow : black);
        painter.fillRect(QRect(QPoint(l + 2, t + 2), QPoint(r - 2, b - 2)), platform::ToQColor(kColors[i]));
    }
}

void TKv16ColorSelector::mousePressEvent(QMouseEvent* event) {
    const int hit = BoxAt(event->position().toPoint());
    if (hit >= 0)
        DoSelect(hit);
    // QWidget's handler ignores the event, so the parent also receives the press, even after a
    // hit.
    QWidget::mousePressEvent(event);
}

void TKv16ColorSelector::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return QWidget::keyPressEvent(event);
    int index;
    switch (event->key()) {
    case Qt::Key_Left: index = selected_ - 1; break;
    case Qt::Key_Right: index = selected_ + 1; break;
    case Qt::Key_Up: index = selected_ - PerLine(); break;
    case Qt::Key_Down: index = selected_ + PerLine(); break;
    default: return QWidget::keyPressEvent(event);
    }
    // Leaving the table wraps to its other end, not within the column: in 4 lines, Down from 14
    // gives 18 and so 0, and Up from 2 gives -2 and so 15. With no selection, Right gives 0 and
    // Left gives 15.
    if (index < 0)
        index = kColorCount - 1;
    else if (index >= kColorCount)
        index = 0;
    DoSelect(index);
    event->accept();
}

// The selection is stored before the handler runs, so the handler already sees the new colour.
// Choosing the selected box again fires the event too.
void TKv16ColorSelector::DoSelect(int index) {
    selected_ = index;
    update();
    if (OnItemSelected)
        OnItemSelected(this, GetSelectedColor());
}
