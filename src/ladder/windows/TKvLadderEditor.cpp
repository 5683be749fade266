/*
 * Reads the window's source and interface texts into a KvLadderScheme, puts the scheme's rows into
 * the pane as plain text lines and paints the ladder cells over them after the pane has painted.
 * The constructor takes over callbacks of the window's three editors and the destructor puts them
 * back, so the view has to be destroyed before those editors. Focus entering an editor runs
 * Activate, which takes over the source editor's debug mode on the first entry after a Rebuild.
 * Scrolling, resizing and communication passes lead to RefreshTrace, which works under the
 * communication loop's lock. The install functions at the end chain this view to the maker
 * registered before it.
 */
#include "TKvLadderEditor.h"

#include "KvFontSizeBox.h"
#include "KvLadderCellPainter.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "editor/KvSearchDialogState.h"
#include "editor/forms/TxSynEditForm.h"
#include "editor/windows/TxSearchDialogs.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "ladder/iec/KvIECGraphicPart.h"
#include "ladder/iec/KvLadderScheme.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/windows/KvIdeAccessors.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace {

// Broadcast by SetDebug after the mode has changed, with the view's address and 1 for on or 0 for
// off.
constexpr UINT kDebugSwitched = 33987;
constexpr const char* kFontName = "Courier New";
// The longest wait for the communication loop's lock in RefreshTrace; after it the reset is left
// pending.
constexpr DWORD kTraceHoldMs = 5000;

// Not owned. Set when a view is entered, and cleared by that view's destructor so that it does not
// outlive the view.
TKvLadderEditor* g_Current = nullptr;

} // namespace

TKvLadderEditor* TKvLadderEditor::Current() { return g_Current; }

