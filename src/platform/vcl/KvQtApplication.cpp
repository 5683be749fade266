/*
 * Turns a standard exception thrown during Qt's event delivery into an error box, so that it does
 * not unwind through the event loop.
 */
#include "KvQtApplication.h"

#include "MessageBoxes.h"
#include "TApplication.h"

namespace platform {

void ShowHandlerFailure(const std::exception& error) {
    const TApplication* application = Application();
    const std::string caption =
        application && !application->Title().empty() ? application->Title() : std::string("Error");
    WindowMessageBox(0, error.what(), caption, MB_ICONERROR | MB_OK);
}

bool KvQtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowHandlerFailure(error);
        // Reports the event as not handled, since its handler did not finish.
        return false;
    }
}

} // namespace platform
