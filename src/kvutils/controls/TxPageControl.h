// A page control that tells which tab lies under a point.
#pragma once

#include <QTabWidget>

class TxPageControl : public QTabWidget {
    Q_OBJECT

public:
    explicit TxPageControl(QWidget* parent = nullptr);

    // The index of the tab at a point of the control's client area, -1 for none.
    int GetTabOnPosition(int x, int y) const;
};
