// The folder browser as a component: Title and Options in, Folder out.
#pragma once

#include "platform/vcl/FileDialogs.h"

#include <string>

class QObject;

class TBrowseForDialog {
public:
    // The owner's window owns the browser; without a windowed owner, the application's window.
    explicit TBrowseForDialog(QObject* owner = nullptr) : owner_(owner) {}

    std::string Title;
    std::string Folder;
    platform::TBrowseForOptions Options = platform::bfoDirectories;

    // True with Folder the chosen folder; false with Folder empty when cancelled.
    bool Execute();

private:
    QObject* owner_;
};
