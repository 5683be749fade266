#include "TxComboBox.h"

#include "TxPanel.h"

TxComboBox::TxComboBox(QWidget* parent) : QComboBox(parent) {
    // Qt emits activated for the user's choices only (list, keys, wheel), never for code.
    connect(this, &QComboBox::activated, this, [this](int) { TxPanel::NotifyParent(this, kTxSelChangeNotification); });
}

void TxComboBox::ItemChanged() {
    if (OnItemChanged)
        OnItemChanged(this);
}

void TxComboBox::UpdateControls() {
    if (OnUpdateControls)
        OnUpdateControls(this);
}

void TxComboBox::SetTxItemIndex(int index) {
    if (index != currentIndex())
        setCurrentIndex(index);
    ItemChanged();
}

LRESULT TxComboBox::Perform(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_TX_ITEMCHANGED)
        ItemChanged();
    return 0;
}
