// The POU inspector's model over the fixture's units: its states, the unit's lines cut from the
// compiled file, the traced range, switching levels, a trap's break and the desktop record.
#include "PouDebugWindowFakes.h"
#include "PouDebugFixture.h"

#include "compiler/KvCompiledFiles.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/model/KvSavedPouDebugWindowText.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/KvAtomicFile.h"
#include "plccomm/TPlcClass.h"

#include <fstream>

namespace {

class InspectorModelTest : public PouDebugTest {
protected:
    void SetUp() override {
        PouDebugTest::SetUp();
        CompileUnits();
        plc = RelayPlc();
        // The translator's source: line n reads "line n"; FB1's call of INNER on line 26.
        std::ofstream out(SourceFile());
        // The highest line number the fixture's units carry is 61, so 70 lines cover them all. The
        // CRLF ends must not survive the cut, since the tests compare the lines without them.
        for (int n = 1; n <= 70; ++n)
            out << (n == 26 ? std::string("  INNER(k := a);") : "line " + std::to_string(n)) << "\r\n";
    }
    // Goes from the trace item at FB1's start to its file number and from there to the name, so it
    // works only after CompileUnits has set fb1.
    std::string SourceFile() const {
        const TraceInfo* start = GetTheTraceClass()->At(LinkedTraceIndex(fb1->m_ptiStart));
        const char* name = GetTheCompiledFiles()->GetName(start->sourceFile);
        return name ? name : "";
    }
    // The result is the call instruction's own address without the code base. Add 4 for the return
    // address and kCodeBase for the form a break's stack holds.
    std::uint32_t CallSite(int node) {
        return GetTheTraceClass()->At(LinkedTraceIndex(model.GetTree().DataOf(node).GetCallRecord()->trace))->address;
    }

    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    std::unique_ptr<TPlcClass> plc;
    RecordingInspectorView view;
    // Declared after view, so it is built later and destroyed earlier than the view it reports to.
    KvPouInspectorModel model{view, "inst"};
};

} // namespace

TEST(InspectorStates, LooksGridsAndNameColours) {
    struct Case {
        int state;
        TColor colour;
        const char* text;
        bool buttons;
    } const cases[] = {{isError, clRed, "Error", true},      {isInactive, clSilver, "Inactive", true},
                       {isActive, clLime, "Active", true},   {isTrace, clAqua, "Trace", false},
                       {isFrozen, clFuchsia, "Frozen", false}};
    for (const Case& c : cases) {
        const KvInspectorStateLook* look = GetInspectorStateLook(c.state);
        ASSERT_NE(look, nullptr) << c.state;
        EXPECT_EQ(look->Colour, c.colour) << c.state;
        EXPECT_STREQ(look->Text, c.text);
        EXPECT_EQ(look->VisibilityEnabled, c.buttons) << c.state;
        // With false as the second argument only Trace hides the grids; with true they show in
        // each of these states.
        EXPECT_EQ(InspectorGridsShown(c.state, false), c.state != isTrace);
        EXPECT_TRUE(InspectorGridsShown(c.state, true));
    }
    EXPECT_EQ(GetInspectorStateLook(isNone), nullptr);
    // A number without a state gives null, so a caller has to check the pointer before using the
    // look.
    EXPECT_EQ(GetInspectorStateLook(6), nullptr);
    // Red has two separate causes: the Frozen state with the flag false, and the flag alone in
    // Active. The colour passed in comes back only for Active without the flag.
    EXPECT_EQ(InspectorNameColour(isFrozen, false, clBlack), clRed);
    EXPECT_EQ(InspectorNameColour(isActive, true, clBlack), clRed);
    EXPECT_EQ(InspectorNameColour(isInactive, false, clBlack), clGray);
    EXPECT_EQ(InspectorNameColour(isError, false, clBlack), clGray);
    EXPECT_EQ(InspectorNameColour(isActive, false, clBlack), clBlack);
    EXPECT_EQ(InspectorCaptionText(3, "P.I-F"), "3: POU Inspector : P.I-F");
    // Window number 0 drops the "n: " prefix.
    EXPECT_EQ(InspectorCaptionText(0, "P"), "POU Inspector : P");
}

