/*
 * Shows what the controller reports on five pages: program, errors, additional figures, clock and
 * driver. Showing the dialog queues a refresh, which clears the old values, reads the status and
 * maps under the controller's channel into members, releases the channel and then calls FillPages.
 * FillPages takes the channel once more and spreads the data over the pages. The error page works
 * from three arrays indexed by row (help key, address, can go to), filled by FillErrorStack and
 * read by the buttons. Going to an error closes the dialog with mrOk, and the caller then fetches
 * the file and line.
 */
#include "TPlcInformationsDlg.h"

#include "KvDialogLabels.h"

#include "KvDialogChannel.h"

#include "automation/KorvelLocalTypeLib.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceInfo.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcDialogRules.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Unknown.h"
#include "platform/vcl/QtText.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "shell/KvHelpSets.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvHelpViewer.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

namespace {

// Waiting time for the channel, shared by the refresh, the filling of the pages and the setting of
// the clock.
constexpr int kChannelTimeoutMs = 5000;

void SetId(QLabel* label, int id) { SetLabelText(label, GetMsgStr(id)); }
void SetId(QPushButton* button, int id) { button->setText(platform::ToQString(GetMsgStr(id))); }

// Row of a grid: label, value and an optional unit label.
void Row(QGridLayout* grid, int row, QLabel* label, QLabel* value, QLabel* unit = nullptr) {
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    if (unit)
        grid->addWidget(unit, row, 2);
}

// A value label that shows its text selectable, as the values of an information page are.
QLabel* Value(QWidget* parent, const char* name) {
    QLabel* v = NamedLabel(parent, name);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->setMinimumWidth(160);
    return v;
}

std::int64_t FileTimeSeconds(const FILETIME& t) {
    // A FILETIME counts steps of 100 ns, so ten million make a second. The count
    // 116444736000000000 gives 11644473600 seconds, and the subtraction turns that into 0, the
    // start of 1970. The result is in UTC.
    const std::uint64_t ticks = (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL; // 1601 to 1970
}

} // namespace

TPlcInformationsDlg::TPlcInformationsDlg(QWidget* owner, TPlcClass& plc)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Plc(plc) {
    setObjectName("TPlcInformationsDlg");
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    // The order of these calls fixes the page numbers: SetPage, PageOfCommand and the tab texts in
    // Localize all count on program 0, errors 1, additional 2, clock 3 and driver 4. The pages
    // must also exist before the connections below, which use their buttons.
    BuildProgramPage();
    BuildErrorsPage();
    BuildAdditionalPage();
    BuildClockPage();
    BuildDriverPage();
    CloseBtn = new QPushButton(this);
    CloseBtn->setObjectName("CloseBtn");
    RefreshBtn = new QPushButton(this);
    RefreshBtn->setObjectName("RefreshBtn");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RefreshBtn);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);
    // Close answers mrCancel, which leaves mrOk to GotoBtnClick alone; the caller opens a file
    // only for mrOk.
    SetButtonModalResult(CloseBtn, mrCancel);
    SetCancelButton(CloseBtn);
    SetDefaultButton(CloseBtn);
    connect(RefreshBtn, &QPushButton::clicked, this, &TPlcInformationsDlg::RefreshBtnClick);
    connect(GotoBtn, &QPushButton::clicked, this, &TPlcInformationsDlg::GotoBtnClick);
    connect(AboutErrBtn, &QPushButton::clicked, this, &TPlcInformationsDlg::AboutErrBtnClick);
    connect(ComputerTimeBtn, &QPushButton::clicked, this, &TPlcInformationsDlg::ComputerTimeBtnClick);
    connect(SetPlcClockBtn, &QPushButton::clicked, this, &TPlcInformationsDlg::SetPlcClockBtnClick);
    Localize();
    resize(520, 420);
}

