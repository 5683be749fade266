// The operand language of KvLookupTable: expansion of symbols, structure paths and address operators.
#include "KvLookupTable.h"

#include "ElementaryTypes.h"
#include "LookupEval.h"
#include "LookupHost.h"
#include "LookupMessages.h"
#include "LookupText.h"
#include "StructDescr.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// The values index kLongForms, so both lists must keep the same order.
enum Operator { OP_SIZEOF, OP_INDX, OP_OFFSET, OP_OFFSET32, OP_BITPART, OP_TYPEID, OP_BITCNT, OP_ABSOLUTE };
// With their lengths known: the test runs on every identifier of every line. Each ends in a 0, so
// data() is a C string, and data() + 2 the short form.
constexpr std::string_view kLongForms[] = {"__SIZEOF", "__INDX", "__OFFSET", "__OFFSET32",
                                           "__BITPART", "__TYPEID", "__BITCNT", "__ABSOLUTE"};
// Bounds the replacements in one line. A substituted definition is scanned again from its start,
// so a symbol whose definition names itself would otherwise never end; the 32nd replacement fails
// with MSG_SUBSTITUTION_ERROR.
constexpr int kMaxSubstitutions = 31;

// Identifier characters, and the first letters of the operator words, by table: the expansion looks
// at every character of every line.
enum : unsigned char { kIdentChar = 1, kOperatorWordStart = 2 };
const std::array<unsigned char, 256> kCharClass = [] {
    std::array<unsigned char, 256> classes{};
    for (size_t c = 0; c < classes.size(); ++c)
        if (IsIdentChar(static_cast<char>(c)))
            classes[c] |= kIdentChar;
    // Marks the underscore of the long forms and the first letter of the short ones, taken from
    // the list itself, so a new word needs no change here.
    for (const std::string_view word : kLongForms) {
        classes[static_cast<unsigned char>(word[0])] |= kOperatorWordStart;
        classes[static_cast<unsigned char>(word[2])] |= kOperatorWordStart;
    }
    return classes;
}();

inline bool IsNameChar(char c) { return (kCharClass[static_cast<unsigned char>(c)] & kIdentChar) != 0; }

// Whether a whole name could be an operator word: the words' lengths, and the first letters of their
// long and short forms.
inline bool MayBeOperatorWord(const char* name, size_t len)
{
    // The shortest form is INDX with 4 characters, the longest are __OFFSET32 and __ABSOLUTE with
    // 10. A yes is only a maybe: a symbol named STEP passes too. New words outside this range need
    // the limits changed.
    return (kCharClass[static_cast<unsigned char>(*name)] & kOperatorWordStart) && len >= 4 && len <= 10;
}

// Structure names met by one expansion; small lines need no allocation.
struct StructEntry {
    // An offset into the text, not a pointer; Expansion::Replace keeps it right when the text
    // before it changes length.
    size_t pos;
    SymbolName* symbol;
    // Set once the name has been dealt with, so that later phases pass over it.
    bool cleared;
};

// Entries are pushed by the symbol phase from left to right. The first 16 lie in the object; entry
// 16 is m_more[0]. A later Push may move m_more, so references from operator[] must not be held
// across one.
class StructStack {
public:
    void Push(size_t pos, SymbolName* s)
    {
        if (m_count < kInline)
            m_inline[m_count] = {pos, s, false};
        else
            m_more.push_back({pos, s, false});
        ++m_count;
    }
    size_t Count() const { return m_count; }
    StructEntry& operator[](size_t i) { return i < kInline ? m_inline[i] : m_more[i - kInline]; }

private:
    static constexpr size_t kInline = 16;
    StructEntry m_inline[kInline];
    std::vector<StructEntry> m_more;
    size_t m_count = 0;
};

// Gives the hex digit for an elementary type id. Type 1 yields the bit number within its byte
// instead: bit 11 gives '3', and a missing bit gives '0'.
char TypeIdDigit(int typeId, int bit)
{
    switch (typeId) {
    case 1: return static_cast<char>('0' + (bit < 0 ? 0 : bit % 8));
    case 2: case 6: case 7: case 21: return '8';
    case 3: case 8: case 9: return '9';
    case 5: case 12: case 13: return 'C';
    case 14: return 'B';
    case 15: case 18: case 20: return 'D';
    case 4: case 10: case 11: case 16: case 17: case 19: return 'A';
    default: return '8';
    }
}

char SizeClassDigit(int sizeClass, int bit)
{
    if (sizeClass == SC_BIT)
        return static_cast<char>('0' + (bit < 0 ? 0 : bit % 8));
    static const char kDigits[] = "89ABCD";
    // Indexes by the distance from SC_BYTE, so the size classes from SC_BYTE to SC_DOUBLE must
    // stay consecutive and in the order of these digits.
    return (sizeClass >= SC_BYTE && sizeClass <= SC_DOUBLE) ? kDigits[sizeClass - SC_BYTE] : '8';
}

// A missing width letter (0) counts as a byte, like any letter not listed.
int WidthSizeClass(char width)
{
    switch (width) {
    case 'W': return SC_WORD;
    case 'L': return SC_LONG;
    case 'F': return SC_FLOAT;
    case 'Q': return SC_QWORD;
    case 'D': return SC_DOUBLE;
    default: return SC_BYTE;
    }
}

// Area bases of OFFSET (by the central unit's memory map) and OFFSET32; -1 where not allowed.
long long OffsetBase(char area, bool large)
{
    // Area 0 means a bare number, which has no base. The operand's address is added to the result:
    // S5 gives 256 + 5 = 261, or 0x4000 + 5 = 16389 with large set.
    switch (area) {
    case 0: return 0;
    case 'X': case 'I': return 0;
    case 'Y': case 'Q': return large ? 0x2000 : 128;
    case 'S': return large ? 0x4000 : 256;
    case 'D': return large ? 0x5800 : 384;
    case 'R': case 'M': return large ? 0x6000 : 640;
    default: return -1;
    }
}

// Unlike OffsetBase this has no base for D, and EvalOperator turns D away before asking.
long long Offset32Base(char area)
{
    switch (area) {
    case 0: return 0;
    case 'X': case 'I': return 0;
    case 'Y': case 'Q': return 0x1000000;
    case 'S': return 0x2000000;
    case 'R': case 'M': return 0x3000000;
    default: return -1;
    }
}

} // namespace

