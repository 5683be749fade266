/*
 * Keeps symbols in numbered scopes and recognises reserved words, quoted text and operand paths in
 * a line. Each scope is a SymbolTable built over the same four stores for symbols, texts,
 * cross-references and absolute operands; scope 0 is the global one. Init must have made scope 0
 * before others are opened, and Clear removes it again. Define checks a name against the reserved
 * words and the selected scope before adding it, and look-ups search the selected scope, then the
 * global one when asked. FindSymbol also records a cross-reference, so a look-up can change the
 * table.
 */
#include "KvLookupTable.h"

#include "ElementaryTypes.h"
#include "LookupHost.h"
#include "LookupMessages.h"
#include "LookupText.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Words must be upper-case, since only the searched text is upper-cased, and at most 20 characters
// long, the limit of MatchReserved.
constexpr const char* kReservedAsm[] = {
    "R", "X", "Y", "S", "D", "T", "L", "BIT", "BYTE", "WORD", "LONG", "FLOAT", "QWORD", "DOUBLE", "BOOL",
    "SINT", "USINT", "INT", "UINT", "DINT", "UDINT", "LINT", "ULINT", "REAL", "LREAL", "TIME", "DATE",
    "TIME_OF_DAY", "TOD", "DATE_AND_TIME", "DT", "STRING", "DWORD", "LWORD", "POINTER", "LOW", "HIGH",
    "LOWORD", "HIWORD", "INDX", "OFFSET", "OFFSET32", "BITPART", "BITCNT", "TYPEID", "SIZEOF", "__LOW",
    "__HIGH", "__LOWORD", "__HIWORD", "__INDX", "__OFFSET", "__OFFSET32", "__BITPART", "__BITCNT",
    "__TYPEID", "__SIZEOF", "__ABSOLUTE", "ALIGNED", "PUBLIC", "GLOBAL", "__LATENT_INSTANCE", "IF", "ELSE",
    "ELIF", "ENDIF", "IFDEF", "ELIFDEF", "CPM",
};
static_assert(sizeof(kReservedAsm) / sizeof(kReservedAsm[0]) == 69);

// Words of the assembler list that an IEC project leaves out.
bool IsAssemblerOnlyWord(const char* w)
{
    // The forms with two underscores are not listed, so an IEC project may use LOW as a name while
    // __LOW stays reserved.
    static const char* const kAsmOnly[] = {"R", "X", "Y", "S", "D", "T", "L", "LOW", "HIGH", "LOWORD",
                                           "HIWORD", "INDX", "OFFSET", "OFFSET32", "BITPART", "BITCNT",
                                           "TYPEID", "SIZEOF", "CPM"};
    for (const char* a : kAsmOnly) {
        if (std::strcmp(a, w) == 0)
            return true;
    }
    return false;
}

// The characters a reserved word is read over: letters, digits, "_" and "@".
constexpr auto kReservedWordChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '@';
    return t;
}();

// The reserved words by upper-case first character: where their entries start in `order`, and
// which lengths occur, so most words are turned away by their first character and length alone.
struct ReservedIndex {
    std::uint32_t lengths[256]; // bit n: a word of n characters starts so
    std::uint8_t start[257];    // entries of character c: order[start[c]] to order[start[c + 1]]
    std::uint8_t order[std::size(kReservedAsm)];
    std::uint8_t length[std::size(kReservedAsm)];
};

// Built at compile time from kReservedAsm, so a new word needs no change here. Entries of one
// first character lie side by side, in list order.
constexpr ReservedIndex kReservedIndex = [] {
    ReservedIndex x{};
    size_t n = 0;
    for (int c = 0; c < 256; ++c) {
        x.start[c] = static_cast<std::uint8_t>(n);
        for (size_t w = 0; w < std::size(kReservedAsm); ++w) {
            if (static_cast<unsigned char>(kReservedAsm[w][0]) != c)
                continue;
            const size_t len = std::char_traits<char>::length(kReservedAsm[w]);
            x.lengths[c] |= std::uint32_t(1) << len;
            x.length[n] = static_cast<std::uint8_t>(len);
            x.order[n++] = static_cast<std::uint8_t>(w);
        }
    }
    x.start[256] = static_cast<std::uint8_t>(n);
    return x;
}();
static_assert(std::size(kReservedAsm) < 256);

