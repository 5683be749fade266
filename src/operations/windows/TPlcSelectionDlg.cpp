/*
 * Shows and edits how the program reaches the controller: station address, channel, per-channel
 * parameters and modem line. LoadControls copies the PLC object's state and the shared channel
 * parameters into the controls, and RefreshNodeTexts repeats them as tree texts. A user edit
 * mostly goes through Changed, which updates one tree text and then lets RefreshControls compare
 * the controls with the stored values to decide what is enabled. Nothing edited is stored until
 * ApplyAndConnect, reached by LeavingHolder with two zero cookies, writes the chosen channel's
 * parameters and opens the port. While filling_ is set, Changed does nothing, so loading does not
 * look like editing.
 */
#include "TPlcSelectionDlg.h"

#include "automation/KorvelLocalTypeLib.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvChannelParams.h"
#include "platform/com/Guid.h"
#include "platform/vcl/ControlHandles.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Registry.h"
#include "plccomm/TPlcClass.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <ifaddrs.h>
#include <net/if.h>

namespace {

// Node indexes of the page's list.
enum Node {
    // The values are positions in the list the constructor passes to Bind, so both must keep the
    // same order. For example nDevice is 6 and DeviceCB is the seventh entry there; inserting a
    // node in one place alone would put texts on the wrong nodes.
    nPlc, nPlcAdr, nPlcType, nKorvelPlc, nLocalServer, nComm, nDevice, nSpeed, nTimeOut, nParity, nRS485, nDTROn,
    nUseModem, nModemInit, nModemNumber, nDialMode
};

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }
std::string Text(const QString& text) { return platform::FromQString(text); }

// The servers of the channels, in the order of the radio items.
const CLSID* ServerClass(int item) {
    // Returns null for -1, which means no channel chosen, and for any other item without a server
    // of its own. UpdateLocalServerBox takes null as the sign to hide the shared box.
    switch (item) {
    case plcchannel::Serial: return &CLSID_OrdanixSerialLineServer;
    case plcchannel::Usb: return &CLSID_OrdanixUsbServer;
    case plcchannel::Ethernet: return &CLSID_OrdanixEthernetServer;
    case plcchannel::Simulated: return &CLSID_OrdanixSimulatorServer;
    default: return nullptr;
    }
}

// A server the shared box may use: registered as a program of its own.
bool ServedOutOfProcess(const CLSID& clsid) {
    // Two signs count: a LocalServer32 key under the class, or an AppID value on the class key
    // itself. The second is looked at when the first is missing, and what the AppID refers to is
    // not examined.
    const std::string key = "CLSID\\" + platform::GuidToString(clsid);
    platform::Registry reg(HKEY_CLASSES_ROOT);
    if (reg.OpenKeyReadOnly(key + "\\LocalServer32"))
        return true;
    platform::Registry cls(HKEY_CLASSES_ROOT);
    return cls.OpenKeyReadOnly(key) && cls.ValueExists("AppID");
}

// The value the user typed into a field, raised to the field's lower bound.
int TypedValue(QSpinBox* field) {
    // A spin box may still hold its former value while the text in it is below the minimum, so the
    // text is read directly. With EtherTimeout, whose range starts at 1000, a typed 50 becomes
    // 1000 in the field and in the result. Text that is no number falls back to the field's value.
    bool ok = false;
    const int typed = field->cleanText().toInt(&ok);
    const int value = ok ? typed : field->value();
    if (value < field->minimum()) {
        field->setValue(field->minimum());
        return field->minimum();
    }
    // setValue cuts a number above the maximum down to it, so the field is read again instead of
    // returning the typed number.
    field->setValue(value);
    return field->value();
}

// With wraps set, stepping past one end of the range continues at the other.
QSpinBox* NumberField(QWidget* parent, const char* name, int low, int high, bool wraps) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(name);
    field->setRange(low, high);
    field->setWrapping(wraps);
    return field;
}

template <class W> W* Make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

// findChildren descends through all levels, so nested widgets are set too, while the parent itself
// keeps its state. Each child's own enabled flag is overwritten, so a caller that wants an
// exception must set it afterwards, as RefreshControls does for the modem.
void SetChildrenEnabled(QWidget* parent, bool enabled) {
    for (QWidget* w : parent->findChildren<QWidget*>())
        w->setEnabled(enabled);
}

} // namespace

// The PLC is passed as a function and looked up at each use through Plc(), so the page holds no
// pointer to it that could grow stale.
TPlcSelectionDlg::TPlcSelectionDlg(QWidget* owner, std::function<TPlcClass*()> plc)
    : TKvOptionPage(owner), plc_(std::move(plc)) {
    setObjectName("PlcSelectionDlg");
    SetDefaultChannelParams();
    BuildControls();
    // The IP and USB panels share the place of the serial one.
    itemTags_[plcchannel::Ethernet] = HasNetwork() ? 0 : 1;
    TarnSink.Use_TarnProject = true;
    TarnSink.Use_CommunicationState = true;
    // Read is a static member, so this callback captures nothing of the page.
    TarnSink.On_Project_ProjectLoad = [](SectionFileTokenizer& in) { Read(in, true); };
    RegisterChannelParamsSection();
    // The entries stand in the order of the Node enum, which is how SetNodeText and
    // NodeControlHandle are given their indexes.
    Bind("", {{"Plc", this},
              {"PlcAdr", PlcAdrNumField},
              {"PlcType", PlcTypeRG},
              {"PlcKorvelPlc", KorvelPlcCB},
              {"PlcLocalServer", LocalServerCB},
              {"PlcCommonPrjComm", DeviceCB},
              {"", DeviceCB},
              {"", SpeedCB},
              {"", TimeOutNumField},
              {"", ParityCB},
              {"", RS485CB},
              {"", DTROnCB},
              {"", UseModemCB},
              {"", ModemInitStringE},
              {"", ModemDialNumberE},
              {"", ToneDialRb}});
    // The environment is fetched, changed in one field and set back whole, so the services other
    // code put into it are kept.
    KvAppServicesEnvironment environment = GetKvAppServicesEnvironment();
    environment.connectionPage = this;
    SetKvAppServicesEnvironment(environment);
}

