#include "FileDialogs.h"

#include <utility>

namespace platform {

namespace {

struct DialogState {
    std::mutex mutex;
    FileDialogResponder fileResponder;
    FolderBrowseResponder folderResponder;
    std::vector<FileDialogRecord> fileRecords;
    std::vector<FolderBrowseRecord> folderRecords;
};

DialogState& State() {
    static DialogState state;
    return state;
}

} // namespace

std::vector<FileFilterEntry> SplitFileFilter(const std::string& filter) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= filter.size() && !filter.empty()) {
        const std::size_t bar = filter.find('|', start);
        fields.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<FileFilterEntry> entries;
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        FileFilterEntry entry;
        entry.Description = fields[i];
        if (i + 1 < fields.size()) {
            const std::string& patterns = fields[i + 1];
            std::size_t from = 0;
            while (from <= patterns.size()) {
                const std::size_t semi = patterns.find(';', from);
                std::string one = patterns.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
                if (!one.empty())
                    entry.Patterns.push_back(one);
                if (semi == std::string::npos)
                    break;
                from = semi + 1;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void SetFileDialogResponder(FileDialogResponder responder) {
    std::lock_guard lock(State().mutex);
    State().fileResponder = std::move(responder);
}

void SetFolderBrowseResponder(FolderBrowseResponder responder) {
    std::lock_guard lock(State().mutex);
    State().folderResponder = std::move(responder);
}

void ClearDialogResponders() {
    std::lock_guard lock(State().mutex);
    State().fileResponder = {};
    State().folderResponder = {};
}

bool HasFileDialogResponder() {
    std::lock_guard lock(State().mutex);
    return static_cast<bool>(State().fileResponder);
}

bool HasFolderBrowseResponder() {
    std::lock_guard lock(State().mutex);
    return static_cast<bool>(State().folderResponder);
}

std::vector<FileDialogRecord> FileDialogRecords() {
    std::lock_guard lock(State().mutex);
    return State().fileRecords;
}

std::vector<FolderBrowseRecord> FolderBrowseRecords() {
    std::lock_guard lock(State().mutex);
    return State().folderRecords;
}

void ClearDialogRecords() {
    std::lock_guard lock(State().mutex);
    State().fileRecords.clear();
    State().folderRecords.clear();
}

bool AnswerByResponder(const FileDialogRequest& request, FileDialogAnswer& answer) {
    FileDialogResponder responder;
    {
        std::lock_guard lock(State().mutex);
        responder = State().fileResponder;
    }
    // Called outside the lock: a responder may look at the records.
    if (!responder)
        return false;
    answer = responder(request);
    RecordDialog(request, answer);
    return true;
}

bool AnswerByResponder(const FolderBrowseRequest& request, FolderBrowseAnswer& answer) {
    FolderBrowseResponder responder;
    {
        std::lock_guard lock(State().mutex);
        responder = State().folderResponder;
    }
    if (!responder)
        return false;
    answer = responder(request);
    RecordDialog(request, answer);
    return true;
}

void RecordDialog(const FileDialogRequest& request, const FileDialogAnswer& answer) {
    std::lock_guard lock(State().mutex);
    State().fileRecords.push_back({request, answer});
}

void RecordDialog(const FolderBrowseRequest& request, const FolderBrowseAnswer& answer) {
    std::lock_guard lock(State().mutex);
    State().folderRecords.push_back({request, answer});
}

} // namespace platform
