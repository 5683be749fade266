// The modal dialog of one panel object's properties: the variable it watches, the display format,
// the two texts of the two-state display and their colours, the protection and the preset value.
// It only shows and takes values; the designer decides what the object becomes (EditObject).
#pragma once

#include "platform/vcl/Colors.h"
#include "platform/vcl/TDialogForm.h"

#include <array>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TKv16ColorSelector;
class TKvPanelObject;

class TKvPanelObjectForm : public TDialogForm {
    Q_OBJECT
public:
    // The answer of the IEC variable selection.
    static constexpr UINT VariableSelectedMessage = 35434;

    explicit TKvPanelObjectForm(QWidget* owner);
    void Localize();
    // The object's values into the fields; the text edits in the panel's font.
    void SetObject(const TKvPanelObject& object, const QFont& panelFont);
    void SetViewOnly();
    // Texts, colours, protection and preset value into the object (texts cut to 8 characters).
    void TakeTexts(TKvPanelObject& object) const;

    std::string Name() const;
    void SetName(const std::string& name);
    int FormatItem() const;
    void SetFormatItem(int item);

    QLabel* NameL = nullptr;
    QComboBox* NameCB = nullptr;
    QToolButton* SelectFromIECManagerBtn = nullptr;
    QGroupBox* FormatRG = nullptr;
    QButtonGroup* FormatButtons = nullptr;
    QCheckBox* ProtectedCB = nullptr;
    QLabel* PresetL = nullptr;
    QLineEdit* PresetE = nullptr;
    QLabel* TextIn1L = nullptr;
    QLineEdit* TextIn1E = nullptr;
    QLabel* TextIn0L = nullptr;
    QLineEdit* TextIn0E = nullptr;
    std::array<QLabel*, 4> ColorLabels{};
    TKv16ColorSelector* TextIn1ForegColorSel = nullptr;
    TKv16ColorSelector* TextIn1BackgColorSel = nullptr;
    TKv16ColorSelector* TextIn0ForegColorSel = nullptr;
    TKv16ColorSelector* TextIn0BackgColorSel = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormatRGClick();
    void SelectVariable();
    static void SetEditColors(QLineEdit* edit, TColor foreground, TColor background);
};
