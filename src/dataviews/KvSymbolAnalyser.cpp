/*
 * Turns the text of a watch expression into a memory reference: area, byte address, bit, width,
 * type and array bounds. DoAnalyse strips a type prefix, expands an alias in an IEC project and
 * tries the text as an absolute operand. Failing that, ParseSymbolPath normalises the name, the
 * lookup table expands it and ParseAbsoluteOperand reads the result. A cast is applied last, over
 * what was found. The steps pass results on through the object's members, so the order of resets
 * and parses matters.
 */
#include "KvSymbolAnalyser.h"

#include "compiler/CompileResults.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "symbmngr/EKvSymbolTable.h"
#include "automation/KorvelTypeLib.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "KvSymbolMngrLookup.h"
#include "symbmngr/KvSymbolTables.h"
#include "compiler/lookup/LookupHost.h"
#include "compiler/lookup/StructDescr.h"
#include "symbmngr/SymbMngrResults.h"
#include "plccomm/KvPlcMemoryRules.h"
#include "plccomm/TPlcClass.h"
#include "platform/win/AsciiText.h"

#include <array>
#include <cctype>
#include <cstring>

// A host callback, where one is set, goes before the compiler lookup's own answer. The next
// function does the same for the controller.
bool DataViewsIsIecProject() {
    return KvDataViewsHost::IsIecProject ? KvDataViewsHost::IsIecProject() : LookupIsIecProject();
}

TPlcClass* DataViewsCurrentPlc() {
    return KvDataViewsHost::GetCurrentPlc ? KvDataViewsHost::GetCurrentPlc() : GetCommLoopController();
}

