/*
 * Gives operand and symbol texts to KvSymbolAnalyser and checks the area, address, bit, type and
 * width it finds, or the error number it reports. The analyser receives only the text, so the
 * compile results and the project kind have to be set up before it is constructed. The IEC tests
 * declare their data twice, once for the compiler, which places it in memory, and once for the
 * symbol manager, which knows types and array bounds; the two must agree. The tests of register
 * addresses and area sizes create and free the compile results themselves.
 */
#include "DataViewsFixture.h"

#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/TPlcClass.h"

#include <memory>

namespace {

// One text and the analysis expected of it. In a row that is not valid only the error number
// counts, and the zeros behind it are fillers.
struct AnalysisCase {
    const char* text;
    bool valid;
    std::uint32_t error;
    char area;
    std::uint32_t address;
    int bit, type, width;
};

// Builds the text shown with a failed check. The area goes through unsigned char because data-box
// areas start at 0x80 and would print as negative numbers where char is signed.
std::string Describe(const KvSymbolAnalyser& a) {
    return "valid " + std::to_string(a.IsValid()) + " error " + std::to_string(a.m_Error) + " area " +
           std::to_string(int(static_cast<unsigned char>(a.m_Area))) + " address " +
           std::to_string(a.m_Address) + " bit " + std::to_string(a.m_nBit) + " type " +
           std::to_string(a.GetTypeId()) + " width " + std::to_string(a.m_nWidth);
}

// The trace puts the text and the whole result beside each failure, since the rows of a table
// share these lines. The error number is compared for valid rows too, where it must be 0.
void Check(const AnalysisCase& c) {
    const KvSymbolAnalyser a(c.text);
    SCOPED_TRACE(std::string("'") + c.text + "': " + Describe(a));
    EXPECT_EQ(a.IsValid(), c.valid);
    EXPECT_EQ(a.m_Error, c.error);
    if (!c.valid)
        return;
    EXPECT_EQ(a.m_Area, c.area);
    EXPECT_EQ(a.m_Address, c.address);
    EXPECT_EQ(a.m_nBit, c.bit);
    EXPECT_EQ(a.GetTypeId(), c.type);
    EXPECT_EQ(a.m_nWidth, c.width);
}

// The declarations of the compiled program, in the compiler's and in the IEC symbol manager's terms.
const char* const kProgram = "#STRUCT INNER WORD W1, BIT B1, BIT B2\n"
                             "#STRUCT OUTER BYTE AB, INNER NS, INT[3] ARR, LONG LG\n"
                             "#REG BYTE PAD\n"
                             "#REG OUTER ST1\n"    // R1 .. R14
                             "#REG INNER[3] SAR\n" // R15 .. R23
                             "#REG BIT[30] BITS\n" // R24 .. R27
                             "#REG INT[12] MAT\n"  // R28 .. R51
                             "#DEF SPEED %MW10\n";

// Adds the symbol manager's side to the compiled program. INNER takes 3 bytes, a word and one byte
// for its two bits, and OUTER takes 1 + 3 + 6 + 4 = 14, which gives the R ranges noted at
// kProgram.
class IecAnalysisTest : public CompiledSymbolsTest {
protected:
    void SetUp() override {
        // The base class prepares the fixture that Compile and the declaration helpers work on, so
        // it runs first.
        CompiledSymbolsTest::SetUp();
        ASSERT_TRUE(Compile(kProgram, true));
        Structure("INNER", {{"W1", "WORD"}, {"B1", "BOOL"}, {"B2", "BOOL"}});
        // ARR is declared here without bounds although the compiler knows it as INT[3], so
        // "ST1.ARR" is analysed as a single INT at R5.
        Structure("OUTER", {{"AB", "BYTE"}, {"NS", "INNER"}, {"ARR", "INT"}, {"LG", "DINT"}});
        Global("ST1", "OUTER");
        // Bounds are pairs of low and high. The compiler counts elements from 0 and gets only the
        // total, so 3 * 4 for MAT must match its INT[12], and 10 * 3 for BITS its BIT[30].
        GlobalArray("SAR", "INNER", {1, 3});
        GlobalArray("BITS", "BOOL", {0, 9, 0, 2});
        GlobalArray("MAT", "INT", {1, 3, 1, 4});
        Global("SPEED", "INT");
        // The third argument is the type put in front of the alias's target; an empty one adds
        // none.
        Alias("FAST", "SPEED", "INT");
        Alias("HOP", "FAST", "");
    }
};

} // namespace

