// The real open, save and folder dialogs over QFileDialog (the window layer's Qt side).
#pragma once

#include "FileDialogs.h"

#include <QStringList>

namespace platform {

// Shown on the user-interface thread (a worker waits), unless a responder answers; recorded.
FileDialogAnswer ShowFileDialog(const FileDialogRequest& request);
FolderBrowseAnswer ShowFolderBrowser(const FolderBrowseRequest& request);

// A filter text as QFileDialog's name filters: "description (p1 p2)"; a description that already
// ends with its patterns in parentheses keeps them, written with spaces.
QStringList ToQtNameFilters(const std::string& filter);

} // namespace platform
