#pragma once

#include "AbsOpArray.h"
#include "AbsoluteOperand.h"
#include "kvutils/StreamableObject.h"
#include "SymbolArray.h"
#include "SymbolBuffer.h"
#include "SymbolRecords.h"
#include "SymbolTable.h"
#include "XrefArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KvArchive;

// Called with an identifier no scope knows; returns a symbol or null.
using UnknownNameCallback = SymbolName* (*)(const char* start, const char* end, void* userData);

// The compiler's symbol table: scopes over four shared stores.
//
// Texts handed to Define, ExpandExpression, ResolveStructPath, ExpandIndexExpressions and ExpandItem
// are edited in place. A buffer size of 0 means the caller's buffer has room for any result.
class KvLookupTable : public StreamableObject {
public:
    static constexpr const char* kClassName = "KvLookupTable";
    // Scope selector of the global scope; any other value selects the current scope.
    static constexpr int kGlobal = 1;

    KvLookupTable(int initialCapacity = 128, int growValue = 128);
    ~KvLookupTable() override;

    void Init(int initialCapacity, int growValue);
    void Clear();
    int OpenScope();
    int CloseScope();

    SymbolName* Define(char* text, int fileNumber, int line, const char* fileName, int scopeSelector, int kind,
                       int typeId = 0);
    SymbolName* FindSymbol(const char* text, int scopeSelector, bool globalFallback);
    SymbolName* FindSymbolInScope(int scope, const char* text);
    SymbolName* FindName(const char* name, int scopeSelector, bool globalFallback) const;
    // Inline up to the name filters: most names looked for (mnemonics, registers) are no symbol,
    // and are told so without a call.
    [[gnu::always_inline]] SymbolName* FindName(const char* name, size_t len, int scopeSelector,
                                                bool globalFallback) const
    {
        if (!name || len == 0 || m_scopes.empty())
            return nullptr;
        const std::uint32_t hash = SymbolTable::NameHash(name, len);
        const SymbolTable* first = scopeSelector == kGlobal ? m_scopes[0].get() : SelectScope(scopeSelector);
        const SymbolTable* second =
            scopeSelector != kGlobal && globalFallback && m_currentScope != 0 ? m_scopes[0].get() : nullptr;
        if (first->SurelyLacks(hash) && (!second || second->SurelyLacks(hash)))
            return nullptr;
        return FindNameIn(first, second, name, len, hash);
    }
    SymbolName* FindByDefinition(const char* text, int scopeSelector, bool globalFallback) const;
    SymbolName* FindStructuredVariable(const char* text, int scopeSelector, bool globalFallback) const;
    SymbolName* GetSymbol(SymbolPosition position) const;
    SymbolPosition GetSymbolPosition(const SymbolName* symbol) const;

    int AddSymbolXref(SymbolName* symbol, int fileNumber, int line, bool mark);
    AbsOpItem* AddAbsOperandUse(const ParsedAbsOperand& operand, int fileNumber, int line, int scopeSelector);
    XrefPosition GetSymbolXrefPosition(const SymbolName* symbol) const;
    XrefPosition GetAbsOperandXrefPosition(const AbsOpItem* operand) const;
    void SetDefinitionFile(SymbolName* symbol, const char* fileName);
    bool AppendToDefinition(SymbolName* symbol, const char* text, bool tracked);

    // Types (see ElementaryTypes.h for the table itself).
    const char* ParseTypeName(bool iec, const char* text, int* typeId, bool resolveSymbols, bool* beyondDt);

    // Operand language. Results of ExpandExpression: 1 success, -1 success with a macro, 0 failure
    // (GetLastMessage). A type result is an elementary type id or the address of a structure symbol
    // (see TypeResultStructure).
    int ExpandExpression(char* text, int bufferSize, bool evaluateOperators, bool recordXrefs, bool substitute,
                         const char* pouContext = nullptr, SymbolName* pouStruct1 = nullptr,
                         SymbolName* pouStruct2 = nullptr, SymbolName* pouStruct3 = nullptr,
                         int lookupScope = -1, intptr_t* typeResult = nullptr, bool* widthNameResult = nullptr,
                         UnknownNameCallback unknownName = nullptr, void* userData = nullptr);
    int ResolveStructPath(char* text, int bufferSize, intptr_t* typeResult = nullptr, intptr_t* typeResult2 = nullptr,
                          bool* widthNameResult = nullptr, SymbolName** containingStructure = nullptr);
    bool ExpandIndexExpressions(char* text, int bufferSize);
    bool ExpandItem(char*& pos, const char* terminators, bool recordXrefs, char* bufferStart, int bufferSize);
    // Replaces [start, end) by newText (null deletes it) and moves the rest of the text.
    static void ReplaceText(char* start, char* end, const char* newText);

