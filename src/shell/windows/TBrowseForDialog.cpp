/*
 * Passes Title, Options and the owner's top-level window to the window layer as one request and
 * turns the answer into Folder and a result. An accepted answer with an empty folder still returns
 * false.
 */
#include "TBrowseForDialog.h"

#include "platform/vcl/TCustomForm.h"
#include "platform/vcl/WindowLayer.h"

#include <QWidget>

bool TBrowseForDialog::Execute() {
    platform::FolderBrowseRequest request;
    if (auto* widget = qobject_cast<QWidget*>(owner_))
        if (TCustomForm* form = TCustomForm::OfWidget(widget->window()))
            request.Owner = form->Handle();
    request.Title = Title;
    request.Options = Options;
    const platform::FolderBrowseAnswer answer = platform::GetWindowLayer().BrowseForFolder(request);
    Folder = answer.Accepted ? answer.Folder : std::string();
    return answer.Accepted && !Folder.empty();
}
