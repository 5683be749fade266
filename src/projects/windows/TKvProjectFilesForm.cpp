/*
 * Shows the current project's files, and its libraries where the CPM type uses them, as a tree
 * with a list of related files below it, and carries out the commands on both. Menus, tool
 * buttons, keys and messages from other windows end in the same command methods. Those that change
 * the project or library list then call Changed, whose broadcast WndProc answers by rebuilding the
 * tree. Nodes are addressed by position, so m_Nodes and m_Items must keep the same order. The
 * related files are stored with the desktop, not with the project.
 */
#include "TKvProjectFilesForm.h"

#include "automation/KvCreateApplication.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvPaths.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/QtText.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "projects/KvLibraries.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "projects/KvProjectLibraries.h"
#include "projects/KvProjectsRows.h"
#include "shell/KvFileDialogs.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvHeaderCellsDelegate.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TKvSelectFromListDlg.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The roles are the delegate's own, because RefillRelated stores the two column texts under them
// and the delegate is what paints the rows.
constexpr int kNameRole = KvHeaderCellsDelegate::kNameRole;
constexpr int kLocationRole = KvHeaderCellsDelegate::kLocationRole;
constexpr int kItemHeight = KvHeaderCellsDelegate::kItemHeight;
constexpr BYTE kTypeKas = 1, kTypeKor = 4, kTypeLibrary = 26, kTypeSt = 31, kTypeAll = 0;

QString Text(int id) { return platform::ToQString(GetMsgStr(id)); }
// Keeps the part of a hint before the bar: "Add|Add a file" gives "Add". A text without a bar is
// kept whole, since find then returns npos and substr takes everything.
QString Hint(int id) {
    const std::string text = GetMsgStr(id);
    return platform::ToQString(text.substr(0, text.find('|')));
}

// The window's own pictures: a page, one marked for the library, the libraries' shelf, the main
// file and a generated file.
QIcon NodeIcon(int image) {
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    const QColor colours[6] = {QColor(255, 255, 255), QColor(255, 236, 140), QColor(120, 160, 220),
                               QColor(255, 255, 255), QColor(200, 235, 200), QColor(220, 220, 220)};
    p.setPen(QColor(60, 60, 60));
    // The shelf is three bars, each 2 wide, at x = 1, 4 and 7. Its image number also picks the
    // brush, so it has to stay within the six colours.
    if (image == kImgLibraries) {
        p.setBrush(colours[image]);
        for (int i = 0; i < 3; ++i)
            p.drawRect(1 + 3 * i, 1, 2, 10);
        return QIcon(picture);
    }
    // A number outside 0 to 5 gets the plain page's colour instead of reading past the array.
    p.setBrush(colours[image >= 0 && image < 6 ? image : 0]);
    p.drawRect(2, 0, 8, 11);
    if (image == kImgMainFile)
        p.fillRect(4, 3, 5, 2, QColor(40, 120, 40));
    else
        for (int y = 3; y < 10; y += 2)
            p.drawLine(4, y, 8, y);
    return QIcon(picture);
}

HWND MainHandle() { return ShellMainWindowHandle(); }

// An empty folder stays empty. Adding the slash there would turn "no folder" into the root folder.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

