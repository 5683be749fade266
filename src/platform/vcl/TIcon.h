// An icon of the window layer over a QIcon, with a handle of the live table of icons: the value a
// plug-in hands over where an icon object was passed (the project manager's AddIcon). A bitmap's
// handle is no icon. The handle lives from construction to destruction. UI thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <QIcon>

class TIcon {
public:
    TIcon();
    explicit TIcon(const QIcon& icon);
    ~TIcon();
    TIcon(const TIcon&) = delete;
    TIcon& operator=(const TIcon&) = delete;

    // Never 0.
    ULONG Handle() const { return handle_; }
    // The live icon of a handle; null for 0, a stale, forged or other kind's handle.
    static TIcon* FromHandle(ULONG handle);

    const QIcon& Icon() const { return icon_; }
    void SetIcon(const QIcon& icon) { icon_ = icon; }
    bool Empty() const { return icon_.isNull(); }

private:
    QIcon icon_;
    ULONG handle_ = 0;
};
