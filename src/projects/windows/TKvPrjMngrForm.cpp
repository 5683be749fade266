/*
 * Shows the option tree on the left and the page of the selected node's holder on the right.
 * Holders are COM objects known by a cookie: AdviseForm takes one in, UpdateTree has each add its
 * nodes, and selecting a node asks the old holder to leave before the new one is entered. A tree
 * item carries two numbers, the registry's node cookie, which leads to the holder, and the
 * window's own handle, which is lost when the tree is rebuilt. While m_bTreeEventsOff is set, the
 * tree's signals reach no holder, which rebuilding, clearing and closing depend on. At closing,
 * the tree is emptied before the holders are unbound.
 */
#include "TKvPrjMngrForm.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvPrjMngrRegistries.h"
#include "automation/KvFireFunctions.h"
#include "automation/windows/KvButtonPanel.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Com.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TBitmap.h"
#include "platform/vcl/TCustomForm.h"
#include "platform/vcl/TIcon.h"
#include "projects/PlcProjectFile.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TSelectFromListForm.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QPainter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// The cookie is the registry's number for a node and survives a rebuild; the handle is this
// window's number for one tree item and does not.
constexpr int kCookieRole = Qt::UserRole + 1;
constexpr int kHandleRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr int kStateImageRole = Qt::UserRole + 4;
constexpr int kImageSize = 16; // of both image lists
constexpr int kApplyTag = 25; // the store button's height, where the button strip returns

// A holder's interface with a reference for the call; null for a holder that is gone.
platform::ComPtr<IPrjMngrTreeEvents> EventsOf(ULONG holder) {
    if (auto record = FindHolder(holder))
        return record->events;
    return {};
}

// The control a node shows: a form or a panel, by its handle.
QWidget* ControlOf(ULONG handle) {
    if (!handle)
        return nullptr;
    // Forms and panels share one kind of handle, so the form lookup is tried first and what it
    // does not know is looked up as a panel.
    if (TCustomForm* form = TCustomForm::FromHandle(static_cast<HWND>(handle)))
        return dynamic_cast<QWidget*>(form);
    return PanelFromHandle(handle);
}

// A top-level item has no parent item, so its place is asked of the tree itself.
int IndexAmongSiblings(QTreeWidgetItem* item) {
    QTreeWidgetItem* parent = item->parent();
    return parent ? parent->indexOfChild(item) : item->treeWidget()->indexOfTopLevelItem(item);
}

} // namespace