TKvProjectFilesForm::TKvProjectFilesForm(QWidget* parent) : TxDockForm(parent) {
    // Other code finds the window through this entry, and the destructor takes it out again.
    IdeWindows().projectFiles = this;
    setObjectName("KvProjectFilesForm");
    ImageListIndex = 39;

    auto* subP = new QWidget(this);
    subP->setObjectName("SubP");
    auto* layout = new QVBoxLayout(subP);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pToolBar = new QToolBar(subP);
    m_pToolBar->setObjectName("ToolBar");
    m_pToolBar->setIconSize(QSize(16, 16));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(m_pToolBar);

    m_pSplitter = new QSplitter(Qt::Vertical, subP);
    m_pSplitter->setObjectName("Splitter1");
    m_pSplitter->setHandleWidth(4);
    m_pSplitter->setChildrenCollapsible(false);
    layout->addWidget(m_pSplitter);
    m_pTop = new QWidget(m_pSplitter);
    m_pTop->setObjectName("TopSubP");
    auto* topLayout = new QVBoxLayout(m_pTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    m_pTree = new QTreeWidget(m_pTop);
    m_pTree->setObjectName("TheTree");
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(false);
    m_pTree->setItemsExpandable(false);
    m_pTree->setIndentation(15);
    m_pTree->setIconSize(QSize(12, 12));
    m_pTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTree->setExpandsOnDoubleClick(false);
    topLayout->addWidget(m_pTree);
    // This 24 returns in the splitter's minimum height further down: the 28 there equals these 24
    // plus the 4 that RelatedMinHeight adds. Change them together, or the splitter may get lower
    // than its two panels need.
    m_pTop->setMinimumHeight(24);

    m_pBottom = new QWidget(m_pSplitter);
    m_pBottom->setObjectName("BottomSubP");
    auto* bottomLayout = new QVBoxLayout(m_pBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    m_pHeader = MakeHeaderCells(m_pBottom, "RelatedHdrCtrl");
    bottomLayout->addWidget(m_pHeader);
    m_pRelated = new TxListBox(m_pBottom);
    m_pRelated->setObjectName("RelatedFilesLB");
    // The delegate takes its columns from the header, so the header has to be made first. For the
    // same reason a resized header section repaints the list's viewport below; the list would not
    // notice the new width by itself.
    m_pRelated->setItemDelegate(new KvHeaderCellsDelegate(m_pHeader, m_pRelated));
    m_pRelated->setUniformItemSizes(true);
    bottomLayout->addWidget(m_pRelated);
    m_pBottom->setMinimumHeight(RelatedMinHeight());
    connect(m_pHeader, &QHeaderView::sectionResized, m_pRelated->viewport(), qOverload<>(&QWidget::update));
    m_pSplitter->setStretchFactor(0, 3);
    m_pSplitter->setStretchFactor(1, 1);
    // The panels below the tool bar never get too low for one related row; a lower window takes the
    // height from the tree, down to its least, as the splitter keeps each panel's minimum.
    m_pSplitter->setMinimumHeight(kItemHeight + m_pHeader->sizeHint().height() + m_pSplitter->handleWidth() + 28);
    setCentralWidget(subP);

    TAppDataModule* images = AppDataModule();
    auto icon = [images](int index) { return images ? images->AppImageList.Icon(index) : QIcon(); };
    m_pLocalMenu = new QMenu(this);
    m_pLocalMenu->setObjectName("LocalMenu");
    auto add = [this, &icon](QMenu* menu, const char* name, const char* keys, int image) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(name);
        if (keys && *keys) {
            action->setShortcut(QKeySequence(keys));
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        if (image >= 0)
            action->setIcon(icon(image));
        return action;
    };
    m_pOpen = add(m_pLocalMenu, "LM_Open", "", 1);
    m_pLocalMenu->addSeparator();
    m_pNew = add(m_pLocalMenu, "LM_NewObject", "", 27);
    m_pAdd = add(m_pLocalMenu, "LM_AddObject", "", 14);
    m_pRemove = add(m_pLocalMenu, "LM_RemoveObject", "", 15);
    m_pLocalMenu->addSeparator();
    m_pToggleLib = add(m_pLocalMenu, "LM_AddFileToLib", "", 77);
    m_pAddLib = add(m_pLocalMenu, "LM_AddLibrary", "", 76);
    m_pLocalMenu->addSeparator();
    m_pUp = add(m_pLocalMenu, "LM_MoveUp", "", 17);
    m_pDown = add(m_pLocalMenu, "LM_MoveDown", "", 16);
    // The keys are the tree's own (see eventFilter), shown in the menu only.
    m_pOpen->setShortcut(QKeySequence(Qt::Key_Return));
    m_pNew->setShortcut(QKeySequence("Ctrl+Ins"));
    m_pAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    m_pRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    m_pUp->setShortcut(QKeySequence("Ctrl+Up"));
    m_pDown->setShortcut(QKeySequence("Ctrl+Down"));
    // These actions belong to a menu, so with the widget context their keys do not fire from the
    // tree or the list. A wider context would let a key run its command beside eventFilter, or
    // make the two Return, Insert and Delete actions ambiguous.
    for (QAction* action : m_pLocalMenu->actions())
        action->setShortcutContext(Qt::WidgetShortcut);

    m_pRelatedMenu = new QMenu(this);
    m_pRelatedMenu->setObjectName("RelatedPopupMenu");
    m_pRelatedOpen = add(m_pRelatedMenu, "LM_Related_Open", "", -1);
    m_pRelatedAdd = add(m_pRelatedMenu, "LM_Related_Add", "", -1);
    m_pRelatedRemove = add(m_pRelatedMenu, "LM_Related_Remove", "", -1);
    m_pRelatedOpen->setShortcut(QKeySequence(Qt::Key_Return));
    m_pRelatedAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    m_pRelatedRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* action : m_pRelatedMenu->actions())
        action->setShortcutContext(Qt::WidgetShortcut);

    // The order of the six buttons is shared by three places: this table with its pictures, the
    // captions in Localize and the actions in RefreshCommandStates. A button added or moved in one
    // has to be added or moved in all of them.
    const char* buttonNames[6] = {"NewToolBtn", "AddToolBtn", "RemoveToolBtn", "AddLibToolBtn", "UpToolBtn", "DownToolBtn"};
    QAction* buttonActions[6] = {m_pNew, m_pAdd, m_pRemove, m_pAddLib, m_pUp, m_pDown};
    const int buttonImages[6] = {27, 14, 15, 76, 17, 16};
    for (int i = 0; i < 6; ++i) {
        // Separators come before the library button and before the up button, which gives the
        // groups 0 to 2, 3, and 4 to 5.
        if (i == 3 || i == 4)
            m_pToolBar->addSeparator();
        auto* button = new QToolButton(m_pToolBar);
        button->setObjectName(buttonNames[i]);
        button->setAutoRaise(true);
        button->setIcon(icon(buttonImages[i]));
        connect(button, &QToolButton::clicked, buttonActions[i], &QAction::trigger);
        m_pToolBar->addWidget(button);
        m_pButtons[i] = button;
    }

    connect(m_pOpen, &QAction::triggered, this, &TKvProjectFilesForm::OpenSelected);
    connect(m_pNew, &QAction::triggered, this, &TKvProjectFilesForm::NewFile);
    connect(m_pAdd, &QAction::triggered, this, [this] { AddFile({}, {}, false); });
    connect(m_pRemove, &QAction::triggered, this, [this] { RemoveAt(SelectedPos(), true, true); });
    connect(m_pToggleLib, &QAction::triggered, this, &TKvProjectFilesForm::ToggleLib);
    connect(m_pAddLib, &QAction::triggered, this, [this] { AddLibrary({}); });
    connect(m_pUp, &QAction::triggered, this, [this] { Move(SelectedPos(), true, true, true); });
    connect(m_pDown, &QAction::triggered, this, [this] { Move(SelectedPos(), false, true, true); });
    connect(m_pRelatedOpen, &QAction::triggered, this, &TKvProjectFilesForm::OpenRelatedFile);
    connect(m_pRelatedRemove, &QAction::triggered, this, &TKvProjectFilesForm::RemoveRelatedFile);
    connect(m_pRelatedAdd, &QAction::triggered, this, [this] {
        const BYTE types[] = {kTypeAll};
        const std::string file =
            ExecuteOpenDialog(Handle(), types, GetMsgStr(5240), kTypeKor, GetCurrentPlcDir(), 1, {},
                              platform::ofHideReadOnly | platform::ofPathMustExist | platform::ofFileMustExist |
                                  platform::ofEnableSizing);
        if (!file.empty())
            AddRelatedFile(file, true);
    });

    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The item under the mouse becomes the current one first, because the commands act on the
        // current item. A click beside the items leaves the selection as it was.
        if (QTreeWidgetItem* item = m_pTree->itemAt(at))
            m_pTree->setCurrentItem(item);
        RefreshCommandStates();
        m_pLocalMenu->popup(m_pTree->viewport()->mapToGlobal(at));
    });
    m_pRelated->SetPopupMenu(m_pRelatedMenu);
    m_pRelated->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pRelated, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateRelatedCommands();
        m_pRelatedMenu->popup(m_pRelated->viewport()->mapToGlobal(at));
    });
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { RefreshCommandStates(); });
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
    // The tree is meant to stay fully open. Switching off ItemsExpandable stops the mouse but not
    // each other way to collapse an item, so a collapsed one is opened again at once.
    connect(m_pTree, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setExpanded(true); });
    connect(m_pRelated, &QListWidget::itemDoubleClicked, this, &TKvProjectFilesForm::OpenRelatedFile);
    connect(m_pRelated, &QListWidget::currentRowChanged, this, &TKvProjectFilesForm::UpdateRelatedCommands);
    m_pTree->installEventFilter(this);
    m_pRelated->installEventFilter(this);

    // The handlers are set before Advise, since events may arrive from then on. Opening or closing
    // a project rebuilds the tree and keeps the position if it can, and a saved project clears the
    // modified mark.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.Use_TarnCpm = true;
    m_TarnSink.On_Project_OpenPlc = [this](const std::string&, SectionFileTokenizer&) { RefreshTree(); };
    m_TarnSink.On_Project_ClosePlc = [this](void*) { RefreshTree(); };
    m_TarnSink.On_Project_SaveOptions = [this](KvOFStream&) { SetModified(false); };
    // FillTree alone leaves no current item, so after a change of CPM the commands have to be
    // worked out again for an empty selection. The signal that would normally do it is blocked
    // while the tree is filled.
    m_TarnSink.On_Cpm_CpmChanged = [this](tagEnumVaskSystem, tagEnumCpmType, LONG) {
        FillTree();
        RefreshCommandStates();
    };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    m_TarnSink.On_Desktop_SetLanguage = [this](unsigned, const char*) { Localize(); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    // Localize goes first because it loads m_LibrariesText, which FillTree needs for the libraries
    // node. At this point m_Nodes is still unfilled, and RefreshTree then fills it and selects the
    // first node.
    Localize();
    RefreshTree();
    UpdateRelatedCommands();
    // Nor the window with its tool bar, now that the bar holds its buttons.
    setMinimumHeight(m_pSplitter->minimumHeight() + m_pToolBar->sizeHint().height());
}

