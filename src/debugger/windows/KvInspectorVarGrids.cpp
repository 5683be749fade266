/*
 * Shows the variables of a POU instance in two grids side by side, inputs on the left and outputs
 * on the right with locals in both, and serves their menus, keys, tree boxes, number formats and
 * jumps to memory. Drawing, mouse, key and menu handlers turn a grid row into a variable through
 * RowObject, which relies on the row count of the last LayoutGrid. Changes of visibility or
 * expansion therefore have to end in a new layout, while a change of format only repaints. The
 * format commands work on one target shared by all instances, set when a row is selected and
 * checked again before it is used. The actions are looked up by name, so BuildMenus has to run
 * before anything that asks for one.
 */
#include "KvInspectorVarGrids.h"

#include "dataviews/KvSymbolAnalyser.h"
#include "dataviews/windows/KvWatch2GridParts.h"
#include "dataviews/windows/KvWatch2WindowRules.h"
#include "dataviews/windows/TKvWatch2Form.h"
#include "dataviews/windows/TKvWatch2Grid.h"
#include "debugger/KvDebugContext.h"
#include "debugger/model/KvPouDebugCollection.h"
#include "debugger/model/KvPouDebugWindowModel.h"
#include "debugger/model/KvPouVarRows.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TxDockForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace {

// QString::fromStdString reads UTF-8, so the message table's strings have to be UTF-8.
QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

constexpr int kIconWidth = 18;
constexpr int kMinimumWidth = 20;
// The value section is made far wider than a panel, so its right edge does not cut the text; long
// values are moved by characters with the ValueBar instead.
constexpr int kValueWidth = 10000;
// The class images: shown and hidden.
constexpr int kShownImage[3] = {106, 107, 108};
constexpr int kHiddenImage[3] = {109, 110, 111};
// This table and the other tables of three are indexed by VarClass, so their order has to follow
// that enum. The names are also the keys by which Action finds the menu entries.
constexpr const char* kShowNames[3] = {"LM_Var_VarIn", "LM_Var_Var", "LM_Var_VarOut"};
constexpr int kShowCaptions[3] = {19852, 19853, 19854};
constexpr UINT kEvaluateModify = 0x83FA;

// The format target: one for all inspectors, set by the last selection of a formattable row.
struct FormatTarget {
    // Not owned. The destructor and LayoutGrid of this inspector reset the target, so the pointer
    // does not outlive it.
    const KvInspectorVarGrids* Owner = nullptr;
    // Not owned, and it may point to a variable that is gone after the rows were rebuilt. Compare
    // it only, as HasFormatTarget does, before following it.
    KvInspectorVarObject* Variable = nullptr;
    // An index into all rows of the variable, collapsed ones included, as VisibleRowToItem returns
    // it; not the offset of a visible row.
    int Item = -1;
    int Row = -1;
};
// UpdateFormatActions clears this whichever inspector set it, so selecting a row in one inspector
// takes the target away from another.
FormatTarget g_FormatTarget;

// False as well when no PLC is current or the PLC has no communication thread yet, so callers need
// no null checks of their own.
bool CommunicationRunning() {
    TPlcClass* plc = DataViewsCurrentPlc();
    TPlcCommThread* thread = plc ? plc->GetCommThread() : nullptr;
    return thread && thread->HasServer();
}

