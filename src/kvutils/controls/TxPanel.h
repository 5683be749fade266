// A panel that turns the selection-change notifications of its child list and combo boxes into the
// item-changed message to that child (TxItemChanged.h).
#pragma once

#include "TxItemChanged.h"

#include <QFrame>

class TxPanel : public QFrame {
    Q_OBJECT

public:
    explicit TxPanel(QWidget* parent = nullptr);

    // A child reports a command notification; code 1 sends it message 33821 first.
    virtual void ChildCommand(QWidget* child, int code);

    // What a list control calls when the user changed its selection: its parent, when that is a
    // TxPanel, hears of it.
    static void NotifyParent(QWidget* child, int code);
};
