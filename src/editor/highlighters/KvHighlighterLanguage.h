// What the three highlighters of the environment differ in, as data: which characters make an
// identifier, how a token ends, and the keyword rows from which both the recognition and the keyword
// list are built. One scanner (TSynTarnBaseSyn) walks any of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Token kinds; the values are what GetTokenKind reports to the editor (13 is not produced).
enum TtkTokenKind : std::uint8_t {
    tkBinNumber = 0,
    tkComment = 1,
    tkDecNumber = 2,
    tkFloatNumber = 3,
    tkHashKeyword = 4,
    tkOctNumber = 5,
    tkHexNumber = 6,
    tkIdentifier = 7,
    tkAbsOperand = 8,
    tkKey = 9,
    tkTypeKey = 10,
    tkProprietary = 11,
    tkNull = 12,
    tkOperatorKey = 14,
    tkSpace = 15,
    tkString = 16,
    tkProhibitedOperand = 17,
    tkUnknown = 18,
};

struct KvKeywordRow {
    std::string text;
    TtkTokenKind kind = tkIdentifier;
    bool needsDelimiter = true; // a break character (or the line's end) must follow
    bool listed = true;         // part of the keyword list
    int hash = 0;               // the sum of the character values
};

// How the identifier token goes on after its hashed part.
enum class KvIdentTail {
    IdentOrDigit,         // identifier characters and digits, whatever the kind
    IdentOrDigitIfPlain,  // the same, but only when no keyword was recognised
};

struct KvHighlighterLanguage {
    std::string languageName;
    std::string defaultFilter;
    bool assembler = false;             // "#", "$", "%" and ";" as the assembler reads them
    std::array<bool, 256> identChar{};  // the identifier-character table
    bool digitsAfterValue = false;      // a digit belongs to the identifier once the sum is not 0
    KvIdentTail tail = KvIdentTail::IdentOrDigit;
    int tableSize = 0;                  // hash values 0 .. tableSize-1 have keyword rows
    std::vector<KvKeywordRow> rows;
    std::vector<std::uint16_t> bucketStart; // rows of hash h: order[bucketStart[h] .. bucketStart[h+1])
    std::vector<std::uint16_t> order;
    std::vector<std::string> extraListEntries; // in the keyword list, never tokens
    std::string identCharSet;           // GetIdentChars: the identifier characters in code order
    std::string keywordList;            // GetKeyWords
};

// Letters 1 to 26 (case folded), "_" 31, everything else 0; the keyword test compares these.
const std::array<std::int32_t, 256>& HighlighterCharValues();
int HighlighterKeywordHash(std::string_view text);

// Break characters, and the number delimiters (the break characters but "-" and "+").
bool IsHighlighterBreakChar(unsigned char c);
bool IsHighlighterNumberDelimiter(unsigned char c);

const KvHighlighterLanguage& AssemblerLanguage();
const KvHighlighterLanguage& StructuredTextLanguage();
const KvHighlighterLanguage& InstructionListLanguage();

// The keyword list of a language: its listed rows and extra entries in keyword-list order, joined by
// ",".
const std::string& HighlighterKeywordList(const KvHighlighterLanguage& language);
// The keyword-list order: case-blind; symbols ("-", "#", "&", "(", ".", "_", "+" in that order) before
// digits, digits before letters, "ch" one letter between "h" and "i", a prefix before the longer text.
bool KeywordListLess(std::string_view a, std::string_view b);

// The writable sample sources, shared by every instance of a class.
std::string& AssemblerSampleSource();
std::string& StructuredTextSampleSource();
std::string& InstructionListSampleSource();
