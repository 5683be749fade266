/*
 * Lays the table directory out as a grid, numbered along the rows, so a cell's table number is row
 * times kColumns plus column. The constructor fills the grid and fixes the dialog's size;
 * PreSelect and ChosenTable convert between number and cell. Double click and Enter both end in
 * ChooseSelected, which closes with OK after Entry has confirmed that the table exists, so a
 * caller reads ChosenTable after an OK.
 */
#include "TKvAvailableTablesForm.h"

#include "kvutils/KvMsgTable.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

TKvAvailableTablesForm::TKvAvailableTablesForm(QWidget* owner, std::vector<std::uint16_t> directory)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Directory(std::move(directory)) {
    setObjectName("KvAvailableTablesForm");
    setWindowTitle(QString::fromStdString(GetMsgStr(8500)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    Grid = new QTableWidget(this);
    Grid->setObjectName("sg");
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setColumnCount(kColumns);
    const int count = int(m_Directory.size());
    // Rounds up: 12 entries give (12 + 4) / 5 = 3 rows, and the last three cells stay empty.
    Grid->setRowCount((count + kColumns - 1) / kColumns);
    for (int c = 0; c < kColumns; ++c)
        Grid->setColumnWidth(c, 64);
    Grid->verticalHeader()->setDefaultSectionSize(24);
    QFont bold = Grid->font();
    bold.setBold(true);
    const QColor face = palette().color(QPalette::Button), flat = palette().color(QPalette::Base);
    for (int n = 0; n < Grid->rowCount() * kColumns; ++n) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        if (n < count) {
            item->setText("T" + QString::number(n));
            item->setFont(bold);
            const bool exists = m_Directory[std::size_t(n)] != 0;
            item->setBackground(exists ? face : flat);
            item->setFlags(exists ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        } else {
            // Qt treats a cell without an item as enabled and selectable, so the cells behind the
            // last entry get an item without flags.
            item->setFlags(Qt::NoItemFlags);
        }
        Grid->setItem(n / kColumns, n % kColumns, item);
    }
    // Up to eight rows show at once; more scroll.
    const int frame = 2 * Grid->frameWidth();
    // At least one row's height is kept for an empty directory. Beyond 40 entries the height stays
    // at eight rows and the width grows by the scroll bar.
    const int rows = std::min(8, std::max(1, Grid->rowCount()));
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setFixedSize(kColumns * 64 + frame + (Grid->rowCount() > 8 ? Grid->verticalScrollBar()->sizeHint().width() : 0),
                       rows * 24 + frame);
    layout->addWidget(Grid);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Grid->installEventFilter(this);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { ChooseSelected(); });
}

void TKvAvailableTablesForm::PreSelect(int n) {
    // Table 7 is row 1, column 2; a negative number or one past the last row leaves the selection
    // alone.
    if (n >= 0 && n / kColumns < Grid->rowCount())
        Grid->setCurrentCell(n / kColumns, n % kColumns);
}

int TKvAvailableTablesForm::ChosenTable() const {
    const int row = Grid->currentRow(), column = Grid->currentColumn();
    return row < 0 || column < 0 ? -1 : column + row * kColumns;
}

std::uint16_t TKvAvailableTablesForm::Entry(int n) const {
    // The sign is tested before the conversion to size_t. ChosenTable's -1 therefore gives 0, and
    // ChooseSelected needs no test of its own for a missing selection.
    return n >= 0 && std::size_t(n) < m_Directory.size() ? m_Directory[std::size_t(n)] : 0;
}

void TKvAvailableTablesForm::ChooseSelected() {
    if (Entry(ChosenTable()) != 0)
        SetModalResult(mrOk);
}

bool TKvAvailableTablesForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseSelected();
            // The key ends here, so the grid does not handle it as well.
            return true;
        }
        if (key == Qt::Key_Escape) {
            SetModalResult(mrCancel);
            return true;
        }
    }
    return TDialogForm::eventFilter(watched, event);
}
