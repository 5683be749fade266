// Lookups in the IEC symbol manager shared by the analysis and the watcher. Both take a failure of
// the symbol manager as "not there": an expression that cannot be resolved is an analysis error,
// never an exception.
#pragma once

#include "symbmngr/EKvSymbolTable.h"
#include "symbmngr/KvSymbolTables.h"

namespace kvdataviews {

// The record, or null for an index outside the records.
inline const KvSymbolRecord* SymbolRecordAt(const KvSymbolTables* sm, int id) {
    if (!sm || id < 1 || id >= sm->GetRecordCount())
        return nullptr;
    try {
        return &sm->SymbolRecordAtAbs(id);
    } catch (const EKvSymbolTable&) {
        return nullptr;
    }
}

// The record index of a name in the current table (no parent tables); 0 when not found.
inline int FindInCurrentTable(const KvSymbolTables* sm, const char* name) {
    if (!sm || !name || !*name)
        return 0;
    try {
        const HRESULT id = sm->FindInCurrent(name, false);
        return id > 0 ? int(id) : 0;
    } catch (const EKvSymbolTable&) {
        return 0;
    }
}

} // namespace kvdataviews
