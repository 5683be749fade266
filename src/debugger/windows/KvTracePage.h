// The trace page: the second messages window as the trace listing's page. A listing line that names a
// file relative to the controller project is stored with its full path, so that a double click on
// it opens the file at its line.
#pragma once

#include "debugger/model/KvTraceListing.h"

#include <functional>
#include <string>

class TxMessagesForm;

class KvTracePage : public IKvTracePage {
public:
    // projectFolder: the folder the listing's relative paths are under (none: they stay as written).
    explicit KvTracePage(std::function<std::string()> projectFolder = {});

    // The page itself; null when the messages windows are not there.
    static TxMessagesForm* Window();

    void ClearTracePage(bool show, bool fixedFont) override;
    void AddTraceRecord(const KvTraceRecord& record) override;

private:
    std::function<std::string()> m_ProjectFolder;
    std::string m_Folder; // of the current listing, taken when the page is emptied
};
