// The setup's simple wizard pages: language, welcome, notes before and after, licence agreement,
// install type, summary and the final page. The folders page, the component tree and the progress
// page have files of their own.
#pragma once

#include "TKvSetupPage.h"

#include "setup/KvSetupLanguages.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TKvLanguageSelection : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvLanguageSelection(QWidget* parent = nullptr);

    // Lists the languages offered in the setup folder and selects the one given (else the first).
    void SetLanguages(const std::string& setupFolder, const std::vector<setup::SetupLanguage>& languages,
                      LANGID selected);
    // The selected entry's language, of the first entry when none is selected; 0 for an empty list.
    LANGID GetLanguageId() const;
    std::string GetLanguageName() const;
    int Count() const;

private:
    void LanguagesCBChange();

    QComboBox* m_pLanguagesCB;
    QLabel* m_pLabel1;
    QPushButton* m_pNextBtn;
    QPushButton* m_pBreakBtn;
    std::string m_SetupFolder;
    std::vector<setup::SetupLanguage> m_Languages; // LanguageIds, in list order
};

class TKvFirstWindow : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvFirstWindow(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel *m_pWelcomeL, *m_pRecomandCloseL, *m_pIfYouWantL;
    QPushButton *m_pNextBtn, *m_pAbortBtn;
};

// The notes before and after installing: a text file named by the script.
class TKvFileBefore : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvFileBefore(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;
    QPlainTextEdit* List() const { return m_pMemo; }

private:
    QPlainTextEdit* m_pMemo;
    QPushButton *m_pBackBtn, *m_pNextBtn, *m_pBreakBtn;
};

class TKvFileAfter : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvFileAfter(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;
    QPlainTextEdit* List() const { return m_pMemo; }

private:
    QPlainTextEdit* m_pMemo;
    QPushButton* m_pCloseBtn;
};

class TKvLicenceForm : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvLicenceForm(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;
    // The agreement of the language; false with the file's fault in error (the list stays empty).
    bool LoadAgreement(const std::string& path, std::string& error);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel *m_pLabel1, *m_pLabel2;
    QPlainTextEdit* m_pMemo;
    QPushButton *m_pBackBtn, *m_pNextBtn, *m_pAbortBtn;
};

class TKvInstallTypeForm : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvInstallTypeForm(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;
    // Typical 0, Minimal 1, Full 2; Custom 3 when none of those is chosen.
    int InstallType() const;

private:
    QGroupBox* m_pGroup;
    QRadioButton* m_pTypes[4];
    QLabel* m_pDescriptions[4];
    QPushButton *m_pPrevBtn, *m_pNextBtn, *m_pAbortBtn;
};

class TKvLastInfoForm : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvLastInfoForm(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;
    void SetLines(const std::vector<std::string>& lines);
    std::string Text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_pMemo;
    QPushButton *m_pBackBtn, *m_pInstallBtn, *m_pAbortBtn;
};

class TKvFinalForm : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvFinalForm(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;
    // The result line (a failure in red) and whether the notes-after check box is offered.
    void SetResult(const std::string& text, bool failed, bool offerReadme);
    bool ReadmeWanted() const;

private:
    QLabel* m_pResultL;
    QCheckBox* m_pReadMeCB;
    QPushButton* m_pOkBtn;
};
