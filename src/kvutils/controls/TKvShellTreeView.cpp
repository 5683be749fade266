/*
 * Shows a QFileSystemModel as a folder tree and translates between its indexes and path strings.
 */
#include "TKvShellTreeView.h"

#include "platform/vcl/QtText.h"

#include <QFileInfo>
#include <QFileSystemModel>

TKvShellTreeView::TKvShellTreeView(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    setModel(model_);
    // Column 0 holds the name; the model's other columns are file details.
    for (int column = 1; column < model_->columnCount(); ++column)
        hideColumn(column);
    setHeaderHidden(true);
    SetRoot("/");
}

void TKvShellTreeView::SetRoot(const std::string& root) {
    // setRootPath returns the root's index, which the view needs as well, since the model alone
    // does not limit what is shown.
    setRootIndex(model_->setRootPath(platform::ToQString(root)));
}

std::string TKvShellTreeView::SelectedFolder() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? platform::FromQString(model_->filePath(current)) : std::string();
}

bool TKvShellTreeView::SetSelectedFolder(const std::string& folder) {
    const QString path = platform::ToQString(folder);
    // The model also accepts paths of files, so the folder test comes first.
    if (!QFileInfo(path).isDir())
        return false;
    const QModelIndex index = model_->index(path);
    if (!index.isValid())
        return false;
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}
