#include "TScreen.h"

#include "TForm.h"
#include "WindowHandles.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

LiveHandleTable<TForm*>& WindowHandles() {
    static LiveHandleTable<TForm*> table(0x10000);
    return table;
}

} // namespace platform

TScreen* Screen() {
    static TScreen* screen = new TScreen; // lives as long as the process; forms may outlive main()
    if (!screen->connected_ && qApp) {
        screen->connected_ = true;
        QObject::connect(qApp, &QApplication::focusChanged, screen, [] { Screen()->FocusChanged(); });
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, screen, [] { Screen()->FocusChanged(); });
        QObject::connect(qApp, &QObject::destroyed, screen, [] { Screen()->connected_ = false; });
    }
    return screen;
}

TScreen::TScreen() = default;

TForm* TScreen::Forms(int index) const {
    if (index < 0 || index >= FormCount())
        return nullptr;
    return forms_[static_cast<std::size_t>(index)];
}

TForm* TScreen::ActiveForm() const {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* form = qobject_cast<TForm*>(w); form && TForm::IsLiveHandle(form->Handle()))
            return form;
    if (auto* form = qobject_cast<TForm*>(QApplication::activeWindow());
        form && TForm::IsLiveHandle(form->Handle()))
        return form;
    return nullptr;
}

QWidget* TScreen::ActiveControl() const { return QApplication::focusWidget(); }

void TScreen::AddForm(TForm* form) { forms_.push_back(form); }

void TScreen::RemoveForm(TForm* form) {
    std::erase(forms_, form);
    // The QPointers clear themselves only once QObject's destructor has run; this is earlier.
    if (lastActive_ == form)
        lastActive_.clear();
}

void TScreen::FormActivated(TForm*) { FocusChanged(); }

void TScreen::FocusChanged() {
    TForm* active = ActiveForm();
    if (active) {
        auto it = std::find(forms_.begin(), forms_.end(), active);
        if (it != forms_.end())
            std::rotate(forms_.begin(), it, it + 1);
    }
    QWidget* control = ActiveControl();
    const bool formChanged = active != lastActive_.data();
    const bool controlChanged = control != lastControl_.data();
    lastActive_ = active;
    lastControl_ = control;
    if (controlChanged && OnActiveControlChange)
        OnActiveControlChange();
    if (formChanged && OnActiveFormChange)
        OnActiveFormChange();
}
