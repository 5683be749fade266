// The 32-bit handles that the compile services hand out where a translator's record has room for
// an address of a text or a range pair inside the symbol manager. A handle names a declaration's
// text and remembers where that text lay; it is honoured only while the same declaration of the
// registered symbol manager still holds that text there, so after a Clear or a load it is refused.
// Stored addresses are only compared, never read through.
#pragma once

#include "platform/win/LiveHandleTable.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

class KvSymbolTables;

class KvSymbolTextHandles {
public:
    // What of a record a handle names: the texts in the slot order of tagKvSymbolInfoStr, then the
    // first three range pairs.
    enum Part : int {
        tpName = 0,
        tpTypeName = 1,
        tpAbsAddress = 2,
        tpInitValue = 3,
        tpComment = 4,
        tpFileName = 5,
        tpAsmName = 7,
        tpRange0 = 8,
        tpEmpty = 15, // the constant empty text
    };

    KvSymbolTextHandles();
    KvSymbolTextHandles(const KvSymbolTextHandles&) = delete;
    KvSymbolTextHandles& operator=(const KvSymbolTextHandles&) = delete;

    // The handle of that part of the record, the same one while it stays good; 0 when the record
    // has no such text or range (or the table is full).
    ULONG Issue(const KvSymbolTables& sm, int recordId, int part);
    // The handle of the constant empty text; always good.
    ULONG GetEmptyText() const { return m_hEmpty; }

    // The text behind a good handle, or null when the handle is refused or names a range.
    const char* ResolveText(const KvSymbolTables& sm, ULONG handle) const;
    // The pair behind a good range handle; false when refused.
    bool ResolveRange(const KvSymbolTables& sm, ULONG handle, std::int32_t& low, std::int32_t& high) const;

    std::size_t GetLiveCount() const { return m_Table.Size(); }

private:
    struct Entry {
        const KvSymbolTables* owner;
        int recordId;
        int part;
        const void* address;
    };

    static const void* Locate(const KvSymbolTables& sm, int recordId, int part);
    bool IsGood(const KvSymbolTables& sm, const Entry& entry) const;

    platform::LiveHandleTable<Entry> m_Table;
    std::mutex m_Mutex;
    std::unordered_map<std::uint64_t, ULONG> m_Issued;
    ULONG m_hEmpty;
};

// The process's one table; it lives until the process ends.
KvSymbolTextHandles& GetSymbolTextHandles();