TEST_F(InspectorModelTest, AttachCutsTheUnitsLinesAndHoldsASlot) {
    ASSERT_TRUE(model.AttachToPou(nullptr));
    EXPECT_TRUE(model.IsValid());
    EXPECT_EQ(model.GetState(), isActive);
    EXPECT_EQ(view.states, std::vector<int>{isActive});
    EXPECT_EQ(model.GetInstanceEntry(), 0) << "found without regard to case";
    // FB1 runs from line 20 to 27; its body starts on line 21.
    const KvPouSource& s = view.source;
    EXPECT_EQ(s.FileName, SourceFile());
    ASSERT_EQ(s.Lines.size(), 8u);
    EXPECT_EQ(s.Lines.front(), "line 20");
    EXPECT_EQ(s.Lines.back(), "line 27");
    // A file line minus LineOffset is the line in the view: 20 - 19 = 1 for the first line, and 21
    // - 19 = 2 for the body, where the caret goes.
    EXPECT_EQ(s.LineOffset, 19);
    EXPECT_EQ(s.CaretLine, 2);
    EXPECT_TRUE(model.GetCollection()->HasSlot());
    EXPECT_EQ(model.GetCaptionText(2), "2: POU Inspector : INST");
    // A root instance is identified by the return address of its call in the main program: the
    // address of the first call plus 4.
    EXPECT_EQ(model.GetRootInstanceAddress(),
              GetTheTraceClass()->At(LinkedTraceIndex(GetThePouCallTree()->Root().CallAt(0).trace))->address + 4);
    EXPECT_EQ(model.GetTree().NodeAt(0).Text, "inst : FB1") << "the root keeps the inspector's name";

    // The running program stops: Inactive; nothing refreshes.
    view.running = false;
    model.DebugOn();
    // DebugOn asks the view whether the compiled program runs, so the same call gives Inactive
    // here and Active once running is true again.
    EXPECT_EQ(model.GetState(), isInactive);
    model.ToggleFreeze();
    EXPECT_EQ(model.GetState(), isInactive) << "only Active freezes";
    view.running = true;
    model.DebugOn();
    model.ToggleFreeze();
    EXPECT_EQ(model.GetState(), isFrozen);
    model.ToggleFreeze();
    EXPECT_EQ(model.GetState(), isActive);
    model.DebugOff();
    // The program still runs at this point, so Inactive comes from DebugOff alone.
    EXPECT_EQ(model.GetState(), isInactive);
    EXPECT_FALSE(model.GetCollection()->IsRequestLaid());
}

TEST_F(InspectorModelTest, WhatCannotBeAttachedIsAnError) {
    KvPouSource source;
    const std::vector<std::string> shortFile(10, "x");
    EXPECT_FALSE(CutPouSource(Node("FB1"), shortFile, source)) << "the file no longer holds the unit";
    // Seventy lines rule out a short file as the cause: FB3's code has no #srcline of its own.
    EXPECT_FALSE(CutPouSource(Node("FB3"), std::vector<std::string>(70, "x"), source)) << "no source lines";
    EXPECT_FALSE(CutPouSource(-1, shortFile, source));

    RecordingInspectorView other;
    KvPouInspectorModel unknown(other, "NOSUCH");
    EXPECT_FALSE(unknown.AttachToPou(nullptr));
    EXPECT_EQ(unknown.GetState(), isError);
    EXPECT_EQ(unknown.GetRootInstanceAddress(), 0u);
    // INST does exist, so only the view's answer about the compiled program can make the next
    // attach fail.
    other.compiled = false;
    KvPouInspectorModel noProgram(other, "INST");
    EXPECT_FALSE(noProgram.AttachToPou(nullptr));
    EXPECT_EQ(noProgram.GetState(), isError);
    // The source file deleted after the build: attached again, nothing of before stays.
    ASSERT_TRUE(model.AttachToPou(nullptr));
    std::filesystem::remove(SourceFile());
    EXPECT_FALSE(model.AttachToPou(nullptr));
    EXPECT_FALSE(model.IsValid());
    EXPECT_EQ(model.GetState(), isError);
    EXPECT_EQ(model.GetRootInstanceAddress(), 0u);
    EXPECT_EQ(model.GetTree().GetCount(), 0);
}

