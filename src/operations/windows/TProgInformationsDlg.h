// Program ▸ Get program info: the project's compiled program — name, version, central unit, compiler and
// time of compiling — and the memory it takes against its central unit's capacity. Asks the controller
// nothing; refilled each time the dialog becomes active.
#pragma once

#include "platform/vcl/TDialogForm.h"

class QLabel;
class QPushButton;
class ProgSpaceClass;

class TProgInformationsDlg : public TDialogForm {
    Q_OBJECT
public:
    // image: the project's program image holder (null: none compiled).
    TProgInformationsDlg(QWidget* owner, const ProgSpaceClass* image);

    void Localise();
    void FormActivate();
    int Fills() const { return m_Fills; }
    // The program memory size of the project's central unit (0: not known).
    long ProjectMemorySize = 0;

    QLabel *ProgramL, *ProgramVal, *TargetCpmL, *TargetCpmVal, *CompilerL, *CompilerVal, *DateTimeL, *DateTimeVal;
    QLabel *UsedMemoryL, *UsedMemoryVal, *UsedMemoryUnits, *DTableL, *DTableVal, *DTableUnits, *TTableL, *TTableVal,
        *TTableUnits, *FreeMemoryL, *FreeMemoryVal, *FreeMemoryUnits, *FreeTabMemoryL, *FreeTabMemoryVal,
        *FreeTabMemoryUnits, *MemoTablesL, *MemoTablesVal, *MemoTablesUnits;
    QPushButton* OkBtn = nullptr;

protected:
    bool event(QEvent* event) override;

private:
    char Letter() const;

    const ProgSpaceClass* m_Image;
    int m_Fills = 0;
};