// Builds the controls, then connects the tree's signals, and only then makes the window known to
// the group, the desktop sink, the application environment and the project file's sections, so
// that their callbacks find the controls in place.
TKvPrjMngrForm::TKvPrjMngrForm(QWidget* parent) : TxDockForm(parent) {
    IdeWindows().prjMngr = this;
    setObjectName("KvPrjMngrForm");
    ImageListIndex = 31;

    auto* client = new QWidget(this);
    auto* clientLayout = new QHBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, client);
    splitter->setObjectName("Splitter");
    splitter->setChildrenCollapsible(false);
    clientLayout->addWidget(splitter);

    TheTree = new QTreeWidget(splitter);
    TheTree->setObjectName("TheTree");
    TheTree->setHeaderHidden(true);
    TheTree->setIndentation(19);
    TheTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TheTree->setSelectionMode(QAbstractItemView::SingleSelection);
    TheTree->setMinimumWidth(60);
    TheTree->setContextMenuPolicy(Qt::CustomContextMenu);
    TheTreePopupMenu = new QMenu(this);
    TheTreePopupMenu->setObjectName("TheTreePopupMenu");
    LM_ShowValueNodes = TheTreePopupMenu->addAction(QString());
    LM_ShowValueNodes->setObjectName("LM_ShowValueNodes");
    LM_ShowValueNodes->setCheckable(true);
    LM_ShowValueNodes->setChecked(m_TreeState.ShowValueNodes);
    connect(TheTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { TheTreePopupMenu->popup(TheTree->viewport()->mapToGlobal(at)); });
    // triggered comes from the user's click and not from setChecked, so SetShowValueNodes and
    // ReadPrjMngrSection can set the check mark without starting another rebuild.
    connect(LM_ShowValueNodes, &QAction::triggered, this, [this](bool checked) { SetShowValueNodes(checked); });

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    PageCtrl = new QTabWidget(right);
    PageCtrl->setObjectName("PageCtrl");
    // Only the window changes pages: the user has no tabs to click.
    PageCtrl->tabBar()->hide();
    EmptyTS = new QWidget(PageCtrl);
    EmptyTS->setObjectName("EmptyTS");
    auto* emptyLayout = new QVBoxLayout(EmptyTS);
    emptyLayout->addStretch();
    InformalText0 = new QLabel(EmptyTS);
    InformalText0->setObjectName("InformalText0");
    InformalText1 = new QLabel(EmptyTS);
    InformalText1->setObjectName("InformalText1");
    for (QLabel* label : {InformalText0, InformalText1}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch();
    PageCtrl->addTab(EmptyTS, QString());
    rightLayout->addWidget(PageCtrl, 1);
    ButtonPanel = new QWidget(right);
    ButtonPanel->setObjectName("ButtonPanel");
    ButtonPanel->setFixedHeight(kApplyTag);
    ApplyBtn = new QPushButton(ButtonPanel);
    ApplyBtn->setObjectName("ApplyBtn");
    ApplyBtn->setGeometry(0, 0, 75, kApplyTag);
    ApplyBtn->setEnabled(false);
    connect(ApplyBtn, &QPushButton::clicked, this, [this] { Apply(); });
    // The filter lets the store button follow the strip's height; see eventFilter.
    ButtonPanel->installEventFilter(this);
    rightLayout->addWidget(ButtonPanel);
    // Adding both again in this order fixes the tree on the left and the pages on the right, which
    // the sizes below count on.
    splitter->addWidget(TheTree);
    splitter->addWidget(right);
    splitter->setSizes({171, 400});
    setCentralWidget(client);
    m_pButtons = std::make_unique<KvButtonPanel>(ButtonPanel, kApplyTag);

    connect(TheTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { CurrentChanged(current, previous); });
    connect(TheTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Expanded(item, true); });
    connect(TheTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { Expanded(item, false); });
    connect(TheTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Clicked(item); });
    connect(TheTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { DoubleClicked(item); });

    // Holders reach this tree by the handle: they ask the project manager for it and look the tree
    // up with it.
    m_nTreeHandle = RegisterOptionTree(this);

    m_Group.Owner = TxDockForm::Handle();
    m_Group.OnClearTree = [this] { ClearTree(); };
    // Passing false keeps the expanded keys already stored, such as those just read from a project
    // file, instead of replacing them with the present tree's.
    m_Group.OnUpdateTree = [this] { UpdateTree(false); };
    // The first root's cookie is given as the node being entered; with an empty tree there is
    // nothing to leave and no call is made.
    m_Group.OnLeavingHolder = [this] {
        if (TheTree->topLevelItemCount() > 0)
            LeaveSelectedHolder(CookieOfItem(TheTree->topLevelItem(0)));
    };
    m_Group.OnSetCaption = [](const std::string& caption) {
        if (QWidget* main = GetMainForm())
            main->setWindowTitle(platform::ToQString(caption));
    };
    m_Group.OnChooseProject = [this](const std::vector<std::string>& items, int preselected,
                                     const std::string& caption, bool* flag) {
        return ChooseProject(items, preselected, caption, flag);
    };
    m_Group.FireCanRemoveControler = [](const std::string& name) { return FireCanRemoveControler(name); };
    m_Group.FireRemoveControler = [](const std::string& name) { FireRemoveControler(name); };

    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktop(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) {
        LoadDesktop(in);
        m_bPlaced = true; // the desktop file's place stands
    };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    platform::ComPtr<IUnknown> application;
    // If this fails, m_PrjMngr stays null, which UnbindAllHolders allows for.
    if (SUCCEEDED(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   application.GetVoidAddressOf())))
        application.As(m_PrjMngr);

    // Read, changed and written back as a whole, so the environment's other entries keep their
    // values.
    KvAppEnvironment environment = GetKvAppEnvironment();
    environment.prjMngr = this;
    SetKvAppEnvironment(environment);
    RegisterSectionOwner("prjmngr", {[this](KvOFStream& out) { WritePrjMngrSection(out); },
                                     [this](SectionFileTokenizer& in) { ReadPrjMngrSection(in); }});
    Localize();
}

TKvPrjMngrForm::~TKvPrjMngrForm() {
    UnregisterSectionOwner("prjmngr");
    KvAppEnvironment environment = GetKvAppEnvironment();
    // The entry is cleared only while it still names this window; one set by another window since
    // then is left alone.
    if (environment.prjMngr == this) {
        environment.prjMngr = nullptr;
        SetKvAppEnvironment(environment);
    }
    // From here on the tree's handlers return at once, so no holder is called while the window is
    // being taken down.
    m_bTreeEventsOff = true;
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
    UnregisterOptionTree(m_nTreeHandle);
    if (IdeWindows().prjMngr == this)
        IdeWindows().prjMngr = nullptr;
}

