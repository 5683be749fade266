/*
 * Refills a combo box with the point sizes offered for a font face, each as plain number text,
 * then selects the entry just before the first size above the current one.
 */
#include "KvFontSizeBox.h"

#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>

void FillFontSizeBox(QComboBox& box, const QString& name, int current) {
    box.clear();
    // A face that is not installed lists the sizes of the one that stands in for it.
    const QString family = QFontDatabase::hasFamily(name) ? name : QFontInfo(QFont(name)).family();
    if (QFontDatabase::isSmoothlyScalable(family)) {
        for (int size = kSmallestFontSize; size <= kLargestFontSize; ++size)
            box.addItem(QString::number(size));
    } else {
        for (int size : QFontDatabase::pointSizes(family))
            if (size >= kSmallestFontSize && size <= kLargestFontSize && box.findText(QString::number(size)) < 0)
                box.addItem(QString::number(size));
    }
    // With 8 and 12 listed and 10 current, 12 at index 1 is the first size above, so index 0 is
    // chosen; -1 is left only for an empty list.
    int chosen = -1;
    for (int i = 0; i < box.count(); ++i)
        if (box.itemText(i).toInt() > current) {
            chosen = std::max(i - 1, 0);
            break;
        }
    if (chosen < 0 && box.count() > 0)
        chosen = 0;
    box.setCurrentIndex(chosen);
}
