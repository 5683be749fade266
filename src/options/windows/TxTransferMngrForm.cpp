/*
 * Shows the transfers of a document it does not own and edits that document directly, so there is
 * no step that confirms or discards the changes as a whole. A list row and the document index are
 * the same number; adding, replacing and removing touch both sides to keep it so. The buttons, a
 * double click and the keys all lead to the same three click methods, each of which refreshes the
 * button state after a change.
 */
#include "TxTransferMngrForm.h"

#include "TEditTransferForm.h"

#include "kvutils/KvMsgTable.h"
#include "options/TxTransferDoc.h"
#include "platform/vcl/QtText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using platform::ToQString;

TxTransferMngrForm::TxTransferMngrForm(QWidget* owner, TxTransferDoc& doc) : TDialogForm(owner), m_Doc(doc) {
    setObjectName("TxTransferMngrForm");
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setMinimumSize(300, 200);
    ListBox->installEventFilter(this);
    TransferL = new QLabel(this);
    TransferL->setObjectName("TransferL");
    TransferL->setBuddy(ListBox);
    const auto button = [this](const char* name) {
        auto* made = new QPushButton(this);
        made->setObjectName(name);
        // An auto-default button would take over Enter when focused; with this off, Enter stays
        // with the default button set below.
        made->setAutoDefault(false);
        return made;
    };
    AddButton = button("AddButton");
    EditButton = button("EditButton");
    RemoveButton = button("RemoveButton");
    CloseButton = button("CloseButton");

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(AddButton);
    buttons->addWidget(EditButton);
    buttons->addWidget(RemoveButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto* list = new QVBoxLayout;
    list->addWidget(TransferL);
    list->addWidget(ListBox);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list, 1);
    layout->addLayout(buttons);

    SetDefaultButton(CloseButton);
    SetCancelButton(CloseButton);
    SetButtonModalResult(CloseButton, mrCancel);
    connect(AddButton, &QPushButton::clicked, this, &TxTransferMngrForm::AddButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &TxTransferMngrForm::EditButtonClick);
    connect(RemoveButton, &QPushButton::clicked, this, &TxTransferMngrForm::RemoveButtonClick);
    connect(ListBox, &QListWidget::itemDoubleClicked, this, &TxTransferMngrForm::EditButtonClick);

    Localize();
    // Rows are added in document order, which is what makes the row number usable as the document
    // index.
    for (int i = 0; i < m_Doc.GetCount(); ++i)
        ListBox->addItem(ToQString(m_Doc.GetTitle(i)));
    if (ListBox->count() > 0)
        ListBox->setCurrentRow(0);
    UpdateButtons();
}

void TxTransferMngrForm::Localize() {
    setWindowTitle(ToQString(GetMsgStr(11300)));
    TransferL->setText(ToQString(GetMsgStr(11301)));
    AddButton->setText(ToQString(GetMsgStr(11302)));
    EditButton->setText(ToQString(GetMsgStr(11303)));
    RemoveButton->setText(ToQString(GetMsgStr(11304)));
    CloseButton->setText(ToQString(GetMsgStr(2907)));
}

// OnClosed runs whatever the result, since changes are already in the document by then.
TModalResult TxTransferMngrForm::Execute() {
    const TModalResult result = ShowModal();
    if (OnClosed)
        OnClosed();
    return result;
}

// Focus moves to the list first, because a focused button that gets disabled would pass the focus
// on to some other control.
void TxTransferMngrForm::UpdateButtons() {
    ListBox->setFocus();
    const bool any = ListBox->count() > 0;
    EditButton->setEnabled(any);
    RemoveButton->setEnabled(any);
}

namespace {

// A runner that is set replaces the modal loop entirely, and its answer counts as OK or Cancel.
bool Run(const std::function<bool(TEditTransferForm&)>& runner, TEditTransferForm& dialog) {
    return runner ? runner(dialog) : dialog.ShowModal() == mrOk;
}

} // namespace

void TxTransferMngrForm::AddButtonClick() {
    TEditTransferForm dialog(this);
    if (Run(RunEditDialog, dialog)) {
        KvTransferObject transfer;
        dialog.FromDialog(transfer);
        m_Doc.Add(transfer);
        // The new row goes to the end of the list, matching the place Add has to give the
        // transfer, and is made current.
        ListBox->addItem(ToQString(transfer.Descr));
        ListBox->setCurrentRow(ListBox->count() - 1);
    }
    UpdateButtons();
}

void TxTransferMngrForm::EditButtonClick() {
    const int row = ListBox->currentRow();
    const KvTransferObject* current = m_Doc.GetTransfer(row);
    // The current row can be unselected, and then there is nothing to edit. The pointer tests
    // cover a list without a current row.
    if (!current || !ListBox->currentItem() || !ListBox->currentItem()->isSelected())
        return;
    TEditTransferForm dialog(this);
    dialog.ToDialog(*current);
    if (Run(RunEditDialog, dialog)) {
        // Starts from a fresh object, so the replacement holds what FromDialog puts in and nothing
        // carried over from the old transfer.
        KvTransferObject changed;
        dialog.FromDialog(changed);
        m_Doc.Replace(row, changed);
    }
    // The title is read back from the document after Cancel as well, where it is simply the old
    // one.
    ListBox->item(row)->setText(ToQString(m_Doc.GetTitle(row)));
    UpdateButtons();
}

void TxTransferMngrForm::RemoveButtonClick() {
    const int row = ListBox->currentRow();
    // The order matters: currentItem() is null when the row is -1, and the first test stops before
    // it is used.
    if (row < 0 || row >= m_Doc.GetCount() || !ListBox->currentItem()->isSelected())
        return;
    m_Doc.Remove(row);
    // takeItem hands the item over to the caller, so it has to be deleted here. The same row has
    // just left the document, which keeps the two in step.
    delete ListBox->takeItem(row);
    UpdateButtons();
}

// Sees the list's keys before the list does. Returning true ends the press here, so keyPressEvent
// does not act on it a second time.
bool TxTransferMngrForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is not in this mask, so Insert and Delete on the keypad count as plain.
        // Space below demands no modifier at all.
        const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            EditButtonClick();
            return true;
        }
        if (key->key() == Qt::Key_Insert || key->key() == Qt::Key_Delete) {
            // Held with a modifier the key does nothing, here as anywhere in the dialog.
            if (plain)
                key->key() == Qt::Key_Insert ? AddButtonClick() : RemoveButtonClick();
            return true;
        }
    }
    return TDialogForm::eventFilter(watched, event);
}

// Serves Insert and Delete when the focus is on a control that leaves them unused, such as a
// button. They are accepted even with a modifier held, so they go no further.
void TxTransferMngrForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete) {
        if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            event->key() == Qt::Key_Insert ? AddButtonClick() : RemoveButtonClick();
        event->accept();
        return;
    }
    TDialogForm::keyPressEvent(event);
}
