/*
 * Decodes break buffers into the variables of a program unit's instance and checks the text shown
 * beside each source line. The fixture compiles the units, builds the collection for INST and
 * attaches records as a buffer; DecodeBreakBuffer then hands their values to the variables, and
 * GetLineText writes them out. In these texts "!" means no value and "?" a value whose type cannot
 * be shown. The later tests follow a trace through a call, both for the calling unit and for the
 * instance it calls.
 */
#include "PouDebugFixture.h"

#include "compiler/KvDebugObjectCollection.h"
#include "debugger/RlyBreakBuf.h"
#include "debugger/model/KvPouDebugObject.h"
#include "debugger/model/KvVarDebugCollection.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/TPlcClass.h"

namespace {

class VarDebugTest : public PouDebugTest {
protected:
    // The order matters: the base fixture comes first, then the units are compiled, and then Node
    // can supply the compiled unit that Build needs.
    void SetUp() override {
        PouDebugTest::SetUp();
        CompileUnits();
        ASSERT_TRUE(vars.Build("INST", KvPouDebugObject("INST", Node("FB1"), 0)));
    }
    // Records of a break buffer traced from the address.
    RlyBreakBuf& Attach(std::uint32_t start, const Bytes& records) {
        // The bytes are kept in a member so that they outlive this call along with the returned
        // buffer. A further Attach replaces both, so a reference from an earlier call then shows
        // the new records.
        bytes = BreakBuffer(0x09, records);
        EXPECT_TRUE(buffer.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + start, kCodeBase));
        return buffer;
    }
    std::string Line(int source, bool values = true) { return vars.GetLineText(source - 20, values); }

    KvVarDebugCollection vars{64};
    Bytes bytes;
    RlyBreakBuf buffer;
};

} // namespace

TEST_F(VarDebugTest, LinesReadInGroupsOpenedByTheirLeftRecords) {
    EXPECT_EQ(vars.GetStartLine(), 20);
    EXPECT_EQ(vars.GetCodeStartLine(), 21);
    EXPECT_EQ(vars.GetEndLine(), 27);
    // A semicolon separates the groups, a comma the variables within one.
    EXPECT_EQ(Line(21, false), "a=!, b=!, c=!; x=!, y=!");
    // The left record linked behind the tail keeps the record after it.
    EXPECT_EQ(Line(22, false), "a=!, b=!; x=!, c=!");
    EXPECT_EQ(Line(23), "#");
    EXPECT_EQ(Line(26), "s.m=!");
    EXPECT_EQ(Line(20), "");
    EXPECT_EQ(Line(28), "");
    EXPECT_EQ(Line(0), "");
    EXPECT_EQ(vars.GetName(), "INST");
    vars.Clear();
    EXPECT_FALSE(vars.HasNode());
    EXPECT_EQ(Line(21), "");
}

TEST_F(VarDebugTest, ValuesOfABreakBufferAndTheirTexts) {
    platform::HeadlessWindowLayer windows;
    auto plc = std::make_unique<TPlcClass>();
    plc->SeriesLetter = 'A';
    // Two records of the body whose types show no value.
    for (int i = 0; i < GetTheDebugObjects()->GetCount(); ++i)
        if ((*GetTheDebugObjects())[i]->GetText() == "c" && i > 8)
            (*GetTheDebugObjects())[i]->m_nTypeId = 23;
    // SetUp built the collection before the types were changed, so it is built again here.
    ASSERT_TRUE(vars.Build("INST", KvPouDebugObject("INST", Node("FB1"), 0)));
    // R12 is flat address 640 + 12; the trace stops before LD y.
    RlyBreakBuf& b = Attach(Body(0), Concat({Value(1), Value(2), Value(3), Value(652, true), Value(5), Value(6),
                                             Value(7)}));
    vars.DecodeBreakBuffer(&b, false, -1);
    // The fifth value goes to a. The fourth is an address, and 652 - 640 = 12 makes it %R12.
    EXPECT_EQ(Line(24), "a=$5, p=(%R12)");
    // The trace reached q and c, but type 23 has no text, hence "?". It never reached y, hence
    // "!".
    EXPECT_EQ(Line(25), "q=?, c=?, y=!");
    EXPECT_EQ(Line(21), "a=!, b=$1, c=!; x=!, y=!"); // the line's objects share one instruction
    // The values are still held; passing false merely hides them.
    EXPECT_EQ(Line(24, false), "a=!, p=!");
    // No buffer: every value goes.
    vars.DecodeBreakBuffer(nullptr, false, -1);
    EXPECT_EQ(Line(24), "a=!, p=!");
}

