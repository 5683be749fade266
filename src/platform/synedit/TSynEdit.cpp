/*
 * Puts a line-and-column editor interface over QScintilla: callers see one-based lines and byte
 * columns, while Scintilla works with zero-based byte positions. Keys run through a fixed table
 * into ExecuteCommand, which sends Scintilla messages or edits by position through Impl::Replace.
 * Each text change is noted by Changed before it happens and taken in afterwards, which keeps the
 * styling marks and the plug-ins' line numbers in step. StatusBatch and BeginUpdate hold status
 * reports back until CheckStatus can compare one snapshot with the last. StyleText highlights line
 * by line and keeps the highlighter's range in Scintilla's line states. Paint sets special line
 * colours first, then has the text drawn, then calls the plug-ins.
 */
#include "TSynEdit.h"

#include "SynEditAccessible.h"
#include "SynEditPrivate.h"
#include "TSynEditPlugin.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using SB = QsciScintillaBase;

namespace {

// Scintilla draws its margins in index order, so the line numbers stand to the left of the glyphs.
constexpr int kLineNumberMargin = 0;
constexpr int kGlyphMargin = 1;
// Scintilla leaves the indicators below 8 to lexers, so the two used for special line colours
// start there.
constexpr int kBackgroundIndicator = 8;
constexpr int kForegroundIndicator = 9;
constexpr unsigned kBookmarkMask = 0x3FF;
// Changes are told before they are made. Told after, QScintilla counts the characters from the start
// of the text to the change (for assistive technology, whether or not any listens): a keystroke near
// the end of a large file would cost that walk. A change is taken in when the next call to Scintilla
// finds it done (Impl::Send); only while assistive technology listens is it told after it too.
constexpr long kChangesAhead = QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;
// Added to the event mask for one change at a time, while assistive technology listens. Changed
// takes it off again when the notice after the change arrives.
constexpr long kChangesDone = QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only. The bytes of multi-byte characters pass unchanged, so a search without
// case still tells accented capitals from small ones, and the length stays the same, which lets
// SearchReplace compare byte by byte.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// HandleKey wants the modifiers to match exactly, so a key that should also work with Shift held
// needs an entry of its own, as Backspace and Return have.
struct KeyBinding {
    int key;
    Qt::KeyboardModifiers modifiers;
    TSynEditorCommand command;
};

using C = TSynEditorCommand;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
const Qt::KeyboardModifiers kShiftAlt = Qt::ShiftModifier | Qt::AltModifier;

// Relies on the ten marker commands of a group having consecutive values: ecGotoMarker0 plus 3
// must be ecGotoMarker3. ExecuteCommand takes the number back out in the same way.
C Offset(C first, int n) { return static_cast<C>(static_cast<int>(first) + n); }

// The editor's standard key table.
const std::vector<KeyBinding>& KeyTable() {
    // Built once, at first use, and then shared by the editors of the program.
    static const std::vector<KeyBinding> table = [] {
        // HandleKey takes the first entry that matches, so a second entry for the same key and
        // modifiers further down would have no effect.
        std::vector<KeyBinding> t = {
            {Qt::Key_Left, kNone, C::ecLeft}, {Qt::Key_Right, kNone, C::ecRight},
            {Qt::Key_Up, kNone, C::ecUp}, {Qt::Key_Down, kNone, C::ecDown},
            {Qt::Key_Left, kCtrl, C::ecWordLeft}, {Qt::Key_Right, kCtrl, C::ecWordRight},
            {Qt::Key_Home, kNone, C::ecLineStart}, {Qt::Key_End, kNone, C::ecLineEnd},
            {Qt::Key_PageUp, kNone, C::ecPageUp}, {Qt::Key_PageDown, kNone, C::ecPageDown},
            {Qt::Key_Home, kCtrl, C::ecEditorTop}, {Qt::Key_End, kCtrl, C::ecEditorBottom},
            {Qt::Key_Left, kShift, C::ecSelLeft}, {Qt::Key_Right, kShift, C::ecSelRight},
            {Qt::Key_Up, kShift, C::ecSelUp}, {Qt::Key_Down, kShift, C::ecSelDown},
            {Qt::Key_Left, kCtrlShift, C::ecSelWordLeft}, {Qt::Key_Right, kCtrlShift, C::ecSelWordRight},
            {Qt::Key_Home, kShift, C::ecSelLineStart}, {Qt::Key_End, kShift, C::ecSelLineEnd},
            {Qt::Key_PageUp, kShift, C::ecSelPageUp}, {Qt::Key_PageDown, kShift, C::ecSelPageDown},
            {Qt::Key_Home, kCtrlShift, C::ecSelEditorTop}, {Qt::Key_End, kCtrlShift, C::ecSelEditorBottom},
            {Qt::Key_A, kCtrl, C::ecSelectAll},
            {Qt::Key_C, kCtrl, C::ecCopy}, {Qt::Key_Insert, kCtrl, C::ecCopy},
            {Qt::Key_X, kCtrl, C::ecCut}, {Qt::Key_Delete, kShift, C::ecCut},
            {Qt::Key_V, kCtrl, C::ecPaste}, {Qt::Key_Insert, kShift, C::ecPaste},
            {Qt::Key_Z, kCtrl, C::ecUndo}, {Qt::Key_Backspace, kAlt, C::ecUndo},
            {Qt::Key_Z, kCtrlShift, C::ecRedo}, {Qt::Key_Backspace, kShiftAlt, C::ecRedo},
            {Qt::Key_I, kCtrlShift, C::ecBlockIndent}, {Qt::Key_U, kCtrlShift, C::ecBlockUnindent},
            {Qt::Key_Delete, kNone, C::ecDeleteChar}, {Qt::Key_Backspace, kNone, C::ecDeleteLastChar},
            {Qt::Key_Backspace, kShift, C::ecDeleteLastChar},
            {Qt::Key_T, kCtrl, C::ecDeleteWord}, {Qt::Key_Y, kCtrl, C::ecDeleteLine},
            {Qt::Key_Y, kCtrlShift, C::ecDeleteEOL}, {Qt::Key_N, kCtrl, C::ecInsertLine},
            {Qt::Key_Return, kNone, C::ecLineBreak}, {Qt::Key_Enter, kNone, C::ecLineBreak},
            {Qt::Key_Return, kShift, C::ecLineBreak}, {Qt::Key_M, kCtrl, C::ecLineBreak},
            {Qt::Key_Tab, kNone, C::ecTab}, {Qt::Key_Backtab, kShift, C::ecShiftTab},
            {Qt::Key_Tab, kShift, C::ecShiftTab},
            {Qt::Key_N, kCtrlShift, C::ecNormalSelect}, {Qt::Key_M, kCtrlShift, C::ecColumnSelect},
            {Qt::Key_L, kCtrlShift, C::ecLineSelect}, {Qt::Key_B, kCtrlShift, C::ecMatchBracket},
            {Qt::Key_F1, kCtrl, C::ecContextHelp}, {Qt::Key_Insert, kNone, C::ecToggleMode},
        };
        // Ctrl+Shift+digit may arrive as the digit or as the US layout's shifted symbol.
        static const std::array<int, 10> shifted = {Qt::Key_ParenRight, Qt::Key_Exclam, Qt::Key_At,
                                                    Qt::Key_NumberSign, Qt::Key_Dollar, Qt::Key_Percent,
                                                    Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                                    Qt::Key_ParenLeft};
        // For n = 2 this adds Ctrl+2 to go to bookmark 2, and Ctrl+Shift+2, Ctrl+Shift+@ and
        // Ctrl+@ to set it. The last form serves events that carry the shifted symbol without the
        // Shift flag. The shifted symbols are indexed by digit, so the list starts with the one
        // for 0.
        for (int n = 0; n < 10; ++n) {
            t.push_back({Qt::Key_0 + n, kCtrl, Offset(C::ecGotoMarker0, n)});
            t.push_back({Qt::Key_0 + n, kCtrlShift, Offset(C::ecSetMarker0, n)});
            t.push_back({shifted[static_cast<std::size_t>(n)], kCtrlShift, Offset(C::ecSetMarker0, n)});
            t.push_back({shifted[static_cast<std::size_t>(n)], kCtrl, Offset(C::ecSetMarker0, n)});
        }
        return t;
    }();
    return table;
}

// The four listed names count as missing even where the font database knows them, and so does an
// empty name. EditorFont then takes the system's fixed-width font.
bool IsFallbackFont(const std::string& name) {
    static const char* const missing[] = {"Courier New", "Fixedsys", "Lucida Console", "Terminal"};
    for (const char* m : missing)
        if (name == m)
            return true;
    return name.empty() || !QFontDatabase::families().contains(platform::ToQString(name));
}

QFont EditorFont(const std::string& name, int size) {
    QFont font = IsFallbackFont(name) ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                      : QFont(platform::ToQString(name));
    // QFont does not accept a point size of zero or less, so 10 is used in its place.
    font.setPointSize(size > 0 ? size : 10);
    return font;
}

} // namespace

// ---- the view ----

SynEditView::SynEditView(TSynEdit& owner) : QsciScintilla(&owner), owner_(owner) {}

// The batch is open until the function returns, so the CheckStatus call at the end does nothing by
// itself and the report comes from the batch's destructor. It must therefore be the first thing
// made here. A key that HandleKey does not use goes to QScintilla as text.
void SynEditView::keyPressEvent(QKeyEvent* event) {
    StatusBatch batch(owner_);
    if (!owner_.d->HandleKey(event)) {
        QsciScintilla::keyPressEvent(event);
        // The base class changes the text without going through Impl::Send, so the change noted
        // ahead is still open and has to be taken in before anything else relies on the line
        // marks.
        owner_.d->TakeInChange();
        // A key without text, such as Shift pressed alone, typed nothing and closes no undo step.
        if (!event->text().isEmpty())
            owner_.d->NoteUndoBoundary();
    }
    owner_.CheckStatus();
}

void SynEditView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && (owner_.Options() & eoRightMouseMovesCursor)) {
        const QPoint p = event->position().toPoint();
        const int pos = static_cast<int>(SendScintilla(SCI_POSITIONFROMPOINT, p.x(), p.y()));
        const int from = static_cast<int>(SendScintilla(SCI_GETSELECTIONSTART));
        const int to = static_cast<int>(SendScintilla(SCI_GETSELECTIONEND));
        // A click inside the selection keeps it, so a menu can act on it. With bytes 10 to 20
        // selected, a right click at 15 leaves things alone, while one at 5 or at 20 moves the
        // caret there, because the end is exclusive.
        if (from == to || pos < from || pos >= to)
            SendScintilla(SCI_GOTOPOS, pos);
        owner_.CheckStatus();
        return;
    }
    QsciScintilla::mousePressEvent(event);
    owner_.CheckStatus();
}

// The base class goes first, so that the word selected by the double click is already in place
// when OnDblClick runs.
void SynEditView::mouseDoubleClickEvent(QMouseEvent* event) {
    QsciScintilla::mouseDoubleClickEvent(event);
    if (owner_.OnDblClick)
        owner_.OnDblClick(owner_);
}

void SynEditView::focusInEvent(QFocusEvent* event) {
    QsciScintilla::focusInEvent(event);
    if (owner_.OnEnter)
        owner_.OnEnter(owner_);
}

// The text itself is drawn from within Impl::Paint, by way of PaintTextLines, because the line
// colours must be set before it and the plug-ins must draw after it.
void SynEditView::paintEvent(QPaintEvent* event) { owner_.d->Paint(event); }

