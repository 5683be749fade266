// The compiler options page ("PlcSwCompiler"): the include search path, the warnings, the output
// files of a build, the handling of the remanent register zone, and, for a project saved as a
// library, the folder that receives it and whether its text is masked. The compiler object holds
// all but the two library settings, which are the project group's (section "compileropts"). Every
// leaving step stores.
#pragma once

#include "TKvOptionPage.h"
#include "options/KvCompilerPageValues.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TPlcClass;

class TKvCompilerOptionsDlg final : public TKvOptionPage {
    Q_OBJECT

public:
    // owner: the project manager window; plc: the controller object, whose online-changes request
    // forces the register map.
    TKvCompilerOptionsDlg(QWidget* owner, std::function<TPlcClass*()> plc);
    ~TKvCompilerOptionsDlg() override;

    void Localize() override;
    void LoadFromCompiler();
    void StoreToCompiler();

    QLabel* PathL = nullptr;
    QLineEdit* PathE = nullptr;
    QToolButton* PathBtn = nullptr;
    QGroupBox* RemanentZoneGB = nullptr;
    QCheckBox* CompatibleRemanZoneCB = nullptr;
    QGroupBox* RemanentZoneSettingRB = nullptr;
    QRadioButton* RemanentZoneItems[3] = {};
    QCheckBox* AutoRecompileCB = nullptr;
    QGroupBox* WarningsGB = nullptr;
    QCheckBox* GenWarnCB = nullptr;
    QCheckBox* WarnLongCB = nullptr;
    QGroupBox* GenerFileGroupBox = nullptr;
    QCheckBox* ProgListCB = nullptr;
    QCheckBox* RegMapCB = nullptr;
    QCheckBox* PublicFileCB = nullptr;
    QCheckBox* CrossReferencesCB = nullptr;
    QGroupBox* LibrariesGB = nullptr;
    QGroupBox* LibDirGB = nullptr;
    QRadioButton* KorvelLibDirRB = nullptr;
    QRadioButton* PrjGroupLibRB = nullptr;
    QCheckBox* LibCryptCB = nullptr;

protected:
    void LoadControls() override { LoadFromCompiler(); }
    void StoreControls() override { StoreToCompiler(); }
    void RefreshNodeTexts() override;
    std::string PageNodeText() const override;
    bool ShowsValueNode(int index) const override;
    bool DoubleClickNode(int index) override;

private:
    void BuildControls();
    void PathBtnClick();
    void CompatibleRemanZoneCBClick(bool byUser);
    void RemanentZoneSettingRBClick(bool byUser);
    void GenWarnCBClick(bool byUser);
    void CrossReferencesCBClick(bool byUser);
    void ShowLibrarySettings();
    void TakeLibrarySettings();
    void ShowLibrariesFor(int cpmType);
    bool OnlineChangesRequested() const;

    std::function<TPlcClass*()> plc_;
    QButtonGroup* remZone_ = nullptr;
};
