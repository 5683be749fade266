// Break conditions: operand texts into the controller's codes, conditions printed back, stored copies
// compiled again, shared context names and the request a breakpoint lays.
#include "support/CompiledProgram.h"

#include "dataviews/KvSymbolAnalyser.h"
#include "debugger/model/KvFullBreakCondition.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {

// R0: A (WORD), R2: INST (XV at R2, YV at R4).
const char* const kDeclarations = "#program T\n"
                                  "#STRUCT PAIR WORD XV, WORD YV\n"
                                  "#REG WORD A\n"
                                  "#REG PAIR INST\n"
                                  "#DEF LIMIT 40000\n"
                                  "P 0\nE\n";

// Compiles the declarations before each test, so that A, INST and LIMIT can be resolved by the
// parser. A failed compile stops the test in SetUp.
class BreakCondition : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.Compile(kDeclarations)); }
    CompiledProgram program;
};

// The expected operand lists type, area, low and high part in that order. instance is the variable
// whose members or bits are searched first, and constants tells whether a constant is accepted at
// all.
struct OperandCase {
    const char* text;
    const char* instance;
    bool constants;
    int error;
    KvConditionOperand operand;
};

TEST_F(BreakCondition, OperandTextsGiveTheControllersCodes) {
    const std::uint8_t C = kvcond::AreaConstant, R = kvcond::AreaR;
    // A real constant keeps type 28 but only its whole part, cut towards zero: 1.9 gives 1 and
    // -1.9 gives -1, stored as 0xFFFFFFFF. Negative values fill the low 32 bits and leave the high
    // part 0. 4294967296 is 2^32, one more than the low part can hold.
    const OperandCase cases[] = {
        {"40000", "", true, 0, {12, C, 40000, 0}},
        {"1.9", "", true, 0, {28, C, 1, 0}},
        {"-1.9", "", true, 0, {28, C, 0xFFFFFFFFu, 0}},
        {"-5", "", true, 0, {12, C, 0xFFFFFFFBu, 0}},
        {"LIMIT", "", true, 0, {12, C, 40000, 0}},
        {"4294967296", "", true, kvcond::ErrorConstantRange, {}},
        {"", "", true, kvcond::ErrorEmptyOrNoOperand, {}},
        {"A", "", true, 0, {10, R, 0, 0}},
        {"R100", "", false, 0, {8, R, 100, 0}},
        {"X3.2", "", false, 0, {2, kvcond::AreaX, 3, 0}},
        {"T3", "", false, 0, {8, kvcond::AreaT, 3, 0}},
        {"RL8", "", false, 0, {12, R, 8, 0}},
        {"RF8", "", false, 0, {28, R, 8, 0}},
        {"RQ8", "", false, 0, {14, R, 8, 0}},
        // Inside the instance first (here a bit of it), then the text alone.
        {"3", "R10", false, 0, {3, R, 10, 0}},
        {"A", "INST", false, 0, {10, R, 0, 0}},
        // A constant is no variable; the data box is no area of conditions.
        {"40000", "", false, KvSymbolAnalyser::SAE_WRONG_NAME, {}},
        {"DW4", "", false, kvcond::ErrorEmptyOrNoOperand, {}},
    };
    for (const OperandCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' in '" + c.instance + "'");
        // The value 99 in each field differs from every expected operand, so a partial write on an
        // error would show.
        const KvConditionOperand untouched{99, 99, 99, 99};
        KvConditionOperand out = untouched;
        EXPECT_EQ(ParseConditionOperand(c.text, c.instance, c.constants, out), c.error);
        EXPECT_EQ(out, c.error == 0 ? c.operand : untouched) << "untouched on errors";
    }
    // An undeclared name gives the analyser's own code.
    KvConditionOperand out;
    const int undeclared = ParseConditionOperand("NOSUCH", "", true, out);
    // Compared with what the analyser reports for the same name, so the test does not depend on
    // the number itself.
    EXPECT_EQ(undeclared, static_cast<int>(KvSymbolAnalyser("NOSUCH").m_Error));
    EXPECT_GT(undeclared, 0);
}

