// What the designer paints: line-drawing cells that join without gaps, the panel's right edge mark,
// and the cells in their colours.
#include "PanelWindowFixture.h"

#include "panels/KvSemiGraphChars.h"
#include "panels/windows/KvSemiGraphRenderer.h"

#include <QImage>
#include <QPainter>
#include <QToolButton>

namespace {

// Paints into images and compares single pixels with the colours expected there. The first two
// tests drive the cell renderer directly, either through DrawRow or with a painter of their own,
// on cells of 10 by 20 pixels, so the expected coordinates can be worked out by hand. The other
// two build the whole designer window with the fixture, grab the editor's viewport and derive the
// sample points from the editor's own cell width and line height.
constexpr QRgb kFore = 0xFFFFFF00; // yellow
// Both constants carry the alpha byte FF, because QImage::pixel returns an opaque value for an
// RGB32 image and the comparison takes in the whole number.
constexpr QRgb kBack = 0xFF000080; // dark blue

// A row of cells drawn on an image of its own, yellow on dark blue.
QImage DrawRow(const std::string& codes, KvSemiGraphRenderer& renderer, int cellWidth = 10, int height = 20) {
    QImage image(cellWidth * static_cast<int>(codes.size()), height, QImage::Format_RGB32);
    // Black is neither of the two test colours, so a pixel the renderer leaves out cannot pass for
    // background or foreground.
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setBrush(QColor::fromRgb(kBack));
    painter.setPen(QPen(QColor::fromRgb(kFore), 1));
    // The painter lives only for this call, so each row attaches its own before drawing, and one
    // renderer can serve several rows.
    renderer.Attach(&painter);
    renderer.CellWidth = cellWidth;
    // Rounded up for odd widths: 10 gives 5, and 11 gives 6.
    renderer.HalfWidth = (cellWidth + 1) / 2;
    // The two indexes are inclusive, hence size - 1 for the last cell.
    renderer.DrawCells(QRect(0, 0, image.width(), height), codes, 0, static_cast<int>(codes.size()) - 1, nullptr);
    return image;
}

// The foreground runs from x0 to x1 (inclusive) along the row y, without a gap.
bool Unbroken(const QImage& image, int y, int x0, int x1) {
    // An empty span, with x0 beyond x1, counts as unbroken.
    for (int x = x0; x <= x1; ++x)
        if (image.pixel(x, y) != kFore)
            return false;
    return true;
}

} // namespace

TEST(SemiGraphRenderer, BoxEdgesJoinAcrossTheCells) {
    KvSemiGraphRenderer renderer;
    const std::string single = {char(SgSingleDownRight), char(SgSingleHorz), char(SgSingleHorz), char(SgSingleDownLeft)};
    const QImage top = DrawRow(single, renderer);
    // The middle of a cell: c = 5 across and m = 10 down. The fourth cell starts at x = 30, so the
    // edge runs from 5 to 35.
    const int c = renderer.HalfWidth, m = 10;
    EXPECT_TRUE(Unbroken(top, m, c, 30 + c)) << "one closed top edge";
    EXPECT_EQ(top.pixel(c - 2, m), kBack) << "nothing left of the corner";
    EXPECT_EQ(top.pixel(c, 19), kFore) << "the corner goes down to the bottom";
    EXPECT_EQ(top.pixel(c, 2), kBack) << "and not up";

    const std::string twin = {char(SgDoubleDownRight), char(SgDoubleHorz), char(SgDoubleHorz), char(SgDoubleDownLeft)};
    const QImage doubled = DrawRow(twin, renderer);
    // Each line of a double edge lies 2 pixels off the middle. The outer one is at y = 8 from x =
    // 3 to 37, the inner one at y = 12 from x = 7 to 33.
    const int d = 2;
    EXPECT_TRUE(Unbroken(doubled, m - d, c - d, 30 + c + d)) << "the outer line";
    EXPECT_TRUE(Unbroken(doubled, m + d, c + d, 30 + c - d)) << "the inner line";
    EXPECT_EQ(doubled.pixel(15, m), kBack) << "a gap between the two lines";
    EXPECT_EQ(doubled.pixel(c - d, 19), kFore);
    EXPECT_EQ(doubled.pixel(c + d, 19), kFore);
}

