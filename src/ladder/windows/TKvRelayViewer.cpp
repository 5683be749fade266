/*
 * Draws a relay source as a circuit diagram: RelayCircuit lays the source lines out as elements,
 * m_Lines keeps one draw buffer for each pane line, and AfterPaint paints these over placeholder
 * text of equal length. Caret moves in the pane move the source caret and SelectLine goes the
 * other way, with m_CaretMoved stopping the echo. Views with live values share one RelayViews,
 * whose first entry is the view the monitor follows; Enlist, MakeMonitored and Unlist keep that
 * list and the monitor in step. After a communication pass, CommDataUpdated spreads the new values
 * and redraws the visible lines.
 */
#include "TKvRelayViewer.h"

#include "RelayPainter.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/CompileResults.h"
#include "editor/KvSearchDialogState.h"
#include "editor/forms/KvSymbolHint.h"
#include "editor/forms/TxSynEditForm.h"
#include "editor/windows/TxSearchDialogs.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvCellCodePage.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "ladder/relay/IKvRelayAbsoluteNames.h"
#include "ladder/relay/KvRelayInstrSet.h"
#include "ladder/relay/KvRelayPlcTracePort.h"
#include "ladder/relay/KvRelayPrintPlan.h"
#include "ladder/relay/KvRelayViewerOptions.h"
#include "ladder/relay/RelayCircuit.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TKvWatchObject.h"
#include "plccomm/TPlcClass.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/windows/KvIdeAccessors.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// The messages the view sends.
constexpr UINT kDebugSwitched = 33987, kEvaluate = 33785;

// The controller the views read, for the communication thread's trace reads.
std::atomic<TPlcClass*> g_Plc{nullptr};

// Gives the monitor trace reads from whichever controller CurrentPlc published last, so one port
// serves across a change of controller.
class CurrentPlcTracePort : public IKvRelayTracePort {
public:
    bool ReadTrace(int address, int count, TCommContext* ctx, std::vector<RelayTraceRecord>& records) override {
        // Loaded once into a local, so the null test and the read use the same pointer even if
        // another thread stores a new one between them.
        TPlcClass* plc = g_Plc.load();
        if (!plc)
            return false;
        KvRelayPlcTracePort port(*plc);
        return port.ReadTrace(address, count, ctx, records);
    }
};

// The IEC project's variables service for operand expansion.
class ApplicationAbsoluteNames : public IKvRelayAbsoluteNames {
public:
    bool GetAbsoluteName(const std::string& name, std::string& absolute) override {
        return ApplicationAbsoluteName(name, absolute);
    }
};

// The state shared by the relay views. The port stands before the monitor because the monitor is
// built with its address and members are destroyed in reverse order. The view pointers are not
// owned; Unlist removes them.
struct RelayViews {
    CurrentPlcTracePort port;
    KvRelayMonitor monitor{&port};
    std::vector<TKvRelayViewer*> views; // the monitor's order: the first is monitored
    TKvRelayViewer* lastActive = nullptr;
    ApplicationAbsoluteNames names;
};

// Built at the first call, so it does not depend on the order in which static objects of other
// files are set up.
RelayViews& Views() {
    static RelayViews views;
    return views;
}

// Also publishes the controller in g_Plc for the trace port. Code here that needs the controller
// should ask this function and not GetCurrentPlc, or the port would go on reading the old one.
TPlcClass* CurrentPlc() {
    TPlcClass* plc = GetCurrentPlc();
    g_Plc = plc;
    return plc;
}

// Advanced breaks win when a controller has both features. Without a controller the mode is Trace.
KvRelayOnlineMode CurrentMode(const TPlcClass* plc) {
    if (plc && plc->AdvancedBreaks.load())
        return KvRelayOnlineMode::DebugContext;
    if (plc && plc->HasRelayTrace.load())
        return KvRelayOnlineMode::RelayBreak;
    return KvRelayOnlineMode::Trace;
}

// The pane's placeholder: letters with a blank at columns 3, 12, 21 … so that words are elements.
std::string PlaceholderLine(int length) {
    // A length of 14 gives blanks at 3 and 12, "ooo oooooooo o", so moving by words goes from
    // element to element.
    std::string line(static_cast<std::size_t>(length), 'o');
    for (int c = 3; c < length; c += 9)
        line[static_cast<std::size_t>(c)] = ' ';
    return line;
}