// The state of one run, handed from phase to phase. Changes of the text's length must go through
// Replace or Overwrite, which keep len, the stack positions and mayHoldWord in step with the
// buffer.
struct KvLookupTable::Expansion {
    char* buf;
    size_t limit; // bytes the buffer holds, terminator included
    size_t len;
    bool evaluate = false, xrefs = false, substitute = false;
    const char* pouContext = nullptr;
    // Structures whose members are tried before the ordinary scopes; null entries are skipped.
    SymbolName* pou[3] = {nullptr, nullptr, nullptr};
    // -1 means no extra scope. It is consulted only when a unit context and a host suffix are
    // present.
    int lookupScope = -1;
    // May be null. The symbol phase fills it from the first symbol with a type id and leaves a
    // nonzero value alone.
    intptr_t* type = nullptr;
    bool* widthName = nullptr;
    UnknownNameCallback unknown = nullptr;
    void* user = nullptr;
    // Turns the success result of ExpandExpression from 1 into -1.
    bool macro = false;
    // Whether an operator word may stand in the text: set by the symbol phase for a name that may
    // be one, for a part it reads otherwise than HoldsOperatorWord does, and by every edit.
    bool mayHoldWord = false;
    StructStack stack;

    Expansion(char* text, int size)
        : buf(text), limit(size > 0 ? static_cast<size_t>(size) : std::numeric_limits<size_t>::max()),
          len(std::strlen(text))
    {
    }

    // Replaces [start, end) by n bytes of text, which must lie outside the buffer because the tail
    // is moved first. When the result does not fit, returns false with the text unchanged.
    bool Replace(size_t start, size_t end, const char* text, size_t n)
    {
        size_t removed = end - start;
        size_t newLen = len - removed + n;
        // The extra 1 is the terminator: length 10, minus 3, plus 5 gives 12 and needs a limit of
        // 13. The second test catches a sum that wrapped around.
        if (newLen + 1 > limit || newLen < n)
            return false;
        mayHoldWord = true;
        std::memmove(buf + start + n, buf + end, len - end + 1);
        if (n)
            std::memcpy(buf + start, text, n);
        len = newLen;
        for (size_t i = 0; i < stack.Count(); ++i) {
            StructEntry& e = stack[i];
            // Entries at or behind end move with the text: replacing 3 characters by 5 takes
            // position 20 to 22. Those inside the range fall back to start. With an insertion,
            // where start equals end, an entry at that very place moves behind the new text, which
            // ExpandPhaseTypeId relies on when it sets a parenthesis before a structure name.
            if (e.pos >= end)
                e.pos = e.pos - removed + n;
            else if (e.pos > start)
                e.pos = start;
        }
        return true;
    }

    // Writes text over [start, end), padded with blanks; grows the text when the value is longer.
    bool Overwrite(size_t start, size_t end, const char* text)
    {
        size_t n = std::strlen(text);
        // A value that fits is padded, so nothing behind it moves and no stack position needs
        // changing: "12" over the 9 characters of SIZEOF(S) leaves 7 blanks.
        if (n <= end - start) {
            mayHoldWord = true;
            std::memcpy(buf + start, text, n);
            std::memset(buf + start + n, ' ', end - start - n);
            return true;
        }
        return Replace(start, end, text, n);
    }

    size_t SkipBlanks(size_t p) const
    {
        while (IsBlankChar(buf[p]))
            ++p;
        return p;
    }

    // Whether any operator word, long or short, stands in the text where FindWord would find it. Most
    // lines hold none, and the phases that only look for those words are passed over.
    bool HoldsOperatorWord() const
    {
        for (size_t p = 0; p < len; ++p) {
            if (buf[p] == '\'') {
                const char* q = std::strchr(buf + p + 1, '\'');
                // An unclosed quote makes the rest of the line quoted text, where no word counts.
                if (!q)
                    return false;
                p = static_cast<size_t>(q - buf);
                continue;
            }
            if (!IsNameChar(buf[p]))
                continue;
            size_t end = p + 1;
            while (IsNameChar(buf[end]))
                ++end;
            const std::string_view ident(buf + p, end - p);
            if (MayBeOperatorWord(ident.data(), ident.size()))
                for (const std::string_view word : kLongForms)
                    if (ident == word || ident == word.substr(2))
                        return true;
            p = end - 1;
        }
        return false;
    }

    // Next whole-word occurrence of word at or after from, outside quoted texts; npos when none.
    size_t FindWord(const char* word, size_t from) const
    {
        // from may lie inside an identifier, as when a caller continues at the last hit plus one;
        // the test of the preceding character then keeps the tail of a longer name from matching.
        size_t wl = std::strlen(word);
        for (size_t p = from; p < len; ++p) {
            if (buf[p] == '\'') {
                const char* q = std::strchr(buf + p + 1, '\'');
                if (!q)
                    return std::string::npos;
                p = static_cast<size_t>(q - buf);
                continue;
            }
            // The character behind the word is read only after the comparison has succeeded, so it
            // is never beyond the terminator. This test also keeps OFFSET from matching in
            // OFFSET32.
            if (buf[p] == word[0] && std::strncmp(buf + p, word, wl) == 0 &&
                (p == 0 || !IsIdentChar(buf[p - 1])) && !IsIdentChar(buf[p + wl]))
                return p;
            if (IsIdentChar(buf[p])) {
                // Stops on the last identifier character; the loop's own step then leaves the
                // name.
                while (IsIdentChar(buf[p + 1]))
                    ++p;
            }
        }
        return std::string::npos;
    }
};

void KvLookupTable::ReplaceText(char* start, char* end, const char* newText)
{
    size_t n = newText ? std::strlen(newText) : 0;
    size_t rest = std::strlen(end);
    // Moves the tail with its terminator before the new text goes in. There is no size to check
    // against: the caller's buffer must have room for a longer text.
    std::memmove(start + n, end, rest + 1);
    if (n)
        std::memcpy(start, newText, n);
}

