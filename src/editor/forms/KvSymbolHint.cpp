#include "KvSymbolHint.h"

#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "compiler/lookup/AbsoluteOperand.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"

#include <cstring>
#include <vector>

namespace {

bool IsWordBreak(char c) { return c == '\t' || c == ' ' || c == ',' || c == '.' || c == '~'; }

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
    const SymbolName* candidate = nullptr;
    while (*p && *p != '\n' && *p != ';') {
        const char* end = p;
        while (IsIdentChar(*end))
            ++end;
        if (end > p) {
            const std::string word(p, end);
            if (const SymbolName* symbol = table->FindSymbol(word.c_str(), KvLookupTable::kGlobal, true)) {
                const char* definition = symbol->GetDefinition();
                if ((definition && *definition) || (symbol->flags & 1))
                    return symbol;
                if (symbol->GetKind() == SYMKIND_STRUCTVAR && operand) {
                    const char* q = p;
                    while (IsIdentChar(*q) || *q == '~')
                        ++q;
                    *operand = std::string(p, q);
                    return symbol;
                }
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
        if (kind != SYMKIND_MACRO && kind != SYMKIND_STRUCT && absoluteName && absoluteName(value, absolute))
            value = absolute;
        // The table keeps no comment of a definition.
        return SymbolHintText(symbol->GetName(), kind, value, "");
    }
    const std::size_t semicolon = line.find(';', 1);
    if (semicolon == std::string::npos)
        return {};
    return operand.empty() ? line.substr(semicolon) : operand + "  " + line.substr(semicolon);
}
