// The highlighters as the editor drives them: a line in, tokens with their kinds and the range out.
#include "editor/highlighters/TSynMultiIECSyn.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<std::string, int>>;

// Drives the syntax highlighters the way an editor does: hand over the range left by the line
// before, set the line, step through its tokens and keep the range for the next line. ScanLine
// does this for one line; the Tokenizing tables compare its result for each language, and the
// MultiIEC fixture chains it over several lines. Paint attributes, colour settings and sample
// texts belong to the classes and not to one highlighter, so tests that change them have to put
// them back.
struct Scan {
    Tokens tokens;
    TSynRange range = 0;
};

Scan ScanLine(TSynCustomHighlighter& h, std::string_view line, TSynRange range = 0, int lineNumber = 0) {
    // The range has to come first: SetLine already reads the first token, which is why the loop
    // can ask for a token before any call of Next.
    h.SetRange(range);
    h.SetLine(line, lineNumber);
    Scan scan;
    // The limit ends the loop should a highlighter stop moving forward; the token lists then
    // differ and the test fails instead of hanging.
    for (int guard = 0; !h.GetEol() && guard < 1000; ++guard) {
        scan.tokens.emplace_back(h.GetToken(), h.GetTokenKind());
        h.Next();
    }
    // Valid for the next line only after the last token, since a comment may open or close
    // anywhere in the line.
    scan.range = h.GetRange();
    return scan;
}

enum class Lang { Asm, ST, IL };

// Returned through the base class, so one test body serves all three languages. The nullptr is
// reached only by a value outside the enum.
std::unique_ptr<TSynTarnBaseSyn> Make(Lang lang) {
    switch (lang) {
    case Lang::Asm: return std::make_unique<TSynTarnAsmSyn>();
    case Lang::ST: return std::make_unique<TSynHighlighterIEC_STSyn>();
    case Lang::IL: return std::make_unique<TSynHighlighterIEC_ILSyn>();
    }
    return nullptr;
}

// Most cases start and end outside a comment and leave both ranges at 0; 1 stands for an open "(*"
// comment.
struct TokenCase {
    Lang lang;
    std::string line;
    Tokens tokens;
    TSynRange rangeIn = 0;
    TSynRange rangeOut = 0;
};

// gtest calls this to name a failing case by its line instead of dumping the bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << "'" << c.line << "'"; }

class Tokenizing : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizing, GivesTheTokensAndTheRange) {
    const TokenCase& c = GetParam();
    auto h = Make(c.lang);
    const Scan scan = ScanLine(*h, c.line, c.rangeIn);
    EXPECT_EQ(scan.tokens, c.tokens);
    EXPECT_EQ(scan.range, c.rangeOut);
}

// A single byte above 127. It ends a keyword but starts no identifier, so it becomes an unknown
// token of its own.
const std::string kHigh = "\xC8"; // code 200

