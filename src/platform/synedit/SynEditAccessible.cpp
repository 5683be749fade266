/*
 * Presents the text, caret and selections of a SynEditView to assistive technology through Qt's
 * accessibility interfaces. Qt counts offsets in UTF-16 units while Scintilla counts positions in
 * UTF-8 bytes, so arguments pass through PositionOf on the way in and results through OffsetOf on
 * the way out. Both lean on a line index that Scintilla maintains. InstallFactory has to run
 * before Qt first builds an interface for a view, since Qt keeps the one it has; after that the
 * view reports caret changes through CaretMoved.
 */
#include "SynEditAccessible.h"

#include "SynEditPrivate.h"

#include <QTextBoundaryFinder>

using SB = QsciScintillaBase;

namespace {

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // The most derived class is asked first, so this comes before QScintilla's own, whose offsets are
    // counted from the start of the text on every edit and caret move.
    if (className == QLatin1String("SynEditView") && object && object->isWidgetType())
        return new SynEditAccessible(static_cast<SynEditView*>(object));
    // Null lets Qt go on to other factories and then to the base class names.
    return nullptr;
}

// Null when Qt holds an interface of another kind for the view, so callers must check.
SynEditAccessible* AccessibleOf(SynEditView* view) {
    return dynamic_cast<SynEditAccessible*>(QAccessible::queryAccessibleInterface(view));
}

} // namespace

SynEditAccessible::SynEditAccessible(SynEditView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

// The static initialiser runs once, so repeated calls do not install the factory again.
void SynEditAccessible::InstallFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void SynEditAccessible::CaretMoved(SynEditView* view) {
    // With no assistive technology listening, this leaves before an interface or the line index is
    // created.
    if (!QAccessible::isActive())
        return;
    SynEditAccessible* a = AccessibleOf(view);
    if (!a)
        return;
    if (a->selectionCount() > 0) {
        int from = 0, to = 0;
        // Only the first selection is reported, even when there are several.
        a->selection(0, &from, &to);
        QAccessibleTextSelectionEvent event(view, from, to);
        // The event takes the end of the selection as the caret by default, which is wrong for a
        // selection made backwards.
        event.setCursorPosition(a->cursorPosition());
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextCursorEvent event(view, a->cursorPosition());
        QAccessible::updateAccessibility(&event);
    }
}

// The cast holds because the constructor accepts nothing but a SynEditView.
SynEditView* SynEditAccessible::View() const { return static_cast<SynEditView*>(widget()); }

long SynEditAccessible::Send(unsigned int msg, unsigned long w, long l) const {
    return View()->SendScintilla(msg, w, l);
}

// Adds the index of the line start to the units between it and pos, so only one line is counted.
// In "aé\nxy" position 6 lies on the line that starts at byte 4 and index 3, which gives 3 + 2 =
// 5. Allocation of the index is counted by Scintilla, hence the test before it.
int SynEditAccessible::OffsetOf(int pos) const {
    // The index is kept by Scintilla from its first use on, through every edit.
    if (!(Send(SB::SCI_GETLINECHARACTERINDEX) & SB::SC_LINECHARACTERINDEX_UTF16))
        Send(SB::SCI_ALLOCATELINECHARACTERINDEX, SB::SC_LINECHARACTERINDEX_UTF16);
    pos = std::clamp(pos, 0, static_cast<int>(Send(SB::SCI_GETLENGTH)));
    const long line = Send(SB::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    const long start = Send(SB::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    return static_cast<int>(Send(SB::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line),
                                 SB::SC_LINECHARACTERINDEX_UTF16) +
                            Send(SB::SCI_COUNTCODEUNITS, static_cast<unsigned long>(start), pos));
}

// The inverse of OffsetOf, with offsets outside the text pulled to its ends. In "aé\nxy" offset 5
// is on the line with index 3 and start byte 4, so two units on from byte 4 gives 6.
int SynEditAccessible::PositionOf(int offset) const {
    if (offset <= 0)
        return 0;
    const int length = static_cast<int>(Send(SB::SCI_GETLENGTH));
    // characterCount also goes through OffsetOf, which allocates the line index that the lookups
    // below need; keep this call ahead of them.
    if (offset >= characterCount())
        return length;
    const long line = Send(SB::SCI_LINEFROMINDEXPOSITION, static_cast<unsigned long>(offset),
                           SB::SC_LINECHARACTERINDEX_UTF16);
    const long lineOffset =
        Send(SB::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line), SB::SC_LINECHARACTERINDEX_UTF16);
    const long start = Send(SB::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    return static_cast<int>(
        Send(SB::SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(start), offset - lineOffset));
}

// Each interface is a separate base with its own address, so the cast must name the base before
// the pointer becomes void*.
void* SynEditAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State SynEditAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // Read from the editor on each call, so a change of the read-only state shows at once.
    const bool readOnly = Send(SB::SCI_GETREADONLY) != 0;
    s.editable = !readOnly;
    s.readOnly = readOnly;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString SynEditAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

void SynEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // A bad index leaves both outputs at 0, an empty range.
    if (selectionIndex < 0 || selectionIndex >= selectionCount())
        return;
    const auto n = static_cast<unsigned long>(selectionIndex);
    *startOffset = OffsetOf(static_cast<int>(Send(SB::SCI_GETSELECTIONNSTART, n)));
    *endOffset = OffsetOf(static_cast<int>(Send(SB::SCI_GETSELECTIONNEND, n)));
}

// Scintilla counts a bare caret as one selection; the empty test turns that into 0.
int SynEditAccessible::selectionCount() const {
    return Send(SB::SCI_GETSELECTIONEMPTY) ? 0 : static_cast<int>(Send(SB::SCI_GETSELECTIONS));
}

void SynEditAccessible::addSelection(int startOffset, int endOffset) {
    const auto caret = static_cast<unsigned long>(PositionOf(endOffset));
    const long anchor = PositionOf(startOffset);
    // The first selection replaces the bare caret; adding it instead would leave the caret behind
    // as an extra empty selection. The caret goes to endOffset.
    Send(selectionCount() == 0 ? SB::SCI_SETSELECTION : SB::SCI_ADDSELECTION, caret, anchor);
}

void SynEditAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex < 0 || selectionIndex >= selectionCount())
        return;
    // Scintilla does not drop its last selection, so that one is collapsed to the caret instead.
    if (Send(SB::SCI_GETSELECTIONS) > 1)
        Send(SB::SCI_DROPSELECTIONN, static_cast<unsigned long>(selectionIndex));
    else
        Send(SB::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Send(SB::SCI_GETCURRENTPOS)));
}

void SynEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    // Index 0 is accepted even with nothing selected, which lets a bare caret grow into a
    // selection.
    if (selectionIndex < 0 || selectionIndex >= std::max(selectionCount(), 1))
        return;
    const auto n = static_cast<unsigned long>(selectionIndex);
    Send(SB::SCI_SETSELECTIONNANCHOR, n, PositionOf(startOffset));
    Send(SB::SCI_SETSELECTIONNCARET, n, PositionOf(endOffset));
}

int SynEditAccessible::cursorPosition() const { return OffsetOf(static_cast<int>(Send(SB::SCI_GETCURRENTPOS))); }

void SynEditAccessible::setCursorPosition(int position) {
    // Also clears the selection and scrolls the caret into view.
    Send(SB::SCI_GOTOPOS, static_cast<unsigned long>(PositionOf(position)));
}

QString SynEditAccessible::text(int startOffset, int endOffset) const {
    const int from = PositionOf(startOffset), to = PositionOf(endOffset);
    if (to <= from)
        return {};
    // The pointer leads into Scintilla's own buffer and holds only until the next change, so the
    // bytes are copied into the QString at once.
    const auto* bytes =
        reinterpret_cast<const char*>(Send(SB::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    return QString::fromUtf8(bytes, to - from);
}

// Finds the piece of text of the given kind that contains offset and returns it with its bounds.
// The three text...Offset methods are built on it.
QString SynEditAccessible::Unit(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                int* endOffset) const {
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    if (type == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    }
    const int pos = PositionOf(offset);
    // Steps by a whole character, so one outside the basic plane spans two offsets: at offset 3 it
    // gives 3 to 5.
    if (type == QAccessible::CharBoundary) {
        *startOffset = offset;
        *endOffset = OffsetOf(static_cast<int>(Send(SB::SCI_POSITIONAFTER, static_cast<unsigned long>(pos))));
        return text(*startOffset, *endOffset);
    }
    // Lines, paragraphs (a line here), words and sentences are looked for within the line, with its end.
    const long line = Send(SB::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    // The unit runs to the start of the next line and so includes the line break; the last line
    // runs to the end of the text.
    const int lineStart = OffsetOf(static_cast<int>(Send(SB::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))));
    const int lineEnd = line + 1 < Send(SB::SCI_GETLINECOUNT)
                            ? OffsetOf(static_cast<int>(Send(SB::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1))))
                            : count;
    *startOffset = lineStart;
    *endOffset = lineEnd;
    const QString lineText = text(lineStart, lineEnd);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return lineText;
    QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence,
                               lineText);
    finder.setPosition(offset - lineStart);
    // The finder's position is moved here and the next call goes on from it, so the order matters.
    // In "let x" offset 1 goes back to 0, then on to 3, giving "let"; the space is a unit of its
    // own.
    int from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    int to = finder.toNextBoundary();
    if (from < 0)
        from = 0;
    // The finder returns -1 when nothing lies ahead, as at the end of the last line, where the
    // unit becomes empty.
    if (to < 0)
        to = static_cast<int>(lineText.size());
    *startOffset = lineStart + from;
    *endOffset = lineStart + to;
    return lineText.mid(from, to - from);
}