// The server goes first, so that no project or desktop event reaches a window that is being taken
// apart. The global entry is cleared only if it still points here; a newer window may have
// replaced it.
TKvProjectFilesForm::~TKvProjectFilesForm() {
    m_pSinkServer.reset();
    if (IdeWindows().projectFiles == this)
        IdeWindows().projectFiles = nullptr;
}

// Looks through both menus by object name and returns the first match, or null. Separators have no
// object name and so match only an empty one.
QAction* TKvProjectFilesForm::Action(const char* name) const {
    for (QMenu* menu : {m_pLocalMenu, m_pRelatedMenu})
        for (QAction* action : menu->actions())
            if (action->objectName() == name)
                return action;
    return nullptr;
}

void TKvProjectFilesForm::Localize() {
    setWindowTitle(Text(5200));
    // Each pair is the message number of the caption and that of the hint, in the order of
    // m_pButtons. The texts of Remove and of the library toggle are missing in this method because
    // they depend on the selected node; RefreshCommandStates at the end sets them.
    const int captions[6][2] = {{5222, 5223}, {5224, 5225}, {5227, 5228}, {5224, 5226}, {5229, 5230}, {5231, 5232}};
    for (int i = 0; i < 6; ++i) {
        m_pButtons[i]->setText(Text(captions[i][0]));
        m_pButtons[i]->setToolTip(Hint(captions[i][1]));
    }
    m_pOpen->setText(Text(5207));
    m_pNew->setText(Text(5208));
    m_pAdd->setText(Text(5209));
    m_pAddLib->setText(Text(5217));
    m_pUp->setText(Text(5218));
    m_pDown->setText(Text(5219));
    m_pBottom->setToolTip(Text(5234));
    // The cast is unchecked, so MakeHeaderCells has to go on giving the header a
    // QStandardItemModel.
    static_cast<QStandardItemModel*>(m_pHeader->model())->setHorizontalHeaderLabels({Text(5235), Text(5236)});
    m_pRelatedAdd->setText(Text(5237));
    m_pRelatedRemove->setText(Text(5238));
    m_pRelatedOpen->setText(Text(5239));
    m_LibrariesText = GetMsgStr(5233);
    // Renames the node in place, which spares a refill. The test matters for the first call from
    // the constructor, when m_Items is still empty.
    if (m_Nodes.LibrariesShown())
        m_Items[static_cast<std::size_t>(m_Nodes.LibrariesPos())]->setText(0, platform::ToQString(m_LibrariesText));
    RefreshCommandStates();
}

