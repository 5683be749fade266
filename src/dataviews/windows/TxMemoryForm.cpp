/*
 * Shows controller memory as a grid of values, in two sibling windows of which the first creates
 * the second. The setters for area, item type, format, offset and page change members; then
 * LayoutGrid sizes the grid, FillAddressColumn names its rows, RefreshValues fills the visible
 * cells and RetargetRequest points the window's read request, m_Comm, at those rows. New data
 * comes back through the request's OnChange into RefreshValues. Layout has to come first, because
 * item indexes and the request both depend on m_nColumns. A typed value takes another path: the
 * cell delegate hands it to WriteCell, which writes to the controller under its semaphore.
 */
#include "TxMemoryForm.h"

#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/controls/TxStringGrid.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TKvWatchObject.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvMainForm.h"
#include "KvFormShortCuts.h"
#include "TKvAvailableTablesForm.h"
#include "TKvGotoAddressForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The constructor fills the first two and the destructor clears them. g_Current stays null until a
// window is activated or its grid gets the focus.
TxMemoryForm* g_First = nullptr;
TxMemoryForm* g_Second = nullptr;
TxMemoryForm* g_Current = nullptr;
// The go-to dialog's justify choice, kept for the run.
bool g_Justify = false;

constexpr int kLockTimeoutMs = 5000;

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

// One plain menu entry of the area menu. Code goes to SetArea and is compared whole with m_Area in
// UpdateMenus, which works for the data box because SetArea reduces such codes to exactly
// kDatabox. Tables are not listed, since choosing one needs a dialog.
struct AreaItem {
    const char* Name;
    std::uint8_t Code;
    const char* Caption;
    Qt::Key Key;
};
// BuildMenus adds Ctrl to each key. Ctrl+D belongs to area D here, which is why the Double type
// below takes Ctrl+Shift+D; a new key must not clash with the type, format and offset keys either.
constexpr AreaItem kAreaItems[] = {
    {"Area_X", 'X', "&X", Qt::Key_X}, {"Area_Y", 'Y', "&Y", Qt::Key_Y}, {"Area_S", 'S', "&S", Qt::Key_S},
    {"Area_D", 'D', "&D", Qt::Key_D}, {"Area_R", 'R', "&R", Qt::Key_R},
    {"Area_DataBox", memview::kDatabox, "Data&Box", Qt::Key_O},
};

// Letter is the value kept in m_Modifier. It is separate from the area letters: 'D' is Double here
// but an area in m_Area.
struct TypeItem {
    const char* Name;
    char Letter;
    const char* Caption;
    QKeyCombination Key;
};
// The order is part of the contract: UpdateControls and UpdateMenus index this table with the
// result of MemoryModifierIndex, and UpdateMenus loops over six entries. A new or moved row needs
// both to follow.
const TypeItem kTypeItems[] = {
    {"Type_Byte", 'B', "&Byte", Qt::CTRL | Qt::Key_B},     {"Type_Word", 'W', "&Word", Qt::CTRL | Qt::Key_W},
    {"Type_Long", 'L', "&Long", Qt::CTRL | Qt::Key_L},     {"Type_Float", 'F', "&Float", Qt::CTRL | Qt::Key_F},
    {"Type_Quad", 'Q', "&Quad", Qt::CTRL | Qt::Key_Q},     {"Type_Double", 'D', "&Double", Qt::CTRL | Qt::SHIFT | Qt::Key_D},
};

// Caption is a message number, not text, so these actions have no title until Localize runs.
// Format is the number SetFormat receives and the one UpdateMenus compares with the current radix.
struct FormatItem {
    const char* Name;
    int Format;
    int Caption;
    Qt::Key Key;
};
constexpr FormatItem kFormatItems[] = {
    {"Format_Chars", 0, 6518, Qt::Key_C}, {"Format_Binary", 1, 6519, Qt::Key_N}, {"Format_Hex", 2, 6520, Qt::Key_H},
    {"Format_Unsigned", 3, 6521, Qt::Key_U}, {"Format_Signed", 4, 6522, Qt::Key_I},
};

// The cell editor: Enter commits the typed text, leaving it otherwise writes nothing.
class MemoryCellDelegate : public QStyledItemDelegate {
public:
    // Both flags are references to members of the form, because the overrides are const and the
    // form needs the editing state too: RefreshValues and ShortCut do nothing while an editor is
    // open.
    MemoryCellDelegate(TxMemoryForm* form, bool& commit, bool& editing)
        : QStyledItemDelegate(form), m_Form(form), m_Commit(commit), m_Editing(editing) {}
    // The flag goes up before the editor exists, so a refresh that arrives from now on leaves the
    // cells alone until destroyEditor lowers it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        m_Editing = true;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        m_Editing = false;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    // Each edit starts uncommitted. The text is trimmed and selected whole, so that typing
    // replaces the old value instead of adding to it.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        m_Commit = false;
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(index.data().toString().trimmed());
            line->selectAll();
        }
    }
    // Qt also calls this when the editor loses the focus or Tab is pressed; m_Commit is then false
    // and nothing is written. The model is not touched: the typed text goes to WriteCell, and the
    // cell shows the new value once a later read brings it.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (m_Commit && line)
            m_Form->WriteCell(index.row(), index.column(), line->text().toStdString());
        m_Commit = false;
    }

protected:
    // The flag must be set before the base class sees the key, because the base reacts to Enter by
    // having the data committed, which ends in setModelData.
    bool eventFilter(QObject* editor, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                m_Commit = true;
            else if (key == Qt::Key_Escape)
                m_Commit = false;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    TxMemoryForm* m_Form;
    bool& m_Commit;
    bool& m_Editing;
};

} // namespace

TxMemoryForm* TxMemoryForm::First() { return g_First; }
TxMemoryForm* TxMemoryForm::Second() { return g_Second; }
// Until one of the windows has been current the first one stands in; the result is null when no
// window exists.
TxMemoryForm* CurrentMemoryForm() { return g_Current ? g_Current : g_First; }

