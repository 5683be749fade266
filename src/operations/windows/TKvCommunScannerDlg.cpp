/*
 * Builds a modal options dialog: two groups of three radio buttons, a spin box for a length, a
 * check box and OK and Cancel. SetFilters and SetBufferLength load the values before Execute, and
 * MonitorFilter, ScannerFilter and BufferLength read them back from the widgets, which hold the
 * only copy. KvMonitorList translates between filter words and radio positions in both directions
 * and clamps the length. The form applies nothing itself, so the modal result tells the caller
 * whether to read the values.
 */
#include "TKvCommunScannerDlg.h"

#include "kvutils/KvMsgTable.h"
#include "operations/KvMonitorList.h"
#include "platform/vcl/QtText.h"
#include "shell/windows/KvDialogLayout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Fills the caller's array in display order, so an index in it is the item number used by the
// filter mapping. Sharing one parent makes the buttons exclusive within their group and
// independent of the other group.
QGroupBox* RadioGroup(QWidget* parent, const char* name, std::array<QRadioButton*, 3>& items) {
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    auto* layout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i] = new QRadioButton(group);
        items[i]->setObjectName(QString("%1_%2").arg(name).arg(i));
        layout->addWidget(items[i]);
    }
    return group;
}

int CheckedItem(const std::array<QRadioButton*, 3>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->isChecked())
            return static_cast<int>(i);
    // With no button checked the group reads as its third item.
    return 2;
}

} // namespace

TKvCommunScannerDlg::TKvCommunScannerDlg(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("KvCommunScannerDlg");
    MonitorRG = RadioGroup(this, "MonitorRG", MonitorItems);
    ManScannerRG = RadioGroup(this, "ManScannerRG", ScannerItems);
    BuffSizeLabel = new QLabel(this);
    BuffSizeV = new QSpinBox(this);
    BuffSizeV->setObjectName("BuffSizeV");
    BuffSizeV->setRange(static_cast<int>(kMonitorMinBuffer), static_cast<int>(kMonitorMaxBuffer));
    BuffSizeV->setSingleStep(10000);
    BuffSizeV->setAccelerated(true);
    // A step up from the maximum goes on to the minimum, and a step down from the minimum to the
    // maximum.
    BuffSizeV->setWrapping(true);
    BuffSizeV->setAlignment(Qt::AlignRight);
    BuffSizeV->setMinimumWidth(BuffSizeV->fontMetrics().horizontalAdvance("99999999") + 30);
    BuffSizeLabel->setBuddy(BuffSizeV);
    AutostartCB = new QCheckBox(this);
    AutostartCB->setObjectName("AutostartCB");
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");

    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(MonitorRG);
    groups->addWidget(ManScannerRG);
    layout->addLayout(groups);
    auto* size = new QHBoxLayout;
    size->addWidget(BuffSizeLabel);
    size->addWidget(BuffSizeV);
    size->addStretch(1);
    layout->addLayout(size);
    layout->addWidget(AutostartCB);
    AddButtonRow(layout, {OkBtn, CancelBtn});
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    // Comes last because it writes to every widget created above.
    Localize();
}

void TKvCommunScannerDlg::Localize() {
    const auto text = [](int id) { return platform::ToQString(GetMsgStr(id)); };
    setWindowTitle(text(9700));
    MonitorRG->setTitle(text(9701));
    ManScannerRG->setTitle(text(9705));
    // The item texts have consecutive ids: 9702 to 9704 for the first group, 9706 to 9708 for the
    // second.
    for (std::size_t i = 0; i < 3; ++i) {
        MonitorItems[i]->setText(text(9702 + static_cast<int>(i)));
        ScannerItems[i]->setText(text(9706 + static_cast<int>(i)));
    }
    BuffSizeLabel->setText(text(19910));
    AutostartCB->setText(text(9709));
    OkBtn->setText(text(2902));
    CancelBtn->setText(text(2904));
}

// The mapped item indexes the arrays unchecked, so it must lie in 0..2. Checking one button clears
// the others of its group.
void TKvCommunScannerDlg::SetFilters(WORD monitorFilter, WORD scannerFilter) {
    MonitorItems[static_cast<std::size_t>(KvMonitorList::ItemOfFilter(monitorFilter))]->setChecked(true);
    ScannerItems[static_cast<std::size_t>(KvMonitorList::ItemOfFilter(scannerFilter))]->setChecked(true);
}

WORD TKvCommunScannerDlg::MonitorFilter() const { return KvMonitorList::FilterOfItem(CheckedItem(MonitorItems)); }

WORD TKvCommunScannerDlg::ScannerFilter() const { return KvMonitorList::FilterOfItem(CheckedItem(ScannerItems)); }

void TKvCommunScannerDlg::SetBufferLength(std::size_t length) {
    // Clamping comes before the cast, so a length too large for an int is not cut to an arbitrary
    // value.
    BuffSizeV->setValue(static_cast<int>(KvMonitorList::ClampBufferLength(length)));
}

std::size_t TKvCommunScannerDlg::BufferLength() const {
    const int value = BuffSizeV->value();
    // A negative int cast straight to size_t would become huge and clamp to the upper limit
    // instead of the lower.
    return KvMonitorList::ClampBufferLength(value < 0 ? 0 : static_cast<std::size_t>(value));
}

TModalResult TKvCommunScannerDlg::Execute() {
    // The final size is needed first, since centring subtracts half of it: a screen centre of
    // (959, 519) and a 400 x 300 form, whose centre is (199, 149), give the position (760, 370).
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return ShowModal();
}
