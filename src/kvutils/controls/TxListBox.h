// A list box with one event per selection change (OnItemChanged, see TxItemChanged.h) and one for
// updating the window's controls; Qt signals every change alike, so the box tells the user's
// changes (mouse and keys) from those made by code.
#pragma once

#include "TxItemChanged.h"

#include <QListWidget>
#include <QMenu>
#include <QPointer>

class TxListBox : public QListWidget, public ITxMessageTarget {
    Q_OBJECT

public:
    explicit TxListBox(QWidget* parent = nullptr);

    TNotifyEvent OnItemChanged;
    TNotifyEvent OnUpdateControls;

    virtual void ItemChanged();
    virtual void UpdateControls();

    // Selects the item (only when it is not the current one) and fires ItemChanged in every case.
    void SetTxItemIndex(int index);

    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    QMenu* PopupMenu() const { return popupMenu_; }
    // Opens the popup menu beside the selected item (ShowPopupMenu) or at the client origin + 1.
    void ShowPopupMenu();
    // Where ShowPopupMenu opens it, in the box's own coordinates.
    QPoint PopupMenuPoint() const;

    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) override;

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int userInput_ = 0; // inside a mouse or key event
    QPointer<QMenu> popupMenu_;
};
