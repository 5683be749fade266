/*
 * Enters declarations into the scopes while a translation runs. Each call checks the names, picks
 * the table, fills a record on the stack and appends it, so a refused declaration adds no record.
 * Program, function and function block definitions also open a scope by making their member table
 * the current one, and EndOrgUnit steps back out. Enumerations and structures get a member table
 * as well but leave the current scope alone, so their members are added by the owner's id. Ids and
 * table indexes share the return value with failure codes: below zero is a failure.
 */
#include "EKvSymbolTable.h"
#include "KvSymbolTables.h"
#include "SymbMngrResults.h"

#include <string>

namespace {

bool IsMissing(const char* text) {
    return text == nullptr || *text == '\0';
}

} // namespace

// The two tests differ in reach: a new name must be free in the target table only, so it may hide
// one further out, while a type may come from any enclosing scope. A missing name or type skips
// its test, and callers that need one must test for it themselves.
HRESULT KvSymbolTables::CheckNames(const char* name, const char* typeName, bool inRoot) const {
    const int tableIndex = inRoot ? 0 : m_nCurrentTable;
    if (!IsMissing(name) && GetSymbolTable(tableIndex)->Find(name) >= 0)
        return SM_E_NAME_EXISTS;
    if (!IsMissing(typeName) && GetElementaryTypeId(typeName) == 0 && FindSymbol(tableIndex, typeName, true) < 0)
        return SM_E_TYPE_NOT_FOUND;
    return 0;
}

// A member name has to be unique within its structure only, so it may equal a variable of the
// current scope. The type is still looked up from the current scope; the null name passed on skips
// the test against that scope's names.
HRESULT KvSymbolTables::CheckMember(int structId, const char* name, const char* typeName) const {
    const int members = SymbolRecordAtAbs(structId).m_nMemberTableIndex;
    if (members >= 0 && !IsMissing(name) && GetSymbolTable(members)->Find(name) >= 0)
        return SM_E_MEMBER_EXISTS;
    return CheckNames(nullptr, typeName, false);
}

// Only enumeration values and structure members use ownerId; every other kind goes to the current
// table. The owner's class has to fit the kind, so a structure member offered with an
// enumeration's id gives SM_E_INVALID_ID.
HRESULT KvSymbolTables::GetMemberTableIndex(int kind, int ownerId) const {
    if (kind != skEnumValue && kind != skStructMember)
        return m_nCurrentTable;
    const KvSymbolRecord& owner = SymbolRecordAtAbs(ownerId);
    if (owner.m_nClass != (kind == skStructMember ? scStructure : scEnumeration))
        return SM_E_INVALID_ID;
    return owner.m_nMemberTableIndex >= 0 ? owner.m_nMemberTableIndex : SM_E_INVALID_TABLE;
}

// Does not look for duplicates: the callers have done that. It does refuse a missing name, which
// CheckNames lets through and DefineOrgUnit relies on.
HRESULT KvSymbolTables::AddFilled(int tableIndex, int kind, int typeClass, const std::int32_t* ranges, int rangeCount,
                                  int line, const char* file, const char* comment, const char* initValue,
                                  const char* absAddress, const char* typeName, const char* name, int flags) {
    KvSymbolTable* table = GetSymbolTable(tableIndex);
    if (IsMissing(name))
        return SM_E_NAME_EXPECTED;
    KvSymbolRecord record{};
    record.Init(tableIndex, table);
    // No assembler names in this version: the generator leaves them empty.
    if (HRESULT hr = record.Fill(kind, typeClass, ranges, rangeCount, line, GetFileIndex(file), nullptr, comment,
                                 initValue, absAddress, typeName, name, flags))
        return hr;
    // The record enters the table only after Fill has succeeded, so a failure leaves the table's
    // entries as they were.
    return table->AddRecord(record);
}

HRESULT KvSymbolTables::DefineOrgUnit(int typeClass, int line, const char* file, const char* comment,
                                      bool systemFunction, const char* typeName, const char* name) {
    if (HRESULT hr = CheckNames(name, typeName, false))
        return hr;
    // The record is added first because its member table needs the id as owner. Its own type name,
    // if given, has been checked above in the scope that encloses the unit.
    const HRESULT id = AddFilled(m_nCurrentTable, skDeclaration, typeClass, nullptr, 0, line, file, comment, nullptr,
                                 nullptr, typeName, name, systemFunction ? SM_FLAG_SYSTEM_FUNCTION : 0);
    if (id < 0)
        return id;
    KvSymbolTable* members = CreateMemberTable(id);
    KvSymbolRecord& record = m_Records[id];
    // Pointer and index are set together: the texts walk the pointer, while the lookups and the
    // stored block go by the index.
    record.m_pMemberTable = members;
    record.m_nMemberTableIndex = members->GetOwnIndex();
    // From here on declarations land inside the unit, until EndOrgUnit is called with this id.
    m_nCurrentTable = members->GetOwnIndex();
    return id;
}