// Asks the application's CPM object for its type. Without a project file, without that object or
// after a failed GetCpm the answer is false, and the tree then has no libraries part. The object
// is released before the result is looked at, so every path gives it back.
bool TKvProjectFilesForm::LibrariesWanted() const {
    if (!GetCurrentProject().HasPrjFile())
        return false;
    ITarnCpm* cpm = nullptr;
    if (FAILED(CreateKorvelApplication(IID_ITarnCpm, reinterpret_cast<void**>(&cpm))) || !cpm)
        return false;
    tagEnumCpmType type = cpmTypeUnknown;
    const HRESULT hr = cpm->GetCpm(&type);
    cpm->Release();
    return SUCCEEDED(hr) && CpmUsesLibraries(static_cast<int>(type));
}

// Main file and libraries nodes become top items and each other node goes under the latest of
// them, so the list has to start with one of the two. For a main file, files a and b, the
// libraries node and library x, the positions are 0 to 4, with a and b under 0 and x under 3. One
// item is stored for each node, which is what lets a position serve both lists.
void TKvProjectFilesForm::FillTree() {
    // Clearing the tree deletes its items while m_Items still points to them. A currentItemChanged
    // signal in between would run RefreshCommandStates on lists that no longer fit together.
    const QSignalBlocker blocker(m_pTree);
    m_pTree->clear();
    m_Items.clear();
    m_Nodes.Fill(GetCurrentProject(), GetCurrentLibraries(), LibrariesWanted(), m_LibrariesText);
    QTreeWidgetItem* top = nullptr;
    for (const KvFileNode& node : m_Nodes.Nodes()) {
        QTreeWidgetItem* item = nullptr;
        if (node.Kind == KvFileNodeKind::MainFile || node.Kind == KvFileNodeKind::Libraries)
            item = top = new QTreeWidgetItem(m_pTree);
        else
            item = new QTreeWidgetItem(top);
        item->setText(0, platform::ToQString(node.Text));
        item->setIcon(0, NodeIcon(node.Image));
        m_Items.push_back(item);
    }
    m_pTree->expandAll();
}

// Returns the place of the current item in m_Items, which is also its place in m_Nodes, or -1 if
// nothing is current.
int TKvProjectFilesForm::SelectedPos() const {
    QTreeWidgetItem* current = m_pTree->currentItem();
    for (std::size_t i = 0; current && i < m_Items.size(); ++i)
        if (m_Items[i] == current)
            return static_cast<int>(i);
    return -1;
}

void TKvProjectFilesForm::SelectPos(int pos) {
    if (pos >= 0 && pos < static_cast<int>(m_Items.size()))
        m_pTree->setCurrentItem(m_Items[static_cast<std::size_t>(pos)]);
    else
        m_pTree->setCurrentItem(nullptr);
    // Called explicitly because the tree signals only a real change of the current item. Selecting
    // the same item again would otherwise leave the commands as they were, although the lists
    // behind them may have changed.
    RefreshCommandStates();
}

// The selection is kept by number, not by file name. With position 5 selected and only 4 nodes
// after the refill it falls back to 0, as it does when nothing was selected. Callers that moved or
// added an entry therefore select its new position themselves.
void TKvProjectFilesForm::RefreshTree() {
    const int pos = SelectedPos();
    FillTree();
    SelectPos(pos >= 0 && pos < m_Nodes.Count() ? pos : 0);
}

void TKvProjectFilesForm::RefreshCommandStates() {
    const KvFileCommandStates s =
        GetFileCommandStates(m_Nodes, GetCurrentProject(), GetCurrentLibraries(), SelectedPos());
    m_pAdd->setEnabled(s.Add);
    m_pAddLib->setEnabled(s.AddLibrary);
    m_pRemove->setEnabled(s.Remove);
    m_pUp->setEnabled(s.Up);
    m_pDown->setEnabled(s.Down);
    m_pOpen->setEnabled(s.Open);
    m_pToggleLib->setEnabled(s.ToggleLib);
    m_pRemove->setText(Text(s.RemoveTextId));
    m_pToggleLib->setText(Text(s.ToggleTextId));
    if (TAppDataModule* images = AppDataModule())
        m_pToggleLib->setIcon(images->AppImageList.Icon(s.ToggleImage));
    // The buttons copy their state from the actions, so this must come after the actions are set.
    // NewObject is not touched above and keeps its state.
    QAction* buttonActions[6] = {m_pNew, m_pAdd, m_pRemove, m_pAddLib, m_pUp, m_pDown};
    for (int i = 0; i < 6; ++i)
        m_pButtons[i]->setEnabled(buttonActions[i]->isEnabled());
    SendMessageToAllForms(Handle(), 35018, 0, 0);
}

// Returns early when the flag already has the value, so that the commands are refreshed, and the
// other windows told by RefreshCommandStates, only when it flips.
void TKvProjectFilesForm::SetModified(bool on) {
    if (m_bModified == on)
        return;
    m_bModified = on;
    RefreshCommandStates();
}

// Every edit of the project or library list ends here. The broadcast carries 0 where others pass
// this window's handle, and WndProc answers the message with RefreshTree. The callers select a
// position in the new order right afterwards, so they count on the rebuilt tree.
void TKvProjectFilesForm::Changed() {
    SetModified(true);
    SendMessageToAllForms(0, WM_KV_MAIN_FILE_DIRECTIVES_CHANGED, 0, 0);
}

// The path travels as a bare pointer into the caller's string. It is good only during the call, so
// a receiver that needs it longer has to copy it.
void TKvProjectFilesForm::OpenFile(const std::string& file) {
    QueryAllForms(Handle(), WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(file.c_str()), 0, false);
}