// The window that finds g_First empty becomes the first, and it creates the second as its very
// last step. By then g_First is set, so the nested constructor takes the other branch and the
// creation stops at two.
TxMemoryForm::TxMemoryForm(QWidget* parent) : TxDockForm(parent), m_Comm(false) {
    m_bFirst = g_First == nullptr;
    if (m_bFirst)
        g_First = this;
    else
        g_Second = this;
    setObjectName(m_bFirst ? "xMemoryForm1" : "xMemoryForm2");

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pInfoPanel = new QWidget(client);
    m_pInfoPanel->setObjectName("InfoPanel");
    auto* info = new QHBoxLayout(m_pInfoPanel);
    info->setContentsMargins(2, 2, 2, 2);
    info->setSpacing(2);
    m_pRegNameBtn = new QToolButton(m_pInfoPanel);
    m_pRegNameBtn->setObjectName("RegNameBtn");
    m_pRegNameBtn->setToolTip("Oblast");
    m_pRegNameBtn->setMinimumWidth(44);
    m_pRegModifierBtn = new QToolButton(m_pInfoPanel);
    m_pRegModifierBtn->setObjectName("RegModifierBtn");
    m_pRegModifierBtn->setToolTip("Zobrazit jako");
    m_pRegModifierBtn->setMinimumWidth(52);
    m_pItemIxPanel = new QLabel(m_pInfoPanel);
    m_pItemIxPanel->setObjectName("ItemIxPanel");
    m_pItemIxPanel->setFrameShape(QFrame::Panel);
    m_pItemIxPanel->setFrameShadow(QFrame::Sunken);
    m_pItemIxPanel->setMinimumWidth(90);
    m_pPageBar = new QScrollBar(Qt::Horizontal, m_pInfoPanel);
    m_pPageBar->setObjectName("PageIxScrollBar");
    m_pPageBar->setPageStep(5);
    // The bar stays hidden with an empty range until SetArea switches to the data box and gives it
    // one position per page.
    m_pPageBar->setRange(0, 0);
    m_pPageBar->hide();
    info->addWidget(m_pRegNameBtn);
    info->addWidget(m_pRegModifierBtn);
    info->addWidget(m_pItemIxPanel);
    info->addWidget(m_pPageBar, 1);
    info->addStretch();
    column->addWidget(m_pInfoPanel);

    m_pGrid = new TxStringGrid(client);
    m_pGrid->setObjectName("MemoryGrid");
    m_pGrid->horizontalHeader()->hide();
    m_pGrid->verticalHeader()->hide();
    m_pGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_pGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_pGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_pGrid->setWordWrap(false);
    m_pGrid->setTextElideMode(Qt::ElideNone);
    m_pGrid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pGrid->setItemDelegate(new MemoryCellDelegate(this, m_bCommit, m_bEditing));
    // The form sees the grid's events before the grid does; eventFilter uses this to track the
    // current window and to take Ctrl+Left and Ctrl+Right.
    m_pGrid->installEventFilter(this);
    column->addWidget(m_pGrid, 1);
    setCentralWidget(client);

    BuildMenus();

    connect(m_pGrid, &QTableWidget::currentCellChanged, this, [this] { UpdateItemPanel(); });
    connect(m_pGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        RefreshValues(true);
        RetargetRequest();
    });
    // A new page moves the base address, so the row names, the layout and the request are renewed.
    // Rebuild gets false because the data still held belongs to the previous page.
    connect(m_pPageBar, &QScrollBar::valueChanged, this, [this] {
        FillAddressColumn();
        Rebuild(false);
        m_pPageBar->setToolTip(QString::fromStdString(m_PageHint).arg(m_pPageBar->value()));
    });
    // Editing needs a controller that is not a dumb one, an area other than T and D, an item
    // inside the area and a column right of the addresses. WriteCell refuses T and D once more by
    // the resolved operand.
    m_pGrid->OnCanEditModify = [this](QObject*, bool& allowed) {
        TPlcClass* plc = DataViewsCurrentPlc();
        const int item = CurrentItem();
        allowed = plc && !plc->GetDumbPlc() && m_Area != 'T' && m_Area != 'D' && item >= 0 && item < m_nItemCount &&
                  m_pGrid->currentColumn() > 0;
    };
    m_pGrid->OnUpdateControls = [this](QObject*) { UpdateControls(); };

    OnShortCut = [this](TWMKey& message, bool& handled) { ShortCut(message, handled); };

    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.Use_TarnDock = true;
    m_TarnSink.Use_CommunicationState = true;
    // The type is checked first, since the opened project may bring a controller that lacks the
    // eight-byte types; the rebuild then works with the letter that was settled on.
    m_TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) {
        CheckModifierForCpu();
        Rebuild(true);
    };
    m_TarnSink.On_CommunicationState_OnOff = [this](bool on, tagKvBasicPlcInfo*) { SetCommunication(on); };
    m_TarnSink.On_CommunicationState_Changed = [this](bool on, tagKvBasicPlcInfo*) { SetCommunication(on); };
    m_TarnSink.On_Dock_DockChange = [this](bool visible) { SetRefreshActive(visible); };
    m_TarnSink.On_Dock_GetForm = [this](TForm*& form) { form = this; };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { SaveDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    // The handlers are all in place before the sink is advised, so a notification that comes at
    // once finds them set.
    m_pSinkServer->Advise();

    // The read request of this window: its validity follows the pass's standard data alone.
    m_Comm.Area = 'R';
    m_Comm.ItemSize = 1;
    m_Comm.State |= KvCommObject::Absolute;
    // A starting value only: RetargetRequest compares it with the real target and replaces it when
    // they differ.
    m_Comm.Address = 0xFFFF;
    m_Comm.OnChange = [this](bool valid) { RefreshValues(valid); };
    m_Changes.Apply([this] { m_Comm.SetRegistered(true); });

    KvIdeWindows& windows = IdeWindows();
    (m_bFirst ? windows.firstMemory : windows.secondMemory) = this;
    if (!windows.currentMemory)
        windows.currentMemory = this;
    // Localize looks the actions and menus up by name and pointer, so BuildMenus has to have run.
    // LayoutGrid then creates the rows that FillAddressColumn and SelectItem work on.
    Localize();
    setToolTip(windowTitle());
    LayoutGrid();
    FillAddressColumn();
    SelectItem(0);
    RefreshValues(false);

    if (m_bFirst)
        m_pSecond = new TxMemoryForm(parent);
}

// The second window goes first, as the first one made it; in the second window m_pSecond was not
// assigned. The sink server follows, because its handlers capture this form and use members that
// are about to go.
TxMemoryForm::~TxMemoryForm() {
    delete m_pSecond.data();
    m_pSinkServer.reset();
    KvIdeWindows& windows = IdeWindows();
    for (TForm** entry : {&windows.firstMemory, &windows.secondMemory, &windows.currentMemory})
        if (*entry == this)
            *entry = nullptr;
    if (g_First == this)
        g_First = nullptr;
    if (g_Second == this)
        g_Second = nullptr;
    if (g_Current == this)
        g_Current = nullptr;
    // The registry lets go of the object now, waiting for the loop when it must; a registry that went
    // first has let it go already.
    m_Comm.OnChange = nullptr;
    // A change still waiting for the end of a pass is taken now, with OnChange already cleared so
    // that it cannot call back into the dying form. Such a change may register the object, so
    // IsRegistered is asked only afterwards.
    m_Changes.TakePassEnd();
    if (m_Comm.IsRegistered()) {
        KvSmartUnlockEnsure lock(kLockTimeoutMs);
        m_Comm.SetRegistered(false);
    }
}

QAction* TxMemoryForm::MakeAction(const char* name, const QKeySequence& key) {
    return MakeNamedAction(this, m_Actions, name, key);
}

// Callers in this class use the result without a null test, so a name asked for here must have
// been made in BuildMenus.
QAction* TxMemoryForm::Action(const std::string& name) const { return FindNamedAction(m_Actions, name); }

