// The pictures of the gutter glyphs (11 by 14 pixels) that the editor windows and the colours page's
// sample draw: 0 code, 1 cursor, 2 cursor on a breakpoint, 3 laid trap, 4 condition, 5 breakpoint on a
// code line, 6 trap, 8 the sample's mark of the example line; 7 and others are empty.
#pragma once

#include <QPixmap>

QPixmap GutterGlyphPixmap(int index);