// An ignored event travels on to the parent widget, and Scintilla's own popup menu does not
// appear.
void SynEditView::contextMenuEvent(QContextMenuEvent* event) { event->ignore(); }

// Gathers what decides the look of the bar: the slider's rectangle in the current style and
// whether there is anything to scroll. Two equal results paint alike, and sliderChange relies on
// that.
SynEditScrollBar::Shown SynEditScrollBar::Now() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            minimum() < maximum()};
}

// In a long text most steps do not move the slider by a whole pixel: with 40000 lines over a 400
// pixel track, one line is a hundredth of a pixel. Such a change is not passed on, which saves a
// repaint of the bar. Any other kind of change forgets the remembered look, so the next range or
// value change goes through whatever it is.
void SynEditScrollBar::sliderChange(SliderChange change) {
    if (change == SliderRangeChange || change == SliderValueChange) {
        const Shown now = Now();
        const bool same = shown_ == now;
        shown_ = now;
        if (same)
            return;
    } else {
        shown_.reset();
    }
    QScrollBar::sliderChange(change);
}

// ---- inside ----

TSynEdit::Impl::Impl(TSynEdit& o) : owner(o), view(new SynEditView(o)), lexer(new SynEditLexer(o)) {
    // A handle of -1 means that the bookmark is not set.
    bookmarkHandle.fill(-1);
}

