/*
 * Builds a dialog with one label, one edit line and two buttons that end it with mrOk or mrCancel.
 * The text lives only in the edit line, so GetText returns it whichever button was pressed, and
 * the caller has to look at the modal result first.
 */
#include "TKvEnterTextDlg.h"

#include "KvDialogLayout.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TKvEnterTextDlg::TKvEnterTextDlg(QWidget* owner)
    // No system icons: a title bar without the close and help buttons.
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TKvEnterTextDlg");
    Label1 = new QLabel(this);
    Edit1 = new QLineEdit(this);
    Edit1->setMinimumWidth(200);
    OkBtn = new QPushButton(platform::ToQString(GetMsgStr(2902)), this);
    CancelBtn = new QPushButton(platform::ToQString(GetMsgStr(2904)), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    AddButtonRow(layout, {OkBtn, CancelBtn});
    // Lets an ampersand shortcut in the label's text move the focus to the edit line.
    Label1->setBuddy(Edit1);
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
}

void TKvEnterTextDlg::SetLabel(const std::string& text) { Label1->setText(platform::ToQString(text)); }

void TKvEnterTextDlg::SetText(const std::string& text) { Edit1->setText(platform::ToQString(text)); }

std::string TKvEnterTextDlg::GetText() const { return platform::FromQString(Edit1->text()); }

// With the edit 200 wide and 300 wanted, the difference is 100 and the dialog grows by that much;
// a smaller wanted width gives a negative difference and narrows it. The height stays as
// adjustSize left it.
void TKvEnterTextDlg::SetEditWidth(int pixels) {
    adjustSize();
    const int difference = pixels - Edit1->width();
    Edit1->setMinimumWidth(pixels);
    resize(width() + difference, height());
}
