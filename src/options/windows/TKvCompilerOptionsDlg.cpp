/*
 * Runs the option page of the compiler: include directories, remanent zone, warnings, generated
 * files and library settings. LoadFromCompiler and StoreToCompiler move all but the library
 * settings between the controls and TheCompiler380 as one KvCompilerPageValues. The library
 * settings live in the object behind GetLibrarySettings; a click writes them there at once, and
 * the section registered for the group file saves and reads them. The handlers with a byUser flag
 * change other values only for a user's action, while a fill just adjusts enabled states.
 * TarnSink's events decide whether the library group is offered for the current central unit.
 */
#include "TKvCompilerOptionsDlg.h"

#include "KvPageControls.h"
#include "automation/KvCreateApplication.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/vcl/QtText.h"
#include "plccomm/TPlcClass.h"
#include "projects/PlcProjectFile.h"
#include "shell/windows/TKvDirectoriesBuilderDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using optionpage::Make;
using optionpage::Msg;
using optionpage::Text;

namespace {

// Node indexes of the page's list.
enum Node {
    // DoubleClickNode treats nGenWarn (5) to nCrossRefs (10) as one range, so moving a node into
    // or out of it changes what a double click does.
    nPage, nPath, nCompatible, nRemZone, nRecompile, nGenWarn, nWarnLong, nProgList, nRegMap, nPublic, nCrossRefs,
    nLibDir, nLibCrypt
};



// Takes off the blanks that Localize puts around a group title before the title becomes part of a
// node text.
std::string Trimmed(const QString& text) { return Text(text.trimmed()); }

} // namespace

// The PLC comes as a function that is asked at every load, so the page sees the one current at
// that time. BuildControls has to run first: the section's reader, both fills and Bind all use the
// controls it creates.
TKvCompilerOptionsDlg::TKvCompilerOptionsDlg(QWidget* owner, std::function<TPlcClass*()> plc)
    : TKvOptionPage(owner), plc_(std::move(plc)) {
    setObjectName("KvCompilerOptionsDlg");
    BuildControls();
    TarnSink.Use_TarnProject = true;
    TarnSink.Use_TarnCpm = true;
    TarnSink.On_Project_OpenPlc = [this](const std::string&, SectionFileTokenizer&) {
        // The central unit as the application object answers it; without an answer the group stays off.
        LibrariesGB->setEnabled(false);
        // Each step runs only if the one before succeeded, so GetCpm is not called on a null
        // pointer, and any failure leaves the group disabled as set above.
        platform::ComPtr<ITarnCpm> cpm;
        tagEnumCpmType type = cpmTypeUnknown;
        if (SUCCEEDED(CreateKorvelApplication(IID_ITarnCpm, cpm.GetVoidAddressOf())) && cpm &&
            SUCCEEDED(cpm->GetCpm(&type)))
            ShowLibrariesFor(type);
    };
    // The event brings the new type along, so the application object need not be asked again.
    TarnSink.On_Cpm_CpmChanged = [this](tagEnumVaskSystem, tagEnumCpmType type, long) { ShowLibrariesFor(type); };
    // The group's library settings are the page's: it writes and reads their section.
    RegisterSectionOwner(kCompilerOptsSection,
                         {[](KvOFStream& out) { WriteCompilerOptsSection(out, GetLibrarySettings()); },
                          [this](SectionFileTokenizer& in) {
                              // The controls have to follow the read. Otherwise they would keep
                              // the former choice, and the next click would write it back over the
                              // loaded settings through TakeLibrarySettings.
                              ReadCompilerOptsSection(in, GetLibrarySettings());
                              ShowLibrarySettings();
                          }},
                         KvOptionsFile::Group);
    // The page starts from the values in force rather than from the state in which BuildControls
    // leaves the controls.
    ShowLibrarySettings();
    LoadFromCompiler();
    Bind("PlcSw", {{"PlcSwCompiler", PathE},
                   {"PlcSwCompPath", PathE},
                   {"PlcSwCompilerRemZoneCompat", CompatibleRemanZoneCB},
                   {"PlcSwCompRemanZone", RemanentZoneSettingRB},
                   {"PlcSwCompilerAutoRecompile", AutoRecompileCB},
                   {"PlcSwCompGenWarn", GenWarnCB},
                   {"PlcSwCompGenWarnLngRetype", WarnLongCB},
                   {"PlcSwCompProgList", ProgListCB},
                   {"PlcSwCompRegMap", RegMapCB},
                   {"PlcSwCompPublic", PublicFileCB},
                   {"PlcSwCompCrossRefs", CrossReferencesCB},
                   {"PlcSwLibDir", LibDirGB},
                   {"PlcSwLibCrypt", LibCryptCB}});
}

