/*
 * Compares the controller's program with the project's and shows the verdict in the same window.
 * The constructor posts a start message, so RunComparison begins once events are being processed;
 * it takes the channel, may ask a question when the controller runs, performs the comparison,
 * gives the channel back and passes the result to ShowVerdict. Progress messages move the bar in
 * the meantime. m_Running and m_Finished tie the steps together: they keep a second start out and
 * decide what the Close button does.
 */
#include "TKvPlcCompareProgs.h"

#include "KvDialogChannel.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcDialogRules.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kChannelTimeoutMs = 2000;
constexpr int kRunMode = 2;

} // namespace

TKvPlcCompareProgs::TKvPlcCompareProgs(QWidget* owner, TPlcClass& plc)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Plc(plc), m_Context(std::make_unique<TCommContext>(Handle())) {
    setObjectName("TKvPlcCompareProgs");
    setWindowTitle(platform::ToQString("Porovnání programů"));
    StatusL = new QLabel(this);
    StatusL->setObjectName("StatusL");
    StatusL->setAlignment(Qt::AlignCenter);
    StatusL->setWordWrap(true);
    StatusL->setMinimumWidth(420);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    HolderP = new QWidget(this);
    HolderP->setObjectName("HolderP");
    DiffL = new QLabel(HolderP);
    DiffL->setObjectName("DiffL");
    Memo = new QPlainTextEdit(HolderP);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setMinimumHeight(140);
    auto* holder = new QVBoxLayout(HolderP);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(DiffL);
    holder->addWidget(Memo);
    // The details stay hidden until asked for; the fixed-size layout below then enlarges the
    // window to fit them.
    HolderP->hide();
    CloseBtn = new QPushButton(this);
    CloseBtn->setObjectName("CloseBtn");
    DetailsBtn = new QPushButton(this);
    DetailsBtn->setObjectName("DetailsBtn");
    DetailsBtn->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(StatusL);
    layout->addWidget(ProgressBar);
    layout->addWidget(HolderP);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(DetailsBtn);
    buttons->addWidget(CloseBtn);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(DetailsBtn, &QPushButton::clicked, this, &TKvPlcCompareProgs::DetailsBtnClick);
    // Close has no modal result yet, so a click during the transfer runs only the handler and
    // leaves the window open.
    connect(CloseBtn, &QPushButton::clicked, this, &TKvPlcCompareProgs::CloseBtnClick);
    SetCancelButton(CloseBtn);
    Localize();
    platform::GetWindowLayer().PostMessage(Handle(), kStartMessage, 0, 0);
}

// Defined here, where TCommContext is a complete type, because the unique_ptr must be able to
// delete it.
TKvPlcCompareProgs::~TKvPlcCompareProgs() = default;

void TKvPlcCompareProgs::Localize() {
    // When message 2900 reads "0" the texts are left as they are.
    if (GetMsgStr(2900) == "0")
        return;
    setWindowTitle(platform::ToQString(GetMsgStr(7900)));
    StatusL->setText(platform::ToQString(GetMsgStr(7903)));
    CloseBtn->setText(platform::ToQString(GetMsgStr(7901)));
    DetailsBtn->setText(platform::ToQString(GetMsgStr(7902)));
    DiffL->setText(platform::ToQString(GetMsgStr(7911)));
}

void TKvPlcCompareProgs::WndProc(TMessage& message) {
    TDialogForm::WndProc(message);
    // A start message is ignored during a run and after a verdict, but is accepted again after an
    // attempt that ended without one.
    if (message.Msg == kStartMessage && !m_Running && !m_Finished)
        RunComparison();
    else if (message.Msg == kProgressMessage && DetailsBtn->isHidden()) {
        // Total and value are capped to the int range the bar takes.
        const int total = static_cast<int>(std::min<WPARAM>(message.WParam, 0x7FFFFFFF));
        if (ProgressBar->maximum() != total)
            ProgressBar->setMaximum(total);
        ProgressBar->setValue(static_cast<int>(std::min<LPARAM>(message.LParam, total)));
        ProgressBar->show();
    }
}

void TKvPlcCompareProgs::RunComparison() {
    m_Running = true;
    TCommContext& ctx = *m_Context;
    // Clears a cancel left over from an earlier click on Close, which would otherwise carry into
    // this run.
    ctx.Cancelled = false;
    // Without the channel the window stays open with both flags false, and CloseBtnClick then
    // closes it.
    if (!RequestChannelWithRetry(m_Plc, ctx, kChannelTimeoutMs, Handle(), 5727)) {
        m_Running = false;
        return;
    }
    // Every way out below must call this, or the channel would stay taken while the window is
    // open.
    auto giveBack = [&] {
        if (!ctx.ChannelNotHeld)
            m_Plc.ReleaseSemaphore(ctx);
    };
    if (m_Plc.getMode(ctx) == kRunMode) {
        std::uint16_t state = 0;
        // An unreadable state ends the run with a bold verdict of its own and no details.
        if (!m_Plc.getState(state, ctx)) {
            giveBack();
            ShowVerdict(7906, true, false, {});
            return;
        }
        // The question comes only when bit 0x40 is clear: state 0x0041 goes straight on, 0x0001
        // asks first. The channel stays held while the box is open, and any answer but Yes ends
        // the run without a verdict.
        if (!(state & 0x40) &&
            ShowMessageBoxId(0, 7905, MB_ICONQUESTION | MB_YESNO) != IDYES) {
            giveBack();
            m_Running = false;
            return;
        }
    }
    StatusL->setText(platform::ToQString(GetMsgStr(7904)));
    ProgressBar->setValue(0);
    ProgressBar->show();
    m_Flags = m_Plc.functionProgramComparison(m_CompilerVersion, ctx);
    // The channel is free again before the result is evaluated and shown.
    giveBack();
    const KvComparisonVerdict verdict = ComparisonVerdict(m_Flags, m_CompilerVersion);
    ShowVerdict(verdict.message, verdict.bold, verdict.details, verdict.lines);
}

void TKvPlcCompareProgs::ShowVerdict(int message, bool bold, bool details, const std::vector<std::string>& lines) {
    m_Running = false;
    m_Finished = true;
    // From now on Close really closes the window; until here it could only cancel.
    SetButtonModalResult(CloseBtn, mrCancel);
    CloseBtn->setText(platform::ToQString(GetMsgStr(7901)));
    ProgressBar->hide();
    StatusL->setText(platform::ToQString(GetMsgStr(message)));
    QFont font = StatusL->font();
    font.setBold(bold);
    StatusL->setFont(font);
    if (details) {
        std::string text;
        // Newlines go between the lines only, so the memo does not end in an empty one.
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i ? "\n" : "") + lines[i];
        Memo->setPlainText(platform::ToQString(text));
        DetailsBtn->show();
        DetailsBtn->setFocus();
    }
}

void TKvPlcCompareProgs::DetailsBtnClick() {
    // Focus moves first, since the button that holds it is about to be hidden.
    CloseBtn->setFocus();
    HolderP->show();
    DetailsBtn->hide();
    // Moves up by half the added height to keep the window roughly in place, but not above the
    // top: with a memo 140 high, y 300 becomes 230 and y 50 becomes 0.
    move(x(), std::max(0, y() - Memo->height() / 2));
}

void TKvPlcCompareProgs::CloseBtnClick() {
    // While the program comes this stops the transfer; afterwards the button's result closes.
    m_Context->Cancelled = true;
    // Covers a refused channel or a declined question, when the button still has no modal result
    // of its own.
    if (!m_Running && !m_Finished)
        SetModalResult(mrCancel);
}
