/*
 * Finds the tab under a point after mapping it from the control into its tab bar.
 */
#include "TxPageControl.h"

#include <QTabBar>

TxPageControl::TxPageControl(QWidget* parent) : QTabWidget(parent) {}

int TxPageControl::GetTabOnPosition(int x, int y) const {
    const QPoint point = tabBar()->mapFrom(this, QPoint(x, y));
    if (!tabBar()->rect().contains(point))
        return -1;
    return tabBar()->tabAt(point);
}
