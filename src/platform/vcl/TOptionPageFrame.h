// The base of an option page: a borderless form that the project manager places in its page
// area, or that a dialog hosts where a page is also offered as a dialog. It is a form like every
// other (TCustomForm), so the broadcasts to all forms reach it. The project manager drives it:
// entering fills the controls from the model the page edits, the apply step stores them.
#pragma once

#include "TCustomForm.h"

#include <QFrame>
#include <QPointer>

class TOptionPageFrame : public QFrame, public TCustomForm {
    Q_OBJECT

public:
    explicit TOptionPageFrame(QWidget* parent = nullptr);
    ~TOptionPageFrame() override;

    // Entering: a node of the page was selected, or expanded, while another page or none was
    // shown. The controls are filled again, so a change never applied is gone.
    void Enter();
    // The apply step. On Apply (toAnotherPage false) the page stays shown; when the selection
    // moves to another page's node it is shown no more.
    void Leave(bool toAnotherPage);
    // Between entering and leaving for another page.
    bool IsEntered() const { return entered_; }

    // The page's texts from the message table, again after a change of language.
    virtual void Localize() {}

    // The controls that sit beside the Apply button while the page is shown; null for none.
    QWidget* ButtonRowPanel() const { return buttonRowPanel_; }

protected:
    // Fills the controls from the model the page edits.
    virtual void LoadControls() = 0;
    // Writes the controls into the model by the page's own rule: always, when they differ, when
    // Apply is enabled, or never for a page that stores nothing.
    virtual void StoreControls() = 0;

    void SetButtonRowPanel(QWidget* panel) { buttonRowPanel_ = panel; }

    bool event(QEvent* event) override;

private:
    QPointer<QWidget> buttonRowPanel_;
    bool entered_ = false;
};
