// The breakpoint list over the debug-request slots, with an unconnected controller object set to what
// the pass would know of the controller, and its handlers in the editors' debug state.
#include "BreakpointFakes.h"

#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "editor/TxSynDebugInfo.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/TPlcClass.h"

#include <gtest/gtest.h>

namespace {

// Checks when a breakpoint gains, keeps and loses a debug-request slot as it is added, edited,
// moved, stored or deleted. The tests drive the list directly, or through the editors' debug
// state, whose calls reach the list by the installed handlers. Afterwards they compare the records
// that must agree: the mask kept in the breakpoint, the masks allocated in the debug context, and
// what the recording view was told. A slot's mask is one bit shifted by the slot number, so slot 1
// is 2 and slot 6 is 64. Laying needs both the lay state and a running controller, which the setup
// supplies as mode 2.
class BreakpointList : public ::testing::Test {
protected:
    // Mode 2 lets the list lay; with mode 0 a lay request answers -1. Without the handlers, the
    // calls that tests make on the editors' state would not reach the list.
    void SetUp() override {
        plc.AdvancedBreaks = true;
        plc.ProgramMapValid = true;
        plc.Mode = 2;
        list.InstallHandlers();
    }
    KvFullBreakCondition* Add(int line, const std::string& file = "main.kas", bool dialog = false) {
        KvTrapLocation location;
        location.CodeAddress = static_cast<std::uint32_t>(0x100 + line);
        return list.AddOrRemoveBreakpoint(file, line, nullptr, &location, 0, "", dialog);
    }
    // Returns a copy made under the lock, so the caller can examine it after the lock has gone.
    tbrkcfg Request(int slot) {
        KvLockUnlockDebugContext lock(debug);
        return debug.GetRequest(slot);
    }
    DWORD Allocated() {
        KvLockUnlockDebugContext lock(debug);
        return debug.GetAllocatedMask();
    }

