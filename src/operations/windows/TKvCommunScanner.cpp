/*
 * Runs the communication monitor from a dockable window and lists, filters, searches and saves its
 * records. m_List holds the records and the recording state; the model and the delegate read from
 * it directly, so a change of its rows must be followed by RowsChanged, which brings the view,
 * status line and commands into step. During recording one placeholder row stands for the list,
 * and a timer refreshes only the buffer meter. Toolbar, menu and list keys end in the same
 * handlers, while project and desktop events arrive through a sink registered in the constructor
 * and withdrawn in the destructor.
 */
#include "TKvCommunScanner.h"

#include "TKvCommunScannerDlg.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/QtText.h"
#include "platform/win/Beep.h"
#include "plccomm/CommMonitor.h"
#include "shell/KvFileDialogs.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvEnterTextDlg.h"
#include "shell/windows/TKvMainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

// A record's bytes take up to 255 of each kind: the data column is as wide as that.
constexpr int kDataColumnChars = 255 * 3 + 2;

QString Text(int id) { return platform::ToQString(GetMsgStr(id)); }

// The low byte is red: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor ColorOf(std::int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

} // namespace

// A valid parent means a cell, and cells of a table have no children. During recording the single
// row carries the recording text.
int KvMonitorRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return m_List.IsRecording() ? 1 : m_List.GetRowCount();
}

int KvMonitorRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Gives the upper and lower line of a cell, shared by the model and the delegate. During recording
// the text sits in the first cell alone, which RowsChanged stretches over all columns.
std::pair<std::string, std::string> KvMonitorRowsModel::CellLines(int row, int column) const {
    if (m_List.IsRecording())
        return {row == 0 && column == ColNumber ? RecordingText : std::string(), {}};
    const KvMonitorRowTexts t = m_List.RowTexts(row);
    switch (column) {
    case ColNumber: return {t.number, {}};
    case ColStation: return {t.station, t.originator};
    case ColType: return {t.type, {}};
    case ColLength: return {t.sentLength, t.receivedLength};
    default: return {t.sent, t.received};
    }
}

QVariant KvMonitorRowsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const auto [upper, lower] = CellLines(index.row(), index.column());
    // The delegate draws the two lines itself from CellLines; this joined form serves whoever asks
    // the model for its text.
    return lower.empty() ? platform::ToQString(upper) : platform::ToQString(upper + "\n" + lower);
}

QVariant KvMonitorRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    static const char* const kHeaders[] = {"#", "P/E", "T", "Len", "Data"};
    // The section is checked before it indexes the table; one out of range gets an empty value.
    return section >= 0 && section < ColumnCount ? QString(kHeaders[section]) : QVariant();
}

// Nothing stands between the two calls because the list has already changed by then. The view
// reads the row count anew and drops its selection and current cell.
void KvMonitorRowsModel::Reset() {
    beginResetModel();
    endResetModel();
}

void KvMonitorRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    // A negative colour means the row has none of its own, and the palette's highlight or base is
    // used instead.
    const std::int32_t colour = m_List.IsRecording() ? -1 : m_List.RowColour(index.row(), selected);
    // The view goes on painting other cells with the same painter, so the pen, font and clip set
    // here must be undone by the restore at the end.
    painter->save();
    painter->fillRect(option.rect, colour >= 0 ? QBrush(ColorOf(colour))
                                   : selected  ? palette.highlight()
                                               : palette.base());
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
    painter->setFont(option.font);
    const auto [upper, lower] = m_Model.CellLines(index.row(), index.column());
    // The upper line takes half the height rounded down and the lower one the rest: 28 pixels give
    // 14 and 14, 29 give 14 and 15.
    const int half = option.rect.height() / 2;
    const QRect top(option.rect.left() + 1, option.rect.top(), option.rect.width() - 1, half);
    const QRect bottom(option.rect.left() + 1, option.rect.top() + half, option.rect.width() - 1,
                       option.rect.height() - half);
    const int align = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter->setClipRect(option.rect);
    if (!upper.empty())
        painter->drawText(top, align, platform::ToQString(upper));
    if (!lower.empty())
        painter->drawText(bottom, align, platform::ToQString(lower));
    painter->restore();
}

