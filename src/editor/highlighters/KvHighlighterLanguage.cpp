/*
 * Builds the keyword tables of three languages (the assembler, IEC structured text and IEC
 * instruction list) and the character tests that go with them. Each Make function fills in the
 * language's own settings and a LanguageRecipe, and Finish turns the recipe into rows, a hash
 * index over them and a sorted, comma-separated keyword list. HighlighterKeywordHash gives the row
 * hashes, so whoever looks a word up has to hash it with the same function. A language is built on
 * the first call of its accessor and is shared, read-only, from then on.
 */
#include "KvHighlighterLanguage.h"

#include <algorithm>
#include <utility>

namespace {

// Words of one token kind. The view does not own its characters, so it must refer to text that
// outlives the recipe, as the string literals below do.
struct KeywordGroup {
    TtkTokenKind kind;
    std::string_view words; // separated by one space
};

constexpr std::string_view kBreakChars = "\\\t\n\r' ,/?;:`\"<>()[]{}-=+|&^!*";

// The type names whose conversions the IEC languages know, and the sources of the conversions to BCD.
constexpr std::string_view kConversionTypes =
    "BOOL BYTE WORD DWORD LWORD SINT INT DINT LINT USINT UINT UDINT ULINT REAL LREAL TIME DATE TIME_OF_DAY TOD "
    "DATE_AND_TIME DT STRING";
constexpr std::string_view kBcdSources = "SINT INT DINT LINT USINT UINT UDINT ULINT";

// Splits at spaces and drops empty pieces, so the trailing space that ends most of the word lists
// is harmless. The results are views into the argument's characters and are valid only as long as
// those are.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Every ordered pair of two different type names, then the conversions to BCD.
std::vector<std::string> Conversions() {
    // The 22 type names give 22 * 21 = 462 ordered pairs, such as BOOL_TO_BYTE, and the eight BCD
    // sources bring the total to 470 names.
    std::vector<std::string> names;
    const std::vector<std::string_view> types = Words(kConversionTypes);
    for (std::string_view from : types)
        for (std::string_view to : types)
            if (from != to)
                names.push_back(std::string(from) + "_TO_" + std::string(to));
    for (std::string_view from : Words(kBcdSources))
        names.push_back(std::string(from) + "_TO_BCD");
    return names;
}

// Letters of both cases and the underscore are set for every language, and symbols adds the
// language's own characters. Digits are not set here.
std::array<bool, 256> IdentChars(std::string_view symbols) {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c - 'A' + 'a')] = true;
    table['_'] = true;
    // The cast keeps a character above 127 from becoming a negative index where char is signed.
    for (char c : symbols)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}

// What a Make function hands to Finish. The words in noDelimiter and unlisted only change flags of
// rows that the groups or extraRows create; they add no rows themselves.
struct LanguageRecipe {
    std::vector<KeywordGroup> groups;
    bool withConversions = false;             // the IEC conversions as operator keys
    std::vector<std::string_view> noDelimiter; // tested without a delimiter after them
    std::vector<std::string_view> unlisted;    // recognised, but not in the keyword list
    std::string_view extraRows;               // IL: rows no token can spell, as "kind:text"
    std::vector<std::string_view> extraList;  // in the keyword list only
};

