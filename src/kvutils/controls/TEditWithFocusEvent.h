// An edit box that reports gaining and losing the focus, after it has handled the change itself.
#pragma once

#include "TxItemChanged.h"

#include <QLineEdit>

class TEditWithFocusEvent : public QLineEdit {
    Q_OBJECT

public:
    explicit TEditWithFocusEvent(QWidget* parent = nullptr);

    TNotifyEvent OnGetFocus;
    TNotifyEvent OnLooseFocus;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