// In "(*)" the star that opens the comment cannot also close it, so the range stays 1, and an
// empty line hands an open comment on unchanged. Text that fails a number or operand form falls
// back to smaller tokens: "%102" has a digit that is not binary, which leaves "%" alone and 102 as
// a decimal. A number running into a letter gives one unknown token per digit, as in "12a". "8#9"
// stops before the 9, which is no octal digit. A string is closed only by the kind of quote that
// opened it.
INSTANTIATE_TEST_SUITE_P(
    Base, Tokenizing,
    ::testing::Values(
        TokenCase{Lang::ST, "(* a", {{"(* a", tkComment}}, 0, 1},
        TokenCase{Lang::ST, "b *) c", {{"b *)", tkComment}, {" ", tkSpace}, {"c", tkIdentifier}}, 1, 0},
        TokenCase{Lang::ST, "(*)", {{"(*)", tkComment}}, 0, 1},
        TokenCase{Lang::ST, "", {}, 1, 1},
        TokenCase{Lang::ST, "(x", {{"(", tkIdentifier}, {"x", tkIdentifier}}},
        TokenCase{Lang::ST, "{ab", {{"{ab", tkProprietary}}},
        TokenCase{Lang::ST, "{a}b", {{"{a}", tkProprietary}, {"b", tkIdentifier}}},
        TokenCase{Lang::ST, "'abc", {{"'abc", tkString}}},
        TokenCase{Lang::ST, "\"it's\"''", {{"\"it's\"", tkString}, {"''", tkString}}},
        TokenCase{Lang::ST, "%IB0.3 ", {{"%IB0.3", tkAbsOperand}, {" ", tkSpace}}},
        TokenCase{Lang::ST, "%IX0.3", {{"%", tkUnknown}, {"IX0", tkIdentifier}, {".3", tkDecNumber}}},
        TokenCase{Lang::ST, "%X0.3,%R100", {{"%X0.3", tkAbsOperand}, {",", tkUnknown}, {"%R100", tkAbsOperand}}},
        TokenCase{Lang::ST, "%XW2 %IW4", {{"%XW2", tkAbsOperand}, {" ", tkSpace}, {"%IW4", tkAbsOperand}}},
        TokenCase{Lang::ST, "%I", {{"%", tkUnknown}, {"I", tkIdentifier}}},
        TokenCase{Lang::Asm, "%1011", {{"%1011", tkBinNumber}}},
        TokenCase{Lang::Asm, "%102", {{"%", tkUnknown}, {"102", tkDecNumber}}},
        TokenCase{Lang::Asm, "$1F", {{"$1F", tkHexNumber}}},
        TokenCase{Lang::Asm, "$1G", {{"$", tkUnknown}, {"1", tkUnknown}, {"G", tkIdentifier}}},
        TokenCase{Lang::Asm, "$", {{"$", tkUnknown}}},
        TokenCase{Lang::ST, "12 12.5 1e5", {{"12", tkDecNumber}, {" ", tkSpace}, {"12.5", tkFloatNumber},
                                           {" ", tkSpace}, {"1e5", tkFloatNumber}}},
        TokenCase{Lang::ST, "1.2-3", {{"1.2-3", tkFloatNumber}}},
        TokenCase{Lang::ST, "12a", {{"1", tkUnknown}, {"2", tkUnknown}, {"a", tkIdentifier}}},
        TokenCase{Lang::ST, "-5 - .", {{"-5", tkDecNumber}, {" ", tkSpace}, {"-", tkUnknown}, {" ", tkSpace},
                                      {".", tkDecNumber}}},
        TokenCase{Lang::ST, "16#FF 10#12", {{"16#FF", tkHexNumber}, {" ", tkSpace}, {"10#12", tkDecNumber}}},
        TokenCase{Lang::ST, "8#9", {{"8#", tkIdentifier}, {"9", tkDecNumber}}},
        TokenCase{Lang::ST, "2#1_01 16#", {{"2#1_01", tkBinNumber}, {" ", tkSpace}, {"16#", tkHexNumber}}},
        // A sign before a based number reads no base: it stands alone.
        TokenCase{Lang::ST, "-16#FF", {{"-", tkUnknown}, {"16#FF", tkHexNumber}}},
        // The keyword test: a break character, the end or a code above 127 ends a keyword; "." does not.
        TokenCase{Lang::Asm, "ld,", {{"ld", tkKey}, {",", tkUnknown}}},
        TokenCase{Lang::Asm, "ld" + kHigh, {{"ld", tkKey}, {kHigh, tkUnknown}}},
        TokenCase{Lang::Asm, "ld.x", {{"ld", tkIdentifier}, {".", tkUnknown}, {"x", tkIdentifier}}},
        // A NUL byte ends the line.
        TokenCase{Lang::Asm, std::string("ld\0x", 4), {{"ld", tkKey}}}));

// Here "#", "$" and "%" can belong to an identifier, so "a$b%c" is one token and "#16#FF" one
// number. In "#8#78" the 8 is no octal digit: the part before it becomes an identifier and the 8 a
// number of its own. A keyword must match the whole identifier, so "ld1" and "#if1" are plain
// names. Comments start with ";", while "(*" opens none and gives two unknown tokens.
INSTANTIATE_TEST_SUITE_P(
    Assembler, Tokenizing,
    ::testing::Values(
        TokenCase{Lang::Asm, "LD ld Ld", {{"LD", tkKey}, {" ", tkSpace}, {"ld", tkKey}, {" ", tkSpace}, {"Ld", tkKey}}},
        TokenCase{Lang::Asm, "ld1", {{"ld1", tkIdentifier}}},
        TokenCase{Lang::Asm, "#IF #if1", {{"#IF", tkHashKeyword}, {" ", tkSpace}, {"#if1", tkIdentifier}}},
        TokenCase{Lang::Asm, "#16#FF", {{"#16#FF", tkHexNumber}}},
        TokenCase{Lang::Asm, "#2#1_0", {{"#2#1_0", tkBinNumber}}},
        TokenCase{Lang::Asm, "#10#99", {{"#10#99", tkDecNumber}}},
        TokenCase{Lang::Asm, "#8#78", {{"#8#7", tkIdentifier}, {"8", tkDecNumber}}},
        TokenCase{Lang::Asm, "#123", {{"#123", tkIdentifier}}},
        TokenCase{Lang::Asm, "DT# DT1 ", {{"DT#", tkTypeKey}, {" ", tkSpace}, {"DT1", tkTypeKey}, {" ", tkSpace}}},
        TokenCase{Lang::Asm, "e l p A", {{"e", tkKey}, {" ", tkSpace}, {"l", tkKey}, {" ", tkSpace}, {"p", tkKey},
                                        {" ", tkSpace}, {"A", tkIdentifier}}},
        TokenCase{Lang::Asm, "zzzzzzzzzzz", {{"zzzzzzzzzzz", tkIdentifier}}},
        TokenCase{Lang::Asm, "@abc a$b%c", {{"@abc", tkIdentifier}, {" ", tkSpace}, {"a$b%c", tkIdentifier}}},
        TokenCase{Lang::Asm, "__sizeof bitcnt", {{"__sizeof", tkOperatorKey}, {" ", tkSpace}, {"bitcnt", tkOperatorKey}}},
        TokenCase{Lang::Asm, "chpar x ; note", {{"chpar", tkKey}, {" ", tkSpace}, {"x", tkIdentifier},
                                               {" ", tkSpace}, {"; note", tkComment}}},
        TokenCase{Lang::Asm, "(* x", {{"(", tkUnknown}, {"*", tkUnknown}, {" ", tkSpace}, {"x", tkIdentifier}}}));