// Expects a language whose tableSize and identChar are already set and whose containers are still
// empty, because everything here is appended. The steps depend on their order: all rows must exist
// before the buckets number them and before the list takes views of their texts.
void Finish(KvHighlighterLanguage& lang, const LanguageRecipe& recipe) {
    auto add = [&lang, &recipe](std::string text, TtkTokenKind kind) {
        KvKeywordRow row;
        row.kind = kind;
        // Both exception lists are compared by exact text, case included. An entry that matches no
        // row has no effect and raises no error.
        row.needsDelimiter = std::find(recipe.noDelimiter.begin(), recipe.noDelimiter.end(), text) ==
                             recipe.noDelimiter.end();
        row.listed = std::find(recipe.unlisted.begin(), recipe.unlisted.end(), text) == recipe.unlisted.end();
        // The hash has to be taken before the text is moved into the row on the next line, since
        // the moved-from string can no longer be relied on.
        row.hash = HighlighterKeywordHash(text);
        row.text = std::move(text);
        lang.rows.push_back(std::move(row));
    };
    for (const KeywordGroup& group : recipe.groups) {
        for (std::string_view word : Words(group.words))
            add(std::string(word), group.kind);
        if (group.kind == tkOperatorKey && recipe.withConversions)
            for (std::string& name : Conversions())
                add(std::move(name), tkOperatorKey);
    }
    // Each entry is a two-character prefix and the text: "T:DT#" becomes the type key DT#, while
    // "K:ADD(" becomes the key ADD(. Every prefix other than "T:" counts as a key.
    for (std::string_view entry : Words(recipe.extraRows)) {
        const bool type = entry.substr(0, 2) == "T:";
        add(std::string(entry.substr(2)), type ? tkTypeKey : tkKey);
    }
    for (std::string_view entry : recipe.extraList)
        lang.extraListEntries.emplace_back(entry);

    // Rows by hash value; rows whose hash lies beyond the table are never reached.
    std::vector<std::vector<std::uint16_t>> buckets(static_cast<std::size_t>(lang.tableSize));
    // Going through the rows in order keeps the recipe's order inside each bucket. Row numbers are
    // stored in 16 bits, so a language must stay within 65536 rows.
    for (std::size_t i = 0; i < lang.rows.size(); ++i)
        if (lang.rows[i].hash < lang.tableSize)
            buckets[static_cast<std::size_t>(lang.rows[i].hash)].push_back(static_cast<std::uint16_t>(i));
    for (const auto& bucket : buckets) {
        // Flattens the buckets into one array. The rows with hash h are order[bucketStart[h]] up
        // to, but not including, order[bucketStart[h + 1]]; buckets of 0, 2 and 1 rows give the
        // starts 0, 0, 2 and 3.
        lang.bucketStart.push_back(static_cast<std::uint16_t>(lang.order.size()));
        lang.order.insert(lang.order.end(), bucket.begin(), bucket.end());
    }
    // One closing entry, so that the last bucket has an end too; bucketStart holds tableSize + 1
    // values.
    lang.bucketStart.push_back(static_cast<std::uint16_t>(lang.order.size()));

    // The same set as identChar, written out as a string in ascending character code.
    for (int c = 0; c < 256; ++c)
        if (lang.identChar[static_cast<std::size_t>(c)])
            lang.identCharSet += static_cast<char>(c);

    // These views point into the rows and extraListEntries, so neither may change until the list
    // has been written.
    std::vector<std::string_view> entries;
    for (const KvKeywordRow& row : lang.rows)
        if (row.listed)
            entries.push_back(row.text);
    for (const std::string& extra : lang.extraListEntries)
        entries.push_back(extra);
    // Entries that differ only in case compare equal, and the stable sort leaves them in the order
    // they were added. Duplicates are not removed.
    std::stable_sort(entries.begin(), entries.end(), KeywordListLess);
    for (std::string_view entry : entries) {
        if (!lang.keywordList.empty())
            lang.keywordList += ',';
        lang.keywordList += entry;
    }
}

