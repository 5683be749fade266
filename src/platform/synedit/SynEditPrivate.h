// The inside of TSynEdit, shared by its sources.
#pragma once

#include "SynEditLexer.h"
#include "TSynEdit.h"

#include <Qsci/qsciscintilla.h>
#include <QScrollBar>

#include <array>
#include <map>
#include <optional>
#include <vector>

class SynEditView : public QsciScintilla {
    Q_OBJECT
public:
    explicit SynEditView(TSynEdit& owner);
    void BasePaint(QPaintEvent* event) { QsciScintilla::paintEvent(event); }
    void BaseKeyPress(QKeyEvent* event) { QsciScintilla::keyPressEvent(event); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TSynEdit& owner_;
};

// The view's scroll bars. A change of range or value repaints the bar only when it changes what the bar
// shows (the slider's place and size, whether there is anything to scroll): a line added to a long text
// moves nothing a user can see, and painting the bar cost more than the key.
class SynEditScrollBar : public QScrollBar {
public:
    explicit SynEditScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

protected:
    void sliderChange(SliderChange change) override;

private:
    struct Shown {
        QRect slider;
        bool scrolls = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown Now() const;
    std::optional<Shown> shown_;
};

// One status check for a whole key or call.
class StatusBatch {
public:
    explicit StatusBatch(TSynEdit& editor);
    ~StatusBatch();

private:
    TSynEdit& editor_;
};

struct TSynEdit::Impl {
    explicit Impl(TSynEdit& owner);

    // A call that follows a change finds it done: the change is taken in first (TakeInChange).
    long Send(unsigned int msg, unsigned long w = 0, long l = 0) const {
        const long result = view->SendScintilla(msg, w, l);
        if (changeUnderWay)
            const_cast<Impl*>(this)->TakeInChange();
        return result;
    }
    int LineStart(int line0) const { return static_cast<int>(Send(QsciScintillaBase::SCI_POSITIONFROMLINE, line0)); }
    int LineEnd(int line0) const { return static_cast<int>(Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, line0)); }
    int LineOf(int pos) const { return static_cast<int>(Send(QsciScintillaBase::SCI_LINEFROMPOSITION, pos)); }
    int Length() const { return static_cast<int>(Send(QsciScintillaBase::SCI_GETLENGTH)); }
    int LineCount() const { return static_cast<int>(Send(QsciScintillaBase::SCI_GETLINECOUNT)); }
    std::string Bytes(int from, int to) const;
    // Position of a place and the virtual space past the end of its line.
    int PosOf(TBufferCoord place, int* virtualSpace = nullptr) const;
    TBufferCoord PlaceOf(int pos, int virtualSpace = 0) const;
    std::pair<TBufferCoord, TBufferCoord> RectangleCorners() const;
    void Replace(int from, int to, const std::string& text);
    void StyleText(int start, int end);
    int StyleFor(TSynHighlighterAttributes* attribute);
    void ApplyStyle(int style);
    void ApplyAllStyles();
    void ApplyFont();
    void Restyle();
    // A change told by Scintilla before it is made (and after it too while assistive technology listens).
    void Changed(int pos, int type, int linesAdded);
    // The change told ahead, once it is made: its lines added or removed from the line counts.
    void TakeInChange();
    struct ChangeUnderWay {
        int pos;
        int linesBefore;
    };
    std::optional<ChangeUnderWay> changeUnderWay;
    void Modified(int pos, int linesAdded);
    void Paint(QPaintEvent* event);
    bool HandleKey(QKeyEvent* event);
    void LineBreak();
    void SmartTab();
    void NoteUndoBoundary();

    TSynEdit& owner;
    SynEditView* view;
    SynEditLexer* lexer;
    std::vector<TSynEditPlugin*> plugins;
    std::array<int, 10> bookmarkColumn{};
    std::array<int, 10> bookmarkHandle{};
    bool forcedModified = false;
    int updateCount = 0;
    int batch = 0; // status checked once when a key or call is done
    bool statusPending = false;
    int highlighterHandler = 0;
    // Styles: attribute -> style number, and back.
    std::map<TSynHighlighterAttributes*, int> styleOf;
    std::vector<TSynHighlighterAttributes*> attributeOf = std::vector<TSynHighlighterAttributes*>(256, nullptr);
    int nextStyle = 1;
    int styledUpTo = 0;  // lines [0, styledUpTo) carry styles and ranges from an earlier pass
    int dirtyUntil = -1; // lines up to here were edited since that pass
    // The special colours each line was painted with, as last asked; an entry of an older generation
    // is stale and asked again (a whole-text invalidation is one step, however long the text).
    struct LineColors {
        std::optional<std::pair<TColor, TColor>> answer;
        unsigned generation = 0;
    };
    std::vector<LineColors> specialColors;
    unsigned colorsGeneration = 0;
    QPaintEvent* currentPaint = nullptr;

    struct Status {
        TBufferCoord caret;
        bool modified = false, insert = true, readOnly = false;
        bool selAvail = false;
        TBufferCoord selBegin, selEnd;
        int top = 1, left = 1;
    } last;
    Status Snapshot() const;
};
