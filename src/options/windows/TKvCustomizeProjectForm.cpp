/*
 * Edits two folder paths and stores them after checking each one. LoadFolders fills the edits and
 * remembers their texts as the previous values; StoreFolders passes each edit through
 * EnsureFolderExists, which puts the previous value back when the folder is refused, then saves
 * both and broadcasts a file mask for the projects folder. The previous values therefore have to
 * be renewed after every load and every successful store.
 */
#include "TKvCustomizeProjectForm.h"

#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvUserFolders.h"
#include "platform/vcl/QtText.h"
#include "shell/windows/TBrowseForDialog.h"
#include "automation/KorvelTypeLib.h"
#include "projects/KvProjectsRows.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The indexes match the order of the list given to Bind, where the page's node shares the projects
// edit.
enum Node { nPage, nProjects, nArchives };

constexpr int kNotAFolder = 19942;
constexpr int kCannotCreate = 19943;
constexpr int kNotAbsolute = 19944;

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }
std::string Text(const QLineEdit* edit) { return platform::FromQString(edit->text()); }

} // namespace

TKvCustomizeProjectForm::TKvCustomizeProjectForm(QWidget* owner) : TKvOptionPage(owner) {
    setObjectName("KvCustomizeProjectForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    layout->addStretch();
    auto* grid = new QGridLayout(HolderPanel);
    grid->setContentsMargins(8, 8, 8, 8);
    // Each pair takes two grid rows, the label above the edit and its button: r = 1 uses grid rows
    // 2 and 3. The pointers come in by reference, so the calls below fill the members that the
    // buddies and connections then use.
    auto row = [&](int r, const char* label, QLabel*& l, const char* edit, QLineEdit*& e, const char* button,
                   QPushButton*& b) {
        l = new QLabel(HolderPanel);
        l->setObjectName(label);
        e = new QLineEdit(HolderPanel);
        e->setObjectName(edit);
        e->setMinimumWidth(320);
        b = new QPushButton("...", HolderPanel);
        b->setObjectName(button);
        b->setFixedWidth(28);
        grid->addWidget(l, 2 * r, 0, 1, 2);
        grid->addWidget(e, 2 * r + 1, 0);
        grid->addWidget(b, 2 * r + 1, 1);
    };
    row(0, "ProjectsL", ProjectsL, "ProjectsE", ProjectsE, "PrjBrowseBtn", PrjBrowseBtn);
    row(1, "ArchivesL", ArchivesL, "ArchivesE", ArchivesE, "ArcBrowseBtn", ArcBrowseBtn);
    grid->setColumnStretch(0, 1);
    ProjectsL->setBuddy(ProjectsE);
    ArchivesL->setBuddy(ArcBrowseBtn);
    connect(ProjectsE, &QLineEdit::textChanged, this,
            [this] { SetNodeText(nProjects, FieldText(ProjectsL, Text(ProjectsE))); });
    connect(ArchivesE, &QLineEdit::textChanged, this,
            [this] { SetNodeText(nArchives, FieldText(ArchivesL, Text(ArchivesE))); });
    connect(PrjBrowseBtn, &QPushButton::clicked, this, [this] { BrowseFolder(ProjectsE, 8805); });
    connect(ArcBrowseBtn, &QPushButton::clicked, this, [this] { BrowseFolder(ArchivesE, 8806); });
    Bind("PlcComnPrj", {{"PlcCommonPrjFolders", ProjectsE}, {"", ProjectsE}, {"", ArchivesE}});
}

void TKvCustomizeProjectForm::Localize() {
    setWindowTitle(Msg(8800));
    ProjectsL->setText(Msg(8801));
    ArchivesL->setText(Msg(8802));
}

void TKvCustomizeProjectForm::RefreshNodeTexts() {
    SetNodeText(nProjects, FieldText(ProjectsL, Text(ProjectsE)));
    SetNodeText(nArchives, FieldText(ArchivesL, Text(ArchivesE)));
}

void TKvCustomizeProjectForm::ShowError(const std::string& text) {
    ShowMessageBoxStr(Handle(), text, MB_OK | MB_ICONERROR);
}

// Either getter may throw, and the edits then keep whatever text they had at that point. The
// previous values are read from the edits after the handler, so they match what is shown in both
// cases.
void TKvCustomizeProjectForm::LoadFolders() {
    try {
        ProjectsE->setText(platform::ToQString(GetUserProjectsDir()));
        ArchivesE->setText(platform::ToQString(GetUserArchivesDir()));
    } catch (const EKvUserFolder& error) {
        ShowError(error.what());
    }
    PreviousProjectsDir = Text(ProjectsE);
    PreviousArchivesDir = Text(ArchivesE);
}

// Returns early when the folder exists or has just been created. All other outcomes meet at the
// end, where the edit gets the previous text back. Answering No or Cancel leaves the error text
// empty, so the path is restored without a further message.
bool TKvCustomizeProjectForm::EnsureFolderExists(QLineEdit* edit, const std::string& previous) {
    const std::string folder = Text(edit);
    std::string error;
    switch (CheckUserFolder(folder)) {
    case KvFolderState::Exists: return true;
    case KvFolderState::NotAbsolute: error = GetMsgStrWith(kNotAbsolute, folder); break;
    case KvFolderState::NotAFolder: error = GetMsgStrWith(kNotAFolder, folder); break;
    case KvFolderState::Missing:
        if (ShowMessageBoxStr(Handle(), GetMsgStr(8803) + folder + GetMsgStr(8804),
                              MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
            break;
        // CreateUserFolder reports success as an empty string and otherwise the reason, which goes
        // into the message.
        if (std::string why = CreateUserFolder(folder); !why.empty())
            error = GetMsgStr(8803) + folder + "': " + GetMsgStrWith(kCannotCreate, why);
        else
            return true;
        break;
    }
    if (!error.empty())
        ShowError(error);
    edit->setText(platform::ToQString(previous));
    return false;
}

void TKvCustomizeProjectForm::StoreFolders() {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // A missing project manager, a failed query and a disabled button are treated alike: nothing
    // is checked or stored, and no message appears.
    if (!PrjMngr() || FAILED(PrjMngr()->GetEnableStoreButton(&enabled)) || !enabled)
        return;
    // The results are not needed, because a refused edit already holds its previous text again. If
    // the projects folder is refused and the archives folder accepted, the old projects folder and
    // the new archives folder are stored.
    EnsureFolderExists(ProjectsE, PreviousProjectsDir);
    EnsureFolderExists(ArchivesE, PreviousArchivesDir);
    try {
        SetUserProjectsDir(Text(ProjectsE));
        SetUserArchivesDir(Text(ArchivesE));
    } catch (const EKvUserFolder& error) {
        // On a failed store the previous values stay as they were and no window is told of a new
        // folder.
        ShowError(error.what());
        return;
    }
    PreviousProjectsDir = Text(ProjectsE);
    PreviousArchivesDir = Text(ArchivesE);
    std::string mask = PreviousProjectsDir;
    if (mask.empty() || mask.back() != '/')
        mask += '/';
    mask += '*';
    // The message carries a pointer into the local string, which ends with this function. A
    // receiver that needs the mask for longer has to copy it.
    SendMessageToAllForms(Handle(), WM_KV_GROUPS_FOLDER, reinterpret_cast<WPARAM>(mask.c_str()), 0);
}

// Starts the dialog at the path now in the edit. Cancelling leaves the edit alone, and an accepted
// folder is merely entered there; checking and saving wait for StoreFolders.
void TKvCustomizeProjectForm::BrowseFolder(QLineEdit* edit, int titleId) {
    TBrowseForDialog dialog(this);
    dialog.Title = GetMsgStr(titleId);
    dialog.Folder = Text(edit);
    if (dialog.Execute()) {
        edit->setText(platform::ToQString(dialog.Folder));
        edit->setFocus();
    }
}
