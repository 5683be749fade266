#pragma once

#include "LookupList.h"
#include "SymbolRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
    SymbolName* FindName(const char* name, size_t nameLen) const
    {
        return FindName(name, nameLen, NameHash(name, nameLen));
    }
    // The same with the name's hash known: one name is looked for in more than one scope. Inline up
    // to the filter, which answers for most names looked for: mnemonics and registers are no symbol.
    SymbolName* FindName(const char* name, size_t nameLen, std::uint32_t hash) const
    {
        if (!name || nameLen == 0)
            return nullptr;
        if (m_nameHashed != m_nameIndex.GetCount())
            SyncNameHash();
        return MayHoldName(hash) ? ProbeName(name, nameLen, hash) : nullptr;
    }
    // True only when the name is certainly not in this scope; false may still be a miss. Reads
    // and changes nothing, so a caller can answer a miss without a call.
    bool SurelyLacks(std::uint32_t hash) const
    {
        return m_nameHashed == m_nameIndex.GetCount() && !MayHoldName(hash);
    }
    static std::uint32_t NameHash(const char* name, size_t nameLen)
    {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < nameLen; ++i)
            h = (h ^ static_cast<unsigned char>(name[i])) * 0x100000001B3ull;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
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
    // The name and operand indexes are the sorted lists the stored image holds (equal keys in the
    // order they came). A new entry is put at the end, and the unsorted tail is merged in only when
    // the sorted order is read, so adding stays linear. Lookups go through hashes that keep, for
    // each name or operand, the entry a search of the sorted list would find: the first that came.
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t entry = 0; // position + 1; 0 free
    };
    // An operand's slot: its key, which tells it apart alone, and its record, which never moves.
    struct OperandSlot {
        std::uint32_t hash = 0;
        std::int32_t entry = 0;
        AbsOpItem* operand = nullptr;
    };
    // The bodies of FindAbsOperand and InsertAbsOperand, inlined where operand uses are added.
    inline AbsOpItem* FindOperand(const AbsOpItem& operand) const;
    inline AbsOpItem* InsertOperand(const AbsOpItem& operand);
    void SortNameIndex() const;
    void SortOperandIndex() const;
    void SyncNameHash() const;
    void SyncOperandHash() const;
    const char* NameOf(int position) const;
    void PutName(int position, std::uint32_t hash) const;
    SymbolName* ProbeName(const char* name, size_t nameLen, std::uint32_t hash) const;
    // The word of the name filter a hash falls in, and the two bits it sets there; the filter has
    // eight bits a name slot, at least four words, its size a power of two.
    std::uint64_t FilterMarks(std::uint32_t hash, std::size_t& word) const
    {
        const std::uint64_t mixed = hash * 0x9E3779B97F4A7C15ull;
        word = static_cast<std::size_t>(mixed >> 32) & (m_nameFilter.size() - 1);
        return std::uint64_t(1) << (mixed >> 58) | std::uint64_t(1) << (mixed >> 26 & 63);
    }
    bool MayHoldName(std::uint32_t hash) const
    {
        if (m_nameFilter.empty())
            return false;
        std::size_t word;
        const std::uint64_t marks = FilterMarks(hash, word);
        return (m_nameFilter[word] & marks) == marks;
    }
    void FilterName(std::uint32_t hash) const;
    void PutOperand(int position) const;
    void ForgetIndexes(); // after a load: everything rebuilt from the stored lists

    SymbolArray& m_symbols;
    XrefArray& m_xrefs;
    SymbolBuffer& m_texts;
    LookupList<int> m_definitionOrder;
    mutable LookupList<int> m_nameIndex;
    AbsOpArray& m_absOps;
    LookupList<int> m_operandList;
    mutable LookupList<int> m_operandIndex;

    mutable int m_nameSorted = 0;     // leading entries of m_nameIndex in order
    mutable int m_operandSorted = 0;
    mutable int m_nameHashed = 0;     // entries of the lists the hashes hold
    mutable int m_operandHashed = 0;
    mutable KvBlockVector<Slot> m_nameSlots;
    // Bits set by the hashes of the names in m_nameSlots: a clear bit tells a name is not there.
    mutable std::vector<std::uint64_t> m_nameFilter; // sized exactly: most scopes hold a few names
    mutable KvBlockVector<OperandSlot> m_operandSlots;
};
