// The symbol manager: the IEC declarations that the translators make during a build, as a tree of
// scopes over one shared collection of records. Results are record ids (absolute indexes, >= 0) or
// the negative codes of SymbMngrResults.h; bad table and record indexes throw EKvSymbolTable.
#pragma once

#include "KvDataStoreBufferCollection.h"
#include "KvFileNamesCollection.h"
#include "KvSymbolRecordCollection.h"
#include "KvSymbolTable.h"
#include "kvutils/KvTPtrCollection.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

class KvSymbolTables : public KvTPtrCollection<KvSymbolTable> {
public:
    static constexpr const char* kStoredClassName = "KvSymbolTables";

    explicit KvSymbolTables(int nSize = 128, int nGrowBy = 128);
    ~KvSymbolTables() override;

    const char* GetStoredClassName() const override { return kStoredClassName; }
    // The stored block: 0, or 1014-1016 (frames), 1000 (damaged), 1001 (no memory), 1 (short
    // records). A failed load leaves the manager cleared.
    int Serialize(KvArchive& ar) override;

    // Only a fresh root table and the root record remain; the text store keeps its storage.
    void Clear();

    // --- Model ---
    KvSymbolTable* GetSymbolTable(int index) const;
    KvSymbolRecord& SymbolRecordAtAbs(int index);
    const KvSymbolRecord& SymbolRecordAtAbs(int index) const;
    // A member table for the record (0 < index < record count); the caller links it.
    KvSymbolTable* CreateMemberTable(int recordIndex);
    int GetFileIndex(const char* name) { return m_FileNames.GetFileIndex(name); }
    const char* GetFileName(int index) const { return m_FileNames.GetFileName(index); }

    int GetRecordCount() const { return m_Records.GetCount(); }
    int GetCurrentTable() const { return m_nCurrentTable; }
    int GetFileCount() const { return m_FileNames.GetCount(); }
    const KvDataStoreBufferCollection& GetTextStore() const { return m_TextStore; }

    // --- Lookup ---
    HRESULT FindSymbol(int tableIndex, const char* name, bool withParents) const;
    HRESULT FindInCurrent(const char* name, bool withParents) const;
    HRESULT FindMember(int id, const char* name) const;
    // The elementary type id of a name (1 BOOL .. 27 ANY, TOD 17, DT 18); 0 for others.
    static int GetElementaryTypeId(const char* typeName);
    // The canonical name of an elementary type id, or null.
    static const char* GetElementaryTypeName(int typeId);
    // The id of the enumeration the type name stands for, 0 when none, or a failure code.
    HRESULT ResolveTypeName(const char* typeName) const;
    // The name of member n (definition order); "" past the end; null without record or table.
    const char* GetMemberData(int id, int n) const;
    const char* GetAsmName(int id) const;

    // --- Definitions (record id or a failure code) ---
    HRESULT CheckNames(const char* name, const char* typeName, bool inRoot) const;
    HRESULT CheckMember(int structId, const char* name, const char* typeName) const;
    HRESULT GetMemberTableIndex(int kind, int ownerId) const;
    HRESULT DefineOrgUnit(int typeClass, int line, const char* file, const char* comment, bool systemFunction,
                          const char* typeName, const char* name);
    HRESULT DefineProgram(const char* name, const char* comment, const char* file, int line);
    HRESULT DefineFunction(const char* name, const char* typeName, bool systemFunction, const char* comment,
                           const char* file, int line);
    HRESULT DeclareFunctionBlock(const char* name, const char* comment, const char* file, int line);
    // The id of the enclosing unit (0 at the root).
    HRESULT EndOrgUnit(int unitId);
    HRESULT AddSimpleType(bool inRoot, int kind, int line, const char* file, const char* comment,
                          const char* initValue, const char* absAddress, const char* typeName, const char* name,
                          int structId, int flags);
    HRESULT AddSubrange(bool inRoot, int kind, int line, const char* file, const char* comment,
                        const char* initValue, const char* absAddress, std::int32_t low, std::int32_t high,
                        const char* typeName, const char* name, int structId, int flags);
    // ranges: rangeCount (low, high) pairs.
    HRESULT AddArray(bool inRoot, int kind, int line, const char* file, const char* comment, const char* initValue,
                     const std::int32_t* ranges, int rangeCount, const char* absAddress, const char* typeName,
                     const char* name, int structId, int flags);
    HRESULT DefineAlias(int flags, const char* name, int line, const char* file, const char* comment,
                        const char* absAddress, const char* typeName);
    HRESULT DeclareEnumeration(int flags, const char* name, int line, const char* file, const char* comment,
                               const char* initValue);
    HRESULT DefineEnumMember(int enumId, const char* name, int line, const char* comment);
    HRESULT DeclareStructure(int flags, const char* name, int line, const char* file, const char* comment,
                             const char* initValue);
    HRESULT EndDefineMembers(int id);

    // --- Instance declaration text ---
    // 0 and a zero-terminated copy in task-allocator memory (the caller frees it), or a failure code
    // and null.
    HRESULT GetInstanceText(int id, char** text) const;
    // The same text as a string.
    HRESULT BuildInstanceText(int id, std::string& text) const;
    // The elementary type id the record's type comes to, and whether it is scalar.
    HRESULT ResolveElementaryType(const KvSymbolRecord& record, int& typeId, bool& scalar) const;
    // The controller's data word for an elementary type id of ours (the compiler's width name), or null.
    static const char* GetDataWord(int typeId);

private:
    // Adds a filled record to the table with the given index and returns its id.
    HRESULT AddFilled(int tableIndex, int kind, int typeClass, const std::int32_t* ranges, int rangeCount, int line,
                      const char* file, const char* comment, const char* initValue, const char* absAddress,
                      const char* typeName, const char* name, int flags);
    HRESULT DeclareOwner(int typeClass, int flags, const char* name, int line, const char* file,
                         const char* comment, const char* initValue);
    HRESULT AddTyped(bool inRoot, int kind, int typeClass, const std::int32_t* ranges, int rangeCount, int line,
                     const char* file, const char* comment, const char* initValue, const char* absAddress,
                     const char* typeName, const char* name, int structId, int flags);
    int Validate() const;
    void LinkRecords();
    KvSymbolTable* NewRootTable();
    void CreateRootRecord();
    KvSymbolTable* OwnerTableOf(const KvSymbolRecord& record) const;

    int m_nCurrentTable = 0;
    KvFileNamesCollection m_FileNames;
    KvDataStoreBufferCollection m_TextStore;
    KvSymbolRecordCollection m_Records;
};

// The process's one symbol manager, registered by its owner; null when there is none.
KvSymbolTables* GetSymbolTables();
void SetSymbolTables(KvSymbolTables* symbolTables);