TEST_F(BreakCondition, ConstantTextsReportTrailingCharactersAndEmptiness) {
    // Both start at 7, so the zero expected in high below must have been written by the parser.
    std::uint32_t low = 7, high = 7;
    EXPECT_EQ(ParseConditionConstant("5 6", false, low, high), kvcond::ErrorTrailingCharacters);
    // With the second argument false the text ends at the whole number, and the rest from the
    // point on counts as trailing characters.
    EXPECT_EQ(ParseConditionConstant("1.5", false, low, high), kvcond::ErrorTrailingCharacters);
    EXPECT_EQ(ParseConditionConstant("  ", true, low, high), kvcond::ErrorEmptyOrNoOperand);
    // An expression over a declared constant is evaluated, 2 * 40000 = 80000, and a trailing blank
    // is accepted.
    EXPECT_EQ(ParseConditionConstant("2*LIMIT ", false, low, high), 0);
    EXPECT_EQ(low, 80000u);
    EXPECT_EQ(high, 0u);
}

// printed is the whole expected text including trailing blanks, which remain when the joining or
// the second value is missing.
struct TextCase {
    const char* variable;
    std::uint8_t op;
    const char* value1;
    std::uint8_t join;
    const char* value2;
    const char* printed;
};

TEST(BreakConditionText, PrintsAsTheUserReadsIt) {
    const TextCase cases[] = {
        {"", 0, "", 0, "", " "},
        {"A", 16, "1", 1, "5", "(A + 1) = 5"},
        {"A", 4, "1", 0x84, "7", "(A > 1) .OR. (A < 7)"},
        {"A", 4, "1", 0x04, "5", "(A > 1) .AND. (A < 5)"},
        {"B", 21, "15", 1, "3", "(B AND 15) = 3"},
        {"A", 20, "4", 0, "", "(A MOD 4) "},
        {"A", 24, "", 0, "", "(A # ) "},
        {"A", 9, "1", 9, "2", "(A ??? 1) ??? 2"},
    };
    for (const TextCase& c : cases) {
        KvFullBreakCondition b;
        b.VariableText = c.variable;
        b.Value1Text = c.value1;
        b.Value2Text = c.value2;
        b.Condition.Operator = c.op;
        b.Condition.JoiningCode = c.join;
        EXPECT_EQ(b.GetConditionText(), c.printed);
    }
}

TEST(BreakConditionText, OperatorTablesReadEverySpelling) {
    // Codes 1 and 2 come from C-style spellings, and .and. in lower case is accepted as well. A
    // spelling outside the table gives -1, which cannot be mistaken for a code.
    EXPECT_EQ(ParseConditionOperator("=="), 1);
    EXPECT_EQ(ParseConditionOperator("!="), 2);
    EXPECT_EQ(ParseConditionOperator(".and."), 21);
    EXPECT_EQ(ParseConditionOperator("^"), 23);
    EXPECT_EQ(ParseConditionOperator("=>"), -1);
    // These codes belong to the relation table; the same text may have another code in the
    // operator table, as > does with 3 here and 4 there.
    EXPECT_EQ(ParseConditionRelation(">"), 3);
    EXPECT_EQ(ParseConditionRelation("<"), 4);
    EXPECT_EQ(ParseConditionRelation("<="), 6);
    // 128 is the bit 0x80 that is combined with a relation code, so .OR. with < becomes 0x84. The
    // AND joining is 0, which leaves -1 as the sign of an unknown word.
    EXPECT_EQ(ParseConditionJoining("||"), 128);
    EXPECT_EQ(ParseConditionJoining("&&"), 0);
    EXPECT_EQ(ParseConditionJoining("XOR"), -1);
}

TEST(BreakConditionText, WideVariablesOnlyBreakOnChange) {
    for (std::uint8_t type : {14, 15, 30}) {
        // Neither a comparison nor an arithmetic operator is allowed for these types.
        EXPECT_FALSE(IsConditionVariableAllowed(type, 4)) << int(type);
        EXPECT_FALSE(IsConditionVariableAllowed(type, 16)) << int(type);
        EXPECT_TRUE(IsConditionVariableAllowed(type, kvcond::OperatorOnChange)) << int(type);
    }
    EXPECT_TRUE(IsConditionVariableAllowed(12, 4));
    EXPECT_TRUE(IsConditionVariableAllowed(28, 1));
    EXPECT_EQ(ConditionTypeCode(12, 0), 15) << "LINT";
}

// Builds a stored trap as CompileCondition expects it. The pass count of 3 is deliberate in
// effect: it must come through in the compiled condition even when everything else is dropped.
KvCompactTrapObject Trap(const char* variable, std::uint8_t op, const char* value1, const char* value2 = "",
                         std::uint8_t join = 0) {
    KvCompactTrapObject t;
    t.VariableText = variable;
    t.Operator = op;
    t.Value1Text = value1;
    t.Value2Text = value2;
    t.JoiningCode = join;
    t.PassCount = 3;
    return t;
}

