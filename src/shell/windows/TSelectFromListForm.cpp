/*
 * A modal picker: the caller fills the list, Execute shows the dialog, and the choice comes back
 * as a row index. The buttons and a double click store SelectedIndex before they set the modal
 * result, which Execute then checks. A dialog cancelled or closed any other way leaves -1.
 */
#include "TSelectFromListForm.h"

#include "KvDialogLayout.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSelectFromListForm::TSelectFromListForm(QWidget* owner) : TDialogForm(owner, Qt::Tool) {
    setObjectName("TSelectFromListForm");
    setSizeGripEnabled(true);
    ListBox = new QListWidget(this);
    // This dialog keeps its own (Czech) button texts; callers set at most the caption.
    OkBtn = new QPushButton(platform::ToQString(GetMsgStr(2902)), this);
    CancelBtn = new QPushButton(platform::ToQString(GetMsgStr(2904)), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListBox);
    AddButtonRow(layout, {OkBtn, CancelBtn});
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        SelectedIndex = ListBox->currentRow();
        SetModalResult(mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        SelectedIndex = -1;
        SetModalResult(mrCancel);
    });
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        SelectedIndex = ListBox->currentRow();
        SetModalResult(mrOk);
    });
}

void TSelectFromListForm::SetItems(const std::vector<std::string>& lines) {
    ListBox->clear();
    for (const std::string& line : lines)
        ListBox->addItem(platform::ToQString(line));
    if (ListBox->count() > 0)
        ListBox->setCurrentRow(0);
}

bool TSelectFromListForm::Execute() {
    // A caller may set SelectedIndex beforehand to preselect a row: 2 in a list of five selects
    // the third line. A negative value becomes 0, and one past the end leaves the current row
    // alone.
    if (SelectedIndex < 0)
        SelectedIndex = 0;
    if (SelectedIndex < ListBox->count())
        ListBox->setCurrentRow(SelectedIndex);
    const TModalResult result = ShowModal();
    if (result != mrOk)
        SelectedIndex = -1;
    // In an empty list OK stores currentRow's -1, so the answer is still false.
    return result == mrOk && SelectedIndex != -1;
}

int SelectFromList(QWidget* owner, const std::string& caption, const std::vector<std::string>& lines) {
    TSelectFromListForm form(owner);
    form.setWindowTitle(platform::ToQString(caption));
    form.SetItems(lines);
    return form.Execute() ? form.SelectedIndex : -1;
}