// Absolute operands in an assembler project. The two definitions name each other and still
// compile; the loop only shows up as error 11 when AA is analysed.
TEST_F(CompiledSymbolsTest, ClassicAbsoluteOperands) {
    ASSERT_TRUE(Compile("#DEF AA BB\n#DEF BB AA\n"));
    // An index counts in units of the operand: "rw10[3]" is 10 + 3 * 2 = 16 and "RL4[2]" is 4 + 2
    // * 4 = 12. Bit numbers above 7 carry into the following bytes: bit 11 of R10 is bit 3 of R11,
    // and "R10.3[5]" is bit 3 + 5 = 8, so bit 0 of R11. The number after the dot may be
    // hexadecimal, as in $F.
    const AnalysisCase cases[] = {
        {"", false, 1, 0, 0, 0, 0, 0},
        {"   ", false, 1, 0, 0, 0, 0, 0},
        {"R10", true, 0, 'R', 10, 0, 2, 1},
        {"  r10  ", true, 0, 'R', 10, 0, 2, 1},
        {"%R10", true, 0, 'R', 10, 0, 2, 1},
        {"rw10[3]", true, 0, 'R', 16, 0, 3, 2},
        {"RL4[2]", true, 0, 'R', 12, 0, 4, 4},
        {"RQ8", true, 0, 'R', 8, 0, 5, 8},
        {"RF8", true, 0, 'R', 8, 0, 14, 4},
        {"RD8", true, 0, 'R', 8, 0, 15, 8},
        {"R10+4", true, 0, 'R', 14, 0, 2, 1},
        {"R10 + 2*3", true, 0, 'R', 16, 0, 2, 1},
        {"R10-10", true, 0, 'R', 0, 0, 2, 1},
        {"R10.11", true, 0, 'R', 11, 3, 1, 1},
        {"R10.3[5]", true, 0, 'R', 11, 0, 1, 1},
        {"R10.$F", true, 0, 'R', 11, 7, 1, 1},
        {"RW10.3", true, 0, 'R', 10, 3, 1, 1},
        {"X3.2", true, 0, 'X', 3, 2, 1, 1},
        {"T3", true, 0, 'T', 3, 0, 2, 1},
        {"DW4", true, 0, 'D', 4, 0, 3, 2},
        {"S1", true, 0, 'S', 1, 0, 2, 1},
        {"R10[1,2]", false, 15, 0, 0, 0, 0, 0},
        {"R10[3", false, 7, 0, 0, 0, 0, 0},
        {"R10[3 4]", false, 7, 0, 0, 0, 0, 0},
        {"R10[]", false, 8, 0, 0, 0, 0, 0},
        {"R10.Q", false, 14, 0, 0, 0, 0, 0},
        {"Z10", false, 2, 0, 0, 0, 0, 0},
        {"R", false, 2, 0, 0, 0, 0, 0},
        {"RZ5", false, 2, 0, 0, 0, 0, 0},
        // An offset or index that leaves the 32-bit address space is refused, not wrapped round.
        {"R10-20", false, 8, 0, 0, 0, 0, 0},
        {"R4294967295+1", false, 8, 0, 0, 0, 0, 0},
        {"RL4294967295[1]", false, 8, 0, 0, 0, 0, 0},
        {"R99999999999", false, 2, 0, 0, 0, 0, 0},
        // The compiler's expansion fails on a definition that names itself.
        {"AA", false, 11, 0, 0, 0, 0, 0},
    };
    for (const AnalysisCase& c : cases)
        Check(c);
}