// A type prefix is a token of its own in "INT#5", but "DINT#5" stays one identifier, and "DINT#"
// is a type key only when nothing is attached to it. Conversions are keywords one by one and not
// by pattern: INT_TO_BCD is known, BOOL_TO_BCD is not. A single "/" counts as an identifier and
// only "//" starts a comment. Unlike in the assembler, "#" is no identifier character here.
INSTANTIATE_TEST_SUITE_P(
    StructuredText, Tokenizing,
    ::testing::Values(
        TokenCase{Lang::ST, "end_if End_If ", {{"end_if", tkKey}, {" ", tkSpace}, {"End_If", tkKey}, {" ", tkSpace}}},
        TokenCase{Lang::ST, "INT#5", {{"INT#", tkTypeKey}, {"5", tkDecNumber}}},
        TokenCase{Lang::ST, "DINT#5", {{"DINT#5", tkIdentifier}}},
        TokenCase{Lang::ST, "DINT# ", {{"DINT#", tkTypeKey}, {" ", tkSpace}}},
        TokenCase{Lang::ST, "TIME#5s", {{"TIME#5s", tkIdentifier}}},
        TokenCase{Lang::ST, "TON1 TON(", {{"TON1", tkIdentifier}, {" ", tkSpace}, {"TON", tkOperatorKey},
                                         {"(", tkIdentifier}}},
        TokenCase{Lang::ST, "INT_TO_BCD SINT_TO_BCD BOOL_TO_STRING",
                  {{"INT_TO_BCD", tkOperatorKey}, {" ", tkSpace}, {"SINT_TO_BCD", tkOperatorKey}, {" ", tkSpace},
                   {"BOOL_TO_STRING", tkOperatorKey}}},
        TokenCase{Lang::ST, "TOD_TO_TIME_OF_DAY DATE_AND_TIME_TO_TIME_OF_DAY",
                  {{"TOD_TO_TIME_OF_DAY", tkOperatorKey}, {" ", tkSpace},
                   {"DATE_AND_TIME_TO_TIME_OF_DAY", tkOperatorKey}}},
        TokenCase{Lang::ST, "BOOL_TO_BCD BCD_TO_INT", {{"BOOL_TO_BCD", tkIdentifier}, {" ", tkSpace},
                                                      {"BCD_TO_INT", tkIdentifier}}},
        TokenCase{Lang::ST, "ALIGNED public", {{"ALIGNED", tkProhibitedOperand}, {" ", tkSpace},
                                              {"public", tkProhibitedOperand}}},
        TokenCase{Lang::ST, "a // b", {{"a", tkIdentifier}, {" ", tkSpace}, {"// b", tkComment}}},
        TokenCase{Lang::ST, "a / b", {{"a", tkIdentifier}, {" ", tkSpace}, {"/", tkIdentifier}, {" ", tkSpace},
                                     {"b", tkIdentifier}}},
        TokenCase{Lang::ST, "#x $", {{"#", tkUnknown}, {"x", tkIdentifier}, {" ", tkSpace}, {"$", tkUnknown}}},
        TokenCase{Lang::ST, "IF" + kHigh, {{"IF", tkKey}, {kHigh, tkUnknown}}}));

