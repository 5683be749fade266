/*
 * Edits the controller's RUN and HALT settings through check boxes and a radio group that hold the
 * values between a fill and a store. ReadPlcSettings and ShowSettings bring them from the
 * controller object into the controls; Settings and WritePlcSettings take them back. The toggled
 * handlers pass changes on to the node texts, so a change from code takes the same way as a click.
 * The controller object is fetched through a callback at each use and may be absent. Controls must
 * be built before Bind, which needs their pointers and sets their texts.
 */
#include "TKvPlcEnvironmentForm.h"

#include "automation/KvConnectionPoints.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Msg(int id) {
    return platform::ToQString(GetMsgStr(id));
}

// The parent passed to the constructor owns the widget, so nothing here is deleted by hand.
template <class W> W* Make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

} // namespace

TKvPlcEnvironmentForm::TKvPlcEnvironmentForm(QWidget* owner, std::function<TPlcClass*()> plc)
    : TKvOptionPage(owner), plc_(std::move(plc)) {
    setObjectName("KvPlcEnvironmentForm");
    BuildControls();
    // The request is cleared where online changes cannot be had, also while the page was never shown.
    TarnSink.Use_TarnProject = true;
    TarnSink.Use_TarnCpm = true;
    // Either event can change what the central unit offers, so both end in the same check.
    TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType cpm) { CheckOnlineChanges(cpm); };
    TarnSink.On_Cpm_CpmChanged = [this](tagEnumVaskSystem, tagEnumCpmType cpm, long) {
        CheckOnlineChanges(cpm);
    };
    // The position in this list is the node index and must match enum Node: PlcRestartRG is entry
    // 1 as nRestart, OnlineChangesCB entry 8 as nOnlineChanges. The page node has no control of
    // its own and borrows the restart group.
    Bind("RirAzo", {{"PlcPlcPreferences", PlcRestartRG},
                    {"PlcPlcPreferencesRestart", PlcRestartRG},
                    {"PlcPlcPreferencesRunClrErr", RunClrErrorCB},
                    {"PlcPlcPreferencesRunOutBlk", RunBlkOutpCB},
                    {"PlcPlcPreferencesHaltVerify", VerifyHaltCB},
                    {"PlcPlcPreferencesHaltClrErr", HaltClrErrorCB},
                    {"PlcPlcPreferencesHaltClrOut", HaltClrOutpCB},
                    {"PlcPlcPreferencesNoRestartAsk", NotRequestRestartAfterRunCB},
                    {"PlcPlcPreferencesOnlineChnages", OnlineChangesCB}});
    // Only one field is changed in the fetched environment, so the other entries survive. This
    // comes after Bind because Bind can throw, and the destructor that takes the pointer out does
    // not run for a half-constructed page.
    KvAppServicesEnvironment environment = GetKvAppServicesEnvironment();
    environment.plcEnvironmentPage = this;
    SetKvAppServicesEnvironment(environment);
}

// Value node 8 is registered for the automation's searches only.
bool TKvPlcEnvironmentForm::ShowsValueNode(int index) const { return index <= nNoRestartAsk; }

TKvPlcEnvironmentForm::~TKvPlcEnvironmentForm() {
    KvAppServicesEnvironment environment = GetKvAppServicesEnvironment();
    // If another page has been entered in the meantime, its pointer stays.
    if (environment.plcEnvironmentPage == this) {
        environment.plcEnvironmentPage = nullptr;
        SetKvAppServicesEnvironment(environment);
    }
}

// Null both without a callback and when the callback has no controller, so callers test the
// result.
TPlcClass* TKvPlcEnvironmentForm::Plc() const {
    return plc_ ? plc_() : nullptr;
}

