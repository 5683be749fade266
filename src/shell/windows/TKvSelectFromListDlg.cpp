/*
 * Shows a modal list of text rows and returns the index of the one chosen. SetItems cuts the given
 * lines into cells and keeps them in rows_; Rebuild draws the grid from there, so the grid can be
 * filled again at any time. Indexes passed in and out count the given lines, while grid rows start
 * after the header, and FirstTableRow is the difference between the two. ColumnSeparator must be
 * set before SetItems, HasHeader and LayoutKey before Execute.
 */
#include "TKvSelectFromListDlg.h"

#include "KvDialogLayout.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TxStringGrid.h"
#include "platform/vcl/QtText.h"
#include "platform/win/AsciiText.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct RememberedLayout {
    std::string key;
    std::vector<int> widths;
    QRect bounds;
};

// Kept for the whole run.
std::vector<RememberedLayout>& RememberedLayouts() {
    // Shared by all instances of the dialog and built on first use. The reserve only saves
    // reallocations; the list may grow past 16.
    static std::vector<RememberedLayout> layouts = [] {
        std::vector<RememberedLayout> list;
        list.reserve(16);
        return list;
    }();
    return layouts;
}

} // namespace

TKvSelectFromListDlg::TKvSelectFromListDlg(QWidget* owner) : TDialogForm(owner) {
    setObjectName("TKvSelectFromListDlg");
    sg = new TxStringGrid(this);
    sg->setColumnCount(1);
    sg->setRowCount(1);
    sg->verticalHeader()->hide();
    sg->horizontalHeader()->hide();
    sg->horizontalHeader()->setStretchLastSection(false);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->setWordWrap(false);
    EditLineL = new QLabel(this);
    EditLineE = new QLineEdit(this);
    Btn3 = new QPushButton(this);
    OkBtn = new QPushButton(platform::ToQString(GetMsgStr(2903)), this);
    CancelBtn = new QPushButton(platform::ToQString(GetMsgStr(2904)), this);
    EditLineL->hide();
    EditLineE->hide();
    Btn3->hide();

    // Hidden controls take no room, so the grid reaches down to the buttons until they show.
    auto* edit = new QHBoxLayout;
    edit->addWidget(EditLineL);
    edit->addWidget(EditLineE, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sg, 1);
    layout->addLayout(edit);
    AddButtonRow(layout, {OkBtn, CancelBtn})->insertWidget(0, Btn3);

    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    // OK and a double click both go through TryOk, not through a fixed modal result, so a
    // separator row cannot close the dialog.
    connect(OkBtn, &QPushButton::clicked, this, &TKvSelectFromListDlg::TryOk);
    connect(sg, &QTableWidget::cellDoubleClicked, this, [this](int, int) { TryOk(); });
    // The viewport is watched because it also changes width when a scroll bar comes or goes.
    sg->viewport()->installEventFilter(this);
    resize(360, 260);
}

void TKvSelectFromListDlg::SetColCount(int count) {
    colCount_ = std::max(1, count);
    Rebuild();
}

void TKvSelectFromListDlg::SetItems(const std::vector<std::string>& lines) {
    rows_.clear();
    Filled = false;
    if (lines.empty()) {
        Rebuild();
        return;
    }
    // Gives at least one cell, so front() below is valid: "a||b" gives "a", "" and "b", and an
    // empty line gives one empty cell.
    auto split = [this](const std::string& line) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        while (true) {
            const std::size_t at = line.find(ColumnSeparator, start);
            cells.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos)
                break;
            start = at + 1;
        }
        return cells;
    };
    // The first line can raise the column count but not lower it: with a count of 1, "a|b|c" makes
    // it 3, and the other lines are fitted to that.
    colCount_ = std::max(colCount_, static_cast<int>(split(lines.front()).size()));
    const QFontMetrics metrics(sg->font());
    int widest = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> cells = split(line);
        cells.resize(colCount_); // what lies after the last column is dropped; missing cells are empty
        widest = std::max(widest, metrics.horizontalAdvance(platform::ToQString(cells.front())));
        rows_.push_back(std::move(cells));
    }
    Filled = true;
    // One width serves all columns: with an "M" of 10 pixels and a widest first cell of 120, each
    // column starts at 130.
    if (AutoColWidth)
        defaultColWidth_ = metrics.horizontalAdvance('M') + widest;
    Rebuild();
}

std::string TKvSelectFromListDlg::Cell(int column, int row) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(rows_[row].size()))
        return {};
    return rows_[row][column];
}