KvHighlighterLanguage MakeAssembler() {
    KvHighlighterLanguage lang;
    lang.languageName = "tARN assembler";
    lang.defaultFilter = "tARN files (*.kor,*,kas,*.380)|*.kor,*,kas,*.380";
    lang.assembler = true;
    lang.identChar = IdentChars("#$%@");
    lang.digitsAfterValue = true;
    // The largest hash in this language is that of __latent_instance, 250, so 251 slots are just
    // enough. A new word with a larger sum needs a larger table, or Finish leaves it out of the
    // index.
    lang.tableSize = 251;
    LanguageRecipe recipe;
    recipe.groups = {
        {tkHashKeyword,
        "#box #circ #data #debug #debug_left #def #defpou #elif #else #endiec #endif #endlibs #endm #endpou #error "
        "#extern #iec #if #ifdef #ifndef #include #label #libname #library #macro #memo #mnemo #mnemoend #module "
        "#option #page #pou #program #reg #rem #scan #scane #srcfile #srcline #struct #table #unit #usefile #uselib "
        "#useoption #usi "},
        {tkKey,
        "abs absd absl acs acsd add addf adf adl adx anc and anl asb asn asnd asx atn atnd bas bcd bcl bcmp bet betx "
        "bil bin bp brc brd bre cac cad cai cal cei ceid cmdf cmf cml cmp cmps cnt cnv cos cosd crcm csg csgd csgl "
        "ctd ctu dcr dff dfst did didf dif div divl divs dst e ec ed eoc eq eqdf eqf exp expd extb extw fdf fil fis "
        "fit flg flo flod fns fnt fst ftb ftbn ftm ftmn fts ftsf ftss gt gtdf gtf gts hpd hpe hyp hypd chg chgs "
        "chpar idb idfl ifl ifw ildf ilf imp inr iwf jb jc jmb jmc jmd jmi jmp jnc jns jnz js jz l lac ld ldc ldi "
        "ldib ldil ldiq ldiw ldl ldq lds ldsr ldu ldx ldy lea leax leay let letx link ln lnd log logd lt ltb ltdf "
        "ltf lts max maxd maxf maxs min mind minf mins mnt mod mods mov mtn mud mudf muf mul muls neg ngl nop nxt or "
        "orc orl p pdst pid pida pop popb popl popq pops popw pow powd prv pshb pshl pshq pshw push put putx rbp rdb "
        "rdt rec red rei res resm resx ret rfrm rchk rnd rndd rol ror rto scmp scnv scon sdel seq set setx sfl sfnd "
        "sfr shl shr sin sind sins slen slft smid sqr sqrd src srep srgt statm stdf ste stf stk sub sudf suf sul sux "
        "swl swp sys tan tand ter tof ton udfl ufl ufw uldf ulf ulnk usi uwf wac wdb wr wra wrc wri wrib wril wriq "
        "wriw wrs wrsr wrt wru wrx wry wtb xoc xol xor "},
        {tkTypeKey,
        "bit BOOL byte DATE DATE_AND_TIME DINT double DT DT# DWORD float IDINT INT LINT long LREAL LWORD POINTER "
        "POINTER# qword REAL SINT STRING TIME TIME_OF_DAY TOD TOD# UDINT UINT ULINT USINT word "},
        {tkOperatorKey,
        "__absolute __bitcnt __bitpart __high __indx __latent_instance __low __offset __offset32 __sizeof __typeid "
        "aligned bitcnt bitpart global high indx low offset offset32 public reserved sizeof typeid "},
    };
    // These words still get rows and are found like the others; they are only kept out of the
    // keyword list.
    recipe.unlisted = {"#debug", "#debug_left", "#defpou", "#endlibs", "#libname", "#memo", "#uselib", "__absolute",
                       "__latent_instance", "DT#", "global", "pdst", "POINTER#", "reserved", "TOD#"};
    // The opposite case: text for the keyword list that gets no row, such as the range "0..9".
    recipe.extraList = {"-", ".", "+", "0", "0..9", "1", "A..F"};
    Finish(lang, recipe);
    return lang;
}

KvHighlighterLanguage MakeStructuredText() {
    KvHighlighterLanguage lang;
    lang.languageName = "IEC Structured text";
    lang.defaultFilter = "Structed text files (*.st,*.typ)|*.st,*.typ";
    lang.identChar = IdentChars("#@");
    lang.tail = KvIdentTail::IdentOrDigitIfPlain;
    // The largest hash comes from the conversions between the two longest type names:
    // DATE_AND_TIME is 158, _TO_ is 97 and TIME_OF_DAY is 160, together 415.
    lang.tableSize = 416;
    LanguageRecipe recipe;
    recipe.groups = {
        {tkKey,
        "__R_INDX ARRAY AT BY CASE CONFIGURATION CONSTANT DO ELSE ELSIF END_CASE END_CONFIGURATION END_FOR "
        "END_FUNCTION END_FUNCTION_BLOCK END_IF END_PROGRAM END_REPEAT END_RESOURCE END_STRUCT END_TYPE END_VAR "
        "END_WHILE EXIT F_EDGE FALSE FOR FUNCTION FUNCTION_BLOCK IF INTERVAL OF ON PRIORITY PROGRAM R_EDGE READ_ONLY "
        "READ_WRITE REPEAT RESOURCE RETAIN RETURN SINGLE STRUCT TASK THEN TO TRUE TYPE UNTIL VAR VAR_ACCESS "
        "VAR_EXTERNAL VAR_GLOBAL VAR_IN_OUT VAR_INPUT VAR_OUTPUT VAR_TEMP WHILE WITH "},
        {tkTypeKey,
        "ANY ANY_BIT ANY_DATE ANY_INT ANY_NUM ANY_REAL BOOL BOOL# BYTE BYTE# DATE DATE# DATE_AND_TIME DATE_AND_TIME# "
        "DINT DINT# DT DT# DWORD DWORD# INT INT# LINT LINT# LREAL LREAL# LWORD LWORD# POINTER POINTER# PTR_TO "
        "PTR_TO# REAL REAL# SINT SINT# STRING STRING# TIME TIME# TIME_OF_DAY TIME_OF_DAY# TOD TOD# UDINT UDINT# UINT "
        "UINT# ULINT ULINT# USINT USINT# WORD WORD# "},
        {tkOperatorKey,
        "ABS ACOS ADD ADR AND ASIN ATAN CONCAT COS CTD CTU CTUD DELETE DIV EQ EXP EXPT FIND GE GT INSERT LE LEFT LEN "
        "LIMIT LN LOG LT MAX MID MIN MOD MOVE MUL MUX NE NOT OR REPLACE RIGHT ROL ROR RTC SEL SHL SHR SIN SIZEOF "
        "SQRT SUB TAN TOF TON TP TRUNC VOID XOR "},
        {tkProhibitedOperand,
        "ALIGNED PUBLIC "},
    };
    recipe.withConversions = true;
    // The only row of the three languages with needsDelimiter off; the similar DINT# or UINT# keep
    // it on.
    recipe.noDelimiter = {"INT#"};
    recipe.unlisted = {"__R_INDX", "ADR", "DT", "DT#", "POINTER", "POINTER#", "PTR_TO", "PTR_TO#", "SIZEOF", "TOD",
                       "TOD#", "VOID"};
    recipe.extraList = {"-", ".", "+", "0", "0..9", "1", "a..f"};
    Finish(lang, recipe);
    return lang;
}

