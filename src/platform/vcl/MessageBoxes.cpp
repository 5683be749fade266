/*
 * Answers message boxes through one recorder shared by the whole process, or shows them with
 * QMessageBox. WindowMessageBox asks the responder on the calling thread; without one it passes
 * ShowBox to the user-interface thread, which translates the MB_ flags to Qt and the clicked
 * button back to its id.
 */
#include "MessageBoxes.h"

#include "QtText.h"
#include "QtWindowLayer.h"
#include "TCustomForm.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace platform {

namespace {

MessageBoxRecorder& Recorder() {
    static MessageBoxRecorder recorder;
    return recorder;
}

// The icon is a number within the mask, not separate flags: MB_ICONEXCLAMATION (0x30) contains the
// bits of MB_ICONHAND (0x10) and MB_ICONQUESTION (0x20), so the masked value is compared as a
// whole.
QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton StandardButtonOf(int id) {
    switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    // Asked again here because a responder may have been installed after WindowMessageBox checked
    // and before this thread took the call.
    if (Recorder().HasResponder())
        return Recorder().Answer(owner, text, caption, type);

    TCustomForm* ownerForm = (owner == 0 || owner == 0xFFFFFFFF) ? nullptr : TCustomForm::FromHandle(owner);
    QMessageBox box(IconOf(type), ToQString(caption), ToQString(text), QMessageBox::NoButton,
                    ownerForm ? ownerForm->Widget() : nullptr);
    // Keeps each button with its id, so that the click can be mapped back after exec().
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (int id : MessageBoxButtons(type))
        buttons.emplace_back(box.addButton(StandardButtonOf(id)), id);

    const int defaultId = DefaultMessageBoxAnswer(type);
    for (auto& [button, id] : buttons) {
        if (id == defaultId)
            box.setDefaultButton(button);
        // Escape closes the box as the platform does: with Cancel, or with OK when it is alone.
        if (id == IDCANCEL || (buttons.size() == 1 && id == IDOK))
            box.setEscapeButton(button);
    }
    // MB_APPLMODAL is 0, so a plain box with an owner blocks just that window, while MB_TASKMODAL
    // or MB_SYSTEMMODAL blocks the whole application. Without an owner there is no window to be
    // modal to.
    const bool taskModal = (type & MB_MODEMASK) != 0 || !ownerForm;
    // Set before show() below, as a change of modality has no effect on a visible window.
    box.setWindowModality(taskModal ? Qt::ApplicationModal : Qt::WindowModal);
    if (type & MB_SETFOREGROUND) {
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();

    // Closed without a button (the window's close box): the escape button stands for it.
    QAbstractButton* chosen = box.clickedButton() ? box.clickedButton() : box.escapeButton();
    for (auto& [button, id] : buttons)
        if (button == chosen)
            return id;
    // Reached when neither a clicked nor an escape button matches one of the buttons added above.
    return IDCANCEL;
}

} // namespace

int WindowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    if (Recorder().HasResponder())
        return Recorder().Answer(owner, text, caption, type); // answered on any thread
    // 0 when no user-interface thread takes the box, as the platform fails a box it cannot show.
    return static_cast<int>(
        RunOnUserInterfaceThread([&]() -> LRESULT { return ShowBox(owner, text, caption, type); }));
}

void SetMessageBoxResponder(MessageBoxResponder responder) { Recorder().SetResponder(std::move(responder)); }

void ClearMessageBoxResponder() { Recorder().SetResponder({}); }

std::vector<MessageBoxRecord> MessageBoxRecords() { return Recorder().Records(); }

void ClearMessageBoxRecords() { Recorder().Clear(); }

} // namespace platform
