// The operation window of a controller operation: a small borderless window that holds the channel
// for the operation with a request context of its own, runs the operation's callback, and sits over
// the main window's status bar with its Abort button once the communication layer reports progress.
// Until then it stays hidden, while the run is still modal: input to the other windows is held back.
#pragma once

#include "operations/KvPlcOperation.h"
#include "platform/vcl/TDialogForm.h"

#include <QPointer>

#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;
class TCommContext;
class TPlcClass;

// Where the window shows its progress: the main window's status bar.
struct KvOperationStatusBar {
    QWidget* statusBarPanel = nullptr; // the window's top-left corner goes to its top-left corner
    QWidget* hintPanel = nullptr;
    QLabel* hintLine = nullptr;
    QProgressBar* progressBar = nullptr;
};

class TKvModalCatcherForm : public TDialogForm {
    Q_OBJECT
public:
    TKvModalCatcherForm(TPlcClass& plc, const KvOperationStatusBar& bar, const std::string& hint,
                        const std::string& progressCaption, KvPlcOperation& operation);
    // Gives the channel back when the context still holds it.
    ~TKvModalCatcherForm() override;

    // The whole run: the start message, the channel, the callback, the outcome (the modal result).
    std::int32_t Run();

    TCommContext& Context() { return *m_Context; }
    bool AbortAllowed() const { return m_AbortAllowed; }
    const std::string& ProgressCaption() const { return m_ProgressCaption; }

    QToolButton* AbortBtn = nullptr;

    static constexpr UINT kStartMessage = 0x8000;
    static constexpr UINT kProgressMessage = 32770;
    static constexpr UINT kPhaseMessage = 34089;

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RunOperation();
    void Progress(WPARAM total, LPARAM done);
    void Phase(WPARAM id, LPARAM abortAllowed);
    void AbortBtnClick();
    void SetHint(const std::string& text);
    void End(std::int32_t result);

    TPlcClass& m_Plc;
    KvOperationStatusBar m_Bar;
    std::string m_Hint;
    std::string m_ProgressCaption;
    bool m_AbortAllowed = true;
    bool m_Started = false;
    bool m_Ended = false;
    std::int32_t m_Outcome = plcop::Failed;
    KvPlcOperation& m_Operation;
    std::unique_ptr<TCommContext> m_Context;
};