// Actions are made once and kept by name in m_Actions, where Localize gives them texts,
// UpdateMenus sets their state and ShortCut finds them by key. The checks set here are not the
// truth: the form's members are, and UpdateMenus copies them over.
void TxMemoryForm::BuildMenus() {
    m_pAreaMenu = new QMenu(this);
    m_pAreaMenu->setObjectName("NoteAreaPopupMenu");
    auto* areaGroup = new QActionGroup(this);
    for (const AreaItem& item : kAreaItems) {
        QAction* a = MakeAction(item.Name, Qt::CTRL | item.Key);
        a->setText(item.Caption);
        a->setCheckable(true);
        areaGroup->addAction(a);
        m_pAreaMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, code = item.Code] { SetArea(code); });
    }
    QAction* tables = MakeAction("Area_T", Qt::CTRL | Qt::Key_T);
    tables->setText("&T...");
    m_pAreaMenu->addAction(tables);
    connect(tables, &QAction::triggered, this, [this] { ChooseTable(); });

    m_pTypeMenu = new QMenu(this);
    m_pTypeMenu->setObjectName("RegModifierPopupMenu");
    auto* typeGroup = new QActionGroup(this);
    for (const TypeItem& item : kTypeItems) {
        QAction* a = MakeAction(item.Name, item.Key);
        a->setText(item.Caption);
        a->setCheckable(true);
        typeGroup->addAction(a);
        m_pTypeMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, letter = item.Letter] { SetModifier(letter); });
    }

    m_pFormatMenu = new QMenu(this);
    m_pFormatMenu->setObjectName("FormatMenu");
    auto* formatGroup = new QActionGroup(this);
    // With optional exclusion the group may stand with no format checked, which UpdateMenus needs
    // when none of the format numbers equals the current radix.
    formatGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const FormatItem& item : kFormatItems) {
        QAction* a = MakeAction(item.Name, Qt::CTRL | item.Key);
        a->setCheckable(true);
        formatGroup->addAction(a);
        m_pFormatMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, f = item.Format] { SetFormat(f); });
    }
    m_pOffsetMenu = new QMenu(this);
    m_pOffsetMenu->setObjectName("OffsetMenu");
    auto* offsetGroup = new QActionGroup(this);
    for (int n = 0; n < 4; ++n) {
        const std::string name = "Offset_" + std::to_string(n);
        // Adding n to Key_0 gives the digit key, so offset 2 is reached by Ctrl+2.
        QAction* a = MakeAction(name.c_str(), Qt::CTRL | Qt::Key(Qt::Key_0 + n));
        a->setCheckable(true);
        offsetGroup->addAction(a);
        m_pOffsetMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { SetByteOffset(n); });
    }
    QAction* gotoAddress = MakeAction("GoToAddress_Action", Qt::CTRL | Qt::Key_G);
    QAction* context = MakeAction("ContextData_Action");
    context->setCheckable(true);
    QAction* fixed = MakeAction("FixColumns_Action");
    fixed->setCheckable(true);
    QAction* decimal = MakeAction("DecimalAddress_Action");
    decimal->setCheckable(true);
    decimal->setChecked(true);
    QAction* change = MakeAction("ChangeValue_Action", Qt::CTRL | Qt::Key_Return);
    QAction* font = MakeAction("Font_Action");
    // An empty operand makes GoToOperand show its dialog, filled with the name of the current
    // cell.
    connect(gotoAddress, &QAction::triggered, this, [this] { GoToOperand("", false, true); });
    // The context and fixed-column actions invert the form's own state and ignore the check mark,
    // whereas the decimal action passes on the state the click has just given it.
    connect(context, &QAction::triggered, this, [this] { SetContextData(!IsContextData()); });
    connect(fixed, &QAction::triggered, this, [this] { SetFixedColumns(!m_bFixed); });
    connect(decimal, &QAction::triggered, this, [this](bool on) { SetDecimalAddress(on); });
    connect(change, &QAction::triggered, this, [this] {
        if (!m_bEditing && m_pGrid->currentItem())
            m_pGrid->editItem(m_pGrid->currentItem());
    });
    connect(font, &QAction::triggered, this, [this] { ChooseFont(); });

    m_pGridMenu = new QMenu(this);
    m_pGridMenu->setObjectName("GridPopupMenu");
    m_pGridMenu->addMenu(m_pAreaMenu);
    m_pGridMenu->addMenu(m_pTypeMenu);
    m_pGridMenu->addMenu(m_pFormatMenu);
    m_pGridMenu->addMenu(m_pOffsetMenu);
    m_pGridMenu->addSeparator();
    m_pGridMenu->addAction(gotoAddress);
    m_pGridMenu->addAction(context);
    m_pGridMenu->addAction(fixed);
    m_pGridMenu->addAction(decimal);
    m_pGridMenu->addSeparator();
    m_pGridMenu->addAction(change);
    m_pGridMenu->addAction(font);
    m_pGrid->SetPopupMenu(m_pGridMenu);
    m_pGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_pGridMenu->popup(m_pGrid->viewport()->mapToGlobal(at)); });
    // Each menu refreshes the marks just before it opens, so a setter need not update the menus
    // itself.
    for (QMenu* menu : {m_pGridMenu, m_pAreaMenu, m_pTypeMenu, m_pFormatMenu, m_pOffsetMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
    // The menu opens at the button's lower left corner. exec returns once the menu is closed, and
    // the focus then goes back to the grid so that the keys act on cells again. The button and
    // menu pointers are captured by value, as the parameters are gone when the click comes.
    auto popUnder = [this](QToolButton* button, QMenu* menu) {
        connect(button, &QToolButton::clicked, this, [this, button, menu] {
            UpdateMenus();
            menu->exec(button->mapToGlobal(QPoint(0, button->height())));
            m_pGrid->setFocus();
        });
    };
    popUnder(m_pRegNameBtn, m_pAreaMenu);
    popUnder(m_pRegModifierBtn, m_pTypeMenu);
}

void TxMemoryForm::Localize() {
    setWindowTitle(Text(m_bFirst ? 6500 : 6501));
    m_pAreaMenu->setTitle(Text(6502));
    m_pTypeMenu->setTitle(Text(6503));
    m_pFormatMenu->setTitle(Text(6504));
    m_pOffsetMenu->setTitle(Text(6505));
    for (const FormatItem& item : kFormatItems)
        Action(item.Name)->setText(Text(item.Caption));
    // The four offset texts have consecutive numbers: offset 3 takes 6506 + 3 = 6509.
    for (int n = 0; n < 4; ++n)
        Action("Offset_" + std::to_string(n))->setText(Text(6506 + n));
    Action("GoToAddress_Action")->setText(Text(6510));
    Action("ContextData_Action")->setText(Text(6511));
    Action("FixColumns_Action")->setText(Text(6512));
    Action("DecimalAddress_Action")->setText(Text(6513));
    Action("ChangeValue_Action")->setText(Text(6514));
    Action("Font_Action")->setText(Text(6515));
    m_pGrid->setToolTip(windowTitle());
    // The design's hints, in the loaded table's language.
    m_pItemIxPanel->setToolTip(QString::fromStdString(GetMsgStrOr(19790, "Vybraná paměť")));
    m_pRegNameBtn->setToolTip(QString::fromStdString(GetMsgStrOr(19791, "Oblast")));
    m_pRegModifierBtn->setToolTip(QString::fromStdString(GetMsgStrOr(19792, "Zobrazit jako")));
    // The message has a printf-style place for the page number, turned here into the %1 that
    // QString::arg fills when the page changes.
    m_PageHint = QString(Text(6528)).replace("%d", "%1").toStdString();
    UpdateControls();
}

// ---- The controller

int TxMemoryForm::CpuType() const {
    TPlcClass* plc = DataViewsCurrentPlc();
    // Without a controller the type is -1, and the layout and type helpers must accept that value.
    return plc ? plc->GetType() : -1;
}

// Gives the byte address at which the area starts, or -1 when it is unknown: no controller, or a
// table whose length has not been taken over. For the data box it is the start of the shown page,
// so page 3 begins at 3 * kPageBytes.
std::int64_t TxMemoryForm::AreaBase(std::uint8_t area) const {
    if (area & memview::kDatabox)
        return std::int64_t(Page()) * memview::kPageBytes;
    if (area == 'T')
        return m_nTableLength >= 0 ? m_nTableDataAddress : -1;
    TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return -1;
    const char letter[2] = {char(area), 0};
    return plc->OperandOffset(letter);
}

// The division drops an incomplete last page; zero pages means that the data box cannot be chosen.
int TxMemoryForm::DataboxPages() const {
    TPlcClass* plc = DataViewsCurrentPlc();
    return plc ? int(plc->NotepadSize / memview::kPageBytes) : 0;
}

// Outside the data box the bar may still hold an old value, so the page counts as 0 there.
int TxMemoryForm::Page() const { return (m_Area & memview::kDatabox) ? m_pPageBar->value() : 0; }

// ---- Layout and addressing

int TxMemoryForm::Columns() const { return m_nColumns; }

int TxMemoryForm::CurrentItem() const {
    return MemoryItemIndex(m_pGrid->currentRow(), m_pGrid->currentColumn(), m_nColumns);
}

// Gathers what the naming helper needs from the current state. Changing one of these members
// therefore calls for a new FillAddressColumn and UpdateItemPanel, or the grid keeps the old
// names.
KvMemoryItemName TxMemoryForm::NameInput() const {
    KvMemoryItemName n;
    n.Area = m_Area;
    n.Modifier = m_Modifier;
    n.ItemCount = m_nItemCount;
    n.ItemWidth = MemoryItemWidth(m_Modifier);
    n.ByteOffset = m_nByteOffset;
    n.Page = Page();
    n.Iec = DataViewsIsIecProject();
    n.Context = IsContextData();
    n.DecimalAddress = m_bDecimal;
    n.TableNumber = m_nTableNumber;
    return n;
}

std::string TxMemoryForm::ItemText(int row, int column, bool withoutName, bool withMarker) const {
    return MemoryItemText(NameInput(), MemoryItemIndex(row, column, m_nColumns), withoutName, withMarker);
}

std::string TxMemoryForm::CellText(int row, int column) const {
    const QTableWidgetItem* item = m_pGrid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

void TxMemoryForm::LayoutGrid() {
    const QFontMetrics metrics(m_pGrid->font());
    const int w = std::max(1, metrics.horizontalAdvance('W'));
    const int clientWidth = m_pGrid->viewport()->width();
    // A cell's text keeps the style's margins on both sides.
    const int padding = 2 * (m_pGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_pGrid) + 1) + 2;
    // A hidden window has no useful width, so 0 is passed and showEvent lays the grid out again.
    // The table length matters for area T; the fixed count is the number of value columns kept
    // while m_bFixed is set.
    const KvMemoryLayout l =
        LayoutMemoryGrid(MemoryAreaSize(m_Area, CpuType(), m_nTableLength), MemoryItemWidth(m_Modifier), m_nDisplayType,
                         m_nByteOffset, m_bFixed, m_nFixedCount, isVisible() ? clientWidth : 0, w, padding);
    m_nValueWidth = l.ValueWidth;
    m_nItemCount = l.ItemCount;
    m_nColumns = l.Columns;
    m_nRows = l.Rows;
    // Rows are one and a half times the font height: 16 pixels give 24. VisibleRows divides by
    // this same height.
    const int rowHeight = std::max(1, int(std::abs(metrics.height() * 1.5)));
    m_pGrid->verticalHeader()->setMinimumSectionSize(1);
    m_pGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_pGrid->setColumnCount(m_nColumns);
    m_pGrid->setRowCount(m_nRows);
    // Column 0 holds the addresses and is 8.5 times as wide as a W: with a W of 8 pixels it gets
    // 68.
    m_pGrid->setColumnWidth(0, int(w * 8.5));
    for (int c = 1; c < m_nColumns; ++c)
        m_pGrid->setColumnWidth(c, MemoryColumnWidth(m_nDisplayType, w, padding));
}

// A row is named after its first value, the item in column 1. Data box and table rows leave the
// name out, as the area button already shows it.
void TxMemoryForm::FillAddressColumn() {
    const bool withoutName = (m_Area & memview::kDatabox) || m_Area == 'T';
    const QColor fixedColor = palette().color(QPalette::Button);
    for (int row = 0; row < m_pGrid->rowCount(); ++row) {
        const QString text = QString::fromStdString(ItemText(row, 1, withoutName, false));
        QTableWidgetItem* item = m_pGrid->item(row, 0);
        if (!item) {
            item = new QTableWidgetItem;
            // Enabled alone means that the address cells can be neither selected nor edited.
            item->setFlags(Qt::ItemIsEnabled);
            item->setBackground(fixedColor);
            m_pGrid->setItem(row, 0, item);
        }
        if (item->text() != text)
            item->setText(text);
    }
}

// Each byte of offset puts one '>' before the item's name, so offset 2 shows as '>>' and the name.
void TxMemoryForm::UpdateItemPanel() {
    const bool withoutName = (m_Area & memview::kDatabox) || m_Area == 'T';
    const std::string text = std::string(std::size_t(std::max(0, m_nByteOffset)), '>') +
                             ItemText(m_pGrid->currentRow(), m_pGrid->currentColumn(), withoutName, true);
    m_pItemIxPanel->setText(QString::fromStdString(text));
}

// An item past the end lands in the last row, in its own column. An empty grid or a column that
// does not exist leaves the selection as it was.
void TxMemoryForm::SelectItem(int item) {
    int row = 0, column = 1;
    MemoryCellOfItem(item, m_nColumns, row, column);
    row = std::min(row, m_pGrid->rowCount() - 1);
    if (row < 0 || column >= m_pGrid->columnCount())
        return;
    if (m_pGrid->currentRow() != row || m_pGrid->currentColumn() != column)
        m_pGrid->setCurrentCell(row, column);
    // Called even when the cell stays the same, because no change signal comes then although the
    // item's name may have changed with the area or type.
    UpdateItemPanel();
}

// A partly visible last row counts when at least half of it shows. With rows of 24 pixels, a
// height of 100 leaves 4 over and gives 4 rows; a height of 110 leaves 14 and gives 5. The result
// is at least 1.
int TxMemoryForm::VisibleRows() const {
    const int rowHeight = std::max(1, m_pGrid->verticalHeader()->defaultSectionSize());
    const int height = m_pGrid->viewport()->height();
    int rows = height / rowHeight;
    if (height - rows * rowHeight >= rowHeight / 2)
        ++rows;
    return std::max(1, rows);
}

// Computes the target from the top row, the columns and the rows in view, so it has to run after
// scrolling and layout. rowAt gives -1 for an empty grid, which counts as row 0, and the address
// column is left out of the item count.
void TxMemoryForm::RetargetRequest() {
    const int width = MemoryItemWidth(m_Modifier);
    const int top = std::max(0, m_pGrid->rowAt(0));
    const KvMemoryRequest r = MemoryRequestTarget(m_Area, AreaBase(m_Area), m_nByteOffset, top, m_nColumns - 1,
                                                  width, VisibleRows());
    const bool showing = m_bRefreshActive;
    // The pass reads the object's target: it changes under the loop's lock, or at the next pass's end.
    m_Changes.Apply([this, r, width, showing] {
        // This may run later than the call, so it works on the captured copies. The object is
        // inactive while its fields change, and becomes active again in the last step if there is
        // something to read and the window is showing.
        m_Comm.Area = r.Area;
        m_Comm.SetActive(false);
        // An area that is not there leaves the object without data or item size, and inactive.
        if (!r.Present) {
            m_Comm.FreeData();
            m_Comm.ItemSize = 0;
            return;
        }
        // A registered object that moves makes the collection out of date, so it is marked as
        // changed.
        if (m_Comm.Address != r.Address) {
            m_Comm.Address = r.Address;
            if (m_Comm.IsRegistered())
                MarkCommCollectionChanged();
        }
        // The buffer fits one size and item width, so it is freed before either changes and then
        // allocated anew. The casts keep eight bits, so the byte count has to stay within 255.
        if (m_Comm.DataSize != r.Bytes || m_Comm.ItemSize != width) {
            m_Comm.FreeData();
            m_Comm.ItemSize = static_cast<std::uint8_t>(width);
            m_Comm.SetDataSize(static_cast<std::uint8_t>(r.Bytes));
        }
        if (!m_Comm.IsRegistered())
            m_Comm.SetRegistered(true);
        m_Comm.SetActive(r.Bytes != 0 && showing);
    });
    UpdateControls();
}

// The caller's flag can only lower validity: true still counts as false when the request holds no
// valid data or is inactive. An open editor stops the refresh altogether, so that a pass does not
// change cells under it.
void TxMemoryForm::RefreshValues(bool valid) {
    if (m_bEditing)
        return;
    if (!m_Comm.IsDataValid() || !m_Comm.IsActive())
        valid = false;
    KvMemoryCellsInput in;
    in.TopRow = std::max(0, m_pGrid->rowAt(0));
    // One row more than VisibleRows is filled, since that count leaves out a last row showing less
    // than half. The end of the grid limits it: with 100 rows, top row 95 and 10 visible rows,
    // min(11, 5) gives 5.
    in.Rows = std::min(VisibleRows() + 1, m_pGrid->rowCount() - in.TopRow);
    in.ValueColumns = m_nColumns - 1;
    in.ByteOffset = m_nByteOffset;
    in.ItemCount = m_nItemCount;
    in.ValueWidth = m_nValueWidth;
    in.ItemWidth = MemoryItemWidth(m_Modifier);
    in.DisplayType = m_nDisplayType;
    in.Valid = valid;
    in.Data = m_Comm.DataSize ? m_Comm.Value() : nullptr;
    in.DataBytes = m_Comm.DataSize;
    const std::vector<std::string> cells = MemoryCellTexts(in);
    // One repaint for the whole pass.
    m_pGrid->setUpdatesEnabled(false);
    // The texts come row by row, so k runs on across the rows while c starts again at 1. The test
    // on k ends the filling if there are fewer texts than cells.
    std::size_t k = 0;
    for (int row = in.TopRow; row < in.TopRow + in.Rows; ++row)
        for (int c = 1; c < m_nColumns && k < cells.size(); ++c, ++k) {
            const QString text = QString::fromStdString(cells[k]);
            QTableWidgetItem* item = m_pGrid->item(row, c);
            // Cells are created when they first come into view, and later get a new text only when
            // it differs, which spares needless change signals.
            if (!item) {
                item = new QTableWidgetItem(text);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_pGrid->setItem(row, c, item);
            } else if (item->text() != text) {
                item->setText(text);
            }
        }
    m_pGrid->setUpdatesEnabled(true);
}

// Renews the grid after a change of state, keeping the current cell rather than the current byte.
// The request comes last, because it needs the final column and row counts.
void TxMemoryForm::Rebuild(bool valid) {
    LayoutGrid();
    FillAddressColumn();
    UpdateControls();
    RefreshValues(valid);
    RetargetRequest();
}

// Like Rebuild, but keeps the selection on the same byte: position 12 becomes item 3 when items
// are four bytes wide, and so does 13.
void TxMemoryForm::Relayout(int bytePosition) {
    LayoutGrid();
    FillAddressColumn();
    SelectItem(bytePosition / std::max(1, MemoryItemWidth(m_Modifier)));
    RefreshValues(true);
    RetargetRequest();
}

// ---- Setters

void TxMemoryForm::SetArea(std::uint8_t code) {
    // The test for zero is needed because strchr also finds the terminating zero of its string. An
    // unknown code falls back to R, and m_Area is cleared so that the switch is carried out even
    // if R was already shown.
    const bool known = (code & memview::kDatabox) || (code && std::strchr("DRSTXY", code));
    if (!known) {
        code = 'R';
        m_Area = 0;
    }
    // A table's length is handed over once: SelectTable leaves it in m_nReadTableLength, and it
    // moves to m_nTableLength here. Without a SelectTable before it, area T has length -1, which
    // stands for unknown.
    m_nTableLength = -1;
    if (code == 'T') {
        // A table is always shown afresh.
        m_nTableLength = m_nReadTableLength;
        m_Area = 0;
    } else {
        m_nTableDataAddress = -1;
    }
    m_nReadTableLength = -1;
    if (code & memview::kDatabox)
        code = memview::kDatabox;
    // Choosing the shown area again changes nothing, so the data box keeps its page.
    if (code == m_Area)
        return;
    m_Area = code;
    const bool databox = m_Area & memview::kDatabox;
    if (databox) {
        // The bar's signal would rebuild the grid halfway through the switch, so it is blocked
        // until range and page are set. Eight pages give the range 0 to 7.
        QSignalBlocker block(m_pPageBar);
        m_pPageBar->setRange(0, std::max(0, DataboxPages() - 1));
        m_pPageBar->setValue(0);
        m_pPageBar->setToolTip(QString::fromStdString(m_PageHint).arg(0));
    }
    m_pPageBar->setVisible(databox);
    LayoutGrid();
    SelectItem(0);
    // The view goes to the top before RefreshValues and RetargetRequest, as both take their first
    // row from the scroll position.
    m_pGrid->scrollToTop();
    FillAddressColumn();
    RefreshValues(false);
    RetargetRequest();
    UpdateControls();
    // Context data does not go with the data box; SetContextData refuses to turn it on there, and
    // here it is turned off.
    if (databox)
        SetContextData(false);
}

void TxMemoryForm::SetModifier(char letter) {
    // Width 0 marks a letter that is not an item type, and such a letter is ignored.
    const int width = MemoryItemWidth(letter);
    if (!width || letter == m_Modifier)
        return;
    // The byte position is taken with the old width, before the type changes: item 6 of two-byte
    // items is byte 12, which Relayout turns into item 3 of four-byte items.
    const int position = std::max(0, CurrentItem()) * MemoryItemWidth(m_Modifier);
    m_Modifier = letter;
    m_nDisplayType = GetWatchDisplayType(width, letter == 'F' || letter == 'D', m_nDisplayType);
    Relayout(position);
}

void TxMemoryForm::SetFormat(int f) {
    const int type = MemoryFormatDisplayType(m_Modifier, m_nDisplayType, f);
    if (type == m_nDisplayType)
        return;
    const int position = std::max(0, CurrentItem()) * MemoryItemWidth(m_Modifier);
    m_nDisplayType = type;
    Relayout(position);
}

void TxMemoryForm::SetFixedColumns(bool on) {
    // Turning it on freezes the present number of value columns, so 9 grid columns fix 8, and no
    // layout is needed. Turning it off fits the columns to the window again.
    m_bFixed = on;
    if (on)
        m_nFixedCount = m_nColumns - 1;
    else
        Relayout(std::max(0, CurrentItem()) * MemoryItemWidth(m_Modifier));
}

// The held data was read for the old offset, hence the rebuild with false. The current cell stays,
// so the selection moves by the change of offset.
void TxMemoryForm::SetByteOffset(int n) {
    m_nByteOffset = n;
    FillAddressColumn();
    Rebuild(false);
}

// Only the names change, not the layout or the request. setChecked does not emit triggered, so
// setting the mark does not call this again.
void TxMemoryForm::SetDecimalAddress(bool on) {
    m_bDecimal = on;
    Action("DecimalAddress_Action")->setChecked(on);
    FillAddressColumn();
    UpdateItemPanel();
}

// The bar limits the value to its range, so stepping left from page 0 stays there. The rebuild
// comes from its valueChanged signal, which is silent when the page is the same.
void TxMemoryForm::SetPage(int page) { m_pPageBar->setValue(page); }

void TxMemoryForm::SetContextData(bool on) {
    if (on == IsContextData() || (on && (m_Area & memview::kDatabox)))
        return;
    // The registry sorts by the flag: the object leaves it for the change and comes back.
    m_Changes.Apply([this, on] {
        // The registration is put back only if it was there before, so a change of the flag does
        // not by itself register the object.
        const bool registered = m_Comm.IsRegistered();
        m_Comm.SetRegistered(false);
        m_Comm.Options = on ? (m_Comm.Options | KvCommObject::ContextOperand)
                            : (m_Comm.Options & ~KvCommObject::ContextOperand);
        if (registered)
            m_Comm.SetRegistered(true);
    });
    RefreshValues(false);
    UpdateControls();
}

void TxMemoryForm::CheckModifierForCpu() {
    const char letter = MemoryModifierForCpu(m_Modifier, CpuType());
    if (letter != m_Modifier)
        SetModifier(letter);
    UpdateMenus();
}

// Stops and starts reading with the window's visibility. The object stays registered when hidden
// and is merely inactive. The flag is kept as well, since RetargetRequest must not wake a hidden
// window's request.
void TxMemoryForm::SetRefreshActive(bool on) {
    m_bRefreshActive = on;
    m_Changes.Apply([this, on] {
        if (on && !m_Comm.IsRegistered())
            m_Comm.SetRegistered(true);
        m_Comm.SetActive(on && m_Comm.DataSize != 0);
    });
}

// When communication stops the cells are redrawn as invalid and the layout stays. When it starts
// the controller may be another one, so the item type and the grid are checked against it.
void TxMemoryForm::SetCommunication(bool on) {
    m_bCommOn = on;
    if (!on) {
        RefreshValues(false);
        return;
    }
    CheckModifierForCpu();
    Rebuild(false);
}

void TxMemoryForm::UpdateControls() {
    const bool databox = m_Area & memview::kDatabox;
    Action("Area_DataBox")->setEnabled(DataboxPages() > 0);
    QString area;
    if (databox) {
        area = "D-Box";
        // A smaller maximum can pull the page down, and the bar's signal then runs Rebuild, which
        // comes back here. It ends there, as the second call sets the same maximum.
        m_pPageBar->setMaximum(std::max(0, DataboxPages() - 1));
    } else if (m_Area == 'T') {
        // The question mark stands until a table has been chosen and its length read.
        area = m_nTableLength >= 0 && m_nTableNumber >= 0 ? "T" + QString::number(m_nTableNumber) : QString("T?");
    } else {
        area = QString(QChar(char(m_Area)));
    }
    m_pRegNameBtn->setText(area);
    TPlcClass* plc = DataViewsCurrentPlc();
    Action("Area_T")->setEnabled(plc && !plc->GetDumbPlc() && plc->TableCount > 0);
    const bool quad = MemoryHasQuadTypes(CpuType());
    const int index = MemoryModifierIndex(m_Modifier, quad);
    // The button shows the menu caption without its mnemonic sign, so '&Byte' becomes 'Byte';
    // Double is shortened.
    m_pRegModifierBtn->setText(m_Modifier == 'D' ? QStringLiteral("Dbl")
                                                 : QString(kTypeItems[index].Caption).remove('&'));
    UpdateItemPanel();
}

// Derives each mark and enabled state from the form's members and the controller. It runs before a
// menu opens and before ShortCut looks for a key, so both paths see the same state.
void TxMemoryForm::UpdateMenus() {
    const bool quad = MemoryHasQuadTypes(CpuType());
    for (const AreaItem& item : kAreaItems)
        Action(item.Name)->setChecked(item.Code == m_Area);
    Action("Area_DataBox")->setEnabled(DataboxPages() > 0);
    TPlcClass* plc = DataViewsCurrentPlc();
    Action("Area_T")->setEnabled(plc && !plc->GetDumbPlc() && plc->TableCount > 0);
    const int index = MemoryModifierIndex(m_Modifier, quad);
    for (int i = 0; i < 6; ++i)
        Action(kTypeItems[i].Name)->setChecked(i == index);
    Action("Type_Quad")->setEnabled(quad);
    Action("Type_Double")->setEnabled(quad);
    const bool floating = m_Modifier == 'F' || m_Modifier == 'D';
    // Characters are offered for single bytes alone, and the other formats are closed for floating
    // types, whose values are not shown in a radix.
    Action("Format_Chars")->setEnabled(m_Modifier == 'B');
    const int radix = MemoryFormatOfDisplayType(m_nDisplayType);
    for (const FormatItem& item : kFormatItems) {
        if (item.Format > 0)
            Action(item.Name)->setEnabled(!floating);
        Action(item.Name)->setChecked(item.Format == radix);
    }
    Action("FixColumns_Action")->setChecked(m_bFixed);
    Action("ContextData_Action")->setChecked(IsContextData());
    Action("ContextData_Action")->setEnabled(!(m_Area & memview::kDatabox));
    Action("ChangeValue_Action")->setEnabled(!m_pItemIxPanel->text().trimmed().isEmpty());
    for (int n = 0; n < 4; ++n)
        Action("Offset_" + std::to_string(n))->setChecked(n == m_nByteOffset);
}

// Row height and column widths come from the font, so a new one needs the whole layout and a new
// request for the rows now in view.
void TxMemoryForm::ChooseFont() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_pGrid->font(), this, QString(),
                                              QFontDialog::MonospacedFonts | QFontDialog::ScalableFonts);
    if (!ok)
        return;
    m_pGrid->setFont(chosen);
    m_pGrid->viewport()->update();
    LayoutGrid();
    FillAddressColumn();
    RefreshValues(true);
    RetargetRequest();
}