// Copies the bytes from "from" up to, but not including, "to". An empty or reversed range gives an
// empty string. The copy matters because Scintilla's pointer holds only until the text next
// changes.
std::string TSynEdit::Impl::Bytes(int from, int to) const {
    if (to <= from)
        return {};
    // A pointer to the range alone: the gap buffer moves only when the range straddles its gap.
    const auto* text = reinterpret_cast<const char*>(
        Send(SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    return std::string(text, text + (to - from));
}

// Turns a one-based place into a byte position and never leaves the text: a line out of range goes
// to the first or last line, a column past the end stops at the line end. The columns left over go
// to virtualSpace if it is asked for. On a line holding "abc", Char 6 gives the position after the
// "c" and a virtual space of 2.
int TSynEdit::Impl::PosOf(TBufferCoord place, int* virtualSpace) const {
    const int lines = LineCount();
    const int line0 = std::clamp(place.Line - 1, 0, lines - 1);
    const int start = LineStart(line0);
    const int length = LineEnd(line0) - start;
    const int column = std::max(place.Char - 1, 0);
    if (virtualSpace)
        *virtualSpace = std::max(column - length, 0);
    return start + std::min(column, length);
}

// The reverse of PosOf. Position 12 on a line that starts at 10 is Char 3. Columns count bytes, so
// a two-byte character moves Char on by 2.
TBufferCoord TSynEdit::Impl::PlaceOf(int pos, int virtualSpace) const {
    const int line0 = LineOf(pos);
    return {pos - LineStart(line0) + 1 + virtualSpace, line0 + 1};
}

// Replaces a byte range: equal ends insert, an empty text deletes. It works on read-only text too,
// by lifting the flag for the moment, so commands of the user must test ReadOnly before they get
// here. The selection is not set from here; callers that care place the caret themselves.
void TSynEdit::Impl::Replace(int from, int to, const std::string& text) {
    const bool readOnly = Send(SB::SCI_GETREADONLY) != 0;
    if (readOnly)
        Send(SB::SCI_SETREADONLY, 0);
    Send(SB::SCI_SETTARGETSTART, static_cast<unsigned long>(from));
    Send(SB::SCI_SETTARGETEND, static_cast<unsigned long>(to));
    view->SendScintilla(SB::SCI_REPLACETARGET, static_cast<uintptr_t>(text.size()), text.data());
    // This message went to the view directly and not through Impl::Send, so its change is taken in
    // here, before the caller asks for line positions.
    TakeInChange();
    if (readOnly)
        Send(SB::SCI_SETREADONLY, 1);
}

void TSynEdit::Impl::NoteUndoBoundary() {
    // Without group undo every command is a step of its own.
    if (!(owner.options_ & eoGroupUndo)) {
        // An empty undo action keeps Scintilla from joining the next typed characters to the step
        // before them.
        Send(SB::SCI_BEGINUNDOACTION);
        Send(SB::SCI_ENDUNDOACTION);
    }
}

// Without a selection, selBegin and selEnd keep their starting values. Otherwise each move of the
// caret would look like a change of the selection to CheckStatus.
TSynEdit::Impl::Status TSynEdit::Impl::Snapshot() const {
    Status s;
    s.caret = owner.CaretXY();
    s.modified = owner.Modified();
    s.insert = owner.InsertMode();
    s.readOnly = owner.ReadOnly();
    s.selAvail = owner.SelAvail();
    if (s.selAvail) {
        s.selBegin = owner.BlockBegin();
        s.selEnd = owner.BlockEnd();
    }
    s.top = owner.TopLine();
    s.left = owner.LeftChar();
    return s;
}

// Batches nest by counting. A key press opens one, ExecuteCommand a second and SetSelection a
// third; the count goes back from 3 to 0 and the listener hears of the outcome once.
StatusBatch::StatusBatch(TSynEdit& editor) : editor_(editor) { ++editor_.d->batch; }

StatusBatch::~StatusBatch() {
    if (--editor_.d->batch == 0)
        editor_.CheckStatus();
}

// There are two ways of holding a report back. A batch needs no note, since its end calls here
// again; an open BeginUpdate does, so statusPending tells EndUpdate to call. The batch is tested
// first, so within a batch nothing is marked as pending until its end.
void TSynEdit::CheckStatus() {
    if (d->batch > 0)
        return;
    if (d->updateCount > 0) {
        d->statusPending = true;
        return;
    }
    const Impl::Status now = d->Snapshot();
    const Impl::Status& was = d->last;
    TSynStatusChanges changes = 0;
    if (now.caret.Char != was.caret.Char)
        changes |= scCaretX;
    if (now.caret.Line != was.caret.Line)
        changes |= scCaretY;
    if (now.modified != was.modified)
        changes |= scModified;
    if (now.insert != was.insert)
        changes |= scInsertMode;
    if (now.readOnly != was.readOnly)
        changes |= scReadOnly;
    if (now.selAvail != was.selAvail || now.selBegin != was.selBegin || now.selEnd != was.selEnd)
        changes |= scSelection;
    if (now.top != was.top)
        changes |= scTopLine;
    if (now.left != was.left)
        changes |= scLeftChar;
    // The reference "was" refers to this same field, so the comparisons have to be finished by
    // now. Storing the state before the handler runs matters as well: a handler that moves the
    // caret comes back into CheckStatus and must not be told of the same changes twice.
    d->last = now;
    if (changes && OnStatusChange)
        OnStatusChange(*this, changes);
}

// Runs inside Scintilla's notification. A notice ahead of a change only records it, and
// TakeInChange does the work later. A notice after the change carries the number of lines itself
// and goes straight to Modified.
void TSynEdit::Impl::Changed(int pos, int type, int linesAdded) {
    if (type & kChangesAhead) {
        // A change told ahead is done when the next one comes (the steps of an undo).
        TakeInChange();
        // Widening the mask here lets the notice after this same change through. That second call
        // puts the narrow mask back and does the bookkeeping, so changeUnderWay stays empty on
        // this path and the change is not counted twice.
        if (QAccessible::isActive()) {
            // Assistive technology is told of every change by QScintilla, after it.
            Send(SB::SCI_SETMODEVENTMASK, kChangesAhead | kChangesDone);
            return;
        }
        // The notice ahead does not say how many lines will come or go, so the present count is
        // kept to take the difference later. This is the last step because a further call through
        // Send may already take the change in.
        changeUnderWay = ChangeUnderWay{pos, LineCount()};
        return;
    }
    if (type & kChangesDone) {
        Send(SB::SCI_SETMODEVENTMASK, kChangesAhead);
        Modified(pos, linesAdded);
    }
}

void TSynEdit::Impl::TakeInChange() {
    if (!changeUnderWay)
        return;
    const ChangeUnderWay change = *changeUnderWay;
    // Cleared before Modified runs. Modified asks Scintilla for line positions, and with the field
    // still set those calls would lead back here for the same change.
    changeUnderWay.reset();
    // With 10 lines before and 12 now, two lines were added; with 7 now, the difference is -3 and
    // three were removed.
    Modified(change.pos, LineCount() - change.linesBefore);
}

// Moves the two styling marks along with the text. Lines before styledUpTo have stored line
// states, and dirtyUntil is the last line whose state may not fit its text. Two lines added on
// line index 5 turn a styledUpTo of 20 into 22 and raise dirtyUntil to at least 7. Removing many
// lines stops at the line after the change, so styledUpTo does not fall above it.
void TSynEdit::Impl::Modified(int pos, int linesAdded) {
    const int line0 = LineOf(pos);
    if (linesAdded > 0 && styledUpTo > line0)
        styledUpTo += linesAdded;
    if (linesAdded < 0 && styledUpTo > line0)
        styledUpTo = std::max(line0 + 1, styledUpTo + linesAdded);
    dirtyUntil = std::max(dirtyUntil, line0 + std::max(linesAdded, 0));
    if (linesAdded == 0)
        return;
    // The first line whose text moved: the changed line itself only when the change is at its start.
    const int first = line0 + 1 + (pos == LineStart(line0) ? 0 : 1);
    const auto plugins = this->plugins;
    for (auto* p : plugins) {
        if (linesAdded > 0)
            p->LinesInserted(first, linesAdded);
        else
            p->LinesDeleted(first, -linesAdded);
    }
}

// ---- highlighting ----

int TSynEdit::Impl::StyleFor(TSynHighlighterAttributes* attribute) {
    // Style 0 is plain text, and tokens without an attribute share it.
    if (!attribute)
        return 0;
    auto it = styleOf.find(attribute);
    if (it != styleOf.end())
        return it->second;
    // Scintilla keeps the styles from STYLE_DEFAULT to STYLE_LASTPREDEFINED for its own purposes,
    // such as line numbers, so the numbers given out jump from 31 to 40.
    if (nextStyle == SB::STYLE_DEFAULT)
        nextStyle = SB::STYLE_LASTPREDEFINED + 1;
    if (nextStyle > 255)
        return 0; // more attributes than styles: painted plain
    const int style = nextStyle++;
    styleOf.emplace(attribute, style);
    // The way back from number to attribute, which ApplyStyle and AttributeAt use. The new style
    // must be entered here before ApplyStyle is called for it.
    attributeOf[static_cast<std::size_t>(style)] = attribute;
    ApplyStyle(style);
    return style;
}

// Colours are chosen in three steps: the attribute's own, then the editor's where the attribute
// has none or says clNone, then the palette's where the result is not a valid colour. Style 0 and
// STYLE_DEFAULT have no attribute and so come out as plain text.
void TSynEdit::Impl::ApplyStyle(int style) {
    const QPalette& palette = view->palette();
    TSynHighlighterAttributes* a = attributeOf[static_cast<std::size_t>(style)];
    TColor fore = a && a->Foreground() != clNone ? a->Foreground() : owner.fontColor_;
    TColor back = a && a->Background() != clNone ? a->Background() : owner.color_;
    QColor f = platform::ToQColor(fore, palette);
    QColor b = platform::ToQColor(back, palette);
    if (!f.isValid())
        f = palette.color(QPalette::Text);
    if (!b.isValid())
        b = palette.color(QPalette::Base);
    view->SendScintilla(SB::SCI_STYLESETFORE, static_cast<unsigned long>(style), f);
    view->SendScintilla(SB::SCI_STYLESETBACK, static_cast<unsigned long>(style), b);
    Send(SB::SCI_STYLESETBOLD, static_cast<unsigned long>(style), a && a->Bold() ? 1 : 0);
    Send(SB::SCI_STYLESETITALIC, static_cast<unsigned long>(style), a && a->Italic() ? 1 : 0);
    // Family and size are the same for all styles set here; attributes differ in colour, bold and
    // italic only.
    const QFont font = EditorFont(owner.fontName_, owner.fontSize_);
    view->SendScintilla(SB::SCI_STYLESETFONT, static_cast<uintptr_t>(style), font.family().toUtf8().constData());
    Send(SB::SCI_STYLESETSIZE, static_cast<unsigned long>(style), font.pointSize());
}

// Style 0 and STYLE_DEFAULT are not in styleOf and are set by hand. The style numbers stored with
// the text stay as they are and only their look changes, so no highlighting is needed after this.
void TSynEdit::Impl::ApplyAllStyles() {
    ApplyStyle(0);
    ApplyStyle(SB::STYLE_DEFAULT);
    for (const auto& [attribute, style] : styleOf)
        ApplyStyle(style);
}

// The line number style is not among those ApplyAllStyles covers, so its family is set apart. Its
// size is left to SetGutterFont.
void TSynEdit::Impl::ApplyFont() {
    ApplyAllStyles();
    const QFont font = EditorFont(owner.fontName_, owner.fontSize_);
    view->SendScintilla(SB::SCI_STYLESETFONT, static_cast<uintptr_t>(SB::STYLE_LINENUMBER),
                        font.family().toUtf8().constData());
}

// Declares all text unstyled. With styledUpTo at 0, no stored line state counts any more, so
// StyleText cannot stop early on a range left by an earlier highlighter. Moving Scintilla's own
// styling mark to 0 makes the next paint ask for styles again.
void TSynEdit::Impl::Restyle() {
    styledUpTo = 0;
    dirtyUntil = -1;
    Send(SB::SCI_STARTSTYLING, 0, 0);
    view->viewport()->update();
}

// Styles whole lines, from the one holding start to at least the one holding end. The range the
// highlighter ends a line with is stored as that line's state and starts the next line. Styling
// runs on past end for as long as a changed range may reach lines that were styled before.
void TSynEdit::Impl::StyleText(int start, int end) {
    const int lines = LineCount();
    const int firstLine = LineOf(start);
    // The end is exclusive: taking end - 1 keeps a range that stops at a line start from drawing
    // in the next line. The maximum keeps an empty range on its own line.
    const int lastLine = LineOf(std::max(start, end - 1));
    TSynCustomHighlighter* h = owner.highlighter_;
    if (!h || !h->Enabled()) {
        const int from = LineStart(firstLine);
        const int to = lastLine + 1 < lines ? LineStart(lastLine + 1) : Length();
        Send(SB::SCI_STARTSTYLING, static_cast<unsigned long>(from), 0);
        Send(SB::SCI_SETSTYLING, static_cast<unsigned long>(to - from), 0);
        return;
    }
    // The state on the line above is the range this line starts from, so styling in the middle of
    // the text needs the lines above to have been styled already. The first line has none above it
    // and starts afresh.
    if (firstLine == 0)
        h->ResetRange();
    else
        h->SetRange(static_cast<TSynRange>(Send(SB::SCI_GETLINESTATE, static_cast<unsigned long>(firstLine - 1))));
    std::string styles;
    int line = firstLine;
    while (line < lines) {
        const int from = LineStart(line);
        const int textEnd = LineEnd(line);
        const int next = line + 1 < lines ? LineStart(line + 1) : Length();
        // Sized with the line end included but filled only for the text, because the highlighter
        // is not shown the line end. Those bytes keep style 0.
        styles.assign(static_cast<std::size_t>(next - from), '\0');
        const auto* text = reinterpret_cast<const char*>(
            Send(SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), textEnd - from));
        // The highlighter is given a view into Scintilla's own buffer, so the text must not change
        // until the last token of the line has been read.
        h->SetLine(std::string_view(text, static_cast<std::size_t>(textEnd - from)), line);
        while (!h->GetEol()) {
            const int pos = std::max(h->GetTokenPos(), 0);
            const int len = static_cast<int>(h->GetToken().size());
            const int style = StyleFor(h->GetTokenAttribute());
            // The second test stops a token that reports a length past the line's text from
            // writing into the bytes of the line end or beyond the buffer.
            for (int i = pos; i < pos + len && i < textEnd - from; ++i)
                styles[static_cast<std::size_t>(i)] = static_cast<char>(style);
            h->Next();
        }
        Send(SB::SCI_STARTSTYLING, static_cast<unsigned long>(from), 0);
        view->SendScintilla(SB::SCI_SETSTYLINGEX, static_cast<uintptr_t>(styles.size()), styles.data());
        const auto range = static_cast<long>(h->GetRange());
        const bool stored = line < styledUpTo && line >= dirtyUntil;
        const bool agrees = stored && Send(SB::SCI_GETLINESTATE, static_cast<unsigned long>(line)) == range;
        Send(SB::SCI_SETLINESTATE, static_cast<unsigned long>(line), range);
        ++line;
        if (agrees && line < styledUpTo) {
            // The lines below were styled from this same range and hold.
            line = styledUpTo;
            // Styling has jumped to the first line that was not styled before. It goes on only if
            // the request reaches that far, starting from the state stored just above.
            if (line > lastLine || line >= lines)
                break;
            h->SetRange(static_cast<TSynRange>(Send(SB::SCI_GETLINESTATE, static_cast<unsigned long>(line - 1))));
            continue;
        }
        // Both conditions are needed. Lines below the request that were styled earlier may rest on
        // a range that has changed, so they are redone; lines not styled so far wait until they
        // are asked for.
        if (line > lastLine && line >= styledUpTo)
            break;
    }
    // The jump above passes over lines without restyling them, and the loop may have run past the
    // request. Scintilla's mark is therefore set to the first line not yet done, so that it does
    // not ask for finished lines again.
    Send(SB::SCI_STARTSTYLING, static_cast<unsigned long>(line < lines ? LineStart(line) : Length()), 0);
    styledUpTo = std::max(styledUpTo, line);
    dirtyUntil = -1;
}

// ---- painting ----

void TSynEdit::Impl::Paint(QPaintEvent* event) {
    const QRect clip = event->rect();
    const int height = std::max(owner.LineHeight(), 1);
    const int top = owner.TopLine();
    const int lines = owner.Lines().Count();
    const int firstLine = top + clip.top() / height;
    const int lastLine = std::min(std::max(lines, 1), top + clip.bottom() / height);
    if (owner.OnSpecialLineColors) {
        // New entries start as "no colours" in the current generation. A line for which the
        // handler has no colours then matches its entry at once and costs no call to Scintilla.
        if (static_cast<int>(specialColors.size()) < LineCount())
            specialColors.resize(static_cast<std::size_t>(LineCount()), LineColors{std::nullopt, colorsGeneration});
        // The handler is asked about each line painted, but the indicators are touched only when
        // its answer or the generation differs from the entry. Setting an indicator makes
        // Scintilla redraw, so without this test each paint would bring on another.
        for (int line = firstLine; line <= lastLine && line <= LineCount(); ++line) {
            TColor fg = clNone, bg = clNone;
            std::optional<std::pair<TColor, TColor>> answer;
            if (owner.OnSpecialLineColors(owner, line, fg, bg))
                answer = std::make_pair(fg, bg);
            LineColors& cached = specialColors[static_cast<std::size_t>(line - 1)];
            if (cached.generation == colorsGeneration && cached.answer == answer)
                continue;
            cached = {answer, colorsGeneration};
            const int from = LineStart(line - 1);
            const int to = line < LineCount() ? LineStart(line) : Length();
            for (int indicator : {kBackgroundIndicator, kForegroundIndicator}) {
                Send(SB::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
                Send(SB::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(from), to - from);
                const TColor c = indicator == kBackgroundIndicator ? bg : fg;
                if (answer && c != clNone) {
                    const QColor q = platform::ToQColor(c, view->palette());
                    // Scintilla wants red in the low byte: pure red is 0x0000FF and pure blue
                    // 0xFF0000. The value bit marks the number as a colour, and the flag set in
                    // the constructor makes the indicator draw in it, so a single indicator can
                    // show any number of colours.
                    const long bgr = q.red() | q.green() << 8 | q.blue() << 16;
                    Send(SB::SCI_SETINDICATORVALUE, static_cast<unsigned long>(bgr | SB::SC_INDICVALUEBIT));
                    Send(SB::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from), to - from);
                }
            }
        }
    }
    // A plug-in paints every cell: the control paints its gutter only, and no line of text.
    std::optional<QPaintEvent> gutterOnly;
    // Only the event is narrowed. The clip keeps its full width, so PaintTextLines and the
    // plug-ins still learn which lines and columns have to be drawn.
    if (!owner.textDrawn_) {
        const int gutter = owner.gutterVisible_ ? owner.gutterWidth_ : 0;
        gutterOnly.emplace(clip.intersected(QRect(0, clip.top(), std::max(gutter, 1), clip.height())));
        event = &*gutterOnly;
    }
    // PaintTextLines is given lines and columns but no event, so the event waits here for it. The
    // field is empty outside this call, and PaintTextLines then draws nothing.
    currentPaint = event;
    const int charWidth = std::max(owner.CharWidth(), 1);
    const int left = owner.LeftChar();
    owner.PaintTextLines(clip, firstLine, lastLine, left + clip.left() / charWidth, left + clip.right() / charWidth);
    currentPaint = nullptr;
    // The painter is opened only now, after the text has been drawn, since Qt allows one active
    // painter on a widget at a time. The list is copied in case a plug-in leaves it while drawing.
    if (!plugins.empty()) {
        QPainter painter(view->viewport());
        const auto list = plugins;
        for (auto* p : list)
            p->AfterPaint(painter, clip, firstLine, lastLine);
    }
}

void TSynEdit::SetTextDrawn(bool drawn) {
    if (textDrawn_ == drawn)
        return;
    textDrawn_ = drawn;
    d->view->viewport()->update();
}

void TSynEdit::PaintTextLines(const QRect&, int, int, int, int) {
    if (d->currentPaint)
        d->view->BasePaint(d->currentPaint);
}

// ---- keys and commands ----

bool TSynEdit::Impl::HandleKey(QKeyEvent* event) {
    // Flags such as the one for the numeric keypad are left out, so Home on the keypad finds the
    // same entry as the other Home key. A result of true means that the key is used up. That
    // includes Ctrl or Alt combinations without an entry, which are not typed as text.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    for (const auto& b : KeyTable())
        if (b.key == event->key() && b.modifiers == mods) {
            owner.ExecuteCommand(b.command);
            return true;
        }
    // The constructor clears Scintilla's own key table, so Escape has to be sent on by hand.
    if (event->key() == Qt::Key_Escape) {
        Send(SB::SCI_CANCEL);
        return true;
    }
    // Any other key with Ctrl or Alt is not text.
    return (mods & (Qt::ControlModifier | Qt::AltModifier)) != 0;
}

// Replaces the selection with a line end and the blanks that begin the line it starts on. Only
// blanks before the caret are copied. With four spaces, "foo" and two spaces before the caret, and
// both options set, the two trailing spaces go and the new line starts with four.
void TSynEdit::Impl::LineBreak() {
    const std::string eol = Send(SB::SCI_GETEOLMODE) == SB::SC_EOL_CRLF ? "\r\n" : "\n";
    int from = static_cast<int>(Send(SB::SCI_GETSELECTIONSTART));
    const int to = static_cast<int>(Send(SB::SCI_GETSELECTIONEND));
    const int line0 = LineOf(from);
    const int start = LineStart(line0);
    const std::string before = Bytes(start, from);
    std::string indent;
    if (owner.options_ & eoAutoIndent)
        for (char c : before) {
            if (!IsBlank(c))
                break;
            indent += c;
        }
    // Comes after the indent has been read. In the other order, a line of blanks alone would be
    // trimmed first and have no indent to hand on. The new "from" is also what the caret position
    // below is counted from.
    if (owner.options_ & eoTrimTrailingSpaces)
        while (from > start && IsBlank(Bytes(from - 1, from)[0]))
            --from;
    // Removing the selection and putting in the break are undone together.
    Send(SB::SCI_BEGINUNDOACTION);
    Replace(from, to, eol + indent);
    Send(SB::SCI_ENDUNDOACTION);
    Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(from + static_cast<int>(eol.size() + indent.size())));
}

