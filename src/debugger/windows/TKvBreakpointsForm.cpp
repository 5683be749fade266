/*
 * Shows the breakpoints as a dockable list under a column header, with a toolbar and a popup menu
 * to edit, clear and switch them. The list box holds only placeholder rows; the breakpoints live
 * in a KvBreakpointList, and the item delegate reads them by row number when it paints. User
 * actions go from the form to that list, while RepaintList, RepaintFileLine, ShowLayState,
 * ShowDataTrapButton and Edit carry its state back to the widgets, the editors and the modal
 * dialog. Project events arrive through a sink and build or closing messages through WndProc. The
 * breakpoint list must exist before the delegate and the sink, and must outlive their use of it.
 */
#include "TKvBreakpointsForm.h"

#include "TKvBreakCondionDialog.h"

#include "debugger/KvDebugContext.h"
#include "editor/TxSynDebugInfo.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/QtText.h"
#include "platform/win/KvAssert.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace {

// The QPointer turns null by itself when the form is destroyed, so Instance() then returns null
// and the destructor need not clear it.
QPointer<TKvBreakpointsForm> g_Instance;

struct Section {
    int text; // message id; 0: no caption
    int width;
};
// The order is that of the cells from BreakpointItemCells. The seventh section has no cell: its
// large width fills the rest of the header, which does not stretch its last section.
constexpr Section kSections[] = {{8940, 200}, {8941, 30}, {8942, 80}, {8943, 150},
                                 {8944, 60},  {8945, 70}, {0, 10000}};
// The glyph covers pixels 1 to 11 of the row and the first column's text starts at 2 + 14 = 16, so
// the two do not touch.
constexpr int kGlyphWidth = 14;

// The list's two glyphs: 0 a disabled breakpoint (a ring), 1 an enabled one (a filled dot).
QPixmap Glyph(bool enabled) {
    QPixmap picture(11, 11);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 0, 0), 1.2));
    p.setBrush(enabled ? QColor(220, 30, 30) : QColor(Qt::transparent));
    // The 9 pixel circle is inset by 1, so the 1.2 wide pen reaches from 0.4 to 10.6 and is not
    // cut off by the 11 pixel picture.
    p.drawEllipse(QRectF(1, 1, 9, 9));
    return picture;
}

} // namespace

std::array<std::string, 6> BreakpointItemCells(const KvFullBreakCondition& b) {
    static const char* const kActions[] = {"Trace&Run", "Step", "Trace&Step"};
    std::array<std::string, 6> cells;
    // The directory is dropped here, so files of the same name in different directories show the
    // same text.
    cells[0] = std::filesystem::path(b.FileName).filename().string();
    cells[1] = b.Location.UsesContext() ? "*" : "";
    cells[2] = std::to_string(b.Line);
    cells[3] = b.GetConditionText();
    // Actions count from 1: 2 gives kActions[1], "Step". A value outside 1 to 3 gives an empty
    // cell instead of reading past the table.
    cells[4] = b.Action >= 1 && b.Action <= 3 ? kActions[b.Action - 1] : "";
    cells[5] = std::to_string(b.Condition.PassCount);
    return cells;
}

