// The watch window's grid: one custom-drawn column of rows of equal height, a current row and only a
// vertical scroll bar; the window draws every cell. It also takes the symbol window's variable drag.
#pragma once

#include <QAbstractScrollArea>

#include <functional>
#include <string>

class QMimeData;

// The drag of a variable name between windows: a private type whose data is the prefix and the name.
inline constexpr const char* kVariableNameMimeType = "application/x-korvel-variable-name";
inline constexpr const char* kVariableNamePrefix = "__VariableName__:";
QMimeData* MakeVariableNameDrag(const std::string& name);
// The name a drop carries: the text after the prefix, at most 10000 characters; empty when the drop is
// not of that type, lacks the prefix or names nothing.
std::string VariableNameOfDrop(const QMimeData* data);

class TKvWatch2Grid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TKvWatch2Grid(QWidget* parent = nullptr);

    int RowCount() const { return m_nRowCount; }
    void SetRowCount(int count);
    int DefaultRowHeight() const { return m_nRowHeight; }
    void SetDefaultRowHeight(int height);
    int Row() const { return m_nRow; }
    // -1 leaves no row current.
    void SetRow(int row);
    int TopRow() const;
    int VisibleRowCount() const;
    // The grid row under a viewport point, -1 when none.
    int RowAt(int y) const;
    QRect CellRect(int row) const;

    std::function<void(QPainter& painter, int row, const QRect& rect, bool focused, bool selected)> OnDrawCell;
    std::function<void(Qt::MouseButton button, const QPoint& at)> OnMouseDown;
    std::function<void()> OnMouseUp;
    std::function<void()> OnDoubleClick;
    // A key the grid does not move by; true when it was consumed.
    std::function<bool(QKeyEvent* event)> OnKey;
    std::function<void()> OnRowChanged;
    std::function<void(const std::string& name)> OnDropName;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void UpdateScrollRange();
    void MakeRowVisible();

    int m_nRowCount = 1;
    int m_nRowHeight = 16;
    int m_nRow = 0;
};