QString SynEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
    int from = 0, to = 0;
    Unit(offset, boundaryType, &from, &to);
    if (from <= 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = 0;
        return {};
    }
    // The character just before the current unit belongs to the previous one. For words in "let
    // x", offset 4 has the unit 4 to 5, so offset 3 is looked up and gives the space.
    return Unit(from - 1, boundaryType, startOffset, endOffset);
}

QString SynEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
    int from = 0, to = 0;
    Unit(offset, boundaryType, &from, &to);
    if (to >= characterCount() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = characterCount();
        return {};
    }
    // The end of one unit is the start of the next: in "let x" offset 1 ends at 3, where the space
    // begins.
    return Unit(to, boundaryType, startOffset, endOffset);
}

QString SynEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const {
    return Unit(offset, boundaryType, startOffset, endOffset);
}

int SynEditAccessible::characterCount() const { return OffsetOf(static_cast<int>(Send(SB::SCI_GETLENGTH))); }

QRect SynEditAccessible::characterRect(int offset) const {
    const int pos = PositionOf(offset);
    const auto p = static_cast<long>(pos);
    const int x = static_cast<int>(Send(SB::SCI_POINTXFROMPOSITION, 0, p));
    const int y = static_cast<int>(Send(SB::SCI_POINTYFROMPOSITION, 0, p));
    const long line = Send(SB::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
    const int height = static_cast<int>(Send(SB::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
    const long next = Send(SB::SCI_POSITIONAFTER, static_cast<unsigned long>(pos));
    // The width is the distance to the next character, valid only while that is on the same line.
    int width = Send(SB::SCI_LINEFROMPOSITION, static_cast<unsigned long>(next)) == line && next > pos
                    ? static_cast<int>(Send(SB::SCI_POINTXFROMPOSITION, 0, next)) - x
                    : 0;
    // Line ends and the end of the text have no width, and at a wrap the next character lies
    // further left; a space's width stands in.
    if (width <= 0)
        width = static_cast<int>(View()->SendScintilla(SB::SCI_TEXTWIDTH, static_cast<uintptr_t>(SB::STYLE_DEFAULT), " "));
    return QRect(View()->viewport()->mapToGlobal(QPoint(x, y)), QSize(width, height));
}

int SynEditAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = View()->viewport()->mapFromGlobal(point);
    const long pos = Send(SB::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(local.x()), local.y());
    // Scintilla answers -1 when no character is near the point, and that is passed on as it is.
    return pos < 0 ? -1 : OffsetOf(static_cast<int>(pos));
}

void SynEditAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The start is given as the primary position, the one kept in view if the range does not fit.
    Send(SB::SCI_SCROLLRANGE, static_cast<unsigned long>(PositionOf(endIndex)), PositionOf(startIndex));
}

QString SynEditAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// Deleting and inserting both go through replaceText, so its read-only check covers them.
void SynEditAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void SynEditAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void SynEditAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (Send(SB::SCI_GETREADONLY))
        return; // read-only stops assistive technology as it stops the user
    // An end before the start is raised to the start, so 5 to 2 becomes an insertion at 5 and no
    // text is removed.
    const int from = PositionOf(startOffset), to = PositionOf(std::max(startOffset, endOffset));
    const QByteArray bytes = text.toUtf8();
    // The target range is separate from the selection, so the edit need not select the text it
    // replaces.
    Send(SB::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), to);
    // The length is passed in UTF-8 bytes, not characters, so the text need not end at a zero
    // byte.
    View()->SendScintilla(SB::SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()), bytes.constData());
}