TEST_F(CompiledSymbolsTest, DataBoxOperandsArePaged) {
    // 65540 is 65536 + 4, so the page is 1 and the address 4. The page is added to 0x80 to give
    // the area byte.
    const KvSymbolAnalyser a("B65540");
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(static_cast<unsigned char>(a.m_Area), 0x81);
    EXPECT_EQ(a.m_Address, 4u);
    const KvSymbolAnalyser first("BW10");
    EXPECT_EQ(static_cast<unsigned char>(first.m_Area), 0x80);
    EXPECT_EQ(first.m_Address, 10u);
    // 8388607 is 128 * 65536 - 1, the last byte of page 127 and the highest operand the area byte
    // can hold.
    const KvSymbolAnalyser last("B8388607");
    ASSERT_TRUE(last.IsValid());
    EXPECT_EQ(static_cast<unsigned char>(last.m_Area), 0xFF);
    EXPECT_EQ(last.m_Address, 65535u);
    // Page 128 does not fit the area byte; it must not wrap round to page 0.
    const KvSymbolAnalyser beyond("B8388608");
    EXPECT_FALSE(beyond.IsValid());
    EXPECT_EQ(beyond.m_Error, 2u);
}

TEST_F(CompiledSymbolsTest, IecAbsoluteOperands) {
    // The flag has to be set before an analyser is built, because the constructor does the whole
    // analysis.
    compiler->m_bIecProject = true;
    // IEC numbers count units of the operand's width, so %MW10 is byte 20 and %QD2 is byte 8,
    // while %IX13 is byte 13 / 8 = 1, bit 5. An index is added before scaling: %MW10[2] is (10 +
    // 2) * 2 = 24. %RW10 uses the controller's own area letter and stays at byte 10. A bit number
    // is accepted behind a byte operand but gives error 13 behind a word or a bit.
    const AnalysisCase cases[] = {
        {"%MW10", true, 0, 'R', 20, 0, 3, 2},
        {"%mw10", true, 0, 'R', 20, 0, 3, 2},
        {"%IX13", true, 0, 'X', 1, 5, 1, 1},
        {"%I13", true, 0, 'X', 1, 5, 1, 1},
        {"%IB1.2", true, 0, 'X', 1, 2, 1, 1},
        {"%QD2", true, 0, 'Y', 8, 0, 4, 4},
        {"%ML1", true, 0, 'R', 8, 0, 5, 8},
        {"%MF2", true, 0, 'R', 8, 0, 14, 4},
        {"%MG2", true, 0, 'R', 16, 0, 15, 8},
        {"%MW10[2]", true, 0, 'R', 24, 0, 3, 2},
        {"%RW10", true, 0, 'R', 10, 0, 3, 2},
        {"REAL %MD4", true, 0, 'R', 16, 0, 14, 4},
        {"%IX1.2", false, 13, 0, 0, 0, 0, 0},
        {"%MW1.2", false, 13, 0, 0, 0, 0, 0},
        {"%MZ4", false, 2, 0, 0, 0, 0, 0},
        {"%M", false, 2, 0, 0, 0, 0, 0},
        // Without "%" no absolute operand in an IEC project: the text is taken as a name.
        {"R10", false, 1, 0, 0, 0, 0, 0},
    };
    for (const AnalysisCase& c : cases)
        Check(c);
}