// The length test comes before each character is read, so a position at or past the end of the
// text gives false. The casts to unsigned char are required: toupper is undefined for negative
// char values.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* word) {
    for (std::size_t i = 0; word[i]; ++i)
        if (at + i >= text.size() ||
            std::toupper(static_cast<unsigned char>(text[at + i])) != std::toupper(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

} // namespace

// The order of the steps matters: the sides come first because the font, the row height and the
// menus' handlers need the grids, and the texts come last because they are set on finished headers
// and actions.
KvInspectorVarGrids::KvInspectorVarGrids(KvPouInspectorModel& model, QWidget* parent)
    : QWidget(parent), m_Model(model) {
    setObjectName("BottomPanel");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    BottomP = new QSplitter(Qt::Horizontal, this);
    BottomP->setObjectName("BottomP");
    BottomP->setChildrenCollapsible(false);
    // The splitter places its children in the order they are made, so building the input side
    // first puts it on the left.
    BuildSide(In(), true, BottomP);
    BuildSide(Out(), false, BottomP);
    row->addWidget(BottomP, 1);
    SyncScrollP = new QWidget(this);
    SyncScrollP->setObjectName("SyncScrollP");
    auto* syncColumn = new QVBoxLayout(SyncScrollP);
    syncColumn->setContentsMargins(0, 0, 0, 0);
    SyncScrollBar = new QScrollBar(Qt::Vertical, SyncScrollP);
    SyncScrollBar->setObjectName("SyncScrollBar");
    syncColumn->addWidget(SyncScrollBar);
    SyncScrollP->setFixedWidth(0);
    row->addWidget(SyncScrollP);
    // One bar drives both grids' own vertical bars. It is only wide enough to be seen while both
    // sides have more rows than fit, see UpdateSyncScroll.
    connect(SyncScrollBar, &QScrollBar::valueChanged, this, [this](int position) {
        for (Side& side : m_Sides)
            side.Grid->verticalScrollBar()->setValue(position);
    });

    // QFontInfo tells the font really in use, which can differ from the requested one; text widths
    // and the tree unit are derived from it.
    const QFontInfo info(In().Grid->font());
    m_nFontHeight = info.pixelSize();
    m_Metrics = QFontMetrics(In().Grid->font());
    m_LaidOut.Clear();
    const int ppi = In().Grid->logicalDpiY();
    // 9 points stand in when the font reports no positive point size.
    const int size = info.pointSize() > 0 ? info.pointSize() : 9;
    // The point size in pixels plus a sixth of it plus one, in whole numbers. At 96 dpi and 9
    // points this is 864 / 72 = 12, plus 864 / 432 = 2, plus 1, so 15 pixels.
    for (Side& side : m_Sides)
        side.Grid->SetDefaultRowHeight(ppi * size / 72 + ppi * size / 432 + 1);
    // The keys have to cover the numbers KindPicture returns; DrawCell leaves out the picture of a
    // kind that is not in the map.
    for (int picture : {6, 7, 8, 9, 18})
        m_KindIcons[picture] = DrawWatch2KindIcon(picture, 12);
    // Localize dereferences the actions and menus made here without a test, so it cannot run
    // earlier.
    BuildMenus();
    Localize();
}

// The format target outlives the widget, and HasFormatTarget in another inspector would follow its
// owner pointer, so it must be dropped here.
KvInspectorVarGrids::~KvInspectorVarGrids() {
    if (g_FormatTarget.Owner == this)
        g_FormatTarget = {};
}

// Builds one panel from top to bottom: header, grid, value scroll bar. The header's sections are
// the only place where column positions are kept; the grid's cells are drawn from them.
void KvInspectorVarGrids::BuildSide(Side& side, bool entry, QWidget* parent) {
    side.Entry = entry;
    side.Panel = new QWidget(parent);
    side.Panel->setObjectName(entry ? "BottomLeftP" : "BottomRightP");
    auto* column = new QVBoxLayout(side.Panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The model has columns but no rows: it only gives the header its four sections and their
    // labels.
    side.HeaderModel = new QStandardItemModel(0, 4, side.Panel);
    side.Header = new QHeaderView(Qt::Horizontal, side.Panel);
    side.Header->setObjectName(entry ? "HdrCtrlIn" : "HdrCtrlOut");
    side.Header->setModel(side.HeaderModel);
    side.Header->setSectionsClickable(false);
    side.Header->setSectionsMovable(false);
    side.Header->setHighlightSections(false);
    side.Header->setMinimumSectionSize(kMinimumWidth);
    side.Header->setStretchLastSection(false);
    side.Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    side.Header->setSectionResizeMode(QHeaderView::Interactive);
    // This has to follow the call for all sections, which would otherwise make the icon section
    // resizable again.
    side.Header->setSectionResizeMode(0, QHeaderView::Fixed);
    side.Header->setMinimumSectionSize(kIconWidth);
    side.Header->resizeSection(0, kIconWidth);
    side.Header->resizeSection(1, 120);
    side.Header->resizeSection(2, 70);
    side.Header->resizeSection(3, kValueWidth);
    side.Header->setFixedHeight(side.Header->fontMetrics().height() + 6);
    side.Header->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(side.Header);
    side.Grid = new TKvWatch2Grid(side.Panel);
    side.Grid->setObjectName(entry ? "DrawGridIn" : "DrawGridOut");
    side.Grid->setAcceptDrops(false);
    // In a scroll area the viewport takes the drop events, so refusing them on the grid alone
    // would not be enough.
    side.Grid->viewport()->setAcceptDrops(false);
    side.Grid->SetRowCount(1);
    column->addWidget(side.Grid, 1);
    auto* bottom = new QWidget(side.Panel);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    side.ValueBar = new QScrollBar(Qt::Horizontal, bottom);
    side.ValueBar->setObjectName(entry ? "WatchVarInSB" : "WatchVarOutSB");
    // The position counts characters, not pixels: 0 shows a value from its start and 999 is the
    // furthest it can be moved.
    side.ValueBar->setRange(0, 999);
    side.ValueBar->setPageStep(5);
    side.ValueBar->setSingleStep(1);
    bar->addWidget(side.ValueBar, 1);
    side.Pad = new QWidget(bottom);
    // As wide as the grid's vertical scroll bar, so that while that bar is needed the value bar
    // ends below the edge of the cells.
    side.Pad->setFixedWidth(side.Grid->verticalScrollBar()->sizeHint().width());
    side.Pad->setVisible(false);
    bar->addWidget(side.Pad);
    column->addWidget(bottom);

    // The callbacks below keep this pointer, so the side must stay at its address for as long as
    // its widgets live.
    Side* s = &side;
    side.Grid->OnDrawCell = [this, s](QPainter& p, int r, const QRect& rect, bool focused, bool selected) {
        DrawCell(*s, p, r, rect, focused, selected);
    };
    side.Grid->OnKey = [this, s](QKeyEvent* e) { return GridKey(*s, e); };
    side.Grid->OnMouseDown = [this, s](Qt::MouseButton button, const QPoint& at) { GridMouseDown(*s, button, at); };
    side.Grid->OnMouseUp = [this, s] { UpdateGridActions(*s); };
    side.Grid->OnDoubleClick = [this, s] { ModifyValue(s->Grid); };
    side.Grid->OnRowChanged = [this, s] { UpdateGridActions(*s); };
    side.Grid->installEventFilter(this);
    side.Grid->viewport()->installEventFilter(this);
    connect(side.ValueBar, &QScrollBar::valueChanged, this, [s] { s->Grid->viewport()->update(); });
    // The cells take their positions from the header, so each resize needs a repaint. A new width
    // of the value section also starts the value from its first character again.
    connect(side.Header, &QHeaderView::sectionResized, this, [s](int section, int, int) {
        if (section == 3)
            s->ValueBar->setValue(s->ValueBar->minimum());
        s->Grid->viewport()->update();
    });
    connect(side.Header, &QWidget::customContextMenuRequested, this,
            [this, s](const QPoint& at) { ShowMenu(*s, s->Header->mapToGlobal(at)); });
}

// The object name is the key for Action, which returns the first match, so it has to be unique
// among the actions of this object.
QAction* KvInspectorVarGrids::MakeAction(const char* name, const QKeySequence& key) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    // The key is shown in the menus; KeyAction runs it, ahead of the main window's keys.
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    m_Actions.push_back(action);
    return action;
}

// Returns the action for a key press without running it, or null when the key is not one of these
// grids'. The Ctrl+I, L and O toggles are found wherever the focus is; the others need the focus
// in one of the grids.
QAction* KvInspectorVarGrids::KeyAction(const QKeyEvent& event) const {
    // The keypad flag is masked out, so Ctrl+Enter on the keypad matches too. Ctrl together with
    // Shift or Alt does not.
    const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods != Qt::ControlModifier)
        return nullptr;
    switch (event.key()) {
    case Qt::Key_I: return m_ShowActions[VarIn];
    case Qt::Key_L: return m_ShowActions[VarLocal];
    case Qt::Key_O: return m_ShowActions[VarOut];
    default: break;
    }
    // The remaining commands work on the current row of a grid, which has no meaning while the
    // focus is elsewhere.
    if (!FocusedSide())
        return nullptr;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Action("ModifyValue_Action");
    case Qt::Key_E: return Action("Format_Default_Action");
    case Qt::Key_M: return Action("GoToMemoryAsPointer_Action");
    default: return nullptr;
    }
}

