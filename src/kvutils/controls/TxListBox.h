// A list box with one event per selection change (OnItemChanged, see TxItemChanged.h) and one for
// updating the window's controls; Qt signals every change alike, so the box tells the user's
// changes (mouse and keys) from those made by code.
#pragma once

#include "TxItemChanged.h"

#include <QListWidget>
#include <QMenu>
#include <QPointer>

class TxListBox : public QListWidget, public TxItemEvents {
    Q_OBJECT

public:
    explicit TxListBox(QWidget* parent = nullptr);

    // Selects the item (only when it is not the current one) and fires ItemChanged in every case.
    void SetTxItemIndex(int index);

    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    QMenu* PopupMenu() const { return popupMenu_; }
    // Opens the popup menu beside the selected item, or at the client origin + 1 without one.
    void ShowPopupMenu();
    // Where ShowPopupMenu opens it, in the box's own coordinates.
    QPoint PopupMenuPoint() const;

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int userInput_ = 0; // inside a mouse or key event
    QPointer<QMenu> popupMenu_;
};
