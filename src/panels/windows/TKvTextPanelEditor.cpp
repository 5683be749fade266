/*
 * Shows a panel's text as a grid of equal cells and turns keys and mouse positions into 1-based
 * lines and columns. The caret, the first visible line and column and the bookmarks live in
 * m_Document; the scroll bars drive the view position, and scrollContentsBy copies their 0-based
 * values into the document. Keys go first to OnKeyDown, then to the built-in caret and bookmark
 * keys, and what is left goes to OnKeyPress as a panel character code. Painting offers each row to
 * OnDrawLine before drawing it itself, and lays the caret on top last.
 */
#include "TKvTextPanelEditor.h"

#include "KvSemiGraphRenderer.h"

#include "kvutils/KvCellCodePage.h"
#include "panels/KvPanelData.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtKeys.h"
#include "shell/windows/TMainForm.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Upper limits of the caret block in pixels; paintEvent takes the cell size where that is smaller,
// so the block stays within its cell.
constexpr int kCaretWidth = 7;
constexpr int kCaretHeight = 10;

} // namespace

TKvTextPanelEditor::TKvTextPanelEditor(KvPanelData& panel, QWidget* parent)
    : QAbstractScrollArea(parent), m_Panel(panel), m_Document(std::make_unique<KvPanelEditorDocument>(panel)) {
    setObjectName("Editor");
    // Ctrl+Tab turns the central pages from here, as from the text editors.
    setProperty(TMainForm::kPanelTextEditorProperty, true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    // Qt then does not erase the viewport before painting, so paintEvent has to cover the area
    // itself, including the part below the last line.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QFont font(QString::fromStdString(KvPanelEditorDocument::GlobalFontName), KvPanelEditorDocument::GlobalFontSize);
    SetCellFont(font);
}

TKvTextPanelEditor::~TKvTextPanelEditor() = default;

int TKvTextPanelEditor::LineCount() const { return static_cast<int>(m_Panel.Lines.size()); }

// Establishes the cell size on which all conversions between pixels and cells rest. The ranges are
// recomputed afterwards because another cell size changes how many rows and columns fit.
void TKvTextPanelEditor::SetCellFont(const QFont& wanted) {
    QFont font = wanted;
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setKerning(false);
    // QFontInfo tells which font the system really found. If that one is not fixed-pitch, the
    // columns would not line up, so the system's fixed font replaces it in the same point size; a
    // font sized in pixels has no point size (-1), and the system font's own size stays.
    if (!QFontInfo(font).fixedPitch()) {
        const int size = font.pointSize();
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (size > 0)
            font.setPointSize(size);
    }
    setFont(font);
    viewport()->setFont(font);
    const QFontMetrics metrics(font);
    // At least 1, because both sizes are used as divisors.
    m_CellWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('W')));
    m_LineHeight = std::max(1, metrics.height());
    UpdateScrollRanges();
    viewport()->update();
}

// Does nothing for a document that does not use the global settings. With update set, repainting
// is held back until both colour and font have changed, so no half-changed state is seen.
void TKvTextPanelEditor::CopyGlobalsToLocals(bool update) {
    if (!m_Document->GetUseGlobals())
        return;
    if (update)
        setUpdatesEnabled(false);
    m_Document->CopyGlobalsToLocals();
    EditorColor = platform::ToQColor(m_Document->TextBackg, palette());
    SetCellFont(QFont(QString::fromStdString(m_Document->FontName), std::max(1, int(m_Document->FontSize))));
    if (update)
        setUpdatesEnabled(true);
}

// Refuses a position outside the panel and leaves the caret as it was. One column past the width
// is allowed, so a panel 32 wide accepts column 33. The caret is stored before scrolling because
// ScrollToCaret reads it, and both the old and the new row are repainted, which removes the old
// block.
bool TKvTextPanelEditor::SetCaret(int line, int column) {
    if (line < 1 || line > LineCount() || column < 1 || column > m_Panel.LineWidth + 1)
        return false;
    const int oldLine = m_Document->CaretLine;
    m_Document->CaretLine = line;
    m_Document->CaretColumn = column;
    ScrollToCaret();
    RefreshLine(oldLine);
    RefreshLine(line);
    m_Document->UpdateStatus();
    return true;
}

// The line is repainted even when SetCaret refuses the position.
void TKvTextPanelEditor::SetCaretAndRefreshLine(int line, int column) {
    RefreshLine(line);
    SetCaret(line, column);
}

void TKvTextPanelEditor::RefreshLine(int line) {
    const int row = line - TopLine();
    if (row >= 0 && row <= VisibleRows())
        viewport()->update(GetRowRect(row).adjusted(0, 0, 0, 1));
}