TEST_F(CompiledSymbolsTest, TypePrefixes) {
    // The prefix replaces the type and width but leaves the address alone, so "BYTE RW10" is one
    // byte at R10. Blanks around the prefix and lower-case letters are accepted.
    const AnalysisCase cases[] = {
        {"LONG R10", true, 0, 'R', 10, 0, 4, 4},
        {"  float   RL8", true, 0, 'R', 8, 0, 14, 4},
        {"BYTE RW10", true, 0, 'R', 10, 0, 2, 1},
        {"BIT R10.3", true, 0, 'R', 10, 3, 1, 1},
        {"DOUBLE R0", true, 0, 'R', 0, 0, 15, 8},
        // A cast drops the bit number unless it is a cast to a bit.
        {"WORD R10.3", true, 0, 'R', 10, 0, 3, 2},
        // IEC names are no keywords in an assembler project.
        {"INT R10", false, 2, 0, 0, 0, 0, 0},
        // A keyword with nothing behind it is no prefix: it is read as a name.
        {"LONG", false, 2, 0, 0, 0, 0, 0},
    };
    for (const AnalysisCase& c : cases)
        Check(c);

    // From here on the same analyser runs under the IEC rules, where INT is accepted as a prefix
    // and gives type 8; the table above expects error 2 for it.
    compiler->m_bIecProject = true;
    Check({"INT %MW5", true, 0, 'R', 10, 0, 8, 2});
    Check({"TOD %MD1", true, 0, 'R', 4, 0, 19, 4});
    // IsAsmType depends on the prefix and not on the project: in the same IEC project INT is not
    // an assembler type, but WORD is.
    const KvSymbolAnalyser iec("INT %MW5");
    EXPECT_FALSE(iec.IsAsmType());
    const KvSymbolAnalyser asmName("WORD %MD5");
    EXPECT_TRUE(asmName.IsAsmType());
}

TEST_F(CompiledSymbolsTest, AssemblerStructurePaths) {
    ASSERT_TRUE(Compile(kProgram));
    // The assembler form separates members with "~" and counts elements from 0. "ST1~ARR[1]" is
    // the second INT, at 5 + 2 = 7, and "SAR[1]~W1" is the second structure, at 15 + 3 = 18. The
    // IEC path for that same word is "SAR[2].W1", because the array is declared there from 1.
    const AnalysisCase cases[] = {
        {"ST1~NS~W1", true, 0, 'R', 2, 0, 3, 2},  {"st1~ns~b2", true, 0, 'R', 4, 1, 1, 1},
        {"ST1~ARR[1]", true, 0, 'R', 7, 0, 8, 2}, {"SAR[1]~W1", true, 0, 'R', 18, 0, 3, 2},
        {"MAT", true, 0, 'R', 28, 0, 8, 2},       {"ST1~ZZ", false, 12, 0, 0, 0, 0, 0},
        {"ST1~5", false, 12, 0, 0, 0, 0, 0},
    };
    for (const AnalysisCase& c : cases)
        Check(c);

    // Naming a structure without a member is valid: the type id is 22, the width is the
    // structure's full size, and the structure type can be asked for by name.
    const KvSymbolAnalyser whole("ST1");
    ASSERT_TRUE(whole.IsValid());
    EXPECT_TRUE(whole.IsStructured());
    EXPECT_FALSE(whole.IsIecSymbol());
    EXPECT_EQ(whole.GetTypeId(), 22);
    ASSERT_NE(whole.GetStructType(), nullptr);
    EXPECT_STREQ(whole.GetStructType()->GetName(), "OUTER");
    EXPECT_EQ(whole.m_nWidth, 14);
    EXPECT_EQ(whole.m_Address, 1u);
    EXPECT_FALSE(whole.IsArray());

    // A cast of a whole structure reads its first bytes as the cast type.
    const KvSymbolAnalyser cast("WORD ST1");
    EXPECT_FALSE(cast.IsStructured());
    EXPECT_EQ(cast.GetTypeId(), 3);
    EXPECT_EQ(cast.m_nWidth, 2);
}

