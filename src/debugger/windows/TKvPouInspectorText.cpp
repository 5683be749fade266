/*
 * Shows one instance of a program unit while the controller runs: its source in a read-only
 * editor, a column of values beside the lines, the variable grids below and the tree of calls on
 * the left. The window is a view over m_Model: clicks, keys and posted messages go into the model,
 * and the window's own methods then redraw from the model's state and collection. A window is
 * built from a break buffer, takes its sizes from the editor at its first show, and joins a shared
 * list that it leaves in FormClose. Traps belong to the debug info of the main window, so they are
 * reached through LiveDebugInfo. Editor lines are counted from the start of the shown text, and
 * adding LineOffset turns them into lines of the file.
 */
#include "TKvPouInspectorText.h"

#include "KvInspectorVarGrids.h"
#include "options/KvPouInspectorPreferences.h"

#include "debugger/model/KvInspectorCommandRules.h"

#include "TKvBreakCondionDialog.h"

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/model/KvInspectorSourceDisplay.h"
#include "editor/KvSearchDialogState.h"
#include "editor/TxSynDebugInfo.h"
#include "editor/windows/TxDebugSupportPlugin.h"
#include "editor/windows/TxSearchDialogs.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TKvTreeView.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvKeySection.h"
#include "projects/PlcProjectFile.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include <strings.h>

namespace {

// The list is created at its first use and holds plain pointers without owning the windows.
// JoinInspectorList adds a window and FormClose takes it out, so an entry has to leave before its
// window is freed.
std::vector<TKvPouInspectorText*>& InspectorList() {
    static std::vector<TKvPouInspectorText*> list;
    return list;
}

// The file types whose sources the Structured Text highlighters colour.
enum : int { ftConfig = 24, ftLibrary = 26, ftLibHeader = 27, ftSt = 31, ftTypes = 32 };

// Reads the main window and the global visibility record anew at every call instead of keeping
// copies, so a changed option counts for the next inspector that is opened.
class MainWindowPreferences : public IKvInspectorPreferences {
public:
    // CreatePouInspector docks the window for 0, floats it for other values and keeps it on top
    // for 1. Without a main window the answer is 1, a floating window on top.
    int WindowMode() const override {
        const TMainForm* main = GetMainForm();
        return main ? main->InspectorWindowMode : 1;
    }
    bool ShowInputs() const override { return PouInspectorVisibleVars().VisibleVarInput; }
    bool ShowLocals() const override { return PouInspectorVisibleVars().VisibleVarLocal; }
    bool ShowOutputs() const override { return PouInspectorVisibleVars().VisibleVarOutput; }
};

// Turns a line's colour class into a foreground and background pair from the current editor
// options. None gives clNone twice, but SpecialLineColors leaves before it asks for that.
std::pair<TColor, TColor> ColourPair(kvinspector::LineColours colours) {
    using C = kvinspector::LineColours;
    using O = KvTextEditorOptions;
    switch (colours) {
    case C::Error: return {O::GlobalErrorlineColor, O::GlobalErrorlineBackg};
    case C::CursorHighlight: return {O::GlobalCursorHighlightColor, O::GlobalCursorHighlightBackg};
    case C::WhiteOnBlack: return {clWhite, clBlack};
    case C::BreakNoCode: return {O::GlobalBreakNocodelineColor, O::GlobalBreakNocodelineBackg};
    case C::DisabledTrap: return {O::GlobalDisabledTraplineColor, O::GlobalDisabledTraplineBackg};
    case C::Trap: return {O::GlobalTraplineColor, O::GlobalTraplineBackg};
    case C::Break: return {O::GlobalBreaklineColor, O::GlobalBreaklineBackg};
    case C::None: break;
    }
    return {clNone, clNone};
}

// The image number is kept as a property on the button as well as turned into an icon, because a
// QIcon can't be asked for its number. ButtonImage reads the property back, and it is set even
// when there is no image module.
void SetButtonImage(QToolButton* button, int image) {
    button->setProperty("imageIndex", image);
    if (TAppDataModule* images = AppDataModule())
        button->setIcon(images->AppImageList.Icon(image));
}

QToolButton* AddButton(QToolBar* bar, const char* name, int image, bool checkable) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    SetButtonImage(button, image);
    bar->addWidget(button);
    return button;
}

// The state panel: a double click is the user's.
class StatePanel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (OnDoubleClick)
            OnDoubleClick();
    }
};

// The item data under this role is the node's index in the model's instance tree, the link between
// a tree item and its node. The indexes hold until the model's tree is built anew, and then
// RebuildTree has to run.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr UINT kSysCommand = 274;

} // namespace

// One object serves every caller and lives until the program ends, so an inspector may keep the
// reference for its whole life.
IKvInspectorPreferences& DefaultInspectorPreferences() {
    static MainWindowPreferences preferences;
    return preferences;
}

// ---- the value column ----