void TKvPrjMngrForm::Localize() {
    const std::string caption = GetMsgStr(10200);
    setWindowTitle(platform::ToQString(caption));
    DockStr()->SetNumberedCaption(caption);
    ApplyBtn->setText(platform::ToQString(GetMsgStr(10208)));
    InformalText0->setText(platform::ToQString(GetMsgStr(10209)));
    InformalText1->setText(platform::ToQString(GetMsgStr(10210)));
    LM_ShowValueNodes->setText(platform::ToQString(GetMsgStr(10211)));
}

// ---- nodes

QTreeWidgetItem* TKvPrjMngrForm::ItemOf(ULONG node) const {
    const auto item = m_Items.Find(node);
    return item ? *item : nullptr;
}

ULONG TKvPrjMngrForm::NodeOf(QTreeWidgetItem* item) const {
    return item ? item->data(0, kHandleRole).toUInt() : 0;
}

ULONG TKvPrjMngrForm::CookieOfItem(QTreeWidgetItem* item) const {
    return item ? item->data(0, kCookieRole).toUInt() : 0;
}

// Goes from the item's cookie to the registry's record, so the result is 0 once the node has been
// disposed of there, even if the item is still in the tree.
ULONG TKvPrjMngrForm::HolderOfItem(QTreeWidgetItem* item) const {
    const auto node = FindNode(CookieOfItem(item));
    return node ? node->holder : 0;
}

// Parent before children, siblings from top to bottom. NodeKeys has the same order, and
// SearchNodeName depends on that.
std::vector<QTreeWidgetItem*> TKvPrjMngrForm::ItemsInTreeOrder() const {
    std::vector<QTreeWidgetItem*> items;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        items.push_back(item);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < TheTree->topLevelItemCount(); ++i)
        walk(TheTree->topLevelItem(i));
    return items;
}

std::vector<KvTreeNodeKey> TKvPrjMngrForm::NodeKeys() const {
    std::vector<KvTreeNodeKey> keys;
    for (QTreeWidgetItem* item : ItemsInTreeOrder()) {
        const auto node = FindNode(CookieOfItem(item));
        // An item without a registry record still gets a key, with an empty name, so that
        // positions match ItemsInTreeOrder. A leaf never counts as expanded, whatever its item
        // says.
        keys.push_back({node ? node->name : std::string(), item->isExpanded() && item->childCount() > 0});
    }
    return keys;
}

ULONG TKvPrjMngrForm::AddNode(ULONG parentNode, const std::string& text, ULONG nodeCookie) {
    QTreeWidgetItem* parent = parentNode ? ItemOf(parentNode) : nullptr;
    // An unknown parent adds nothing and gives 0; it does not fall back to the top level, which
    // only parent 0 means.
    if (parentNode && !parent)
        return 0;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TheTree);
    item->setText(0, platform::ToQString(text));
    item->setData(0, kCookieRole, QVariant::fromValue<uint>(nodeCookie));
    const ULONG handle = m_Items.Add(item);
    item->setData(0, kHandleRole, QVariant::fromValue<uint>(handle));
    // Even without a picture the new node needs the empty room of the lists in use, so that its
    // text lines up with the others.
    ShowNodeImages(item);
    return handle;
}

ULONG TKvPrjMngrForm::FindNodeWithData(ULONG cookie) {
    // Items without a registered node carry cookie 0, so a search for 0 would find one of them by
    // chance. For a cookie used more than once, the first in tree order wins.
    if (!cookie)
        return 0;
    for (QTreeWidgetItem* item : ItemsInTreeOrder())
        if (CookieOfItem(item) == cookie)
            return NodeOf(item);
    return 0;
}

std::string TKvPrjMngrForm::NodeText(ULONG node) {
    QTreeWidgetItem* item = ItemOf(node);
    return item ? platform::FromQString(item->text(0)) : std::string();
}

void TKvPrjMngrForm::SetNodeText(ULONG node, const std::string& text) {
    if (QTreeWidgetItem* item = ItemOf(node))
        item->setText(0, platform::ToQString(text));
}

ULONG TKvPrjMngrForm::SearchNodeName(const std::string& name) {
    const std::vector<QTreeWidgetItem*> items = ItemsInTreeOrder();
    // The result is a position in the key list and is used as an index into items; both walks must
    // see the same tree, so nothing may change it in between.
    const int at = SearchNodeKey(NodeKeys(), name);
    return at < 0 ? 0 : NodeOf(items[std::size_t(at)]);
}