// The same word can have another kind than in structured text: "INT#5" falls into three tokens
// because INT is no type key here. The kinds follow the keyword rows and not the meaning, so GE is
// an operator key and GT a key, and ADD and AND differ in the same way before a bracket. "@"
// belongs to the identifier, which makes "ADD@" a single keyword.
INSTANTIATE_TEST_SUITE_P(
    InstructionList, Tokenizing,
    ::testing::Values(
        TokenCase{Lang::IL, "ld LDN JMPC", {{"ld", tkKey}, {" ", tkSpace}, {"LDN", tkKey}, {" ", tkSpace},
                                           {"JMPC", tkKey}}},
        TokenCase{Lang::IL, "ADD(", {{"ADD", tkOperatorKey}, {"(", tkIdentifier}}},
        TokenCase{Lang::IL, "AND(", {{"AND", tkKey}, {"(", tkIdentifier}}},
        TokenCase{Lang::IL, "S1", {{"S1", tkIdentifier}}},
        TokenCase{Lang::IL, "DT#12", {{"DT", tkIdentifier}, {"#", tkUnknown}, {"12", tkDecNumber}}},
        TokenCase{Lang::IL, "INT#5", {{"INT", tkIdentifier}, {"#", tkUnknown}, {"5", tkDecNumber}}},
        TokenCase{Lang::IL, "GE GT", {{"GE", tkOperatorKey}, {" ", tkSpace}, {"GT", tkKey}}},
        TokenCase{Lang::IL, "DINT_TO_BCD REAL_TO_BCD", {{"DINT_TO_BCD", tkOperatorKey}, {" ", tkSpace},
                                                       {"REAL_TO_BCD", tkIdentifier}}},
        TokenCase{Lang::IL, "ALIGNED", {{"ALIGNED", tkProhibitedOperand}}},
        TokenCase{Lang::IL, "ADD@ &", {{"ADD@", tkKey}, {" ", tkSpace}, {"&", tkUnknown}}},
        TokenCase{Lang::IL, "LD x // y", {{"LD", tkKey}, {" ", tkSpace}, {"x", tkIdentifier}, {" ", tkSpace},
                                         {"// y", tkComment}}}));

TEST(Highlighters, KeywordListsHoldTheirEntriesInOrder) {
    // One row for each language: the number of entries, and the text its list must begin and end
    // with.
    struct Expected {
        const std::string& list;
        std::size_t count;
        std::string begins;
        std::string ends;
    };
    const Expected lists[] = {
        {TSynTarnAsmSyn::GetKeyWords(), 378, "-,#box,#circ,#data,#def,", ",xoc,xol,xor"},
        {TSynHighlighterIEC_STSyn::GetKeyWords(), 638, "-,.,+,0,0..9,1,a..f,ABS,ACOS,ADD,ALIGNED,",
         "WORD_TO_USINT,XOR"},
        {TSynHighlighterIEC_ILSyn::GetKeyWords(), 661, "-,&,&(,&N,.,+,0,0..9,1,a..f,ABS,", "XOR,XOR(,XORN"},
    };
    for (const Expected& e : lists) {
        // Entries are separated by commas, so there is one more entry than commas. An empty entry
        // would be counted too, which is why ",," is ruled out below.
        EXPECT_EQ(static_cast<std::size_t>(std::count(e.list.begin(), e.list.end(), ',')) + 1, e.count);
        EXPECT_EQ(e.list.substr(0, e.begins.size()), e.begins);
        EXPECT_EQ(e.list.substr(e.list.size() - e.ends.size()), e.ends);
        EXPECT_EQ(e.list.find(",,"), std::string::npos);
    }
    // "ch" sorts as one letter between "h" and "i".
    const std::string& asmList = TSynTarnAsmSyn::GetKeyWords();
    // Plain byte order would put "chg" ahead of "hypd"; here the three "ch" words follow the last
    // "h" word.
    EXPECT_NE(asmList.find(",hypd,chg,chgs,chpar,idb,"), std::string::npos);
    EXPECT_EQ(ForbiddenVariableNames().substr(0, 9), "ABS,ACOS,");
}

