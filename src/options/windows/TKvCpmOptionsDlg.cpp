/*
 * Shows the compiler's central-unit record in radio groups, spin boxes and check boxes, and writes
 * it back when the controls differ from it. The compiler's record is the master: LoadControls, an
 * opened project and a closed one copy it into WorkingOptions and pass it to ShowOptions, while
 * StoreControls collects the controls through GetOptions, replaces the record and broadcasts the
 * request to write the directives. Control signals keep the texts of the page's nodes current,
 * whether the user or ShowOptions made the change. A changed unit type bypasses this path:
 * CpmChanged puts it straight into the record.
 */
#include "TKvCpmOptionsDlg.h"

#include "KvPageControls.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "options/KvCompilerPageValues.h"
#include "platform/vcl/QtText.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvMainFileEditorMessages.h"
#include "shell/KvShellMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using optionpage::Make;
using optionpage::Msg;
using optionpage::Text;

namespace {

// Node indexes of the page's list.
enum Node { nPage, nOutBlk, nRunEn, nStartup, nProtTab, nFirstAlarm, nCycleError, nBackupRegs, nSummerTime };



// A radio group of items with their indexes as ids.
template <std::size_t N>
QButtonGroup* MakeRadioGroup(QWidget* parent, const char* name, QGroupBox*& group, QRadioButton* (&items)[N]) {
    // The ids equal the array indexes, and those are the numbers the record stores, so checkedId()
    // can go into the record without a table. Reordering the items would change the meaning of
    // stored values. The group and items parameters are references, so this fills the page's own
    // members.
    group = Make<QGroupBox>(parent, name);
    auto* layout = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(group);
    for (std::size_t i = 0; i < N; ++i) {
        items[i] = Make<QRadioButton>(group, (std::string(name) + "Item" + std::to_string(i)).c_str());
        buttons->addButton(items[i], static_cast<int>(i));
        layout->addWidget(items[i]);
    }
    // An exclusive group has no checked button until one is set, and checkedId() is then -1. This
    // gives it a valid choice from the start.
    items[0]->setChecked(true);
    return buttons;
}

// Falls back to the first item when the index has no button, so a record with an unknown value
// still leaves a choice shown. In a group of three, 2 checks the last item and 7 checks item 0;
// storing the page afterwards writes 0.
void Select(QButtonGroup* group, int index) {
    if (QAbstractButton* b = group->button(index))
        b->setChecked(true);
    else if (QAbstractButton* first = group->button(0))
        first->setChecked(true);
}

QSpinBox* NumberField(QWidget* parent, const char* name, int high) {
    auto* field = Make<QSpinBox>(parent, name);
    field->setRange(0, high);
    field->setSingleStep(1);
    return field;
}

// Both bounds belong to the range, so a time exactly at the minimum or maximum draws no notice.
bool InTimeRange(int ms) { return ms >= kMinCpmTimeMs && ms <= kMaxCpmTimeMs; }

} // namespace

// BuildControls must run first, because ShowOptions, the visibility call and Bind all use the
// control pointers it fills. The record is shown without asking about the remanent zone, so
// constructing the page opens no question.
TKvCpmOptionsDlg::TKvCpmOptionsDlg(QWidget* owner) : TKvOptionPage(owner) {
    setObjectName("KvCpmOptionsDlg");
    BuildControls();
    TarnSink.Use_TarnProject = true;
    TarnSink.Use_TarnCpm = true;
    TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType type) { ProjectOpened(type); };
    // The system argument is dropped: the type and the memory size are all that CpmChanged works
    // with.
    TarnSink.On_Cpm_CpmChanged = [this](tagEnumVaskSystem, tagEnumCpmType type, long size) { CpmChanged(type, size); };
    UsesMainFileDirectives = true;
    WorkingOptions = GetProjectCpmOptions();
    ShowOptions(WorkingOptions, false);
    // Hiding the box also removes its node from the list, because ShowsValueNode asks for this
    // visibility.
    SummerTimeAutoCB->setVisible(IsLargeCpmType(WorkingOptions.type));
    UseOnOffTexts();
    // The entries stand in the order of the Node enum, whose values serve as indexes in
    // SetNodeText. A new entry needs its enumerator at the same place, or texts land on the wrong
    // node. The page's own node shares the output blocking group with the node after it.
    Bind("PlcSw", {{"PlcSwCpm", OutBlkRG},
                   {"SwCpmOutBlk", OutBlkRG},
                   {"SwCpmRunEn", RunEnableRG},
                   {"SwCpmStartup", PlcStartRG},
                   {"SwCpmProtTab", ProtTablesCB},
                   {"SwCpm1stAlarm", FirstAlarmVal},
                   {"SwCpmCycErr", CycleErrorVal},
                   {"SwCpmBackupReg", BackupRegsVal},
                   {"SwCpmSummerTimeAuto", SummerTimeAutoCB}});
}

