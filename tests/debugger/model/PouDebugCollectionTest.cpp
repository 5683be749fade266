/*
 * Checks the collection that follows a call path through compiled units, shows the variables of
 * one level and traces it. A slot is taken first, then a path is built and a level selected; after
 * that a request can be laid in the debug context the fixture owns. The buffer that comes back, or
 * one handed over directly, is copied by TakeBreakBuffer, and DecodeValues turns the copy into row
 * values and line texts. A second fixture with its own source covers the result of a plain
 * function.
 */
#include "PouDebugFixture.h"

#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/model/KvPouDebugCollection.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/TPlcClass.h"

#include <stdexcept>

namespace {

// Sets up the compiled units, a controller and a debug context, but takes no slot, since some
// tests check what happens without one. ShowInst brings the collection to the level of INST, and
// Laid reads back what the collection wrote to the context.
class PouCollectionTest : public PouDebugTest {
protected:
    void SetUp() override {
        PouDebugTest::SetUp();
        CompileUnits();
        plc = RelayPlc();
    }
    // The request laid in the collection's slot, as the 156 stored bytes.
    Bytes Laid() {
        // The lock is held until the bytes are copied out. The collection must own a slot here, as
        // its mask is turned into the index of the request to read.
        KvLockUnlockDebugContext lock(debug);
        Bytes out(tbrkcfg::SIZE);
        debug.GetRequest(KvDebugContext::MaskToIndex(pou.GetSlot())).Store(out.data());
        return out;
    }
    // Multi-byte fields of a stored request are little-endian. Neither reader checks the offset,
    // so it must leave 2 or 4 bytes before the end.
    static unsigned U16(const Bytes& b, int at) { return KvLoadLE16(b.data() + at); }
    static unsigned U32(const Bytes& b, int at) { return KvLoadLE32(b.data() + at); }
    std::uint32_t RootCallAddress(int call) {
        return GetTheTraceClass()->At(LinkedTraceIndex(GetThePouCallTree()->Root().CallAt(call).trace))->address;
    }
    void ShowInst() {
        // The slot has to come first: without it SelectLevel fails even though the path was built.
        ASSERT_TRUE(pou.AllocTraceSlot());
        ASSERT_TRUE(pou.BuildForInstance(0));
        ASSERT_TRUE(pou.SelectLevel(0));
    }

    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    std::unique_ptr<TPlcClass> plc;
    KvPouDebugCollection pou{64};
};

} // namespace

