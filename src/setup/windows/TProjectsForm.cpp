/*
 * Collects the install, projects and archives folders, the serial port and the desktop icon
 * choice. The members hold the stored values and the widgets hold what is being edited: FormShow
 * copies members to widgets on showing, and NextBtnClick checks the widgets and copies them back
 * before it ends the page with mrOk. The browse buttons pass through Browse, which returns an
 * empty string for a cancelled dialog. Choosing a projects or archives folder there updates the
 * member at once, while a chosen install folder goes just to its field until Next.
 */
#include "TProjectsForm.h"

#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "setup/KvSetupLanguages.h"
#include "setup/KvSetupSummary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using platform::FromQString;
using platform::ToQString;

namespace {
constexpr int kEmptyInstallFolder = 87;
constexpr const char* kProjectsName = "VaskApp";
constexpr const char* kArchivesName = "VaskArchive";
} // namespace

TProjectsForm::TProjectsForm(const KvSetupStrings& strings, QWidget* parent)
    : TKvSetupPage("TProjectsForm", QStringLiteral("Nastavení projektu"), true, parent), m_Strings(strings) {
    auto* grid = new QGridLayout;
    // Makes one label, field and button group and hands the widgets back through the reference
    // parameters. Each group takes two grid rows: at = 1 puts the label in row 2, across both
    // columns, and the field and button in row 3. Three groups fill rows 0 to 5, so the port
    // starts at row 6.
    const auto row = [&](int at, const char* labelName, const char* label, QLabel*& l, const char* editName,
                         QLineEdit*& edit, const char* buttonName, QPushButton*& button) {
        l = new QLabel(QString::fromUtf8(label), this);
        l->setObjectName(labelName);
        edit = new QLineEdit(this);
        edit->setObjectName(editName);
        button = new QPushButton(QStringLiteral("Browse..."), this);
        button->setObjectName(buttonName);
        button->setAutoDefault(false);
        l->setBuddy(edit); // the label's "&" letter takes the user to its field
        grid->addWidget(l, at * 2, 0, 1, 2);
        grid->addWidget(edit, at * 2 + 1, 0);
        grid->addWidget(button, at * 2 + 1, 1);
    };
    row(0, "DirL", "Install folder:", m_pDirL, "DirE", m_pDirE, "BrowseBtn", m_pBrowseBtn);
    row(1, "ProjectsL", "Projects folder:", m_pProjectsL, "ProjectsDirE", m_pProjectsDirE, "SearchPrjPathBtn",
        m_pSearchPrjPathBtn);
    row(2, "ArchivesL", "Archives folder:", m_pArchivesL, "ArchivesDirE", m_pArchivesDirE, "SearchArcPathBtn",
        m_pSearchArcPathBtn);
    m_pPortL = new QLabel(QStringLiteral("Default serial port:"), this);
    m_pPortL->setObjectName("PortL");
    m_pCommPortCB = new QComboBox(this);
    m_pCommPortCB->setObjectName("CommPortCB");
    // The item index is one less than the port number, so COM3 has index 2; m_nPortIndex holds
    // this index and not the port number.
    for (int p = 1; p <= 8; ++p)
        m_pCommPortCB->addItem(QStringLiteral("COM%1").arg(p));
    m_pPortL->setBuddy(m_pCommPortCB);
    grid->addWidget(m_pPortL, 6, 0, 1, 2);
    grid->addWidget(m_pCommPortCB, 7, 0, Qt::AlignLeft);
    Body()->addLayout(grid);
    m_pIconToDesktopCB = new QCheckBox(QStringLiteral("Desktop icon"), this);
    m_pIconToDesktopCB->setObjectName("IconToDesktopCB");
    m_pIconToDesktopCB->setChecked(true);
    Body()->addWidget(m_pIconToDesktopCB);
    Body()->addStretch(1);
    m_pPrevBtn = AddButton("PrevBtn", QStringLiteral("< &Back"), mrRetry);
    // Next carries mrNone because its click must not end the page by itself: NextBtnClick sets
    // mrOk once the install folder has passed its check.
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("&Next >"), mrNone);
    m_pAbortBtn = AddButton("AbortBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pNextBtn);
    // The defaults are in place before the first show, when FormShow copies them into the fields.
    m_ProjectsFolder = setup::DefaultProjectsFolder();
    m_ArchivesFolder = setup::DefaultArchivesFolder();
    connect(m_pBrowseBtn, &QPushButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(m_pSearchPrjPathBtn, &QPushButton::clicked, this, [this] { SearchPrjPathBtnClick(); });
    connect(m_pSearchArcPathBtn, &QPushButton::clicked, this, [this] { SearchArcPathBtnClick(); });
    connect(m_pNextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
}

void TProjectsForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 77);
    SetCaption(strings, m_pPrevBtn, 2, 3);
    SetCaption(strings, m_pNextBtn, 4, 7);
    SetCaption(strings, m_pAbortBtn, 10, 11);
    SetCaption(strings, m_pDirL, 78);
    // All three browse buttons share one caption, text 79.
    for (QPushButton* browse : {m_pBrowseBtn, m_pSearchPrjPathBtn, m_pSearchArcPathBtn})
        SetCaption(strings, browse, 79);
    SetCaption(strings, m_pIconToDesktopCB, 80);
    SetCaption(strings, m_pProjectsL, 81);
    SetCaption(strings, m_pArchivesL, 82);
    SetCaption(strings, m_pPortL, 83);
}

