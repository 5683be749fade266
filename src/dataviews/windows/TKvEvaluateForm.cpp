/*
 * Evaluates an expression against the controller, shows the result as lines, writes a new value,
 * and repeats the reading by timer while tracking. Analyse turns the text into a watch object,
 * ReadAndShow fills it over the channel and lists it, and EvaluateBtnClick enables the commands
 * that fit the result. An opening message runs through Open and FormShow to a queued AfterShow,
 * which makes the first evaluation. While m_pTracked is set, the timer does the reading and
 * UpdateTrackingControls keeps the other commands disabled.
 */
#include "TKvEvaluateForm.h"

#include "automation/KvFireFunctions.h"
#include "dataviews/KvEvaluateText.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "dataviews/TKvWatch2Object.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "dataviews/KvWatch2BankFile.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvIdeAccessors.h"
#include "KvSourceEditorState.h"
#include "TKvWatch2EditDlg.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

// Puts the value in place of the first "%s"; a text without one is returned as it is. The value is
// inserted as plain text, so a percent sign in an expression such as "%MW10" has no effect.
std::string Replaced(int id, const std::string& value) {
    std::string text = GetMsgStr(id);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Results of GetTypeId that the form treats apart: a pointer's value can lead to the memory
// window, and a string counts as expandable but is shown as one value.
constexpr int kPointer = 16, kString = 21;

// Takes the channel for one synchronous request and gives it back.
class ChannelHold {
public:
    // Without a controller nothing is requested and Taken stays false, so a caller that tests
    // Taken needs no separate test for null. The context is attached before the semaphore is
    // requested with it, and a result of 0 means the channel was granted.
    explicit ChannelHold(TPlcClass* plc) : m_pPlc(plc) {
        if (m_pPlc) {
            m_pPlc->AttachServer(m_Ctx);
            m_bTaken = m_pPlc->RequestSemaphore(m_Ctx, TKvEvaluateForm::ChannelTimeoutMs) == 0;
        }
    }
    // Gives back just what was granted: after a time-out there is nothing to release.
    ~ChannelHold() {
        if (m_bTaken)
            m_pPlc->ReleaseSemaphore(m_Ctx);
    }
    bool Taken() const { return m_bTaken; }
    TCommContext& Ctx() { return m_Ctx; }

private:
    TPlcClass* m_pPlc;
    TCommContext m_Ctx;
    bool m_bTaken = false;
};

} // namespace

