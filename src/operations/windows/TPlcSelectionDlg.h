// The connection page: how the environment reaches the controller (channel, station address, the
// channel's parameters, the shared server), and where the user connects, disconnects, dials and hangs
// up. It edits the controller object and the channel parameter set; Connect is its store step. Its
// two nodes ("PlcAdr", "PlcType") stand at the top of the project manager's tree.
#pragma once

#include "automation/KvAppServicesEnvironment.h"
#include "options/windows/TKvOptionPage.h"

#include <functional>

class KvOFStream;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class SectionFileTokenizer;
class TPlcClass;

class TPlcSelectionDlg final : public TKvOptionPage, public IKvConnectionPage {
    Q_OBJECT

public:
    static constexpr int kNodeCount = 16;
    static constexpr int kItemCount = 5;

    // owner: the project manager window; plc: the controller object the page edits.
    TPlcSelectionDlg(QWidget* owner, std::function<TPlcClass*()> plc);
    ~TPlcSelectionDlg() override;

    void Localize() override;

    // The channel parameter set's section (the page's unit keeps it).
    static void Write(KvOFStream& out);
    static void Read(SectionFileTokenizer& in, bool fromGroupOptions);

    // The selected radio item, -1 for none.
    int SelectedItem() const;
    void SelectItem(int item);
    // The enabled states of the whole page from the models and the controls.
    void RefreshControls();

    // IKvConnectionPage (the automation's connects)
    void SetStationAddress(int address) override;
    void SelectConnectionKind(int kind) override;
    bool IsLocalServerEnabled() override;
    void SetLocalServer(bool checked) override;
    void SelectSpeed(int index) override;
    void SelectDevice(int index) override;
    void SetTimeOut(int timeOut) override;
    void SetParity(bool on) override;
    void SetRS485(bool on) override;
    void SetDTROn(bool on) override;
    void PressConnect() override;

    // Whether the system has a network interface up other than loopback.
    static bool HasNetwork();

    QWidget* ConnectPan = nullptr;
    QWidget* DisconnectPan = nullptr;
    QPushButton* ConnectBtn = nullptr;
    QPushButton* DisconnectBtn = nullptr;
    QWidget* SettingsSubPanel = nullptr;
    QLabel* PlcAdrL = nullptr;
    QSpinBox* PlcAdrNumField = nullptr;
    QGroupBox* PlcTypeRG = nullptr;
    QRadioButton* PlcTypeItems[kItemCount] = {};
    QCheckBox* KorvelPlcCB = nullptr;
    QCheckBox* LocalServerCB = nullptr;
    QWidget* ParamsSubPanel = nullptr;
    QWidget* SerLineParamsHolderP = nullptr;
    QGroupBox* CommParamsGB = nullptr;
    QLabel* DeviceL = nullptr;
    QComboBox* DeviceCB = nullptr;
    QLabel* SpeedL = nullptr;
    QComboBox* SpeedCB = nullptr;
    QWidget* TimeoutSubP = nullptr;
    QLabel* TimeOutL = nullptr;
    QSpinBox* TimeOutNumField = nullptr;
    QLabel* TimeOutUnit = nullptr;
    QGroupBox* TransferControlGB = nullptr;
    QCheckBox* ParityCB = nullptr;
    QCheckBox* RS485CB = nullptr;
    QCheckBox* DTROnCB = nullptr;
    QWidget* IPAddressSubP = nullptr;
    QLabel* IPAddressL = nullptr;
    QLineEdit* IPAddressE = nullptr;
    QLabel* EtherTimeOutL = nullptr;
    QSpinBox* EtherTimeout = nullptr;
    QLabel* EtherTimeOutUnit = nullptr;
    QCheckBox* TCPTunnelingCB = nullptr;
    QWidget* UsbTimeoutSubP = nullptr;
    QLabel* UsbTimeOutL = nullptr;
    QSpinBox* UsbTimeout = nullptr;
    QLabel* UsbTimeOutUnit = nullptr;
    QWidget* ModemSubP = nullptr;
    QCheckBox* UseModemCB = nullptr;
    QPushButton* ModemHookBtn = nullptr;
    QGroupBox* ModemGB = nullptr;
    QLabel* ModemInitL = nullptr;
    QLineEdit* ModemInitStringE = nullptr;
    QLabel* ModemNumberL = nullptr;
    QLineEdit* ModemDialNumberE = nullptr;
    QGroupBox* DialModeGrp = nullptr;
    QRadioButton* ToneDialRb = nullptr;
    QRadioButton* PulseDialRb = nullptr;
    QLabel* ModemProgressST = nullptr;

protected:
    void LoadControls() override;
    void StoreControls() override {}
    void RefreshNodeTexts() override;
    void CreateTreeNodes(ULONG holder, bool showValueNodes) override;
    void LeavingHolder(ULONG currentCookie, ULONG newCookie, bool& enable) override;
    void UnbindForm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    TPlcClass* Plc() const;
    void PlcAdrNumFieldChange();
    void PlcTypeRGClick(bool withSender);
    void ConnectBtnClick(QPushButton* sender);
    void ApplyAndConnect();
    void ModemHookBtnClick();
    void KorvelPlcCBClick();
    // Text of a value node and the refresh after a control's change.
    void Changed(int node, const std::string& text);
    void UpdateLocalServerBox(int item);
    void ShowModemState();

    std::function<TPlcClass*()> plc_;
    QButtonGroup* typeGroup_ = nullptr;
    int itemTags_[kItemCount] = {0, 0, 0, 0, 1};
    bool filling_ = false;
};
