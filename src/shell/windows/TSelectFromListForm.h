// Picking one line of a plain list; SelectFromList does it in one call.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

class TSelectFromListForm : public TDialogForm {
    Q_OBJECT

public:
    explicit TSelectFromListForm(QWidget* owner = nullptr);

    // Copies the lines into the list and selects the first.
    void SetItems(const std::vector<std::string>& lines);
    // True when closed with OK and a line chosen (SelectedIndex).
    bool Execute();

    int SelectedIndex = -1;

    QListWidget* ListBox;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};

// The index of the line chosen, -1 when cancelled.
int SelectFromList(QWidget* owner, const std::string& caption, const std::vector<std::string>& lines);
