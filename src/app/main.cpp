// The environment's program. The shell's start-up replaces this bare window once it exists.
//   korvel [--screenshot FILE [--screenshot-window NAME]]
//   with --screenshot: grab the main window (or the shown window of that object name) once shown, save it
//   as PNG, exit
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

class TStartForm : public TForm {
public:
    TStartForm() {
        setObjectName("TStartForm");
        setWindowTitle("Korvel");
        auto* label = new QLabel("Korvel: the environment is still being built.", this);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        resize(800, 600);
    }
};

// The screen's pixels where there is a screen (Xvfb), the widget's own rendering otherwise.
bool SaveScreenshot(QWidget& window, const QString& file) {
    QPixmap pixmap;
    if (QGuiApplication::platformName() != "offscreen" && window.isWindow() && window.windowHandle())
        if (QScreen* screen = window.windowHandle()->screen())
            pixmap = screen->grabWindow(window.winId());
    if (pixmap.isNull() || pixmap.width() < 2)
        pixmap = window.grab();
    return !pixmap.isNull() && pixmap.save(file, "PNG");
}

// The shown window of that object name; the main window when the name is empty.
QWidget* FindWindow(QWidget& main, const QString& name) {
    if (name.isEmpty())
        return &main;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    application.SetTitle("Korvel");

    QString screenshot;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--screenshot");
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "korvel: --screenshot needs a file name\n");
            return 2;
        }
        screenshot = args[at + 1];
    }
    QString windowName;
    const qsizetype named = args.indexOf("--screenshot-window");
    if (named >= 0) {
        if (named + 1 >= args.size()) {
            std::fprintf(stderr, "korvel: --screenshot-window needs a window name\n");
            return 2;
        }
        windowName = args[named + 1];
    }

    TStartForm window;
    application.SetMainForm(&window);
    window.show();

    int failed = 0;
    if (!screenshot.isEmpty()) {
        // Wait until the window is exposed and painted before taking its picture.
        QTimer::singleShot(500, &window, [&] {
            QWidget* target = FindWindow(window, windowName);
            if (!target) {
                std::fprintf(stderr, "korvel: no shown window is named %s\n",
                             platform::FromQString(windowName).c_str());
                failed = 1;
            } else if (!SaveScreenshot(*target, screenshot)) {
                std::fprintf(stderr, "korvel: cannot write the screenshot to %s\n",
                             platform::FromQString(screenshot).c_str());
                failed = 1;
            }
            application.Terminate();
        });
    }
    const int result = application.Run();
    return failed ? failed : result;
}
