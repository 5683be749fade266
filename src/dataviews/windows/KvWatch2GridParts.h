// What the watch window and the POU inspector's variable grids draw and name alike: the tree prefix of a
// row, the pictures of the variable kinds and the format commands in menu order.
#pragma once

#include "dataviews/KvFormatRules.h"
#include "dataviews/KvSymbolWatcher.h"

#include <QColor>
#include <QFontMetrics>
#include <QPixmap>
#include <QStaticText>
#include <QString>

#include <string>
#include <unordered_map>

class QPainter;
class QPalette;
class QRect;

// A format command with its action's name and caption id.
struct KvFormatMenuItem {
    KvFormatCommand Command;
    const char* Name;
    int Caption;
};
inline constexpr KvFormatMenuItem kFormatMenuItems[] = {
    {KvFormatCommand::Default, "Format_Default_Action", 6516},
    {KvFormatCommand::Characters, "Format_Char_Action", 6518},
    {KvFormatCommand::Binary, "Format_Bin_Action", 6519},
    {KvFormatCommand::Hexadecimal, "Format_Hex_Action", 6520},
    {KvFormatCommand::Unsigned, "Format_Unsigned_Action", 6521},
    {KvFormatCommand::Signed, "Format_Signed_Action", 6522},
    {KvFormatCommand::FloatingPoint, "Format_FloatingPoint_Action", 6523},
    {KvFormatCommand::Time, "Format_Time_Action", 6524},
    {KvFormatCommand::TimeOfDay, "Format_ToD_Action", 6525},
    {KvFormatCommand::Date, "Format_Date_Action", 6526},
    {KvFormatCommand::DateAndTime, "Format_DaT_Action", 6527},
};

// Cell texts laid out once and kept: most of them stand the same from pass to pass.
class KvLaidOutTexts {
public:
    const QStaticText& Get(const QString& text, const QFont& font);
    void Clear() { m_Texts.clear(); }
    // The text from area's left edge plus from; one that does not fit is cut with an ellipsis and clipped
    // to the area. baseline is the row's. The painter's clipping is changed.
    void Draw(QPainter& painter, const QFont& font, const QFontMetrics& metrics, const QRect& area, int from,
              int baseline, const QString& text);

private:
    std::unordered_map<QString, QStaticText> m_Texts;
};

// The width of one tree step for a grid font of that pixel height.
inline int Watch2TreeUnit(int fontHeight) { return 2 * (fontHeight / 2) + 2; }
// A row's background in the grid's colours (the focused row highlighted, the current one in the button
// face, others the base); returns the colour its texts take.
QColor FillWatch2Row(QPainter& painter, const QPalette& palette, const QRect& rect, bool focused, bool selected);
// The prefix characters ('#', '+', '-', '>', 'L', '|') from area's left edge plus 2, one unit each.
void DrawWatch2TreePrefix(QPainter& painter, const QPalette& palette, int fontHeight, const std::string& prefix,
                          const QRect& area, bool focused);
// A variable kind's picture by its image-list number (1 global, 3 external, 6 input, 7 in-out, 8 output,
// 9 local, 12 constant, 13 retentive, 18 temporary; "?" for others).
QPixmap DrawWatch2KindIcon(int picture, int size);

// Collapse all: what one top-level watcher does under numpad "*" (toggle), "+" (expand the collapsed)
// or "-" (collapse the expanded); true when it changed.
enum class KvCollapseMode { Toggle, Expand, Collapse };
bool CollapseWatcher(KvSymbolWatcher& watcher, KvCollapseMode mode);
// The format rules over a watcher row.
KvFormatActions FormatActionsOfRow(const KvWatcherStructProperties& row, bool communicationOn, bool indexResolves);
KvFormatCommand CheckedFormatOfRow(const KvWatcherStructProperties& row);
void ApplyFormatToRow(KvWatcherStructProperties& row, KvFormatCommand command);
// Go to memory as pointer: the operand a pointer row's text holds (from the first "%" after its ":"),
// empty when none.
std::string PointerOperandOfRowText(const std::string& text);
// Sends the operand to the first memory window (lParam 1); false when there is none.
bool GoToFirstMemoryWindow(const std::string& operand);
// Go to memory as index: the controller operand the expression analyses to; false when none.
bool GoToMemoryOfExpression(const std::string& expression);
