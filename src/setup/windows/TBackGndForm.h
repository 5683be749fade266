// The setup program's main window: a full-screen background with the product's name, and the wizard
// that it runs once it is first shown: the language page, the texts of the chosen language, the checks
// (script present, environment not installed yet), then the pages chained by the buttons pressed, the
// installation and the final page. The window closes when the wizard ends, whichever way it ends.
#pragma once

#include "platform/vcl/TForm.h"

#include "setup/KvSetupLanguages.h"

#include <memory>
#include <string>

class QLabel;
class TKvDirectoryForm;
class TKvFileAfter;
class TKvFileBefore;
class TKvFinalForm;
class TKvFirstWindow;
class TKvInstallProgressForm;
class TKvInstallTypeForm;
class TKvLanguageSelection;
class TKvLastInfoForm;
class TKvLicenceForm;
class TKvSetupPage;
class TProjectsForm;

class TBackGndForm : public TForm {
    Q_OBJECT

public:
    // setupFolder: where "Lang", "Bmp", "Uninstall" and the product's files lie (the program's folder).
    explicit TBackGndForm(const std::string& setupFolder, QWidget* parent = nullptr);
    ~TBackGndForm() override;

    // The outcome once the wizard has ended: true when an installation ran without errors.
    bool Installed() const { return m_bInstalled; }
    bool WizardEnded() const { return m_bEnded; }
    QLabel* TarnOvcLabel() const { return m_pTarnOvcLabel; }
    const KvSetupStrings& Strings() const { return m_Strings; }

    TKvLanguageSelection* LanguagePage() const { return m_pLanguage; }
    TKvDirectoryForm* DirectoryPage() const { return m_pDirectory; }

signals:
    // The wizard has ended and the window closed.
    void Ended();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartSetup();
    void LoadTexts();
    bool ConfirmAbort();
    void RunWizard();
    bool ReadUsedWindows(bool& before, bool& readme);
    void ShowSummary();
    bool Install();
    void ErrorBox(const std::string& text, const std::string& caption);
    void End();

    std::string m_SetupFolder;
    std::string m_ScriptFile;
    std::string m_TargetFolder;
    LANGID m_nLanguage = 0;
    KvSetupStrings m_Strings;
    QLabel* m_pTarnOvcLabel;
    QLabel* m_pBottomPanel;
    TKvLicenceForm* m_pLicence;
    TKvDirectoryForm* m_pDirectory;
    TKvLastInfoForm* m_pLastInfo;
    TKvFirstWindow* m_pFirst;
    TKvFileBefore* m_pFileBefore;
    TKvFileAfter* m_pFileAfter;
    TKvFinalForm* m_pFinal;
    TKvInstallTypeForm* m_pInstallType;
    TKvInstallProgressForm* m_pProgress;
    TProjectsForm* m_pProjects;
    TKvLanguageSelection* m_pLanguage;
    bool m_bStarted = false;
    bool m_bInstalled = false;
    bool m_bEnded = false;
};
