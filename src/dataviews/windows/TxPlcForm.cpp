/*
 * Shows the controller's S0 bytes, an eight-line stack and the value of one current operand, and
 * lets the user pick their number formats. Two communication objects feed it: a change of the S0
 * object redraws S0 and the stack together, and a change of the operand object redraws the operand
 * value. An operand arrives by window message, is turned into a target and handed to the
 * communication side through the registry's CurrentOperand record, whose mutex guards each access.
 * Stack lines are built at full width and then cut to the scroll position, so changes of format,
 * width or window size recompute the scroll extent.
 */
#include "TxPlcForm.h"

#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TxListBox.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/KvIdeAccessors.h"
#include "KvFormShortCuts.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kLockTimeoutMs = 5000;

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

struct StackFormatItem {
    const char* Name;
    unsigned Format;
    int Caption;
    Qt::Key Key;
};
// The order of the rows is also the order of the numbers under the desktop key "base", so
// inserting or moving a row changes how saved desktops are read.
constexpr StackFormatItem kStackFormats[] = {
    {"Stack_Binary", accfmt::Binary, 3333, Qt::Key_B},     {"Stack_Hex", accfmt::Hex, 3334, Qt::Key_X},
    {"Stack_Unsigned", accfmt::Unsigned, 3335, Qt::Key_U}, {"Stack_Signed", accfmt::Signed, 3336, Qt::Key_S},
    {"Stack_Float", accfmt::Float, 3337, Qt::Key_F},
};
struct OperandFormatItem {
    const char* Name;
    int Format;
    int Caption;
    Qt::Key Key;
};
// The Format numbers must stay within 9 to 12, the range SetOperandFormat accepts. These actions
// take Ctrl+Shift, which keeps their letters apart from the Ctrl shortcuts of the stack formats.
constexpr OperandFormatItem kOperandFormats[] = {
    {"Operand_Binary", 9, 3333, Qt::Key_B},    {"Operand_Hex", 10, 3334, Qt::Key_X},
    {"Operand_Unsigned", 11, 3335, Qt::Key_U}, {"Operand_Signed", 12, 3336, Qt::Key_S},
};

QLabel* Panel(QWidget* parent, const char* name, const QString& hint) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setToolTip(hint);
    return label;
}

} // namespace

