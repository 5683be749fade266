/*
 * Puts a veto in front of the table's in-place editing and fires the grid's own update event, with
 * the grid as sender.
 */
#include "TxStringGrid.h"

#include <QMenu>

TxStringGrid::TxStringGrid(QWidget* parent) : QTableWidget(parent) {}

void TxStringGrid::UpdateControls() {
    if (OnUpdateControls)
        OnUpdateControls(this);
}

void TxStringGrid::ShowPopupMenu() {
    if (popupMenu_)
        popupMenu_->popup(mapToGlobal(QPoint(1, 1)));
}

bool TxStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only a request that would open the editor is put to the handler.
    const bool opens = (editTriggers() & trigger) || trigger == AllEditTriggers;
    // A cell being edited already, or holding a persistent editor, opens nothing new, so the
    // handler is not asked and the base class decides.
    if (opens && OnCanEditModify && index.isValid() && !isPersistentEditorOpen(index) && state() != EditingState) {
        bool allowed = true;
        OnCanEditModify(this, allowed);
        if (!allowed)
            return false;
    }
    return QTableWidget::edit(index, trigger, event);
}
