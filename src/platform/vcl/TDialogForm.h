// The base of the environment's dialogs and setup pages: a QDialog with a modal result, shown
// modally by ShowModal until something sets that result, and the same window procedure, handle
// and form-list entry as every form (TCustomForm).
#pragma once

#include "TCustomForm.h"
#include "TModalResult.h"

#include <QDialog>
#include <QPointer>

class QAbstractButton;
class QPushButton;


class TDialogForm : public QDialog, public TCustomForm {
    Q_OBJECT

public:
    explicit TDialogForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TDialogForm() override;

    // Shows the dialog application-modal and dispatches events until the modal result is set:
    // by a button with a modal result, SetModalResult, Enter (the default button), Escape (the
    // cancel button, mrCancel without one), the close button (mrCancel), or the dialog hidden or
    // the application quitting (mrCancel). The dialog is then hidden, kept for the next showing,
    // and the result returned. A dialog destroyed meanwhile gives mrCancel.
    TModalResult ShowModal();

    TModalResult ModalResult() const { return modalResult_; }
    // While the dialog is shown modally, any result but mrNone ends ShowModal with it; otherwise
    // the value is only kept.
    void SetModalResult(TModalResult result);

    // A click on the button sets the dialog's modal result to result (mrNone: the button does only
    // what its own handler does, which may set the result).
    void SetButtonModalResult(QAbstractButton* button, TModalResult result);
    // Enter clicks the default button.
    void SetDefaultButton(QPushButton* button);
    // Escape clicks the cancel button when it is enabled, and does nothing when it is disabled.
    void SetCancelButton(QAbstractButton* button);

    // What QDialog's own paths call (a button box, the close button, Escape without a cancel
    // button): while shown modally, the results mrOk and mrCancel.
    void accept() override;
    void reject() override;
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TModalResult modalResult_ = mrNone;
    bool modal_ = false; // inside ShowModal
    QPointer<QAbstractButton> cancelButton_;
};
