// The component tree page: the tree of the script's components with check-box state images (empty,
// ticked, partly ticked), toggled by a click on the image, a double click or the space key; the hint
// below shows the selected component's text. The tree's logic is KvComponentTree's.
#pragma once

#include "TKvSetupPage.h"

#include "setup/KvComponentTree.h"

#include <QIcon>
#include <QTreeWidget>

class QLabel;
class QPushButton;

// The tree view: reports a click on an item's state image, a double click and the space key.
class TKvComponentTreeView : public QTreeWidget {
    Q_OBJECT

public:
    explicit TKvComponentTreeView(QWidget* parent = nullptr);
    // The rectangle of the item's state image in the viewport.
    QRect StateImageRect(QTreeWidgetItem* item) const;

signals:
    void ToggleRequested(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TKvDirectoryForm : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TKvDirectoryForm(QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;

    void SetScriptFile(const std::string& path) { m_Tree.SetScriptFile(path); }
    // Builds the tree for the install type unless the last build had that type (EKvSetupError 32-34).
    void BuildTree(int installType);
    const KvComponentTree& Tree() const { return m_Tree; }

    TKvComponentTreeView* TreeView() const { return m_pTreeView; }
    // The tree item of a node number (null outside the tree).
    QTreeWidgetItem* Item(int node) const;
    // The state image shown on the item's node (KvComponentTree::StateImage).
    int ShownStateImage(int node) const;
    void ToggleNode(int node);

private:
    void Fill();
    void ShowStateImages();
    void ShowHint();
    int NodeOf(QTreeWidgetItem* item) const;

    KvComponentTree m_Tree;
    TKvComponentTreeView* m_pTreeView;
    QLabel* m_pLabel2;
    QLabel* m_pHintL;
    QPushButton *m_pPrevBtn, *m_pNextBtn, *m_pAbortBtn;
    std::vector<QTreeWidgetItem*> m_Items; // by node number
    QIcon m_StateImages[4];
    int m_nShownType = -1;
};
