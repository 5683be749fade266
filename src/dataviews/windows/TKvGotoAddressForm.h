// The go-to-address dialog of the memory windows: an operand typed (or sent by another window) becomes
// an area, an address, a value type and a bit flag, as the operand's own address or as an index into the
// controller's data box read from a long register.
#pragma once

#include "dataviews/KvMemoryViewRules.h"
#include "platform/vcl/TDialogForm.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

class TKvGotoAddressForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TKvGotoAddressForm(QWidget* owner = nullptr);

    std::string OperandText() const;
    void SetOperandText(const std::string& text);
    bool Justify() const;
    void SetJustify(bool on);
    void DisableJustify();

    // The two actions; the memory window also runs them without showing the dialog.
    void UseAddressBtnClick();
    void DataBoxIxBtnClick();
    void SelectVarBtnClick();

    const KvGotoResult& Result() const { return m_Result; }
    // The operands entered with OK in this run, newest first.
    static std::vector<std::string>& History();
    // How long a read or write waits for the channel (the memory windows' too).
    static inline int ChannelTimeoutMs = 5000;

    QLabel* OperandL = nullptr;
    QComboBox* OperandE = nullptr;
    QToolButton* SelectVarBtn = nullptr;
    QCheckBox* ByteOffsetCB = nullptr;
    QPushButton* UseAddressBtn = nullptr;
    QPushButton* DataBoxIxBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Close(TModalResult result);
    void ErrorBox(const std::string& text);
    KvGotoResult m_Result;
};
