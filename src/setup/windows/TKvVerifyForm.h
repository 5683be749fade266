// The removal program's windows: the question before removing (No is the default) and the progress
// window that runs the removal (KvRemovalEngine) on the first tick of its timer, lists every step and
// ends with the final status in bold and an OK button. Texts come from the removal's built-in tables.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include "setup/IKvRemovalProgress.h"
#include "setup/KvUninstallStrings.h"

#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TForm1 : public TDialogForm, private IKvRemovalProgress {
    Q_OBJECT

public:
    TForm1(const KvUninstallStrings& strings, QWidget* parent = nullptr);

    // The program's argument, as given.
    std::string InstallFolder;
    // Each progress line is also written to standard output (the tests' removal).
    bool EchoLines = false;
    int FinalStatusId() const { return m_nStatus; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Timer1Timer();

    void ProgressLine(const std::string& line) override;
    void SetStepCount(int count) override;
    void Step() override;
    void ErrorBox(const std::string& text, const std::string& caption) override;
    std::string UninstallText(int id) override;
    void FinalStatus(int id) override;

    const KvUninstallStrings& m_Strings;
    QLabel* m_pInstallL;
    QProgressBar* m_pProgressBar1;
    QPlainTextEdit* m_pMemo1;
    QPushButton* m_pOkBtn;
    QTimer* m_pTimer1;
    bool m_bRan = false;
    int m_nStatus = 0;
};

class TKvVerifyForm : public TDialogForm {
    Q_OBJECT

public:
    TKvVerifyForm(const KvUninstallStrings& strings, TForm1* progress, QWidget* parent = nullptr);

private:
    void YesBtnClick();

    const KvUninstallStrings& m_Strings;
    TForm1* m_pProgress;
    QLabel* m_pQuestionL;
    QPushButton *m_pYesBtn, *m_pNoBtn;
};
