/*
 * Keeps the list of live forms in order of activation and reports changes of the active form and
 * control. Forms enter and leave through AddForm and RemoveForm; focus signals and FormActivated
 * both lead to FocusChanged, which compares the current state with the last one seen.
 */
#include "TScreen.h"

#include "TCustomForm.h"
#include "WindowHandles.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

LiveHandleTable<TCustomForm*>& WindowHandles() {
    static LiveHandleTable<TCustomForm*> table(0x10000);
    return table;
}

} // namespace platform

TScreen* Screen() {
    static TScreen* screen = new TScreen; // lives as long as the process; forms may outlive main()
    // Screen() may be called before the application object exists, so connecting is tried again on
    // each call until qApp is set; the destroyed handler clears the flag so that a later
    // application is connected too.
    if (!screen->connected_ && qApp) {
        screen->connected_ = true;
        QObject::connect(qApp, &QApplication::focusChanged, screen, [] { Screen()->FocusChanged(); });
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, screen, [] { Screen()->FocusChanged(); });
        QObject::connect(qApp, &QObject::destroyed, screen, [] { Screen()->connected_ = false; });
    }
    return screen;
}

TScreen::TScreen() = default;

TCustomForm* TScreen::Forms(int index) const {
    if (index < 0 || index >= FormCount())
        return nullptr;
    return forms_[static_cast<std::size_t>(index)];
}

TCustomForm* TScreen::ActiveForm() const {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (TCustomForm* form = TCustomForm::OfWidget(w))
            return form;
    return TCustomForm::OfWidget(QApplication::activeWindow());
}

QWidget* TScreen::ActiveControl() const { return QApplication::focusWidget(); }

void TScreen::AddForm(TCustomForm* form) { forms_.push_back(form); }

void TScreen::RemoveForm(TCustomForm* form) {
    std::erase(forms_, form);
    if (lastActive_ == form)
        lastActive_ = nullptr;
}

void TScreen::FormActivated(TCustomForm*) { FocusChanged(); }

void TScreen::FocusChanged() {
    TCustomForm* active = ActiveForm();
    if (active) {
        auto it = std::find(forms_.begin(), forms_.end(), active);
        // Moves the active form to the front and keeps the order of the rest: A, B, C with C
        // active becomes C, A, B.
        if (it != forms_.end())
            std::rotate(forms_.begin(), it, it + 1);
    }
    QWidget* control = ActiveControl();
    const bool formChanged = active != lastActive_;
    const bool controlChanged = control != lastControl_.data();
    // Stored before the callbacks run, so a focus change made inside one is compared with the new
    // state.
    lastActive_ = active;
    lastControl_ = control;
    if (controlChanged && OnActiveControlChange)
        OnActiveControlChange();
    if (formChanged && OnActiveFormChange)
        OnActiveFormChange();
}
