/*
 * Hands a selection change reported by a direct child back to it as a message; other codes, and
 * children that are no ITxMessageTarget, are passed over.
 */
#include "TxPanel.h"

TxPanel::TxPanel(QWidget* parent) : QFrame(parent) {}

void TxPanel::ChildCommand(QWidget* child, int code) {
    if (code != kTxSelChangeNotification)
        return;
    if (auto* target = dynamic_cast<ITxMessageTarget*>(child))
        target->Perform(WM_TX_ITEMCHANGED, 0, 0);
}

void TxPanel::NotifyParent(QWidget* child, int code) {
    if (auto* panel = qobject_cast<TxPanel*>(child->parentWidget()))
        panel->ChildCommand(child, code);
}