void TPlcInformationsDlg::BuildProgramPage() {
    ProgramTS = new QWidget;
    ProgramTS->setObjectName("ProgramTS");
    auto* grid = new QGridLayout(ProgramTS);
    QWidget* p = ProgramTS;
    CpmTypeL = NamedLabel(p, "CpmTypeL"), CpmTypeVal = Value(p, "CpmTypeVal");
    PlcModeL = NamedLabel(p, "PlcModeL"), PlcModeVal = Value(p, "PlcModeVal");
    ProgramL = NamedLabel(p, "ProgramL"), ProgramVal = Value(p, "ProgramVal");
    TargetCpmL = NamedLabel(p, "TargetCpmL"), TargetCpmVal = Value(p, "TargetCpmVal");
    CompilerL = NamedLabel(p, "CompilerL"), CompilerVal = Value(p, "CompilerVal");
    DateTimeL = NamedLabel(p, "DateTimeL"), DateTimeVal = Value(p, "DateTimeVal");
    UsedMemoryL = NamedLabel(p, "UsedMemoryL"), UsedMemoryVal = Value(p, "UsedMemoryVal");
    UsedMemoryUnits = NamedLabel(p, "UsedMemoryUnits");
    DTableL = NamedLabel(p, "DTableL"), DTableVal = Value(p, "DTableVal"), DTableUnits = NamedLabel(p, "DTableUnits");
    TTableL = NamedLabel(p, "TTableL"), TTableVal = Value(p, "TTableVal"), TTableUnits = NamedLabel(p, "TTableUnits");
    FreeMemoryL = NamedLabel(p, "FreeMemoryL"), FreeMemoryVal = Value(p, "FreeMemoryVal");
    FreeMemoryUnits = NamedLabel(p, "FreeMemoryUnits");
    FreeTabMemoryL = NamedLabel(p, "FreeTabMemoryL"), FreeTabMemoryVal = Value(p, "FreeTabMemoryVal");
    FreeTabMemoryUnits = NamedLabel(p, "FreeTabMemoryUnits");
    PlcOverAllStateL = NamedLabel(p, "PlcOverAllStateL");
    ProgramCRCEqualsL = NamedLabel(p, "ProgramCRCEqualsL"), ProgramCRCEqualsV = Value(p, "ProgramCRCEqualsV");
    DalaAllocCRCEqualsL = NamedLabel(p, "DalaAllocCRCEqualsL"), DalaAllocCRCEqualsV = Value(p, "DalaAllocCRCEqualsV");
    int r = 0;
    Row(grid, r++, CpmTypeL, CpmTypeVal);
    Row(grid, r++, PlcModeL, PlcModeVal);
    Row(grid, r++, ProgramL, ProgramVal);
    Row(grid, r++, TargetCpmL, TargetCpmVal);
    Row(grid, r++, CompilerL, CompilerVal);
    Row(grid, r++, DateTimeL, DateTimeVal);
    Row(grid, r++, UsedMemoryL, UsedMemoryVal, UsedMemoryUnits);
    Row(grid, r++, DTableL, DTableVal, DTableUnits);
    Row(grid, r++, TTableL, TTableVal, TTableUnits);
    Row(grid, r++, FreeMemoryL, FreeMemoryVal, FreeMemoryUnits);
    Row(grid, r++, FreeTabMemoryL, FreeTabMemoryVal, FreeTabMemoryUnits);
    grid->addWidget(PlcOverAllStateL, r++, 0, 1, 3);
    Row(grid, r++, ProgramCRCEqualsL, ProgramCRCEqualsV);
    Row(grid, r++, DalaAllocCRCEqualsL, DalaAllocCRCEqualsV);
    // After the last increment r is the first free row. Giving it the stretch keeps the filled
    // rows together at the top.
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(3, 1);
    // These five are plain numbers with a unit beside them, so they are aligned to the right, next
    // to the unit.
    for (QLabel* v : {UsedMemoryVal, DTableVal, TTableVal, FreeMemoryVal, FreeTabMemoryVal})
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PageControl->addTab(ProgramTS, "Program");
}

void TPlcInformationsDlg::BuildErrorsPage() {
    ErrorsTS = new QWidget;
    ErrorsTS->setObjectName("ErrorsTS");
    auto* layout = new QVBoxLayout(ErrorsTS);
    ErrorStkL = NamedLabel(ErrorsTS, "ErrorStkL");
    layout->addWidget(ErrorStkL);
    auto* row = new QHBoxLayout;
    ErrorStkRG = new QWidget(ErrorsTS);
    ErrorStkRG->setObjectName("ErrorStkRG");
    ErrorStkPanel = new QWidget(ErrorsTS);
    ErrorStkPanel->setObjectName("ErrorStkPanel");
    auto* items = new QGridLayout(ErrorStkRG);
    items->setContentsMargins(0, 0, 0, 0);
    ErrorStkGroup = new QButtonGroup(this);
    QFont fixed("Fixedsys");
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    // The button id, the grid row and the index in the arrays are the same number from 0 to 7,
    // while the shown number and the object name count from 1: the item labelled 3 has id 2 and
    // the line Error3L.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Error" + std::to_string(i + 1) + "L";
        auto* item = new QRadioButton("&" + QString::number(i + 1), ErrorStkRG);
        item->setObjectName(QString("ErrorStkItem%1").arg(i + 1));
        ErrorStkItems[static_cast<std::size_t>(i)] = item;
        ErrorStkGroup->addButton(item, i);
        QLabel* line = NamedLabel(ErrorStkRG, name.c_str());
        line->setFont(fixed);
        line->setMinimumWidth(140);
        ErrorL[static_cast<std::size_t>(i)] = line;
        items->addWidget(item, i, 0);
        items->addWidget(line, i, 1);
        // A click on the line selects its item.
        line->installEventFilter(this);
    }
    connect(ErrorStkGroup, &QButtonGroup::idClicked, this, [this](int) { ErrorStkRGClick(); });
    // Selection can also change from code, which emits no click. The toggle signal covers that
    // case, and only the item switched on is acted upon, as the group also reports the one
    // switched off.
    connect(ErrorStkGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            ErrorStkRGClick();
    });
    row->addWidget(ErrorStkRG);
    auto* buttons = new QVBoxLayout;
    GotoBtn = new QPushButton(ErrorsTS);
    GotoBtn->setObjectName("GotoBtn");
    AboutErrBtn = new QPushButton(ErrorsTS);
    AboutErrBtn->setObjectName("AboutErrBtn");
    buttons->addWidget(GotoBtn);
    buttons->addWidget(AboutErrBtn);
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row);
    layout->addStretch(1);
    ErrorStkPanel->hide();
    PageControl->addTab(ErrorsTS, "Errors");
}