TPlcSelectionDlg::~TPlcSelectionDlg() {
    KvAppServicesEnvironment environment = GetKvAppServicesEnvironment();
    // The entry is cleared only if it still names this page; a page registered later stays in
    // place.
    if (environment.connectionPage == this) {
        environment.connectionPage = nullptr;
        SetKvAppServicesEnvironment(environment);
    }
    UnregisterChannelParamsSection();
}

// The result is null when no function was given or when it finds no PLC, so each caller has to
// check it.
TPlcClass* TPlcSelectionDlg::Plc() const { return plc_ ? plc_() : nullptr; }

// Initial states are set before the handlers are connected at the end, so none of them runs on a
// half-built page. Widgets are children of their panels and Qt deletes them with the page.
void TPlcSelectionDlg::BuildControls() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    ParamsSubPanel = Make<QWidget>(this, "ParamsSubPanel");
    ModemSubP = Make<QWidget>(this, "ModemSubP");
    grid->addWidget(HolderPanel, 0, 0);
    grid->addWidget(ParamsSubPanel, 0, 1, 2, 1);
    grid->addWidget(ModemSubP, 1, 0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    // The holder panel: buttons, address, channel.
    auto* holder = new QVBoxLayout(HolderPanel);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    DisconnectPan = Make<QWidget>(HolderPanel, "DisconnectPan");
    DisconnectPan->setStyleSheet("#DisconnectPan { background: #d04040; }");
    DisconnectBtn = Make<QPushButton>(DisconnectPan, "DisconnectBtn");
    ConnectPan = Make<QWidget>(HolderPanel, "ConnectPan");
    ConnectPan->setStyleSheet("#ConnectPan { background: #40a040; }");
    ConnectBtn = Make<QPushButton>(ConnectPan, "ConnectBtn");
    ConnectBtn->setEnabled(false);
    for (auto [pan, button] : {std::pair{DisconnectPan, DisconnectBtn}, std::pair{ConnectPan, ConnectBtn}}) {
        auto* l = new QVBoxLayout(pan);
        l->setContentsMargins(3, 3, 3, 3);
        l->addWidget(button);
        buttons->addWidget(pan);
    }
    holder->addLayout(buttons);
    SettingsSubPanel = Make<QWidget>(HolderPanel, "SettingsSubPanel");
    auto* address = new QHBoxLayout(SettingsSubPanel);
    address->setContentsMargins(0, 0, 0, 0);
    PlcAdrL = Make<QLabel>(SettingsSubPanel, "PlcAdrL");
    PlcAdrNumField = NumberField(SettingsSubPanel, "PlcAdrNumField", 0, 125, false);
    PlcAdrL->setBuddy(PlcAdrNumField);
    address->addWidget(PlcAdrL);
    address->addWidget(PlcAdrNumField);
    address->addStretch();
    holder->addWidget(SettingsSubPanel);
    PlcTypeRG = Make<QGroupBox>(HolderPanel, "PlcTypeRG");
    auto* items = new QVBoxLayout(PlcTypeRG);
    typeGroup_ = new QButtonGroup(this);
    // The button id equals the item index, and that index is also the channel number: SelectedItem
    // returns it and ApplyAndConnect hands it to ConnectPort unchanged.
    for (int i = 0; i < kItemCount; ++i) {
        PlcTypeItems[i] = Make<QRadioButton>(PlcTypeRG, ("PlcTypeItem" + std::to_string(i)).c_str());
        typeGroup_->addButton(PlcTypeItems[i], i);
        items->addWidget(PlcTypeItems[i]);
    }
    PlcTypeItems[0]->setChecked(true);
    holder->addWidget(PlcTypeRG);
    KorvelPlcCB = Make<QCheckBox>(HolderPanel, "KorvelPlcCB");
    KorvelPlcCB->setVisible(false);
    KorvelPlcCB->setEnabled(false);
    // A tag of zero means no click function is attached, and KorvelPlcCBClick then does nothing.
    KorvelPlcCB->setProperty(platform::kControlTagProperty, 0u);
    holder->addWidget(KorvelPlcCB);
    LocalServerCB = Make<QCheckBox>(HolderPanel, "LocalServerCB");
    LocalServerCB->setVisible(false);
    holder->addWidget(LocalServerCB);
    holder->addStretch();

    // The parameter panels, one place for the three.
    auto* params = new QVBoxLayout(ParamsSubPanel);
    params->setContentsMargins(0, 0, 0, 0);
    SerLineParamsHolderP = Make<QWidget>(ParamsSubPanel, "SerLineParamsHolderP");
    IPAddressSubP = Make<QWidget>(ParamsSubPanel, "IPAddressSubP");
    IPAddressSubP->setVisible(false);
    UsbTimeoutSubP = Make<QWidget>(ParamsSubPanel, "UsbTimeoutSubP");
    for (QWidget* w : {IPAddressSubP, UsbTimeoutSubP, SerLineParamsHolderP})
        params->addWidget(w);
    params->addStretch();

    auto* serial = new QVBoxLayout(SerLineParamsHolderP);
    serial->setContentsMargins(0, 0, 0, 0);
    CommParamsGB = Make<QGroupBox>(SerLineParamsHolderP, "CommParamsGB");
    auto* comm = new QGridLayout(CommParamsGB);
    DeviceL = Make<QLabel>(CommParamsGB, "DeviceL");
    DeviceCB = Make<QComboBox>(CommParamsGB, "DeviceCB");
    // The stored channel number is the list index, not the port number: COM1 is 0 and COM3 is 2.
    for (int i = 1; i <= TChannelParams::kPortCount; ++i)
        DeviceCB->addItem("COM" + QString::number(i));
    SpeedL = Make<QLabel>(CommParamsGB, "SpeedL");
    SpeedCB = Make<QComboBox>(CommParamsGB, "SpeedCB");
    // The stored speed is the position in this list, so 9600 bps is kept as 6. Inserting or moving
    // a rate would change what already stored settings mean; a new one belongs at the end.
    for (const char* rate : {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000",
                             "57600", "115200"})
        SpeedCB->addItem(QString(rate) + " bps");
    DeviceL->setBuddy(DeviceCB);
    SpeedL->setBuddy(SpeedCB);
    TimeoutSubP = Make<QWidget>(CommParamsGB, "TimeoutSubP");
    auto* timeout = new QHBoxLayout(TimeoutSubP);
    timeout->setContentsMargins(0, 0, 0, 0);
    TimeOutL = Make<QLabel>(TimeoutSubP, "TimeOutL");
    TimeOutNumField = NumberField(TimeoutSubP, "TimeOutNumField", TChannelParams::kMinLineTimeout, 9999, true);
    TimeOutUnit = Make<QLabel>(TimeoutSubP, "TimeOutUnit");
    TimeOutL->setBuddy(TimeOutNumField);
    timeout->addWidget(TimeOutL);
    timeout->addWidget(TimeOutNumField);
    timeout->addWidget(TimeOutUnit);
    timeout->addStretch();
    comm->addWidget(DeviceL, 0, 0);
    comm->addWidget(DeviceCB, 0, 1);
    comm->addWidget(SpeedL, 1, 0);
    comm->addWidget(SpeedCB, 1, 1);
    comm->addWidget(TimeoutSubP, 2, 0, 1, 2);
    serial->addWidget(CommParamsGB);
    TransferControlGB = Make<QGroupBox>(SerLineParamsHolderP, "TransferControlGB");
    auto* transfer = new QVBoxLayout(TransferControlGB);
    ParityCB = Make<QCheckBox>(TransferControlGB, "ParityCB");
    ParityCB->setChecked(true);
    RS485CB = Make<QCheckBox>(TransferControlGB, "RS485CB");
    RS485CB->setChecked(true);
    DTROnCB = Make<QCheckBox>(TransferControlGB, "DTROnCB");
    for (QCheckBox* b : {ParityCB, RS485CB, DTROnCB})
        transfer->addWidget(b);
    serial->addWidget(TransferControlGB);

    auto* ip = new QGridLayout(IPAddressSubP);
    ip->setContentsMargins(0, 0, 0, 0);
    IPAddressL = Make<QLabel>(IPAddressSubP, "IPAddressL");
    IPAddressE = Make<QLineEdit>(IPAddressSubP, "IPAddressE");
    // The filter lets Enter in the address field connect, see eventFilter.
    IPAddressE->installEventFilter(this);
    EtherTimeOutL = Make<QLabel>(IPAddressSubP, "EtherTimeOutL");
    EtherTimeout = NumberField(IPAddressSubP, "EtherTimeout", 1000, 20000, true);
    EtherTimeOutUnit = Make<QLabel>(IPAddressSubP, "EtherTimeOutUnit");
    EtherTimeOutUnit->setText("ms");
    TCPTunnelingCB = Make<QCheckBox>(IPAddressSubP, "TCPTunnelingCB");
    IPAddressL->setBuddy(IPAddressE);
    ip->addWidget(IPAddressL, 0, 0);
    ip->addWidget(IPAddressE, 0, 1, 1, 2);
    ip->addWidget(EtherTimeOutL, 1, 0);
    ip->addWidget(EtherTimeout, 1, 1);
    ip->addWidget(EtherTimeOutUnit, 1, 2);
    ip->addWidget(TCPTunnelingCB, 2, 0, 1, 3);

    auto* usb = new QHBoxLayout(UsbTimeoutSubP);
    usb->setContentsMargins(0, 0, 0, 0);
    UsbTimeOutL = Make<QLabel>(UsbTimeoutSubP, "UsbTimeOutL");
    UsbTimeout = NumberField(UsbTimeoutSubP, "UsbTimeout", TChannelParams::kMinLineTimeout, 9999, true);
    UsbTimeOutUnit = Make<QLabel>(UsbTimeoutSubP, "UsbTimeOutUnit");
    usb->addWidget(UsbTimeOutL);
    usb->addWidget(UsbTimeout);
    usb->addWidget(UsbTimeOutUnit);
    usb->addStretch();

    // The modem.
    auto* modem = new QVBoxLayout(ModemSubP);
    modem->setContentsMargins(0, 0, 0, 0);
    auto* modemRow = new QHBoxLayout;
    UseModemCB = Make<QCheckBox>(ModemSubP, "UseModemCB");
    ModemHookBtn = Make<QPushButton>(ModemSubP, "ModemHookBtn");
    ModemHookBtn->setVisible(false);
    modemRow->addWidget(UseModemCB);
    modemRow->addWidget(ModemHookBtn);
    modemRow->addStretch();
    modem->addLayout(modemRow);
    ModemGB = Make<QGroupBox>(ModemSubP, "ModemGB");
    auto* modemGrid = new QGridLayout(ModemGB);
    ModemInitL = Make<QLabel>(ModemGB, "ModemInitL");
    ModemInitStringE = Make<QLineEdit>(ModemGB, "ModemInitStringE");
    ModemNumberL = Make<QLabel>(ModemGB, "ModemNumberL");
    ModemDialNumberE = Make<QLineEdit>(ModemGB, "ModemDialNumberE");
    DialModeGrp = Make<QGroupBox>(ModemGB, "DialModeGrp");
    auto* dial = new QHBoxLayout(DialModeGrp);
    ToneDialRb = Make<QRadioButton>(DialModeGrp, "ToneDialRb");
    PulseDialRb = Make<QRadioButton>(DialModeGrp, "PulseDialRb");
    ToneDialRb->setChecked(true);
    dial->addWidget(ToneDialRb);
    dial->addWidget(PulseDialRb);
    ModemProgressST = Make<QLabel>(ModemGB, "ModemProgressST");
    ModemProgressST->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont bold = ModemProgressST->font();
    bold.setBold(true);
    ModemProgressST->setFont(bold);
    modemGrid->addWidget(ModemInitL, 0, 0);
    modemGrid->addWidget(ModemInitStringE, 0, 1);
    modemGrid->addWidget(ModemNumberL, 1, 0);
    modemGrid->addWidget(ModemDialNumberE, 1, 1);
    modemGrid->addWidget(DialModeGrp, 2, 0, 1, 2);
    modemGrid->addWidget(ModemProgressST, 3, 0, 1, 2);
    ModemGB->setVisible(false);
    modem->addWidget(ModemGB);
    modem->addStretch();

    // A quote would end the stored string early.
    for (QLineEdit* e : {IPAddressE, ModemInitStringE, ModemDialNumberE})
        connect(e, &QLineEdit::textChanged, e, [e](const QString& t) {
            // setText emits textChanged again, this time without a quote, so it ends after one
            // more round. This handler is connected before the page's own ones, so those already
            // read the cleaned text when they build a node text.
            if (t.contains('"'))
                e->setText(QString(t).remove('"'));
        });

    // Handlers.
    connect(PlcAdrNumField, &QSpinBox::valueChanged, this, [this] { PlcAdrNumFieldChange(); });
    // A change of item signals twice, once for the released button and once for the checked one;
    // only the second is handled. Clearing the choice gives no checked signal at all, so code that
    // does it has to call PlcTypeRGClick itself.
    connect(typeGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && !filling_)
            PlcTypeRGClick(true);
    });
    connect(LocalServerCB, &QCheckBox::toggled, this, [this] { Changed(nLocalServer, CheckText(LocalServerCB)); });
    connect(ConnectBtn, &QPushButton::clicked, this, [this] { ConnectBtnClick(ConnectBtn); });
    connect(DisconnectBtn, &QPushButton::clicked, this, [this] { ConnectBtnClick(DisconnectBtn); });
    connect(DeviceCB, &QComboBox::currentIndexChanged, this,
            [this] { Changed(nDevice, FieldText(DeviceL, Text(DeviceCB->currentText()))); });
    connect(SpeedCB, &QComboBox::currentIndexChanged, this,
            [this] { Changed(nSpeed, FieldText(SpeedL, Text(SpeedCB->currentText()))); });
    connect(TimeOutNumField, &QSpinBox::valueChanged, this,
            [this] { Changed(nTimeOut, NumberText(TimeOutL, TimeOutNumField, TimeOutUnit)); });
    connect(ParityCB, &QCheckBox::toggled, this, [this] { Changed(nParity, CheckText(ParityCB)); });
    // CheckText words its result by a setting shared by all boxes. It is switched to on/off for
    // this one text and back to yes/no before Changed runs, or the other boxes would show on/off
    // as well.
    connect(RS485CB, &QCheckBox::toggled, this, [this] {
        UseOnOffTexts();
        const std::string text = CheckText(RS485CB);
        UseYesNoTexts();
        Changed(nRS485, text);
    });
    connect(DTROnCB, &QCheckBox::toggled, this, [this] { Changed(nDTROn, CheckText(DTROnCB)); });
    connect(UseModemCB, &QCheckBox::toggled, this, [this] { Changed(nUseModem, CheckText(UseModemCB)); });
    connect(ModemInitStringE, &QLineEdit::textChanged, this,
            [this] { Changed(nModemInit, WithoutHotKey(Text(ModemInitL->text())) + ": " + Text(ModemInitStringE->text())); });
    connect(ModemDialNumberE, &QLineEdit::textChanged, this, [this] {
        Changed(nModemNumber, WithoutHotKey(Text(ModemNumberL->text())) + ": " + Text(ModemDialNumberE->text()));
    });
    // Choosing one button also toggles the other off; reacting to the checked one alone gives one
    // update per choice.
    for (QRadioButton* b : {ToneDialRb, PulseDialRb})
        connect(b, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                Changed(nDialMode, RadioGroupText(DialModeGrp));
        });
    for (QSpinBox* f : {UsbTimeout, EtherTimeout})
        connect(f, &QSpinBox::valueChanged, this, [this] { RefreshControls(); });
    connect(TCPTunnelingCB, &QCheckBox::toggled, this, [this] { RefreshControls(); });
    // This uses clicked where the other boxes use toggled, so setting the box from code does not
    // run the attached click function.
    connect(KorvelPlcCB, &QCheckBox::clicked, this, [this] { KorvelPlcCBClick(); });
    connect(ModemHookBtn, &QPushButton::clicked, this, [this] { ModemHookBtnClick(); });
}