// Paints a whole row in one go, taking the texts from the breakpoint with the same row number and
// not from the item, whose text is a placeholder.
void KvBreakpointItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    const int row = index.row();
    // Rows and breakpoints can differ in number until RepaintList has matched them; such a row
    // gets its background only. The painter has to be restored on this way out too.
    if (row < 0 || row >= m_List.Count()) {
        painter->restore();
        return;
    }
    const KvFullBreakCondition& b = *m_List.At(row);
    const QPixmap glyph = Glyph(b.IsEnabled());
    painter->drawPixmap(option.rect.left() + 1, option.rect.top() + (option.rect.height() - glyph.height()) / 2, glyph);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
    const std::array<std::string, 6> cells = BreakpointItemCells(b);
    for (int section = 0; section < 6; ++section) {
        int left = m_pHeader->sectionViewportPosition(section) + 2;
        // The cells follow the header as it stands now, with 2 pixels kept free at either side.
        // The last cell has no right neighbour to respect and runs to the edge of the row.
        int right = section == 5 ? option.rect.right() : m_pHeader->sectionViewportPosition(section + 1) - 2;
        if (section == 0)
            left += kGlyphWidth;
        // A section can be dragged narrower than its margins: the first one, 10 wide, gives left
        // 16 and right 8, and the width becomes 0 instead of -8.
        const QRect cell(left, option.rect.top(), std::max(0, right - left), option.rect.height());
        const QString text = platform::ToQString(cells[static_cast<std::size_t>(section)]);
        const int align = (section == 1 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine;
        painter->drawText(cell, align, painter->fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
    }
    painter->restore();
}

QSize KvBreakpointItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), std::max(kItemHeight, option.fontMetrics.height()) + 2};
}

TKvBreakpointsForm* TKvBreakpointsForm::Instance() { return g_Instance.data(); }

