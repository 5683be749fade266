// Editing an ordered list of folders ("a;b;c"): move a line up or down, replace, add (no two equal
// ignoring case), delete; browse for a folder, entered relative to BaseFolder when that is set.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TxListBox;
class TxPanel;

class TKvDirectoriesBuilderDlg : public TDialogForm {
    Q_OBJECT

public:
    explicit TKvDirectoriesBuilderDlg(QWidget* owner = nullptr);

    void SetDirectories(const std::string& directories);
    std::string GetDirectories() const;

    std::string BaseFolder;

    QLabel* Label;
    TxPanel* ListPanel;
    TxListBox* ListBox;
    QLineEdit* CurLine;
    QAction* MoveUp_Action;
    QAction* MoveDown_Action;
    QAction* Browse_Action;
    QToolButton* UpBtn;
    QToolButton* DownBtn;
    QToolButton* BrowseBtn;
    QPushButton* ReplaceBtn;
    QPushButton* AddBtn;
    QPushButton* DeleteBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

private:
    void Localize();
    void UpdateButtons();
    void Select(int row);
    void MoveSelected(int by);
    void Replace();
    void Add();
    void Delete();
    void Browse();
};
