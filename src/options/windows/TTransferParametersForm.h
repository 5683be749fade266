// The two small windows of running a transfer: the command-line dialog ("Transfer command line")
// and the wait box shown while the tools run, whose Cancel ends them.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TTransferParametersForm final : public TDialogForm {
    Q_OBJECT

public:
    explicit TTransferParametersForm(QWidget* owner);
    void Localize();

    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton *OkBtn = nullptr, *CancelBtn = nullptr;
};

class TKvTransferWaitForm final : public TDialogForm {
    Q_OBJECT

public:
    explicit TKvTransferWaitForm(QWidget* owner);
    void Localize();
    // Modal until done() is true (true) or Cancel is pressed (false); done() is polled.
    bool Wait(const std::function<bool()>& done);

    QLabel* MessageL = nullptr;
    QPushButton* CancelBtn = nullptr;
};