// The widgets must exist before BuildMenus, which attaches menus to them, and the actions must
// exist before Localize, which looks them up by name. Registration with the communication side
// comes after the OnChange handlers are set.
TxPlcForm::TxPlcForm(QWidget* parent) : TxDockForm(parent) {
    setObjectName("xPlcForm");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* s0Row = new QHBoxLayout;
    m_pS0Label = Panel(client, "S0LabelPanel", QString());
    m_pS0Label->setText("S0=");
    m_pS0Value = Panel(client, "S0ValuePanel", "S0");
    m_pS0Value->setFont(fixed);
    m_pS0Flags = Panel(client, "S0FlagsPanel", "S0, S1");
    m_pS0Flags->setFont(fixed);
    s0Row->addWidget(m_pS0Label);
    s0Row->addWidget(m_pS0Value);
    s0Row->addWidget(m_pS0Flags);
    s0Row->addStretch();
    column->addLayout(s0Row);
    auto* operandRow = new QHBoxLayout;
    m_pOperandLabel = Panel(client, "OperandLabelPanel", QStringLiteral("Současný operand"));
    m_pOperandLabel->setMinimumWidth(70);
    m_pOperandValue = Panel(client, "OperandValuePanel", QStringLiteral("Hodnota současného operandu"));
    m_pOperandValue->setFont(fixed);
    operandRow->addWidget(m_pOperandLabel);
    operandRow->addWidget(m_pOperandValue, 1);
    column->addLayout(operandRow);
    for (QLabel* label : {m_pOperandLabel, m_pOperandValue})
        label->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList = new TxListBox(client);
    m_pList->setObjectName("AccListBox");
    m_pList->setFont(fixed);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The eight rows are created once; later refreshes only replace their text, so the selected
    // row survives a redraw.
    for (int i = 0; i < 8; ++i)
        m_pList->addItem("A" + QString::number(i) + ":");
    // The filter sees the arrow keys before the list does, which lets eventFilter turn Left and
    // Right into scrolling.
    m_pList->installEventFilter(this);
    column->addWidget(m_pList, 1);
    m_pScroll = new QScrollBar(Qt::Horizontal, client);
    m_pScroll->setObjectName("HorizScrollBar");
    m_pScroll->setPageStep(10);
    m_pScroll->hide();
    column->addWidget(m_pScroll);
    setCentralWidget(client);

    BuildMenus();
    connect(m_pScroll, &QScrollBar::valueChanged, this, [this](int position) { SetScrollPosition(position); });
    // Puts back the row that eventFilter noted before scrolling. The index is cleared before the
    // selection is set, so a notification raised by that call finds nothing to restore and cannot
    // loop.
    m_pList->OnItemChanged = [this](QObject*) {
        if (m_nKeptIndex >= 0) {
            const int kept = m_nKeptIndex;
            m_nKeptIndex = -1;
            m_pList->SetTxItemIndex(kept);
        }
    };
    OnShortCut = [this](TWMKey& message, bool& handled) { ShortCut(message, handled); };

    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.Use_CommunicationState = true;
    // The line width depends on the CPU type, which can differ once communication goes on or off,
    // so the scroll extent is worked out again.
    m_TarnSink.On_CommunicationState_OnOff = [this](bool, tagKvBasicPlcInfo*) { UpdateScrollExtent(); };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { SaveDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    // Advising comes last, when the handlers are in place, so the first notification already finds
    // them.
    m_pSinkServer->Advise();

    // The current operand goes to the communication thread through the registry's record.
    m_Operand.Area = 0;
    m_Operand.Address = 0;
    m_Operand.ItemSize = 4;
    m_Operand.SetDataSize(4);
    m_Operand.State |= KvCommObject::Active | KvCommObject::Absolute;
    m_Operand.OnChange = [this](bool valid) { ShowOperandValue(valid); };
    m_S0.Area = 'S';
    m_S0.ItemSize = 1;
    // Two bytes are read although the item size is 1, because RefreshAccumulator needs both
    // bytes[0] and bytes[1] for its texts.
    m_S0.SetDataSize(2);
    m_S0.State |= KvCommObject::Active | KvCommObject::Absolute;
    m_S0.OnChange = [this](bool valid) { RefreshAccumulator(valid); };
    // CPU types 6 and 7 read from 0x4000 and the others from 256. Without a current controller
    // CpuType gives -1, which also selects 256.
    m_S0.Address = static_cast<std::uint16_t>(CpuType() == 6 || CpuType() == 7 ? 0x4000 : 256);
    if (KvCommCollection* registry = GetCommCollection()) {
        // The registry lock is taken first and the record's mutex inside it, the same nesting as
        // in the destructor. The inner block releases the mutex before the two objects are
        // registered.
        KvSmartUnlockEnsure lock(kLockTimeoutMs);
        {
            std::lock_guard<std::mutex> guard(registry->CurrentOperand.Lock);
            registry->CurrentOperand.Object = &m_Operand;
        }
        m_Operand.SetRegistered(true);
        m_S0.SetRegistered(true);
    }

    IdeWindows().plc = this;
    Localize();
    setToolTip(windowTitle());
}

TxPlcForm::~TxPlcForm() {
    // The server works on the address of m_TarnSink, whose handlers capture this form, so it goes
    // before anything else is taken apart.
    m_pSinkServer.reset();
    if (IdeWindows().plc == this)
        IdeWindows().plc = nullptr;
    // Both handlers are dropped before unregistering, so a late change report cannot call into a
    // form that is being destroyed.
    m_Operand.OnChange = nullptr;
    m_S0.OnChange = nullptr;
    if (KvCommCollection* registry = GetCommCollection()) {
        KvSmartUnlockEnsure lock(kLockTimeoutMs);
        m_Operand.SetRegistered(false);
        m_S0.SetRegistered(false);
        std::lock_guard<std::mutex> guard(registry->CurrentOperand.Lock);
        // The pointer is cleared only while it still refers to this form's object; an object set
        // there by someone else stays.
        if (registry->CurrentOperand.Object == &m_Operand)
            registry->CurrentOperand.Object = nullptr;
    }
}

QAction* TxPlcForm::MakeAction(const char* name, const QKeySequence& key) {
    return MakeNamedAction(this, m_Actions, name, key);
}

QAction* TxPlcForm::Action(const std::string& name) const { return FindNamedAction(m_Actions, name); }

// Creates each action once and shares it between the menus and the shortcut table. Stack formats
// stand alone because several may be on together, while the widths and the operand formats each
// sit in an action group that allows one choice.
void TxPlcForm::BuildMenus() {
    m_pListMenu = new QMenu(this);
    m_pListMenu->setObjectName("ListBoxPopupMenu");
    for (const StackFormatItem& item : kStackFormats) {
        QAction* a = MakeAction(item.Name, Qt::CTRL | item.Key);
        a->setCheckable(true);
        m_pListMenu->addAction(a);
        // The format is copied into the lambda, since the loop's item reference is gone by the
        // time the action is triggered.
        connect(a, &QAction::triggered, this, [this, f = item.Format] { ToggleStackFormat(f); });
    }
    m_pListMenu->addSeparator();
    auto* widths = new QActionGroup(this);
    QAction* narrow = MakeAction("Stack_Narrow", Qt::CTRL | Qt::Key_1);
    QAction* wide = MakeAction("Stack_Wide", Qt::CTRL | Qt::Key_3);
    for (QAction* a : {narrow, wide}) {
        a->setCheckable(true);
        widths->addAction(a);
        m_pListMenu->addAction(a);
    }
    narrow->setChecked(true);
    connect(narrow, &QAction::triggered, this, [this] { SetWideStack(false); });
    connect(wide, &QAction::triggered, this, [this] { SetWideStack(true); });
    m_pListMenu->addSeparator();
    m_pOperandSubMenu = m_pListMenu->addMenu(QString());
    m_pOperandSubMenu->setObjectName("OperandSubMenu");
    m_pOperandMenu = new QMenu(this);
    m_pOperandMenu->setObjectName("OperandPopupMenu");
    auto* operandGroup = new QActionGroup(this);
    for (const OperandFormatItem& item : kOperandFormats) {
        QAction* a = MakeAction(item.Name, Qt::CTRL | Qt::SHIFT | item.Key);
        a->setCheckable(true);
        operandGroup->addAction(a);
        m_pOperandMenu->addAction(a);
        m_pOperandSubMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, f = item.Format] { SetOperandFormat(f); });
    }
    // Check marks, captions and the float entry depend on the CPU type and on settings that may
    // have changed since the last opening, so they are refreshed just before a menu shows.
    for (QMenu* menu : {m_pListMenu, m_pOperandMenu, m_pOperandSubMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
    m_pList->SetPopupMenu(m_pListMenu);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling list the position comes in viewport coordinates, so it is the viewport that
    // maps it to the screen.
    connect(m_pList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_pListMenu->popup(m_pList->viewport()->mapToGlobal(at)); });
    for (QLabel* label : {m_pOperandLabel, m_pOperandValue})
        connect(label, &QWidget::customContextMenuRequested, this,
                [this, label](const QPoint& at) { m_pOperandMenu->popup(label->mapToGlobal(at)); });
}

