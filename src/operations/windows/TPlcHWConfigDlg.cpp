/*
 * Shows the hardware data of the controller, one rack per tab, after a single reading that the
 * dialog starts itself. The constructor builds the widgets, puts up a waiting row and posts
 * kStartMessage; its handler runs Reading, which fills m_Data and passes the outcome to
 * Completion. Completion adds the remaining tabs and sets m_Read, and from then on a tab change
 * redraws from m_Data without asking the controller again. The Close button stays disabled until
 * the reading has come to an end.
 */
#include "TPlcHWConfigDlg.h"

#include "KvDialogLabels.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {


// The fields of a unit line "|$11|2|name|$7F|0|name|".
QStringList Fields(const std::string& line) {
    // The line starts and ends with a bar, so the split yields an empty piece at both ends. The
    // example above gives eight pieces, and dropping the outer two leaves six, one for each column
    // of the unit table.
    QStringList fields = platform::ToQString(line).split('|');
    if (!fields.isEmpty())
        fields.removeFirst();
    if (!fields.isEmpty())
        fields.removeLast();
    return fields;
}

} // namespace

TPlcHWConfigDlg::TPlcHWConfigDlg(QWidget* owner, KvPlcSysFactory factory)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Factory(std::move(factory)) {
    setObjectName("TPlcHWConfigDlg");
    TabControl = new QTabBar(this);
    TabControl->setObjectName("TabControl");
    TabControl->setExpanding(false);
    auto* head = new QGridLayout;
    PlcAddressL = NamedLabel(this, "PlcAddressL"), PlcAddressVal = NamedLabel(this, "PlcAddressVal");
    RirAzontificationL = NamedLabel(this, "RirAzontificationL"), RirAzontificationVal = NamedLabel(this, "RirAzontificationVal");
    IONumberL = NamedLabel(this, "IONumberL"), IONumberVal = NamedLabel(this, "IONumberVal");
    head->addWidget(PlcAddressL, 0, 0), head->addWidget(PlcAddressVal, 0, 1);
    head->addWidget(RirAzontificationL, 1, 0), head->addWidget(RirAzontificationVal, 1, 1);
    head->addWidget(IONumberL, 2, 0), head->addWidget(IONumberVal, 2, 1);
    head->setColumnStretch(1, 1);
    head->setColumnMinimumWidth(0, 130);

    BigDescrPanel = new QWidget(this);
    BigDescrPanel->setObjectName("BigDescrPanel");
    auto* big = new QGridLayout(BigDescrPanel);
    big->setContentsMargins(0, 0, 0, 0);
    QWidget* b = BigDescrPanel;
    InpControlL = NamedLabel(b, "InpControlL"), InpControlVal = NamedLabel(b, "InpControlVal");
    OutpControlL = NamedLabel(b, "OutpControlL"), OutpControlVal = NamedLabel(b, "OutpControlVal");
    AttributesL = NamedLabel(b, "AttributesL"), AttributesVal = NamedLabel(b, "AttributesVal");
    ErrorStackL = NamedLabel(b, "ErrorStackL"), ErrorStackVal = NamedLabel(b, "ErrorStackVal");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A fixed-width font keeps the characters of these four values in line with each other.
    for (QLabel* v : {InpControlVal, OutpControlVal, AttributesVal, ErrorStackVal})
        v->setFont(fixed);
    UnitCardsL = NamedLabel(b, "UnitCardsL");
    UnitCadrsLB = new QTreeWidget(b);
    UnitCadrsLB->setObjectName("UnitCadrsLB");
    UnitCadrsLB->setRootIsDecorated(false);
    UnitCadrsLB->setColumnCount(6);
    UnitCadrsLB->header()->setSectionsClickable(false);
    UnitCadrsLB->header()->setStretchLastSection(false);
    UnitCadrsLB->setMinimumSize(400, 180);
    UnitCardsL->setBuddy(UnitCadrsLB);
    AddInfoL = NamedLabel(b, "AddInfoL");
    AddInfoP = new QWidget(b);
    AddInfoP->setObjectName("AddInfoP");
    auto* addInfo = new QVBoxLayout(AddInfoP);
    addInfo->setContentsMargins(0, 0, 0, 0);
    AddInfoLB = new QListWidget(AddInfoP);
    AddInfoLB->setObjectName("AddInfoLB");
    AddInfoLB->setMaximumHeight(90);
    addInfo->addWidget(AddInfoLB);
    AddInfoL->setBuddy(AddInfoLB);
    RefusalL = NamedLabel(b, "RefusalL");
    RefusalL->setStyleSheet("color: red");
    RefusalL->hide();
    int r = 0;
    // The comma operator finishes the left call first, so label and value land in the same row and
    // r moves on only after the value is placed.
    big->addWidget(InpControlL, r, 0), big->addWidget(InpControlVal, r++, 1);
    big->addWidget(OutpControlL, r, 0), big->addWidget(OutpControlVal, r++, 1);
    big->addWidget(AttributesL, r, 0), big->addWidget(AttributesVal, r++, 1);
    big->addWidget(ErrorStackL, r, 0), big->addWidget(ErrorStackVal, r++, 1);
    big->addWidget(UnitCardsL, r++, 0, 1, 2);
    big->addWidget(UnitCadrsLB, r++, 0, 1, 2);
    big->addWidget(RefusalL, r++, 0, 1, 2);
    big->addWidget(AddInfoL, r++, 0, 1, 2);
    big->addWidget(AddInfoP, r++, 0, 1, 2);
    big->setColumnStretch(1, 1);
    big->setColumnMinimumWidth(0, 130);

    CloseBtn = new QPushButton(this);
    CloseBtn->setObjectName("CloseBtn");
    // Closing is held back until Reading or Completion enables the button, as the reading works on
    // this dialog's members.
    CloseBtn->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TabControl);
    layout->addLayout(head);
    layout->addWidget(BigDescrPanel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);
    SetButtonModalResult(CloseBtn, mrOk);
    SetCancelButton(CloseBtn);
    // Adding the first tab makes it current and emits this signal while there is no data yet.
    // m_Read filters that out, as it does for any change before Completion has finished.
    connect(TabControl, &QTabBar::currentChanged, this, [this](int) {
        if (m_Read)
            ShowRack();
    });
    Localize();
    resize(560, 520);
    // Posted rather than called, so that the constructor returns and the modal loop can bring up
    // the window before the blocking reading starts.
    platform::GetWindowLayer().PostMessage(Handle(), kStartMessage, 0, 0);
}

