// The restart dialog: before the controller goes to RUN, which restart it makes (cold, warm or none)
// and whether to ask again. The choice goes into the controller object through the controller handling
// page, from which the RUN request takes it; the close box changes nothing.
#pragma once

#include "platform/vcl/TDialogForm.h"
#include "platform/win/WinTypes.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class TPlcClass;

class TKvPlcRestartTypeDlg : public TDialogForm {
    Q_OBJECT
public:
    // The buttons' modal results (nobody reads them: the choice is in the controller object).
    static constexpr TModalResult kColdResult = 7, kWarmResult = 6, kWithoutResult = 5;

    // owner: the window the dialog belongs to (the operation window during RUN).
    TKvPlcRestartTypeDlg(QWidget* owner, TPlcClass& plc);

    void Localize();

    QLabel* MsgL = nullptr;
    QPushButton* ColdBtn = nullptr;
    QPushButton* WarmBtn = nullptr;
    QPushButton* WithoutBtn = nullptr;
    QCheckBox* NotDisplayCB = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void BtnClick(QAbstractButton* sender);
    void NotDisplayCBClick(bool ticked);

    TPlcClass& m_Plc;
};

// The controller object's question before RUN: the dialog owned by that window, its box disabled when
// forced (online changes on), shown modally.
void AskPlcRestartKind(TPlcClass& plc, HWND owner, bool forced);
