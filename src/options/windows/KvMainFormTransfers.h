// The main window's transfers: the owner of Tools ▸ Transfer manager (KvCommandTarget::TransferManager),
// the Tools menu's transfer list rebuilt from the window's TxTransferDoc with the shortcuts, and what
// running a transfer needs of the windows (IKvTransferUi: the command-line dialog, the wait box, the
// messages windows).
#pragma once

#include "options/IKvTransferUi.h"
#include "options/KvShortCut.h"
#include "shell/IKvMainCommandTargets.h"

#include <QKeySequence>

#include <functional>

class TMainForm;
class TTransferParametersForm;
class TxTransferMngrForm;

// The menu shortcut of a stored code; empty for 0 or a key without a Qt name.
QKeySequence KeySequenceOf(TShortCut shortCut);

class KvMainFormTransfers final : public IKvMainCommandTargets, public IKvTransferUi {
public:
    explicit KvMainFormTransfers(TMainForm& form);
    ~KvMainFormTransfers() override;

    void ShowTransferManager() override;
    // Tools_Transfers from the list: one item per transfer, caption up to its first "|", the
    // shortcut; the submenu enabled exactly when there are some.
    void UpdateMenu();
    // The file of the most recently active dockable window ("" when none), then the transfer.
    void RunTransfer(int index);

    bool GetParameters(std::string& tail) override;
    bool Wait(const std::function<bool()>& done) override;
    HWND GetMessagesForm(int number) override;
    void ShowIdeWindow(HWND form) override;

    // Tests answer the dialogs here instead of showing them modally.
    std::function<void(TxTransferMngrForm&)> RunManager;
    std::function<bool(TTransferParametersForm&)> RunParameters;

private:
    TMainForm& m_Form;
};
