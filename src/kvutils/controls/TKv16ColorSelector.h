// A picker of one of the 16 standard colours, laid out in 1, 2, 4, 8 or 16 lines of boxes; mouse
// and arrow keys select a box.
#pragma once

#include "platform/vcl/Colors.h"

#include <QWidget>

#include <functional>

enum TSelectorStyle { ss1x16, ss2x8, ss4x4, ss8x2, ss16x1 };

class TKv16ColorSelector : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColorCount = 16;
    // The table, index 0 black to 15 white.
    static const TColor kColors[kColorCount];

    explicit TKv16ColorSelector(QWidget* parent = nullptr);

    // 0 without a selection, else the colour of the selected box.
    TColor GetSelectedColor() const;
    // Selects the box of that colour; a colour outside the table clears the selection when
    // CanHaveUndefinedColor, else changes nothing. Fires no event.
    void SetSelectedColor(TColor color);
    int SelectedIndex() const { return selected_; }

    std::function<void(QObject* Sender, TColor SelectedColor)> OnItemSelected;

    bool CanHaveUndefinedColor = true;

    TSelectorStyle SelectorStyle() const { return style_; }
    void SetSelectorStyle(TSelectorStyle style);
    int NumLines() const;
    int ButtonSize() const { return buttonSize_; }
    void SetButtonSize(int size);
    int ButtonMargin() const { return buttonMargin_; }
    void SetButtonMargin(int margin);
    // The background (0x00BBGGRR or a system colour).
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // The rectangle of box i (right and bottom exclusive).
    QRect BoxRect(int index) const;
    // The box whose rectangle, shrunk by 2 on each side, holds the point; -1 for none.
    int BoxAt(const QPoint& point) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int PerLine() const { return kColorCount / NumLines(); }
    int Step() const { return buttonSize_ + buttonMargin_; }
    void UpdateSize();
    void DoSelect(int index);

    int selected_ = -1;
    TSelectorStyle style_ = ss4x4;
    int buttonSize_ = 23;
    int buttonMargin_ = 3;
    TColor color_ = clBtnFace;
    TColor shadow_ = clSilver;
};