void TKvPlcEnvironmentForm::BuildControls() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->addWidget(HolderPanel);
    page->addStretch(1);
    auto* holder = new QVBoxLayout(HolderPanel);
    holder->setContentsMargins(0, 0, 0, 0);

    // The online-changes box on its bevel; the label that replaces it takes its place.
    Bevel1 = Make<QFrame>(HolderPanel, "Bevel1");
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    auto* bevel = new QGridLayout(Bevel1);
    bevel->setContentsMargins(6, 4, 6, 4);
    OnlineChangesCB = Make<QCheckBox>(Bevel1, "OnlineChangesCB");
    OnlineChangesNotAvailableL = Make<QLabel>(Bevel1, "OnlineChangesNotAvailableL");
    OnlineChangesNotAvailableL->hide();
    bevel->addWidget(OnlineChangesCB, 0, 0);
    bevel->addWidget(OnlineChangesNotAvailableL, 0, 0);
    holder->addWidget(Bevel1);

    auto* groups = new QHBoxLayout;
    RunParamsGB = Make<QGroupBox>(HolderPanel, "RunParamsGB");
    auto* run = new QVBoxLayout(RunParamsGB);
    PlcRestartRG = Make<QGroupBox>(RunParamsGB, "PlcRestartRG");
    auto* items = new QVBoxLayout(PlcRestartRG);
    restartGroup_ = new QButtonGroup(this);
    // The button id equals the index in PlcRestartItems, which lets Settings use checkedId
    // directly as the restart item.
    for (int i = 0; i < 3; ++i) {
        PlcRestartItems[i] = Make<QRadioButton>(PlcRestartRG, ("PlcRestartItem" + std::to_string(i)).c_str());
        restartGroup_->addButton(PlcRestartItems[i], i);
        items->addWidget(PlcRestartItems[i]);
    }
    // Ticked before the handlers are connected, so no node text is set while the nodes are still
    // unregistered.
    PlcRestartItems[kRestartCold]->setChecked(true);
    run->addWidget(PlcRestartRG);
    RunClrErrorCB = Make<QCheckBox>(RunParamsGB, "RunClrErrorCB");
    RunBlkOutpCB = Make<QCheckBox>(RunParamsGB, "RunBlkOutpCB");
    run->addWidget(RunClrErrorCB);
    run->addWidget(RunBlkOutpCB);
    run->addStretch(1);
    groups->addWidget(RunParamsGB);

    HaltParamsGB = Make<QGroupBox>(HolderPanel, "HaltParamsGB");
    auto* halt = new QVBoxLayout(HaltParamsGB);
    VerifyHaltCB = Make<QCheckBox>(HaltParamsGB, "VerifyHaltCB");
    HaltClrErrorCB = Make<QCheckBox>(HaltParamsGB, "HaltClrErrorCB");
    HaltClrOutpCB = Make<QCheckBox>(HaltParamsGB, "HaltClrOutpCB");
    for (QCheckBox* box : {VerifyHaltCB, HaltClrErrorCB, HaltClrOutpCB})
        halt->addWidget(box);
    halt->addStretch(1);
    groups->addWidget(HaltParamsGB);
    holder->addLayout(groups);

    NotRequestRestartAfterRunCB = Make<QCheckBox>(HolderPanel, "NotRequestRestartAfterRunCB");
    holder->addWidget(NotRequestRestartAfterRunCB);

    // Each handler refreshes its value node; the online-changes box also sets what may be changed.
    connect(OnlineChangesCB, &QCheckBox::toggled, this, [this] { OnlineChangesCBClick(); });
    // A switch of item is signalled twice, for the item going off and for the one coming on; only
    // the second refreshes the text.
    connect(restartGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            PlcRestartRGClick();
    });
    // Box and node are copied into each handler, since the pair is gone once the loop has moved
    // on.
    for (auto [box, node] : CheckBoxNodes())
        connect(box, &QCheckBox::toggled, this,
                [this, box = box, node = node] { SetNodeText(node, CheckText(box)); });
}

void TKvPlcEnvironmentForm::Localize() {
    setWindowTitle(Msg(7800));
    OnlineChangesCB->setText(Msg(7813));
    OnlineChangesNotAvailableL->setText(Msg(7814));
    RunParamsGB->setTitle(Msg(7805));
    PlcRestartRG->setTitle(Msg(7801));
    // Items 0 to 2 take the consecutive messages 7802 to 7804.
    for (int i = 0; i < 3; ++i)
        PlcRestartItems[i]->setText(Msg(7802 + i));
    RunClrErrorCB->setText(Msg(7806));
    RunBlkOutpCB->setText(Msg(7807));
    HaltParamsGB->setTitle(Msg(7808));
    VerifyHaltCB->setText(Msg(7809));
    HaltClrErrorCB->setText(Msg(7810));
    HaltClrOutpCB->setText(Msg(7811));
    NotRequestRestartAfterRunCB->setText(Msg(7812));
    UseOnOffTexts();
}

// Greyed boxes are read like the others, so a tick that cannot be changed at the moment is still
// stored.
KvPlcEnvironmentSettings TKvPlcEnvironmentForm::Settings() const {
    KvPlcEnvironmentSettings s;
    s.onlineChanges = OnlineChangesCB->isChecked();
    s.notRequestRestart = NotRequestRestartAfterRunCB->isChecked();
    // checkedId is -1 when no item is ticked; that becomes item 0, while 2 stays 2.
    s.restartItem = std::max(0, restartGroup_->checkedId());
    s.runClrError = RunClrErrorCB->isChecked();
    s.runBlkOutp = RunBlkOutpCB->isChecked();
    s.verifyHalt = VerifyHaltCB->isChecked();
    s.verifyHaltEnabled = VerifyHaltCB->isEnabled();
    s.haltClrError = HaltClrErrorCB->isChecked();
    s.haltClrOutp = HaltClrOutpCB->isChecked();
    return s;
}