// A name equal to the function's own stands for its result and gets "__FC__" in front; other names
// are simply appended to the prefix.
TEST_F(VarDebugTest, ResultOfAFunctionAndPointerFlags) {
    EXPECT_EQ(KvVarDebugObject::GetExpression("__INSTANCE__F~", "F"), "__INSTANCE__F~__FC__F");
    EXPECT_EQ(KvVarDebugObject::GetExpression("__INSTANCE__F~", "G"), "__INSTANCE__F~G");
    EXPECT_EQ(KvVarDebugObject::GetExpression("INST.", "b"), "INST.b");
    KvDebugObject pointer("b", 0, false, 16, 0);
    KvVarDebugObject record;
    record.m_pObject = &pointer;
    record.m_nType = 16;
    EXPECT_TRUE(record.Analyse("INST."));
    EXPECT_TRUE(record.m_bPointer); // from its own type
    // The object still has type 16, but the record's own type 2 decides, and a second Analyse has
    // to take the pointer flag back.
    record.m_nType = 2;
    EXPECT_TRUE(record.Analyse("INST."));
    EXPECT_FALSE(record.m_bPointer);
    // Analyse fails when the full name cannot be found, and below also when the record's type is
    // 0.
    EXPECT_FALSE(record.Analyse("NOSUCH."));
    record.m_nType = 0;
    EXPECT_FALSE(record.Analyse("INST."));
    record.m_nType = 2;
    record.m_bValid = true;
    record.m_bPointer = true;
    record.m_Value[0] = 9;
    // The caret marks a pointer's value and disappears together with the value when values are
    // hidden.
    EXPECT_EQ(record.GetValueText(true), "^=$9");
    EXPECT_EQ(record.GetValueText(false), "=!");
}

// Ten values belong to the body, then one jump enters the called unit and another returns.
// Following calls, 70 and 71 are passed over and 42 reaches "after" as $2A. Otherwise decoding
// ends at the first jump, and what was read before it stays.
TEST_F(VarDebugTest, ACallIsSkippedWithFollowCallsAndEndsTheTraceWithout) {
    const std::uint32_t callReturn = Body(10) + 4;
    const std::uint32_t inner = InnerStart();
    const Bytes records = Concat({Value(1), Value(2), Value(3), Value(4), Value(5), Value(6), Value(7), Value(8),
                                  Value(9), Value(10), Jump(inner), Value(70), Value(71), Jump(callReturn), Value(42)});
    vars.DecodeBreakBuffer(&Attach(Body(0), records), true, -1);
    EXPECT_EQ(Line(26), "s.m=$9");
    EXPECT_EQ(Line(27), "after=$2A");
    vars.DecodeBreakBuffer(&Attach(Body(0), records), false, -1);
    EXPECT_EQ(Line(26), "s.m=$9");
    EXPECT_EQ(Line(27), "after=!");
    // A buffer that starts outside the unit gives no value.
    vars.DecodeBreakBuffer(&Attach(Body(0) + 2, records), true, -1);
    // The previous decode left $9 here, so a buffer that does not fit must also clear the old
    // values.
    EXPECT_EQ(Line(26), "s.m=!");
}

TEST_F(VarDebugTest, AnInnerInstanceStartsWhereItsCallJumps) {
    const std::uint32_t callReturn = Body(10) + 4;
    const std::uint32_t inner = InnerStart();
    const Bytes records = Concat({Value(1), Value(2), Value(3), Value(4), Value(5), Value(6), Value(7), Value(8),
                                  Value(9), Value(10), Jump(inner), Value(70), Value(71), Jump(callReturn), Value(42)});
    // The result is wider than an address, which leaves -1 free for "not found". That is the
    // answer for an item that is not the call, and for a start that differs from the buffer's.
    EXPECT_EQ(vars.FindInstanceStart(Attach(Body(0), records), CallItem(), Body(0)), std::int64_t(inner));
    EXPECT_EQ(vars.FindInstanceStart(Attach(Body(0), records), CallItem() + 1, Body(0)), -1);
    EXPECT_EQ(vars.FindInstanceStart(Attach(Body(0), records), CallItem(), Body(0) + 1), -1);

    KvVarDebugCollection innerVars(8);
    const std::uint32_t site = MakeLinkedTraceReference(CallItem());
    ASSERT_TRUE(innerVars.Build("INNER", KvPouDebugObject("INNER", Node("FB2"), site)));
    // The third argument names the call whose target starts the instance; the outer unit passes -1
    // instead. Of the two values inside the call, the second, 71, is k, shown as $47. With the
    // wrong call no start is found and k loses its value.
    innerVars.DecodeBreakBuffer(&Attach(Body(0), records), true, CallItem());
    EXPECT_EQ(innerVars.GetLineText(1, true), "k=$47");
    innerVars.DecodeBreakBuffer(&Attach(Body(0), records), true, CallItem() + 1);
    EXPECT_EQ(innerVars.GetLineText(1, true), "k=!");
}
