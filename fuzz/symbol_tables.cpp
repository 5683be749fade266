// The symbol manager's stored block: a manager that loads answers for every record it holds, and
// stores, loads and stores again to the same bytes. A failed load leaves the manager cleared.
#include "FuzzSupport.h"

#include "symbmngr/EKvSymbolTable.h"
#include "kvutils/KvArchive.h"
#include "symbmngr/KvSymbolTables.h"

#include <cstring>
#include <string>

namespace {

std::string Store(KvSymbolTables& tables, korvel_fuzz::MemFile& file)
{
    {
        KvArchive out(file.Empty(), KvArchive::store | KvArchive::dontClose);
        KORVEL_FUZZ_CHECK(tables.Serialize(out) == 0 && !out.Failed());
    }
    return file.Contents();
}

int Load(KvSymbolTables& tables, korvel_fuzz::MemFile& file)
{
    ::lseek(file.Handle(), 0, SEEK_SET);
    KvArchive in(file.Handle(), KvArchive::load | KvArchive::dontClose);
    return tables.Serialize(in);
}

void Query(const KvSymbolTables& tables)
{
    const int records = tables.GetRecordCount();
    for (int id = 0; id < records && id < 256; ++id) {
        const KvSymbolRecord& r = tables.SymbolRecordAtAbs(id);
        const char* name = r.GetName();
        for (const char* text : {name, r.GetTypeName(), r.GetAbsAddress(), r.GetInitValue(), r.GetComment(),
                                 r.GetAsmName()})
            if (text)
                (void)std::strlen(text);
        const int dims = r.GetDimCount();
        for (int i = 0; i < dims && i < 8; ++i) {
            std::int32_t low = 0, high = 0;
            r.GetBounds(i, low, high);
        }
        r.GetElementCount();
        (void)tables.GetFileName(r.m_nFileIndex);
        // The lookups may refuse a damaged link with the manager's exception, never crash.
        try {
            if (name) {
                const int table = r.m_nOwnerTableIndex < 0 ? 0 : r.m_nOwnerTableIndex;
                tables.FindSymbol(table, name, true);
                tables.FindMember(id, name);
            }
            if (const char* type = r.GetTypeName())
                tables.ResolveTypeName(type);
            for (int n = 0; n < 3; ++n)
                tables.GetMemberData(id, n);
            tables.GetAsmName(id);
            std::string text;
            tables.BuildInstanceText(id, text);
        } catch (const EKvSymbolTable&) {
        }
    }
}

} // namespace

KORVEL_FUZZ_TARGET
{
    static korvel_fuzz::MemFile file("korvel-fuzz-symbols");
    // A manager's root list and text store are large: one serves every input.
    static KvSymbolTables tables;
    file.Load(data, size);
    if (Load(tables, file) != 0) {
        KORVEL_FUZZ_CHECK(tables.GetCount() == 1 && tables.GetRecordCount() == 1 && tables.GetFileCount() == 0);
        return 0;
    }
    Query(tables);

    static korvel_fuzz::MemFile copy("korvel-fuzz-symbols-copy");
    const std::string first = Store(tables, copy);
    static KvSymbolTables again;
    KORVEL_FUZZ_CHECK(Load(again, copy) == 0);
    KORVEL_FUZZ_CHECK(Store(again, copy) == first);
    KORVEL_FUZZ_CHECK(again.GetRecordCount() == tables.GetRecordCount() && again.GetCount() == tables.GetCount());
    return 0;
}