HRESULT KvSymbolTables::DefineProgram(const char* name, const char* comment, const char* file, int line) {
    // A program can start at the root only; functions and function blocks are not held to that
    // here.
    if (m_nCurrentTable != 0)
        return SM_E_UNEXPECTED_CURRENT_TABLE;
    return DefineOrgUnit(scProgram, line, file, comment, false, nullptr, name);
}

HRESULT KvSymbolTables::DefineFunction(const char* name, const char* typeName, bool systemFunction,
                                       const char* comment, const char* file, int line) {
    return DefineOrgUnit(scFunction, line, file, comment, systemFunction, typeName, name);
}

HRESULT KvSymbolTables::DeclareFunctionBlock(const char* name, const char* comment, const char* file, int line) {
    return DefineOrgUnit(scFunctionBlock, line, file, comment, false, nullptr, name);
}

// Only the innermost open unit can be ended, so units close in the reverse order of their opening.
// The result is the record that owns the scope returned to: ending a function block declared
// inside program 5 gives 5, and ending program 5 itself gives 0.
HRESULT KvSymbolTables::EndOrgUnit(int unitId) {
    const KvSymbolRecord& unit = SymbolRecordAtAbs(unitId);
    if (unit.m_nMemberTableIndex != m_nCurrentTable || m_nCurrentTable == 0)
        return SM_E_UNEXPECTED_CURRENT_TABLE;
    const KvSymbolTable* owner = OwnerTableOf(unit);
    m_nCurrentTable = owner->GetOwnIndex();
    return owner->GetOwnerRecord();
}

// The common path of simple types, subranges and arrays. structId matters for structure members
// alone, and a bad one throws in the check before a table is chosen.
HRESULT KvSymbolTables::AddTyped(bool inRoot, int kind, int typeClass, const std::int32_t* ranges, int rangeCount,
                                 int line, const char* file, const char* comment, const char* initValue,
                                 const char* absAddress, const char* typeName, const char* name, int structId,
                                 int flags) {
    if (HRESULT hr = kind == skStructMember ? CheckMember(structId, name, typeName) : CheckNames(name, typeName, inRoot))
        return hr;
    const HRESULT tableIndex = inRoot ? 0 : GetMemberTableIndex(kind, structId);
    if (tableIndex < 0)
        return tableIndex;
    return AddFilled(tableIndex, kind, typeClass, ranges, rangeCount, line, file, comment, initValue, absAddress,
                     typeName, name, flags);
}

HRESULT KvSymbolTables::AddSimpleType(bool inRoot, int kind, int line, const char* file, const char* comment,
                                      const char* initValue, const char* absAddress, const char* typeName,
                                      const char* name, int structId, int flags) {
    // Without a name only a directly addressed variable is accepted. If the address is missing
    // too, the record is refused later in AddFilled with SM_E_NAME_EXPECTED.
    if (IsMissing(name)) {
        if (kind != skAbsoluteInstance)
            return SM_E_NAME_EXPECTED;
        // A directly addressed variable is named by its address.
        kind = skDirectVariable;
        name = absAddress;
    }
    // CheckNames would let a missing type pass, so it has to be stopped here.
    if (IsMissing(typeName))
        return E_INVALIDARG;
    return AddTyped(inRoot, kind, scSimple, nullptr, 0, line, file, comment, initValue, absAddress, typeName, name,
                    structId, flags);
}

HRESULT KvSymbolTables::AddSubrange(bool inRoot, int kind, int line, const char* file, const char* comment,
                                    const char* initValue, const char* absAddress, std::int32_t low,
                                    std::int32_t high, const char* typeName, const char* name, int structId,
                                    int flags) {
    if (IsMissing(name))
        return SM_E_NAME_EXPECTED;
    if (IsMissing(typeName))
        return E_INVALIDARG;
    // A subrange is kept as a single range, in the same form as one array dimension; the class
    // tells the two apart.
    const std::int32_t range[2] = {low, high};
    return AddTyped(inRoot, kind, scSubrange, range, 1, line, file, comment, initValue, absAddress, typeName, name,
                    structId, flags);
}

HRESULT KvSymbolTables::AddArray(bool inRoot, int kind, int line, const char* file, const char* comment,
                                 const char* initValue, const std::int32_t* ranges, int rangeCount,
                                 const char* absAddress, const char* typeName, const char* name, int structId,
                                 int flags) {
    if (IsMissing(name))
        return SM_E_NAME_EXPECTED;
    if (IsMissing(typeName))
        return E_INVALIDARG;
    // The count is tested before the pointer, so an array without dimensions reports
    // SM_E_DIMENSION_EXPECTED even when ranges is null.
    if (rangeCount <= 0)
        return SM_E_DIMENSION_EXPECTED;
    if (ranges == nullptr)
        return E_INVALIDARG;
    return AddTyped(inRoot, kind, scArray, ranges, rangeCount, line, file, comment, initValue, absAddress, typeName,
                    name, structId, flags);
}