TKvCommunScanner::TKvCommunScanner(QWidget* owner) : TxDockForm(owner) {
    setObjectName("KvCommunScanner");
    // Makes the window reachable for the rest of the program; the destructor takes the entry back.
    IdeWindows().communScanner = this;

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(client);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ToolBar);
    const auto button = [this](const char* name, bool checkable) {
        auto* b = new QToolButton(ToolBar);
        b->setObjectName(name);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar->addWidget(b);
        return b;
    };
    MonitorBtn = button("MonitorBtn", true);
    RecBtn = button("RecBtn", true);
    StopBtn = button("StopBtn", true);
    ClearBtn = button("ClearBtn", true);
    m_pModeGroup = new QButtonGroup(this);
    // Checking one mode button releases the other three. Handlers may call setChecked freely,
    // since it does not emit clicked and so cannot start them again.
    m_pModeGroup->setExclusive(true);
    for (QToolButton* b : {MonitorBtn, RecBtn, StopBtn, ClearBtn})
        m_pModeGroup->addButton(b);
    ToolBar->addSeparator();
    InsertEventBtn = button("InsertEventBtn", false);
    ToolBar->addSeparator();

    ProgressP = new QFrame(ToolBar);
    ProgressP->setObjectName("ProgressP");
    ProgressP->setFrameShape(QFrame::StyledPanel);
    // Without this the frame would not paint the background colour that UpdateBufferState puts in
    // its palette to show an overflow.
    ProgressP->setAutoFillBackground(true);
    ProgressP->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* progress = new QHBoxLayout(ProgressP);
    progress->setContentsMargins(3, 2, 3, 2);
    OvcMeter = new QProgressBar(ProgressP);
    OvcMeter->setObjectName("OvcMeter");
    OvcMeter->setRange(0, 100);
    OvcMeter->setTextVisible(false);
    OvcMeter->setFixedSize(80, 12);
    OvcMeter->setStyleSheet("QProgressBar { background: #808080; border: 1px solid #606060; }"
                            " QProgressBar::chunk { background: #00FF00; }");
    ProgressCounts = new QLabel(ProgressP);
    ProgressCounts->setObjectName("ProgressCounts");
    // Room for two seven-digit counts, so the tools to the right do not shift as the numbers grow.
    ProgressCounts->setMinimumWidth(ProgressCounts->fontMetrics().horizontalAdvance("0000000/0000000 "));
    progress->addWidget(OvcMeter);
    progress->addWidget(ProgressCounts);
    ToolBar->addWidget(ProgressP);
    ToolBar->addSeparator();
    // The searches go up (backward) and down the list; their names are the hints and the menu's items.
    SearchBackwardBtn = button("SearchBackwardBtn", false);
    SearchForwardBtn = button("SearchForwardBtn", false);
    SearchBackwardBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    SearchForwardBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    for (QToolButton* b : {SearchBackwardBtn, SearchForwardBtn}) {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The button has two parts: a click on the face repeats the last search, the arrow opens
        // the menu of record types.
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setMenu(new QMenu(b));
    }

    m_pModel = new KvMonitorRowsModel(m_List, this);
    ListView = new QTableView(client);
    ListView->setObjectName("OvcVirtualListBox");
    ListView->setModel(m_pModel);
    ListView->setItemDelegate(new KvMonitorRowDelegate(m_List, *m_pModel, ListView));
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setShowGrid(false);
    ListView->setWordWrap(false);
    ListView->setTabKeyNavigation(false);
    ListView->setCornerButtonEnabled(false);
    ListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListView->verticalHeader()->hide();
    // Every row as high as the others: the view never asks the rows for their sizes.
    ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header belongs to the view; HdrPanel is only a second pointer to it and must not be
    // deleted.
    HdrPanel = ListView->horizontalHeader();
    HdrPanel->setObjectName("HdrPanel");
    HdrPanel->setSectionResizeMode(QHeaderView::Fixed);
    HdrPanel->setSectionsClickable(false);
    HdrPanel->setHighlightSections(false);
    HdrPanel->setStretchLastSection(false);
    HdrPanel->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(ListView, 1);
    setCentralWidget(client);

    StatusBar = new QLabel(this);
    StatusBar->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(StatusBar, 1);

    ScanTimer = new QTimer(this);
    ScanTimer->setObjectName("ScanTimer");
    // About three refreshes of the meter a second; the timer is started by StartMode and stopped
    // by Stop, Clear and the destructor.
    ScanTimer->setInterval(333);
    connect(ScanTimer, &QTimer::timeout, this, [this] { UpdateBufferState(); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    const auto item = [this](const char* name, QKeySequence keys = {}) {
        QAction* a = PopupMenu->addAction(QString());
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            // Shown in the menu; the list takes the keys itself (eventFilter), where the main window's
            // keys of the same name do not reach.
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        return a;
    };
    LM_Monitor = item("LM_Monitor", QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    LM_Record = item("LM_Record", QKeySequence(Qt::Key_Insert));
    LM_Stop = item("LM_Stop", QKeySequence(Qt::Key_Delete));
    LM_Clear = item("LM_Clear", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    PopupMenu->addSeparator();
    LM_InsertEvent = item("LM_InsertEvent", QKeySequence(Qt::CTRL | Qt::Key_Insert));
    PopupMenu->addSeparator();
    LM_Find = PopupMenu->addMenu(QString());
    LM_Find->setObjectName("LM_Find");
    LM_FindBack = PopupMenu->addMenu(QString());
    LM_FindBack->setObjectName("LM_FindBack");
    LM_SearchOriginator = item("LM_SearchOriginator", QKeySequence(Qt::CTRL | Qt::Key_F));
    LM_SearchOriginator->setText("Search OriginatorID...");
    LM_FindNext = item("LM_FindNext", QKeySequence(Qt::Key_F3));
    LM_FindPrevious = item("LM_FindPrevious", QKeySequence(Qt::SHIFT | Qt::Key_F3));
    PopupMenu->addSeparator();
    m_pShowGroup = new QActionGroup(this);
    m_pShowGroup->setExclusive(true);
    LM_ShowErrorsOnly = item("LM_ShowErrorsOnly");
    LM_ShowEvents = item("LM_ShowEvents");
    LM_ShowAll = item("LM_ShowAll");
    for (QAction* a : {LM_ShowErrorsOnly, LM_ShowEvents, LM_ShowAll}) {
        a->setCheckable(true);
        m_pShowGroup->addAction(a);
    }
    LM_ShowAll->setChecked(true);
    PopupMenu->addSeparator();
    LM_Options = item("LM_Options");
    LM_Font = item("LM_Font");
    LM_SaveToFile = item("LM_SaveToFile");

    // The type menus: LM_Find and the forward button with the type as tag, LM_FindBack and the backward
    // button with the negative type. The captions are the same in every language.
    for (const KvMonitorMessageType& type : KvMonitorList::MessageTypes()) {
        const QString caption = QString::fromLatin1(type.caption);
        // The sign carries the direction: type 3 becomes 3 in the forward menus and -3 in the
        // backward ones, and FindTypeClick takes it apart again.
        const int tag = type.type;
        for (QMenu* menu : {LM_Find, SearchForwardBtn->menu()})
            connect(menu->addAction(caption), &QAction::triggered, this, [this, tag] { FindTypeClick(tag); });
        for (QMenu* menu : {LM_FindBack, SearchBackwardBtn->menu()})
            connect(menu->addAction(caption), &QAction::triggered, this, [this, tag] { FindTypeClick(-tag); });
    }

    connect(MonitorBtn, &QToolButton::clicked, this, &TKvCommunScanner::MonitorBtnClick);
    connect(RecBtn, &QToolButton::clicked, this, &TKvCommunScanner::RecBtnClick);
    connect(StopBtn, &QToolButton::clicked, this, &TKvCommunScanner::StopBtnClick);
    connect(ClearBtn, &QToolButton::clicked, this, &TKvCommunScanner::ClearBtnClick);
    connect(InsertEventBtn, &QToolButton::clicked, this, &TKvCommunScanner::InsertEventBtnClick);
    connect(SearchBackwardBtn, &QToolButton::clicked, this, [this] { FindAgain(false); });
    connect(SearchForwardBtn, &QToolButton::clicked, this, [this] { FindAgain(true); });
    connect(LM_Monitor, &QAction::triggered, this, [this] { MonitorBtn->setChecked(true), MonitorBtnClick(); });
    connect(LM_Record, &QAction::triggered, this, [this] { RecBtn->setChecked(true), RecBtnClick(); });
    connect(LM_Stop, &QAction::triggered, this, [this] { StopBtn->setChecked(true), StopBtnClick(); });
    connect(LM_Clear, &QAction::triggered, this, [this] { ClearBtn->setChecked(true), ClearBtnClick(); });
    connect(LM_InsertEvent, &QAction::triggered, this, &TKvCommunScanner::InsertEventBtnClick);
    connect(LM_SearchOriginator, &QAction::triggered, this, &TKvCommunScanner::SearchOriginatorClick);
    connect(LM_FindNext, &QAction::triggered, this, [this] { FindAgain(true); });
    connect(LM_FindPrevious, &QAction::triggered, this, [this] { FindAgain(false); });
    connect(LM_ShowErrorsOnly, &QAction::triggered, this, [this] { ShowWhatClick(kMonitorFilterErrors); });
    connect(LM_ShowEvents, &QAction::triggered, this, [this] { ShowWhatClick(kMonitorFilterErrorsAndEvents); });
    connect(LM_ShowAll, &QAction::triggered, this, [this] { ShowWhatClick(kMonitorFilterAll); });
    connect(LM_Options, &QAction::triggered, this, &TKvCommunScanner::OptionsClick);
    connect(LM_Font, &QAction::triggered, this, &TKvCommunScanner::FontClick);
    connect(LM_SaveToFile, &QAction::triggered, this, &TKvCommunScanner::SaveToFileClick);
    connect(PopupMenu, &QMenu::aboutToShow, this, &TKvCommunScanner::PopupMenuPopup);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(ListView->viewport()->mapToGlobal(at)); });
    // A list disabled (no buffer yet) passes the click on: the menu is there for the options all the same.
    client->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(client, &QWidget::customContextMenuRequested, this,
            [this, client](const QPoint& at) { PopupMenu->popup(client->mapToGlobal(at)); });
    connect(ListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowStatusOfSelection(); });
    // Clicking the row that is already current does not emit currentRowChanged, so the status line
    // is refreshed from the click as well.
    connect(ListView, &QAbstractItemView::clicked, this, [this] { ShowStatusOfSelection(); });
    ListView->installEventFilter(this);

    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.On_Project_GroupChanged = [this](const std::string& file) { ProjectGroupChanged(file); };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    // Comes after the handlers are set, so that no event finds one of them empty.
    m_pSinkServer->Advise();

    // The system's fixed font at 13 pixels, as the editor falls back to.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    // Sets the row height and column widths too, which are derived from the font.
    SetListFont(font);
    Localize();
    UpdateBufferState();
    UpdateCommandStates();
}