KvInspectorValueColumn::KvInspectorValueColumn(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName("VarDebugDG");
    setFrameShape(QFrame::NoFrame);
    // The bar stays visible even when nothing overflows, so the height left for the rows does not
    // jump when Paint finds a long value and widens the column.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Paint works out the horizontal offset from the bar's value itself, so a scroll step needs
    // nothing more than a repaint of the viewport.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

// Takes over the editor's row geometry and sets the width back to the viewport's, which undoes the
// widening done by Paint. The row height is kept at 1 or more because mousePressEvent divides by
// it.
void KvInspectorValueColumn::Size(int rowHeight, int rows, int topMargin) {
    m_RowHeight = std::max(1, rowHeight);
    m_Rows = std::max(1, rows);
    m_TopMargin = std::max(0, topMargin);
    m_Width = viewport()->width();
    UpdateScrollBar();
    viewport()->update();
}

void KvInspectorValueColumn::SetMarkedRow(int row) {
    if (row == m_Marked)
        return;
    m_Marked = row;
    viewport()->update();
}

void KvInspectorValueColumn::SetColours(TColor font, TColor background) {
    m_Font = font;
    m_Background = background;
    viewport()->update();
}

// The range is the part of the column that does not fit. A width of 300 in a viewport of 160 gives
// 0 to 140, and a column that fits gives 0 to 0.
void KvInspectorValueColumn::UpdateScrollBar() {
    horizontalScrollBar()->setRange(0, std::max(0, m_Width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// Returns the texts Paint would draw, through the same ValueColumnText call but without a painter.
// A column with no RowText handler yields one entry per row, made from an empty string.
std::vector<std::string> KvInspectorValueColumn::DrawnTexts() const {
    std::vector<std::string> texts;
    for (int row = 0; row < m_Rows; ++row) {
        bool dim = false;
        texts.push_back(kvinspector::ValueColumnText(RowText ? RowText(row) : std::string(), dim));
    }
    return texts;
}

// Draws the rows from top to bottom and measures them on the way. Red wins over the other text
// colours, then the dimmed colour, then the marked row's, then the plain font colour. The marked
// row keeps its button background in each of these cases.
void KvInspectorValueColumn::Paint(QPainter& painter) {
    const QPalette& palette = this->palette();
    const bool red = DrawRed && DrawRed();
    // The cells are shifted left by the scroll position: with the bar at 40 they start at x = -40,
    // so the text from pixel 40 on becomes visible.
    const int left = -horizontalScrollBar()->value();
    const int width = std::max(m_Width, viewport()->width());
    painter.fillRect(QRect(0, 0, viewport()->width(), viewport()->height()), platform::ToQColor(m_Background, palette));
    int widest = m_Width;
    for (int row = 0; row < m_Rows; ++row) {
        bool dim = false;
        const std::string text = kvinspector::ValueColumnText(RowText ? RowText(row) : std::string(), dim);
        const QRect cell(left, m_TopMargin + row * m_RowHeight, width, m_RowHeight);
        QColor colour = platform::ToQColor(m_Font, palette);
        if (row == m_Marked) {
            painter.fillRect(cell, palette.color(QPalette::Button));
            colour = palette.color(QPalette::ButtonText);
        }
        if (red)
            colour = QColor(Qt::red);
        else if (dim)
            colour = palette.color(QPalette::Disabled, QPalette::WindowText);
        painter.setPen(colour);
        const QString shown = platform::ToQString(text);
        painter.drawText(cell.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // The 6 pixels are the 2 of the left inset used for drawing plus 4 of room at the right
        // end, so the last character does not touch the edge.
        widest = std::max(widest, painter.fontMetrics().horizontalAdvance(shown) + 6);
    }
    // A long value widens the column; it stays wide until the column is sized again.
    if (widest > m_Width) {
        // The width can grow here but not shrink, so a repaint caused by the new scroll range
        // measures the same texts, finds nothing wider and ends there.
        m_Width = widest;
        UpdateScrollBar();
    }
}

void KvInspectorValueColumn::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    Paint(painter);
}

void KvInspectorValueColumn::mousePressEvent(QMouseEvent* event) {
    // With a top margin of 3 and rows of 14 pixels, a press at y = 47 gives 44 / 14 = row 3. A
    // press below the last row is dropped by the range check.
    const int row = (static_cast<int>(event->position().y()) - m_TopMargin) / m_RowHeight;
    if (OnRowPressed && row >= 0 && row < m_Rows)
        OnRowPressed(row);
}

void KvInspectorValueColumn::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

// ---- the window ----

const std::vector<TKvPouInspectorText*>& TKvPouInspectorText::PouInspectorList() { return InspectorList(); }

// Controls come first, then the editor's handlers, then the texts, and only then is the model
// attached to the buffer. The view methods of this window, such as SourceLoaded, work on Editor
// and the other controls, so these have to exist before the model has something to show.
TKvPouInspectorText::TKvPouInspectorText(QWidget* owner, const RlyBreakBuf* buffer, TxSynDebugInfo* debugInfo,
                                         const std::string& instanceName, IKvInspectorPreferences& preferences)
    : TxDockForm(owner), m_Model(*this, instanceName), m_pDebugInfo(debugInfo), m_Preferences(preferences) {
    setObjectName("KvPouInspectorText");
    ImageListIndex = 90;
    AltSynHighlighterIEC_STSyn.AltFlag = true;
    SynMultiSyn.SetDefaultHighlighter(&SynHighlighterIEC_STSyn);
    // Declaration blocks, TYPE to END_TYPE and the VAR kinds to END_VAR, get the alternative
    // highlighter, and the text between them gets the default one. The plain VAR stands last in
    // its list, behind the longer words that begin with it.
    for (const auto& [start, end] :
         {std::pair{"TYPE", "END_TYPE"},
          std::pair{"VAR_GLOBAL|VAR_EXTERNAL|VAR_INPUT|VAR_OUTPUT|VAR_IN_OUT|VAR_TEMP|VAR_ACCESS|VAR", "END_VAR"}}) {
        TScheme& scheme = SynMultiSyn.AddScheme();
        scheme.StartExpr = start;
        scheme.EndExpr = end;
        scheme.CaseSensitive = false;
        scheme.Highlighter = &AltSynHighlighterIEC_STSyn;
    }
    CreateImages();
    CreateControls();
    InstallEditorHandlers();
    Localize();

    TarnSink.HolderControl = this;
    TarnSink.Use_TarnProject = true;
    TarnSink.Use_CommunicationState = true;
    TarnSink.On_Project_StartOfClosingProject = [this](void*) { close(); };
    // One handler serves both communication events. Going offline switches off the editor's debug
    // display before the model, and coming online switches it on first and tells the main window
    // if the model did start. A trace window is not switched on here, since it shows recorded
    // values.
    auto communication = [this](bool on, tagKvBasicPlcInfo*) {
        if (!on) {
            Editor->SetDebug(false);
            m_Model.DebugOff();
        } else if (IsValid() && GetState() != isTrace) {
            Editor->SetDebug(true);
            if (m_Model.DebugOn())
                TellMainWindow();
        }
    };
    TarnSink.On_CommunicationState_OnOff = communication;
    TarnSink.On_CommunicationState_Changed = communication;
    // The server works on TarnSink through a pointer, so the handlers are set before Advise, when
    // the first event may come. The destructor calls Unadvise before the server goes.
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&TarnSink);
    if (const HRESULT hr = m_pSinkServer->Advise(); FAILED(hr))
        CheckOleResult(hr);

    // The menu item sends a system command to the window instead of calling ShowEditor directly,
    // so the menu and an outside sender of kSysShowEditorAndClose go through the same branch in
    // WndProc.
    DockStr()->OnFillSystemMenu = [this](QMenu& menu) {
        menu.addSeparator();
        QAction* item = menu.addAction(platform::ToQString(GetMsgStr(19821)));
        connect(item, &QAction::triggered, this, [this] {
            Perform(kSysCommand, kSysShowEditorAndClose, 0);
        });
    };
    WindowNumbers().AssignWindowNumber(DockStr(), -1);

    // A buffer that does not lead to an instance leaves the window invalid. The constructor still
    // runs to its end, and CreatePouInspector deletes the window after asking IsValid.
    m_Model.AttachToPou(buffer);
    RebuildTree();
    if (IsValid() && m_Model.GetCollection()) {
        KvPouDebugCollection& pou = *m_Model.GetCollection();
        // SetVisibility is called only when a flag differs from the preferences. For a trace
        // window the output flag is left out of the comparison and its own value is passed back,
        // so the preference for outputs does not change a trace.
        if (pou.m_bShowInputs != m_Preferences.ShowInputs() || pou.m_bShowLocals != m_Preferences.ShowLocals() ||
            (GetState() != isTrace && pou.m_bShowOutputs != m_Preferences.ShowOutputs()))
            m_Model.SetVisibility(m_Preferences.ShowInputs(), m_Preferences.ShowLocals(),
                                  GetState() == isTrace ? pou.m_bShowOutputs : m_Preferences.ShowOutputs());
        setWindowTitle(platform::ToQString(GetCaptionText()));
        SetHighlighter(TxTextFileSynEdit::GlobalSyntaxHighlight);
        // The plug-in and the registration with the debug info go together: FormClose takes a
        // non-null m_pDebugPlugin as the sign that this editor was added and must be removed.
        if (TxSynDebugInfo* debug = LiveDebugInfo()) {
            m_pDebugPlugin = std::make_unique<TxDebugSupportPlugin>(Editor);
            m_pDebugPlugin->OnAfterPaint = [this](QPainter& painter, const QRect&, int first, int last) {
                PaintGutterGlyphs(painter, first, last);
            };
            debug->AddEditor(Editor);
        }
        Editor->SetDebug(true);
    }
    VisibilityChanged();
    UpdateTrapButtons();
    // A key goes to the child that has the focus, so the filter is put on every descendant that
    // exists now. A widget added later does not pass its keys to eventFilter unless the filter is
    // installed on it as well.
    const QList<QWidget*> parts = findChildren<QWidget*>();
    for (QWidget* w : parts)
        w->installEventFilter(this);
}

// A window that was closed has already run FormClose, and one deleted directly, as
// CreatePouInspector does with an invalid one, runs it here. Events are cut off before the members
// they use go away.
TKvPouInspectorText::~TKvPouInspectorText() {
    if (!m_Closing)
        FormClose();
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
    m_pSinkServer.reset();
    m_pDebugPlugin.reset();
    // The editor is a child widget and outlives the members of this class, because Qt deletes
    // children in the base class's destructor. It must let go of SynMultiSyn before that object is
    // destroyed.
    Editor->SetHighlighter(nullptr);
    if (TMainForm* main = GetMainForm()) {
        platform::GetWindowLayer().SendMessage(main->Handle(), kInspectorsChanged, 1, 0);
        if (DockStr()->IsFloating())
            if (TForm* files = IdeWindows().openFiles)
                platform::GetWindowLayer().PostMessage(files->Handle(), kOpenWindows, 1, 0);
    }
}

// Returns null when the buffer gives no valid instance. Otherwise the window has no owner and
// frees itself after closing, so the returned pointer holds only until then. The window is placed
// before it is shown, so that it appears in its final position.
TKvPouInspectorText* TKvPouInspectorText::CreatePouInspector(TMainForm& main, const std::string& instanceName,
                                                             const RlyBreakBuf* buffer) {
    auto* inspector = new TKvPouInspectorText(nullptr, buffer, main.SynDebugInfo(), instanceName);
    if (!inspector->IsValid()) {
        delete inspector;
        return nullptr;
    }
    const int mode = inspector->m_Preferences.WindowMode();
    if (mode == 0) {
        main.DockForm(inspector, KvMainSite::Central, KvDockAlign::Client);
    } else {
        inspector->DockStr()->Float(NewInspectorBounds(main));
        if (mode == 1)
            inspector->DockStr()->SetStayOnTop(true);
    }
    inspector->SetCanDock(false);
    ShowIdeWindow(inspector);
    if (mode != 0)
        if (TForm* files = IdeWindows().openFiles)
            platform::GetWindowLayer().PostMessage(files->Handle(), kOpenWindows, 1, 0);
    inspector->TellMainWindow();
    return inspector;
}

QRect TKvPouInspectorText::NewInspectorBounds(TMainForm& main) {
    QWidget* pages = main.CentralDockPageCtrl;
    const QPoint origin = pages ? pages->mapToGlobal(QPoint(0, 0)) : main.geometry().topLeft();
    const QSize size = pages ? pages->size() : main.size();
    QStyle* style = QApplication::style();
    const int border = style ? style->pixelMetric(QStyle::PM_DefaultFrameWidth) : -1;
    const int caption = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : -1;
    // The number of inspectors already listed is passed along with the area and the frame sizes.
    // The new window is not counted, as it joins the list at its first show. Without a style the
    // two sizes are given as -1.
    const KvInspectorBounds b = ::NewInspectorBounds(origin.x(), origin.y(), size.width(), size.height(), border,
                                                     caption, static_cast<int>(PouInspectorList().size()));
    // The two-point constructor of QRect counts both corners as inside, while Right and Bottom are
    // one past the end. Left 100 and Right 500 become 100 to 499, which is a width of 400.
    return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

// Gives the stored pointer only while the main window still has that same debug info, and null
// after FormClose has cleared it. Use this and not m_pDebugInfo wherever traps are read or
// changed. When there is no main window to compare with, the stored pointer is returned.
TxSynDebugInfo* TKvPouInspectorText::LiveDebugInfo() const {
    if (!m_pDebugInfo)
        return nullptr;
    const TMainForm* main = GetMainForm();
    return !main || main->SynDebugInfo() == m_pDebugInfo ? m_pDebugInfo : nullptr;
}

void TKvPouInspectorText::CreateImages() {
    // Gutter: 0-3 a code line, 4-7 the caret line (Inactive, Trace, Active, Frozen); 8 a laid trap,
    // 9 one laid without a slot, 10 one not laid or moved, 11 a disabled one.
    const QColor states[4] = {QColor(150, 150, 150), QColor(0, 170, 190), QColor(0, 160, 0), QColor(200, 0, 200)};
    for (int i = 0; i < 12; ++i) {
        // The height of 14 is used again in PaintGutterGlyphs, which centres the glyph in the line
        // with it. Change both together.
        QPixmap pixmap(11, 14);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (i < 4) {
            p.setBrush(states[i]);
            p.drawEllipse(QRectF(3.5, 5.5, 4, 4));
        } else if (i < 8) {
            p.setBrush(states[i - 4]);
            p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(10, 7.5), QPointF(1, 12)}));
        } else if (i == 11) {
            p.setPen(QPen(QColor(160, 0, 0), 1.2));
            p.drawEllipse(QRectF(1.5, 3.5, 8, 8));
        } else {
            p.setBrush(i == 8 ? QColor(220, 30, 30) : i == 9 ? QColor(240, 140, 40) : QColor(150, 150, 150));
            p.drawEllipse(QRectF(1.5, 3.5, 8, 8));
        }
        GutterImageList[static_cast<std::size_t>(i)] = pixmap;
    }
    // Tree: 4 program, 6 function block, 8 function; one more with a break condition.
    for (int kind = 0; kind < 3; ++kind)
        for (int condition = 0; condition < 2; ++condition)
            m_TreeImages[static_cast<std::size_t>(4 + 2 * kind + condition)] = KindImage(kind, condition != 0);
}

// Draws a square for kind 0, a rounded square for 1 and a circle for 2, with a red dot at the
// lower right for a break condition. A kind out of range is drawn as the nearest one, so the
// colour table is not read past its end.
QPixmap TKvPouInspectorText::KindImage(int kind, bool condition) {
    const QColor kinds[3] = {QColor(40, 90, 200), QColor(0, 140, 90), QColor(200, 130, 0)};
    kind = std::clamp(kind, 0, 2);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kinds[kind].darker(140), 1));
    p.setBrush(kinds[kind]);
    if (kind == 2)
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    else
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), kind == 0 ? 0 : 3, kind == 0 ? 0 : 3);
    if (condition) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    }
    return pixmap;
}

