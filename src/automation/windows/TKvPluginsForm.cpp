/*
 * Shows the plug-in status lines as a list whose boxes display the load result. FormShow rebuilds
 * the rows whenever the window is shown, and ListBoxClick fills the label below the list. Neither
 * keeps parsed data: both go back to the status lines by row number, so rows and lines must stay
 * in the same order. SetBox sets the boxes with the list's signals blocked.
 */
#include "TKvPluginsForm.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TKvPluginsForm::TKvPluginsForm(QWidget* owner) : TDialogForm(owner) {
    setObjectName("KvPluginsForm");
    setWindowTitle(platform::ToQString(GetMsgStr(10612)));
    Panel = new QFrame(this);
    Panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    ListBox = new QListWidget(Panel);
    ListBox->setObjectName("ListBox");
    ListBox->setFrameStyle(QFrame::NoFrame);
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox->setUniformItemSizes(true);
    auto* inPanel = new QVBoxLayout(Panel);
    inPanel->setContentsMargins(1, 1, 1, 1);
    inPanel->addWidget(ListBox);
    DisplayedP = new QLabel(platform::ToQString(GetMsgStr(10613)), this);
    DisplayedP->setObjectName("DisplayedP");
    DisplayedP->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DisplayedP->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DisplayedP->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CloseBtn = new QPushButton(platform::ToQString(GetMsgStr(2907)), this);
    CloseBtn->setObjectName("CloseBtn");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel, 1);
    layout->addWidget(DisplayedP);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);

    SetButtonModalResult(CloseBtn, mrCancel);
    SetDefaultButton(CloseBtn);
    SetCancelButton(CloseBtn);
    // A click selects the row; the boxes take no clicks of their own and are set again anyway.
    connect(ListBox, &QListWidget::itemClicked, this, [this] { ListBoxClick(); });
    // Puts a box back when its state differs from what the status line says. SetBox blocks the
    // list's signals, so the correction does not call this handler again.
    connect(ListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = ListBox->row(item);
        // The mapping has to match the one in SetBox: code 1 is checked, 0 partly checked, any
        // other unchecked. If they differed, a box just corrected would count as wrong at the next
        // change.
        const Qt::CheckState wanted = [&] {
            const int code = ParsePluginStatusLine(row).loadCode;
            return code == 1 ? Qt::Checked : code == 0 ? Qt::PartiallyChecked : Qt::Unchecked;
        }();
        if (item->checkState() != wanted)
            SetBox(row, ParsePluginStatusLine(row).loadCode);
    });
    resize(481, 343);
}

KvPluginStatus TKvPluginsForm::ParsePluginStatusLine(int row) const {
    const std::vector<std::string> lines = PluginStatusLines();
    // A row without a line, such as -1 for no selection, gives a default status instead of reading
    // outside the vector.
    if (row < 0 || row >= static_cast<int>(lines.size()))
        return {};
    // The leading :: picks the free function that parses a text; inside the class the plain name
    // means this method, which takes a row number.
    return ::ParsePluginStatusLine(lines[static_cast<std::size_t>(row)]);
}

void TKvPluginsForm::SetBox(int row, int loadCode) {
    QListWidgetItem* item = ListBox->item(row);
    if (!item)
        return;
    const QSignalBlocker quiet(ListBox);
    item->setCheckState(loadCode == 1 ? Qt::Checked : loadCode == 0 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void TKvPluginsForm::FormShow() {
    // Removes the text given in the constructor, so the label is empty until a row is clicked.
    DisplayedP->clear();
    ListBox->clear();
    const std::size_t count = PluginStatusLines().size();
    for (std::size_t i = 0; i < count; ++i) {
        const KvPluginStatus status = ParsePluginStatusLine(static_cast<int>(i));
        auto* item = new QListWidgetItem(platform::ToQString(status.description));
        // Shown as a three-state box, but never changed by the user.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setSizeHint(QSize(0, 16));
        ListBox->addItem(item);
        // SetBox finds the item through the list by its row number, so the item must have been
        // added first.
        SetBox(static_cast<int>(i), status.loadCode);
    }
    if (ListBox->count() > 0) {
        // The first row becomes current without signals and without ListBoxClick, so the label
        // stays empty although a row is selected.
        const QSignalBlocker quiet(ListBox);
        ListBox->setCurrentRow(0);
    }
}

void TKvPluginsForm::ListBoxClick() {
    const int row = ListBox->currentRow();
    if (row < 0)
        return;
    const KvPluginStatus status = ParsePluginStatusLine(row);
    std::string shown = status.progId;
    // Only load code 0 adds the status text: ProgID "A.B" with the text "not found" is shown as
    // "A.B  (not found.)".
    if (status.loadCode == 0)
        shown += "  (" + status.statusText + ".)";
    DisplayedP->setText(platform::ToQString(shown));
    SetBox(row, status.loadCode);
}

void TKvPluginsForm::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Subtracting the centre of the form's own rectangle puts its middle on the middle of the work
    // area. This runs at each showing, so an earlier position is not kept.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
    CloseBtn->setFocus();
}

void ShowPluginsForm() {
    auto* form = new TKvPluginsForm;
    form->ShowModal();
    delete form;
}
