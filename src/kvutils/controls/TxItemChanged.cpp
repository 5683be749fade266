/*
 * Fires the two list-control events with the stored sender, skipping one that has no handler, and
 * answers message 33821 with ItemChanged.
 */
#include "TxItemChanged.h"

void TxItemEvents::ItemChanged() {
    if (OnItemChanged)
        OnItemChanged(sender_);
}

void TxItemEvents::UpdateControls() {
    if (OnUpdateControls)
        OnUpdateControls(sender_);
}

LRESULT TxItemEvents::Perform(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_TX_ITEMCHANGED)
        ItemChanged();
    return 0;
}
