// The page "POU inspector": how new POU inspector windows appear and which variable groups they show
// at first. A click is in force at once; with "Use as default" ticked, leaving the page also writes the
// four values to the registry. The page owns the project file's section "pouenvironment".
#pragma once

#include "options/windows/TKvOptionPage.h"

#include <array>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;

class TKvPouInspectorPreferencesForm final : public TKvOptionPage {
    Q_OBJECT

public:
    explicit TKvPouInspectorPreferencesForm(QWidget* owner);
    ~TKvPouInspectorPreferencesForm() override;

    void Localize() override;
    void ShowValues();
    void InspectorsRGClick();
    void UpdateCheckNodeText(QCheckBox* box);

    QGroupBox* InspectorsRG = nullptr;
    std::array<QRadioButton*, 3> InspectorsItems{};
    QGroupBox* VisibleVarsGB = nullptr;
    QCheckBox *VisibleVarInputCB = nullptr, *VisibleVarLocalCB = nullptr, *VisibleVarOutputCB = nullptr;
    QWidget* SubPanel = nullptr;
    QCheckBox* UseAsImplicitCB = nullptr;

protected:
    void LoadControls() override;
    void StoreControls() override;
    void RefreshNodeTexts() override;
    // The radio group's node is not two-state; the check boxes' nodes switch them.
    bool DoubleClickNode(int index) override { return index > 1 && TKvOptionPage::DoubleClickNode(index); }

private:
    QButtonGroup* modes_ = nullptr;
};
