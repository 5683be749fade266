// Bitmaps and icons reach the environment as handles of their own live tables.
#include "platform/vcl/QtColors.h"
#include "platform/vcl/TBitmap.h"
#include "platform/vcl/TIcon.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Fills 16 by 16 pixels with rest, then paints x 0 to 7 and y 8 to 15 in corner, so the
// bottom-left pixel (0, 15) has a colour the other three quarters lack.
QPixmap TwoColours(QColor corner, QColor rest) {
    QPixmap pixmap(16, 16);
    pixmap.fill(rest);
    QPainter painter(&pixmap);
    painter.fillRect(0, 8, 8, 8, corner); // the bottom-left quarter
    return pixmap;
}

TEST(GraphicHandles, ABitmapIsFoundByItsHandleUntilItGoes) {
    auto bitmap = std::make_unique<TBitmap>(TwoColours(Qt::magenta, Qt::blue));
    const ULONG handle = bitmap->Handle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(TBitmap::FromHandle(handle), bitmap.get());
    // Another kind's table knows nothing of it, nor of 0 or a made-up number.
    EXPECT_EQ(TIcon::FromHandle(handle), nullptr);
    EXPECT_EQ(TBitmap::FromHandle(0), nullptr);
    // One flipped bit gives a number that surely differs from the live handle, whatever the table
    // gave out.
    EXPECT_EQ(TBitmap::FromHandle(handle ^ 0x00100000u), nullptr);
    bitmap.reset();
    EXPECT_EQ(TBitmap::FromHandle(handle), nullptr);
    // A newer bitmap never takes the stale handle.
    TBitmap next;
    // If the number were used again, a holder of the old handle would reach the wrong bitmap.
    EXPECT_NE(next.Handle(), handle);
    EXPECT_EQ(TBitmap::FromHandle(handle), nullptr);
}

TEST(GraphicHandles, AnIconIsFoundByItsHandleOnly) {
    auto icon = std::make_unique<TIcon>(QIcon(TwoColours(Qt::red, Qt::green)));
    const ULONG handle = icon->Handle();
    EXPECT_EQ(TIcon::FromHandle(handle), icon.get());
    EXPECT_EQ(TBitmap::FromHandle(handle), nullptr);
    EXPECT_FALSE(icon->Empty());
    icon.reset();
    EXPECT_EQ(TIcon::FromHandle(handle), nullptr);
}

TEST(GraphicHandles, TheBottomLeftPixelsColourBecomesTransparent) {
    const TBitmap bitmap(TwoColours(QColor(0xFF, 0x00, 0xFF), QColor(0x10, 0x20, 0x30)));
    EXPECT_EQ(bitmap.TransparentColor(), RgbColor(0xFF, 0x00, 0xFF));
    const QImage masked = bitmap.TransparentPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // (0, 15) and (7, 8) are opposite corners of the painted quarter, so the colour must go beyond
    // the one sampled pixel.
    EXPECT_EQ(qAlpha(masked.pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(masked.pixel(7, 8)), 0);
    EXPECT_EQ(masked.pixelColor(15, 0), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(masked.pixelColor(0, 0), QColor(0x10, 0x20, 0x30));

    // With no bottom-left pixel to sample, the colour is clNone and the masked pixmap is null.
    const TBitmap empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.TransparentColor(), clNone);
    EXPECT_TRUE(empty.TransparentPixmap().isNull());
}

} // namespace
