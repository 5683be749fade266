// The size box of a font face: every size from 7 to 30 for a scalable face, else the face's own point
// sizes in that range; the size before the first one above the current size is selected (the first
// when the first is above it or none is).
#pragma once

#include <QString>

class QComboBox;

inline constexpr int kSmallestFontSize = 7, kLargestFontSize = 30;

void FillFontSizeBox(QComboBox& box, const QString& family, int current);
