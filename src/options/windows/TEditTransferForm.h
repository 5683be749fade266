// The edit dialog of one transfer: a Standard and an Advanced page with the transfer's eleven values.
// OK checks the description, the program and (with compiling allowed) the file extension, in that
// order, and refuses texts the desktop file cannot keep.
#pragma once

#include "options/KvTransferObject.h"
#include "platform/vcl/TDialogForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class TEditTransferForm final : public TDialogForm {
    Q_OBJECT

public:
    explicit TEditTransferForm(QWidget* owner);

    void Localize();
    // Every control from the record; the hot key, which the dialog does not show, is kept for FromDialog.
    void ToDialog(const KvTransferObject& transfer);
    void FromDialog(KvTransferObject& transfer) const;

    QTabWidget* PageControl = nullptr;
    QWidget *StandardTS = nullptr, *AdvancedTS = nullptr;
    QLabel *DescrL = nullptr, *ExeL = nullptr, *ParamsL = nullptr, *WorkDirL = nullptr, *PostprocessL = nullptr,
           *FileExtensionL = nullptr;
    QLineEdit *DescrEdit = nullptr, *ExeEdit = nullptr, *ParamsEdit = nullptr, *WorkDirEdit = nullptr,
              *PostprocessEdit = nullptr, *FileExtensionEdit = nullptr;
    QPushButton *BrowseExeButton = nullptr, *BrowseDirButton = nullptr, *PostprocessBrowseBtn = nullptr,
                *OkButton = nullptr, *CancelButton = nullptr;
    QCheckBox *RunMinimalisedCB = nullptr, *Msg2WindowCB = nullptr, *GetParamsDlgCB = nullptr,
              *AllowCompileCB = nullptr;

private:
    void EnableFileExtension();
    void BrowseProgram(QLineEdit* edit, int titleId);
    void BrowseDirButtonClick();
    void OkButtonClick();
    // The first check that fails: its message shown, its page and field in front.
    void Refuse(int messageId, QWidget* page, QLineEdit* field);

    TShortCut m_HotKey = 0;
};