TEST_F(IecAnalysisTest, SymbolPaths) {
    // Subscripts are reduced by their low bounds and then flattened, the last one running fastest.
    // "MAT[2,3]" is 1 * 4 + 2 = 6 elements of two bytes behind R28, which is R40. "BITS[1,2]" uses
    // rows padded to 8 bits, so bit 10 behind R24 is bit 2 of R25. A subscript outside its bounds
    // gives error 9, too many subscripts or a missing bracket 7, and one that cannot be read as a
    // number 8.
    const AnalysisCase cases[] = {
        {"ST1.NS.W1", true, 0, 'R', 2, 0, 3, 2},
        {"st1.ns.b2", true, 0, 'R', 4, 1, 1, 1},
        {"ST1 . NS . W1", true, 0, 'R', 2, 0, 3, 2},
        {"ST1.ARR", true, 0, 'R', 5, 0, 8, 2},
        {"ST1.AB.3", true, 0, 'R', 1, 3, 1, 1},
        {"SAR[2].W1", true, 0, 'R', 18, 0, 3, 2},
        {"SAR[3]", true, 0, 'R', 21, 0, 22, 3},
        {"SPEED", true, 0, 'R', 20, 0, 3, 2}, // the compiler knows it untyped
        // ARRAY[0..9,0..2] OF BOOL: rows of bits fill whole bytes, so [1,2] is bit 8 + 2.
        {"BITS[1,2]", true, 0, 'R', 25, 2, 1, 1},
        {"BITS[0,1]", true, 0, 'R', 24, 1, 1, 1},
        // ARRAY[1..3,1..4] OF INT: [2,3] is element 4 + 2; elements are INTs, not bytes.
        {"MAT[2,3]", true, 0, 'R', 40, 0, 8, 2},
        {"MAT[1,1]", true, 0, 'R', 28, 0, 8, 2},
        {"INT ST1.AB", true, 0, 'R', 1, 0, 8, 2},
        {"ST1~5", false, 17, 0, 0, 0, 0, 0},
        {"SPEED[1]", false, 7, 0, 0, 0, 0, 0},
        {"SPEED[]", false, 7, 0, 0, 0, 0, 0},
        {"MAT[ 2 , 3 ]", true, 0, 'R', 40, 0, 8, 2},
        {"MAT[4,1]", false, 9, 0, 0, 0, 0, 0},
        {"MAT[0,1]", false, 9, 0, 0, 0, 0, 0},
        {"MAT[-1]", false, 8, 0, 0, 0, 0, 0},
        {"MAT[1,2,3]", false, 7, 0, 0, 0, 0, 0},
        {"MAT[1", false, 7, 0, 0, 0, 0, 0},
        {"MAT[Q]", false, 8, 0, 0, 0, 0, 0},
        {"SPEED.NOPE", false, 4, 0, 0, 0, 0, 0},
        {"ST1.ZZ", false, 1, 0, 0, 0, 0, 0},
        {"ST1.AB.3 X", false, 1, 0, 0, 0, 0, 0},
        {"ST1 NS", false, 1, 0, 0, 0, 0, 0},
        {"ST1.", false, 1, 0, 0, 0, 0, 0},
    };
    for (const AnalysisCase& c : cases)
        Check(c);

    // The path is rewritten into the compiler's form before the address is looked up: upper case,
    // and "~" in place of the dots.
    const KvSymbolAnalyser path("st1.ns.w1");
    EXPECT_TRUE(path.IsIecSymbol());
    EXPECT_EQ(path.m_OperandText, "ST1~NS~W1");
    // The subscripts become a single index that includes the padding, 8 + 2 = 10, and not 1 * 3 +
    // 2 = 5.
    EXPECT_EQ(KvSymbolAnalyser("BITS[1,2]").m_OperandText, "BITS[10]");
}