    static SymbolName* TypeResultStructure(intptr_t typeResult)
    {
        return typeResult > 255 ? reinterpret_cast<SymbolName*>(typeResult) : nullptr;
    }

    // What FindName's answers depend on (see NameStamp).
    NameStamp GetNameStamp() const { return {m_generation, m_symbols.GetCount(), m_currentScope}; }

    int GetLastMessage() const { return m_lastMessage; }
    void SetLastMessage(int id) { m_lastMessage = id; }
    int GetCurrentScope() const { return m_currentScope; }
    int GetLastScope() const { return m_lastScope; }
    int GetCapacity() const { return m_capacity; }
    int GetInitialCapacity() const { return m_initialCapacity; }
    int GetGrowValue() const { return m_growValue; }
    int GetParent(int scope) const;
    // Inline: the line reader asks for the current scope at every line.
    SymbolTable* GetScope(int scope) const
    {
        return HasScope(scope) ? m_scopes[static_cast<size_t>(scope)].get() : nullptr;
    }
    SymbolArray& GetSymbols() { return m_symbols; }
    SymbolBuffer& GetTexts() { return m_texts; }
    XrefArray& GetXrefs() { return m_xrefs; }
    AbsOpArray& GetAbsOps() { return m_absOps; }

    int Serialize(KvArchive& ar) override;
    const char* GetStoredClassName() const override { return kClassName; }

private:
    struct Expansion;
    // The name in the first scope, else in the second (when there is one).
    static SymbolName* FindNameIn(const SymbolTable* first, const SymbolTable* second, const char* name,
                                  size_t len, std::uint32_t hash);
    SymbolTable* SelectScope(int scopeSelector) const { return GetScope(ScopeIndex(scopeSelector)); }
    int ScopeIndex(int scopeSelector) const { return scopeSelector == kGlobal ? 0 : m_currentScope; }
    // After Clear the last scope reads 0 but no scope exists until Init.
    bool HasScope(int scope) const { return scope >= 0 && scope < static_cast<int>(m_scopes.size()); }
    int Load(KvArchive& ar);
    int Store(KvArchive& ar);
    bool IsConsistent() const;

    int ExpandPhaseSymbols(Expansion& x);
    int ExpandPhaseTypeId(Expansion& x);
    int ExpandPhaseSizeof(Expansion& x);
    int ExpandPhaseAbsolute(Expansion& x);
    int ExpandPhaseStructPaths(Expansion& x);
    int ExpandPhaseOperators(Expansion& x);
    int EvalOperator(Expansion& x, int op, size_t opStart, size_t opEnd, size_t& resume);
    int ResolveStructPathAt(Expansion& x, size_t at, intptr_t* typeResult, intptr_t* typeResult2,
                            bool* widthNameResult, SymbolName** containingStructure);

    std::vector<std::unique_ptr<SymbolTable>> m_scopes;
    std::vector<int> m_parents;
    int m_currentScope = 0;
    int m_lastScope = 0;
    int m_capacity = 0;
    int m_lastMessage = 0;
    int m_initialCapacity = 0;
    int m_growValue = 0;
    std::uint32_t m_generation = 0; // the number of its last clear among all tables' clears
    SymbolArray m_symbols;
    SymbolBuffer m_texts;
    XrefArray m_xrefs;
    AbsOpArray m_absOps;
};

// Reserved words of the project's kind (IEC flag of the host).
const char* FindReservedWord(const char* text);
const char* SkipReservedWords(const char* text);
// First wanted character outside single-quoted texts, or null when the text ends or a stop
// character comes first.
const char* FindUnquoted(const char* text, char wanted, const char* stopCharacters);
// Skips identifier characters, and "~" and "." or "[" "]" when allowed.
const char* SkipOperandPath(const char* text, bool allowTilde, bool allowIndexes);
