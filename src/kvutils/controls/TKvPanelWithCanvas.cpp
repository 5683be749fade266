/*
 * Keeps drawings in an image that paintEvent copies over the frame; the image is created and
 * resized only when Canvas is called.
 */
#include "TKvPanelWithCanvas.h"

#include <QPainter>

TKvPanelWithCanvas::TKvPanelWithCanvas(QWidget* parent) : QFrame(parent) {}

QImage& TKvPanelWithCanvas::Canvas() {
    // A zero-sized QImage would be null and could not be painted on.
    const QSize wanted = size().expandedTo(QSize(1, 1));
    if (canvas_.size() != wanted) {
        QImage grown(wanted, QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!canvas_.isNull()) {
            QPainter painter(&grown);
            // Earlier drawing keeps its place; a smaller panel cuts it off.
            painter.drawImage(0, 0, canvas_);
        }
        canvas_ = std::move(grown);
    }
    return canvas_;
}

void TKvPanelWithCanvas::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (canvas_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_);
}