// ---- Writing a value

void TxMemoryForm::WriteCell(int row, int column, const std::string& typed) {
    m_bCommit = false;
    // The cell's operand name is the way to its address: the text is resolved like a watched
    // variable. A cell past the end of the area has no name and is not written.
    const std::string operand = ItemText(row, column, false, false);
    if (operand.empty())
        return;
    TKvWatchObject watch(operand);
    int cpu = -1;
    if (!watch.ResolveType(true, &cpu) || watch.Area == 'T' || watch.Area == 'D')
        return;
    const std::string completed = CompleteMemoryWrite(typed, m_nDisplayType);
    // Eight bytes hold the widest item types; watch.ItemSize tells setValue how many are used.
    std::uint8_t value[8] = {};
    // The typed text is read by the window's display type, unless the operand itself resolves to
    // type 13 or 18, which then takes precedence.
    const int error = EvaluateMemoryWrite(completed, watch.DisplayType == 13 || watch.DisplayType == 18
                                                         ? watch.DisplayType
                                                         : m_nDisplayType,
                                          value);
    if (error != 0) {
        ShowMessageBoxStr(Handle(), "Chyba - " + GetMsgStr(error) + ".", MB_OK | MB_ICONERROR);
        return;
    }
    TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return;
    TCommContext ctx;
    plc->AttachServer(ctx);
    // The channel is shared, so the write is made only with the semaphore held, and it is released
    // before the result is looked at. Nothing between the two may return early.
    if (plc->RequestSemaphore(ctx, TKvGotoAddressForm::ChannelTimeoutMs) != 0) {
        ShowMessageBoxStr(Handle(), GetMsgStr(5727), MB_OK | MB_ICONERROR);
        return;
    }
    const bool written = plc->setValue(char(watch.Area), watch.Address, watch.BitMask, value, watch.ItemSize, false, ctx);
    plc->ReleaseSemaphore(ctx);
    if (!written)
        ShowMessageBoxStr(Handle(), "Chyba - nelze zapsat data do PLC.", MB_OK | MB_ICONERROR);
}