TKvBreakpointsForm::TKvBreakpointsForm(TMainForm& main, QWidget* parent)
    : TxDockForm(parent ? parent : &main), m_Main(main) {
    g_Instance = this;
    // Publishes the form for the rest of the IDE; the destructor withdraws the entry.
    IdeWindows().breakpoints = this;
    setObjectName("KvBreakpointsForm");
    ImageListIndex = 101;

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pToolBar = new QToolBar(client);
    m_pToolBar->setObjectName("ToolBar");
    m_pToolBar->setIconSize(QSize(16, 16));
    layout->addWidget(m_pToolBar);
    TMainFormCommands* commands = main.Commands();
    // Both actions belong to the main form's commands and stay null without them, so every later
    // use tests the pointer.
    m_pAllTraps = commands ? commands->Action("Debug_AllTrapsOnOff_Action") : nullptr;
    m_pDataTrapAction = commands ? commands->Action("Debug_DataTrap_Action") : nullptr;
    if (m_pAllTraps)
        m_pToolBar->addAction(m_pAllTraps);
    m_pToolBar->addSeparator();
    m_pDataTrap = new QToolButton(m_pToolBar);
    m_pDataTrap->setObjectName("DataTrap_Enabled");
    m_pDataTrap->setCheckable(true);
    m_pDataTrap->setAutoRaise(true);
    m_pToolBar->addWidget(m_pDataTrap);
    if (m_pDataTrapAction)
        m_pToolBar->addAction(m_pDataTrapAction);
    // Bound to clicked and not toggled: setChecked in ShowDataTrapButton then does not come back
    // here as a user's click.
    connect(m_pDataTrap, &QToolButton::clicked, this, [this] { DataTrapEnabledClick(); });

    m_pHeader = new QHeaderView(Qt::Horizontal, client);
    m_pHeader->setObjectName("HdrCtrl");
    // No table stands behind the header. The model without rows exists only to give it its
    // sections and captions.
    m_pHeader->setModel(new QStandardItemModel(0, static_cast<int>(std::size(kSections)), m_pHeader));
    m_pHeader->setMinimumSectionSize(10);
    m_pHeader->setStretchLastSection(false);
    m_pHeader->setSectionsClickable(false);
    m_pHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pHeader->setFixedHeight(m_pHeader->fontMetrics().height() + 8);
    // The widths are those of a font 5 pixels wide on average; a wider font widens them alike.
    const double scale = std::max(1.0, m_pHeader->fontMetrics().averageCharWidth() / 5.0);
    // With an average character width of 7 the scale is 1.4, and 200 becomes 280. The filler
    // section keeps its width.
    for (int i = 0; i < static_cast<int>(std::size(kSections)); ++i)
        m_pHeader->resizeSection(i, i == 6 ? kSections[i].width : static_cast<int>(kSections[i].width * scale));
    // The action's longest text fits its column.
    m_pHeader->resizeSection(4, std::max(m_pHeader->sectionSize(4),
                                         m_pHeader->fontMetrics().horizontalAdvance("Trace&Step") + 12));
    layout->addWidget(m_pHeader);

    m_pListBox = new TxListBox(client);
    m_pListBox->setObjectName("ListBox");
    m_pListBox->setUniformItemSizes(true);
    // Without horizontal scrolling the rows stay aligned with the header, whose positions the
    // delegate uses.
    m_pListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_pListBox, 1);
    setCentralWidget(client);

    m_pLocalMenu = new QMenu(this);
    m_pLocalMenu->setObjectName("LocalMenu");
    m_pEdit = m_pLocalMenu->addAction(QString());
    m_pEdit->setObjectName("LM_EditTrap");
    m_pEdit->setShortcut(QKeySequence(Qt::Key_Return));
    m_pClear = m_pLocalMenu->addAction(QString());
    m_pClear->setObjectName("LM_ClearTrap");
    m_pClear->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* action : {m_pEdit, m_pClear})
        action->setShortcutContext(Qt::WidgetShortcut); // the list's own keys, see eventFilter
    m_pLocalMenu->addSeparator();
    if (m_pDataTrapAction)
        m_pLocalMenu->addAction(m_pDataTrapAction);
    m_pListBox->SetPopupMenu(m_pLocalMenu);
    m_pListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateMenuStates();
        m_pLocalMenu->popup(m_pListBox->viewport()->mapToGlobal(at));
    });
    connect(m_pLocalMenu, &QMenu::aboutToShow, this, [this] { UpdateMenuStates(); });
    connect(m_pEdit, &QAction::triggered, this, [this] { EditSelected(); });
    connect(m_pClear, &QAction::triggered, this, [this] { ClearSelected(); });
    connect(m_pListBox, &QListWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    m_pListBox->OnItemChanged = [this](QObject*) { UpdateMenuStates(); };
    // Keys reach the list box itself but mouse presses reach its viewport, so the filter is needed
    // on both.
    m_pListBox->installEventFilter(this);
    m_pListBox->viewport()->installEventFilter(this);
    // Moving a section border changes the cells of every row, which the list box would not notice
    // by itself.
    connect(m_pHeader, &QHeaderView::sectionResized, m_pListBox->viewport(), qOverload<>(&QWidget::update));

    // Created before the delegate, which is built from *m_pList, and before the sink, whose
    // callbacks use it.
    m_pList = std::make_unique<KvBreakpointList>(main.Plc(), TheDebugContext, main.SynDebugInfo(), this, this);
    m_pListBox->setItemDelegate(new KvBreakpointItemDelegate(*m_pList, m_pHeader, m_pListBox));
    m_pList->InstallHandlers();

    // The callbacks are all set before Advise, so the first event already finds them.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_CommunicationState = true;
    m_TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) { ProjectOpened(); };
    m_TarnSink.On_Project_ClosePlc = [this](void*) { ControllerProjectClosed(); };
    m_TarnSink.On_Project_EndOfClosingProject = [this](void*) { EndOfClosingProject(); };
    m_TarnSink.On_CommunicationState_Changed = [](bool, tagKvBasicPlcInfo*) {};
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    ShowDataTrapButton(false, false, KvBreakpointList::ImageDataTrapOn);
    Localize();
    UpdateMenuStates();
}

// The order matters: events are cut off first because their callbacks use m_pList, then the
// delegate is taken from the list box because painting reads m_pList, and only then is the list
// destroyed.
TKvBreakpointsForm::~TKvBreakpointsForm() {
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
    m_pSinkServer.reset();
    // The list goes before the widgets it paints into.
    m_pListBox->setItemDelegate(nullptr);
    m_pList.reset();
    // Withdraws the entry only if it still names this form, so that a form registered later keeps
    // its own.
    if (IdeWindows().breakpoints == this)
        IdeWindows().breakpoints = nullptr;
}

