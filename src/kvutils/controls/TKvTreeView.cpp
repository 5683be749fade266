/*
 * A tree that draws chosen nodes in a highlight colour or in bold. Each node holds its two flags
 * under an item data role, and collection_ holds the absolute indexes of the highlighted nodes.
 * During a paint, plan_ links the steps: PlanOverdraw fills it, the delegate leaves out the text
 * of the planned nodes, and paintEvent then writes that text itself. Absolute indexes are
 * positions in the tree walk, so adding or removing nodes ahead of an entry makes it refer to
 * another node.
 */
#include "TKvTreeView.h"

#include "platform/vcl/QtColors.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The node's state index.
constexpr int kStateRole = Qt::UserRole + 0x4B56;

} // namespace

// Leaves the text of the nodes the overdraw writes to the overdraw, so no text shows twice.
class TKvTreeView::Delegate : public QStyledItemDelegate {
public:
    // The tree is the parent and so deletes the delegate; setItemDelegate takes no ownership.
    explicit Delegate(TKvTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!tree_->Planned(index))
            return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem without = option;
        initStyleOption(&without, index);
        // Must follow initStyleOption, which fills in the text again. The style still draws the
        // background, the selection and the icon.
        without.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &without, painter, widget);
    }

    // Gives TextRect access to initStyleOption, which is protected in the base class.
    void Init(QStyleOptionViewItem* option, const QModelIndex& index) const { initStyleOption(option, index); }

private:
    TKvTreeView* tree_;
};

TKvTreeView::TKvTreeView(QWidget* parent)
    : QTreeWidget(parent), collection_(new KvTCollection<int, int&>(64, 64)) {
    setHeaderHidden(true);
    setItemDelegate(new Delegate(this));
}

TKvTreeView::~TKvTreeView() { delete collection_; }

void TKvTreeView::SetUseHighlightColor(bool use) {
    if (use == useHighlightColor_)
        return;
    useHighlightColor_ = use;
    viewport()->update();
}

// A node that was never flagged has no data under the role, which converts to 0.
int TKvTreeView::Flags(const QTreeWidgetItem* node) { return node ? node->data(0, kStateRole).toInt() : 0; }

void TKvTreeView::SetFlags(QTreeWidgetItem* node, int flags) { node->setData(0, kStateRole, flags); }

void TKvTreeView::AddHighlightedItem(QTreeWidgetItem* node, bool coloured, bool bold) {
    if (!node)
        return;
    // The index is taken now and not updated later. A node outside this tree gives -1, which
    // PlanOverdraw skips.
    collection_->Add(AbsoluteIndex(node));
    SetNodeFlags(node, coloured, bold);
}

// Only adds flags: false leaves a flag as it is, so colouring a bold node keeps it bold. The node
// is not put in collection_, and PlanOverdraw looks only there, so flags alone do not change how
// it is drawn.
void TKvTreeView::SetNodeFlags(QTreeWidgetItem* node, bool coloured, bool bold) {
    if (!node)
        return;
    SetFlags(node, Flags(node) | (coloured ? kColoredFlag : 0) | (bold ? kBoldFlag : 0));
    viewport()->update();
}

// True means clear, so (node, false, true) removes bold and keeps the colour. The index stays in
// collection_; an entry without flags is passed over when painting.
void TKvTreeView::ResetNodeFlags(QTreeWidgetItem* node, bool coloured, bool bold) {
    if (!node)
        return;
    SetFlags(node, Flags(node) & ~((coloured ? kColoredFlag : 0) | (bold ? kBoldFlag : 0)));
    viewport()->update();
}

void TKvTreeView::ClearHighlightedFlags(bool coloured, bool bold) {
    if (!coloured && !bold)
        return;
    // An index past the end gives a null node, which ResetNodeFlags ignores. Each lookup walks the
    // tree from the start.
    for (int i = 0; i < collection_->GetCount(); ++i)
        ResetNodeFlags(NodeAt((*collection_)[i]), coloured, bold);
}

void TKvTreeView::ClearNodeIxCollection() {
    // The flags go first, because the indexes are needed to find the nodes that carry them.
    ClearHighlightedFlags(true, true);
    while (collection_->GetCount() > 0)
        collection_->RemoveAt(collection_->GetCount() - 1);
}

bool TKvTreeView::GetBold(QTreeWidgetItem* node) const { return (Flags(node) & kBoldFlag) != 0; }

