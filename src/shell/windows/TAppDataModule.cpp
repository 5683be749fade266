/*
 * Paints the program's small tool pictures in code, so no image files are needed for them. A table
 * gives each position a name, a shape, a colour and a rotation; the module's constructor runs
 * through it in order, has every entry painted on a 16 x 16 pixmap and appends the result to the
 * image list. Table index and list position are therefore the same number, and pictures added
 * later follow after the table's. The module also registers itself as the instance that the rest
 * of the program can ask for.
 */
#include "TAppDataModule.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Not owned here: the constructor sets it and the destructor clears it.
TAppDataModule* g_pModule = nullptr;

// The shapes Draw can paint. Several entries share a shape and differ in colour or rotation.
enum class Glyph { Document, Folder, Window, Panel, Arrow, Cross, Plus, Minus, Gear, Play, Stop, Pause, Step,
                   Lines, Find, Disk, Chip, Bulb, Book, Key, Check, Clock, Grid, Tree, Link };

// One row of the table. An entry's position is its identity: inserting or removing one in the
// middle shifts all later pictures away from the fixed numbers in KvAppImage, for instance "Close"
// from 44.
struct ImageEntry {
    const char* name;
    Glyph glyph;
    QRgb colour;
    int turn; // quarter turns of arrows, 0 up
};

// Written without alpha, which is harmless because Draw turns them into QColor, and that makes
// them opaque.
constexpr QRgb kBlue = 0x2060C0, kGreen = 0x208040, kRed = 0xC03020, kAmber = 0xD09020, kGrey = 0x606060,
               kTeal = 0x208080, kViolet = 0x7040A0;