void TKvTextPanelEditor::SetTopLine(int line) {
    // Scroll bar values count from 0, lines from 1. The bar limits the value to its range, and its
    // change brings scrollContentsBy to update TopLine.
    verticalScrollBar()->setValue(std::max(1, line) - 1);
}

void TKvTextPanelEditor::SetLeftColumn(int column) {
    horizontalScrollBar()->setValue(std::max(1, column) - 1);
}

int TKvTextPanelEditor::VisibleRows() const {
    const int fit = (viewport()->height() + m_LineHeight - 1) / m_LineHeight;
    return std::max(0, std::min(fit, LineCount() - TopLine() + 1));
}

int TKvTextPanelEditor::VisibleColumns() const {
    return std::max(1, (viewport()->width() + m_CellWidth - 1) / m_CellWidth);
}

QRect TKvTextPanelEditor::GetRowRect(int row) const {
    const int top = row * m_LineHeight;
    const int bottom = std::min(top + m_LineHeight, viewport()->height());
    return QRect(0, top, viewport()->width(), std::max(0, bottom - top));
}

QPoint TKvTextPanelEditor::CellPoint(int line, int column) const {
    return QPoint((column - LeftColumn()) * m_CellWidth, (line - TopLine()) * m_LineHeight);
}

// The inverse of CellPoint: with cells 8 wide and LeftColumn 5, x = 20 gives column 5 + 2 = 7.
// Points left of or above the view count as its first cell; there is no upper limit, so callers
// cut the result where they need it.
void TKvTextPanelEditor::CellAt(const QPoint& point, int& line, int& column) const {
    line = TopLine() + std::max(0, point.y()) / m_LineHeight;
    column = LeftColumn() + std::max(0, point.x()) / m_CellWidth;
}

void TKvTextPanelEditor::ResetScrollBars() {
    // Keeps OnViewChanged silent while the two bars move one after the other.
    m_Scrolling = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    m_Scrolling = false;
    // Set explicitly, because a bar already at 0 reports no change and scrollContentsBy would not
    // run.
    m_Document->TopLine = 1;
    m_Document->LeftColumn = 1;
    UpdateScrollRanges();
    viewport()->update();
}

// To be called after the panel's dimensions have changed. The caret is pulled back inside
// directly, without scrolling or a status report.
void TKvTextPanelEditor::PanelResized() {
    UpdateScrollRanges();
    // The inner max keeps the bounds in order for a panel without lines; std::clamp must not get
    // an upper bound below the lower one.
    const int line = std::clamp(CaretLine(), 1, std::max(1, LineCount()));
    const int column = std::clamp(CaretColumn(), 1, m_Panel.LineWidth + 1);
    m_Document->CaretLine = line;
    m_Document->CaretColumn = column;
    viewport()->update();
}

void TKvTextPanelEditor::UpdateScrollRanges() {
    const int rows = std::max(1, viewport()->height() / m_LineHeight);
    const int columns = std::max(1, viewport()->width() / m_CellWidth);
    verticalScrollBar()->setRange(0, std::max(0, LineCount() - rows));
    verticalScrollBar()->setPageStep(rows);
    // One column past the panel, so that its edge mark can stand alone at the left.
    horizontalScrollBar()->setRange(0, m_Panel.LineWidth);
    horizontalScrollBar()->setPageStep(columns);
}

void TKvTextPanelEditor::ScrollToCaret() {
    const int rows = std::max(1, viewport()->height() / m_LineHeight);
    const int columns = std::max(1, viewport()->width() / m_CellWidth);
    const int line = CaretLine(), column = CaretColumn();
    if (line < TopLine())
        SetTopLine(line);
    else if (line >= TopLine() + rows)
        SetTopLine(line - rows + 1);
    if (column < LeftColumn())
        SetLeftColumn(column);
    else if (column >= LeftColumn() + columns)
        SetLeftColumn(column - columns + 1);
}

// The distances are ignored; the position is read anew from the bars and the whole viewport
// repainted.
void TKvTextPanelEditor::scrollContentsBy(int, int) {
    m_Document->TopLine = verticalScrollBar()->value() + 1;
    m_Document->LeftColumn = horizontalScrollBar()->value() + 1;
    viewport()->update();
    if (!m_Scrolling && OnViewChanged)
        OnViewChanged();
}

void TKvTextPanelEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
    if (OnViewChanged)
        OnViewChanged();
}

