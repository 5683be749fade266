#include "TDialogForm.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QVariant>

namespace {

// The modal result a button gives, kept on the button; its presence means it is connected.
constexpr const char* kModalResultProperty = "korvelModalResult";

} // namespace

TDialogForm::TDialogForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags), TCustomForm(this) {}

TDialogForm::~TDialogForm() = default;

TModalResult TDialogForm::ShowModal() {
    QPointer<TDialogForm> alive(this);
    modalResult_ = mrNone;
    modal_ = true;
    exec();
    if (!alive)
        return mrCancel;
    modal_ = false;
    // Hidden, or the application quit, without a result: as if cancelled.
    if (modalResult_ == mrNone)
        modalResult_ = mrCancel;
    if (isVisible())
        hide();
    return modalResult_;
}

void TDialogForm::SetModalResult(TModalResult result) {
    modalResult_ = result;
    if (modal_ && result != mrNone)
        done(result);
}

void TDialogForm::SetButtonModalResult(QAbstractButton* button, TModalResult result) {
    const bool connected = button->property(kModalResultProperty).isValid();
    button->setProperty(kModalResultProperty, result);
    if (connected)
        return;
    connect(button, &QAbstractButton::clicked, this, [this, button] {
        const TModalResult value = button->property(kModalResultProperty).toInt();
        if (value != mrNone)
            SetModalResult(value);
    });
}

void TDialogForm::SetDefaultButton(QPushButton* button) { button->setDefault(true); }

void TDialogForm::SetCancelButton(QAbstractButton* button) { cancelButton_ = button; }

void TDialogForm::accept() {
    if (modal_)
        SetModalResult(mrOk);
    else
        QDialog::accept();
}

void TDialogForm::reject() {
    if (modal_)
        SetModalResult(mrCancel);
    else
        QDialog::reject();
}

void TDialogForm::done(int result) {
    modalResult_ = result;
    QDialog::done(result);
}

bool TDialogForm::event(QEvent* event) {
    FormEvent(event);
    return QDialog::event(event);
}

void TDialogForm::keyPressEvent(QKeyEvent* event) {
    if (cancelButton_ && event->matches(QKeySequence::Cancel)) {
        // The key belongs to the cancel button: a disabled or hidden one takes it and does nothing.
        if (cancelButton_->isEnabled() && cancelButton_->isVisible())
            cancelButton_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
