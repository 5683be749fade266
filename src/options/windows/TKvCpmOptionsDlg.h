// The central-unit options page ("PlcSwCpm"): output blocking, RUN control, warm or cold start,
// protected tables, first alarm and maximum cycle, the remanent register zone and the automatic
// summer time of the compiler's central-unit record. The record reaches the project as the main
// file's "#useoption" lines: the page stores only when what it shows differs from the record, and
// then has the main window rewrite the directive block.
#pragma once

#include "TKvOptionPage.h"
#include "compiler/CpmOptions.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TKvCpmOptionsDlg final : public TKvOptionPage {
    Q_OBJECT

public:
    explicit TKvCpmOptionsDlg(QWidget* owner);

    void Localize() override;
    // The record in the controls; with ask a remanent zone longer than the type allows asks 6122.
    void ShowOptions(const CpmOptions& record, bool ask);
    // The record of the controls, for the compiler's current central-unit type.
    void GetOptions(CpmOptions& out) const;

    // The page's copy of the compiler's record shown in the controls.
    CpmOptions WorkingOptions;

    QLabel* CpmTypeL = nullptr;
    QGroupBox* OutBlkRG = nullptr;
    QRadioButton* OutBlkItems[3] = {};
    QGroupBox* RunEnableRG = nullptr;
    QRadioButton* RunEnableItems[3] = {};
    QGroupBox* PlcStartRG = nullptr;
    QRadioButton* PlcStartItems[2] = {};
    QCheckBox* ProtTablesCB = nullptr;
    QLabel* FirstAlarmL = nullptr;
    QSpinBox* FirstAlarmVal = nullptr;
    QLabel* FirstAlarmUnit = nullptr;
    QLabel* CycleErrorL = nullptr;
    QSpinBox* CycleErrorVal = nullptr;
    QLabel* CycleErrorUnit = nullptr;
    QLabel* TimeRangeL = nullptr; // what a time out of the compiler's range is stored as
    QLabel* BackupRegsL = nullptr;
    QSpinBox* BackupRegsVal = nullptr;
    QCheckBox* SummerTimeAutoCB = nullptr;
    QPushButton* DefaultBtn = nullptr;

protected:
    void LoadControls() override;
    void StoreControls() override;
    void RefreshNodeTexts() override;
    std::string PageNodeText() const override { return "Cpm"; }
    bool ShowsValueNode(int index) const override;
    bool DoubleClickNode(int index) override;
    void WndProc(TMessage& message) override;

private:
    void BuildControls();
    void DefaultBtnClick();
    void CpmChanged(int type, long programMemorySize);
    void ProjectOpened(int type);
    void ShowCpmType(int type);
    void ShowTimeRange();
    bool SummerTimeShown() const;

    QButtonGroup* outBlk_ = nullptr;
    QButtonGroup* runEnable_ = nullptr;
    QButtonGroup* plcStart_ = nullptr;
};