void TKvPouInspectorText::CreateControls() {
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbarSubP = new QWidget(client);
    toolbarSubP->setObjectName("ToolbarSubP");
    auto* toolRow = new QHBoxLayout(toolbarSubP);
    toolRow->setContentsMargins(0, 0, 2, 0);
    ToolBar = new QToolBar(toolbarSubP);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setIconSize(QSize(16, 16));
    toolRow->addWidget(ToolBar, 1);
    TMainForm* main = GetMainForm();
    TMainFormCommands* commands = main ? main->Commands() : nullptr;
    // These actions belong to the main window and are shared, so their enabled and checked states
    // follow it without code here. A missing action, or a missing main window, just leaves the
    // button out of the bar.
    auto shared = [commands](const char* name) { return commands ? commands->Action(name) : nullptr; };

    PauseDebugContextTB = AddButton(ToolBar, "PauseDebugContextTB", 94, true);
    connect(PauseDebugContextTB, &QToolButton::clicked, this, [this] { FreezeClick(); });
    ToolBar->addSeparator();
    if (QAction* all = shared("Debug_AllTrapsOnOff_Action"))
        ToolBar->addAction(all);
    ToolBar->addSeparator();
    TrapTB = AddButton(ToolBar, "TrapTB", kvinspector::kImageLayTrap, false);
    connect(TrapTB, &QToolButton::clicked, this, [this] { ToggleTrapAtCaret(false); });
    ConditionalTrapTB = AddButton(ToolBar, "ConditionalTrapTB", kvinspector::kImageLayConditional, false);
    connect(ConditionalTrapTB, &QToolButton::clicked, this, [this] { ToggleTrapAtCaret(true); });
    ToggleTrapEnabledTB = AddButton(ToolBar, "ToggleTrapEnabledTB", 96, false);
    // The button starts disabled, and UpdateTrapButtons enables it from the state of the caret's
    // line.
    ToggleTrapEnabledTB->setEnabled(false);
    // The button clears the trap at the caret line.
    connect(ToggleTrapEnabledTB, &QToolButton::clicked, this, [this] {
        TxSynDebugInfo* debug = LiveDebugInfo();
        KvPouDebugCollection* pou = m_Model.GetCollection();
        if (!debug || !pou)
            return;
        if (IKvBreakCondition* c = debug->GetBreakCondition(Editor->FileName(), Editor->CaretY() + LineOffset(),
                                                           &pou->GetContext()))
            debug->DeleteBreakCondition(c, 0);
    });
    ToolBar->addSeparator();
    if (QAction* step = shared("Debug_Step_Action"))
        ToolBar->addAction(step);
    Step_In_Action = new QAction(this);
    Step_In_Action->setObjectName("Step_In_Action");
    Step_In_Action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // The shortcut works only while the focus is inside this window. With a wider context, two
    // open inspectors would both claim Ctrl+Tab, and Qt would treat the key as ambiguous and
    // trigger neither action.
    Step_In_Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(Step_In_Action, &QAction::triggered, this, [this] { StepIn(); });
    ToolBar->addAction(Step_In_Action);
    if (QAction* untilEnd = shared("Debug_GoUntilMacroEnd_Action"))
        ToolBar->addAction(untilEnd);
    Step_Out_Action = new QAction(this);
    Step_Out_Action->setObjectName("Step_Out_Action");
    Step_Out_Action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    Step_Out_Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(Step_Out_Action, &QAction::triggered, this, [this] { StepOut(); });
    ToolBar->addAction(Step_Out_Action);
    if (TAppDataModule* images = AppDataModule()) {
        Step_In_Action->setIcon(images->AppImageList.Icon(97));
        Step_Out_Action->setIcon(images->AppImageList.Icon(98));
    }
    ToolBar->addSeparator();
    EnableVarInTB = AddButton(ToolBar, "EnableVarInTB", 106, true);
    EnableVarLocalTB = AddButton(ToolBar, "EnableVarLocalTB", 107, true);
    EnableVarOutTB = AddButton(ToolBar, "EnableVarOutTB", 108, true);

    auto* panel = new StatePanel(toolbarSubP);
    panel->OnDoubleClick = [this] { m_Model.StatePanelDoubleClick(); };
    WinStatusP = panel;
    WinStatusP->setObjectName("WinStatusP");
    WinStatusP->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    WinStatusP->setAlignment(Qt::AlignCenter);
    WinStatusP->setMinimumWidth(70);
    WinStatusP->setAutoFillBackground(true);
    toolRow->addWidget(WinStatusP);
    column->addWidget(toolbarSubP);

    auto* centre = new QSplitter(Qt::Horizontal, client);
    centre->setObjectName("SplitterR");
    SplitterL = centre;
    auto* contextSubP = new QWidget(centre);
    contextSubP->setObjectName("ContextSubP");
    auto* left = new QVBoxLayout(contextSubP);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    TopContextP = new QLabel(contextSubP);
    TopContextP->setObjectName("TopContextP");
    TopContextP->setFrameStyle(QFrame::Panel | QFrame::Raised);
    TopContextP->setAlignment(Qt::AlignCenter);
    left->addWidget(TopContextP);
    ContextTree = new TKvTreeView(contextSubP);
    ContextTree->setObjectName("ContextTree");
    ContextTree->setHeaderHidden(true);
    ContextTree->SetUseHighlightColor(true);
    ContextTree->HighlightColor = clFuchsia;
    ContextTree->SelectedHighlightColor = clFuchsia;
    ContextTree->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(ContextTree, 1);
    auto* bottomContextP = new QWidget(contextSubP);
    bottomContextP->setObjectName("BottomContextP");
    auto* bottomRow = new QHBoxLayout(bottomContextP);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    bottomRow->addStretch(1);
    EdCaretPosP = new QLabel(bottomContextP);
    EdCaretPosP->setObjectName("EdCaretPosP");
    EdCaretPosP->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    EdCaretPosP->setMinimumWidth(60);
    bottomRow->addWidget(EdCaretPosP);
    left->addWidget(bottomContextP);
    centre->addWidget(contextSubP);

    Editor = new TxTextFileSynEdit(centre);
    Editor->setObjectName("Editor");
    // The read-only flag also stops the program's own text changes from being mixed with the
    // user's typing: SourceLoaded lifts it for the time of loading and sets it again.
    Editor->SetReadOnlyFlag(true);
    Editor->ShowBreakLine = true;
    Editor->ShowHiLine = true;
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    centre->addWidget(Editor);

    auto* sgSubPanel = new QWidget(centre);
    sgSubPanel->setObjectName("SGSubPanel");
    auto* right = new QVBoxLayout(sgSubPanel);
    right->setContentsMargins(0, 0, 0, 0);
    VarDebugDG = new KvInspectorValueColumn(sgSubPanel);
    right->addWidget(VarDebugDG);
    centre->addWidget(sgSubPanel);
    centre->setStretchFactor(0, 0);
    centre->setStretchFactor(1, 3);
    centre->setStretchFactor(2, 1);
    centre->setSizes({170, 420, 160});
    SplitterB = new QSplitter(Qt::Vertical, client);
    SplitterB->setObjectName("SplitterB");
    SplitterB->setChildrenCollapsible(false);
    SplitterB->addWidget(centre);
    Grids = new KvInspectorVarGrids(m_Model, SplitterB);
    // The three buttons sit in the tool bar, but Grids takes them over. No click handler is
    // connected here, and StateChanged enables them through Grids as well.
    Grids->SetVisibilityButtons(EnableVarInTB, EnableVarLocalTB, EnableVarOutTB);
    SplitterB->addWidget(Grids);
    SplitterB->setStretchFactor(0, 3);
    SplitterB->setStretchFactor(1, 2);
    SplitterB->setSizes({300, 200});
    column->addWidget(SplitterB, 1);
    setCentralWidget(client);

    VarDebugDG->RowText = [this](int row) {
        KvPouDebugCollection* pou = m_Model.GetCollection();
        return pou ? pou->GetLineText(Editor->TopLine() - 1 + row, ValuesShown()) : std::string();
    };
    // Values are drawn red when they do not follow the controller: either this inspector is frozen
    // or the whole debug context is paused.
    VarDebugDG->DrawRed = [this] {
        return GetState() == isFrozen || (TheDebugContext && TheDebugContext->GetPause());
    };
    VarDebugDG->OnRowPressed = [this](int row) {
        const int line = Editor->TopLine() + row;
        if (line >= 1 && line <= Editor->GetLineCount())
            Editor->SetCaretXY({1, line});
    };

    ContextTreePopupMenu = new QMenu(this);
    LM_ContextTree_EditBreakCondition = ContextTreePopupMenu->addAction(QString());
    LM_ContextTree_EditBreakCondition->setObjectName("LM_ContextTree_EditBreakCondition");
    LM_ContextTree_EditBreakCondition->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(LM_ContextTree_EditBreakCondition, &QAction::triggered, this, [this] { EditNodeBreakCondition(); });
    connect(ContextTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ContextTreePopupMenu->popup(ContextTree->viewport()->mapToGlobal(at)); });
    connect(ContextTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeClick(item); });
    // TreeDoubleClick works on the current item, since the Enter key calls it too, so the item
    // that was clicked is made current first.
    connect(ContextTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        ContextTree->setCurrentItem(item);
        TreeDoubleClick();
    });
    connect(ContextTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        // Nodes on the inspected path and the selected one stay open.
        if (!m_Model.GetTree().CanCollapse(NodeOfItem(item)))
            item->setExpanded(true);
    });

    EditorLocalMenu = new QMenu(this);
    // The menu uses the same action object as the tool bar, so when CaretStatus disables stepping
    // in, the menu entry is disabled too.
    EditorLocalMenu->addAction(Step_In_Action);
    LM_ShowEditor = EditorLocalMenu->addAction(QString());
    LM_ShowEditor->setObjectName("LM_ShowEditor");
    LM_ShowEditor->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Escape));
    connect(LM_ShowEditor, &QAction::triggered, this, [this] { ShowEditor(); });
    connect(Editor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { EditorLocalMenu->popup(Editor->mapToGlobal(at)); });
}