void TPlcInformationsDlg::BuildAdditionalPage() {
    AdditionalTS = new QWidget;
    AdditionalTS->setObjectName("AdditionalTS");
    auto* grid = new QGridLayout(AdditionalTS);
    QWidget* p = AdditionalTS;
    StartTimeL = NamedLabel(p, "StartTimeL"), StartTimeVal = Value(p, "StartTimeVal");
    CurSysTimeL = NamedLabel(p, "CurSysTimeL"), CurSysTimeVal = Value(p, "CurSysTimeVal");
    LastErrorTimeL = NamedLabel(p, "LastErrorTimeL"), LastErrorTimeVal = Value(p, "LastErrorTimeVal");
    SystemRunTimeL = NamedLabel(p, "SystemRunTimeL"), SystemRunTimeVal = Value(p, "SystemRunTimeVal");
    ShortestPrgLoopL = NamedLabel(p, "ShortestPrgLoopL"), ShortestPrgLoopVal = Value(p, "ShortestPrgLoopVal");
    LongestPrgLoopL = NamedLabel(p, "LongestPrgLoopL"), LongestPrgLoopVal = Value(p, "LongestPrgLoopVal");
    LastPrgLoopL = NamedLabel(p, "LastPrgLoopL"), LastPrgLoopVal = Value(p, "LastPrgLoopVal");
    SucceededCommsL = NamedLabel(p, "SucceededCommsL"), SucceededCommsVal = Value(p, "SucceededCommsVal");
    FailedCommsL = NamedLabel(p, "FailedCommsL"), FailedCommsVal = Value(p, "FailedCommsVal");
    int r = 0;
    Row(grid, r++, StartTimeL, StartTimeVal);
    Row(grid, r++, CurSysTimeL, CurSysTimeVal);
    Row(grid, r++, LastErrorTimeL, LastErrorTimeVal);
    Row(grid, r++, SystemRunTimeL, SystemRunTimeVal);
    // The unit labels with a fixed text are not kept in members, since Localize has nothing to
    // change on them.
    Row(grid, r++, ShortestPrgLoopL, ShortestPrgLoopVal, NamedLabel(p, "ShortestPrgLoopUnits", "ms"));
    Row(grid, r++, LongestPrgLoopL, LongestPrgLoopVal, NamedLabel(p, "LongestPrgLoopUnits", "ms"));
    Row(grid, r++, LastPrgLoopL, LastPrgLoopVal, NamedLabel(p, "LastPrgLoopUnits", "ms"));
    Row(grid, r++, SucceededCommsL, SucceededCommsVal);
    Row(grid, r++, FailedCommsL, FailedCommsVal);
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(1, 1);
    PageControl->addTab(AdditionalTS, "Additional");
}

void TPlcInformationsDlg::BuildClockPage() {
    ClockTS = new QWidget;
    ClockTS->setObjectName("ClockTS");
    auto* grid = new QGridLayout(ClockTS);
    PlcDateL = NamedLabel(ClockTS, "PlcDateL");
    PlcDateEdit = new QDateEdit(ClockTS);
    PlcDateEdit->setObjectName("PlcDateEdit");
    PlcDateEdit->setCalendarPopup(true);
    PlcDateEdit->setDisplayFormat("dd.MM.yyyy");
    // A date edit shows this text in place of its minimum date. FillClock uses that to make the
    // field look empty when the controller's date is not valid.
    PlcDateEdit->setSpecialValueText(" ");
    PlcTimeL = NamedLabel(ClockTS, "PlcTimeL");
    PlcTimePick = new QTimeEdit(ClockTS);
    PlcTimePick->setObjectName("PlcTimePick");
    PlcTimePick->setDisplayFormat("HH:mm:ss");
    PlcDateL->setBuddy(PlcDateEdit);
    PlcTimeL->setBuddy(PlcTimePick);
    InvalidDateL = NamedLabel(ClockTS, "InvalidDateL");
    InvalidDateL->setStyleSheet("color: red");
    InvalidDateL->hide();
    ComputerTimeBtn = new QPushButton(ClockTS);
    ComputerTimeBtn->setObjectName("ComputerTimeBtn");
    SetPlcClockBtn = new QPushButton(ClockTS);
    SetPlcClockBtn->setObjectName("SetPlcClockBtn");
    grid->addWidget(PlcDateL, 0, 0);
    grid->addWidget(PlcDateEdit, 0, 1);
    grid->addWidget(PlcTimeL, 1, 0);
    grid->addWidget(PlcTimePick, 1, 1);
    grid->addWidget(InvalidDateL, 2, 0, 1, 2);
    grid->addWidget(ComputerTimeBtn, 3, 0);
    grid->addWidget(SetPlcClockBtn, 3, 1);
    grid->setRowStretch(4, 1);
    PageControl->addTab(ClockTS, "Clock");
}

