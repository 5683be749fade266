// A combo box with the item-changed protocol of TxListBox (TxItemChanged.h).
#pragma once

#include "TxItemChanged.h"

#include <QComboBox>

class TxComboBox : public QComboBox, public ITxMessageTarget {
    Q_OBJECT

public:
    explicit TxComboBox(QWidget* parent = nullptr);

    TNotifyEvent OnItemChanged;
    TNotifyEvent OnUpdateControls;

    virtual void ItemChanged();
    virtual void UpdateControls();

    // Selects the item (only when it is not the current one) and fires ItemChanged in every case.
    void SetTxItemIndex(int index);

    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) override;
};
