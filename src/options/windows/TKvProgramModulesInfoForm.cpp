/*
 * Lists the program's modules in a grid, one tab per kind, and copies the list to the clipboard.
 * The modules are collected once, when the page is first filled, and kept in modules_.
 * TabCntrlChange rebuilds the grid from there, whether a tab change, a fill or a change of
 * language calls for it. The page stores nothing.
 */
#include "TKvProgramModulesInfoForm.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The fifth column is needed on the tab with index 1 only, which shows a reason besides the file
// name.
constexpr int kColumns = 5;

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

} // namespace

TKvProgramModulesInfoForm::TKvProgramModulesInfoForm(QWidget* owner) : TKvOptionPage(owner) {
    setObjectName("KvProgramModulesInfoForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    auto* holder = new QVBoxLayout(HolderPanel);
    holder->setContentsMargins(4, 4, 4, 4);
    holder->setSpacing(0);
    TabCntrl = new QTabBar(HolderPanel);
    TabCntrl->setObjectName("TabCntrl");
    TabCntrl->setExpanding(false);
    StringGrid = new QTableWidget(3, kColumns, HolderPanel);
    StringGrid->setObjectName("StringGrid");
    StringGrid->verticalHeader()->hide();
    StringGrid->verticalHeader()->setDefaultSectionSize(16);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setTextElideMode(Qt::ElideMiddle);
    StringGrid->horizontalHeader()->setStretchLastSection(true);
    StringGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The filter sees key presses before the grid handles them, which the tab switch by keyboard
    // depends on.
    StringGrid->installEventFilter(this);
    holder->addWidget(TabCntrl);
    holder->addWidget(StringGrid, 1);
    SubPanel = new QWidget(this);
    SubPanel->setObjectName("SubPanel");
    auto* row = new QHBoxLayout(SubPanel);
    row->setContentsMargins(0, 0, 0, 0);
    ToClipBtn = new QPushButton(SubPanel);
    ToClipBtn->setObjectName("ToClipBtn");
    row->addWidget(ToClipBtn);
    SubPanel->hide();
    SetButtonRowPanel(SubPanel);
    connect(TabCntrl, &QTabBar::currentChanged, this, [this] { TabCntrlChange(); });
    connect(ToClipBtn, &QPushButton::clicked, this, [this] { ToClipBtnClick(); });
    // Bind runs Localize, which fills the tab bar and the grid, so all controls have to be there
    // first.
    Bind("PlcComnPrj", {{"PlcCommonPrjPlugins", StringGrid}});
    TabCntrl->setCurrentIndex(0);
}

void TKvProgramModulesInfoForm::Localize() {
    setWindowTitle(Msg(9800));
    // Removing and adding tabs moves the current index, and each move would rebuild the grid. The
    // signals stay blocked until the end, hence the direct call of TabCntrlChange below.
    const QSignalBlocker block(TabCntrl);
    // Remembered before the tabs go, so a change of language keeps the chosen tab. On the first
    // run there is none and -1 becomes 0.
    const int current = TabCntrl->currentIndex();
    while (TabCntrl->count())
        TabCntrl->removeTab(0);
    // The order gives the tab index that TabCntrlChange compares with Kind: 9806 is 0, 9807 is 1,
    // 9808 is 2.
    for (int id : {9806, 9807, 9808})
        TabCntrl->addTab(Msg(id));
    TabCntrl->setCurrentIndex(current < 0 ? 0 : current);
    ToClipBtn->setText(Msg(9809));
    TabCntrlChange();
}

void TKvProgramModulesInfoForm::BuildModuleList() {
    if (built_)
        return;
    // Set before the attempt, so a failed collection is not repeated at the next entry.
    built_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ::BuildModuleList(modules_);
    } catch (const std::exception&) {
        // Without the category manager the plug-ins are missing; what was found is shown.
    }
    // Reached after a caught failure as well; each override cursor set needs its own restore.
    QApplication::restoreOverrideCursor();
}

// The list has to be there before the grid is built from it.
void TKvProgramModulesInfoForm::LoadControls() {
    BuildModuleList();
    TabCntrlChange();
}

// On tab 1 column 3 holds the reason and column 4 the file name; on the others the file name is in
// column 3 and column 4 is hidden.
void TKvProgramModulesInfoForm::TabCntrlChange() {
    const int tab = TabCntrl->currentIndex();
    const bool ejected = tab == 1;
    StringGrid->setHorizontalHeaderLabels({Msg(9801), Msg(9802), Msg(9803), Msg(ejected ? 9805 : 9804),
                                           ejected ? Msg(9804) : QString()});
    // Pointers into modules_, valid because the list does not change during this method.
    std::vector<const KvModuleInfo*> shown;
    for (const KvModuleInfo& m : modules_)
        if (tab == -1 || m.Kind == tab)
            shown.push_back(&m);
    StringGrid->clearContents();
    // Leaves one blank row. The return is needed: that row has no items, and the width loop below
    // reads the item of every cell.
    if (shown.empty()) {
        StringGrid->setRowCount(1);
        return;
    }
    StringGrid->setRowCount(static_cast<int>(shown.size()));
    for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
        const KvModuleInfo& m = *shown[std::size_t(r)];
        const std::string cells[kColumns] = {m.Description, m.FileVersion, m.ProductVersion,
                                             ejected ? m.Reason : m.FileName, ejected ? m.FileName : ""};
        // The table owns the items and deletes them at the next clearContents.
        for (int c = 0; c < kColumns; ++c)
            StringGrid->setItem(r, c, new QTableWidgetItem(platform::ToQString(cells[c])));
    }
    // Each column as wide as its widest text; the last shown one takes the rest.
    const QFontMetrics metrics(StringGrid->font());
    const int lastShown = ejected ? 4 : 3;
    for (int c = 0; c < kColumns; ++c) {
        int width = metrics.horizontalAdvance(StringGrid->horizontalHeaderItem(c)->text());
        for (int r = 0; r < StringGrid->rowCount(); ++r)
            width = std::max(width, metrics.horizontalAdvance(StringGrid->item(r, c)->text()));
        StringGrid->setColumnHidden(c, c > lastShown);
        // A widest text of 100 pixels gives a column of 114. The last shown column is left out
        // because the header stretches it.
        if (c < lastShown)
            StringGrid->setColumnWidth(c, width + 14);
    }
}

bool TKvProgramModulesInfoForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StringGrid && event->type() == QEvent::KeyPress && TabCntrl->isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        if (ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both mean back.
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            const int count = TabCntrl->count();
            // Going back adds count - 1 instead of subtracting 1, so the sum never turns negative.
            // With three tabs, back from 0 gives (0 + 2) % 3 = 2 and forward from 2 gives 3 % 3 =
            // 0. The index change then rebuilds the grid.
            TabCntrl->setCurrentIndex((TabCntrl->currentIndex() + (back ? count - 1 : 1)) % count);
            // The key ends here, so the grid does not also act on it.
            return true;
        }
    }
    return TKvOptionPage::eventFilter(watched, event);
}

// Takes the modules of all tabs, not just those in the grid.
void TKvProgramModulesInfoForm::ToClipBtnClick() {
    QApplication::clipboard()->setText(platform::ToQString(ModuleListClipboardText(modules_)));
}