void TPlcSelectionDlg::Localize() {
    setWindowTitle(Msg(4000));
    PlcTypeRG->setTitle(Msg(4003));
    // The item captions are consecutive messages starting at 4004, so item 2 reads 4006. The ids
    // have to stay in the order of the channel numbers and below 4009, the address label.
    for (int i = 0; i < kItemCount; ++i)
        PlcTypeItems[i]->setText(Msg(4004 + i));
    PlcAdrL->setText(Msg(4009));
    ConnectBtn->setText(Msg(4010));
    DisconnectBtn->setText(Msg(4011));
    LocalServerCB->setText(Msg(4015));
    CommParamsGB->setTitle(Msg(7301));
    DeviceL->setText(Msg(7302));
    SpeedL->setText(Msg(7303));
    TimeOutL->setText(Msg(7304));
    TimeOutUnit->setText(Msg(7305));
    TransferControlGB->setTitle(Msg(7306));
    ParityCB->setText(Msg(7307));
    RS485CB->setText(Msg(7308));
    DTROnCB->setText(Msg(7309));
    IPAddressL->setText(Msg(4037));
    IPAddressL->setToolTip(Msg(4038));
    // Copied from the serial label, so that one must have been set already.
    EtherTimeOutL->setText(TimeOutL->text());
    TCPTunnelingCB->setText(Msg(4039));
    TCPTunnelingCB->setToolTip(Msg(4040));
    UsbTimeOutL->setText(Msg(7304));
    UsbTimeOutUnit->setText(Msg(7305));
    KorvelPlcCB->setText(Msg(4025));
    KorvelPlcCB->setToolTip(Msg(4026));
    UseModemCB->setText(Msg(4014));
    ModemGB->setTitle(Msg(4027));
    ModemInitL->setText(Msg(4028));
    ModemNumberL->setText(Msg(4029));
    DialModeGrp->setTitle(Msg(4030));
    ToneDialRb->setText(Msg(4031));
    PulseDialRb->setText(Msg(4032));
    ShowModemState();
    // Yes/no is the resting state of the check box wording; the RS485 texts leave it briefly and
    // return to it.
    UseYesNoTexts();
}