// Runs the phases over one Expansion in a fixed order. Symbols are substituted and structure names
// collected, TYPEID operands get their parentheses, SIZEOF and ABSOLUTE deal with the structures
// they own, then the remaining paths are resolved and the other operators evaluated. The first
// phase to return a message ends the run, and the text may then be partly edited.
int KvLookupTable::ExpandExpression(char* text, int bufferSize, bool evaluateOperators, bool recordXrefs,
                                    bool substitute, const char* pouContext, SymbolName* pouStruct1,
                                    SymbolName* pouStruct2, SymbolName* pouStruct3, int lookupScope,
                                    intptr_t* typeResult, bool* widthNameResult, UnknownNameCallback unknownName,
                                    void* userData)
{
    m_lastMessage = 0;
    if (typeResult)
        *typeResult = 0;
    if (widthNameResult)
        *widthNameResult = false;
    if (!text)
        return 0;
    Expansion x(text, bufferSize);
    // A text that already exceeds the stated size is refused before any edit.
    if (x.len + 1 > x.limit) {
        m_lastMessage = MSG_SOURCE_LINE_TOO_LONG;
        return 0;
    }
    x.evaluate = evaluateOperators;
    x.xrefs = recordXrefs;
    x.substitute = substitute;
    x.pouContext = pouContext;
    x.pou[0] = pouStruct1;
    x.pou[1] = pouStruct2;
    x.pou[2] = pouStruct3;
    x.lookupScope = lookupScope;
    x.type = typeResult;
    x.widthName = widthNameResult;
    x.unknown = unknownName;
    x.user = userData;

    int rc = ExpandPhaseSymbols(x);
    // The flag is only a hint, so the exact scan runs when it is set. The three phases that follow
    // depend on words alone and run even when evaluateOperators is false.
    bool words = !rc && x.mayHoldWord && x.HoldsOperatorWord();
    if (!rc && words)
        rc = ExpandPhaseTypeId(x);
    if (!rc && words)
        rc = ExpandPhaseSizeof(x);
    if (!rc && words)
        rc = ExpandPhaseAbsolute(x);
    if (!rc && evaluateOperators) {
        // Must be worked out before ExpandPhaseStructPaths, which marks its entries as cleared.
        bool paths = false; // a resolved path may bring an operator word in
        for (size_t i = 0; i < x.stack.Count(); ++i)
            paths = paths || !x.stack[i].cleared;
        rc = ExpandPhaseStructPaths(x);
        words = words || (paths && x.HoldsOperatorWord());
    }
    if (!rc && evaluateOperators && words)
        rc = ExpandPhaseOperators(x);
    if (rc) {
        m_lastMessage = rc;
        return 0;
    }
    return x.macro ? -1 : 1;
}

// Walks the text once, but goes back to the start of each substituted definition so that symbols
// in it are expanded too. Numbers, direct operands and quoted texts are stepped over without a
// lookup.
int KvLookupTable::ExpandPhaseSymbols(Expansion& x)
{
    size_t pos = 0;
    // The last significant character before the current position; blanks leave it alone and a name
    // resets it to 0. A "~" here makes the next name a member.
    char last = 0;
    int substitutions = 0;
    while (pos < x.len) {
        char c = x.buf[pos];
        if (IsBlankChar(c)) { // the most common, and what the last branch below does with it
            ++pos;
            continue;
        }
        if (!IsNameChar(c)) {
            if (c == '$' || c == '%')
                x.mayHoldWord = true; // read here otherwise than by HoldsOperatorWord
            // Steps over a hex number, underscores included, so that digits such as those of $AB
            // are not looked up as a symbol.
            if (c == '$' && IsHexDigitChar(x.buf[pos + 1])) {
                ++pos;
                while (IsHexDigitChar(x.buf[pos]) || x.buf[pos] == '_')
                    ++pos;
                last = '$';
            } else if (c == '%' && (x.buf[pos + 1] == '0' || x.buf[pos + 1] == '1')) {
                ++pos;
                while (x.buf[pos] == '0' || x.buf[pos] == '1' || x.buf[pos] == '_')
                    ++pos;
                last = '%';
            } else if (c == '%') {
                const char* p = x.buf + pos;
                int bit, address, sizeClass;
                char area;
                if (ParseDirectOperand(p, false, DIRECT_INDEX_NONE, bit, address, sizeClass, area, true) == 0) {
                    // For these areas only the head is passed: two characters for %I0, three for
                    // %IW4, so scanning goes on at the number. For other areas it goes on where
                    // the parser stopped.
                    if (area == 'I' || area == 'M' || area == 'Q')
                        pos += IsDigitChar(x.buf[pos + 2]) ? 2 : 3;
                    else
                        pos = static_cast<size_t>(p - x.buf);
                } else {
                    // Not a readable operand: the percent sign and the name after it are skipped,
                    // so that the name is not taken for a symbol.
                    ++pos;
                    while (IsIdentChar(x.buf[pos]))
                        ++pos;
                }
                last = '%';
            } else if (c == '\'') {
                const char* q = std::strchr(x.buf + pos + 1, '\'');
                // Without a closing quote the scan ends here.
                pos = q ? static_cast<size_t>(q - x.buf) + 1 : x.len;
                last = '\'';
            } else {
                if (!IsSpaceOrControl(c))
                    last = c;
                ++pos;
            }
            continue;
        }

        size_t start = pos, end = pos + 1;
        while (IsNameChar(x.buf[end]))
            ++end;
        const char* ident = x.buf + start;
        size_t identLen = end - start;
        if (MayBeOperatorWord(ident, identLen))
            x.mayHoldWord = true; // as HoldsOperatorWord tells a word apart
        SymbolName* s = nullptr;
        bool xrefDone = false;
        // A member is looked for solely in the scope of the structure met last. When it is
        // missing, neither the ordinary scopes nor the callback are tried, and the name stays as
        // written.
        if (last == '~' && x.stack.Count() > 0) {
            SymbolName* top = x.stack[x.stack.Count() - 1].symbol;
            if (SymbolTable* scope = GetScope(top->memberScope))
                s = scope->FindName(ident, identLen);
        } else {
            bool inserted = false;
            // Asked only inside a unit: the host builds the text.
            const char* suffix1 =
                x.pouContext && GetLookupHost() ? GetLookupHost()->GetMemberSuffix(0) : nullptr;
            if (suffix1) {
                for (int i = 0; i < 3 && !inserted; ++i) {
                    SymbolName* pou = x.pou[i];
                    SymbolTable* scope = pou ? GetScope(pou->memberScope) : nullptr;
                    // A structure whose member scope equals its own scope has no members to
                    // search; ResolveStructPathAt applies the same test.
                    SymbolName* m = (scope && pou->memberScope != pou->scope) ? scope->FindName(ident, identLen)
                                                                              : nullptr;
                    if (!m)
                        continue;
                    // The third structure takes the host's other suffix; if there is none, the
                    // definition stands alone.
                    const char* suffix = i == 2 ? GetLookupHost()->GetMemberSuffix(1) : suffix1;
                    if (!suffix)
                        suffix = "";
                    const char* def = m->GetDefinition();
                    size_t dl = std::strlen(def), sl = std::strlen(suffix);
                    // The count is raised even when the replacement then fails, which ends the run
                    // anyway. Definition and suffix go in as two edits: a 4-character definition
                    // at 10 puts the suffix at 14.
                    if (++substitutions > kMaxSubstitutions || !x.Replace(start, start, def, dl))
                        return MSG_SUBSTITUTION_ERROR;
                    if (!x.Replace(start + dl, start + dl, suffix, sl))
                        return MSG_SUBSTITUTION_ERROR;
                    if (x.type && *x.type == 0 && m->GetTypeId())
                        *x.type = m->GetTypeId();
                    inserted = true;
                }
                if (inserted) {
                    // Scanning resumes at the inserted text, so that symbols in the definition and
                    // suffix are expanded as well.
                    pos = start;
                    last = 0;
                    continue;
                }
                if (x.lookupScope != -1) {
                    if (SymbolTable* scope = GetScope(x.lookupScope)) {
                        s = scope->FindName(ident, identLen);
                        if (s) {
                            // This reference is recorded whatever recordXrefs says; xrefDone keeps
                            // the common path below from adding a second one.
                            AddSymbolXref(s, LookupCurrentFileNumber(), LookupCurrentLine(), false);
                            xrefDone = true;
                        }
                    }
                }
            }
            // Selector 0 is the current scope, with the global scope as fallback.
            if (!s)
                s = FindName(ident, identLen, 0, true);
            // The callback gets the name as a range inside the line, which is not terminated at
            // end.
            if (!s && x.unknown)
                s = x.unknown(x.buf + start, x.buf + end, x.user);
        }
        last = 0;
        if (!s) {
            pos = end;
            continue;
        }
        int kind = s->GetKind();
        if (x.type && *x.type == 0 && s->GetTypeId())
            *x.type = s->GetTypeId();
        // A macro is only reported, not substituted here; its name stays in the text.
        if (kind == SYMKIND_MACRO)
            x.macro = true;
        // Structure names stay in the text for the later phases, which find them by this position.
        if (kind == SYMKIND_STRUCT)
            x.stack.Push(start, s);
        // Members get no cross reference here.
        if (x.xrefs && kind != SYMKIND_MEMBER && !xrefDone)
            AddSymbolXref(s, LookupCurrentFileNumber(), LookupCurrentLine(), false);
        const char* def = s->GetDefinition();
        if (x.substitute && (kind == SYMKIND_PLAIN || kind == SYMKIND_STRUCTVAR) && *def) {
            // A colon directly behind the name is replaced along with it. A symbol with an empty
            // definition does not get here and keeps its name.
            size_t replEnd = x.buf[end] == ':' ? end + 1 : end;
            if (++substitutions > kMaxSubstitutions || !x.Replace(start, replEnd, def, std::strlen(def)))
                return MSG_SUBSTITUTION_ERROR;
            pos = start;
            continue;
        }
        pos = end;
    }
    return 0;
}

