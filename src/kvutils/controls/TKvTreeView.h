// A tree view whose nodes can be drawn bold and/or in a highlight colour. The flags live in each
// node's state index (bit 1 bold, bit 2 coloured); the absolute indexes (pre-order over every node)
// of the highlighted nodes are recorded, and each paint draws those over the tree in record order.
#pragma once

#include "kvutils/KvTCollection.h"
#include "platform/vcl/Colors.h"

#include <QTreeWidget>

#include <vector>

class TKvTreeView : public QTreeWidget {
    Q_OBJECT

public:
    static constexpr int kBoldFlag = 1;
    static constexpr int kColoredFlag = 2;

    explicit TKvTreeView(QWidget* parent = nullptr);
    ~TKvTreeView() override;

    bool UseHighlightColor() const { return useHighlightColor_; }
    // A new value repaints the tree.
    void SetUseHighlightColor(bool use);
    TColor HighlightColor = clRed;
    TColor SelectedHighlightColor = clYellow;
    int NodeIxCollectionSize() const { return nodeIxCollectionSize_; }
    void SetNodeIxCollectionSize(int size) { nodeIxCollectionSize_ = size < 1 ? 1 : size; }
    int NodeIxCollectionGrowBy = 64;

    void AddHighlightedItem(QTreeWidgetItem* node, bool coloured, bool bold);
    void SetNodeFlags(QTreeWidgetItem* node, bool coloured, bool bold);
    void ResetNodeFlags(QTreeWidgetItem* node, bool coloured, bool bold);
    void ClearHighlightedFlags(bool coloured, bool bold);
    void ClearNodeIxCollection();
    bool GetBold(QTreeWidgetItem* node) const;
    bool GetColored(QTreeWidgetItem* node) const;

    // Pre-order over all nodes, expanded or not.
    int NodeCount() const;
    int AbsoluteIndex(QTreeWidgetItem* node) const;
    QTreeWidgetItem* NodeAt(int absoluteIndex) const;
    const KvTCollection<int, int&>& KvNodeIxForKvTreeViewCollection() const { return *collection_; }

    // The nodes the last paint drew over, in order (what the user sees highlighted).
    const std::vector<QTreeWidgetItem*>& LastOverdrawnNodes() const { return lastOverdraw_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Overdraw {
        QTreeWidgetItem* node;
        bool coloured;
        bool bold;
        QRect textRect;
    };
    class Delegate;

    static int Flags(const QTreeWidgetItem* node);
    static void SetFlags(QTreeWidgetItem* node, int flags);
    std::vector<Overdraw> PlanOverdraw() const;
    QRect TextRect(QTreeWidgetItem* node) const;
    bool Planned(const QModelIndex& index) const;

    bool useHighlightColor_ = false;
    int nodeIxCollectionSize_ = 64;
    KvTCollection<int, int&>* collection_;
    std::vector<Overdraw> plan_;
    std::vector<QTreeWidgetItem*> lastOverdraw_;
};