// Sets the texts that depend on the language and can be called again at any time. The state
// panel's text is set by StateChanged, which is therefore repeated at the end, except during
// construction when there is no state yet.
void TKvPouInspectorText::Localize() {
    PauseDebugContextTB->setText(platform::ToQString(GetMsgStr(12704)));
    PauseDebugContextTB->setToolTip(platform::ToQString(GetMsgStr(12705)));
    EnableVarInTB->setToolTip(platform::ToQString(GetMsgStr(19822)));
    EnableVarLocalTB->setToolTip(platform::ToQString(GetMsgStr(19823)));
    EnableVarOutTB->setToolTip(platform::ToQString(GetMsgStr(19824)));
    TopContextP->setText(platform::ToQString(GetMsgStr(19820)));
    Step_In_Action->setText(platform::ToQString(GetMsgStr(12707)));
    Step_In_Action->setToolTip(platform::ToQString(GetMsgStr(12708)));
    Step_Out_Action->setText(platform::ToQString(GetMsgStr(12709)));
    Step_Out_Action->setToolTip(platform::ToQString(GetMsgStr(12710)));
    TrapTB->setToolTip(platform::ToQString(GetMsgStr(3169)));
    ConditionalTrapTB->setToolTip(platform::ToQString(GetMsgStr(3171)));
    ToggleTrapEnabledTB->setToolTip(platform::ToQString(GetMsgStr(3177)));
    LM_ContextTree_EditBreakCondition->setText(platform::ToQString(GetMsgStr(12700)));
    LM_ShowEditor->setText(platform::ToQString(GetMsgStr(12706)));
    if (GetState() != isNone)
        StateChanged(GetState());
}

void TKvPouInspectorText::InstallEditorHandlers() {
    // The common editor options are copied first and then overruled: the gutter stays visible and
    // at least 28 wide, and the text stays read-only. In the other order the options would win.
    Editor->OnCopyGlobalsToLocals = [](TxTextFileSynEdit& editor, bool repaint) {
        editor.CopyGlobalsToLocals(repaint);
        // Two glyphs stand side by side in the gutter.
        editor.SetGutterVisible(true);
        editor.SetGutterWidth(std::max(editor.GutterWidth(), 28));
        editor.SetReadOnly(true);
    };
    Editor->OnSetSyntaxHighlighter = [this](TxTextFileSynEdit&, bool on) { SetHighlighter(on); };
    Editor->OnFileNameChanged = [this](const std::string& name) { FileNameChanged(name); };
    Editor->OnStatusChange = [this](TSynEdit&, TSynStatusChanges changes) { EditorStatusChange(changes); };
    Editor->OnSpecialLineColors = [this](TSynEdit&, int line, TColor& fg, TColor& bg) {
        return SpecialLineColors(line, fg, bg);
    };
    Editor->OnDebugChanged = [](TxTextFileSynEdit& editor) { editor.RepaintDebugLines(); };
}

// ---- states ----

std::string TKvPouInspectorText::GetCaptionText() const { return m_Model.GetCaptionText(DockStr()->GetWindowNumber()); }

// The text table starts at isError, so state - isError is its index. It is read only when the
// state has a look, and a state without one leaves the panel as it was.
void TKvPouInspectorText::StateChanged(int state) {
    if (const KvInspectorStateLook* look = GetInspectorStateLook(state)) {
        static const int kTexts[] = {19825, 19826, 19827, 19828, 19829};
        WinStatusP->setText(platform::ToQString(GetMsgStr(kTexts[state - isError])));
        QPalette palette = WinStatusP->palette();
        palette.setColor(QPalette::Window, platform::ToQColor(look->Colour, palette));
        palette.setColor(QPalette::WindowText, state == isError ? QColor(Qt::white) : QColor(Qt::black));
        WinStatusP->setPalette(palette);
        Grids->EnableVisibilityControls(look->VisibilityEnabled);
    }
    const KvPouDebugCollection* pou = m_Model.GetCollection();
    // A missing collection counts as a buffer read from the start, so the state alone then decides
    // whether the grids are shown.
    Grids->setVisible(InspectorGridsShown(state, !pou || pou->IsBufferReadFromStart()));
    Grids->LayoutBoth();
    // The button is connected to clicked, which setChecked does not emit, so showing the state
    // here can't start another freeze.
    PauseDebugContextTB->setChecked(state == isFrozen);
    PauseDebugContextTB->setEnabled(state == isActive || state == isFrozen);
    VarDebugDG->viewport()->update();
    Editor->RepaintDebugLines();
    Editor->update();
    // The message is posted, so the main window handles it after the present change is complete.
    // TellMainWindow sends it instead, where the caller has finished its own work.
    if (TMainForm* main = GetMainForm())
        platform::GetWindowLayer().PostMessage(main->Handle(), kInspectorsChanged, 1, 0);
}

void TKvPouInspectorText::ValuesChanged() {
    VarDebugDG->viewport()->update();
    Grids->Repaint();
}

void TKvPouInspectorText::VisibilityChanged() {
    Grids->VisibilityChanged();
    VarDebugDG->viewport()->update();
}

bool TKvPouInspectorText::ValuesShown() const {
    const int state = GetState();
    return state == isActive || state == isTrace || state == isFrozen;
}

// The button is checkable and has already flipped itself when this runs. Its mark is set again
// from the state, so it stays right when the model did not change over.
void TKvPouInspectorText::FreezeClick() {
    m_Model.ToggleFreeze();
    PauseDebugContextTB->setChecked(GetState() == isFrozen);
}

bool TKvPouInspectorText::HasCompiledProgram() const {
    return ProgSpaceClass::GetProgSpace() != nullptr && GetThePouCallTree() != nullptr;
}