TKvEvaluateForm::TKvEvaluateForm(QWidget* owner)
    : TForm(owner, Qt::Tool) {
    setObjectName("KvEvaluateForm");
    resize(410, 376);
    setMinimumWidth(410);
    setMaximumWidth(410);
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(1);
    // tools is captured by reference, so a button lands in the row that tools points to at the
    // time of the call. The swaps further down depend on this.
    auto tool = [this, &tools](QToolButton*& button, const char* name) {
        button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        tools->addWidget(button);
    };
    tool(EvaluateBtn, "EvaluateBtn");
    tool(NewValueBtn, "NewValueBtn");
    tool(AddWatchBtn, "AddWatchBtn");
    tool(SetToMemoryBtn, "SetToMemoryBtn");
    tools->addStretch();
    // The fixed width holds the text sources on a row of their own.
    auto* sources = new QHBoxLayout;
    sources->setSpacing(1);
    // From here to the second swap tools means the lower row, so the same helper fills it.
    // Swapping back keeps the two rows in order when they are added to the layout.
    std::swap(tools, sources);
    tool(GetTextOnCursorBtn, "GetTextOnCursorBtn");
    tool(GetSelTextBtn, "GetSelTextBtn");
    tool(GetClipboardBtn, "GetClipboardBtn");
    tools->addStretch();
    std::swap(tools, sources);
    NewValueBtn->setEnabled(false);
    MemoryDropDownMenu = new QMenu(this);
    LM_UseIndex = MemoryDropDownMenu->addAction("");
    LM_UseIndex->setObjectName("LM_UseIndex");
    LM_UseValueAsIndex = MemoryDropDownMenu->addAction("");
    LM_UseValueAsIndex->setObjectName("LM_UseValueAsIndex");
    LM_UseValueAsIndex->setEnabled(false);
    LM_UseValueAsPointer = MemoryDropDownMenu->addAction("");
    LM_UseValueAsPointer->setObjectName("LM_UseValueAsPointer");
    LM_UseValueAsPointer->setEnabled(false);
    SetToMemoryBtn->setMenu(MemoryDropDownMenu);
    SetToMemoryBtn->setPopupMode(QToolButton::MenuButtonPopup);
    layout->addLayout(tools);
    layout->addLayout(sources);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ExpressionL = new QLabel(this);
    layout->addWidget(ExpressionL);
    auto* exprRow = new QHBoxLayout;
    ExpressionCB = new QComboBox(this);
    ExpressionCB->setObjectName("ExpressionCB");
    ExpressionCB->setEditable(true);
    // The combo box must not add entries itself: the lists are rebuilt from m_ExprHistory and
    // m_ValueHistory by SetHistory.
    ExpressionCB->setInsertPolicy(QComboBox::NoInsert);
    ExpressionCB->setFont(fixed);
    ExpressionCB->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ExpressionL->setBuddy(ExpressionCB);
    SelectFromListBtn = new QToolButton(this);
    SelectFromListBtn->setObjectName("SelectFromListBtn");
    SelectFromListBtn->setText("...");
    exprRow->addWidget(ExpressionCB, 1);
    exprRow->addWidget(SelectFromListBtn);
    layout->addLayout(exprRow);

    auto* valueRow = new QHBoxLayout;
    ValueL = new QLabel(this);
    valueRow->addWidget(ValueL, 1);
    TrackBtn = new QToolButton(this);
    TrackBtn->setObjectName("TrackBtn");
    TrackBtn->setCheckable(true);
    TrackBtn->setText(QStringLiteral("\u25B6"));
    TrackBtn->setEnabled(false);
    valueRow->addWidget(TrackBtn);
    layout->addLayout(valueRow);
    Value2LB = new QListWidget(this);
    Value2LB->setObjectName("Value2LB");
    Value2LB->setFont(fixed);
    ValueL->setBuddy(Value2LB);
    layout->addWidget(Value2LB, 1);

    NewValueL = new QLabel(this);
    layout->addWidget(NewValueL);
    NewValueCB = new QComboBox(this);
    NewValueCB->setObjectName("NewValueCB");
    NewValueCB->setEditable(true);
    NewValueCB->setInsertPolicy(QComboBox::NoInsert);
    NewValueCB->setFont(fixed);
    NewValueL->setBuddy(NewValueCB);
    layout->addWidget(NewValueCB);
    NewValueL->setEnabled(false);
    NewValueCB->setEnabled(false);
    TrackSpeedRG = new QGroupBox(this);
    TrackSpeedRG->setObjectName("TrackSpeedRG");
    auto* speeds = new QHBoxLayout(TrackSpeedRG);
    SlowTrackRB = new QRadioButton(TrackSpeedRG);
    MediumTrackRB = new QRadioButton(TrackSpeedRG);
    FastTrackRB = new QRadioButton(TrackSpeedRG);
    MediumTrackRB->setChecked(true);
    for (QRadioButton* b : {SlowTrackRB, MediumTrackRB, FastTrackRB})
        speeds->addWidget(b);
    layout->addWidget(TrackSpeedRG);
    TrackSpeedRG->hide();

    SelTextImplicitCB = new QCheckBox(this);
    SelTextImplicitCB->setObjectName("SelTextImplicitCB");
    AskIECManForInstanceFirstCB = new QCheckBox(this);
    AskIECManForInstanceFirstCB->setObjectName("AskIECManForInstanceFirstCB");
    layout->addWidget(SelTextImplicitCB);
    layout->addWidget(AskIECManForInstanceFirstCB);

    Timer = new QTimer(this);
    // TimerTimer starts the timer again after a successful read, so a slow read delays the next
    // one and ticks do not pile up.
    Timer->setSingleShot(true);
    Timer->setInterval(kFirstIntervalMs);

    LocalPopupMenu = new QMenu(this);
    LM_ModalWindow = LocalPopupMenu->addAction("");
    LM_ModalWindow->setCheckable(true);
    LM_ModalWindow->setChecked(true);
    LM_ModalWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    LocalPopupMenu->addSeparator();
    LM_Track = LocalPopupMenu->addAction("");
    LM_Track->setCheckable(true);
    LM_Track->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    QMenu* speedMenu = LocalPopupMenu->addMenu("");
    speedMenu->setObjectName("LM_TrackSpeed");
    auto* speedGroup = new QActionGroup(this);
    LM_TrackSlow = speedMenu->addAction("");
    LM_TrackMiddle = speedMenu->addAction("");
    LM_TrackFast = speedMenu->addAction("");
    for (QAction* a : {LM_TrackSlow, LM_TrackMiddle, LM_TrackFast}) {
        a->setCheckable(true);
        speedGroup->addAction(a);
    }
    LM_TrackMiddle->setChecked(true);
    // The popup menu hangs in no menu bar. Adding the two actions to the form itself makes Ctrl+M
    // and Ctrl+Enter work while the menu is closed.
    for (QAction* a : {LM_ModalWindow, LM_Track}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    connect(EvaluateBtn, &QToolButton::clicked, this, [this] { EvaluateBtnClick(true); });
    connect(NewValueBtn, &QToolButton::clicked, this, [this] { NewValueBtnClick(); });
    connect(AddWatchBtn, &QToolButton::clicked, this, [this] { AddWatchBtnClick(); });
    connect(SetToMemoryBtn, &QToolButton::clicked, this, [this] { SetToMemoryBtnClick(); });
    connect(LM_UseIndex, &QAction::triggered, this, [this] { SetToMemoryBtnClick(0); });
    connect(LM_UseValueAsIndex, &QAction::triggered, this, [this] { SetToMemoryBtnClick(1); });
    connect(LM_UseValueAsPointer, &QAction::triggered, this, [this] { SetToMemoryBtnClick(2); });
    connect(TrackBtn, &QToolButton::clicked, this, [this] { TrackBtnClick(); });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    // triggered comes from the user and not from setChecked, so SwitchModal and Open can set the
    // check mark without starting another switch.
    connect(LM_ModalWindow, &QAction::triggered, this, [this] { SwitchModal(); });
    connect(LM_Track, &QAction::triggered, this, [this] {
        // A disabled button refuses a start, but tracking that runs can still be ended. Setting
        // the check mark in code emits no clicked signal, so TrackBtnClick is called by hand.
        if (!TrackBtn->isEnabled() && !TrackBtn->isChecked())
            return;
        TrackBtn->setChecked(!TrackBtn->isChecked());
        TrackBtnClick();
    });
    connect(LM_TrackSlow, &QAction::triggered, this, [this] { SetTrackSpeed(kSlowMs); });
    connect(LM_TrackMiddle, &QAction::triggered, this, [this] { SetTrackSpeed(kMediumMs); });
    connect(LM_TrackFast, &QAction::triggered, this, [this] { SetTrackSpeed(kFastMs); });
    connect(SlowTrackRB, &QRadioButton::clicked, this, [this] { SetTrackSpeed(kSlowMs); });
    connect(MediumTrackRB, &QRadioButton::clicked, this, [this] { SetTrackSpeed(kMediumMs); });
    connect(FastTrackRB, &QRadioButton::clicked, this, [this] { SetTrackSpeed(kFastMs); });
    connect(GetTextOnCursorBtn, &QToolButton::clicked, this, [this] {
        SetExpression(m_CaretText);
        FocusAndSelect(ExpressionCB);
    });
    connect(GetSelTextBtn, &QToolButton::clicked, this, [this] {
        SetExpression(m_SelectedText);
        FocusAndSelect(ExpressionCB);
    });
    connect(GetClipboardBtn, &QToolButton::clicked, this, [this] {
        const QString text = QApplication::clipboard()->text();
        if (!text.isEmpty()) {
            SetExpression(text.toStdString());
            FocusAndSelect(ExpressionCB);
        }
    });
    // The answer does not come back from the call but later as a VariableSelected message to this
    // window's handle, which WndProc handles. File and line are sent along when the source editor
    // can name them.
    connect(SelectFromListBtn, &QToolButton::clicked, this, [this] {
        std::string file;
        unsigned line = 0;
        if (SourceEditorState(m_RememberedWindow, file, line))
            FireTextEditorFileIECVariableSelection(Expression(), file, line, ULONG(Handle()), evalmsg::VariableSelected);
        else
            FireTextEditorIECVariableSelection(Expression(), ULONG(Handle()), evalmsg::VariableSelected);
    });
    // A changed expression no longer belongs to the value shown, so the commands that work on that
    // value are disabled until the next evaluation. While tracking, UpdateTrackingControls governs
    // these buttons.
    connect(ExpressionCB, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (IsTracking())
            return;
        EvaluateBtn->setEnabled(!text.isEmpty());
        for (QWidget* w : {static_cast<QWidget*>(NewValueBtn), static_cast<QWidget*>(AddWatchBtn),
                           static_cast<QWidget*>(SetToMemoryBtn), static_cast<QWidget*>(NewValueL),
                           static_cast<QWidget*>(NewValueCB)})
            w->setEnabled(false);
        TrackBtn->setEnabled(false);
    });
    connect(Value2LB, &QListWidget::itemDoubleClicked, this, [this] { Value2LBDblClick(); });
    // A key press may arrive at the combo box or at the line edit inside it, so both are watched;
    // eventFilter compares with both.
    for (QWidget* w : {static_cast<QWidget*>(ExpressionCB), static_cast<QWidget*>(NewValueCB),
                       static_cast<QWidget*>(Value2LB)})
        w->installEventFilter(this);
    for (QComboBox* box : {ExpressionCB, NewValueCB})
        if (box->lineEdit())
            box->lineEdit()->installEventFilter(this);

    // The sink is filled before Advise makes it known, so a desktop or language call finds its
    // handlers in place. They hold this, which is why the destructor has to call Unadvise.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { SaveDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    m_TarnSink.On_Desktop_SetLanguage = [this](unsigned, const char*) { Localize(); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();
    Localize();
    IdeWindows().evaluate = this;
}