// Reads the real line state instead of taking it as an argument, so it suits both the first
// display and the end of a dial or hang-up.
void TPlcSelectionDlg::ShowModemState() {
    const bool offHook = IsModemConnected();
    ModemHookBtn->setText(Msg(offHook ? 4012 : 4013));
    QFont font = ModemHookBtn->font();
    font.setBold(offHook);
    ModemHookBtn->setFont(font);
    ModemProgressST->setText(Msg(offHook ? 4045 : 4046));
}

void TPlcSelectionDlg::Write(KvOFStream& out) { WriteChannelParams(out); }
void TPlcSelectionDlg::Read(SectionFileTokenizer& in, bool fromGroupOptions) { ReadChannelParams(in, fromGroupOptions); }

int TPlcSelectionDlg::SelectedItem() const { return typeGroup_->checkedId(); }

// Any number outside 0 to kItemCount - 1 clears the choice, after which SelectedItem gives -1. An
// exclusive group refuses to uncheck its checked button, so exclusivity is lifted for the loop and
// must be restored afterwards.
void TPlcSelectionDlg::SelectItem(int item) {
    if (item >= 0 && item < kItemCount) {
        PlcTypeItems[item]->setChecked(true);
        return;
    }
    // No item: the group lets go of its checked button.
    typeGroup_->setExclusive(false);
    for (QRadioButton* b : PlcTypeItems)
        b->setChecked(false);
    typeGroup_->setExclusive(true);
}

