// The program identification page ("PlcSwProgram"): the program's name, version and sub-version,
// the library name and build number, four descriptive texts and the history, over the project's
// program identification (the main file's directive block). It keeps program names unique in the
// project group: its naming rule renames a name another project's main file declares, and leaving
// the page with such a name renames it and says so. It stores when Apply is enabled.
#pragma once

#include "TKvOptionPage.h"
#include "options/KvProgramIdentificationService.h"

#include <functional>

class KvProjectGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class TKvProgramOptionsForm final : public TKvOptionPage {
    Q_OBJECT

public:
    // owner: the project manager window; group: the project group whose names are kept unique.
    TKvProgramOptionsForm(QWidget* owner, std::function<const KvProjectGroup*()> group);
    ~TKvProgramOptionsForm() override;

    void Localize() override;

    // The name made unique in the group (normalised); throws EKvProgramName.
    std::string MakeUniqueProgramName(const std::string& name) const;
    // Another project of the group declaring the name, or empty; throws EKvProgramName.
    std::string FindProgramNameOwner(const std::string& name) const;
    // The controls into the identification, the directive block rewritten from it (33834).
    void StoreToMainFile();

    QFrame* SubPanel = nullptr;
    QLabel* PrgNameL = nullptr;
    QLineEdit* PrgNameE = nullptr;
    QLabel* PrgVerL = nullptr;
    QSpinBox* PrgVerE = nullptr;
    QLabel* PrgSubVerL = nullptr;
    QSpinBox* PrgSubVerE = nullptr;
    QLabel* NameLenWarningL = nullptr;
    QLabel* ProgNameSample = nullptr;
    QLabel* LibnameL = nullptr;
    QLineEdit* LibnameE = nullptr;
    QLabel* BuildL = nullptr;
    QSpinBox* BuildE = nullptr;
    QLabel* ActionNameL = nullptr;
    QLineEdit* ActionNameE = nullptr;
    QLabel* ProgrammerNameL = nullptr;
    QLineEdit* ProgrammerNameE = nullptr;
    QLabel* FirmNameL = nullptr;
    QLineEdit* FirmNameE = nullptr;
    QLabel* CopyrightL = nullptr;
    QLineEdit* CopyrightE = nullptr;
    QLabel* HistoryL = nullptr;
    QPlainTextEdit* HistoryMemo = nullptr;
    QLabel* IECInfoL = nullptr;
    QWidget* SubCheckBoxP = nullptr;
    QCheckBox* UseEditorFontCB = nullptr;

    // Key filters: what typing a character puts into the name and the library-name fields (0: nothing).
    static char FilterNameKey(char key);
    static bool LibraryNameKeyPasses(char key);

protected:
    void LoadControls() override;
    void StoreControls() override;
    void RefreshNodeTexts() override;
    bool DoubleClickNode(int) override { return false; }
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void PrgNameEChange();
    void UseEditorFontCBClick();
    void ShowIecInfo();

    std::function<const KvProjectGroup*()> group_;
    KvProgramIdentificationService service_;
};
