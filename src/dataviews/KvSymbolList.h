// The lines of the symbol-table window, made from the last build's symbol table: one entry per shown
// symbol or absolute operand, by the window's five display options and its two sorts.
//
// System names begin with "_" (the compiler's and the libraries' own). Non-operand names are the
// symbols that name no place in the controller: macros, structure types and members, and constants
// (a plain symbol whose definition is not an absolute operand). Local symbols (scope above 0) follow
// the global ones scope by scope; packed, they are sorted in among the global ones instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KvLookupTable;
struct AbsOpItem;
struct SymbolName;

struct KvSymbolListOptions {
    bool SystemNames = false;
    bool NonOperandNames = false;
    bool AbsoluteOperands = false;
    bool LocalSymbols = false;
    bool PackLocals = true;
    bool AlphaSort = true;
};

struct KvSymbolEntry {
    enum : std::uint8_t { IsSymbol = 1, Dash = 2, HasPosition = 4, PositionHidden = 8 };
    std::uint8_t Flags = 0;
    int Scope = 0;
    int Index = 0; // definition order (symbols) or sorted operand index in the scope
};

std::vector<KvSymbolEntry> FillSymbolList(const KvLookupTable& lookup, const KvSymbolListOptions& options);

// An entry's records; null when the scope or the index is gone.
const SymbolName* SymbolOfEntry(const KvLookupTable& lookup, const KvSymbolEntry& entry);
const AbsOpItem* OperandOfEntry(const KvLookupTable& lookup, const KvSymbolEntry& entry);
// The name (empty for an absolute operand) and the absolute column's text.
std::string EntryName(const KvLookupTable& lookup, const KvSymbolEntry& entry);
std::string EntryAbsoluteText(const KvLookupTable& lookup, const KvSymbolEntry& entry);
// The Type column: the scope number of a local, else "-", "" or "*".
std::string EntryTypeText(const KvSymbolEntry& entry);
