// The dialog in which the user picks a project group file (or an old project file to import) or
// names a new group and the folder that will hold it: the folders on the right, the matching files
// of the selected folder on the left.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TSelectProjectDlg : public TDialogForm {
    Q_OBJECT
public:
    explicit TSelectProjectDlg(QWidget* owner = nullptr);

    void Localize();
    void SetCreateMode(bool create);
    bool IsCreateMode() const;
    bool Execute();

    std::string FileName;
    std::string HomeDir;
    bool NewRequested = false;
    bool AllowNewRequest = false;

    // The folder selected in the tree, with its trailing "/"; empty when none.
    std::string SelectedFolder() const;
    // Selects a folder in the tree, opening the folders above it.
    void SelectFolder(const std::string& folder);
    // Reads the whole tree again.
    void Refresh();

    QTreeWidget* ShellTreeView = nullptr;
    QListWidget* ListView = nullptr;
    QLabel* ProjectsL = nullptr;
    QWidget* EditSubP = nullptr;
    QLabel* PrjNameL = nullptr;
    QLineEdit* PrjNameE = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HomeBtn = nullptr;
    QPushButton* RefreshBtn = nullptr;
    QPushButton* CreateNewBtn = nullptr;

    // The extensions of group files and old project files, from the file-type registry.
    static const std::string& GroupExtension();
    static const std::string& OldProjectExtension();

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillChildren(QTreeWidgetItem* item);
    void FolderSelected();
    void FillList();
    void ListClicked();
    void Ok();
    void NameEdited();
    void Home();
    void New();
    QString ItemPath(QTreeWidgetItem* item) const;

    bool m_bFirstFill = true;
    bool m_bCreateMode = true;
};
