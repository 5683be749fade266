// The editor control: a text of bytes shown as UTF-8, caret and selection in byte columns, bookmarks,
// options, the attached highlighter and the plug-in notifications. No QScintilla type shows here.
#pragma once

#include "SynEditTypes.h"
#include "SynHighlighter.h"
#include "platform/vcl/Colors.h"

#include <QFont>
#include <QFrame>

#include <functional>
#include <memory>
#include <string>

class TSynEdit;
class TSynEditPlugin;

// What the key table binds; ExecuteCommand runs one.
enum class TSynEditorCommand {
    ecNone,
    ecLeft, ecRight, ecUp, ecDown, ecWordLeft, ecWordRight, ecLineStart, ecLineEnd, ecPageUp, ecPageDown,
    ecEditorTop, ecEditorBottom,
    ecSelLeft, ecSelRight, ecSelUp, ecSelDown, ecSelWordLeft, ecSelWordRight, ecSelLineStart, ecSelLineEnd,
    ecSelPageUp, ecSelPageDown, ecSelEditorTop, ecSelEditorBottom, ecSelectAll,
    ecCopy, ecCut, ecPaste, ecUndo, ecRedo,
    ecBlockIndent, ecBlockUnindent,
    ecDeleteChar, ecDeleteLastChar, ecDeleteWord, ecDeleteLine, ecDeleteEOL, ecInsertLine, ecLineBreak,
    ecTab, ecShiftTab,
    ecGotoMarker0, ecGotoMarker9 = ecGotoMarker0 + 9,
    ecSetMarker0, ecSetMarker9 = ecSetMarker0 + 9,
    ecNormalSelect, ecColumnSelect, ecLineSelect, ecMatchBracket, ecContextHelp, ecToggleMode,
};

// The lines of the control as byte strings without their line ends; indexes 0-based.
class TSynEditLines {
public:
    int Count() const;
    std::string operator[](int index) const;
    void Put(int index, const std::string& text);
    void Insert(int index, const std::string& text);
    void Delete(int index);
    void Add(const std::string& text);
    void Clear();
    // The whole text as bytes, line ends as stored.
    std::string Text() const;
    void SetText(const std::string& text);

private:
    friend class TSynEdit;
    explicit TSynEditLines(TSynEdit& editor) : editor_(editor) {}
    TSynEdit& editor_;
};

class TSynEdit : public QFrame {
    Q_OBJECT
public:
    explicit TSynEdit(QWidget* parent = nullptr);
    ~TSynEdit() override;

    // Text. Loaded and read as bytes: bytes that are not UTF-8 come back unchanged.
    TSynEditLines& Lines() { return lines_; }
    const TSynEditLines& Lines() const { return lines_; }
    std::string Text() const { return lines_.Text(); }
    void SetText(const std::string& text) { lines_.SetText(text); }
    std::string LineText(int line) const; // 1-based

    // Caret, 1-based line and byte column (past the end of the line with eoScrollPastEol).
    TBufferCoord CaretXY() const;
    void SetCaretXY(TBufferCoord place);
    int CaretX() const { return CaretXY().Char; }
    int CaretY() const { return CaretXY().Line; }

    // Selection: begin before end; in column mode the corners of the block.
    TBufferCoord BlockBegin() const;
    TBufferCoord BlockEnd() const;
    void SetBlockBegin(TBufferCoord place);
    void SetBlockEnd(TBufferCoord place);
    void SetSelection(TBufferCoord begin, TBufferCoord end);
    bool SelAvail() const;
    std::string SelText() const;
    // Replaces the selection in the current selection mode (the caret when nothing is selected).
    void SetSelText(const std::string& text) { SetSelTextPrimitive(selectionMode_, text); }
    // Normal: the text between begin and end. Line: whole lines from the first to the last line of
    // the block, the text then ends with a line end. Column: on each line of the block its columns;
    // the text's lines go one per line from the first, further lines of text to the lines below.
    void SetSelTextPrimitive(TSynSelectionMode mode, const std::string& text);
    TSynSelectionMode SelectionMode() const { return selectionMode_; }
    void SetSelectionMode(TSynSelectionMode mode);
    void SelectAll();

    // View and metrics; pixels relative to the text area (TextArea()).
    int TopLine() const;
    void SetTopLine(int line);
    int LeftChar() const;
    void SetLeftChar(int column);
    int LinesInWindow() const;
    int CharsInWindow() const;
    int CharWidth() const;
    int LineHeight() const;
    TBufferCoord PixelsToRowColumn(int x, int y) const;
    QPoint RowColumnToPixels(TBufferCoord place) const;
    // The column rule of SynEditTypes.h applied to a line of this text with its tab width.
    int ByteToDisplayColumn(int line, int byteColumn) const;
    int DisplayToByteColumn(int line, int displayColumn) const;
    QWidget* TextArea() const;