TEST(SemiGraphRenderer, BlankCellsAndOverlays) {
    KvSemiGraphRenderer renderer;
    const QImage blank = DrawRow(std::string(1, char(SgBlank)), renderer);
    for (int x = 0; x < blank.width(); ++x)
        for (int y = 0; y < blank.height(); ++y)
            ASSERT_EQ(blank.pixel(x, y), kBack) << "code 255 is background only";
    const QImage full = DrawRow(std::string(1, char(SgFullBlock)), renderer);
    EXPECT_EQ(full.pixel(5, 10), kFore);
    // An overlay over indexes 1 to 2 shows its own characters there.
    QImage image(40, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setBrush(QColor::fromRgb(kBack));
    painter.setPen(QPen(QColor::fromRgb(kFore), 1));
    renderer.Attach(&painter);
    renderer.CellWidth = 10;
    renderer.HalfWidth = 5;
    const std::string text = {char(SgFullBlock), char(SgFullBlock), char(SgFullBlock), char(SgFullBlock)};
    // The overlay's two blanks replace the blocks at indexes 1 and 2, which is x = 10 to 29. The
    // samples at 5, 15, 25 and 35 are the middles of the four cells.
    renderer.DrawCells(QRect(0, 0, 40, 20), text, 0, 3, nullptr, std::string(2, ' '), 1, 2);
    painter.end();
    EXPECT_EQ(image.pixel(5, 10), kFore);
    EXPECT_EQ(image.pixel(15, 10), kBack);
    EXPECT_EQ(image.pixel(25, 10), kBack);
    EXPECT_EQ(image.pixel(35, 10), kFore);
}

using PanelPainting = PanelWindowTest;

TEST_F(PanelPainting, TheRightEdgeMarkAndTheCellColours) {
    ASSERT_TRUE(MakeForm());
    Form->resize(1800, 300);
    QApplication::processEvents();
    TKvTextPanelEditor* editor = Form->Editor;
    const int cw = editor->CellWidth(), lh = editor->LineHeight();
    CaretAt(10, 10);
    // The last sample lies in column 134, so a narrower viewport would make the checks below read
    // outside the image.
    ASSERT_GT(editor->viewport()->width(), cw * 134) << "the whole panel in view";
    // Cell colours keep red in the low byte: 0x0000FF is painted as QColor(255, 0, 0).
    Form->Panel().SetCell(1, 1, char(SgFullBlock), 0x0000FF, 0x000000);
    Form->Panel().SetCell(1, 2, ' ', 0xC0C0C0, 0x00FF00);
    QImage image = editor->viewport()->grab().toImage();
    const QColor margin = editor->MarginColor;
    EXPECT_EQ(image.pixelColor(cw / 2, lh / 2), QColor(255, 0, 0)) << "a red block";
    EXPECT_EQ(image.pixelColor(cw + cw / 2, lh - 2), QColor(0, 255, 0)) << "a green background";
    // Columns count from 1, so column 131 starts at x = cw * 130.
    EXPECT_EQ(image.pixelColor(cw * 130 + 1, 1), margin) << "the mark in cell 131";
    EXPECT_EQ(image.pixelColor(cw * 133 + cw / 2, 1), editor->EditorColor) << "the rest in the editor's colour";

    // Column 131 now starts at x = 0, and cw * 4 is the start of column 135.
    editor->SetLeftColumn(131);
    QApplication::processEvents();
    image = editor->viewport()->grab().toImage();
    EXPECT_EQ(editor->LeftColumn(), 131);
    EXPECT_EQ(image.pixelColor(1, 1), margin) << "\"<<\" at the left edge";
    EXPECT_EQ(image.pixelColor(cw * 4, 1), editor->EditorColor);
}

TEST_F(PanelPainting, AnObjectCutAtTheViewShowsItsMarks) {
    ASSERT_TRUE(MakeForm());
    Form->ForegButtons[3]->click();
    CaretAt(10, 10);
    AddObject("ABCDEFGH", 1, 1, 8);
    // The object covers columns 1 to 8. With column 3 at the left edge, column 8 is the sixth cell
    // in view and x = cw * 6 is already column 9.
    Form->Editor->SetLeftColumn(3);
    QApplication::processEvents();
    const QImage image = Form->Editor->viewport()->grab().toImage();
    // Names are white on red: the object's first cell in view is red.
    EXPECT_EQ(image.pixelColor(1, Form->Editor->LineHeight() - 1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(Form->Editor->CellWidth() * 6 + 1, Form->Editor->LineHeight() - 1), QColor(0, 0, 0))
        << "the object ends at column 8";
}