// The registered reader holds this page's pointer, so the registration must not outlive the page.
TKvCompilerOptionsDlg::~TKvCompilerOptionsDlg() { UnregisterSectionOwner(kCompilerOptsSection, KvOptionsFile::Group); }

void TKvCompilerOptionsDlg::BuildControls() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->addWidget(HolderPanel);
    auto* grid = new QGridLayout(HolderPanel);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* pathRow = new QHBoxLayout;
    PathL = Make<QLabel>(HolderPanel, "PathL");
    PathE = Make<QLineEdit>(HolderPanel, "PathE");
    PathBtn = Make<QToolButton>(HolderPanel, "PathBtn");
    PathBtn->setText("...");
    PathL->setBuddy(PathE);
    pathRow->addWidget(PathL);
    pathRow->addWidget(PathE, 1);
    pathRow->addWidget(PathBtn);
    grid->addLayout(pathRow, 0, 0, 1, 2);

    RemanentZoneGB = Make<QGroupBox>(HolderPanel, "RemanentZoneGB");
    auto* zone = new QVBoxLayout(RemanentZoneGB);
    CompatibleRemanZoneCB = Make<QCheckBox>(RemanentZoneGB, "CompatibleRemanZoneCB");
    RemanentZoneSettingRB = Make<QGroupBox>(RemanentZoneGB, "RemanentZoneSettingRB");
    auto* items = new QVBoxLayout(RemanentZoneSettingRB);
    // The button ids 0 to 2 are the very numbers kept in remZoneControl. Id 0 is the manual
    // setting, with which automatic recompiling cannot be combined; reordering the buttons would
    // change the meaning of stored values.
    remZone_ = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        RemanentZoneItems[i] =
            Make<QRadioButton>(RemanentZoneSettingRB, ("RemanentZoneItem" + std::to_string(i)).c_str());
        remZone_->addButton(RemanentZoneItems[i], i);
        items->addWidget(RemanentZoneItems[i]);
    }
    AutoRecompileCB = Make<QCheckBox>(RemanentZoneGB, "AutoRecompileCB");
    zone->addWidget(CompatibleRemanZoneCB);
    zone->addWidget(RemanentZoneSettingRB);
    zone->addWidget(AutoRecompileCB);
    // Spans rows 1 and 2 of the left column, beside the warnings and the generated files, which
    // take one row each on the right.
    grid->addWidget(RemanentZoneGB, 1, 0, 2, 1);

    WarningsGB = Make<QGroupBox>(HolderPanel, "WarningsGB");
    auto* warnings = new QVBoxLayout(WarningsGB);
    GenWarnCB = Make<QCheckBox>(WarningsGB, "GenWarnCB");
    WarnLongCB = Make<QCheckBox>(WarningsGB, "WarnLongCB");
    // Hidden but still in use: LoadFromCompiler fills it and StoreToCompiler writes its state
    // back.
    WarnLongCB->setVisible(false);
    warnings->addWidget(GenWarnCB);
    warnings->addWidget(WarnLongCB);
    grid->addWidget(WarningsGB, 1, 1);

    GenerFileGroupBox = Make<QGroupBox>(HolderPanel, "GenerFileGroupBox");
    auto* files = new QVBoxLayout(GenerFileGroupBox);
    ProgListCB = Make<QCheckBox>(GenerFileGroupBox, "ProgListCB");
    RegMapCB = Make<QCheckBox>(GenerFileGroupBox, "RegMapCB");
    PublicFileCB = Make<QCheckBox>(GenerFileGroupBox, "PublicFileCB");
    CrossReferencesCB = Make<QCheckBox>(GenerFileGroupBox, "CrossReferencesCB");
    for (QCheckBox* b : {ProgListCB, RegMapCB, PublicFileCB, CrossReferencesCB})
        files->addWidget(b);
    grid->addWidget(GenerFileGroupBox, 2, 1);

    LibrariesGB = Make<QGroupBox>(HolderPanel, "LibrariesGB");
    auto* libraries = new QHBoxLayout(LibrariesGB);
    // Enabled with the library group, so that the group folder a library build reads can be chosen.
    LibDirGB = Make<QGroupBox>(LibrariesGB, "LibDirGB");
    auto* dirs = new QVBoxLayout(LibDirGB);
    KorvelLibDirRB = Make<QRadioButton>(LibDirGB, "KorvelLibDirRB");
    PrjGroupLibRB = Make<QRadioButton>(LibDirGB, "PrjGroupLibRB");
    KorvelLibDirRB->setChecked(true);
    dirs->addWidget(KorvelLibDirRB);
    dirs->addWidget(PrjGroupLibRB);
    LibCryptCB = Make<QCheckBox>(LibrariesGB, "LibCryptCB");
    libraries->addWidget(LibDirGB, 1);
    libraries->addWidget(LibCryptCB);
    grid->addWidget(LibrariesGB, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // textChanged also reports texts set by code, so the node follows a fill and the directories
    // dialog as well as typing.
    connect(PathE, &QLineEdit::textChanged, this, [this] { SetNodeText(nPath, FieldText(PathL, Text(PathE->text()))); });
    connect(PathBtn, &QToolButton::clicked, this, [this] { PathBtnClick(); });
    // clicked and idClicked stay silent on setChecked, so filling the page does not run these
    // handlers as if the user had acted.
    connect(CompatibleRemanZoneCB, &QCheckBox::clicked, this, [this] { CompatibleRemanZoneCBClick(true); });
    connect(remZone_, &QButtonGroup::idClicked, this, [this] { RemanentZoneSettingRBClick(true); });
    connect(AutoRecompileCB, &QCheckBox::clicked, this, [this] { SetNodeText(nRecompile, CheckText(AutoRecompileCB)); });
    connect(GenWarnCB, &QCheckBox::clicked, this, [this] { GenWarnCBClick(true); });
    connect(WarnLongCB, &QCheckBox::clicked, this, [this] { SetNodeText(nWarnLong, CheckText(WarnLongCB)); });
    connect(ProgListCB, &QCheckBox::clicked, this, [this] { SetNodeText(nProgList, CheckText(ProgListCB)); });
    connect(RegMapCB, &QCheckBox::clicked, this, [this] { SetNodeText(nRegMap, CheckText(RegMapCB)); });
    connect(PublicFileCB, &QCheckBox::clicked, this, [this] { SetNodeText(nPublic, CheckText(PublicFileCB)); });
    connect(CrossReferencesCB, &QCheckBox::clicked, this, [this] { CrossReferencesCBClick(true); });
    // Refreshes all nodes, because the folder node's text is put together from the title and the
    // chosen button in RefreshNodeTexts.
    for (QRadioButton* b : {KorvelLibDirRB, PrjGroupLibRB})
        connect(b, &QRadioButton::clicked, this, [this] {
            TakeLibrarySettings();
            RefreshNodeTexts();
        });
    connect(LibCryptCB, &QCheckBox::clicked, this, [this] {
        TakeLibrarySettings();
        SetNodeText(nLibCrypt, CheckText(LibCryptCB));
    });
}