void TSynEdit::Impl::SmartTab() {
    // To the column under the next word start of the nearest non-empty line above.
    const TBufferCoord caret = owner.CaretXY();
    // Columns are compared as displayed, because a tab in one of the two lines makes their byte
    // columns disagree.
    const int display = owner.ByteToDisplayColumn(caret.Line, caret.Char);
    for (int line = caret.Line - 1; line >= 1; --line) {
        const std::string above = owner.LineText(line);
        if (above.find_first_not_of(" \t") == std::string::npos)
            continue;
        int byte = owner.DisplayToByteColumn(line, display);
        const int n = static_cast<int>(above.size());
        // First past the rest of the word, then past the blanks behind it. With "foo  bar" above
        // and the caret in column 2, the first loop stops at 4 and the second at 6, so four spaces
        // are inserted.
        while (byte <= n && !IsBlank(above[static_cast<std::size_t>(byte - 1)]))
            ++byte;
        while (byte <= n && IsBlank(above[static_cast<std::size_t>(byte - 1)]))
            ++byte;
        // No further word on that line. Lines higher up are not tried, and Scintilla's ordinary
        // tab is used instead.
        if (byte > n)
            break;
        const int target = owner.ByteToDisplayColumn(line, byte);
        if (target > display) {
            owner.SetSelText(std::string(static_cast<std::size_t>(target - display), ' '));
            return;
        }
        break;
    }
    Send(SB::SCI_TAB);
}

// The common path for keys and for calls from the program. Bookmark commands are told by their
// number and return early, since they change no text and need no undo boundary; the rest go
// through the switch. It calls itself for the tab commands, and the nested batches still lead to
// one report.
void TSynEdit::ExecuteCommand(TSynEditorCommand command) {
    StatusBatch batch(*this);
    using M = unsigned int;
    const bool column = selectionMode_ == TSynSelectionMode::smColumn;
    auto move = [this](M plain) { d->Send(plain); };
    // A zero in place of the rectangular message means that there is none. Moves by word and to
    // the ends of the text then extend the selection in the ordinary way even in column mode.
    auto extend = [this, column](M normal, M rect) { d->Send(column && rect ? rect : normal); };
    // The VCHOME messages go to the first character that is not blank, and to the real line start
    // when the caret is already there. The plain ones go straight to the line start.
    const M home = (options_ & eoEnhanceHomeKey) ? SB::SCI_VCHOME : SB::SCI_HOME;
    const M homeRect = (options_ & eoEnhanceHomeKey) ? SB::SCI_VCHOMERECTEXTEND : SB::SCI_HOMERECTEXTEND;
    const M homeExtend = (options_ & eoEnhanceHomeKey) ? SB::SCI_VCHOMEEXTEND : SB::SCI_HOMEEXTEND;
    // Each editing command below tests this for itself, because Impl::Replace lifts the read-only
    // flag and would not hold an edit back.
    const bool editable = !ReadOnly();
    const int c = static_cast<int>(command);
    if (c >= static_cast<int>(C::ecGotoMarker0) && c <= static_cast<int>(C::ecGotoMarker9)) {
        GotoBookMark(c - static_cast<int>(C::ecGotoMarker0));
        return;
    }
    if (c >= static_cast<int>(C::ecSetMarker0) && c <= static_cast<int>(C::ecSetMarker9)) {
        const int n = c - static_cast<int>(C::ecSetMarker0);
        int x = 0, y = 0;
        // The same command sets and clears: a bookmark already on the caret's line is removed, one
        // elsewhere or not set at all is put here.
        if (GetBookMark(n, x, y) && y == CaretY())
            ClearBookMark(n);
        else
            SetBookMark(n, CaretX(), CaretY());
        return;
    }
    switch (command) {
    case C::ecNone: break;
    case C::ecLeft: move(SB::SCI_CHARLEFT); break;
    case C::ecRight: move(SB::SCI_CHARRIGHT); break;
    case C::ecUp:
    case C::ecDown:
    case C::ecPageUp:
    case C::ecPageDown:
        move(command == C::ecUp ? SB::SCI_LINEUP : command == C::ecDown ? SB::SCI_LINEDOWN
             : command == C::ecPageUp                                   ? SB::SCI_PAGEUP
                                                                        : SB::SCI_PAGEDOWN);
        // Scintilla remembers the horizontal place a vertical move began from and returns to it
        // after shorter lines. Choosing the present place as the new one leaves the caret where a
        // short line put it.
        if (!(options_ & eoKeepCaretX))
            d->Send(SB::SCI_CHOOSECARETX);
        break;
    case C::ecWordLeft: move(SB::SCI_WORDLEFT); break;
    case C::ecWordRight: move(SB::SCI_WORDRIGHT); break;
    case C::ecLineStart: move(home); break;
    case C::ecLineEnd: move(SB::SCI_LINEEND); break;
    case C::ecEditorTop: move(SB::SCI_DOCUMENTSTART); break;
    case C::ecEditorBottom: move(SB::SCI_DOCUMENTEND); break;
    case C::ecSelLeft: extend(SB::SCI_CHARLEFTEXTEND, SB::SCI_CHARLEFTRECTEXTEND); break;
    case C::ecSelRight: extend(SB::SCI_CHARRIGHTEXTEND, SB::SCI_CHARRIGHTRECTEXTEND); break;
    case C::ecSelUp: extend(SB::SCI_LINEUPEXTEND, SB::SCI_LINEUPRECTEXTEND); break;
    case C::ecSelDown: extend(SB::SCI_LINEDOWNEXTEND, SB::SCI_LINEDOWNRECTEXTEND); break;
    case C::ecSelWordLeft: extend(SB::SCI_WORDLEFTEXTEND, 0); break;
    case C::ecSelWordRight: extend(SB::SCI_WORDRIGHTEXTEND, 0); break;
    case C::ecSelLineStart: extend(homeExtend, homeRect); break;
    case C::ecSelLineEnd: extend(SB::SCI_LINEENDEXTEND, SB::SCI_LINEENDRECTEXTEND); break;
    case C::ecSelPageUp: extend(SB::SCI_PAGEUPEXTEND, SB::SCI_PAGEUPRECTEXTEND); break;
    case C::ecSelPageDown: extend(SB::SCI_PAGEDOWNEXTEND, SB::SCI_PAGEDOWNRECTEXTEND); break;
    case C::ecSelEditorTop: extend(SB::SCI_DOCUMENTSTARTEXTEND, 0); break;
    case C::ecSelEditorBottom: extend(SB::SCI_DOCUMENTENDEXTEND, 0); break;
    case C::ecSelectAll: SelectAll(); break;
    case C::ecCopy: CopyToClipboard(); break;
    case C::ecCut: if (editable) CutToClipboard(); break;
    case C::ecPaste: if (editable) PasteFromClipboard(); break;
    case C::ecUndo: if (editable) Undo(); break;
    case C::ecRedo: if (editable) Redo(); break;
    case C::ecBlockIndent:
    case C::ecBlockUnindent: {
        if (!editable)
            break;
        const int first = BlockBegin().Line;
        const int last = std::max(first, BlockEnd().Char == 1 && BlockEnd().Line > first ? BlockEnd().Line - 1
                                                                                           : BlockEnd().Line);
        const std::string unit = (options_ & eoTabsToSpaces) ? std::string(static_cast<std::size_t>(tabWidth_), ' ')
                                                             : std::string("\t");
        d->Send(SB::SCI_BEGINUNDOACTION);
        for (int line = first; line <= last; ++line) {
            // Asked again for each line, since the change to the line above has shifted the
            // positions.
            const int start = d->LineStart(line - 1);
            if (command == C::ecBlockIndent) {
                d->Replace(start, start, unit);
                continue;
            }
            const std::string text = LineText(line);
            // Takes off one tab, or else as many leading spaces as a tab is wide. With a width of
            // 4, six leading spaces lose four and two lose both.
            int n = 0;
            if (!text.empty() && text[0] == '\t')
                n = 1;
            else
                while (n < tabWidth_ && n < static_cast<int>(text.size()) && text[static_cast<std::size_t>(n)] == ' ')
                    ++n;
            d->Replace(start, start + n, "");
        }
        d->Send(SB::SCI_ENDUNDOACTION);
        // The lines are selected whole afterwards, up to the end of the last one, so repeating the
        // command works on the same lines.
        SetSelection({1, first}, {static_cast<int>(LineText(last).size()) + 1, last});
        break;
    }
    case C::ecDeleteChar: if (editable) d->Send(SB::SCI_CLEAR); break;
    case C::ecDeleteLastChar: if (editable) d->Send(SB::SCI_DELETEBACK); break;
    case C::ecDeleteWord: if (editable) d->Send(SB::SCI_DELWORDRIGHT); break;
    case C::ecDeleteLine: if (editable) d->Send(SB::SCI_LINEDELETE); break;
    case C::ecDeleteEOL: if (editable) d->Send(SB::SCI_DELLINERIGHT); break;
    case C::ecInsertLine:
        if (editable) {
            // Breaks the line but leaves the caret in front of the break. Unlike LineBreak, this
            // copies no indent and trims nothing.
            const int pos = static_cast<int>(d->Send(SB::SCI_GETCURRENTPOS));
            d->Replace(pos, pos, d->Send(SB::SCI_GETEOLMODE) == SB::SC_EOL_CRLF ? "\r\n" : "\n");
            d->Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(pos));
        }
        break;
    case C::ecLineBreak: if (editable) d->LineBreak(); break;
    case C::ecTab:
        if (!editable)
            break;
        // Only a selection over more than one line can be indented as a block. One within a single
        // line goes on to the smart tab or to Scintilla's tab.
        if (SelAvail() && BlockBegin().Line != BlockEnd().Line) {
            if (options_ & eoTabIndent)
                ExecuteCommand(C::ecBlockIndent);
            else
                SetSelText("\t");
        } else if (options_ & eoSmartTabs) {
            d->SmartTab();
        } else {
            d->Send(SB::SCI_TAB);
        }
        break;
    case C::ecShiftTab:
        if (editable && (options_ & eoTabIndent))
            ExecuteCommand(C::ecBlockUnindent);
        else if (editable)
            d->Send(SB::SCI_BACKTAB);
        break;
    case C::ecNormalSelect: SetSelectionMode(TSynSelectionMode::smNormal); break;
    case C::ecColumnSelect: SetSelectionMode(TSynSelectionMode::smColumn); break;
    case C::ecLineSelect: SetSelectionMode(TSynSelectionMode::smLine); break;
    case C::ecMatchBracket: {
        const long pos = d->Send(SB::SCI_GETCURRENTPOS);
        // Tries the bracket to the right of the caret first, then the one to its left. In "f(x)",
        // a caret at position 1 goes to 3; at position 4 nothing stands to the right, so the
        // bracket at 3 is used and the caret goes to 1. Without a match it stays.
        long match = d->Send(SB::SCI_BRACEMATCH, static_cast<unsigned long>(pos));
        if (match < 0 && pos > 0)
            match = d->Send(SB::SCI_BRACEMATCH, static_cast<unsigned long>(pos - 1));
        if (match >= 0)
            d->Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(match));
        break;
    }
    case C::ecContextHelp: if (OnContextHelp) OnContextHelp(*this); break;
    case C::ecToggleMode: SetInsertMode(!InsertMode()); break;
    default: break;
    }
    // Reached by the commands in the switch, so a new case that changes text needs no undo
    // boundary of its own.
    d->NoteUndoBoundary();
    CheckStatus();
}

