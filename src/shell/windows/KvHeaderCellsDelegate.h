// A file row of a list drawn in two cells whose edges are a header's sections: the name (with its
// extension) and the location, each from its own item role; rows 13 pixels high plus the margins.
#pragma once

#include <QStyledItemDelegate>

class QHeaderView;
class QWidget;

// The flat header above such a list: two sections, "Name" 110 pixels wide (at least 10) and
// "Location" 10000, named as the window's form declares it; the texts come with the window's localising.
QHeaderView* MakeHeaderCells(QWidget* parent, const char* objectName);

class KvHeaderCellsDelegate : public QStyledItemDelegate {
public:
    static constexpr int kNameRole = Qt::UserRole + 1;
    static constexpr int kLocationRole = Qt::UserRole + 2;
    static constexpr int kItemHeight = 13;

    KvHeaderCellsDelegate(QHeaderView* header, QObject* parent) : QStyledItemDelegate(parent), m_pHeader(header) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QHeaderView* m_pHeader;
};