// ---- Go to an operand

void TxMemoryForm::GoToOperand(const std::string& text, bool asIndex, bool justify) {
    TKvGotoAddressForm dialog(this);
    // With a text the dialog is not shown: its buttons are clicked from here and its result is
    // read as if the user had confirmed it. Without one the user chooses, and a justify choice is
    // remembered on OK.
    if (!text.empty()) {
        g_Justify = justify;
        dialog.SetOperandText(text);
        if (asIndex)
            dialog.DataBoxIxBtnClick();
        else
            dialog.UseAddressBtnClick();
    } else {
        if (justify)
            dialog.SetJustify(g_Justify);
        else
            dialog.DisableJustify();
        dialog.SetOperandText(ItemText(m_pGrid->currentRow(), m_pGrid->currentColumn(), false, false));
        const TModalResult result = dialog.ShowModal();
        if (result == mrOk && justify)
            g_Justify = dialog.Justify();
    }
    if (dialog.ModalResult() != mrOk)
        return;
    const KvGotoResult r = dialog.Result();
    const bool databox = r.Area & memview::kDatabox;
    if (databox && DataboxPages() == 0)
        return;
    // The table directory holds the address of the length word, two bytes before the data: data at
    // 102 belongs to entry 100. The table must be selected before SetArea, which takes over the
    // length read here.
    if (r.Area == 'T' && !SelectTable(static_cast<std::uint16_t>(r.Address - 2)))
        return;
    int page = 0, position = 0;
    GotoBytePosition(r, databox ? 0 : int(AreaBase(r.Area)), page, position);
    // An index beyond the controller's data box shows no page outside it.
    if (databox && page >= DataboxPages())
        return;
    // The order matters. SetArea resets the page, so SetPage comes later, and SetFormat builds on
    // the item type, so it follows SetModifier. A bit operand is shown in binary.
    SetArea(databox ? memview::kDatabox : r.Area);
    SetByteOffset(0);
    SetModifier(r.Modifier);
    if (r.Bit)
        SetFormat(1);
    if (databox)
        SetPage(page);
    const int width = MemoryItemWidth(m_Modifier);
    SelectItem(position / width);
    // Dividing by the width loses an odd start: byte 13 with two-byte items selects item 6, which
    // begins at byte 12. With an offset of 1, (13 - 1) / 2 is again item 6, now beginning at byte
    // 13. Single bytes need no shift.
    if (g_Justify && m_Modifier != 'B') {
        SetByteOffset(JustifiedByteOffset(position, width, CurrentItem()));
        SelectItem((position - m_nByteOffset) / width);
    }
    if (QTableWidgetItem* item = m_pGrid->currentItem())
        m_pGrid->scrollToItem(item);
}