// ---- the control ----

TSynEdit::TSynEdit(QWidget* parent) : QFrame(parent), d(std::make_unique<Impl>(*this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    setFocusProxy(d->view);
    auto* v = d->view;
    // QScintilla follows its bars' values; the bars replaced, they are followed again.
    v->setVerticalScrollBar(new SynEditScrollBar(Qt::Vertical));
    v->setHorizontalScrollBar(new SynEditScrollBar(Qt::Horizontal));
    QObject::connect(v->verticalScrollBar(), SIGNAL(valueChanged(int)), v, SLOT(handleVSb(int)));
    QObject::connect(v->horizontalScrollBar(), SIGNAL(valueChanged(int)), v, SLOT(handleHSb(int)));
    // Comes before any text is put in: positions and columns in this control are bytes of UTF-8.
    v->setUtf8(true);
    // Removes Scintilla's own bindings, so that keys act through KeyTable and ExecuteCommand
    // alone, with their read-only tests and status reports.
    d->Send(SB::SCI_CLEARALLCMDKEYS);
    d->Send(SB::SCI_SETEOLMODE, SB::SC_EOL_LF);
    d->Send(SB::SCI_SETMODEVENTMASK, kChangesAhead);
    d->Send(SB::SCI_SETVIRTUALSPACEOPTIONS, SB::SCVS_RECTANGULARSELECTION);
    d->Send(SB::SCI_SETMARGINTYPEN, kLineNumberMargin, SB::SC_MARGIN_NUMBER);
    d->Send(SB::SCI_SETMARGINTYPEN, kGlyphMargin, SB::SC_MARGIN_SYMBOL);
    // The glyph margin shows the markers except those used for folding. The line number margin
    // gets an empty mask and shows none.
    d->Send(SB::SCI_SETMARGINMASKN, kGlyphMargin, static_cast<long>(~0u & ~SB::SC_MASK_FOLDERS));
    d->Send(SB::SCI_SETMARGINMASKN, kLineNumberMargin, 0);
    for (int indicator : {kBackgroundIndicator, kForegroundIndicator}) {
        d->Send(SB::SCI_INDICSETSTYLE, static_cast<unsigned long>(indicator),
                indicator == kBackgroundIndicator ? SB::INDIC_STRAIGHTBOX : SB::INDIC_TEXTFORE);
        d->Send(SB::SCI_INDICSETFLAGS, static_cast<unsigned long>(indicator), SB::SC_INDICFLAG_VALUEBEFORE);
    }
    // Drawn beneath the text and fully opaque, the box looks like a background of the line.
    d->Send(SB::SCI_INDICSETUNDER, kBackgroundIndicator, 1);
    d->Send(SB::SCI_INDICSETALPHA, kBackgroundIndicator, 255);
    d->Send(SB::SCI_INDICSETOUTLINEALPHA, kBackgroundIndicator, 255);
    v->setLexer(d->lexer);
    // The lines in the window keep their layouts between paints: a repaint without a change lays nothing out.
    d->Send(SB::SCI_SETLAYOUTCACHE, SB::SC_CACHE_PAGE);
    SynEditAccessible::InstallFactory();
    QObject::connect(v, &QsciScintillaBase::SCN_MODIFIED, this,
                     [this](int pos, int type, const char*, int, int linesAdded, int, int, int, int, int) {
                         d->Changed(pos, type, linesAdded);
                     });
    // Hears of changes that do not come through this class's methods, such as selecting with the
    // mouse or scrolling.
    QObject::connect(v, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & SB::SC_UPDATE_SELECTION)
            SynEditAccessible::CaretMoved(d->view);
        CheckStatus();
    });
    QObject::connect(v, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this, [this] { CheckStatus(); });
    QObject::connect(v, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this, [this] { CheckStatus(); });
    // The bar counts from 0 and the hint shows the line number from 1.
    QObject::connect(v->verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int value) {
        if (options_ & eoShowScrollHint)
            QToolTip::showText(QCursor::pos(), QString::number(value + 1), this);
    });
    // The starting values of the fields reach Scintilla through their setters. This comes after
    // setLexer, because QScintilla writes the lexer's styles at that point and SetEditorFont puts
    // this control's styles over them.
    SetEditorFont("", 10);
    SetTabWidth(tabWidth_);
    SetOptions(options_);
    SetRightEdge(rightEdge_);
    SetGutterVisible(true);
    SetBookmarkGlyphsVisible(true);
    // The state the setters leave becomes the base, so the first report names only what has
    // changed since.
    d->last = d->Snapshot();
}

// A plug-in may outlive the control and then finds a null owner_. The highlighter's handler
// captures this object and has to be taken off, which means that the highlighter must still exist
// at this point.
TSynEdit::~TSynEdit() {
    for (auto* p : d->plugins)
        p->owner_ = nullptr;
    if (highlighter_)
        highlighter_->RemoveChangeHandler(d->highlighterHandler);
}

// The same steps as in the view, for key events that reach the frame itself. Keyboard focus goes
// to the view through the focus proxy, so most typing takes the other path.
void TSynEdit::keyPressEvent(QKeyEvent* event) {
    StatusBatch batch(*this);
    if (!d->HandleKey(event)) {
        d->view->BaseKeyPress(event);
        d->TakeInChange();
        if (!event->text().isEmpty())
            d->NoteUndoBoundary();
    }
    CheckStatus();
}

QWidget* TSynEdit::TextArea() const { return d->view->viewport(); }

// Lines.

int TSynEditLines::Count() const {
    const auto& d = *editor_.d;
    const int lines = d.LineCount();
    // Scintilla counts an empty line after a final line end and this count does not: "a\nb\n" has
    // three lines there and two here, "a\nb" has two in both, and an empty text has none here.
    if (d.Length() == 0)
        return 0;
    return d.LineStart(lines - 1) == d.Length() ? lines - 1 : lines;
}

// Tested against Scintilla's own count and not Count(), so the empty line after a final line end
// can be asked for as well. An index out of range gives an empty string, and LineText passes that
// on.
std::string TSynEditLines::operator[](int index) const {
    const auto& d = *editor_.d;
    if (index < 0 || index >= d.LineCount())
        return {};
    return d.Bytes(d.LineStart(index), d.LineEnd(index));
}

void TSynEditLines::Put(int index, const std::string& text) {
    auto& d = *editor_.d;
    if (index < 0 || index >= Count())
        return;
    d.Replace(d.LineStart(index), d.LineEnd(index), text);
}

// An index outside the present lines appends instead of failing, so inserting at Count() is the
// same as Add.
void TSynEditLines::Insert(int index, const std::string& text) {
    auto& d = *editor_.d;
    if (index < 0 || index >= Count()) {
        Add(text);
        return;
    }
    const std::string eol = d.Send(SB::SCI_GETEOLMODE) == SB::SC_EOL_CRLF ? "\r\n" : "\n";
    d.Replace(d.LineStart(index), d.LineStart(index), text + eol);
}

void TSynEditLines::Delete(int index) {
    auto& d = *editor_.d;
    const int count = Count();
    if (index < 0 || index >= count)
        return;
    // A line goes together with its line end. In "a\nb", index 1 has no line after it, so bytes 1
    // to 3 are removed and "a" is left without a line end.
    if (index + 1 < d.LineCount())
        d.Replace(d.LineStart(index), d.LineStart(index + 1), "");
    else // the last line without a line end takes the one before it
        d.Replace(index > 0 ? d.LineEnd(index - 1) : 0, d.Length(), "");
}

void TSynEditLines::Add(const std::string& text) {
    auto& d = *editor_.d;
    const std::string eol = d.Send(SB::SCI_GETEOLMODE) == SB::SC_EOL_CRLF ? "\r\n" : "\n";
    const int length = d.Length();
    // Tells whether the last line lacks its line end and must be closed first. Adding "b" turns
    // both "a" and "a\n" into "a\nb\n", and an empty text into "b\n".
    const bool open = length > 0 && d.LineStart(d.LineCount() - 1) != length;
    d.Replace(length, length, (open ? eol : std::string()) + text + eol);
}

void TSynEditLines::Clear() { SetText({}); }

std::string TSynEditLines::Text() const { return editor_.d->Bytes(0, editor_.d->Length()); }

// Loads a whole new text as a fresh start. The read-only flag is lifted first, as Scintilla would
// refuse the change, and put back at the end. The undo history is emptied, so that no undo leads
// back into the old text, and the save point makes the new text count as unmodified.
void TSynEditLines::SetText(const std::string& text) {
    StatusBatch batch(editor_);
    auto& d = *editor_.d;
    const bool readOnly = d.Send(SB::SCI_GETREADONLY) != 0;
    d.Send(SB::SCI_SETREADONLY, 0);
    d.Send(SB::SCI_CLEARALL);
    // One CR LF pair anywhere in the text is enough to have new line ends written that way. The
    // text itself is not converted.
    d.Send(SB::SCI_SETEOLMODE, text.find("\r\n") != std::string::npos ? SB::SC_EOL_CRLF : SB::SC_EOL_LF);
    d.view->SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.data());
    d.TakeInChange();
    d.Send(SB::SCI_EMPTYUNDOBUFFER);
    d.Send(SB::SCI_SETSAVEPOINT);
    d.Send(SB::SCI_GOTOPOS, 0);
    d.Send(SB::SCI_SETREADONLY, readOnly ? 1 : 0);
    // What belonged to the old text is dropped before the one status check at the end: the forced
    // modified flag, the line colours, the bookmark handles and the styling marks.
    d.forcedModified = false;
    d.specialColors.clear();
    d.bookmarkHandle.fill(-1);
    d.Restyle();
    editor_.CheckStatus();
}

std::string TSynEdit::LineText(int line) const { return lines_[line - 1]; }

// Caret and selection.

TBufferCoord TSynEdit::CaretXY() const {
    // Columns past the line end are kept by Scintilla as virtual space and added here. On a line
    // holding "ab" with a virtual space of 3, the caret is at Char 6.
    const int pos = static_cast<int>(d->Send(SB::SCI_GETCURRENTPOS));
    const int vs = static_cast<int>(d->Send(SB::SCI_GETSELECTIONNCARETVIRTUALSPACE,
                                            static_cast<unsigned long>(d->Send(SB::SCI_GETMAINSELECTION))));
    return d->PlaceOf(pos, vs);
}

