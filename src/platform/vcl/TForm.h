// The base of the environment's windows: a main window with the window procedure for the
// system's private messages and a handle from the table of live windows (TCustomForm).
#pragma once

#include "TCustomForm.h"

#include <QMainWindow>

class TForm : public QMainWindow, public TCustomForm {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TForm() override;

protected:
    bool event(QEvent* event) override;
};