HRESULT KvSymbolTables::DefineAlias(int flags, const char* name, int line, const char* file, const char* comment,
                                    const char* absAddress, const char* typeName) {
    if (IsMissing(name))
        return SM_E_ALIAS_EXPECTED;
    if (IsMissing(absAddress))
        return SM_E_NAME_EXPECTED;
    // Only the root table is searched, because that is where the alias will be entered.
    if (m_pData[0]->Find(name) >= 0)
        return SM_E_NAME_EXISTS;
    // Made for the current table, kept in the root table: aliases are global.
    KvSymbolRecord record{};
    // The owner index therefore names the scope of the definition, not the table that lists the
    // record, and OwnerTableOf leads back to that scope.
    record.Init(m_nCurrentTable, GetSymbolTable(m_nCurrentTable));
    if (HRESULT hr = record.Fill(skAlias, scSimple, nullptr, 0, line, GetFileIndex(file), nullptr, comment, nullptr,
                                 absAddress, typeName, name, flags))
        return hr;
    return m_pData[0]->AddRecord(record);
}

// The current table stays as it is, unlike in DefineOrgUnit, so variables declared next still go
// to the enclosing scope and no matching end call is needed to return to it.
HRESULT KvSymbolTables::DeclareOwner(int typeClass, int flags, const char* name, int line, const char* file,
                                     const char* comment, const char* initValue) {
    if (IsMissing(name))
        return SM_E_NAME_EXPECTED;
    if (HRESULT hr = CheckNames(name, nullptr, false))
        return hr;
    const HRESULT id = AddFilled(m_nCurrentTable, skDeclaration, typeClass, nullptr, 0, line, file, comment,
                                 initValue, nullptr, nullptr, name, flags);
    if (id < 0)
        return id;
    KvSymbolTable* members = CreateMemberTable(id);
    m_Records[id].m_pMemberTable = members;
    m_Records[id].m_nMemberTableIndex = members->GetOwnIndex();
    return id;
}

HRESULT KvSymbolTables::DeclareEnumeration(int flags, const char* name, int line, const char* file,
                                           const char* comment, const char* initValue) {
    return DeclareOwner(scEnumeration, flags, name, line, file, comment, initValue);
}

HRESULT KvSymbolTables::DeclareStructure(int flags, const char* name, int line, const char* file,
                                         const char* comment, const char* initValue) {
    return DeclareOwner(scStructure, flags, name, line, file, comment, initValue);
}

HRESULT KvSymbolTables::DefineEnumMember(int enumId, const char* name, int line, const char* comment) {
    if (IsMissing(name))
        return SM_E_NAME_EXPECTED;
    // An id that is not an enumeration, or one without a member table, comes back as a negative
    // code.
    const HRESULT tableIndex = GetMemberTableIndex(skEnumValue, enumId);
    if (tableIndex < 0)
        return tableIndex;
    KvSymbolTable* values = GetSymbolTable(tableIndex);
    // The values table is where the record goes, so it is checked too: the current table may have
    // changed since the enumeration was declared.
    if (GetSymbolTable(m_nCurrentTable)->Find(name) >= 0 || values->Find(name) >= 0)
        return SM_E_NAME_EXISTS;
    // The value is the number of values already present, so counting starts at 0 and the fourth
    // member gets "3". This holds as long as the table contains nothing but values.
    const std::string value = std::to_string(values->GetCount());
    KvSymbolRecord record{};
    record.Init(tableIndex, values);
    // The number is stored as the initial value text, from which the declaration text later takes
    // it.
    if (HRESULT hr = record.Fill(skEnumValue, scNone, nullptr, 0, line, 0, nullptr, comment, value.c_str(), nullptr,
                                 nullptr, name, SM_FLAG_CONSTANT))
        return hr;
    return values->AddRecord(record);
}

// There is no scope to leave here, so the call only trims the member table, and a record without
// one is accepted. The id must still be a structure or an enumeration.
HRESULT KvSymbolTables::EndDefineMembers(int id) {
    const KvSymbolRecord& record = SymbolRecordAtAbs(id);
    if (record.m_nClass != scStructure && record.m_nClass != scEnumeration)
        return SM_E_INVALID_ID;
    if (record.m_nMemberTableIndex >= 0)
        GetSymbolTable(record.m_nMemberTableIndex)->FreeExtra();
    return 0;
}