void TSynEdit::SetCaretXY(TBufferCoord place) {
    StatusBatch batch(*this);
    int vs = 0;
    const int pos = d->PosOf(place, &vs);
    d->Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(pos));
    // Without eoScrollPastEol a place past the line end stops at the end: on "abc", Char 10
    // becomes 4. With it, caret and anchor both get the virtual space, since giving it to one
    // alone would open a selection between them.
    if (vs > 0 && (options_ & eoScrollPastEol)) {
        d->Send(SB::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0, vs);
        d->Send(SB::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0, vs);
    }
    // Makes the new column the one that later moves up and down return to.
    d->Send(SB::SCI_CHOOSECARETX);
    CheckStatus();
}

// The corners of a rectangular selection: top left and bottom right, over display columns.
std::pair<TBufferCoord, TBufferCoord> TSynEdit::Impl::RectangleCorners() const {
    const TBufferCoord a = PlaceOf(static_cast<int>(Send(SB::SCI_GETRECTANGULARSELECTIONANCHOR)),
                                   static_cast<int>(Send(SB::SCI_GETRECTANGULARSELECTIONANCHORVIRTUALSPACE)));
    const TBufferCoord c = PlaceOf(static_cast<int>(Send(SB::SCI_GETRECTANGULARSELECTIONCARET)),
                                   static_cast<int>(Send(SB::SCI_GETRECTANGULARSELECTIONCARETVIRTUALSPACE)));
    const TBufferCoord& top = a.Line <= c.Line ? a : c;
    const TBufferCoord& bottom = a.Line <= c.Line ? c : a;
    const int topColumn = owner.ByteToDisplayColumn(top.Line, top.Char);
    const int bottomColumn = owner.ByteToDisplayColumn(bottom.Line, bottom.Char);
    return {{owner.DisplayToByteColumn(top.Line, std::min(topColumn, bottomColumn)), top.Line},
            {owner.DisplayToByteColumn(bottom.Line, std::max(topColumn, bottomColumn)), bottom.Line}};
}

TBufferCoord TSynEdit::BlockBegin() const {
    if (d->Send(SB::SCI_SELECTIONISRECTANGLE))
        return d->RectangleCorners().first;
    TBufferCoord b = d->PlaceOf(static_cast<int>(d->Send(SB::SCI_GETSELECTIONSTART)));
    // Line mode widens the answer only. Scintilla's selection stays as it was marked, and BlockEnd
    // does the same at the other end.
    if (selectionMode_ == TSynSelectionMode::smLine)
        b.Char = 1;
    return b;
}

TBufferCoord TSynEdit::BlockEnd() const {
    if (d->Send(SB::SCI_SELECTIONISRECTANGLE))
        return d->RectangleCorners().second;
    TBufferCoord e = d->PlaceOf(static_cast<int>(d->Send(SB::SCI_GETSELECTIONEND)));
    if (selectionMode_ == TSynSelectionMode::smLine)
        e.Char = static_cast<int>(LineText(e.Line).size()) + 1;
    return e;
}

// The first place becomes the anchor and the second the caret. Virtual space is used in column
// mode only, where a corner may lie past the end of a short line; otherwise both ends stop at
// their line ends.
void TSynEdit::SetSelection(TBufferCoord begin, TBufferCoord end) {
    StatusBatch batch(*this);
    int vsBegin = 0, vsEnd = 0;
    const int from = d->PosOf(begin, &vsBegin);
    const int to = d->PosOf(end, &vsEnd);
    if (selectionMode_ == TSynSelectionMode::smColumn) {
        // Each position is sent before its virtual space, because setting a position puts the
        // virtual space back to zero.
        d->Send(SB::SCI_SETRECTANGULARSELECTIONANCHOR, static_cast<unsigned long>(from));
        d->Send(SB::SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, static_cast<unsigned long>(vsBegin));
        d->Send(SB::SCI_SETRECTANGULARSELECTIONCARET, static_cast<unsigned long>(to));
        d->Send(SB::SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, static_cast<unsigned long>(vsEnd));
    } else {
        d->Send(SB::SCI_SETSEL, static_cast<unsigned long>(from), to);
    }
    CheckStatus();
}

void TSynEdit::SetBlockBegin(TBufferCoord place) { SetSelection(place, SelAvail() ? BlockEnd() : place); }
void TSynEdit::SetBlockEnd(TBufferCoord place) { SetSelection(BlockBegin(), place); }

// For a rectangle the corners are compared, lines included. A block without width over several
// lines therefore counts as a selection, and SetSelTextPrimitive can insert into each of its
// lines.
bool TSynEdit::SelAvail() const {
    if (d->Send(SB::SCI_SELECTIONISRECTANGLE))
        return BlockBegin() != BlockEnd();
    return d->Send(SB::SCI_GETSELECTIONEMPTY) == 0;
}

namespace {
// The byte ranges of a column block, one per line.
std::vector<std::pair<int, int>> ColumnRanges(const TSynEdit& e, TBufferCoord begin, TBufferCoord end) {
    std::vector<std::pair<int, int>> ranges;
    // Display columns keep the edges of the block straight where lines hold tabs. The resulting
    // byte columns are one-based with an exclusive end, and callers cut them to the length of the
    // line.
    const int left = e.ByteToDisplayColumn(begin.Line, begin.Char);
    const int right = e.ByteToDisplayColumn(end.Line, end.Char);
    for (int line = begin.Line; line <= end.Line; ++line)
        ranges.emplace_back(e.DisplayToByteColumn(line, left), e.DisplayToByteColumn(line, right));
    return ranges;
}
} // namespace

std::string TSynEdit::SelText() const {
    if (!SelAvail())
        return {};
    const TBufferCoord b = BlockBegin(), e = BlockEnd();
    if (d->Send(SB::SCI_SELECTIONISRECTANGLE)) {
        std::string text;
        int line = b.Line;
        for (const auto& [from, to] : ColumnRanges(*this, b, e)) {
            const std::string t = LineText(line);
            const auto n = static_cast<int>(t.size());
            // Rows are joined with a bare line feed whatever the line ends of the text. The column
            // branch of SetSelTextPrimitive splits them at the same character.
            if (line++ > b.Line)
                text += '\n';
            // The end is cut to the line: on "abcdef", columns 3 to 5 give "cd", and on "abc",
            // columns 2 to 9 give "bc". A line that ends before the block adds an empty row, so
            // the rows still match the lines.
            if (from <= n)
                text += t.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(std::min(to, n + 1) - from));
        }
        return text;
    }
    if (selectionMode_ == TSynSelectionMode::smLine) {
        // The line number is one-based and LineStart takes an index, so this is the start of the
        // line after the last one. The copied text includes the final line end.
        const int to = e.Line < d->LineCount() ? d->LineStart(e.Line) : d->Length();
        return d->Bytes(d->LineStart(b.Line - 1), to);
    }
    return d->Bytes(d->PosOf(b), d->PosOf(e));
}

// Puts text in place of the selection, or at the caret if there is none, in the given mode, which
// need not be the editor's own. Both ends are read before the first change, since edits move the
// selection. The whole is one undo step.
void TSynEdit::SetSelTextPrimitive(TSynSelectionMode mode, const std::string& text) {
    StatusBatch batch(*this);
    const bool avail = SelAvail();
    const TBufferCoord b = avail ? BlockBegin() : CaretXY();
    const TBufferCoord e = avail ? BlockEnd() : CaretXY();
    const bool rectangle = d->Send(SB::SCI_SELECTIONISRECTANGLE) != 0;
    d->Send(SB::SCI_BEGINUNDOACTION);
    if (mode == TSynSelectionMode::smColumn) {
        std::vector<std::string> rows;
        // Splits at line feeds and drops a carriage return before them. An empty text gives one
        // empty row, so rows.back() below has something to refer to; a final line feed gives an
        // empty last row.
        for (std::size_t start = 0;;) {
            const std::size_t nl = text.find('\n', start);
            std::string row = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!row.empty() && row.back() == '\r')
                row.pop_back();
            rows.push_back(row);
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        const auto ranges = rectangle || avail ? ColumnRanges(*this, b, e)
                                               : std::vector<std::pair<int, int>>{{b.Char, b.Char}};
        const int left = ByteToDisplayColumn(b.Line, b.Char);
        // Bottom up, so that the positions above stay valid.
        const int lines = std::max(static_cast<int>(ranges.size()), static_cast<int>(rows.size()));
        // Runs over the longer of the two lists. A block of three lines given two rows has its
        // third line's part deleted; two lines given three rows get the third row inserted in the
        // line below, at the left edge.
        for (int i = lines - 1; i >= 0; --i) {
            const int line = b.Line + i;
            // The lowest line is handled first, so the first round adds whatever lines are missing
            // at the end of the text.
            while (line > lines_.Count() && line > d->LineCount())
                lines_.Add({});
            const std::string t = LineText(line);
            const auto n = static_cast<int>(t.size());
            int from = DisplayToByteColumn(line, left), to = from;
            if (i < static_cast<int>(ranges.size()))
                std::tie(from, to) = ranges[static_cast<std::size_t>(i)];
            const std::string row = i < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(i)] : "";
            const int start = d->LineStart(line - 1);
            // On a line holding "ab", a block starting at column 6 needs 6 - 2 - 1 = 3 spaces
            // before the row.
            if (from > n + 1) // the block lies past the end of this line: pad it
                d->Replace(start + n, start + n, std::string(static_cast<std::size_t>(from - n - 1), ' ') + row);
            else
                d->Replace(start + from - 1, start + std::min(to, n + 1) - 1, row);
        }
        // The caret ends up behind the last row, on the line that row went to.
        const int lastRow = static_cast<int>(rows.size()) - 1;
        SetCaretXY({DisplayToByteColumn(b.Line + lastRow, left) + static_cast<int>(rows.back().size()), b.Line + lastRow});
    } else if (mode == TSynSelectionMode::smLine) {
        const int from = d->LineStart(b.Line - 1);
        const bool toEnd = e.Line >= d->LineCount();
        const int to = toEnd ? d->Length() : d->LineStart(e.Line);
        std::string replacement = text;
        const std::string eol = d->Send(SB::SCI_GETEOLMODE) == SB::SC_EOL_CRLF ? "\r\n" : "\n";
        // Text without a line end of its own would run into the line below. An empty text gets
        // none added, so the selected lines disappear completely.
        if (!toEnd && !replacement.empty() && replacement.back() != '\n')
            replacement += eol;
        d->Replace(from, to, replacement);
        d->Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(from + static_cast<int>(replacement.size())));
    } else {
        const int from = d->PosOf(b);
        d->Replace(from, d->PosOf(e), text);
        d->Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(from + static_cast<int>(text.size())));
    }
    d->Send(SB::SCI_ENDUNDOACTION);
    CheckStatus();
}

void TSynEdit::SetSelectionMode(TSynSelectionMode mode) {
    if (selectionMode_ == mode)
        return;
    // The ends are read before the mode is switched, since BlockBegin and BlockEnd depend on it.
    // Coming from line mode, the widened ends become the real selection.
    const bool avail = SelAvail();
    const TBufferCoord b = BlockBegin(), e = BlockEnd();
    selectionMode_ = mode;
    if (avail)
        SetSelection(b, e);
    CheckStatus();
}

