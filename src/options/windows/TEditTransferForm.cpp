/*
 * Builds the two-page dialog that edits one transfer and checks its input. The expected order is
 * ToDialog, the modal run, then FromDialog once the result is mrOk; neither copying method
 * validates anything. The checks sit in OkButtonClick, which sets mrOk after the last of them has
 * passed, so a refused value leaves the dialog open with the field in front. Texts are converted
 * between Qt strings in the controls and byte strings in the record.
 */
#include "TEditTransferForm.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using platform::ToQString;
using platform::FromQString;

namespace {

// Only the preset of a fresh dialog; ToDialog replaces it with the record's own extension, even an
// empty one.
constexpr const char* kNewFileExtension = ".980";
// What one quoted value of the desktop file keeps: no double quote, at most this many characters.
constexpr int kStorableLength = 254;

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumWidth(260);
    return edit;
}

// The buddy gives the label's mnemonic a target: Alt with that letter puts the focus into the
// edit. The edit therefore has to exist before its label is made.
QLabel* NewLabel(QWidget* parent, const char* name, QWidget* buddy) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

QCheckBox* NewBox(QWidget* parent, const char* name) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    return box;
}

QPushButton* NewButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    return button;
}

// Counts the bytes after conversion, not the characters on screen: 254 bytes pass, 255 are
// refused, and where a character takes two bytes only 127 of them fit. An empty text passes, as
// OkButtonClick tests the required fields itself.
bool Storable(const QLineEdit* edit) {
    const std::string text = FromQString(edit->text());
    return text.find('"') == std::string::npos && static_cast<int>(text.size()) <= kStorableLength;
}

} // namespace

