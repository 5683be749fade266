/*
 * Finds symbols by name in a table, optionally climbing its parent tables, and answers questions
 * about types and members on top of that search. A name that is found gives a record index and a
 * failure gives a negative code, so callers test the sign. FindInCurrent and FindMember both go
 * through FindSymbol, while ResolveTypeName repeats the search to follow a chain of type names to
 * an enumeration.
 */
#include "EKvSymbolTable.h"
#include "KvSymbolTables.h"
#include "SymbMngrResults.h"

#include <iterator>
#include <strings.h>

namespace {

// The elementary type names in the order of their ids 1 to 27.
constexpr const char* kElementaryTypeNames[] = {
    "BOOL", "SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT", "ANY_INT",
    "REAL", "LREAL", "ANY_REAL", "ANY_NUM", "TIME", "DATE", "TIME_OF_DAY", "DATE_AND_TIME", "ANY_DATE",
    "STRING", "BYTE", "WORD", "DWORD", "LWORD", "ANY_BIT", "LABEL", "ANY",
};
constexpr int kElementaryTypeCount = static_cast<int>(std::size(kElementaryTypeNames));
constexpr int kTimeOfDayId = 17;
constexpr int kDateAndTimeId = 18;

} // namespace

HRESULT KvSymbolTables::FindSymbol(int tableIndex, const char* name, bool withParents) const {
    if (name == nullptr || *name == '\0')
        return SM_E_NAME_NOT_FOUND;
    const KvSymbolTable* table = GetSymbolTable(tableIndex);
    HRESULT found = table->Find(name);
    // Loaded parent chains are checked to end; built ones always do.
    while (found < 0 && withParents && table->GetParentIndex() >= 0) {
        table = GetSymbolTable(table->GetParentIndex());
        found = table->Find(name);
    }
    return found;
}

HRESULT KvSymbolTables::FindInCurrent(const char* name, bool withParents) const {
    return FindSymbol(m_nCurrentTable, name, withParents);
}

HRESULT KvSymbolTables::FindMember(int id, const char* name) const {
    // The table index is tested first, so a record without a valid member table gives
    // SM_E_INVALID_ID. Parents are left out of the search so that a name from an outer table is
    // not taken for a member.
    const int members = SymbolRecordAtAbs(id).m_nMemberTableIndex;
    if (members < 0 || members >= m_nCount)
        return SM_E_INVALID_ID;
    return FindSymbol(members, name, false);
}

int KvSymbolTables::GetElementaryTypeId(const char* typeName) {
    if (typeName == nullptr || *typeName == '\0')
        return 0;
    for (int i = 0; i < kElementaryTypeCount; ++i)
        if (::strcasecmp(typeName, kElementaryTypeNames[i]) == 0)
            return i + 1;
    // The short names map to the ids of the long ones: "TOD" gives 17, for which
    // GetElementaryTypeName answers "TIME_OF_DAY".
    if (::strcasecmp(typeName, "TOD") == 0)
        return kTimeOfDayId;
    if (::strcasecmp(typeName, "DT") == 0)
        return kDateAndTimeId;
    return 0;
}

const char* KvSymbolTables::GetElementaryTypeName(int typeId) {
    return typeId >= 1 && typeId <= kElementaryTypeCount ? kElementaryTypeNames[typeId - 1] : nullptr;
}

// Gives the index of the enumeration reached, 0 when the chain ends in an elementary type, or a
// negative code when a name is not found. With X of type Y and Y an enumeration, the second step
// returns Y's index.
HRESULT KvSymbolTables::ResolveTypeName(const char* typeName) const {
    try {
        const char* name = typeName;
        // Each step searches again from the current table, so shadowed names can form a loop: a
        // chain longer than the records there are is one, and stands for no enumeration.
        for (int steps = 0; steps <= m_Records.GetCount(); ++steps) {
            const HRESULT found = FindInCurrent(name, true);
            if (found < 0)
                return found;
            const KvSymbolRecord& record = SymbolRecordAtAbs(found);
            if (record.m_nClass == scEnumeration)
                return found;
            name = record.GetTypeName();
            if (GetElementaryTypeId(name) != 0)
                return 0;
        }
        return 0;
    } catch (const EKvSymbolTable&) {
        return SM_E_INVALID_ID;
    }
}

const char* KvSymbolTables::GetMemberData(int id, int n) const {
    try {
        const KvSymbolRecord& record = SymbolRecordAtAbs(id);
        const KvSymbolTable* members = GetSymbolTable(record.m_nMemberTableIndex);
        // A position outside the member table gives an empty text and an EKvSymbolTable gives
        // null, so callers can tell the two apart.
        if (n < 0 || n >= members->GetCount())
            return "";
        const char* name = SymbolRecordAtAbs(members->GetEntry(n)).GetName();
        return name ? name : "";
    } catch (const EKvSymbolTable&) {
        return nullptr;
    }
}

const char* KvSymbolTables::GetAsmName(int id) const {
    return SymbolRecordAtAbs(id).GetAsmName();
}