void TKvTextPanelEditor::SetBookmark(int number) {
    if (number < 0 || number >= PanelBookmarkCount)
        return;
    KvPanelBookmark& mark = m_Document->Bookmarks[static_cast<std::size_t>(number)];
    // Setting it again where it stands clears it.
    if (mark.Line == CaretLine() && mark.Column == CaretColumn())
        mark = {};
    else
        mark = {CaretLine(), CaretColumn()};
}

void TKvTextPanelEditor::GotoBookmark(int number) {
    if (number < 0 || number >= PanelBookmarkCount)
        return;
    const KvPanelBookmark mark = m_Document->Bookmarks[static_cast<std::size_t>(number)];
    if (mark.Line > 0)
        SetCaret(mark.Line, mark.Column);
}

void TKvTextPanelEditor::ForceShowCaret() { RefreshLine(CaretLine()); }

bool TKvTextPanelEditor::focusNextPrevChild(bool next) { return QAbstractScrollArea::focusNextPrevChild(next); }

void TKvTextPanelEditor::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret's shade depends on the focus, so its row must be painted again.
    RefreshLine(CaretLine());
    if (AfterEnter)
        AfterEnter();
}

void TKvTextPanelEditor::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    const int rows = VisibleRows();
    // A 0-based index into the text, while LeftColumn counts from 1.
    const int first = LeftColumn() - 1;
    const int columns = VisibleColumns();
    // Only the rows the update asks for: a refresh of the objects repaints their rows alone.
    const QRect dirty = event->rect();
    const int firstRow = std::max(0, dirty.top() / m_LineHeight);
    const int lastRow = std::min(rows - 1, dirty.bottom() / m_LineHeight);
    int bottom = rows * m_LineHeight;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = TopLine() + row;
        const QRect rect = GetRowRect(row);
        const std::string& text = m_Panel.Lines[static_cast<std::size_t>(line - 1)];
        // Each part of the row the update asks for by itself, so that cells outside it cost nothing.
        const QRegion parts = event->region().intersected(rect);
        for (const QRect& part : parts) {
            painter.setClipRect(part);
            // A handler that returns true has drawn the row; otherwise the default drawing
            // follows. It is asked once for each part, with the clip already set, and gets the
            // rectangle of the whole row.
            if (OnDrawLine && OnDrawLine(painter, line, text, first, columns, rect))
                continue;
            painter.setBrush(EditorColor);
            painter.setPen(QColor(0xC0, 0xC0, 0xC0));
            KvSemiGraphRenderer renderer;
            renderer.Attach(&painter);
            renderer.DrawCells(rect, text, first, static_cast<int>(text.size()) - 1, nullptr);
        }
    }
    // The clip still covers the last part only and would cut off the margin and the caret.
    painter.setClipping(false);
    bottom = std::min(bottom, viewport()->height());
    if (bottom < viewport()->height())
        painter.fillRect(QRect(0, bottom, viewport()->width(), viewport()->height() - bottom), MarginColor);
    // The caret: a grey block over the cell, the character still readable through it.
    const int row = CaretLine() - TopLine();
    if (row >= 0 && row < rows && CaretColumn() >= LeftColumn()) {
        const QRect cell(CellPoint(CaretLine(), CaretColumn()), QSize(m_CellWidth, m_LineHeight));
        const QRect caret(cell.left(), cell.top() + std::max(0, (m_LineHeight - kCaretHeight) / 2),
                          std::min(kCaretWidth, m_CellWidth), std::min(kCaretHeight, m_LineHeight));
        // Difference keeps the block visible on dark and light cells: with focus, black 0 becomes
        // 128 and white 255 becomes 127. Applying it twice would undo it, so it must come after
        // the text has been drawn afresh.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(caret, hasFocus() ? QColor(0x80, 0x80, 0x80) : QColor(0x40, 0x40, 0x40));
    }
}

// Returns true when the key belongs to the editor, even if the caret cannot move: the comma drops
// SetCaret's result, so Down on the last line is still consumed. Shift does not change the caret
// keys; with Ctrl or Alt they are left to others.
bool TKvTextPanelEditor::DefaultKey(WORD key, TShiftState shift) {
    const int line = CaretLine(), column = CaretColumn();
    const bool plain = (shift & ~ssShift) == 0;
    if (plain) {
        switch (key) {
        case VK_LEFT: return column > 1 ? SetCaret(line, column - 1), true : true;
        case VK_RIGHT: return SetCaret(line, column + 1), true;
        case VK_UP: return line > 1 ? SetCaret(line - 1, column), true : true;
        case VK_DOWN: return SetCaret(line + 1, column), true;
        case VK_HOME: return SetCaret(line, 1), true;
        case VK_END: return SetCaret(line, m_Panel.LineWidth), true;
        case VK_PRIOR: return SetCaret(std::max(1, line - VisibleRows()), column), true;
        case VK_NEXT: return SetCaret(std::min(LineCount(), line + VisibleRows()), column), true;
        default: break;
        }
    }
    // Ctrl with a digit jumps to that bookmark, Ctrl+Shift with a digit sets or clears it.
    if (key >= '0' && key <= '9' && (shift == ssCtrl || shift == (ssCtrl | ssShift))) {
        if (shift & ssShift)
            SetBookmark(key - '0');
        else
            GotoBookmark(key - '0');
        return true;
    }
    return false;
}