void TSynEdit::SelectAll() {
    d->Send(SB::SCI_SELECTALL);
    CheckStatus();
}

// View and metrics.

int TSynEdit::TopLine() const { return static_cast<int>(d->Send(SB::SCI_GETFIRSTVISIBLELINE)) + 1; }

void TSynEdit::SetTopLine(int line) {
    d->Send(SB::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(line - 1, 0)));
    CheckStatus();
}

// Turns the pixel offset into a one-based column, rounding down: with characters 8 pixels wide, an
// offset of 20 gives column 3. SetLeftChar(3) puts the offset at 16.
int TSynEdit::LeftChar() const {
    return static_cast<int>(d->Send(SB::SCI_GETXOFFSET)) / std::max(CharWidth(), 1) + 1;
}

void TSynEdit::SetLeftChar(int column) {
    d->Send(SB::SCI_SETXOFFSET, static_cast<unsigned long>(std::max(column - 1, 0) * CharWidth()));
    CheckStatus();
}

int TSynEdit::LinesInWindow() const { return static_cast<int>(d->Send(SB::SCI_LINESONSCREEN)); }

int TSynEdit::CharsInWindow() const {
    const int margins = static_cast<int>(d->Send(SB::SCI_GETMARGINWIDTHN, kLineNumberMargin) +
                                         d->Send(SB::SCI_GETMARGINWIDTHN, kGlyphMargin));
    return std::max(TextArea()->width() - margins, 0) / std::max(CharWidth(), 1);
}

// The width of one letter in the default style stands for all characters, which fits a fixed-width
// font.
int TSynEdit::CharWidth() const {
    return static_cast<int>(d->view->SendScintilla(SB::SCI_TEXTWIDTH, static_cast<uintptr_t>(SB::STYLE_DEFAULT), "X"));
}

int TSynEdit::LineHeight() const { return static_cast<int>(d->Send(SB::SCI_TEXTHEIGHT, 0)); }

TBufferCoord TSynEdit::PixelsToRowColumn(int x, int y) const {
    const int pos = static_cast<int>(d->Send(SB::SCI_POSITIONFROMPOINT, static_cast<unsigned long>(x), y));
    TBufferCoord place = d->PlaceOf(pos);
    // Past the end of the line the columns go on in whole characters.
    const int endX = static_cast<int>(d->Send(SB::SCI_POINTXFROMPOSITION, 0, d->LineEnd(place.Line - 1)));
    // With the line end at 100, characters 8 pixels wide and x at 120, the column goes on by 20 /
    // 8 = 2. RowColumnToPixels adds the same virtual space back in whole characters.
    if (pos == d->LineEnd(place.Line - 1) && x > endX)
        place.Char += (x - endX) / std::max(CharWidth(), 1);
    return place;
}

QPoint TSynEdit::RowColumnToPixels(TBufferCoord place) const {
    int vs = 0;
    const int pos = d->PosOf(place, &vs);
    return {static_cast<int>(d->Send(SB::SCI_POINTXFROMPOSITION, 0, pos)) + vs * CharWidth(),
            static_cast<int>(d->Send(SB::SCI_POINTYFROMPOSITION, 0, pos))};
}

int TSynEdit::ByteToDisplayColumn(int line, int byteColumn) const {
    return platform::DisplayColumnOf(LineText(line), byteColumn, tabWidth_);
}

int TSynEdit::DisplayToByteColumn(int line, int displayColumn) const {
    return platform::ByteColumnOf(LineText(line), displayColumn, tabWidth_);
}

// Bookmarks.

void TSynEdit::SetBookMark(int number, int x, int y) {
    // The line may be any that Scintilla counts, including the empty one after a final line end. A
    // number outside 0 to 9 or a line out of range is ignored.
    if (number < 0 || number > 9 || y < 1 || y > std::max(d->LineCount(), 1))
        return;
    // The old marker has to go first, or it would stay on its line with no handle left to remove
    // it by. Scintilla moves the marker with its line as text above changes, so the handle is kept
    // and not the line number; the column is kept as it was given.
    ClearBookMark(number);
    d->bookmarkColumn[static_cast<std::size_t>(number)] = std::max(x, 1);
    d->bookmarkHandle[static_cast<std::size_t>(number)] =
        static_cast<int>(d->Send(SB::SCI_MARKERADD, static_cast<unsigned long>(y - 1), number));
}

bool TSynEdit::GetBookMark(int number, int& x, int& y) const {
    if (number < 0 || number > 9 || d->bookmarkHandle[static_cast<std::size_t>(number)] < 0)
        return false;
    const long line = d->Send(SB::SCI_MARKERLINEFROMHANDLE,
                              static_cast<unsigned long>(d->bookmarkHandle[static_cast<std::size_t>(number)]));
    // Scintilla gives -1 for a handle it no longer knows, and the bookmark then counts as not set.
    // The outputs x and y are left alone whenever the answer is false.
    if (line < 0)
        return false;
    x = d->bookmarkColumn[static_cast<std::size_t>(number)];
    y = static_cast<int>(line) + 1;
    return true;
}

bool TSynEdit::IsBookmark(int number) const {
    int x = 0, y = 0;
    return GetBookMark(number, x, y);
}

void TSynEdit::ClearBookMark(int number) {
    if (number < 0 || number > 9)
        return;
    int& handle = d->bookmarkHandle[static_cast<std::size_t>(number)];
    if (handle >= 0)
        d->Send(SB::SCI_MARKERDELETEHANDLE, static_cast<unsigned long>(handle));
    handle = -1;
}

void TSynEdit::GotoBookMark(int number) {
    int x = 0, y = 0;
    if (!GetBookMark(number, x, y))
        return;
    SetCaretXY({x, y});
    d->Send(SB::SCI_SCROLLCARET);
    CheckStatus();
}

// Changes only how the markers are drawn. They stay on their lines while hidden, so going to a
// bookmark still works. For n = 3 the symbol is the digit 3.
void TSynEdit::SetBookmarkGlyphsVisible(bool on) {
    bookmarkGlyphs_ = on;
    for (int n = 0; n < 10; ++n)
        d->Send(SB::SCI_MARKERDEFINE, static_cast<unsigned long>(n),
                on ? SB::SC_MARK_CHARACTER + '0' + n : static_cast<long>(SB::SC_MARK_EMPTY));
}

// State.

bool TSynEdit::Modified() const { return d->forcedModified || d->Send(SB::SCI_GETMODIFY) != 0; }

// Scintilla can be told that the text is saved but has no message to call it changed, so a flag is
// kept beside its own state. While the flag is set, undoing back to the save point does not make
// the text count as unmodified.
void TSynEdit::SetModified(bool on) {
    d->forcedModified = on;
    if (!on)
        d->Send(SB::SCI_SETSAVEPOINT);
    CheckStatus();
}

bool TSynEdit::ReadOnly() const { return d->Send(SB::SCI_GETREADONLY) != 0; }

void TSynEdit::SetReadOnly(bool on) {
    d->Send(SB::SCI_SETREADONLY, on ? 1 : 0);
    CheckStatus();
}

bool TSynEdit::InsertMode() const { return d->Send(SB::SCI_GETOVERTYPE) == 0; }

void TSynEdit::SetInsertMode(bool on) {
    d->Send(SB::SCI_SETOVERTYPE, on ? 0 : 1);
    CheckStatus();
}

// Options and looks.

void TSynEdit::SetOptions(TSynEditorOptions options) {
    // Worked out before options_ is overwritten. The selection mode is touched only when the
    // column option itself flips, so a mode chosen by command survives changes to other options.
    const bool columnsChanged = (options ^ options_) & eoColumnBlocks;
    options_ = options;
    d->Send(SB::SCI_SETUSETABS, (options & eoTabsToSpaces) ? 0 : 1);
    d->Send(SB::SCI_SETBACKSPACEUNINDENTS, (options & eoSmartTabDelete) ? 1 : 0);
    d->Send(SB::SCI_SETTABINDENTS, (options & eoTabIndent) ? 1 : 0);
    d->Send(SB::SCI_SETVIRTUALSPACEOPTIONS,
            SB::SCVS_RECTANGULARSELECTION | ((options & eoScrollPastEol) ? SB::SCVS_USERACCESSIBLE : 0));
    if (columnsChanged)
        SetSelectionMode((options & eoColumnBlocks) ? TSynSelectionMode::smColumn : TSynSelectionMode::smNormal);
}

void TSynEdit::SetTabWidth(int width) {
    // Kept at 1 or more, because unindenting and the column conversions need a real width.
    tabWidth_ = std::clamp(width, 1, 256);
    d->Send(SB::SCI_SETTABWIDTH, static_cast<unsigned long>(tabWidth_));
}

void TSynEdit::SetEditorFont(const std::string& name, int pointSize) {
    fontName_ = name;
    fontSize_ = pointSize;
    d->ApplyFont();
}

QFont TSynEdit::DisplayFont() const { return EditorFont(fontName_, fontSize_); }

void TSynEdit::SetColor(TColor color) {
    color_ = color;
    d->ApplyAllStyles();
}

void TSynEdit::SetFontColor(TColor color) {
    fontColor_ = color;
    d->ApplyAllStyles();
    d->view->SendScintilla(SB::SCI_SETCARETFORE, platform::ToQColor(color, d->view->palette()));
}

// With clNone the first argument is false, which switches the override off, and the colour passed
// with it does not matter.
void TSynEdit::SetSelectedColor(TColor foreground, TColor background) {
    const QPalette& p = d->view->palette();
    d->view->SendScintilla(SB::SCI_SETSELFORE, foreground != clNone, platform::ToQColor(foreground, p));
    d->view->SendScintilla(SB::SCI_SETSELBACK, background != clNone, platform::ToQColor(background, p));
}

// Column 0, or anything below, turns the edge line off.
void TSynEdit::SetRightEdge(int column) {
    rightEdge_ = std::max(column, 0);
    d->Send(SB::SCI_SETEDGEMODE, rightEdge_ > 0 ? SB::EDGE_LINE : SB::EDGE_NONE);
    d->Send(SB::SCI_SETEDGECOLUMN, static_cast<unsigned long>(rightEdge_));
}

void TSynEdit::SetRightEdgeColor(TColor color) {
    d->view->SendScintilla(SB::SCI_SETEDGECOLOUR, platform::ToQColor(color, d->view->palette()));
}

// Hiding closes both margins. Showing opens the glyph margin only, and the width of the line
// numbers is set by SetGutterShowLineNumbers.
void TSynEdit::SetGutterVisible(bool on) {
    gutterVisible_ = on;
    d->Send(SB::SCI_SETMARGINWIDTHN, kGlyphMargin, on ? gutterWidth_ : 0);
    if (!on)
        d->Send(SB::SCI_SETMARGINWIDTHN, kLineNumberMargin, 0);
}

void TSynEdit::SetGutterWidth(int pixels) {
    gutterWidth_ = std::max(pixels, 0);
    // Goes through SetGutterVisible, so a hidden gutter keeps a width of 0 and takes the new one
    // when it is shown.
    SetGutterVisible(gutterVisible_);
}

void TSynEdit::SetGutterFont(const std::string& name, int pointSize) {
    const QFont font = EditorFont(name, pointSize);
    d->view->SendScintilla(SB::SCI_STYLESETFONT, static_cast<uintptr_t>(SB::STYLE_LINENUMBER),
                           font.family().toUtf8().constData());
    d->Send(SB::SCI_STYLESETSIZE, SB::STYLE_LINENUMBER, font.pointSize());
}

