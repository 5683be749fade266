// A string grid with an update-controls event and a veto on in-place editing.
#pragma once

#include "TxItemChanged.h"

#include <QMenu>
#include <QPointer>
#include <QTableWidget>

class TxStringGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit TxStringGrid(QWidget* parent = nullptr);

    TNotifyEvent OnUpdateControls;
    // Asked before the in-place editor opens; allowed starts true.
    std::function<void(QObject* Sender, bool& allowed)> OnCanEditModify;

    virtual void UpdateControls();

    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    // Opens the popup menu at the client origin plus one pixel.
    void ShowPopupMenu();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    QPointer<QMenu> popupMenu_;
};