// Which picture sits where.
const ImageEntry kImages[kAppImageCount] = {
    {"New file", Glyph::Document, kBlue, 0}, {"Open file", Glyph::Folder, kAmber, 0},
    {"Save file", Glyph::Disk, kBlue, 0}, {"Save all", Glyph::Disk, kTeal, 0},
    {"Close file", Glyph::Document, kRed, 0}, {"Print", Glyph::Document, kGrey, 0},
    {"Cut", Glyph::Cross, kGrey, 0}, {"Copy", Glyph::Document, kTeal, 0},
    {"Paste", Glyph::Document, kAmber, 0}, {"Undo", Glyph::Arrow, kBlue, 3},
    {"Redo", Glyph::Arrow, kBlue, 1}, {"Find", Glyph::Find, kBlue, 0},
    {"Find next", Glyph::Find, kGreen, 0}, {"Replace", Glyph::Find, kAmber, 0},
    {"Find in files", Glyph::Find, kViolet, 0}, {"Go to line", Glyph::Arrow, kGreen, 1},
    {"New project", Glyph::Folder, kGreen, 0}, {"Open project", Glyph::Folder, kBlue, 0},
    {"Save project", Glyph::Disk, kGreen, 0}, {"Close project", Glyph::Folder, kRed, 0},
    {"Project manager", Glyph::Tree, kBlue, 0}, {"Project options", Glyph::Gear, kBlue, 0},
    {"Opened files window", Glyph::Lines, kAmber, 0}, {"Compile", Glyph::Chip, kGreen, 0},
    {"Build", Glyph::Chip, kBlue, 0}, {"Build library", Glyph::Book, kBlue, 0},
    {"Stop build", Glyph::Stop, kRed, 0}, {"Connect", Glyph::Link, kGreen, 0},
    {"Disconnect", Glyph::Link, kRed, 0}, {"Send program", Glyph::Arrow, kGreen, 0},
    {"Read program", Glyph::Arrow, kBlue, 2}, {"Run", Glyph::Play, kGreen, 0},
    {"Halt", Glyph::Stop, kRed, 0}, {"Pause", Glyph::Pause, kAmber, 0},
    {"Step", Glyph::Step, kBlue, 0}, {"Left pane higher", Glyph::Arrow, kTeal, 0},
    {"Left pane lower", Glyph::Arrow, kTeal, 2}, {"Toggle breakpoint", Glyph::Stop, kViolet, 0},
    {"Watch window", Glyph::Window, kBlue, 0}, {"Memory window", Glyph::Grid, kBlue, 0},
    {"Accumulator window", Glyph::Grid, kGreen, 0}, {"Stack window", Glyph::Lines, kTeal, 0},
    {"Inspector", Glyph::Find, kTeal, 0}, {"Trace", Glyph::Lines, kViolet, 0},
    {"Close", Glyph::Cross, kRed, 0}, {"Add", Glyph::Plus, kGreen, 0},
    {"Remove", Glyph::Minus, kRed, 0}, {"Move up", Glyph::Arrow, kBlue, 0},
    {"Move down", Glyph::Arrow, kBlue, 2}, {"Properties", Glyph::Gear, kGrey, 0},
    {"Symbols", Glyph::Key, kAmber, 0}, {"Symbol table", Glyph::Grid, kAmber, 0},
    {"Cross references", Glyph::Link, kViolet, 0}, {"Ladder diagram", Glyph::Lines, kGreen, 0},
    {"Function block diagram", Glyph::Panel, kGreen, 0}, {"Structured text", Glyph::Document, kGreen, 0},
    {"Instruction list", Glyph::Lines, kBlue, 0}, {"Panel designer", Glyph::Panel, kBlue, 0},
    {"Panel preview", Glyph::Panel, kTeal, 0}, {"Right pane higher", Glyph::Arrow, kViolet, 0},
    {"Right pane lower", Glyph::Arrow, kViolet, 2}, {"Left pane", Glyph::Window, kTeal, 3},
    {"Right pane", Glyph::Window, kTeal, 1}, {"Bottom pane", Glyph::Window, kTeal, 2},
    {"Maximize pane", Glyph::Window, kGreen, 0}, {"Restore pane", Glyph::Window, kGrey, 0},
    {"Stay on top", Glyph::Arrow, kAmber, 0}, {"Dockable", Glyph::Window, kAmber, 0},
    {"Window list", Glyph::Lines, kGrey, 0}, {"Cascade", Glyph::Window, kGrey, 1},
    {"Tile", Glyph::Grid, kGrey, 0}, {"Environment options", Glyph::Gear, kGreen, 0},
    {"Editor options", Glyph::Gear, kAmber, 0}, {"Controller options", Glyph::Gear, kRed, 0},
    {"Transfers", Glyph::Arrow, kGrey, 1}, {"Controller state", Glyph::Bulb, kGreen, 0},
    {"Controller information", Glyph::Bulb, kAmber, 0}, {"Include file to library", Glyph::Plus, kBlue, 0},
    {"Clear messages", Glyph::Cross, kGrey, 0}, {"Help contents", Glyph::Book, kGreen, 0},
    {"Messages window", Glyph::Lines, kBlue, 0}, {"Previous message", Glyph::Arrow, kBlue, 0},
    {"Next message", Glyph::Arrow, kBlue, 2}, {"Exclude file from library", Glyph::Minus, kBlue, 0},
    {"Context help", Glyph::Book, kAmber, 0}, {"About", Glyph::Bulb, kBlue, 0},
    {"Password", Glyph::Key, kRed, 0}, {"Security lock", Glyph::Key, kGrey, 0},
    {"Clock", Glyph::Clock, kBlue, 0}, {"Set controller time", Glyph::Clock, kGreen, 0},
    {"Force variable", Glyph::Check, kRed, 0}, {"Unforce all", Glyph::Cross, kAmber, 0},
    {"Online change", Glyph::Chip, kAmber, 0}, {"Download changes", Glyph::Arrow, kAmber, 0},
    {"Compare with controller", Glyph::Check, kBlue, 0}, {"Library manager", Glyph::Book, kViolet, 0},
    {"Add library", Glyph::Plus, kViolet, 0}, {"Remove library", Glyph::Minus, kViolet, 0},
    {"Plug-ins", Glyph::Chip, kViolet, 0}, {"Export", Glyph::Arrow, kTeal, 1},
    {"Import", Glyph::Arrow, kTeal, 3}, {"Bookmark", Glyph::Check, kAmber, 0},
    {"Next bookmark", Glyph::Arrow, kAmber, 2}, {"Previous bookmark", Glyph::Arrow, kAmber, 0},
    {"Comment lines", Glyph::Lines, kGreen, 0}, {"Uncomment lines", Glyph::Lines, kRed, 0},
    {"Indent", Glyph::Arrow, kGrey, 1}, {"Unindent", Glyph::Arrow, kGrey, 3},
    {"Zoom in", Glyph::Plus, kTeal, 0}, {"Zoom out", Glyph::Minus, kTeal, 0},
    {"Refresh", Glyph::Clock, kTeal, 0}, {"Data view", Glyph::Grid, kViolet, 0},
    {"Graph", Glyph::Lines, kRed, 0}, {"Operations", Glyph::Gear, kViolet, 0},
    {"Setup", Glyph::Disk, kAmber, 0}, {"Simulator", Glyph::Chip, kTeal, 0},
    {"Exit", Glyph::Cross, kGrey, 0},
};

