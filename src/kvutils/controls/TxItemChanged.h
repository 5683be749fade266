// The item-changed protocol of the list controls: a TxPanel turns a child's selection change made
// by the user into message 33821 to that child, which answers it with ItemChanged. SetTxItemIndex
// fires ItemChanged directly, so a window reacts once to every change, by the user or by code.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

class QObject;

constexpr UINT WM_TX_ITEMCHANGED = 33821; // 0x841D, wParam 0, lParam 0
// The notification code of a list or combo box whose selection the user changed.
constexpr int kTxSelChangeNotification = 1;

// An event with its sender, as every control event here.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// A control that answers the protocol's message.
class ITxMessageTarget {
public:
    virtual ~ITxMessageTarget() = default;
    virtual LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The events of the list controls and their answer to the protocol's message.
class TxItemEvents : public ITxMessageTarget {
public:
    TNotifyEvent OnItemChanged;
    TNotifyEvent OnUpdateControls;

    virtual void ItemChanged();
    virtual void UpdateControls();

    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) override;

protected:
    explicit TxItemEvents(QObject* sender) : sender_(sender) {}

private:
    QObject* sender_; // the control, handed to the events
};
