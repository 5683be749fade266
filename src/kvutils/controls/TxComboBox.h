// A combo box with the item-changed protocol of TxListBox (TxItemChanged.h).
#pragma once

#include "TxItemChanged.h"

#include <QComboBox>

class TxComboBox : public QComboBox, public TxItemEvents {
    Q_OBJECT

public:
    explicit TxComboBox(QWidget* parent = nullptr);

    // Selects the item (only when it is not the current one) and fires ItemChanged in every case.
    void SetTxItemIndex(int index);
};