TEST_F(InspectorModelTest, TwoInspectorsOfOneInstanceEachHoldASlotWhileSlotsLast) {
    ASSERT_TRUE(model.AttachToPou(nullptr));
    RecordingInspectorView otherView;
    KvPouInspectorModel second(otherView, "INST");
    ASSERT_TRUE(second.AttachToPou(nullptr));
    EXPECT_NE(second.GetCollection()->GetSlot(), model.GetCollection()->GetSlot());
    std::vector<DWORD> taken;
    {
        KvLockUnlockDebugContext lock(debug);
        // A result of 0 means that no trace slot is free and ends the loop. Two slots are already
        // held by the inspectors, so the 14 taken here make 16 in all.
        while (DWORD slot = debug.AllocDebugRequest(KvDebugContext::TRACE_MASK))
            taken.push_back(slot);
    }
    EXPECT_EQ(taken.size(), 14u);
    RecordingInspectorView thirdView;
    KvPouInspectorModel third(thirdView, "INST");
    EXPECT_FALSE(third.AttachToPou(nullptr)) << "no trace slot left";
    EXPECT_FALSE(third.IsValid());
    EXPECT_EQ(third.GetState(), isError);
}

TEST_F(InspectorModelTest, TheTracedRangeFollowsTheWindow) {
    ASSERT_TRUE(model.AttachToPou(nullptr));
    // A unit shorter than the window: both ends are the unit's own.
    ASSERT_TRUE(model.UpdateTraceRange(true));
    // An end of -1 names no particular trace item. The window's 40 lines more than cover the
    // unit's 8.
    EXPECT_EQ(model.GetCollection()->GetRequestFirst(), -1);
    EXPECT_EQ(model.GetCollection()->GetRequestLast(), -1);
    EXPECT_FALSE(model.UpdateTraceRange(false)) << "the same ends lay nothing";
    // Lines 23 to 25 in the window: the first item of line 23, the last one of line 25 + 1 = 26.
    view.topLine = 4;
    view.linesInWindow = 2;
    ASSERT_TRUE(model.UpdateTraceRange(false));
    EXPECT_EQ(model.GetCollection()->GetRequestFirst(), BodyItem(2));
    EXPECT_EQ(model.GetCollection()->GetRequestLast(), BodyItem(8));
    EXPECT_FALSE(model.UpdateTraceRange(false));
    // In Frozen the request stays as it is.
    model.ToggleFreeze();
    view.topLine = 1;
    // The window has moved since the last request, so unchanged ends cannot explain this refusal;
    // the Frozen state does.
    EXPECT_FALSE(model.UpdateTraceRange(false));
    EXPECT_EQ(model.GetCollection()->GetRequestFirst(), BodyItem(2));
}