TEST(Highlighters, KeywordRowsAreReachableAndUnambiguous) {
    for (const KvHighlighterLanguage* lang : {&AssemblerLanguage(), &StructuredTextLanguage(), &InstructionListLanguage()}) {
        // Keys already met in this language: the length of the text and the values of its
        // characters.
        std::set<std::pair<std::size_t, std::vector<int>>> seen;
        for (const KvKeywordRow& row : lang->rows) {
            // A row with a hash outside the table could never be found by a lookup.
            EXPECT_LT(row.hash, lang->tableSize) << row.text;
            // The comparison goes through HighlighterCharValues, so two rows whose characters have
            // equal values collide even if their texts differ. The cast to unsigned char keeps
            // codes above 127 from becoming negative indices.
            std::vector<int> values;
            for (char c : row.text)
                values.push_back(HighlighterCharValues()[static_cast<unsigned char>(c)]);
            // No two keywords pass for the same identifier, so their order does not matter.
            EXPECT_TRUE(seen.insert({row.text.size(), values}).second) << lang->languageName << ": " << row.text;
        }
    }
    // 386 rows for the assembler, 643 and 640 for the other two. These are not the entry counts of
    // the keyword lists tested above, so a change to one does not carry over to the other. The u
    // makes the whole sum unsigned, like size().
    EXPECT_EQ(AssemblerLanguage().rows.size(), 46u + 284 + 32 + 24);
    EXPECT_EQ(StructuredTextLanguage().rows.size(), 60u + 54 + 527 + 2);
    EXPECT_EQ(InstructionListLanguage().rows.size(), 74u + 30 + 514 + 2 + 20);
}

TEST(Highlighters, AltFlagPaintsTheAltTwinsButNotTheProhibitedOperand) {
    TSynHighlighterIEC_STSyn st;
    st.AltFlag = true;
    // Three tokens: the comment, a blank and the prohibited word. SetLine has read the first one,
    // so its attribute can be asked for at once.
    st.SetLine("(* c *) ALIGNED", 0);
    EXPECT_EQ(st.GetTokenAttribute(), TSynTarnBaseSyn::AltCommentAttri());
    EXPECT_EQ(st.GetTokenAttribute()->Background(), SynHiSettings().AltBackground);
    st.Next();
    EXPECT_EQ(st.GetTokenAttribute(), TSynTarnBaseSyn::AltSpaceAttri());
    st.Next();
    // The one kind in this line that keeps its normal attribute while AltFlag is set, with its own
    // background and not the Alt one.
    EXPECT_EQ(st.GetTokenAttribute(), TSynTarnBaseSyn::ProhibitedOperandAttri());
    EXPECT_EQ(st.GetTokenAttribute()->Background(), 0x00FF00);
    st.Next();
    EXPECT_TRUE(st.GetEol());
    // Behind the last token there is no attribute, so a caller has to expect nullptr.
    EXPECT_EQ(st.GetTokenAttribute(), nullptr);

    // AltFlag is looked at on each call: the same highlighter gives the Alt twin here and the
    // normal attribute as soon as the flag is cleared, with no new line set.
    EXPECT_EQ(st.GetDefaultAttribute(0), TSynTarnBaseSyn::AltCommentAttri());
    st.AltFlag = false;
    EXPECT_EQ(st.GetDefaultAttribute(2), TSynTarnBaseSyn::KeyAttri());
    EXPECT_EQ(st.GetDefaultAttribute(4), TSynTarnBaseSyn::SpaceAttri());
    // An index outside the known roles gives nullptr, above and below the range alike.
    EXPECT_EQ(st.GetDefaultAttribute(5), nullptr);
    EXPECT_EQ(st.GetDefaultAttribute(-1), nullptr);
}

