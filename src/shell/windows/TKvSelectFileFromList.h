// Picking one file from a list of full paths: name and extension in the first column, the folder in
// the second. The dialog keeps its own (Czech) texts.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

class TKvSelectFileFromList : public TDialogForm {
    Q_OBJECT

public:
    explicit TKvSelectFileFromList(QWidget* owner = nullptr);

    // The list to fill before showing.
    std::vector<std::string>& GetFiles() { return Files; }
    // The index of the path in the list (ignoring case) and makes it the selection; -1 leaving it.
    int SelectFile(const std::string& path);

    std::vector<std::string> Files;
    int SelectedIndex = -1;

    QTreeWidget* ListBox;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Choose();
};
