/*
 * A modal dialog that picks an existing project file or, in create mode, composes the name of a
 * new group file. The tree offers folders and reads each level when it is first needed; choosing a
 * folder clears FileName and refills the file list. A click in the list, a double click or OK then
 * sets FileName, which is the dialog's result. Execute proposes a starting file, shows the dialog
 * and returns true for an accepted file or a request for a new one.
 */
#include "TSelectProjectDlg.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "projects/KvProjectFolderRules.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/windows/KvDialogLayout.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include <strings.h>

namespace fs = std::filesystem;

namespace {

// Holds the full path of an item, in the tree as well as in the list.
constexpr int kPathRole = Qt::UserRole + 1;
// Marks a tree item whose subfolders have been read, so that they are not added twice.
constexpr int kFilledRole = Qt::UserRole + 2;
constexpr UINT kRelocalise = 32788;

// The shared value of a registry type's extension, with its point; the built-in one until the
// registry has the type.
std::string TypeExtension(int type, const char* builtIn) {
    const std::string ext = GetFileTypeDefaultExt(type);
    return ext.empty() ? builtIn : "." + ext;
}

// The file proposed by the latest Execute, shared by all instances of the dialog. FillList selects
// it the first time the visible list is filled.
std::string g_LastProposedFile;

// The error code overload makes a path that cannot be read count as no folder instead of throwing.
bool IsDir(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// Turns "/a" into "/a/" and leaves "/a/" as it is; an empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

const std::string& TSelectProjectDlg::GroupExtension() {
    // Looked up on the first call and kept until the program ends, so a later change in the
    // registry is not seen.
    static const std::string ext = TypeExtension(20, ".kpr");
    return ext;
}

const std::string& TSelectProjectDlg::OldProjectExtension() {
    static const std::string ext = TypeExtension(22, ".prj");
    return ext;
}

TSelectProjectDlg::TSelectProjectDlg(QWidget* owner) : TDialogForm(owner) {
    setObjectName("SelectProjectDlg");
    resize(640, 321);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    ProjectsL = new QLabel(left);
    ProjectsL->setObjectName("ProjectsL");
    ListView = new QListWidget(left);
    ListView->setObjectName("ListView");
    ListView->setSortingEnabled(true);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ProjectsL->setBuddy(ListView);
    leftLayout->addWidget(ProjectsL);
    leftLayout->addWidget(ListView, 1);
    EditSubP = new QWidget(left);
    EditSubP->setObjectName("EditSubP");
    auto* editLayout = new QVBoxLayout(EditSubP);
    editLayout->setContentsMargins(0, 8, 0, 0);
    PrjNameL = new QLabel(EditSubP);
    PrjNameL->setObjectName("PrjNameL");
    PrjNameE = new QLineEdit(EditSubP);
    PrjNameE->setObjectName("PrjNameE");
    PrjNameL->setBuddy(PrjNameE);
    editLayout->addWidget(PrjNameL);
    editLayout->addWidget(PrjNameE);
    leftLayout->addWidget(EditSubP);

    ShellTreeView = new QTreeWidget(splitter);
    ShellTreeView->setObjectName("ShellTreeView");
    ShellTreeView->setHeaderHidden(true);
    ShellTreeView->setRootIsDecorated(false);
    splitter->addWidget(left);
    splitter->addWidget(ShellTreeView);
    splitter->setSizes({300, 320});

    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    HomeBtn = new QPushButton(this);
    HomeBtn->setObjectName("HomeBtn");
    RefreshBtn = new QPushButton(this);
    RefreshBtn->setObjectName("RefreshBtn");
    CreateNewBtn = new QPushButton(this);
    CreateNewBtn->setObjectName("CreateNewBtn");
    CreateNewBtn->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CreateNewBtn);
    buttons->addWidget(HomeBtn);
    buttons->addWidget(RefreshBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    SetButtonModalResult(CancelBtn, mrCancel);

    auto* root = new QTreeWidgetItem(ShellTreeView, QStringList("/"));
    root->setData(0, kPathRole, QString("/"));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Filled by hand, because the itemExpanded signal is connected further down and the expansion
    // below would not trigger it.
    FillChildren(root);
    root->setExpanded(true);

    connect(ShellTreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { FillChildren(item); });
    connect(ShellTreeView, &QTreeWidget::currentItemChanged, this, [this] { FolderSelected(); });
    connect(ListView, &QListWidget::itemClicked, this, [this] { ListClicked(); });
    // Covers selection by keyboard, which itemClicked does not report.
    connect(ListView, &QListWidget::itemSelectionChanged, this, [this] {
        if (!ListView->selectedItems().isEmpty())
            ListClicked();
    });
    // Accepts the listed file at once in both modes, without looking at the name field.
    connect(ListView, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        FileName = platform::FromQString(item->data(kPathRole).toString());
        SetModalResult(mrOk);
    });
    connect(OkBtn, &QPushButton::clicked, this, [this] { Ok(); });
    connect(PrjNameE, &QLineEdit::textChanged, this, [this] { NameEdited(); });
    connect(HomeBtn, &QPushButton::clicked, this, [this] { Home(); });
    connect(RefreshBtn, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(CreateNewBtn, &QPushButton::clicked, this, [this] { New(); });
    Localize();
}

void TSelectProjectDlg::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(IsCreateMode() ? 11001 : 11000)));
    ProjectsL->setText(platform::ToQString(GetMsgStr(11002)));
    PrjNameL->setText(platform::ToQString(GetMsgStr(IsCreateMode() ? 11004 : 11003)));
    OkBtn->setText(platform::ToQString(GetMsgStr(2903)));
    CancelBtn->setText(platform::ToQString(GetMsgStr(2904)));
    CreateNewBtn->setText(platform::ToQString(GetMsgStr(11007)));
    RefreshBtn->setText(platform::ToQString(GetMsgStr(11005)));
    HomeBtn->setText(platform::ToQString(GetMsgStr(11006)));
}

