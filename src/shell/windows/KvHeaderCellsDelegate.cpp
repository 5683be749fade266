/*
 * Draws list rows whose two columns follow the sections of a separate header. Each paint asks the
 * header for its section positions and sizes, so text and header share one geometry; the delegate
 * keeps only a plain pointer, and the header must still exist whenever a row is painted.
 */
#include "KvHeaderCellsDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>

QHeaderView* MakeHeaderCells(QWidget* parent, const char* objectName) {
    auto* header = new QHeaderView(Qt::Horizontal, parent);
    header->setObjectName(objectName);
    // The model has no rows; its two columns are what give the header sections to size below.
    header->setModel(new QStandardItemModel(0, 2, header));
    header->setMinimumSectionSize(10);
    header->resizeSection(0, 110);
    header->resizeSection(1, 10000);
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(header->fontMetrics().height() + 8);
    return header;
}

void KvHeaderCellsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Focus alone counts as selected here, but the highlight background also needs the enabled
    // state.
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    const bool enabled = option.state & QStyle::State_Enabled;
    const QPalette& p = option.palette;
    painter->fillRect(option.rect, selected && enabled ? p.highlight() : p.base());
    painter->setPen(!enabled ? p.color(QPalette::Disabled, QPalette::Text)
                    : selected ? p.color(QPalette::HighlightedText)
                               : p.color(QPalette::Text));
    const QString cells[2] = {index.data(kNameRole).toString(), index.data(kLocationRole).toString()};
    for (int section = 0; section < 2; ++section) {
        const int left = m_pHeader->sectionViewportPosition(section);
        // Two pixels stay free at each side: a section at 0, 110 wide, gives text from 2, 106
        // wide.
        QRect cell(left + 2, option.rect.top(), m_pHeader->sectionSize(section) - 4, option.rect.height());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(cells[section], Qt::ElideRight, cell.width()));
    }
}

QSize KvHeaderCellsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The height is 13 + 4 = 17 whatever the font; only the width comes from the base class.
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight + 4};
}
