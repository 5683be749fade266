/*
 * Asks whether to remove the program and, on Yes, shows the window in which the removal runs.
 * TKvVerifyForm hides itself and runs TForm1 modally; TForm1 starts KvRemovalEngine from a timer,
 * and the engine reports back through the IKvRemovalProgress methods that TForm1 implements
 * privately. InstallFolder and EchoLines have to be set before the progress window is shown. Both
 * windows keep a reference to the string table, which must outlive them.
 */
#include "TKvVerifyForm.h"

#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "setup/KvRemovalEngine.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using platform::ToQString;

namespace {
constexpr int kYes = 1, kNo = 2, kVerify = 3, kQuestion = 4, kRunning = 6;
constexpr int kTimerMs = 50;
} // namespace

// ---- the progress window

TForm1::TForm1(const KvUninstallStrings& strings, QWidget* parent)
    : TDialogForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_Strings(strings) {
    setObjectName("TForm1");
    setWindowTitle(QStringLiteral("Korvel V1.0"));
    setFixedSize(520, 380);
    auto* layout = new QVBoxLayout(this);
    m_pInstallL = new QLabel(ToQString(strings.Text(kRunning)), this);
    m_pInstallL->setObjectName("InstallL");
    m_pInstallL->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pInstallL);
    m_pProgressBar1 = new QProgressBar(this);
    m_pProgressBar1->setObjectName("ProgressBar1");
    m_pProgressBar1->setMinimum(0);
    m_pProgressBar1->setTextVisible(false);
    layout->addWidget(m_pProgressBar1);
    m_pMemo1 = new QPlainTextEdit(this);
    m_pMemo1->setObjectName("Memo1");
    m_pMemo1->setReadOnly(true);
    m_pMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_pMemo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pOkBtn = new QPushButton(QStringLiteral("OK"), this);
    m_pOkBtn->setObjectName("OkBtn");
    m_pOkBtn->setMinimumWidth(96);
    m_pOkBtn->hide();
    SetButtonModalResult(m_pOkBtn, mrOk);
    buttons->addWidget(m_pOkBtn);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_pTimer1 = new QTimer(this);
    m_pTimer1->setInterval(kTimerMs);
    connect(m_pTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// The removal isn't started here directly, so that the window can come up before Run occupies the
// thread. Once it has run, showing the window again doesn't repeat it.
void TForm1::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    if (!m_bRan)
        m_pTimer1->start();
}

void TForm1::Timer1Timer() {
    // The timer repeats, and ProgressLine processes events while the removal is going on, so a
    // timer left running could fire in the middle of it. Setting m_bRan before the call to Run
    // guards against a second start in the same way.
    m_pTimer1->stop();
    if (m_bRan)
        return;
    m_bRan = true;
    KvRemovalEngine::Run(InstallFolder, *this);
}

void TForm1::ProgressLine(const std::string& line) {
    m_pMemo1->appendPlainText(ToQString(line));
    if (EchoLines) {
        std::printf("%s\n", line.c_str());
        // The flush lets a program reading the output follow the removal line by line, even when
        // the output is a buffered pipe.
        std::fflush(stdout);
    }
    // Run is called from the timer's handler and holds up the normal event loop, so the window
    // gets repainted here. User input is held back so that clicks and keys can't interfere halfway
    // through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::SetStepCount(int count) {
    // Qt shows a bar whose minimum and maximum are both 0 as a busy indicator, so a count of 0 or
    // less becomes 1.
    m_pProgressBar1->setMaximum(count > 0 ? count : 1);
    m_pProgressBar1->setValue(0);
}

// The value is held at the maximum: with a count of 3, a fourth step leaves the bar at 3.
void TForm1::Step() { m_pProgressBar1->setValue(std::min(m_pProgressBar1->value() + 1, m_pProgressBar1->maximum())); }

void TForm1::ErrorBox(const std::string& text, const std::string& caption) {
    if (EchoLines)
        std::printf("%s: %s\n", caption.c_str(), text.c_str());
    platform::WindowMessageBox(Handle(), text, caption, MB_OK | MB_ICONERROR);
}

std::string TForm1::UninstallText(int id) { return m_Strings.Text(id); }

// Turns the progress window into a result window and opens the way out through OK. FinalStatusId()
// gives 0 until this has been called.
void TForm1::FinalStatus(int id) {
    m_nStatus = id;
    m_pProgressBar1->hide();
    m_pInstallL->setText(ToQString(m_Strings.Text(id)));
    QFont bold = m_pInstallL->font();
    bold.setBold(true);
    m_pInstallL->setFont(bold);
    if (EchoLines)
        std::printf("%s\n", m_Strings.Text(id).c_str());
    m_pOkBtn->show();
    m_pOkBtn->setFocus();
    SetDefaultButton(m_pOkBtn);
}

// ---- the question

TKvVerifyForm::TKvVerifyForm(const KvUninstallStrings& strings, TForm1* progress, QWidget* parent)
    : TDialogForm(parent), m_Strings(strings), m_pProgress(progress) {
    setObjectName("TKvVerifyForm");
    setWindowTitle(ToQString(strings.Text(kVerify)));
    setFixedSize(440, 150);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    top->addWidget(picture, 0, Qt::AlignTop);
    m_pQuestionL = new QLabel(ToQString(strings.Text(kQuestion)), this);
    m_pQuestionL->setObjectName("QuestionL");
    m_pQuestionL->setAlignment(Qt::AlignCenter);
    m_pQuestionL->setWordWrap(true);
    QFont bold = m_pQuestionL->font();
    bold.setBold(true);
    m_pQuestionL->setFont(bold);
    top->addWidget(m_pQuestionL, 1);
    layout->addLayout(top, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pYesBtn = new QPushButton(ToQString(strings.Text(kYes)), this);
    m_pYesBtn->setObjectName("YesBtn");
    m_pNoBtn = new QPushButton(ToQString(strings.Text(kNo)), this);
    m_pNoBtn->setObjectName("NoBtn");
    for (QPushButton* b : {m_pYesBtn, m_pNoBtn}) {
        b->setMinimumWidth(96);
        // Without auto-default, moving the focus to Yes doesn't make it the button that answers
        // Enter.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Only No gets a modal result here. Yes must run the removal before the dialog may end, so its
    // click goes to YesBtnClick, which sets the result itself.
    SetButtonModalResult(m_pNoBtn, mrCancel);
    SetDefaultButton(m_pNoBtn);
    SetCancelButton(m_pNoBtn);
    // Focus given to the dialog as a whole is passed on to No as well.
    setFocusProxy(m_pNoBtn);
    m_pNoBtn->setFocus();
    connect(m_pYesBtn, &QPushButton::clicked, this, [this] { YesBtnClick(); });
}

// Hides the question so that just the progress window is on view, and ends the dialog after that
// window has closed. The mrOk is the same for any outcome; how the removal went has to be read
// from the progress window's FinalStatusId().
void TKvVerifyForm::YesBtnClick() {
    hide();
    m_pProgress->ShowModal();
    SetModalResult(mrOk);
}