// The path is an upward arrow around the origin, painted with the pen and brush the caller has
// set.
void DrawArrow(QPainter& p, int turn) {
    p.save();
    // Moving the origin to the middle of the picture makes the rotation turn the arrow about its
    // centre. With turn 1 the tip (0, -6) becomes (6, 0) and lands at (14, 8), pointing right;
    // turn 3 puts it at (2, 8), pointing left.
    p.translate(8, 8);
    p.rotate(90 * turn);
    QPainterPath path;
    path.moveTo(0, -6);
    path.lineTo(6, 1);
    path.lineTo(2, 1);
    path.lineTo(2, 6);
    path.lineTo(-2, 6);
    path.lineTo(-2, 1);
    path.lineTo(-6, 1);
    path.closeSubpath();
    p.drawPath(path);
    // Gives the caller its own coordinates back; anything drawn afterwards would otherwise be
    // shifted and rotated.
    p.restore();
}

// Derives every shade from the entry's one colour: a darker outline and a lighter fill to start
// with, which the cases below replace where they need a solid shape or a thicker line.
QPixmap Draw(const ImageEntry& e) {
    QPixmap pm(16, 16);
    // A new pixmap's contents are undefined, so it is cleared first; the parts no shape covers
    // stay see-through on any tool bar.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c(e.colour);
    const QColor light = c.lighter(170);
    p.setPen(QPen(c.darker(130), 1));
    p.setBrush(light);
    // Every Glyph value has a case and there is no default. A value added to the enum without one
    // would give an empty, transparent picture.
    switch (e.glyph) {
    case Glyph::Document:
        // Coordinates ending in .5 put a pen one pixel wide exactly on a pixel row or column: a
        // line at 3.5 covers 3 to 4. On whole numbers antialiasing would smear it over two.
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 5.5));
        p.drawLine(QPointF(5.5, 8.5), QPointF(10.5, 8.5));
        p.drawLine(QPointF(5.5, 11.5), QPointF(9.5, 11.5));
        break;
    case Glyph::Folder:
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.setBrush(c);
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case Glyph::Window:
    case Glyph::Panel:
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(c);
        // The two shapes share their frame; a bar along the top makes it a window, a block inside
        // makes it a panel.
        if (e.glyph == Glyph::Window)
            p.drawRect(QRectF(1.5, 2.5, 13, 3));
        else
            p.drawRect(QRectF(4.5, 7.5, 7, 3));
        break;
    case Glyph::Arrow:
        p.setBrush(c);
        DrawArrow(p, e.turn);
        break;
    case Glyph::Cross:
        p.setPen(QPen(c, 2.5));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case Glyph::Plus:
    case Glyph::Minus:
        p.setPen(QPen(c, 3));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        // Plus is the minus stroke with an upright one added.
        if (e.glyph == Glyph::Plus)
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
        break;
    case Glyph::Gear:
        p.setPen(QPen(c, 2.5));
        // Four strokes through the centre at 0, 45, 90 and 135 degrees give eight teeth. Save and
        // restore keep each angle absolute rather than added to the one before.
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(45 * i);
            p.drawLine(QPointF(0, -7), QPointF(0, 7));
            p.restore();
        }
        // Back to the thin outline for the hub, which is drawn last so that its light fill covers
        // the crossing strokes.
        p.setPen(QPen(c.darker(130), 1));
        p.drawEllipse(QPointF(8, 8), 4, 4);
        break;
    case Glyph::Play: {
        p.setBrush(c);
        const QPointF tri[3] = {{4, 2}, {13, 8}, {4, 14}};
        p.drawPolygon(tri, 3);
        break;
    }
    case Glyph::Stop:
        p.setBrush(c);
        p.drawEllipse(QPointF(8, 8), 6, 6);
        break;
    case Glyph::Pause:
        p.setBrush(c);
        p.drawRect(QRectF(3.5, 2.5, 3, 11));
        p.drawRect(QRectF(9.5, 2.5, 3, 11));
        break;
    case Glyph::Step: {
        p.setBrush(c);
        const QPointF tri[3] = {{3, 3}, {10, 8}, {3, 13}};
        p.drawPolygon(tri, 3);
        p.drawRect(QRectF(10.5, 3.5, 2, 9));
        break;
    }
    case Glyph::Lines:
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(c, 1.5));
        // Runs for y = 4, 7 and 10, so three lines; the next value, 13, is past the limit.
        for (int y = 4; y <= 12; y += 3)
            p.drawLine(QPointF(4, y), QPointF(12, y));
        break;
    case Glyph::Find:
        p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
        p.setPen(QPen(c, 2.5));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
        break;
    case Glyph::Disk:
        p.setBrush(c);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        // The white areas go over the solid square, so the order of these rectangles counts.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
        break;
    case Glyph::Chip:
        p.setBrush(c);
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
        p.setPen(QPen(c.darker(140), 1));
        // Takes i = 5, 8 and 11: three pins above the body and three below, each meeting its edge
        // at 3.5 or 12.5.
        for (int i = 5; i <= 11; i += 3) {
            p.drawLine(QPointF(i, 0.5), QPointF(i, 3.5));
            p.drawLine(QPointF(i, 12.5), QPointF(i, 15.5));
        }
        break;
    case Glyph::Bulb:
        p.setBrush(c.lighter(130));
        p.drawEllipse(QPointF(8, 6.5), 5, 5);
        p.setBrush(c.darker(120));
        p.drawRect(QRectF(5.5, 11.5, 5, 3));
        break;
    case Glyph::Book:
        p.setBrush(c);
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 4.5, 6, 3));
        break;
    case Glyph::Key:
        p.setBrush(c);
        p.drawEllipse(QPointF(5, 8), 3.5, 3.5);
        p.setPen(QPen(c, 2));
        p.drawLine(QPointF(8, 8), QPointF(15, 8));
        p.drawLine(QPointF(13, 8), QPointF(13, 11));
        break;
    case Glyph::Check:
        p.setPen(QPen(c, 2.5));
        p.drawLine(QPointF(2, 8), QPointF(6, 12));
        p.drawLine(QPointF(6, 12), QPointF(14, 3));
        break;
    case Glyph::Clock:
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setPen(QPen(c, 1.5));
        p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
        p.drawLine(QPointF(8, 8), QPointF(11.5, 9.5));
        break;
    case Glyph::Grid:
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(c, 1));
        // Two lines each way inside the frame from 1.5 to 14.5 make three by three cells.
        for (double v : {5.5, 10.5}) {
            p.drawLine(QPointF(v, 1.5), QPointF(v, 14.5));
            p.drawLine(QPointF(1.5, v), QPointF(14.5, v));
        }
        break;
    case Glyph::Tree:
        // The connecting lines come first so that the boxes cover their ends; the branches at y 7
        // and 13 meet the middle of the boxes that start at 5 and 11.
        p.setPen(QPen(c, 1.5));
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        p.drawLine(QPointF(4, 7), QPointF(10, 7));
        p.drawLine(QPointF(4, 13), QPointF(10, 13));
        p.setBrush(c);
        p.drawRect(QRectF(2, 1, 4, 4));
        p.drawRect(QRectF(10, 5, 4, 4));
        p.drawRect(QRectF(10, 11, 4, 4));
        break;
    case Glyph::Link:
        // Without a fill the rings stay open: they span x 2 to 9 and 7 to 14, and a filled second
        // ring would hide part of the first where they overlap.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 2));
        p.drawEllipse(QPointF(5.5, 8), 3.5, 2.5);
        p.drawEllipse(QPointF(10.5, 8), 3.5, 2.5);
        break;
    }
    return pm;
}

} // namespace

