/*
 * Converts between TColor, which holds either an RGB value or a system colour index, and QColor.
 * System colours are looked up as a role and group in a palette, so they follow the palette given
 * or the application's current one.
 */
#include "QtColors.h"

#include <QApplication>

namespace platform {

namespace {

QPalette::ColorRole RoleOf(int index, QPalette::ColorGroup& group) {
    group = QPalette::Active;
    switch (index) {
    case 5: return QPalette::Base;             // window background
    case 8: return QPalette::Text;             // window text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    // Disabled text has no role of its own in Qt; it is the Text role in the Disabled group, which
    // is why the group is an output too.
    case 17: group = QPalette::Disabled; return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 7: return QPalette::WindowText;       // menu text
    case 9: return QPalette::HighlightedText;  // caption text
    case 2: return QPalette::Highlight;        // active caption
    case 16: return QPalette::Mid;             // button shadow
    case 20: return QPalette::Light;           // button highlight
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Button;          // button face, menus, scroll bars and the rest
    }
}

} // namespace

QColor ToQColor(TColor color, const QPalette& palette) {
    if (color == clNone || color == clDefault)
        return {};
    if (IsSystemColor(color)) {
        QPalette::ColorGroup group;
        // The low byte is the index: 0x80000005 gives 5 and so the palette's Base colour.
        const QPalette::ColorRole role = RoleOf(color & 0xFF, group);
        return palette.color(group, role);
    }
    // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QColor ToQColor(TColor color) { return ToQColor(color, QApplication::palette()); }

TColor FromQColor(const QColor& color) {
    if (!color.isValid())
        return clNone;
    const QColor rgb = color.toRgb();
    return RgbColor(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace platform
