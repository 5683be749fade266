/*
 * Lets the user pick one path from Files, shown as name and folder. The caller fills Files, and
 * may call SelectFile, before the dialog is shown; showEvent then makes one row per path in the
 * same order, so Choose can hand back the row number as SelectedIndex.
 */
#include "TKvSelectFileFromList.h"

#include "KvDialogLayout.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/vcl/QtText.h"
#include "platform/win/AsciiText.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TKvSelectFileFromList::TKvSelectFileFromList(QWidget* owner) : TDialogForm(owner) {
    setObjectName("TKvSelectFileFromList");
    setWindowTitle(QString::fromUtf8("Výběr souboru ze seznamu"));
    ListBox = new QTreeWidget(this);
    ListBox->setRootIsDecorated(false);
    ListBox->setUniformRowHeights(true);
    ListBox->setColumnCount(2);
    ListBox->setHeaderLabels({QString::fromUtf8("Jméno"), QString::fromUtf8("Umístění")});
    // A stretched last section would take the remaining width instead of the 10000 set below.
    ListBox->header()->setStretchLastSection(false);
    ListBox->setColumnWidth(0, 110);
    ListBox->setColumnWidth(1, 10000);
    // The folder column runs to the edge: no scrolling sideways into its width.
    ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OkBtn = new QPushButton(platform::ToQString(GetMsgStr(2902)), this);
    CancelBtn = new QPushButton(platform::ToQString(GetMsgStr(2904)), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListBox);
    AddButtonRow(layout, {OkBtn, CancelBtn});
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    connect(OkBtn, &QPushButton::clicked, this, &TKvSelectFileFromList::Choose);
    connect(ListBox, &QTreeWidget::itemDoubleClicked, this, &TKvSelectFileFromList::Choose);
    resize(420, 260);
}

// Takes the first match, ignoring case. On -1 SelectedIndex keeps its earlier value.
int TKvSelectFileFromList::SelectFile(const std::string& path) {
    for (std::size_t i = 0; i < Files.size(); ++i)
        if (platform::EqualsNoCase(Files[i], path)) {
            SelectedIndex = static_cast<int>(i);
            return SelectedIndex;
        }
    return -1;
}

// Rows are rebuilt at each show, so changes to Files are picked up. An index out of range falls
// back to the first row: 5 with three files selects row 0.
void TKvSelectFileFromList::showEvent(QShowEvent* event) {
    ListBox->clear();
    for (const std::string& file : Files) {
        const PathParts parts = SplitPath(file);
        auto* item = new QTreeWidgetItem(ListBox);
        item->setText(0, platform::ToQString(parts.name + parts.ext));
        item->setText(1, platform::ToQString(parts.dir));
    }
    const int count = static_cast<int>(Files.size());
    if (count > 0)
        ListBox->setCurrentItem(ListBox->topLevelItem(SelectedIndex >= 0 && SelectedIndex < count ? SelectedIndex : 0));
    TDialogForm::showEvent(event);
}

// With no current item, as in an empty list, the dialog still ends with mrOk but SelectedIndex is
// -1, so callers must check it too.
void TKvSelectFileFromList::Choose() {
    QTreeWidgetItem* current = ListBox->currentItem();
    SelectedIndex = current ? ListBox->indexOfTopLevelItem(current) : -1;
    SetModalResult(mrOk);
}
