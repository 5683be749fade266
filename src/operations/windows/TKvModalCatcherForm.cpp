/*
 * Runs one controller operation while holding back input to the rest of the application. Run
 * installs an application-wide event filter, posts the start message and pumps events until End is
 * called. The start message leads through WndProc to RunOperation, which obtains the channel,
 * calls the operation's callback with this form's context and records the outcome. Progress and
 * phase messages arriving meanwhile drive the status bar's hint and bar, and the first progress
 * brings up the small Abort window. The channel is given back by the destructor, so the form's
 * lifetime bounds the hold.
 */
#include "TKvModalCatcherForm.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kBorderWidth = 2;
constexpr int kButtonWidth = 23, kButtonHeight = 18;
constexpr int kBarGap = 8, kBarWidth = 204, kBarMargin = 5;

// Mouse moves, painting and timers are not listed, so the other windows keep redrawing during a
// run.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

// The controller and the operation are kept as references and must outlive the form. The context
// is built from Handle(), which needs the base class constructed first.
TKvModalCatcherForm::TKvModalCatcherForm(TPlcClass& plc, const KvOperationStatusBar& bar, const std::string& hint,
                                         const std::string& progressCaption, KvPlcOperation& operation)
    : TDialogForm(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_Plc(plc),
      m_Bar(bar), m_Hint(hint), m_ProgressCaption(progressCaption), m_Operation(operation),
      m_Context(std::make_unique<TCommContext>(Handle())) {
    setObjectName("KvModalCatcherForm");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet("TKvModalCatcherForm { background: black; }");
    AbortBtn = new QToolButton(this);
    AbortBtn->setObjectName("AbortBtn");
    AbortBtn->setToolTip(platform::ToQString("Zrušení komunikace"));
    AbortBtn->setText("X");
    AbortBtn->setGeometry(kBorderWidth, kBorderWidth, kButtonWidth, kButtonHeight);
    AbortBtn->setFocusPolicy(Qt::NoFocus);
    connect(AbortBtn, &QToolButton::clicked, this, &TKvModalCatcherForm::AbortBtnClick);
    setFixedSize(kButtonWidth + 2 * kBorderWidth, kButtonHeight + 2 * kBorderWidth);
    // Ties the operation to the context; the destructor unties it before the context is freed.
    SetOperationOf(*m_Context, &m_Operation);
    if (m_Bar.statusBarPanel)
        move(m_Bar.statusBarPanel->mapToGlobal(QPoint(0, 0)));
}

TKvModalCatcherForm::~TKvModalCatcherForm() {
    qApp->removeEventFilter(this);
    // Releases only a channel the context really holds; after a refused or cancelled request there
    // may be nothing to give back.
    if (!m_Context->ChannelNotHeld)
        m_Plc.ReleaseSemaphore(*m_Context);
    SetOperationOf(*m_Context, nullptr);
}

std::int32_t TKvModalCatcherForm::Run() {
    // Modal while hidden: the other windows get no input until the run ends.
    qApp->installEventFilter(this);
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_Started = true;
    // Posted rather than called, so the operation starts from the event loop below, with the
    // filter already in place.
    platform::GetWindowLayer().PostMessage(Handle(), kStartMessage, 0, 0);
    // Each pass waits for events and then looks at m_Ended. If the application closes down first,
    // the outcome is still the initial Failed.
    while (!m_Ended) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (QCoreApplication::closingDown())
            break;
    }
    qApp->removeEventFilter(this);
    hide();
    return m_Outcome;
}

// Only records the result; the loop in Run sees the flag once the current message has been
// handled.
void TKvModalCatcherForm::End(std::int32_t result) {
    m_Outcome = result;
    m_Ended = true;
}

void TKvModalCatcherForm::SetHint(const std::string& text) {
    if (m_Bar.hintLine) {
        m_Bar.hintLine->setText(platform::ToQString(text));
        m_Bar.hintLine->show();
        // Raising the hint line would cover the progress bar, so the bar is raised again after it.
        m_Bar.hintLine->raise();
        if (m_Bar.progressBar)
            m_Bar.progressBar->raise();
    }
}

void TKvModalCatcherForm::WndProc(TMessage& message) {
    TDialogForm::WndProc(message);
    switch (message.Msg) {
    case kStartMessage:
        if (!m_Ended)
            RunOperation();
        break;
    case kProgressMessage:
        Progress(message.WParam, message.LParam);
        break;
    case kPhaseMessage:
        Phase(message.WParam, message.LParam);
        break;
    default:
        break;
    }
}