void TSynEdit::SetGutterShowLineNumbers(bool on) {
    // Room for five digits and a gap, measured in the line number style as it is now. After
    // SetGutterFont the width stays as it was until this is called again, and while the gutter is
    // hidden it is 0.
    const int width = on && gutterVisible_
                          ? static_cast<int>(d->view->SendScintilla(SB::SCI_TEXTWIDTH,
                                                                    static_cast<uintptr_t>(SB::STYLE_LINENUMBER), "_99999"))
                          : 0;
    d->Send(SB::SCI_SETMARGINWIDTHN, kLineNumberMargin, width);
}

// Highlighter.

void TSynEdit::SetHighlighter(TSynCustomHighlighter* highlighter) {
    // The old handler is taken off before the pointer is replaced, or changes to the former
    // highlighter would still restyle this editor. The handler sets the looks again and restyles
    // everything, since a change may concern colours or the tokens themselves.
    if (highlighter_)
        highlighter_->RemoveChangeHandler(d->highlighterHandler);
    highlighter_ = highlighter;
    if (highlighter_)
        d->highlighterHandler = highlighter_->AddChangeHandler([this] {
            d->ApplyAllStyles();
            d->Restyle();
        });
    d->Restyle();
}

void TSynEdit::EnsureHighlighted(int lastLine) {
    const int end = lastLine < 0 || lastLine >= d->LineCount() ? d->Length() : d->LineStart(lastLine);
    // From where styling stopped: the container lexer's colourise restyles from its first argument.
    const long styled = d->Send(SB::SCI_GETENDSTYLED);
    if (styled < end)
        d->Send(SB::SCI_COLOURISE, static_cast<unsigned long>(styled), end);
}

// Styles up to the line asked about first, so that the stored style fits the text. Plain text has
// style 0 and gives null, as does a place at the end of a line, whose line end bytes keep style 0.
TSynHighlighterAttributes* TSynEdit::AttributeAt(TBufferCoord place) {
    EnsureHighlighted(place.Line);
    const int style = static_cast<int>(d->Send(SB::SCI_GETSTYLEAT, static_cast<unsigned long>(d->PosOf(place))));
    return style > 0 && style < 256 ? d->attributeOf[static_cast<std::size_t>(style)] : nullptr;
}

// Updates.

void TSynEdit::BeginUpdate() {
    if (d->updateCount++ == 0)
        d->view->setUpdatesEnabled(false);
}

void TSynEdit::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored. Only the outermost one turns
    // painting back on.
    if (d->updateCount == 0 || --d->updateCount > 0)
        return;
    d->view->setUpdatesEnabled(true);
    d->view->viewport()->update();
    // Any number of checks held back come out as one report, or as none if the state is back where
    // it began.
    if (d->statusPending) {
        d->statusPending = false;
        CheckStatus();
    }
}

void TSynEdit::InvalidateLine(int line) { InvalidateLines(line, line); }

void TSynEdit::InvalidateLines(int firstLine, int lastLine) {
    if (firstLine > lastLine)
        std::swap(firstLine, lastLine);
    const int h = LineHeight();
    const int top = (firstLine - TopLine()) * h;
    const int bottom = (lastLine - TopLine() + 1) * h;
    // Asked colours may change with the line.
    auto& colors = d->specialColors;
    // From the first line to the last: entries past it (the empty line after a final line end, lines
    // since removed) go stale with the rest.
    if (firstLine <= 1 && lastLine >= std::min(static_cast<int>(colors.size()), Lines().Count()))
        ++d->colorsGeneration;
    else
        for (int line = std::max(firstLine, 1); line <= std::min(lastLine, static_cast<int>(colors.size())); ++line)
            colors[static_cast<std::size_t>(line - 1)].generation = d->colorsGeneration - 1;
    TextArea()->update(0, std::max(top, 0), TextArea()->width(), std::max(bottom - std::max(top, 0), 0));
}

// Undo and clipboard.

bool TSynEdit::CanUndo() const { return d->Send(SB::SCI_CANUNDO) != 0; }
bool TSynEdit::CanRedo() const { return d->Send(SB::SCI_CANREDO) != 0; }

void TSynEdit::Undo() {
    // One undo may be made of many changes, and the batch turns them into a single report.
    StatusBatch batch(*this);
    d->Send(SB::SCI_UNDO);
    CheckStatus();
}

void TSynEdit::Redo() {
    StatusBatch batch(*this);
    d->Send(SB::SCI_REDO);
    CheckStatus();
}

void TSynEdit::ClearUndo() { d->Send(SB::SCI_EMPTYUNDOBUFFER); }

bool TSynEdit::CanPaste() const { return !ReadOnly() && !QApplication::clipboard()->text().isEmpty(); }

void TSynEdit::CopyToClipboard() {
    // Without a selection the clipboard keeps what it holds.
    if (SelAvail())
        QApplication::clipboard()->setText(platform::ToQString(SelText()));
}

void TSynEdit::CutToClipboard() {
    if (!SelAvail() || ReadOnly())
        return;
    // Copied before the text is removed, because the copy is read from the selection.
    CopyToClipboard();
    SetSelText({});
}

void TSynEdit::PasteFromClipboard() {
    if (ReadOnly())
        return;
    SetSelText(platform::FromQString(QApplication::clipboard()->text()));
}

// Words.

bool TSynEdit::IsIdentChar(unsigned char c) const {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters. Counting them as part of a word
    // keeps the word search from stopping inside a character, and counts non-ASCII punctuation as
    // well.
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Walks left over word characters from the place given. In "foo bar", Char 6 goes back to 5, and
// WordEndAt takes it on to 8, just behind the word. A place with no word character on that side
// comes back unchanged, apart from being held within the line.
TBufferCoord TSynEdit::WordStartAt(TBufferCoord place) const {
    const std::string line = LineText(place.Line);
    int i = std::clamp(place.Char - 1, 0, static_cast<int>(line.size()));
    while (i > 0 && IsIdentChar(static_cast<unsigned char>(line[static_cast<std::size_t>(i - 1)])))
        --i;
    return {i + 1, place.Line};
}

TBufferCoord TSynEdit::WordEndAt(TBufferCoord place) const {
    const std::string line = LineText(place.Line);
    const int n = static_cast<int>(line.size());
    int i = std::clamp(place.Char - 1, 0, n);
    while (i < n && IsIdentChar(static_cast<unsigned char>(line[static_cast<std::size_t>(i)])))
        ++i;
    return {i + 1, place.Line};
}

// Search and replace.

int TSynEdit::SearchReplace(const std::string& search, const std::string& replace, TSynSearchOptions options) {
    // Returns the number of replacements, or 1 for a plain search that found something. An empty
    // search text finds nothing. The current match is left selected.
    StatusBatch batch(*this);
    if (search.empty())
        return 0;
    const bool backwards = options & ssoBackwards;
    const bool replacing = options & (ssoReplace | ssoReplaceAll);
    const bool all = options & ssoReplaceAll;
    const bool matchCase = options & ssoMatchCase;
    bool prompt = (options & ssoPrompt) && replacing;
    // The search runs on a copy of the text, by byte. Each replacement is made in the editor and
    // in the copy, so positions found in one hold in the other.
    std::string text = d->Bytes(0, d->Length());
    int scopeStart = 0;
    int scopeEnd = static_cast<int>(text.size());
    const int selStart = static_cast<int>(d->Send(SB::SCI_GETSELECTIONSTART));
    const int selEnd = static_cast<int>(d->Send(SB::SCI_GETSELECTIONEND));
    int cur;
    // With nothing selected, ssoSelectedOnly has no effect and the other two cases decide where
    // the search starts.
    if ((options & ssoSelectedOnly) && selStart != selEnd) {
        scopeStart = selStart;
        scopeEnd = selEnd;
        cur = backwards ? scopeEnd : scopeStart;
    } else if (options & ssoEntireScope) {
        cur = backwards ? scopeEnd : scopeStart;
    } else {
        // Starts behind the selection, or before it when going backwards, so that repeating a
        // search does not find the match it has just selected.
        cur = backwards ? selStart : std::max(selEnd, static_cast<int>(d->Send(SB::SCI_GETCURRENTPOS)));
    }
    const int n = static_cast<int>(search.size());
    auto matchesAt = [&](int at) {
        for (int i = 0; i < n; ++i) {
            const char a = text[static_cast<std::size_t>(at + i)], b = search[static_cast<std::size_t>(i)];
            if (matchCase ? a != b : Fold(a) != Fold(b))
                return false;
        }
        // A whole word is one whose start and end lie exactly at the ends of the match. "foo" in
        // "foobar" fails, since the word there ends behind "bar". The places are asked of the
        // editor, which is possible because the copy agrees with it.
        if (options & ssoWholeWord) {
            const TBufferCoord s = d->PlaceOf(at), e = d->PlaceOf(at + n);
            if (WordStartAt(s) != s || WordEndAt(e) != e)
                return false;
        }
        return true;
    };
    auto find = [&]() -> int {
        if (backwards) {
            // Going backwards, a match must end at or before cur: with a search text of 3 bytes
            // and cur at 10, the first place tried is 7.
            for (int at = std::min(cur, scopeEnd) - n; at >= scopeStart; --at)
                if (matchesAt(at))
                    return at;
        } else {
            for (int at = std::max(cur, scopeStart); at + n <= scopeEnd; ++at)
                if (matchesAt(at))
                    return at;
        }
        return -1;
    };
    int count = 0;
    d->Send(SB::SCI_BEGINUNDOACTION);
    for (;;) {
        const int at = find();
        if (at < 0)
            break;
        // A backward match is selected with its anchor at the end and the caret in front, the way
        // the search is going.
        d->Send(SB::SCI_SETSEL, static_cast<unsigned long>(backwards ? at + n : at), backwards ? at : at + n);
        if (!replacing) {
            ++count;
            break;
        }
        TSynReplaceAction action = TSynReplaceAction::raReplace;
        // Asked only while prompting is on and a handler is set; otherwise each match is replaced.
        // The handler must leave the text alone, since the copy being searched would not follow
        // its changes.
        if (prompt && OnReplaceText) {
            d->Send(SB::SCI_SCROLLCARET);
            const TBufferCoord place = d->PlaceOf(at);
            action = OnReplaceText(*this, search, replace, place.Line, place.Char);
        }
        if (action == TSynReplaceAction::raCancel)
            break;
        if (action == TSynReplaceAction::raSkip) {
            cur = backwards ? at : at + n;
        } else {
            if (action == TSynReplaceAction::raReplaceAll)
                prompt = false;
            d->Replace(at, at + n, replace);
            text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(n), replace);
            const int delta = static_cast<int>(replace.size()) - n;
            // The end of the scope moves with the text: replacing 2 bytes by 4 turns an end of 100
            // into 102. Going forward, the search goes on behind the new text, so replacing "a"
            // with "aa" does not match its own result and comes to an end.
            scopeEnd += delta;
            cur = backwards ? at : at + static_cast<int>(replace.size());
            d->Send(SB::SCI_SETSEL, static_cast<unsigned long>(at), at + static_cast<int>(replace.size()));
            ++count;
        }
        // Without ssoReplaceAll, a single replacement or a skipped match ends the search here.
        if (!all && action != TSynReplaceAction::raReplaceAll)
            break;
    }
    d->Send(SB::SCI_ENDUNDOACTION);
    CheckStatus();
    return count;
}