// ---- Tables

bool TxMemoryForm::SelectTable(std::uint16_t address) {
    // Everything known about a table is cleared first, so a failure leaves no mix of old and new.
    // The entry's place in the directory becomes the table number.
    m_nTableLength = m_nReadTableLength = m_nTableNumber = m_nTableDataAddress = -1;
    TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return false;
    const std::size_t count = std::min<std::size_t>(plc->TableCount, plc->Table.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (plc->Table[i] != address)
            continue;
        TCommContext ctx;
        plc->AttachServer(ctx);
        if (plc->RequestSemaphore(ctx, TKvGotoAddressForm::ChannelTimeoutMs) != 0)
            continue;
        std::uint8_t length[2] = {};
        const bool read = plc->getData('T', address, 2, length, ctx);
        plc->ReleaseSemaphore(ctx);
        if (!read)
            return false;
        // The length is stored high byte first: the bytes 1 and 44 give 256 + 44 = 300. It waits
        // here for SetArea('T').
        m_nReadTableLength = length[0] << 8 | length[1];
        m_nTableNumber = int(i);
        m_nTableDataAddress = address + 2;
        return true;
    }
    return false;
}

void TxMemoryForm::ChooseTable() {
    TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return;
    const std::size_t count = std::min<std::size_t>(plc->TableCount, plc->Table.size());
    // TableCount and the vector may differ in size, so the dialog gets a copy cut to the smaller
    // of the two.
    std::vector<std::uint16_t> directory(plc->Table.begin(), plc->Table.begin() + std::ptrdiff_t(count));
    TKvAvailableTablesForm dialog(this, directory);
    dialog.PreSelect(m_nTableNumber);
    if (dialog.ShowModal() != mrOk)
        return;
    // SelectTable clears the number before it tries, so the old one is put back when it fails.
    const int keep = m_nTableNumber;
    if (SelectTable(dialog.Entry(dialog.ChosenTable())))
        SetArea('T');
    else
        m_nTableNumber = keep;
}