void TxPlcForm::Localize() {
    setWindowTitle(Text(6700));
    for (const StackFormatItem& item : kStackFormats)
        Action(item.Name)->setText(Text(item.Caption));
    for (const OperandFormatItem& item : kOperandFormats)
        Action(item.Name)->setText(Text(item.Caption));
    m_pOperandSubMenu->setTitle(Text(6706));
    m_pOperandLabel->setToolTip(QString::fromStdString(GetMsgStrOr(19793, "Současný operand")));
    m_pOperandValue->setToolTip(QString::fromStdString(GetMsgStrOr(19794, "Hodnota současného operandu")));
    UpdateMenus();
}

// Brings the actions in line with the settings and the CPU type. The float format appears only for
// types 6 and 7 and is enabled only with the narrow stack; its check mark still follows m_Formats,
// so the choice is kept while it cannot be used.
void TxPlcForm::UpdateMenus() {
    const int cpu = CpuType();
    const bool second = cpu == 6 || cpu == 7;
    Action("Stack_Narrow")->setText(Text(NarrowStackCaption(cpu)));
    Action("Stack_Wide")->setText(Text(WideStackCaption(cpu)));
    Action("Stack_Narrow")->setChecked(!m_bWide);
    Action("Stack_Wide")->setChecked(m_bWide);
    for (const StackFormatItem& item : kStackFormats)
        Action(item.Name)->setChecked(m_Formats & item.Format);
    m_bFloatVisible = second;
    Action("Stack_Float")->setVisible(second);
    Action("Stack_Float")->setEnabled(second && !m_bWide);
    for (const OperandFormatItem& item : kOperandFormats)
        Action(item.Name)->setChecked(item.Format == m_nOperandFormat);
}

