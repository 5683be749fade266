// The modal dialog in which the user edits one breakpoint: enabled state, stack context, action,
// tracing options, pass count and the break condition as texts. It works on a copy; the caller takes
// the copy over when the dialog ends with OK.
#pragma once

#include "debugger/model/KvFullBreakCondition.h"
#include "platform/vcl/TDialogForm.h"

#include <QColor>

#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

class TKvBreakCondionDialog : public TDialogForm {
    Q_OBJECT
public:
    // Sent to the dialog itself: wParam the field that failed validation, to get the focus back.
    static constexpr UINT kMsgRefocus = 0x8444;
    // The editor extensions' answer to a variable selection: wParam the chosen name (a C string).
    static constexpr UINT kMsgVariableChosen = 0x8A6A;
    // Light red, as a 0x00BBGGRR value.
    static constexpr DWORD kInvalidColour = 0x8080FF;

    // The field numbers reported by validation.
    enum Field { PassCountField = 1, Value1Field, Operator1Field, VariableField, JoiningField, Relation2Field,
                 Value2Field };

    explicit TKvBreakCondionDialog(QWidget* owner = nullptr);

    // Filled by the caller before Execute.
    KvFullBreakCondition Breakpoint;
    // Copies the breakpoint for Restore, fills the controls and shows the dialog modally; true on OK.
    bool Execute();
    // For the data trap: no stack context to choose, no lay state to set.
    void HideLayAndContext();

    QCheckBox* EnabledCB = nullptr;
    QCheckBox* UseContextCB = nullptr;
    QLabel* PassCountLabel = nullptr;
    QSpinBox* PassCountNF = nullptr;
    QGroupBox* BreakActionRG = nullptr;
    QRadioButton* ActionItems[3] = {};
    QCheckBox* TraceToSubroutinesCB = nullptr;
    QCheckBox* UntilReturnCB = nullptr;
    QCheckBox* GenerTraceListCB = nullptr;
    QCheckBox* AssemblerTraceCB = nullptr;
    QGroupBox* ConditionGB = nullptr;
    QLineEdit* VarE = nullptr;
    QLineEdit* Relation1E = nullptr;
    QLineEdit* Var1E = nullptr;
    QLineEdit* RelationBetweenE = nullptr;
    QLineEdit* VarCopyE = nullptr;
    QLineEdit* Relation2E = nullptr;
    QLineEdit* Var2E = nullptr;
    QToolButton* VarBtn = nullptr;
    QToolButton* Relation1Btn = nullptr;
    QToolButton* Var1Btn = nullptr;
    QToolButton* RelationBetweenBtn = nullptr;
    QToolButton* Relation2Btn = nullptr;
    QToolButton* Var2Btn = nullptr;
    QLabel* ConditionText = nullptr;
    QLabel* ChangeFlag = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* RestoreBtn = nullptr;
    QCheckBox* BreakpointsOnCB = nullptr;
    QMenu* Relation1PopupMenu = nullptr;
    QMenu* RelationBetweenPopupMenu = nullptr;
    QMenu* Relation2PopupMenu = nullptr;

    // The field's error number of the last validation that failed (0 none).
    int LastError() const { return m_LastError; }
    bool IsInvalid() const { return m_Invalid; }
    bool IsChanged() const { return m_Changed; }
    // Whether the field is painted as invalid.
    bool IsMarkedInvalid(const QWidget* field) const;

    // The texts of the operator menus' items put into a field ("= .. Equivalent" gives "=").
    static std::string MenuItemText(const QString& caption);

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Localize();
    void FillControls();
    void RefreshConditionText();
    void SomeValueChanged();
    void UpdateListBoxes();
    void ShowJoining();
    // Validation of one field: 0, or the field's error number (the field marked).
    int ValidateField(QWidget* field);
    // A failed validation leaving a field: the beep and the focus back, unless Cancel was pressed.
    void ReportError(QWidget* field, int error);
    void Mark(QWidget* field, bool invalid);
    bool CollectCondition();
    void OkBtnClick();
    void RestoreBtnClick();
    void ChooseOperator(QLineEdit* field, QMenu* menu);
    void OperatorChosen(QLineEdit* field, const QString& caption);
    void AskVariable(QLineEdit* field);
    QString WithoutInstance(const std::string& text) const;

    KvFullBreakCondition m_Saved;
    bool m_Invalid = false;
    bool m_Cancel = false;
    bool m_JoiningHidden = false;
    bool m_Changed = false;
    bool m_Filling = false;
    int m_LastError = 0;
    QLineEdit* m_AskingField = nullptr;
};
