// Program ▸ Online edit: replaces the instruction of the editor's caret line in the running program.
// The new line is assembled, must keep the old instruction's length, and goes into the controller's code
// with the image's new checksum; only once the controller took it do the image, the trace item and the
// source line change.
#pragma once

#include "editor/windows/TxTextFileSynEdit.h"
#include "platform/vcl/TDialogForm.h"

#include <QPointer>

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TPlcClass;
struct TraceInfo;

class TKvPlcOnlineEdit : public TDialogForm {
    Q_OBJECT
public:
    TKvPlcOnlineEdit(QWidget* owner, TPlcClass& plc);

    void Localize();
    // The editor whose caret line is edited; set before the dialog is shown.
    void SetEditor(TxTextFileSynEdit* editor) { m_Editor = editor; }
    void SetLineText(const std::string& text);
    std::string GetNewText() const;

    QLabel* OrigL = nullptr;
    QPlainTextEdit* OrigMemo = nullptr;
    QLabel* NewL = nullptr;
    QPlainTextEdit* NewMemo = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void OkBtnClick();
    // Steps of the click; false after a message was shown.
    bool Apply();

    TPlcClass& m_Plc;
    QPointer<TxTextFileSynEdit> m_Editor;
    TraceInfo* m_Item = nullptr;
};