void TKvBreakpointsForm::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(3253)));
    // The cast holds because the constructor gave the header a QStandardItemModel.
    auto* model = static_cast<QStandardItemModel*>(m_pHeader->model());
    for (int i = 0; i < static_cast<int>(std::size(kSections)); ++i)
        model->setHorizontalHeaderItem(i, new QStandardItem(kSections[i].text ? platform::ToQString(GetMsgStr(kSections[i].text)) : QString()));
    m_pEdit->setText("Edit breakpoint..");
    m_pClear->setText("Clear breakpoint");
    m_pDataTrap->setToolTip("Data trap enabled");
}

// Docks the form at the bottom but hides its tab, and returns to the page that was current, unless
// that is this form.
void TKvBreakpointsForm::PlaceInDefaultLayout() {
    QTabWidget* pages = nullptr;
    QWidget* current = nullptr;
    m_Main.DockForm(this, KvMainSite::Bottom, KvDockAlign::Client);
    pages = DockStr()->PageControl();
    if (!pages)
        return;
    current = pages->currentWidget();
    pages->setTabVisible(pages->indexOf(this), false);
    if (current && current != this)
        pages->setCurrentWidget(current);
}

// The breakpoint of the selected row, or null. Qt keeps the current row apart from the selection,
// so a current but unselected row counts as none.
KvFullBreakCondition* TKvBreakpointsForm::Selected() const {
    const int row = m_pListBox->currentRow();
    if (row < 0 || row >= m_pList->Count() || !m_pListBox->item(row)->isSelected())
        return nullptr;
    return m_pList->At(row);
}

void TKvBreakpointsForm::UpdateMenuStates() {
    const bool any = Selected() != nullptr;
    m_pEdit->setEnabled(any);
    m_pClear->setEnabled(any);
}

// Matches the number of rows to the number of breakpoints. With 5 rows and 3 breakpoints the last
// two rows go, whichever breakpoints were deleted, since rows carry no data of their own.
void TKvBreakpointsForm::RepaintList() {
    const int count = m_pList->Count();
    bool changed = false;
    while (m_pListBox->count() > count) {
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete m_pListBox->takeItem(m_pListBox->count() - 1);
        changed = true;
    }
    while (m_pListBox->count() < count) {
        m_pListBox->addItem("X");
        changed = true;
    }
    if (changed) {
        // The selection is set again only when rows came or went; otherwise the user's choice is
        // left alone.
        const int selected = m_pList->GetSelected();
        if (selected >= 0 && selected < count)
            m_pListBox->SetTxItemIndex(selected);
    }
    // Needed even with an unchanged count, as a breakpoint's contents may have changed and the
    // items do not show that.
    m_pListBox->viewport()->update();
    UpdateMenuStates();
}

// An empty file name refreshes all editors, and the line is then ignored.
void TKvBreakpointsForm::RepaintFileLine(const std::string& fileName, int line) {
    TxSynDebugInfo* info = m_Main.SynDebugInfo();
    if (!info)
        return;
    if (fileName.empty())
        info->RefreshEditors(true);
    else
        info->RefreshFile(fileName, line, true);
}

// The image number is remembered even when there is no action to show it on.
void TKvBreakpointsForm::ShowLayState(bool on) {
    m_LayStateImage = on ? KvBreakpointList::ImageLayOn : KvBreakpointList::ImageLayOff;
    if (!m_pAllTraps)
        return;
    if (TAppDataModule* images = m_Main.AppData())
        m_pAllTraps->setIcon(images->AppImageList.Icon(m_LayStateImage));
    // Checked (and its button down) means the traps are off.
    m_pAllTraps->setChecked(!on);
}

void TKvBreakpointsForm::ShowDataTrapButton(bool enabled, bool down, int image) {
    m_pDataTrap->setEnabled(enabled);
    m_pDataTrap->setChecked(down);
    m_DataTrapImage = image;
    if (TAppDataModule* images = m_Main.AppData())
        m_pDataTrap->setIcon(images->AppImageList.Icon(image));
}

