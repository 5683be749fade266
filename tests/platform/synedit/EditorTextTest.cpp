// The text as bytes, lines, the replace primitive, plug-in notifications, status changes.
#include "platform/synedit/TSynEdit.h"
#include "platform/synedit/TSynEditPlugin.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Writes down each line notification in the order it arrives, '+' for inserted and '-' for deleted
// lines, so a test can compare both the events and their number.
class RecordingPlugin : public TSynEditPlugin {
public:
    using TSynEditPlugin::TSynEditPlugin;
    void LinesInserted(int first, int count) override { events.push_back({'+', first, count}); }
    void LinesDeleted(int first, int count) override { events.push_back({'-', first, count}); }
    struct Event {
        char kind;
        int first, count;
        friend bool operator==(const Event&, const Event&) = default;
    };
    std::vector<Event> events;
};

std::string Numbered(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "line" + std::to_string(i) + "\n";
    return text;
}

TEST(EditorText, BytesThatAreNotUtf8AndCzechTextReadBackByteForByte) {
    TSynEdit editor;
    std::string bytes;
    // The counter is an int because an unsigned char could never pass 0xFF and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += static_cast<char>(b);
    // The bytes stand both before and after the valid text, and the last block has no line break,
    // which makes three lines. A hex escape takes every hex digit that follows it, so the plain
    // letters behind the escapes must not be a to f.
    const std::string text = bytes + "\n\xC5\x99\xC3\xAD\xC5\xA1 \xC4\x8D\xC3\xA1p \xC5\xBEluťoučký kůň\n" + bytes;
    editor.SetText(text);
    EXPECT_EQ(editor.Text(), text);
    EXPECT_EQ(editor.Lines().Count(), 3);
    EXPECT_EQ(editor.Lines()[0], bytes);
    EXPECT_EQ(editor.Lines()[2], bytes);
    // An edit elsewhere leaves them alone, and the caret walks them byte by byte.
    editor.SetCaretXY({1, 2});
    QTest::keyClicks(&editor, "x");
    EXPECT_EQ(editor.Lines()[0], bytes);
    EXPECT_EQ(editor.Lines()[1].substr(0, 3), "x\xC5\x99");
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{2, 2}));
    QTest::keyClick(&editor, Qt::Key_Right);
    EXPECT_EQ(editor.CaretX(), 4); // one character, two bytes
}