// Clearing deletes the items, so m_Items has to be emptied with them or its handles would lead to
// dead pointers. The earlier flag is put back rather than set to false, because UpdateTree and the
// closing call this with events already off.
void TKvPrjMngrForm::ClearTree() {
    const bool off = m_bTreeEventsOff;
    m_bTreeEventsOff = true;
    HideShownPage();
    TheTree->clear();
    m_Items.Clear();
    m_bTreeEventsOff = off;
}

// ---- rebuilding

void TKvPrjMngrForm::UpdateTree(bool keepExpanded) {
    if (keepExpanded)
        m_TreeState.ExpandedKeys = ExpandedNodeKeys(NodeKeys());
    // Remembered by cookie, since the rebuild deletes the item. It is 0 when no holder is shown,
    // and then no selection is restored.
    const ULONG remembered = m_nShownHolder && TheTree->currentItem() ? CookieOfItem(TheTree->currentItem()) : 0;
    const bool off = m_bTreeEventsOff;
    m_bTreeEventsOff = true;
    ClearTree();
    TheTree->setUpdatesEnabled(false);
    const bool showValueNodes = LM_ShowValueNodes->isChecked();
    // Walks a copy, so a holder may advise or unadvise during its call without upsetting the loop;
    // one that is gone by its turn yields no events and is skipped.
    for (const ULONG holder : std::vector<ULONG>(m_Holders.Items()))
        if (auto events = EventsOf(holder))
            events->OnCreateTreeNodes(holder, showValueNodes ? 1 : 0);
    TheTree->setUpdatesEnabled(true);
    // Expansion is restored by node name. A name that is no longer in the tree gives handle 0 and
    // is passed over.
    for (const std::string& key : m_TreeState.ExpandedKeys)
        if (QTreeWidgetItem* item = ItemOf(SearchNodeName(key)))
            item->setExpanded(true);
    QTreeWidgetItem* again = remembered ? ItemOf(FindNodeWithData(remembered)) : nullptr;
    if (again)
        TheTree->setCurrentItem(again);
    m_bTreeEventsOff = off;
    // The selection was set with events off, so CurrentChanged did nothing and the page is brought
    // back here. ClearTree reset m_nShownHolder, so ShowHolderOf does not take the holder for one
    // already shown, and enters it again.
    if (again)
        ShowHolderOf(again);
}

void TKvPrjMngrForm::SetShowValueNodes(bool show) {
    LM_ShowValueNodes->setChecked(show);
    m_TreeState.ShowValueNodes = show;
    // The expansion of the whole tree is the view without value nodes, not the user's: it is not
    // remembered when the value nodes come back.
    UpdateTree(!show);
    if (!show) {
        const bool off = m_bTreeEventsOff;
        // Without this, expandAll would send OnRootExpanded to the holders for the nodes it opens.
        m_bTreeEventsOff = true;
        TheTree->expandAll();
        m_bTreeEventsOff = off;
    }
}

// ---- pages

QWidget* TKvPrjMngrForm::HolderForm(ULONG holder) const {
    auto events = EventsOf(holder);
    ULONG form = 0;
    // A holder that is gone, a failing call and form 0 all mean the same to the callers: there is
    // no page.
    if (!events || FAILED(events->GetHolderForm(holder, &form)) || !form)
        return nullptr;
    return ControlOf(form);
}

// Goes back to the empty page without asking the holder; callers that owe it an OnLeavingHolder
// make that call themselves. With m_nShownHolder at 0, the next ShowHolderOf enters even the same
// holder again.
void TKvPrjMngrForm::HideShownPage() {
    if (!m_nShownHolder)
        return;
    PageCtrl->setCurrentWidget(EmptyTS);
    m_nShownHolder = 0;
}

void TKvPrjMngrForm::ShowHolderOf(QTreeWidgetItem* item) {
    const ULONG holder = HolderOfItem(item);
    // Moving between two nodes of one holder keeps its page and does not enter it a second time.
    if (!holder || holder == m_nShownHolder)
        return;
    // Set before the call, so that IsShowingHolder already answers true while the holder is being
    // entered.
    m_nShownHolder = holder;
    if (auto events = EventsOf(holder))
        events->OnEnteringHolder(holder);
    // Comes after OnEnteringHolder, so a holder that enables the button while filling its page
    // still starts with it disabled.
    ApplyBtn->setEnabled(false);
    QWidget* form = HolderForm(holder);
    // A form that was not taken in by AdviseForm is not a page here, and the current page then
    // stays.
    if (form && PageCtrl->indexOf(form) >= 0) {
        form->show();
        PageCtrl->setCurrentWidget(form);
    }
}

