/*
 * Lays buttons out in the order given, with a leading stretch that takes the spare width.
 */
#include "KvDialogLayout.h"

#include <QBoxLayout>
#include <QWidget>

QHBoxLayout* AddButtonRow(QBoxLayout* layout, std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* button : buttons)
        row->addWidget(button);
    layout->addLayout(row);
    return row;
}
