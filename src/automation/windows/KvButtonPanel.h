// The project manager's button panel, where option pages put panels of their own buttons beside the
// store button. Panels reach it as handles of the panel kind: a widget of any other kind, or a stale
// or made-up number, is no panel.
#pragma once

#include "platform/com/HResult.h"
#include "platform/win/WinTypes.h"

#include <QPointer>
#include <QWidget>

// Handles of panels (never 0; their own table, so a handle of another kind is refused).
ULONG AddPanelHandle(QWidget* panel);
void RemovePanelHandle(ULONG handle);
QWidget* PanelFromHandle(ULONG handle);

class KvButtonPanel {
public:
    // restoredHeight: the height the panel goes back to when a panel leaves it (the store button's tag).
    KvButtonPanel(QWidget* buttonPanel, int restoredHeight)
        : panel_(buttonPanel), restoredHeight_(restoredHeight) {}

    // Moves the panel onto the button panel right of the rightmost control (4 apart, top 1), raising the
    // button panel to the highest control plus 2; its former parent is remembered. E_FAIL for what is
    // no panel, S_FALSE when it is there already.
    HRESULT Insert(ULONG panel);
    // Puts a panel of the button panel back on its former parent (E_FAIL when it had none, or is not
    // on the button panel); the button panel's height goes back to restoredHeight either way, once
    // the panel was on it.
    HRESULT Remove(ULONG panel);
    // Lines the controls up from the first one's left edge and fits the height to the highest plus 2.
    void Recalc();

    QWidget* Widget() const { return panel_; }

private:
    QPointer<QWidget> panel_;
    int restoredHeight_;
};