// Needs a controller object in mode 2 whose program checksum equals the compiled one. With no main
// window or no controller the answer is false.
bool TKvPouInspectorText::IsRunningCompiledProgram() const {
    const TMainForm* main = GetMainForm();
    const TPlcClass* plc = main ? main->Plc() : nullptr;
    return plc && plc->getMode() == 2 && plc->GetProgramCRCEquals();
}

// ---- the source ----

void TKvPouInspectorText::SourceLoaded(const KvPouSource& source) {
    // The debug display is switched off while the text is exchanged, so lines are not drawn with
    // states of the old source, and it is set back to its former value at the end.
    const bool debug = Editor->Debug();
    Editor->SetDebug(false);
    Editor->SetReadOnlyFlag(false);
    if (Editor->FileName() != source.FileName)
        Editor->SetFileName(source.FileName);
    // The separator goes in front of every line except the first. Lines "a" and "b" become "a\nb",
    // with no empty line added at the end that would shift the line count.
    std::string text;
    for (std::size_t i = 0; i < source.Lines.size(); ++i)
        text += (i ? "\n" : "") + source.Lines[i];
    Editor->SetText(text);
    Editor->SetModified(false);
    Editor->ClearUndo();
    Editor->SetReadOnlyFlag(true);
    Editor->SetCaretXY({1, source.CaretLine});
    Editor->SetTopLine(source.CaretLine);
    Editor->SetDebug(debug);
    // No real line has the number -1, so the next status change counts as a new caret line even if
    // the new source has the caret at the same number as the old.
    m_LastCaretLine = -1;
}

void TKvPouInspectorText::SetCaret(int column, int line) { Editor->SetCaretXY({column, line}); }
int TKvPouInspectorText::GetTopLine() const { return Editor->TopLine(); }
int TKvPouInspectorText::GetLinesInWindow() const { return Editor->LinesInWindow(); }
std::string TKvPouInspectorText::GetEditorLine(int line) const { return Editor->LineText(line); }

void TKvPouInspectorText::FileNameChanged(const std::string& fileName) {
    // A name with an unknown type leaves the editor's file type and its IEC setting as they were.
    // The list of open windows is told in both cases if this window floats.
    const BYTE type = GetFileTypeOfFileName(fileName);
    if (type != kNoFileType) {
        Editor->SetFileTypeId(type);
        Editor->SetIecSource(IsIecSourceFile(fileName));
    }
    if (DockStr()->IsFloating())
        if (TForm* files = IdeWindows().openFiles)
            platform::GetWindowLayer().PostMessage(files->Handle(), kOpenWindows, 1, 0);
}

// Takes the old highlighter off first and puts SynMultiSyn on only for the five Structured Text
// file types, so a different file type is shown plain even when colouring is on. FileTypeId must
// be up to date before the call.
void TKvPouInspectorText::SetHighlighter(bool on) {
    Editor->SetHighlighter(nullptr);
    if (!on)
        return;
    switch (Editor->FileTypeId()) {
    case ftConfig:
    case ftLibrary:
    case ftLibHeader:
    case ftSt:
    case ftTypes:
        break;
    default:
        return;
    }
    MarkIECSchemesLike(SynMultiSyn, *TSynTarnBaseSyn::AltKeyAttri());
    Editor->SetHighlighter(&SynMultiSyn);
}

std::uint16_t TKvPouInspectorText::LineState(int editorLine) {
    TxSynDebugInfo* debug = LiveDebugInfo();
    const KvPouDebugCollection* pou = m_Model.GetCollection();
    if (!debug || !pou)
        return 0;
    return debug->GetLineState(Editor->FileName(), editorLine + LineOffset(), &pou->GetContext(), Editor->IsIecSource());
}

void TKvPouInspectorText::PaintGutterGlyphs(QPainter& painter, int firstLine, int lastLine) {
    if (!LiveDebugInfo() || !m_pDebugPlugin || !Editor->GutterVisible())
        return;
    const int height = Editor->LineHeight();
    const int caret = Editor->CaretY();
    int y = (height - 14) / 2 + (firstLine - Editor->TopLine()) * height;
    for (int line = firstLine; line <= lastLine && line <= Editor->GetLineCount(); ++line, y += height) {
        const std::uint16_t s = LineState(line);
        // The caret glyph and the trap glyph have their own x positions, so one line can show
        // both. A negative number means that there is none to draw.
        if (const int g = kvinspector::CaretGlyph(s, line == caret, GetState()); g >= 0)
            painter.drawPixmap(kvinspector::kCaretGlyphX, y, GutterImageList[static_cast<std::size_t>(g)]);
        if (const int g = kvinspector::LineGlyph(s, GetState()); g >= 0)
            painter.drawPixmap(kvinspector::kLineGlyphX, y, GutterImageList[static_cast<std::size_t>(g)]);
    }
}

// Answers false to leave the line in its normal colours, and then foreground and background are
// not touched.
bool TKvPouInspectorText::SpecialLineColors(int line, TColor& foreground, TColor& background) {
    if (!LiveDebugInfo())
        return false;
    const kvinspector::LineColours colours = kvinspector::SpecialLineColours(
        LineState(line), line == Editor->CaretY(),
        {Editor->Debug(), Editor->ShowHiLine, Editor->ShowBreakLine, Editor->MarkCursorLine});
    if (colours == kvinspector::LineColours::None)
        return false;
    std::tie(foreground, background) = ColourPair(colours);
    return true;
}

bool TKvPouInspectorText::UpdateTraceRange(bool force) { return m_Model.UpdateTraceRange(force); }

// The place where caret and scroll changes reach the rest of the window. A new caret line moves an
// editor open on the same file and updates the trap buttons, and a caret or scroll change moves
// the mark in the value column. AfterSwitch and FirstShow call it with the flags set by hand to
// refresh everything.
void TKvPouInspectorText::EditorStatusChange(TSynStatusChanges changes) {
    const bool caretLine = (changes & scCaretY) != 0 || Editor->CaretY() != m_LastCaretLine;
    // Scrolling brings other lines into view, so other values are needed. A frozen window keeps
    // the range it has, because its values are meant to stand still.
    if ((changes & scTopLine) && GetState() != isFrozen)
        UpdateTraceRange(false);
    if (caretLine) {
        m_LastCaretLine = Editor->CaretY();
        Editor->update();
        Editor->RepaintDebugLines();
        if (LiveDebugInfo()) {
            const std::string file = Editor->FileName();
            // Another window that has the file open is moved along with the caret. The name is
            // passed as a plain pointer, which works because the query is answered before the
            // local string goes away. The comparison with Handle keeps the window from sending to
            // itself.
            const HWND window = static_cast<HWND>(
                QueryAllForms(Handle(), kFindFile, reinterpret_cast<WPARAM>(file.c_str()), 0, false));
            if (window && window != Handle())
                platform::GetWindowLayer().SendMessage(window, kGoToPosition, Editor->CaretY() + LineOffset(),
                                                       Editor->CaretX());
        }
        UpdateTrapButtons();
    }
    if (caretLine || (changes & scCaretX))
        CaretStatus();
    if (caretLine || (changes & scTopLine)) {
        const int row = Editor->CaretY() - Editor->TopLine();
        VarDebugDG->SetMarkedRow(row >= 0 && row < VarDebugDG->RowCount() ? row : -1);
        VarDebugDG->viewport()->update();
    }
}

void TKvPouInspectorText::UpdateTrapButtons() {
    const kvinspector::TrapButtons b =
        kvinspector::CaretTrapButtons(LineState(Editor->CaretY()), m_Model.GetCollection() != nullptr && LiveDebugInfo());
    SetButtonImage(TrapTB, b.trapImage);
    SetButtonImage(ConditionalTrapTB, b.conditionalImage);
    TrapTB->setEnabled(b.trapEnabled);
    ConditionalTrapTB->setEnabled(b.conditionalEnabled);
    ToggleTrapEnabledTB->setEnabled(b.toggleEnabled);
}

int TKvPouInspectorText::ButtonImage(const QToolButton* button) { return button->property("imageIndex").toInt(); }

void TKvPouInspectorText::CaretStatus() {
    EdCaretPosP->setText(QString("%1:%2").arg(Editor->CaretY() + LineOffset()).arg(Editor->CaretX()));
    KvInstanceTree& tree = m_Model.GetTree();
    // Looks for a call at the caret among the nodes of the tree. The result decides whether
    // stepping in is possible, and it also becomes the selected node, so StepIn and the tree point
    // to the same call.
    const int call = tree.GetCallNodeAtCaret(m_Model.GetCollection(), Editor->CaretX(), Editor->CaretY(), LineOffset(),
                                             [this](int l) { return GetEditorLine(l); });
    Step_In_Action->setEnabled(call >= 0);
    const KvPouDebugCollection* pou = m_Model.GetCollection();
    // Level 0 is the top of the instance path and has no caller to step out to.
    Step_Out_Action->setEnabled(pou && pou->GetLevel() > 0);
    // While a click in the tree is being handled, the caret moves because of the node, so the
    // caret must not select a node in return. m_TreeClick holds this back.
    if (call >= 0 && !m_TreeClick && call != tree.GetSelected()) {
        tree.Select(call);
        if (QTreeWidgetItem* item = ItemOfNode(call)) {
            const QSignalBlocker blocker(ContextTree);
            ContextTree->setCurrentItem(item);
        }
    }
}

