// A dialog that asks for one line of text; the caller sets caption and label and shows it modally.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TKvEnterTextDlg : public TDialogForm {
    Q_OBJECT

public:
    explicit TKvEnterTextDlg(QWidget* owner = nullptr);

    void SetLabel(const std::string& text);
    void SetText(const std::string& text);
    std::string GetText() const;
    // Widens or narrows the dialog by the difference between the wanted and the current edit width.
    void SetEditWidth(int pixels);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};