void TPlcInformationsDlg::BuildDriverPage() {
    DriverTS = new QWidget;
    DriverTS->setObjectName("DriverTS");
    auto* layout = new QGridLayout(DriverTS);
    QWidget* p = DriverTS;
    DrvTypeL = NamedLabel(p, "DrvTypeL");
    QFont bold = DrvTypeL->font();
    bold.setBold(true);
    DrvTypeL->setFont(bold);
    DrvDateL = NamedLabel(p, "DrvDateL"), DrvDateV = Value(p, "DrvDateV");
    DrvRunTimeL = NamedLabel(p, "DrvRunTimeL"), DrvRunTimeV = Value(p, "DrvRunTimeV");
    DrvSettingL = NamedLabel(p, "DrvSettingL");
    DriverSettingsP = new QWidget(p);
    DriverSettingsP->setObjectName("DriverSettingsP");
    auto* settings = new QGridLayout(DriverSettingsP);
    QWidget* s = DriverSettingsP;
    DrvPortL = NamedLabel(s, "DrvPortL"), DrvPortV = Value(s, "DrvPortV");
    DrvSpeedL = NamedLabel(s, "DrvSpeedL"), DrvSpeedV = Value(s, "DrvSpeedV"), DrvSpeedU = NamedLabel(s, "DrvSpeedU", "b/s");
    DrvTimeoutL = NamedLabel(s, "DrvTimeoutL"), DrvTimeoutV = Value(s, "DrvTimeoutV");
    DrvTimeoutU = NamedLabel(s, "DrvTimeoutU", "ms");
    DrvParityL = NamedLabel(s, "DrvParityL"), DrvParityV = Value(s, "DrvParityV");
    DrvRtsCtsL = NamedLabel(s, "DrvRtsCtsL"), DrvRtsCtsV = Value(s, "DrvRtsCtsV");
    CableTvL = NamedLabel(s, "CableTvL"), CableTvV = Value(s, "CableTvV");
    int r = 0;
    Row(settings, r++, DrvPortL, DrvPortV);
    Row(settings, r++, DrvSpeedL, DrvSpeedV, DrvSpeedU);
    Row(settings, r++, DrvTimeoutL, DrvTimeoutV, DrvTimeoutU);
    Row(settings, r++, DrvParityL, DrvParityV);
    Row(settings, r++, DrvRtsCtsL, DrvRtsCtsV);
    Row(settings, r++, CableTvL, CableTvV);
    layout->addWidget(DrvTypeL, 0, 0, 1, 2);
    Row(layout, 1, DrvDateL, DrvDateV);
    Row(layout, 2, DrvRunTimeL, DrvRunTimeV);
    layout->addWidget(DrvSettingL, 3, 0, 1, 2);
    layout->addWidget(DriverSettingsP, 4, 0, 1, 2);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(1, 1);
    // Hidden until FillDriver meets a channel that has line settings to show.
    DrvSettingL->hide();
    DriverSettingsP->hide();
    PageControl->addTab(DriverTS, "Driver");
}

void TPlcInformationsDlg::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(5800)));
    // The first four tabs have consecutive messages, 5801 to 5804. The next number belongs to a
    // label of the program page, so the driver tab gets its text separately.
    for (int i = 0; i < 4; ++i)
        PageControl->setTabText(i, platform::ToQString(GetMsgStr(5801 + i)));
    PageControl->setTabText(4, platform::ToQString(GetMsgStr(5824)));
    SetId(CpmTypeL, 5805), SetId(PlcModeL, 5806), SetId(ProgramL, 5807), SetId(TargetCpmL, 5808);
    SetId(CompilerL, 5809), SetId(DateTimeL, 5810), SetId(DTableL, 5814);
    for (QLabel* unit : {UsedMemoryUnits, DTableUnits, TTableUnits, FreeMemoryUnits, FreeTabMemoryUnits})
        SetId(unit, 5811);
    SetId(ProgramCRCEqualsL, 5820), SetId(DalaAllocCRCEqualsL, 5821), SetId(ErrorStkL, 5829);
    SetId(GotoBtn, 5830), SetId(AboutErrBtn, 5831);
    // The order follows the message numbers, from 5832 for StartTimeL to 5838 for LastPrgLoopL.
    // Reordering the array would give the labels each other's captions.
    QLabel* additional[] = {StartTimeL, CurSysTimeL, LastErrorTimeL, SystemRunTimeL, ShortestPrgLoopL, LongestPrgLoopL,
                            LastPrgLoopL};
    for (int i = 0; i < 7; ++i)
        SetId(additional[i], 5832 + i);
    SetId(SucceededCommsL, 5839), SetId(FailedCommsL, 5840), SetId(PlcTimeL, 5841), SetId(PlcDateL, 5842);
    SetId(ComputerTimeBtn, 5843), SetId(SetPlcClockBtn, 5844), SetId(InvalidDateL, 5848);
    SetId(DrvDateL, 5854), SetId(DrvRunTimeL, 5855), SetId(CloseBtn, 2907), SetId(RefreshBtn, 5846);
    // MemoTablesPresent selects between two sets of captions for the memory figures and decides
    // whether the row of free table memory is seen at all. It is read here, when the texts are
    // set, and again for the calculation in FillProgramPages.
    const bool extra = m_Plc.MemoTablesPresent;
    SetId(UsedMemoryL, extra ? 5813 : 5812);
    SetId(TTableL, extra ? 5816 : 5815);
    SetId(FreeMemoryL, extra ? 5818 : 5817);
    SetId(FreeTabMemoryL, 5819);
    for (QWidget* w : {static_cast<QWidget*>(FreeTabMemoryL), static_cast<QWidget*>(FreeTabMemoryVal),
                       static_cast<QWidget*>(FreeTabMemoryUnits)})
        w->setVisible(extra);
}