// A linear search that gives null for an unknown name. Most callers use the result at once, so a
// renamed action has to be renamed in its lookups as well.
QAction* KvInspectorVarGrids::Action(const std::string& name) const {
    for (QAction* a : m_Actions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

// Makes the actions first and then puts them in two menus: one for rows without a format target
// and one for rows with it. Both share the same action objects, so a state set once holds in both.
void KvInspectorVarGrids::BuildMenus() {
    QAction* modify = MakeAction("ModifyValue_Action", QKeySequence(Qt::CTRL | Qt::Key_Return));
    modify->setEnabled(false);
    connect(modify, &QAction::triggered, this, [this] { ModifyValue(); });
    const QKeySequence showKeys[3] = {QKeySequence(Qt::CTRL | Qt::Key_I), QKeySequence(Qt::CTRL | Qt::Key_L),
                                      QKeySequence(Qt::CTRL | Qt::Key_O)};
    for (int c = 0; c < 3; ++c) {
        QAction* show = MakeAction(kShowNames[c], showKeys[c]);
        show->setCheckable(true);
        // The click goes through the model instead of using the action's own check mark, which
        // VisibilityChanged sets to what the model holds.
        connect(show, &QAction::triggered, this, [this, c] { EnableVarTBClick(VarClass(c)); });
        m_ShowActions[c] = show;
    }
    QAction* collapse = MakeAction("LM_Var_CollapseAll");
    connect(collapse, &QAction::triggered, this, [this] { CollapseAll(KvCollapseMode::Collapse); });
    QAction* autosize = MakeAction("LM_Var_Autosize");
    autosize->setCheckable(true);
    connect(autosize, &QAction::triggered, this, [this] {
        m_bAutoSize = !m_bAutoSize;
        LayoutBoth();
    });
    QAction* packed = MakeAction("LM_Var_PackedPrint");
    packed->setCheckable(true);
    connect(packed, &QAction::triggered, this, [this] {
        m_bPackedPrint = !m_bPackedPrint;
        Repaint();
    });
    m_FormatGroup = new QActionGroup(this);
    // Optional exclusion allows no format to be checked at all, which UpdateFormatChecks needs
    // when there is no target.
    m_FormatGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const KvFormatMenuItem& item : kFormatMenuItems) {
        QAction* a = MakeAction(item.Name, item.Command == KvFormatCommand::Default ? QKeySequence(Qt::CTRL | Qt::Key_E)
                                                                                   : QKeySequence());
        a->setCheckable(true);
        m_FormatGroup->addAction(a);
        // Copied so that the handler holds the command by value and not a reference to the loop
        // variable.
        const KvFormatCommand command = item.Command;
        connect(a, &QAction::triggered, this, [this, command] { ApplyFormat(command); });
    }
    QAction* asPointer = MakeAction("GoToMemoryAsPointer_Action", QKeySequence(Qt::CTRL | Qt::Key_M));
    asPointer->setEnabled(false);
    connect(asPointer, &QAction::triggered, this, [this] { GoToMemoryAsPointer(); });
    // No key: Ctrl+I shows the inputs here.
    QAction* asIndex = MakeAction("GoToMemoryAsIndex_Action");
    asIndex->setEnabled(false);
    connect(asIndex, &QAction::triggered, this, [this] { GoToMemoryAsIndex(); });

    DrawGridLocalMenu = new QMenu(this);
    DrawGridLocalMenu->setObjectName("DrawGridLocalMenu");
    DrawGridLocalMenu->addAction(modify);
    DrawGridLocalMenu->addSeparator();
    VisibilityMenu = DrawGridLocalMenu->addMenu(QString());
    VisibilityMenu->setObjectName("LM_Var_Visibility");
    for (QAction* show : m_ShowActions)
        VisibilityMenu->addAction(show);
    DrawGridLocalMenu->addSeparator();
    DrawGridLocalMenu->addAction(collapse);
    DrawGridLocalMenu->addAction(autosize);
    DrawGridLocalMenu->addAction(packed);
    LM_Format = DrawGridLocalMenu->addMenu(QString());
    LM_Format->setObjectName("LM_Format");
    LM_Format->menuAction()->setEnabled(false);
    for (const KvFormatMenuItem& item : kFormatMenuItems)
        LM_Format->addAction(Action(item.Name));

    FormatPopupMenu = new QMenu(this);
    FormatPopupMenu->setObjectName("FormatPopupMenu");
    for (const KvFormatMenuItem& item : kFormatMenuItems)
        FormatPopupMenu->addAction(Action(item.Name));
    FormatPopupMenu->addSeparator();
    FormatPopupMenu->addAction(modify);
    LM_Format_GotoMemory = FormatPopupMenu->addMenu(QString());
    LM_Format_GotoMemory->setObjectName("LM_Format_GotoMemory");
    LM_Format_GotoMemory->menuAction()->setEnabled(false);
    LM_Format_GotoMemory->addAction(asPointer);
    LM_Format_GotoMemory->addAction(asIndex);

    // The marks are refreshed when a menu opens, so the flags and the target may change in between
    // without touching the actions.
    auto checks = [this, autosize, packed] {
        autosize->setChecked(m_bAutoSize);
        packed->setChecked(m_bPackedPrint);
        UpdateFormatChecks();
    };
    connect(DrawGridLocalMenu, &QMenu::aboutToShow, this, checks);
    connect(FormatPopupMenu, &QMenu::aboutToShow, this, checks);
    connect(LM_Format, &QMenu::aboutToShow, this, [this] { UpdateFormatChecks(); });
}

// Sets texts only and can be called again after a change of language; nothing is created here.
void KvInspectorVarGrids::Localize() {
    In().HeaderModel->setHorizontalHeaderLabels({QString(), Text(7206), Text(7207), Text(12702)});
    Out().HeaderModel->setHorizontalHeaderLabels({QString(), Text(7206), Text(7207), Text(12703)});
    QAction* modify = Action("ModifyValue_Action");
    modify->setText(Text(7218));
    // Keeps the part before the first bar: "Modify|Change the value" gives "Modify", and a text
    // without a bar stays whole.
    modify->setToolTip(Text(7219).section('|', 0, 0));
    VisibilityMenu->setTitle(Text(19851));
    for (int c = 0; c < 3; ++c)
        m_ShowActions[c]->setText(Text(kShowCaptions[c]));
    Action("LM_Var_CollapseAll")->setText(Text(7203));
    Action("LM_Var_CollapseAll")->setToolTip(Text(7204).section('|', 0, 0));
    Action("LM_Var_Autosize")->setText(Text(7220));
    Action("LM_Var_PackedPrint")->setText(Text(7221));
    LM_Format->setTitle(Text(6504));
    for (const KvFormatMenuItem& item : kFormatMenuItems)
        Action(item.Name)->setText(Text(item.Caption));
    Action("Format_Default_Action")->setToolTip(Text(6517));
    LM_Format_GotoMemory->setTitle(Text(19850));
    Action("GoToMemoryAsPointer_Action")->setText(Text(7269));
    Action("GoToMemoryAsIndex_Action")->setText(Text(7270));
}

// Takes over the three buttons of the surrounding window, without owning them. None may be null
// here, although the methods that update them later accept a missing one.
void KvInspectorVarGrids::SetVisibilityButtons(QToolButton* in, QToolButton* local, QToolButton* out) {
    m_Buttons[VarIn] = in;
    m_Buttons[VarLocal] = local;
    m_Buttons[VarOut] = out;
    for (int c = 0; c < 3; ++c) {
        // Drops the connections of an earlier call. With two of them one click would toggle the
        // class twice and change nothing.
        m_Buttons[c]->disconnect(this);
        connect(m_Buttons[c], &QToolButton::clicked, this, [this, c] { EnableVarTBClick(VarClass(c)); });
    }
    VisibilityChanged();
}

// Null while the model is not valid, so that no rows are read then. GetShow and SetShow ask the
// model directly instead, and so still reach the flags in that state.
KvPouDebugCollection* KvInspectorVarGrids::Collection() const {
    return m_Model.IsValid() ? m_Model.GetCollection() : nullptr;
}

bool KvInspectorVarGrids::GetShow(VarClass which) const {
    const KvPouDebugCollection* pou = m_Model.GetCollection();
    if (!pou)
        return false;
    return which == VarIn ? pou->m_bShowInputs : which == VarLocal ? pou->m_bShowLocals : pou->m_bShowOutputs;
}

// The model takes the three flags together, so the two classes not meant are passed on with their
// present values. Without a collection the call does nothing.
void KvInspectorVarGrids::SetShow(VarClass which, bool on) {
    const KvPouDebugCollection* pou = m_Model.GetCollection();
    if (!pou)
        return;
    m_Model.SetVisibility(which == VarIn ? on : pou->m_bShowInputs, which == VarLocal ? on : pou->m_bShowLocals,
                          which == VarOut ? on : pou->m_bShowOutputs);
}

void KvInspectorVarGrids::EnableVarTBClick(VarClass which) { SetShow(which, !GetShow(which)); }

// Brings actions, buttons and rows in line with the model's flags. setChecked emits neither
// triggered nor clicked, so this does not run back into EnableVarTBClick.
void KvInspectorVarGrids::VisibilityChanged() {
    TAppDataModule* images = AppDataModule();
    for (int c = 0; c < 3; ++c) {
        const bool shown = GetShow(VarClass(c));
        const int image = shown ? kShownImage[c] : kHiddenImage[c];
        m_ShowActions[c]->setChecked(shown);
        if (images)
            m_ShowActions[c]->setIcon(images->AppImageList.Icon(image));
        if (QToolButton* b = m_Buttons[c]) {
            b->setChecked(shown);
            b->setProperty("imageIndex", image);
            if (images)
                b->setIcon(images->AppImageList.Icon(image));
        }
    }
    // Needed for both sides, since the locals stand in each of them.
    LayoutBoth();
}

void KvInspectorVarGrids::EnableVisibilityControls(bool on) {
    for (int c = 0; c < 3; ++c) {
        m_ShowActions[c]->setEnabled(on);
        if (m_Buttons[c])
            m_Buttons[c]->setEnabled(on);
    }
}

// In the other states the rows are still listed, but their text is fetched without values.
bool KvInspectorVarGrids::ValuesShown() const {
    const int state = m_Model.GetState();
    return state == isActive || state == isTrace || state == isFrozen;
}

// Gives the variable a grid row belongs to, and in offset the row's place within it, 0 being the
// variable's first row. An empty grid still has one row, so the test against the side's own count
// is what keeps row 0 from naming a variable there.
KvInspectorVarObject* KvInspectorVarGrids::RowObject(const Side& side, int row, int& offset) const {
    offset = 0;
    const KvPouDebugCollection* pou = Collection();
    if (!pou || row < 0 || row >= side.Rows)
        return nullptr;
    return pou->GetRowObject(side.Entry, row, offset);
}

// A pointer that is not the output grid's, null included, gives the input side.
KvInspectorVarGrids::Side& KvInspectorVarGrids::SideOf(const TKvWatch2Grid* grid) {
    return grid == Out().Grid ? Out() : In();
}

// The focus can be on the grid or on a child of it, hence the ancestor test. Null when neither
// grid has it; callers that need a side then fall back to the output side.
KvInspectorVarGrids::Side* KvInspectorVarGrids::FocusedSide() {
    const QWidget* focus = QApplication::focusWidget();
    for (Side& side : m_Sides)
        if (focus && (focus == side.Grid || side.Grid->isAncestorOf(focus)))
            return &side;
    return nullptr;
}

const KvInspectorVarGrids::Side* KvInspectorVarGrids::FocusedSide() const {
    return const_cast<KvInspectorVarGrids*>(this)->FocusedSide();
}

std::string KvInspectorVarGrids::RowText(const Side& side, int row) const {
    int offset = 0;
    KvInspectorVarObject* var = RowObject(side, row, offset);
    return var ? var->GetRowText(side.Entry, ValuesShown(), offset) : std::string();
}

// The number of characters to leave out so that a name is shown without its instance path. With
// the path "Main.Fb", "Main.Fb.x" gives 8 and leaves "x", while "Main.Fb2.x" gives 0 because
// neither a dot nor a tilde follows the path.
int KvInspectorVarGrids::GetInstancePrefixLength(const std::string& name) const {
    const KvPouDebugCollection* pou = Collection();
    const std::string p = pou ? pou->GetName() : std::string();
    if (p.empty() || name.size() <= p.size() || name.compare(0, p.size(), p) != 0)
        return 0;
    const char next = name[p.size()];
    if (next == '.')
        return int(p.size()) + 1;
    // A function's result: for the path "F" and the name "F~__FC__F" this is 1 + 1 + 6 = 8, which
    // leaves "F". Without the marker only the path and the tilde are cut.
    if (next == '~')
        return int(p.size()) + 1 + (StartsWithNoCase(name, p.size() + 1, "__FC__") ? 6 : 0);
    return 0;
}

// ---- Layout

void KvInspectorVarGrids::LayoutGrid(Side& side) {
    const QFontMetrics header(side.Header->font());
    const int g = Watch2TreeUnit(m_nFontHeight);
    // The captions set the smallest wanted widths, so a column does not get narrower than its
    // title just because its rows are short.
    int name = header.horizontalAdvance(Text(7206)) + 4;
    int type = header.horizontalAdvance(Text(7207)) + 4;
    int rows = 0;
    // The row numbers and perhaps the variables change now, so a target of this inspector is no
    // longer good. The focused grid sets it anew at the end.
    if (g_FormatTarget.Owner == this)
        g_FormatTarget = {};
    if (KvPouDebugCollection* pou = Collection()) {
        // Locals first, then the side's own class. A null entry is a hidden class and adds neither
        // rows nor width.
        const KvInspectorVarCollection* groups[2] = {
            pou->m_bShowLocals ? &pou->Locals() : nullptr,
            side.Entry ? (pou->m_bShowInputs ? &pou->Inputs() : nullptr)
                       : (pou->m_bShowOutputs ? &pou->Outputs() : nullptr)};
        for (const KvInspectorVarCollection* group : groups) {
            if (!group)
                continue;
            for (int i = 0; i < group->GetCount(); ++i) {
                KvInspectorVarObject& var = *group->At(i);
                var.SetFreeNumberFormat(!m_bPackedPrint);
                // A variable takes at least one row, even when it reports none visible.
                const int visible = std::max(var.GetVisibleRows(), 1);
                for (int v = 0; v < visible; ++v) {
                    const KvWatch2RowParts parts = SplitWatch2RowText(var.GetRowText(side.Entry, false, v));
                    // Must agree with where DrawCell starts the name. With a tree unit of 10 and a
                    // prefix of 3 characters the name starts at 4 + 30 = 34; a variable that
                    // cannot be expanded starts at 14.
                    const int indent = var.IsExpandable() ? 4 + g * int(parts.Prefix.size()) : g + 4;
                    std::string text = parts.Name;
                    // Only the variable's first row is measured without the instance path.
                    if (v == 0)
                        text.erase(0, std::size_t(GetInstancePrefixLength(text)));
                    if (parts.HasType)
                        type = std::max(type, m_Metrics.horizontalAdvance(QString::fromStdString(parts.Type)) + 2);
                    name = std::max(name, indent + m_Metrics.horizontalAdvance(QString::fromStdString(text)));
                    ++rows;
                }
            }
        }
    }
    const int oldRow = side.Grid->Row();
    // Set before the row is restored below, because RowObject checks against this count.
    side.Rows = rows;
    side.Grid->SetRowCount(std::max(rows, 1));
    // The pad is shown when the rows do not fit: 10 rows of 15 pixels need 150, so a grid 120 high
    // shows it.
    side.Pad->setVisible(side.Grid->height() < side.Grid->DefaultRowHeight() * rows);
    // Only name and type are fitted; the value gets a width of 0 here and its section is left as
    // it is.
    if (m_bAutoSize) {
        const KvWatch2Widths w = AutoSizeWatch2Columns({name, type, 0}, side.Header->sectionPosition(1),
                                                       side.Grid->viewport()->width(), kMinimumWidth, kMinimumWidth, 0);
        side.Header->resizeSection(1, w.Name);
        side.Header->resizeSection(2, w.Type);
    }
    int offset = 0;
    // The old row stays current if it still holds a variable; otherwise the nearest remaining one
    // is taken. Old row 12 with 5 rows left becomes 4, and with no rows it becomes 0.
    side.Grid->SetRow(RowObject(side, oldRow, offset) ? oldRow : std::clamp(oldRow, 0, std::max(rows - 1, 0)));
    side.ValueBar->setValue(0);
    UpdateSyncScroll();
    side.Grid->viewport()->update();
    // Setting the same row again need not tell the grid's handlers anything, so the actions and
    // the format target are refreshed directly. A grid without the focus must not take the target.
    if (side.Grid->hasFocus())
        UpdateGridActions(side);
}

void KvInspectorVarGrids::LayoutBoth() {
    for (Side& side : m_Sides)
        LayoutGrid(side);
}

void KvInspectorVarGrids::UpdateSyncScroll() {
    const int rowHeight = In().Grid->DefaultRowHeight();
    // The number of whole rows that fit; the lower bound of 1 guards the division before a row
    // height is set.
    const int v = In().Grid->viewport()->height() / std::max(1, rowHeight);
    if (In().Rows > v && Out().Rows > v) {
        // Back to the top before the range changes, so both grids start level after a new layout
        // or size.
        SyncScrollBar->setValue(0);
        // The shorter side limits the common range: with 30 and 20 rows and 8 visible it is 0 to
        // 12, where the shorter side shows its last row.
        SyncScrollBar->setRange(0, std::min(In().Rows, Out().Rows) - v);
        SyncScrollBar->setPageStep(std::max(1, v));
        SyncScrollP->setFixedWidth(In().Grid->verticalScrollBar()->sizeHint().width() + BottomP->handleWidth() + 1);
    } else {
        SyncScrollP->setFixedWidth(0);
    }
}

void KvInspectorVarGrids::resizeEvent(QResizeEvent* event) {
    // The sizes are set after the base class has handled the event. An odd pixel goes to the input
    // side: 401 becomes 201 and 200. This also replaces a division the user dragged.
    QWidget::resizeEvent(event);
    // Both sides shown: the output side gets half.
    const int total = BottomP->width() - BottomP->handleWidth();
    if (total > 0)
        BottomP->setSizes({total - total / 2, total / 2});
    UpdateSyncScroll();
}

bool KvInspectorVarGrids::eventFilter(QObject* watched, QEvent* event) {
    // The first side's events can arrive while the second side has no grid yet, so every side is
    // tested before its pointers are used.
    for (Side& side : m_Sides) {
        if (!side.Grid || !side.Pad)
            continue; // still being made
        if (watched == side.Grid && event->type() == QEvent::FocusIn)
            UpdateGridActions(side);
        // The viewport has its new size by then.
        if (watched == side.Grid->viewport() && event->type() == QEvent::Resize) {
            side.Pad->setVisible(side.Grid->height() < side.Grid->DefaultRowHeight() * side.Rows);
            // A new width changes the fitted columns, so the whole side is laid out again;
            // otherwise only the number of visible rows matters.
            if (m_bAutoSize)
                LayoutGrid(side);
            else
                UpdateSyncScroll();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KvInspectorVarGrids::Repaint() {
    for (Side& side : m_Sides)
        side.Grid->viewport()->update();
}

// ---- Actions and formats

bool KvInspectorVarGrids::HasFormatTarget() const {
    // The rows may have been built anew since: the target counts while its variable is still a row of
    // the inspector that set it.
    const FormatTarget& t = g_FormatTarget;
    const KvPouDebugCollection* pou = t.Owner ? t.Owner->Collection() : nullptr;
    // The collection is that of the inspector that set the target, which need not be this one.
    if (!pou || !t.Variable)
        return false;
    // Only addresses are compared until one matches, so a variable that has been deleted is not
    // followed. The item is checked as well, because the variable may have fewer rows now.
    for (const KvInspectorVarCollection* group : {&pou->Locals(), &pou->Inputs(), &pou->Outputs()})
        for (int i = 0; i < group->GetCount(); ++i)
            if (group->At(i) == t.Variable)
                return t.Item >= 0 && t.Item < t.Variable->GetRowCount();
    return false;
}

void KvInspectorVarGrids::ClearFormatTarget() { g_FormatTarget = {}; }

// Enables the actions for the side's current row and makes that row the format target if it can be
// one. It runs on focus, row change, mouse release and before a menu opens.
void KvInspectorVarGrids::UpdateGridActions(Side& side) {
    int offset = 0;
    Action("ModifyValue_Action")->setEnabled(RowObject(side, side.Grid->Row(), offset) != nullptr);
    UpdateFormatActions(side);
}

void KvInspectorVarGrids::UpdateFormatActions(Side& side) {
    // Cleared first, so a row that cannot be formatted leaves no target behind from the row
    // selected before.
    ClearFormatTarget();
    KvFormatActions actions;
    int offset = 0;
    KvInspectorVarObject* var = RowObject(side, side.Grid->Row(), offset);
    // The offset counts visible rows only; this turns it into the index among all rows, with -1
    // for no variable.
    const int item = var ? var->VisibleRowToItem(offset) : -1;
    if (var && item >= 0 && item < var->GetRowCount()) {
        actions = FormatActionsOfRow(var->GetRow(item), CommunicationRunning(), var->IsValid());
        if (actions.Target)
            g_FormatTarget = {this, var, item, side.Grid->Row()};
    }
    for (const KvFormatMenuItem& f : kFormatMenuItems)
        Action(f.Name)->setEnabled(actions.Target && actions.IsEnabled(f.Command));
    // Has to follow the loop, which sets this action too: the default format is offered for each
    // target, whatever the row's list of commands says.
    Action("Format_Default_Action")->setEnabled(actions.Target);
    LM_Format->menuAction()->setEnabled(actions.Target);
    Action("GoToMemoryAsPointer_Action")->setEnabled(actions.IsEnabled(KvFormatCommand::AsPointer));
    Action("GoToMemoryAsIndex_Action")->setEnabled(actions.IsEnabled(KvFormatCommand::AsIndex));
    LM_Format_GotoMemory->menuAction()->setEnabled(actions.CanGoToMemory());
}

void KvInspectorVarGrids::UpdateFormatChecks() {
    // Qt flips the mark of a checkable action when it is triggered, so all marks are cleared and
    // set again from the format the row really has.
    for (const KvFormatMenuItem& f : kFormatMenuItems)
        Action(f.Name)->setChecked(false);
    if (!HasFormatTarget())
        return;
    const KvFormatCommand checked = CheckedFormatOfRow(g_FormatTarget.Variable->GetRow(g_FormatTarget.Item));
    for (const KvFormatMenuItem& f : kFormatMenuItems)
        if (f.Command == checked)
            Action(f.Name)->setChecked(true);
}

void KvInspectorVarGrids::ApplyFormat(KvFormatCommand command) {
    // The target was set at the last selection and the rows may have changed since, so it is
    // checked again right before its row is changed.
    if (!HasFormatTarget())
        return;
    // Default also has a key, so it is held to the same condition as the format menu, which is
    // enabled only while there is a target.
    if (command == KvFormatCommand::Default && !LM_Format->menuAction()->isEnabled())
        return;
    ApplyFormatToRow(g_FormatTarget.Variable->GetRow(g_FormatTarget.Item), command);
    UpdateFormatChecks();
    Repaint();
}

// ---- Expanding

void KvInspectorVarGrids::Toggle(Side& side, KvInspectorVarObject& var, int offset, char how) {
    // The offset is the row's place within the variable. The parameter how is the key or '*' for a
    // mouse click: '*' always switches, '+' only opens a closed row and '-' only closes an open
    // one.
    const int item = var.VisibleRowToItem(offset);
    if (item < 0 || item >= var.GetRowCount())
        return;
    const bool expanded = var.GetRow(item).IsExpanded();
    const bool toggle = how == '*' || (how == '+' && !expanded) || (how == '-' && expanded);
    // When the variable refuses to switch, the rows are unchanged and no layout is needed.
    if (!toggle || !var.ToggleExpand(offset))
        return;
    // A local stands on both sides.
    if (var.GetRowKind() == KvInspectorVarObject::Local)
        LayoutBoth();
    else
        LayoutGrid(side);
}

// Works on the visible classes only; a hidden variable keeps its state. The layout is done once at
// the end, and only if at least one variable changed.
void KvInspectorVarGrids::CollapseAll(KvCollapseMode mode) {
    KvPouDebugCollection* pou = Collection();
    if (!pou || pou->RowCount() == 0)
        return;
    bool changed = false;
    const KvInspectorVarCollection* groups[3] = {pou->m_bShowLocals ? &pou->Locals() : nullptr,
                                                 pou->m_bShowInputs ? &pou->Inputs() : nullptr,
                                                 pou->m_bShowOutputs ? &pou->Outputs() : nullptr};
    for (const KvInspectorVarCollection* group : groups) {
        if (!group)
            continue;
        // The call stands on the left of the || on purpose: the other way round, the variables
        // after the first change would be skipped.
        for (int i = 0; i < group->GetCount(); ++i)
            changed = CollapseWatcher(*group->At(i), mode) || changed;
    }
    if (changed)
        LayoutBoth();
}

// Returns the sign of the box under the point, '+' or '-', or 0 when there is none. The point is
// in viewport coordinates, like the geometry built here.
char KvInspectorVarGrids::HitExpandBox(Side& side, int x, int y) const {
    const int row = side.Grid->RowAt(y);
    int offset = 0;
    KvInspectorVarObject* var = RowObject(side, row, offset);
    if (!var || !var->IsExpandable())
        return 0;
    const KvWatch2RowParts parts = SplitWatch2RowText(var->GetRowText(side.Entry, false, offset));
    // The position of the sign within the prefix is the tree level of the box, which places it
    // horizontally. A row without a sign has no box to hit.
    const std::size_t box = parts.Prefix.find_first_of("+-");
    if (box == std::string::npos)
        return 0;
    KvWatch2BoxGeometry geometry;
    // Counted from the first row shown: row 7 with row 5 at the top and a height of 15 starts at
    // 30.
    geometry.RowTop = (row - side.Grid->TopRow()) * side.Grid->DefaultRowHeight();
    geometry.RowHeight = side.Grid->DefaultRowHeight();
    geometry.Section1Left = side.Header->sectionViewportPosition(1);
    geometry.Section1Right = geometry.Section1Left + side.Header->sectionSize(1);
    geometry.Unit = Watch2TreeUnit(m_nFontHeight);
    geometry.Level = int(box);
    return HitsWatch2ExpandBox(geometry, x, y) ? parts.Prefix[box] : 0;
}

// ---- Mouse and keys

void KvInspectorVarGrids::ShowMenu(Side& side, const QPoint& global) {
    // This has to come first, since it sets or clears the target that decides which of the two
    // menus opens.
    UpdateGridActions(side);
    (HasFormatTarget() ? FormatPopupMenu : DrawGridLocalMenu)->popup(global);
}

void KvInspectorVarGrids::GridMouseDown(Side& side, Qt::MouseButton button, const QPoint& at) {
    if (button == Qt::RightButton) {
        ShowMenu(side, side.Grid->viewport()->mapToGlobal(at));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    int offset = 0;
    // The hit test uses the row under the pointer, but the toggle uses the current row, so the
    // grid must have moved to the clicked row before it calls this.
    KvInspectorVarObject* var = RowObject(side, side.Grid->Row(), offset);
    if (var && var->IsExpandable() && HitExpandBox(side, at.x(), at.y()))
        Toggle(side, *var, offset, '*');
}

// Returns true when the key is used up here and false when the grid may handle it itself, as with
// Home and End without Ctrl.
bool KvInspectorVarGrids::GridKey(Side& side, QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int key = event->key();
    const QString text = event->text();
    // With Ctrl on the keypad the signs act on all visible variables; they are told by key code.
    if (ctrl && keypad && (key == Qt::Key_Asterisk || key == Qt::Key_Plus || key == Qt::Key_Minus)) {
        CollapseAll(key == Qt::Key_Asterisk ? KvCollapseMode::Toggle
                    : key == Qt::Key_Plus   ? KvCollapseMode::Expand
                                            : KvCollapseMode::Collapse);
        return true;
    }
    // Without Ctrl the typed character counts, so the keypad and the main keys work alike. The key
    // is used up even when the row cannot be expanded.
    if (!ctrl && (text == "*" || text == "+" || text == "-")) {
        int offset = 0;
        if (KvInspectorVarObject* var = RowObject(side, side.Grid->Row(), offset); var && var->IsExpandable())
            Toggle(side, *var, offset, text.toStdString()[0]);
        return true;
    }
    // Nothing to scroll in an empty grid.
    const bool rows = side.Rows > 0;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // One character at a time, or five with Ctrl, by the steps BuildSide gave the bar, which
        // itself keeps the position within its range.
        const int step = ctrl ? side.ValueBar->pageStep() : side.ValueBar->singleStep();
        if (rows)
            side.ValueBar->setValue(side.ValueBar->value() + (key == Qt::Key_Left ? -step : step));
        return true;
    }
    case Qt::Key_Home:
        if (!ctrl)
            return false;
        side.ValueBar->setValue(0);
        return true;
    case Qt::Key_End: {
        if (!ctrl)
            return false;
        if (rows) {
            // The value's own length: the whole row's would scroll a short value out of sight.
            const int length = int(SplitWatch2RowText(RowText(side, side.Grid->Row())).Value.size());
            // The section's width in characters, counted by the wide letter M. With 200 pixels and
            // 10 for an M, 20 fit, so a value of 50 characters is moved by 30; a value that fits
            // stays at the start.
            const int fit = side.Header->sectionSize(3) / std::max(1, m_Metrics.horizontalAdvance('M'));
            side.ValueBar->setValue(std::max(side.ValueBar->minimum(), length - fit));
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- Go to memory, modify

std::string KvInspectorVarGrids::GetRowExpression(Side& side) const {
    // The full name of the current row's variable or member, path included, or an empty string
    // when the row holds none.
    int offset = 0;
    KvInspectorVarObject* var = RowObject(side, side.Grid->Row(), offset);
    return var ? var->GetRowName(offset) : std::string();
}

// Empty when neither grid has the focus, unlike the commands below, which then use the output
// side.
std::string KvInspectorVarGrids::TextAtCursor() const {
    const Side* side = FocusedSide();
    return side ? GetRowExpression(const_cast<Side&>(*side)) : std::string();
}

void KvInspectorVarGrids::GoToMemoryAsIndex() {
    // Without the focus in the input grid the output side's row is taken.
    GoToMemoryOfExpression(GetRowExpression(FocusedSide() == &In() ? In() : Out()));
}

void KvInspectorVarGrids::GoToMemoryAsPointer() {
    if (!CommunicationRunning())
        return;
    Side& side = FocusedSide() == &In() ? In() : Out();
    const int row = side.Grid->Row();
    int offset = 0;
    KvInspectorVarObject* var = RowObject(side, row, offset);
    // An input side row needs the variable's first value and an output side row its second;
    // without it there is no pointer to read.
    if (!var || !(side.Entry ? var->HasFirstValue() : var->HasSecondValue()))
        return;
    // Both low attribute bits of the row have to be set, or the command does nothing.
    const int item = var->VisibleRowToItem(offset);
    if (item < 0 || item >= var->GetRowCount() || (var->GetRow(item).Attributes & 3) != 3)
        return;
    // The operand is taken from the text with its value, so the row text is asked for with values
    // whatever state the model is in.
    GoToFirstMemoryWindow(PointerOperandOfRowText(var->GetRowText(side.Entry, true, offset)));
}

void KvInspectorVarGrids::ModifyValue(const TKvWatch2Grid* sender) {
    // A double click names its grid; menu and key pass none, and then the focus decides, with the
    // output side as the fallback.
    Side& side = sender ? SideOf(sender) : (FocusedSide() == &In() ? In() : Out());
    const std::string name = GetRowExpression(side);
    if (name.empty())
        return;
    // The nearest form around this panel, found by walking up the parents; 0 when there is none.
    HWND self = 0;
    for (QWidget* w = this; w; w = w->parentWidget())
        if (TCustomForm* form = TCustomForm::OfWidget(w)) {
            self = form->Handle();
            break;
        }
    // The receivers get the address of this local string, so it is good only during the call and
    // has to be copied if it is needed longer.
    QueryAllForms(self, kEvaluateModify, reinterpret_cast<WPARAM>(name.c_str()), 0, false);
}

// ---- Drawing

int KvInspectorVarGrids::KindPicture(const KvInspectorVarObject& var) const {
    // The picture number of the variable's kind. A result shares the output's picture; -1 for
    // other kinds finds no picture in the map.
    switch (var.GetRowKind()) {
    case KvInspectorVarObject::Input: return 6;
    case KvInspectorVarObject::InOut: return 7;
    case KvInspectorVarObject::Output:
    case KvInspectorVarObject::Result: return 8;
    case KvInspectorVarObject::Local: return 9;
    case KvInspectorVarObject::Temp: return 18;
    default: return -1;
    }
}

void KvInspectorVarGrids::DrawCell(const Side& side, QPainter& p, int row, const QRect& rect, bool focused,
                                   bool selected) {
    const QPalette& pal = side.Grid->palette();
    // An earlier cell may have left its clip on the painter, which would cut this row's
    // background.
    p.setClipping(false);
    const QColor pen = FillWatch2Row(p, pal, rect, focused, selected);
    int offset = 0;
    KvInspectorVarObject* var = RowObject(side, row, offset);
    if (!var)
        return;
    const std::string text = RowText(side, row);
    if (text.empty())
        return;
    // The same position of the value bar applies to all rows of a side, so their values move
    // together.
    const KvWatch2RowParts parts = SplitWatch2RowText(ScrollWatch2RowText(text, side.ValueBar->value()));
    const QFontMetrics& fm = m_Metrics;
    // Centres the text by its ascent and descent: with a height of 15, ascent 12 and descent 3 the
    // baseline is 12 below the row's top.
    const int baseline = rect.top() + (rect.height() + fm.ascent() - fm.descent()) / 2;
    auto span = [&](int section) {
        return QRect(side.Header->sectionViewportPosition(section), rect.top(), side.Header->sectionSize(section),
                     rect.height());
    };
    auto drawText = [&](const QRect& area, int from, const std::string& s, const QColor& colour) {
        if (s.empty())
            return;
        p.setPen(colour);
        m_LaidOut.Draw(p, side.Grid->font(), fm, area, from, baseline, QString::fromStdString(s));
    };
    // Section 0: the kind's picture on the variable's first row.
    if (offset == 0) {
        // Not found for a kind without a picture, whose section then stays empty.
        const auto icon = m_KindIcons.find(KindPicture(*var));
        if (icon != m_KindIcons.end()) {
            const QRect area = span(0);
            p.setClipRect(area);
            p.drawPixmap(area.left() + 1, area.top() + (area.height() - icon->second.height()) / 2, icon->second);
        }
    }
    // Section 1: tree prefix, then the name without the instance path.
    {
        const QRect area = span(1);
        int from = Watch2TreeUnit(m_nFontHeight) + 4;
        if (var->IsExpandable()) {
            p.setClipRect(area);
            DrawWatch2TreePrefix(p, pal, m_nFontHeight, parts.Prefix, area, focused);
            // The same start as measured in LayoutGrid; changing one without the other would make
            // the fitted column too narrow or too wide.
            from = 2 + Watch2TreeUnit(m_nFontHeight) * int(parts.Prefix.size()) + 2;
        }
        // The context can be missing, which counts as not paused.
        const bool paused = TheDebugContext && TheDebugContext->GetPause();
        // clNone is passed as the default, so getting it back means there is no special colour and
        // the row's own pen is used.
        const TColor colour = InspectorNameColour(m_Model.GetState(), paused, clNone);
        const QColor name = colour == clNone ? pen : platform::ToQColor(colour, pal);
        drawText(area, from, parts.Name.substr(std::size_t(GetInstancePrefixLength(parts.Name))), name);
    }
    if (!parts.HasType)
        return;
    // Section 2: the type; a "!" text spans type and value.
    const bool whole = !parts.Type.empty() && parts.Type[0] == '!';
    QRect typeArea = span(2);
    // Extended to the end of the row, because the text takes the place of the value too; the "!"
    // itself is not drawn.
    if (whole)
        typeArea.setRight(rect.right());
    drawText(typeArea, 2, whole ? parts.Type.substr(1) : parts.Type, pen);
    if (whole)
        return;
    // Section 3: the value, "???" for a variable the analysis could not place and that has no value.
    const bool hasValue = side.Entry ? var->HasFirstValue() : var->HasSecondValue();
    const bool unplaced = !var->IsValid() && var->m_Address == 0 && !hasValue;
    drawText(span(3), 2, unplaced ? std::string("???") : parts.Value, pen);
    p.setClipping(false);
}