TKvCommunScanner::~TKvCommunScanner() {
    // No meter refresh may run while the window is being taken down. The sink is withdrawn next,
    // because its handlers hold a pointer to this window.
    ScanTimer->stop();
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
    m_pSinkServer.reset();
    // The view goes before the list it shows.
    ListView->setModel(nullptr);
    // The entry is cleared only if it still points here, so a window registered later keeps its
    // place.
    if (IdeWindows().communScanner == this)
        IdeWindows().communScanner = nullptr;
}

// Can be called again after a change of language: it replaces captions and hints and leaves the
// modes and the list alone.
void TKvCommunScanner::Localize() {
    setWindowTitle(Text(9600));
    const struct {
        QToolButton* button;
        int text, hint;
    } buttons[] = {{MonitorBtn, 9601, 9602},        {RecBtn, 9603, 9604},
                   {StopBtn, 9605, 9606},           {ClearBtn, 9607, 9608},
                   {InsertEventBtn, 9609, 9610},    {SearchBackwardBtn, 9624, 9625},
                   {SearchForwardBtn, 9626, 9627}};
    for (const auto& b : buttons) {
        b.button->setText(Text(b.text));
        b.button->setToolTip(Text(b.hint));
    }
    const struct {
        QAction* action;
        int text;
    } items[] = {{LM_Monitor, 9601},          {LM_Record, 9603},      {LM_Stop, 9605},
                 {LM_Clear, 9607},            {LM_InsertEvent, 9609}, {LM_FindNext, 9628},
                 {LM_FindPrevious, 9629},     {LM_ShowErrorsOnly, 9611}, {LM_ShowEvents, 9612},
                 {LM_ShowAll, 9613},          {LM_Options, 9614},     {LM_Font, 9615},
                 {LM_SaveToFile, 9616}};
    for (const auto& i : items)
        i.action->setText(Text(i.text));
    LM_Find->setTitle(Text(9626));
    LM_FindBack->setTitle(Text(9624));
    LM_SearchOriginator->setText(Text(9630) + "...");
    m_pModel->RecordingText = GetMsgStr(9623);
    // The recording text is read anew at each painting, so a repaint is enough and the model needs
    // no reset.
    ListView->viewport()->update();
}