TKvEvaluateForm::~TKvEvaluateForm() {
    // The comparison keeps the entry of another evaluate form that may have registered itself
    // since.
    if (IdeWindows().evaluate == this)
        IdeWindows().evaluate = nullptr;
    Timer->stop();
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
}

// Runs at the end of construction and again on each language change, so it sets texts and hints
// and leaves states and contents alone.
void TKvEvaluateForm::Localize() {
    setWindowTitle(Text(8900));
    struct Caption {
        QToolButton* Button;
        int Text, Hint;
    };
    for (const Caption& c : {Caption{EvaluateBtn, 8901, 8902}, Caption{NewValueBtn, 8903, 8904},
                             Caption{AddWatchBtn, 8905, 8906}, Caption{SetToMemoryBtn, 8907, 8908},
                             Caption{GetTextOnCursorBtn, 8909, 8910}, Caption{GetSelTextBtn, 8911, 8912},
                             Caption{GetClipboardBtn, 8913, 8914}}) {
        c.Button->setText(Text(c.Text));
        c.Button->setToolTip(Text(c.Hint));
    }
    AddWatchBtn->setMinimumWidth(37);
    ExpressionL->setText(Text(8915));
    ExpressionCB->setToolTip(Text(8916));
    SelectFromListBtn->setToolTip(Text(8917));
    ValueL->setText(Text(8918));
    Value2LB->setToolTip(Text(8919));
    NewValueL->setText(Text(8920));
    NewValueCB->setToolTip(Text(8921));
    SelTextImplicitCB->setText(Text(11226));
    AskIECManForInstanceFirstCB->setText(Text(11227));
    TrackSpeedRG->setTitle(Text(8924));
    SlowTrackRB->setText(Text(8925));
    MediumTrackRB->setText(Text(8926));
    FastTrackRB->setText(Text(8927));
    TrackBtn->setToolTip(Text(8928));
    LM_UseIndex->setText(Text(8929));
    LM_UseValueAsIndex->setText(Text(8930));
    LM_UseValueAsPointer->setText(Text(8931));
    LM_ModalWindow->setText(Text(8932));
    LM_Track->setText(Text(8933));
    // The submenu has no member of its own and is found by the object name given in the
    // constructor; both places must use the same name.
    if (auto* speedMenu = LocalPopupMenu->findChild<QMenu*>("LM_TrackSpeed"))
        speedMenu->setTitle(Text(8934));
    LM_TrackSlow->setText(Text(8925));
    LM_TrackMiddle->setText(Text(8926));
    LM_TrackFast->setText(Text(8927));
}

// ---- Texts

