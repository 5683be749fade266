#include "TKvInstallProgressForm.h"

#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "setup/KvSetupLanguages.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using platform::ToQString;

namespace {
constexpr int kFailedText = 50, kFailedCaption = 51, kFailedStatus = 52;
constexpr int kTimerMs = 50;

QPlainTextEdit* NewList(QWidget* parent, const char* name) {
    auto* list = new QPlainTextEdit(parent);
    list->setObjectName(name);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(list);
    return list;
}
} // namespace

TKvInstallProgressForm::TKvInstallProgressForm(const KvSetupStrings& strings, QWidget* parent)
    : TKvSetupPage("TKvInstallProgressForm", QStringLiteral("Průběh instalace"), true, parent), m_Strings(strings) {
    m_pInstallL = AddLabel("InstallL", QStringLiteral("Installing..."));
    m_pProgressBar1 = new QProgressBar(this);
    m_pProgressBar1->setObjectName("ProgressBar1");
    m_pProgressBar1->setMinimum(0);
    m_pProgressBar1->setTextVisible(false);
    Body()->addWidget(m_pProgressBar1);
    m_pPageCtrl = new QTabWidget(this);
    m_pPageCtrl->setObjectName("PageCtrl");
    m_pResultsTS = new QWidget;
    m_pResultsTS->setObjectName("ResultsTS");
    m_pErrorsTS = new QWidget;
    m_pErrorsTS->setObjectName("ErrorsTS");
    m_pMemo1 = NewList(m_pResultsTS, "Memo1");
    m_pMemo2 = NewList(m_pErrorsTS, "Memo2");
    m_pPageCtrl->addTab(m_pResultsTS, QStringLiteral("Progress"));
    m_pPageCtrl->addTab(m_pErrorsTS, QStringLiteral("Errors"));
    m_pPageCtrl->setTabVisible(1, false);
    m_pPageCtrl->setCurrentIndex(0);
    Body()->addWidget(m_pPageCtrl, 1);
    m_pOkBtn = AddButton("OkBtn", QStringLiteral("OK"), mrCancel);
    m_pOkBtn->hide();
    m_pTimer1 = new QTimer(this);
    m_pTimer1->setObjectName("Timer1");
    m_pTimer1->setInterval(kTimerMs);
    connect(m_pTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TKvInstallProgressForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 46);
    SetCaption(strings, m_pOkBtn, 12);
    SetCaption(strings, m_pInstallL, 47);
    if (const std::string text = strings.Text(48); !text.empty())
        m_pPageCtrl->setTabText(0, ToQString(text));
    if (const std::string text = strings.Text(49); !text.empty())
        m_pPageCtrl->setTabText(1, ToQString(text));
}

void TKvInstallProgressForm::showEvent(QShowEvent* event) {
    TKvSetupPage::showEvent(event);
    if (!m_bRan)
        m_pTimer1->start();
}

void TKvInstallProgressForm::Timer1Timer() {
    m_pTimer1->stop();
    if (m_bRan || Tree == nullptr)
        return;
    m_bRan = true;
    m_bErrorsOccurred = false;
    const KvInstallEngine::Result result = KvInstallEngine::Run(Job, *this, *Tree);
    m_bErrorsOccurred = result.ErrorsOccurred;
    m_pPageCtrl->setTabVisible(1, m_bErrorsOccurred);
    if (!result.EndedByError)
        m_pProgressBar1->setValue(m_pProgressBar1->maximum());
    if (!m_bErrorsOccurred) {
        SetModalResult(mrOk);
        return;
    }
    m_pPageCtrl->setCurrentWidget(m_pErrorsTS);
    platform::WindowMessageBox(Handle(), m_Strings.Text(kFailedText), m_Strings.Text(kFailedCaption),
                               MB_OK | MB_ICONERROR);
    m_pInstallL->setText(ToQString(m_Strings.Text(kFailedStatus)));
    QFont bold = m_pInstallL->font();
    bold.setBold(true);
    m_pInstallL->setFont(bold);
    m_pOkBtn->show();
    m_pOkBtn->setFocus();
    SetDefaultButton(m_pOkBtn);
}

void TKvInstallProgressForm::ProgressLine(const std::string& line) {
    m_pMemo1->appendPlainText(ToQString(line));
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TKvInstallProgressForm::ErrorLine(const std::string& line) { m_pMemo2->appendPlainText(ToQString(line)); }

void TKvInstallProgressForm::SetStepCount(int count) {
    m_pProgressBar1->setMaximum(count > 0 ? count : 1);
    m_pProgressBar1->setValue(0);
}

void TKvInstallProgressForm::Step() {
    m_pProgressBar1->setValue(std::min(m_pProgressBar1->value() + 1, m_pProgressBar1->maximum()));
}

std::string TKvInstallProgressForm::SetupText(int id) { return m_Strings.Text(id); }
