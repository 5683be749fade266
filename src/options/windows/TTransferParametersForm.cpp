/*
 * Builds two modal dialogs and registers their buttons with TDialogForm, giving each button the
 * result it ends the dialog with. The first offers a line of text in Edit, which is public for the
 * caller to fill and read. The second waits for a caller's condition, asking for it from a timer
 * while its modal loop runs.
 */
#include "TTransferParametersForm.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using platform::ToQString;

namespace {

// The stretch comes first, so the buttons sit at the right end in the order given. The row has no
// owner until addLayout takes it.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

} // namespace

TTransferParametersForm::TTransferParametersForm(QWidget* owner) : TDialogForm(owner) {
    setObjectName("TTransferParametersForm");
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    Edit->setMinimumWidth(380);
    Label = new QLabel(this);
    Label->setObjectName("Label");
    Label->setBuddy(Edit);
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label);
    layout->addWidget(Edit);
    layout->addLayout(ButtonRow({OkBtn, CancelBtn}));
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    Localize();
}

void TTransferParametersForm::Localize() {
    setWindowTitle(ToQString(GetMsgStr(11400)));
    Label->setText(ToQString(GetMsgStr(11401)));
    OkBtn->setText(ToQString(GetMsgStr(2903)));
    CancelBtn->setText(ToQString(GetMsgStr(2904)));
}

// Naming only the title hint beside CustomizeWindowHint leaves the close button out of the title
// bar.
TKvTransferWaitForm::TKvTransferWaitForm(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TKvTransferWaitForm");
    MessageL = new QLabel(this);
    MessageL->setObjectName("MessageL");
    MessageL->setMinimumWidth(300);
    MessageL->setAlignment(Qt::AlignCenter);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(MessageL);
    layout->addLayout(ButtonRow({CancelBtn}));
    SetCancelButton(CancelBtn);
    SetButtonModalResult(CancelBtn, mrCancel);
    Localize();
}

void TKvTransferWaitForm::Localize() {
    setWindowTitle(ToQString(GetMsgStr(7400)));
    MessageL->setText(ToQString(GetMsgStr(19980)));
    CancelBtn->setText(ToQString(GetMsgStr(2904)));
}

// A condition already met returns true without showing the window. Otherwise done runs about every
// 20 ms on the window's own thread, so it has to return quickly.
bool TKvTransferWaitForm::Wait(const std::function<bool()>& done) {
    if (done())
        return true;
    // The timer and the captured reference to done last only for this call, which is enough
    // because ShowModal blocks until the wait is over.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [this, &done] {
        if (done())
            SetModalResult(mrOk);
    });
    poll.start();
    return ShowModal() == mrOk;
}
