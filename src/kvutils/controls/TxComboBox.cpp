#include "TxComboBox.h"

#include "TxPanel.h"

TxComboBox::TxComboBox(QWidget* parent) : QComboBox(parent), TxItemEvents(this) {
    // Qt emits activated for the user's choices only (list, keys, wheel), never for code.
    connect(this, &QComboBox::activated, this, [this](int) { TxPanel::NotifyParent(this, kTxSelChangeNotification); });
}

void TxComboBox::SetTxItemIndex(int index) {
    if (index != currentIndex())
        setCurrentIndex(index);
    ItemChanged();
}

