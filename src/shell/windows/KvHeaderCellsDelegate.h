// A file row of a list drawn in two cells whose edges are a header's sections: the name (with its
// extension) and the location, each from its own item role; rows 13 pixels high plus the margins.
#pragma once

#include <QStyledItemDelegate>

class QHeaderView;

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