std::string TKvEvaluateForm::Expression() const { return ExpressionCB->currentText().toStdString(); }
// A changed text fires editTextChanged, which disables the result commands, so a caller that wants
// them back evaluates afterwards.
void TKvEvaluateForm::SetExpression(const std::string& text) { ExpressionCB->setEditText(QString::fromStdString(text)); }
std::string TKvEvaluateForm::NewValue() const { return NewValueCB->currentText().toStdString(); }
void TKvEvaluateForm::SetNewValue(const std::string& text) { NewValueCB->setEditText(QString::fromStdString(text)); }
bool TKvEvaluateForm::IsModalMode() const { return LM_ModalWindow->isChecked(); }
// The object tells the state, not the button: the button is already checked while the analysis
// that may still refuse the expression is running.
bool TKvEvaluateForm::IsTracking() const { return m_pTracked != nullptr; }
int TKvEvaluateForm::TimerInterval() const { return Timer->interval(); }

std::vector<std::string> TKvEvaluateForm::ResultLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Value2LB->count(); ++i)
        lines.push_back(Value2LB->item(i)->text().toStdString());
    return lines;
}

void TKvEvaluateForm::ShowLines(const std::vector<std::string>& lines) {
    Value2LB->clear();
    for (const std::string& line : lines)
        Value2LB->addItem(QString::fromStdString(line));
}

// The message takes the place of the typed value in the edit field.
void TKvEvaluateForm::ShowNewValueMessage(const std::string& text) { SetNewValue(text); }

void TKvEvaluateForm::SetHistory(QComboBox* box, const std::vector<std::string>& history) {
    const QString text = box->currentText();
    // Clearing and refilling would change the edit text and so fire editTextChanged, which would
    // disable the commands. The signals are held back and the typed text is put back at the end.
    const QSignalBlocker block(box);
    box->clear();
    for (const std::string& entry : history)
        box->addItem(QString::fromStdString(entry));
    box->setEditText(text);
}

void TKvEvaluateForm::FocusAndSelect(QComboBox* box) {
    box->setFocus();
    if (box->lineEdit())
        box->lineEdit()->selectAll();
}

// ---- Opening, showing, hiding

void TKvEvaluateForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case evalmsg::Open:
    case evalmsg::OpenWithText:
        // The result is set before Open, which in modal mode goes through m_HandOff.Run.
        message.Result = LRESULT(Handle());
        Open(message.WParam ? reinterpret_cast<const char*>(message.WParam) : nullptr);
        return;
    case evalmsg::VariableSelected: {
        const char* text = message.WParam ? reinterpret_cast<const char*>(message.WParam) : "";
        // An empty answer keeps the expression as it stands, which is then evaluated again.
        if (*text)
            SetExpression(text);
        ExpressionCB->setFocus();
        EvaluateBtnClick();
        FocusAndSelect(ExpressionCB);
        return;
    }
    default: break;
    }
    TForm::WndProc(message);
}

void TKvEvaluateForm::Open(const char* text) {
    // Marks an opening from outside, as opposed to the reopening by SwitchModal. FormShow uses the
    // mark to decide whether the focus may go to the new value.
    if (!m_bModeSwitch)
        m_bOpenedByMessage = true;
    SetExpression(text ? text : "");
    // SwitchModal has set the check mark and the window flag already, so this branch just shows
    // the form in the mode they describe.
    if (m_bModeSwitch) {
        if (IsModalMode())
            m_HandOff.Run(*this);
        else
            show();
        return;
    }
    // A form that is open is closed first, so that FormHide and FormShow run and the new opening
    // starts afresh. In modal mode CloseDialog just sets the modal result, hence the second test.
    if (isVisible()) {
        CloseDialog();
        if (isVisible())
            hide();
    }
    // An opening from outside starts in modal mode, whatever mode was used last. Changing a window
    // flag hides a Qt window, so it is done before the form is shown.
    LM_ModalWindow->setChecked(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_HandOff.Run(*this);
}

void TKvEvaluateForm::CloseAndHandOff(std::function<void()> handOff) {
    m_HandOff.CloseAndHandOff(*this, std::move(handOff));
}

void TKvEvaluateForm::SwitchModal() {
    const bool modal = IsModalMode(); // the action has inverted its check mark already
    // CloseDialog chooses its way of closing by this mark, so the old mode is put back until the
    // window is closed. Going from modal to modeless, the mark is off on entry, on again for
    // SetModalResult, and then off for good.
    LM_ModalWindow->setChecked(!modal);
    CloseDialog();
    if (isVisible())
        hide();
    LM_ModalWindow->setChecked(modal);
    setWindowFlag(Qt::WindowStaysOnTopHint, !modal);
    // Set after the hiding and before the reopening, so FormShow finds it and skips its reset of
    // the controls.
    m_bModeSwitch = true;
    // Queued, so the handler returns and a running modal loop can end before the form opens in its
    // new mode.
    QMetaObject::invokeMethod(this, [this] { Perform(evalmsg::Open, 0, 0); }, Qt::QueuedConnection);
}

void TKvEvaluateForm::CloseDialog() {
    if (IsModalMode())
        SetModalResult(mrCancel);
    else
        hide();
}

void TKvEvaluateForm::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    FormShow();
}

void TKvEvaluateForm::hideEvent(QHideEvent* event) {
    // Runs before the base class handles the event, and FormShow after it, so both find the form's
    // own controls still or already usable.
    FormHide();
    TForm::hideEvent(event);
}