void TKvPrjMngrForm::AdviseForm(ULONG holderCookie) {
    // The order of advising is the order in which UpdateTree calls the holders, and so the order
    // of their roots. A holder without a form is still listed here.
    m_Holders.Append(holderCookie);
    if (QWidget* form = HolderForm(holderCookie)) {
        // Turns a window of its own into a plain child, which the page area can hold.
        form->setWindowFlags(Qt::Widget);
        PageCtrl->addTab(form, form->windowTitle());
        form->show();
        PageCtrl->setCurrentWidget(m_nShownHolder ? PageCtrl->currentWidget() : EmptyTS);
        // Shown it stays on top of the current page; the page area shows it once it is current.
        if (PageCtrl->currentWidget() != form)
            form->hide();
    }
}

void TKvPrjMngrForm::UnadviseForm(ULONG holderCookie) {
    // A second call for the same holder ends here, which UnbindAllHolders relies on after the
    // holder or the project manager has already taken it out.
    if (!m_Holders.Remove(holderCookie))
        return;
    if (m_nShownHolder == holderCookie)
        HideShownPage();
    // The page is found by asking the holder, so its registry record must still exist at this
    // point.
    if (QWidget* form = HolderForm(holderCookie)) {
        form->hide();
        const int at = PageCtrl->indexOf(form);
        if (at >= 0) {
            PageCtrl->removeTab(at);
            // removeTab does not delete the page, so the form lives on as a hidden window without
            // a parent.
            form->setParent(nullptr, Qt::Window);
            // The second point is a corner, not a size. For a window at (300, 200) the rectangle
            // reaches back towards (20, 20), and normalized() keeps its width and height from
            // being negative.
            form->setGeometry(QRect(QPoint(x(), y()), QPoint(20, 20)).normalized());
        }
    }
}

bool TKvPrjMngrForm::IsShowingHolder(ULONG holderCookie) {
    // The test for 0 keeps cookie 0 from matching while no holder is shown.
    return m_nShownHolder != 0 && m_nShownHolder == holderCookie;
}

bool TKvPrjMngrForm::IsPanel(ULONG handle) { return PanelFromHandle(handle) != nullptr; }

bool TKvPrjMngrForm::IsForm(ULONG handle) {
    return TCustomForm::FromHandle(static_cast<HWND>(handle)) != nullptr;
}