// Font, colours, line height and the start of the text area come from the editor, so each value
// stands beside its line. The extra row covers a line that is only partly visible at the bottom.
void TKvPouInspectorText::SizeValueColumn() {
    const int top = Editor->TextArea() ? Editor->TextArea()->mapTo(Editor, QPoint(0, 0)).y() : 0;
    VarDebugDG->setFont(QFont(platform::ToQString(Editor->FontName()), Editor->FontSize()));
    VarDebugDG->SetColours(Editor->FontColor(), Editor->Color());
    VarDebugDG->Size(Editor->LineHeight(), Editor->LinesInWindow() + 1, top);
}

// ---- traps ----

bool TKvPouInspectorText::ToggleTrapAtCaret(bool conditional) {
    TxSynDebugInfo* debug = LiveDebugInfo();
    KvPouDebugCollection* pou = m_Model.GetCollection();
    if (!debug || !pou)
        return false;
    const std::string file = Editor->FileName();
    const int line = Editor->CaretY() + LineOffset();
    IKvBreakCondition* c = debug->GetBreakCondition(file, line, &pou->GetContext());
    const KvVarDebugCollection* variables = pou->GetVariables();
    const int item = pou->TraceItemOfLine(line);
    TraceClass* trace = GetTheTraceClass();
    const TraceInfo* at = trace && item >= 0 ? trace->At(item) : nullptr;
    const bool inside = variables && line >= variables->GetCodeStartLine() && line <= variables->GetEndLine();
    if (!debug->LineHasCode(file, line, Editor->IsIecSource()) || !pou->HasInstance() ||
        !(LineState(Editor->CaretY()) & kvinspector::kLineCode) || !inside || !at || at->address == 0xFFFFFFFFu) {
        // The code is gone: a condition left there goes.
        if (c)
            debug->DeleteBreakCondition(c, 0);
        UpdateTrapButtons();
        return false;
    }
    // The trap remembers the path of names and numbers down to this instance. StoredTrapHandler
    // uses such a path later to find the instance again.
    KvContextNameList names;
    for (const KvTreePathEntry& e : m_Model.GetTreePath())
        names.push_back({e.Name, e.Number});
    KvTrapLocation location;
    // Init comes before FillTrapAreas, which completes the same location for the trace item of the
    // line. A conditional trap carries TraceToSubroutines in addition to UntilReturn.
    location.Init(Handle(), KvTrapLocation::UntilReturn | (conditional ? KvTrapLocation::TraceToSubroutines : 0),
                  &names);
    pou->FillTrapAreas(item, location);
    const int symbol = pou->GetLevel() >= 0 ? pou->At(pou->GetLevel()).m_nTypeRecord : 0;
    const int result =
        debug->AddBreakCondition(file, line, &pou->GetContext(), &location, symbol, pou->GetInstancePath(), conditional);
    UpdateTrapButtons();
    Editor->update();
    return result != 0;
}

// Hands an existing trap at the caret line to EditBreakCondition and returns its answer. If the
// line has no code any more, the trap is deleted and the result is false. A line without a trap is
// left alone.
bool TKvPouInspectorText::ToggleTrapEnabledAtCaret() {
    TxSynDebugInfo* debug = LiveDebugInfo();
    KvPouDebugCollection* pou = m_Model.GetCollection();
    if (!debug || !pou)
        return false;
    const std::string file = Editor->FileName();
    const int line = Editor->CaretY() + LineOffset();
    IKvBreakCondition* c = debug->GetBreakCondition(file, line, &pou->GetContext());
    if (!c)
        return false;
    bool done = false;
    if (!debug->LineHasCode(file, line, Editor->IsIecSource()))
        debug->DeleteBreakCondition(c, 0);
    else if (pou->HasInstance())
        done = debug->EditBreakCondition(c);
    UpdateTrapButtons();
    Editor->update();
    return done;
}

bool TKvPouInspectorText::TakeBreak(const RlyBreakBuf& buffer) {
    // A buffer that the model does not take changes nothing in the window, and the caller learns
    // from false that it may offer the buffer elsewhere.
    if (!m_Model.TakeBreak(buffer))
        return false;
    AfterSwitch();
    return true;
}

// ---- the tree ----

int TKvPouInspectorText::NodeOfItem(QTreeWidgetItem* item) const {
    return item ? item->data(0, kNodeRole).toInt() : -1;
}

// Searches the items one by one for the node number, and returns null if no item carries it, as
// with -1 when nothing is selected.
QTreeWidgetItem* TKvPouInspectorText::ItemOfNode(int node) const {
    for (int i = 0; i < ContextTree->NodeCount(); ++i)
        if (QTreeWidgetItem* item = ContextTree->NodeAt(i); item && NodeOfItem(item) == node)
            return item;
    return nullptr;
}

int TKvPouInspectorText::ItemImage(QTreeWidgetItem* item) {
    const int node = NodeOfItem(item);
    return node >= 0 && node < m_Model.GetTree().GetCount() ? m_Model.GetTree().GetImageIndex(node) : -1;
}

// Needed when the model's nodes themselves have changed; for new marks and images SyncTree is
// enough. Signals are blocked so that filling the tree does not look like the user's work.
void TKvPouInspectorText::RebuildTree() {
    const QSignalBlocker blocker(ContextTree);
    ContextTree->ClearHighlightedFlags(true, true);
    ContextTree->ClearNodeIxCollection();
    ContextTree->clear();
    KvInstanceTree& tree = m_Model.GetTree();
    std::vector<QTreeWidgetItem*> items(static_cast<std::size_t>(tree.GetCount()), nullptr);
    for (int n = 0; n < tree.GetCount(); ++n) {
        const KvInstanceTreeNode& node = tree.NodeAt(n);
        // The parent's item is looked up by its index, so a parent has to stand before its
        // children in the model's tree. In the reverse order the lookup would find a null pointer.
        QTreeWidgetItem* item = node.Parent >= 0 ? new QTreeWidgetItem(items[static_cast<std::size_t>(node.Parent)])
                                                 : new QTreeWidgetItem(ContextTree);
        item->setText(0, platform::ToQString(node.Text));
        item->setData(0, kNodeRole, n);
        items[static_cast<std::size_t>(n)] = item;
    }
    ContextTree->expandAll();
    SyncTree();
}

// Brings icons, bold type, highlighting and the selection in line with the model without creating
// items, so it can run after each switch or edit.
void TKvPouInspectorText::SyncTree() {
    const QSignalBlocker blocker(ContextTree);
    KvInstanceTree& tree = m_Model.GetTree();
    ContextTree->ClearHighlightedFlags(true, true);
    ContextTree->ClearNodeIxCollection();
    for (int i = 0; i < ContextTree->NodeCount(); ++i) {
        QTreeWidgetItem* item = ContextTree->NodeAt(i);
        const int n = NodeOfItem(item);
        if (n < 0 || n >= tree.GetCount())
            continue;
        const KvInstanceTreeNode& node = tree.NodeAt(n);
        const int image = tree.GetImageIndex(n);
        // m_TreeImages is filled for 4 to 9 only, by 4 + 2 * kind + condition: a function block,
        // kind 1, with a condition is 4 + 2 + 1 = 7. Other numbers get an empty icon.
        item->setIcon(0, image >= 4 && image <= 9 ? QIcon(m_TreeImages[static_cast<std::size_t>(image)]) : QIcon());
        if (node.Bold || node.Coloured)
            ContextTree->AddHighlightedItem(item, node.Coloured, node.Bold);
        QFont font = item->font(0);
        font.setBold(node.Bold);
        item->setFont(0, font);
    }
    if (QTreeWidgetItem* selected = ItemOfNode(tree.GetSelected()))
        ContextTree->setCurrentItem(selected);
    ContextTree->viewport()->update();
}

// Has to follow a successful change of the inspected instance. Tree, title and window list are
// brought up to date, and the reset of m_LastCaretLine makes the status change run in full even if
// the caret's line number is the same.
void TKvPouInspectorText::AfterSwitch() {
    SyncTree();
    setWindowTitle(platform::ToQString(GetCaptionText()));
    JoinInspectorList();
    if (DockStr()->IsFloating())
        if (TForm* files = IdeWindows().openFiles)
            platform::GetWindowLayer().PostMessage(files->Handle(), kOpenWindows, 1, 0);
    m_LastCaretLine = -1;
    EditorStatusChange(scCaretY | scCaretX | scTopLine);
    VarDebugDG->viewport()->update();
    Grids->LayoutBoth();
}

void TKvPouInspectorText::TreeClick(QTreeWidgetItem* item) {
    const int node = NodeOfItem(item);
    if (node < 0)
        return;
    m_Model.GetTree().Select(node);
    // ClickNode may move the caret, and the editor then reports back through CaretStatus during
    // the call. The flag has to be set around it, or the caret could select a different node from
    // the one clicked.
    m_TreeClick = true;
    m_Model.ClickNode(node);
    m_TreeClick = false;
}