// Translates the name of a menu command into a page number. A name that is not listed, including
// an empty one, opens the program page.
int TPlcInformationsDlg::PageOfCommand(const std::string& command) {
    if (command == "Control_GetPLCErrors_Action")
        return 1;
    if (command == "Control_AdditionalPlcInfos_Action")
        return 2;
    if (command == "Control_SetPLCClock_Action")
        return 3;
    if (command == "Control_GetDriverInfo_Action")
        return 4;
    return 0;
}

void TPlcInformationsDlg::SetPage(int page) { PageControl->setCurrentIndex(page); }

void TPlcInformationsDlg::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // The zero timer lets the show event finish before the refresh blocks on the channel. Giving
    // this as context drops the call if the dialog is destroyed first, and the two conditions
    // cover a dialog hidden again or a refresh already running.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !m_Refreshing)
            RefreshBtnClick();
    });
}

void TPlcInformationsDlg::ClearValues() {
    // The search goes by object name. The third condition catches the eight error lines, Error1L
    // to Error8L, which hold values although they end in L; ErrorStkL is the caption of the list
    // and has to stay.
    for (QLabel* v : findChildren<QLabel*>())
        if (v->objectName().endsWith("Val") || v->objectName().endsWith("V") ||
            (v->objectName().startsWith("Error") && v->objectName() != "ErrorStkL"))
            v->clear();
    // These two also end in L but show values, so the loop above passes them by.
    PlcOverAllStateL->clear();
    DrvTypeL->clear();
    ErrorStkItems[0]->setChecked(true);
    // With no keys and no targets left, a refresh that fails cannot leave the buttons' handlers
    // working on the previous error list.
    m_HelpKeys.fill(0);
    m_Goto.fill(false);
}

// Reads under the channel into m_Status and m_TargetLetter and fills the pages only if the status
// is zero at the end. A refused channel or a failed reading leaves the values cleared. The buttons
// are disabled meanwhile, so neither a second refresh nor Close can be clicked in the middle of
// it.
void TPlcInformationsDlg::RefreshBtnClick() {
    m_Refreshing = true;
    CloseBtn->setEnabled(false);
    RefreshBtn->setEnabled(false);
    ClearValues();
    TCommContext ctx(Handle());
    if (RequestChannelWithRetry(m_Plc, ctx, kChannelTimeoutMs, Handle())) {
        m_Plc.GetLStat(m_Status, ctx);
        tmmap map;
        m_Plc.GetMM(map);
        tpmap program;
        m_Plc.GetPM(program);
        std::uint8_t letter = 0;
        // The target letter: byte 2 of the block that program-map word 9 names, from the program's start.
        if (ctx.Status == 0)
            m_Plc.getBlock(map.ProgramMap().Address + program.Word(18) + 2, 1, &letter, ctx);
        m_TargetLetter = static_cast<char>(letter);
        // The status is copied before the release, so the test below does not depend on what the
        // release leaves in the context. The release itself comes before the message box, which
        // would otherwise hold the channel for as long as the user reads it, and before FillPages,
        // which requests the channel on its own.
        const int status = ctx.Status;
        m_Plc.ReleaseSemaphore(ctx);
        if (status != 0)
            ShowMessageBoxId(Handle(), 5620, MB_ICONERROR | MB_OK);
        else
            FillPages();
    }
    // Counts finished refreshes whatever their result, refused and failed ones included.
    ++m_Refreshes;
    RefreshBtn->setEnabled(true);
    CloseBtn->setEnabled(true);
    PageControl->setFocus();
    m_Refreshing = false;
}

