// The controller password prompt, shown on the communication thread's request while the controller
// asks for its password: the field shows a "*" per character, the box keeps the password for the next
// connection. The typed text is handed on and wiped, never shown or logged.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TPlcClass;

class TKvAskPlcPasswForm : public TDialogForm {
    Q_OBJECT
public:
    // owner: the application's main window; keep: the box's first state.
    TKvAskPlcPasswForm(QWidget* owner, bool keep);
    ~TKvAskPlcPasswForm() override;

    void Localize();
    // The typed text, taken out of the field, which is wiped and emptied.
    std::string TakePassword();

    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* PasswE = nullptr;
    QCheckBox* KeepPasswCB = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The prompt as the main window's owner shows it: true with the password for OK and a typed text; the
// box's state then goes into the controller object's KeepPassword. False otherwise (the caller tells
// the user that the communication closes).
bool AskPlcPasswordPrompt(QWidget* owner, TPlcClass* plc, std::string& password);