TEST(Highlighters, ClassWideAttributesAreMadeOnceAndPaintedFromTheSettings) {
    // Two highlighters of different classes exist now, and the shared list still has 22 entries,
    // not 44.
    TSynTarnAsmSyn first;
    TSynHighlighterIEC_ILSyn second;
    const std::vector<TSynHighlighterAttributes*> attributes = TSynTarnBaseSyn::ClassAttributes();
    ASSERT_EQ(attributes.size(), 22u);
    // The shared attributes are not in the list of the single object, so code that walks
    // Attributes() would miss them.
    EXPECT_TRUE(second.Attributes().empty());
    // The positions are checked because other code relies on them; the registry test below picks
    // its attributes by index.
    EXPECT_EQ(attributes[0]->Name(), "BinNumber");
    EXPECT_EQ(attributes[4]->Name(), SYNS_AttrReservedWord);
    EXPECT_EQ(attributes[13]->Name(), "AttrHashKeywords");
    EXPECT_EQ(attributes[21]->Name(), "AltAttrProhibitedOperand");
    // Both names lead to one object: a colour set for hexadecimal numbers also changes the binary
    // ones.
    EXPECT_EQ(TSynTarnBaseSyn::HexNumberAttri(), TSynTarnBaseSyn::BinNumberAttri());

    EXPECT_EQ(TSynTarnBaseSyn::KeyAttri()->Foreground(), 0xFF0000);
    EXPECT_TRUE(TSynTarnBaseSyn::TypeKeyAttri()->Bold());
    // Kept for the check below that a new Alt background does not reach the normal space
    // attribute.
    const TColor plainSpaceBackground = TSynTarnBaseSyn::SpaceAttri()->Background();

    // A copy, not a reference, so it keeps the old settings while the shared ones are changed.
    const TSynHiSettings saved = SynHiSettings();
    SynHiSettings()[SynHiElement::Comment] = {0x123456, false, true};
    SynHiSettings().AltBackground = 0xEEEEEE;
    // Carries the settings into the shared attributes. A change of the comment colour reaches both
    // the comment attribute and its Alt twin, whereas AltBackground goes to the twins only.
    TSynTarnBaseSyn::UpdateAttributes();
    EXPECT_EQ(TSynTarnBaseSyn::CommentAttri()->Foreground(), 0x123456);
    EXPECT_TRUE(TSynTarnBaseSyn::CommentAttri()->Italic());
    EXPECT_EQ(TSynTarnBaseSyn::AltCommentAttri()->Foreground(), 0x123456);
    EXPECT_EQ(TSynTarnBaseSyn::AltCommentAttri()->Background(), 0xEEEEEE);
    EXPECT_EQ(TSynTarnBaseSyn::AltSpaceAttri()->Background(), 0xEEEEEE);
    EXPECT_EQ(TSynTarnBaseSyn::SpaceAttri()->Background(), plainSpaceBackground);
    SynHiSettings() = saved;
    // Putting the settings back is not enough, since the attributes hold colours of their own;
    // they are painted once more for the tests that follow.
    TSynTarnBaseSyn::UpdateAttributes();
    EXPECT_EQ(TSynTarnBaseSyn::CommentAttri()->Foreground(), clGreen);
}

TEST(Highlighters, AttributesGoToTheRegistryAndTheFirstFailureStopsTheLoad) {
    TSynTarnAsmSyn h;
    const std::vector<TSynHighlighterAttributes*> attributes = TSynTarnBaseSyn::ClassAttributes();
    const std::string key = "\\Software\\Korvel\\Test\\SynHi";
    // Loading reports failure as long as nothing is stored under the key, so this has to come
    // before the save.
    EXPECT_FALSE(LoadHighlighterAttributes(attributes, HKEY_CURRENT_USER, key));
    ASSERT_TRUE(SaveHighlighterAttributes(attributes, HKEY_CURRENT_USER, key));

    const TColor comment = attributes[1]->Foreground();
    const TColor reserved = attributes[4]->Foreground();
    // Both get colours that differ from the saved ones; otherwise the checks after the load would
    // pass even if it read nothing.
    attributes[1]->SetForeground(0x010203);
    attributes[4]->SetForeground(0x040506);
    ASSERT_TRUE(LoadHighlighterAttributes(attributes, HKEY_CURRENT_USER, key));
    EXPECT_EQ(attributes[1]->Foreground(), comment);
    EXPECT_EQ(attributes[4]->Foreground(), reserved);

    // Without the subkey of the third attribute, the ones after it keep what they have.
    platform::Registry registry(HKEY_CURRENT_USER);
    // The load goes through the list in order and ends at the first attribute it cannot read.
    // Index 4 lies behind the removed one at index 2, so it keeps the colour set next.
    ASSERT_TRUE(registry.DeleteKey(key + "\\HashKeywords"));
    attributes[4]->SetForeground(0x040506);
    EXPECT_FALSE(LoadHighlighterAttributes(attributes, HKEY_CURRENT_USER, key));
    EXPECT_EQ(attributes[4]->Foreground(), 0x040506);
    // The failed load did not bring this colour back, and the attribute is shared with the other
    // tests, so it is restored by hand.
    attributes[4]->SetForeground(reserved);
}

