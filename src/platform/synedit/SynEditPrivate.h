// The inside of TSynEdit, shared by its sources.
#pragma once

#include "SynEditLexer.h"
#include "TSynEdit.h"

#include <Qsci/qsciscintilla.h>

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

// While one lives, an insertion of the text's length inserts the text (Impl::Changed).
class ExpectedInsert {
public:
    ExpectedInsert(TSynEdit::Impl& d, std::string text);
    ~ExpectedInsert();

private:
    TSynEdit::Impl& d_;
    const std::string* outer_;
    std::string text_;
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

    long Send(unsigned int msg, unsigned long w = 0, long l = 0) const { return view->SendScintilla(msg, w, l); }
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
    // A change told by Scintilla, before it is made (and, when it may add or remove lines, after).
    void Changed(int pos, int type, const char* text, int length, int linesAdded);
    bool LinesMayChange(int pos, bool insert, const char* bytes, int length) const;
    const std::string* expectedInsert = nullptr; // the text an insertion under way is known to insert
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
    std::vector<std::optional<std::pair<TColor, TColor>>> specialColors;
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
