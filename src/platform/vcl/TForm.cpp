#include "TForm.h"

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags), TCustomForm(this) {}

TForm::~TForm() = default;

bool TForm::event(QEvent* event) {
    FormEvent(event);
    return QMainWindow::event(event);
}