void TKvEvaluateForm::FormShow() {
    // After a mode switch the collected texts, the value lines and the options stay; otherwise the
    // controls start from the stored options and empty fields.
    if (m_bModeSwitch) {
        m_bModeSwitch = false;
    } else {
        SelTextImplicitCB->setChecked(KvWatchDialogOptions::SelectedTextByDefault);
        const bool iec = IsIecProject();
        AskIECManForInstanceFirstCB->setEnabled(iec);
        // Outside an IEC project the box is disabled and unchecked. FormHide then does not store
        // it, so the choice made for IEC projects survives.
        AskIECManForInstanceFirstCB->setChecked(iec && KvWatchDialogOptions::AskPouInstanceFirst);
        m_CaretText.clear();
        m_SelectedText.clear();
        Value2LB->clear();
        SetNewValue("");
        NewValueL->setEnabled(false);
        NewValueCB->setEnabled(false);
        if (const HWND main = ShellMainWindowHandle()) {
            // The main window fills both strings through the two pointers before the call returns,
            // and its result is a window handle. A window remembered already is kept; FormHide
            // clears it.
            const LRESULT window = platform::GetWindowLayer().SendMessage(
                main, evalmsg::TextAtCursor, reinterpret_cast<WPARAM>(&m_CaretText),
                reinterpret_cast<LPARAM>(&m_SelectedText));
            if (!m_RememberedWindow)
                m_RememberedWindow = HWND(window);
        }
        // An expression given by the opener wins. Otherwise the preferred source is tried first
        // and then the other: with the box checked, no selection and "Motor" at the caret, the
        // expression becomes "Motor".
        if (Expression().empty()) {
            std::string text = SelTextImplicitCB->isChecked() ? m_SelectedText : m_CaretText;
            if (text.empty())
                text = SelTextImplicitCB->isChecked() ? m_CaretText : m_SelectedText;
            SetExpression(text);
        }
        // SourceEditorState is the last condition tested and fills both values, so an unchecked
        // box or an empty expression sends no request.
        std::string file;
        unsigned line = 0;
        // The negated line asks for the POU instance at once; the answer comes as a variable choice.
        if (AskIECManForInstanceFirstCB->isChecked() && !Expression().empty() &&
            SourceEditorState(m_RememberedWindow, file, line))
            FireTextEditorFileIECVariableSelection(Expression(), file, ULONG(-std::int64_t(line)), ULONG(Handle()),
                                                   evalmsg::VariableSelected);
        // Comes after the texts are collected, because the text source buttons are enabled by
        // whether those texts are empty.
        UpdateTrackingControls();
    }
    // The decision is copied into the queued call because the mark is cleared at once and must not
    // affect a later showing.
    const bool toNewValue = m_bOpenedByMessage && !Expression().empty();
    m_bOpenedByMessage = false;
    QMetaObject::invokeMethod(this, [this, toNewValue] { AfterShow(toNewValue); }, Qt::QueuedConnection);
}

// Queued by FormShow and by the end of tracking. The form can be hidden, or tracking started,
// before the call runs, so both are tested here.
void TKvEvaluateForm::AfterShow(bool toNewValue) {
    // While tracking the timer shows the value and the other commands wait.
    if (!isVisible() || IsTracking())
        return;
    // The evaluation decides whether the new value field is enabled, so it has to come before the
    // choice of focus.
    EvaluateBtnClick();
    if (toNewValue && NewValueCB->isEnabled())
        FocusAndSelect(NewValueCB);
    else
        FocusAndSelect(ExpressionCB);
}

void TKvEvaluateForm::FormHide() {
    // Ending the tracking stops the timer, so a hidden form does not go on reading. The AfterShow
    // that TrackBtnClick queues finds the form hidden and does nothing.
    if (IsTracking()) {
        TrackBtn->setChecked(false);
        TrackBtnClick();
        return;
    }
    KvWatchDialogOptions::SelectedTextByDefault = SelTextImplicitCB->isChecked();
    // A disabled box holds a forced "off" and not a choice, so it is not stored.
    if (AskIECManForInstanceFirstCB->isEnabled())
        KvWatchDialogOptions::AskPouInstanceFirst = AskIECManForInstanceFirstCB->isChecked();
    m_RememberedWindow = 0;
}

// ---- Analysis and reading

std::unique_ptr<TKvWatch2Object> TKvEvaluateForm::Analyse(const std::string& text) {
    // Null means that there is nothing to read from the controller, not that something failed: an
    // empty text shows nothing, a constant shows its value and an invalid expression shows a
    // message.
    if (text.empty())
        return nullptr;
    std::string line;
    // Constants are tried first, so they need neither a watch object nor a controller.
    if (EvaluateConstantText(text, line)) {
        ShowLines({line});
        return nullptr;
    }
    auto watch = std::make_unique<TKvWatch2Object>(text.c_str(), 1);
    if (!watch->IsValid()) {
        ShowLines({Replaced(8937, text)});
        return nullptr;
    }
    // ReadAndShow reads into the object's buffer and refuses an object without one, so the data is
    // prepared before the object is handed out.
    watch->PrepareData();
    return watch;
}