TEST_F(PouCollectionTest, PathsUniqueCallsAndTexts) {
    EXPECT_FALSE(KvPouDebugCollection::IsUniqueCall(Node("FB1"))); // INST and INST2
    EXPECT_TRUE(KvPouDebugCollection::IsUniqueCall(Node("FB2")));
    EXPECT_TRUE(KvPouDebugCollection::IsUniqueCall(Node("FB3"))); // no named call
    // This changes the call tree itself. FB3 counted as unique without a named call, and clearing
    // the flag alone takes that away.
    GetThePouCallTree()->At(Node("FB3"))->m_bUsed = false;  // as a library unit nothing reaches
    EXPECT_FALSE(KvPouDebugCollection::IsUniqueCall(Node("FB3")));
    ASSERT_TRUE(pou.BuildForInstance(1));
    EXPECT_EQ(pou.At(0).m_Name, "INST2");
    EXPECT_FALSE(pou.IsUnique());
    EXPECT_FALSE(pou.HasInstance()); // no slot yet
    EXPECT_FALSE(pou.SelectLevel(0));
    EXPECT_EQ(pou.GetAnalysisPath(0), "");
    // Level 0 exists and merely has no path to give yet, while 1 is past the last level and
    // throws.
    EXPECT_THROW(pou.GetAnalysisPath(1), std::out_of_range);

    ASSERT_TRUE(pou.AllocTraceSlot());
    EXPECT_NE(pou.GetSlot() & KvDebugContext::TRACE_MASK, 0u);
    // FB1 -> FB2 through INST: the inner call names the global INNER.
    ASSERT_TRUE(pou.BuildForPath({{Node("FB1"), 0}, {-1, 0}}));
    ASSERT_EQ(pou.GetCount(), 2);
    EXPECT_GT(pou.At(0).m_nTypeRecord, 0);
    EXPECT_TRUE(pou.At(1).m_bGlobal);
    EXPECT_EQ(pou.GetAnalysisPath(0), "INST");
    // INNER is a global instance, so its analysis path starts afresh, although the display path
    // still shows the way through INST.
    EXPECT_EQ(pou.GetAnalysisPath(1), "INNER");
    ASSERT_TRUE(pou.SelectLevel(1));
    EXPECT_EQ(pou.GetDisplayPath(), "INST.INNER");
    EXPECT_EQ(pou.GetLineText(1, false), "k=!");
    const KvInstanceContext& context = pou.GetContext();
    ASSERT_EQ(context.Count, 2u);
    // The context holds return addresses, each 4 past its call: first the root's call of INST,
    // then the call at instruction 10 of the body.
    EXPECT_EQ(context.Addresses[0], RootCallAddress(0) + 4);
    EXPECT_EQ(context.Addresses[1], Body(10) + 4);
    EXPECT_FALSE(pou.SelectLevel(2));
    // A path deeper than a request's context is refused.
    EXPECT_FALSE(pou.BuildForPath(std::vector<KvContextTreeCall>(25, {-1, 0})));
    // A refused path also drops the one shown before, so the collection is not left on an old
    // instance.
    EXPECT_FALSE(pou.HasInstance());
    EXPECT_FALSE(pou.BuildForPath({}));
}

TEST_F(PouCollectionTest, RowsByClassFromTheFirstRunOfEach) {
    ShowInst();
    EXPECT_EQ(pou.GetName(), "INST");
    ASSERT_EQ(pou.Inputs().GetCount(), 2);
    ASSERT_EQ(pou.Locals().GetCount(), 2); // p follows the output: not shown
    ASSERT_EQ(pou.Outputs().GetCount(), 1);
    EXPECT_EQ(pou.Inputs().At(0)->GetExpression(), "INST.a");
    // The areas follow one another: inputs at 0 and 1, locals at 2 and 3, the output at 4.
    EXPECT_EQ(pou.Locals().At(1)->GetOffset(), 3);
    EXPECT_EQ(pou.Locals().GetDataLength(), 2);
    EXPECT_EQ(pou.Outputs().At(0)->GetOffset(), 4);
    // The locals come first with 2 rows. Inputs and outputs then share rows side by side, so the
    // longer of the two counts: 2 + max(2, 1) = 4.
    EXPECT_EQ(pou.RowCount(), 4);
    int offset = -1;
    EXPECT_EQ(pou.GetRowObject(true, 2, offset), pou.Inputs().At(0));
    EXPECT_EQ(pou.GetRowObject(false, 2, offset), pou.Outputs().At(0));
    EXPECT_EQ(pou.GetRowObject(false, 3, offset), nullptr);
    pou.m_bShowLocals = false;
    // With the locals hidden the inputs move up to row 0, and 2 rows remain.
    EXPECT_EQ(pou.GetRowObject(true, 0, offset), pou.Inputs().At(0));
    EXPECT_EQ(pou.RowCount(), 2);
    EXPECT_TRUE(pou.HasMember("y"));
    EXPECT_FALSE(pou.HasMember("nosuch"));
}

