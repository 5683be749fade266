// The controller handling page "PLC control" under "Environment": the restart on RUN and whether to ask
// for it, what RUN and HALT clear or block, whether HALT asks first, and the online-changes request. It
// edits the controller object and stores on every leaving step. It is the application's
// IKvPlcEnvironmentPage, the one path by which the restart dialog and the automation's run type
// change these settings too.
#pragma once

#include "automation/KvAppServicesEnvironment.h"
#include "options/KvPlcEnvironmentSettings.h"
#include "options/windows/TKvOptionPage.h"

#include <array>
#include <functional>
#include <utility>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QRadioButton;
class TPlcClass;

class TKvPlcEnvironmentForm final : public TKvOptionPage, public IKvPlcEnvironmentPage {
    Q_OBJECT

public:
    // Node indexes of the page's list.
    enum Node {
        nPage,
        nRestart,
        nRunClrErr,
        nRunOutBlk,
        nHaltVerify,
        nHaltClrErr,
        nHaltClrOut,
        nNoRestartAsk,
        nOnlineChanges
    };

    // owner: the project manager window; plc: the controller object the page edits.
    TKvPlcEnvironmentForm(QWidget* owner, std::function<TPlcClass*()> plc);
    ~TKvPlcEnvironmentForm() override;

    void Localize() override;
    bool ShowsValueNode(int index) const override;

    // The controls as the settings of the controller object, and back.
    KvPlcEnvironmentSettings Settings() const;
    void ShowSettings(const KvPlcEnvironmentSettings& settings);

    // IKvPlcEnvironmentPage
    void SelectRestartKind(int kind) override;
    void SetRestartQuestionOff(bool off) override;
    void ReadPlcSettings() override;
    void WritePlcSettings() override;

    // The availability of online changes for that central unit (a project opened, the unit changed).
    void CheckOnlineChanges(int cpmType);

    QFrame* Bevel1 = nullptr;
    QCheckBox* OnlineChangesCB = nullptr;
    QLabel* OnlineChangesNotAvailableL = nullptr;
    QGroupBox* RunParamsGB = nullptr;
    QGroupBox* PlcRestartRG = nullptr;
    QRadioButton* PlcRestartItems[3] = {};
    QCheckBox* RunClrErrorCB = nullptr;
    QCheckBox* RunBlkOutpCB = nullptr;
    QGroupBox* HaltParamsGB = nullptr;
    QCheckBox* VerifyHaltCB = nullptr;
    QCheckBox* HaltClrErrorCB = nullptr;
    QCheckBox* HaltClrOutpCB = nullptr;
    QCheckBox* NotRequestRestartAfterRunCB = nullptr;

protected:
    void LoadControls() override;
    void StoreControls() override;
    void RefreshNodeTexts() override;

private:
    void BuildControls();
    TPlcClass* Plc() const;
    void OnlineChangesCBClick();
    void PlcRestartRGClick();
    // The check boxes with their value nodes, in the order of the nodes.
    std::array<std::pair<QCheckBox*, int>, 6> CheckBoxNodes() const;

    std::function<TPlcClass*()> plc_;
    QButtonGroup* restartGroup_ = nullptr;
};