void TKvCompilerOptionsDlg::Localize() {
    setWindowTitle(Msg(7600));
    PathL->setText(Msg(7609));
    PathBtn->setToolTip(Msg(7617));
    RemanentZoneGB->setTitle(Msg(7618));
    CompatibleRemanZoneCB->setText(Msg(7619));
    RemanentZoneSettingRB->setTitle(Msg(7620));
    // The captions are three consecutive messages: 7621, 7622 and 7623 for items 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
        RemanentZoneItems[i]->setText(Msg(7621 + i));
    AutoRecompileCB->setText(Msg(7624));
    WarningsGB->setTitle(Msg(7601));
    GenWarnCB->setText(Msg(7602));
    WarnLongCB->setText(Msg(7603));
    GenerFileGroupBox->setTitle(Msg(7604));
    ProgListCB->setText(Msg(7605));
    RegMapCB->setText(Msg(7606));
    PublicFileCB->setText(Msg(7607));
    CrossReferencesCB->setText(Msg(7608));
    LibrariesGB->setTitle(" " + Msg(7612) + " ");
    LibDirGB->setTitle(" " + Msg(7610) + " ");
    KorvelLibDirRB->setText(Msg(7611));
    PrjGroupLibRB->setText(Msg(7613));
    LibCryptCB->setText(Msg(7614));
    UseYesNoTexts();
}

std::string TKvCompilerOptionsDlg::PageNodeText() const { return GetMsgStr(7627); }

// An empty function and a null PLC both count as no request for online changes.
bool TKvCompilerOptionsDlg::OnlineChangesRequested() const {
    const TPlcClass* plc = plc_ ? plc_() : nullptr;
    return plc && plc->RequestOnlineChanges;
}