TEST_F(PouCollectionTest, RequestFieldsLengthAndRange) {
    ShowInst();
    ASSERT_TRUE(pou.SetTraceRequest(true));
    ASSERT_TRUE(pou.IsRequestLaid());
    Bytes r = Laid();
    // 12 traced instructions; locals 2 bytes, inputs 2, outputs 1.
    EXPECT_EQ(U16(r, 0), 0x0A23u);
    EXPECT_EQ(U32(r, 4), Body(0));
    EXPECT_EQ(U32(r, 8), 0u);
    // 18 bytes for each of 12 instructions, 9 fixed, then 3 more than the data for each area
    // block. The locals count twice, 2 * (2 + 3) = 10, so the whole is 216 + 9 + 10 + 5 + 4 = 244.
    EXPECT_EQ(U16(r, 12), 18u * 12 + 9 + (2 * 2 + 6) + (2 + 3) + (1 + 3));
    EXPECT_EQ(U16(r, 14), 25u);
    EXPECT_EQ(U16(r, 16), 0u);
    // From byte 16 the areas are stored as offset and length: inputs 0 and 2, locals 2 and 2, the
    // output 4 and 1.
    EXPECT_EQ(U16(r, 18), 2u);
    EXPECT_EQ(U16(r, 20), 2u);
    EXPECT_EQ(U16(r, 22), 2u);
    EXPECT_EQ(U16(r, 24), 4u);
    EXPECT_EQ(U16(r, 26), 1u);
    EXPECT_EQ(U16(r, 28), 1u);
    EXPECT_EQ(r[58], 1);
    EXPECT_EQ(U32(r, 60), RootCallAddress(0) + 4);

    pou.m_bShowInputs = pou.m_bShowLocals = pou.m_bShowOutputs = false;
    // Items 1 to 3 give two traced instructions, so the length shrinks to 18 * 2 + 9 = 45. With
    // all areas hidden the 0x0800 bit goes too, turning 0x0A23 into 0x0223.
    ASSERT_TRUE(pou.SetTraceRequest(true, BodyItem(1), BodyItem(3)));
    r = Laid();
    EXPECT_EQ(U16(r, 0), 0x0223u);
    EXPECT_EQ(U32(r, 8), Body(1));
    EXPECT_EQ(U16(r, 12), 18u * 2 + 9);
    EXPECT_EQ(U16(r, 14), 5u);
    for (int at = 16; at < 28; at += 2)
        EXPECT_EQ(U16(r, at), 0u) << at;
    // A first item at the body's first instruction leaves the traced address 0.
    ASSERT_TRUE(pou.SetTraceRequest(true, BodyItem(0), -1));
    EXPECT_EQ(U32(Laid(), 8), 0u);

    // Off clears the slot's request.
    EXPECT_FALSE(pou.SetTraceRequest(false));
    EXPECT_EQ(debug.GetDebugRequest(pou.GetSlot()), 0u);
    // Without room in the controller's relay break buffer nothing is laid.
    plc->RelayBreakBuf.clear();
    EXPECT_FALSE(pou.SetTraceRequest(true));
    EXPECT_FALSE(pou.IsRequestLaid());
    EXPECT_EQ(debug.GetDebugRequest(pou.GetSlot()), 0u);
}

TEST_F(PouCollectionTest, TraceSlotsRunOut) {
    std::vector<DWORD> taken;
    {
        KvLockUnlockDebugContext lock(debug);
        // The loop ends when the context returns 0 for no free slot. The collection holds none
        // yet, so all 16 trace slots are counted.
        while (DWORD slot = debug.AllocDebugRequest(KvDebugContext::TRACE_MASK))
            taken.push_back(slot);
    }
    EXPECT_EQ(taken.size(), 16u);
    EXPECT_FALSE(pou.AllocTraceSlot());
    ASSERT_TRUE(pou.BuildForInstance(0));
    EXPECT_FALSE(pou.SelectLevel(0));
    EXPECT_FALSE(pou.SetTraceRequest(true));
    {
        KvLockUnlockDebugContext lock(debug);
        debug.FreeDebugRequest(taken.back());
    }
    EXPECT_TRUE(pou.AllocTraceSlot());
    // Just one slot was given back, so the collection can get no other.
    EXPECT_EQ(pou.GetSlot(), taken.back());
    pou.FreeTraceSlot();
    EXPECT_FALSE(pou.HasSlot());
}

