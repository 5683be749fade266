/*
 * Keeps the owned list of transfers, addressed by position, and moves it to and from its section.
 * GetTransfer does the bounds check that the other index-taking methods rely on, so a stale index
 * does nothing. Loading replaces the whole list, reports damaged records in one message, and then
 * calls OnLoaded.
 */
#include "TxTransferDoc.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <string>

namespace {

constexpr int kDamagedRecordsMsg = 19710;

} // namespace

std::string TxTransferDoc::GetTitle(int index) const {
    const KvTransferObject* transfer = GetTransfer(index);
    return transfer ? transfer->Descr : std::string();
}

KvTransferObject* TxTransferDoc::GetTransfer(int index) const {
    return index >= 0 && index < m_Transfers.GetCount() ? m_Transfers[index] : nullptr;
}

int TxTransferDoc::Add(const KvTransferObject& transfer) { return m_Transfers.Add(new KvTransferObject(transfer)); }

void TxTransferDoc::Replace(int index, const KvTransferObject& transfer) {
    // Assigns into the existing object, so its position and pointers to it stay valid.
    if (KvTransferObject* t = GetTransfer(index))
        *t = transfer;
}

void TxTransferDoc::Remove(int index) {
    if (GetTransfer(index))
        m_Transfers.DeleteAt(index);
}

std::vector<TxTransferDoc::MenuEntry> TxTransferDoc::GetMenuEntries() const {
    std::vector<MenuEntry> entries;
    for (int i = 0; i < m_Transfers.GetCount(); ++i) {
        const KvTransferObject& t = *m_Transfers[i];
        // "Build|tool" gives "Build"; without a bar, find returns npos and substr keeps the whole
        // title.
        entries.push_back({t.Descr.substr(0, t.Descr.find('|')), t.HotKey, i});
    }
    return entries;
}

void TxTransferDoc::Store(KvOFStream& out) const {
    out.BeginSection(kSectionName);
    for (int i = 0; i < m_Transfers.GetCount(); ++i)
        m_Transfers[i]->Store(out);
    out.EndSection();
}

void TxTransferDoc::Load(SectionFileTokenizer& in) {
    // ReadSection has early returns, so the callback stands here to run after each of them.
    ReadSection(in);
    if (OnLoaded)
        OnLoaded();
}

void TxTransferDoc::ReadSection(SectionFileTokenizer& in) {
    m_Transfers.DeleteAll();
    m_DamagedRecords.clear();
    if (!in.OpenSection(kSectionName))
        return;
    // Counts damaged records too: if the second of three is cut short, the list holds two
    // transfers and the damaged list holds 2.
    for (int record = 1;; ++record) {
        auto transfer = std::make_unique<KvTransferObject>();
        bool whole = false;
        if (!transfer->Load(in, &whole))
            break;
        // release passes ownership to the collection; a damaged record stays with the unique_ptr
        // and is freed at the end of the pass.
        if (whole)
            m_Transfers.Add(transfer.release());
        else
            m_DamagedRecords.push_back(record);
    }
    if (m_DamagedRecords.empty())
        return;
    std::string numbers;
    for (int record : m_DamagedRecords)
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(record);
    ShowMessageBoxStr(0, GetMsgStrWith(kDamagedRecordsMsg, numbers), MB_ICONWARNING, TransferErrorCaption());
}

void TxTransferDoc::Run(int index, const std::string& editorFile, IKvTransferUi& ui) const {
    if (const KvTransferObject* transfer = GetTransfer(index))
        transfer->Run(editorFile, ui);
}