TEST_F(BreakCondition, CompilingTakesOverTheTextsOrLeavesEverythingUnchanged) {
    KvFullBreakCondition b;
    // A slot mask left from an earlier request; a successful compile has to reset it to 0.
    b.SlotMask = 4;
    ASSERT_TRUE(b.CompileCondition(Trap("R100", 4, "5", "9", 0x84)));
    EXPECT_EQ(b.SlotMask, 0u);
    // Pass count, variable, first value, second value, operator and joining code. Area 3 is the
    // one R100 lies in, and 111 marks a constant.
    const KvRelayBreakCondion good{3, {8, 3, 100, 0}, {12, 111, 5, 0}, {12, 111, 9, 0}, 4, 0x84};
    EXPECT_EQ(b.Condition, good);
    EXPECT_EQ(b.GetConditionText(), "(R100 > 5) .OR. (R100 < 9)");

    // Bad texts: empty value, an undeclared name, a wide variable compared; the LINT-wide one on change
    // compiles.
    for (const KvCompactTrapObject& bad :
         {Trap("R100", 4, ""), Trap("NOSUCH", 4, "5"), Trap("R100", 4, "5", "1 2", 1), Trap("RQ8", 4, "5")}) {
        SCOPED_TRACE(bad.VariableText + " / " + bad.Value1Text + " / " + bad.Value2Text);
        // The condition compiled before must survive each failure as a whole. In the third text
        // the first value is fine and only the second, 1 2, is wrong, which shows that nothing is
        // stored before all parts are read.
        EXPECT_FALSE(b.CompileCondition(bad));
        EXPECT_EQ(b.Condition, good);
        EXPECT_EQ(b.VariableText, "R100");
    }
    // The wide variable refused above is accepted here, as the operator is the only thing that
    // changed its standing.
    ASSERT_TRUE(b.CompileCondition(Trap("RQ8", kvcond::OperatorOnChange, "0")));
    EXPECT_EQ(b.Condition.Variable.Type, 14);

    // A second value left empty drops the joining; no texts at all drop the condition.
    ASSERT_TRUE(b.CompileCondition(Trap("A", 1, "2", "", 0x81)));
    // The joining code 0x81 was given, but without a second value it has nothing to join and is
    // stored as 0.
    EXPECT_EQ(b.Condition.JoiningCode, 0);
    EXPECT_EQ(b.Condition.Value2, KvConditionOperand());
    ASSERT_TRUE(b.CompileCondition(Trap("", 4, "")));
    // The operator 4 is dropped together with the texts, while the pass count 3 stays.
    EXPECT_EQ(b.Condition, (KvRelayBreakCondion{3, {}, {}, {}, 0, 0}));
    EXPECT_FALSE(b.Condition.IsEmpty()) << "a pass count above 1 is a condition";
}

bool IecByName(const std::string& name) { return name.ends_with(".st"); }

