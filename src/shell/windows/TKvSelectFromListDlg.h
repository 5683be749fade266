// Picking one row of a multi-column list. Each line is split into cells at ColumnSeparator; with
// HasHeader the first line is the fixed header row (shown as the grid's header); a row whose first
// cell is empty or starts with SeparatorMark is a separator and cannot be chosen. Under a
// LayoutKey the column widths and the dialog's bounds are remembered for the rest of the run.
// Rows are counted as the lines were given: with a header, the first row to choose is 1.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class TxStringGrid;

class TKvSelectFromListDlg : public TDialogForm {
    Q_OBJECT

public:
    explicit TKvSelectFromListDlg(QWidget* owner = nullptr);

    void SetItems(const std::vector<std::string>& lines);
    void SetColCount(int count);
    int ColCount() const { return colCount_; }
    void SetAutoColWidth(bool autoWidth) { AutoColWidth = autoWidth; }
    // The chosen row, -1 when nothing valid is current.
    int GetSelectedIndex() const;
    void SetSelectedIndex(int row);
    // Shows the dialog; true when closed with OK on a valid row.
    bool Execute();

    // The cell text of a row as split (empty outside the items).
    std::string Cell(int column, int row) const;
    int RowCount() const { return static_cast<int>(rows_.size()); }

    char ColumnSeparator = '|';
    char SeparatorMark = '-';
    bool HasHeader = false;
    bool AutoColWidth = true;
    std::string LayoutKey;
    bool Filled = false;
    int SelectedIndex = -1;

    TxStringGrid* sg;
    QLabel* EditLineL;
    QLineEdit* EditLineE;
    QPushButton* Btn3;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

protected:
    // The grid's size follows the dialog's: its last column is fitted when the grid is resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FirstTableRow() const { return HasHeader ? 1 : 0; }
    void Rebuild();
    void FitLastColumn();
    void ApplySelection();
    void TryOk();
    void RestoreLayout();
    void RememberLayout();

    int colCount_ = 1;
    int defaultColWidth_ = 64;
    std::vector<std::vector<std::string>> rows_;
};