void TKvModalCatcherForm::RunOperation() {
    hide();
    // Failed stands for as long as nothing else sets a result.
    m_Operation.Result = plcop::Failed;
    TCommContext& ctx = *m_Context;
    // One turn per attempt at the channel. The status fields are cleared each time so that a retry
    // is not judged by the previous refusal.
    for (;;) {
        ctx.Status = 0;
        ctx.Result = 0;
        ctx.ReplyCode = 0;
        SetHint(m_Hint);
        if (!ctx.Server)
            m_Plc.AttachServer(ctx);
        // Zero means the channel was granted.
        if (m_Plc.RequestSemaphore(ctx, plcop::kChannelTimeoutMs) == 0) {
            if (m_Operation.Callback)
                m_Operation.Callback(m_Operation.UserData, ctx);
            m_AbortAllowed = false;
            break;
        }
        // The Abort button has no effect from here on unless a phase message allows it again.
        m_AbortAllowed = false;
        // A cancelled wait is an abort, not a refusal.
        if (ctx.Cancelled)
            break;
        const int answer = ShowMessageBoxId(Handle(), ChannelRefusedMessageId(ctx.Result),
                                            MB_ICONERROR | MB_RETRYCANCEL);
        // Any answer but Retry ends the run as cancelled; Retry goes round the loop again.
        if (answer != IDRETRY) {
            m_Operation.Result = plcop::Cancelled;
            break;
        }
    }
    // A cancelled wait arrives here with Failed still set, and FinalOutcome gets the context along
    // with it to settle the result.
    m_Operation.Result = FinalOutcome(m_Operation.Result, ctx);
    End(m_Operation.Result);
}

void TKvModalCatcherForm::Progress(WPARAM total, LPARAM done) {
    QProgressBar* bar = m_Bar.progressBar;
    if (!bar)
        return;
    // A total of zero also counts as finished, so the bar never gets a maximum of 0, which Qt
    // draws as a busy indicator. A negative done becomes huge when unsigned and finishes too.
    if (static_cast<std::uint64_t>(done) >= static_cast<std::uint64_t>(total)) {
        SetHint("");
        bar->hide();
        return;
    }
    // The layout is worked out only when the bar goes from hidden to shown; later messages just
    // move the value.
    const bool wasHidden = bar->isHidden();
    if (wasHidden && m_Bar.hintPanel) {
        const QFontMetrics metrics(m_Bar.hintLine ? m_Bar.hintLine->font() : m_Bar.hintPanel->font());
        const int blank = std::max(1, metrics.horizontalAdvance(' '));
        // Leading blanks push the caption clear of the Abort window lying over the panel: a width
        // of 27 plus a gap of 8 at 4 pixels a blank gives 8 blanks. The lower limit of 1 above
        // prevents a division by zero.
        const int n = (width() + kBarGap) / blank;
        const std::string text = std::string(static_cast<std::size_t>(n), ' ') + m_ProgressCaption;
        SetHint(text);
        const int left = kBarGap + metrics.horizontalAdvance(platform::ToQString(text));
        int barWidth = kBarWidth;
        const int room = m_Bar.hintPanel->width();
        // Shortens a bar that would run past the panel: with left 150 and room 300, 150 + 204 + 5
        // is too wide, so the bar gets 145.
        if (left + barWidth + kBarMargin > room)
            barWidth = std::max(0, room - left - kBarMargin);
        bar->setGeometry(left, (m_Bar.hintPanel->height() - bar->sizeHint().height()) / 2 > 0
                                   ? (m_Bar.hintPanel->height() - bar->sizeHint().height()) / 2
                                   : 0,
                         barWidth, std::min(m_Bar.hintPanel->height(), bar->sizeHint().height()));
    }
    // Totals beyond the int range are capped, not scaled.
    const int maximum = static_cast<int>(std::min<WPARAM>(total, 0x7FFFFFFF));
    if (bar->maximum() != maximum)
        bar->setMaximum(maximum);
    bar->setValue(static_cast<int>(std::min<LPARAM>(done, maximum)));
    if (wasHidden) {
        bar->show();
        if (m_Bar.statusBarPanel)
            move(m_Bar.statusBarPanel->mapToGlobal(QPoint(0, 0)));
        show();
        raise();
        // The callback runs inside a message handler, so pending messages are pumped here to let
        // the new windows appear.
        platform::GetWindowLayer().ProcessMessages();
    }
}

// Hiding the bar makes the next progress message lay out the hint afresh with the new caption.
void TKvModalCatcherForm::Phase(WPARAM id, LPARAM abortAllowed) {
    m_ProgressCaption = GetMsgStr(static_cast<int>(id));
    m_AbortAllowed = abortAllowed != 0;
    if (m_Bar.progressBar)
        m_Bar.progressBar->hide();
    platform::GetWindowLayer().ProcessMessages();
}

void TKvModalCatcherForm::AbortBtnClick() {
    // Only asks the server to cancel; the run still ends through RunOperation.
    if (m_AbortAllowed && m_Context->Server)
        m_Context->Server->Cancel();
}

bool TKvModalCatcherForm::eventFilter(QObject* watched, QEvent* event) {
    // An active modal widget suspends the blocking; otherwise a message box opened during the run
    // could not be answered.
    if (watched != this && !m_Ended && IsUserInput(event->type()) && !QApplication::activeModalWidget()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this)
            return TDialogForm::eventFilter(watched, event);
        // Esc anywhere is the Abort button's, once the window shows.
        if (widget && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible())
            AbortBtn->click();
        // True swallows the event. Input to objects that are not widgets passes, except shortcuts,
        // because Qt delivers it on to a widget, where it is stopped.
        return widget != nullptr || event->type() == QEvent::Shortcut;
    }
    return TDialogForm::eventFilter(watched, event);
}
