// The attached highlighter underneath: one range per line, a rescan that stops where ranges agree.
#include "TestHighlighter.h"
#include "platform/synedit/TSynEdit.h"
#include "platform/synedit/TSynEditPlugin.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

std::string Words(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "word" + std::to_string(i) + " x := y;\n";
    return text;
}

class EditorHighlight : public ::testing::Test {
protected:
    void SetUp() override {
        editor.resize(600, 300);
        editor.show();
        editor.SetText(Words(10000));
        editor.SetHighlighter(&highlighter);
        // Finishes the first scan of all the lines here, so that the setLineCalls counts in the
        // tests measure their own edits and not this work.
        editor.EnsureHighlighted();
    }

    // The editor is given this object's address, so the highlighter is declared first: members are
    // destroyed in reverse order, and it outlives the editor.
    TestHighlighter highlighter;
    TSynEdit editor;
};

TEST_F(EditorHighlight, CommentOpenedOnTheFirstLineColoursTheFollowingLinesAndDeletingItRestoresThem) {
    // Coordinates are {column, line}, both from 1. "word1" fills columns 1 to 5 of its line, which
    // makes column 6 a space; "word10000" is nine characters long, so there the space is at column
    // 10.
    EXPECT_EQ(editor.AttributeAt({1, 10000}), &highlighter.word);
    EXPECT_EQ(editor.AttributeAt({6, 1}), &highlighter.space);

    editor.SetCaretXY({1, 1});
    QTest::keyClicks(&editor, "(*");
    editor.EnsureHighlighted();
    EXPECT_EQ(editor.AttributeAt({1, 1}), &highlighter.comment);
    EXPECT_EQ(editor.AttributeAt({1, 2}), &highlighter.comment);
    EXPECT_EQ(editor.AttributeAt({1, 5000}), &highlighter.comment);
    EXPECT_EQ(editor.AttributeAt({1, 10000}), &highlighter.comment);

    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    editor.EnsureHighlighted();
    EXPECT_EQ(editor.Text(), Words(10000));
    EXPECT_EQ(editor.AttributeAt({1, 2}), &highlighter.word);
    EXPECT_EQ(editor.AttributeAt({1, 10000}), &highlighter.word);
    EXPECT_EQ(editor.AttributeAt({10, 10000}), &highlighter.space);
}

TEST_F(EditorHighlight, AnEditInsideOneLineRescansThatLineAlone) {
    editor.SetCaretXY({3, 5000});
    highlighter.setLineCalls = 0;
    QTest::keyClicks(&editor, "z");
    editor.EnsureHighlighted();
    EXPECT_EQ(highlighter.setLineCalls, 1);
    EXPECT_EQ(highlighter.lastLineNumber, 4999) << "the highlighter counts lines from 0";

    // Closing the comment on the next line ends the rescan there.
    editor.SetCaretXY({1, 100});
    QTest::keyClicks(&editor, "(*");
    editor.SetCaretXY({1, 103});
    QTest::keyClicks(&editor, "*)");
    highlighter.setLineCalls = 0;
    editor.EnsureHighlighted();
    EXPECT_LE(highlighter.setLineCalls, 4 + 1);
    EXPECT_EQ(editor.AttributeAt({1, 102}), &highlighter.comment);
    EXPECT_EQ(editor.AttributeAt({3, 103}), &highlighter.word);
    EXPECT_EQ(editor.AttributeAt({1, 104}), &highlighter.word);
}

TEST_F(EditorHighlight, AttributeChangeAndDisabledHighlighterRepaint) {
    highlighter.word.SetBold(true); // restyles without losing the attribute mapping
    editor.EnsureHighlighted();
    EXPECT_EQ(editor.AttributeAt({1, 3}), &highlighter.word);
    // The highlighter stays attached while disabled, so this null result and the one after
    // SetHighlighter(nullptr) cover separate cases.
    highlighter.SetEnabled(false);
    editor.EnsureHighlighted();
    EXPECT_EQ(editor.AttributeAt({1, 3}), nullptr);
    editor.SetHighlighter(nullptr);
    editor.EnsureHighlighted();
    EXPECT_EQ(editor.AttributeAt({1, 3}), nullptr);
}

} // namespace

namespace {

// Pixels of the text area darker than the base: the letters drawn.
int DarkPixels(TSynEdit& editor) {
    const QImage image = editor.TextArea()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

} // namespace

// A plug-in that paints every cell turns the lines off: the control paints none of their letters, in any
// style, and the lines keep their layout (a click finds its column).
TEST_F(EditorHighlight, LettersTurnedOffAreNotDrawnInAnyStyleAndComeBack) {
    editor.SetGutterVisible(false);
    editor.SetFontColor(clBlack);
    // DarkPixels counts greys below 128, so the base has to be light for a count of zero to be
    // possible.
    editor.SetColor(clWhite);
    const int drawn = DarkPixels(editor);
    // If no letters were drawn at the start, the later checks for zero and for an equal count
    // would pass trivially.
    ASSERT_GT(drawn, 100);
    // The plug-in paints the cells white.
    struct Cells : TSynEditPlugin {
        using TSynEditPlugin::TSynEditPlugin;
        void AfterPaint(QPainter& painter, const QRect& clip, int, int) override {
            // Fills only while text is off, because the plug-in is still attached when the last
            // count expects the control's letters back.
            if (!Editor()->TextDrawn())
                painter.fillRect(clip, Qt::white);
        }
    } cells(&editor);
    editor.SetTextDrawn(false);
    EXPECT_FALSE(editor.TextDrawn());
    EXPECT_EQ(DarkPixels(editor), 0);
    // Seven whole cells plus half of one puts x inside the eighth cell, and half a line height
    // keeps y in the first row, hence {8, 1}.
    const QPoint at(editor.CharWidth() * 7 + editor.CharWidth() / 2, editor.LineHeight() / 2);
    QTest::mouseClick(editor.TextArea(), Qt::LeftButton, {}, at);
    EXPECT_EQ(editor.CaretXY(), (TBufferCoord{8, 1})) << "a click finds its column in the same layout";
    // The click left the caret at column 8; it goes back to the start so that its position does
    // not affect the final pixel count.
    editor.SetCaretXY({1, 1});
    editor.SetTextDrawn(true);
    EXPECT_EQ(DarkPixels(editor), drawn);
}