void TPlcInformationsDlg::FillPages() {
    TCommContext ctx;
    m_Plc.AttachServer(ctx);
    if (m_Plc.RequestSemaphore(ctx, kChannelTimeoutMs) != 0) {
        // The low 16 bits of the result serve as the message number: 0x800415F4 gives 0x15F4,
        // which is message 5620. The box has no owner window, and MB_TASKMODAL makes it block the
        // windows of this thread all the same.
        ShowMessageBoxId(0, static_cast<int>(static_cast<std::uint32_t>(ctx.Result) & 0xFFFF),
                         MB_ICONERROR | MB_OK | MB_TASKMODAL);
        return;
    }
    // Stays empty when there is no server or the server does not offer the interface; FillDriver
    // accepts null and shows what it can without it.
    platform::ComPtr<IConnectedPlcControl> control;
    if (ctx.Server)
        ctx.Server->QueryInterface(IID_IConnectedPlcControl, control.GetVoidAddressOf());
    FillProgramPages();
    // Item 0 is usually checked already, and checking it again would emit nothing. The detour over
    // item 1 forces the toggle signal, so the two buttons are set from the arrays just filled.
    ErrorStkItems[1]->setChecked(true);
    ErrorStkItems[0]->setChecked(true);

    const KvAdditionalTexts t = AdditionalTexts(m_Status);
    SetLabelText(StartTimeVal, t.startTime), SetLabelText(CurSysTimeVal, t.currentTime);
    SetLabelText(LastErrorTimeVal, t.lastErrorTime), SetLabelText(SystemRunTimeVal, t.runTime);
    SetLabelText(ShortestPrgLoopVal, t.shortestMs), SetLabelText(LongestPrgLoopVal, t.longestMs);
    SetLabelText(LastPrgLoopVal, t.lastMs), SetLabelText(SucceededCommsVal, t.succeeded), SetLabelText(FailedCommsVal, t.failed);
    FillClock();
    FillDriver(control.Get());
    // The interface is given up while the channel is still held, before the release ends this use
    // of the server.
    control.Reset();
    m_Plc.ReleaseSemaphore(ctx);
}

void TPlcInformationsDlg::FillProgramPages() {
    const TPlcCommThread* thread = m_Plc.GetCommThread();
    std::uint16_t stateWord = 0;
    // Without a running thread, a valid program map and a state word the page stays as ClearValues
    // left it. The error list is filled at the end of this method and stays empty as well.
    if (!thread || !m_Plc.Initialised || !m_Plc.ProgramMapValid || !thread->GetStateWord(stateWord))
        return;
    tpmap program;
    m_Plc.GetPM(program);
    tmmap map;
    // A map with a record length of zero counts as no map, and the calculation is told so through
    // memoryMap.
    const bool memoryMap = m_Plc.GetMM(map) && map.RecordLength() != 0;
    KvControllerMemoryInput in;
    in.extraData = m_Plc.MemoTablesPresent;
    in.controllerLetter = m_Plc.SeriesLetter;
    in.targetLetter = m_TargetLetter;
    thead head;
    in.hasHead = m_Plc.GetHead(head);
    // The program's identification and the four map words are taken over only when a program head
    // is there. Otherwise the labels stay empty and the calculation has to go by hasHead.
    if (in.hasHead) {
        SetLabelText(TargetCpmVal, std::string(1, m_TargetLetter));
        const KvProgramIdTexts id = ProgramIdTexts(head.Bytes.data(), head.Bytes.size());
        SetLabelText(CompilerVal, id.compiler);
        SetLabelText(DateTimeVal, id.dateTime);
        SetLabelText(ProgramVal, id.program);
        // The fields are named by word number while Word takes the byte offset, twice that number:
        // word3 is Word(6) and word19 is Word(38).
        in.word3 = program.Word(6);
        in.word4 = program.Word(8);
        in.word12 = program.Word(24);
        in.word19 = program.Word(38);
    }
    in.memoryMap = memoryMap;
    in.programMemorySize = map.ProgramMap().Length;
    in.channel = m_Plc.Channel;
    const KvMemoryFigures f = ControllerMemoryFigures(in);
    SetLabelText(UsedMemoryVal, std::to_string(f.used));
    SetLabelText(DTableVal, std::to_string(f.d));
    SetLabelText(TTableVal, std::to_string(f.t));
    // The free memory is optional in the result. Question marks tell an unknown figure from a real
    // 0; the table figure below is just left empty in that case.
    SetLabelText(FreeMemoryVal, f.free ? std::to_string(*f.free) : "???");
    if (f.freeTables)
        SetLabelText(FreeTabMemoryVal, std::to_string(*f.freeTables));
    char version[18] = {};
    SetLabelText(CpmTypeVal, m_Plc.GetPLCver(version, sizeof version) ? std::string(version) : "???");
    SetLabelText(PlcModeVal, PlcModeText(stateWord));
    // The two comparisons are shown only for a controller that supports online changes. Captions
    // and values are switched together, in both directions, since a later refresh may find a
    // different state.
    const bool crc = m_Plc.OnlineChangesSupported;
    ProgramCRCEqualsV->setVisible(crc);
    DalaAllocCRCEqualsV->setVisible(crc);
    ProgramCRCEqualsL->setVisible(crc);
    DalaAllocCRCEqualsL->setVisible(crc);
    if (crc) {
        SetId(ProgramCRCEqualsV, m_Plc.GetProgramCRCEquals() ? 5822 : 5823);
        SetId(DalaAllocCRCEqualsV, m_Plc.GetNotepadCRCEquals() ? 5822 : 5823);
    }
    // Bit 0 of the state word alone decides between the two texts.
    SetId(PlcOverAllStateL, (stateWord & 0x01) ? 5828 : 5827);
    FillErrorStack();
}