// A circuit line is as long as the circuit is wide. A text line, told by the colour of its first
// cell, may be longer: with width 90 and its last non-blank cell at index 117 it gets 118. Cells
// after a zero code do not count, and 255 is the size of the buffers made in RebuildDiagram.
int LineLength(const KvDrawBuffer& buffer, int width) {
    int length = width;
    const int colour = buffer.GetColour(0);
    if (colour == RLC_TEXT || colour == RLC_INSTR_TEXT) {
        int last = -1;
        for (int i = 0; i < buffer.GetCount(); ++i) {
            const WORD code = buffer.GetCode(i);
            if (code == 0)
                break;
            if (code != ' ')
                last = i;
        }
        length = std::max(length, last + 1);
    }
    return std::clamp(length, 0, 255);
}

} // namespace

KvRelayMonitor& RelayViewsMonitor() { return Views().monitor; }

TKvRelayViewer::TKvRelayViewer(TxSynEditForm& window, KvRelayInstrSet* instrSet)
    : TSynEditPlugin(window.GraphicEditor), m_Window(window), m_SourceEditor(window.Editor), m_Pane(window.GraphicEditor),
      m_InstrSet(instrSet) {
    m_Pane->setCursor(Qt::ArrowCursor);
    m_Pane->SetTabWidth(m_SourceEditor->TabWidth());
    m_Pane->setToolTip(QString());
    m_SavedEnter = m_SourceEditor->OnEnter;
    m_SavedPaneEnter = m_Pane->OnEnter;
    m_Pane->OnStatusChange = [this](TSynEdit&, TSynStatusChanges changes) { PaneStatusChange(static_cast<int>(changes)); };
    m_Pane->OnEnter = [this](TSynEdit&) { Entered(); };
    m_SourceEditor->OnEnter = [this](TSynEdit&) { Entered(); };
    m_Pane->installEventFilter(this);
    // The children are the widgets that receive the pane's key and mouse events, so each needs the
    // filter as well.
    for (QWidget* child : m_Pane->findChildren<QWidget*>())
        child->installEventFilter(this);
    // The options ask for no repaint here, as RebuildDiagram sets the pane's text next.
    ApplyDisplayOptions(false);
    RebuildDiagram();
}

TKvRelayViewer::~TKvRelayViewer() {
    // Read before Detach forgets the current element. At the end it puts the source caret on the
    // line last looked at in the diagram.
    const int line = m_Current ? m_Current->LineNumber : 0;
    // Goes before Detach because it takes the circuit out of the monitor and may hand monitoring
    // to another view. It also clears m_Listed, so Detach does not remove the circuit a second
    // time.
    Unlist();
    Detach();
    m_Pane->removeEventFilter(this);
    for (QWidget* child : m_Pane->findChildren<QWidget*>())
        child->removeEventFilter(this);
    m_Pane->OnStatusChange = nullptr;
    m_Pane->OnEnter = m_SavedPaneEnter;
    m_SourceEditor->OnEnter = m_SavedEnter;
    m_Pane->SetReadOnly(false);
    m_Pane->SetText("");
    m_Pane->SetTextDrawn(true);
    // The source may have become shorter since the diagram was built, so the line is checked
    // against it.
    if (line > 0 && line <= m_SourceEditor->GetLineCount())
        m_SourceEditor->SetCaretXY({1, line});
}

// ---- the source ----

int TKvRelayViewer::GetLineCount() const { return m_SourceEditor->Lines().Count(); }

// The index counts from 0, unlike the editor's caret lines. Outside the source the text is empty.
std::string TKvRelayViewer::GetLineText(int index) const {
    return index >= 0 && index < GetLineCount() ? m_SourceEditor->Lines()[index] : std::string();
}

std::string TKvRelayViewer::GetShownLineText(int index) const {
    return ExpandRelayTabs(GetLineText(index), m_SourceEditor->TabWidth());
}

// ---- building ----

void TKvRelayViewer::Detach() {
    // The monitor holds a plain pointer to the circuit, so it must let go before the circuit is
    // destroyed.
    if (m_Listed && m_Circuit)
        Views().monitor.Remove(m_Circuit.get());
    m_Current = nullptr;
    // The circuit was built on the object collection and goes first. m_Current points to one of
    // those objects and is already cleared.
    m_Circuit.reset();
    m_Objects.reset();
    m_Lines.clear();
}