// Puts the missing parentheses around a structure operand: "TYPEID Rec~a" becomes "TYPEID
// (Rec~a)". It runs before the paths are resolved, while the structure's name can still be
// recognized.
int KvLookupTable::ExpandPhaseTypeId(Expansion& x)
{
    const bool iec = LookupIsIecProject();
    // IEC projects know only the long forms, so the short form is tried in the others alone.
    for (int form = 0; form < (iec ? 1 : 2); ++form) {
        const char* word = kLongForms[OP_TYPEID].data() + (form == 0 ? 0 : 2);
        for (size_t at = x.FindWord(word, 0); at != std::string::npos; at = x.FindWord(word, at + 1)) {
            size_t o = x.SkipBlanks(at + std::strlen(word));
            if (x.buf[o] == '(' || !IsIdentStart(x.buf[o]))
                continue;
            size_t nameEnd = o;
            while (IsIdentChar(x.buf[nameEnd]))
                ++nameEnd;
            SymbolName* s = FindName(x.buf + o, nameEnd - o, 0, true);
            if (!s || s->GetKind() != SYMKIND_STRUCT)
                continue;
            size_t q = nameEnd;
            // Moves q over whatever belongs to the operand: indexes, a base name and "~" members,
            // with blanks allowed between them.
            for (;;) {
                size_t r = x.SkipBlanks(q);
                if (x.buf[r] == '~') {
                    ++r;
                    while (IsIdentChar(x.buf[r]))
                        ++r;
                    q = r;
                } else if (IsIdentChar(x.buf[r])) {
                    while (IsIdentChar(x.buf[r]))
                        ++r;
                    q = r;
                } else if (x.buf[r] == '[') {
                    const char* close = std::strchr(x.buf + r, ']');
                    const char* semi = std::strchr(x.buf + r, ';');
                    // When no bracket closes before a semicolon, the operand is taken to run to
                    // the end of the text.
                    if (!close || (semi && semi < close)) {
                        q = x.len;
                        break;
                    }
                    q = static_cast<size_t>(close - x.buf) + 1;
                } else {
                    break;
                }
            }
            if (x.buf[q] == '.') {
                ++q;
                while (IsIdentChar(x.buf[q]) || x.buf[q] == '~')
                    ++q;
            }
            size_t close = x.SkipBlanks(q);
            // Tests for both characters and the terminator at once, so that the line is not left
            // with a lone opening parenthesis: length 20 needs a limit of 23.
            if (x.limit != std::numeric_limits<size_t>::max() && x.len + 3 > x.limit)
                return MSG_SOURCE_LINE_TOO_LONG;
            // The second position is one higher because the first insertion has moved it. For
            // "TYPEID Rec~a" the characters go in at 7 and 13.
            if (!x.Replace(o, o, "(", 1) || !x.Replace(close + 1, close + 1, ")", 1))
                return MSG_SOURCE_LINE_TOO_LONG;
        }
    }
    return 0;
}

