// Control ▸ Get PLC info (and its errors, additional, clock and driver pages): what the connected
// controller reports about itself, refreshed from the controller each time it shows. On OK (Go to line)
// the caller opens the file and line the dialog hands back.
#pragma once

#include "plccomm/TQl380l1Maps.h"
#include "platform/vcl/TDialogForm.h"

#include <array>
#include <cstdint>
#include <string>

class QButtonGroup;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QWidget;
class TPlcClass;
struct IConnectedPlcControl;

class TPlcInformationsDlg : public TDialogForm {
    Q_OBJECT
public:
    TPlcInformationsDlg(QWidget* owner, TPlcClass& plc);

    void Localize();
    // The page of a command: 0 program, 1 errors, 2 additional, 3 clock, 4 driver.
    static int PageOfCommand(const std::string& command);
    void SetPage(int page);
    // The go-to result after OK.
    const std::string& GotoFileName() const { return m_GotoFile; }
    int GotoLine() const { return m_GotoLine; }
    // Each refresh counts, for the pictures and tests that wait for one.
    int Refreshes() const { return m_Refreshes; }

    void RefreshBtnClick();
    void GotoBtnClick();
    void AboutErrBtnClick();
    void ErrorStkRGClick();
    void ComputerTimeBtnClick();
    void SetPlcClockBtnClick();

    QTabWidget* PageControl = nullptr;
    QWidget *ProgramTS = nullptr, *ErrorsTS = nullptr, *AdditionalTS = nullptr, *ClockTS = nullptr,
            *DriverTS = nullptr;
    // Program
    QLabel *CpmTypeL, *CpmTypeVal, *PlcModeL, *PlcModeVal, *ProgramL, *ProgramVal, *TargetCpmL, *TargetCpmVal,
        *CompilerL, *CompilerVal, *DateTimeL, *DateTimeVal;
    QLabel *UsedMemoryL, *UsedMemoryVal, *UsedMemoryUnits, *DTableL, *DTableVal, *DTableUnits, *TTableL, *TTableVal,
        *TTableUnits, *FreeMemoryL, *FreeMemoryVal, *FreeMemoryUnits, *FreeTabMemoryL, *FreeTabMemoryVal,
        *FreeTabMemoryUnits;
    QLabel *PlcOverAllStateL, *ProgramCRCEqualsL, *ProgramCRCEqualsV, *DalaAllocCRCEqualsL, *DalaAllocCRCEqualsV;
    // Errors
    QLabel* ErrorStkL = nullptr;
    QWidget* ErrorStkPanel = nullptr;
    std::array<QLabel*, 8> ErrorL{};
    QWidget* ErrorStkRG = nullptr;
    QButtonGroup* ErrorStkGroup = nullptr;
    std::array<QRadioButton*, 8> ErrorStkItems{};
    QPushButton *GotoBtn, *AboutErrBtn;
    // Additional
    QLabel *StartTimeL, *StartTimeVal, *CurSysTimeL, *CurSysTimeVal, *LastErrorTimeL, *LastErrorTimeVal,
        *SystemRunTimeL, *SystemRunTimeVal, *ShortestPrgLoopL, *ShortestPrgLoopVal, *LongestPrgLoopL,
        *LongestPrgLoopVal, *LastPrgLoopL, *LastPrgLoopVal, *SucceededCommsL, *SucceededCommsVal, *FailedCommsL,
        *FailedCommsVal;
    // Clock
    QLabel *PlcDateL, *PlcTimeL, *InvalidDateL;
    QDateEdit* PlcDateEdit = nullptr;
    QTimeEdit* PlcTimePick = nullptr;
    QPushButton *ComputerTimeBtn, *SetPlcClockBtn;
    // Driver
    QLabel *DrvTypeL, *DrvDateL, *DrvDateV, *DrvRunTimeL, *DrvRunTimeV, *DrvSettingL;
    QWidget* DriverSettingsP = nullptr;
    QLabel *DrvPortL, *DrvPortV, *DrvSpeedL, *DrvSpeedV, *DrvSpeedU, *DrvTimeoutL, *DrvTimeoutV, *DrvTimeoutU,
        *DrvParityL, *DrvParityV, *DrvRtsCtsL, *DrvRtsCtsV, *CableTvL, *CableTvV;
    QPushButton *CloseBtn, *RefreshBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildProgramPage();
    void BuildErrorsPage();
    void BuildAdditionalPage();
    void BuildClockPage();
    void BuildDriverPage();
    void ClearValues();
    void FillPages();
    void FillProgramPages();
    void FillErrorStack();
    void FillClock();
    void FillDriver(IConnectedPlcControl* control);
    int SelectedPosition() const;

    TPlcClass& m_Plc;
    tlstat m_Status;
    char m_TargetLetter = 0;
    std::array<std::uint32_t, 8> m_HelpKeys{};
    std::array<bool, 8> m_Goto{};
    // The code address of each row as the refresh placed it, so that Goto does what its enabled state showed.
    std::array<std::int32_t, 8> m_GotoAddress{};
    std::string m_GotoFile;
    int m_GotoLine = 0;
    int m_Refreshes = 0;
    bool m_Refreshing = false;
};