void TKvTextPanelEditor::keyPressEvent(QKeyEvent* event) {
    const WORD key = platform::VirtualKeyOf(static_cast<Qt::Key>(event->key()), event->modifiers());
    const TShiftState shift = platform::ShiftStateOf(event->modifiers());
    bool handled = false;
    // The owner comes first and can take a key away from the built-in handling by setting handled.
    if (OnKeyDown && key)
        OnKeyDown(key, shift, handled);
    if (handled || (key && DefaultKey(key, shift))) {
        event->accept();
        return;
    }
    // Must come before the text branch, which would accept the Tab character and drop it as a code
    // below 32, so the base class would never see it.
    if (key == VK_TAB) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    std::uint8_t code = 0;
    if (key == VK_RETURN)
        code = 13;
    else if (key == VK_ESCAPE)
        code = 27;
    else if (key == VK_BACK)
        code = 8;
    const QString text = event->text();
    // The three control codes above skip this branch and are sent on below. Characters pressed
    // with Ctrl or Alt are commands and not typing.
    if (!code && !text.isEmpty() && !(shift & (ssCtrl | ssAlt))) {
        // Whole code points, so a character stored as a surrogate pair is converted once. One
        // without a panel code is dropped, yet the event counts as used.
        const QList<uint> characters = text.toUcs4();
        for (uint character : characters)
            if (character >= 32 && UnicodeToPanelChar(static_cast<char32_t>(character), code) && OnKeyPress)
                OnKeyPress(code);
        event->accept();
        return;
    }
    if (code && OnKeyPress) {
        OnKeyPress(code);
        event->accept();
        return;
    }
    // Lets the parent widget have the key.
    event->ignore();
}

void TKvTextPanelEditor::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    int line = 0, column = 0;
    CellAt(event->position().toPoint(), line, column);
    line = std::clamp(line, 1, std::max(1, LineCount()));
    column = std::clamp(column, 1, m_Panel.LineWidth + 1);
    // The right button moves the caret too, so a context menu opens with the caret on the clicked
    // cell. Other buttons leave it alone, but OnMouseDown still gets the cell, limited to the
    // panel.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        SetCaret(line, column);
    if (OnMouseDown)
        OnMouseDown(line, column, event->button(), platform::ShiftStateOf(event->modifiers()));
}

void TKvTextPanelEditor::mouseMoveEvent(QMouseEvent* event) {
    int line = 0, column = 0;
    CellAt(event->position().toPoint(), line, column);
    // Only the column is limited here; the line can lie past the last one when the pointer is
    // below the text, so a handler has to check it.
    if (OnMouseMove)
        OnMouseMove(line, std::min(column, m_Panel.LineWidth + 1), platform::ShiftStateOf(event->modifiers()));
}

void TKvTextPanelEditor::mouseReleaseEvent(QMouseEvent* event) {
    int line = 0, column = 0;
    CellAt(event->position().toPoint(), line, column);
    if (OnMouseUp)
        OnMouseUp(line, std::min(column, m_Panel.LineWidth + 1), event->button(),
                  platform::ShiftStateOf(event->modifiers()));
}

void TKvTextPanelEditor::keyReleaseEvent(QKeyEvent* event) {
    const WORD key = platform::VirtualKeyOf(static_cast<Qt::Key>(event->key()), event->modifiers());
    // A held key sends repeated releases; only the real one is reported.
    if (OnKeyUp && key && !event->isAutoRepeat())
        OnKeyUp(key, platform::ShiftStateOf(event->modifiers()));
    QAbstractScrollArea::keyReleaseEvent(event);
}

// The base class is not called, as it would treat the double click as another press; the first
// click has already placed the caret.
void TKvTextPanelEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

void TKvTextPanelEditor::contextMenuEvent(QContextMenuEvent* event) {
    if (OnContextMenu)
        OnContextMenu(event->globalPos());
}
