// The program's QApplication: an exception that escapes an event handler or a signal handler run from
// one (a menu command, a button) is shown in a box as the window layer shows its messages' failures,
// and the event loop goes on.
#pragma once

#include <QApplication>

#include <exception>

namespace platform {

class KvQtApplication : public QApplication {
public:
    KvQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

// The box of a handler's failure, with the application's title as caption.
void ShowHandlerFailure(const std::exception& error);

} // namespace platform