// One interface that is up and not loopback is enough; whether it has an address is not checked. A
// failed query counts as no network. The constructor asks once, so an interface that comes up
// later does not enable the Ethernet item on an existing page.
bool TPlcSelectionDlg::HasNetwork() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next)
        found = (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    return found;
}

// ---- tree

void TPlcSelectionDlg::CreateTreeNodes(ULONG, bool) {
    if (!PrjMngr())
        return;
    ULONG tree = 0;
    PrjMngr()->GetTree(&tree);
    AddPageTreeNode(tree, 0, NodeCookie(nPlcAdr), std::string());
    AddPageTreeNode(tree, 0, NodeCookie(nPlcType), std::string());
    EnteringHolder();
}

// Two zero cookies are the page's own signal to apply, sent by ConnectBtnClick and
// ModemHookBtnClick. With either cookie non-zero the edits are not applied.
void TPlcSelectionDlg::LeavingHolder(ULONG currentCookie, ULONG newCookie, bool&) {
    if (currentCookie != 0 || newCookie != 0)
        EnteringHolder(); // what was not connected is dropped
    else
        ApplyAndConnect();
}

void TPlcSelectionDlg::UnbindForm() {
    // With the line off hook the hook handler skips the apply step and only asks the PLC for the
    // change, so leaving the form hangs up without connecting anew.
    if (IsModemConnected())
        ModemHookBtnClick();
    TKvOptionPage::UnbindForm();
}

// ---- filling

void TPlcSelectionDlg::LoadControls() {
    TPlcClass* plc = Plc();
    const TChannelParams& p = GetChannelParams();
    {
        // The blocked signal would have passed on the address, so SetEnteredStationAddress is
        // called by hand below. Without a PLC the address shows as 0.
        const QSignalBlocker b(PlcAdrNumField);
        PlcAdrNumField->setValue(plc ? plc->ControllerAddress : 0);
    }
    SetEnteredStationAddress(PlcAdrNumField->value());
    RefreshControls();
    // filling_ is still false here, so a newly checked item runs PlcTypeRGClick and brings up its
    // panel. Without a PLC the choice is cleared.
    SelectItem(plc ? plc->Channel : -1);
    filling_ = true;
    std::vector<QWidget*> all{LocalServerCB, DeviceCB,      SpeedCB,          TimeOutNumField,  ParityCB,
                              RS485CB,       DTROnCB,       IPAddressE,       EtherTimeout,     TCPTunnelingCB,
                              KorvelPlcCB,   UsbTimeout,    ModemInitStringE, ModemDialNumberE, ToneDialRb,
                              PulseDialRb};
    // The blockers keep every handler quiet, including those that do not go through Changed and so
    // ignore filling_.
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    for (QWidget* w : all)
        blocks.push_back(std::make_unique<QSignalBlocker>(w));
    // ServerKind 2 is the shared server, which ApplyAndConnect requests when this box is checked;
    // 1 is the other kind.
    LocalServerCB->setChecked(plc && plc->ServerKind == 2);
    // An index the list does not have shows as no selection. For a serial channel, ApplyAndConnect
    // then leaves the stored line settings as they are.
    DeviceCB->setCurrentIndex(p.chanel >= 0 && p.chanel < DeviceCB->count() ? p.chanel : -1);
    SpeedCB->setCurrentIndex(p.speed >= 0 && p.speed < SpeedCB->count() ? p.speed : -1);
    // The number fields cut a stored value to their range. An iptout of 500, for instance, shows
    // as 1000, and RefreshControls then sees a difference and treats the page as changed.
    TimeOutNumField->setValue(p.tout);
    ParityCB->setChecked(p.parity);
    RS485CB->setChecked(p.rs485);
    DTROnCB->setChecked(p.dtron);
    IPAddressE->setText(platform::ToQString(p.ipaddr));
    EtherTimeout->setValue(p.iptout);
    TCPTunnelingCB->setChecked(p.iptcptunnel);
    KorvelPlcCB->setChecked(p.korvelplc);
    UsbTimeout->setValue(p.usbtout);
    ModemInitStringE->setText(platform::ToQString(p.modeminit));
    ModemDialNumberE->setText(platform::ToQString(p.modemphnum));
    (p.modemtonedial ? ToneDialRb : PulseDialRb)->setChecked(true);
    // Signals and filling_ are released before the shared box is decided, so an unticking there is
    // followed up like any other change.
    blocks.clear();
    filling_ = false;
    // The channel's item was selected by program: the shared box is decided for it.
    if (SelectedItem() >= 0)
        UpdateLocalServerBox(SelectedItem());
}