bool TSelectProjectDlg::IsCreateMode() const { return m_bCreateMode; }

void TSelectProjectDlg::SetCreateMode(bool create) {
    if (create != m_bCreateMode) {
        m_bCreateMode = create;
        EditSubP->setVisible(create);
        NameEdited();
    }
    // Stands outside the test above, so that a call which leaves the mode unchanged still shows
    // the button that the constructor hid.
    CreateNewBtn->setVisible(!create);
    Localize();
}

QString TSelectProjectDlg::ItemPath(QTreeWidgetItem* item) const {
    return item ? item->data(0, kPathRole).toString() : QString();
}

// Reads the subfolders of one tree item, once. A folder that cannot be read ends up without
// children, and an error midway keeps the names found so far.
void TSelectProjectDlg::FillChildren(QTreeWidgetItem* item) {
    if (!item || item->data(0, kFilledRole).toBool())
        return;
    item->setData(0, kFilledRole, true);
    const std::string folder = WithSlash(platform::FromQString(ItemPath(item)));
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind))
            continue;
        const std::string path = it->path().string();
        if (IsFolderOfferedInTree(path, GroupExtension()))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& name : names) {
        auto* child = new QTreeWidgetItem(item, QStringList(platform::ToQString(name)));
        child->setData(0, kPathRole, platform::ToQString(folder + name));
        // Each child gets an expand mark without a look inside it; the mark is removed when the
        // child is filled and has nothing to offer.
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (names.empty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

// Ends in a slash, or is empty when no tree item is current.
std::string TSelectProjectDlg::SelectedFolder() const {
    QTreeWidgetItem* item = ShellTreeView->currentItem();
    return item ? WithSlash(platform::FromQString(ItemPath(item))) : std::string();
}

// Walks down from the root one path part at a time, filling each level before searching it. For
// "/home/a/b" it looks for home, a and b in turn; if a is not offered, /home is selected.
void TSelectProjectDlg::SelectFolder(const std::string& folder) {
    std::error_code error;
    const fs::path target = fs::weakly_canonical(fs::path(folder), error);
    QTreeWidgetItem* item = ShellTreeView->topLevelItem(0);
    for (const fs::path& part : target.relative_path()) {
        FillChildren(item);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (item->child(i)->text(0) == platform::ToQString(part.string()))
                next = item->child(i);
        if (!next)
            break; // a folder the tree does not offer: the nearest one above it
        item->setExpanded(true);
        item = next;
    }
    ShellTreeView->setCurrentItem(item);
    ShellTreeView->scrollToItem(item);
    // Called directly because Qt sends no change signal when the item was already current, and the
    // list must be refilled even then.
    FolderSelected();
}

void TSelectProjectDlg::Refresh() {
    // Remembered first, since the tree items that hold the path are deleted next.
    const std::string selected = SelectedFolder();
    QTreeWidgetItem* root = ShellTreeView->topLevelItem(0);
    qDeleteAll(root->takeChildren());
    // Without clearing this mark FillChildren would return at once and leave the root empty.
    root->setData(0, kFilledRole, false);
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    FillChildren(root);
    SelectFolder(selected.empty() ? "/" : selected);
}

void TSelectProjectDlg::FolderSelected() {
    const std::string folder = SelectedFolder();
    // There is nothing to go home to when the home folder is already selected; letter case is
    // ignored.
    HomeBtn->setEnabled(strcasecmp(folder.c_str(), WithSlash(HomeDir).c_str()) != 0);
    // A file chosen in the previous folder must not remain the result.
    FileName.clear();
    FillList();
}

void TSelectProjectDlg::FillList() {
    // Clearing and preselecting would otherwise run ListClicked, which changes FileName and the
    // name field.
    const QSignalBlocker block(ListView);
    ListView->clear();
    const std::string folder = SelectedFolder();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind;
        const std::string name = it->path().filename().string();
        if (it->is_directory(kind) || !IsListedProjectFile(name, GroupExtension(), OldProjectExtension()))
            continue;
        auto* item = new QListWidgetItem(platform::ToQString(name), ListView);
        item->setData(kPathRole, platform::ToQString(it->path().string()));
    }
    ListView->setCurrentItem(nullptr);
    // Execute fills the list before the dialog is visible, which leaves the flag set. The filling
    // from showEvent then selects the proposed file, and later fillings select nothing.
    if (m_bFirstFill && isVisible() && !g_LastProposedFile.empty()) {
        m_bFirstFill = false;
        const QString name = platform::ToQString(fs::path(g_LastProposedFile).filename().string());
        for (int i = 0; i < ListView->count(); ++i)
            if (ListView->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
                ListView->setCurrentRow(i);
                ListView->scrollToItem(ListView->item(i));
                break;
            }
    }
}

void TSelectProjectDlg::ListClicked() {
    QListWidgetItem* item = ListView->currentItem();
    if (item && item->isSelected()) {
        FileName = platform::FromQString(item->data(kPathRole).toString());
        // The name field gets the bare name: "/p/pump.kpr" gives "pump".
        PrjNameE->setText(platform::ToQString(fs::path(FileName).stem().string()));
    } else {
        FileName.clear();
    }
}

void TSelectProjectDlg::Ok() {
    if (IsCreateMode()) {
        const std::string name = platform::FromQString(PrjNameE->text());
        const std::string folder = SelectedFolder();
        // The dialog stays open until there is both a name and a folder.
        if (name.empty() || folder.empty())
            return;
        FileName = ComposeGroupFileName(folder, name, GroupExtension());
        SetModalResult(mrOk);
        return;
    }
    QListWidgetItem* item = ListView->currentItem();
    // Opening needs a selected list entry; a proposed file that is not in the list cannot be
    // confirmed with OK.
    if (!item || !item->isSelected() || item->data(kPathRole).toString().isEmpty())
        return;
    FileName = platform::FromQString(item->data(kPathRole).toString());
    SetModalResult(mrOk);
}

void TSelectProjectDlg::NameEdited() {
    // The name matters in create mode only; otherwise OK stays enabled.
    OkBtn->setEnabled(!IsCreateMode() || !PrjNameE->text().isEmpty());
}

void TSelectProjectDlg::Home() {
    // If HomeDir is not a folder the tree stays where it is, and the button is just disabled.
    if (IsDir(HomeDir)) {
        FileName.clear();
        SelectFolder(HomeDir);
    }
    HomeBtn->setEnabled(false);
}

void TSelectProjectDlg::New() {
    // Closes with mrOk and leaves the creation to the caller, who should test NewRequested first,
    // since FileName may still hold the proposal. Without AllowNewRequest the dialog itself
    // switches to create mode.
    if (AllowNewRequest) {
        NewRequested = true;
        SetModalResult(mrOk);
        return;
    }
    SetCreateMode(true);
    ListView->setFocus();
}

bool TSelectProjectDlg::Execute() {
    NewRequested = false;
    m_bFirstFill = true;
    // Takes the name from the caller's FileName before the next step replaces it.
    if (IsCreateMode())
        PrjNameE->setText(platform::ToQString(fs::path(FileName).stem().string()));
    FileName = InitialProjectFolderFile(FileName, HomeDir, GroupExtension());
    if (!FileName.empty()) {
        g_LastProposedFile = FileName;
        // SelectFolder clears FileName through FolderSelected, so the proposal is kept aside and
        // put back afterwards.
        const std::string proposed = FileName;
        const std::string dir = fs::path(proposed).parent_path().string();
        // A proposal without a folder part starts at the root.
        SelectFolder(dir.empty() ? "/" : dir);
        FileName = proposed;
    }
    HomeBtn->setVisible(!HomeDir.empty());
    NameEdited();
    const TModalResult result = ShowModal();
    return result == mrOk && (NewRequested || !FileName.empty());
}

void TSelectProjectDlg::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    ListView->setFocus();
    // The dialog counts as visible by now, so this second filling can select the proposed file.
    if (m_bFirstFill)
        FillList();
}

// Reloads the texts on the language message, then still hands the message to the base class.
void TSelectProjectDlg::WndProc(TMessage& message) {
    if (message.Msg == kRelocalise)
        Localize();
    TDialogForm::WndProc(message);
}