// Builds circuit, buffers and placeholder text anew from the source and keeps the view's place
// among the monitored ones. Returns the source line of the element that was current before, or 0
// if there was none.
int TKvRelayViewer::RebuildDiagram() {
    const int line = m_Current ? m_Current->LineNumber : 0;
    RelayViews& all = Views();
    const bool wasFirst = IsMonitored();
    m_Pane->BeginUpdate();
    m_Pane->SetReadOnly(false);
    // Keeps AfterPaint from drawing while m_Lines is empty or half filled.
    m_Painting = false;
    Detach();
    m_Objects = std::make_unique<TxRelayObjectCollection>(std::max(GetLineCount() / 2, 1), 50, this, m_InstrSet);
    m_Circuit = std::make_unique<RelayCircuit>(this, m_Objects.get());
    m_Circuit->SetFileName(m_SourceEditor->FileName());
    m_Lines.reserve(static_cast<std::size_t>(m_Circuit->GetLines()));
    std::string text;
    for (int i = 0; i < m_Circuit->GetLines(); ++i) {
        auto buffer = std::make_unique<KvDrawBuffer>(255);
        m_Circuit->DrawLine(*buffer, i);
        // Placeholder line and buffer get the same length, so a caret column in the pane names the
        // same cell in the buffer.
        const int length = LineLength(*buffer, m_Circuit->GetWidth());
        if (i > 0)
            text += '\n';
        text += PlaceholderLine(length);
        buffer->Resize(length);
        m_Lines.push_back(std::move(buffer));
    }
    // Saved before SetText, which can move both. The top line is put back last, as setting the
    // caret may scroll.
    const TBufferCoord caret = m_Pane->CaretXY();
    const int top = m_Pane->TopLine();
    m_Pane->SetText(text);
    m_Pane->SetCaretXY(caret);
    m_Pane->SetTopLine(top);
    if (m_Listed) {
        // Detach took the old circuit out of the monitor while this view kept its place in the
        // shared list. If it stood first there, the new circuit has to be made the monitored one
        // again, or the two orders would differ.
        all.monitor.Add(m_Circuit.get());
        if (wasFirst)
            all.monitor.SetMonitored(m_Circuit.get());
    }
    m_Painting = true;
    m_Pane->SetReadOnly(true);
    m_Pane->EndUpdate();
    // Until SelectLine has matched pane and source again, SetDebug parks a request to switch on in
    // the source editor.
    m_Synced = false;
    // Pane positions count from 1 and circuit cells from 0, hence the - 1 on both.
    m_Current = m_Circuit->FindAtCell(m_Pane->CaretX() - 1, m_Pane->CaretY() - 1);
    if (m_Online)
        RefreshOnline();
    return line;
}

void TKvRelayViewer::ApplyDisplayOptions(bool update) {
    // Set from the project kind at each call, so the options have to be applied again for operand
    // expansion to follow a change between IEC and other projects.
    SetRelayExpansionContext(IsIecProject(), &Views().names);
    const KvRelayViewerOptions& o = RelayViewerOptions();
    // Scrolling past the line end lets the caret stand right of a short placeholder line. Smart
    // tabs and auto indent follow the text of a line, which here is just filler.
    m_Pane->SetOptions((m_Pane->Options() & ~(eoSmartTabs | eoAutoIndent)) | eoScrollPastEol);
    m_Pane->SetReadOnly(true);
    m_Pane->SetInsertMode(true);
    // The cells are painted over the placeholder lines: their letters need not be drawn.
    m_Pane->SetTextDrawn(false);
    m_Pane->SetEditorFont(o.FontName, o.FontSize);
    m_Pane->SetFontColor(static_cast<TColor>(o.Palette[RLC_TEXT].Foreground));
    m_Pane->SetColor(static_cast<TColor>(o.Palette[RLC_TEXT].Background));
    m_Pane->SetRightEdge(0);
    m_Pane->SetBookmarkGlyphsVisible(o.ShowBookmarks);
    m_Pane->SetGutterWidth(o.GutterWidth);
    // The bookmarks need the gutter they are drawn in.
    m_Pane->SetGutterVisible(o.ShowGutter || o.ShowBookmarks);
    if (update)
        m_Pane->TextArea()->update();
}

// ---- painting ----

