// A dialog's hand-off to another window (an expression to the watch window, the evaluate dialog or a
// memory window) that waits until the dialog's modal run has ended, so that the window taking it never
// opens its own dialog inside this one's run.
#pragma once

#include "platform/vcl/TModalResult.h"

#include <QPointer>

#include <functional>
#include <utility>

class KvModalHandOff {
public:
    // Shows the form modal; a hand-off set meanwhile runs once the run is over.
    template <class Form>
    TModalResult Run(Form& form) {
        QPointer<Form> alive(&form);
        ++m_nRuns;
        const TModalResult result = form.ShowModal();
        if (!alive)
            return result;
        --m_nRuns;
        if (std::function<void()> handOff = std::exchange(m_HandOff, nullptr))
            handOff();
        return result;
    }
    // Inside a modal run: kept, and the run ended with Cancel; otherwise the form is hidden and the
    // hand-off runs at once.
    template <class Form>
    void CloseAndHandOff(Form& form, std::function<void()> handOff) {
        if (InRun()) {
            m_HandOff = std::move(handOff);
            form.SetModalResult(mrCancel);
            return;
        }
        if (form.isVisible())
            form.hide();
        handOff();
    }
    bool InRun() const { return m_nRuns > 0; }

private:
    int m_nRuns = 0; // a run reopened from inside another counts twice
    std::function<void()> m_HandOff;
};