// Replaces SIZEOF of a whole structure by its size. This has to precede the resolving of paths,
// which blanks out the structure's name. Operands of other kinds are left to EvalOperator.
int KvLookupTable::ExpandPhaseSizeof(Expansion& x)
{
    const bool iec = LookupIsIecProject();
    for (int form = 0; form < (iec ? 1 : 2); ++form) {
        const char* word = kLongForms[OP_SIZEOF].data() + (form == 0 ? 0 : 2);
        for (size_t at = x.FindWord(word, 0); at != std::string::npos; at = x.FindWord(word, at + 1)) {
            size_t p = x.SkipBlanks(at + std::strlen(word));
            bool paren = x.buf[p] == '(';
            if (iec && !paren)
                return MSG_EXPECTING_OPEN_PAREN;
            size_t o = paren ? x.SkipBlanks(p + 1) : p;
            StructEntry* entry = nullptr;
            for (size_t i = 0; i < x.stack.Count(); ++i) {
                // The operand counts as a structure only if the symbol phase recorded one at
                // exactly this position.
                if (!x.stack[i].cleared && x.stack[i].pos == o)
                    entry = &x.stack[i];
            }
            if (!entry)
                continue;
            // name, optional index, optional base operand; a "~" after them waits for the path
            const char* q = x.buf + o;
            // The walker moves q on past what it has read, so the scan for indexes goes on from
            // there.
            StructDescr walker(*this, q, false, true);
            if (!walker.GetDeclaredCount())
                return MSG_STRUCTURE_EXPECTED;
            while (*q == '[') {
                const char* close = std::strchr(q, ']');
                if (!close)
                    return MSG_EXPECTED_CLOSE_BRACKET;
                q = SkipBlankChars(close + 1);
            }
            const char* base = q;
            if (*q == '%') {
                ++q;
                while (IsIdentChar(*q))
                    ++q;
            } else {
                q = SkipIdent(q);
            }
            // A member path follows. The entry stays uncleared, ExpandPhaseStructPaths turns it
            // into an operand with the member's width, and EvalOperator then takes the size of
            // that.
            if (*q == '~' || (iec && *q == '.' && IsIdentStart(q[1])))
                continue;
            (void)base;
            q = SkipBlankChars(q);
            if (paren) {
                if (*q != ')')
                    return MSG_EXPECTING_CLOSE_PAREN;
                ++q;
            }
            char value[16];
            std::snprintf(value, sizeof value, "%d", walker.GetTypeSize());
            // The name disappears with the overwrite, so no later phase may look for it at this
            // position.
            entry->cleared = true;
            if (!x.Overwrite(at, static_cast<size_t>(q - x.buf), value))
                return MSG_SOURCE_LINE_TOO_LONG;
        }
    }
    return 0;
}

// Handles the long form alone and insists on parentheses in every kind of project. Structures
// inside them are resolved first, then EvalOperator turns the operand into a plain address.
int KvLookupTable::ExpandPhaseAbsolute(Expansion& x)
{
    const char* word = kLongForms[OP_ABSOLUTE].data();
    for (size_t at = x.FindWord(word, 0); at != std::string::npos; at = x.FindWord(word, at + 1)) {
        size_t p = x.SkipBlanks(at + std::strlen(word));
        if (x.buf[p] != '(')
            return MSG_EXPECTING_OPEN_PAREN;
        const char* close = std::strchr(x.buf + p, ')');
        if (!close)
            return MSG_EXPECTING_CLOSE_PAREN;
        for (size_t i = x.stack.Count(); i-- > 0;) {
            StructEntry& e = x.stack[i];
            // Looked up anew for each entry, because resolving the previous one may have moved the
            // parenthesis.
            close = std::strchr(x.buf + p, ')');
            // Takes only names strictly between the two parentheses.
            if (e.cleared || !close || e.pos <= p || e.pos >= static_cast<size_t>(close - x.buf))
                continue;
            AllowMissingIndexScope allow(true);
            int rc = ResolveStructPathAt(x, e.pos, nullptr, nullptr, nullptr, nullptr);
            // Keeps ExpandPhaseStructPaths from resolving the same place again.
            e.cleared = true;
            if (rc)
                return rc;
        }
        size_t resume = at;
        int rc = EvalOperator(x, OP_ABSOLUTE, at, at + std::strlen(word), resume);
        if (rc)
            return rc;
    }
    return 0;
}

int KvLookupTable::ExpandPhaseStructPaths(Expansion& x)
{
    // Right to left: an edit begins at its own entry or behind it, so the entries still to come
    // keep their positions.
    for (size_t i = x.stack.Count(); i-- > 0;) {
        StructEntry& e = x.stack[i];
        if (e.cleared)
            continue;
        // Marked before the call, since the entry is done with whatever the result.
        e.cleared = true;
        int rc = ResolveStructPathAt(x, e.pos, x.type, nullptr, x.widthName, nullptr);
        if (rc)
            return rc;
    }
    return 0;
}

int KvLookupTable::ExpandPhaseOperators(Expansion& x)
{
    const bool iec = LookupIsIecProject();
    // ABSOLUTE is absent because its own phase has already replaced it.
    static const int kOrder[] = {OP_SIZEOF, OP_INDX, OP_OFFSET, OP_OFFSET32, OP_BITPART, OP_TYPEID, OP_BITCNT};
    for (int op : kOrder) {
        for (int form = 0; form < (iec ? 1 : 2); ++form) {
            const char* word = kLongForms[op].data() + (form == 0 ? 0 : 2);
            // Most lines hold no operator at all: one fast search before the word-by-word scan.
            if (std::string_view(x.buf, x.len).find(word) == std::string_view::npos)
                continue;
            size_t wl = std::strlen(word);
            size_t at = x.FindWord(word, 0);
            while (at != std::string::npos) {
                // Only a default; EvalOperator sets resume behind its result, so that the new text
                // is not searched for the same word.
                size_t resume = at + 1;
                int rc = EvalOperator(x, op, at, at + wl, resume);
                if (rc)
                    return rc;
                at = x.FindWord(word, resume);
            }
        }
    }
    return 0;
}