// Gives -1 without a current controller, so comparisons with types 6 and 7 simply fail and callers
// need no null check.
int TxPlcForm::CpuType() const {
    TPlcClass* plc = DataViewsCurrentPlc();
    return plc ? plc->GetType() : -1;
}

// At least 1, because UpdateScrollExtent divides by it.
int TxPlcForm::CharWidth() const { return std::max(1, QFontMetrics(m_pList->font()).horizontalAdvance('0')); }

// ---- Commands

void TxPlcForm::ToggleStackFormat(unsigned format) {
    // Flips one format bit. When that was the last one, the set would be empty and hex takes over:
    // with only binary on, switching binary off leaves hex on, and switching off a lone hex turns
    // it straight back on. Float alone is allowed.
    m_Formats ^= format;
    if (!(m_Formats & ~accfmt::Float) && !(m_Formats & accfmt::Float))
        m_Formats = accfmt::Hex;
    // The menus are updated even when the set ends up unchanged, because triggering a checkable
    // action has already flipped its check mark. The lines are rebuilt last, since a scroll change
    // in between still redraws the old ones.
    UpdateMenus();
    UpdateScrollExtent();
    RefreshAccumulator(m_S0.IsDataValid());
}

void TxPlcForm::SetWideStack(bool wide) {
    m_bWide = wide;
    UpdateMenus();
    UpdateScrollExtent();
    RefreshAccumulator(m_S0.IsDataValid());
}

void TxPlcForm::SetOperandFormat(int f) {
    // An unchanged or out-of-range format is ignored. LoadDesktopSection relies on this to detect
    // an invalid saved number.
    if (f == m_nOperandFormat || f < 9 || f > 12)
        return;
    m_nOperandFormat = f;
    UpdateMenus();
    SetCurrentOperand(m_CurrentItem ? &*m_CurrentItem : nullptr);
    ShowOperandValue(m_Operand.IsDataValid());
}

// ---- The current operand

void TxPlcForm::SetCurrentOperand(const TraceInfo* item) {
    KvCommCollection* registry = GetCommCollection();
    m_pOperandLabel->clear();
    m_pOperandValue->clear();
    m_CurrentItem.reset();
    if (item)
        m_CurrentItem = *item;
    m_Target = item ? CurrentOperandTarget(*item, CpuType()) : KvCurrentOperandTarget{};
    if (registry) {
        // The whole record is rewritten under its mutex, so the communication thread cannot see a
        // new address paired with the old size or area.
        std::lock_guard<std::mutex> guard(registry->CurrentOperand.Lock);
        KvCommCollection::KvCurrentOperand& record = registry->CurrentOperand;
        // Clearing Applied makes ShowOperandValue blank the value until the new request has been
        // taken over, so a reading of the previous operand does not appear under the new label.
        record.Applied = false;
        record.Pending = false;
        record.Register = false;
        // An immediate operand carries its own value, so the request is marked pending without an
        // address and with Register left false. A target that is neither immediate nor published
        // makes no request and shows only its label.
        if (m_Target.Operand && m_Target.Immediate) {
            record.Pending = true;
        } else if (m_Target.Operand && m_Target.Publish) {
            record.Address = m_Target.Address;
            record.ItemSize = static_cast<std::uint8_t>(m_Target.Size);
            record.BitMask = m_Target.BitMask;
            record.Area = static_cast<std::uint8_t>(m_Target.Area);
            record.Pending = true;
            record.Register = true;
        }
    }
    if (!m_Target.Operand)
        return;
    m_pOperandLabel->setText(QString::fromStdString(m_Target.Label));
    if (m_Target.Immediate)
        m_pOperandValue->setText(QString::fromStdString(ImmediateValueText(m_Target, m_nOperandFormat)));
}