// The reserved word equal to (word, len) after upper-casing, or null. Words are looked up for every
// name of every line.
const char* MatchReserved(const char* word, size_t len)
{
    // Keeps the shift below within the 32 bits of lengths.
    if (len == 0 || len > 20)
        return nullptr;
    const unsigned char first = static_cast<unsigned char>(UpperChar(word[0]));
    if (!(kReservedIndex.lengths[first] >> len & 1))
        return nullptr;
    for (int k = kReservedIndex.start[first]; k < kReservedIndex.start[first + 1]; ++k) {
        if (kReservedIndex.length[k] != len)
            continue;
        const char* r = kReservedAsm[kReservedIndex.order[k]];
        size_t i = 1;
        while (i < len && UpperChar(word[i]) == r[i])
            ++i;
        if (i == len)
            return (LookupIsIecProject() && IsAssemblerOnlyWord(r)) ? nullptr : r;
    }
    return nullptr;
}

} // namespace

namespace {
// No reserved word has a digit among its first three characters, so a word with one there (an
// operand as R123 or X1.2) is turned away without a look-up.
constexpr int kDigitFreeHead = 3;
static_assert([] {
    for (const char* r : kReservedAsm) {
        for (int i = 0; i < kDigitFreeHead && r[i]; ++i) {
            if (r[i] >= '0' && r[i] <= '9')
                return false;
        }
    }
    return true;
}());

// FindReservedWord for a text that is there; read for an operand of every line.
[[gnu::always_inline]] inline const char* ReservedWordAt(const char* text)
{
    // Stops at the first character that cannot belong to a word, so a text shorter than three
    // characters is not read past its end.
    for (int i = 0; i < kDigitFreeHead && kReservedWordChars[static_cast<unsigned char>(text[i])]; ++i) {
        if (IsDigitChar(text[i]))
            return nullptr;
    }
    const char* end = text;
    while (kReservedWordChars[static_cast<unsigned char>(*end)])
        ++end;
    // Only a blank, a control character or the end may follow: INT[3] is no reserved word here.
    if (*end && !IsSpaceOrControl(*end))
        return nullptr;
    return MatchReserved(text, static_cast<size_t>(end - text));
}
} // namespace

const char* FindReservedWord(const char* text) { return text ? ReservedWordAt(text) : nullptr; }

const char* SkipReservedWords(const char* text)
{
    const char* p = SkipBlankChars(text);
    // The matched word has the length of r, so strlen(r) steps over it in text. "PUBLIC ALIGNED
    // X1" ends at X1, which the digit test turns away.
    while (const char* r = ReservedWordAt(p))
        p = SkipBlankChars(p + std::strlen(r));
    return p;
}

// Quoted literals are passed over whole, with '' inside one as a quote character. In 'a;''b' ; c a
// search for ";" finds the one after the literal. A literal without an end gives null.
const char* FindUnquoted(const char* text, char wanted, const char* stopCharacters)
{
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\'') {
            for (++p; *p; ++p) {
                if (*p == '\'') {
                    if (p[1] == '\'') {
                        ++p;
                        continue;
                    }
                    break;
                }
            }
            if (!*p)
                return nullptr;
            continue;
        }
        if (*p == wanted)
            return p;
        if (stopCharacters && std::strchr(stopCharacters, *p))
            return nullptr;
    }
    return nullptr;
}

// Brackets are accepted one by one without pairing, so the path ends at the first blank within an
// index.
const char* SkipOperandPath(const char* text, bool allowTilde, bool allowIndexes)
{
    const char* p = text;
    while (*p && (IsIdentChar(*p) || (allowTilde && (*p == '~' || *p == '.')) ||
                  (allowIndexes && (*p == '[' || *p == ']'))))
        ++p;
    return p;
}

KvLookupTable::KvLookupTable(int initialCapacity, int growValue)
    : m_symbols(65536, 65536), m_texts(0x40000), m_xrefs(65536, 65536), m_absOps(8192, 8192)
{
    m_xrefs.ReserveCapacity();
    Init(initialCapacity, growValue);
}

KvLookupTable::~KvLookupTable() = default;