// Asks the windows which of them has the file and closes that one. close() sends a close event,
// which a window may refuse, so the window can still be open afterwards. Without an answer nothing
// happens.
void TKvProjectFilesForm::CloseWindowOf(const std::string& path) {
    const HWND window = static_cast<HWND>(
        QueryAllForms(Handle(), WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(path.c_str()), 0, false));
    if (TCustomForm* form = window ? TCustomForm::FromHandle(window) : nullptr)
        form->Widget()->close();
}

void TKvProjectFilesForm::OpenSelected() {
    const int pos = SelectedPos();
    if (pos < 0)
        return;
    if (m_Nodes.IsLibraryNode(pos)) {
        // A library is listed by a name that may be relative, so the full path is made here. Other
        // nodes carry what to open in Data, and a node with empty Data opens nothing.
        const KvLibraries& libraries = GetCurrentLibraries();
        OpenFile(libraries.SetAbsPath(libraries[m_Nodes.LibraryIndex(pos)].GetName()));
        return;
    }
    const std::string data = m_Nodes.Nodes()[static_cast<std::size_t>(pos)].Data;
    if (!data.empty())
        OpenFile(data);
}

void TKvProjectFilesForm::NewFile() {
    const KvProject& project = GetCurrentProject();
    // An IEC project proposes the kTypeSt extension, any other the kTypeKor one. The folder is the
    // current one or, if that is empty, the project's, and it gets its closing slash before the
    // proposed name is made.
    const std::string ext = GetFileTypeExt(project.IsIECProject() ? kTypeSt : kTypeKor);
    std::string folder = GetCurrentPlcDir();
    if (folder.empty() && project.HasPrjFile())
        folder = project.GetDirectory();
    AddFile({}, ProposeNewFileName(project, WithSlash(folder), ext), true);
}

// With a name it only lists the file; without one it asks for a file, creates it if need be and
// opens it. initialName and newMode matter only in that second case. A library is handed to
// AddLibrary wherever its name came from, since it goes into another list.
void TKvProjectFilesForm::AddFile(const std::string& fileName, const std::string& initialName, bool newMode) {
    std::string file = fileName;
    const std::string libraryExt = GetFileTypeExt(kTypeLibrary);
    if (!file.empty() && platform::EqualsNoCase(SplitPath(file).ext, libraryExt)) {
        AddLibrary(file);
        return;
    }
    if (file.empty()) {
        const BYTE types[] = {kTypeKas, 2, kTypeLibrary, 37, kTypeAll};
        platform::TOpenOptions options = platform::ofHideReadOnly | platform::ofEnableSizing;
        // A new file does not exist yet, so only the plain add command may insist on an existing
        // one.
        if (!newMode)
            options |= platform::ofFileMustExist;
        file = ExecuteOpenDialog(MainHandle(), types, GetMsgStr(5201), kTypeKor, GetCurrentPlcDir(), 1, initialName,
                                 options);
        if (file.empty())
            return;
        if (platform::EqualsNoCase(SplitPath(file).ext, libraryExt)) {
            AddLibrary(file);
            return;
        }
        // A file that can already be read is taken as it is and not overwritten, even by the new
        // command. Only a missing one is written, with a short starting text for the kTypeKor
        // extension and empty for others.
        if (newMode && !IsReadableFile(file)) {
            const bool kor = platform::EqualsNoCase(SplitPath(file).ext, GetFileTypeExt(kTypeKor));
            if (!WriteFileAtomically(file, kor ? "P ?\r\nE\r\n" : "")) {
                ShowCannotCreateFileBox(MainHandle(), file);
                return;
            }
        }
        OpenFile(file);
    }
    KvProject& project = GetCurrentProject();
    // Without a project file there is no list to add to; a file chosen in the dialog has been
    // opened all the same.
    if (!project.HasPrjFile())
        return;
    const std::string stored = project.SetRelPath(file.c_str());
    const int listed = project.IndexOfFile(file.c_str());
    // The main file is not part of the list and has the fixed position 0, so it is selected there
    // and not added a second time.
    if (listed < 0 && project.FileIsMainFile(file)) {
        SelectPos(0);
        return;
    }
    if (listed < 0) {
        // Position 0 is the main file, so a list index is one less than its position: an entry
        // inserted at index 2 is selected at 3. A file that was listed already is only selected,
        // without marking the project as modified.
        const int at = project.Insert(KvPrjObject(stored.c_str(), false, false));
        Changed();
        SelectPos(at + 1);
        return;
    }
    SelectPos(listed + 1);
}

void TKvProjectFilesForm::AddLibrary(const std::string& fileName) {
    std::string file = fileName;
    if (file.empty()) {
        const BYTE types[] = {kTypeLibrary};
        file = ExecuteOpenDialog(MainHandle(), types, GetMsgStr(5201), kTypeLibrary, GetSystemLibraryDir(), 1, {},
                                 platform::ofHideReadOnly | platform::ofFileMustExist | platform::ofEnableSizing);
        if (file.empty())
            return;
    }
    KvLibraries& libraries = GetCurrentLibraries();
    const std::string local = GetLocalLibraryPath(MainHandle(), file);
    if (local.empty())
        return; // the library cannot be found; its box has been shown
    // The count is taken before Insert so that a failed copy can tell a new entry from one that
    // was listed before.
    const int before = libraries.GetCount();
    const int at = libraries.Insert(KvLibObject(local.c_str(), false));
    if (!EnsureLocalLibraryCopy(MainHandle(), file, false)) {
        // Only an entry this command added goes again; a library listed before stays.
        if (libraries.GetCount() > before && at >= 0 && at < libraries.GetCount())
            libraries.Free(at);
        ShowCannotCreateFileBox(MainHandle(), local);
        return;
    }
    Changed();
    if (m_Nodes.LibrariesShown())
        SelectPos(m_Nodes.LibraryPos(at));
    setFocus();
}

