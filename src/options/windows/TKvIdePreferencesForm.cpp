/*
 * Shows the main form's preferences as check boxes and applies each click to the main form at
 * once, without waiting for Apply. A table in the constructor ties each box to its group and
 * preference and fixes its node index; ShowPreferences, UpdateValueNode and RefreshNodeTexts work
 * from the arrays filled there. The values live in the main form, not here: the "environment"
 * section is written and read through it, and StoreControls hands it to SaveIdePreferences when
 * the user has asked for that.
 */
#include "TKvIdePreferencesForm.h"

#include "automation/KorvelTypeLib.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "projects/PlcProjectFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kDockingCaption = 19945;
constexpr int kInspectorsCaption = 19946;
constexpr const char* kSection = "environment";

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

} // namespace

TKvIdePreferencesForm::TKvIdePreferencesForm(QWidget* owner, TMainForm& main)
    : TKvOptionPage(owner), host_(main) {
    setObjectName("KvIdePreferencesForm");
    UseYesNoTexts();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    auto* grid = new QGridLayout(HolderPanel);
    grid->setContentsMargins(6, 6, 6, 6);
    // The layout is never named, but constructing it with the box as parent installs it there. The
    // loop below reaches it through layout(), which would be null without this step.
    auto group = [&](const char* name, int row, int column) {
        auto* box = new QGroupBox(HolderPanel);
        box->setObjectName(name);
        new QVBoxLayout(box);
        grid->addWidget(box, row, column);
        return box;
    };
    AutoSaveGB = group("AutoSaveGB", 0, 0);
    CompilingGB = group("CompilingGB", 0, 1);
    CommunRG = group("CommunRG", 1, 0);
    HorKeysGB = group("HorKeysGB", 1, 1);
    DockingGB = group("DockingGB", 2, 0);
    PouInspectorsGB = group("PouInspectorsGB", 2, 1);
    grid->setRowStretch(3, 1);
    using P = KvIdePreference;
    // The box member is a reference to the form's own pointer, so the assignment in the loop sets
    // the named member as well.
    struct Row {
        QCheckBox*& box;
        const char* name;
        QGroupBox* group;
        P preference;
    };
    // The position in this table decides the node: row i belongs to node i + 1, after the page's
    // node. The first row is node 1 and the last, row 13, is node 14. A new preference needs a row
    // here and a matching kValueNodes, or the arrays and nodes no longer cover it.
    const Row rows[kValueNodes] = {
        {AutoSaveDesktopCB, "AutoSaveDesktopCB", AutoSaveGB, P::AutoSaveDesktop},
        {AutoSaveEditorFilesCB, "AutoSaveEditorFilesCB", AutoSaveGB, P::AutoSaveEditorFiles},
        {AutoSaveOptions, "AutoSaveOptions", AutoSaveGB, P::AutoSaveOptions},
        {CompilingBeepCB, "CompilingBeepCB", CompilingGB, P::CompilingBeep},
        {CompilingAutoReloadCB, "CompilingAutoReloadCB", CompilingGB, P::CompilingAutoReload},
        {CompilingSaveFilesBefore, "CompilingSaveFilesBefore", CompilingGB, P::CompilingSaveFilesBefore},
        {CompilingDeleteFilesBefore, "CompilingDeleteFilesBefore", CompilingGB, P::CompilingDeleteFilesBefore},
        {PrefereShowIECAbsOpFormCB, "PrefereShowIECAbsOpFormCB", CompilingGB, P::PrefereShowIECAbsOpForm},
        {DoCommunPauseCB, "DoCommunPauseCB", CommunRG, P::CommunicationPause},
        {HotkeyShiftCB, "HotkeyShiftCB", HorKeysGB, P::HotkeyShift},
        {AutoDisableUndockCB, "AutoDisableUndockCB", DockingGB, P::AutoDisableUndock},
        {RestoreInpectorsCB, "RestoreInpectorsCB", PouInspectorsGB, P::RestoreInspectors},
        {HideInspectorsOnHaltCB, "HideInspectorsOnHaltCB", PouInspectorsGB, P::HideInspectorsOnHalt},
        {ShowInspectorsOnRunCB, "ShowInspectorsOnRunCB", PouInspectorsGB, P::ShowInspectorsOnRun},
    };
    // The page's node has to come first, but its control does not exist yet; the pointer is filled
    // in after the loop.
    std::vector<Node> nodes{{"RirAzoPreferences", nullptr}};
    for (int i = 0; i < kValueNodes; ++i) {
        const Row& r = rows[i];
        r.box = new QCheckBox(r.group);
        r.box->setObjectName(r.name);
        r.group->layout()->addWidget(r.box);
        boxes_[std::size_t(i)] = r.box;
        preferences_[std::size_t(i)] = r.preference;
        nodes.push_back({"", r.box});
        // The handler outlives the constructor while the table does not, so it captures copies of
        // the pointer and the preference instead of the row.
        QCheckBox* box = r.box;
        const P preference = r.preference;
        // The clicked signal comes from the user and not from setChecked(), so ShowPreferences can
        // fill the boxes without writing the values back to the main form.
        connect(box, &QCheckBox::clicked, this, [this, box, preference] {
            host_.SetPreference(preference, box->isChecked());
            UpdateValueNode(box);
        });
    }
    // The stretch goes in after the last box, so the boxes stay at the top of their group. The
    // cast is valid because the group helper gave each of these boxes a QVBoxLayout.
    for (QGroupBox* g : {AutoSaveGB, CompilingGB, CommunRG, HorKeysGB, DockingGB, PouInspectorsGB})
        static_cast<QVBoxLayout*>(g->layout())->addStretch();
    nodes[0].control = AutoSaveDesktopCB;

    SubPanel = new QWidget(this);
    SubPanel->setObjectName("SubPanel");
    auto* row = new QHBoxLayout(SubPanel);
    row->setContentsMargins(0, 0, 0, 0);
    UseAsImplicitCB = new QCheckBox(SubPanel);
    UseAsImplicitCB->setObjectName("UseAsImplicitCB");
    row->addWidget(UseAsImplicitCB);
    SubPanel->hide();
    SetButtonRowPanel(SubPanel);
    // Ticking the box enables Apply, since saving the preferences depends on that button. Clearing
    // it leaves the button as it is, because other changes may be waiting for it.
    connect(UseAsImplicitCB, &QCheckBox::clicked, this, [this](bool ticked) {
        if (ticked && PrjMngr())
            PrjMngr()->SetEnableStoreButton(VARIANT_TRUE);
    });
    Bind("RirAzo", std::move(nodes));
    // Both callbacks hold this form and use its reference to the main form, so the registration
    // must not outlast the form; the destructor removes it.
    RegisterSectionOwner(kSection, {[this](KvOFStream& out) { WriteIdePreferencesSection(out, host_); },
                                    [this](SectionFileTokenizer& in) { ReadIdePreferencesSection(in, host_); }});
}

