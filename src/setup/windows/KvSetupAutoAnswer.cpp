/*
 * Plays the user in a setup or removal run: a timer looks for the active modal window, and its
 * controls are filled in and its button clicked. Poll finds the window and queues Answer, which
 * chooses the controls by the window's object name. m_pAnswered marks the window already handled,
 * so later ticks leave it alone; it is cleared when that window hides or its click fails. Message
 * boxes take another way, through a responder that prints them and gives their default answer.
 */
#include "KvSetupAutoAnswer.h"

#include "TKvDirectoryForm.h"

#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "setup/KvSetupLanguages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kPollMs = 20;

void AnswerBoxesByDefault() {
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string& caption, UINT type) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return platform::DefaultMessageBoxAnswer(type);
    });
}

// False for a missing, hidden or disabled button. Poll then tries the page again, so a button
// enabled later still gets its click.
bool Click(QWidget* page, const char* button) {
    auto* b = page->findChild<QPushButton*>(button);
    if (b == nullptr || !b->isVisible() || !b->isEnabled())
        return false;
    b->click();
    return true;
}

void SetEdit(QWidget* page, const char* name, const std::optional<std::string>& value) {
    // An absent answer keeps the page's text, but an empty one, as from "InstallFolder=", clears
    // it.
    if (!value)
        return;
    if (auto* edit = page->findChild<QLineEdit*>(name))
        edit->setText(platform::ToQString(*value));
}

} // namespace

KvSetupAutoAnswer::KvSetupAutoAnswer(bool removal, QObject* parent)
    : QObject(parent), m_bRemoval(removal), m_pTimer(new QTimer(this)) {
    AnswerBoxesByDefault();
    m_pTimer->setInterval(kPollMs);
    connect(m_pTimer, &QTimer::timeout, this, [this] { Poll(); });
    m_pTimer->start();
}

KvSetupAutoAnswer::KvSetupAutoAnswer(const KvSetupAnswers& answers, QObject* parent)
    : KvSetupAutoAnswer(false, parent) {
    // The timer is already started here, but it fires only from the event loop, so no tick sees
    // the answers unset.
    m_Answers = answers;
}

KvSetupAutoAnswer* KvSetupAutoAnswer::ForRemoval(QObject* parent) { return new KvSetupAutoAnswer(true, parent); }

void KvSetupAutoAnswer::Poll() {
    // Forgetting a hidden window lets the same page be answered again when it is shown once more.
    if (m_pAnswered && !m_pAnswered->isVisible())
        m_pAnswered = nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == m_pAnswered)
        return;
    // Answered outside this timer's call: a button may open a window whose loop runs inside the click,
    // and a timer does not fire again while its own call is still running.
    m_pAnswered = modal;
    // The page may be destroyed before the queued call runs; the QPointer is null then and the
    // call does nothing.
    QPointer<QWidget> page(modal);
    QTimer::singleShot(0, this, [this, page] {
        if (page && !Answer(page))
            m_pAnswered = nullptr;
    });
}

bool KvSetupAutoAnswer::Answer(QWidget* page) {
    const QString name = page->objectName();
    if (m_bRemoval) {
        if (name == "TKvVerifyForm")
            return Click(page, "YesBtn");
        return name == "TForm1" && Click(page, "OkBtn");
    }
    if (name == "TKvLanguageSelection") {
        if (m_Answers.Language)
            for (const setup::SetupLanguage& language : setup::CandidateLanguages())
                if (language.Id == *m_Answers.Language)
                    if (auto* list = page->findChild<QComboBox*>("LanguagesCB"))
                        list->setCurrentIndex(list->findText(platform::ToQString(language.Name)));
        return Click(page, "NextBtn");
    }
    if (name == "TKvInstallTypeForm") {
        // InstallType is an index into this list, so the order must match the type names in
        // KvSetupAnswers::Parse: "Full" is 2 and picks FullRB.
        const char* radios[] = {"TypicalRB", "MinimalRB", "FullRB", "CustomRB"};
        if (auto* radio = page->findChild<QRadioButton*>(radios[m_Answers.InstallType]))
            radio->setChecked(true);
        return Click(page, "NextBtn");
    }
    if (name == "TKvDirectoryForm") {
        if (auto* tree = qobject_cast<TKvDirectoryForm*>(page))
            for (int node : m_Answers.Toggle)
                tree->ToggleNode(node);
        return Click(page, "NextBtn");
    }
    if (name == "TProjectsForm") {
        SetEdit(page, "DirE", m_Answers.InstallFolder);
        SetEdit(page, "ProjectsDirE", m_Answers.ProjectsFolder);
        SetEdit(page, "ArchivesDirE", m_Answers.ArchivesFolder);
        if (m_Answers.Port)
            if (auto* port = page->findChild<QComboBox*>("CommPortCB"))
                port->setCurrentIndex(*m_Answers.Port - 1);
        if (m_Answers.DesktopIcon)
            if (auto* icon = page->findChild<QCheckBox*>("IconToDesktopCB"))
                icon->setChecked(*m_Answers.DesktopIcon);
        return Click(page, "NextBtn");
    }
    if (name == "TKvLastInfoForm")
        return Click(page, "InstallBtn");
    if (name == "TKvInstallProgressForm")
        return Click(page, "OkBtn");
    if (name == "TKvFinalForm") {
        if (auto* readme = page->findChild<QCheckBox*>("ReadMeCB"))
            readme->setChecked(m_Answers.Readme);
        return Click(page, "OkBtn");
    }
    if (name == "TKvFileAfter")
        return Click(page, "CloseBtn");
    // Any other modal window is taken for a page with a NextBtn; without one the click fails and
    // Poll keeps trying.
    return Click(page, "NextBtn");
}