// ---- Keys, messages, events

void TxMemoryForm::ShortCut(TWMKey& message, bool& handled) {
    // Both windows have the same keys, so the one that contains the focus answers. While a cell is
    // edited the keys belong to the editor.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus) || m_bEditing)
        return;
    UpdateMenus();
    if (TriggerShortCutAction(m_Actions, message))
        handled = true;
}

void TxMemoryForm::WndProc(TMessage& message) {
    TxDockForm::WndProc(message);
    switch (message.Msg) {
    case memmsg::BuildEnded:
    case memmsg::ProjectOpened:
        UpdateControls();
        break;
    case memmsg::PassDone:
        // The pass has ended, so a change of the request that had to wait can be made now.
        m_Changes.TakePassEnd();
        break;
    case memmsg::TextAtCursor:
        // The sender passes the addresses of its own strings, which must live until the message
        // returns. The first gets the current operand's name, the second is emptied, and the
        // handle in Result tells that a window answered.
        if (message.WParam)
            *reinterpret_cast<std::string*>(message.WParam) =
                ItemText(m_pGrid->currentRow(), m_pGrid->currentColumn(), false, false);
        if (message.LParam)
            reinterpret_cast<std::string*>(message.LParam)->clear();
        message.Result = LRESULT(Handle());
        break;
    case memmsg::GoToMemory:
    case memmsg::GoToMemoryAsIndex:
        // The second window ignores these, so a jump sent to both is carried out once. WParam is
        // the operand as a C string and LParam tells whether to justify.
        if (!m_bFirst || !message.WParam)
            break;
        GoToOperand(reinterpret_cast<const char*>(message.WParam), message.Msg == memmsg::GoToMemoryAsIndex,
                    message.LParam != 0);
        ShowIdeWindow(this);
        message.Result = LRESULT(Handle());
        break;
    default:
        break;
    }
}