// Handles both change reports and format changes. Applied is copied under the mutex, which is
// released before any label is touched.
void TxPlcForm::ShowOperandValue(bool valid) {
    KvCommCollection* registry = GetCommCollection();
    bool applied = false;
    if (registry) {
        std::lock_guard<std::mutex> guard(registry->CurrentOperand.Lock);
        applied = registry->CurrentOperand.Applied;
    }
    // The text of an immediate was already set by SetCurrentOperand and must not be cleared by a
    // reading that does not concern it.
    if (m_Target.Immediate)
        return;
    if (!valid || !applied) {
        m_pOperandValue->clear();
        return;
    }
    if (!m_Operand.IsRegistered() || !m_Target.Operand)
        return;
    // A non-zero state character is shown in place of the value.
    if (const char state = m_Operand.GetStateChar()) {
        m_pOperandValue->setText(QString(QChar(state)));
        return;
    }
    m_pOperandValue->setText(QString::fromStdString(OperandValueText(m_Target, m_Operand.Value(), m_nOperandFormat)));
}

// ---- S0 and the stack

void TxPlcForm::RefreshAccumulator(bool valid) {
    // The stack has no change report of its own here, so it is redrawn whenever S0 is. The S0
    // texts go by the object's own validity and activity, not by the argument.
    RefreshStack(valid);
    const std::uint8_t* bytes = m_S0.Value();
    const KvS0Texts texts = AccumulatorS0Texts(m_S0.IsDataValid(), m_S0.IsActive(), bytes[0], bytes[1]);
    m_pS0Value->setText(QString::fromStdString(texts.Value));
    m_pS0Flags->setText(QString::fromStdString(texts.Flags));
}

void TxPlcForm::RefreshStack(bool valid) {
    KvStackInput in;
    in.Valid = valid && m_S0.IsDataValid();
    in.Wide = m_bWide;
    in.CpuType = CpuType();
    in.Formats = m_Formats;
    // Without a registry the selector and entries keep their initial values, and the lines are
    // still built.
    if (KvCommCollection* registry = GetCommCollection()) {
        in.Selector = registry->Context.StackSelector;
        for (int i = 0; i < 8; ++i)
            in.Entries[std::size_t(i)] = registry->Context.GetStackWord(i);
    }
    m_Lines = AccumulatorStackLines(in);
    // The new lines are full width, so they are cut again at the current scroll position to keep
    // the view where the user left it.
    SetScrollPosition(m_nScroll);
}

// Redraws the rows from m_Lines, shifted by the position; the scroll bar and RefreshStack both end
// here. The loop stops at the shorter of lines and rows, and unchanged texts are left alone to
// avoid needless item changes on each refresh.
void TxPlcForm::SetScrollPosition(int position) {
    m_nScroll = position;
    m_pList->setUpdatesEnabled(false);
    for (int i = 0; i < int(m_Lines.size()) && i < m_pList->count(); ++i) {
        const QString text = QString::fromStdString(ScrolledLine(m_Lines[std::size_t(i)], m_nScroll));
        if (m_pList->item(i)->text() != text)
            m_pList->item(i)->setText(text);
    }
    m_pList->setUpdatesEnabled(true);
}

void TxPlcForm::UpdateScrollExtent() {
    const int a = AccumulatorLineWidth(m_Formats, m_bWide, CpuType());
    const int w = CharWidth();
    // With a list 206 pixels wide and characters of 8, 25 characters fit. A line width of 30 needs
    // 34, so the bar appears, and with a viewport of 200 pixels its maximum becomes 30 - 25 + 4 =
    // 9.
    if ((m_pList->width() - 6) / w < a + 4) {
        if (m_pScroll->isHidden())
            m_pScroll->setValue(0);
        // Lowering the maximum pulls a larger position back into range, and the valueChanged
        // signal then redraws the lines.
        m_pScroll->setMaximum(std::max(0, a - m_pList->viewport()->width() / w + 4));
        m_pScroll->show();
    } else {
        // Going back to 0 before hiding redraws the lines from their start; otherwise they would
        // stay cut with no bar to move them.
        m_pScroll->setValue(0);
        m_pScroll->hide();
    }
}

std::string TxPlcForm::S0Value() const { return m_pS0Value->text().toStdString(); }
std::string TxPlcForm::S0Flags() const { return m_pS0Flags->text().toStdString(); }
std::string TxPlcForm::OperandLabel() const { return m_pOperandLabel->text().toStdString(); }
std::string TxPlcForm::OperandValue() const { return m_pOperandValue->text().toStdString(); }