TEST(BreakpointRecord, BuiltFromAStoredTrapOrFresh) {
    // The hook is static and is consulted while a breakpoint is built, so it must be set before
    // the constructors below. It goes back to null at the end so that other tests do not see it.
    KvFullBreakCondition::IsIecSourceFile = IecByName;
    KvInstanceContext context;
    context.Count = 2;
    context.Addresses[0] = 0x40;
    context.Addresses[1] = 0x80;
    KvTrapLocation location;
    location.Flags = KvTrapLocation::TraceToSubroutines;
    location.CodeAddress = 0x24;

    // The given context adds UseContext and the last argument adds Enabled to the one flag that
    // the location brought along.
    const KvFullBreakCondition fresh("main.kas", 5, nullptr, &context, &location, true);
    EXPECT_EQ(fresh.Location.Flags, KvTrapLocation::TraceToSubroutines | KvTrapLocation::UseContext |
                                        KvTrapLocation::Enabled);
    EXPECT_EQ(fresh.Location.CodeAddress, 0x24u);
    EXPECT_TRUE(fresh.GenerateTraceList && fresh.DetailList) << "not an IEC source";
    // The hash ignores case, so it can serve only as a first comparison; IsInFile also compares
    // the names exactly.
    EXPECT_EQ(fresh.FileNameHashValue, KvFullBreakCondition::FileNameHash("MAIN.KAS"));
    EXPECT_TRUE(fresh.IsInFile("main.kas"));
    EXPECT_FALSE(fresh.IsInFile("MAIN.kas")) << "same hash, other name";
    EXPECT_TRUE(fresh.Context.Equals(context));

    KvCompactTrapObject stored;
    stored.Action = 3;
    stored.LineMoved = true;
    location.Flags = KvTrapLocation::UseContext;
    // Built from the stored trap, so the action and the moved-line mark come from it and not from
    // defaults.
    const KvFullBreakCondition restored("pou.st", 7, &stored, nullptr, &location, false);
    EXPECT_EQ(restored.Action, 3);
    EXPECT_TRUE(restored.LineMoved);
    EXPECT_EQ(restored.Location.Flags, KvTrapLocation::UntilReturn) << "no context, not enabled";
    EXPECT_FALSE(restored.GenerateTraceList || restored.DetailList) << "an IEC source";
    KvFullBreakCondition::IsIecSourceFile = nullptr;

    KvInstanceContext other = context;
    // The changed address is at index 1, within the count of 2, and makes the contexts differ;
    // index 5 below is outside and has no influence.
    other.Addresses[1] = 0x84;
    EXPECT_TRUE(other.Differs(context)) << "same count, other address";
    other.Addresses[1] = 0x80;
    other.Addresses[5] = 0x99;
    EXPECT_TRUE(other.Equals(context)) << "only the first count addresses count";
}

TEST(BreakpointRecord, CompactCopyAndSharedContextNames) {
    const KvContextNameList names{{"MAIN", 0x10}, {"FB1", 0x30}};
    KvTrapLocation first, second, third;
    // The number in front becomes the owner window of the compact copy, as the 11 expected further
    // down shows.
    first.Init(11, KvTrapLocation::Enabled | KvTrapLocation::UseContext, &names);
    second.Init(12, KvTrapLocation::Enabled, &names);
    third.Init(12, 0, nullptr);
    // Both locations hold the same list object, not merely equal lists, although each was
    // initialised separately. A null list gives no entry at all.
    EXPECT_EQ(first.ContextNames, second.ContextNames) << "one list for one path";
    EXPECT_EQ(third.ContextNames, nullptr);

    KvFullBreakCondition b("main.kas", 9, nullptr, nullptr, &first, true);
    b.VariableText = "R100";
    b.Value1Text = "5";
    b.Condition = {2, {8, 3, 100, 0}, {12, 111, 5, 0}, {}, 4, 0};
    b.Action = 2;
    b.LineMoved = true;
    const std::unique_ptr<KvCompactTrapObject> trap = b.MakeCompactObject();
    KvCompactTrapObject expected;
    expected.Enabled = true;
    expected.VariableText = "R100";
    expected.Value1Text = "5";
    expected.PassCount = 2;
    expected.Operator = 4;
    expected.Action = 2;
    expected.UseContext = true;
    // Both are on because the source-file hook is null here and the file is then not taken as an
    // IEC source.
    expected.GenerateTraceList = expected.DetailList = true;
    expected.FileName = "main.kas";
    expected.Line = 9;
    expected.LineMoved = true;
    expected.OwnerWindow = 11;
    expected.LocationFlags = KvTrapLocation::Enabled | KvTrapLocation::UseContext;
    expected.ContextNames = names;
    EXPECT_EQ(*trap, expected);

    // The list stays while a breakpoint or a stored trap refers to it.
    const KvContextNameList others{{"MAIN", 0x10}, {"FB2", 0x50}};
    KvTrapLocation lone;
    lone.Init(13, 0, &others);
    // Gives up the only reference to the second list, so that the purge finds no user for it.
    lone.ContextNames.reset();
    const std::size_t before = GetSharedContextNameListCount();
    std::vector<std::unique_ptr<KvCompactTrapObject>> stored;
    // Use is judged by the breakpoints and stored traps passed in. Here b keeps the first list,
    // and the list of lone is removed.
    PurgeSharedContextNames({&b}, stored);
    EXPECT_EQ(GetSharedContextNameListCount(), 1u) << "of " << before;
    stored.push_back(b.MakeCompactObject());
    // No breakpoint is passed this time, so the stored trap alone keeps the list.
    PurgeSharedContextNames({}, stored);
    EXPECT_EQ(GetSharedContextNameListCount(), 1u);
    stored.clear();
    PurgeSharedContextNames({}, stored);
    // first, second and b still point to the list, yet it leaves the shared store because neither
    // argument names a user.
    EXPECT_EQ(GetSharedContextNameListCount(), 0u);
}