// Evaluates the operator at [opStart, opEnd) and puts its value into the text. SIZEOF has a reader
// of its own; other operands are read either as direct operands (with "%" or in IEC projects) or
// in the assembler form. Returns 0 or a message, and sets resume to where the search goes on.
int KvLookupTable::EvalOperator(Expansion& x, int op, size_t opStart, size_t opEnd, size_t& resume)
{
    const bool iec = LookupIsIecProject();
    size_t p = x.SkipBlanks(opEnd);
    bool paren = x.buf[p] == '(';
    if ((iec || op == OP_ABSOLUTE) && !paren)
        return MSG_EXPECTING_OPEN_PAREN;
    size_t o = paren ? x.SkipBlanks(p + 1) : p;
    int typeId = 0;
    // A type name may stand before the operand. Its id matters for TYPEID, where it takes
    // precedence over the operand's width; elsewhere the name is just passed over.
    if (op != OP_SIZEOF && op != OP_ABSOLUTE) {
        if (const char* t = ParseTypeName(iec, x.buf + o, &typeId, false, nullptr))
            o = x.SkipBlanks(o + std::strlen(t));
    }

    char value[32];
    size_t end = 0;   // end of the text the value replaces
    long long address = 0;
    // -1 means that the operand names no bit.
    int bit = -1;
    char area = 0;
    int sizeClass = SC_BYTE;
    // Where the assembler form without parentheses keeps its digits.
    size_t digitsStart = 0, digitsEnd = 0, dotAt = 0, bitEnd = 0;
    // Without parentheses the digits stay in the line and the operator is blanked or rewritten
    // around them, as the cases below do.
    bool rawForm = false;

    if (op == OP_SIZEOF) {
        const char* q = x.buf + o;
        int count = 0, id = 0;
        bool wn = false;
        int c = ParseElementaryType(q, count, id, wn, false, true);
        // Stays negative until a type or structure has given a size; the operand readers below
        // then take over.
        int size = -1;
        if (IsElementaryClass(c)) {
            size = GetSizeClassSize(c);
        } else if (c == SC_BAD_DIM || c == SC_DIM_NOT_ALLOWED) {
            return MSG_UNEXPECTED_CHARACTER;
        } else if (IsIdentStart(*q)) {
            SymbolName* s = FindName(q, static_cast<size_t>(SkipIdent(q) - q), 0, true);
            if (s && s->GetKind() == SYMKIND_STRUCT) {
                StructDescr w(*this, q, false, true);
                size = w.GetTypeSize();
                while (*q == '[') {
                    const char* close = std::strchr(q, ']');
                    if (!close)
                        return MSG_EXPECTED_CLOSE_BRACKET;
                    q = SkipBlankChars(close + 1);
                }
            }
        }
        if (size < 0 && (*q == '%' || iec)) {
            int b, a, sc;
            char ar;
            int rc = ParseDirectOperand(q, false, DIRECT_INDEX_NONE, b, a, sc, ar, true);
            if (rc)
                return rc;
            if (!std::strchr("IQMXYRSDT", ar))
                return MSG_UNKNOWN_OPERAND;
            size = GetSizeClassSize(sc);
        } else if (size < 0) {
            // The test for the end of the text is needed because strchr also finds the terminator.
            if (!*q || !std::strchr("DLRSTXY", *q))
                return MSG_UNKNOWN_OPERAND;
            char w = 0;
            ++q;
            if (q[-1] != 'L' && *q && std::strchr("DFLQW", *q))
                w = *q++;
            q = SkipBlankChars(q);
            if (!IsDigitChar(*q) && !(paren && *q && *q != ')'))
                return MSG_UNKNOWN_DATA_TYPE;
            if (paren) {
                // The address and bit are evaluated only to find where they end; the size comes
                // from the width letter alone.
                int len = 0;
                uint32_t v = 0;
                if (EvalIntExpr(q, len, v) != 0)
                    return MSG_UNEXPECTED_CHARACTER;
                q += len;
                if (*q == '.') {
                    if (EvalIntExpr(q + 1, len, v) != 0)
                        return MSG_UNEXPECTED_CHARACTER;
                    q += 1 + len;
                }
            } else {
                while (IsDigitChar(*q))
                    ++q;
                if (*q == '.' && IsDigitChar(q[1])) {
                    ++q;
                    while (IsDigitChar(*q))
                        ++q;
                }
            }
            size = GetWidthSize(w);
        }
        q = SkipBlankChars(q);
        if (paren) {
            if (*q != ')')
                return MSG_EXPECTING_CLOSE_PAREN;
            ++q;
        }
        std::snprintf(value, sizeof value, "%d", size);
        end = static_cast<size_t>(q - x.buf);
        if (!x.Overwrite(opStart, end, value))
            return MSG_SOURCE_LINE_TOO_LONG;
        // Goes on behind the number itself; the padding holds nothing to find.
        resume = opStart + std::strlen(value);
        return 0;
    }

    if (x.buf[o] == '%' || iec) {
        const char* q = x.buf + o;
        int a = 0;
        int rc = ParseDirectOperand(q, true, DIRECT_INDEX_BOTH, bit, a, sizeClass, area, op != OP_BITPART);
        if (rc)
            return rc;
        address = a;
        q = SkipBlankChars(q);
        if (paren) {
            if (*q != ')')
                return MSG_EXPECTING_CLOSE_PAREN;
            ++q;
        }
        end = static_cast<size_t>(q - x.buf);
        bool tl = area == 'T' || area == 'L';
        // T and L have no place in these address calculations, and D has no 32-bit base. The same
        // limits are repeated for the assembler form below.
        if ((op == OP_TYPEID && !std::strchr("IQMXYRSDT", area)) ||
            ((op == OP_OFFSET || op == OP_BITPART || op == OP_BITCNT) && tl) ||
            (op == OP_OFFSET32 && (tl || area == 'D')))
            return MSG_NOT_ALLOWED_OPERAND;
    } else {
        const char* q = x.buf + o;
        char width = 0;
        if (IsDigitChar(*q)) {
            // A bare number has no area; OffsetBase and Offset32Base give it base 0.
            area = 0;
        } else if (*q && std::strchr("DLRSTXY", *q)) {
            area = *q++;
            if (area != 'L' && *q && std::strchr("DFLQW", *q))
                width = *q++;
        } else {
            return MSG_UNEXPECTED_CHARACTER;
        }
        sizeClass = WidthSizeClass(width);
        if (paren) {
            q = SkipBlankChars(q);
            if (*q == ')' || !*q)
                return MSG_EXPECTED_OPERAND_INDEX;
            int len = 0;
            uint32_t v = 0;
            if (EvalIntExpr(q, len, v) != 0)
                return MSG_UNEXPECTED_CHARACTER;
            address = static_cast<int32_t>(v);
            q += len;
            if (*q == '[') {
                int index = 0;
                int rc = ParseIndexSuffix(q, index);
                if (rc)
                    return rc;
                // The index counts elements, the address bytes: OFFSET(DW10[3]) with 2-byte words
                // and an index of 3 gives 10 + 6 = 16, plus the base of D.
                address += static_cast<long long>(index) * GetWidthSize(width);
            }
            if (*q == '.') {
                if (EvalIntExpr(q + 1, len, v) != 0)
                    return MSG_UNEXPECTED_CHARACTER;
                bit = static_cast<int32_t>(v);
                q += 1 + len;
                sizeClass = SC_BIT;
            }
            q = SkipBlankChars(q);
            if (*q != ')')
                return MSG_EXPECTING_CLOSE_PAREN;
            end = static_cast<size_t>(q + 1 - x.buf);
            // Carries whole bytes from the bit number into the address: address 4 with bit 11
            // becomes address 5 with bit 3. BITPART wants the number as written, and the digit
            // functions of TYPEID reduce it themselves.
            if (bit >= 0 && op != OP_BITPART && op != OP_TYPEID) {
                address += bit / 8;
                bit %= 8;
            }
        } else {
            q = SkipBlankChars(q);
            if (!IsDigitChar(*q))
                return MSG_EXPECTED_OPERAND_INDEX;
            digitsStart = static_cast<size_t>(q - x.buf);
            while (IsDigitChar(*q)) {
                address = address * 10 + (*q - '0');
                // Checked after each digit, so the 64-bit sum cannot overflow however long the
                // number is.
                if (address > 0x7FFFFFFF)
                    return MSG_UNEXPECTED_CHARACTER;
                ++q;
            }
            digitsEnd = static_cast<size_t>(q - x.buf);
            if (*q == '.' && IsDigitChar(q[1])) {
                dotAt = digitsEnd;
                ++q;
                long long b = 0;
                while (IsDigitChar(*q)) {
                    b = b * 10 + (*q - '0');
                    if (b > 0x7FFFFFFF)
                        return MSG_UNEXPECTED_CHARACTER;
                    ++q;
                }
                bit = static_cast<int>(b);
                bitEnd = static_cast<size_t>(q - x.buf);
                sizeClass = SC_BIT;
            }
            end = static_cast<size_t>(q - x.buf);
            rawForm = true;
        }
        bool tl = area == 'T' || area == 'L';
        if (((op == OP_OFFSET || op == OP_BITPART || op == OP_BITCNT) && tl) ||
            (op == OP_OFFSET32 && (tl || area == 'D')))
            return MSG_UNEXPECTED_CHARACTER;
    }

    bool large = LookupCpmType() == 6 || LookupCpmType() == 7;
    switch (op) {
    case OP_TYPEID:
        value[0] = '$';
        // S4.3 has bit 3 and gives "$3"; operands without a bit get a digit from 8 to D.
        value[1] = typeId ? TypeIdDigit(typeId, bit) : SizeClassDigit(sizeClass, bit);
        value[2] = 0;
        break;
    case OP_INDX:
        if (rawForm) {
            // "INDX DW12.3" keeps just its 12: everything before the digits and the ".3" behind
            // them become blanks.
            std::memset(x.buf + opStart, ' ', digitsStart - opStart);
            if (dotAt)
                std::memset(x.buf + dotAt, ' ', bitEnd - dotAt);
            resume = end;
            return 0;
        }
        std::snprintf(value, sizeof value, "%lld", address);
        break;
    case OP_OFFSET:
    case OP_OFFSET32: {
        long long base = op == OP_OFFSET ? OffsetBase(area, large) : Offset32Base(area);
        if (base < 0)
            return MSG_NOT_ALLOWED_OPERAND;
        if (rawForm) {
            char head[24];
            if (!area)
                head[0] = 0;
            else if (op == OP_OFFSET)
                std::snprintf(head, sizeof head, "%lld+", base);
            else
                std::snprintf(head, sizeof head, "$%llX+", base);
            size_t hl = std::strlen(head);
            // The bit is blanked while its position still holds, because the Replace below can
            // move the text.
            if (dotAt)
                std::memset(x.buf + dotAt, ' ', bitEnd - dotAt);
            // "OFFSET S5" with base 256 becomes "256+", four blanks and the 5 in its old place.
            // The text is moved only when the head is longer than the operator, the area and the
            // blanks between them.
            if (hl <= digitsStart - opStart) {
                std::memcpy(x.buf + opStart, head, hl);
                std::memset(x.buf + opStart + hl, ' ', digitsStart - opStart - hl);
            } else if (!x.Replace(opStart, digitsStart, head, hl)) {
                return MSG_SOURCE_LINE_TOO_LONG;
            }
            resume = opStart + hl;
            return 0;
        }
        std::snprintf(value, sizeof value, "%lld", base + address);
        break;
    }
    case OP_BITPART:
        // In the assembler form this also guarantees that dotAt is set for the step below.
        if (bit < 0)
            return MSG_EXPECTED_BIT_OPERAND;
        if (rawForm) {
            // Blanks everything through the dot, so "BITPART S4.3" leaves just the 3.
            std::memset(x.buf + opStart, ' ', dotAt + 1 - opStart);
            resume = end;
            return 0;
        }
        std::snprintf(value, sizeof value, "%d", bit);
        break;
    case OP_BITCNT:
        // Bits counted from address 0: address 2 with bit 3 gives 19. A missing bit counts as 0.
        std::snprintf(value, sizeof value, "%lld", address * 8 + (bit < 0 ? 0 : bit));
        break;
    case OP_ABSOLUTE: {
        char a = area == 'I' ? 'X' : area == 'Q' ? 'Y' : area == 'M' ? 'R' : area;
        if (a)
            std::snprintf(value, sizeof value, "%%%c%lld", a, address);
        else
            std::snprintf(value, sizeof value, "%%%lld", address);
        // Replace rather than Overwrite, so that no padding separates the address from the text
        // that follows it.
        if (!x.Replace(opStart, end, value, std::strlen(value)))
            return MSG_SOURCE_LINE_TOO_LONG;
        resume = opStart + std::strlen(value);
        return 0;
    }
    default:
        return MSG_UNEXPECTED_CHARACTER;
    }
    if (!x.Overwrite(opStart, end, value))
        return MSG_SOURCE_LINE_TOO_LONG;
    resume = opStart + std::strlen(value);
    return 0;
}