TEST_F(PouCollectionTest, AHandedBufferGivesEntryAndExitValuesAndLineValues) {
    ShowInst();
    // Inputs and locals come first as blocks 0x18 and 0x28. Values 1 to 10 belong to the ten
    // instructions before the call, 70 is recorded inside the called unit, and after the jump back
    // 42 belongs to this body again. Block 0x38 brings the output at the exit.
    const Bytes records = Concat({Block(0x18, {7, 8}), Block(0x28, {9, 10}), Value(1), Value(2), Value(3), Value(4),
                                  Value(5), Value(6), Value(7), Value(8), Value(9), Value(10), Jump(InnerStart()),
                                  Value(70), Jump(Body(10) + 4), Value(42), Block(0x38, {66})});
    const Bytes bytes = BreakBuffer(0x09, records);
    RlyBreakBuf given;
    ASSERT_TRUE(given.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + Body(0), kCodeBase));
    ASSERT_TRUE(pou.TakeBreakBuffer(&given));
    EXPECT_TRUE(pou.InBreakBufferMode());
    EXPECT_TRUE(pou.HasInstance());
    pou.DecodeValues(false);
    // 42 is $2A. The 70 from the called unit must not show up in this level's lines.
    EXPECT_EQ(pou.GetLineText(7, true), "after=$2A");
    ASSERT_TRUE(pou.Inputs().At(1)->HasFirstValue());
    EXPECT_EQ(*pou.Inputs().At(1)->GetFirstValue(), 8);
    EXPECT_EQ(*pou.Locals().At(0)->GetFirstValue(), 9);
    // An output has no value at entry; its second value is the one at exit.
    EXPECT_FALSE(pou.Outputs().At(0)->HasFirstValue());
    ASSERT_TRUE(pou.Outputs().At(0)->HasSecondValue());
    EXPECT_EQ(*pou.Outputs().At(0)->GetSecondValue(), 66);
    // Decoding the held copy again gives the same values.
    pou.DecodeValues(true);
    EXPECT_EQ(*pou.Inputs().At(0)->GetFirstValue(), 7);
    EXPECT_EQ(pou.GetLineText(7, true), "after=$2A");
    // An invalid break is not copied.
    Bytes invalid = bytes;
    // With 0x01 in place of 0x09 the first byte no longer marks a valid break.
    invalid[0] = 0x01;
    ASSERT_TRUE(given.AttachRelayBuffer(invalid.data(), invalid.size(), kCodeBase + Body(0), kCodeBase));
    EXPECT_FALSE(pou.TakeBreakBuffer(&given));
    pou.DecodeValues(false);
    // The refusal also drops the values decoded earlier: the line shows "!" again, not the old
    // $2A.
    EXPECT_EQ(pou.GetLineText(7, true), "after=!");
}