// Produces by hand the texts that the blocked signals did not during loading. PlcTypeRGClick gets
// false here so that the shared box is left as loaded.
void TPlcSelectionDlg::RefreshNodeTexts() {
    PlcAdrNumFieldChange();
    PlcTypeRGClick(false);
    Changed(nDevice, FieldText(DeviceL, Text(DeviceCB->currentText())));
    Changed(nSpeed, FieldText(SpeedL, Text(SpeedCB->currentText())));
    Changed(nTimeOut, NumberText(TimeOutL, TimeOutNumField, TimeOutUnit));
    Changed(nParity, CheckText(ParityCB));
    UseOnOffTexts();
    const std::string rs485 = CheckText(RS485CB);
    UseYesNoTexts();
    Changed(nRS485, rs485);
    Changed(nDTROn, CheckText(DTROnCB));
    Changed(nLocalServer, CheckText(LocalServerCB));
    KorvelPlcCBClick();
    Changed(nModemInit, WithoutHotKey(Text(ModemInitL->text())) + ": " + Text(ModemInitStringE->text()));
    Changed(nModemNumber, WithoutHotKey(Text(ModemNumberL->text())) + ": " + Text(ModemDialNumberE->text()));
    Changed(nDialMode, RadioGroupText(DialModeGrp));
}

// Every text change is followed by a full refresh of the enabled states, so a handler needs no
// refresh of its own. During filling both are skipped, since the controls are then partly old and
// partly new.
void TPlcSelectionDlg::Changed(int node, const std::string& text) {
    if (filling_)
        return;
    SetNodeText(node, text);
    RefreshControls();
}

void TPlcSelectionDlg::PlcAdrNumFieldChange() {
    // The address is passed on even while filling_ is set, as only Changed looks at that flag.
    SetEnteredStationAddress(PlcAdrNumField->value());
    Changed(nPlcAdr, FieldText(PlcAdrL, std::to_string(PlcAdrNumField->value())));
}

void TPlcSelectionDlg::UpdateLocalServerBox(int item) {
    const CLSID* clsid = ServerClass(item);
    if (!clsid) {
        LocalServerCB->setChecked(false);
        LocalServerCB->setVisible(false);
        return;
    }
    LocalServerCB->setVisible(true);
    const bool usable = ServedOutOfProcess(*clsid);
    // This is where the box can become enabled again: RefreshControls only ever switches it off. A
    // server that cannot be shared also loses its tick, so no shared connect is requested for it.
    LocalServerCB->setEnabled(usable);
    if (!usable)
        LocalServerCB->setChecked(false);
}

// withSender is true when an item was picked and the shared box must be decided anew; false just
// redraws and keeps the user's tick. The panels are shown by item, so with no item none of the
// three is visible.
void TPlcSelectionDlg::PlcTypeRGClick(bool withSender) {
    const int item = SelectedItem();
    if (withSender)
        UpdateLocalServerBox(item);
    SerLineParamsHolderP->setVisible(item == plcchannel::Serial);
    UsbTimeoutSubP->setVisible(item == plcchannel::Usb);
    IPAddressSubP->setVisible(item == plcchannel::Ethernet);
    KorvelPlcCB->setVisible(item == plcchannel::Simulated || item == -1);
    // A first setting only: Changed ends in RefreshControls, which narrows it to the simulated
    // channel with something to connect.
    KorvelPlcCB->setEnabled(item != -1);
    UseModemCB->setVisible(item == plcchannel::Serial);
    const std::string selected = item >= 0 ? WithoutHotKey(Text(PlcTypeItems[item]->text())) : GetMsgStr(4036);
    Changed(nPlcType, WithoutHotKey(Text(PlcTypeRG->title())) + ": " + selected);
}

void TPlcSelectionDlg::KorvelPlcCBClick() {
    const DWORD tag = KorvelPlcCB->property(platform::kControlTagProperty).toUInt();
    if (tag)
        platform::CallControlClickFunction(tag, static_cast<HWND>(NodeControlHandle(nKorvelPlc)));
}

// ---- the enabled states