// The check box is its own store: FormShow doesn't reset it, so the choice survives leaving the
// page and coming back.
bool TProjectsForm::DesktopIcon() const { return m_pIconToDesktopCB->isChecked(); }

void TProjectsForm::showEvent(QShowEvent* event) {
    TKvSetupPage::showEvent(event);
    FormShow();
}

// Overwrites the fields with the stored values. Text typed but not confirmed with Next is
// therefore gone when the page is shown again after Back.
void TProjectsForm::FormShow() {
    m_pDirE->setText(ToQString(m_InstallFolder));
    m_pDirE->selectAll();
    m_pDirE->setFocus();
    m_pProjectsDirE->setText(ToQString(m_ProjectsFolder));
    m_pArchivesDirE->setText(ToQString(m_ArchivesFolder));
    m_pCommPortCB->setCurrentIndex(m_nPortIndex);
}

// Opens the folder dialog with a title from the string table, starting at the text now in the
// field, whether or not it has been stored. The callers take an empty result as "leave everything
// as it was".
std::string TProjectsForm::Browse(int titleId, const std::string& start) {
    platform::FolderBrowseRequest request;
    request.Owner = Handle();
    request.Title = m_Strings.Text(titleId);
    request.InitialDir = start;
    const platform::FolderBrowseAnswer answer = platform::GetWindowLayer().BrowseForFolder(request);
    return answer.Accepted ? answer.Folder : std::string();
}

void TProjectsForm::BrowseBtnClick() {
    const std::string folder = Browse(84, FromQString(m_pDirE->text()));
    if (folder.empty())
        return;
    // The chosen folder is used as it is, with no name passed through WithFolderName as for the
    // other two folders, and it still has to pass the check in NextBtnClick.
    m_pDirE->setText(ToQString(folder));
    m_pDirE->setFocus();
    m_pDirE->selectAll();
}

void TProjectsForm::SearchPrjPathBtnClick() {
    const std::string folder = Browse(85, FromQString(m_pProjectsDirE->text()));
    if (folder.empty())
        return;
    // What is stored and shown is the result of WithFolderName for the chosen folder and
    // kProjectsName, not the bare choice.
    m_ProjectsFolder = setup::WithFolderName(folder, kProjectsName);
    m_pProjectsDirE->setText(ToQString(m_ProjectsFolder));
    m_pProjectsDirE->setFocus();
}

void TProjectsForm::SearchArcPathBtnClick() {
    const std::string folder = Browse(86, FromQString(m_pArchivesDirE->text()));
    if (folder.empty())
        return;
    m_ArchivesFolder = setup::WithFolderName(folder, kArchivesName);
    m_pArchivesDirE->setText(ToQString(m_ArchivesFolder));
    m_pArchivesDirE->setFocus();
}

void TProjectsForm::NextBtnClick() {
    std::string install = FromQString(m_pDirE->text().trimmed());
    // A leading "~" is replaced by the home folder, and substr(1) keeps the slash after it:
    // "~/korvel" becomes the home folder plus "/korvel", and "~" alone the home folder itself. A
    // form such as "~name/x" isn't expanded and so fails the check for a leading slash below.
    if (install == "~" || install.rfind("~/", 0) == 0)
        install = setup::HomeFolder() + install.substr(1);
    // The install folder is a full path: a relative one would depend on where the setup was started.
    if (install.empty() || install[0] != '/') {
        platform::WindowMessageBox(Handle(), m_Strings.Text(kEmptyInstallFolder), std::string(), MB_OK | MB_ICONERROR);
        // No member has been changed yet at this point, so FormShow puts back the values stored
        // before and leaves the install folder selected for a new entry.
        FormShow();
        return;
    }
    m_InstallFolder = install;
    m_ProjectsFolder = FromQString(m_pProjectsDirE->text().trimmed());
    m_ArchivesFolder = FromQString(m_pArchivesDirE->text().trimmed());
    // An empty projects or archives field isn't an error, unlike an empty install folder: it
    // stands for the default.
    if (m_ProjectsFolder.empty())
        m_ProjectsFolder = setup::DefaultProjectsFolder();
    if (m_ArchivesFolder.empty())
        m_ArchivesFolder = setup::DefaultArchivesFolder();
    // With nothing selected the combo box gives -1, which is stored as 0, the index of COM1.
    m_nPortIndex = m_pCommPortCB->currentIndex() < 0 ? 0 : m_pCommPortCB->currentIndex();
    // The result is set last, so that all the members are up to date when the caller sees the page
    // end.
    SetModalResult(mrOk);
}
