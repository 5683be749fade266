/*
 * Builds the failure window once from the status and code; FailureTexts chooses the wording, and
 * the caller learns from the modal result which button was pressed.
 */
#include "TKvPlcCommunResult.h"

#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcOperation.h"
#include "platform/vcl/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TKvPlcCommunResult::TKvPlcCommunResult(QWidget* owner, std::int32_t status, std::uint32_t code,
                                       bool codeFromHResult, bool showErrorsButton)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TKvPlcCommunResult");
    setWindowTitle(platform::ToQString(GetMsgStr(2914)));
    const KvFailureTexts texts = FailureTexts(status, code, codeFromHResult);
    CommunErrorL = new QLabel(platform::ToQString(texts.first), this);
    CommunErrorL->setObjectName("CommunErrorL");
    CommunErrorL->setAlignment(Qt::AlignCenter);
    QFont bold = CommunErrorL->font();
    bold.setBold(true);
    CommunErrorL->setFont(bold);
    PlcErrorL = new QLabel(platform::ToQString(texts.second), this);
    PlcErrorL->setObjectName("PlcErrorL");
    PlcErrorL->setAlignment(Qt::AlignCenter);
    // The second label always exists but is hidden when there is no second text, so callers may
    // use the pointer either way.
    PlcErrorL->setVisible(texts.secondShown);
    CancelBtn = new QPushButton("OK", this);
    CancelBtn->setObjectName("CancelBtn");
    PlcErrorsBtn = new QPushButton(platform::ToQString(GetMsgStr(3155)), this);
    PlcErrorsBtn->setObjectName("PlcErrorsBtn");
    PlcErrorsBtn->setVisible(showErrorsButton);

    auto* layout = new QVBoxLayout(this);
    // Keeps the window at the size its visible widgets need, so hidden ones leave no gap.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(CommunErrorL);
    layout->addWidget(PlcErrorL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelBtn);
    buttons->addStretch(1);
    buttons->addWidget(PlcErrorsBtn);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetButtonModalResult(PlcErrorsBtn, kErrorsResult);
    SetDefaultButton(CancelBtn);
    SetCancelButton(CancelBtn);
    // Focus starts on the error list button when it is offered, although OK remains the default
    // button.
    if (showErrorsButton)
        PlcErrorsBtn->setFocus();
}