TEST(EditorText, LinesListEditsAndCounts) {
    TSynEdit editor;
    EXPECT_EQ(editor.Lines().Count(), 0);
    editor.Lines().Add("a");
    editor.Lines().Add("c");
    // The list counts from 0, unlike the caret's lines, so index 1 is between "a" and "c".
    editor.Lines().Insert(1, "b");
    EXPECT_EQ(editor.Text(), "a\nb\nc\n");
    editor.Lines().Put(2, "C\tx");
    editor.Lines().Delete(0);
    EXPECT_EQ(editor.Text(), "b\nC\tx\n");
    EXPECT_EQ(editor.Lines().Count(), 2);
    editor.SetText("one\r\ntwo");
    EXPECT_FALSE(editor.Modified()) << "loading is not a change";
    // The loaded text ends without a line break. Add first closes "two" and then ends its own
    // line, both with the CR LF that the text already uses.
    editor.Lines().Add("three");
    EXPECT_EQ(editor.Text(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_TRUE(editor.Modified());
}

// An edit made through caret, keys or selection, and the one event it has to raise. The event for
// the undo is worked out from the same value.
struct PluginCase {
    const char* name;
    std::function<void(TSynEdit&)> edit;
    RecordingPlugin::Event expected;
};

class PluginLines : public ::testing::TestWithParam<PluginCase> {};

TEST_P(PluginLines, EditAndItsUndoNameTheFirstMovedLine) {
    TSynEdit editor;
    editor.SetText(Numbered(10));
    // The plug-in is attached after the text is loaded, so the load is not among its events and
    // the first one belongs to the edit.
    RecordingPlugin plugin(&editor);
    GetParam().edit(editor);
    ASSERT_EQ(plugin.events.size(), 1u);
    EXPECT_EQ(plugin.events[0], GetParam().expected);
    // A single Ctrl+Z has to take back the whole edit, so each case must be one undo step, the
    // paste of three lines included.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(plugin.events.size(), 2u);
    const auto& e = GetParam().expected;
    // The undo names the same first line and count with the opposite kind: {'+', 5, 1} is answered
    // by {'-', 5, 1}.
    EXPECT_EQ(plugin.events[1], (RecordingPlugin::Event{e.kind == '+' ? '-' : '+', e.first, e.count}));
    EXPECT_EQ(editor.Text(), Numbered(10));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PluginLines,
    ::testing::Values(
        PluginCase{"EnterAtLineStart",
                   [](TSynEdit& e) {
                       e.SetCaretXY({1, 5});
                       QTest::keyClick(&e, Qt::Key_Return);
                   },
                   {'+', 5, 1}},
        PluginCase{"EnterAtLineEnd",
                   [](TSynEdit& e) {
                       // Column 6 is behind "line5". That text stays where it is and the first
                       // line to move is 6, so the new line is 6.
                       e.SetCaretXY({6, 5});
                       QTest::keyClick(&e, Qt::Key_Return);
                   },
                   {'+', 6, 1}},
        PluginCase{"PasteThreeLines",
                   [](TSynEdit& e) {
                       QApplication::clipboard()->setText("x\ny\nz\n");
                       e.SetCaretXY({1, 3});
                       QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
                   },
                   {'+', 3, 3}},
        PluginCase{"DeleteThreeLineSelection",
                   [](TSynEdit& e) {
                       e.SetSelection({1, 4}, {1, 7});
                       QTest::keyClick(&e, Qt::Key_Delete);
                   },
                   {'-', 4, 3}},
        PluginCase{"DeleteFromInsideALine",
                   [](TSynEdit& e) {
                       e.SetSelection({3, 4}, {3, 7});
                       QTest::keyClick(&e, Qt::Key_Delete);
                   },
                   {'-', 5, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorText, ReplacePrimitiveInNormalLineAndColumnMode) {
    TSynEdit editor;
    editor.SetText("abcdef\n\tghij\nklmnop\n");
    // The end of a selection is exclusive: columns 2 to 4 are the two bytes "bc".
    editor.SetSelection({2, 1}, {4, 1});
    editor.SetSelTextPrimitive(TSynSelectionMode::smNormal, "XY");
    EXPECT_EQ(editor.Lines()[0], "aXYdef");

    editor.SetSelectionMode(TSynSelectionMode::smLine);
    editor.SetSelection({3, 2}, {2, 3});
    EXPECT_EQ(editor.SelText(), "\tghij\nklmnop\n");
    // The new text has no line break of its own, yet the replaced lines still end as a line, so
    // "whole" does not run into what follows.
    editor.SetSelText("whole");
    EXPECT_EQ(editor.Text(), "aXYdef\nwhole\n");

    // Column block over display columns 2 to 4; the tab fills columns 1 to 8.
    editor.SetText("abcdef\nghijkl\nmn\n");
    editor.SetSelectionMode(TSynSelectionMode::smColumn);
    // The block takes columns 2 and 3 of three lines. "mn" has nothing in column 3 and gives only
    // "n".
    editor.SetSelection({2, 1}, {4, 3});
    EXPECT_EQ(editor.SelText(), "bc\nhi\nn");
    // Each line of the new text replaces its own row of the block, so lines are neither added nor
    // removed.
    editor.SetSelText("1\n2\n3");
    EXPECT_EQ(editor.Text(), "a1def\ng2jkl\nm3\n");
}

TEST(EditorText, ColumnSelectionByKeysIsReplacedByText) {
    TSynEdit editor;
    editor.SetText("abcd\nefgh\nijkl\n");
    editor.SetCaretXY({2, 1});
    // Ctrl+Shift+M switches to column selection. The Shift+arrow keys that follow then stretch a
    // block from {2, 1} to {4, 3}.
    QTest::keyClick(&editor, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor.SelectionMode(), TSynSelectionMode::smColumn);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(editor.BlockBegin(), (TBufferCoord{2, 1}));
    EXPECT_EQ(editor.BlockEnd(), (TBufferCoord{4, 3}));
    EXPECT_EQ(editor.SelText(), "bc\nfg\njk");
    editor.SetSelText("X\nY\nZ");
    EXPECT_EQ(editor.Text(), "aXd\neYh\niZl\n");
}

TEST(EditorText, StatusChangeSets) {
    TSynEdit editor;
    editor.resize(600, 400);
    editor.show();
    editor.SetText("abc\ndef\n");
    std::vector<TSynStatusChanges> seen;
    // Set after the text is loaded, so only changes made by the steps below are recorded.
    editor.OnStatusChange = [&seen](TSynEdit&, TSynStatusChanges c) { seen.push_back(c); };

    QTest::keyClick(&editor, Qt::Key_Right);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), scCaretX);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(seen.back(), scCaretY);

    seen.clear();
    QTest::keyClicks(&editor, "x");
    // The move of the caret and the first modification come in one call with both flags, not in
    // two calls.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), scCaretX | scModified);
    seen.clear();
    QTest::keyClicks(&editor, "y");
    EXPECT_EQ(seen, std::vector<TSynStatusChanges>{scCaretX}) << "only the first change is a modified change";

    seen.clear();
    QTest::keyClick(&editor, Qt::Key_Insert);
    EXPECT_EQ(seen, std::vector<TSynStatusChanges>{scInsertMode});
    EXPECT_FALSE(editor.InsertMode());
    // The caret is behind "dxy", so in overwrite mode "Z" takes the place of "e" and the line
    // keeps its length.
    QTest::keyClicks(&editor, "Z");
    EXPECT_EQ(editor.Lines()[1], "dxyZf") << "overwrite";

    seen.clear();
    editor.SetReadOnly(true);
    EXPECT_EQ(seen, std::vector<TSynStatusChanges>{scReadOnly});
    QTest::keyClicks(&editor, "q");
    EXPECT_EQ(editor.Lines()[1], "dxyZf");

    seen.clear();
    editor.BeginUpdate();
    editor.SetCaretXY({1, 1});
    editor.SetReadOnly(false);
    EXPECT_TRUE(seen.empty());
    editor.EndUpdate();
    EXPECT_EQ(seen, std::vector<TSynStatusChanges>{scCaretX | scCaretY | scReadOnly});
}

class PaintPlugin : public TSynEditPlugin {
public:
    using TSynEditPlugin::TSynEditPlugin;
    // Keeps the line range of the latest paint only; the counter tells whether there was one at
    // all.
    void AfterPaint(QPainter&, const QRect&, int first, int last) override {
        firstLine = first;
        lastLine = last;
        ++paints;
    }
    int firstLine = 0, lastLine = 0, paints = 0;
};

TEST(EditorText, PaintingAsksSpecialLineColoursAndTellsThePlugins) {
    TSynEdit editor;
    editor.resize(600, 200);
    editor.SetText(Numbered(100));
    std::vector<int> asked;
    editor.OnSpecialLineColors = [&asked](TSynEdit&, int line, TColor& fg, TColor& bg) {
        asked.push_back(line);
        fg = clWhite;
        bg = clRed;
        return line == 2;
    };
    PaintPlugin plugin(&editor);
    editor.show();
    // The window must be on screen before painting can be checked. After that repaint() paints at
    // once, so the results can be read on the next line.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.TextArea()->repaint();
    ASSERT_GT(plugin.paints, 0);
    EXPECT_EQ(plugin.firstLine, 1);
    EXPECT_GE(plugin.lastLine, editor.LinesInWindow());
    // A line only partly visible at the bottom is painted but need not count as a line in the
    // window, hence the one line of tolerance.
    EXPECT_LE(plugin.lastLine, editor.LinesInWindow() + 1);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), 1);
    EXPECT_EQ(asked.back(), plugin.lastLine);
    asked.clear();
    editor.SetTopLine(50);
    editor.TextArea()->repaint();
    EXPECT_EQ(plugin.firstLine, 50);
    EXPECT_EQ(asked.front(), 50);
}

// Special colours by line number stay on their line though the text moves under them, once the lines
// are invalidated, all of them (as a refresh of the debug lines does) or a range.
TEST(EditorText, InvalidatedLinesTakeTheirSpecialColoursAgain) {
    TSynEdit editor;
    editor.resize(600, 200);
    editor.SetText(Numbered(100));
    editor.OnSpecialLineColors = [](TSynEdit&, int line, TColor& fg, TColor& bg) {
        fg = clWhite;
        bg = clRed;
        return line == 2;
    };
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The text area is the viewport of the Scintilla widget, so its parent is the view that takes
    // the messages. The cast is unchecked and depends on that nesting.
    auto* view = static_cast<QsciScintillaBase*>(editor.TextArea()->parentWidget());
    const auto coloured = [&](int line) {
        // Scintilla counts lines from 0, the editor from 1.
        const long pos = view->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1));
        // The message returns a bit mask of the indicators that are on at the position, so
        // anything but 0 means the line start is coloured.
        return view->SendScintilla(QsciScintillaBase::SCI_INDICATORALLONFOR, static_cast<unsigned long>(pos)) != 0;
    };
    const auto enterAtTop = [&] {
        editor.SetCaretXY({1, 1});
        QTest::keyClick(&editor, Qt::Key_Return);
        editor.TextArea()->repaint();
    };
    editor.TextArea()->repaint();
    ASSERT_TRUE(coloured(2));
    ASSERT_FALSE(coloured(3));

    struct Case {
        const char* name;
        int first, last;
    };
    for (const Case& c : {Case{"all lines", 1, -1}, Case{"the moved lines", 2, 3}}) {
        enterAtTop();
        EXPECT_TRUE(coloured(3)) << c.name << ": the colour went down with its text";
        editor.InvalidateLines(c.first, c.last < 0 ? editor.Lines().Count() : c.last);
        editor.TextArea()->repaint();
        EXPECT_TRUE(coloured(2)) << c.name;
        EXPECT_FALSE(coloured(3)) << c.name;
    }
}

