#include "TBackGndForm.h"

#include "TKvDirectoryForm.h"
#include "TKvInstallProgressForm.h"
#include "TKvSetupPages.h"
#include "TProjectsForm.h"

#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "setup/EKvSetupError.h"
#include "setup/KvInstallPaths.h"
#include "setup/KvScriptReading.h"
#include "setup/KvSetupSummary.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using platform::ToQString;

namespace {

constexpr int kTitle = 13, kCaption = 14, kInstalledText = 15, kInstalledCaption = 16, kAbortQuestion = 17,
              kResultPrefix = 28, kResultOk = 29, kResultFailed = 30, kBottomPanel = 31, kNoScript = 94,
              kSourceOutside = 96;

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The setup and every program it starts use the install folder's machine hive.
void UsePrefix(const std::string& folder) { ::setenv("KORVEL_PREFIX", folder.c_str(), 1); }

} // namespace

TBackGndForm::TBackGndForm(const std::string& setupFolder, QWidget* parent)
    : TForm(parent), m_SetupFolder(setup::WithoutTrailingSlash(setupFolder)) {
    setObjectName("TBackGndForm");
    setWindowTitle(QStringLiteral("Instalace Korvel"));
    auto* central = new QWidget(this);
    central->setObjectName("Background");
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 128));
    palette.setColor(QPalette::WindowText, Qt::white);
    central->setPalette(palette);
    auto* layout = new QVBoxLayout(central);
    m_pTarnOvcLabel = new QLabel(QStringLiteral("Korvel"), central);
    m_pTarnOvcLabel->setObjectName("TarnOvcLabel");
    QFont font = m_pTarnOvcLabel->font();
    font.setPointSize(36);
    font.setBold(true);
    font.setItalic(true);
    m_pTarnOvcLabel->setFont(font);
    m_pTarnOvcLabel->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(m_pTarnOvcLabel, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    m_pBottomPanel = new QLabel(central);
    m_pBottomPanel->setObjectName("BottomPanel");
    m_pBottomPanel->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(m_pBottomPanel, 0, Qt::AlignHCenter | Qt::AlignBottom);
    setCentralWidget(central);
    // The pages, in the order the setup makes them.
    m_pLicence = new TKvLicenceForm(this);
    m_pDirectory = new TKvDirectoryForm(this);
    m_pLastInfo = new TKvLastInfoForm(this);
    m_pFirst = new TKvFirstWindow(this);
    m_pFileBefore = new TKvFileBefore(this);
    m_pFileAfter = new TKvFileAfter(this);
    m_pFinal = new TKvFinalForm(this);
    m_pInstallType = new TKvInstallTypeForm(this);
    m_pProgress = new TKvInstallProgressForm(m_Strings, this);
    m_pProjects = new TProjectsForm(m_Strings, this);
    m_pLanguage = new TKvLanguageSelection(this);
}

TBackGndForm::~TBackGndForm() = default;

void TBackGndForm::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    if (!m_bStarted) {
        m_bStarted = true;
        QTimer::singleShot(0, this, [this] { StartSetup(); });
    }
}

void TBackGndForm::ErrorBox(const std::string& text, const std::string& caption) {
    platform::WindowMessageBox(Handle(), text, caption, MB_OK | MB_ICONERROR);
}

void TBackGndForm::End() {
    m_bEnded = true;
    close();
    emit Ended();
}

