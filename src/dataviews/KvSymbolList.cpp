/*
 * Builds the sorted row list of a symbol view from the compiler's lookup table and turns single
 * rows back into text. FillSymbolList walks the scopes, filters by the options and returns entries
 * that hold just flags, a scope number and an index. The entry functions resolve those numbers
 * against the lookup on each call, so a list fits only the table contents it was filled from and
 * must be refilled when they change.
 */
#include "KvSymbolList.h"

#include "compiler/lookup/AbsOpArray.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/SymbolRecords.h"
#include "compiler/lookup/SymbolTable.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

bool IsSystemName(const char* name) { return name && name[0] == '_'; }

// A plain symbol counts as an operand only if its definition is absolute; kinds not tested here
// always count as operands.
bool IsNonOperand(const SymbolName& s) {
    const int kind = s.GetKind();
    if (kind == SYMKIND_MACRO || kind == SYMKIND_STRUCT || kind == SYMKIND_MEMBER)
        return true;
    return kind == SYMKIND_PLAIN && !s.IsAbsoluteDefinition();
}

// The texts point into the symbol records, or into the operand texts of the fill: nothing is copied
// for a symbol, so a large table sorts about as fast as its names alone.
struct Keyed {
    KvSymbolEntry Entry;
    // Name and Absolute must never be null, since Compare hands them to strcmp; the fill stores ""
    // for a missing text.
    const char* Name;
    const char* Absolute;
    int Group; // 0: global or packed; else the scope
};

// Byte order, so case matters and digits are not read as numbers: "M10" sorts before "M2".
int Compare(const char* a, const char* b) { return std::strcmp(a, b); }

} // namespace

// IsSymbol decides which table Index counts in. An outdated index that is still in range yields
// whatever symbol now stands there, not null.
const SymbolName* SymbolOfEntry(const KvLookupTable& lookup, const KvSymbolEntry& entry) {
    const SymbolTable* scope = lookup.GetScope(entry.Scope);
    if (!scope || !(entry.Flags & KvSymbolEntry::IsSymbol) || entry.Index < 0 || entry.Index >= scope->GetSymbolCount())
        return nullptr;
    return scope->GetSymbolAt(entry.Index);
}

const AbsOpItem* OperandOfEntry(const KvLookupTable& lookup, const KvSymbolEntry& entry) {
    const SymbolTable* scope = lookup.GetScope(entry.Scope);
    if (!scope || (entry.Flags & KvSymbolEntry::IsSymbol) || entry.Index < 0 || entry.Index >= scope->GetOperandCount())
        return nullptr;
    return scope->GetSortedOperandAt(entry.Index);
}

std::string EntryName(const KvLookupTable& lookup, const KvSymbolEntry& entry) {
    const SymbolName* s = SymbolOfEntry(lookup, entry);
    return s && s->GetName() ? s->GetName() : "";
}

std::string EntryAbsoluteText(const KvLookupTable& lookup, const KvSymbolEntry& entry) {
    if (const SymbolName* s = SymbolOfEntry(lookup, entry))
        return s->GetDefinition() ? s->GetDefinition() : "";
    if (const AbsOpItem* item = OperandOfEntry(lookup, entry)) {
        char text[16] = {};
        FormatAbsoluteOperand(*item, text);
        return text;
    }
    return {};
}

// The order of the tests matters: a local entry of scope 3 gives "3" whatever its flags, and Dash
// wins over a known position.
std::string EntryTypeText(const KvSymbolEntry& entry) {
    if (entry.Scope != 0)
        return std::to_string(entry.Scope);
    if ((entry.Flags & KvSymbolEntry::Dash) || !(entry.Flags & KvSymbolEntry::HasPosition))
        return "-";
    if (entry.Flags & KvSymbolEntry::PositionHidden)
        return "";
    return "*";
}

std::vector<KvSymbolEntry> FillSymbolList(const KvLookupTable& lookup, const KvSymbolListOptions& options) {
    std::vector<Keyed> keyed;
    // Stable addresses for the operands' texts while the entries are sorted.
    std::deque<std::string> operandTexts;
    const int last = options.LocalSymbols ? lookup.GetLastScope() : 0;
    for (int scopeNumber = 0; scopeNumber <= last; ++scopeNumber) {
        const SymbolTable* scope = lookup.GetScope(scopeNumber);
        if (!scope)
            continue;
        // Packing changes the sort group only. A symbol of scope 3 then sorts among the globals,
        // but its entry keeps Scope 3 for later lookups.
        const int group = scopeNumber == 0 || options.PackLocals ? 0 : scopeNumber;
        for (int i = 0; i < scope->GetSymbolCount(); ++i) {
            const SymbolName* s = scope->GetSymbolAt(i);
            if (!s || !s->GetName())
                continue;
            if (!options.SystemNames && IsSystemName(s->GetName()))
                continue;
            // Used twice: to filter the symbol out, or to mark it with Dash when it is kept.
            const bool nonOperand = IsNonOperand(*s);
            if (!options.NonOperandNames && nonOperand)
                continue;
            KvSymbolEntry e;
            e.Flags = KvSymbolEntry::IsSymbol;
            e.Scope = scopeNumber;
            e.Index = i;
            if (lookup.GetSymbolXrefPosition(s).fileNumber >= 0)
                e.Flags |= KvSymbolEntry::HasPosition;
            if (nonOperand)
                e.Flags |= KvSymbolEntry::Dash;
            keyed.push_back({e, s->GetName(), s->GetDefinition() ? s->GetDefinition() : "", group});
        }
        if (!options.AbsoluteOperands)
            continue;
        for (int i = 0; i < scope->GetOperandCount(); ++i) {
            const AbsOpItem* item = scope->GetSortedOperandAt(i);
            if (!item)
                continue;
            KvSymbolEntry e;
            e.Scope = scopeNumber;
            e.Index = i;
            if (lookup.GetAbsOperandXrefPosition(item).fileNumber >= 0)
                e.Flags |= KvSymbolEntry::HasPosition;
            char text[16] = {};
            FormatAbsoluteOperand(*item, text);
            // In a vector, growth would move short texts held inside the string objects and leave
            // the Absolute pointers dangling.
            operandTexts.emplace_back(text);
            // The empty name puts operands ahead of the named symbols of their group when sorting
            // by name.
            keyed.push_back({e, "", operandTexts.back().c_str(), group});
        }
    }
    auto nameLess = [](const Keyed& a, const Keyed& b) {
        if (a.Group != b.Group)
            return a.Group < b.Group;
        if (const int c = Compare(a.Name, b.Name))
            return c < 0;
        return Compare(a.Absolute, b.Absolute) < 0;
    };
    auto absoluteLess = [](const Keyed& a, const Keyed& b) {
        if (a.Group != b.Group)
            return a.Group < b.Group;
        if (const int c = Compare(a.Absolute, b.Absolute))
            return c < 0;
        return Compare(a.Name, b.Name) < 0;
    };
    // Entries equal in group and both texts keep the fill order: by scope, symbols before
    // operands, then by index.
    if (options.AlphaSort)
        std::stable_sort(keyed.begin(), keyed.end(), nameLess);
    else
        std::stable_sort(keyed.begin(), keyed.end(), absoluteLess);
    std::vector<KvSymbolEntry> entries;
    entries.reserve(keyed.size());
    for (const Keyed& k : keyed)
        entries.push_back(k.Entry);
    return entries;
}
