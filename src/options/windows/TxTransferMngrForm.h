// The transfer manager: the list of transfers with Add, Modify and Remove. Every change is in force
// in the list at once; closing rebuilds the Tools menu's transfer list (OnClosed).
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class TEditTransferForm;
class TxTransferDoc;

class TxTransferMngrForm final : public TDialogForm {
    Q_OBJECT

public:
    TxTransferMngrForm(QWidget* owner, TxTransferDoc& doc);

    void Localize();
    // ShowModal, then OnClosed.
    TModalResult Execute();

    void AddButtonClick();
    void EditButtonClick();
    void RemoveButtonClick();

    QLabel* TransferL = nullptr;
    QListWidget* ListBox = nullptr;
    QPushButton *AddButton = nullptr, *EditButton = nullptr, *RemoveButton = nullptr, *CloseButton = nullptr;

    std::function<void()> OnClosed;
    // Runs the edit dialog (tests answer it); true on OK.
    std::function<bool(TEditTransferForm&)> RunEditDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateButtons();

    TxTransferDoc& m_Doc;
};