void TKvRelayViewer::AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) {
    // False while RebuildDiagram replaces the buffers that are read below.
    if (!m_Painting)
        return;
    const int gutter = m_Pane->GutterVisible() ? m_Pane->GutterWidth() : 0;
    const int height = std::max(m_Pane->LineHeight(), 1);
    const int width = painter.device()->width();
    QRect area = clip.intersected(QRect(gutter, 0, std::max(width - gutter, 0), painter.device()->height()));
    if (area.isEmpty())
        return;
    painter.save();
    painter.setClipRect(area);
    painter.setFont(m_Pane->DisplayFont());
    const KvRelayViewerOptions& o = RelayViewerOptions();
    const RelayColours colours = MakeRelayColours(o.Palette, m_Pane->palette());
    const QColor paneColour = colours[RLC_TEXT].second;
    painter.setBrush(paneColour);
    painter.setPen(colours[RLC_TEXT].first);
    RelayPainter cells;
    cells.Begin(painter, m_Pane->CharWidth());
    const int top = m_Pane->TopLine();
    // LeftChar counts from 1 and buffer cells from 0.
    const int firstColumn = m_Pane->LeftChar() - 1;
    int y = (firstLine - top) * height;
    for (int line = firstLine; line <= lastLine; ++line, y += height) {
        const QRect row(gutter, y, std::max(width - gutter, 0), height);
        const KvDrawBuffer* buffer =
            line >= 1 && line <= static_cast<int>(m_Lines.size()) ? m_Lines[static_cast<std::size_t>(line - 1)].get() : nullptr;
        cells.DrawLine(row, buffer, &colours, firstColumn);
    }
    // Fills the space under the last line; QRect::bottom() still lies inside the area, hence the +
    // 1.
    if (y < area.bottom())
        painter.fillRect(QRect(gutter, y, width, area.bottom() - y + 1), paneColour);
    // The caret, a vertical line, over the cells.
    if (m_Pane->hasFocus() || m_Pane->isAncestorOf(QApplication::focusWidget())) {
        const TBufferCoord caret = m_Pane->CaretXY();
        if (caret.Line >= firstLine && caret.Line <= lastLine) {
            const int x = gutter + (caret.Char - m_Pane->LeftChar()) * cells.CharWidth();
            painter.fillRect(QRect(x, (caret.Line - top) * height, 2, height), colours[RLC_TEXT].first);
        }
    }
    painter.restore();
    // The window height has changed, so other lines are visible. Queued because RefreshOnline
    // redraws the buffers being painted from here; it stores the new count itself, which ends the
    // requests.
    if (m_Online && m_VisibleLines != m_Pane->LinesInWindow())
        QMetaObject::invokeMethod(this, [this] { RefreshOnline(); }, Qt::QueuedConnection);
}

// Draws one line, counted from 0, again from the circuit's present values. The new buffer is cut
// to the stored length, so it still matches the placeholder text. Lines outside the diagram are
// ignored, which lets RedrawVisible run past the end.
void TKvRelayViewer::RedrawLine(int line) {
    if (!m_Circuit || line < 0 || line >= static_cast<int>(m_Lines.size()))
        return;
    KvDrawBuffer& stored = *m_Lines[static_cast<std::size_t>(line)];
    KvDrawBuffer fresh(255);
    m_Circuit->DrawLine(fresh, line);
    fresh.Resize(stored.GetCount());
    stored = std::move(fresh);
}

void TKvRelayViewer::RedrawVisible() {
    const int top = m_Pane->TopLine();
    // One line more than fits entirely, for a line cut by the lower edge.
    const int last = top + m_Pane->LinesInWindow();
    for (int line = top; line <= last; ++line)
        RedrawLine(line - 1);
    m_Pane->InvalidateLines(top, last);
    m_Pane->TextArea()->update();
}

// ---- caret and focus ----

void TKvRelayViewer::PaneStatusChange(int changes) {
    if (!m_Circuit)
        return;
    if (changes & (scCaretX | scCaretY)) {
        RelayObject* found = m_Circuit->FindAtCell(m_Pane->CaretX() - 1, m_Pane->CaretY() - 1);
        // The source caret follows when the caret reaches another element. Moves inside one
        // element leave it where it is.
        if (found != m_Current) {
            m_Current = found;
            if (found && !m_CaretMoved) {
                // Raised around the source caret's move, so a pane caret change caused by it does
                // not move the source caret again.
                m_CaretMoved = true;
                m_SourceEditor->SetCaretXY({1, found->LineNumber});
                m_CaretMoved = false;
            }
        }
        // The window's handler is told of a pane caret move with the source editor as sender, also
        // when the element stayed the same.
        if (m_SourceEditor->OnStatusChange)
            m_SourceEditor->OnStatusChange(*m_SourceEditor, static_cast<TSynStatusChanges>(changes));
        m_Pane->TextArea()->update();
    }
    // RefreshOnline stores the top line in m_LastTop, so a repeated report of the same position
    // costs no second refresh.
    if ((changes & scTopLine) && m_Online && m_Pane->TopLine() != m_LastTop)
        RefreshOnline();
}

void TKvRelayViewer::SelectLine(int sourceLine, bool centre) {
    if (!m_Circuit)
        return;
    RelayObject* e = m_Circuit->FindAtLine(sourceLine);
    if (!e)
        return;
    // An instruction's symbol stands on its middle line; a text line is its top.
    const int line = (e->IsInstruction() ? e->Top + 1 : e->Top) + 1;
    // The source caret stays where the caller put it.
    m_CaretMoved = true;
    m_Pane->SetCaretXY({e->Left + 1, line});
    m_CaretMoved = false;
    m_Current = e;
    if (centre)
        m_Pane->SetTopLine(std::max(line - m_Pane->LinesInWindow() / 2 + 1, 1));
    // From here on SetDebug carries out a request to switch on instead of parking it.
    m_Synced = true;
}