// Sets the texts and also the waiting state: the unit table is emptied down to one message row and
// the additional information is hidden. A call after the reading would therefore need a ShowRack
// to bring the rack's rows back.
void TPlcHWConfigDlg::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(19881)));
    SetLabelText(PlcAddressL, GetMsgStr(6403));
    SetLabelText(RirAzontificationL, GetMsgStr(6404));
    SetLabelText(IONumberL, GetMsgStr(6405));
    SetLabelText(InpControlL, GetMsgStr(6406));
    SetLabelText(OutpControlL, GetMsgStr(6407));
    SetLabelText(AttributesL, GetMsgStr(6408));
    SetLabelText(ErrorStackL, GetMsgStr(6409));
    SetLabelText(UnitCardsL, GetMsgStr(6410));
    SetLabelText(AddInfoL, GetMsgStr(6416));
    UnitCadrsLB->setHeaderLabels({platform::ToQString(GetMsgStr(6411)), "#", platform::ToQString(GetMsgStr(6412)),
                                  platform::ToQString(GetMsgStr(6413)), "#", platform::ToQString(GetMsgStr(6414))});
    // One width for each of the six header labels above; the loop limit has to follow if a column
    // is added.
    const int widths[] = {40, 28, 120, 40, 28, 120};
    for (int i = 0; i < 6; ++i)
        UnitCadrsLB->setColumnWidth(i, widths[i]);
    CloseBtn->setText(platform::ToQString(GetMsgStr(2907)));
    // The first tab exists before the count of racks is known. The check keeps a repeated call
    // from adding another one.
    if (TabControl->count() == 0)
        TabControl->addTab(platform::ToQString(GetMsgStr(6402) + " 0"));
    UnitCadrsLB->clear();
    UnitCadrsLB->addTopLevelItem(new QTreeWidgetItem(QStringList{platform::ToQString(GetMsgStr(6401))}));
    // Spanning works only once the item belongs to a tree, so it follows the insertion. It lets
    // the message run across all six columns instead of being cut to the first, which is 40 pixels
    // wide.
    UnitCadrsLB->topLevelItem(0)->setFirstColumnSpanned(true);
    for (QWidget* w : {static_cast<QWidget*>(AddInfoL), AddInfoP})
        w->hide();
}