TEST_F(InspectorModelTest, SwitchingLevelsAndSteppingInAndOut) {
    ASSERT_TRUE(model.AttachToPou(nullptr));
    KvInstanceTree& tree = model.GetTree();
    ASSERT_EQ(tree.NodeAt(0).Children.size(), 1u);
    const int inner = tree.NodeAt(0).Children[0];
    EXPECT_EQ(tree.NodeAt(inner).Text, "INNER : FB2");
    // The caret on the call's line steps into INNER.
    ASSERT_TRUE(model.StepIn(4, 26 - view.source.LineOffset));
    EXPECT_EQ(model.GetCollection()->GetDisplayPath(), "INST.INNER");
    // The step replaced the view's source, and with it LineOffset. A file line must be converted
    // with the offset of the unit shown at that moment.
    EXPECT_EQ(view.source.Lines.front(), "line 40");
    EXPECT_EQ(model.GetState(), isActive);
    EXPECT_TRUE(model.GetCollection()->IsRequestLaid());
    // The path runs from the selected node up to the root. The root appears under its bare name,
    // unlike its tree text "inst : FB1".
    EXPECT_EQ(model.GetTreePath(), (KvTreePath{{"INNER : FB2", 1}, {"inst", 0}}));
    EXPECT_EQ(model.GetCaptionText(0), "POU Inspector : INST.INNER");
    // Out again: the caret on the call just left.
    ASSERT_TRUE(model.StepOut());
    EXPECT_EQ(model.GetCollection()->GetDisplayPath(), "INST");
    // StepOut has loaded FB1's lines again by now, so the offset is back at 19 and the caret
    // stands on 26 - 19 = 7.
    EXPECT_EQ(view.caretLine, 26 - view.source.LineOffset);
    EXPECT_EQ(view.caretColumn, 1);
    EXPECT_FALSE(model.StepOut()) << "nothing above the root";
    EXPECT_TRUE(model.SelectTreePath({{"INNER : FB2", 1}, {"inst", 0}}));
    EXPECT_EQ(model.GetCollection()->GetDisplayPath(), "INST.INNER");
}

TEST_F(InspectorModelTest, ATrapsBreakIsShownInTraceAndLeftAgain) {
    ASSERT_TRUE(model.AttachToPou(nullptr));
    const int inner = model.GetTree().NodeAt(0).Children[0];
    // Stopped in INNER: the stack holds the return addresses of INST's and INNER's calls.
    const Bytes stack = Concat({Le32(kCodeBase + model.GetRootInstanceAddress()), Le32(kCodeBase + CallSite(inner) + 4)});
    // The stack block lists the outermost call first. Its first entry must match the model's root
    // instance, and the entry after it leads down to INNER.
    const Bytes bytes = BreakBuffer(0x09, Concat({Block(0x48, stack), Value(0x21)}));
    RlyBreakBuf buffer;
    ASSERT_TRUE(buffer.AttachRelayBuffer(bytes.data(), bytes.size(), kCodeBase + InnerStart() + 4, kCodeBase));
    ASSERT_TRUE(model.TakeBreak(buffer));
    EXPECT_EQ(model.GetState(), isTrace);
    EXPECT_EQ(model.GetCollection()->GetDisplayPath(), "INST.INNER");
    EXPECT_TRUE(model.GetCollection()->InBreakBufferMode());
    EXPECT_FALSE(model.GetCollection()->m_bShowOutputs) << "VAR_OUT is off in a trace";
    EXPECT_EQ(view.caretLine, 41 - view.source.LineOffset);
    EXPECT_GT(view.valuesChanged, 0);
    // Another root instance's break is refused.
    const Bytes other = BreakBuffer(0x09, Block(0x48, Le32(kCodeBase + model.GetRootInstanceAddress() + 8)));
    RlyBreakBuf foreign;
    // The only stack entry lies 8 bytes past INST's return address, so it belongs to a different
    // call even though the stop is in the same unit.
    ASSERT_TRUE(foreign.AttachRelayBuffer(other.data(), other.size(), kCodeBase + InnerStart(), kCodeBase));
    EXPECT_FALSE(model.TakeBreak(foreign));
    // A refused break leaves the trace already on show in place.
    EXPECT_EQ(model.GetState(), isTrace);
    // Leaving the trace takes a slot again and puts VAR_OUT back.
    model.StatePanelDoubleClick();
    EXPECT_EQ(model.GetState(), isActive);
    EXPECT_TRUE(model.GetCollection()->HasSlot());
    EXPECT_TRUE(model.GetCollection()->m_bShowOutputs);
    // A break shown, then attached again (a new build): a slot again, Active.
    ASSERT_TRUE(model.TakeBreak(buffer));
    ASSERT_TRUE(model.AttachToPou(nullptr));
    EXPECT_EQ(model.GetState(), isActive);
    EXPECT_TRUE(model.GetCollection()->HasSlot());
    // Attaching again also returns to the root, although the break had selected INST.INNER.
    EXPECT_EQ(model.GetCollection()->GetDisplayPath(), "INST");
}