TKvLadderEditor::TKvLadderEditor(TxSynEditForm& window)
    : TSynEditPlugin(window.GraphicEditor), m_Window(window), m_SourceEditor(window.Editor), m_Pane(window.GraphicEditor),
      m_Interface(window.GraphicsInterfaceEditor), m_SizeBox(window.GraphFontSizeCB) {
    m_Pane->setCursor(Qt::ArrowCursor);
    m_Pane->SetTabWidth(m_SourceEditor->TabWidth());
    m_Pane->setToolTip(QString());
    // The old handlers are saved before the lambdas below replace them. The destructor puts them
    // back, and Activate still calls the source editor's.
    m_SavedEnter = m_SourceEditor->OnEnter;
    m_SavedPaneEnter = m_Pane->OnEnter;
    m_SavedInterfaceEnter = m_Interface->OnEnter;
    m_Pane->OnStatusChange = [this](TSynEdit&, TSynStatusChanges changes) { PaneStatusChange(static_cast<int>(changes)); };
    m_SavedInterfaceStatus = m_Interface->OnStatusChange;
    // A status change of the interface reaches its own old handler first, then the source editor's
    // handler with the source editor as sender, so one handler hears of both editors.
    m_Interface->OnStatusChange = [this](TSynEdit& editor, TSynStatusChanges changes) {
        if (m_SavedInterfaceStatus)
            m_SavedInterfaceStatus(editor, changes);
        // Looked up at each call instead of being captured, so a handler assigned to the source
        // editor later is still reached.
        if (m_SourceEditor->OnStatusChange)
            m_SourceEditor->OnStatusChange(*m_SourceEditor, changes);
    };
    m_Pane->OnEnter = [this](TSynEdit&) { Activate(); };
    m_SourceEditor->OnEnter = [this](TSynEdit&) { Activate(); };
    m_Interface->OnEnter = [this](TSynEdit&) { Activate(); };
    // Qt delivers key and mouse events to the child widget that has the focus or lies under the
    // mouse, so the children need the filter too. Children created later are not covered.
    for (TSynEdit* editor : {m_Pane, m_Interface}) {
        editor->installEventFilter(this);
        for (QWidget* child : editor->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    ApplyDisplayOptions(false);
    // Rebuild keeps whatever caret the pane had, so the caret is set to the first cell only
    // afterwards.
    Rebuild();
    m_Pane->SetCaretXY({1, 1});
}

// The lambdas set by the constructor hold this view's address, so they must be gone from the
// editors before the view is. The pane's status handler was not saved and is left empty.
TKvLadderEditor::~TKvLadderEditor() {
    if (g_Current == this)
        g_Current = nullptr;
    for (TSynEdit* editor : {m_Pane, m_Interface}) {
        editor->removeEventFilter(this);
        for (QWidget* child : editor->findChildren<QWidget*>())
            child->removeEventFilter(this);
    }
    m_Pane->OnStatusChange = nullptr;
    m_Interface->OnStatusChange = m_SavedInterfaceStatus;
    m_Pane->OnEnter = m_SavedPaneEnter;
    m_Interface->OnEnter = m_SavedInterfaceEnter;
    m_SourceEditor->OnEnter = m_SavedEnter;
    // The pane is made writable to be emptied, and its letters are drawn again, since without the
    // cells painted over them a plain text would stay unseen.
    m_Pane->SetReadOnly(false);
    m_Pane->SetText("");
    m_Pane->SetTextDrawn(true);
}

// ---- options, rebuild, painting ----

void TKvLadderEditor::ApplyDisplayOptions(bool repaint) {
    // The constructor passes false, as its Rebuild sets the pane's text right afterwards.
    if (repaint)
        m_Pane->BeginUpdate();
    m_Pane->SetEditorFont(kFontName, kFontSize);
    // The cells are painted over the rows' texts: their letters need not be drawn.
    m_Pane->SetTextDrawn(false);
    m_Pane->SetRightEdge(0);
    m_Pane->SetBookmarkGlyphsVisible(true);
    m_Pane->SetGutterWidth(kGutterWidth);
    m_Pane->SetGutterVisible(false);
    if (repaint) {
        m_Pane->EndUpdate();
        Invalidate();
    }
    // Filling the box changes its selection. Without the blocker its signals would go out as if
    // the user had chosen a size.
    const QSignalBlocker quiet(m_SizeBox);
    FillFontSizeBox(*m_SizeBox, QString::fromLatin1(kFontName), m_Pane->FontSize());
}

// Reads both texts anew and mirrors the networks into the pane, one text line for each cell row:
// pane line n shows row n - 1 of the scheme. AfterPaint and Print look rows up by that rule, so
// the two must stay in step.
void TKvLadderEditor::Rebuild() {
    m_Pane->BeginUpdate();
    m_Pane->SetReadOnly(false);
    // AfterPaint returns at once while this is false, so a paint during the rebuild does not meet
    // a scheme that is not laid out yet.
    m_Painting = false;
    // The known parts come with an IEC project's opening; a source shown before that builds them.
    if (!TheIECGraphicParts())
        LoadIECGraphicParts(nullptr);
    m_Scheme = std::make_unique<KvLadderScheme>();
    m_Scheme->SetInterfaceText(m_Interface->Text());
    // A source that cannot be read into networks shows the networks read before the fault.
    m_Scheme->LoadText(m_SourceEditor->Text());
    m_Scheme->LayoutAll();
    m_Scheme->DrawAll(false);
    std::vector<std::string> lines;
    m_Scheme->GetAllLines(lines);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    // Replacing the text can move the caret and the scroll position, so both are saved first. The
    // top line is put back after the caret, because setting the caret may scroll the pane.
    const TBufferCoord caret = m_Pane->CaretXY();
    const int top = m_Pane->TopLine();
    m_Pane->SetText(text);
    m_Pane->SetCaretXY(caret);
    m_Pane->SetTopLine(top);
    // The scheme can hold another interface text than the editor after loading. It is copied back
    // and marked unmodified, otherwise GetModified would report a change the user did not make.
    if (m_Interface->Text() != m_Scheme->InterfaceText()) {
        m_Interface->SetText(m_Scheme->InterfaceText());
        m_Interface->SetModified(false);
    }
    m_Painting = true;
    m_Pane->SetReadOnly(true);
    m_Pane->EndUpdate();
    // The next entry counts as a first one again and takes over the source editor's debug mode.
    m_Entered = false;
}

void TKvLadderEditor::Invalidate() {
    const int top = m_Pane->TopLine();
    m_Pane->InvalidateLines(top, top + m_Pane->LinesInWindow());
    m_Pane->TextArea()->update();
}

// Paints the cells for pane lines firstLine to lastLine, counted from 1, then the rest below them,
// the column guides and the caret. The painter is saved and restored, so its clip and font do not
// leak to the caller.
void TKvLadderEditor::AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) {
    if (!m_Painting || !m_Scheme)
        return;
    const int gutter = m_Pane->GutterVisible() ? m_Pane->GutterWidth() : 0;
    const int height = std::max(m_Pane->LineHeight(), 1);
    const int width = painter.device()->width();
    const QRect area = clip.intersected(QRect(gutter, 0, std::max(width - gutter, 0), painter.device()->height()));
    if (area.isEmpty())
        return;
    painter.save();
    painter.setClipRect(area);
    painter.setFont(m_Pane->DisplayFont());
    const LadderColours colours = MakeLadderColours(m_Pane->palette());
    const QColor background = colours[0].first;
    KvLadderCellPainter cells;
    cells.Begin(painter, m_Pane->CharWidth());
    const int w = cells.CharWidth();
    const int top = m_Pane->TopLine();
    // LeftChar counts from 1 and cells from 0. With LeftChar 5, no gutter, a width of 808 and
    // cells 8 wide, the columns run from 4 to 4 + 101 + 1 = 106; the extra one covers a column cut
    // by the right edge.
    const int firstColumn = m_Pane->LeftChar() - 1;
    const int lastColumn = firstColumn + (width - gutter) / std::max(w, 1) + 1;
    bool painted = false;
    int y = (firstLine - top) * height;
    for (int line = firstLine; line <= lastLine; ++line, y += height) {
        const QRect row(gutter, y, std::max(width - gutter, 0), height);
        int cellRow = 0;
        // A row that belongs to no network gets plain background.
        if (const KvIECDrawLines* grid = m_Scheme->FindRow(line - 1, cellRow)) {
            cells.PaintRow(row, *grid, cellRow, firstColumn, lastColumn, colours, background);
            painted = true;
        } else {
            painter.fillRect(row, background);
        }
    }
    // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1 in the height.
    if (y < area.bottom())
        painter.fillRect(QRect(gutter, y, width, area.bottom() - y + 1), background);
    // The element columns, a guide every 13 columns of the diagram as wide as its widest network.
    int columns = 0;
    for (const auto& network : m_Scheme->Networks)
        if (network->Cells)
            columns = std::max(columns, network->Cells->Cols);
    // The pixel just past the widest network's last column. Scrolled beyond it, the value falls to
    // the gutter or below and no guide is drawn.
    const int right = std::min(width, gutter + (columns - firstColumn) * w);
    // The first guide is the next multiple of 13 right of the first visible column. With
    // firstColumn 4, cells 8 wide and no gutter, x starts at 8 * (13 - 4) = 72, which is column
    // 13, and the next guide is at 176, column 26.
    if (painted)
        for (int x = gutter + w * (kGuideColumns - firstColumn % kGuideColumns); x < right; x += w * kGuideColumns)
            painter.fillRect(QRect(x, area.top(), 1, area.height()), QColor(0xC0, 0xC0, 0xC0));
    // The focus may sit on a child of the pane instead of the pane itself, so both are tested.
    if (m_Pane->hasFocus() || m_Pane->isAncestorOf(QApplication::focusWidget())) {
        const TBufferCoord caret = m_Pane->CaretXY();
        if (caret.Line >= firstLine && caret.Line <= lastLine)
            painter.fillRect(QRect(gutter + (caret.Char - m_Pane->LeftChar()) * w, (caret.Line - top) * height, 2, height),
                             colours[0].second);
    }
    painter.restore();
    // A changed window height means another set of visible lines. The refresh can wait for the
    // communication lock, so it is queued to run after the paint, and the new count is stored
    // first so that further paints do not queue it again. Qt drops the queued call if the view is
    // destroyed before it runs.
    if (m_Online && m_VisibleLines != m_Pane->LinesInWindow()) {
        m_VisibleLines = m_Pane->LinesInWindow();
        QMetaObject::invokeMethod(this, [this] { RefreshTrace(); }, Qt::QueuedConnection);
    }
}

// ---- entering, caret, keys ----

bool TKvLadderEditor::IsShown() const {
    // A floating window counts as shown whatever the pane's own visibility says.
    return m_Window.DockStr() && m_Window.DockStr()->IsFloating() ? true : m_Pane->isVisible();
}

// Does the work of a first entry once for each Rebuild. With a sender the view follows the source
// editor's debug mode. Without one, as SetDebug calls it, debug mode is already wanted, so it is
// switched on directly.
void TKvLadderEditor::Enter(bool withSender) {
    if (!m_Entered) {
        // Must be set before SetDebug is called, which would otherwise park a request for debug
        // mode in the source editor instead of carrying it out.
        m_Entered = true;
        m_VisibleLines = m_Pane->LinesInWindow();
        if (withSender) {
            SetDebug(m_SourceEditor->Debug());
        } else {
            g_Current = this;
            SetDebug(true);
        }
        m_Activated = true;
    }
    if (withSender)
        g_Current = this;
}

// Runs when any of the three editors is entered. The window's own handler gets the source editor
// as sender in each case, so it need not know the pane or the interface.
void TKvLadderEditor::Activate() {
    Enter(true);
    g_Current = this;
    if (m_SavedEnter)
        m_SavedEnter(*m_SourceEditor);
}

// Passes caret moves on to the source editor's handler, with both caret flags whichever one
// changed. The pane's other changes stay here; a scroll in debug mode resets the trace.
void TKvLadderEditor::PaneStatusChange(int changes) {
    if ((changes & (scCaretX | scCaretY)) && m_SourceEditor->OnStatusChange)
        m_SourceEditor->OnStatusChange(*m_SourceEditor, static_cast<TSynStatusChanges>(scCaretX | scCaretY));
    // AfterPaint draws the caret bar, so a moved caret shows only after the text area is painted
    // again.
    if (changes & (scCaretX | scCaretY))
        m_Pane->TextArea()->update();
    if ((changes & scTopLine) && m_Online)
        RefreshTrace();
}

bool TKvLadderEditor::StatusCaret(int& line, int& column) const {
    // The pane's caret is reported unless the interface or one of its children has the focus, so
    // there is an answer even when neither editor has it.
    const TSynEdit* focused = m_Interface->hasFocus() || m_Interface->isAncestorOf(QApplication::focusWidget())
                                  ? m_Interface
                                  : m_Pane;
    line = focused->CaretY();
    column = focused->CaretX();
    return true;
}

bool TKvLadderEditor::eventFilter(QObject* watched, QEvent* event) {
    const bool inPane = watched == m_Pane || m_Pane->isAncestorOf(qobject_cast<QWidget*>(watched));
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Shift+Tab goes between the diagram and the interface.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab) {
            (inPane ? m_Interface : m_Pane)->setFocus(Qt::BacktabFocusReason);
            // Consumed here, or Qt's own focus chain would move the focus once more.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (inPane) {
            // The pane would select a word: the window puts back the caret and the left column the
            // first click left and ends the update begun here.
            const TBufferCoord caret = m_Pane->CaretXY();
            m_Pane->BeginUpdate();
            platform::GetWindowLayer().PostMessage(m_Window.Handle(), edmsg::GraphicClick,
                                                   static_cast<WPARAM>((caret.Line & 0xFFFF) << 16 | (caret.Char & 0xFFFF)),
                                                   static_cast<LPARAM>(m_Pane->LeftChar()));
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// This view offers no operand text for its caret: whichever strings are given come back empty, and
// the call still succeeds.
bool TKvLadderEditor::TopGetText(std::string* first, std::string* second) {
    if (first)
        first->clear();
    if (second)
        second->clear();
    return true;
}

// ---- debug mode ----

void TKvLadderEditor::SetDebug(bool on) {
    // A repeat of the current mode ends here, so the broadcast at the end goes out for real
    // changes alone.
    if (on == m_Online)
        return;
    if (on && !m_Entered) {
        // Entering takes the source editor's mode: the request waits there.
        m_SourceEditor->SetDebug(true);
        // With no view entered so far and this one on screen, it is entered at once. Otherwise the
        // request is picked up by Activate.
        if (!g_Current && IsShown())
            Enter(false);
        return;
    }
    m_Online = on;
    if (on) {
        const KvCompiledFiles* files = GetTheCompiledFiles();
        TPlcClass* plc = GetCurrentPlc();
        // A source outside the compiled files goes into debug mode but is just repainted. A
        // compiled one needs a controller whose command word has bit 0x80 set; without it the
        // request is withdrawn, in the source editor too, and nothing is broadcast.
        if (!files || files->IndexOf(m_SourceEditor->FileName().c_str()) < 0) {
            Invalidate();
        } else if (plc && (plc->GetCommandWord() & 0x80) != 0) {
            RefreshTrace();
        } else {
            m_Online = false;
            m_SourceEditor->SetDebug(false);
            return;
        }
    } else {
        Invalidate();
    }
    m_SourceEditor->SetDebug(m_Online);
    if (m_SourceEditor->OnStatusChange)
        m_SourceEditor->OnStatusChange(*m_SourceEditor, 0);
    // Sent last, when m_Online and the source editor already agree, so a receiver that asks for
    // the mode gets the new one.
    SendMessageToAllForms(m_Window.Handle(), kDebugSwitched, reinterpret_cast<WPARAM>(this), m_Online ? 1 : 0);
}

void TKvLadderEditor::RefreshTrace() {
    // The early return holds no lock. Code added after this test must reach UnlockCommLoop on each
    // path.
    if (!LockCommLoop(kTraceHoldMs)) {
        m_TracePending = true;
        return;
    }
    m_TraceAddress = -1;
    m_TraceCount = 0;
    UnlockCommLoop();
    m_TracePending = false;
}

void TKvLadderEditor::CommDataUpdated() {
    // Comes before the mode test below, so that a reset left pending is still done while the
    // controller is in trace mode.
    if (m_TracePending)
        RefreshTrace();
    // In trace mode the pass carries nothing the view shows.
    if (const TPlcClass* plc = GetCurrentPlc(); plc && plc->Mode == 4)
        return;
    Invalidate();
}

// ---- writing back, finding, printing ----

bool TKvLadderEditor::GetModified() const { return m_OwnModified || m_Interface->Modified(); }

// Joins the interface editor's present text, with edits made since the last Rebuild, to the tail
// composed from the networks. On failure the caller's text is left untouched.
bool TKvLadderEditor::BuildSourceText(std::string& text) {
    std::string tail;
    if (!m_Scheme || !m_Scheme->ComposeSourceTail(tail))
        return false;
    text = m_Interface->Text() + tail;
    return true;
}

// Searches the source editor, as the pane holds drawn rows and not the source. The result is true
// also when nothing was found, since the user has been told.
bool TKvLadderEditor::Find(TxFindDialog* dialog) {
    const std::uint8_t options = TxFindDialog::TakeSearch(dialog);
    const KvEditorSearchState& state = GetEditorSearchState();
    if (m_SourceEditor->SearchReplace(state.LastSearchText, std::string(), options) > 0)
        return true;
    TxSynEditForm::ShowNotFound(dialog ? dialog->Handle() : m_Window.Handle(), state.LastSearchText);
    return true;
}

// Prints the scheme's rows page by page. Columns beyond the page width are left out, and a network
// may continue on the next page. True is returned also when there is no scheme or the printer
// cannot be started.
bool TKvLadderEditor::Print(QPrinter& printer) {
    QPainter painter;
    if (!m_Scheme || !painter.begin(&printer))
        return true;
    const QRect clip = painter.viewport();
    painter.setFont(m_Pane->DisplayFont());
    const QFontMetrics metrics(painter.font());
    const int lineHeight = std::max(metrics.height(), 1);
    const int header = 2 * lineHeight;
    // With a page 1000 high and lines of 20, the header takes 40 and 48 rows fit. At least one row
    // is assumed, so the page loop moves on even on a tiny page.
    const int rowsPerPage = std::max((clip.height() - header) / lineHeight, 1);
    const int lines = m_Pane->Lines().Count();
    // Taken from a white palette instead of the pane's, so dark screen colours do not reach the
    // paper.
    const LadderColours colours = MakeLadderColours(QPalette(Qt::white));
    KvLadderCellPainter cells;
    cells.Begin(painter);
    const int columns = clip.width() / std::max(cells.CharWidth(), 1);
    // An empty diagram still gives one page with its header.
    for (int first = 0, page = 1; first < std::max(lines, 1); first += rowsPerPage, ++page) {
        if (page > 1)
            printer.newPage();
        DrawPrintHeader(painter, QRect(clip.left(), clip.top(), clip.width(), lineHeight), m_SourceEditor->FileName(),
                        "Page " + std::to_string(page));
        int y = clip.top() + header;
        for (int line = first; line < std::min(first + rowsPerPage, lines); ++line, y += lineHeight) {
            int row = 0;
            if (const KvIECDrawLines* grid = m_Scheme->FindRow(line, row))
                cells.PaintRow(QRect(clip.left(), y, columns * cells.CharWidth(), lineHeight), *grid, row, 0, columns - 1,
                               colours, Qt::white);
        }
    }
    painter.end();
    return true;
}

// ---- installation ----

namespace {
// The relay view's maker and its test, as they were before the ladder view was installed.
std::function<std::unique_ptr<IKvEditorGraphicView>(TxSynEditForm&, bool)> g_RelayMaker;
std::function<bool(bool)> g_RelayKnown;
} // namespace

// Must not run twice without UninstallLadderViews between: the second run would save the ladder
// functions as the relay ones, and a request for a relay view would then call itself without end.
void InstallLadderViews() {
    g_RelayMaker = TxSynEditForm::MakeGraphicView;
    g_RelayKnown = TxSynEditForm::CanMakeGraphicView;
    TxSynEditForm::CanMakeGraphicView = [](bool ladder) {
        // A relay maker that was installed without a test counts as able to make its view.
        return ladder || (g_RelayMaker && (!g_RelayKnown || g_RelayKnown(false)));
    };
    TxSynEditForm::MakeGraphicView = [](TxSynEditForm& form, bool ladder) -> std::unique_ptr<IKvEditorGraphicView> {
        if (!ladder)
            return g_RelayMaker ? g_RelayMaker(form, false) : nullptr;
        return std::make_unique<TKvLadderEditor>(form);
    };
}

// Puts back what InstallLadderViews found, so views installed after it have to be uninstalled
// before it. A moved-from std::function has no specified content, hence the explicit clearing.
void UninstallLadderViews() {
    TxSynEditForm::MakeGraphicView = std::move(g_RelayMaker);
    TxSynEditForm::CanMakeGraphicView = std::move(g_RelayKnown);
    g_RelayMaker = nullptr;
    g_RelayKnown = nullptr;
}
