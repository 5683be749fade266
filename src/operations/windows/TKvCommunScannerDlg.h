// The communication monitor's options: what Monitor and Scanner record, the buffer length and whether
// a project group opened starts the monitor.
#pragma once

#include "platform/vcl/TDialogForm.h"
#include "platform/win/WinTypes.h"

#include <array>
#include <cstddef>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TKvCommunScannerDlg : public TDialogForm {
    Q_OBJECT
public:
    explicit TKvCommunScannerDlg(QWidget* owner);

    void Localize();
    // The radio groups as filters (KvMonitorList's item mapping).
    void SetFilters(WORD monitorFilter, WORD scannerFilter);
    WORD MonitorFilter() const;
    WORD ScannerFilter() const;
    void SetBufferLength(std::size_t length);
    // Clamped to 50000..5000000.
    std::size_t BufferLength() const;
    // Modal, centred on the desktop.
    TModalResult Execute();

    QGroupBox* MonitorRG;
    std::array<QRadioButton*, 3> MonitorItems;
    QGroupBox* ManScannerRG;
    std::array<QRadioButton*, 3> ScannerItems;
    QLabel* BuffSizeLabel;
    QSpinBox* BuffSizeV; // its arrows are the spinner
    QCheckBox* AutostartCB;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};