namespace {

using kvdataviews::FindInCurrentTable;
using kvdataviews::SymbolRecordAt;

constexpr int kErrorTextCount = 22;
// Filled by LoadErrorTexts; empty until then, so the texts follow the user-interface language.
std::array<std::string, kErrorTextCount>& ErrorTexts() {
    static std::array<std::string, kErrorTextCount> texts;
    return texts;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
const char* Skip(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIdentStartChar(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '@';
}
// Bytes 0x80 to 0xAB may continue a name; whether one may begin it is left to isalpha.
bool IsIdentBodyChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return IsIdentStartChar(c) || IsDigit(c) || (u >= 0x80 && u <= 0xAB);
}
// Width of a cast by type id; 0 keeps the width (no type, STRING, structures).
int CastWidth(int typeId) {
    // The index is the type id, so entry 8 (INT) is 2 and entry 15 (LREAL) is 8. The order has to
    // follow the type table.
    static const int widths[21] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 4, 8, 4, 8};
    return typeId >= 1 && typeId <= 20 ? widths[typeId] : 0;
}

// A type keyword: the word (letters and "_" only) must end at a blank or the end.
int FindKeyword(const char* word, size_t len, bool iec, bool& asmType) {
    for (size_t i = 0; i < len; ++i) {
        const char c = word[i];
        if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_'))
            return 0;
    }
    const std::string upper = platform::UpperAscii(std::string(word, len));
    // Outside an IEC project the search starts at the assembler names, so the entries before them
    // are no keywords there. asmType is written on a match alone, so callers must initialise it.
    for (int i = iec ? 0 : GetTypeNameAssemblerStart(); i < GetTypeNameTableSize(); ++i) {
        if (upper == GetTypeNameEntry(i).name) {
            asmType = i >= GetTypeNameAfterDtStart();
            return GetTypeNameEntry(i).id;
        }
    }
    return 0;
}

// Decimal digits into a 32-bit value; false when none or when it does not fit.
bool ReadDecimal(const char*& p, std::uint64_t& value) {
    if (!IsDigit(*p))
        return false;
    value = 0;
    while (IsDigit(*p)) {
        // The limit is tested after each digit, so value fits 32 bits before the next
        // multiplication and the 64-bit sum cannot overflow. p has moved on even when the result
        // is false.
        value = value * 10 + std::uint64_t(*p++ - '0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

// A width letter of an absolute operand and what it makes of the number.
struct WidthLetter {
    char letter;
    int type, width;
};
// The same letter can differ between the two tables: D is a four-byte type in the IEC form and an
// eight-byte one in the classic form.
constexpr WidthLetter kIecWidths[] = {{'X', 1, 1}, {'B', 2, 1},  {'W', 3, 2}, {'D', 4, 4},
                                      {'L', 5, 8}, {'F', 14, 4}, {'G', 15, 8}};
constexpr WidthLetter kClassicWidths[] = {{'W', 3, 2}, {'L', 4, 4}, {'Q', 5, 8}, {'F', 14, 4}, {'D', 15, 8}};

// An optional width letter (either case; type and width keep their defaults without one) and the
// decimal number behind it. false on an unknown letter or without digits.
template <size_t N>
bool ReadWidthAndNumber(const char*& p, const WidthLetter (&letters)[N], int& type, int& width,
                        std::uint64_t& number) {
    if (!IsDigit(*p)) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        const WidthLetter* found = nullptr;
        for (const WidthLetter& l : letters)
            if (c != 0 && l.letter == c)
                found = &l;
        if (!found)
            return false;
        type = found->type;
        width = found->width;
        ++p;
    }
    return ReadDecimal(p, number);
}

} // namespace

// ---------------------------------------------------------------------------------------------------

KvSymbolAnalyser::KvSymbolAnalyser(const char* expression) {
    Analyse(expression);
}

// m_pVariable is copied as a pointer, so both objects refer to the same variable.
KvSymbolAnalyser::KvSymbolAnalyser(const KvSymbolAnalyser& other)
    : m_Flags(other.m_Flags), m_nGivenSubscripts(other.m_nGivenSubscripts), m_pVariable(other.m_pVariable),
      m_Type(other.m_Type), m_Area(other.m_Area), m_Address(other.m_Address), m_nBit(other.m_nBit),
      m_nWidth(other.m_nWidth), m_Error(other.m_Error) {
    std::memcpy(m_Bounds, other.m_Bounds, sizeof m_Bounds);
}

// A null expression is analysed as empty text. The result is also kept as the valid flag, which
// IsArray and GetRegisterAddress ask for first.
bool KvSymbolAnalyser::Analyse(const char* expression) {
    const bool ok = DoAnalyse(expression ? expression : "");
    SetValid(ok);
    return ok;
}

void KvSymbolAnalyser::FullReset() {
    ResetReference();
    m_Error = 0;
    m_OperandText.clear();
    // Flags outside the analysis mask outlive a new analysis.
    m_Flags &= ~SAF_ANALYSIS_MASK;
    std::memset(m_Bounds, 0, sizeof m_Bounds);
    m_nGivenSubscripts = 0;
    m_pVariable = nullptr;
}

// Leaves the bounds, the operand text and the error alone. The second pass of ParseAbsoluteOperand
// relies on this, because ParseSymbolPath has set the bounds by then.
void KvSymbolAnalyser::ResetReference() {
    m_Area = 0;
    m_Type = 0;
    m_Address = 0;
    m_nBit = 0;
    m_nWidth = 1;
}

// Returns pos itself when no name starts there, which callers test to tell the two cases apart.
const char* KvSymbolAnalyser::ScanIdentifier(const char* pos) {
    if (!IsIdentStartChar(*pos))
        return pos;
    while (IsIdentBodyChar(*pos))
        ++pos;
    return pos;
}

// A prefix counts only with more text behind it, so a lone INT is left to be read as a name. On
// success pos stops right after the word; otherwise it does not move.
int KvSymbolAnalyser::ParseTypePrefix(const char*& pos, bool& asmType, bool allowUserTypes,
                                      std::string* userArray) {
    const char* p = Skip(pos);
    const char* end = p;
    while (*end && !IsBlank(*end))
        ++end;
    if (end == p || *Skip(end) == 0)
        return 0;
    bool beyondDt = false;
    if (int id = FindKeyword(p, size_t(end - p), DataViewsIsIecProject(), beyondDt)) {
        asmType = beyondDt;
        pos = end;
        return id;
    }
    if (allowUserTypes) {
        const std::string word(p, end);
        const int id = FindInCurrentTable(GetSymbolTables(), word.c_str());
        if (const KvSymbolRecord* r = SymbolRecordAt(GetSymbolTables(), id);
            r && r->m_nKind == skDeclaration && r->m_nClass == scArray) {
            pos = end;
            if (userArray)
                *userArray = word;
            // The name of an array type is consumed like a keyword but has no elementary id.
            // DoAnalyse turns this value into "no cast", so the operand keeps its own type.
            return kStructTypeId;
        }
    }
    return 0;
}

std::string KvSymbolAnalyser::ExpandAlias(const char* text) {
    const KvSymbolTables* sm = GetSymbolTables();
    if (!sm)
        return {};
    std::string current = text;
    std::string typeName;
    int substitutions = 0;
    // Each round replaces the leading name and keeps what follows it. With FAST as an alias of
    // type INT for %MW10, "FAST" becomes "%MW10", where no name starts, so the loop ends and the
    // result is "INT %MW10".
    for (;;) {
        const char* p = Skip(current.c_str());
        const char* end = ScanIdentifier(p);
        // Blanks behind a name that ends the text are no part of it ("FAST " is the alias FAST).
        if (end == p || !(*Skip(end) == 0 || *end == '~' || *end == '.' || *end == '['))
            break;
        const KvSymbolRecord* r = SymbolRecordAt(sm, FindInCurrentTable(sm, std::string(p, end).c_str()));
        if (!r || r->m_nKind != skAlias || r->HasFlag(VF_PTR_TO) || !r->GetAbsAddress())
            break;
        // An alias chain deeper than ten is taken as a loop: the text is analysed as written.
        if (++substitutions > 10)
            return {};
        // Only the first alias of a chain lends its type.
        if (substitutions == 1 && r->GetTypeName())
            typeName = r->GetTypeName();
        // end points into current, so the new text is built completely before current is replaced.
        current = std::string(r->GetAbsAddress()) + end;
    }
    if (substitutions == 0)
        return {};
    // Only a type the prefix reader takes goes in front: any other word would end the analysis.
    if (!typeName.empty() &&
        (KvSymbolTables::GetElementaryTypeId(typeName.c_str()) != 0 || GetArrayType(typeName.c_str()) > 0))
        current = typeName + " " + current;
    return current;
}

bool KvSymbolAnalyser::DoAnalyse(const char* expression) {
    m_AliasText.clear();
    FullReset();
    const char* p = Skip(expression);
    bool castAsm = false;
    int cast = ParseTypePrefix(p, castAsm, true);
    if (cast == kStructTypeId)
        cast = 0;
    if (DataViewsIsIecProject()) {
        std::string aliased = ExpandAlias(p);
        if (!aliased.empty()) {
            // p points into this text from here on, so it is held in a member and not in the local
            // that ends with the block.
            m_AliasText = std::move(aliased);
            p = m_AliasText.c_str();
            castAsm = false;
            cast = ParseTypePrefix(p, castAsm, true);
            if (cast == kStructTypeId)
                cast = 0;
        }
    }
    p = Skip(p);

    // The absolute form goes first, so a text that reads as one, such as R10 outside an IEC
    // project, is not looked up as a symbol.
    if (ParseAbsoluteOperand(p, true)) {
        SetAbsoluteOperand(true);
        m_OperandText = p;
    } else if (*p == '%') {
        // No name begins with "%": the absolute operand's own error is the one to show.
        Fail(SAE_WRONG_ABSOLUTE);
        return false;
    } else {
        // The failed absolute attempt may have left an error, and ReadBounds reports failure while
        // m_Error is set, so it must be cleared before the path is read.
        m_Error = 0;
        std::string path = ParseSymbolPath(p);
        if (path.empty()) {
            Fail(SAE_WRONG_NAME);
            return false;
        }
        path = platform::UpperAscii(path);
        m_OperandText = path;
        KvLookupTable* table = GetTheLookupTable();
        // The expansion works in a buffer of 1024 bytes; a longer path cannot be expanded.
        char buffer[1024];
        if (!table || path.size() > 1023) {
            Fail(SAE_LOOKUP);
            return false;
        }
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        // Clears an earlier message so that the test below sees this expansion alone.
        table->SetLastMessage(0);
        intptr_t expandedType = 0;
        bool expandedAsm = false;
        table->ExpandExpression(buffer, 1024, false, false, true, nullptr, nullptr, nullptr, nullptr, -1,
                                &expandedType, &expandedAsm);
        if (table->GetLastMessage() != 0) {
            Fail(SAE_LOOKUP);
            return false;
        }
        char* q = buffer;
        while (IsBlank(*q))
            ++q;
        // A type word at the head of the expansion serves as the cast when neither the typed text
        // nor the expansion itself gave a type.
        if (cast == 0 && expandedType == 0) {
            const char* c = q;
            bool a = false;
            if (int t = ParseTypePrefix(c, a, false)) {
                cast = t;
                castAsm = a;
            }
            // The same place as c, but as a writable pointer, which ResolveStructPath is given
            // below.
            q = buffer + (c - buffer);
        }
        // Any further type keywords are no part of the operand.
        for (;;) {
            char* w = q;
            while (IsBlank(*w))
                ++w;
            char* e = w;
            while (*e && !IsBlank(*e))
                ++e;
            bool a = false;
            // A word with no blank behind it is never dropped, so the operand at the end survives
            // even if it is spelled like a type.
            if (e == w || !*e || !FindKeyword(w, size_t(e - w), DataViewsIsIecProject(), a))
                break;
            q = e;
        }
        while (IsBlank(*q))
            ++q;

        intptr_t variableType = expandedType;
        intptr_t memberType = 0;
        bool structAsm = expandedAsm;
        {
            // The braces end allow and walker before the operand is parsed.
            AllowMissingIndexScope allow(true);
            const char* sp = q;
            StructDescr walker(*table, sp, false, true);
            if (walker.GetStructure()) {
                // q may point some way into buffer, so the room is what remains from there and not
                // the full 1024 bytes.
                const int room = int(sizeof buffer - size_t(q - buffer));
                if (table->ResolveStructPath(q, room, &variableType, &memberType, &structAsm, &m_pVariable) !=
                    0) {
                    Fail(SAE_STRUCTURE_SPREAD);
                    return false;
                }
            }
        }
        // A typed array symbol stands for its byte base without a width letter; its subscripts count
        // elements of the symbol's type, not bytes.
        if (memberType == 0 && variableType >= 2 && variableType <= 20 && CastWidth(int(variableType)) > 1)
            m_nUnletteredType = int(variableType);
        const bool parsed = ParseAbsoluteOperand(q, false);
        m_nUnletteredType = 0;
        if (!parsed) {
            Fail(SAE_WRONG_NAME);
            return false;
        }
        // A member's type goes before the variable's. An operand that is already a bit keeps its
        // type, but is refused when one of the two type values is kStructTypeId or above and no
        // structure stands behind it.
        if (m_Type != 1) {
            if (memberType)
                m_Type = memberType;
            else if (variableType)
                m_Type = variableType;
        } else if ((memberType >= kStructTypeId && !IsStructType(memberType)) ||
                   (variableType >= kStructTypeId && !IsStructType(variableType))) {
            Fail(SAE_BIT_EXTENSION);
            return false;
        }
        SetAsmType(structAsm);
        // A structure takes its whole size as the width, so CheckAreaSize tests all of it. The
        // size is 0 when the lookup cannot tell it.
        if (IsStructType(m_Type)) {
            SetStructured(true);
            m_nWidth = GetStructSize(GetStructType());
        } else {
            SetStructured(false);
        }
    }

    // Comes last so that the cast overrides the type the symbol brought. The array bounds are
    // dropped with the old type, and a bit number survives just a cast to BOOL. STRING has no
    // width in the table, so such a cast keeps the operand's width.
    if (cast != 0 && cast != m_Type) {
        SetStructured(false);
        std::memset(m_Bounds, 0, sizeof m_Bounds);
        m_nGivenSubscripts = 0;
        m_Type = cast;
        SetAsmType(castAsm);
        if (cast != 1)
            m_nBit = 0;
        if (int w = CastWidth(cast))
            m_nWidth = w;
    }
    return true;
}

// With full false the text comes from the lookup table's expansion, so the bounds, the given
// subscripts and the IEC symbol flag set by ParseSymbolPath are kept.
bool KvSymbolAnalyser::ParseAbsoluteOperand(const char* text, bool full) {
    if (full) {
        FullReset();
    } else {
        ResetReference();
        m_Flags &= ~(SAF_ANALYSIS_MASK & ~SAF_IEC_SYMBOL);
    }
    const bool iec = DataViewsIsIecProject();
    const char* p = Skip(text);
    // An IEC project insists on "%", which tells operands from names there. Elsewhere the sign is
    // optional.
    if (*p == '%')
        ++p;
    else if (iec)
        return false;

    std::uint64_t number = 0;
    // *p is tested first because strchr also finds the terminating zero. Other letters behind "%"
    // go to the classic form, so %RW10 is read in an IEC project too.
    const bool iecForm = iec && *p && std::strchr("iIqQmM", *p);
    if (iecForm) {
        const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
        m_Area = a == 'I' ? 'X' : a == 'Q' ? 'Y' : 'R';
        int type = 1, width = 1;
        if (!ReadWidthAndNumber(p, kIecWidths, type, width, number)) {
            Fail(SAE_WRONG_ABSOLUTE);
            return false;
        }
        m_Type = type;
        m_nWidth = width;
        // IEC numbers count in units of the width: %IX13 is byte 13 / 8 = 1, bit 5, and %MW10 is
        // byte 20. The classic RW10 is byte 10.
        if (type == 1) {
            m_Address = std::uint32_t(number / 8);
            m_nBit = int(number % 8);
        } else {
            const std::uint64_t address = number * std::uint64_t(width);
            if (address > 0xFFFFFFFFull) {
                Fail(SAE_WRONG_ABSOLUTE);
                return false;
            }
            m_Address = std::uint32_t(address);
        }
    } else {
        const unsigned char c = static_cast<unsigned char>(*p);
        // An area byte with its top bit set is taken as it is, page bits included. The split at
        // the end applies to the letter 'B' alone.
        if (c & 0x80)
            m_Area = static_cast<char>(c);
        else if (c && std::strchr("xXyYrRsSdDtTbB", c))
            m_Area = static_cast<char>(std::toupper(c));
        else {
            Fail(SAE_WRONG_ABSOLUTE);
            return false;
        }
        ++p;
        // The defaults for an operand without a width letter: a byte, or the element type
        // DoAnalyse has set for an array symbol.
        int type = m_nUnletteredType ? m_nUnletteredType : 2;
        int width = m_nUnletteredType ? CastWidth(m_nUnletteredType) : 1;
        if (!ReadWidthAndNumber(p, kClassicWidths, type, width, number)) {
            Fail(SAE_WRONG_ABSOLUTE);
            return false;
        }
        m_Type = type;
        m_nWidth = width;
        m_Address = std::uint32_t(number);
    }

    p = Skip(p);
    bool failed = false;
    if (!ParseIndexAndOffset(p, failed))
        return false;
    if (*p == '.') {
        // In the I, Q and M form a bit part needs a byte operand, as in %MB4.3.
        if (iecForm && m_Type != 2) {
            Fail(SAE_BYTE_EXPECTED);
            return false;
        }
        ++p;
        int length = 0;
        DWORD value = 0;
        if (EvaluateIntExpression(p, &length, &value) != 0 || length == 0) {
            Fail(SAE_BIT_PART);
            return false;
        }
        // A bit number of 8 or more moves the address on: RW10.12 is byte 11, bit 4.
        const std::uint64_t address = std::uint64_t(m_Address) + value / 8;
        if (address > 0xFFFFFFFFull) {
            Fail(SAE_BIT_PART);
            return false;
        }
        m_Address = std::uint32_t(address);
        m_nBit = int(value % 8);
        m_Type = 1;
        m_nWidth = 1;
        p = Skip(p + length);
        // An index or offset may follow the bit part too. The type is BOOL by now, so an index
        // counts bits.
        if (!ParseIndexAndOffset(p, failed))
            return false;
    }
    p = Skip(p);
    if (m_Area == 'B') {
        // The area byte keeps the page in seven bits: a higher page would wrap round to a low one.
        if (m_Address / 65536 > 0x7F) {
            Fail(SAE_WRONG_ABSOLUTE);
            return false;
        }
        // Done after the index and offset, because they can carry the address into another page:
        // 0x12000 becomes area 0x81 and address 0x2000.
        m_Area = static_cast<char>(0x80 | (m_Address / 65536));
        m_Address %= 65536;
    }
    // Text left over means that this was no absolute operand, even though the members are already
    // filled.
    return *p == 0;
}

// Moves the address by an optional index in brackets and then by an optional offset. pos advances
// on success alone, and the caller has to judge the text that remains there.
bool KvSymbolAnalyser::ParseIndexAndOffset(const char*& pos, bool& failed) {
    const char* p = pos;
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        if (!close) {
            Fail(SAE_MISSING_BRACKET);
            return failed = true, false;
        }
        int length = 0;
        DWORD value = 0;
        if (EvaluateIntExpression(p + 1, &length, &value) != 0 || length == 0) {
            Fail(SAE_SUBSCRIPT_EVALUATION);
            return failed = true, false;
        }
        const char* q = Skip(p + 1 + length);
        // The evaluated text must end right at the first "]". A comma means several dimensions,
        // which ParseSymbolPath folds into one index for symbols it knows.
        if (q != close) {
            Fail(*q == ',' ? SAE_MULTI_DIMENSION : SAE_MISSING_BRACKET);
            return failed = true, false;
        }
        std::uint64_t address = m_Address;
        // A bit index carries into the address: bit 6 with index 3 makes 9, so one byte further
        // and bit 1. Other types step by their width.
        if (m_Type == 1) {
            const std::uint64_t bits = std::uint64_t(m_nBit) + value;
            address += bits / 8;
            m_nBit = int(bits % 8);
        } else {
            address += std::uint64_t(value) * std::uint64_t(m_nWidth);
        }
        if (address > 0xFFFFFFFFull) {
            Fail(SAE_SUBSCRIPT_EVALUATION);
            return failed = true, false;
        }
        m_Address = std::uint32_t(address);
        p = Skip(close + 1);
    }
    if (*p == 0 || *p == '.') {
        pos = p;
        return true;
    }
    // An offset: "0" in front makes "+4" an expression.
    const std::string offset = std::string("0") + p;
    int length = 0;
    DWORD value = 0;
    if (EvaluateIntExpression(offset.c_str(), &length, &value) != 0) {
        Fail(SAE_SUBSCRIPT_EVALUATION);
        return failed = true, false;
    }
    // The offset counts signed, so "R10-20" is refused instead of wrapping round.
    const std::int64_t address = std::int64_t(m_Address) + std::int32_t(value);
    if (address < 0 || address > 0xFFFFFFFFll) {
        Fail(SAE_SUBSCRIPT_EVALUATION);
        return failed = true, false;
    }
    m_Address = std::uint32_t(address);
    // The "0" put in front is not in p, hence length - 1: for "+4" the three characters of "0+4"
    // move p by two.
    pos = Skip(p + (length > 0 ? length - 1 : 0));
    return true;
}

// Returns the path in the form handed to the lookup table: names joined by "~", subscripts folded
// into one index and a bit number after ".". An empty result means failure. Each name overwrites
// m_Bounds, so in the end they describe the last one.
std::string KvSymbolAnalyser::ParseSymbolPath(const char* text) {
    const KvSymbolTables* sm = GetSymbolTables();
    const char* p = Skip(text);
    const char* end = ScanIdentifier(p);
    if (end == p) {
        Fail(SAE_WRONG_NAME);
        return {};
    }
    int record = FindInCurrentTable(sm, std::string(p, end).c_str());
    // An unknown first name is no error here: the text goes to the lookup table as written.
    if (record <= 0) {
        SetIecSymbol(false);
        return text;
    }
    SetIecSymbol(true);

    std::string path;
    int pending = 0;
    bool hasPending = false;
    for (;;) {
        end = ScanIdentifier(p);
        if (end == p) {
            Fail(SAE_WRONG_NAME);
            return {};
        }
        const std::string name(p, end);
        path += name;
        p = Skip(end);
        // From the second name on, pending is the record in which the name has to be a member. A
        // name not found leaves record 0, and ReadBounds then fails if there is no such record.
        if (hasPending) {
            int found = 0;
            try {
                const HRESULT m = sm->FindMember(pending, name.c_str());
                found = m > 0 ? int(m) : 0;
                const KvSymbolRecord* r = SymbolRecordAt(sm, pending);
                // When the search in an access path or enumeration finds nothing, its type is
                // looked up in symbol table 0 and searched instead.
                if (!found && r && r->m_nKind == skDeclaration &&
                    (r->m_nClass == scAccessPath || r->m_nClass == scEnumeration) && r->GetTypeName()) {
                    const HRESULT t = sm->GetSymbolTable(0)->Find(r->GetTypeName());
                    if (t > 0) {
                        const HRESULT m2 = sm->FindMember(int(t), name.c_str());
                        found = m2 > 0 ? int(m2) : 0;
                    }
                }
            } catch (const EKvSymbolTable&) {
                found = 0;
            }
            hasPending = false;
            record = found;
        }
        std::int32_t bounds[2 * kMaxDims + 1];
        if (!ReadBounds(record, true, bounds)) {
            Fail(SAE_NOT_SPECIFIED);
            return {};
        }
        std::memcpy(m_Bounds, bounds, sizeof m_Bounds);
        m_nGivenSubscripts = 0;
        if (*p == '[') {
            // The element type decides whether the last dimension is packed in bytes.
            int elementType = 0;
            const KvSymbolRecord* r = SymbolRecordAt(sm, record);
            const char* typeName = r ? r->GetTypeName() : nullptr;
            // Follows named array types down to an elementary one. elementType stays 0 when the
            // chain ends at something else, and sixteen steps stop a chain that loops.
            for (int guard = 0; typeName && guard < 16; ++guard) {
                elementType = KvSymbolTables::GetElementaryTypeId(typeName);
                if (elementType)
                    break;
                const KvSymbolRecord* t = SymbolRecordAt(sm, FindInCurrentTable(sm, typeName));
                if (!t || t->m_nClass != scArray)
                    break;
                typeName = t->GetTypeName();
            }
            std::uint32_t linear = 0;
            if (!ParseSubscripts(p, elementType, linear)) {
                Fail(SAE_NOT_SPECIFIED);
                return {};
            }
            // With the bounds [1..3, 0..9], A[2,4] becomes A[14], since (2 - 1) * 10 + 4 = 14.
            path += "[" + std::to_string(linear) + "]";
            p = Skip(p);
        }
        if (*p == '.' || *p == '~') {
            const char separator = *p;
            p = Skip(p + 1);
            // Digits behind "." are a bit number and must end the path. Behind "~" a name has to
            // follow.
            if (IsDigit(*p)) {
                if (separator == '~') {
                    Fail(SAE_DOT_EXPECTED);
                    return {};
                }
                const char* d = p;
                while (IsDigit(*p))
                    ++p;
                path += "." + std::string(d, p);
                if (*Skip(p) != 0) {
                    Fail(SAE_WRONG_NAME);
                    return {};
                }
                return path;
            }
            path += "~";
            const KvSymbolRecord* r = SymbolRecordAt(sm, record);
            if (!r) {
                Fail(SAE_NOT_IEC_NAME);
                return {};
            }
            if (KvSymbolTables::GetElementaryTypeId(r->GetTypeName()) != 0) {
                Fail(SAE_NO_MEMBERS);
                return {};
            }
            const int typeRecord = FindInCurrentTable(sm, r->GetTypeName());
            // The next name is sought in the record of the type, or in this record itself when the
            // type has none.
            pending = typeRecord > 0 ? typeRecord : record;
            hasPending = true;
            continue;
        }
        if (*p == 0)
            return path;
        // Text that follows a name or subscripts without a separator is no part of a path.
        Fail(SAE_WRONG_NAME);
        return {};
    }
}

// Fewer subscripts than dimensions are allowed. The others start at their low bounds, and
// m_nGivenSubscripts stays below the number of dimensions, which is how IsArray recognises the
// part left open.
bool KvSymbolAnalyser::ParseSubscripts(const char*& pos, int elementTypeId, std::uint32_t& linear) {
    const int dims = std::min<int>(m_Bounds[2 * kMaxDims], kMaxDims);
    // Brackets after a name that is no array, "[]" included.
    if (dims <= 0) {
        Fail(SAE_MISSING_BRACKET);
        return false;
    }
    const char* p = pos + 1;
    std::uint32_t subscripts[kMaxDims] = {};
    int given = 0;
    for (int i = 0; i < dims; ++i) {
        if (i > 0) {
            if (*p != ',') {
                Fail(SAE_MISSING_BRACKET);
                return false;
            }
            ++p;
        }
        int length = 0;
        DWORD value = 0;
        // The sign test refuses values of 0x80000000 and above, which would be negative as 32-bit
        // numbers; the range test below compares unsigned.
        if (EvaluateIntExpression(p, &length, &value) != 0 || length == 0 || std::int32_t(value) < 0) {
            Fail(SAE_SUBSCRIPT_EVALUATION);
            return false;
        }
        subscripts[i] = value;
        ++given;
        p = Skip(p + length);
        if (*p == ']')
            break;
    }
    if (*p != ']') {
        Fail(SAE_MISSING_BRACKET);
        return false;
    }
    pos = p + 1;
    m_nGivenSubscripts = given;
    for (int i = given; i < dims; ++i)
        subscripts[i] = std::uint32_t(m_Bounds[2 * i]);
    for (int i = 0; i < dims; ++i) {
        if (subscripts[i] < std::uint32_t(m_Bounds[2 * i]) ||
            subscripts[i] > std::uint32_t(m_Bounds[2 * i + 1])) {
            Fail(SAE_INDEX_RANGE);
            return false;
        }
    }
    // The last dimension runs fastest. For BOOL it is rounded up to whole bytes: with [0..1, 0..9]
    // a row takes 16 bits, so [1,3] gives 3 + 1 * 16 = 19.
    std::uint64_t index = 0, stride = 1;
    for (int i = dims - 1; i >= 0; --i) {
        std::uint64_t length = std::uint64_t(std::int64_t(GetArrayDimLength(m_Bounds, i)));
        if (i == dims - 1 && elementTypeId == 1)
            length = (length + 7) / 8 * 8;
        index += (subscripts[i] - std::uint32_t(m_Bounds[2 * i])) * stride;
        stride *= length;
    }
    if (index > 0x7FFFFFFF) {
        Fail(SAE_INDEX_RANGE);
        return false;
    }
    linear = std::uint32_t(index);
    return true;
}

// bounds holds the low and high limit of dimension d at 2 * d and 2 * d + 1, and the number of
// dimensions in its last entry. The record's own dimensions come first, followed by those of its
// named array types from the outside in.
bool KvSymbolAnalyser::ReadBounds(int record, bool followTypes, std::int32_t bounds[2 * kMaxDims + 1]) {
    std::memset(bounds, 0, sizeof(std::int32_t) * (2 * kMaxDims + 1));
    const KvSymbolTables* sm = GetSymbolTables();
    const KvSymbolRecord* r = SymbolRecordAt(sm, record);
    if (!r) {
        Fail(SAE_WRONG_NAME);
        return false;
    }
    // VAR_IN_OUT is passed by reference: no dimensions of its own.
    if (r->HasFlag(VF_INPUT) && r->HasFlag(VF_OUTPUT) && !r->HasFlag(VF_TEMP))
        return m_Error == 0;
    auto append = [&](const KvSymbolRecord& from) {
        const int dims = from.GetDimCount();
        for (int i = 0; i < dims; ++i) {
            if (bounds[2 * kMaxDims] >= kMaxDims) {
                Fail(SAE_TOO_MANY_SUBSCRIPTS);
                return false;
            }
            std::int32_t low = 0, high = 0;
            if (from.GetBounds(i, low, high) != 0) {
                Fail(SAE_NOT_SPECIFIED);
                return false;
            }
            const int d = bounds[2 * kMaxDims]++;
            bounds[2 * d] = low;
            bounds[2 * d + 1] = high;
        }
        return true;
    };
    if (!append(*r))
        return false;
    if (followTypes && !r->HasFlag(VF_ARRAY_OF_SUBR)) {
        const char* typeName = r->GetTypeName();
        // A chain of named array types; the guard ends a chain that loops through shadowed names.
        for (int guard = 0; typeName && guard < 16; ++guard) {
            const int t = GetArrayType(typeName);
            if (t <= 0)
                break;
            const KvSymbolRecord* tr = SymbolRecordAt(sm, t);
            if (!tr || !append(*tr))
                return false;
            typeName = tr->GetTypeName();
        }
    }
    // An error set by an earlier step fails the call even when the bounds could be read.
    return m_Error == 0;
}

// Returns -1 for an unknown name and 0 for a type without dimensions, so callers test for a value
// above 0.
int KvSymbolAnalyser::GetArrayType(const char* typeName) {
    const KvSymbolTables* sm = GetSymbolTables();
    const int id = FindInCurrentTable(sm, typeName);
    const KvSymbolRecord* r = SymbolRecordAt(sm, id);
    if (!r)
        return -1;
    return r->GetDimCount() == 0 ? 0 : id;
}

// ---------------------------------------------------------------------------------------------------

int KvSymbolAnalyser::GetTypeId() const {
    // m_Type holds either a small type id or the address of a SymbolName. An address is reported
    // as kStructTypeId.
    return IsStructured() ? kStructTypeId : int(IsStructType(m_Type) ? kStructTypeId : m_Type);
}

SymbolName* KvSymbolAnalyser::GetStructType() const {
    return IsStructType(m_Type) ? reinterpret_cast<SymbolName*>(m_Type) : nullptr;
}

bool KvSymbolAnalyser::IsArray() const {
    // A subscript for every dimension leaves a single element: with two dimensions A[1] is still
    // an array and A[1,2] is not.
    return IsValid() && m_Bounds[2 * kMaxDims] > 0 && m_nGivenSubscripts < m_Bounds[2 * kMaxDims];
}

int KvSymbolAnalyser::GetElementCount() const {
    if (!IsArray())
        return 1;
    std::int64_t count = 1;
    // Multiplies just the dimensions left open: [0..2, 0..9] with one subscript gives 10. Testing
    // after each product stops before 64 bits overflow; a count too large for an int is reported
    // as 0x7FFFFFFF, and one of zero or less as 1.
    for (int i = m_nGivenSubscripts; i < std::min<int>(m_Bounds[2 * kMaxDims], kMaxDims); ++i) {
        count *= GetArrayDimLength(m_Bounds, i);
        if (count > 0x7FFFFFFF || count <= 0)
            return count <= 0 ? 1 : 0x7FFFFFFF;
    }
    return int(count);
}

bool KvSymbolAnalyser::IsStructType(std::intptr_t type) {
    // No symbol lives in the first page: small values are ids, not addresses.
    if (type <= 255)
        return false;
    // From here the value is used as a pointer, so it must be the address of a SymbolName that
    // still exists.
    const SymbolName* s = reinterpret_cast<const SymbolName*>(type);
    return s->GetKind() == SYMKIND_STRUCT;
}

int KvSymbolAnalyser::GetStructSize(SymbolName* structType) {
    KvLookupTable* table = GetTheLookupTable();
    if (!table || !structType)
        return 0;
    // Held in a local because p points into it while walker is in use.
    const std::string name = structType->GetName();
    const char* p = name.c_str();
    StructDescr walker(*table, p, false, true);
    if (!walker.GetStructure())
        return 0;
    const int size = walker.GetTypeSize();
    return size > 0 ? size : 0;
}

std::uint32_t KvSymbolAnalyser::GetAreaSize(char area, int cpuType) {
    return PlcAreaSize(area, cpuType);
}

// The base of an area depends on the controller type: R100 is 640 + 100 = 740, or 24576 + 100 =
// 24676 on types 6 and 7. A result of -1 means that there is no address.
std::int32_t KvSymbolAnalyser::GetRegisterAddress(int cpuType) const {
    if (!IsValid() || cpuType == -1)
        return -1;
    const bool wide = cpuType == 6 || cpuType == 7;
    std::int64_t base;
    switch (m_Area) {
    case 'X':
        base = 0;
        break;
    case 'Y':
        base = wide ? 8192 : 128;
        break;
    case 'S':
        base = wide ? 16384 : 256;
        break;
    case 'D':
        base = wide ? 22528 : 384;
        break;
    case 'R':
        base = wide ? 24576 : 640;
        break;
    // For a table, m_Address is its number and the entry tells where it lies; an entry of 0 counts
    // as no table. The result is two bytes past the entry's address.
    case 'T': {
        const TPlcClass* plc = DataViewsCurrentPlc();
        if (!plc || m_Address >= plc->Table.size() || m_Address >= plc->TableCount ||
            plc->Table[m_Address] == 0)
            return -1;
        return std::int32_t(plc->Table[m_Address]) + 2;
    }
    default:
        // For a data-box operand this is the 16-bit address alone; its page bits stay in m_Area.
        return std::int32_t(m_Address);
    }
    const std::int64_t address = base + m_Address;
    return address > 0x7FFFFFFF ? -1 : std::int32_t(address);
}

// For a table just its presence is tested. Elsewhere the last element must end inside the area:
// four words at 250 reach 258 and do not fit into 256 bytes.
bool KvSymbolAnalyser::CheckAreaSize(int cpuType, int elementCount) const {
    if (m_Area == 'T') {
        const TPlcClass* plc = DataViewsCurrentPlc();
        return plc && m_Address < plc->Table.size() && m_Address < plc->TableCount &&
               plc->Table[m_Address] != 0;
    }
    const std::uint32_t size = GetAreaSize(m_Area, cpuType);
    if (size == 0 || elementCount < 0 || m_nWidth < 0)
        return false;
    // Summed in 64 bits: a huge address or count must not wrap round into the area.
    return std::uint64_t(elementCount) * std::uint64_t(m_nWidth) + m_Address <= size;
}

std::string KvSymbolAnalyser::GetErrorText(std::uint32_t code) {
    if (code == 0)
        return {};
    // Codes above SAE_PARSING take the text of SAE_NOT_SPECIFIED.
    return ErrorTexts()[code <= SAE_PARSING ? code : SAE_NOT_SPECIFIED];
}

// The messages must stand in the message table in the order of the error codes, because the index
// here is the code. Until this has run GetErrorText returns empty texts, and after a change of
// language it has to run again.
void KvSymbolAnalyser::LoadErrorTexts() {
    for (int i = 0; i < kErrorTextCount; ++i)
        ErrorTexts()[size_t(i)] = GetMsgStr(kFirstErrorMessage + i);
}