TEST_F(IecAnalysisTest, ArraysAndElementCounts) {
    const KvSymbolAnalyser whole("MAT");
    ASSERT_TRUE(whole.IsValid());
    EXPECT_TRUE(whole.IsArray());
    // Slot 8 holds the number of dimensions, behind the low and high bounds of up to four
    // dimensions.
    EXPECT_EQ(whole.m_Bounds[8], 2);
    EXPECT_EQ(whole.GetElementCount(), 12);

    // One subscript given: the others take their low bounds, the rest of the array is counted.
    const KvSymbolAnalyser row("MAT[2]");
    ASSERT_TRUE(row.IsValid());
    EXPECT_EQ(row.m_nGivenSubscripts, 1);
    EXPECT_TRUE(row.IsArray());
    EXPECT_EQ(row.GetElementCount(), 4);
    // Row 2 starts one row of four INTs behind R28, at 28 + 4 * 2 = 36.
    EXPECT_EQ(row.m_Address, 36u);

    // With every subscript given, the result is a single element and no longer an array.
    const KvSymbolAnalyser one("MAT[2,2]");
    EXPECT_FALSE(one.IsArray());
    EXPECT_EQ(one.GetElementCount(), 1);

    const KvSymbolAnalyser structs("SAR");
    ASSERT_TRUE(structs.IsValid());
    EXPECT_TRUE(structs.IsStructured());
    EXPECT_TRUE(structs.IsArray());
    EXPECT_EQ(structs.GetElementCount(), 3);

    // A cast gives up the array.
    const KvSymbolAnalyser cast("DINT MAT");
    EXPECT_FALSE(cast.IsArray());
    EXPECT_EQ(cast.GetElementCount(), 1);

    // The methods can still be called on a failed analysis: the element count is 1 and the
    // register address -1.
    const KvSymbolAnalyser invalid("MAT[9]");
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.GetElementCount(), 1);
    EXPECT_EQ(invalid.GetRegisterAddress(0), -1);
}

TEST_F(IecAnalysisTest, NamedArrayTypesAddTheirDimensions) {
    ArrayType("ROW", "INT", {0, 1, 0, 2});
    // CUBE has three dimensions of its own and its element type ROW adds two, which makes five.
    ArrayType("CUBE", "ROW", {1, 2, 1, 2, 1, 2});
    Global("C", "CUBE");
    // More than four dimensions in all: refused before the compiler is asked.
    const KvSymbolAnalyser c("C");
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(c.m_Error, 5u);
}

TEST_F(IecAnalysisTest, NamedArrayTypeBoundsChain) {
    // Compiling again with GR appended places it right behind MAT, at R52. Its 24 INTs match 2 * 2
    // * 2 * 3 elements of the named types declared below.
    ASSERT_TRUE(Compile(std::string(kProgram) + "#REG INT[24] GR\n", true));
    ArrayType("ROW", "INT", {0, 1, 0, 2});
    ArrayType("GRID", "ROW", {1, 2, 1, 2});
    Global("GR", "GRID");
    const KvSymbolAnalyser g("GR");
    ASSERT_TRUE(g.IsValid()) << g.m_Error;
    // The outer type's dimensions come first, so slots 4 and 5 hold the bounds of ROW's first
    // dimension and slot 7 the high bound of its second.
    EXPECT_EQ(g.m_Bounds[8], 4);
    EXPECT_EQ(g.m_Bounds[4], 0);
    EXPECT_EQ(g.m_Bounds[7], 2);
    EXPECT_EQ(g.GetElementCount(), 24);
    // A user array type in front is skipped and casts nothing.
    const KvSymbolAnalyser skipped("GRID MAT[1,2]");
    ASSERT_TRUE(skipped.IsValid());
    EXPECT_EQ(skipped.m_Address, 30u);
    EXPECT_EQ(skipped.GetTypeId(), 8);
    const KvSymbolAnalyser e("GR[2,1,1,2]");
    ASSERT_TRUE(e.IsValid());
    // Reduced by the low bounds the subscripts are 1, 0, 1 and 2. They weigh 12, 6, 3 and 1
    // elements, so the index is 12 + 3 + 2 = 17 and the address 52 + 34 = 86.
    EXPECT_EQ(e.m_Address, 52u + 2 * (12 + 3 + 2));
}