// Returns the rows as displayed, that is, after the cut at the scroll position.
std::vector<std::string> TxPlcForm::Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < m_pList->count(); ++i)
        lines.push_back(m_pList->item(i)->text().toStdString());
    return lines;
}

// ---- Keys, messages, events

void TxPlcForm::ShortCut(TWMKey& message, bool& handled) {
    // Shortcuts act only while the focus is on a widget inside this form, so the same keys stay
    // free for other windows.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return;
    // Updated first, so that the actions' enabled and checked states fit the current CPU type
    // before one is triggered.
    UpdateMenus();
    if (TriggerShortCutAction(m_Actions, message))
        handled = true;
}

void TxPlcForm::WndProc(TMessage& message) {
    TxDockForm::WndProc(message);
    // WParam carries a pointer to the trace item, and null clears the operand display. The item is
    // copied, so the sender's object need not outlive the message.
    if (message.Msg == accmsg::CurrentOperand)
        SetCurrentOperand(reinterpret_cast<const TraceInfo*>(message.WParam));
}

void TxPlcForm::resizeEvent(QResizeEvent* event) {
    TxDockForm::resizeEvent(event);
    UpdateScrollExtent();
}

bool TxPlcForm::eventFilter(QObject* watched, QEvent* event) {
    // Left and Right scroll by one character while the bar is visible; otherwise the list handles
    // them itself.
    if (watched == m_pList && event->type() == QEvent::KeyPress && m_pScroll->isVisible()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // Noted before the bar moves, because setValue rewrites the rows at once and
            // OnItemChanged then needs the row to restore.
            m_nKeptIndex = m_pList->currentRow();
            m_pScroll->setValue(m_pScroll->value() + (key == Qt::Key_Left ? -1 : 1));
            return true;
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

// ---- Desktop

void TxPlcForm::SaveDesktopSection(KvOFStream& out) {
    out.BeginSection("accwin");
    SaveWindowDesktopParams(out);
    out.BeginKey("base");
    // Writes one 0 or 1 per table row; hex and signed together give 0, 1, 0, 1, 0.
    for (const StackFormatItem& item : kStackFormats)
        out << std::int32_t((m_Formats & item.Format) ? 1 : 0);
    out << KvOFStream::EndLine;
    out.BeginKey("size");
    // The stored number is inverted: 0 means wide and 1 narrow. The loader compares with 0 to
    // match.
    out << std::int32_t(m_bWide ? 0 : 1) << KvOFStream::EndLine;
    out.BeginKey("opbase");
    out << std::int32_t(m_nOperandFormat) << KvOFStream::EndLine;
    out.EndSection();
}

void TxPlcForm::LoadDesktopSection(SectionFileTokenizer& in) {
    // Defaults are set first, so a missing section or key resets that setting rather than keeping
    // the previous one.
    m_Formats = accfmt::Default;
    m_bWide = false;
    m_nOperandFormat = 10;
    if (in.OpenSection("accwin")) {
        LoadWindowDesktopParams(in);
        if (in.FindKey("base", true)) {
            unsigned formats = 0;
            bool read = true;
            // A key with too few numbers keeps what was read up to the gap: 0, 1, 1 gives hex and
            // unsigned.
            for (const StackFormatItem& item : kStackFormats) {
                std::int32_t v = 0;
                if (!in.GetInt(v)) {
                    read = false;
                    break;
                }
                if (v)
                    formats |= item.Format;
            }
            // The float flag only counts when the whole key was read.
            if (!read)
                formats &= ~accfmt::Float;
            m_Formats = formats;
        }
        std::int32_t v = 0;
        if (in.FindKey("size", true) && in.GetInt(v))
            m_bWide = v == 0;
        if (in.FindKey("opbase", true) && in.GetInt(v)) {
            // Zero is no valid format, so SetOperandFormat does not take the saved number for an
            // unchanged one and applies it even when it is 10. A number such as 13 is refused,
            // leaves the zero in place and falls back to 10.
            m_nOperandFormat = 0;
            SetOperandFormat(v);
            if (m_nOperandFormat == 0)
                m_nOperandFormat = 10;
        }
    }
    // Run whether or not the section was found, so the display follows the defaults too.
    UpdateMenus();
    UpdateScrollExtent();
    RefreshAccumulator(m_S0.IsDataValid());
}