bool TBackGndForm::ConfirmAbort() {
    std::string question = m_Strings.Text(kAbortQuestion);
    if (question.empty())
        question = "Really abort Korvel instalation procedure?";
    return platform::WindowMessageBox(0, question, " ", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
}

void TBackGndForm::LoadTexts() {
    if (const std::string title = m_Strings.Text(kTitle); !title.empty() && Application() != nullptr)
        Application()->SetTitle(title);
    if (const std::string caption = m_Strings.Text(kCaption); !caption.empty())
        setWindowTitle(ToQString(caption));
    m_pBottomPanel->setText(ToQString(m_Strings.Text(kBottomPanel)));
}

void TBackGndForm::StartSetup() {
    m_TargetFolder = setup::DefaultInstallFolder();
    UsePrefix(m_TargetFolder);
    m_pLanguage->SetLanguages(m_SetupFolder, setup::OfferedLanguages(m_SetupFolder), setup::UserLanguageId());
    for (;;) {
        const TModalResult result = m_pLanguage->ShowModal();
        if (result != mrCancel && result != mrAbort)
            break;
        if (ConfirmAbort())
            return End();
    }
    m_nLanguage = m_pLanguage->GetLanguageId();
    if (m_nLanguage == 0)
        m_nLanguage = LANG_ID_ENGLISH;
    const std::string picture = setup::IntroPictureFile(m_SetupFolder, m_nLanguage);
    const QPixmap intro = IsFile(picture) ? QPixmap(ToQString(picture)) : QPixmap();
    const std::string strings = setup::SetupStringsFile(m_SetupFolder, m_nLanguage);
    if (m_Strings.Load(strings)) {
        LoadTexts();
        for (TKvSetupPage* page : findChildren<TKvSetupPage*>()) {
            page->LoadTexts(m_Strings);
            page->SetIntroPicture(intro);
        }
    } else {
        ErrorBox(strings + ": " + std::strerror(IsFile(strings) ? EINVAL : ENOENT), std::string());
    }
    m_ScriptFile = setup::ScriptFile(m_SetupFolder, m_nLanguage);
    if (!IsFile(m_ScriptFile)) {
        ErrorBox(m_Strings.Text(kNoScript), m_Strings.Text(kTitle));
        return End();
    }
    if (setup::IsEnvironmentInstalled()) {
        ErrorBox(m_Strings.Text(kInstalledText), m_Strings.Text(kInstalledCaption));
        return End();
    }
    RunWizard();
    End();
}

bool TBackGndForm::ReadUsedWindows(bool& before, bool& readme) {
    SectionFileTokenizer script(m_ScriptFile);
    script.CheckHeader(setup::kScriptHeader);
    m_pTarnOvcLabel->setText(ToQString(setup::ProductTitle(m_ScriptFile)));
    setup::SetScriptMode(script);
    before = readme = false;
    if (!script.OpenSection("usedwindows"))
        return true;
    struct Entry {
        const char* Key;
        bool& Loaded;
        QPlainTextEdit* List;
    } entries[] = {{"before", before, m_pFileBefore->List()}, {"readme", readme, m_pFileAfter->List()}};
    for (Entry& entry : entries) {
        if (!script.FindKey(entry.Key, true))
            continue;
        script.GetTokenizer()->LowerCaseMode(false);
        const bool wanted = setup::ReadLineFlag(script);
        const std::string name = setup::ReadLineValue(script);
        script.GetTokenizer()->LowerCaseMode(true);
        if (!wanted || name.empty())
            continue;
        // A notes file is the setup's own: its name is relative to the setup folder, and a name that
        // leads out of it is refused as every source of the script is.
        const std::string path = setup::JoinPath(m_SetupFolder, setup::ScriptPath(name));
        std::string error;
        if (!setup::IsInsideFolder(setup::ResolvePhysicalPath(path), setup::ResolvePhysicalPath(m_SetupFolder))) {
            ErrorBox(m_Strings.Text(kSourceOutside) + path, std::string());
            return false;
        }
        if (!LoadTextFile(entry.List, path, error)) {
            ErrorBox(error, std::string());
            return false;
        }
        entry.Loaded = true;
    }
    return true;
}

void TBackGndForm::ShowSummary() {
    setup::SummaryInput input;
    input.InstallFolder = m_TargetFolder;
    input.ProjectsFolder = m_pProjects->GetProjectsFolder();
    input.ArchivesFolder = m_pProjects->GetArchivesFolder();
    input.LanguageName = m_pLanguage->GetLanguageName();
    input.ComPortNumber = m_pProjects->GetPortIndex() + 1;
    m_pLastInfo->SetLines(
        setup::SummaryLines(input, m_pDirectory->Tree(), [this](int id) { return m_Strings.Text(id); }));
}

bool TBackGndForm::Install() {
    KvInstallJob& job = m_pProgress->Job;
    job.ScriptFile = m_ScriptFile;
    job.InstallFolder = m_TargetFolder;
    job.ProjectsFolder = m_pProjects->GetProjectsFolder();
    job.ArchivesFolder = m_pProjects->GetArchivesFolder();
    job.SetupFolder = m_SetupFolder;
    job.ComPortNumber = m_pProjects->GetPortIndex() + 1;
    job.LanguageId = m_nLanguage;
    job.DesktopIcon = m_pProjects->DesktopIcon();
    job.Selection = m_pDirectory->Tree().GetSelection();
    job.SummaryText = m_pLastInfo->Text();
    m_pProgress->Tree = &m_pDirectory->Tree();
    UsePrefix(setup::WithoutTrailingSlash(m_TargetFolder));
    return m_pProgress->ShowModal() == mrOk;
}

void TBackGndForm::RunWizard() {
    bool before = false, readme = false;
    if (!ReadUsedWindows(before, readme))
        return;
    std::string agreementError;
    if (!m_pLicence->LoadAgreement(setup::AgreementFile(m_SetupFolder, m_nLanguage), agreementError))
        ErrorBox(agreementError, std::string());

    enum class Page { Welcome, Before, Licence, Type, Tree, Folders, Summary };
    Page page = Page::Welcome;
    int installType = KvComponentTree::Typical;
    for (;;) {
        TKvSetupPage* shown = nullptr;
        switch (page) {
        case Page::Welcome: shown = m_pFirst; break;
        case Page::Before: shown = m_pFileBefore; break;
        case Page::Licence: shown = m_pLicence; break;
        case Page::Type: shown = m_pInstallType; break;
        case Page::Tree: shown = m_pDirectory; break;
        case Page::Folders:
            m_pProjects->SetInstallFolder(m_TargetFolder);
            shown = m_pProjects;
            break;
        case Page::Summary:
            ShowSummary();
            shown = m_pLastInfo;
            break;
        }
        const TModalResult result = shown->ShowModal();
        if (result == mrCancel || result == mrAbort) {
            if (ConfirmAbort())
                return;
            continue;
        }
        const bool back = result == mrRetry;
        switch (page) {
        case Page::Welcome:
            if (!back)
                page = before ? Page::Before : Page::Licence;
            break;
        case Page::Before: page = back ? Page::Welcome : Page::Licence; break;
        case Page::Licence: page = back ? (before ? Page::Before : Page::Welcome) : Page::Type; break;
        case Page::Type:
            if (back) {
                page = Page::Licence;
                break;
            }
            installType = m_pInstallType->InstallType();
            try {
                m_pDirectory->SetScriptFile(m_ScriptFile);
                m_pDirectory->BuildTree(installType);
            } catch (const EKvSetupError& e) {
                ErrorBox(m_Strings.Text(e.TextId()), m_Strings.Text(kTitle));
                return;
            }
            page = installType == KvComponentTree::Custom ? Page::Tree : Page::Folders;
            break;
        case Page::Tree: page = back ? Page::Type : Page::Folders; break;
        case Page::Folders:
            if (back) {
                page = installType == KvComponentTree::Custom ? Page::Tree : Page::Type;
                break;
            }
            m_TargetFolder = m_pProjects->GetInstallFolder();
            page = Page::Summary;
            break;
        case Page::Summary:
            if (back) {
                page = Page::Folders;
                break;
            }
            m_bInstalled = Install();
            m_pFinal->SetResult(m_Strings.Text(kResultPrefix) + " " +
                                    m_Strings.Text(m_bInstalled ? kResultOk : kResultFailed),
                                !m_bInstalled, m_bInstalled && readme);
            m_pFinal->ShowModal();
            if (m_pFinal->ReadmeWanted())
                m_pFileAfter->ShowModal();
            return;
        }
    }
}
