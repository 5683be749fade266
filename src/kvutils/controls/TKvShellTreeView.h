// The folder tree of the file system, for the dialogs that choose a folder.
#pragma once

#include <QTreeView>

#include <string>

class QFileSystemModel;

class TKvShellTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TKvShellTreeView(QWidget* parent = nullptr);

    // Shows folders below root only (the file-system root by default).
    void SetRoot(const std::string& root);
    // The selected folder, empty for none.
    std::string SelectedFolder() const;
    // Selects and shows a folder; false when it is not a folder under the root.
    bool SetSelectedFolder(const std::string& folder);

    QFileSystemModel* FileSystemModel() const { return model_; }

private:
    QFileSystemModel* model_;
};