bool TKvEvaluateForm::ReadAndShow(TKvWatch2Object& watch) {
    TPlcClass* plc = DataViewsCurrentPlc();
    bool read = false;
    {
        ChannelHold channel(plc);
        // This also covers a missing controller, so plc can be used below without a test. Leaving
        // the inner block gives the channel back before the texts are made.
        if (!channel.Taken()) {
            ShowLines({GetMsgStr(8938)});
            return false;
        }
        // A negative address ends the condition before it is converted to unsigned and before the
        // controller is asked; the user then gets the same message as for a failed read.
        const std::int32_t address = watch.GetRegisterAddress(plc->GetType());
        read = address >= 0 && watch.HasDataBuffer() &&
               plc->getData(watch.m_Area, std::uint32_t(address), int(watch.GetDataLength()),
                            watch.GetDataBuffer(), channel.Ctx());
    }
    if (!read) {
        ShowLines({GetMsgStr(8939)});
        return false;
    }
    // The list shows plain values, so the expand markers and tree lines of the watch window are
    // turned off.
    watch.SetExpandMarkers(false);
    watch.SetTreeLines(false);
    watch.SetFreeNumberFormat(true);
    std::vector<std::string> lines;
    char text[512];
    if (watch.IsExpandable()) {
        // A string is shown as one line: the text behind the first colon without leading blanks,
        // so "Name: 'abc'" gives "'abc'". A value of blanks alone becomes empty, since erase then
        // runs to the end.
        if (watch.GetTypeId() == kString) {
            watch.GetValueText(text, 500, true, 0);
            std::string value = text;
            const std::size_t colon = value.find(':');
            if (colon != std::string::npos) {
                value = value.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
            }
            lines.push_back(value);
        } else {
            // A tracked object comes back here on each tick and is expanded already; toggling it
            // again would close it.
            if (!watch.IsExpanded())
                watch.ToggleExpand(0);
            // Row 0 is the symbol itself, so its parts start at row 1. Value2LBDblClick relies on
            // this shift.
            for (int row = 1; row < watch.GetVisibleRows(); ++row) {
                watch.GetValueText(text, 500, true, row);
                std::string value = text;
                value.erase(0, value.find_first_not_of(' '));
                lines.push_back(value);
            }
        }
    } else {
        const int record = watch.GetRowCount() > 0 ? watch.GetRow(0).Symbol : 0;
        // The eight bytes start at zero, so a shorter value leaves the rest zero: a value of two
        // bytes fills data[0] and data[1]. A longer one is cut at eight.
        std::uint8_t data[8] = {};
        std::memcpy(data, watch.GetDataBuffer(), std::min<std::size_t>(sizeof data, watch.GetDataLength()));
        lines = EvaluateValueLines(watch.GetTypeId(), data, watch.GetCommObject().BitMask,
                                   watch.IsIecSymbol() ? record : 0);
    }
    ShowLines(lines);
    return true;
}

// ---- Commands

void TKvEvaluateForm::EvaluateBtnClick(bool fromButton) {
    // With everything off at the start, an empty expression, a constant, an invalid one and a
    // failed read all leave the result commands disabled.
    bool track = false, watchTag = false, memory = false, valueAsIndex = false, valueAsPointer = false,
         modify = false;
    SetNewValue("");
    const std::string text = Expression();
    if (!text.empty()) {
        if (std::unique_ptr<TKvWatch2Object> w = Analyse(text); w && ReadAndShow(*w)) {
            const int type = w->GetTypeId();
            // A new value is offered for a single value outside the areas 'T' and 'D'. Expandable
            // variables and pointers are left out.
            modify = w->m_Area != 'T' && w->m_Area != 'D' && !w->IsExpandable() && type != kPointer;
            track = watchTag = memory = true;
            // The value can serve as an index when it lies in area 'R', is 4 wide and is no
            // pointer; a pointer gets its own command instead.
            valueAsIndex = w->m_Area == 'R' && w->m_nWidth == 4 && type != kPointer;
            valueAsPointer = type == kPointer;
        }
        // A click on the button has taken the focus, which goes back to the expression. Calls from
        // the code leave the focus to their callers.
        if (fromButton && isVisible())
            FocusAndSelect(ExpressionCB);
        // The text enters the history even when the evaluation failed, so it can be picked and
        // corrected.
        PushEvaluateHistory(m_ExprHistory, text);
        SetHistory(ExpressionCB, m_ExprHistory);
    }
    // While tracking runs the button must stay usable, since it is also the way to stop.
    TrackBtn->setEnabled(track || IsTracking());
    AddWatchBtn->setEnabled(watchTag);
    SetToMemoryBtn->setEnabled(memory);
    LM_UseValueAsIndex->setEnabled(valueAsIndex);
    LM_UseValueAsPointer->setEnabled(valueAsPointer);
    NewValueBtn->setEnabled(modify);
    NewValueL->setEnabled(modify);
    NewValueCB->setEnabled(modify);
    LM_Track->setEnabled(TrackBtn->isEnabled());
}

void TKvEvaluateForm::NewValueBtnClick() {
    const std::string value = NewValue();
    const std::string expression = Expression();
    if (value.empty() || expression.empty()) {
        if (NewValueCB->isEnabled())
            NewValueCB->setFocus();
        return;
    }
    TKvWatch2Object watch(expression.c_str(), 1);
    // The expression may have been edited since the last evaluation. EvaluateBtnClick repeats the
    // analysis and shows its message.
    if (!watch.IsValid()) {
        EvaluateBtnClick();
        return;
    }
    const int type = watch.GetTypeId();
    const bool modifiable = watch.m_Area != 'T' && watch.m_Area != 'D' && type != kPointer && type != kString;
    for (QWidget* w : {static_cast<QWidget*>(NewValueBtn), static_cast<QWidget*>(NewValueL),
                       static_cast<QWidget*>(NewValueCB)})
        w->setEnabled(modifiable);
    if (!modifiable) {
        ExpressionCB->setFocus();
        return;
    }
    std::uint8_t bytes[8];
    int size = 0;
    // The result is 0 for success and otherwise the id of a message, which is placed into the text
    // of message 8936.
    if (const int error = EncodeEvaluateValue(type, value, bytes, size)) {
        ShowNewValueMessage(Replaced(8936, GetMsgStr(error)));
        return;
    }
    // The value is kept once it could be encoded, before the writing, so it can be picked again if
    // the write fails.
    PushEvaluateHistory(m_ValueHistory, value);
    SetHistory(NewValueCB, m_ValueHistory);
    if (size == 0)
        return;
    watch.PrepareData();
    if (!watch.HasDataBuffer())
        return;
    // The copy is limited by the smaller of the encoded size and the object's own length, so it
    // stays inside both buffers.
    std::memcpy(watch.GetDataBuffer(), bytes, std::min<std::size_t>(std::size_t(size), watch.GetDataLength()));
    // The result outlives the block below on purpose: the channel has to be given back before
    // EvaluateBtnClick, whose reading requests it again.
    bool written = false;
    {
        ChannelHold channel(DataViewsCurrentPlc());
        if (!channel.Taken()) {
            // Not silently dropped: the user learns that nothing was written.
            ShowNewValueMessage(GetMsgStr(5727));
            FocusAndSelect(NewValueCB);
            return;
        }
        written = watch.WriteValue(false, channel.Ctx()) != 0;
    }
    if (written) {
        // The evaluation reads the value back from the controller and clears the new value field,
        // so the typed value is put back after it.
        EvaluateBtnClick();
        SetNewValue(value);
    } else {
        ShowNewValueMessage(GetMsgStr(8935));
    }
    FocusAndSelect(NewValueCB);
}

