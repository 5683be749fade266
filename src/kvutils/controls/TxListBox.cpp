/*
 * Counts the mouse and key events being handled in userInput_, so that the row-change signal
 * reaches the parent only while the base class works on such input; a row set by code at other
 * times stays silent there.
 */
#include "TxListBox.h"

#include "TxPanel.h"

#include <QFontMetrics>
#include <QMenu>

TxListBox::TxListBox(QWidget* parent) : QListWidget(parent), TxItemEvents(this) {
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        if (userInput_ > 0)
            TxPanel::NotifyParent(this, kTxSelChangeNotification);
    });
}

void TxListBox::SetTxItemIndex(int index) {
    if (index != currentRow())
        setCurrentRow(index);
    ItemChanged();
}

QPoint TxListBox::PopupMenuPoint() const {
    const QListWidgetItem* item = currentItem();
    if (!item)
        return {1, 1};
    const QRect rect = visualItemRect(item);
    const QFontMetrics metrics(font());
    // The added dash widens the measured text by one character, so the menu opens just past the
    // item's caption.
    const int x = metrics.horizontalAdvance(item->text() + "-");
    return viewport()->mapTo(this, QPoint(x, rect.top() + rect.height() / 2));
}

void TxListBox::ShowPopupMenu() {
    if (popupMenu_)
        popupMenu_->popup(mapToGlobal(PopupMenuPoint()));
}


bool TxListBox::viewportEvent(QEvent* event) {
    // A counter, since an event handled inside another must not end the outer one's mark.
    ++userInput_;
    const bool handled = QListWidget::viewportEvent(event);
    --userInput_;
    return handled;
}

void TxListBox::keyPressEvent(QKeyEvent* event) {
    ++userInput_;
    QListWidget::keyPressEvent(event);
    --userInput_;
}