// An alias is replaced by its target text before the analysis. FAST brings its own type, so it
// reads as INT with type 8, while SPEED alone has type 3.
TEST_F(IecAnalysisTest, Aliases) {
    const KvSymbolAnalyser fast("FAST");
    ASSERT_TRUE(fast.IsValid());
    EXPECT_TRUE(fast.IsAlias());
    EXPECT_EQ(fast.m_AliasText, "INT SPEED");
    EXPECT_EQ(fast.GetTypeId(), 8);
    EXPECT_EQ(fast.m_Address, 20u);
    // Blanks and tabs behind the name must not keep the alias from being found.
    const KvSymbolAnalyser blanks("FAST  \t");
    ASSERT_TRUE(blanks.IsValid()) << blanks.m_Error;
    EXPECT_EQ(blanks.m_Address, 20u);

    // A chain takes the first alias's type.
    const KvSymbolAnalyser hop("HOP");
    ASSERT_TRUE(hop.IsValid());
    EXPECT_EQ(hop.m_AliasText, "SPEED");
    EXPECT_EQ(hop.m_Address, 20u);

    // Aliases that name each other end after ten substitutions; the text is analysed as written.
    Alias("LOOPA", "LOOPB", "");
    Alias("LOOPB", "LOOPA", "");
    const KvSymbolAnalyser loop("LOOPA");
    EXPECT_FALSE(loop.IsValid());
    EXPECT_FALSE(loop.IsAlias());
}

// Code that holds a copy can use the address, type and width, but must take the operand text from
// the original.
TEST_F(CompiledSymbolsTest, CopyTakesTheAnalysisButNotTheTexts) {
    compiler->m_bIecProject = true;
    const KvSymbolAnalyser a("REAL %MD4");
    const KvSymbolAnalyser b(a);
    EXPECT_EQ(b.IsValid(), a.IsValid());
    EXPECT_EQ(b.m_Address, a.m_Address);
    EXPECT_EQ(b.GetTypeId(), 14);
    EXPECT_EQ(b.m_nWidth, 4);
    EXPECT_TRUE(b.m_OperandText.empty());
    EXPECT_FALSE(a.m_OperandText.empty());
}

// The start of each area depends on the controller type: R begins at 640 on type 0 and at 24576 on
// type 6, so R10 is 650 or 24586. A data-box operand keeps only its address within the page. An
// unknown type or a text that fails the analysis gives -1.
TEST(SymbolAnalyserAreas, RegisterAddresses) {
    struct Case {
        const char* text;
        int cpu;
        std::int32_t address;
    } cases[] = {
        {"R10", 0, 650}, {"R10", 6, 24586}, {"Y5", 7, 8197}, {"Y5", 1, 133},
        {"S0", 2, 256},  {"S2", 6, 16386},  {"D1", 4, 385},  {"D1", 7, 22529},
        {"X3", 5, 3},    {"B65540", 0, 4},  {"R10", -1, -1}, {"Q1", 0, -1},
    };
    // These tests do not use the fixture, so they create the compile results before the first
    // analyser and free them at the end.
    NewCompileResults();
    for (const Case& c : cases)
        EXPECT_EQ(KvSymbolAnalyser(c.text).GetRegisterAddress(c.cpu), c.address) << c.text << " " << c.cpu;
    FreeCompileResults();
}