bool TKvRelayViewer::IsShown() const {
    // A floating window counts as shown without asking the pane.
    return m_Window.DockStr() && m_Window.DockStr()->IsFloating() ? true : m_Pane->isVisible();
}

void TKvRelayViewer::Entered() {
    RelayViews& all = Views();
    if (!m_Activated) {
        m_Activated = true;
        // Must come before SetDebug below, since it sets m_Synced, without which a request for
        // debug mode is not carried out.
        SelectLine(m_SourceEditor->CaretY(), true);
        m_VisibleLines = m_Pane->LinesInWindow();
        SetDebug(m_SourceEditor->Debug());
    }
    all.lastActive = this;
    if (m_SavedEnter)
        m_SavedEnter(*m_SourceEditor);
    // The entered view takes over the monitoring from the view that had it.
    if (m_Online && m_Listed && !IsMonitored())
        MakeMonitored();
}

bool TKvRelayViewer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so that one is masked out. With Shift, Ctrl or
        // Alt the key goes on to the pane.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            ActivateElement();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        // The pane would select a word: the window puts the caret back where the first click left it
        // and ends the update begun here.
        const TBufferCoord caret = m_Pane->CaretXY();
        // Read along with the caret before the element is activated, which may open a message box
        // or reach other windows.
        const int left = m_Pane->LeftChar();
        m_Pane->BeginUpdate();
        ActivateElement();
        platform::GetWindowLayer().PostMessage(m_Window.Handle(), edmsg::GraphicClick,
                                               static_cast<WPARAM>((caret.Line & 0xFFFF) << 16 | (caret.Char & 0xFFFF)),
                                               static_cast<LPARAM>(left));
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- elements ----

std::string TKvRelayViewer::GetCurOperName() const {
    return m_Current ? m_Current->GetOperandText(this, 256) : std::string();
}

bool TKvRelayViewer::TopGetText(std::string* first, std::string* second) {
    if (second)
        second->clear();
    if (first)
        *first = GetCurOperName();
    return true;
}

bool TKvRelayViewer::StatusCaret(int& line, int& column) const {
    line = m_Pane->CaretY();
    column = m_Pane->CaretX();
    return true;
}

// The operand mask of the element's instruction decides what happens: a bit operand is written to
// the controller, another known kind is offered to the forms for evaluation, and for the rest
// nothing is done. An empty operand or one of 512 characters and more is ignored.
void TKvRelayViewer::ActivateElement() {
    if (!m_Current || !m_Current->Row)
        return;
    const std::string operand = m_Current->GetOperandText(this);
    if (operand.empty() || operand.size() >= 512)
        return;
    const DWORD mask = m_Current->Row->OperandMask;
    // Of the bits 0, 1, 2, 3, 5 and 7, bit 0 must be the one that is set. 0x0001 and 0x0011 pass,
    // as bit 4 is not looked at; 0x0003 does not and goes on to the evaluate message below.
    if ((mask & 0x00AF) == 0x0001) {
        TKvWatchObject watch(operand);
        TPlcClass* plc = CurrentPlc();
        // Without a controller, or for an operand that does not resolve to something with a bit
        // mask, the key press or double click has no effect.
        if (!plc || !watch.ResolveType(true, nullptr) || !watch.BitMask)
            return;
        TCommContext ctx;
        ctx.OwnerWindow = m_Window.Handle();
        plc->AttachServer(ctx);
        // Anything but 0 means the semaphore was not obtained, so that path must not release it.
        // Once it is obtained, the write has to be followed by ReleaseSemaphore.
        if (plc->RequestSemaphore(ctx, kRelayToggleWaitMs) != 0) {
            ShowMessageBoxId(m_Window.Handle(), 5727, MB_ICONERROR);
            return;
        }
        const std::uint8_t value = 1;
        plc->setValue(static_cast<char>(watch.Area), watch.Address, watch.BitMask, &value, 1, true, ctx);
        plc->ReleaseSemaphore(ctx);
        return;
    }
    // Sent, not posted: the text lives only for this call.
    if (mask & 0x002F)
        SendMessageToAllForms(m_Window.Handle(), kEvaluate, reinterpret_cast<WPARAM>(operand.c_str()), 0);
}