// Docks the window at the bottom but hides its tab, so it is ready in the layout without being
// shown. Without a main window or a tab control it stops early.
void TKvCommunScanner::PlaceInDefaultLayout() {
    TKvMainForm* main = TKvMainForm::Instance();
    if (!main)
        return;
    main->DockForm(this, KvMainSite::Bottom, KvDockAlign::Client);
    QTabWidget* pages = DockStr()->PageControl();
    if (!pages)
        return;
    // Noted before the tab is hidden, because hiding the current tab makes the control choose
    // another one.
    QWidget* current = pages->currentWidget();
    pages->setTabVisible(pages->indexOf(this), false);
    if (current && current != this)
        pages->setCurrentWidget(current);
}

// Starts recording with the scanner's or the monitor's filter. Called while recording, it switches
// between the two modes without restarting the buffer.
void TKvCommunScanner::StartMode(bool scanner) {
    m_bScanner = scanner;
    (scanner ? RecBtn : MonitorBtn)->setChecked(true);
    const bool was = m_List.IsRecording();
    if (was) {
        // Recording goes on; only what the buffer takes changes.
        MonitorSetFilter(scanner ? m_List.scannerFilter : m_List.monitorFilter);
    } else {
        // Must come before RowsChanged, which looks at the recording state to decide whether the
        // placeholder row is needed.
        m_List.StartRecording(scanner);
        ScanTimer->start();
        RowsChanged();
    }
    UpdateBufferState();
}

void TKvCommunScanner::MonitorBtnClick() { StartMode(false); }

void TKvCommunScanner::RecBtnClick() { StartMode(true); }