// The count is in operands, not bytes: on type 0, RW4094 takes the last two of 4096 bytes, and a
// second word no longer fits. Data-box operands are refused here even at address 0.
TEST(SymbolAnalyserAreas, AreaSizesPerCentralUnitType) {
    struct Case {
        const char* text;
        int cpu, count;
        bool fits;
    } cases[] = {
        {"R40955", 6, 1, true},
        {"R40956", 6, 1, false},
        {"R40955", 7, 2, false},
        {"RW4094", 0, 1, true},
        {"RW4094", 0, 2, false},
        {"R511", 1, 1, true},
        {"R512", 1, 1, false},
        {"R255", 3, 1, true},
        {"R8191", 5, 1, true},
        {"R256", 9, 1, false},
        {"X15", 2, 1, true},
        {"X16", 2, 1, false},
        {"X127", 0, 1, true},
        {"Y127", 4, 1, true},
        {"Y8191", 6, 1, true},
        {"S63", 3, 1, true},
        {"S64", 3, 1, false},
        {"S6143", 7, 1, true},
        {"D255", 1, 1, true},
        {"D2047", 6, 1, true},
        {"D2048", 6, 1, false},
        {"B0", 0, 1, false},
        {"B10", 6, 1, false},
        // Summed in 64 bits: a huge count cannot wrap round into the area.
        {"RL0", 0, 0x40000000, false},
    };
    NewCompileResults();
    // For "RL0" the count 0x40000000 times 4 bytes is 2^32, which would become 0 in 32 bits and
    // seem to fit.
    for (const Case& c : cases)
        EXPECT_EQ(KvSymbolAnalyser(c.text).CheckAreaSize(c.cpu, c.count), c.fits) << c.text << " " << c.cpu;
    FreeCompileResults();
}

TEST(SymbolAnalyserAreas, TablesComeFromTheDirectory) {
    NewCompileResults();
    platform::HeadlessWindowLayer windows;
    auto plc = std::make_unique<TPlcClass>();
    // Table operands are looked up in the controller that this hook returns, so the directory
    // filled in below must belong to that same controller.
    KvDataViewsHost::GetCurrentPlc = [] { return GetCommLoopController(); };
    plc->TableCount = 6;
    // The address is the directory entry plus 2: 0x2345 gives 0x2347. An entry of 0 means that
    // there is no such table, and number 6 lies behind the six entries 0 to 5; both give -1 and
    // fail the size check.
    plc->Table = {0, 0x100, 0, 0, 0, 0x2345};
    EXPECT_EQ(KvSymbolAnalyser("T5").GetRegisterAddress(0), 0x2347);
    EXPECT_TRUE(KvSymbolAnalyser("T5").CheckAreaSize(0, 1));
    EXPECT_EQ(KvSymbolAnalyser("T2").GetRegisterAddress(0), -1);
    EXPECT_FALSE(KvSymbolAnalyser("T2").CheckAreaSize(0, 1));
    EXPECT_EQ(KvSymbolAnalyser("T6").GetRegisterAddress(0), -1);
    EXPECT_FALSE(KvSymbolAnalyser("T6").CheckAreaSize(0, 1));
    // The hook is cleared before the controller is destroyed, so later analyses cannot reach it.
    KvDataViewsHost::GetCurrentPlc = nullptr;
    plc.reset();
    FreeCompileResults();
}

// Error 0 has an empty text. Numbers 21 and 25 share one general text, so a number without its own
// entry still gives something to show.
TEST_F(CompiledSymbolsTest, ErrorTexts) {
    EXPECT_EQ(KvSymbolAnalyser::GetErrorText(0), "");
    EXPECT_EQ(KvSymbolAnalyser::GetErrorText(1), "Wrong name");
    EXPECT_EQ(KvSymbolAnalyser::GetErrorText(15), "Multi dimensional array in absolute operand");
    EXPECT_EQ(KvSymbolAnalyser::GetErrorText(20), "Parsing error");
    EXPECT_EQ(KvSymbolAnalyser::GetErrorText(21), "Not specified error");
    EXPECT_EQ(KvSymbolAnalyser::GetErrorText(25), "Not specified error");
}
