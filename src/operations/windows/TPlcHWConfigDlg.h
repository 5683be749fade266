// Control ▸ HW Configuration: the modules ("racks") the controller reports, one tab each, with their
// fields, unit table and, on the first tab, the additional information. Read once, right after it shows,
// through the system-communication face of the communication services.
#pragma once

#include "operations/KvHardwareData.h"
#include "platform/vcl/TDialogForm.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QWidget;

class TPlcHWConfigDlg : public TDialogForm {
    Q_OBJECT
public:
    TPlcHWConfigDlg(QWidget* owner, KvPlcSysFactory factory);

    void Localize();
    void ShowRack();
    const KvHardwareData& Data() const { return m_Data; }
    // True once the reading ended (tabs made or the dialog closing).
    bool Read() const { return m_Read; }

    QTabBar* TabControl = nullptr;
    QLabel *PlcAddressL, *PlcAddressVal, *RirAzontificationL, *RirAzontificationVal, *IONumberL, *IONumberVal;
    QWidget* BigDescrPanel = nullptr;
    QLabel *InpControlL, *InpControlVal, *OutpControlL, *OutpControlVal, *AttributesL, *AttributesVal, *ErrorStackL,
        *ErrorStackVal, *UnitCardsL, *AddInfoL;
    QTreeWidget* UnitCadrsLB = nullptr; // the header control and the list in one
    QWidget* AddInfoP = nullptr;
    QListWidget* AddInfoLB = nullptr;
    QLabel* RefusalL = nullptr;
    QPushButton* CloseBtn = nullptr;

    static constexpr UINT kStartMessage = 0x8000;
    static constexpr UINT kDoneMessage = 32769;

protected:
    void WndProc(TMessage& message) override;

private:
    void Reading();
    void Completion(WPARAM failed);

    KvPlcSysFactory m_Factory;
    KvHardwareData m_Data;
    bool m_Read = false;
};