// Resolves a path that starts at the first character of text. Returns 0 also when no structure
// name stands there, with the text unchanged; other results are message numbers, which are not
// stored as the last message.
int KvLookupTable::ResolveStructPath(char* text, int bufferSize, intptr_t* typeResult, intptr_t* typeResult2,
                                     bool* widthNameResult, SymbolName** containingStructure)
{
    if (!text)
        return 0;
    Expansion x(text, bufferSize);
    return ResolveStructPathAt(x, 0, typeResult, typeResult2, widthNameResult, containingStructure);
}

// Rewrites structure name, base operand and member path into one operand with the member's width,
// offset and bit: with base DW10, width letter L and offset 4 the result is DL10+4. On a failure
// after the name was read, the name may already be blanked.
int KvLookupTable::ResolveStructPathAt(Expansion& x, size_t at, intptr_t* typeResult, intptr_t* typeResult2,
                                       bool* widthNameResult, SymbolName** containingStructure)
{
    const bool iec = LookupIsIecProject();
    char* t = x.buf + at;
    if (!IsIdentStart(*t))
        return 0;
    SymbolName* s = FindName(t, static_cast<size_t>(SkipIdent(t) - t), 0, true);
    // Not a structure with members of its own: nothing to resolve, and not an error.
    if (!s || s->GetKind() != SYMKIND_STRUCT || s->memberScope == s->scope)
        return 0;
    const char* q = t;
    StructDescr walker(*this, q, false, true);
    if (!walker.GetDeclaredCount() || !walker.GetStructure())
        return MSG_STRUCTURE_EXPECTED;
    size_t baseStart = static_cast<size_t>(q - x.buf);
    // The name gives way to blanks of the same length, so the base operand keeps its position.
    std::memset(x.buf + at, ' ', baseStart - at);

    bool direct = iec || x.buf[baseStart] == '%';
    int baseBit = -1, baseAddress = 0, baseClass = 0;
    char baseArea = 0;
    size_t baseEnd;
    if (direct) {
        const char* b = x.buf + baseStart;
        int rc = ParseDirectOperand(b, false, DIRECT_INDEX_NONE, baseBit, baseAddress, baseClass, baseArea, true);
        // In IEC projects a "." behind the base begins the member path, so the parser's objection
        // to it is no error.
        if (rc && !(rc == MSG_UNEXPECTED_CHARACTER && iec && *b == '.'))
            return rc;
        baseEnd = static_cast<size_t>(b - x.buf);
    } else {
        baseEnd = static_cast<size_t>(SkipIdent(x.buf + baseStart) - x.buf);
    }
    bool tilde = x.buf[baseEnd] == '~' || (iec && x.buf[baseEnd] == '.');
    // Without a member path the result is the structure itself, given as its address;
    // TypeResultStructure tells such a value from an elementary type id. A result that is already
    // set stays.
    if (typeResult && *typeResult == 0 && !tilde)
        *typeResult = reinterpret_cast<intptr_t>(s);

    const char* path = x.buf + baseEnd;
    int offset = 0, bit = 0;
    char width = 0;
    // Moves path to the end of the member path, which marks the end of the text to replace.
    int rc = walker.ResolveMemberPath(path, offset, bit, width, typeResult, typeResult2, containingStructure);
    if (rc)
        return rc;
    size_t pathEnd = static_cast<size_t>(path - x.buf);
    // The top bit of width is a flag of its own; the low seven bits are the width letter, 0 for
    // none.
    if (widthNameResult)
        *widthNameResult = (width & 0x80) != 0;
    char letter = static_cast<char>(width & 0x7F);

    // New base and path: the member's width letter after the area, then "+offset" and ".bit".
    char text[64];
    size_t n = 0;
    if (direct) {
        char a = baseArea == 'I' ? 'X' : baseArea == 'Q' ? 'Y' : baseArea == 'M' ? 'R' : baseArea;
        // The byte address is written out: an IEC address with a size letter counts elements.
        n = static_cast<size_t>(letter ? std::snprintf(text, sizeof text, "%%%c%c%d", a, letter, baseAddress)
                                       : std::snprintf(text, sizeof text, "%%%c%d", a, baseAddress));
    } else {
        size_t baseLen = baseEnd - baseStart;
        // With at most 40 characters of base, text[64] still has room for a width letter, the
        // offset and the bit.
        if (baseLen == 0 || baseLen > 40)
            return MSG_STRUCTURE_EXPECTED;
        const char* b = x.buf + baseStart;
        text[n++] = b[0];
        if (letter)
            text[n++] = letter;
        size_t rest = 1;
        // Takes a letter for a width only when a digit or nothing follows: the W of DW10 is
        // dropped, that of DWREG is kept as part of the name.
        if (baseLen > 1 && std::strchr("DFLQW", b[1]) && (baseLen == 2 || IsDigitChar(b[2])))
            rest = 2; // a width letter of the base gives way to the member's
        std::memcpy(text + n, b + rest, baseLen - rest);
        n += baseLen - rest;
    }
    if (offset)
        n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, "+%d", offset));
    // The bit comes one higher than its number so that 0 can mean none: 1 is written as ".0".
    if (bit)
        n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, ".%d", bit - 1));
    if (!x.Replace(baseStart, pathEnd, text, n))
        return MSG_SOURCE_LINE_TOO_LONG;
    return 0;
}

