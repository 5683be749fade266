#include "TxPluginDockForm.h"

TxPluginDockForm::TxPluginDockForm(TForm* form) : m_pForm(form) {
    setObjectName(form->objectName().isEmpty() ? QString("KvPluginDockForm") : form->objectName() + "Dock");
    setWindowTitle(form->windowTitle());
    resize(form->size());
    connect(form, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    // A form its plug-in frees takes this window with it.
    connect(form, &QObject::destroyed, this, &QObject::deleteLater);
    form->setParent(this, Qt::Widget);
    setCentralWidget(form);
    form->show();
}

TxPluginDockForm::~TxPluginDockForm() {
    // The form is the plug-in's: it leaves before the children go, a hidden window of its own again.
    if (TForm* form = m_pForm.data()) {
        takeCentralWidget();
        form->hide();
        form->setParent(nullptr, Qt::Window);
    }
}

TxPluginDockForm* TxPluginDockForm::Of(const TForm* form) {
    auto* window = form ? qobject_cast<TxPluginDockForm*>(form->parentWidget()) : nullptr;
    return window && window->PluginForm() == form ? window : nullptr;
}
