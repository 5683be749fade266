// The control's face to assistive technology: its text, caret and selection, in UTF-16 offsets of the
// whole text as Qt's interfaces count them, found through Scintilla's line index of those offsets, so
// no call counts characters from the start of the text.
#pragma once

#include <QAccessibleWidget>

class SynEditView;

class SynEditAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit SynEditAccessible(SynEditView* view);

    // Installed once: the view's interfaces are made by this class rather than QScintilla's own.
    static void InstallFactory();
    // The caret and selection told to assistive technology while it listens (QScintilla tells it of
    // changes of the text); nothing is counted otherwise.
    static void CaretMoved(SynEditView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    SynEditView* View() const;
    long Send(unsigned int msg, unsigned long w = 0, long l = 0) const;
    int OffsetOf(int pos) const; // byte position -> UTF-16 offset
    int PositionOf(int offset) const;
    // The text of the unit (character, word, sentence, line) around an offset, found within its line.
    QString Unit(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const;
};
