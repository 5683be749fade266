// The page "Plug-ins": the modules of the installed environment by kind (loaded plug-ins, ejected
// plug-ins, the program's own), read-only; Copy puts the whole list on the clipboard. The list is
// built on the first entering and kept for the run.
#pragma once

#include "options/KvModuleList.h"
#include "options/windows/TKvOptionPage.h"

class QPushButton;
class QTabBar;
class QTableWidget;

class TKvProgramModulesInfoForm final : public TKvOptionPage {
    Q_OBJECT

public:
    explicit TKvProgramModulesInfoForm(QWidget* owner);

    void Localize() override;
    void BuildModuleList();
    const TKvModuleInfoCollection& Modules() const { return modules_; }
    // Shows the entries of the selected tab.
    void TabCntrlChange();
    void ToClipBtnClick();

    QTabBar* TabCntrl = nullptr;
    QTableWidget* StringGrid = nullptr;
    QWidget* SubPanel = nullptr;
    QPushButton* ToClipBtn = nullptr;

protected:
    void LoadControls() override;
    void StoreControls() override {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TKvModuleInfoCollection modules_;
    bool built_ = false;
};