void TPlcSelectionDlg::RefreshControls() {
    TPlcClass* plc = Plc();
    const TChannelParams& p = GetChannelParams();
    const int item = SelectedItem();
    // -1 stands both for a missing PLC and for one without a channel, matching what SelectedItem
    // gives when nothing is checked.
    const int channel = plc ? plc->Channel : -1;
    const int remembered = plc ? plc->ChannelBeforeDumb : -1;
    const bool shared = plc && plc->ServerKind == 2;
    const bool offHook = IsModemConnected();
    // Connect is offered when any control differs from what is stored. A PLC without a channel but
    // with a remembered one counts as changed too, so that a disconnected user can reconnect
    // without picking an item. The shared box matters only if there is a current or remembered
    // channel, and the modem box is compared with the line itself, as it has no stored value.
    const bool changed =
        channel != item || (channel == -1 && remembered != -1) ||
        (LocalServerCB->isChecked() != shared && (channel != -1 || remembered != -1)) ||
        PlcAdrNumField->value() != (plc ? plc->ControllerAddress : 0) || DeviceCB->currentIndex() != p.chanel ||
        SpeedCB->currentIndex() != p.speed || TimeOutNumField->value() != p.tout ||
        ParityCB->isChecked() != p.parity || RS485CB->isChecked() != p.rs485 || DTROnCB->isChecked() != p.dtron ||
        Text(IPAddressE->text()) != p.ipaddr || EtherTimeout->value() != p.iptout ||
        TCPTunnelingCB->isChecked() != p.iptcptunnel || KorvelPlcCB->isChecked() != p.korvelplc ||
        UsbTimeout->value() != p.usbtout || Text(ModemInitStringE->text()) != p.modeminit ||
        Text(ModemDialNumberE->text()) != p.modemphnum || ToneDialRb->isChecked() != p.modemtonedial ||
        UseModemCB->isChecked() != offHook;
    ConnectBtn->setEnabled(changed);
    if (IsShown())
        PrjMngr()->SetEnableStoreButton(VARIANT_FALSE);
    const bool online = plc && !plc->GetDumbPlc();
    // The address can be edited only while disconnected and with a channel chosen.
    SetChildrenEnabled(SettingsSubPanel, !online && item != -1);
    // A non-zero tag rules an item out for good; the constructor sets it for Ethernet when no
    // network was found.
    for (int i = 0; i < kItemCount; ++i)
        PlcTypeItems[i]->setEnabled(!online && itemTags_[i] == 0);
    // With a modem selected the line has to be dialled first, so Connect waits until it is off
    // hook.
    if (ConnectBtn->isEnabled() && item == plcchannel::Serial && UseModemCB->isChecked() && !offHook)
        ConnectBtn->setEnabled(false);
    // Depends on the state of Connect, so it must follow the lines that settle it.
    KorvelPlcCB->setEnabled(ConnectBtn->isEnabled() && item == plcchannel::Simulated);
    if (LocalServerCB->isEnabled()) {
        // The box is disabled before it is unticked: the tick's signal calls this method again,
        // and the nested call then passes over this block.
        LocalServerCB->setEnabled(!online);
        if (online)
            LocalServerCB->setChecked(false);
    }
    for (QWidget* panel : {static_cast<QWidget*>(CommParamsGB), TimeoutSubP, static_cast<QWidget*>(TransferControlGB)})
        SetChildrenEnabled(panel, !online && !offHook);
    // A modem line forces RS485 off and DTR on. This must come after the loop above, which would
    // enable both boxes again, and the signals are blocked so that the forced values do not
    // restart the refresh.
    if (UseModemCB->isChecked()) {
        const QSignalBlocker a(RS485CB), b(DTROnCB);
        RS485CB->setChecked(false);
        RS485CB->setEnabled(false);
        DTROnCB->setChecked(true);
        DTROnCB->setEnabled(false);
    }
    SetChildrenEnabled(IPAddressSubP, !online);
    SetChildrenEnabled(UsbTimeoutSubP, !online);
    // isVisibleTo asks whether the box would show if the page did, so the answer is right while
    // the page itself is hidden.
    ModemGB->setVisible(UseModemCB->isVisibleTo(this) && UseModemCB->isChecked());
    // While the line is off hook the button stays even if another channel is selected, so the user
    // can still hang up.
    ModemHookBtn->setVisible((item == plcchannel::Serial && UseModemCB->isChecked()) || offHook);
    UseModemCB->setEnabled(!online && !offHook);
    for (QWidget* w : {static_cast<QWidget*>(ModemInitL), static_cast<QWidget*>(ModemInitStringE),
                       static_cast<QWidget*>(ModemNumberL), static_cast<QWidget*>(ModemDialNumberE),
                       static_cast<QWidget*>(DialModeGrp), static_cast<QWidget*>(ToneDialRb),
                       static_cast<QWidget*>(PulseDialRb)})
        w->setEnabled(!online && !offHook);
    ModemHookBtn->setEnabled(!ModemDialNumberE->text().isEmpty());
    // An empty number is tinted because it is what keeps the hook button disabled.
    ModemDialNumberE->setStyleSheet(ModemDialNumberE->text().isEmpty() ? "QLineEdit { background: rgb(240, 202, 166); }"
                                                                       : QString());
}

// ---- connecting

void TPlcSelectionDlg::ConnectBtnClick(QPushButton* sender) {
    // Three cases: Disconnect makes the PLC dumb and clears the choice, Connect without an item
    // resumes the channel the PLC holds, and Connect with an item applies the page and opens the
    // port.
    TPlcClass* plc = Plc();
    if (!plc)
        return;
    if (sender == DisconnectBtn) {
        plc->SetDumbPlc(true);
        SelectItem(-1);
        PlcTypeRGClick(false);
    } else if (SelectedItem() == -1) {
        // The server kind is set before the PLC leaves the dumb state, so that it is in place when
        // the connection resumes. A tick in a disabled box does not count.
        plc->ServerKind = LocalServerCB->isEnabled() && LocalServerCB->isChecked() ? 2 : 1;
        plc->SetDumbPlc(false);
        // filling_ holds back the toggle handler, which would decide the shared box anew. The
        // panels and text are then updated by the explicit call after it.
        filling_ = true;
        SelectItem(plc->Channel);
        filling_ = false;
        PlcTypeRGClick(false);
    } else {
        // The zero cookies lead straight to ApplyAndConnect; the flag is required by the signature
        // and its value is not used.
        bool enable = true;
        LeavingHolder(0, 0, enable);
    }
    if (IsShown())
        PrjMngr()->SetEnableStoreButton(VARIANT_FALSE);
    RefreshControls();
}

