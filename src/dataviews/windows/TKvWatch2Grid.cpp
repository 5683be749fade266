/*
 * Shows a one-column list of equally high rows and leaves their contents and the reactions to
 * input to hooks such as OnDrawCell and OnKey. The vertical scroll bar's value, counted in whole
 * rows, is the top row, and painting, hit testing and cell rectangles all start from it. Clicks
 * and keys move the current row through SetRow, which scrolls it into view and then calls
 * OnRowChanged. Variable names travel by drag and drop as bytes behind a fixed prefix.
 */
#include "TKvWatch2Grid.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

// The caller owns the new object until it hands it over, for example to QDrag::setMimeData, which
// takes ownership.
QMimeData* MakeVariableNameDrag(const std::string& name) {
    auto* data = new QMimeData;
    data->setData(kVariableNameMimeType, QByteArray::fromStdString(kVariableNamePrefix + name));
    return data;
}

std::string VariableNameOfDrop(const QMimeData* data) {
    if (!data || !data->hasFormat(kVariableNameMimeType))
        return {};
    const QByteArray bytes = data->data(kVariableNameMimeType);
    const std::size_t prefix = std::strlen(kVariableNamePrefix);
    // A payload no longer than the prefix carries no name and gives "", just like a wrong prefix.
    if (std::size_t(bytes.size()) <= prefix || !bytes.startsWith(kVariableNamePrefix))
        return {};
    return bytes.mid(qsizetype(prefix), 10000).toStdString();
}

TKvWatch2Grid::TKvWatch2Grid(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("DrawGrid");
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    // Every pixel is painted by the cells and the filler below them.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
}

void TKvWatch2Grid::SetRowCount(int count) {
    m_nRowCount = std::max(1, count);
    // The current row is pulled back without SetRow, so OnRowChanged stays silent: row 7 becomes 4
    // when the count drops to 5.
    if (m_nRow >= m_nRowCount)
        m_nRow = m_nRowCount - 1;
    UpdateScrollRange();
    viewport()->update();
}

void TKvWatch2Grid::SetDefaultRowHeight(int height) {
    // At least 1, because RowAt, VisibleRowCount and paintEvent divide by it.
    m_nRowHeight = std::max(1, height);
    UpdateScrollRange();
    viewport()->update();
}

void TKvWatch2Grid::SetRow(int row) {
    // -1 is allowed and means no current row.
    const int wanted = std::clamp(row, -1, m_nRowCount - 1);
    if (wanted == m_nRow)
        return;
    m_nRow = wanted;
    MakeRowVisible();
    viewport()->update();
    // Called last, so the hook already finds the new row and scroll position.
    if (OnRowChanged)
        OnRowChanged();
}

int TKvWatch2Grid::TopRow() const { return verticalScrollBar()->value(); }

int TKvWatch2Grid::VisibleRowCount() const { return std::max(1, viewport()->height() / m_nRowHeight); }

int TKvWatch2Grid::RowAt(int y) const {
    // Needed because division truncates towards zero: y = -5 would otherwise hit the top row.
    if (y < 0)
        return -1;
    const int row = TopRow() + y / m_nRowHeight;
    return row < m_nRowCount ? row : -1;
}

QRect TKvWatch2Grid::CellRect(int row) const {
    return QRect(0, (row - TopRow()) * m_nRowHeight, viewport()->width(), m_nRowHeight);
}

void TKvWatch2Grid::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    // The last top row still fills the view: 20 rows with 5 visible give 0 to 15.
    bar->setRange(0, std::max(0, m_nRowCount - VisibleRowCount()));
    bar->setPageStep(VisibleRowCount());
    bar->setSingleStep(1);
}

void TKvWatch2Grid::MakeRowVisible() {
    if (m_nRow < 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (m_nRow < bar->value())
        bar->setValue(m_nRow);
    else if (m_nRow >= bar->value() + VisibleRowCount())
        bar->setValue(m_nRow - VisibleRowCount() + 1);
}

void TKvWatch2Grid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int top = TopRow();
    // Goes past the cut-off row at the bottom: 100 pixels at height 18 fit five rows, the sixth is
    // cut and the seventh is clipped away.
    const int last = std::min(m_nRowCount - 1, top + viewport()->height() / m_nRowHeight + 1);
    const bool focus = hasFocus();
    for (int row = top; row <= last; ++row) {
        const QRect rect = CellRect(row);
        if (OnDrawCell)
            OnDrawCell(painter, row, rect, focus && row == m_nRow, row == m_nRow);
    }
    const int bottom = (last - top + 1) * m_nRowHeight;
    if (bottom < viewport()->height())
        painter.fillRect(QRect(0, bottom, viewport()->width(), viewport()->height() - bottom),
                         palette().color(QPalette::Base));
}

void TKvWatch2Grid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void TKvWatch2Grid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const int row = RowAt(at.y());
    // The row changes before OnMouseDown runs; a click below the last row keeps the current one.
    if (row >= 0)
        SetRow(row);
    if (OnMouseDown)
        OnMouseDown(event->button(), at);
    event->accept();
}

void TKvWatch2Grid::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TKvWatch2Grid::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click here instead of to mousePressEvent, so the row
    // was already set by the first.
    if (RowAt(event->position().toPoint().y()) >= 0 && OnDoubleClick)
        OnDoubleClick();
    event->accept();
}

void TKvWatch2Grid::keyPressEvent(QKeyEvent* event) {
    if (OnKey && OnKey(event)) {
        event->accept();
        return;
    }
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    int row = m_nRow;
    switch (event->key()) {
    case Qt::Key_Up: row -= 1; break;
    case Qt::Key_Down: row += 1; break;
    case Qt::Key_PageUp: row -= VisibleRowCount(); break;
    case Qt::Key_PageDown: row += VisibleRowCount(); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = m_nRowCount - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // With Ctrl or Alt the key is swallowed without moving. Starting from -1, Down gives 0 and Up
    // gives -2, clamped to 0.
    if (plain)
        SetRow(std::clamp(row, 0, m_nRowCount - 1));
    event->accept();
}

void TKvWatch2Grid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Cells are drawn differently with focus, so OnDrawCell has to run again.
    viewport()->update();
}

void TKvWatch2Grid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TKvWatch2Grid::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kVariableNameMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKvWatch2Grid::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kVariableNameMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKvWatch2Grid::dropEvent(QDropEvent* event) {
    const std::string name = VariableNameOfDrop(event->mimeData());
    if (!event->mimeData()->hasFormat(kVariableNameMimeType)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A drop of the right type without a usable name is accepted but not reported.
    if (!name.empty() && OnDropName)
        OnDropName(name);
}