void TKvPlcEnvironmentForm::ShowSettings(const KvPlcEnvironmentSettings& s) {
    // The node texts follow through the handlers.
    OnlineChangesCB->setChecked(s.onlineChanges);
    NotRequestRestartAfterRunCB->setChecked(s.notRequestRestart);
    // An item out of range goes to the nearest end: 5 ticks item 2, -1 ticks item 0. The button
    // group unticks the previous one.
    PlcRestartItems[std::clamp(s.restartItem, 0, 2)]->setChecked(true);
    RunClrErrorCB->setChecked(s.runClrError);
    RunBlkOutpCB->setChecked(s.runBlkOutp);
    // Must follow the online-changes tick, whose handler sets the same enabled state. With online
    // changes newly ticked and verifyHaltEnabled true, the handler greys the box and this line
    // frees it again. A later OnlineChangesCBClick decides by the tick alone.
    VerifyHaltCB->setEnabled(s.verifyHaltEnabled);
    VerifyHaltCB->setChecked(s.verifyHalt);
    HaltClrErrorCB->setChecked(s.haltClrError);
    HaltClrOutpCB->setChecked(s.haltClrOutp);
}

// Without a controller the controls keep what they show. The leading :: picks the free function;
// the bare name would find this method.
void TKvPlcEnvironmentForm::ReadPlcSettings() {
    if (TPlcClass* plc = Plc())
        ShowSettings(::ReadPlcSettings(*plc));
}

void TKvPlcEnvironmentForm::WritePlcSettings() {
    if (TPlcClass* plc = Plc())
        ::WritePlcSettings(Settings(), *plc);
}

// Changes the control only; the controller object gets the value at the next WritePlcSettings. The
// mapped item is used as an index as it is, so RestartItemOfType has to give 0 to 2.
void TKvPlcEnvironmentForm::SelectRestartKind(int kind) {
    PlcRestartItems[RestartItemOfType(kind)]->setChecked(true);
}

void TKvPlcEnvironmentForm::SetRestartQuestionOff(bool off) {
    NotRequestRestartAfterRunCB->setChecked(off);
}

void TKvPlcEnvironmentForm::LoadControls() {
    ReadPlcSettings();
}

void TKvPlcEnvironmentForm::StoreControls() {
    WritePlcSettings();
}

// The toggled signal comes only when a state really changes. A fill with the values already shown
// sends none, so the handlers' work is done here directly.
void TKvPlcEnvironmentForm::RefreshNodeTexts() {
    OnlineChangesCBClick();
    PlcRestartRGClick();
    for (auto [box, node] : CheckBoxNodes())
        SetNodeText(node, CheckText(box));
}

// One list serves both the connections and the refresh. OnlineChangesCB is not in it because its
// handler does more than set a text. A new box also needs the array size raised.
std::array<std::pair<QCheckBox*, int>, 6> TKvPlcEnvironmentForm::CheckBoxNodes() const {
    return {{{RunClrErrorCB, nRunClrErr},
             {RunBlkOutpCB, nRunOutBlk},
             {VerifyHaltCB, nHaltVerify},
             {HaltClrErrorCB, nHaltClrErr},
             {HaltClrOutpCB, nHaltClrOut},
             {NotRequestRestartAfterRunCB, nNoRestartAsk}}};
}

// Also run by RefreshNodeTexts, so the enabled state is worked out afresh from the tick there:
// ticked greys both boxes, unticked frees them.
void TKvPlcEnvironmentForm::OnlineChangesCBClick() {
    // Only what may be changed follows; the ticks stay until the next fill. Its node is in no tree, but
    // the text enables Apply.
    const bool free = !OnlineChangesCB->isChecked();
    NotRequestRestartAfterRunCB->setEnabled(free);
    VerifyHaltCB->setEnabled(free);
    SetNodeText(nOnlineChanges, CheckText(OnlineChangesCB));
}

void TKvPlcEnvironmentForm::PlcRestartRGClick() {
    SetNodeText(nRestart, RadioGroupText(PlcRestartRG));
}

void TKvPlcEnvironmentForm::CheckOnlineChanges(int cpmType) {
    const bool sink = HasOnlineChangesSink();
    TPlcClass* plc = Plc();
    // With a controller the check is given the object too; without one, the unit type and the sink
    // decide alone.
    const bool available =
        plc ? CheckOnlineChangesAvailability(*plc, cpmType, sink) : OnlineChangesAvailable(cpmType, sink);
    // Unticking runs the toggled handler, which frees the two dependent boxes and sets the node
    // text. The tick is not put back here when online changes become available again.
    if (!available)
        OnlineChangesCB->setChecked(false);
    // Box and label share one grid cell, so exactly one of them may be visible.
    OnlineChangesCB->setVisible(available);
    OnlineChangesNotAvailableL->setVisible(!available);
}
