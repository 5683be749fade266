// A bitmap of the window layer over a QPixmap, with a handle of the live table of bitmaps: the value a
// plug-in hands over where a bitmap object was passed (ITarnMenu::AddActionImage, the project
// manager's AddBitmap). The handle lives from construction to destruction. UI thread only.
#pragma once

#include "Colors.h"
#include "platform/win/WinTypes.h"

#include <QPixmap>

class TBitmap {
public:
    TBitmap();
    explicit TBitmap(const QPixmap& pixmap);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Never 0.
    ULONG Handle() const { return handle_; }
    // The live bitmap of a handle; null for 0, a stale, forged or other kind's handle.
    static TBitmap* FromHandle(ULONG handle);

    const QPixmap& Pixmap() const { return pixmap_; }
    void SetPixmap(const QPixmap& pixmap) { pixmap_ = pixmap; }
    bool Empty() const { return pixmap_.isNull(); }
    int Width() const { return pixmap_.width(); }
    int Height() const { return pixmap_.height(); }

    // The colour of the bottom-left pixel (clNone for an empty bitmap), and the picture with every
    // pixel of that colour transparent, as an image list takes a masked bitmap.
    TColor TransparentColor() const;
    QPixmap TransparentPixmap() const;

private:
    QPixmap pixmap_;
    ULONG handle_ = 0;
};
