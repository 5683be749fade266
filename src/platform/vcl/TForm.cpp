/*
 * Runs a main window as a modal form on a local event loop. ShowModal publishes the loop through
 * modalLoop_; SetModalResult, the destructor and event() end it by calling quit() on that pointer,
 * and ShowModal then settles the result and hides the window.
 */
#include "TForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags), TCustomForm(this) {}

TForm::~TForm() {
    if (modalLoop_)
        modalLoop_->quit();
}

TModalResult TForm::ShowModal() {
    QPointer<TForm> alive(this);
    modalResult_ = mrNone;
    const Qt::WindowModality modality = windowModality();
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    modalLoop_ = &loop;
    const auto quitConnection =
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // show() can already run handlers that set a result or hide the form; a quit() before exec()
    // would not stop the loop, so it is not entered then.
    if (modalResult_ == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(quitConnection);
    if (!alive)
        return mrCancel;
    // Cleared before hide(), so event() does not treat the Hide that follows as a cancel.
    modalLoop_ = nullptr;
    if (modalResult_ == mrNone)
        modalResult_ = mrCancel;
    if (isVisible())
        hide();
    setWindowModality(modality);
    return modalResult_;
}

void TForm::SetModalResult(TModalResult result) {
    modalResult_ = result;
    if (modalLoop_ && result != mrNone)
        modalLoop_->quit();
}

bool TForm::event(QEvent* event) {
    FormEvent(event);
    // A deferred delete destroys the form inside the base's handler: nothing of it is touched after.
    if (event->type() == QEvent::DeferredDelete)
        return QMainWindow::event(event);
    const bool handled = QMainWindow::event(event);
    // Closed or hidden while modal: as if cancelled.
    if (modalLoop_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close) && !isVisible()) {
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        modalLoop_->quit();
    }
    return handled;
}