// Searches the source text and shows a hit as the element of its line. The result is true also
// when nothing was found, since the user has been told.
bool TKvRelayViewer::Find(TxFindDialog* dialog) {
    const std::uint8_t options = TxFindDialog::TakeSearch(dialog);
    const KvEditorSearchState& state = GetEditorSearchState();
    // A search from the dialog with no element under the pane's caret starts from the source
    // caret's line.
    if (dialog && !m_Current)
        SelectLine(m_SourceEditor->CaretY(), false);
    // From the line of the element under the caret on, past the text found there before.
    if (m_Current && !(options & ssoEntireScope)) {
        const int line = m_Current->LineNumber;
        const bool back = (options & ssoBackwards) != 0;
        // Forwards the search starts behind the last character, so a line of 12 characters gives
        // column 13; backwards it starts at column 1. Either way the current line is left, and a
        // repeated search does not stop at the same element.
        m_SourceEditor->SetCaretXY({back ? 1 : static_cast<int>(m_SourceEditor->LineText(line).size()) + 1, line});
    }
    if (m_SourceEditor->SearchReplace(state.LastSearchText, std::string(), options) > 0) {
        SelectLine(m_SourceEditor->CaretY(), true);
        m_Pane->TextArea()->update();
        return true;
    }
    TxSynEditForm::ShowNotFound(dialog ? dialog->Handle() : m_Window.Handle(), state.LastSearchText);
    return true;
}

// ---- debug mode and monitoring ----

bool TKvRelayViewer::IsMonitored() const {
    const RelayViews& all = Views();
    // The first view in the shared list is the monitored one. The list and the monitor are changed
    // together, so this answer holds for both.
    return m_Listed && !all.views.empty() && all.views.front() == this;
}

int TKvRelayViewer::ViewCount() { return static_cast<int>(Views().views.size()); }

TKvRelayViewer* TKvRelayViewer::ViewAt(int index) {
    const auto& views = Views().views;
    return index >= 0 && index < static_cast<int>(views.size()) ? views[static_cast<std::size_t>(index)] : nullptr;
}

// Adds the view at the end of the list and its circuit to the monitor. A view that finds the list
// empty thereby stands first and counts as monitored. Without a circuit nothing is listed.
void TKvRelayViewer::Enlist() {
    if (m_Listed || !m_Circuit)
        return;
    RelayViews& all = Views();
    all.monitor.Add(m_Circuit.get());
    all.views.push_back(this);
    m_Listed = true;
}

// Moves the view to the front of the list and makes its circuit the monitored one: from A, B, C a
// call on C gives C, A, B. The view must have a circuit, because Enlist otherwise adds nothing and
// the list may be empty.
void TKvRelayViewer::MakeMonitored() {
    Enlist();
    RelayViews& all = Views();
    if (all.views.front() == this) {
        RefreshOnline();
        return;
    }
    // Taken before the list is reordered, since front() is this view afterwards.
    TKvRelayViewer* previous = all.views.front();
    all.views.erase(std::find(all.views.begin(), all.views.end(), this));
    all.views.insert(all.views.begin(), this);
    all.monitor.SetMonitored(m_Circuit.get());
    RefreshOnline();
    // The monitor cleared the previous view's values.
    previous->RedrawVisible();
}

// Takes the view out of the monitor and the list. If it was the monitored one, the first other
// view on screen takes over; if none is shown, the list keeps its order.
void TKvRelayViewer::Unlist() {
    RelayViews& all = Views();
    if (all.lastActive == this)
        all.lastActive = nullptr;
    if (!m_Listed)
        return;
    // Asked while the view is still in the list; after the erase the answer would be lost.
    const bool wasFirst = IsMonitored();
    if (m_Circuit)
        all.monitor.Remove(m_Circuit.get());
    all.views.erase(std::find(all.views.begin(), all.views.end(), this));
    m_Listed = false;
    m_RefreshPending = false;
    if (wasFirst)
        for (TKvRelayViewer* view : all.views)
            if (view->IsShown()) {
                // MakeMonitored reorders the list this loop runs over, so the loop has to end
                // right after it.
                view->MakeMonitored();
                break;
            }
    // Keeps a last active view as long as any view is listed.
    if (!all.lastActive && !all.views.empty())
        all.lastActive = all.views.front();
}