// Unlike a single click, this moves the inspector itself to the node's instance, and the window is
// refreshed afterwards.
void TKvPouInspectorText::TreeDoubleClick() {
    const int node = NodeOfItem(ContextTree->currentItem());
    if (node < 0)
        return;
    m_Model.GetTree().Select(node);
    m_Model.SwitchTo(node);
    AfterSwitch();
}

void TKvPouInspectorText::StepIn() {
    if (m_Model.StepIn(Editor->CaretX(), Editor->CaretY()))
        AfterSwitch();
}

void TKvPouInspectorText::StepOut() {
    // The flag covers the model's step, so the caret moving in the caller does not change the
    // selection. It is cleared before AfterSwitch, whose status update then works as usual.
    m_TreeClick = true;
    const bool done = m_Model.StepOut();
    m_TreeClick = false;
    if (done)
        AfterSwitch();
}

void TKvPouInspectorText::EditNodeBreakCondition() {
    const int node = NodeOfItem(ContextTree->currentItem());
    KvPouDebugCollection* pou = m_Model.GetCollection();
    if (node < 0 || !pou)
        return;
    KvContextTreeDataObject& data = m_Model.GetTree().DataOf(node);
    TKvBreakCondionDialog dialog(this);
    // The dialog edits a copy, so cancelling leaves the node's condition as it was. The instance
    // name is then set to the path of the inspected instance, both for a new condition and for an
    // existing one.
    if (data.Condition)
        dialog.Breakpoint = *data.Condition;
    dialog.Breakpoint.InstanceName = pou->GetInstancePath();
    if (dialog.Execute()) {
        // An empty condition removes the one the node had, and does nothing if there was none. A
        // filled one replaces the old object with a new one, so a pointer to the former condition
        // must not be kept.
        const bool empty = dialog.Breakpoint.Condition.IsEmpty();
        if (data.Condition && empty)
            data.Condition.reset();
        else if (!empty)
            data.Condition = std::make_unique<KvFullBreakCondition>(dialog.Breakpoint);
    }
    SyncTree();
}

// ---- showing, closing, the editor ----

void TKvPouInspectorText::JoinInspectorList() {
    // Both the first show and each switch call this, so the search keeps a window from being
    // listed twice.
    std::vector<TKvPouInspectorText*>& list = InspectorList();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

void TKvPouInspectorText::LeaveInspectorList() { std::erase(InspectorList(), this); }

// The editor's line height and number of visible lines are needed here, and they count only once
// the window has its real size, so this waits for the first show instead of running in the
// constructor.
void TKvPouInspectorText::FirstShow() {
    m_FirstShowDone = true;
    SizeValueColumn();
    if (GetState() == isTrace) {
        UpdateTraceRange(true);
    } else {
        // A window that is not a trace also replays the caret status, which sets the position
        // label, the buttons and the marked row for the first time.
        UpdateTraceRange(true);
        m_LastCaretLine = -1;
        EditorStatusChange(scCaretY | scCaretX | scTopLine);
    }
    JoinInspectorList();
    Grids->LayoutBoth();
    TellMainWindow();
}

void TKvPouInspectorText::showEvent(QShowEvent* event) {
    TxDockForm::showEvent(event);
    if (!m_FirstShowDone)
        FirstShow();
    // Gives back what hideEvent took away. Without the flag, a window that the user had taken off
    // the top would come back on top.
    if (m_StayOnTopSuspended && DockStr()->IsFloating() && !DockStr()->GetStayOnTop()) {
        DockStr()->SetStayOnTop(true);
        m_StayOnTopSuspended = false;
    }
}

void TKvPouInspectorText::hideEvent(QHideEvent* event) {
    TxDockForm::hideEvent(event);
    // A hidden window gives up its place on top but remembers it in m_StayOnTopSuspended.
    // SaveState looks at that flag as well, so the setting is also stored correctly while the
    // window is hidden.
    if (DockStr()->IsFloating() && DockStr()->GetStayOnTop()) {
        DockStr()->SetStayOnTop(false);
        m_StayOnTopSuspended = true;
    }
}

void TKvPouInspectorText::resizeEvent(QResizeEvent* event) {
    TxDockForm::resizeEvent(event);
    // The measuring is posted to run after Qt has finished laying out the children, because at
    // this moment the editor can still have its old size.
    PostToSelf(kDeferredResize, 0, 0);
}

// Ends the window's part in debugging: the trace request and its slot are given back, and the
// editor is removed from the debug info. m_pDebugInfo is cleared last, since LiveDebugInfo needs
// it for the removal. m_Closing makes the destructor skip a second run.
void TKvPouInspectorText::FormClose() {
    m_Closing = true;
    if (KvPouDebugCollection* pou = m_Model.GetCollection()) {
        pou->SetTraceRequest(false);
        pou->FreeTraceSlot();
    }
    LeaveInspectorList();
    if (m_pDebugPlugin)
        if (TxSynDebugInfo* debug = LiveDebugInfo())
            debug->RemoveEditor(Editor);
    m_pDebugInfo = nullptr;
}

void TKvPouInspectorText::closeEvent(QCloseEvent* event) {
    // The window is freed later from the event loop and not here, because close is also called
    // from its own message and key handlers, which are still running.
    if (!m_Closing)
        FormClose();
    TxDockForm::closeEvent(event);
    // Closing frees the window.
    deleteLater();
}

void TKvPouInspectorText::ShowEditor() {
    // File, line and column are copied before the window hides and other windows are asked. The
    // string must live to the end, as its character pointer is passed in the messages.
    const std::string file = Editor->FileName();
    const int line = Editor->CaretY() + LineOffset();
    const int column = Editor->CaretX();
    hide();
    QueryAllForms(Handle(), kOpenFileAtLine, reinterpret_cast<WPARAM>(file.c_str()), line, false);
    // The opener answers with the window it made active, which need not be the file's: the file's
    // own window is asked for.
    const HWND window =
        static_cast<HWND>(QueryAllForms(Handle(), kFindFile, reinterpret_cast<WPARAM>(file.c_str()), 0, false));
    if (window && window != Handle())
        platform::GetWindowLayer().SendMessage(window, kGoToPosition, line, column);
}

void TKvPouInspectorText::PostToSelf(UINT msg, WPARAM wParam, LPARAM lParam) {
    platform::GetWindowLayer().PostMessage(Handle(), msg, wParam, lParam);
}

void TKvPouInspectorText::TellMainWindow() {
    if (TMainForm* main = GetMainForm())
        platform::GetWindowLayer().SendMessage(main->Handle(), kInspectorsChanged, 1, 0);
}

// Qt first asks with ShortcutOverride whether a widget wants the key. Accepting there makes it
// arrive as a normal KeyPress instead of triggering a shortcut elsewhere, and the work is done
// only on that KeyPress, so each stroke acts once.
bool TKvPouInspectorText::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The grids are asked first, so a key they use is not taken as one of the window's own.
        // The key is swallowed even if the command is disabled, and then nothing happens.
        if (QAction* command = Grids->KeyAction(*key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress && command->isEnabled())
                command->trigger();
            return true;
        }
        // Only Shift, Ctrl and Alt are kept. The Enter key of the number pad carries the keypad
        // modifier, and without the mask it would match none of the comparisons below.
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool escape = key->key() == Qt::Key_Escape && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
        const bool treeKey = watched == ContextTree || watched == ContextTree->viewport();
        const bool enter = treeKey && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           (mods == Qt::NoModifier || mods == Qt::ControlModifier);
        // Qt reports Shift+Tab as Key_Backtab on many systems, so both keys are accepted, and
        // either Backtab or Shift means stepping out.
        const bool step = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const bool stepKey = step && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
        if (escape || enter || stepKey) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (escape) {
                    // Esc shows the editor and closes, Shift+Esc only shows the editor.
                    ShowEditor();
                    if (mods == Qt::NoModifier)
                        close();
                } else if (enter) {
                    if (mods == Qt::ControlModifier)
                        EditNodeBreakCondition();
                    else
                        TreeDoubleClick();
                } else if (key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier)) {
                    StepOut();
                } else {
                    StepIn();
                }
            }
            return true;
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

// ---- find and go to line ----

std::string TKvPouInspectorText::TextAtCursor() const {
    // The grid's row goes before the word in the editor. A word that is a member of the inspected
    // unit gets the instance path in front: in Main.Motor1 the word Speed becomes
    // Main.Motor1.Speed. Other words are returned as they are.
    if (std::string row = Grids->TextAtCursor(); !row.empty())
        return row;
    const std::string word = Editor->GetCurrentWord();
    const KvPouDebugCollection* pou = m_Model.GetCollection();
    if (!word.empty() && pou && pou->HasMember(word.c_str()))
        return pou->GetInstancePath() + "." + word;
    return word;
}

void TKvPouInspectorText::OpenFindDialog() {
    KvEditorSearchState& state = GetEditorSearchState();
    TxFindDialog dialog(this);
    if (dialog.Pages && dialog.Pages->count() > 1)
        dialog.Pages->setTabVisible(1, false);
    dialog.CaretText = TextAtCursor();
    // Only these four options are offered again. With a selection in the editor the entire scope
    // is switched off.
    std::uint8_t options = state.SearchOptions & (ssoMatchCase | ssoWholeWord | ssoBackwards | ssoEntireScope);
    if (Editor->SelAvail())
        options &= ~ssoEntireScope;
    dialog.SetSearchOptions(options);
    dialog.OnFind = [this](TxFindDialog& d) { FindText(&d); };
    dialog.ShowModal();
}

