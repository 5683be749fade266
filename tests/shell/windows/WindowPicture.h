// Pictures of windows as they are on the screen, for the picture programs run under Xvfb.
#pragma once

#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

namespace windowpicture {

inline QPixmap Grab(QWidget& window) {
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

// Shows the window, waits, saves FILE.png and, with zoom, a copy that many times larger, pixel for
// pixel (FILE-xN.png), and hides the window again.
inline bool Save(QWidget& window, const QString& file, int zoom = 1, int waitMs = 200) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(waitMs);
    const QPixmap picture = Grab(window);
    window.hide();
    bool ok = picture.save(file + ".png");
    if (zoom > 1)
        ok = picture.scaled(picture.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                 .save(file + QString("-x%1.png").arg(zoom)) &&
             ok;
    return ok;
}

} // namespace windowpicture