void TKvRelayViewer::SetDebug(bool on) {
    if (on == m_Online)
        return;
    if (on && !m_Synced) {
        // Activation takes the source editor's mode: keep the request there so it is not lost.
        m_SourceEditor->SetDebug(true);
        // With no view active yet and this one on screen, it is entered at once. Entered
        // synchronises the caret and then calls SetDebug again with the mode just stored in the
        // source editor.
        if (!Views().lastActive && IsShown())
            Entered();
        return;
    }
    m_Online = on;
    if (on) {
        const KvCompiledFiles* files = GetTheCompiledFiles();
        const bool compiled = files && files->IndexOf(m_SourceEditor->FileName().c_str()) >= 0;
        TPlcClass* plc = CurrentPlc();
        // A source outside the compiled files stays in debug mode but has no live values: the view
        // leaves the list and is drawn without any.
        if (!compiled) {
            Unlist();
            if (m_Circuit)
                m_Circuit->ClearValues();
            RedrawVisible();
        } else if (plc && (plc->GetCommandWord() & 0x80) != 0) {
            MakeMonitored();
        } else {
            // Without a controller whose command word has bit 0x80 set, the view stays offline and
            // nothing is broadcast.
            m_Online = false;
            return;
        }
    } else {
        // The monitor lets go of the circuit before the circuit is taken offline and its values
        // are cleared.
        Unlist();
        if (m_Circuit) {
            m_Circuit->GoOffline();
            m_Circuit->ClearValues();
        }
        RedrawVisible();
    }
    m_SourceEditor->SetDebug(on);
    if (m_SourceEditor->OnStatusChange)
        m_SourceEditor->OnStatusChange(*m_SourceEditor, 0);
    // Comes last, when view and source editor already show the new mode to a receiver that asks.
    SendMessageToAllForms(m_Window.Handle(), kDebugSwitched, reinterpret_cast<WPARAM>(this), on ? 1 : 0);
}

// Tells the circuit which lines are visible and in what mode, then redraws them. A listed view
// goes through the shared monitor; any other one selects its visible lines directly.
void TKvRelayViewer::RefreshOnline() {
    if (!m_Circuit)
        return;
    TPlcClass* plc = CurrentPlc();
    const KvRelayOnlineMode mode = CurrentMode(plc);
    // The pane's top line counts from 1 and circuit lines from 0.
    const int first = m_Pane->TopLine() - 1;
    const int last = first + m_Pane->LinesInWindow();
    m_VisibleLines = m_Pane->LinesInWindow();
    // Stored together with the line count, so PaneStatusChange and AfterPaint can tell whether the
    // visible part has changed since.
    m_LastTop = m_Pane->TopLine();
    if (m_Listed) {
        // Watches are expected of the monitored view in Trace mode alone, so a refresh is left
        // pending just in that case.
        Views().monitor.SetVisible(m_Circuit.get(), first, last, m_Online, mode);
        // The loop was busy: the watches are made at the next pass.
        m_RefreshPending = m_Online && IsMonitored() && mode == KvRelayOnlineMode::Trace && !m_Circuit->WatchesHeld();
    } else {
        m_Circuit->SelectVisible(first, last, false, false);
        m_RefreshPending = false;
    }
    // A view that is offline or not listed gets no new values, so old ones are removed before
    // drawing.
    if (!m_Online || !m_Listed)
        m_Circuit->ClearValues();
    RedrawVisible();
}

void TKvRelayViewer::CommDataUpdated() {
    // Tried before the values are spread, so that watches that could not be made earlier are asked
    // for again at each pass.
    if (m_RefreshPending)
        RefreshOnline();
    // The monitor is shared, so its pending values are spread by the monitored view and not once
    // for each open view.
    if (IsMonitored()) {
        Views().monitor.SpreadPending();
        RedrawVisible();
    }
}

// Spreads what a trace brought. If there was nothing to spread, the old values are cleared unless
// all is set, in which case they stay on screen.
void TKvRelayViewer::UpdateTrace(bool all) {
    if (!IsMonitored())
        return;
    if (!Views().monitor.SpreadPending() && !all && m_Circuit)
        m_Circuit->ClearValues();
    RedrawVisible();
}

// ---- printing ----

void TKvRelayViewer::PrintHeader(QPainter& painter, const QRect& clip, int page, int depth, int headerHeight) {
    // A continuation page to the right adds its depth, so page 3 at depth 1 reads "Page 3 [1]".
    std::string number = "Page " + std::to_string(page);
    if (depth > 0)
        number += " [" + std::to_string(depth) + "]";
    DrawPrintHeader(painter, QRect(clip.left(), clip.top(), clip.width(), headerHeight), m_SourceEditor->FileName(), number);
}