KvHighlighterLanguage MakeInstructionList() {
    KvHighlighterLanguage lang;
    lang.languageName = "IEC Instruction list";
    lang.defaultFilter = "Instruction list files (*.il,*ld,*.fbd)|*.il,*ld,*.fbd";
    // Unlike in structured text, "#" is not an identifier character here. That is why BOOL# and
    // its like stand in extraList instead of among the type keys.
    lang.identChar = IdentChars("@");
    // The same conversions as in structured text, so the same largest hash of 415.
    lang.tableSize = 416;
    LanguageRecipe recipe;
    recipe.groups = {
        {tkKey,
        "__R_INDX AND ANDN ARRAY AT CAL CALC CALCN CLK CONFIGURATION CONSTANT CU DIV END_CONFIGURATION END_FUNCTION "
        "END_FUNCTION_BLOCK END_PROGRAM END_RESOURCE END_STRUCT END_TYPE END_VAR EQ F_EDGE FALSE FUNCTION "
        "FUNCTION_BLOCK GT IN INTERVAL JMP JMPC JMPCN LD LDN LE LT MUL OF ON OR ORN PRIORITY PROGRAM PT PV R R_EDGE "
        "READ_ONLY READ_WRITE RESOURCE RET RETAIN RETC RETCN S SINGLE ST STN STRUCT SUB TASK TRUE TYPE VAR "
        "VAR_ACCESS VAR_EXTERNAL VAR_GLOBAL VAR_IN_OUT VAR_INPUT VAR_OUTPUT VAR_TEMP WITH XOR XORN "},
        {tkTypeKey,
        "ANY ANY_BIT ANY_DATE ANY_INT ANY_NUM ANY_REAL BOOL BYTE DATE DATE_AND_TIME DINT DT DWORD INT LINT LREAL "
        "LWORD POINTER PTR_TO REAL SINT STRING TIME TIME_OF_DAY TOD UDINT UINT ULINT USINT WORD "},
        {tkOperatorKey,
        "ABS ACOS ADD ASIN ATAN CONCAT COS CTD CTU CTUD DELETE EXP EXPT FIND GE INSERT LEFT LEN LIMIT LN LOG MAX MID "
        "MIN MOD MOVE MUX NE NOT REPLACE RIGHT ROL ROR RTC SEL SHL SHR SIN SQRT TAN TOF TON TP TRUNC "},
        {tkProhibitedOperand,
        "ALIGNED PUBLIC "},
    };
    recipe.withConversions = true;
    // Texts with characters that end an identifier: no token spells them, but "@" in their place
    // compares equal to them.
    recipe.extraRows = "K:&N K:ADD( K:AND( K:DIV( K:EQ( K:GE( K:GT( K:LE( K:LT( K:MUL( K:NE( K:OR( K:R1 K:S1 "
                       "K:SUB( K:XOR( T:DT# T:POINTER# T:PTR_TO# T:TOD#";
    // The "K:" rows are not named here, so texts such as ADD( do appear in the keyword list,
    // whereas the four "T:" rows do not.
    recipe.unlisted = {"__R_INDX", "DT", "DT#", "POINTER", "POINTER#", "PTR_TO", "PTR_TO#", "TOD", "TOD#"};
    recipe.extraList = {"-", "&", "&(", ".", "+", "0", "0..9", "1", "a..f", "BOOL#", "BYTE#", "CD", "DATE#",
                        "DATE_AND_TIME#", "DINT#", "DWORD#", "INT#", "LINT#", "LREAL#", "LWORD#", "REAL#", "SINT#",
                        "STRING#", "TIME#", "TIME_OF_DAY#", "UDINT#", "UINT#", "ULINT#", "USINT#", "WORD#"};
    Finish(lang, recipe);
    return lang;
}

