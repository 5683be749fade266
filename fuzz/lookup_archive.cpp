// The compiler symbol table's stored image: a table that loads must answer for every symbol it
// holds and store, load and store again to the same bytes.
#include "FuzzSupport.h"

#include "kvutils/KvArchive.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupHost.h"

#include <cstring>
#include <string>

namespace {

// Empties the file on each call, so the copy file can take the first store, serve as the source of
// the reload and then take the second store.
std::string StoreTable(KvLookupTable& table, korvel_fuzz::MemFile& file)
{
    // With dontClose the handle outlives the archive, as the static file needs for the next input.
    KvArchive out(file.Empty(), KvArchive::store | KvArchive::dontClose);
    // Both the return code and the archive's own state must report success.
    KORVEL_FUZZ_CHECK(table.Serialize(out) == 0 && !out.Failed());
    return file.Contents();
}

} // namespace

// The tables and files are static and carry over between inputs, hence the Clear before each load.
KORVEL_FUZZ_TARGET
{
    SetLookupHost(nullptr);
    static korvel_fuzz::MemFile file("korvel-fuzz-lookup");
    // Building a table takes its large stores: one, emptied, serves every input.
    static KvLookupTable table(4, 4);
    table.Clear();
    {
        KvArchive ar(file.Load(data, size), KvArchive::load | KvArchive::dontClose);
        if (table.Serialize(ar) != 0) {
            // A refused image must leave no symbols behind, not a half-filled table.
            KORVEL_FUZZ_CHECK(table.GetSymbols().GetCount() == 0);
            return 0;
        }
    }
    SymbolArray& symbols = table.GetSymbols();
    for (int i = 0; i < symbols.GetCount() && i < 256; ++i) {
        // With 1000 symbols the queries stop after index 255; the round trip below still stores
        // the whole table.
        const SymbolName& s = symbols[i];
        const char* name = s.GetName();
        KORVEL_FUZZ_CHECK(name != nullptr);
        (void)std::strlen(s.GetFileName());
        (void)std::strlen(s.GetDefinition());
        // The results are dropped: these lookups only have to complete.
        table.FindName(name, KvLookupTable::kGlobal, true);
        table.FindName(name, 0, false);
        table.GetSymbolPosition(&s);
        table.GetSymbolXrefPosition(&s);
    }
    for (int i = 0; i < table.GetAbsOps().GetCount() && i < 256; ++i)
        table.GetAbsOperandXrefPosition(&table.GetAbsOps()[i]);
    for (int scope = 0; scope <= table.GetLastScope() && scope < 64; ++scope)
        table.GetParent(scope);

    static korvel_fuzz::MemFile copy("korvel-fuzz-lookup-copy");
    const std::string first = StoreTable(table, copy);
    static KvLookupTable again(4, 4);
    again.Clear();
    {
        ::lseek(copy.Handle(), 0, SEEK_SET);
        KvArchive ar(copy.Handle(), KvArchive::load | KvArchive::dontClose);
        KORVEL_FUZZ_CHECK(again.Serialize(ar) == 0);
    }
    KORVEL_FUZZ_CHECK(StoreTable(again, copy) == first);
    return 0;
}
