/*
 * Shows the inspector window mode and three variable flags, and writes each click straight into
 * the shared values behind PouInspectorWindowMode and PouInspectorVisibleVars. ShowValues fills
 * the controls from these values; the click handlers go the other way and set the node texts.
 * StoreControls therefore has only the stored preferences left to write, and does so under
 * conditions. For as long as it lives, the page also keeps the reader and writer of its project
 * file section registered.
 */
#include "TKvPouInspectorPreferencesForm.h"

#include "automation/KorvelTypeLib.h"
#include "kvutils/KvMsgTable.h"
#include "options/KvPouInspectorPreferences.h"
#include "platform/vcl/QtText.h"
#include "projects/PlcProjectFile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Positions in the list given to Bind; both must keep the same order.
enum Node { nPage, nMode, nInput, nLocal, nOutput };
constexpr const char* kSection = "pouenvironment";

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

} // namespace

TKvPouInspectorPreferencesForm::TKvPouInspectorPreferencesForm(QWidget* owner) : TKvOptionPage(owner) {
    setObjectName("KvPouInspectorPreferencesForm");
    UseYesNoTexts();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    auto* holder = new QHBoxLayout(HolderPanel);
    holder->setContentsMargins(6, 6, 6, 6);
    InspectorsRG = new QGroupBox(HolderPanel);
    InspectorsRG->setObjectName("InspectorsRG");
    auto* items = new QVBoxLayout(InspectorsRG);
    modes_ = new QButtonGroup(this);
    // The button id is the window mode itself: InspectorsRGClick stores it unchanged and
    // ShowValues uses the mode as the index.
    for (int i = 0; i < 3; ++i) {
        InspectorsItems[std::size_t(i)] = new QRadioButton(InspectorsRG);
        InspectorsItems[std::size_t(i)]->setObjectName(("InspectorsItem" + std::to_string(i)).c_str());
        modes_->addButton(InspectorsItems[std::size_t(i)], i);
        items->addWidget(InspectorsItems[std::size_t(i)]);
    }
    items->addStretch();
    VisibleVarsGB = new QGroupBox(HolderPanel);
    VisibleVarsGB->setObjectName("VisibleVarsGB");
    auto* vars = new QVBoxLayout(VisibleVarsGB);
    // Builds one check box tied to one flag through a member pointer. The handler fetches the
    // flags again at each click and keeps box and member pointer by value, since this helper's
    // locals are gone by then. It uses clicked, which setChecked does not send, so filling the
    // page does not write to the flags.
    auto box = [&](const char* name, bool KvPouVisibleVars::*flag) {
        auto* b = new QCheckBox(VisibleVarsGB);
        b->setObjectName(name);
        vars->addWidget(b);
        connect(b, &QCheckBox::clicked, this, [this, b, flag] {
            PouInspectorVisibleVars().*flag = b->isChecked();
            UpdateCheckNodeText(b);
        });
        return b;
    };
    VisibleVarInputCB = box("VisibleVarInputCB", &KvPouVisibleVars::VisibleVarInput);
    VisibleVarLocalCB = box("VisibleVarLocalCB", &KvPouVisibleVars::VisibleVarLocal);
    VisibleVarOutputCB = box("VisibleVarOutputCB", &KvPouVisibleVars::VisibleVarOutput);
    vars->addStretch();
    holder->addWidget(InspectorsRG);
    holder->addWidget(VisibleVarsGB);
    holder->addStretch();
    // The clicked id is not taken over; InspectorsRGClick asks the group, so that it can also run
    // without a click.
    connect(modes_, &QButtonGroup::idClicked, this, [this] { InspectorsRGClick(); });

    SubPanel = new QWidget(this);
    SubPanel->setObjectName("SubPanel");
    auto* row = new QHBoxLayout(SubPanel);
    row->setContentsMargins(0, 0, 0, 0);
    UseAsImplicitCB = new QCheckBox(SubPanel);
    UseAsImplicitCB->setObjectName("UseAsImplicitCB");
    row->addWidget(UseAsImplicitCB);
    SubPanel->hide();
    SetButtonRowPanel(SubPanel);
    // Ticking enables the store button even if no value was changed, and StoreControls requires
    // that button to be enabled. Unticking leaves the button as it is.
    connect(UseAsImplicitCB, &QCheckBox::clicked, this, [this](bool ticked) {
        if (ticked && PrjMngr())
            PrjMngr()->SetEnableStoreButton(VARIANT_TRUE);
    });
    // Mode and flags have no key of their own, only the page node has one. Bind also calls
    // Localize, so the controls must all exist by now.
    Bind("RirAzo", {{"PlcPouInspectorPreferences", InspectorsRG},
                    {"", InspectorsRG},
                    {"", VisibleVarInputCB},
                    {"", VisibleVarLocalCB},
                    {"", VisibleVarOutputCB}});
    // Registered after Bind, which can throw: the destructor would then not run and the section
    // would stay registered. The two functions capture nothing and work on the shared values, not
    // on the controls.
    RegisterSectionOwner(kSection, {[](KvOFStream& out) { WritePouInspectorSection(out); },
                                    [](SectionFileTokenizer& in) { ReadPouInspectorSection(in); }});
}