TEST_F(PouCollectionTest, ASystemFunctionLevelTracesItsInputsBackwards) {
    ASSERT_TRUE(pou.AllocTraceSlot());
    // Three calls deep: the root calls INST, FB1 calls INNER, and FB2 calls F, which becomes level
    // 2.
    ASSERT_TRUE(pou.BuildForPath({{Node("FB2"), 0}, {Node("FB1"), 0}, {-1, 0}}));
    ASSERT_EQ(pou.GetCount(), 3);
    EXPECT_TRUE(pou.At(2).m_bFunction);
    EXPECT_TRUE(pou.At(2).m_bSystem);
    EXPECT_EQ(pou.At(2).GetInstanceName(), "__INSTANCE__F");
    ASSERT_TRUE(pou.SelectLevel(2));
    // A function is joined with "-" where a function block instance gets ".".
    EXPECT_EQ(pou.GetDisplayPath(), "INST.INNER-F");
    EXPECT_EQ(pou.GetAnalysisPath(2), "F");
    EXPECT_EQ(pou.GetName(), "__INSTANCE__F");
    EXPECT_EQ(pou.GetLineText(1, false), "F=!");
    // The inputs of a system function are rows by their declared types.
    ASSERT_EQ(pou.Inputs().GetCount(), 2);
    EXPECT_EQ(pou.Inputs().At(1)->GetSize(), 8);
    EXPECT_EQ(pou.Inputs().At(1)->GetDeclaredTypeName(), "LREAL");
    pou.m_bShowLocals = pou.m_bShowOutputs = false;
    ASSERT_TRUE(pou.SetTraceRequest(true));
    const Bytes r = Laid();
    // Bit 0x2000 is added for a system function; the other flags are the same as for a function
    // block with areas.
    EXPECT_EQ(U16(r, 0), 0x0A23u | 0x2000u);
    EXPECT_EQ(U16(r, 12), 18u * 1 + 9 + 35);
    EXPECT_EQ(r[58], 3);

    const std::uint32_t fStart = Body(0); // any address: the buffer is handed over
    // The block runs backwards through the inputs: 8 bytes for the LREAL i2, then a 4-byte slot
    // for the INT i1, 12 in all. Decoding must put byte 0 into row 1 and byte 8 into row 0.
    Bytes block(12, 0);
    block[0] = 0x11; // i2, the last input, first: 8 bytes
    block[8] = 0x05; // i1 in a 4-byte slot
    const Bytes bytes = BreakBuffer(0x09, Block(0x58, block));
    RlyBreakBuf given;
    ASSERT_TRUE(given.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + fStart, kCodeBase));
    ASSERT_TRUE(pou.TakeBreakBuffer(&given));
    pou.DecodeValues(false);
    ASSERT_TRUE(pou.Inputs().At(0)->HasFirstValue());
    EXPECT_EQ(*pou.Inputs().At(0)->GetFirstValue(), 0x05);
    EXPECT_EQ(*pou.Inputs().At(1)->GetFirstValue(), 0x11);
    EXPECT_EQ(pou.Inputs().At(0)->GetRowText(true, true, 0), " __INSTANCE__F~i1 (INT) : $0005");
    // The value is still held; with the second argument false the row shows "!" in its place.
    EXPECT_EQ(pou.Inputs().At(0)->GetRowText(true, false, 0), " __INSTANCE__F~i1 (INT) : !");
}

TEST_F(PouCollectionTest, TheSlotsBufferIsCopiedAfterThePassAndDecoded) {
    ShowInst();
    ASSERT_TRUE(pou.SetTraceRequest(true));
    const int slot = KvDebugContext::MaskToIndex(pou.GetSlot());
    ASSERT_GE(slot, 8);
    // The communication pass sends the request, then brings the slot's buffer back.
    const Bytes records = Concat({Block(0x18, {7, 8}), Value(1), Value(2), Value(3)});
    const Bytes bytes = BreakBuffer(0x09, records);
    std::vector<RlyBreakBuf> relay(16);
    // The 16 relay buffers belong to debug slots 8 to 23, so slot 8 uses buffer 0. This is why the
    // slot must be at least 8.
    ASSERT_TRUE(relay[std::size_t(slot - 8)].AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + Body(0),
                                                               kCodeBase));
    {
        KvLockUnlockDebugContext lock(debug);
        tbrkcfg sent[KvDebugContext::SLOT_COUNT];
        debug.TakeDebugRequests(sent);
        debug.StoreRelayBreakBuffers(relay.data());
    }
    relay.assign(16, RlyBreakBuf()); // the collection decodes its own copy
    ASSERT_TRUE(pou.TakeBreakBuffer(nullptr));
    EXPECT_FALSE(pou.InBreakBufferMode());
    pou.DecodeValues(false);
    EXPECT_EQ(*pou.Inputs().At(0)->GetFirstValue(), 7);
    EXPECT_EQ(pou.GetLineText(1, true), "a=!, b=$1, c=!; x=!, y=!");
    EXPECT_EQ(pou.GetLineText(2, true), "a=!, b=$2; x=!, c=!");
    // Off drops the data with the request.
    pou.SetTraceRequest(false);
    pou.DecodeValues(false);
    EXPECT_EQ(pou.GetLineText(2, true), "a=!, b=!; x=!, c=!");
}