TEST(Highlighters, ClassTextsAndSamples) {
    TSynTarnAsmSyn a;
    TSynHighlighterIEC_STSyn st;
    TSynHighlighterIEC_ILSyn il;
    EXPECT_EQ(a.GetLanguageName(), "tARN assembler");
    EXPECT_EQ(st.GetLanguageName(), "IEC Structured text");
    EXPECT_EQ(il.GetLanguageName(), "IEC Instruction list");
    // "#", "$" and "%" are the assembler's additions; the instruction list has only "@" and "_"
    // besides the letters. Neither set names the digits.
    EXPECT_EQ(a.GetIdentChars(), "#$%@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(il.GetIdentChars(), "@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    EXPECT_FALSE(a.IsFilterStored());
    // The filter counts as stored only once it differs from the one the class starts with.
    a.DefaultFilter = "*.kor";
    EXPECT_TRUE(a.IsFilterStored());

    const std::string sample = a.GetSampleSource();
    EXPECT_EQ(sample.substr(0, 40), "; Sample source for the demo highlighter");
    EXPECT_EQ(sample.substr(sample.size() - 2), "\r\n");
    // SampleSource gives a reference to text held by the class, so the assignment changes what an
    // existing highlighter returns. The copy in sample is written back below.
    TSynTarnAsmSyn::SampleSource() = "; mine\r\n";
    EXPECT_EQ(a.GetSampleSource(), "; mine\r\n");
    TSynTarnAsmSyn::SampleSource() = sample;

    const std::string iec = st.GetSampleSource();
    // Here the text does not end in CR LF, unlike the assembler sample. Both IEC languages return
    // the same text.
    EXPECT_EQ(std::count(iec.begin(), iec.end(), '\n'), 17);
    EXPECT_NE(iec.substr(iec.size() - 2), "\r\n");
    EXPECT_EQ(il.GetSampleSource(), iec);
}

// --- the multi-language highlighter ---------------------------------------------------------------

class MultiIEC : public ::testing::Test {
protected:
    // Lines outside a declaration block go to plain, the inside of a block to alt. Only alt has
    // AltFlag set, so the attribute of a token tells which of the two painted it.
    MultiIEC() {
        alt.AltFlag = true;
        multi.SetDefaultHighlighter(&plain);
        AddIECDeclarationSchemes(multi, &alt);
    }

    // Scans lines in order from the range r, as the editor does.
    std::vector<Scan> ScanLines(const std::vector<std::string>& lines, TSynRange r = 0, int first = 0) {
        std::vector<Scan> scans;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Range and line number both run on from line to line. The number matters: the
            // multi-language highlighter uses it to notice that lines do not come in order.
            scans.push_back(ScanLine(multi, lines[i], r, first + static_cast<int>(i)));
            r = scans.back().range;
        }
        return scans;
    }

    // Token texts with the attribute each is painted with.
    std::vector<std::pair<std::string, TSynHighlighterAttributes*>> Painted(std::string_view line, TSynRange r,
                                                                            int lineNumber) {
        std::vector<std::pair<std::string, TSynHighlighterAttributes*>> out;
        // As in ScanLine, the range is set before the line.
        multi.SetRange(r);
        multi.SetLine(line, lineNumber);
        for (int guard = 0; !multi.GetEol() && guard < 100; ++guard) {
            // Tokens of length zero are passed over, so the expected lists hold only text that is
            // really painted.
            if (multi.GetTokenLength() > 0)
                out.emplace_back(multi.GetToken(), multi.GetTokenAttribute());
            multi.Next();
        }
        return out;
    }

    // The multi-language highlighter is given the addresses of the other two. Members are
    // destroyed in reverse order, so declared last it goes first and never outlives them.
    TSynHighlighterIEC_STSyn plain;
    TSynHighlighterIEC_STSyn alt;
    TSynMultiIECSyn multi;
};

TEST_F(MultiIEC, AnOpeningLineTakesItsLeadingBlanksAndTheBlockGoesToTheAltHighlighter) {
    // The four lines are an opening, a body, a closing and a line after the block. The ranges
    // collected here are fed to Painted afterwards, one line at a time.
    const auto scans = ScanLines({"  VAR_INPUT", "x : INT;", "END_VAR   // done", "y"});
    EXPECT_EQ(multi.GetLanguageName(), "General IEC Multi-Highlighter");
    ASSERT_FALSE(scans[0].tokens.empty());
    EXPECT_EQ(scans[0].tokens[0].first, "  VAR_INPUT");

    // Item 1 is the scheme for the variable blocks; item 0, used in a test below, is the one for
    // TYPE.
    auto* marker = &multi.GetItems(1)->MarkerAttri;
    EXPECT_EQ(marker->Background(), 0xA6CAF0);
    const TSynRange inBlock = scans[0].range;
    const auto body = Painted("x : INT;", inBlock, 1);
    // The tokens are x, blank, colon, blank, INT and semicolon, so index 4 is the type name.
    ASSERT_EQ(body.size(), 6u);
    EXPECT_EQ(body[0].second, TSynTarnBaseSyn::AltIdentifierAttri());
    EXPECT_EQ(body[4].second, TSynTarnBaseSyn::AltTypeKeyAttri());

    const auto closing = Painted("END_VAR   // done", inBlock, 2);
    // The closing marker takes the blanks behind it, just as the opening one takes those in front.
    // The rest of the line still belongs to the Alt highlighter; the default one takes over with
    // the next line.
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0], std::make_pair(std::string("END_VAR   "), marker));
    EXPECT_EQ(closing[1], std::make_pair(std::string("// done"), TSynTarnBaseSyn::AltCommentAttri()));
    const auto after = Painted("y", scans[2].range, 3);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].second, TSynTarnBaseSyn::IdentifierAttri());
    // Back at 0, the range of a line outside any block.
    EXPECT_EQ(scans[3].range, 0u);
}