// Without a compiler the page keeps what it shows.
void TKvCompilerOptionsDlg::LoadFromCompiler() {
    if (!TheCompiler380)
        return;
    // Asked once, so that the loaded values and the enabled state of the register map box rest on
    // the same answer.
    const bool online = OnlineChangesRequested();
    const KvCompilerPageValues values = LoadCompilerPageValues(*TheCompiler380, online);
    PathE->setText(platform::ToQString(values.includeDirs));
    CompatibleRemanZoneCB->setChecked(values.compatibleRemZone);
    // An id without a button, such as 3, leaves the choice as it was.
    if (QAbstractButton* item = remZone_->button(values.remZoneControl))
        item->setChecked(true);
    AutoRecompileCB->setChecked(values.autoRecompile);
    GenWarnCB->setChecked(values.warnings);
    WarnLongCB->setChecked(values.warnLong);
    ProgListCB->setChecked(values.programList);
    RegMapCB->setChecked(values.registerMap);
    RegMapCB->setEnabled(!online);
    PublicFileCB->setChecked(values.publicList);
    CrossReferencesCB->setChecked(values.crossReferences);
    // Filling is no user action: only the enabled states follow.
    CompatibleRemanZoneCBClick(false);
    GenWarnCBClick(false);
}

void TKvCompilerOptionsDlg::StoreToCompiler() {
    if (!TheCompiler380)
        return;
    KvCompilerPageValues values;
    values.includeDirs = Text(PathE->text());
    values.compatibleRemZone = CompatibleRemanZoneCB->isChecked();
    // checkedId is -1 while no item is chosen; the maximum turns that into 0, the manual setting.
    values.remZoneControl = std::max(remZone_->checkedId(), 0);
    values.autoRecompile = AutoRecompileCB->isChecked();
    values.warnings = GenWarnCB->isChecked();
    values.warnLong = WarnLongCB->isChecked();
    values.programList = ProgListCB->isChecked();
    values.registerMap = RegMapCB->isChecked();
    values.publicList = PublicFileCB->isChecked();
    values.crossReferences = CrossReferencesCB->isChecked();
    // The library settings are not part of these values, as TakeLibrarySettings has already stored
    // them at the click.
    StoreCompilerPageValues(values, *TheCompiler380);
}

// Rebuilds the text of every node below the page's own, whose text comes from PageNodeText. A new
// option needs its line here as well as in its click handler.
void TKvCompilerOptionsDlg::RefreshNodeTexts() {
    SetNodeText(nPath, FieldText(PathL, Text(PathE->text())));
    SetNodeText(nGenWarn, CheckText(GenWarnCB));
    SetNodeText(nWarnLong, CheckText(WarnLongCB));
    SetNodeText(nProgList, CheckText(ProgListCB));
    SetNodeText(nRegMap, CheckText(RegMapCB));
    SetNodeText(nPublic, CheckText(PublicFileCB));
    SetNodeText(nCrossRefs, CheckText(CrossReferencesCB));
    SetNodeText(nRemZone, RadioGroupText(RemanentZoneSettingRB));
    SetNodeText(nRecompile, CheckText(AutoRecompileCB));
    SetNodeText(nCompatible, CheckText(CompatibleRemanZoneCB));
    // A title " Folder " with the chosen button "Group" gives "Folder: Group"; untrimmed, the node
    // would start with a blank.
    SetNodeText(nLibDir, WithoutHotKey(Trimmed(LibDirGB->title())) + ": " +
                             WithoutHotKey(Text((KorvelLibDirRB->isChecked() ? KorvelLibDirRB : PrjGroupLibRB)->text())));
    SetNodeText(nLibCrypt, CheckText(LibCryptCB));
}

// The crypt node is the one exception, although its text is kept up to date like the others.
bool TKvCompilerOptionsDlg::ShowsValueNode(int index) const { return index != nLibCrypt; }

// The warnings and generated files, nodes 5 to 10, are left to the base class, and the folder node
// switches to the other button. False for the rest tells the caller that nothing was done.
bool TKvCompilerOptionsDlg::DoubleClickNode(int index) {
    if (index >= nGenWarn && index <= nCrossRefs)
        return TKvOptionPage::DoubleClickNode(index);
    // click() rather than setChecked, so that the clicked signal stores the settings and refreshes
    // the nodes as a mouse click would. On a disabled button click() has no effect, so the choice
    // stays, yet the double click still counts as handled.
    if (index == nLibDir) {
        (KorvelLibDirRB->isChecked() ? PrjGroupLibRB : KorvelLibDirRB)->click();
        return true;
    }
    return false;
}

