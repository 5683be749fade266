/*
 * Ties the main window's transfer document to the Tools menu, the manager dialog and the dialogs a
 * transfer asks for. The constructor hooks the document's OnLoaded and registers as command
 * target; the destructor takes both back, since both refer to this object. The menu is rebuilt
 * whole after a load and after the manager closes. A click carries the entry's index to
 * RunTransfer, which hands the document the active file and this object as its user interface.
 */
#include "KvMainFormTransfers.h"

#include "TTransferParametersForm.h"
#include "TxTransferMngrForm.h"

#include "options/TxTransferDoc.h"
#include "platform/vcl/QtKeys.h"
#include "platform/vcl/QtText.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TxDockForm.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

// The low byte is the virtual key, the sc bits above it are the modifiers: Ctrl+F5 arrives as
// scCtrl | 0x74 and is split into ssCtrl and key 0x74.
QKeySequence KeySequenceOf(TShortCut shortCut) {
    if (!shortCut)
        return {};
    TShiftState shift = 0;
    if (shortCut & scShift)
        shift |= ssShift;
    if (shortCut & scCtrl)
        shift |= ssCtrl;
    if (shortCut & scAlt)
        shift |= ssAlt;
    const QKeyCombination combination = platform::KeyCombinationOf(static_cast<WORD>(shortCut & 0xFF), shift);
    return combination.key() == Qt::Key_unknown ? QKeySequence() : QKeySequence(combination);
}

KvMainFormTransfers::KvMainFormTransfers(TMainForm& form) : m_Form(form) {
    if (TxTransferDoc* doc = m_Form.TransferDoc())
        doc->OnLoaded = [this] { UpdateMenu(); };
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::TransferManager, this);
    UpdateMenu();
}

// The form must still be able to answer TransferDoc and Commands here, so this object has to go
// before they do.
KvMainFormTransfers::~KvMainFormTransfers() {
    if (TxTransferDoc* doc = m_Form.TransferDoc())
        doc->OnLoaded = nullptr;
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::TransferManager, nullptr);
}

void KvMainFormTransfers::ShowTransferManager() {
    TxTransferDoc* doc = m_Form.TransferDoc();
    if (!doc)
        return;
    TxTransferMngrForm dialog(&m_Form, *doc);
    dialog.OnClosed = [this] { UpdateMenu(); };
    // The hook replaces Execute, so the close notice is given by hand and the menu is rebuilt just
    // the same.
    if (RunManager) {
        RunManager(dialog);
        dialog.OnClosed();
    } else
        dialog.Execute();
}

void KvMainFormTransfers::UpdateMenu() {
    QMenu* menu = m_Form.Tools_Transfers;
    TxTransferDoc* doc = m_Form.TransferDoc();
    if (!menu || !doc)
        return;
    // The list is a copy, so removing actions does not disturb the loop. removeAction only
    // detaches an item; without the delete the old ones would pile up with every rebuild.
    const QList<QAction*> old = menu->actions();
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        menu->removeAction(*it);
        delete *it;
    }
    for (const TxTransferDoc::MenuEntry& entry : doc->GetMenuEntries()) {
        // A "&" of the title stays a character, as the manager's list shows it.
        QString caption = platform::ToQString(entry.caption);
        // "Up & down" becomes "Up && down", which Qt draws with a single "&" instead of taking it
        // as a mnemonic.
        caption.replace('&', "&&");
        QAction* item = menu->addAction(caption);
        item->setShortcut(KeySequenceOf(entry.shortCut));
        // The main window's key handler runs a transfer's key; the menu's own shortcut would take it twice.
        item->setShortcutContext(Qt::WidgetShortcut);
        const int index = entry.index;
        QObject::connect(item, &QAction::triggered, menu, [this, index] { RunTransfer(index); });
    }
    menu->menuAction()->setEnabled(doc->IsMenuEnabled());
}

void KvMainFormTransfers::RunTransfer(int index) {
    TxTransferDoc* doc = m_Form.TransferDoc();
    if (!doc)
        return;
    std::string file;
    if (TMainFormCommands* commands = m_Form.Commands())
        if (TxDockForm* form = commands->ActiveDockForm())
            file = form->GetMyFileName();
    doc->Run(index, file, *this);
}

// The tail is the proposed text on the way in and is overwritten only on OK; after a cancel the
// caller's string is unchanged.
bool KvMainFormTransfers::GetParameters(std::string& tail) {
    TTransferParametersForm dialog(&m_Form);
    dialog.Edit->setText(platform::ToQString(tail));
    dialog.Edit->selectAll();
    const bool ok = RunParameters ? RunParameters(dialog) : dialog.ShowModal() == mrOk;
    if (ok)
        tail = platform::FromQString(dialog.Edit->text());
    return ok;
}

bool KvMainFormTransfers::Wait(const std::function<bool()>& done) {
    TKvTransferWaitForm box(&m_Form);
    return box.Wait(done);
}

HWND KvMainFormTransfers::GetMessagesForm(int number) {
    // Any number but 2 selects window 1; without a form the handle is 0.
    TForm* form = ::GetMessagesForm(number == 2 ? 2 : 1);
    return form ? form->Handle() : 0;
}

void KvMainFormTransfers::ShowIdeWindow(HWND form) {
    if (TCustomForm* shown = TCustomForm::FromHandle(form))
        ::ShowIdeWindow(shown->Widget());
}
