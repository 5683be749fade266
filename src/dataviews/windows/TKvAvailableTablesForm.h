// The memory windows' table dialog: the controller's table directory as a grid of cells "T0", "T1", ...;
// a table that does not exist (entry 0) is flat and cannot be chosen.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <cstdint>
#include <vector>

class QTableWidget;

class TKvAvailableTablesForm : public TDialogForm {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    TKvAvailableTablesForm(QWidget* owner, std::vector<std::uint16_t> directory);

    // Selects the cell of table n when it exists in the grid.
    void PreSelect(int n);
    // The selected cell's table number, -1 none.
    int ChosenTable() const;
    // The directory entry of a table number; 0 outside the directory.
    std::uint16_t Entry(int n) const;
    // Ends with OK when the selected table exists.
    void ChooseSelected();

    QTableWidget* Grid = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::uint16_t> m_Directory;
};
