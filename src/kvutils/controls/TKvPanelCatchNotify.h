// A panel that hands the notifications of its child controls to OnNotifyMessage, after the child
// has handled them: a child item view's current item changed, a tree item expanded or collapsed,
// a header section resized, a tab widget's or tab bar's current tab changed.
#pragma once

#include "platform/win/WinTypes.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <set>
#include <vector>

// What a child reported. Data: the new current row (-1 for none), the item's row, the section, or
// the new tab index.
enum class TKvNotifyKind { CurrentChanged, ItemExpanded, ItemCollapsed, SectionResized, TabChanged };

struct TKvNotifyMessage {
    QWidget* Child = nullptr;
    TKvNotifyKind Kind = TKvNotifyKind::CurrentChanged;
    LPARAM Data = 0;
};

class TKvPanelCatchNotify : public QFrame {
    Q_OBJECT

public:
    explicit TKvPanelCatchNotify(QWidget* parent = nullptr);
    ~TKvPanelCatchNotify() override;

    std::function<void(TKvNotifyMessage& msg)> OnNotifyMessage;

    // Hands a notification of a child to the event; the panel calls it for the children it watches.
    void Notify(QWidget* child, TKvNotifyKind kind, LPARAM data);

protected:
    bool event(QEvent* event) override;

private:
    void Watch(QWidget* child);

    std::set<QObject*> watched_;
    std::vector<QMetaObject::Connection> connections_;
};