// Bytes offset to offset + count of the stored request, as hex text.
std::string Slice(const tbrkcfg& request, std::size_t offset, std::size_t count) {
    BYTE bytes[tbrkcfg::SIZE];
    request.Store(bytes);
    return ToHex(bytes + offset, count);
}

TEST(BreakpointRequest, BuiltFieldByField) {
    KvTrapLocation location;
    // Two flags that a breakpoint at a line must not pass on; the first request below comes out as
    // 0x1001 without them.
    location.Flags = KvTrapLocation::Enabled | tbrkcfg::STAYS_LAID | tbrkcfg::DATA_RANGES;
    location.CodeAddress = 0x1234;
    KvFullBreakCondition b("main.kas", 3, nullptr, nullptr, &location, true);
    b.GenerateTraceList = b.DetailList = false;

    // At a line: one-shot, source-line flag, no condition.
    const tbrkcfg atLine = MakeDebugRequest(b, false, 224);
    // Low bytes come first: flags 0x1001, action 1, code address 0x1234, four zero bytes, the
    // passed 224 as E0 00, and 2000 as D0 07.
    EXPECT_EQ(Slice(atLine, 0, 16), "01 10 01 00 34 12 00 00 00 00 00 00 E0 00 D0 07");
    EXPECT_EQ(Slice(atLine, 16, tbrkcfg::SIZE - 16), ToHex(Bytes(tbrkcfg::SIZE - 16, 0))) << "nothing else";

    b.GenerateTraceList = b.DetailList = true;
    // The detail list adds 0x400 to 0x1001. The trace list alone, tried next, does not.
    EXPECT_EQ(MakeDebugRequest(b, false, 224).Flags, 0x1401);
    b.DetailList = false;
    EXPECT_EQ(MakeDebugRequest(b, false, 224).Flags, 0x1001);

    // Not at a line, with ranges, a condition and a context.
    b.AtLine = false;
    b.Location.Range2 = {0x10, 4};
    b.Location.SetUseContext(true);
    b.Context.Count = 2;
    b.Context.Addresses[0] = 0x40;
    b.Context.Addresses[1] = 0x80;
    // This address lies beyond the count of 2 and must not reach the request; its place is
    // expected to be zero at the end of the bytes checked below.
    b.Context.Addresses[2] = 0xC0;
    b.Action = 3;
    // The high word of the first value is filled on purpose for the check that it is not stored:
    // its four bytes are expected as zeros.
    b.Condition = {5, {8, 3, 100, 0}, {12, 111, 7, 0xFFFFFFFF}, {28, 111, 1, 0}, 16, 0x81};
    const tbrkcfg r = MakeDebugRequest(b, false, 224);
    EXPECT_EQ(Slice(r, 0, 4), "33 08 03 00");
    // Each range takes four bytes, two for each of its numbers, so Range2 is in the second place,
    // at offset 20.
    EXPECT_EQ(Slice(r, 16, 12), "00 00 00 00 10 00 04 00 00 00 00 00") << "the ranges";
    // The 32 bytes are two of pass count, six of variable, ten for each value, one each of
    // operator and joining, and two of depth. 0x6F is 111, the constant area.
    EXPECT_EQ(Slice(r, 28, 32),
              "05 00 08 03 64 00 00 00 0C 6F 07 00 00 00 00 00 00 00 1C 6F 01 00 00 00 00 00 00 00 10 81 02 00")
        << "pass count, variable, both values (no high words), operator, joining, depth";
    EXPECT_EQ(Slice(r, 60, 12), "40 00 00 00 80 00 00 00 00 00 00 00") << "the depth's addresses";

    // The data trap keeps its location's flags.
    KvTrapLocation dataTrap;
    // With the data-trap argument true the location's flags go through whole, 0x3712 plus the
    // enabled bit 1, where a breakpoint at a line had its flags built anew.
    dataTrap.Flags = 0x3712 | KvTrapLocation::Enabled;
    KvFullBreakCondition data("", -1, nullptr, nullptr, &dataTrap, true);
    EXPECT_EQ(MakeDebugRequest(data, true, 100).Flags, 0x3713);
}

} // namespace
