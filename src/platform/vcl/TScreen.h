// The open forms of the application and the active one.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;
class TCustomForm;

class TScreen : public QObject {
    Q_OBJECT

public:
    // Every live form (main windows, dialogs, option pages), hidden ones too: the most recently
    // activated first, forms never activated after them in the order they were created. Read it
    // afresh at every step.
    int FormCount() const { return static_cast<int>(forms_.size()); }
    TCustomForm* Forms(int index) const;
    std::vector<TCustomForm*> FormList() const { return forms_; }

    // The form that holds the focus (the innermost one, for a form inside another), else the
    // form that is the active window; null when the application is not active.
    TCustomForm* ActiveForm() const;
    // The widget with the keyboard focus, or null.
    QWidget* ActiveControl() const;

    std::function<void()> OnActiveFormChange;
    std::function<void()> OnActiveControlChange;

private:
    friend class TCustomForm;
    friend TScreen* Screen();
    TScreen();

    void AddForm(TCustomForm* form);
    void RemoveForm(TCustomForm* form);
    void FormActivated(TCustomForm* form);
    void FocusChanged();

    std::vector<TCustomForm*> forms_;
    TCustomForm* lastActive_ = nullptr; // cleared by RemoveForm
    QPointer<QWidget> lastControl_;
    bool connected_ = false;
};

// The one screen object, made on first use (after the QApplication).
TScreen* Screen();
