#include "TKvDirectoryForm.h"

#include "platform/vcl/QtText.h"
#include "setup/KvSetupLanguages.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {

constexpr int kImageSize = 16;
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

// A check box of the style, unticked, ticked or partly ticked, as a picture.
QIcon CheckBoxImage(QWidget* widget, QStyle::State state) {
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap(QSize(kImageSize, kImageSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.initFrom(widget);
    option.rect = QRect(1, 1, kImageSize - 2, kImageSize - 2);
    option.state = QStyle::State_Enabled | state;
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
    return QIcon(pixmap);
}

} // namespace

TKvComponentTreeView::TKvComponentTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("TreeView");
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setIconSize(QSize(kImageSize, kImageSize));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
}

QRect TKvComponentTreeView::StateImageRect(QTreeWidgetItem* item) const {
    const QRect cell = visualItemRect(item);
    return QRect(cell.left(), cell.top(), iconSize().width() + 4, cell.height());
}

void TKvComponentTreeView::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item != nullptr && event->button() == Qt::LeftButton &&
        item->data(0, kImageRole).toInt() != KvComponentTree::NoImage &&
        StateImageRect(item).contains(event->position().toPoint()))
        emit ToggleRequested(item);
}

void TKvComponentTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (QTreeWidgetItem* item = currentItem())
        emit ToggleRequested(item);
}

void TKvComponentTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && currentItem() != nullptr) {
        emit ToggleRequested(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

TKvDirectoryForm::TKvDirectoryForm(QWidget* parent)
    : TKvSetupPage("TKvDirectoryForm", QStringLiteral("Typ instalace"), true, parent) {
    m_pLabel2 = AddLabel("Label2", QStringLiteral("Choose the components to install:"));
    m_pTreeView = new TKvComponentTreeView(this);
    Body()->addWidget(m_pTreeView, 1);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(frame);
    m_pHintL = new QLabel(frame);
    m_pHintL->setObjectName("HintL");
    m_pHintL->setWordWrap(true);
    m_pHintL->setMinimumHeight(m_pHintL->fontMetrics().height() * 2);
    frameLayout->addWidget(m_pHintL);
    Body()->addWidget(frame);
    m_pPrevBtn = AddButton("PrevBtn", QStringLiteral("< &Back"), mrRetry);
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("&Next >"), mrOk);
    m_pAbortBtn = AddButton("AbortBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pNextBtn);
    m_StateImages[KvComponentTree::Unticked] = CheckBoxImage(m_pTreeView, QStyle::State_Off);
    m_StateImages[KvComponentTree::Ticked] = CheckBoxImage(m_pTreeView, QStyle::State_On);
    m_StateImages[KvComponentTree::PartlyTicked] = CheckBoxImage(m_pTreeView, QStyle::State_NoChange);
    connect(m_pTreeView, &TKvComponentTreeView::ToggleRequested, this,
            [this](QTreeWidgetItem* item) { ToggleNode(NodeOf(item)); });
    connect(m_pTreeView, &QTreeWidget::currentItemChanged, this, [this] { ShowHint(); });
}

void TKvDirectoryForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 92);
    SetCaption(strings, m_pLabel2, 93);
    SetCaption(strings, m_pPrevBtn, 2, 3);
    SetCaption(strings, m_pNextBtn, 4, 7);
    SetCaption(strings, m_pAbortBtn, 10, 11);
}

void TKvDirectoryForm::BuildTree(int installType) {
    // The tree is built again only for another type, so the user's marks survive Back and Next.
    const bool rebuilt = installType != m_nShownType;
    m_nShownType = installType;
    try {
        m_Tree.BuildTree(installType);
    } catch (...) {
        m_pTreeView->clear();
        m_Items.clear();
        throw;
    }
    if (rebuilt)
        Fill();
}

void TKvDirectoryForm::Fill() {
    m_pTreeView->clear();
    m_Items.clear();
    for (int n = 0; n < m_Tree.GetNodeCount(); ++n) {
        const int parent = m_Tree.GetParent(n);
        QTreeWidgetItem* item = parent < 0 ? new QTreeWidgetItem(m_pTreeView)
                                           : new QTreeWidgetItem(m_Items[static_cast<std::size_t>(parent)]);
        item->setText(0, platform::ToQString(m_Tree.GetNodeCaption(n)));
        item->setData(0, kNodeRole, n);
        m_Items.push_back(item);
    }
    if (!m_Items.empty()) {
        m_Items.front()->setExpanded(true);
        m_pTreeView->setCurrentItem(m_Items.front());
    }
    ShowStateImages();
    ShowHint();
}

void TKvDirectoryForm::ShowStateImages() {
    for (int n = 0; n < static_cast<int>(m_Items.size()); ++n) {
        const int image = m_Tree.GetStateImage(n);
        QTreeWidgetItem* item = m_Items[static_cast<std::size_t>(n)];
        item->setData(0, kImageRole, image);
        item->setIcon(0, image == KvComponentTree::NoImage ? QIcon() : m_StateImages[image]);
    }
}

void TKvDirectoryForm::ShowHint() {
    const int node = NodeOf(m_pTreeView->currentItem());
    m_pHintL->setText(node < 0 ? QString() : platform::ToQString(m_Tree.GetNodeHint(node)));
}

int TKvDirectoryForm::NodeOf(QTreeWidgetItem* item) const {
    return item == nullptr ? -1 : item->data(0, kNodeRole).toInt();
}

QTreeWidgetItem* TKvDirectoryForm::Item(int node) const {
    return node < 0 || node >= static_cast<int>(m_Items.size()) ? nullptr : m_Items[static_cast<std::size_t>(node)];
}

int TKvDirectoryForm::ShownStateImage(int node) const {
    QTreeWidgetItem* item = Item(node);
    return item == nullptr ? KvComponentTree::NoImage : item->data(0, kImageRole).toInt();
}

void TKvDirectoryForm::ToggleNode(int node) {
    if (node <= 0 || node >= m_Tree.GetNodeCount())
        return;
    m_Tree.ToggleNode(node);
    ShowStateImages();
}