bool TKvTreeView::GetColored(QTreeWidgetItem* node) const { return (Flags(node) & kColoredFlag) != 0; }

int TKvTreeView::NodeCount() const {
    int count = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKvTreeView*>(this)); *it; ++it)
        ++count;
    return count;
}

// Counts parents before their children, collapsed or not: for A with child A1, followed by B, the
// indexes are 0, 1 and 2. The const_cast is there because the iterator takes a non-const tree; the
// walk changes nothing.
int TKvTreeView::AbsoluteIndex(QTreeWidgetItem* node) const {
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKvTreeView*>(this)); *it; ++it, ++index)
        if (*it == node)
            return index;
    return -1;
}

QTreeWidgetItem* TKvTreeView::NodeAt(int absoluteIndex) const {
    if (absoluteIndex < 0)
        return nullptr;
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKvTreeView*>(this)); *it; ++it, ++index)
        if (index == absoluteIndex)
            return *it;
    return nullptr;
}

QRect TKvTreeView::TextRect(QTreeWidgetItem* node) const {
    const QModelIndex index = indexFromItem(node, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The cast relies on the delegate set in the constructor, so another item delegate must not be
    // installed. Init supplies the text and icon from which the style works out the text's place.
    static_cast<Delegate*>(itemDelegate())->Init(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
}

std::vector<TKvTreeView::Overdraw> TKvTreeView::PlanOverdraw() const {
    // One walk over the nodes per paint, in absolute-index order.
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(const_cast<TKvTreeView*>(this)); *it; ++it)
        nodes.push_back(*it);
    const int count = static_cast<int>(nodes.size());
    QTreeWidgetItem* first = itemAt(0, 0);
    const auto top = std::find(nodes.begin(), nodes.end(), first);
    // An empty tree has no item at the top and gives 0. With the top node at index 5, an entry of
    // 2 is skipped below and one of 7 is considered.
    const int firstVisible = top == nodes.end() ? 0 : static_cast<int>(top - nodes.begin());

    std::vector<Overdraw> plan;
    for (int i = 0; i < collection_->GetCount(); ++i) {
        const int absolute = (*collection_)[i];
        // Both breaks in this loop end the whole search, which counts on the entries being in
        // ascending order.
        if (absolute >= count)
            break;
        if (absolute < 0 || absolute < firstVisible)
            continue;
        QTreeWidgetItem* node = nodes[absolute];
        // Switching the highlight colour off leaves bold in effect; a node that is only coloured
        // then gets its ordinary text back.
        const bool coloured = useHighlightColor_ && GetColored(node);
        const bool bold = GetBold(node);
        if (!coloured && !bold)
            continue;
        const QRect text = TextRect(node);
        if (text.top() > viewport()->height())
            break;
        // A node inside a collapsed parent has no place on the screen.
        if (!text.isValid() || node->isHidden())
            continue;
        plan.push_back({node, coloured, bold, text});
    }
    return plan;
}

// Outside paintEvent plan_ is empty, so the delegate then draws every node's text as usual.
bool TKvTreeView::Planned(const QModelIndex& index) const {
    if (index.column() != 0)
        return false;
    QTreeWidgetItem* node = itemFromIndex(index);
    for (const Overdraw& entry : plan_)
        if (entry.node == node)
            return true;
    return false;
}

void TKvTreeView::paintEvent(QPaintEvent* event) {
    // Has to precede the base painting, during which the delegate asks Planned which text to leave
    // out.
    plan_ = PlanOverdraw();
    QTreeWidget::paintEvent(event);

    lastOverdraw_.clear();
    QPainter painter(viewport());
    const bool focused = hasFocus();
    // Qt's common style insets item text by this same amount, so the overdrawn text starts where
    // the ordinary text would.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    for (const Overdraw& entry : plan_) {
        // A selected node uses the selected colours only while the tree has the focus.
        const bool selected = entry.node->isSelected() && focused;
        QColor color;
        if (entry.coloured)
            color = platform::ToQColor(selected ? SelectedHighlightColor : HighlightColor, palette());
        else
            color = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
        QFont font = this->font();
        font.setBold(entry.bold);
        painter.setFont(font);
        painter.setPen(color);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.drawText(entry.textRect.adjusted(margin, 0, -margin, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                         entry.node->text(0));
        lastOverdraw_.push_back(entry.node);
    }
    // The entries hold bare node pointers, which could dangle if kept until nodes are deleted.
    plan_.clear();
}