TKvPouInspectorPreferencesForm::~TKvPouInspectorPreferencesForm() { UnregisterSectionOwner(kSection); }

void TKvPouInspectorPreferencesForm::Localize() {
    setWindowTitle(Msg(12900));
    UseAsImplicitCB->setText(Msg(12901));
    InspectorsRG->setTitle(Msg(12902));
    // Items 0 to 2 take messages 12903 to 12905.
    for (int i = 0; i < 3; ++i)
        InspectorsItems[std::size_t(i)]->setText(Msg(12903 + i));
    VisibleVarsGB->setTitle(Msg(12907));
    VisibleVarInputCB->setText(Msg(12908));
    VisibleVarInputCB->setToolTip(Msg(12909));
    VisibleVarLocalCB->setText(Msg(12910));
    VisibleVarLocalCB->setToolTip(Msg(12911));
    VisibleVarOutputCB->setText(Msg(12912));
    VisibleVarOutputCB->setToolTip(Msg(12913));
    UseYesNoTexts();
}

// A mode outside 0 to 2, such as 3 or -1, is shown as no item ticked.
void TKvPouInspectorPreferencesForm::ShowValues() {
    const std::int32_t mode = PouInspectorWindowMode();
    if (mode >= 0 && mode < 3)
        InspectorsItems[std::size_t(mode)]->setChecked(true);
    else if (QAbstractButton* checked = modes_->checkedButton()) {
        // An exclusive group does not let its ticked button be unticked, so exclusivity is lifted
        // for that one step.
        modes_->setExclusive(false);
        checked->setChecked(false);
        modes_->setExclusive(true);
    }
    const KvPouVisibleVars& vars = PouInspectorVisibleVars();
    VisibleVarInputCB->setChecked(vars.VisibleVarInput);
    VisibleVarLocalCB->setChecked(vars.VisibleVarLocal);
    VisibleVarOutputCB->setChecked(vars.VisibleVarOutput);
}

void TKvPouInspectorPreferencesForm::LoadControls() { ShowValues(); }

// Also run by RefreshNodeTexts, where it writes back the mode just shown. With no item ticked it
// returns first, so an out-of-range mode is not overwritten and the node text stays.
void TKvPouInspectorPreferencesForm::InspectorsRGClick() {
    const int item = modes_->checkedId();
    if (item < 0)
        return;
    PouInspectorWindowMode() = item;
    SetNodeText(nMode, WithoutHotKey(platform::FromQString(InspectorsItems[std::size_t(item)]->text())));
}

// The box is recognised by its pointer; one that is not among the three gives -1 and sets nothing.
void TKvPouInspectorPreferencesForm::UpdateCheckNodeText(QCheckBox* box) {
    const int node = box == VisibleVarInputCB ? nInput : box == VisibleVarLocalCB ? nLocal
                                                     : box == VisibleVarOutputCB  ? nOutput
                                                                                  : -1;
    if (node > 0)
        SetNodeText(node, CheckText(box));
}

// ShowValues sends no clicked signal, so after a fill the node texts have to be set here.
void TKvPouInspectorPreferencesForm::RefreshNodeTexts() {
    InspectorsRGClick();
    for (QCheckBox* box : {VisibleVarInputCB, VisibleVarLocalCB, VisibleVarOutputCB})
        UpdateCheckNodeText(box);
}

// Writes only with the tick set, a project manager present and its store button reported as
// enabled. The order matters: the pointer is tested before the call, and a failed call ends the
// test before its result is used.
void TKvPouInspectorPreferencesForm::StoreControls() {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (UseAsImplicitCB->isChecked() && PrjMngr() && SUCCEEDED(PrjMngr()->GetEnableStoreButton(&enabled)) &&
        enabled)
        WritePouInspectorPreferences();
}
