// The project manager: a dockable window with the option tree on the left, filled by the holders
// (option pages and plug-ins) in the order they registered, and the selected holder's page on the
// right. It keeps the open project group too.
#pragma once

#include "automation/KvAppEnvironment.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "platform/com/Unknown.h"
#include "platform/win/LiveHandleTable.h"
#include "projects/IKvOptionTree.h"
#include "projects/KvPrjMngrSection.h"
#include "projects/KvPrjMngrTreeRules.h"
#include "projects/KvProjectGroup.h"
#include "shell/windows/TxDockForm.h"

#include <QPixmap>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class KvButtonPanel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TKvTarnSinkServer;
struct ITarnProjectManager;

// Holders and project code reach the window through two interfaces: IKvPrjMngrWindow for the
// window, its tree and the project group, and IKvOptionTree for adding nodes and setting their
// images. Neither passes Qt pointers in the methods below. A node is a ULONG handle, which ItemOf
// turns into its tree item. Calls about projects and the group file go straight on to m_Group, so
// a change to how they behave belongs there and not in this class.
class TKvPrjMngrForm : public TxDockForm, public IKvPrjMngrWindow, public IKvOptionTree {
    Q_OBJECT
public:
    explicit TKvPrjMngrForm(QWidget* parent = nullptr);
    // Has to be defined where KvButtonPanel and TKvTarnSinkServer are complete types. The
    // unique_ptr members delete them from the destructor, and with only the forward declarations
    // above that would not compile.
    ~TKvPrjMngrForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return "prjmngrwin"; }

    QTreeWidget* TheTree = nullptr;
    QMenu* TheTreePopupMenu = nullptr;
    QAction* LM_ShowValueNodes = nullptr;
    QTabWidget* PageCtrl = nullptr;
    QWidget* EmptyTS = nullptr;
    QLabel* InformalText0 = nullptr;
    QLabel* InformalText1 = nullptr;
    QWidget* ButtonPanel = nullptr;
    QPushButton* ApplyBtn = nullptr;

    // Hands out the member itself, not a copy, so a change made through it is seen at once by the
    // queries below that forward to m_Group. The reference is good only as long as the window
    // lives.
    KvProjectGroup& Group() { return m_Group; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    const KvPrjMngrHolderList& Holders() const { return m_Holders; }
    ULONG ShownHolder() const { return m_nShownHolder; }
    // The item behind a node handle, the handle of an item (0 for none).
    QTreeWidgetItem* ItemOf(ULONG node) const;
    ULONG NodeOf(QTreeWidgetItem* item) const;

    // The section of the project file.
    void WritePrjMngrSection(KvOFStream& out);
    void ReadPrjMngrSection(SectionFileTokenizer& in);
    // Every holder unbound, the last registered first (the main window's closing).
    void UnbindAllHolders();
    void Apply();
    void SetShowValueNodes(bool show);

    // IKvPrjMngrWindow
    HWND Handle() override { return TxDockForm::Handle(); }
    ULONG GetTree() override { return m_nTreeHandle; }
    void UpdateTree(bool keepExpanded) override;
    ULONG SearchNodeName(const std::string& name) override;
    ULONG FocusNodeControl(ULONG node) override;
    ULONG FindNodeWithData(ULONG cookie) override;
    // Two numbers are in play: the handle is the window's name for a node, while the cookie is a
    // value that belongs to its item. FindNodeWithData goes the other way, from cookie to node.
    ULONG NodeData(ULONG node) override { return CookieOfItem(ItemOf(node)); } // of IKvOptionTree
    std::string NodeText(ULONG node) override;
    void SetNodeText(ULONG node, const std::string& text) override;
    HRESULT ShowNode(const std::string& name, bool expand) override;
    HRESULT ShowSelectedNode(bool expand) override;
    std::string GetGroupDir() override { return m_Group.GetGroupDir(); }
    std::string GetGroupFileName() override { return m_Group.GetGroupFileName(); }
    int GetProjectCount() override { return static_cast<int>(m_Group.GetProjectList().size()); }
    int GetCurProjectIx() override { return m_Group.GetCurProjectIx(); }
    std::string GetProjectDir(int index) override { return m_Group.GetProjectDir(index); }
    std::string GetProjectFile(int index) override { return m_Group.GetProjectFile(index); }
    std::string GetProjectName(int index) override { return m_Group.GetProjectName(index); }
    int GetNameIx(const std::string& name) override { return m_Group.GetNameIx(name); }
    int GetProjectFileIx(const std::string& file) override { return m_Group.GetProjectFileIx(file); }
    void AdviseForm(ULONG holderCookie) override;
    void UnadviseForm(ULONG holderCookie) override;
    bool IsShowingHolder(ULONG holderCookie) override;
    bool IsPanel(ULONG handle) override;
    bool IsForm(ULONG handle) override;
    bool IsImage(ULONG image, bool icon) override;
    int AddNodeImage(ULONG image, bool icon, bool state) override;
    HRESULT InsertButtonPanel(ULONG panel) override;
    HRESULT RemoveButtonPanel(ULONG panel) override;
    void RecalcButtonPanel() override;
    void SetApplyEnabled(bool enabled) override;
    bool IsApplyEnabled() override;
    int LoadGroupFile(const std::string& file) override { return m_Group.LoadGroupFile(file); }
    void LoadSingleProject(const std::string& name) override { m_Group.LoadSingleProject(name); }
    bool CloseGroupFile() override { return m_Group.CloseGroupFile(); }
    void Show(bool show) override;
    void Focus() override;
    void SetCurProject(int index, bool enableCommunication) override { m_Group.SetCurProject(index, enableCommunication); }
    int AddToProjectList(const std::string& name) override { return m_Group.AddToProjectList(name); }
    void RemoveFromProjectList(const std::string& name) override { m_Group.RemoveFromProjectList(name); }
    // The interface takes a reference and the group a pointer, so the address passed on is never
    // null and the group's answer lands directly in the caller's variable.
    int SelectPrjFile(int index, bool showAlways, bool& commDisabled) override {
        return m_Group.SelectPrjFile(index, showAlways, &commDisabled);
    }
    // Only stores the flag that GetCanShowForms returns; it starts as true. Setting it to false
    // does not by itself hide a page that is already shown.
    void SetCanShowForms(bool canShow) override { m_bCanShowForms = canShow; }
    bool GetCanShowForms() override { return m_bCanShowForms; }
    void SaveGroupFile() override { m_Group.UpdateGroupFile(); }

    // IKvOptionTree
    ULONG AddNode(ULONG parentNode, const std::string& text, ULONG nodeCookie) override;
    // The two indexes count in separate lists, those that NodeImages(false) and NodeImages(true)
    // return, so an index into one must not be used for the other.
    void SetNodeImages(ULONG node, int imageIndex, int stateIndex) override;

    // The node images (NodesImageList, no mask) and node-state images (NodesStateImageList); each
    // becomes the tree's when its first picture is added.
    const std::vector<QPixmap>& NodeImages(bool state) const { return state ? m_StateImages : m_Images; }

protected:
    void WndProc(TMessage& message) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearTree();
    void HideShownPage();
    void ShowHolderOf(QTreeWidgetItem* item);
    QWidget* HolderForm(ULONG holder) const;
    ULONG HolderOfItem(QTreeWidgetItem* item) const;
    ULONG CookieOfItem(QTreeWidgetItem* item) const;
    std::vector<QTreeWidgetItem*> ItemsInTreeOrder() const;
    std::vector<KvTreeNodeKey> NodeKeys() const;
    void LeaveSelectedHolder(ULONG newNodeCookie);
    void CurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void Expanded(QTreeWidgetItem* item, bool expanded);
    void Clicked(QTreeWidgetItem* item);
    void DoubleClicked(QTreeWidgetItem* item);
    int ChooseProject(const std::vector<std::string>& items, int preselected, const std::string& caption,
                      bool* communicationDisabled);
    void PlaceOverMainWindow();
    static constexpr int kPlacedWidth = 640, kPlacedHeight = 460;
    bool m_bPlaced = false;
    void ShowNodeImages(QTreeWidgetItem* item);

    KvProjectGroup m_Group;
    KvPrjMngrHolderList m_Holders;
    KvPrjMngrTreeState m_TreeState;
    ULONG m_nShownHolder = 0;
    bool m_bCanShowForms = true;
    bool m_bTreeEventsOff = false; // while rebuilding, and after the main window's closing
    ULONG m_nTreeHandle = 0;
    // Node handles are ULONG, 32 bits on Windows, so an item pointer of a 64-bit build would not
    // fit into one. The table links handles and items instead. It holds plain pointers, so an item
    // that is deleted must leave the table too.
    platform::LiveHandleTable<QTreeWidgetItem*> m_Items;
    std::vector<QPixmap> m_Images, m_StateImages;
    bool m_bTreeImages = false, m_bTreeStateImages = false;
    std::unique_ptr<KvButtonPanel> m_pButtons;
    // The order of the members from here on counts, since they are destroyed from last to first:
    // m_PrjMngr lets go of its object, then the server goes, and only then the sink it serves.
    // With the sink declared below the server, the server would outlive it for a moment.
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    platform::ComPtr<ITarnProjectManager> m_PrjMngr;
};
