/*
 * Wraps a pixmap under a handle registered for the object's lifetime, and takes the bottom left
 * pixel as the transparent color.
 */
#include "TBitmap.h"

#include "QtColors.h"
#include "TGraphicHandles.h"

#include <QImage>

TBitmap::TBitmap() : handle_(platform::GraphicHandles<TBitmap>().Add(this)) {}

TBitmap::TBitmap(const QPixmap& pixmap) : TBitmap() { pixmap_ = pixmap; }

TBitmap::~TBitmap() { platform::GraphicHandles<TBitmap>().Remove(handle_); }

TBitmap* TBitmap::FromHandle(ULONG handle) { return platform::GraphicFromHandle<TBitmap>(handle); }

TColor TBitmap::TransparentColor() const {
    if (Empty())
        return clNone;
    // Pixels can't be read from a pixmap, so it is converted to an image first.
    const QImage image = pixmap_.toImage();
    return platform::FromQColor(image.pixelColor(0, image.height() - 1));
}

QPixmap TBitmap::TransparentPixmap() const {
    if (Empty())
        return {};
    QImage image = pixmap_.toImage().convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off here and in the comparison, so only red, green and blue decide; matching
    // pixels become 0, fully transparent.
    const QRgb key = image.pixel(0, image.height() - 1) & RGB_MASK;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == key)
                line[x] = 0;
    }
    return QPixmap::fromImage(image);
}