// Both messages end in the same place: the start message reaches Completion through Reading, the
// done message calls it directly with its WParam as the failure flag.
void TPlcHWConfigDlg::WndProc(TMessage& message) {
    TDialogForm::WndProc(message);
    if (message.Msg == kStartMessage)
        Reading();
    else if (message.Msg == kDoneMessage)
        Completion(message.WParam);
}

// Turns the three results of the reading into dialog states. NotLocked leaves Completion out, so
// no tabs are added and m_Read stays false; Failed passes -1, which Completion takes as failure
// because it is not zero; the remaining result passes 0.
void TPlcHWConfigDlg::Reading() {
    const KvHardwareData::ReadResult result = m_Data.Read(m_Factory);
    // A lock not given keeps the waiting line until the user closes the dialog.
    if (result == KvHardwareData::ReadResult::NotLocked) {
        CloseBtn->setEnabled(true);
        return;
    }
    // The completion at once: the reading already runs from the dialog's own posted message.
    Completion(result == KvHardwareData::ReadResult::Failed ? WPARAM(-1) : 0);
}

void TPlcHWConfigDlg::Completion(WPARAM failed) {
    CloseBtn->setEnabled(true);
    if (failed != 0) {
        SetModalResult(mrCancel);
        ShowMessageBoxId(Handle(), 5620, MB_ICONERROR | MB_OK);
        return;
    }
    // Starts at 1 because Localize has already made tab 0. With three racks the loop adds the tabs
    // 1 and 2.
    for (int i = 1; i < m_Data.Count(); ++i)
        TabControl->addTab(platform::ToQString(GetMsgStr(6402) + " " + std::to_string(i)));
    // Set after the tabs are in place and before the explicit ShowRack, so the first drawing
    // happens once, with the full set of tabs.
    m_Read = true;
    ShowRack();
}

// Redraws everything from the rack of the current tab. The tab index is the rack index, so tabs
// must keep the order in which Completion added them.
void TPlcHWConfigDlg::ShowRack() {
    const KvRackView v = m_Data.View(TabControl->currentIndex());
    UnitCadrsLB->clear();
    SetLabelText(PlcAddressVal, v.Address);
    SetLabelText(RirAzontificationVal, v.Identification);
    SetLabelText(IONumberVal, v.IoCount);
    RefusalL->setVisible(!v.Refusal.empty());
    SetLabelText(RefusalL, v.Refusal);
    // A rack without details shows just the three lines of the head; the panel keeps its old texts
    // but is hidden until a rack with details fills it again.
    if (!v.Details) {
        BigDescrPanel->hide();
        return;
    }
    BigDescrPanel->show();
    SetLabelText(InpControlVal, v.InputControl);
    SetLabelText(OutpControlVal, v.OutputControl);
    SetLabelText(AttributesVal, v.Attributes);
    SetLabelText(ErrorStackVal, v.ErrorStack);
    for (const std::string& line : v.UnitLines)
        UnitCadrsLB->addTopLevelItem(new QTreeWidgetItem(Fields(line)));
    // Emptied on each drawing with details, otherwise the lines would pile up with every change of
    // tab.
    AddInfoLB->clear();
    AddInfoL->setVisible(v.ShowAdditional);
    AddInfoP->setVisible(v.ShowAdditional);
    for (const std::string& text : v.Additional)
        AddInfoLB->addItem(platform::ToQString(text));
}
