/*
 * Turns one source line into its short hint text. SymbolHintOfLine drives the work: FindLineSymbol
 * looks the words of a normalized copy up in the symbol table, the symbol's definition is replaced
 * by an absolute name or narrowed to one structure item where that succeeds, and SymbolHintText
 * joins name and value. A line without a symbol falls back to its comment, preceded by an absolute
 * operand if the scan met one. No state is kept between calls here; without a symbol table only
 * the comment can be shown.
 */
#include "KvSymbolHint.h"

#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "compiler/lookup/AbsoluteOperand.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/StructDescr.h"

#include <cstdlib>
#include <cstring>

#include <strings.h>
#include <vector>

namespace {

// Newline, ';' and the terminating zero are not breaks, so loops that must stop at them test for
// them separately.
bool IsWordBreak(char c) { return c == '\t' || c == ' ' || c == ',' || c == '.' || c == '~'; }

// The item of a structured variable that the operand names: the area letter of the value's address,
// then for timers the base, "." and the width letter and offset, else the width letter and the base
// plus the offset; a BOOL item its bit. Empty when no item matches.
std::string StructItemHint(KvLookupTable& table, const std::string& name, const std::string& value,
                           const std::string& operand) {
    if (operand.empty())
        return {};
    const char* pos = value.c_str();
    StructDescr walker(table, pos, false, true);
    if (walker.GetDeclaredCount() == 0)
        return {};
    while (*pos == ' ' || *pos == '\t')
        ++pos;
    if (!*pos)
        return {};
    const char area = *pos;
    // The address is read as a letter and digits: "D100" gives area 'D' and base 100. Without
    // digits atoi yields 0.
    const int base = std::atoi(pos + 1);
    for (;;) {
        const int c = walker.Next();
        if (c == SC_NESTED || c == SC_START)
            continue;
        // Any other class that is not elementary ends the walk without a hint; a matching item is
        // the only other way out of the loop.
        if (!IsElementaryClass(c))
            return {};
        char path[512];
        if (!walker.FormatItemPath(path, sizeof path) || strcasecmp((name + "~" + path).c_str(), operand.c_str()) != 0)
            continue;
        const std::string width = c == SC_WORD ? "W" : c == SC_LONG ? "L" : c == SC_FLOAT ? "F" : "";
        const int offset = walker.GetItemOffset();
        // With base 100, a word item at offset 4 in area 'D' ends in "DW104", and a bit item there
        // with bit number 11 in "D104.3". In area 'T' with base 5 the word item gives "T5.W4", the
        // base and offset staying apart.
        std::string hint = operand + ": " + area;
        if (area == 'T' || area == 't')
            hint += std::to_string(base) + "." + width + std::to_string(offset);
        else
            hint += width + std::to_string(base + offset);
        if (c == SC_BIT)
            hint += "." + std::to_string(walker.GetBitNumber() % 8);
        return hint;
    }
}

} // namespace

const SymbolName* FindLineSymbol(const std::string& line, std::string* operand) {
    KvLookupTable* table = GetTheLookupTable();
    if (!table)
        return nullptr;
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    Compiler380::NormalizeSourceLine(text.data());
    const char* p = text.data();
    while (*p == ' ' || *p == '\t')
        ++p;
    // Holds a symbol that has neither a definition nor flag bit 1. The scan goes on in search of a
    // better one, so the last such symbol is returned if nothing else turns up; an absolute
    // operand met later drops it and returns null.
    const SymbolName* candidate = nullptr;
    while (*p && *p != '\n' && *p != ';') {
        const char* end = p;
        while (IsIdentChar(*end))
            ++end;
        if (end > p) {
            const std::string word(p, end);
            if (const SymbolName* symbol = table->FindSymbol(word.c_str(), KvLookupTable::kGlobal, true)) {
                // A structured variable is taken with its item path first: its value is its type
                // and address, so the value alone would never let the hint reach the item.
                if (symbol->GetKind() == SYMKIND_STRUCTVAR && operand) {
                    const char* q = p;
                    while (IsIdentChar(*q) || *q == '~')
                        ++q;
                    *operand = std::string(p, q);
                    return symbol;
                }
                const char* definition = symbol->GetDefinition();
                if ((definition && *definition) || (symbol->flags & 1))
                    return symbol;
                candidate = symbol;
            }
        } else if (operand) {
            const char* q = p;
            while (*q && !IsWordBreak(*q) && *q != ';')
                ++q;
            const std::string word(p, q);
            ParsedAbsOperand parsed{};
            if (!word.empty() && ParseAbsoluteOperand(word.c_str(), &parsed)) {
                *operand = word;
                return nullptr;
            }
        }
        // The next word starts after a break character and the blanks behind it.
        while (*p && !IsWordBreak(*p) && *p != ';' && *p != '\n')
            ++p;
        while (IsWordBreak(*p) || *p == ' ')
            ++p;
    }
    return candidate;
}

std::string SymbolHintText(const std::string& name, int kind, const std::string& value, const std::string& comment) {
    std::string hint;
    if (kind == SYMKIND_MACRO)
        hint = name + ": MAKRO";
    else if (kind != SYMKIND_STRUCT)
        hint = name + ": " + value;
    // A structure's hint is still empty here, so its comment is left out as well.
    if (!hint.empty() && !comment.empty())
        hint += "    ; " + comment;
    return hint;
}

std::string SymbolHintOfLine(const std::string& line, const AbsoluteNameLookup& absoluteName) {
    std::string operand;
    if (const SymbolName* symbol = FindLineSymbol(line, &operand)) {
        const char* definition = symbol->GetDefinition();
        std::string value = definition ? definition : "";
        const int kind = symbol->GetKind();
        std::string absolute;
        // The absolute name wins over the structure item, which is looked up only when no absolute
        // name was found. The lookup is tested before the call because calling an empty
        // std::function throws.
        if (kind != SYMKIND_MACRO && kind != SYMKIND_STRUCT && absoluteName && absoluteName(value, absolute))
            value = absolute;
        else if (kind == SYMKIND_STRUCTVAR)
            if (std::string item = StructItemHint(*GetTheLookupTable(), symbol->GetName(), value, operand); !item.empty())
                return item;
        // The table keeps no comment of a definition.
        return SymbolHintText(symbol->GetName(), kind, value, "");
    }
    // The search starts at the second character: "LD 1 ;note" gives ";note", while ";note" alone
    // gives nothing.
    const std::size_t semicolon = line.find(';', 1);
    if (semicolon == std::string::npos)
        return {};
    return operand.empty() ? line.substr(semicolon) : operand + "  " + line.substr(semicolon);
}
