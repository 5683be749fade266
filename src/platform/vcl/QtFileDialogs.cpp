/*
 * Runs file and folder choices through Qt's own dialogs and turns the result into plain answer
 * records. Both public functions go through Show, which asks the responder first and otherwise
 * runs the dialog on the user-interface thread and records it. Filters are rewritten to Qt's form
 * with their order kept, because the filter index in request and answer depends on it.
 */
#include "QtFileDialogs.h"

#include "QtText.h"
#include "QtWindowLayer.h"
#include "TCustomForm.h"
#include "platform/win/AsciiText.h"

#include <QFileDialog>

namespace platform {

namespace {

QWidget* OwnerWidget(HWND owner) {
    // 0 and -1 name no window, so the dialog then has no parent.
    TCustomForm* form = (owner == 0 || owner == 0xFFFFFFFF) ? nullptr : TCustomForm::FromHandle(owner);
    return form ? form->Widget() : nullptr;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : separator) + part;
    return out;
}

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(OwnerWidget(request.Owner));
    // Qt's own dialog: the same on every desktop and reachable by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!request.Title.empty())
        dialog.setWindowTitle(ToQString(request.Title));
    const bool save = request.Kind == FileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save may name a new file, so the options for existing files and multiple selection are
    // looked at only when opening.
    if (save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.Options & ofAllowMultiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode((request.Options & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so the option is the negation of the
    // request's flag.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.Options & ofOverwritePrompt));
    dialog.setOption(QFileDialog::DontResolveSymlinks, (request.Options & ofNoDereferenceLinks) != 0);
    const QStringList filters = ToQtNameFilters(request.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1. With three filters, 2 selects filters[1], while 0 or 4 falls
        // back to the first.
        const int index = request.FilterIndex >= 1 && request.FilterIndex <= filters.size() ? request.FilterIndex : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!request.DefaultExt.empty())
        dialog.setDefaultSuffix(ToQString(request.DefaultExt));
    if (!request.InitialDir.empty())
        dialog.setDirectory(ToQString(request.InitialDir));
    // Comes after setDirectory: a bare name is then taken in InitialDir, while a full path moves
    // the dialog to its own folder.
    if (!request.FileName.empty())
        dialog.selectFile(ToQString(request.FileName));

    FileDialogAnswer answer;
    // Stays as requested when the dialog is cancelled or has no filters.
    answer.FilterIndex = request.FilterIndex;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        answer.Accepted = true;
        // The answer holds one name, so of several selected files the first is returned.
        answer.FileName = FromQString(dialog.selectedFiles().first());
        // Looked up by text and turned back to counting from 1: the second filter is found at 1
        // and answered as 2. Two filters with equal text both give the position of the first.
        const int chosen = filters.indexOf(dialog.selectedNameFilter());
        if (chosen >= 0)
            answer.FilterIndex = chosen + 1;
    }
    return answer;
}

FolderBrowseAnswer RunFolderBrowser(const FolderBrowseRequest& request) {
    // Computers and printers are no file-system folders here: those options change nothing.
    QFileDialog dialog(OwnerWidget(request.Owner));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Files are left out of the list, since only a folder can be chosen.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!request.Title.empty())
        dialog.setWindowTitle(ToQString(request.Title));
    if (!request.InitialDir.empty())
        dialog.setDirectory(ToQString(request.InitialDir));
    FolderBrowseAnswer answer;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        answer.Accepted = true;
        answer.Folder = FromQString(dialog.selectedFiles().first());
    }
    return answer;
}

} // namespace

QStringList ToQtNameFilters(const std::string& filter) {
    QStringList out;
    for (const FileFilterEntry& entry : SplitFileFilter(filter)) {
        // Kept although it has no patterns: dropping it would shift the positions of the filters
        // after it, and FilterIndex would then mean another one.
        if (entry.Patterns.empty()) {
            out << ToQString(entry.Description);
            continue;
        }
        std::string description = entry.Description;
        const std::string shown = "(" + Joined(entry.Patterns, ";") + ")";
        // Removes patterns already written in the description, so they are not shown twice. "Text
        // (*.txt;*.log)" with the patterns *.txt and *.log is cut to "Text" and becomes "Text
        // (*.txt *.log)", with the blanks that Qt expects between patterns.
        if (EndsWithNoCase(description, shown))
            description = TrimBlanks(description.substr(0, description.size() - shown.size()));
        out << ToQString(description + " (" + Joined(entry.Patterns, " ") + ")");
    }
    return out;
}

namespace {

// The responder's answer, else the dialog shown on the user-interface thread; recorded either way.
template <class Request, class Answer> Answer Show(const Request& request, Answer (*run)(const Request&)) {
    Answer answer;
    if (AnswerByResponder(request, answer))
        return answer;
    // The lambda writes to this function's locals by reference, so the call must not return before
    // the dialog has finished. If the lambda is not run, answer keeps its initial values.
    RunOnUserInterfaceThread([&]() -> LRESULT {
        answer = run(request);
        return 0;
    });
    RecordDialog(request, answer);
    return answer;
}

} // namespace

FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) { return Show(request, &RunFileDialog); }

FolderBrowseAnswer ShowFolderBrowser(const FolderBrowseRequest& request) { return Show(request, &RunFolderBrowser); }

} // namespace platform