// Returns the index to pass to SetNodeImages, or -1 for an unknown handle or an empty picture.
// Each list counts from 0 by itself, so a state index and an image index may be equal and mean
// different pictures.
int TKvPrjMngrForm::AddNodeImage(ULONG image, bool icon, bool state) {
    QPixmap picture;
    if (icon) {
        if (const TIcon* i = TIcon::FromHandle(image))
            picture = i->Icon().pixmap(kImageSize, kImageSize);
    } else if (const TBitmap* b = TBitmap::FromHandle(image)) {
        picture = b->Pixmap();
    }
    if (picture.isNull())
        return -1;
    if (picture.size() != QSize(kImageSize, kImageSize))
        picture = picture.scaled(kImageSize, kImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<QPixmap>& list = state ? m_StateImages : m_Images;
    list.push_back(picture);
    const int index = static_cast<int>(list.size()) - 1;
    if (index == 0) {
        // The first picture makes the list the tree's.
        (state ? m_bTreeStateImages : m_bTreeImages) = true;
        // The icon is 16 wide with one list in use and 32 with both. As the width changes for the
        // whole tree, the nodes already there are drawn again below.
        TheTree->setIconSize(QSize(kImageSize * ((m_bTreeImages ? 1 : 0) + (m_bTreeStateImages ? 1 : 0)), kImageSize));
        for (QTreeWidgetItem* item : ItemsInTreeOrder())
            ShowNodeImages(item);
    }
    return index;
}

bool TKvPrjMngrForm::IsImage(ULONG image, bool icon) {
    return icon ? TIcon::FromHandle(image) != nullptr : TBitmap::FromHandle(image) != nullptr;
}

void TKvPrjMngrForm::SetNodeImages(ULONG node, int imageIndex, int stateIndex) {
    if (QTreeWidgetItem* item = ItemOf(node)) {
        // Stored without a check; ShowNodeImages treats -1 or an index past the end as no picture.
        item->setData(0, kImageRole, imageIndex);
        item->setData(0, kStateImageRole, stateIndex);
        ShowNodeImages(item);
    }
}

// A node shows its state picture, then its picture, each from its list once that is the tree's; the
// place of a list in use stays empty for a node without a picture of it, so the texts line up.
// Without lists of the tree, nodes have no pictures and no room for them.
void TKvPrjMngrForm::ShowNodeImages(QTreeWidgetItem* item) {
    const auto at = [item](int role, const std::vector<QPixmap>& list) -> const QPixmap* {
        // The variant is invalid for a node that never had its images set, and this too means no
        // picture.
        const QVariant index = item->data(0, role);
        if (!index.isValid() || index.toInt() < 0 || index.toInt() >= static_cast<int>(list.size()))
            return nullptr;
        return &list[static_cast<std::size_t>(index.toInt())];
    };
    const QPixmap* state = m_bTreeStateImages ? at(kStateImageRole, m_StateImages) : nullptr;
    const QPixmap* image = m_bTreeImages ? at(kImageRole, m_Images) : nullptr;
    if (!m_bTreeStateImages && !m_bTreeImages) {
        item->setIcon(0, QIcon());
        return;
    }
    QPixmap composed(TheTree->iconSize());
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    int x = 0;
    if (m_bTreeStateImages) {
        if (state)
            painter.drawPixmap(x, 0, *state);
        // Moves on even when this node has no state picture: with both lists in use its image is
        // drawn at 16, under those of its neighbours.
        x += kImageSize;
    }
    if (image)
        painter.drawPixmap(x, 0, *image);
    // The painter has to finish before the pixmap is copied into the icon.
    painter.end();
    item->setIcon(0, QIcon(composed));
}

HRESULT TKvPrjMngrForm::InsertButtonPanel(ULONG panel) { return m_pButtons->Insert(panel); }
HRESULT TKvPrjMngrForm::RemoveButtonPanel(ULONG panel) { return m_pButtons->Remove(panel); }
void TKvPrjMngrForm::RecalcButtonPanel() { m_pButtons->Recalc(); }
void TKvPrjMngrForm::SetApplyEnabled(bool enabled) { ApplyBtn->setEnabled(enabled); }
bool TKvPrjMngrForm::IsApplyEnabled() { return ApplyBtn->isEnabled(); }

void TKvPrjMngrForm::Show(bool show) {
    if (show)
        ShowIdeWindow(this);
    else if (DockStr())
        DockStr()->HideWindow();
}

void TKvPrjMngrForm::Focus() {
    ShowIdeWindow(this, TheTree);
}

// ---- selection

void TKvPrjMngrForm::LeaveSelectedHolder(ULONG newNodeCookie) {
    // Used where the selection itself stays, so the holder's answer in can is not looked at. With
    // nothing selected the holder is 0 and no call is made.
    QTreeWidgetItem* selected = TheTree->currentItem();
    const ULONG holder = HolderOfItem(selected);
    if (auto events = EventsOf(holder)) {
        VARIANT_BOOL can = 1;
        events->OnLeavingHolder(holder, newNodeCookie, &can);
    }
}

void TKvPrjMngrForm::CurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (m_bTreeEventsOff)
        return;
    // The previous node's holder is asked first; a refusal does not keep the old selection.
    const ULONG before = HolderOfItem(previous);
    // Moving within one holder does not count as leaving it.
    if (previous && before && HolderOfItem(current) != before) {
        if (auto events = EventsOf(before)) {
            VARIANT_BOOL can = 1;
            events->OnLeavingHolder(before, CookieOfItem(current), &can);
            // After a refusal the old page is not swapped for the empty one here, but the new
            // holder is still entered below. The old page then remains in view only if the new
            // holder has no page of its own.
            if (can)
                HideShownPage();
        }
    }
    if (current)
        ShowHolderOf(current);
}

void TKvPrjMngrForm::Expanded(QTreeWidgetItem* item, bool expanded) {
    if (m_bTreeEventsOff)
        return;
    const ULONG holder = HolderOfItem(item);
    if (!holder)
        return;
    // The empty page is always in the count, so this holds when exactly one holder's page exists;
    // expanding the current node then brings that page up.
    if (expanded && item == TheTree->currentItem() && PageCtrl->count() - 1 == 1)
        ShowHolderOf(item);
    if (auto events = EventsOf(holder))
        events->OnRootExpanded(holder, expanded ? 1 : 0);
}

void TKvPrjMngrForm::Clicked(QTreeWidgetItem* item) {
    // A click on an item that did not become the current one is not passed on.
    if (m_bTreeEventsOff || item != TheTree->currentItem())
        return;
    const ULONG holder = HolderOfItem(item);
    if (auto events = EventsOf(holder))
        events->OnClickNode(holder, CookieOfItem(item), IndexAmongSiblings(item));
}

