// The character-cell editor of the panel designer and of the character dialog: a grid of LineCount x
// LineWidth cells in a fixed font (a cell is as wide as "W"), a grey 7 x 10 caret, the selection, ten
// bookmarks and scrolling by lines and columns (the left column may go one past the last, so the
// panel's right edge mark shows alone). The host paints each visible row through OnDrawLine and turns
// keys into edits through OnKeyDown and OnKeyPress; the editor itself never changes a cell. Ours, on
// QAbstractScrollArea: a text component would drop the line-drawing codes 10 and 13.
#pragma once

#include "panels/KvPanelEditorDocument.h"
#include "platform/vcl/Messages.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>

#include <functional>
#include <memory>
#include <string>

class KvPanelData;
class QPainter;

class TKvTextPanelEditor : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TKvTextPanelEditor(KvPanelData& panel, QWidget* parent = nullptr);
    ~TKvTextPanelEditor() override;

    KvPanelEditorDocument& Document() const { return *m_Document; }
    KvPanelData& Panel() const { return m_Panel; }

    // The caret, line and column from 1; the column may stand one past the line. False (the caret
    // left where it was) for a cell the panel does not have.
    bool SetCaret(int line, int column);
    void SetCaretAndRefreshLine(int line, int column);
    int CaretLine() const { return m_Document->CaretLine; }
    int CaretColumn() const { return m_Document->CaretColumn; }
    int LineCount() const;

    // The view: first line and column shown (from 1), the rows and columns that fit.
    int TopLine() const { return m_Document->TopLine; }
    int LeftColumn() const { return m_Document->LeftColumn; }
    void SetTopLine(int line);
    void SetLeftColumn(int column);
    int VisibleRows() const;
    int VisibleColumns() const;
    int CellWidth() const { return m_CellWidth; }
    int LineHeight() const { return m_LineHeight; }
    // The client rectangle of visible row (0 the top one), cut to the client bottom.
    QRect GetRowRect(int row) const;
    // The client point of a cell's top left corner.
    QPoint CellPoint(int line, int column) const;
    // The cell under a client point.
    void CellAt(const QPoint& point, int& line, int& column) const;
    void ResetScrollBars();
    // The panel's size changed: the scroll ranges and the caret follow.
    void PanelResized();

    void SetBookmark(int number);
    void GotoBookmark(int number);

    // The caret shown again at once.
    void ForceShowCaret();
    void ForceNotToSelectWord() {}
    void UpdateStatus() { m_Document->UpdateStatus(); }
    // The font of the cells: the document's font name and size, a fixed-pitch one when it has none.
    void SetCellFont(const QFont& font);
    // The class-wide settings into this editor and its font.
    void CopyGlobalsToLocals(bool update);

    // Repaints one line, or everything.
    void RefreshLine(int line);
    void Refresh() { viewport()->update(); }

    QColor EditorColor{Qt::black};
    QColor MarginColor{Qt::darkGray};

    // The host paints the row itself and answers true; false lets the editor draw the bare text.
    std::function<bool(QPainter& painter, int line, const std::string& text, int firstColumn, int visibleColumns,
                       const QRect& row)>
        OnDrawLine;
    // Before the editor's own handling; a host that consumes the key sets handled.
    std::function<void(WORD key, TShiftState shift, bool& handled)> OnKeyDown;
    // A character typed (the cell code); the editor inserts nothing itself.
    std::function<void(std::uint8_t code)> OnKeyPress;
    // Enter, Escape and Backspace reach OnKeyPress as 13, 27 and 8.
    std::function<void()> OnDblClick;
    // The cell under the mouse (the press's cut to the panel and one column past it).
    std::function<void(int line, int column, Qt::MouseButton button, TShiftState shift)> OnMouseDown;
    std::function<void(int line, int column, TShiftState shift)> OnMouseMove;
    std::function<void(int line, int column, Qt::MouseButton button, TShiftState shift)> OnMouseUp;
    std::function<void(WORD key, TShiftState shift)> OnKeyUp;
    std::function<void(const QPoint& global)> OnContextMenu;
    std::function<void()> AfterEnter;
    // The view moved (scrolled or resized).
    std::function<void()> OnViewChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    void UpdateScrollRanges();
    void ScrollToCaret();
    bool DefaultKey(WORD key, TShiftState shift);

    KvPanelData& m_Panel;
    std::unique_ptr<KvPanelEditorDocument> m_Document;
    int m_CellWidth = 8;
    int m_LineHeight = 16;
    bool m_Scrolling = false;
};