// Leaves no scope at all, not even the global one; until Init runs again look-ups meet an empty
// m_scopes.
void KvLookupTable::Clear()
{
    // Numbered across every table of the process, so no two tables' stamps are ever equal.
    static std::atomic<std::uint32_t> clears{0};
    m_generation = ++clears;
    m_scopes.clear();
    m_parents.clear();
    m_currentScope = 0;
    m_lastScope = 0;
    m_capacity = 0;
    m_lastMessage = 0;
    m_texts.Clear();
    m_symbols.RemoveAllKeepSize();
    m_xrefs.RemoveAllKeepSize();
    m_absOps.RemoveAllKeepSize();
}

void KvLookupTable::Init(int initialCapacity, int growValue)
{
    Clear();
    m_initialCapacity = initialCapacity;
    m_growValue = growValue;
    // Set after Clear, which zeroes it; at least 1 for the global scope made below.
    m_capacity = initialCapacity > 0 ? initialCapacity : 1;
    m_scopes.reserve(static_cast<size_t>(m_capacity));
    m_parents.reserve(static_cast<size_t>(m_capacity));
    m_scopes.push_back(std::make_unique<SymbolTable>(m_symbols, m_texts, m_xrefs, m_absOps, false));
    m_parents.push_back(0);
    m_currentScope = 0;
    m_lastScope = 0;
}

int KvLookupTable::OpenScope()
{
    if (m_scopes.empty())
        return -1; // cleared and not initialised: no global scope to nest in
    if (m_lastScope + 1 >= m_capacity)
        m_capacity += 5;
    m_scopes.push_back(std::make_unique<SymbolTable>(m_symbols, m_texts, m_xrefs, m_absOps, true));
    m_parents.push_back(m_currentScope);
    // Scope numbers are not reused before the next Clear, so m_lastScope stays the last index of
    // m_scopes and a closed scope can still be read by its number.
    ++m_lastScope;
    m_currentScope = m_lastScope;
    return m_currentScope;
}

int KvLookupTable::CloseScope()
{
    if (m_currentScope > 0) {
        int parent = m_parents[static_cast<size_t>(m_currentScope)];
        // Falls back to the parent only if that is a macro expansion, otherwise straight to the
        // global scope: closing scope 3 with the plain scope 2 as parent gives 0. The closed table
        // itself is kept.
        m_currentScope = (parent > 0 && m_scopes[static_cast<size_t>(parent)]->IsMacroExpansion()) ? parent : 0;
    }
    return m_currentScope;
}

// The global scope is its own parent, so 0 comes back for it and -1 only for an unknown scope.
int KvLookupTable::GetParent(int scope) const
{
    return HasScope(scope) ? m_parents[static_cast<size_t>(scope)] : -1;
}

// text must be writable. The name is ended in place for the call and its separator put back, but
// the definition part stays changed: tabs become blanks and a zero ends it. Null means failure,
// with the reason in m_lastMessage.
SymbolName* KvLookupTable::Define(char* text, int fileNumber, int line, const char* fileName, int scopeSelector,
                                  int kind, int typeId)
{
    m_lastMessage = 0;
    if (!text || !IsIdentStart(*text)) {
        m_lastMessage = MSG_NOT_ALLOWED_NAME;
        return nullptr;
    }
    char* nameEnd = const_cast<char*>(SkipIdent(text));
    size_t nameLen = static_cast<size_t>(nameEnd - text);
    if (MatchReserved(text, nameLen)) {
        m_lastMessage = MSG_RESERVED_NAME;
        return nullptr;
    }
    char separator = *nameEnd;
    *nameEnd = 0; // the name alone, until the separator is restored
    struct Restore {
        char* at;
        char c;
        ~Restore() { *at = c; }
    } restore{nameEnd, separator};

    // Only a warning: the symbol can still be made, so a caller may find m_lastMessage set beside
    // a valid result.
    if (ParseAbsoluteOperand(text, nullptr))
        m_lastMessage = MSG_SUSPICIOUS_NAME;
    // Asked without the global fallback, so a local name may repeat a global one. A hit here also
    // records a cross-reference to the existing symbol when these are wanted.
    if (FindSymbol(text, scopeSelector, false)) {
        m_lastMessage = kind == SYMKIND_MACRO    ? MSG_MACRO_REDEFINITION
                        : kind == SYMKIND_STRUCT ? MSG_STRUCT_NAME_EXISTS
                                                 : MSG_NAME_REDEFINITION;
        return nullptr;
    }
    const char* definition = "";
    // A macro starts with an empty definition; its text is added through AppendToDefinition.
    if (kind != SYMKIND_MACRO && separator) {
        char* d = nameEnd + 1;
        while (*d == ' ' || *d == '\t')
            ++d;
        // Ends at ";" or the end of the text, then trims blanks: "CNT INT ; note" leaves "INT" as
        // the definition.
        char* end = d;
        for (; *end && *end != ';'; ++end) {
            if (*end == '\t')
                *end = ' ';
        }
        while (end > d && end[-1] == ' ')
            --end;
        *end = 0;
        definition = d;
    }
    SymbolTable* scope = SelectScope(scopeSelector);
    SymbolName* s = !scope ? nullptr : scope->Add(text, nameLen, definition, fileName, kind, typeId, fileNumber, line,
                               ScopeIndex(scopeSelector));
    if (!s) {
        m_lastMessage = MSG_SYMBOL_TABLE_FULL;
        return nullptr;
    }
    return s;
}