void TKvEvaluateForm::TrackBtnClick() {
    if (TrackBtn->isChecked()) {
        // The button has changed its check mark already. A constant or an invalid expression gives
        // no object; the button then goes back and the line shown by Analyse stays.
        m_pTracked = Analyse(Expression());
        if (m_pTracked) {
            UpdateTrackingControls();
            Timer->start();
        } else {
            TrackBtn->setChecked(false);
        }
    } else {
        Timer->stop();
        // The object goes before UpdateTrackingControls, which asks IsTracking and would otherwise
        // keep the form in its tracking state.
        m_pTracked.reset();
        UpdateTrackingControls();
        // A fresh evaluation enables the commands again that fit the value. It is queued, so it is
        // skipped when the form is being hidden.
        QMetaObject::invokeMethod(this, [this] { AfterShow(false); }, Qt::QueuedConnection);
    }
    LM_Track->setChecked(TrackBtn->isChecked());
}

void TKvEvaluateForm::TimerTimer() {
    Timer->stop();
    // Covers a timeout that arrives after the tracking has ended.
    if (!TrackBtn->isChecked() || !m_pTracked)
        return;
    if (ReadAndShow(*m_pTracked)) {
        Timer->start();
    } else {
        // A failing read ends the tracking; its message stays in the list.
        const std::vector<std::string> lines = ResultLines();
        // Set directly and not through TrackBtnClick, whose queued evaluation would replace the
        // message in the list.
        TrackBtn->setChecked(false);
        Timer->stop();
        m_pTracked.reset();
        UpdateTrackingControls();
        LM_Track->setChecked(false);
        ShowLines(lines);
    }
}

void TKvEvaluateForm::SetTrackSpeed(int intervalMs) {
    Timer->setInterval(intervalMs);
    // An interval that is neither slow nor fast is marked as medium. Menu and radio buttons are
    // both set, so they agree whichever was used; setChecked fires neither triggered nor clicked,
    // so this does not call itself.
    QAction* item = intervalMs == kSlowMs ? LM_TrackSlow : intervalMs == kFastMs ? LM_TrackFast : LM_TrackMiddle;
    QRadioButton* button = intervalMs == kSlowMs ? SlowTrackRB : intervalMs == kFastMs ? FastTrackRB : MediumTrackRB;
    item->setChecked(true);
    button->setChecked(true);
}

void TKvEvaluateForm::UpdateTrackingControls() {
    const bool tracking = IsTracking();
    if (tracking) {
        // The expression is locked as well, so the text in the field stays the one that is being
        // tracked.
        for (QWidget* w : {static_cast<QWidget*>(GetTextOnCursorBtn), static_cast<QWidget*>(GetSelTextBtn),
                           static_cast<QWidget*>(GetClipboardBtn), static_cast<QWidget*>(EvaluateBtn),
                           static_cast<QWidget*>(AddWatchBtn), static_cast<QWidget*>(SetToMemoryBtn),
                           static_cast<QWidget*>(NewValueBtn), static_cast<QWidget*>(ExpressionCB)})
            w->setEnabled(false);
        NewValueL->hide();
        NewValueCB->hide();
        TrackSpeedRG->show();
        // A mode switch hides the form, which would end the tracking.
        LM_ModalWindow->setEnabled(false);
        TrackBtn->setEnabled(true);
    } else {
        // The commands on the result are not enabled here: that depends on the value and is left
        // to EvaluateBtnClick. The clipboard is looked at just at this moment.
        GetTextOnCursorBtn->setEnabled(!m_CaretText.empty());
        GetSelTextBtn->setEnabled(!m_SelectedText.empty());
        GetClipboardBtn->setEnabled(!QApplication::clipboard()->text().isEmpty());
        EvaluateBtn->setEnabled(!Expression().empty());
        TrackSpeedRG->hide();
        ExpressionCB->setEnabled(true);
        NewValueL->show();
        NewValueCB->show();
        LM_ModalWindow->setEnabled(true);
    }
}

void TKvEvaluateForm::AddWatchBtnClick() {
    // The expression is copied into the action, so it does not depend on the edit field when it
    // runs. SendMessage returns after the window has handled the message, so the pointer to the
    // text is valid for that time.
    CloseAndHandOff([text = Expression()] {
        if (TForm* watch = GetWatch2Form())
            platform::GetWindowLayer().SendMessage(watch->Handle(), evalmsg::WatchAdd,
                                                   reinterpret_cast<WPARAM>(text.c_str()), 0);
    });
}