// A collation unit of the keyword-list order.
int UnitAt(std::string_view text, std::size_t& i) {
    // Needs i below text.size() and moves it past the unit, by one character or by two for "ch".
    // The values lie in separate bands: ranked symbols 0 to 6, other characters from 100, digits
    // from 500 and letters from 1000.
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
        // "ch" is one letter that sorts between h and i: h is 1014, "ch" is 1015 and i is 1016. So
        // chg comes after hypd and before idb. Doubling the letter positions leaves the odd values
        // free for this.
        if (lower == 'c' && i < text.size() && (text[i] == 'h' || text[i] == 'H')) {
            ++i;
            return 1000 + 2 * ('h' - 'a') + 1;
        }
        return 1000 + 2 * (lower - 'a');
    }
    if (lower >= '0' && lower <= '9')
        return 500 + (lower - '0');
    constexpr std::string_view kSymbolOrder = "-#&(._+";
    // The underscore ranks below digits and letters, which puts F_EDGE before FALSE.
    const std::size_t rank = kSymbolOrder.find(static_cast<char>(lower));
    return rank != std::string_view::npos ? static_cast<int>(rank) : 100 + lower;
}

} // namespace

// A and a count 1, up to 26 for Z and z, and the underscore counts 31. Everything else, digits and
// symbols included, counts 0.
const std::array<std::int32_t, 256>& HighlighterCharValues() {
    static const std::array<std::int32_t, 256> values = [] {
        std::array<std::int32_t, 256> v{};
        for (int c = 'A'; c <= 'Z'; ++c)
            v[static_cast<std::size_t>(c)] = v[static_cast<std::size_t>(c - 'A' + 'a')] = c - 'A' + 1;
        v['_'] = 31;
        return v;
    }();
    return values;
}

// A plain sum, so it ignores case, letter order, digits and symbols: ADD and ADD( both give 1 + 4
// + 4 = 9. An equal hash therefore only names candidates, and the texts must still be compared.
// Empty text gives 0.
int HighlighterKeywordHash(std::string_view text) {
    const auto& values = HighlighterCharValues();
    int sum = 0;
    for (char c : text)
        sum += values[static_cast<unsigned char>(c)];
    return sum;
}

// Zero is not a break character, so the end of a zero-terminated text has to be tested separately.
// Neither are ".", "#", "@" and the underscore.
bool IsHighlighterBreakChar(unsigned char c) {
    return c != 0 && kBreakChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// The signs are left out, so the minus in 1E-5 does not count as a delimiter.
bool IsHighlighterNumberDelimiter(unsigned char c) {
    return c != '-' && c != '+' && IsHighlighterBreakChar(c);
}

// The static is initialised once, even when several threads make the first call, and the reference
// stays valid until the program's statics are destroyed.
const KvHighlighterLanguage& AssemblerLanguage() {
    static const KvHighlighterLanguage lang = MakeAssembler();
    return lang;
}

const KvHighlighterLanguage& StructuredTextLanguage() {
    static const KvHighlighterLanguage lang = MakeStructuredText();
    return lang;
}

const KvHighlighterLanguage& InstructionListLanguage() {
    static const KvHighlighterLanguage lang = MakeInstructionList();
    return lang;
}

// Compares unit by unit. The two positions advance separately, because "ch" takes two characters
// in one text where the other may use one.
bool KeywordListLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const int ua = UnitAt(a, i);
        const int ub = UnitAt(b, j);
        if (ua != ub)
            return ua < ub;
    }
    // With all shared units equal, the shorter text comes first, as DATE before DATE#. Equal texts
    // give false both ways, which the sort requires of its comparison.
    return i >= a.size() && j < b.size();
}

const std::string& HighlighterKeywordList(const KvHighlighterLanguage& language) {
    return language.keywordList;
}