void TPlcSelectionDlg::ApplyAndConnect() {
    TPlcClass* plc = Plc();
    TChannelParams& p = GetChannelParams();
    const int item = SelectedItem();
    // Only the chosen channel's parameters are stored. Edits made in another channel's panel stay
    // in its controls and still count as changes in RefreshControls.
    switch (item) {
    case plcchannel::Serial:
        // Without both a port and a speed, none of the serial settings is taken over, so -1 never
        // reaches the stored indexes.
        if (DeviceCB->currentIndex() >= 0 && SpeedCB->currentIndex() >= 0) {
            p.chanel = DeviceCB->currentIndex();
            p.speed = SpeedCB->currentIndex();
            p.tout = TypedValue(TimeOutNumField);
            p.parity = ParityCB->isChecked();
            p.rs485 = RS485CB->isChecked();
            p.dtron = DTROnCB->isChecked();
            p.modeminit = Text(ModemInitStringE->text());
            p.modemphnum = Text(ModemDialNumberE->text());
            p.modemtonedial = ToneDialRb->isChecked();
        }
        break;
    case plcchannel::Usb: p.usbtout = TypedValue(UsbTimeout); break;
    case plcchannel::Ethernet:
        p.ipaddr = Text(IPAddressE->text());
        p.iptout = TypedValue(EtherTimeout);
        p.iptcptunnel = TCPTunnelingCB->isChecked();
        break;
    case plcchannel::Simulated: p.korvelplc = KorvelPlcCB->isChecked(); break;
    default: break;
    }
    // The return comes after the parameters are stored, so the init string and number are in place
    // when ModemHookBtnClick goes on to dial.
    if (item == plcchannel::Serial && UseModemCB->isChecked() && !IsModemConnected())
        return; // the line is dialled first
    if (!plc)
        return;
    // The field's range ends at 125, so the mask leaves the value unchanged and only states that
    // an address fits one byte.
    const int address = TypedValue(PlcAdrNumField) & 0xFF;
    // Compared before ConnectPort, which may change the PLC's channel and server kind and so hide
    // the difference.
    const bool treeChanged = plc->Channel != item || LocalServerCB->isChecked() != (plc->ServerKind == 2);
    SetEnteredStationAddress(address);
    const std::int32_t error = plc->ConnectPort(address, item, LocalServerCB->isChecked() ? 2 : 1, -1);
    // Zero is success. Error 12 looks up message 5712; if that is empty, message 1000 is shown
    // with " (12)" behind it.
    if (error != 0) {
        // A code outside the table still tells the user what failed.
        std::string text = GetMsgStr(5700 + error);
        if (text.empty())
            text = GetMsgStr(1000) + " (" + std::to_string(error) + ")";
        ShowMessageBoxStr(static_cast<HWND>(Handle()), text, MB_ICONERROR);
    }
    // The tree is updated after a failed connect too.
    if (treeChanged && PrjMngr())
        PrjMngr()->UpdateTree();
}

void TPlcSelectionDlg::ModemHookBtnClick() {
    TPlcClass* plc = Plc();
    const bool wasOffHook = IsModemConnected();
    ModemProgressST->setText(wasOffHook ? QString() : Msg(4042));
    // Before dialling, the page is applied through ApplyAndConnect, which for a serial channel
    // with the modem box ticked stores the parameters and returns without opening the port.
    if (!wasOffHook) {
        bool enable = true;
        LeavingHolder(0, 0, enable);
    }
    // The panels are locked while the PLC changes the line state. Disabling a panel leaves its
    // children's own flags alone, so enabling it again brings back the earlier picture.
    for (QWidget* w : {HolderPanel, ModemSubP, static_cast<QWidget*>(CommParamsGB), static_cast<QWidget*>(TransferControlGB)})
        w->setEnabled(false);
    // A missing PLC is handled as a failed change.
    const bool ok = plc && plc->ChangeModemState(ModemConnectedFlag());
    for (QWidget* w : {HolderPanel, ModemSubP, static_cast<QWidget*>(CommParamsGB), static_cast<QWidget*>(TransferControlGB)})
        w->setEnabled(true);
    if (!ok) {
        ModemProgressST->setText(Msg(wasOffHook ? 4044 : 4043));
        return;
    }
    // The call may succeed and still leave no line; when dialling, that is reported as a failure
    // too.
    if (!wasOffHook && !IsModemConnected()) {
        ModemProgressST->setText(Msg(4043));
        RefreshControls();
        return;
    }
    ShowModemState();
    RefreshControls();
}

bool TPlcSelectionDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == IPAddressE && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The event is not swallowed: it goes on to the base class after connecting. Calling the
        // handler directly works even when the button is disabled.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            ConnectBtnClick(ConnectBtn); // whatever the button's state
    }
    return TKvOptionPage::eventFilter(watched, event);
}

// ---- the automation's connects

void TPlcSelectionDlg::SetStationAddress(int address) { PlcAdrNumField->setValue(address); }
// A kind outside the item range clears the choice, and PressConnect then resumes the PLC's own
// channel.
void TPlcSelectionDlg::SelectConnectionKind(int kind) { SelectItem(kind); }
bool TPlcSelectionDlg::IsLocalServerEnabled() { return LocalServerCB->isEnabled() && LocalServerCB->isVisibleTo(this); }
void TPlcSelectionDlg::SetLocalServer(bool checked) { LocalServerCB->setChecked(checked); }
void TPlcSelectionDlg::SelectSpeed(int index) { SpeedCB->setCurrentIndex(index); }
void TPlcSelectionDlg::SelectDevice(int index) { DeviceCB->setCurrentIndex(index); }
void TPlcSelectionDlg::SetTimeOut(int timeOut) { TimeOutNumField->setValue(timeOut); }
void TPlcSelectionDlg::SetParity(bool on) { ParityCB->setChecked(on); }
void TPlcSelectionDlg::SetRS485(bool on) { RS485CB->setChecked(on); }
void TPlcSelectionDlg::SetDTROn(bool on) { DTROnCB->setChecked(on); }
// Runs the handler rather than clicking the button, so a disabled Connect does not stop the
// automation.
void TPlcSelectionDlg::PressConnect() { ConnectBtnClick(ConnectBtn); }