SymbolName* KvLookupTable::FindNameIn(const SymbolTable* first, const SymbolTable* second, const char* name,
                                      size_t len, std::uint32_t hash)
{
    SymbolName* s = first->FindName(name, len, hash);
    if (!s && second)
        s = second->FindName(name, len, hash);
    return s;
}

SymbolName* KvLookupTable::FindName(const char* name, int scopeSelector, bool globalFallback) const
{
    return name ? FindName(name, std::strlen(name), scopeSelector, globalFallback) : nullptr;
}

SymbolName* KvLookupTable::FindSymbol(const char* text, int scopeSelector, bool globalFallback)
{
    if (!text || !IsIdentStart(*text))
        return nullptr;
    // Only the leading identifier counts; text behind it is ignored.
    SymbolName* s = FindName(text, static_cast<size_t>(SkipIdent(text) - text), scopeSelector, globalFallback);
    // A hit counts as a use at the current source line; FindName looks up without this trace.
    if (s)
        AddSymbolXref(s, LookupCurrentFileNumber(), LookupCurrentLine(), false);
    return s;
}

SymbolName* KvLookupTable::FindSymbolInScope(int scope, const char* text)
{
    if (!HasScope(scope))
        return nullptr;
    int saved = m_currentScope;
    // Selector 0 follows m_currentScope, so it is swapped for the call and put back after it.
    m_currentScope = scope;
    SymbolName* s = FindSymbol(text, 0, false);
    m_currentScope = saved;
    return s;
}

SymbolName* KvLookupTable::FindByDefinition(const char* text, int scopeSelector, bool globalFallback) const
{
    if (!text || m_scopes.empty())
        return nullptr;
    if (scopeSelector == kGlobal)
        return m_scopes[0]->FindByDefinition(text);
    SymbolName* s = SelectScope(scopeSelector)->FindByDefinition(text);
    // When the current scope is the global one, the first search already covered scope 0.
    if (!s && globalFallback && m_currentScope != 0)
        s = m_scopes[0]->FindByDefinition(text);
    return s;
}

SymbolName* KvLookupTable::FindStructuredVariable(const char* text, int scopeSelector, bool globalFallback) const
{
    if (!text || m_scopes.empty())
        return nullptr;
    if (scopeSelector == kGlobal)
        return m_scopes[0]->FindStructuredVariable(text);
    SymbolName* s = SelectScope(scopeSelector)->FindStructuredVariable(text);
    if (!s && globalFallback && m_currentScope != 0)
        s = m_scopes[0]->FindStructuredVariable(text);
    return s;
}

SymbolName* KvLookupTable::GetSymbol(SymbolPosition position) const
{
    if (position.index < 0 || !HasScope(position.scope))
        return nullptr;
    return m_scopes[static_cast<size_t>(position.scope)]->GetSymbolAt(position.index);
}

// Looks in the current scope and the global one only; a symbol of another scope gives the default
// position.
SymbolPosition KvLookupTable::GetSymbolPosition(const SymbolName* symbol) const
{
    SymbolPosition pos;
    if (!symbol || m_scopes.empty())
        return pos;
    if (m_currentScope != 0) {
        int i = m_scopes[static_cast<size_t>(m_currentScope)]->IndexOfSymbol(symbol);
        if (i >= 0)
            return {m_currentScope, i};
    }
    int i = m_scopes[0]->IndexOfSymbol(symbol);
    if (i >= 0)
        return {0, i};
    return pos;
}