// Counts a widget's paint events from outside. The filter returns false, so the widget still gets
// every event and really paints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// The view's own scroll bars (painted again only when what they show changes) still scroll the text and
// follow it, and are painted again when their slider moves.
TEST(EditorText, ScrollBarsScrollTheTextAndShowWhereItStands) {
    TSynEdit editor;
    editor.resize(600, 200);
    editor.SetText(Numbered(20000));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* view = static_cast<QAbstractScrollArea*>(editor.TextArea()->parentWidget());
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(99);
    EXPECT_EQ(editor.TopLine(), 100) << "the text follows the bar";
    editor.SetTopLine(10);
    EXPECT_EQ(bar->value(), 9) << "the bar follows the text";
    editor.SetCaretXY({1, 10});
    // Taken just before Enter, so the difference of one comes from the added line alone.
    const int maximum = bar->maximum();
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(bar->maximum(), maximum + 1) << "a line more to scroll to";
    editor.repaint();

    PaintCounter barPaints(bar);
    editor.SetTopLine(10000);
    // The bar's paint may arrive through the event loop, so the test lets events run until it is
    // counted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return barPaints.paints > 0; })) << "the slider moved";
    QScrollBar* across = view->horizontalScrollBar();
    across->setValue(across->maximum());
    EXPECT_GT(editor.LeftChar(), 1) << "the text follows the horizontal bar";
}

} // namespace
