#pragma once

#include "Colors.h"

#include <QColor>
#include <QPalette>

namespace platform {

// clNone and clDefault give an invalid QColor (nothing painted / the widget's own colour);
// system colours come from the palette.
QColor ToQColor(TColor color);
QColor ToQColor(TColor color, const QPalette& palette);
// An invalid QColor gives clNone; alpha is dropped.
TColor FromQColor(const QColor& color);

} // namespace platform