// Fills the lines and the three arrays behind them, using the row number as index everywhere, so
// ErrorRows must not return more rows than the arrays hold.
void TPlcInformationsDlg::FillErrorStack() {
    const auto rows = ErrorRows(m_Status);
    tpmap program;
    m_Plc.GetPM(program);
    TraceClass* trace = GetTheTraceClass();
    bool anyKey = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SetLabelText(ErrorL[i], rows[i].text);
        m_HelpKeys[i] = rows[i].helpKey;
        anyKey = anyKey || rows[i].helpKey != 0;
        // Trace addresses are relative to word 3 of the program map. A row value of 1500 with a
        // word of 1200 is looked up as 300. The difference is kept, so that GotoBtnClick need not
        // read the map again.
        m_GotoAddress[i] = static_cast<std::int32_t>(rows[i].value) - program.Word(6);
        // Going to the source is offered only if the row allows it and the trace data of the
        // compilation knows the address; without trace data no row qualifies.
        m_Goto[i] = rows[i].gotoCandidate && trace && trace->FindByAddress(m_GotoAddress[i]) != nullptr;
    }
    // The selection is open as soon as one row has a help key; with none the whole list is
    // disabled.
    ErrorStkRG->setEnabled(anyKey);
}

// The group answers -1 when nothing is checked. Raising that to 0 gives the handlers a valid index
// in every case.
int TPlcInformationsDlg::SelectedPosition() const { return std::max(0, ErrorStkGroup->checkedId()); }

void TPlcInformationsDlg::ErrorStkRGClick() {
    const auto i = static_cast<std::size_t>(SelectedPosition());
    GotoBtn->setEnabled(m_Goto[i]);
    AboutErrBtn->setEnabled(m_HelpKeys[i] != 0);
}

void TPlcInformationsDlg::GotoBtnClick() {
    // The controller's program map can be away for a moment (a pass initialising again): the row's
    // address placed by the refresh serves.
    const auto position = static_cast<std::size_t>(SelectedPosition());
    if (!m_Goto[position])
        return;
    TraceClass* trace = GetTheTraceClass();
    // The lookup is repeated because the compile results are global and may have changed since the
    // refresh. Each step passes null on, so one test of the name covers missing trace data, an
    // unknown address and a missing file table; the dialog then stays open.
    const TraceInfo* item = trace ? trace->FindByAddress(m_GotoAddress[position]) : nullptr;
    const KvCompiledFiles* files = GetTheCompiledFiles();
    const char* name = item && files ? files->GetName(item->file) : nullptr;
    if (!name || !*name)
        return;
    // The name is copied into the dialog, since the caller reads it after the modal loop has
    // ended.
    m_GotoFile = name;
    m_GotoLine = item->line;
    SetModalResult(mrOk);
}

void TPlcInformationsDlg::AboutErrBtnClick() {
    const std::string keyword =
        ErrorHelpKeyword(m_HelpKeys[static_cast<std::size_t>(SelectedPosition())]);
    const KvHelpAnswer answer = ResolveHelp(GetMessageTableHelpFile(), keyword, false, false);
    // The answer must be a page and must name one; otherwise a message box tells the user the
    // keyword.
    if (answer.show == KvHelpShow::Page && answer.page.size())
        ShowHelpForWord(keyword, nullptr);
    else
        ShowMessageBoxStr(Handle(), GetMsgStrWith(19880, keyword), MB_ICONINFORMATION | MB_OK);
}

// Puts the clock from the last status into the editors. An invalid date is shown as the minimum
// date, which appears blank, with the field locked and the red note visible. The time is shown in
// both cases.
void TPlcInformationsDlg::FillClock() {
    const KvPlcClock c = PlcClock(m_Status);
    if (c.valid) {
        PlcDateEdit->setDate(QDate(c.year, c.month, c.day));
        PlcDateEdit->setEnabled(true);
        InvalidDateL->hide();
    } else {
        PlcDateEdit->setDate(PlcDateEdit->minimumDate());
        PlcDateEdit->setEnabled(false);
        InvalidDateL->show();
        if (c.batteryWarning)
            ShowMessageBoxId(Handle(), 5623, MB_ICONWARNING | MB_OK);
    }
    // The remainders bring the parts into the range QTime accepts, as the editor ignores an
    // invalid time: an hour of 24 becomes 0, a minute of 75 becomes 15.
    PlcTimePick->setTime(QTime(c.hour % 24, c.minute % 60, c.second % 60));
}