TKvIdePreferencesForm::~TKvIdePreferencesForm() { UnregisterSectionOwner(kSection); }

void TKvIdePreferencesForm::Localize() {
    setWindowTitle(Msg(9300));
    AutoSaveGB->setTitle(Msg(9301));
    AutoSaveDesktopCB->setText(Msg(9302));
    AutoSaveEditorFilesCB->setText(Msg(9303));
    AutoSaveOptions->setText(Msg(9304));
    CompilingGB->setTitle(Msg(9305));
    CompilingBeepCB->setText(Msg(9306));
    CompilingAutoReloadCB->setText(Msg(9307));
    CompilingSaveFilesBefore->setText(Msg(9308));
    CompilingDeleteFilesBefore->setText(Msg(9309));
    PrefereShowIECAbsOpFormCB->setText(Msg(9310));
    CommunRG->setTitle(Msg(9311));
    DoCommunPauseCB->setText(Msg(9313));
    AutoDisableUndockCB->setText(Msg(9314));
    RestoreInpectorsCB->setText(Msg(9315));
    HideInspectorsOnHaltCB->setText(Msg(9316));
    ShowInspectorsOnRunCB->setText(Msg(9317));
    UseAsImplicitCB->setText(Msg(9318));
    HorKeysGB->setTitle(Msg(9319));
    HotkeyShiftCB->setText(Msg(9320));
    HotkeyShiftCB->setToolTip(Msg(9321));
    DockingGB->setTitle(Msg(kDockingCaption));
    PouInspectorsGB->setTitle(Msg(kInspectorsCaption));
    // Fetches the yes and no texts again, so that node texts built later use the current language.
    UseYesNoTexts();
}

// Copies the main form's values into the boxes. This raises no clicked signal, so the node texts
// are left as they are and need RefreshNodeTexts.
void TKvIdePreferencesForm::ShowPreferences() {
    for (int i = 0; i < kValueNodes; ++i)
        boxes_[std::size_t(i)]->setChecked(host_.GetPreference(preferences_[std::size_t(i)]));
}

// Finds the box's position and adds 1 to skip the page's node. A box that is not in the array
// changes nothing.
void TKvIdePreferencesForm::UpdateValueNode(QCheckBox* box) {
    for (int i = 0; i < kValueNodes; ++i)
        if (boxes_[std::size_t(i)] == box)
            SetNodeText(i + 1, CheckText(box));
}

void TKvIdePreferencesForm::RefreshNodeTexts() {
    for (QCheckBox* box : boxes_)
        UpdateValueNode(box);
}

// Saves when the box for it is ticked and Apply is enabled. In all other cases the clicked
// preferences still hold in the main form but are not saved from here. A missing project manager
// or a failed query counts as disabled.
void TKvIdePreferencesForm::StoreControls() {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (UseAsImplicitCB->isChecked() && PrjMngr() && SUCCEEDED(PrjMngr()->GetEnableStoreButton(&enabled)) &&
        enabled)
        SaveIdePreferences(host_);
}