// Works on the dialog's own breakpoint: copy and layTraps are written only after OK, so Cancel
// leaves the caller's values as they were.
bool TKvBreakpointsForm::Edit(KvFullBreakCondition& copy, const KvInstanceContext*, const KvTrapLocation*,
                              bool& layTraps, bool dataTrap) {
    TKvBreakCondionDialog dialog(this);
    dialog.Breakpoint = copy;
    if (dataTrap)
        dialog.HideLayAndContext();
    // Has to precede Execute, which is modal and returns only once the user is done.
    dialog.BreakpointsOnCB->setChecked(layTraps);
    if (!dialog.Execute())
        return false;
    copy = dialog.Breakpoint;
    layTraps = dialog.BreakpointsOnCB->isChecked();
    return true;
}

void TKvBreakpointsForm::EditSelected() {
    KvFullBreakCondition* b = Selected();
    if (!b)
        return;
    m_pList->EditBreakpoint(b, nullptr, nullptr);
}

void TKvBreakpointsForm::ClearSelected() {
    // Without a selection nothing may be called: null is a meaningful argument of
    // DeleteBreakpoint, used by EndOfClosingProject.
    if (KvFullBreakCondition* b = Selected())
        m_pList->DeleteBreakpoint(b);
}

// Qt has already flipped the checkable button when clicked arrives, so with an empty condition it
// must be put up again explicitly.
void TKvBreakpointsForm::DataTrapEnabledClick() {
    m_pList->ToggleDataTrap();
    // The list shows the button as it stands now; a data trap without condition leaves it up.
    if (m_pList->DataTrap().Condition.IsEmpty())
        m_pDataTrap->setChecked(false);
}

// The trap actions are enabled only if the list supports a debug context; the lay state is shown
// only in that case.
void TKvBreakpointsForm::ProjectOpened() {
    const bool support = m_pList->SupportsDebugContext();
    if (m_pAllTraps) {
        m_pAllTraps->setEnabled(support);
        if (support)
            ShowLayState(m_pList->GetLayState());
    }
    if (m_pDataTrapAction)
        m_pDataTrapAction->setEnabled(support);
}

// Sets the icon and check mark directly, because ShowLayState(false) would leave the action
// checked, while without a project it is to be unchecked and disabled.
void TKvBreakpointsForm::ControllerProjectClosed() {
    m_pList->SetLayState(false, false);
    if (m_pAllTraps) {
        m_pAllTraps->setEnabled(false);
        m_LayStateImage = KvBreakpointList::ImageLayOff;
        if (TAppDataModule* images = m_Main.AppData())
            m_pAllTraps->setIcon(images->AppImageList.Icon(m_LayStateImage));
        m_pAllTraps->setChecked(false);
    }
}

void TKvBreakpointsForm::EndOfClosingProject() {
    m_pList->ResetDataTrap();
    m_pList->DeleteBreakpoint(nullptr);
}

// Return, Enter and Delete are consumed here, even with nothing selected. Mouse presses are passed
// on after the selection has moved.
bool TKvBreakpointsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pListBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditSelected();
            return true;
        }
        if (key == Qt::Key_Delete) {
            ClearSelected();
            return true;
        }
    }
    if (watched == m_pListBox->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The right button selects the item under the cursor before the menu opens.
        if (mouse->button() == Qt::RightButton) {
            // Below the last row itemAt finds nothing and the row is -1, so the selection stays.
            const int row = m_pListBox->row(m_pListBox->itemAt(mouse->position().toPoint()));
            if (row >= 0)
                m_pListBox->SetTxItemIndex(row);
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

// The two build messages end here and do not reach the base class; a starting build also resets
// the data trap. Everything else is passed on.
void TKvBreakpointsForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case kMsgBuildStart:
        m_pList->ResetDataTrap();
        return;
    case kMsgBuildEnd:
        return;
    case mainmsg::Closing:
        // The controller object and the editors' debug information go before this window does.
        m_pList->RemoveHandlers();
        TxDockForm::WndProc(message);
        return;
    default:
        TxDockForm::WndProc(message);
    }
}