void TPlcInformationsDlg::FillDriver(IConnectedPlcControl* control) {
    DrvSettingL->hide();
    DriverSettingsP->hide();
    const int channel = m_Plc.Channel;
    // Channels 0 and 4 have a line with settings and get the settings panel; for the others the
    // type text is all that is chosen here.
    if (channel == 0 || channel == 4) {
        SetId(DrvTypeL, channel == 0 ? 5849 : 5850);
        SetId(DrvSettingL, 5856);
        QLabel* labels[] = {DrvPortL, DrvSpeedL, DrvTimeoutL, DrvParityL, DrvRtsCtsL, CableTvL};
        for (int i = 0; i < 6; ++i)
            SetId(labels[i], 5857 + i);
        DrvSettingL->show();
        DriverSettingsP->show();
        LPSTR device = nullptr;
        // The device name is shown in the port field; the port number fetched with the settings
        // below is not displayed.
        if (control && SUCCEEDED(control->GetDeviceName(&device)) && device)
            SetLabelText(DrvPortV, device);
        // The caller owns the string returned by GetDeviceName. Freeing null is allowed, so the
        // call needs no test when there was no control or no name.
        CoTaskMemFree(device);
        platform::ComPtr<ISerialLineSettings> serial;
        if (control)
            control->QueryInterface(IID_ISerialLineSettings, serial.GetVoidAddressOf());
        int port = 0, speed = 0, timeout = 0;
        unsigned char parity = 0, rs485 = 0, dtr = 0;
        if (serial && SUCCEEDED(serial->GetSettings(&port, &speed, &parity, &rs485, &timeout, &dtr))) {
            // The settings hold the speed as an index, which is turned into the actual rate for
            // display. The timeout is shown as it comes.
            SetLabelText(DrvSpeedV, std::to_string(SerialSpeedOfIndex(speed)));
            SetLabelText(DrvTimeoutV, std::to_string(timeout));
            SetId(DrvParityV, parity ? 2915 : 2916);
            SetId(DrvRtsCtsV, rs485 ? 2915 : 2916);
            SetId(CableTvV, dtr ? 2915 : 2916);
        } else {
            // Question marks mean that the line settings could not be had, either because the
            // interface is missing or because the call failed.
            for (QLabel* v : {DrvSpeedV, DrvTimeoutV, DrvParityV, DrvRtsCtsV, CableTvV})
                SetLabelText(v, "?");
        }
    } else {
        SetId(DrvTypeL, channel == 3 ? 5852 : channel == 2 ? 5851 : 5853);
    }
    LONG messages = 0, errors = 0;
    FILETIME start{};
    // A start time of zero is taken as not set. Without this test it would be shown as a date in
    // the year 1601.
    if (control && SUCCEEDED(control->GetStatistics(&messages, &errors, &start)) &&
        (start.dwHighDateTime || start.dwLowDateTime)) {
        const std::int64_t since = FileTimeSeconds(start);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(since).toLocalTime();
        SetLabelText(DrvDateV, platform::FromQString(QLocale().toString(local, QLocale::ShortFormat)));
        // Both times are UTC seconds here, so the difference does not depend on the time zone; the
        // local time above serves only for display.
        SetLabelText(DrvRunTimeV, DriverRunTimeText(static_cast<std::int64_t>(std::time(nullptr)) - since));
    }
}

void TPlcInformationsDlg::ComputerTimeBtnClick() {
    // FillClock locks the date when the controller's clock is invalid. Unlocking it here lets the
    // user give such a controller a valid date. Nothing is sent until the set button is pressed.
    PlcDateEdit->setEnabled(true);
    PlcDateEdit->setDate(QDate::currentDate());
    PlcTimePick->setTime(QTime::currentTime());
}

void TPlcInformationsDlg::SetPlcClockBtnClick() {
    // Disabled for the whole operation, so that a second click cannot start another one while the
    // channel is being requested.
    SetPlcClockBtn->setEnabled(false);
    TCommContext ctx(Handle());
    if (RequestChannelWithRetry(m_Plc, ctx, kChannelTimeoutMs, Handle())) {
        // The editors are read after the channel is granted, so the values sent are those standing
        // in the fields at that moment.
        const QDate date = PlcDateEdit->date();
        const QTime time = PlcTimePick->time();
        TTimeOfDay t;
        t.Minute = time.minute();
        t.Hour = time.hour();
        t.Second = time.second();
        TDate d;
        d.Year = date.year();
        d.Day = date.day();
        d.Month = date.month();
        // The remainder makes Sunday 0 and keeps Monday to Saturday at 1 to 6.
        const int dayOfWeek = date.dayOfWeek() % 7; // Qt: Monday 1 ... Sunday 7
        m_Plc.SetTimeDate(t, d, static_cast<std::uint8_t>(dayOfWeek), ctx);
        const int status = ctx.Status;
        m_Plc.ReleaseSemaphore(ctx);
        if (status != 0)
            ShowMessageBoxId(Handle(), 5845, MB_ICONERROR | MB_OK);
    }
    SetPlcClockBtn->setEnabled(true);
}