void TKvCpmOptionsDlg::BuildControls() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->addWidget(HolderPanel);
    auto* grid = new QGridLayout(HolderPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    CpmTypeL = Make<QLabel>(HolderPanel, "CpmTypeL");
    QFont bold = CpmTypeL->font();
    bold.setBold(true);
    CpmTypeL->setFont(bold);
    grid->addWidget(CpmTypeL, 0, 0, 1, 2);
    outBlk_ = MakeRadioGroup(HolderPanel, "OutBlkRG", OutBlkRG, OutBlkItems);
    runEnable_ = MakeRadioGroup(HolderPanel, "RunEnableRG", RunEnableRG, RunEnableItems);
    plcStart_ = MakeRadioGroup(HolderPanel, "PlcStartRG", PlcStartRG, PlcStartItems);
    grid->addWidget(OutBlkRG, 1, 0);
    grid->addWidget(RunEnableRG, 1, 1);
    grid->addWidget(PlcStartRG, 2, 0);

    auto* values = new QWidget(HolderPanel);
    auto* fields = new QGridLayout(values);
    fields->setContentsMargins(0, 0, 0, 0);
    ProtTablesCB = Make<QCheckBox>(values, "ProtTablesCB");
    FirstAlarmL = Make<QLabel>(values, "FirstAlarmL");
    FirstAlarmVal = NumberField(values, "FirstAlarmVal", 65535);
    FirstAlarmUnit = Make<QLabel>(values, "FirstAlarmUnit");
    CycleErrorL = Make<QLabel>(values, "CycleErrorL");
    CycleErrorVal = NumberField(values, "CycleErrorVal", 65535);
    CycleErrorUnit = Make<QLabel>(values, "CycleErrorUnit");
    BackupRegsL = Make<QLabel>(values, "BackupRegsL");
    // A starting limit until ShowOptions sets the maximum from the type in the record.
    BackupRegsVal = NumberField(values, "BackupRegsVal", GetRemanentZoneLimit(6));
    FirstAlarmL->setBuddy(FirstAlarmVal);
    CycleErrorL->setBuddy(CycleErrorVal);
    BackupRegsL->setBuddy(BackupRegsVal);
    fields->addWidget(ProtTablesCB, 0, 0, 1, 3);
    fields->addWidget(FirstAlarmL, 1, 0);
    fields->addWidget(FirstAlarmVal, 1, 1);
    fields->addWidget(FirstAlarmUnit, 1, 2);
    fields->addWidget(CycleErrorL, 2, 0);
    fields->addWidget(CycleErrorVal, 2, 1);
    fields->addWidget(CycleErrorUnit, 2, 2);
    fields->addWidget(BackupRegsL, 3, 0);
    fields->addWidget(BackupRegsVal, 3, 1);
    fields->setColumnStretch(3, 1);
    grid->addWidget(values, 2, 1);

    TimeRangeL = Make<QLabel>(HolderPanel, "TimeRangeL");
    TimeRangeL->setStyleSheet("#TimeRangeL { color: #b00000; }");
    TimeRangeL->setWordWrap(true);
    TimeRangeL->setVisible(false);
    grid->addWidget(TimeRangeL, 3, 0, 1, 2);
    SummerTimeAutoCB = Make<QCheckBox>(HolderPanel, "SummerTimeAutoCB");
    grid->addWidget(SummerTimeAutoCB, 4, 0, 1, 2);
    DefaultBtn = Make<QPushButton>(HolderPanel, "DefaultBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DefaultBtn);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // A change of choice raises idToggled twice, once for the button that goes off and once for
    // the one that goes on. Acting on the checked one writes the node text once, when the new
    // choice is already in place.
    auto onItem = [this](QButtonGroup* group, int node, QGroupBox* box) {
        connect(group, &QButtonGroup::idToggled, this, [this, node, box](int, bool checked) {
            if (checked)
                SetNodeText(node, RadioGroupText(box));
        });
    };
    onItem(outBlk_, nOutBlk, OutBlkRG);
    onItem(runEnable_, nRunEn, RunEnableRG);
    onItem(plcStart_, nStartup, PlcStartRG);
    connect(ProtTablesCB, &QCheckBox::toggled, this, [this] { SetNodeText(nProtTab, CheckText(ProtTablesCB)); });
    // Also runs when ShowOptions sets a different value, so the range notice follows loaded values
    // as well as typed ones.
    connect(FirstAlarmVal, &QSpinBox::valueChanged, this, [this] {
        SetNodeText(nFirstAlarm, NumberText(FirstAlarmL, FirstAlarmVal, FirstAlarmUnit));
        ShowTimeRange();
    });
    connect(CycleErrorVal, &QSpinBox::valueChanged, this, [this] {
        SetNodeText(nCycleError, NumberText(CycleErrorL, CycleErrorVal, CycleErrorUnit));
        ShowTimeRange();
    });
    connect(BackupRegsVal, &QSpinBox::valueChanged, this,
            [this] { SetNodeText(nBackupRegs, NumberText(BackupRegsL, BackupRegsVal, nullptr)); });
    connect(SummerTimeAutoCB, &QCheckBox::toggled, this,
            [this] { SetNodeText(nSummerTime, CheckText(SummerTimeAutoCB)); });
    connect(DefaultBtn, &QPushButton::clicked, this, [this] { DefaultBtnClick(); });
}

// Runs again on a change of language, so it also renews what is composed from messages: the type
// label, the on/off texts and the range notice. The items of a group take consecutive message
// numbers; output blocking uses 6106 to 6108 and RUN enabling 6110 to 6112.
void TKvCpmOptionsDlg::Localize() {
    setWindowTitle(Msg(6100));
    ShowCpmType(GetProjectCpmOptions().type);
    OutBlkRG->setTitle(Msg(6105));
    RunEnableRG->setTitle(Msg(6109));
    PlcStartRG->setTitle(Msg(6102));
    for (int i = 0; i < 3; ++i) {
        OutBlkItems[i]->setText(Msg(6106 + i));
        RunEnableItems[i]->setText(Msg(6110 + i));
    }
    PlcStartItems[0]->setText(Msg(6103));
    PlcStartItems[1]->setText(Msg(6104));
    ProtTablesCB->setText(Msg(6113));
    FirstAlarmL->setText(Msg(6114));
    CycleErrorL->setText(Msg(6115));
    BackupRegsL->setText(Msg(6116));
    FirstAlarmUnit->setText(Msg(6117));
    CycleErrorUnit->setText(Msg(6117));
    SummerTimeAutoCB->setText(Msg(6118));
    DefaultBtn->setText(Msg(6119));
    UseOnOffTexts();
    ShowTimeRange();
}

void TKvCpmOptionsDlg::ShowCpmType(int type) {
    // A type without a letter yields zero, and the label then ends after the caption instead of
    // showing a null character.
    const char letter = GetCpmTypeLetter(type);
    CpmTypeL->setText(Msg(6101) + "  " + (letter ? QString(QChar(letter)) : QString()));
}

// Setting the controls raises their change signals, which bring the node texts and the range
// notice up to date. The record itself is not touched: a zone shortened by Yes reaches the
// compiler when the page is stored.
void TKvCpmOptionsDlg::ShowOptions(const CpmOptions& record, bool ask) {
    ShowCpmType(record.type);
    ProtTablesCB->setChecked(record.protectedTables != 0);
    Select(plcStart_, record.startMode);
    Select(outBlk_, record.outputBlocking);
    Select(runEnable_, record.runEnabling);
    // The record counts both times in units of 10 ms and the fields show milliseconds: a stored 25
    // appears as 250.
    FirstAlarmVal->setValue(record.firstAlarm * 10);
    CycleErrorVal->setValue(record.maxCycle * 10);
    const std::int32_t bound = GetRemanentZoneLimit(record.type);
    // A negative length counts as zero. With a limit of 1000 and a stored 1500, Yes shows 1000,
    // while No, or a call without ask, keeps 1500.
    std::int32_t zone = std::max(record.remanentZone, 0);
    if (zone > bound && ask) {
        char text[512];
        std::snprintf(text, sizeof text, GetMsgStr(6122).c_str(), static_cast<unsigned>(zone),
                      static_cast<unsigned>(bound));
        if (ShowMessageBox(Handle(), text, MB_YESNO) == IDYES)
            zone = bound;
    }
    // A longer zone kept by No stays in the field and goes back unchanged.
    BackupRegsVal->setMaximum(std::max(bound, zone));
    // The maximum has to be raised before this call, since a spin box cuts a value to its range
    // and would shorten the zone silently.
    BackupRegsVal->setValue(zone);
    SummerTimeAutoCB->setChecked(record.autoSummerTime != 0);
}

// The inverse of ShowOptions. The type comes from the compiler's record because the page has no
// control to edit it, and a group without a checked button, which reports -1, is stored as 0.
void TKvCpmOptionsDlg::GetOptions(CpmOptions& out) const {
    out.type = GetProjectCpmOptions().type;
    out.protectedTables = ProtTablesCB->isChecked() ? 1 : 0;
    out.startMode = std::max(plcStart_->checkedId(), 0);
    out.outputBlocking = std::max(outBlk_->checkedId(), 0);
    out.runEnabling = std::max(runEnable_->checkedId(), 0);
    // The times as the compiler takes them: a "#useoption" line outside its range would not compile.
    out.firstAlarm = CpmTimeUnits(FirstAlarmVal->value());
    out.maxCycle = CpmTimeUnits(CycleErrorVal->value());
    out.remanentZone = BackupRegsVal->value();
    // The box can stay checked while hidden, after a change to a type without the setting, so the
    // type is tested as well and such a record gets 0.
    out.autoSummerTime = IsLargeCpmType(out.type) && SummerTimeAutoCB->isChecked() ? 1 : 0;
}

// Builds one line for each time outside the range, giving the range, the entered value and the
// value that will be stored. The last comes from the same CpmTimeUnits call as in GetOptions,
// times 10 to return to milliseconds, so the notice and the stored record agree. With both times
// in range the label is hidden.
void TKvCpmOptionsDlg::ShowTimeRange() {
    std::string text;
    for (const QSpinBox* field : {FirstAlarmVal, CycleErrorVal}) {
        const int ms = field->value();
        if (InTimeRange(ms))
            continue;
        if (!text.empty())
            text += "\n";
        char line[256];
        std::snprintf(line, sizeof line, GetMsgStr(19761).c_str(), kMinCpmTimeMs, kMaxCpmTimeMs, ms, CpmTimeUnits(ms) * 10);
        text += line;
    }
    TimeRangeL->setText(platform::ToQString(text));
    TimeRangeL->setVisible(!text.empty());
}

// Visibility is asked relative to the panel, because isVisible() would be false whenever the page
// itself is not on screen, and the node would vanish with it.
bool TKvCpmOptionsDlg::SummerTimeShown() const { return SummerTimeAutoCB->isVisibleTo(HolderPanel); }

bool TKvCpmOptionsDlg::ShowsValueNode(int index) const { return index != nSummerTime || SummerTimeShown(); }

// The one path that asks about an overlong zone.
void TKvCpmOptionsDlg::LoadControls() {
    WorkingOptions = GetProjectCpmOptions();
    ShowOptions(WorkingOptions, true);
}

void TKvCpmOptionsDlg::RefreshNodeTexts() {
    SetNodeText(nOutBlk, RadioGroupText(OutBlkRG));
    SetNodeText(nRunEn, RadioGroupText(RunEnableRG));
    SetNodeText(nStartup, RadioGroupText(PlcStartRG));
    SetNodeText(nProtTab, CheckText(ProtTablesCB));
    SetNodeText(nFirstAlarm, NumberText(FirstAlarmL, FirstAlarmVal, FirstAlarmUnit));
    SetNodeText(nCycleError, NumberText(CycleErrorL, CycleErrorVal, CycleErrorUnit));
    SetNodeText(nBackupRegs, NumberText(BackupRegsL, BackupRegsVal, nullptr));
    SetNodeText(nSummerTime, CheckText(SummerTimeAutoCB));
}

// An unchanged page ends at the comparison, so leaving it causes no rewrite of the main file. The
// record is replaced before the message goes out, so a receiver that reads it finds the new
// values.
void TKvCpmOptionsDlg::StoreControls() {
    CpmOptions record;
    GetOptions(record);
    CpmOptions& compiler = GetProjectCpmOptions();
    if (record == compiler)
        return;
    compiler = record;
    WorkingOptions = record;
    SendMessageToAllForms(Handle(), WM_KV_WRITE_MAIN_FILE_DIRECTIVES, 0, 0);
}

// Nodes with two states are switched in place: click() toggles the check box, and the start mode
// goes from 0 to 1 or back. False reports that the double click was not used here.
bool TKvCpmOptionsDlg::DoubleClickNode(int index) {
    if (index == nProtTab) {
        ProtTablesCB->click();
        return true;
    }
    if (index == nStartup) {
        Select(plcStart_, plcStart_->checkedId() == 0 ? 1 : 0);
        return true;
    }
    return false;
}

// Puts the defaults into the controls alone; the compiler's record changes when the page is
// stored. The unit type is carried over from the current record, so the zone limit and the type
// label still fit the project.
void TKvCpmOptionsDlg::DefaultBtnClick() {
    CpmOptions record;
    Compiler380::GetDefaultCpmOptions(record);
    record.type = GetProjectCpmOptions().type;
    ShowOptions(record, false);
    OutBlkRG->setFocus();
    if (QAbstractButton* checked = outBlk_->checkedButton())
        checked->setFocus();
}

// The memory size is taken before the type is compared, so a new size counts even when the type
// stays the same. A size of 0 leaves the compiler's value alone. The early return for an equal
// type also spares a rewrite of the main file.
void TKvCpmOptionsDlg::CpmChanged(int type, long programMemorySize) {
    if (programMemorySize != 0 && TheCompiler380)
        TheCompiler380->m_nProgramSizeG = static_cast<std::int32_t>(programMemorySize);
    CpmOptions& compiler = GetProjectCpmOptions();
    if (type == compiler.type)
        return;
    compiler.type = type;
    ShowCpmType(type);
    SummerTimeAutoCB->setVisible(IsLargeCpmType(type));
    // The main file carries the new type.
    SendMessageToAllForms(Handle(), WM_KV_WRITE_MAIN_FILE_DIRECTIVES, 0, 0);
}

void TKvCpmOptionsDlg::ProjectOpened(int type) {
    WorkingOptions = GetProjectCpmOptions();
    ShowOptions(WorkingOptions, false);
    SummerTimeAutoCB->setVisible(IsLargeCpmType(type));
}

// The base class handles the message first. After a project closes, the controls are filled again
// from the compiler's record, without a question, so they stop showing edits made for the closed
// project.
void TKvCpmOptionsDlg::WndProc(TMessage& message) {
    TKvOptionPage::WndProc(message);
    if (message.Msg == WM_KV_PROJECT_CLOSED) {
        WorkingOptions = GetProjectCpmOptions();
        ShowOptions(WorkingOptions, false);
    }
}