void TKvEvaluateForm::SetToMemoryBtnClick(int how) {
    // Without a given choice a pointer is followed if the value is one; otherwise the expression's
    // operand is used. The codes are 0 for the operand, 1 for the value as index and 2 for the
    // value as pointer.
    if (how < 0)
        how = LM_UseValueAsPointer->isEnabled() ? 2 : LM_UseIndex->isEnabled() ? 0 : 1;
    auto send = [](UINT msg, const std::string& operand) {
        if (TForm* memory = GetMemoryForm(1))
            platform::GetWindowLayer().SendMessage(memory->Handle(), msg, reinterpret_cast<WPARAM>(operand.c_str()), 1);
    };
    if (how == 2 && Value2LB->count() > 0) {
        const std::string first = Value2LB->item(0)->text().toStdString();
        // From a first line such as "abc %MD4" the part "%MD4" is sent. Without a "%" the code
        // goes on below and uses the operand of the expression.
        if (const std::size_t at = first.find('%'); at != std::string::npos) {
            CloseAndHandOff([send, operand = first.substr(at)] { send(evalmsg::GoToMemory, operand); });
            return;
        }
    }
    // The analysis is made inside the action; an expression that is not valid sends nothing. For 1
    // the same operand goes out under another message, which leaves the use of its value to the
    // memory window.
    CloseAndHandOff([send, how, text = Expression()] {
        KvSymbolAnalyser analyser(text.c_str());
        if (analyser.IsValid())
            send(how == 1 ? evalmsg::GoToMemoryByValue : evalmsg::GoToMemory, analyser.m_OperandText);
    });
}

void TKvEvaluateForm::Value2LBDblClick() {
    const int selected = Value2LB->currentRow();
    if (selected < 0)
        return;
    const std::string text = Expression();
    if (text.empty())
        return;
    // The object of the last evaluation is gone, so a new one is built and expanded to give the
    // row names.
    TKvWatch2Object watch(text.c_str(), 1);
    if (!watch.IsValid() || !watch.IsExpandable())
        return;
    if (!watch.IsExpanded())
        watch.ToggleExpand(0);
    const std::string name = watch.GetRowName(selected + 1);
    if (name.empty())
        return;
    SetExpression(name);
    EvaluateBtnClick(true);
}

// ---- Keys and menus

bool TKvEvaluateForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad comes with the keypad modifier and has to count as plain.
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool inExpression = watched == ExpressionCB || watched == ExpressionCB->lineEdit();
        const bool inNewValue = watched == NewValueCB || watched == NewValueCB->lineEdit();
        if (enter && plain && inExpression) {
            EvaluateBtnClick();
            return true;
        }
        if (enter && plain && inNewValue) {
            NewValueBtnClick();
            return true;
        }
        if (enter && plain && watched == Value2LB) {
            Value2LBDblClick();
            return true;
        }
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::ControlModifier && inExpression) {
            SelectFromListBtn->click();
            return true;
        }
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Right || key->key() == Qt::Key_Left)) {
            // Moves the speed one step and stops at the ends: from medium, Ctrl+Right gives fast,
            // and another Ctrl+Right stays there. The key ends here, so in the edit fields it does
            // not jump by words.
            const int now = Timer->interval();
            if (key->key() == Qt::Key_Right)
                SetTrackSpeed(now == kSlowMs ? kMediumMs : kFastMs);
            else
                SetTrackSpeed(now == kFastMs ? kMediumMs : kSlowMs);
            return true;
        }
        // With a drop-down list open, Escape is passed on and closes that list instead of the
        // form.
        if (key->key() == Qt::Key_Escape && !ExpressionCB->view()->isVisible() && !NewValueCB->view()->isVisible()) {
            CloseDialog();
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

void TKvEvaluateForm::contextMenuEvent(QContextMenuEvent* event) {
    // An edited expression disables the button without touching the menu action, so both states
    // are taken over before the menu shows.
    LM_Track->setEnabled(TrackBtn->isEnabled());
    LM_Track->setChecked(IsTracking());
    LocalPopupMenu->popup(event->globalPos());
}

// ---- Desktop

void TKvEvaluateForm::SaveDesktopSection(KvOFStream& out) {
    out.BeginSection(GetStreamSectionName());
    auto key = [&out](const char* name, const std::vector<std::string>& entries) {
        // An empty history writes no key; LoadDesktopSection clears both lists first, so the
        // result is the same.
        if (entries.empty())
            return;
        out.BeginKey(name);
        for (const std::string& entry : entries)
            out.WriteString(StorableQuotedText(entry));
        out << KvOFStream::EndLine;
    };
    key("exprobj", m_ExprHistory);
    key("valobj", m_ValueHistory);
    out.EndSection();
}

void TKvEvaluateForm::LoadDesktopSection(SectionFileTokenizer& in) {
    m_ExprHistory.clear();
    m_ValueHistory.clear();
    if (in.OpenSection(GetStreamSectionName())) {
        auto key = [&in](const char* name, std::vector<std::string>& entries) {
            if (!in.FindKey(name, true))
                return;
            // The limit holds for a longer stored list too. Entries are appended in the order in
            // which they were written, so the history keeps its order.
            while (entries.size() < kEvaluateHistorySize) {
                std::string value = KvWatch2BankFile::ReadCasedText(in);
                if (in.Failed())
                    break;
                entries.push_back(value);
            }
            // Running out of entries sets the failure mark, which has to be cleared before the
            // next key is read.
            in.ClearFail();
        };
        key("exprobj", m_ExprHistory);
        key("valobj", m_ValueHistory);
    }
    // Done even when the section is missing, so the lists on screen do not keep entries from the
    // desktop before.
    SetHistory(ExpressionCB, m_ExprHistory);
    SetHistory(NewValueCB, m_ValueHistory);
}
