// The environment's program. The shell's start-up replaces this bare window once it exists.
//   korvel [--screenshot FILE]   with --screenshot: grab the main window once shown, save it as PNG, exit
#include "QtText.h"
#include "TApplication.h"
#include "TForm.h"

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
    if (QGuiApplication::platformName() != "offscreen" && window.windowHandle())
        if (QScreen* screen = window.windowHandle()->screen())
            pixmap = screen->grabWindow(window.winId());
    if (pixmap.isNull() || pixmap.width() < 2)
        pixmap = window.grab();
    return !pixmap.isNull() && pixmap.save(file, "PNG");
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

    TStartForm window;
    application.SetMainForm(&window);
    window.show();

    int failed = 0;
    if (!screenshot.isEmpty()) {
        // Wait until the window is exposed and painted before taking its picture.
        QTimer::singleShot(500, &window, [&] {
            if (!SaveScreenshot(window, screenshot)) {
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