void TKvSelectFromListDlg::Rebuild() {
    sg->setColumnCount(colCount_);
    const int first = FirstTableRow();
    const int shown = std::max(0, RowCount() - first);
    // Five lines with a header give four grid rows. Without items one row stays, and
    // GetSelectedIndex answers -1 for it.
    sg->setRowCount(Filled ? shown : 1);
    QStringList header;
    for (int c = 0; c < colCount_; ++c)
        header << platform::ToQString(HasHeader ? Cell(c, 0) : std::string());
    sg->setHorizontalHeaderLabels(header);
    sg->horizontalHeader()->setVisible(HasHeader);
    for (int r = 0; r < shown; ++r)
        for (int c = 0; c < colCount_; ++c) {
            auto* item = new QTableWidgetItem(platform::ToQString(Cell(c, r + first)));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // The grid takes ownership of the item and deletes the one it replaces.
            sg->setItem(r, c, item);
        }
    // This discards widths the user has dragged, so Execute restores a remembered layout only
    // after Rebuild.
    for (int c = 0; c < colCount_; ++c)
        sg->setColumnWidth(c, defaultColWidth_);
}

int TKvSelectFromListDlg::GetSelectedIndex() const {
    if (!Filled)
        return -1;
    const int tableRow = sg->currentRow();
    if (tableRow < 0)
        return -1;
    const int row = tableRow + FirstTableRow();
    const std::string first = Cell(0, row);
    if (first.empty() || first.front() == SeparatorMark)
        return -1;
    return row;
}

void TKvSelectFromListDlg::SetSelectedIndex(int row) {
    if (HasHeader && row <= 0)
        row = 1;
    else if (!HasHeader && row < 0)
        row = 0;
    // Kept even while there are no items; Execute applies it later. An index past the end is
    // stored too, but ApplySelection then leaves the current row alone.
    SelectedIndex = row;
    if (Filled)
        ApplySelection();
}

void TKvSelectFromListDlg::ApplySelection() {
    const int tableRow = SelectedIndex - FirstTableRow();
    if (tableRow >= 0 && tableRow < sg->rowCount())
        sg->setCurrentCell(tableRow, 0);
}

void TKvSelectFromListDlg::FitLastColumn() {
    if (colCount_ < 1)
        return;
    int total = 0;
    for (int c = 0; c < colCount_; ++c)
        total += sg->columnWidth(c);
    // Widens only: with a viewport of 354 and columns of 100 and 120, room is 350 and the last
    // column becomes 250.
    const int room = sg->viewport()->width() - 4;
    if (total < room)
        sg->setColumnWidth(colCount_ - 1, sg->columnWidth(colCount_ - 1) + room - total);
}

bool TKvSelectFromListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sg->viewport() && event->type() == QEvent::Resize)
        FitLastColumn();
    return TDialogForm::eventFilter(watched, event);
}

void TKvSelectFromListDlg::TryOk() {
    if (GetSelectedIndex() < 0)
        return;
    SetModalResult(mrOk);
}

void TKvSelectFromListDlg::RestoreLayout() {
    for (const RememberedLayout& layout : RememberedLayouts()) {
        if (!platform::EqualsNoCase(layout.key, LayoutKey))
            continue;
        // The first column is not made narrower than its present width, which was measured from
        // the present texts; the others take the remembered width as it is.
        const int columns = std::min(colCount_, static_cast<int>(layout.widths.size()));
        for (int c = 0; c < columns; ++c)
            if (c > 0 || layout.widths[c] >= sg->columnWidth(0))
                sg->setColumnWidth(c, layout.widths[c]);
        setGeometry(layout.bounds);
        return;
    }
}

void TKvSelectFromListDlg::RememberLayout() {
    auto& layouts = RememberedLayouts();
    // The old entry goes first, so a key is held once; RestoreLayout stops at the first match.
    layouts.erase(std::remove_if(layouts.begin(), layouts.end(),
                                 [this](const RememberedLayout& l) { return platform::EqualsNoCase(l.key, LayoutKey); }),
                  layouts.end());
    RememberedLayout layout{LayoutKey, {}, geometry()};
    for (int c = 0; c < colCount_; ++c)
        layout.widths.push_back(sg->columnWidth(c));
    layouts.push_back(std::move(layout));
}

bool TKvSelectFromListDlg::Execute() {
    // HasHeader may have changed since SetItems, and it moves every row by one.
    Rebuild();
    const QFontMetrics metrics(sg->font());
    // Lowered first, or Qt could keep rows taller than the font needs.
    sg->verticalHeader()->setMinimumSectionSize(1);
    sg->verticalHeader()->setDefaultSectionSize(metrics.height() + metrics.leading());
    for (int r = 0; r < sg->rowCount(); ++r)
        sg->setRowHeight(r, metrics.height() + metrics.leading());
    if (!LayoutKey.empty())
        RestoreLayout();
    FitLastColumn();
    // The grid always has a current row: without a preselection the first one that can be chosen.
    SetSelectedIndex(SelectedIndex);
    const TModalResult result = ShowModal();
    // After a cancel SelectedIndex still holds the adjusted preselection, so callers must go by
    // the returned value.
    const int chosen = GetSelectedIndex();
    if (result != mrOk || chosen < 0)
        return false;
    SelectedIndex = chosen;
    if (!LayoutKey.empty())
        RememberLayout();
    return true;
}