// With a dialog the options and the text are taken from it and remembered; without one the last
// search is repeated. A repeat drops ssoEntireScope so that it goes on from the caret instead of
// searching the whole text anew.
void TKvPouInspectorText::FindText(TxFindDialog* dialog) {
    KvEditorSearchState& state = GetEditorSearchState();
    std::uint8_t options = state.SearchOptions & ~ssoEntireScope;
    if (dialog) {
        state.SearchOptions = options = dialog->GetSearchOptions();
        state.LastSearchText = dialog->GetTextToFind();
        dialog->hide();
    }
    // The replace options are shared with the other editors through the search state. They are
    // removed here because this text must not be changed.
    options &= ~(ssoReplace | ssoReplaceAll | ssoPrompt);
    if (Editor->SearchReplace(state.LastSearchText, std::string(), options) == 0)
        ShowMessageBoxStr(dialog ? dialog->Handle() : Handle(), GetMsgStr(6903) + state.LastSearchText + GetMsgStr(6904),
                          MB_ICONINFORMATION);
}

void TKvPouInspectorText::FindNext() { FindText(nullptr); }

void TKvPouInspectorText::GoToLine() {
    TxGotoLineDialog dialog(this);
    dialog.SetMaxLineNumber(Editor->GetLineCount());
    dialog.SetLineNumber(Editor->CaretY());
    // A number below 1 is raised to 1, so the caret always gets a valid first line.
    if (dialog.ShowModal() == mrOk)
        Editor->SetCaretXY({1, std::max(1, dialog.GetLineNumber())});
}

// ---- the desktop record ----

void TKvPouInspectorText::SaveState(KvSavedPouInspectorTextObject& r) {
    r.Name = m_Model.GetInstanceName();
    // 0 stands for a floating window, otherwise the number of the dock site is stored. The bounds
    // are those of the outer frame when there is one.
    r.HostDockSite = DockStr()->IsFloating() ? 0 : DockStr()->CurrentSiteId();
    r.StayOnTop = m_StayOnTopSuspended || DockStr()->GetStayOnTop();
    const QRect bounds = DockStr()->Outer() ? DockStr()->Outer()->geometry() : geometry();
    r.Left = bounds.left();
    r.Top = bounds.top();
    r.Width = bounds.width();
    r.Height = bounds.height();
    r.CanDock = GetCanDock();
    r.CaretColumn = Editor->CaretX();
    r.CaretLine = Editor->CaretY();
    r.TreePath = m_Model.GetTreePath();
    TxSynDebugInfo* debug = LiveDebugInfo();
    r.TrapCount = debug ? debug->StoreTrapsOfText(Editor) : 0;
    // The window handle identifies the owner of the stored traps. It is worthless as a handle
    // after a restart, but RestoreState passes it to MoveTraps to find these traps and give them
    // to the new window.
    r.OwnerIdentity = static_cast<std::uint32_t>(Handle());
}

TxSynDebugInfo::TrapCallback TKvPouInspectorText::StoredTrapHandler() {
    return [this](const std::string&, int line, std::string& text, bool& accept, KvInstanceContext*& context,
                  KvTrapLocation* location, int& number) {
        // The answer is no until everything has been checked, so each early return refuses the
        // trap. It is accepted only if its line lies in the code part of the unit and
        // FillTrapAreas can complete its location.
        accept = false;
        KvPouDebugCollection* pou = m_Model.GetCollection();
        if (!pou || !location)
            return;
        KvTreePath path;
        if (location->ContextNames)
            for (const KvContextName& n : *location->ContextNames)
                path.push_back({n.Name, n.Address});
        if (!path.empty())
            m_Model.SelectTreePath(path);
        const KvVarDebugCollection* variables = pou->GetVariables();
        const int item = pou->TraceItemOfLine(line);
        if (!variables || line < variables->GetCodeStartLine() || line > variables->GetEndLine() ||
            !pou->FillTrapAreas(item, *location))
            return;
        accept = true;
        text = pou->GetInstancePath();
        context = const_cast<KvInstanceContext*>(&pou->GetContext());
        number = pou->GetLevel() >= 0 ? pou->At(pou->GetLevel()).m_nTypeRecord : 0;
    };
}

// The traps are moved first, because StoredTrapHandler selects tree paths of its own while it
// works. The saved path is selected after that, so the window ends on the instance it showed when
// it was saved.
void TKvPouInspectorText::RestoreState(const KvSavedPouInspectorTextObject& r) {
    if (TxSynDebugInfo* debug = LiveDebugInfo())
        debug->MoveTraps(r.OwnerIdentity, Handle(), StoredTrapHandler(), std::string());
    if (m_Model.SelectTreePath(r.TreePath))
        AfterSwitch();
}

// ---- messages ----

void TKvPouInspectorText::WndProc(TMessage& message) {
    // Numbers from 0x8000 up are the program's own messages. Those that HandleMessage does not
    // know, and the lower ones apart from the system command below, go on to the base class.
    if (message.Msg >= 0x8000 && HandleMessage(message))
        return;
    if (message.Msg == kSysCommand && message.WParam == kSysShowEditorAndClose) {
        ShowEditor();
        close();
        return;
    }
    TxDockForm::WndProc(message);
}

bool TKvPouInspectorText::HandleMessage(TMessage& m) {
    switch (m.Msg) {
    // LParam other than 0 closes the window. Otherwise WParam 0 hides it, 1 shows it, and a
    // different value is read as a pointer to a caption, so that only the window with that title,
    // compared without regard to case, comes forward.
    case kShow:
        if (m.LParam) {
            close();
        } else if (m.WParam == 0) {
            hide();
        } else if (m.WParam == 1 ||
                   strcasecmp(reinterpret_cast<const char*>(m.WParam), GetCaptionText().c_str()) == 0) {
            ShowIdeWindow(this, Editor);
            // A floating one takes the focus only with its window active.
            if (DockStr()->IsFloating()) {
                window()->raise();
                window()->activateWindow();
            }
        }
        return true;
    case kBuildStart:
        close();
        return true;
    case kPassDone:
        m_Model.PassDone();
        return true;
    case kRefreshEditor:
        Editor->update();
        Editor->RepaintDebugLines();
        return true;
    case kDeferredResize:
        SizeValueColumn();
        UpdateTraceRange(false);
        return true;
    // WParam is the address of a std::string that belongs to the sender, so this works only with a
    // message that is sent within the process. The result tells which window answered.
    case kTextAtCursor:
        if (m.WParam)
            *reinterpret_cast<std::string*>(m.WParam) = TextAtCursor();
        m.Result = static_cast<LRESULT>(Handle());
        return true;
    case 0x84B1:
    case 0x84B2:
    case 0x8507:
        return true;
    case kCopy:
        if (Editor->SelAvail())
            QApplication::clipboard()->setText(platform::ToQString(Editor->SelText()));
        return true;
    case kDebugOff:
        // A trace window keeps its editor's debug display, as its values do not come from the
        // running controller, but the model is told in either case.
        if (GetState() != isTrace)
            Editor->SetDebug(false);
        m_Model.DebugOff();
        return true;
    case kDebugOn:
        if (IsValid() && GetState() != isTrace) {
            Editor->SetDebug(true);
            if (m_Model.DebugOn())
                TellMainWindow();
        }
        return true;
    case kTrap:
        m.Result = ToggleTrapAtCaret(m.WParam != 0) ? 1 : 0;
        return true;
    case kStep:
        m.Result = 0;
        return true;
    case kTrapOnOff:
        if (m.LParam == 0)
            ToggleTrapEnabledAtCaret();
        return true;
    case kFind:
        OpenFindDialog();
        return true;
    case kFindNext:
        FindNext();
        return true;
    case kGoToLine:
        GoToLine();
        return true;
    case kGoToPosition:
        // WParam is the line and LParam the column, the reverse of the order in SetCaretXY. Both
        // count from 1, and a smaller number leaves the caret where it is.
        if (static_cast<int>(m.WParam) >= 1 && static_cast<int>(m.LParam) >= 1)
            Editor->SetCaretXY({static_cast<int>(m.LParam), static_cast<int>(m.WParam)});
        return true;
    case kOptionsChanged:
        // The highlighter is taken off while the shared attributes change and is put back
        // according to the new option. The editor repaints once at EndUpdate, and the value column
        // is measured last because the font may have changed.
        Editor->BeginUpdate();
        Editor->CopyGlobalsToLocals(true);
        SetHighlighter(false);
        TSynTarnBaseSyn::UpdateAttributes();
        SetHighlighter(TxTextFileSynEdit::GlobalSyntaxHighlight);
        Editor->EndUpdate();
        SizeValueColumn();
        return true;
    case kValuesArrived:
        m_Model.ValuesArrived(static_cast<int>(m.WParam), m.LParam != 0);
        return true;
    default:
        return false;
    }
}