TEST_F(PouCollectionTest, TrapAreasAreTheShownLevelsInputsAndLocals) {
    KvTrapLocation location;
    EXPECT_FALSE(pou.FillTrapAreas(BodyItem(1), location)) << "no level chosen";
    ShowInst();
    ASSERT_TRUE(pou.FillTrapAreas(BodyItem(1), location));
    EXPECT_EQ(location.CodeAddress, Body(1));
    // The output at offset 4 is in neither range.
    EXPECT_EQ(location.Range1, (tbrkcfg::Range{0, 2})); // a, b
    EXPECT_EQ(location.Range2, (tbrkcfg::Range{2, 2})); // c, x
    EXPECT_EQ(location.Flags, 0u) << "the areas only";

    // No item, or an item without code, gives no trap areas and leaves the location as it was.
    KvTrapLocation untouched;
    // A marker that no failing call may overwrite; it shows whether the location was written
    // before the item was found unusable.
    untouched.CodeAddress = 0x77;
    TraceInfo noCode;
    noCode.Clear();
    noCode.address = 0xFFFFFFFFu;
    const int noCodeItem = GetTheTraceClass()->Add(noCode);
    // GetCount is read after the record was added, so it is the first index past the end. Together
    // the three items are below the range, above it, and in range without code.
    for (int item : {-1, GetTheTraceClass()->GetCount(), noCodeItem}) {
        EXPECT_FALSE(pou.FillTrapAreas(item, untouched)) << item;
        EXPECT_EQ(untouched.CodeAddress, 0x77u) << item;
        EXPECT_EQ(untouched.Range1, tbrkcfg::Range{}) << item;
    }

    // A system function's inputs are not read at a trap: range 1 stays empty. F has no locals.
    ASSERT_TRUE(pou.BuildForPath({{Node("FB2"), 0}, {Node("FB1"), 0}, {-1, 0}}));
    ASSERT_TRUE(pou.SelectLevel(2));
    ASSERT_TRUE(pou.At(2).m_bSystem);
    ASSERT_EQ(pou.Inputs().GetCount(), 2);
    // The location still holds the ranges of INST, so this also shows that empty areas are written
    // over old ones. The address comes from the item, while the ranges come from the level shown.
    ASSERT_TRUE(pou.FillTrapAreas(BodyItem(2), location));
    EXPECT_EQ(location.CodeAddress, Body(2));
    EXPECT_EQ(location.Range1, tbrkcfg::Range{});
    EXPECT_EQ(location.Range2, tbrkcfg::Range{});
}

