// A splitter whose bar another control can drive: the mouse events handed to Manual* run the bar's
// own handling, as if they had happened on it. Like the platform's splitter, a drag shows where the
// bar goes and resizes the neighbours when the button is released.
#pragma once

#include <QEvent>
#include <QSplitter>

class TKvManualSplitter : public QSplitter {
    Q_OBJECT

public:
    explicit TKvManualSplitter(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // x, y: a point of the bar (between the first and the second widget), in its own coordinates.
    void ManualMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void ManualMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void ManualMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

private:
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    Qt::MouseButtons pressed_;
};
