/*
 * Checks how operand text is parsed and how expressions are rewritten in place.
 * ParseAbsoluteOperand is called directly, while Expand sends a padded copy through
 * ExpandExpression and hands back the trimmed text or the message number. Names, structures and
 * variables have to be defined before the expansion that uses them. The project kind and the CPM
 * type come from the host, so the same text can give different results as a test changes them.
 */
#include "LookupFixture.h"

#include "compiler/lookup/LookupMessages.h"

#include <string>
#include <utility>

TEST(ParseAbsoluteOperandTest, AssemblerForms)
{
    // A bit of 255 means that no bit was written. Bit numbers above 7 carry into the byte: R10.11
    // is bit 10 * 8 + 11 = 91, so byte 11, bit 3. %MW5 counts words and becomes byte 10.
    struct Case {
        const char* text;
        bool ok;
        char area, width;
        int address, bit;
    } cases[] = {
        {"R10.11", true, 'R', 0, 11, 3}, {"RW 5", true, 'R', 'W', 5, 255}, {"LW5", false, 0, 0, 0, 0},
        {"PW5", false, 0, 0, 0, 0},      {"R10A", false, 0, 0, 0, 0},       {"R10+1", true, 'R', 0, 10, 255},
        {"X3 . 2", true, 'X', 0, 3, 2},  {"R10.", false, 0, 0, 0, 0},       {"Q10", false, 0, 0, 0, 0},
        {"R70000", false, 0, 0, 0, 0},   {"%MW5", true, 'M', 'W', 10, 255},
    };
    for (const Case& c : cases) {
        ParsedAbsOperand op;
        EXPECT_EQ(ParseAbsoluteOperand(c.text, &op), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(op.area, c.area) << c.text;
        EXPECT_EQ(op.width, c.width) << c.text;
        EXPECT_EQ(op.address, c.address) << c.text;
        EXPECT_EQ(op.bit, c.bit) << c.text;
    }
}

class OperandTest : public LookupFixture {
protected:
    // Expands a copy of the text; returns it with the blanks at its ends cut, or "!<message>".
    std::string Expand(const char* text, bool evaluate = true, int size = 256)
    {
        // The expansion writes into this buffer, so it gets its full size, zero filled; the text
        // must be shorter than size to leave room for a terminator.
        std::string buf(static_cast<size_t>(size), '\0');
        std::string t = text;
        std::copy(t.begin(), t.end(), buf.begin());
        int rc = table.ExpandExpression(buf.data(), size, evaluate, true, true);
        // Only 0 counts as a refusal; ResultsAndCrossReferences has an expansion that works and
        // returns -1.
        if (rc == 0)
            return "!" + std::to_string(table.GetLastMessage());
        std::string out = buf.c_str();
        size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
        return a == std::string::npos ? "" : out.substr(a, b - a + 1);
    }

    // The six INTs of pad fill bytes 0 to 11 of SX, b takes 12 and 13, and f and g are bits 0 and
    // 1 of byte 14. That makes 15 bytes, and with V at R100 it puts b at 112.
    void StructuredVariable()
    {
        DefStruct("SX", "INT[6] pad, WORD b, BOOL f, BOOL g");
        std::string v = "V SX R100";
        table.Define(v.data(), 0, 1, "", 0, SYMKIND_STRUCTVAR, 0);
    }
};

TEST_F(OperandTest, IecDirectOperands)
{
    // %IX13 counts bits, so it is byte 1, bit 5; %MW5 counts words and gives byte 10, while %RW5
    // keeps 5 as its byte address.
    host.iec = true;
    struct Case {
        const char* text;
        bool ok;
        char area, width;
        int address, bit;
    } cases[] = {
        {"%MW5", true, 'M', 'W', 10, 255}, {"%RW5", true, 'R', 'W', 5, 255}, {"%IX13", true, 'X', 0, 1, 5},
        {"%QB4", true, 'Y', 0, 4, 255},    {"%MB3.2", true, 'M', 0, 3, 2},   {"R10", false, 0, 0, 0, 0},
        {"%MZ4", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ParsedAbsOperand op;
        EXPECT_EQ(ParseAbsoluteOperand(c.text, &op), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(op.area, c.area) << c.text;
        EXPECT_EQ(op.width, c.width) << c.text;
        EXPECT_EQ(op.address, c.address) << c.text;
        EXPECT_EQ(op.bit, c.bit) << c.text;
    }
}

TEST_F(OperandTest, AssemblerOperators)
{
    // OFFSET adds a base to the byte address: 640 + 10 for R10 on type 0, 24576 + 10 = 24586 on
    // type 7. R10.9 is byte 11, hence 651. BITCNT gives 10 * 8 + 3 = 83 for R10.3, and RW10[2]
    // steps on by two words to 14.
    StructuredVariable();
    struct Case {
        int cpm;
        const char* text;
        const char* result;
    } cases[] = {
        {0, "V~b", "RW100+12"},
        {0, "SIZEOF(V~b)", "2"},
        {0, "TYPEID V~b", "$9"},
        {0, "INDX(V~b)", "112"},
        {0, "__ABSOLUTE(V~b)", "%R112"},
        {0, "V~g", "R100+14.1"},
        {0, "SIZEOF(INT)", "2"},
        {0, "SIZEOF(BOOL)", "0"},
        {0, "SIZEOF RW10", "2"},
        {0, "SIZEOF R10.3", "1"},
        {0, "SIZEOF(%MW5)", "2"},
        {0, "SIZEOF(SX)", "15"},
        {0, "TYPEID(R10.3)", "$3"},
        {0, "TYPEID(RL10)", "$A"},
        {0, "TYPEID(FLOAT R10)", "$B"},
        {0, "BITCNT R10.3", "83"},
        {0, "BITPART R10.3", "3"},
        {0, "BITPART R10", "!2008"},
        {0, "OFFSET R10", "640+    10"},
        {6, "OFFSET R10", "24576+  10"},
        {7, "OFFSET(R10)", "24586"},
        {0, "OFFSET(R10.9)", "651"},
        {0, "OFFSET32 Y4", "$1000000+ 4"},
        {0, "OFFSET T5", "!2058"},
        {0, "OFFSET32(%D5)", "!2005"},
        {0, "INDX RW12.3 + 1", "12   + 1"},
        {0, "INDX(RW10[2])", "14"},
        {0, "INDX(25)", "25"},
        {0, "__ABSOLUTE R10", "!2030"},
        {0, "__ABSOLUTE(R10", "!2031"},
        {0, "LD 'SIZEOF' + V~b", "LD 'SIZEOF' +    RW100+12"},
    };
    for (const Case& c : cases) {
        host.cpmType = c.cpm;
        EXPECT_EQ(Expand(c.text), c.result) << c.text << " on type " << c.cpm;
    }
}

TEST_F(OperandTest, OperatorWordsHoweverTheyComeIn)
{
    // The operator phases are passed over when the symbol phase saw no word: every way a word can
    // stand in the text after it must still reach them.
    Def("SZ SIZEOF");
    Def("TWO SIZEOF(INT)");
    const std::pair<const char*, const char*> cases[] = {
        {"SIZEOF(INT)", "2"},
        {"SZ(INT)", "2"},
        {"TWO+1", "2          +1"},
        {"R1 + SIZEOF (INT)", "R1 + 2"},
        {"$1F+SIZEOF(INT)", "$1F+2"},
        {"%MW5+SIZEOF(INT)", "%MW5+2"},
        {"'A'SIZEOF(INT)", "'A'2"},
        {"'SIZEOF(INT)'", "'SIZEOF(INT)'"},
        {"XSIZEOF(INT)", "XSIZEOF(INT)"},
        {"LD R1", "LD R1"},
        {"INDX(25)", "25"},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(Expand(text), result) << text;
}

TEST_F(OperandTest, IecOperators)
{
    host.iec = true;
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"__SIZEOF INT", "!2030"},
        {"__SIZEOF(INT)", "2"},
        {"SIZEOF", "SIZEOF"}, // an ordinary identifier there
        {"__INDX(%MW5)", "10"},
        {"__OFFSET(%MW5)", "650"},
        {"__BITCNT(%IX13)", "13"},
        {"__TYPEID(%MD2)", "$A"},
        {"__OFFSET(%IX1)", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.text), c.result) << c.text;
}

TEST_F(OperandTest, IecStructurePathsWriteTheByteAddress)
{
    host.iec = true;
    DefStruct("SI", "INT a, INT b");
    std::string v = "W SI %MW5";
    table.Define(v.data(), 0, 1, "", 0, SYMKIND_STRUCTVAR, 0);
    // %MW5 is byte 10, and b lies one two-byte INT after it.
    EXPECT_EQ(Expand("W.b"), "%RW10+2");
}

TEST_F(OperandTest, SubstitutionChainsAndCycles)
{
    Def("ONE TWO");
    Def("TWO R5");
    EXPECT_EQ(Expand("ONE"), "R5");
    EXPECT_EQ(Expand("ONE:"), "R5");
    Def("AA BB");
    Def("BB AA");
    EXPECT_EQ(Expand("AA"), "!2052");

    // a definition that does not fit the buffer: refused, nothing written past it
    Def("LONGNAME RW1+RW2+RW3+RW4");
    // The 15 characters of the definition cannot replace the name within 12 bytes; the message is
    // the same one a cycle gives.
    EXPECT_EQ(Expand("LONGNAME", true, 12), "!2052");
}

TEST_F(OperandTest, ResultsAndCrossReferences)
{
    Def("TYPED RW4", SYMKIND_PLAIN, 0, 8);
    SymbolName* mac = Def("MAC", SYMKIND_MACRO);
    std::string buf = "TYPED + MAC";
    buf.resize(64);
    intptr_t type = 0;
    host.line = 30;
    EXPECT_EQ(table.ExpandExpression(buf.data(), 64, true, true, true, nullptr, nullptr, nullptr, nullptr, -1,
                                     &type),
              -1);
    EXPECT_EQ(type, 8);
    EXPECT_EQ(table.GetXrefs()[table.GetXrefs()[mac->xref].next].line, 30);

    // unknown names go to the callback
    struct Seen {
        std::string name;
    } seen;
    std::string u = "NOBODY";
    u.resize(32);
    // The callback gets the name as a start and an end pointer and its state through the last
    // argument, as the lambda captures nothing.
    table.ExpandExpression(u.data(), 32, true, false, true, nullptr, nullptr, nullptr, nullptr, -1, nullptr,
                           nullptr,
                           [](const char* a, const char* b, void* s) -> SymbolName* {
                               static_cast<Seen*>(s)->name.assign(a, b);
                               return nullptr;
                           },
                           &seen);
    EXPECT_EQ(seen.name, "NOBODY");
}

TEST_F(OperandTest, StructurePathErrors)
{
    DefStruct("AR", "INT[2] x");
    std::string v = "VA AR R10";
    table.Define(v.data(), 0, 1, "", 0, SYMKIND_STRUCTVAR, 0);
    EXPECT_EQ(Expand("VA~x[3]"), "!2119");
    EXPECT_EQ(Expand("VA~x"), "!2115");
    EXPECT_EQ(Expand("VA~x[1]"), "RW10+2");
    // This flag outlives the table, so TearDown resets it. While it is set, a missing index counts
    // as 0 instead of giving message 2115.
    AllowMissingIndex = true;
    EXPECT_EQ(Expand("VA~x"), "RW10");
    EXPECT_EQ(Expand("VA~y"), "!2110");
}

TEST_F(OperandTest, IndexExpressions)
{
    // Expansion ends at a comma outside the brackets, so B[I3] stays as it is; a comma inside them
    // makes the call fail.
    Def("I3 3");
    struct Case {
        const char* text;
        bool ok;
        const char* result;
    } cases[] = {
        {"A[I3][I3]", true, "A[3][3]"},
        {"A[I3], B[I3]", true, "A[3], B[I3]"},
        {"X[1,2]", false, nullptr},
        {"'[I3]' A[I3]", true, "'[I3]' A[3]"},
    };
    for (const Case& c : cases) {
        std::string buf = c.text;
        buf.resize(64);
        EXPECT_EQ(table.ExpandIndexExpressions(buf.data(), 64), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(buf.c_str(), c.result);
        }
    }
}

TEST_F(OperandTest, ReplaceText)
{
    char buf[32] = "LD A + B";
    KvLookupTable::ReplaceText(buf + 3, buf + 4, "RW10");
    EXPECT_STREQ(buf, "LD RW10 + B");
    // The first replacement made the text three characters longer, so 7 to 11 now covers " + B"; a
    // null text deletes the range.
    KvLookupTable::ReplaceText(buf + 7, buf + 11, nullptr);
    EXPECT_STREQ(buf, "LD RW10");
}
