// The failure window of a controller operation: what went wrong in one or two centred lines, OK, and,
// when the controller reports errors of its own, the button that opens its error list.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <cstdint>

class QLabel;
class QPushButton;

class TKvPlcCommunResult : public TDialogForm {
    Q_OBJECT
public:
    // status 255: the code is a message id; otherwise 5700 + status and, for a code, the second line.
    TKvPlcCommunResult(QWidget* owner, std::int32_t status, std::uint32_t code, bool codeFromHResult,
                       bool showErrorsButton);

    QLabel* CommunErrorL = nullptr;
    QLabel* PlcErrorL = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* PlcErrorsBtn = nullptr;

    // PlcErrorsBtn's modal result.
    static constexpr int kErrorsResult = 6;
};