TAppDataModule::TAppDataModule() {
    // Needs a running Qt GUI application, since pixmaps cannot be made before it exists. Adding in
    // table order is what makes a table index valid as a list position.
    for (const ImageEntry& e : kImages)
        AppImageList.AddImage(Draw(e));
    // Set last, so the instance becomes reachable only with its list filled. If a second module is
    // made, it takes over.
    g_pModule = this;
}

TAppDataModule::~TAppDataModule() {
    // Clears the pointer only if it still refers to this module, so destroying an older one does
    // not unregister its successor.
    if (g_pModule == this)
        g_pModule = nullptr;
}

// A bad position, including the -1 that AddImage returns for a null picture, gives a null pixmap
// and not an error.
QPixmap TImageList::Image(int index) const {
    return index >= 0 && index < Count() ? m_Images[static_cast<std::size_t>(index)] : QPixmap();
}

int TImageList::AddImage(const QPixmap& image) {
    // Rejected before the list changes, so the positions handed out stay without gaps.
    if (image.isNull())
        return -1;
    // Scaling ignores the proportions: a 32 x 16 picture is squeezed to half its width rather than
    // given margins.
    m_Images.push_back(image.size() == QSize(16, 16)
                           ? image
                           : image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The new picture is the last one, so the first added after the table's 117 gets position 117.
    return Count() - 1;
}

// Reads the table and not the list, so it works without a module; pictures added later, from 117
// on, have no name and give an empty string.
const char* TAppDataModule::ImageName(int index) {
    return index >= 0 && index < kAppImageCount ? kImages[index].name : "";
}

// Null before the module is constructed and again after it is destroyed, so callers have to check.
TAppDataModule* AppDataModule() { return g_pModule; }