void TKvPrjMngrForm::DoubleClicked(QTreeWidgetItem* item) {
    if (m_bTreeEventsOff || item != TheTree->currentItem())
        return;
    const ULONG holder = HolderOfItem(item);
    VARIANT_BOOL handled = 0;
    if (auto events = EventsOf(holder))
        events->OnDoubleClickNode(holder, CookieOfItem(item), IndexAmongSiblings(item), &handled);
    // A node with children already opens or closes on a double click, so only a leaf that its
    // holder did not handle sends the focus to its control.
    if (!handled && item->childCount() == 0)
        FocusNodeControl(NodeOf(item));
}

ULONG TKvPrjMngrForm::FocusNodeControl(ULONG node) {
    QTreeWidgetItem* item = ItemOf(node);
    if (!item || TheTree->isHidden())
        return 0;
    // Selecting the node runs CurrentChanged, which enters the holder and brings up its page; the
    // visibility test below depends on that having happened. With m_bCanShowForms off, the
    // selection is all that changes.
    TheTree->setCurrentItem(item);
    if (!m_bCanShowForms)
        return 0;
    const auto record = FindNode(CookieOfItem(item));
    if (!record || !record->control)
        return 0;
    QWidget* control = ControlOf(record->control);
    if (!control)
        return 0;
    if (control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus) {
        control->setFocus();
        return record->control;
    }
    // The control cannot take the focus: its page (or the window) is not shown yet.
    ShowIdeWindow(this);
    QWidget* form = m_nShownHolder ? HolderForm(m_nShownHolder) : nullptr;
    if (!form)
        return 0;
    form->show();
    if (PageCtrl->indexOf(form) >= 0)
        PageCtrl->setCurrentWidget(form);
    // The return value names the control that was asked to take the focus; whether it got it is
    // not checked again.
    control->setFocus();
    return record->control;
}

HRESULT TKvPrjMngrForm::ShowNode(const std::string& name, bool expand) {
    QTreeWidgetItem* item = ItemOf(SearchNodeName(name));
    // An unknown name gives S_FALSE, which still passes SUCCEEDED, so callers have to compare with
    // S_OK to tell the cases apart.
    if (!item)
        return S_FALSE;
    FocusNodeControl(NodeOf(item));
    item->setExpanded(expand);
    return S_OK;
}

HRESULT TKvPrjMngrForm::ShowSelectedNode(bool expand) {
    QTreeWidgetItem* item = TheTree->currentItem();
    if (!item)
        return S_FALSE;
    // Forgetting the shown holder first makes ShowHolderOf enter it again; otherwise it would
    // return at once for the page already up.
    HideShownPage();
    ShowHolderOf(item);
    item->setExpanded(expand);
    return S_OK;
}

// Runs the selected holder's leaving call with node 0 as the target, while selection and page stay
// as they are. The button goes off whatever the holder answers.
void TKvPrjMngrForm::Apply() {
    LeaveSelectedHolder(0);
    ApplyBtn->setEnabled(false);
}

// ---- holders at the main window's closing

void TKvPrjMngrForm::UnbindAllHolders() {
    TheTree->setUpdatesEnabled(false);
    // The last advised goes first. The list is read afresh each round because a holder may remove
    // itself, as IKvInvisibleHolders does through the project manager, and a call may take out
    // others too.
    while (!m_Holders.Empty()) {
        const ULONG holder = m_Holders.Last();
        if (auto events = EventsOf(holder))
            events->UnbindHolder(holder);
        // A holder that did not take itself out is taken out here, its record with it.
        if (m_Holders.Contains(holder)) {
            if (m_PrjMngr && FindHolder(holder))
                m_PrjMngr->UnadviseForm(holder);
            // Makes sure the holder leaves the list even if the calls above did not remove it;
            // without this the loop would not end.
            UnadviseForm(holder);
        }
    }
    TheTree->setUpdatesEnabled(true);
}

// ---- the project file's section

void TKvPrjMngrForm::WritePrjMngrSection(KvOFStream& out) {
    // Taken from the tree at the moment of saving, since expanding a node by hand does not update
    // m_TreeState.
    m_TreeState.ExpandedKeys = ExpandedNodeKeys(NodeKeys());
    m_TreeState.ShowValueNodes = LM_ShowValueNodes->isChecked();
    ::WritePrjMngrSection(out, m_TreeState);
}

void TKvPrjMngrForm::ReadPrjMngrSection(SectionFileTokenizer& in) {
    // Nothing is rebuilt here: the check mark and the expanded keys take effect at the next
    // UpdateTree(false).
    if (::ReadPrjMngrSection(in, m_TreeState))
        LM_ShowValueNodes->setChecked(m_TreeState.ShowValueNodes);
}

