// Pictures of windows as they are on the screen, for the picture programs run under Xvfb.
#pragma once

#include "kvutils/KvMsgTable.h"

#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <iostream>
#include <optional>
#include <string>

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

// The picture programs' arguments, FOLDER [cs], with the language's message table loaded; none (after
// a usage line) when they are wrong or the table cannot be loaded.
struct Arguments {
    QString folder;
    QString suffix; // "-en" or "-cs"
    bool czech = false;
};

inline std::optional<Arguments> ReadArguments(int argc, char** argv, const char* program) {
    if (argc < 2) {
        std::cerr << "usage: " << program << " FOLDER [cs]\n";
        return std::nullopt;
    }
    Arguments a;
    a.czech = argc > 2 && std::string(argv[2]) == "cs";
    std::string abbreviation;
    if (!LoadMessageTable(a.czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation))
        return std::nullopt;
    a.folder = QString::fromLocal8Bit(argv[1]);
    a.suffix = a.czech ? "-cs" : "-en";
    return a;
}

// A plug-in's action picture: a trend line on magenta, the colour of its bottom-left pixel, which the
// image list makes transparent.
inline QPixmap PluginTrendPicture() {
    QPixmap picture(16, 16);
    picture.fill(Qt::magenta);
    QPainter p(&picture);
    p.setPen(QPen(QColor(0x00, 0x50, 0xC0), 2));
    p.drawPolyline(QPolygon({QPoint(1, 13), QPoint(5, 6), QPoint(9, 10), QPoint(14, 2)}));
    return picture;
}

} // namespace windowpicture