// Returns -1 when there is no symbol or cross-references are not wanted. A marked entry is the one
// GetSymbolXrefPosition looks for.
int KvLookupTable::AddSymbolXref(SymbolName* symbol, int fileNumber, int line, bool mark)
{
    if (!symbol || !LookupIsXrefWanted())
        return -1;
    return m_xrefs.AddXref(symbol->xref, fileNumber, line, mark);
}

AbsOpItem* KvLookupTable::AddAbsOperandUse(const ParsedAbsOperand& operand, int fileNumber, int line,
                                           int scopeSelector)
{
    AbsOpItem item = MakeAbsOpItem(operand.area, operand.width, operand.address, operand.bit);
    SymbolTable* scope = SelectScope(scopeSelector);
    AbsOpItem* found = !scope ? nullptr : scope->AddAbsOperandUse(item, fileNumber, line, ScopeIndex(scopeSelector));
    if (!found)
        m_lastMessage = MSG_SYMBOL_TABLE_FULL;
    return found;
}

XrefPosition KvLookupTable::GetSymbolXrefPosition(const SymbolName* symbol) const
{
    XrefPosition pos;
    int i = symbol ? m_xrefs.FindMarked(symbol->xref) : -1;
    if (i >= 0)
        pos = {m_xrefs[i].fileNumber, m_xrefs[i].line};
    return pos;
}

XrefPosition KvLookupTable::GetAbsOperandXrefPosition(const AbsOpItem* operand) const
{
    XrefPosition pos;
    int i = operand ? m_xrefs.FindMarked(operand->xref) : -1;
    if (i >= 0)
        pos = {m_xrefs[i].fileNumber, m_xrefs[i].line};
    return pos;
}

void KvLookupTable::SetDefinitionFile(SymbolName* symbol, const char* fileName)
{
    // Goes through scope 0 whichever scope is current, and does nothing when there is none.
    if (symbol && !m_scopes.empty())
        m_scopes[0]->SetDefinitionFile(symbol, fileName);
}

bool KvLookupTable::AppendToDefinition(SymbolName* symbol, const char* text, bool tracked)
{
    // Through the global scope, as the macro directive does: only its last symbol can grow.
    return symbol && !m_scopes.empty() && m_scopes[0]->AppendToDefinition(symbol, text, tracked);
}

// Tries the word itself as a type name, then, with resolveSymbols, as a symbol whose definition is
// one. That is a single step: a definition naming a further symbol is not followed. typeId and
// beyondDt are written only on a hit.
const char* KvLookupTable::ParseTypeName(bool iec, const char* text, int* typeId, bool resolveSymbols,
                                         bool* beyondDt)
{
    if (!text)
        return nullptr;
    char word[256];
    size_t len = 0;
    const char* p = text;
    // No type name has a digit, so INT2 stops at the 2 and fails the end test below.
    while (len < 254 && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_'))
        word[len++] = UpperChar(*p++);
    word[len] = 0;
    // IEC searches the whole table, the assembler only from BIT on, so INT is no type name there.
    int first = iec ? 0 : GetTypeNameAssemblerStart();
    auto lookup = [&](const char* name) -> int {
        for (int i = first; i < GetTypeNameTableSize(); ++i) {
            if (std::strcmp(GetTypeNameEntry(i).name, name) == 0)
                return i;
        }
        return -1;
    };
    int hit = -1;
    if (len && (!*p || IsSpaceOrControl(*p)))
        hit = lookup(word);
    if (hit < 0 && resolveSymbols) {
        size_t n = 0;
        const char* q = text;
        while (n < 254 && IsIdentChar(*q))
            word[n++] = UpperChar(*q++);
        word[n] = 0;
        if (n && (!*q || IsSpaceOrControl(*q))) {
            // The look-up can leave a cross-reference. The definition must equal a table name
            // exactly, so INT[3] or a lower-case name finds nothing.
            if (SymbolName* s = FindSymbol(word, 0, true))
                hit = lookup(s->GetDefinition());
        }
    }
    if (hit < 0)
        return nullptr;
    if (typeId)
        *typeId = GetTypeNameEntry(hit).id;
    // True from STRING on, for example for BYTE, and false for BOOL to DT.
    if (beyondDt)
        *beyondDt = hit >= GetTypeNameAfterDtStart();
    return GetTypeNameEntry(hit).name;
}
