#pragma once

#include "LookupList.h"
#include "SymbolRecords.h"

#include <cstddef>

class KvArchive;
class SymbolArray;
class SymbolBuffer;
class XrefArray;
class AbsOpArray;

// One scope: four index lists over the shared stores.
class SymbolTable {
public:
    static constexpr const char* kClassName = "SymbolTable";
    static constexpr const char* kListClassName = "KvTCollection<int,int>";

    SymbolTable(SymbolArray& symbols, SymbolBuffer& texts, XrefArray& xrefs, AbsOpArray& absOps);
    // Presized lists: 512 entries (presizeSmall) or 0x4000.
    SymbolTable(SymbolArray& symbols, SymbolBuffer& texts, XrefArray& xrefs, AbsOpArray& absOps,
                bool presizeSmall);

    SymbolName* Add(const char* name, size_t nameLen, const char* definition, const char* fileName,
                    int kind, int typeId, int fileNumber, int line, int scope);
    SymbolName* FindName(const char* name, size_t nameLen) const;
    SymbolName* FindByDefinition(const char* text) const;
    SymbolName* FindStructuredVariable(const char* text) const;
    int IndexOfSymbol(const SymbolName* record) const;
    void SetDefinitionFile(SymbolName* record, const char* fileName);
    bool AppendToDefinition(SymbolName* record, const char* text, bool tracked);

    AbsOpItem* FindAbsOperand(const AbsOpItem& operand) const;
    AbsOpItem* AddAbsOperandUse(const AbsOpItem& operand, int fileNumber, int line, int scope);
    AbsOpItem* InsertAbsOperand(const AbsOpItem& operand);

    int GetSymbolCount() const { return m_definitionOrder.GetCount(); }
    SymbolName* GetSymbolAt(int position) const; // by definition order
    int GetOperandCount() const { return m_operandList.GetCount(); }
    AbsOpItem* GetOperandAt(int position) const; // in order of first use
    AbsOpItem* GetSortedOperandAt(int position) const;

    // Macro expansion state of the compiler's line reader; not stored.
    SymbolName* m_macro = nullptr;
    int m_bodyPosition = -1; // offset in the text store; -1: no expansion in progress
    bool m_expansionStarted = false;
    bool IsMacroExpansion() const { return m_bodyPosition >= 0; }

    int Serialize(KvArchive& ar);
    // After loading: every index points into its store.
    bool IsConsistent() const;

private:
    int LowerBoundName(const char* name, size_t nameLen, bool upper) const;
    int LowerBoundOperand(const AbsOpItem& operand, bool upper) const;

    SymbolArray& m_symbols;
    XrefArray& m_xrefs;
    SymbolBuffer& m_texts;
    LookupList<int> m_definitionOrder;
    LookupList<int> m_nameIndex;
    AbsOpArray& m_absOps;
    LookupList<int> m_operandList;
    LookupList<int> m_operandIndex;
};
