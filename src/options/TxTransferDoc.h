// The one list of transfers of the main window: its desktop section "transfers" and the model of the
// Tools menu's transfer list (the window binds it to its menu).
#pragma once

#include "KvTransferCollection.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TxTransferDoc {
public:
    static constexpr const char* kSectionName = "transfers";

    struct MenuEntry {
        std::string caption; // the title up to its first "|"
        TShortCut shortCut = 0;
        int index = 0; // of the transfer
    };

    int GetCount() const { return m_Transfers.GetCount(); }
    // The whole title; "" for an index out of range.
    std::string GetTitle(int index) const;
    // Null for an index out of range.
    KvTransferObject* GetTransfer(int index) const;
    // Appends a copy; returns its index.
    int Add(const KvTransferObject& transfer);
    // Out of range: nothing happens.
    void Replace(int index, const KvTransferObject& transfer);
    void Remove(int index);

    // The menu entries, one per transfer in list order; the submenu is enabled exactly when there are some.
    std::vector<MenuEntry> GetMenuEntries() const;
    bool IsMenuEnabled() const { return GetCount() > 0; }

    void Store(KvOFStream& out) const;
    // Replaces the list by the section's records; without the section the list is empty. A record cut
    // short is left out (it would run without its parameters) and the user told which one.
    void Load(SectionFileTokenizer& in);
    // Called after every Load, also without the section (the window rebuilds its menu).
    std::function<void()> OnLoaded;
    // The records left out at the last Load, numbered from 1 in the section.
    const std::vector<int>& GetDamagedRecords() const { return m_DamagedRecords; }

    // Runs the transfer of the index with the editor's file; nothing for an index out of range.
    void Run(int index, const std::string& editorFile, IKvTransferUi& ui) const;

private:
    void ReadSection(SectionFileTokenizer& in);

    KvTransferCollection m_Transfers;
    std::vector<int> m_DamagedRecords;
};
