/*
 * Feeds the trace listing into the second messages window: clearing the page takes the project
 * folder, and records added afterwards are sent as messages whose relative file names are
 * completed with that folder.
 */
#include "KvTracePage.h"

#include "compiler/adapter/XCompilerEnvironment.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TxMessagesForm.h"

KvTracePage::KvTracePage(std::function<std::string()> projectFolder) : m_ProjectFolder(std::move(projectFolder)) {}

TxMessagesForm* KvTracePage::Window() { return TxMessagesForm::Second(); }

void KvTracePage::ClearTracePage(bool show, bool fixedFont) {
    m_Folder = m_ProjectFolder ? m_ProjectFolder() : std::string();
    // The closing slash lets AddTraceRecord simply join the parts: /prj becomes /prj/, and with
    // a.st it gives /prj/a.st.
    if (!m_Folder.empty() && m_Folder.back() != '/')
        m_Folder += '/';
    TxMessagesForm* page = Window();
    if (!page)
        return;
    page->Perform(WM_KV_CLEAR_MESSAGES, show ? 1 : 0, fixedFont ? 1 : 0);
    if (show)
        ShowIdeWindow(page);
}

void KvTracePage::AddTraceRecord(const KvTraceRecord& record) {
    TxMessagesForm* page = Window();
    if (!page)
        return;
    // Lives on the stack and is passed by address, so freeAfterUse has to be false below.
    AddMessageStruct message;
    if (!record.File.empty())
        message.fileName = record.File.front() == '/' || m_Folder.empty() ? record.File : m_Folder + record.File;
    if (!record.Prefix.empty())
        message.intro = record.Prefix;
    message.text = record.Text;
    message.line = record.Line;
    message.column = record.Column;
    // The record's kind is the messages window's show-location flag.
    message.displayFile = record.Kind != 0;
    message.freeAfterUse = false;
    message.removable = false;
    page->Perform(WM_KV_ADD_MESSAGE, reinterpret_cast<WPARAM>(&message), 0);
}