TEST_F(InspectorModelTest, TheDesktopRecordReadsBackEqual) {
    KvSavedPouInspectorTextObject a;
    a.Name = "INST";
    // This value is above 2147483647, so it reads back equal only if it is stored as an unsigned
    // number.
    a.HostDockSite = 4000000000u;
    a.CanDock = true;
    a.StayOnTop = true;
    a.Left = -20, a.Top = 30, a.Width = 640, a.Height = 480;
    a.CaretColumn = 5, a.CaretLine = 12;
    a.TreePath = {{"INNER : FB2", 2}, {"F", 1}, {"INST", 0}};
    a.TrapCount = 3;
    a.OwnerIdentity = 0x10007;
    KvSavedPouInspectorTextObject b; // floating, at the root
    b.Name = "INST2";
    b.CanDock = false;
    const std::string file = dir + "/desk.dsk";
    {
        KvAtomicFile target(file);
        KvOFStream out(target.GetTempPath());
        out.BeginSection("savedinspectorwindowsinfo");
        out.BeginKey("object0");
        WriteSavedPouInspectorText(a, out);
        out << KvOFStream::EndLine;
        out.BeginKey("object1");
        // The line ends after three fields, the last of them not a number. It must cost only its
        // own record, not the ones behind it.
        out.Write("\"BROKEN\",1,x", 12);
        out << KvOFStream::EndLine;
        out.BeginKey("object2");
        WriteSavedPouInspectorText(b, out);
        out << KvOFStream::EndLine;
        out.BeginKey("object3");
        out.Write("\"INST\",0,1,0,0,0,1,1,1,1,3,\"A|B\",1,2,3,0,0", 43);
        out << KvOFStream::EndLine;
        out.EndSection();
        // The stream writes to the temporary path, so it has to be closed before Commit puts that
        // file in place; text still buffered would otherwise be missing.
        out.Close();
        ASSERT_TRUE(target.Commit());
    }
    SectionFileTokenizer in(file);
    ASSERT_TRUE(in.OpenSection("savedinspectorwindowsinfo"));
    std::vector<std::unique_ptr<KvSavedPouInspectorTextObject>> read;
    // The first missing number ends the loop, so keys must run without a gap. A damaged record
    // still adds a null entry, which keeps read[2] in step with object2.
    for (int i = 0; in.FindKey(("object" + std::to_string(i)).c_str(), false); ++i)
        read.push_back(ReadSavedPouInspectorText(in));
    ASSERT_EQ(read.size(), 4u);
    ASSERT_NE(read[0], nullptr);
    EXPECT_EQ(*read[0], a);
    EXPECT_EQ(read[1], nullptr) << "a damaged line gives no record";
    ASSERT_NE(read[2], nullptr) << "and the next one reads";
    EXPECT_EQ(*read[2], b);
    // Two names for a stored count of 3: the names without numbers.
    ASSERT_NE(read[3], nullptr);
    EXPECT_EQ(read[3]->TreePath, (KvTreePath{{"A", 0}, {"B", 0}}));
    // All three stored numbers have to be read past, even with two names. Otherwise the leftover 3
    // would land here in place of the 0.
    EXPECT_EQ(read[3]->TrapCount, 0);
}