// Ends a recording and shows its records. Pressed when nothing is being recorded, it builds the
// list again instead.
void TKvCommunScanner::StopBtnClick() {
    StopBtn->setChecked(true);
    ScanTimer->stop();
    if (m_List.IsRecording())
        m_List.Stop();
    else
        m_List.RebuildList();
    UpdateBufferState();
    RowsChanged();
}

// Also called when the project group changes and when the window closes, so it has to work in
// every mode, recording or not.
void TKvCommunScanner::ClearBtnClick() {
    ClearBtn->setChecked(true);
    ScanTimer->stop();
    m_List.Clear();
    RowsChanged();
    UpdateBufferState();
}

void TKvCommunScanner::RowsChanged() {
    // The span made for recording would otherwise still cover the first row of the finished list.
    // The reset follows before a new span is set, since the placeholder row has to exist in the
    // view by then.
    ListView->clearSpans();
    m_pModel->Reset();
    if (m_List.IsRecording())
        ListView->setSpan(0, 0, 1, KvMonitorRowsModel::ColumnCount);
    // The reset has dropped the selection the status text described.
    StatusBar->clear();
    UpdateCommandStates();
}

void TKvCommunScanner::UpdateCommandStates() {
    const bool recording = m_List.IsRecording();
    // Searching needs finished rows: during recording there is only the placeholder, and an empty
    // list has nothing to find.
    const bool rows = !recording && m_List.GetRowCount() > 0;
    LM_SaveToFile->setEnabled(!recording);
    // Notes go into the buffer, which takes records only while recording.
    InsertEventBtn->setEnabled(recording);
    LM_InsertEvent->setEnabled(recording);
    for (QToolButton* b : {SearchBackwardBtn, SearchForwardBtn})
        b->setEnabled(rows);
    LM_Find->setEnabled(rows);
    LM_FindBack->setEnabled(rows);
    LM_SearchOriginator->setEnabled(rows);
    // A negative key means that no search has been made yet, so there is nothing to repeat.
    LM_FindNext->setEnabled(rows && m_nLastKey >= 0);
    LM_FindPrevious->setEnabled(rows && m_nLastKey >= 0);
}

void TKvCommunScanner::PopupMenuPopup() { UpdateCommandStates(); }

// Refreshes the fill bar, the counts and the overflow colour from one reading of the meter. The
// same reading decides whether the list is enabled, so this is also called after each change of
// mode and not just by the timer.
void TKvCommunScanner::UpdateBufferState() {
    const KvMonitorMeter meter = ReadMonitorMeter();
    OvcMeter->setValue(meter.percent);
    ProgressCounts->setText(platform::ToQString(meter.counts));
    QPalette palette = ProgressP->palette();
    palette.setColor(QPalette::Window, meter.overflow ? QColor(Qt::red) : ToolBar->palette().color(QPalette::Button));
    ProgressP->setPalette(palette);
    ListView->setEnabled(meter.listEnabled);
}