TEST_F(MultiIEC, BordersDecideWhatOpensAndCloses) {
    // In small letters on purpose: markers are found without regard to case.
    const TSynRange open = ScanLines({"var_input"})[0].range;
    EXPECT_NE(open, 0u);
    // "END_VAR;" does not close: the line is the Alt highlighter's.
    const auto notClosed = Painted("END_VAR;", open, 1);
    // A semicolon directly behind the word is no border for a marker. The word is then an ordinary
    // keyword of the Alt highlighter, and the block stays open with its range unchanged.
    ASSERT_EQ(notClosed.size(), 2u);
    EXPECT_EQ(notClosed[0].second, TSynTarnBaseSyn::AltKeyAttri());
    EXPECT_EQ(ScanLines({"END_VAR;"}, open, 1)[0].range, open);

    // VAR inside a longer name opens nothing, and neither does a closing marker that has no open
    // block.
    EXPECT_EQ(ScanLines({"x := MY_VAR;"})[0].range, 0u);
    EXPECT_EQ(ScanLines({"x := END_VAR"})[0].range, 0u);
    EXPECT_NE(ScanLines({"VAR (* locals *)"})[0].range, 0u);

    int length = 0;
    // Positions count from 1 and 0 means not found. The alternatives are tried in the order
    // written, not by place in the line: VAR_INPUT at 9 wins although a plain VAR stands at 3.
    EXPECT_EQ(TSynMultiIECSyn::FindMatching("VAR_INPUT|VAR", "X VAR Y VAR_INPUT", length), 9);
    EXPECT_EQ(length, 9);
    // Fails on both sides, with "_" in front of the word and ";" behind it.
    EXPECT_EQ(TSynMultiIECSyn::FindMatching("VAR", "END_VAR;", length), 0);
}

TEST_F(MultiIEC, ATypeBlockOnOneLine) {
    // Opening marker, Alt tokens and closing marker all come from a single line, without the range
    // passing through a second one.
    const auto painted = Painted("TYPE t : INT; END_TYPE", 0, 0);
    ASSERT_GE(painted.size(), 3u);
    EXPECT_EQ(painted.front(), std::make_pair(std::string("TYPE"), &multi.GetItems(0)->MarkerAttri));
    EXPECT_EQ(painted[1].second, TSynTarnBaseSyn::AltSpaceAttri());
    EXPECT_EQ(painted.back(), std::make_pair(std::string("END_TYPE"), &multi.GetItems(0)->MarkerAttri));
    std::string whole;
    for (const auto& [text, attribute] : painted)
        whole += text;
    // The line is divided between the markers and another highlighter; joining the pieces shows
    // that no character is lost or given twice.
    EXPECT_EQ(whole, "TYPE t : INT; END_TYPE");
    EXPECT_EQ(ScanLines({"TYPE t : INT; END_TYPE"})[0].range, 0u);
}

TEST_F(MultiIEC, ALineOutOfOrderForgetsTheSavedRange) {
    // A comment open before the block goes on after it, when the lines come in order.
    const auto scans = ScanLines({"(* open", "VAR"});
    const TSynRange inBlock = scans[1].range;
    // The closing line hands back to the default highlighter with the range it had before the
    // block. That range was an open comment, so " x" is a single comment token.
    const auto inOrder = Painted("END_VAR x", inBlock, 2);
    ASSERT_EQ(inOrder.size(), 2u);
    EXPECT_EQ(inOrder[1], std::make_pair(std::string(" x"), TSynTarnBaseSyn::CommentAttri()));

    // Scanned again because the line painted in between has already moved the highlighter past the
    // block.
    ScanLines({"(* open", "VAR"});
    const auto outOfOrder = Painted("END_VAR x", inBlock, 7);
    ASSERT_EQ(outOfOrder.size(), 3u);
    EXPECT_EQ(outOfOrder[2], std::make_pair(std::string("x"), TSynTarnBaseSyn::IdentifierAttri()));
}

} // namespace