void TxMemoryForm::showEvent(QShowEvent* event) {
    TxDockForm::showEvent(event);
    // Refreshing is turned on first, so that the request set by Rebuild becomes active; the layout
    // can now use the real width.
    SetRefreshActive(true);
    Rebuild(false);
}

void TxMemoryForm::hideEvent(QHideEvent* event) {
    TxDockForm::hideEvent(event);
    SetRefreshActive(false);
}

void TxMemoryForm::resizeEvent(QResizeEvent* event) {
    TxDockForm::resizeEvent(event);
    // A hidden window skips this, as showEvent rebuilds it anyway.
    if (isVisible())
        Rebuild(true);
}

void TxMemoryForm::changeEvent(QEvent* event) {
    TxDockForm::changeEvent(event);
    // Covers a window that is activated on its own; within a shared top-level window the grid's
    // focus, seen in eventFilter, decides which one is current.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        g_Current = this;
        IdeWindows().currentMemory = this;
    }
}

bool TxMemoryForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pGrid) {
        if (event->type() == QEvent::FocusIn) {
            g_Current = this;
            IdeWindows().currentMemory = this;
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Both keys are consumed in every area, so the grid does not move its cell by them,
            // but only the data box has pages to turn.
            if ((key->modifiers() & Qt::ControlModifier) &&
                (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
                if (m_Area & memview::kDatabox)
                    SetPage(Page() + (key->key() == Qt::Key_Left ? -1 : 1));
                return true;
            }
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

// ---- Desktop

void TxMemoryForm::SaveDesktopSection(KvOFStream& out) {
    KvMemoryWinSettings s;
    s.Area = m_Area;
    s.Modifier = m_Modifier;
    s.Format = m_nDisplayType;
    s.Context = IsContextData();
    s.Fixed = m_bFixed;
    // The count includes the address column; LoadDesktopSection takes one off to get the value
    // columns.
    s.Columns = m_nColumns;
    s.ByteOffset = m_nByteOffset;
    s.DecimalAddress = m_bDecimal;
    const QFont font = m_pGrid->font();
    s.FontFace = font.family().toStdString();
    s.Pitch = font.fixedPitch() ? 1 : 0;
    s.Size = QFontInfo(font).pointSize();
    // The pixel height is stored as a negative number, and loading takes its absolute value.
    s.Height = -QFontInfo(font).pixelSize();
    const QColor color = m_pGrid->palette().color(QPalette::Text);
    // Red is the lowest byte, then green, then blue: red 255, green 128 and blue 0 give 255 + 128
    // * 256 = 33023.
    s.Color = std::uint32_t(color.red()) | std::uint32_t(color.green()) << 8 | std::uint32_t(color.blue()) << 16;
    s.Bold = font.bold();
    s.Italic = font.italic();
    WriteMemoryWinSection(out, GetStreamSectionName(), s, [this](KvOFStream& o) { SaveWindowDesktopParams(o); });
}

void TxMemoryForm::LoadDesktopSection(SectionFileTokenizer& in) {
    m_Changes.Apply([this] { m_Comm.SetActive(false); });
    KvMemoryWinSettings s;
    if (!ReadMemoryWinSection(in, GetStreamSectionName(), s, [this](SectionFileTokenizer& i) { LoadWindowDesktopParams(i); }))
        return;
    if (s.FontRead) {
        QFont font(QString::fromStdString(s.FontFace));
        // A stored pixel height takes precedence over the point size, which serves when the height
        // is 0.
        if (s.Height != 0)
            font.setPixelSize(std::abs(s.Height));
        else if (s.Size > 0)
            font.setPointSize(s.Size);
        font.setBold(s.Bold);
        font.setItalic(s.Italic);
        m_pGrid->setFont(font);
    }
    SetArea(static_cast<std::uint8_t>(s.Area));
    // SetArea replaces an unknown code by R, so a difference here means that the stored area was
    // not usable. The other settings are then ignored and R is set up afresh, with m_Area cleared
    // so that SetArea does not return early.
    if (m_Area == static_cast<std::uint8_t>(s.Area)) {
        SetDecimalAddress(s.DecimalAddress);
        SetModifier(char(s.Modifier));
        SetFormat(s.Format);
        SetByteOffset(s.ByteOffset);
        // The stored column count becomes the fixed count: 9 columns give 8 value columns, with at
        // least 1. The flag goes up just before Rebuild, which then keeps that count; without it
        // the columns are fitted to the window.
        m_bFixed = false;
        m_nFixedCount = std::max(1, s.Columns - 1);
        m_pGrid->setColumnCount(s.Columns);
        m_nColumns = s.Columns;
        SetContextData(s.Context);
        if (s.Fixed)
            m_bFixed = true;
        Rebuild(false);
    } else {
        m_Area = 0;
        SetArea('R');
    }
    SetRefreshActive(isVisible());
}
