// The progress page: runs the installation (KvInstallEngine) once, on the first tick of its timer after
// it was shown, lists every step and error, and closes by itself after a clean run (mrOk). After an
// error it shows the error box (setup texts 50, 51), the status 52 in bold, the error tab and an OK
// button that closes it with mrCancel.
#pragma once

#include "TKvSetupPage.h"

#include "setup/IKvInstallProgress.h"
#include "setup/KvInstallEngine.h"

class KvComponentTree;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

class TKvInstallProgressForm : public TKvSetupPage, private IKvInstallProgress {
    Q_OBJECT

public:
    TKvInstallProgressForm(const KvSetupStrings& strings, QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;

    // What the wizard hands over before showing the page.
    KvInstallJob Job;
    const KvComponentTree* Tree = nullptr;

    bool ErrorsOccurred() const { return m_bErrorsOccurred; }
    QTabWidget* PageCtrl() const { return m_pPageCtrl; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Timer1Timer();

    // IKvInstallProgress
    void ProgressLine(const std::string& line) override;
    void ErrorLine(const std::string& line) override;
    void SetStepCount(int count) override;
    void Step() override;
    std::string SetupText(int id) override;

    const KvSetupStrings& m_Strings;
    QLabel* m_pInstallL;
    QProgressBar* m_pProgressBar1;
    QTabWidget* m_pPageCtrl;
    QWidget *m_pResultsTS, *m_pErrorsTS;
    QPlainTextEdit *m_pMemo1, *m_pMemo2;
    QPushButton* m_pOkBtn;
    QTimer* m_pTimer1;
    bool m_bRan = false;
    bool m_bErrorsOccurred = false;
};