namespace {

// HI of function block H calls the function G, whose result the translator names __FC__G in the
// compiled unit; the symbol manager declares it as G's first member, bearing the function's name.
const char* const kResultSource = "#PROGRAM R\n"
                                  "#srcfile 'main.st'\n"
                                  "#DEFPOU H BYTE h1\n"
                                  "#DEFPOU G INT __FC__G, INT g1\n"
                                  "#REG H HI\n"
                                  "#REG G __INSTANCE__G\n"
                                  "P 0\n"
                                  "  LEA HI\n"
                                  "  CAL H_L0\n"
                                  "E\n"
                                  "P 1\n"
                                  "#POU H\n"
                                  "#srcline 1\n"
                                  "H_L0:\n"
                                  "#srcline 2\n"
                                  "  LD h1\n"
                                  "  LEA __INSTANCE__G\n"
                                  "  CAL G_L0\n"
                                  "  RET\n"
                                  "#ENDPOU\n"
                                  "#POU G\n"
                                  "#srcline 10\n"
                                  "G_L0:\n"
                                  "#srcline 11\n"
                                  "  LD g1\n"
                                  "#DEBUG INT G\n"
                                  "  RET\n"
                                  "#ENDPOU\n"
                                  "E\n";

// Declares G with its result as first member, named like the function, to match a compiled unit in
// which that member is called __FC__G. The collection must bring the two names together.
class PouFunctionLevelTest : public PouDebugTest {
protected:
    void SetUp() override {
        PouDebugTest::SetUp();
        ASSERT_TRUE(CompileIec(kResultSource));
        FunctionBlock("H", {{"h1", "BYTE", 0x4}});
        const int g = sm.DefineFunction("G", "INT", false, nullptr, "main.st", 1);
        ASSERT_GT(g, 0);
        // This has to be added before g1, as the first member is taken as the result. Its last
        // argument is 0, while the 0x4 on g1 makes that an input.
        ASSERT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "G", 0, 0), 0);
        ASSERT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "g1", 0, 0x4), 0);
        sm.EndOrgUnit(g);
        Global("HI", "H");
        plc = RelayPlc();
    }

    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    std::unique_ptr<TPlcClass> plc;
    KvPouDebugCollection pou{64};
};

} // namespace

TEST_F(PouFunctionLevelTest, AFunctionsFirstMemberIsItsResultRow) {
    ASSERT_TRUE(pou.AllocTraceSlot());
    ASSERT_TRUE(pou.BuildForPath({{Node("H"), 0}, {-1, 0}}));
    ASSERT_EQ(pou.GetCount(), 2);
    ASSERT_TRUE(pou.At(1).m_bFunction);
    EXPECT_FALSE(pou.At(1).m_bSystem);
    ASSERT_TRUE(pou.SelectLevel(1));
    EXPECT_EQ(pou.GetDisplayPath(), "HI-G");
    EXPECT_EQ(pou.GetName(), "__INSTANCE__G");

    // The result: addressed through __FC__, kind 0, with the locals (it is no input).
    ASSERT_EQ(pou.Locals().GetCount(), 1);
    const KvInspectorVarObject* result = pou.Locals().At(0);
    // The expression uses the compiled name, not the declared "G", since the compiled unit has no
    // member of that name.
    EXPECT_EQ(result->GetExpression(), "__INSTANCE__G~__FC__G");
    EXPECT_EQ(result->GetRowKind(), KvInspectorVarObject::Result);
    EXPECT_TRUE(result->IsValid());
    EXPECT_EQ(result->GetOffset(), 0);
    // The other members: "~" and the member's name.
    ASSERT_EQ(pou.Inputs().GetCount(), 1);
    EXPECT_EQ(pou.Inputs().At(0)->GetExpression(), "__INSTANCE__G~g1");
    EXPECT_EQ(pou.Inputs().At(0)->GetRowKind(), KvInspectorVarObject::Input);
    // The INT result takes bytes 0 and 1, so g1 starts at 2.
    EXPECT_EQ(pou.Inputs().At(0)->GetOffset(), 2);
    // The result's line variable reads through the same name.
    EXPECT_EQ(pou.GetLineText(1, false), "G=!");

    // A plain function's trap reads its inputs and its result.
    KvTrapLocation location;
    ASSERT_TRUE(pou.FillTrapAreas(pou.TraceItemOfLine(11), location));
    // Inputs fill range 1 and locals range 2 as for a function block; as the result is listed with
    // the locals, it is read through range 2 at offset 0.
    EXPECT_EQ(location.Range1, (tbrkcfg::Range{2, 2}));
    EXPECT_EQ(location.Range2, (tbrkcfg::Range{0, 2}));
}