// ---- the project list dialog

int TKvPrjMngrForm::ChooseProject(const std::vector<std::string>& items, int preselected, const std::string& caption,
                                  bool* communicationDisabled) {
    // The main window is the dialog's parent when there is one, otherwise this window.
    TSelectFromListForm dialog(GetMainForm() ? static_cast<QWidget*>(GetMainForm()) : this);
    dialog.setObjectName("SelectPrjFileDlg");
    dialog.setWindowTitle(platform::ToQString(caption));
    dialog.SetItems(items);
    QCheckBox* check = nullptr;
    if (communicationDisabled) {
        // The check box goes right below the list, as wide as it, before the buttons in tab order.
        check = new QCheckBox(platform::ToQString(GetMsgStr(10207)), &dialog);
        check->setObjectName("CommDisabledCB");
        check->setChecked(*communicationDisabled);
        if (auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout()))
            layout->insertWidget(layout->indexOf(dialog.ListBox) + 1, check);
        QWidget::setTabOrder(dialog.ListBox, check);
        // The dialog grows by the check box's height, so the list keeps its own.
        dialog.resize(dialog.width(), dialog.height() + check->sizeHint().height());
    }
    dialog.SelectedIndex = preselected;
    // Cancelling gives -1 and leaves the caller's flag untouched, even if the box was clicked.
    if (!dialog.Execute())
        return -1;
    if (check)
        *communicationDisabled = check->isChecked();
    return dialog.SelectedIndex;
}

// ---- messages and events

void TKvPrjMngrForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case 33781: // show the project manager
        ShowIdeWindow(this, TheTree);
        // The handle is returned as the message's result, so the sender can tell that the window
        // answered.
        message.Result = static_cast<LRESULT>(TxDockForm::Handle());
        return;
    case mainmsg::Closing:
        // Stays set for good: the window is closing and no holder is to hear of the tree again.
        // The page is hidden and the tree emptied before the holders go, since unbinding disposes
        // of the nodes the items point to.
        m_bTreeEventsOff = true;
        if (DockStr())
            DockStr()->HideWindow();
        HideShownPage();
        ClearTree();
        UnbindAllHolders();
        TxDockForm::WndProc(message);
        return;
    default:
        TxDockForm::WndProc(message);
    }
}

bool TKvPrjMngrForm::event(QEvent* event) {
    // Coming back to the window enters the shown holder again without a leaving call in between,
    // so OnEnteringHolder has to bear repeated calls.
    if (event->type() == QEvent::WindowActivate && m_nShownHolder)
        if (auto events = EventsOf(m_nShownHolder))
            events->OnEnteringHolder(m_nShownHolder);
    if (event->type() == QEvent::LanguageChange)
        Localize();
    return TxDockForm::event(event);
}

void TKvPrjMngrForm::showEvent(QShowEvent* event) {
    TxDockForm::showEvent(event);
    // A docked pane is not a window of its own and is left where the dock puts it; m_bPlaced keeps
    // later showings from moving the window.
    if (isWindow() && !m_bPlaced)
        PlaceOverMainWindow();
}

void TKvPrjMngrForm::PlaceOverMainWindow() {
    TMainForm* main = GetMainForm();
    if (!main || !main->centralWidget())
        return;
    // A floating tool window of its own size, centred over the main window's client area on its first
    // showing; the panes stay in sight, and a place the user gives it is kept.
    const QWidget* client = main->centralWidget();
    const QRect area(client->mapToGlobal(QPoint(0, 0)), client->size());
    const QSize wanted = sizeHint().expandedTo(QSize(kPlacedWidth, kPlacedHeight));
    // At most nine tenths of the area, but that limit never drops below 320 by 240. With an area
    // 1000 wide, a wish for 1200 becomes 900; with one 300 wide the limit is 320 rather than 270.
    const QSize size(std::min(wanted.width(), std::max(area.width() * 9 / 10, 320)),
                     std::min(wanted.height(), std::max(area.height() * 9 / 10, 240)));
    resize(size);
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    m_bPlaced = true;
}

bool TKvPrjMngrForm::eventFilter(QObject* watched, QEvent* event) {
    // Button panels can change the strip's height, and the store button has to match it. The event
    // is still passed on, so the strip handles its resizing as usual.
    if (watched == ButtonPanel && event->type() == QEvent::Resize)
        ApplyBtn->setFixedHeight(ButtonPanel->height());
    return TxDockForm::eventFilter(watched, event);
}