int TKvCommunScanner::SelectedRow() const {
    const QModelIndex current = ListView->currentIndex();
    // A view can keep a current row that is not selected, so both are checked. The -1 tells
    // FindFrom to begin at an end of the list.
    if (!current.isValid() || !ListView->selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

void TKvCommunScanner::SelectRow(int row) {
    const QModelIndex index = m_pModel->index(row, 0);
    ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    ListView->scrollTo(index);
    // Called directly because the selection signal stays silent when the row found is already the
    // current one.
    ShowStatusOfSelection();
}

void TKvCommunScanner::ShowStatusOfSelection() {
    StatusBar->setText(platform::ToQString(m_List.StatusText(SelectedRow())));
}

void TKvCommunScanner::FindFrom(int key, int start, bool forward, bool includeStart) {
    // Without a selected row the search begins at the first (last) row and looks at it too.
    const int row = m_List.FindRecord(key, start, forward, includeStart || start < 0);
    // No match: a short tone, and the selection stays where it was, so the next search starts from
    // the same row.
    if (row < 0) {
        Beep(440, 100);
        return;
    }
    SelectRow(row);
}

// The tag -5 stores key 5 and searches upward, 5 searches downward. Since the sign is the
// direction, types have to be above 0. The stored key is what FindAgain repeats.
void TKvCommunScanner::FindTypeClick(int tag) {
    m_nLastKey = tag < 0 ? -tag : tag;
    UpdateCommandStates();
    FindFrom(m_nLastKey, SelectedRow(), tag > 0, false);
}

void TKvCommunScanner::FindAgain(bool forward) {
    // F3, the menu and the buttons all lead here, so the state is checked again rather than left
    // to the enabled flags.
    if (m_List.IsRecording() || m_List.GetRowCount() == 0)
        return;
    if (m_nLastKey < 0) {
        // No key yet: the button offers its types.
        if (QToolButton* b = forward ? SearchForwardBtn : SearchBackwardBtn; b->isVisible())
            b->showMenu();
        return;
    }
    FindFrom(m_nLastKey, SelectedRow(), forward, false);
}

void TKvCommunScanner::SearchOriginatorClick() {
    if (m_List.IsRecording() || m_List.GetRowCount() == 0)
        return;
    TKvEnterTextDlg dialog(this);
    dialog.setWindowTitle(Text(9630));
    dialog.SetLabel(GetMsgStr(9631));
    char preset[8];
    // Always two upper-case digits: 10 is offered as "0A". The mask keeps the value within one
    // byte.
    std::snprintf(preset, sizeof preset, "%02X", m_nLastOriginator & 0xFF);
    dialog.SetText(preset);
    dialog.SetEditWidth(180);
    // Typed letters come out in upper case.
    connect(dialog.Edit1, &QLineEdit::textEdited, &dialog, [edit = dialog.Edit1](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the caret to the end, which would disturb typing in the middle, so its
            // position is put back. The call emits textChanged but not textEdited, so this handler
            // does not run again.
            const int caret = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(caret);
        }
    });
    // OK with a character that is no hexadecimal digit selects it and keeps the dialog.
    dialog.SetButtonModalResult(dialog.OkBtn, mrNone);
    connect(dialog.OkBtn, &QPushButton::clicked, &dialog, [&dialog] {
        int id = 0, bad = -1;
        KvMonitorList::ParseOriginatorId(dialog.GetText(), id, bad);
        if (bad >= 0) {
            dialog.Edit1->setFocus();
            dialog.Edit1->setSelection(bad, 1);
            return;
        }
        // Only a wrong character holds the dialog open. A text refused without one, where bad
        // stays -1, is closed here and dealt with in the loop below.
        dialog.SetModalResult(mrOk);
    });
    // Repeats until the text parses or the user cancels; after a refusal two tones sound and the
    // dialog returns with its text selected.
    for (;;) {
        dialog.Edit1->selectAll();
        if (dialog.ShowModal() != mrOk)
            return;
        int id = 0, bad = -1;
        if (KvMonitorList::ParseOriginatorId(dialog.GetText(), id, bad)) {
            m_nLastOriginator = id;
            // The base lifts originators out of the range of the record types, so one key member
            // serves both kinds of search and FindAgain need not know which it repeats.
            m_nLastKey = kOriginatorKeyBase + id;
            UpdateCommandStates();
            // The selected row is examined too, unlike in a type search: a new identifier may
            // match the very row the user stands on.
            FindFrom(m_nLastKey, SelectedRow(), true, true);
            return;
        }
        Beep(220, 100);
        Beep(440, 100);
    }
}

void TKvCommunScanner::InsertEventBtnClick() {
    // Notes are written to the running buffer, so without a recording the dialog is not opened at
    // all.
    if (!m_List.IsRecording())
        return;
    TKvEnterTextDlg dialog(this);
    dialog.setWindowTitle(Text(9617));
    dialog.SetLabel(GetMsgStr(9618));
    dialog.SetEditWidth(450);
    if (dialog.ShowModal() == mrOk)
        KvMonitorList::InsertNote(dialog.GetText());
}

void TKvCommunScanner::ShowWhatClick(WORD displayFilter) {
    const bool changed = m_List.SetDisplayFilter(displayFilter);
    CheckDisplayItem();
    // During recording the list shows only its placeholder, so a new filter needs no rebuilding of
    // the view at that point.
    if (changed && !m_List.IsRecording()) {
        UpdateBufferState();
        RowsChanged();
    }
}

void TKvCommunScanner::CheckDisplayItem() {
    // Three menu items stand for the filter values; a value that matches neither of the first two
    // checks the errors item. It is used after loading a desktop as well, where the value comes
    // from the file.
    const WORD filter = m_List.GetDisplayFilter();
    (filter == kMonitorFilterAll                 ? LM_ShowAll
     : filter == kMonitorFilterErrorsAndEvents ? LM_ShowEvents
                                                 : LM_ShowErrorsOnly)
        ->setChecked(true);
}

void TKvCommunScanner::SaveToFileClick() {
    if (m_List.IsRecording())
        return;
    static constexpr BYTE kTypes[] = {25};
    // The question below is the one asked before an existing file is replaced.
    const std::string file = ExecuteSaveDialog(Handle(), "CommScan.txt", kTypes, 25, "", GetCurrentPlcDir(), 1,
                                               platform::ofPathMustExist | platform::ofEnableSizing);
    if (file.empty())
        return;
    // With an error object, exists reports trouble through it instead of throwing. The question is
    // asked only for a file that can also be opened for reading; in other cases SaveToFile is
    // tried directly and its message tells of a failure.
    std::error_code error;
    if (std::filesystem::exists(file, error) && std::ifstream(file).good() &&
        ShowMessageBoxStr(Handle(), GetMsgStr(2917) + file + GetMsgStr(2918), MB_ICONQUESTION | MB_YESNOCANCEL) !=
            IDYES)
        return;
    std::string failure;
    if (!m_List.SaveToFile(file, std::time(nullptr), failure))
        ShowMessageBoxStr(Handle(), failure, MB_ICONERROR | MB_OK);
}

void TKvCommunScanner::OptionsClick() {
    TKvCommunScannerDlg dialog(this);
    dialog.SetFilters(m_List.monitorFilter, m_List.scannerFilter);
    dialog.SetBufferLength(m_List.bufferLength);
    dialog.AutostartCB->setChecked(m_List.autostart);
    if (dialog.Execute() != mrOk)
        return;
    const WORD monitorFilter = dialog.MonitorFilter();
    const WORD scannerFilter = dialog.ScannerFilter();
    const std::size_t length = dialog.BufferLength();
    // Read before the new filters are stored, because the comparison at the end needs the filter
    // the running mode had.
    const WORD oldRunning = m_bScanner ? m_List.scannerFilter : m_List.monitorFilter;
    const WORD newRunning = m_bScanner ? scannerFilter : monitorFilter;
    // The note has a text for each mode: 9621 for the scanner and 9620 for the monitor.
    const int filterText = m_bScanner ? 9621 : 9620;
    m_List.monitorFilter = monitorFilter;
    m_List.scannerFilter = scannerFilter;
    m_List.autostart = dialog.AutostartCB->isChecked();
    // Without a recording no buffer is in use, so the new length is simply stored.
    if (!m_List.IsRecording()) {
        m_List.bufferLength = length;
        return;
    }
    // A running buffer changes its length only through a restart, hence the question. If the user
    // says no, the old length stays in m_List, while the new filters are kept and applied below.
    if (length != m_List.bufferLength &&
        ShowMessageBoxId(Handle(), 9632, MB_ICONQUESTION | MB_YESNO) == IDYES) {
        m_List.bufferLength = length;
        m_List.StartRecording(m_bScanner);
        RowsChanged();
        // Logged after the restart so that the notes land in the new buffer and not in the one
        // being replaced.
        MonitorLogText(kMonitorNoteStation, false, GetMsgStr(9622).c_str(), kMonitorNoteOriginator);
        MonitorLogText(kMonitorNoteStation, false, GetMsgStr(filterText).c_str(), kMonitorNoteOriginator);
        UpdateBufferState();
        return;
    }
    // The buffer stays as it is; a new filter of the running mode applies at once.
    if (newRunning != oldRunning) {
        MonitorSetFilter(newRunning);
        MonitorLogText(kMonitorNoteStation, false, GetMsgStr(filterText).c_str(), kMonitorNoteOriginator);
    }
}

void TKvCommunScanner::FontClick() {
    QFontDialog dialog(ListView->font(), this);
    dialog.setObjectName("FontDialog");
    // Qt's own dialog is required here: the group box hidden below exists as a child widget only
    // in that one, and its title is compared through Qt's translation.
    dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    // No effects: the list has no use for struck-out or underlined rows.
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        if (group->title() == QFontDialog::tr("Effects"))
            group->hide();
    if (dialog.exec() != QDialog::Accepted)
        return;
    SetListFont(dialog.selectedFont());
}

void TKvCommunScanner::SetListFont(const QFont& font) {
    // Updates are off while font, header and row sizes change, so the list is not painted in a
    // half-changed state.
    ListView->setUpdatesEnabled(false);
    ListView->setFont(font);
    HdrPanel->setFont(font);
    // Needs the new font set on the view first, as it takes its measurements from there.
    ApplyFont();
    ListView->setUpdatesEnabled(true);
}

// Derives the geometry from the list's font. At 13 pixels a row is 2 * 13 + 2 = 28 high, room for
// two lines. With a digit 8 pixels wide, the short columns get 40 pixels and the data column 767 *
// 8 = 6136, which the horizontal scroll bar makes reachable.
void TKvCommunScanner::ApplyFont() {
    const QFont font = ListView->font();
    const int height = QFontInfo(font).pixelSize();
    const int zero = QFontMetrics(font).horizontalAdvance('0');
    HdrPanel->setFixedHeight(height);
    HdrPanel->setMinimumSectionSize(1);
    // The minimum is lowered first, because the header does not accept a default size below it,
    // and a small font would otherwise get rows that are too high.
    ListView->verticalHeader()->setMinimumSectionSize(1);
    ListView->verticalHeader()->setDefaultSectionSize(2 * height + 2);
    for (int column = 0; column < KvMonitorRowsModel::ColData; ++column)
        HdrPanel->resizeSection(column, 5 * zero);
    HdrPanel->resizeSection(KvMonitorRowsModel::ColData, kDataColumnChars * zero);
}

// The records of the former group are dropped in any case; monitoring starts again only for a
// named group file and with autostart on.
void TKvCommunScanner::ProjectGroupChanged(const std::string& groupFile) {
    ClearBtnClick();
    if (!groupFile.empty() && m_List.autostart)
        MonitorBtnClick();
}

namespace {

KvMonitorFont StoredFont(const QFont& font, const QColor& colour) {
    KvMonitorFont f;
    f.Face = platform::FromQString(font.family());
    f.Pitch = QFontInfo(font).fixedPitch() ? 1 : 0;
    f.Size = QFontInfo(font).pointSize();
    // Stored negative, the Windows convention for a character height without the leading: 13
    // pixels become -13. LoadDesktopSection takes the sign off again.
    f.Height = -QFontInfo(font).pixelSize();
    // Red goes in the low byte, so red 255, green 128, blue 0 gives 0x000080FF; loading splits it
    // in the same order.
    f.Color = std::uint32_t(colour.red()) | std::uint32_t(colour.green()) << 8 | std::uint32_t(colour.blue()) << 16;
    f.Bold = font.bold();
    f.Italic = font.italic();
    return f;
}

} // namespace

void TKvCommunScanner::StoreDesktopSection(KvOFStream& out) {
    WriteCommunScannerSection(out, m_List, StoredFont(ListView->font(), ListView->palette().color(QPalette::Text)),
                              [this](KvOFStream& o) { SaveWindowDesktopParams(o); });
}

void TKvCommunScanner::LoadDesktopSection(SectionFileTokenizer& in) {
    KvCommunScannerDesktop desktop;
    // A section that cannot be read leaves the list, its filters and its font as they are.
    if (!ReadCommunScannerSection(in, desktop, [this](SectionFileTokenizer& i) { LoadWindowDesktopParams(i); }))
        return;
    // Kept from before ApplyTo, so the rows are rebuilt only if the loaded settings change what is
    // displayed.
    const WORD display = m_List.GetDisplayFilter();
    desktop.ApplyTo(m_List);
    CheckDisplayItem();
    if (m_List.GetDisplayFilter() != display && !m_List.IsRecording())
        RowsChanged();
    if (desktop.font) {
        const KvMonitorFont& f = *desktop.font;
        QFont font(platform::ToQString(f.Face));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        // The pixel height has priority, and either sign is accepted. The point size counts only
        // when the height is 0; with neither, the font keeps its default size.
        if (f.Height != 0)
            font.setPixelSize(f.Height < 0 ? -f.Height : f.Height);
        else if (f.Size > 0)
            font.setPointSize(f.Size);
        font.setBold(f.Bold);
        font.setItalic(f.Italic);
        QPalette palette = ListView->palette();
        palette.setColor(QPalette::Text, QColor(int(f.Color & 0xFF), int((f.Color >> 8) & 0xFF),
                                                int((f.Color >> 16) & 0xFF)));
        ListView->setPalette(palette);
        // Goes through the common path so that row height and column widths follow the loaded
        // font.
        SetListFont(font);
    }
}

QAction* TKvCommunScanner::ActionOfKey(int key, Qt::KeyboardModifiers modifiers) const {
    // Other modifiers are masked out, notably the keypad one, so Insert on the numeric pad matches
    // like the ordinary key.
    const QKeySequence pressed(QKeyCombination(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier),
                                               static_cast<Qt::Key>(key)));
    for (QAction* a : {LM_Monitor, LM_Record, LM_Stop, LM_Clear, LM_InsertEvent, LM_SearchOriginator, LM_FindNext,
                       LM_FindPrevious})
        if (a->shortcut() == pressed)
            return a;
    return nullptr;
}

bool TKvCommunScanner::eventFilter(QObject* watched, QEvent* event) {
    // Accepting ShortcutOverride makes Qt deliver the key to the list as a KeyPress instead of
    // firing a shortcut elsewhere. The action runs only on the KeyPress, so once per key event.
    if (watched == ListView && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QAction* action = ActionOfKey(key->key(), key->modifiers())) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                // The menu may not have been opened since the last change, so the enabled states
                // are brought up to date before one is tested. The key is consumed even when its
                // action is disabled.
                UpdateCommandStates();
                if (action->isEnabled())
                    action->trigger();
            }
            return true;
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

void TKvCommunScanner::WndProc(TMessage& message) {
    switch (message.Msg) {
    case kMsgShow:
        ShowIdeWindow(this, ListView);
        // Answers the show message with the window's handle.
        message.Result = static_cast<LRESULT>(Handle());
        return;
    case kMsgClosing:
        // Closing ends the monitoring and empties the list; this message is not passed on to the
        // base class.
        ClearBtnClick();
        return;
    default:
        TxDockForm::WndProc(message);
    }
}