    platform::HeadlessWindowLayer windows;
    TPlcClass plc;
    KvDebugContext debug;
    TxSynDebugInfo info;
    RecordingListView view;
    ScriptedConditionEditor editor;
    // Declared last because it takes the addresses of the members above; it is also destroyed
    // first, while they still exist.
    KvBreakpointList list{&plc, &debug, &info, &view, &editor};
};

TEST_F(BreakpointList, SixSlotsForSevenBreakpoints) {
    // Laying is on before the first add, so each breakpoint takes its slot at once while one is
    // free.
    list.SetLayState(true, false);
    for (int line = 1; line <= 7; ++line)
        ASSERT_NE(Add(line), nullptr);
    for (int i = 0; i < 6; ++i) {
        // For i = 0 the mask is 2, in slot 1, with address 0x101; for i = 5 it is 64, in slot 6,
        // with address 0x106.
        EXPECT_EQ(list.At(i)->SlotMask, 2u << i);
        EXPECT_FALSE(list.At(i)->NotLaid);
        EXPECT_EQ(list.FindBySlotMask(2u << i), list.At(i));
        EXPECT_EQ(Request(i + 1).CodeAddress, 0x101u + i);
    }
    KvFullBreakCondition* seventh = list.At(6);
    EXPECT_TRUE(seventh->NotLaid);
    EXPECT_EQ(seventh->SlotMask, 0u);
    EXPECT_EQ(debug.GetDebugRequest(KvDebugContext::WHOLE_MASK), KvDebugContext::BREAKPOINT_MASK);
    // The seventh breakpoint has mask 0 itself, so a plain comparison of masks would wrongly find
    // it here.
    EXPECT_EQ(list.FindBySlotMask(0), nullptr);
    EXPECT_EQ(info.GetLineState("main.kas", 7, nullptr, false) & TxSynDebugInfo::LineNotLaid,
              TxSynDebugInfo::LineNotLaid);

    // With the six gone, the seventh alone is no laid trap.
    for (int i = 0; i < 6; ++i)
        list.DeleteBreakpoint(list.At(0));
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_FALSE(list.HasLaidTraps());
    EXPECT_TRUE(list.HasBreakpoints());
    // Null names no single breakpoint: the list lays what it holds, which gives the waiting one a
    // slot.
    list.LayBreakpointRequest(nullptr);
    EXPECT_TRUE(list.HasLaidTraps()) << "laid now that slots are free";
}

TEST_F(BreakpointList, ASecondTrapOnTheLineRemovesIt) {
    ASSERT_NE(Add(5), nullptr);
    EXPECT_TRUE(list.GetLayState()) << "adding without the dialog switches laying on";
    EXPECT_EQ(list.At(0)->SlotMask, 0u) << "switched on quietly, after the lay";
    list.LayBreakpointRequest(list.At(0));
    EXPECT_EQ(Allocated(), 2u);
    // Null here means removed, not failed. The slot and the pending request both have to go with
    // the breakpoint, or the controller would still be asked for a trap that the list no longer
    // knows.
    EXPECT_EQ(Add(5), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_EQ(debug.GetDebugRequest(KvDebugContext::WHOLE_MASK), 0u);
    EXPECT_EQ(view.lines.back(), "main.kas:5");
}

TEST_F(BreakpointList, EditedLinesMoveAndDeleteBreakpoints) {
    Add(11);
    Add(20);
    Add(20, "other.kas");
    Add(9);
    EXPECT_FALSE(list.LinesDeleted("main.kas", 30, 2));
    EXPECT_TRUE(list.LinesDeleted("main.kas", 10, 3));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetBreakpointAt("main.kas", 17, nullptr)->LineMoved, true);
    EXPECT_EQ(list.GetBreakpointAt("main.kas", 9, nullptr)->LineMoved, false);
    EXPECT_EQ(list.GetBreakpointAt("other.kas", 20, nullptr)->LineMoved, false);
    EXPECT_EQ(list.GetBreakpointAt("main.kas", 11, nullptr), nullptr);

    // Through the editors' debug state: lines inserted above move the breakpoint down.
    info.LinesInserted("main.kas", 9, 2);
    // Two lines inserted at 9 move the breakpoint on that very line to 11, and the one at 17 to
    // 19.
    EXPECT_NE(list.GetBreakpointAt("main.kas", 11, nullptr), nullptr);
    EXPECT_NE(list.GetBreakpointAt("main.kas", 19, nullptr), nullptr);
    info.LinesDeleted("other.kas", 20, 1);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(BreakpointList, LaysOnlyWhileTheLayStateIsOnAndTheControllerRuns) {
    // The dialog's "Lay traps" box cleared: the breakpoint stays unlaid until laying is switched on.
    editor.answer = [](KvFullBreakCondition&, bool& lay, bool) { return lay = false, true; };
    // The scripted answer is OK with the box cleared, so the breakpoint is kept but the lay state
    // stays off, unlike an add without the dialog.
    KvFullBreakCondition* b = Add(3, "main.kas", true);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(list.GetLayState());
    EXPECT_EQ(b->SlotMask, 0u);
    list.SetLayState(true, false);
    EXPECT_EQ(b->SlotMask, 2u);
    // A single entry: adding through the dialog reported no lay state, only the switch did.
    EXPECT_EQ(view.layStates, std::vector<bool>{true});
    list.SetLayState(false, false);
    EXPECT_EQ(b->SlotMask, 0u);
    EXPECT_EQ(Allocated(), 0u);

    // Halted: -1 and no slot.
    list.SetLayState(true, true);
    plc.Mode = 0;
    EXPECT_EQ(list.LayBreakpointRequest(b), -1);
    EXPECT_EQ(b->SlotMask, 0u);
    plc.Mode = 2;
    // The result is the mask laid, 2 for slot 1, against -1 while halted.
    EXPECT_EQ(list.LayBreakpointRequest(nullptr), 2);

    // Disabled by the editors' edit command: the request goes, enabled again it comes back.
    EXPECT_FALSE(info.EditBreakCondition(b));
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_TRUE(info.EditBreakCondition(b));
    EXPECT_EQ(Allocated(), 2u);

    // Cancelled in the dialog: a new breakpoint is not kept.
    editor.answer = nullptr;
    EXPECT_EQ(Add(8, "main.kas", true), nullptr);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(BreakpointList, OnlyTheListFreesItsSlots) {
    list.SetLayState(true, false);
    KvFullBreakCondition* first = Add(1);
    ASSERT_EQ(first->SlotMask, 2u);
    // Hit once: the communication thread freed the one-shot slot, which the next one took.
    {
        KvLockUnlockDebugContext lock(debug);
        debug.FreeDebugRequest(2);
    }
    KvFullBreakCondition* second = Add(2);
    ASSERT_EQ(second->SlotMask, 2u);
    // Both breakpoints were given mask 2, so freeing by the mask alone would take the slot away
    // from the second, which now owns it.
    list.DeleteBreakpoint(first);
    EXPECT_EQ(Allocated(), 2u) << "the second one's slot stays";
    EXPECT_EQ(debug.GetDebugRequest(2), 2u);
    EXPECT_EQ(list.FindBySlotMask(2), second);
}

TEST_F(BreakpointList, TheDataTrapTakesSlot24AndClearsOutsideTheList) {
    EXPECT_FALSE(list.EditDataTrap());
    editor.answer = [](KvFullBreakCondition& copy, bool&, bool dataTrap) {
        EXPECT_TRUE(dataTrap);
        EXPECT_FALSE(copy.Location.UsesContext());
        KvCompactTrapObject condition;
        condition.VariableText = "R100";
        condition.Value1Text = "5";
        condition.Operator = 4;
        // Compiling turns the texts into the condition the request carries; this is why the flags
        // checked below include the condition bit.
        EXPECT_TRUE(copy.CompileCondition(condition));
        return true;
    };
    ASSERT_TRUE(list.EditDataTrap());
    KvFullBreakCondition& data = list.DataTrap();
    EXPECT_EQ(data.SlotMask, KvDebugContext::DATA_TRAP_MASK);
    EXPECT_EQ(Request(24).Flags, 0x3713 | tbrkcfg::CONDITION);
    // The fake writes enabled, down and then the image: enabled, not pressed, image 103.
    EXPECT_EQ(view.button, "10 103");
    EXPECT_EQ(list.Count(), 0);

    // Clearing gives up only the slot. The trap stays enabled, so the first toggle below disables
    // it and the second one lays it again.
    list.ClearBreakpointRequest(&data);
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_EQ(data.SlotMask, 0u);

    list.ToggleDataTrap();
    EXPECT_FALSE(data.IsEnabled());
    EXPECT_EQ(view.button, "11 104");
    list.ToggleDataTrap();
    EXPECT_EQ(Allocated(), KvDebugContext::DATA_TRAP_MASK);
    list.ResetDataTrap();
    EXPECT_EQ(Allocated(), 0u);
    EXPECT_EQ(view.button, "00 103");
    EXPECT_TRUE(list.DataTrap().Condition.IsEmpty());
}

TEST_F(BreakpointList, EditorsStoreAndRestoreTheirBreakpoints) {
    list.SetLayState(true, false);
    ASSERT_EQ(info.AddBreakCondition("main.kas", 4, nullptr, nullptr, 7, "INST", false), 1);
    KvFullBreakCondition* b = list.At(0);
    EXPECT_EQ(b->Tag, 7);
    EXPECT_EQ(b->InstanceName, "INST");
    EXPECT_EQ(info.GetBreakCondition("main.kas", 4, nullptr), b);
    EXPECT_TRUE(info.AskAfterBreak());
    b->VariableText = "R100";
    b->Value1Text = "5";
    b->Condition.Operator = 4;
    b->Condition.PassCount = 2;
    // Copied now because storing deletes the breakpoints, after which b must not be used.
    KvFullBreakCondition copy = *b;
    info.AddBreakCondition("main.kas", 6, nullptr, nullptr, 0, "", false);
    list.At(1)->VariableText = "NOSUCH";
    list.At(1)->Value1Text = "1";
    list.At(1)->Condition.Operator = 1;

    // Stored: copies kept, the breakpoints and their slots gone.
    EXPECT_EQ(info.StoreTrapsOfText(nullptr), 2);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Allocated(), 0u);
    ASSERT_EQ(info.GetStoredTraps().size(), 2u);
    EXPECT_EQ(*info.GetStoredTraps()[0], *copy.MakeCompactObject());

    // Applied again: rebuilt, compiled and laid; a text that no longer compiles gives none.
    EXPECT_EQ(info.ApplyStoredTrap(5, *info.GetStoredTraps()[0], nullptr, ""), 1);
    EXPECT_EQ(info.ApplyStoredTrap(5, *info.GetStoredTraps()[1], nullptr, ""), 0);
    ASSERT_EQ(list.Count(), 1);
    const KvFullBreakCondition& back = *list.At(0);
    // The pass count 2 and operator 4 come back from the stored trap; 100 and 5 come from
    // compiling R100 and the value text again.
    EXPECT_EQ(back.Condition, (KvRelayBreakCondion{2, {8, 3, 100, 0}, {12, 111, 5, 0}, {}, 4, 0}));
    EXPECT_EQ(back.Location.Owner, 5u);
    // The lay state is still on, so applying the stored trap lays it at once in the first free
    // slot.
    EXPECT_EQ(back.SlotMask, 2u);
    info.DeleteTrap(0);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(BreakpointList, ADeletedBreakpointTakesItsContextNamesAlong) {
    const std::size_t before = GetSharedContextNameListCount();
    const KvContextNameList names{{"MAIN", 0x10}, {"ONLY_HERE", 0x44}};
    KvTrapLocation location;
    location.Init(3, KvTrapLocation::UseContext, &names);
    KvInstanceContext context;
    context.Count = 1;
    context.Addresses[0] = 0x44;
    KvFullBreakCondition* b = list.AddOrRemoveBreakpoint("main.kas", 2, &context, &location, 0, "", false);
    ASSERT_NE(b, nullptr);
    // Drops the test's own reference, so the one extra shared list still counted is held by the
    // breakpoint alone.
    location.ContextNames.reset();
    EXPECT_EQ(GetSharedContextNameListCount(), before + 1);
    EXPECT_EQ(list.GetBreakpointAt("main.kas", 2, &context), b);
    context.Addresses[0] = 0x48;
    EXPECT_EQ(list.GetBreakpointAt("main.kas", 2, &context), nullptr) << "another instance";
    EXPECT_EQ(list.GetFirstBreakpointOfWindow(3), b);
    // Returns how many breakpoints changed owner. The owner 3 came from the location, and looking
    // it up afterwards has to find nothing.
    EXPECT_EQ(list.ReplaceOwner(3, 4), 1);
    EXPECT_EQ(list.GetFirstBreakpointOfWindow(3), nullptr);
    list.DeleteBreakpoint(b);
    EXPECT_EQ(GetSharedContextNameListCount(), before);
}

} // namespace
