/*
 * Watches child widgets by connecting to their Qt signals and passes each report through Notify to
 * one handler. A child is picked up when its ChildPolished event reaches the panel; Watch then
 * chooses the signals by the child's type. The connections are kept so that the destructor can cut
 * them before the base class deletes the children.
 */
#include "TKvPanelCatchNotify.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

TKvPanelCatchNotify::TKvPanelCatchNotify(QWidget* parent) : QFrame(parent) {}

TKvPanelCatchNotify::~TKvPanelCatchNotify() {
    // The children outlive this part of the panel: their last signals must not reach it.
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
}

void TKvPanelCatchNotify::Notify(QWidget* child, TKvNotifyKind kind, LPARAM data) {
    if (!OnNotifyMessage)
        return;
    TKvNotifyMessage msg{child, kind, data};
    OnNotifyMessage(msg);
}

bool TKvPanelCatchNotify::event(QEvent* event) {
    // Polished: the child is complete (its model set) by the time the panel is shown.
    if (event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            Watch(child);
    return QFrame::event(event);
}

void TKvPanelCatchNotify::Watch(QWidget* child) {
    // A child can be polished again after being taken out and put back; the set keeps it from
    // being connected twice and reported twice.
    if (!watched_.insert(child).second)
        return;
    auto keep = [this](QMetaObject::Connection connection) { connections_.push_back(std::move(connection)); };
    // Forgetting the address matters because a later child may be created at the same one and
    // would otherwise be taken as already watched. The pointer serves only as a key here.
    keep(connect(child, &QObject::destroyed, this, [this, child] { watched_.erase(child); }));
    // The signals come once the child has taken the change: the notification follows its handling.
    if (auto* header = qobject_cast<QHeaderView*>(child)) {
        // QHeaderView is itself a QAbstractItemView, so it has to be tested before the general
        // view branch.
        keep(connect(header, &QHeaderView::sectionResized, this,
                     [this, header](int section, int, int) { Notify(header, TKvNotifyKind::SectionResized, section); }));
    } else if (auto* view = qobject_cast<QAbstractItemView*>(child)) {
        // Without a model there is no selection model to connect to. The connection belongs to the
        // selection model present now; one set on the view later is not followed.
        if (QItemSelectionModel* selection = view->selectionModel())
            keep(connect(selection, &QItemSelectionModel::currentChanged, this,
                         [this, view](const QModelIndex& current, const QModelIndex&) {
                             Notify(view, TKvNotifyKind::CurrentChanged, current.isValid() ? current.row() : -1);
                         }));
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            keep(connect(tree, &QTreeView::expanded, this,
                         [this, tree](const QModelIndex& index) { Notify(tree, TKvNotifyKind::ItemExpanded, index.row()); }));
            keep(connect(tree, &QTreeView::collapsed, this, [this, tree](const QModelIndex& index) {
                Notify(tree, TKvNotifyKind::ItemCollapsed, index.row());
            }));
        }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
        keep(connect(tabs, &QTabWidget::currentChanged, this,
                     [this, tabs](int index) { Notify(tabs, TKvNotifyKind::TabChanged, index); }));
    } else if (auto* bar = qobject_cast<QTabBar*>(child)) {
        keep(connect(bar, &QTabBar::currentChanged, this,
                     [this, bar](int index) { Notify(bar, TKvNotifyKind::TabChanged, index); }));
    }
}
