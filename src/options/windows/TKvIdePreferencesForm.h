// The page "Preferences": fourteen of the environment preferences as check boxes. A click is in force
// at once; with "Use as default" ticked, leaving the page also writes the whole set to the registry.
// The page owns the project file's section "environment".
#pragma once

#include "options/windows/KvMainFormPreferences.h"
#include "options/windows/TKvOptionPage.h"

#include <array>

class QCheckBox;
class QGroupBox;

class TKvIdePreferencesForm final : public TKvOptionPage {
    Q_OBJECT

public:
    static constexpr int kValueNodes = 14;

    TKvIdePreferencesForm(QWidget* owner, TMainForm& main);
    ~TKvIdePreferencesForm() override;

    void Localize() override;
    // Each box takes its preference.
    void ShowPreferences();
    // The value node of the box (1 to 14); any other control is ignored.
    void UpdateValueNode(QCheckBox* box);

    QGroupBox *AutoSaveGB = nullptr, *CompilingGB = nullptr, *CommunRG = nullptr, *HorKeysGB = nullptr,
              *DockingGB = nullptr, *PouInspectorsGB = nullptr;
    QCheckBox *AutoSaveDesktopCB = nullptr, *AutoSaveEditorFilesCB = nullptr, *AutoSaveOptions = nullptr,
              *CompilingBeepCB = nullptr, *CompilingAutoReloadCB = nullptr, *CompilingSaveFilesBefore = nullptr,
              *CompilingDeleteFilesBefore = nullptr, *PrefereShowIECAbsOpFormCB = nullptr,
              *DoCommunPauseCB = nullptr, *HotkeyShiftCB = nullptr, *AutoDisableUndockCB = nullptr,
              *RestoreInpectorsCB = nullptr, *HideInspectorsOnHaltCB = nullptr, *ShowInspectorsOnRunCB = nullptr;
    QWidget* SubPanel = nullptr;
    QCheckBox* UseAsImplicitCB = nullptr;

    KvMainFormPreferences& Preferences() { return host_; }

protected:
    void LoadControls() override { ShowPreferences(); }
    void StoreControls() override;
    void RefreshNodeTexts() override;
    // Only the value nodes switch their boxes; the page node is the project manager's.
    bool DoubleClickNode(int index) override { return index > 0 && TKvOptionPage::DoubleClickNode(index); }

private:
    // The boxes in cookie order (node index - 1) with their preferences.
    std::array<QCheckBox*, kValueNodes> boxes_{};
    std::array<KvIdePreference, kValueNodes> preferences_{};
    KvMainFormPreferences host_;
};