// Creates the controls first, then connects them, and sets texts and presets last, because
// Localize and EnableFileExtension use the finished controls.
TEditTransferForm::TEditTransferForm(QWidget* owner) : TDialogForm(owner) {
    setObjectName("TEditTransferForm");
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");

    StandardTS = new QWidget(PageControl);
    StandardTS->setObjectName("StandardTS");
    DescrEdit = NewEdit(StandardTS, "DescrEdit");
    ExeEdit = NewEdit(StandardTS, "ExeEdit");
    ParamsEdit = NewEdit(StandardTS, "ParamsEdit");
    WorkDirEdit = NewEdit(StandardTS, "WorkDirEdit");
    DescrL = NewLabel(StandardTS, "DescrL", DescrEdit);
    ExeL = NewLabel(StandardTS, "ExeL", ExeEdit);
    ParamsL = NewLabel(StandardTS, "ParamsL", ParamsEdit);
    WorkDirL = NewLabel(StandardTS, "WorkDirL", WorkDirEdit);
    BrowseExeButton = NewButton(StandardTS, "BrowseExeButton");
    BrowseDirButton = NewButton(StandardTS, "BrowseDirButton");
    RunMinimalisedCB = NewBox(StandardTS, "RunMinimalisedCB");
    auto* standard = new QGridLayout(StandardTS);
    standard->addWidget(DescrL, 0, 0);
    standard->addWidget(DescrEdit, 0, 1);
    standard->addWidget(ExeL, 1, 0);
    standard->addWidget(ExeEdit, 1, 1);
    standard->addWidget(BrowseExeButton, 1, 2);
    standard->addWidget(ParamsL, 2, 0);
    standard->addWidget(ParamsEdit, 2, 1);
    standard->addWidget(WorkDirL, 3, 0);
    standard->addWidget(WorkDirEdit, 3, 1);
    standard->addWidget(BrowseDirButton, 3, 2);
    standard->addWidget(RunMinimalisedCB, 4, 1);
    // The empty row below the last one takes the spare height, which keeps the rows together at
    // the top.
    standard->setRowStretch(5, 1);

    AdvancedTS = new QWidget(PageControl);
    AdvancedTS->setObjectName("AdvancedTS");
    Msg2WindowCB = NewBox(AdvancedTS, "Msg2WindowCB");
    GetParamsDlgCB = NewBox(AdvancedTS, "GetParamsDlgCB");
    PostprocessEdit = NewEdit(AdvancedTS, "PostprocessEdit");
    PostprocessL = NewLabel(AdvancedTS, "PostprocessL", PostprocessEdit);
    PostprocessBrowseBtn = NewButton(AdvancedTS, "PostprocessBrowseBtn");
    AllowCompileCB = NewBox(AdvancedTS, "AllowCompileCB");
    FileExtensionEdit = NewEdit(AdvancedTS, "FileExtensionEdit");
    FileExtensionL = NewLabel(AdvancedTS, "FileExtensionL", FileExtensionEdit);
    auto* advanced = new QGridLayout(AdvancedTS);
    // The check boxes span the label, edit and button columns, so a long caption does not widen
    // the label column.
    advanced->addWidget(Msg2WindowCB, 0, 0, 1, 3);
    advanced->addWidget(GetParamsDlgCB, 1, 0, 1, 3);
    advanced->addWidget(PostprocessL, 2, 0);
    advanced->addWidget(PostprocessEdit, 2, 1);
    advanced->addWidget(PostprocessBrowseBtn, 2, 2);
    advanced->addWidget(AllowCompileCB, 3, 0, 1, 3);
    advanced->addWidget(FileExtensionL, 4, 0);
    advanced->addWidget(FileExtensionEdit, 4, 1);
    advanced->setRowStretch(5, 1);

    // Localize sets the captions by index, 0 for the standard page and 1 for the advanced one, so
    // the order of these two calls must stay.
    PageControl->addTab(StandardTS, QString());
    PageControl->addTab(AdvancedTS, QString());

    OkButton = NewButton(this, "OkButton");
    CancelButton = NewButton(this, "CancelButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);

    SetDefaultButton(OkButton);
    SetCancelButton(CancelButton);
    // Cancel ends the dialog through its modal result alone. OK gets none here, so that its click
    // goes to OkButtonClick and a failed check can keep the dialog open.
    SetButtonModalResult(CancelButton, mrCancel);
    connect(OkButton, &QPushButton::clicked, this, &TEditTransferForm::OkButtonClick);
    // toggled also reports a change made by setChecked, so the extension field follows when
    // ToDialog fills the box, not just when the user clicks it.
    connect(AllowCompileCB, &QCheckBox::toggled, this, &TEditTransferForm::EnableFileExtension);
    connect(BrowseExeButton, &QPushButton::clicked, this, [this] { BrowseProgram(ExeEdit, 7401); });
    connect(PostprocessBrowseBtn, &QPushButton::clicked, this, [this] { BrowseProgram(PostprocessEdit, 7403); });
    connect(BrowseDirButton, &QPushButton::clicked, this, &TEditTransferForm::BrowseDirButtonClick);

    Localize();
    PageControl->setCurrentWidget(StandardTS);
    FileExtensionEdit->setText(kNewFileExtension);
    Msg2WindowCB->setChecked(true);
    // A new check box is already off and has sent no toggled signal yet, while a new edit starts
    // enabled; this call brings the two into line.
    EnableFileExtension();
}

// Touches captions only, not what the fields hold, so it can run again while the dialog contains
// unsaved input.
void TEditTransferForm::Localize() {
    const auto text = [](int id) { return ToQString(GetMsgStr(id)); };
    setWindowTitle(text(7400));
    PageControl->setTabText(0, text(7404));
    PageControl->setTabText(1, text(7413));
    DescrL->setText(text(7405));
    ExeL->setText(text(7406));
    ParamsL->setText(text(7407));
    WorkDirL->setText(text(7408));
    RunMinimalisedCB->setText(text(7410));
    BrowseExeButton->setText(text(7411));
    PostprocessBrowseBtn->setText(text(7411));
    BrowseDirButton->setText(text(7412));
    Msg2WindowCB->setText(text(7414));
    GetParamsDlgCB->setText(text(7415));
    PostprocessL->setText(text(7416));
    AllowCompileCB->setText(text(7417));
    FileExtensionL->setText(text(7418));
    OkButton->setText(text(2902));
    CancelButton->setText(text(2904));
}

// Has to cover the same values as FromDialog: one left out here would be written back from
// whatever its control or m_HotKey held before.
void TEditTransferForm::ToDialog(const KvTransferObject& transfer) {
    DescrEdit->setText(ToQString(transfer.Descr));
    ExeEdit->setText(ToQString(transfer.Exe));
    ParamsEdit->setText(ToQString(transfer.Params));
    WorkDirEdit->setText(ToQString(transfer.WorkDir));
    PostprocessEdit->setText(ToQString(transfer.Postprocess));
    FileExtensionEdit->setText(ToQString(transfer.FileExtension));
    Msg2WindowCB->setChecked(transfer.Msg2Window);
    AllowCompileCB->setChecked(transfer.AllowCompile);
    RunMinimalisedCB->setChecked(transfer.RunMinimalised);
    GetParamsDlgCB->setChecked(transfer.GetParamsDlg);
    m_HotKey = transfer.HotKey;
    EnableFileExtension();
}

// Takes the controls as they stand, so an emptied field also empties the value in the record.
void TEditTransferForm::FromDialog(KvTransferObject& transfer) const {
    transfer.Descr = FromQString(DescrEdit->text());
    transfer.Exe = FromQString(ExeEdit->text());
    transfer.Params = FromQString(ParamsEdit->text());
    transfer.WorkDir = FromQString(WorkDirEdit->text());
    transfer.Postprocess = FromQString(PostprocessEdit->text());
    transfer.FileExtension = FromQString(FileExtensionEdit->text());
    transfer.Msg2Window = Msg2WindowCB->isChecked();
    transfer.AllowCompile = AllowCompileCB->isChecked();
    transfer.RunMinimalised = RunMinimalisedCB->isChecked();
    transfer.GetParamsDlg = GetParamsDlgCB->isChecked();
    transfer.HotKey = m_HotKey;
}

// Only greys the field. Its text survives switching compiling off, is still stored by FromDialog
// and is there again when the box is ticked.
void TEditTransferForm::EnableFileExtension() {
    const bool on = AllowCompileCB->isChecked();
    FileExtensionL->setEnabled(on);
    FileExtensionEdit->setEnabled(on);
}

// Serves both the program and the postprocess field; the caller picks the field to fill and the
// message id of the title.
void TEditTransferForm::BrowseProgram(QLineEdit* edit, int titleId) {
    platform::FileDialogRequest request;
    request.Owner = Handle();
    request.Title = GetMsgStr(titleId);
    // Programs have no extension here: the type's "*.exe" would hide them.
    request.Filter = GetMsgStr(6628) + "|*";
    // The filter holds a single pair, its text and the pattern "*", and the index selects that
    // pair.
    request.FilterIndex = 1;
    const platform::FileDialogAnswer answer = platform::GetWindowLayer().FileDialog(request);
    if (answer.Accepted && !answer.FileName.empty())
        edit->setText(ToQString(answer.FileName));
    // Runs after a cancel too: the focus goes from the button back to the field, with all of its
    // text selected so that typing replaces it.
    edit->setFocus();
    edit->selectAll();
}

void TEditTransferForm::BrowseDirButtonClick() {
    platform::FolderBrowseRequest request;
    request.Owner = Handle();
    request.Title = GetMsgStr(7402);
    const platform::FolderBrowseAnswer answer = platform::GetWindowLayer().BrowseForFolder(request);
    if (answer.Accepted)
        WorkDirEdit->setText(ToQString(answer.Folder));
    WorkDirEdit->setFocus();
    WorkDirEdit->selectAll();
}

// The message comes first, so that the focus set afterwards stays in the field. The page has to be
// switched before that, because a field on a hidden tab cannot show the focus.
void TEditTransferForm::Refuse(int messageId, QWidget* page, QLineEdit* field) {
    ShowMessageBoxStr(Handle(), GetMsgStr(messageId), MB_ICONWARNING | MB_OK);
    PageControl->setCurrentWidget(page);
    field->setFocus();
}

// The first failing check ends the click. With both the description and the program empty, only
// 7420 is shown; 7421 follows at the next OK, once a description is there. An empty extension is
// accepted while compiling is not allowed.
void TEditTransferForm::OkButtonClick() {
    if (DescrEdit->text().isEmpty())
        return Refuse(7420, StandardTS, DescrEdit);
    if (ExeEdit->text().isEmpty())
        return Refuse(7421, StandardTS, ExeEdit);
    if (AllowCompileCB->isChecked() && FileExtensionEdit->text().isEmpty())
        return Refuse(7419, AdvancedTS, FileExtensionEdit);
    // The desktop file keeps a quoted text without escapes: refused here, what is stored is what was typed.
    const std::pair<QLineEdit*, QWidget*> texts[] = {
        {DescrEdit, StandardTS},   {ExeEdit, StandardTS},         {ParamsEdit, StandardTS},
        {WorkDirEdit, StandardTS}, {PostprocessEdit, AdvancedTS}, {FileExtensionEdit, AdvancedTS}};
    // The order of the table decides which field is shown if several texts cannot be kept. The
    // extension is tested even while its field is greyed, because FromDialog stores it regardless.
    for (const auto& [edit, page] : texts)
        if (!Storable(edit))
            return Refuse(19981, page, edit);
    SetModalResult(mrOk);
}