// Ticked by the user, the box moves the choice to item 0, which clears automatic recompiling, and
// greys the group. Cleared, it moves the choice to item 1 and makes both available again. A fill
// passes false and so keeps the loaded choice; the zone item must already be set then, since the
// enabled states are derived from it.
void TKvCompilerOptionsDlg::CompatibleRemanZoneCBClick(bool byUser) {
    const bool compatible = CompatibleRemanZoneCB->isChecked();
    if (byUser) {
        remZone_->button(compatible ? 0 : 1)->setChecked(true);
        // setChecked does not raise idClicked, so the consequences of the new choice are drawn by
        // this direct call.
        RemanentZoneSettingRBClick(true);
    }
    RemanentZoneSettingRB->setEnabled(!compatible);
    // The same condition as in RemanentZoneSettingRBClick, needed here because a fill skips that
    // call.
    AutoRecompileCB->setEnabled(!compatible && remZone_->checkedId() != 0);
    if (byUser)
        SetNodeText(nCompatible, CheckText(CompatibleRemanZoneCB));
}

void TKvCompilerOptionsDlg::RemanentZoneSettingRBClick(bool byUser) {
    const bool manual = remZone_->checkedId() == 0;
    // Only a user's choice of the manual setting clears the recompile box; a fill shows the loaded
    // value, merely greyed.
    if (manual && byUser && AutoRecompileCB->isChecked()) {
        AutoRecompileCB->setChecked(false);
        SetNodeText(nRecompile, CheckText(AutoRecompileCB));
    }
    AutoRecompileCB->setEnabled(!manual && !CompatibleRemanZoneCB->isChecked());
    if (byUser)
        SetNodeText(nRemZone, RadioGroupText(RemanentZoneSettingRB));
}

void TKvCompilerOptionsDlg::GenWarnCBClick(bool byUser) {
    const bool on = GenWarnCB->isChecked();
    // The LONG warnings go with the warnings.
    if (byUser && !on)
        WarnLongCB->setChecked(false);
    // Outside the byUser test, so that a fill sets the enabled state too, while the loaded LONG
    // value stays as it is.
    WarnLongCB->setEnabled(on);
    if (byUser)
        SetNodeText(nGenWarn, CheckText(GenWarnCB));
}

// Ticking the box asks question 7628 first, and No takes the tick back. The node text has not been
// changed by then, so returning early leaves it in line with the cleared box; setChecked sends no
// clicked signal, so the question does not come twice.
void TKvCompilerOptionsDlg::CrossReferencesCBClick(bool byUser) {
    if (byUser && CrossReferencesCB->isChecked()) {
        const int answer = ShowMessageBoxId(Handle(), 7628, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDNO) {
            CrossReferencesCB->setChecked(false);
            return;
        }
    }
    SetNodeText(nCrossRefs, CheckText(CrossReferencesCB));
}

void TKvCompilerOptionsDlg::PathBtnClick() {
    TKvDirectoriesBuilderDlg builder(parentWidget() ? parentWidget() : this);
    builder.SetDirectories(Text(PathE->text()));
    // Without a project manager or a project directory the builder just keeps its own base folder.
    if (ITarnProjectManager* manager = PrjMngr()) {
        LPSTR dir = nullptr;
        if (SUCCEEDED(manager->GetCurProjectDir(&dir)) && dir)
            builder.BaseFolder = dir;
        // Frees the string whether or not the call succeeded; CoTaskMemFree accepts null.
        CoTaskMemFree(dir);
    }
    // Setting the text also updates the path node through textChanged; the compiler gets the
    // directories only with StoreToCompiler. A cancel leaves the field alone.
    if (builder.ShowModal() == mrOk)
        PathE->setText(platform::ToQString(builder.GetDirectories()));
}

// Checking one radio button clears the other, as both have the same parent. No clicked signal is
// sent, so showing the settings does not write them back.
void TKvCompilerOptionsDlg::ShowLibrarySettings() {
    const KvLibrarySettings& settings = GetLibrarySettings();
    (settings.korvelLibDir ? KorvelLibDirRB : PrjGroupLibRB)->setChecked(true);
    LibCryptCB->setChecked(settings.crypted);
}

// Writes both values whichever control was clicked, so the controls must have been filled by
// ShowLibrarySettings before.
void TKvCompilerOptionsDlg::TakeLibrarySettings() {
    KvLibrarySettings& settings = GetLibrarySettings();
    settings.korvelLibDir = KorvelLibDirRB->isChecked();
    settings.crypted = LibCryptCB->isChecked();
}

// The group is hidden as well as disabled for a type that IsLargeCpmType rejects. Both states are
// set each time, because opening a project disables the group without touching its visibility.
void TKvCompilerOptionsDlg::ShowLibrariesFor(int cpmType) {
    const bool libraries = IsLargeCpmType(cpmType);
    LibrariesGB->setVisible(libraries);
    LibrariesGB->setEnabled(libraries);
}