// Handles a library and a project file alike: ask if wanted, take the entry out, broadcast, then
// close its window. The main file at position 0, the libraries node and a position out of range
// are left alone without a message.
void TKvProjectFilesForm::RemoveAt(int pos, bool ask, bool focus) {
    if (pos < 0 || pos >= m_Nodes.Count())
        return;
    if (m_Nodes.LibrariesShown() && pos >= m_Nodes.LibrariesPos()) {
        if (!m_Nodes.IsLibraryNode(pos))
            return;
        KvLibraries& libraries = GetCurrentLibraries();
        const int index = m_Nodes.LibraryIndex(pos);
        // The name is copied and the path worked out before Free, because the entry they come from
        // is gone after it.
        const std::string name = libraries[index].GetName();
        if (ask && ShowMessageBoxStr(MainHandle(), GetMsgStr(5204) + name + GetMsgStr(5205),
                                     MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;
        const std::string path = libraries.SetAbsPath(name.c_str());
        libraries.Free(index);
        Changed();
        CloseWindowOf(path);
    } else {
        KvProject& project = GetCurrentProject();
        const std::string data = m_Nodes.Nodes()[static_cast<std::size_t>(pos)].Data;
        const int index = data.empty() || pos == 0 ? -1 : project.IndexOfFile(data.c_str());
        if (index < 0)
            return;
        const std::string name = project[index].GetName();
        if (ask && ShowMessageBoxStr(MainHandle(), GetMsgStr(5203) + name + GetMsgStr(5205),
                                     MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;
        const std::string path = project.SetAbsPath(name.c_str());
        project.Free(index);
        Changed();
        CloseWindowOf(path);
    }
    if (focus)
        m_pTree->setFocus();
}

// Moves an entry by taking it out and putting it back one place away. With a, b, c, moving index 2
// earlier puts c in at 1 and gives a, c, b; moving index 0 later leaves b, c and puts a in at 1,
// giving b, a, c. A file and a library never change places, as each moves only within its own
// list.
void TKvProjectFilesForm::Move(int pos, bool earlier, bool librariesToo, bool focus) {
    if (pos < 0 || pos >= m_Nodes.Count())
        return;
    const int n = m_Nodes.Count();
    if (m_Nodes.LibrariesShown() && pos >= m_Nodes.LibrariesPos()) {
        if (!librariesToo || !m_Nodes.IsLibraryNode(pos))
            return;
        // The first library stands right after the libraries node. With that node at 3 and 6 nodes
        // in all, position 4 cannot go earlier and position 5 cannot go later.
        if (earlier ? pos <= m_Nodes.LibrariesPos() + 1 : pos >= n - 1)
            return;
        KvLibraries& libraries = GetCurrentLibraries();
        const int index = m_Nodes.LibraryIndex(pos);
        const KvLibObject entry = libraries[index];
        libraries.Remove(index);
        libraries.Insert(earlier ? index - 1 : index + 1, entry);
        Changed();
        SelectPos(earlier ? pos - 1 : pos + 1);
    } else {
        // Position 0 is the main file and 1 the first listed file, so neither can go earlier.
        if (earlier ? pos <= 1 : pos >= n - 1)
            return;
        KvProject& project = GetCurrentProject();
        const std::string data = m_Nodes.Nodes()[static_cast<std::size_t>(pos)].Data;
        const int index = pos == 0 ? -1 : project.IndexOfFile(data.c_str());
        if (index < 0)
            return;
        const bool real = earlier || index < project.GetCount() - 1;
        if (real) {
            // A copy, not a reference, since Remove takes the entry out of the list before Insert
            // needs it.
            const KvPrjObject entry = project[index];
            project.Remove(index);
            project.Insert(earlier ? index - 1 : index + 1, entry);
            Changed();
        } else {
            SetModified(true);
            RefreshTree();
        }
        SelectPos(earlier ? pos - 1 : pos + 1);
    }
    if (focus)
        m_pTree->setFocus();
}

// Flips a different flag for each kind of node: a library's own lib flag, or a file's mark for
// inclusion in the library. Both are changed inside the list, hence the reference to the library.
// Position 0 and the libraries node have no such flag and end the method before anything is marked
// as modified.
void TKvProjectFilesForm::ToggleLib() {
    const int pos = SelectedPos();
    if (pos <= 0)
        return;
    if (m_Nodes.IsLibraryNode(pos)) {
        KvLibraries& libraries = GetCurrentLibraries();
        KvLibObject& library = libraries[m_Nodes.LibraryIndex(pos)];
        library.SetLib(!library.IsLib());
    } else if (m_Nodes.IsFileNode(pos)) {
        KvProject& project = GetCurrentProject();
        const int index = project.IndexOfFile(m_Nodes.Nodes()[static_cast<std::size_t>(pos)].Data.c_str());
        if (index < 0)
            return;
        project[index].SetIncludeToLib(!project[index].IsIncludeToLib());
    } else {
        return;
    }
    Changed();
    m_pTree->setFocus();
}

// Replaces the entry at its old index and carries its flags over, so a rename changes neither
// order nor settings: a, b, c with b renamed to d becomes a, d, c. If the new name is listed
// already, the old entry only goes, so b renamed to c gives a, c.
void TKvProjectFilesForm::FileNameChanged(const std::string& oldName, const std::string& newName) {
    KvProject& project = GetCurrentProject();
    const std::string oldRel = project.SetRelPath(oldName.c_str());
    const std::string newRel = project.SetRelPath(newName.c_str());
    const int at = project.IndexOfFile(oldRel.c_str());
    if (at >= 0) {
        const std::uint32_t flags = project[at].GetFlags();
        project.Free(at);
        if (project.IndexOfFile(newRel.c_str()) < 0) {
            KvPrjObject entry(newRel.c_str(), false, false);
            entry.SetFlags(flags);
            project.Insert(at, entry);
        }
        Changed();
    }
    for (std::string& related : m_RelatedFiles)
        if (platform::EqualsNoCase(related, oldName)) {
            related = newName;
            RefillRelated();
            break;
        }
}

// Paths that differ only in case count as the same file and are not added twice. The file is
// opened on request even if it was listed before.
void TKvProjectFilesForm::AddRelatedFile(const std::string& path, bool open) {
    bool present = false;
    for (const std::string& related : m_RelatedFiles)
        present = present || platform::EqualsNoCase(related, path);
    if (!present)
        m_RelatedFiles.push_back(path);
    RefillRelated();
    if (open)
        OpenFile(path);
}

void TKvProjectFilesForm::RemoveRelatedFile() {
    const int row = m_pRelated->currentRow();
    // Rows of the list and entries of m_RelatedFiles match one to one, so the row is used directly
    // as an index. It is -1 when nothing is selected.
    if (row < 0 || row >= static_cast<int>(m_RelatedFiles.size()))
        return;
    const std::string path = m_RelatedFiles[static_cast<std::size_t>(row)];
    if (ShowMessageBoxStr(Handle(), GetMsgStr(5203) + path + GetMsgStr(5241), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    m_RelatedFiles.erase(m_RelatedFiles.begin() + row);
    RefillRelated();
}

void TKvProjectFilesForm::OpenRelatedFile() {
    const int row = m_pRelated->currentRow();
    if (row >= 0 && row < static_cast<int>(m_RelatedFiles.size()))
        OpenFile(m_RelatedFiles[static_cast<std::size_t>(row)]);
}

// Builds the rows anew from m_RelatedFiles and keeps the selected row by number. After the last of
// three files is removed, row 2 no longer exists and nothing is selected. Signals are blocked
// meanwhile, so the commands are updated by hand at the end.
void TKvProjectFilesForm::RefillRelated() {
    const int selected = m_pRelated->currentRow();
    const QSignalBlocker blocker(m_pRelated);
    m_pRelated->clear();
    for (const std::string& path : m_RelatedFiles) {
        const PathParts parts = SplitPath(path);
        auto* item = new QListWidgetItem(platform::ToQString(path), m_pRelated);
        item->setData(kNameRole, platform::ToQString(parts.name + parts.ext));
        item->setData(kLocationRole, platform::ToQString(parts.dir));
    }
    if (selected >= 0 && selected < m_pRelated->count())
        m_pRelated->setCurrentRow(selected);
    UpdateRelatedCommands();
}

// Room for the header and one row. It reads the header's size hint, so the constructor may call it
// only after making the header.
int TKvProjectFilesForm::RelatedMinHeight() const {
    return kItemHeight + m_pHeader->sizeHint().height() + 4;
}

void TKvProjectFilesForm::UpdateRelatedCommands() {
    const bool selected = m_pRelated->currentRow() >= 0;
    m_pRelatedOpen->setEnabled(selected);
    m_pRelatedRemove->setEnabled(selected);
}

void TKvProjectFilesForm::ChooseFileToOpen() {
    const KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return;
    std::vector<std::string> lines{GetMsgStr(5235) + "|" + GetMsgStr(5236)};
    const PathParts mainParts = SplitPath(project.GetMainFile());
    lines.push_back(mainParts.name + mainParts.ext + "|" + mainParts.dir);
    for (int i = 0; i < project.GetCount(); ++i) {
        std::string name = project[i].GetName();
        // A name with a full path is turned into one relative to the project where possible, so
        // that the folder column shows files alike.
        if (!name.empty() && name[0] == '/')
            name = project.SetRelPath(name.c_str());
        const PathParts parts = SplitPath(name);
        lines.push_back(parts.name + parts.ext + "|" + parts.dir);
    }
    TCustomForm* main = TCustomForm::FromHandle(MainHandle());
    TKvSelectFromListDlg dialog(main ? main->Widget() : nullptr);
    dialog.setWindowTitle(windowTitle());
    dialog.HasHeader = true;
    dialog.AutoColWidth = true;
    dialog.LayoutKey = KvProjectFilesDesktop::kSection;
    dialog.SetItems(lines);
    dialog.SetSelectedIndex(1);
    if (!dialog.Execute())
        return;
    const int chosen = dialog.GetSelectedIndex();
    if (chosen < 1 || chosen >= static_cast<int>(lines.size()))
        return;
    const std::string& line = lines[static_cast<std::size_t>(chosen)];
    const std::size_t bar = line.find('|');
    // Puts the path together again from the two columns: "main.kor|sub/" becomes "sub/main.kor".
    // No slash is added, so the folder part has to keep its closing one from SplitPath.
    const std::string file = line.substr(bar + 1) + line.substr(0, bar);
    // A file of the project folder is shown without its folder; the editor needs the whole path.
    if (!file.empty())
        OpenFile(project.SetAbsPath(file.c_str()));
}

// Writes the window's own parameters first and the panel sizes and related files after them, all
// in one section. LoadDesktopSection reads in the same order, so a change here needs its
// counterpart there.
void TKvProjectFilesForm::StoreDesktopSection(KvOFStream& out) {
    out.BeginSection(KvProjectFilesDesktop::kSection);
    SaveWindowDesktopParams(out);
    KvProjectFilesDesktop desktop;
    desktop.FilesHeight = m_pTop->height();
    desktop.RelatedNameWidth = m_pHeader->sectionSize(0);
    desktop.RelatedFiles = m_RelatedFiles;
    desktop.Write(out);
    out.EndSection();
}

void TKvProjectFilesForm::LoadDesktopSection(SectionFileTokenizer& in) {
    // The old list goes before the section is looked for, so a desktop without this section leaves
    // the related list empty instead of showing the previous desktop's files.
    m_RelatedFiles.clear();
    m_pRelated->clear();
    // Clears a failure left by an earlier reader before trying the section. The same call after
    // the block keeps a missing section from troubling the next one.
    in.ClearFail();
    if (in.OpenSection(KvProjectFilesDesktop::kSection)) {
        LoadWindowDesktopParams(in);
        KvProjectFilesDesktop desktop;
        desktop.Read(in);
        // A stored height is used only if it leaves something for the lower panel. With 400 in
        // all, 300 gives 300 and 100, while a stored 500 is ignored and the present sizes stay.
        if (desktop.FilesHeight > 0) {
            QList<int> sizes = m_pSplitter->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            if (total > desktop.FilesHeight)
                m_pSplitter->setSizes({desktop.FilesHeight, total - desktop.FilesHeight});
        }
        // A width below 10 is ignored, so the name column cannot come back too narrow to see.
        if (desktop.RelatedNameWidth >= 10)
            m_pHeader->resizeSection(0, desktop.RelatedNameWidth);
        m_RelatedFiles = desktop.RelatedFiles;
    }
    in.ClearFail();
    RefillRelated();
}

// Turns keys pressed in the tree or the related list into their menu commands. A key with a
// command is reported as handled, so the widget does not act on it as well; the others go on to
// the base class.
bool TKvProjectFilesForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        QAction* action = nullptr;
        if (watched == m_pTree) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: action = m_pOpen; break;
            case Qt::Key_Delete: action = m_pRemove; break;
            case Qt::Key_Insert: action = ctrl ? m_pNew : m_pAdd; break;
            // Up and Down move the entry only with Ctrl. Alone they give no action, and the tree
            // moves its selection as usual.
            case Qt::Key_Up: action = ctrl ? m_pUp : nullptr; break;
            case Qt::Key_Down: action = ctrl ? m_pDown : nullptr; break;
            default: break;
            }
        } else if (watched == m_pRelated) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: action = m_pRelatedOpen; break;
            case Qt::Key_Insert: action = m_pRelatedAdd; break;
            case Qt::Key_Delete: action = m_pRelatedRemove; break;
            default: break;
            }
        }
        if (action) {
            // A disabled command's key does nothing.
            if (action->isEnabled())
                action->trigger();
            return true;
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

// Lets other windows show this one and run its commands without knowing the class. Positions in
// these messages count tree nodes as m_Nodes does, with 0 for the main file.
void TKvProjectFilesForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_KV_SHOW_PROJECT_FILES:
        ShowIdeWindow(this, m_pTree);
        message.Result = static_cast<LRESULT>(Handle());
        return;
    case WM_KV_SHOW_RELATED_FILES:
        ShowIdeWindow(this, m_pRelated);
        message.Result = static_cast<LRESULT>(Handle());
        return;
    case WM_KV_CHOOSE_FROM_LIST:
        ChooseFileToOpen();
        return;
    // WParam is the address of the caller's std::string, filled in place, so the message works
    // only within the process. A null address is accepted and leaves nothing to fill.
    case WM_KV_PROJECT_FILE_NAME:
        if (auto* text = reinterpret_cast<std::string*>(message.WParam))
            *text = GetCurrentProject().GetPrjFile();
        message.Result = 0;
        return;
    case WM_KV_MOVE_PROJECT_FILE: {
        // Only a file whose move the command would allow; any other position does nothing.
        const int pos = static_cast<int>(message.WParam);
        const KvFileCommandStates s =
            GetFileCommandStates(m_Nodes, GetCurrentProject(), GetCurrentLibraries(), pos);
        // The state is worked out for the position in the message and not for the selected node. A
        // non-zero LParam means earlier. The file is selected before the move, and the focus stays
        // where it is.
        if (m_Nodes.IsFileNode(pos) && (message.LParam ? s.Up : s.Down)) {
            SelectPos(pos);
            Move(pos, message.LParam != 0, false, false);
        }
        return;
    }
    case WM_KV_FILE_NAME_CHANGED:
        // Both names are needed, and the check also keeps a null pointer from being turned into a
        // std::string.
        if (message.WParam && message.LParam)
            FileNameChanged(reinterpret_cast<const char*>(message.WParam), reinterpret_cast<const char*>(message.LParam));
        return;
    // A null name starts the new-file command, an empty one leads to the open dialog, and any
    // other is added directly. Despite the message's name the file need not be a library; AddFile
    // tells the two apart by the extension.
    case WM_KV_ADD_PROJECT_LIBRARY: {
        const char* name = reinterpret_cast<const char*>(message.WParam);
        const char* initial = reinterpret_cast<const char*>(message.LParam);
        if (!name)
            NewFile();
        else
            AddFile(name, initial ? initial : "", false);
        message.Result = static_cast<LRESULT>(Handle());
        return;
    }
    case WM_KV_REMOVE_PROJECT_FILE: {
        // Only a node the command could act on: a file of the list or a library.
        const int pos = static_cast<int>(message.WParam);
        const KvFileCommandStates s =
            GetFileCommandStates(m_Nodes, GetCurrentProject(), GetCurrentLibraries(), pos);
        // A non-zero LParam asks the user first; with 0 the entry goes without a question.
        if (s.Remove)
            RemoveAt(pos, message.LParam != 0, false);
        return;
    }
    case WM_KV_MAIN_FILE_DIRECTIVES_CHANGED:
        // Only rebuilds the tree. Calling Changed here instead would send this same message again
        // and never come to an end.
        RefreshTree();
        return;
    default:
        TxDockForm::WndProc(message);
    }
}
