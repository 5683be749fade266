// A panel with a drawing surface of its own: what is drawn on Canvas() shows over the panel, and
// stays until drawn over.
#pragma once

#include <QFrame>
#include <QImage>

class TKvPanelWithCanvas : public QFrame {
    Q_OBJECT

public:
    explicit TKvPanelWithCanvas(QWidget* parent = nullptr);

    // The surface, as large as the panel (transparent where nothing was drawn). Call update() after
    // drawing.
    QImage& Canvas();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage canvas_;
};