void TKvRelayViewer::PrintPage(QPainter& painter, const KvRelayPrintPage& page, int columns, int top, int lineHeight,
                               const QRect& clip) {
    // Printing has its own palette, so the screen's colours do not reach the paper.
    const RelayColours colours = MakeRelayColours(RelayViewerOptions().PrintPalette(), m_Pane->palette());
    RelayPainter cells;
    cells.Begin(painter);
    // Print passes twice the header height as top, so half of it is the header line and the other
    // half the space under it.
    const int header = top / 2;
    PrintHeader(painter, clip, page.Number, page.Depth, header);
    // The right end of the page's columns, from one to two header heights down.
    const int right = clip.left() + columns * cells.CharWidth();
    painter.fillRect(QRect(right, clip.top() + header, 1, header), Qt::black);
    int y = clip.top() + top;
    for (int line = page.FirstLine; line < page.EndLine; ++line, y += lineHeight) {
        const KvDrawBuffer& buffer = *m_Lines[static_cast<std::size_t>(line)];
        // Lines keep their place on continuation pages; those ending before the page's columns leave it blank.
        if (buffer.GetCount() <= page.Depth * columns)
            continue;
        painter.setBrush(Qt::white);
        painter.setPen(Qt::black);
        cells.DrawLine(QRect(clip.left(), y, columns * cells.CharWidth(), lineHeight), &buffer, &colours,
                       page.Depth * columns);
    }
}

// Splits the diagram into pages both downwards and to the right and prints them in the planned
// order. True is returned also when the printer cannot be started.
bool TKvRelayViewer::Print(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        return true;
    const QRect clip = painter.viewport();
    painter.setFont(m_Pane->DisplayFont());
    const QFontMetrics metrics(painter.font());
    const int columns = RelayPrintColumns(clip.width() / std::max(metrics.horizontalAdvance(QLatin1Char('W')), 1));
    const int dpi = printer.logicalDpiY();
    const int size = m_Pane->FontSize();
    // The font size from points to device pixels plus a fifth of it. Size 10 at 600 dpi gives 83 +
    // 16 = 99 with integer division, and a top margin of 198.
    const int header = size * dpi / 72 + size * dpi / 360;
    const int lineHeight = std::max(metrics.height(), 1);
    const int top = 2 * header;
    // The page plan needs each line's real length, as a text line can reach further right than the
    // circuit.
    std::vector<int> lengths;
    for (const auto& line : m_Lines)
        lengths.push_back(line->GetCount());
    const std::vector<KvRelayPrintPage> pages =
        RelayPrintPages(lengths, columns, std::max((clip.height() - top) / lineHeight, 1));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The painter starts on the first page, so a new one is asked for from the second on.
        if (i > 0)
            printer.newPage();
        PrintPage(painter, pages[i], columns, top, lineHeight, clip);
    }
    painter.end();
    return true;
}

// ---- installation ----

namespace {
// The ladder view's maker and its test, as they were before the relay view was installed.
std::function<std::unique_ptr<IKvEditorGraphicView>(TxSynEditForm&, bool)> g_LadderMaker;
std::function<bool(bool)> g_LadderKnown;
} // namespace

void InstallRelayViews() {
    // The ladder view's maker, when one is installed, stays for ladder sources.
    g_LadderMaker = TxSynEditForm::MakeGraphicView;
    g_LadderKnown = TxSynEditForm::CanMakeGraphicView;
    // Relay sources are accepted at once. Ladder ones depend on the saved maker, and a maker saved
    // without a test counts as able.
    TxSynEditForm::CanMakeGraphicView = [](bool ladder) {
        return !ladder || (g_LadderMaker && (!g_LadderKnown || g_LadderKnown(true)));
    };
    TxSynEditForm::MakeGraphicView = [](TxSynEditForm& form, bool ladder) -> std::unique_ptr<IKvEditorGraphicView> {
        if (ladder)
            return g_LadderMaker ? g_LadderMaker(form, true) : nullptr;
        // The window chooses between two instruction tables. Without the chosen one no view is
        // made, and the caller gets null.
        KvRelayInstrSet* set = form.UseSecondRelayTable ? RelayInstrSetExtended() : RelayInstrSetBasic();
        if (!set)
            return nullptr;
        return std::make_unique<TKvRelayViewer>(form, set);
    };
    // Gives other code access to the shared monitor until UninstallRelayViews withdraws it.
    SetRelayView(&Views().monitor);
}

// Puts back what InstallRelayViews found, so it has to run before the uninstalling of views
// installed earlier. The saved functions are cleared explicitly because a moved-from std::function
// has no specified content.
void UninstallRelayViews() {
    SetRelayView(nullptr);
    TxSynEditForm::MakeGraphicView = std::move(g_LadderMaker);
    TxSynEditForm::CanMakeGraphicView = std::move(g_LadderKnown);
    g_LadderMaker = nullptr;
    g_LadderKnown = nullptr;
}