    // Ten bookmarks, 0 to 9; x the byte column, y the line.
    void SetBookMark(int number, int x, int y);
    bool GetBookMark(int number, int& x, int& y) const;
    bool IsBookmark(int number) const;
    void ClearBookMark(int number);
    void GotoBookMark(int number);
    bool BookmarkGlyphsVisible() const { return bookmarkGlyphs_; }
    void SetBookmarkGlyphsVisible(bool on);

    bool Modified() const;
    void SetModified(bool on);
    bool ReadOnly() const;
    void SetReadOnly(bool on);
    bool InsertMode() const;
    void SetInsertMode(bool on);

    TSynEditorOptions Options() const { return options_; }
    void SetOptions(TSynEditorOptions options);
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int width);
    // A font the system lacks ("Courier New", "Fixedsys", …) falls back to the fixed-pitch font.
    void SetEditorFont(const std::string& name, int pointSize);
    std::string FontName() const { return fontName_; }
    // The font the text is drawn in (the fallback when the named one is missing).
    QFont DisplayFont() const;
    int FontSize() const { return fontSize_; }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color);
    void SetSelectedColor(TColor foreground, TColor background);
    // 0 hides the right margin line.
    int RightEdge() const { return rightEdge_; }
    void SetRightEdge(int column);
    void SetRightEdgeColor(TColor color);

    bool GutterVisible() const { return gutterVisible_; }
    void SetGutterVisible(bool on);
    int GutterWidth() const { return gutterWidth_; }
    void SetGutterWidth(int pixels);
    void SetGutterFont(const std::string& name, int pointSize);
    void SetGutterShowLineNumbers(bool on);

    // Off: the lines' letters are laid out but not drawn, for a plug-in that paints every cell itself.
    bool TextDrawn() const { return textDrawn_; }
    void SetTextDrawn(bool drawn);

    TSynCustomHighlighter* Highlighter() const { return highlighter_; }
    void SetHighlighter(TSynCustomHighlighter* highlighter); // not owned
    // Highlights up to the line (all with -1) now rather than when it is painted.
    void EnsureHighlighted(int lastLine = -1);
    // The attribute the line's byte at the column was painted with (null: none).
    TSynHighlighterAttributes* AttributeAt(TBufferCoord place);

    // Updates suspended: no painting and no status event until the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    void InvalidateLine(int line);
    void InvalidateLines(int firstLine, int lastLine);

    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    void ClearUndo();
    bool CanPaste() const;
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    void ExecuteCommand(TSynEditorCommand command);

    // The search option byte: returns the number found (searching) or replaced; a found occurrence
    // is selected. Prompting asks OnReplaceText per occurrence.
    int SearchReplace(const std::string& search, const std::string& replace, TSynSearchOptions options);

    // Word borders; the search's whole-word test uses them.
    virtual TBufferCoord WordStartAt(TBufferCoord place) const;
    virtual TBufferCoord WordEndAt(TBufferCoord place) const;
    virtual TBufferCoord WordStart() const { return WordStartAt(CaretXY()); }
    virtual TBufferCoord WordEnd() const { return WordEndAt(CaretXY()); }
    virtual bool IsIdentChar(unsigned char c) const;

    // Events.
    std::function<void(TSynEdit&, TSynStatusChanges)> OnStatusChange;
    std::function<TSynReplaceAction(TSynEdit&, const std::string& search, const std::string& replace,
                                    int line, int column)>
        OnReplaceText;
    // Asked per line while painting: true with the colours to paint the line with.
    std::function<bool(TSynEdit&, int line, TColor& foreground, TColor& background)> OnSpecialLineColors;
    std::function<void(TSynEdit&)> OnEnter;
    std::function<void(TSynEdit&)> OnDblClick;
    std::function<void(TSynEdit&)> OnContextHelp;

protected:
    // Paints the text lines of the clip rectangle (lines 1-based, columns display columns); the base
    // runs the control's own painting. Paint over it afterwards with a QPainter on TextArea().
    virtual void PaintTextLines(const QRect& clip, int firstLine, int lastLine, int firstCol, int lastCol);

    void keyPressEvent(QKeyEvent* event) override;
    // Tab is a key of the text, not a focus move.
    bool focusNextPrevChild(bool) override { return false; }

private:
    friend class TSynEditLines;
    friend class TSynEditPlugin;
    friend class SynEditView;
    friend class SynEditLexer;
    friend class StatusBatch;
    struct Impl;

    void CheckStatus();

    TSynEditLines lines_{*this};
    std::unique_ptr<Impl> d;
    TSynSelectionMode selectionMode_ = TSynSelectionMode::smNormal;
    TSynEditorOptions options_ = eoAutoIndent | eoGroupUndo | eoKeepCaretX | eoSmartTabDelete;
    int tabWidth_ = 8;
    std::string fontName_;
    int fontSize_ = 10;
    TColor color_ = clWindow;
    TColor fontColor_ = clWindowText;
    bool textDrawn_ = true;
    int rightEdge_ = 80;
    bool gutterVisible_ = true;
    int gutterWidth_ = 30;
    bool bookmarkGlyphs_ = true;
    TSynCustomHighlighter* highlighter_ = nullptr;
};
