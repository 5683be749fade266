/*
 * Keeps one channel for file dialogs and one for folder dialogs, each with a responder and a list
 * of records behind its own mutex. AnswerByResponder records the exchange itself when a responder
 * answers, so RecordDialog is for dialogs answered in another way; calling both would record one
 * dialog twice. SplitFileFilter uses none of this shared state.
 */
#include "FileDialogs.h"

#include <utility>

namespace platform {

namespace {

// The responder and the records of one kind of dialog.
template <class Request, class Answer, class Record_> struct DialogChannel {
    std::mutex mutex;
    std::function<Answer(const Request&)> responder;
    std::vector<Record_> records;

    void SetResponder(std::function<Answer(const Request&)> r) {
        std::lock_guard lock(mutex);
        responder = std::move(r);
    }
    bool HasResponder() {
        std::lock_guard lock(mutex);
        return static_cast<bool>(responder);
    }
    // Returns a copy made under the lock, so the caller can walk it while further dialogs are
    // recorded.
    auto Records() {
        std::lock_guard lock(mutex);
        return records;
    }
    void Record(const Request& request, const Answer& answer) {
        std::lock_guard lock(mutex);
        records.push_back({request, answer});
    }
    bool Ask(const Request& request, Answer& answer) {
        std::function<Answer(const Request&)> r;
        {
            std::lock_guard lock(mutex);
            // The copy keeps the function alive while it runs, even if SetResponder replaces the
            // installed one meanwhile.
            r = responder;
        }
        // Called outside the lock: a responder may look at the records.
        if (!r)
            return false;
        // If the responder throws, nothing is recorded.
        answer = r(request);
        Record(request, answer);
        return true;
    }
};

DialogChannel<FileDialogRequest, FileDialogAnswer, FileDialogRecord>& Files() {
    static DialogChannel<FileDialogRequest, FileDialogAnswer, FileDialogRecord> channel;
    return channel;
}

DialogChannel<FolderBrowseRequest, FolderBrowseAnswer, FolderBrowseRecord>& Folders() {
    static DialogChannel<FolderBrowseRequest, FolderBrowseAnswer, FolderBrowseRecord> channel;
    return channel;
}

} // namespace

// Fields are cut at each bar and then taken in pairs: "Text|*.txt;*.md|All|*" gives Text with two
// patterns and All with one.
std::vector<FileFilterEntry> SplitFileFilter(const std::string& filter) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // An empty filter gives no entries. The start may equal the size, so a bar at the very end
    // adds one more, empty field: "A|*.a|" gives a second entry with no description and no
    // patterns.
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
                // Empty pieces are dropped, so "*.a;;*.b" gives two patterns.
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

void SetFileDialogResponder(FileDialogResponder responder) { Files().SetResponder(std::move(responder)); }

void SetFolderBrowseResponder(FolderBrowseResponder responder) { Folders().SetResponder(std::move(responder)); }

void ClearDialogResponders() {
    // An empty function makes Ask return false, which leaves the dialog to the caller.
    Files().SetResponder({});
    Folders().SetResponder({});
}

bool HasFileDialogResponder() { return Files().HasResponder(); }

bool HasFolderBrowseResponder() { return Folders().HasResponder(); }

std::vector<FileDialogRecord> FileDialogRecords() { return Files().Records(); }

std::vector<FolderBrowseRecord> FolderBrowseRecords() { return Folders().Records(); }

// The block lets go of the first mutex before the second is taken, so the two are never held
// together here. The responders stay installed.
void ClearDialogRecords() {
    {
        std::lock_guard lock(Files().mutex);
        Files().records.clear();
    }
    std::lock_guard lock(Folders().mutex);
    Folders().records.clear();
}

bool AnswerByResponder(const FileDialogRequest& request, FileDialogAnswer& answer) {
    return Files().Ask(request, answer);
}

bool AnswerByResponder(const FolderBrowseRequest& request, FolderBrowseAnswer& answer) {
    return Folders().Ask(request, answer);
}

void RecordDialog(const FileDialogRequest& request, const FileDialogAnswer& answer) { Files().Record(request, answer); }

void RecordDialog(const FolderBrowseRequest& request, const FolderBrowseAnswer& answer) {
    Folders().Record(request, answer);
}

} // namespace platform