// Expands the item at pos, up to one of the terminators, and leaves pos behind the result. Quoted
// texts are passed over unchanged, and an empty item counts as success.
bool KvLookupTable::ExpandItem(char*& pos, const char* terminators, bool recordXrefs, char* bufferStart,
                               int bufferSize)
{
    char c = *pos;
    if (c == ' ' || c == '\t' || !c || std::strchr(terminators, c))
        return true;
    if (c == '\'') {
        char* p = pos + 1;
        for (; *p; ++p) {
            if (*p == '\'') {
                // A doubled quote is a quote character inside the text and does not end it.
                if (p[1] == '\'') {
                    ++p;
                    continue;
                }
                ++p;
                break;
            }
        }
        pos = p;
        return true;
    }
    char item[1024];
    size_t n = 0;
    while (pos[n] && !std::strchr(terminators, pos[n])) {
        // Longer items do not fit the local copy and are refused; no message is set for this.
        if (n >= 1023)
            return false;
        item[n] = pos[n];
        ++n;
    }
    item[n] = 0;
    // Works on a copy, so the expansion sees only this item and its growth is checked against the
    // caller's buffer just once, below.
    if (!ExpandExpression(item, 1024, true, recordXrefs, true))
        return false;
    size_t r = std::strlen(item);
    // Removes the blanks with which Overwrite pads short values.
    while (r > 0 && IsBlankChar(item[r - 1]))
        item[--r] = 0;
    // Set up merely to use the size check and tail move of Replace on the caller's line.
    Expansion outer(bufferStart, bufferSize);
    size_t start = static_cast<size_t>(pos - bufferStart);
    if (!outer.Replace(start, start + n, item, r)) {
        m_lastMessage = MSG_SOURCE_LINE_TOO_LONG;
        return false;
    }
    pos = bufferStart + start + r;
    return true;
}

// Expands the content of each bracket pair in turn. Text behind a comma or a stray "]" outside the
// brackets is not looked at, because the search for "[" ends there with success.
bool KvLookupTable::ExpandIndexExpressions(char* text, int bufferSize)
{
    if (!text)
        return false;
    char* p = text;
    for (;;) {
        const char* open = FindUnquoted(p, '[', "],");
        if (!open)
            return true;
        // An index that is not closed, or that contains a comma, fails before it is edited.
        if (!FindUnquoted(open + 1, ']', ","))
            return false;
        char* item = const_cast<char*>(open) + 1;
        if (!ExpandItem(item, "],", true, text, bufferSize))
            return false;
        // Searched again from the end of the expanded item, since the expansion may have moved the
        // bracket.
        const char* close = FindUnquoted(item, ']', ",");
        if (!close)
            return false;
        p = const_cast<char*>(close) + 1;
    }
}
