// The instance tree over a program compiled by the compiler: program MAIN calls MOTOR twice on one line
// (M1, M2) and M1 again on the next; MOTOR calls the function F.
#include "PouDebugFixture.h"

#include "debugger/KvDebugContext.h"
#include "debugger/model/KvInstanceTree.h"
#include "debugger/model/KvPouDebugCollection.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/TPlcClass.h"

#include <map>

namespace {

// Both CAL instructions under "#srcline 3" carry the same line number, so the line alone cannot
// tell M1's call from M2's; the tests need the name's column for that. The call under "#srcline 4"
// is alone on its line and gives M1 a second node.
const char* const kTreeSource = "#PROGRAM T\n"
                                "#srcfile 'main.st'\n"
                                "#DEFPOU PRG BYTE q\n"
                                "#DEFPOU MOTOR BYTE s\n"
                                "#DEFPOU F BYTE i1\n"
                                "#REG PRG MAIN\n"
                                "#REG MOTOR M1\n"
                                "#REG MOTOR M2\n"
                                "#REG BYTE __INSTANCE__F\n"
                                "P 0\n"
                                "  LEA MAIN\n"
                                "  CAL PRG_L0\n"
                                "E\n"
                                "P 1\n"
                                "#POU PRG\n"
                                "#srcline 1\n"
                                "PRG_L0:\n"
                                "#srcline 3\n"
                                "  LEA M1\n"
                                "  CAL MOTOR_L0\n"
                                "  LEA M2\n"
                                "  CAL MOTOR_L0\n"
                                "#srcline 4\n"
                                "  LEA M1\n"
                                "  CAL MOTOR_L0\n"
                                "  RET\n"
                                "#ENDPOU\n"
                                "#POU MOTOR\n"
                                "#srcline 10\n"
                                "MOTOR_L0:\n"
                                "#srcline 11\n"
                                "  LD s\n"
                                "  LEA __INSTANCE__F\n"
                                "  CAL F_L0\n"
                                "  RET\n"
                                "#ENDPOU\n"
                                "#POU F\n"
                                "#srcline 20\n"
                                "F_L0:\n"
                                "#srcline 21\n"
                                "  LD i1\n"
                                "  RET\n"
                                "#ENDPOU\n"
                                "E\n";

// Compiles the source, declares matching symbols, then builds the tree and takes a trace slot, so
// that a test can start with SwitchTo. Tree and collection are separate objects that SwitchTo
// keeps in step. Members are destroyed in reverse order, so pou goes before the debug context that
// its slot comes from.
class InstanceTreeTest : public PouDebugTest {
protected:
    void SetUp() override {
        PouDebugTest::SetUp();
        ASSERT_TRUE(CompileIec(kTreeSource));
        const int motor = FunctionBlock("MOTOR", {{"s", "BYTE", 0x4}});
        const int program = sm.DefineProgram("PRG", nullptr, "main.st", 1);
        ASSERT_GT(program, 0);
        // M1 and M2 are declared between DefineProgram and EndOrgUnit, which makes them symbols of
        // PRG; the globals of the same names follow further down.
        for (const char* name : {"M1", "M2"})
            ASSERT_GT(sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "MOTOR", name, 0, 0), 0);
        sm.EndOrgUnit(program);
        const int f = sm.DefineFunction("F", "BYTE", false, nullptr, "main.st", 1);
        ASSERT_GT(f, 0);
        sm.EndOrgUnit(f);
        Global("MAIN", "PRG");
        Global("M1", "MOTOR");
        Global("M2", "MOTOR");
        Global("__INSTANCE__F", "BYTE");
        (void)motor;
        plc = RelayPlc();
        tree.Build("MAIN", 0);
        // SwitchTo depends on this slot, because SelectLevel refuses to choose a level while the
        // collection has none.
        ASSERT_TRUE(pou.AllocTraceSlot());
    }
    // The child of the node with the text, the n-th of that text.
    int Child(int node, const std::string& text, int n = 1) {
        for (int child : tree.NodeAt(node).Children)
            if (tree.NodeAt(child).Text == text && --n == 0)
                return child;
        return -1;
    }
    // Switches the collection to the node as a double click does.
    void SwitchTo(int node) {
        // The order matters: the path must be built before its last level can be selected, and the
        // tree is marked only once the collection stands on that level. Highlighting another node
        // without this leaves tree and collection disagreeing, which one test does on purpose.
        const std::vector<KvContextTreeCall> path = tree.GetPath(node);
        ASSERT_TRUE(pou.BuildForPath(path));
        ASSERT_TRUE(pou.SelectLevel(pou.GetCount() - 1));
        tree.Highlight(node);
        tree.Select(node);
    }
    std::uint32_t CallAddress(int node) {
        // Gives the address of the CAL instruction itself. A call stack holds the return address,
        // which is 4 higher, so tests that fill a context add 4.
        return GetTheTraceClass()->At(LinkedTraceIndex(tree.DataOf(node).GetCallRecord()->trace))->address;
    }
    KvInstanceTree::LineText Lines() {
        // The callback reads the map when it is called, so a test may change a line after the tree
        // is built. It holds this and must not outlive the fixture. Testing count first keeps an
        // unknown line from being inserted; such a line reads as empty.
        return [this](int line) { return lines.count(line) ? lines[line] : std::string(); };
    }

    platform::HeadlessWindowLayer windows;
    KvDebugContext debug;
    std::unique_ptr<TPlcClass> plc;
    KvPouDebugCollection pou{64};
    KvInstanceTree tree;
    std::map<int, std::string> lines{{3, "  M1(s := q); M2(s := q);"}, {4, "  M1(s := q);"}};
};

} // namespace

TEST_F(InstanceTreeTest, BuildsTextsImagesAndHighlights) {
    // The root, its three MOTOR calls and one F beneath each of them: 1 + 3 + 3 = 7.
    ASSERT_EQ(tree.GetCount(), 7);
    const int root = tree.Root();
    EXPECT_EQ(tree.NodeAt(root).Text, "MAIN : PRG");
    EXPECT_EQ(tree.GetImageIndex(root), KvInstanceTree::kImageProgram);
    EXPECT_TRUE(tree.NodeAt(root).Bold);
    EXPECT_TRUE(tree.NodeAt(root).Coloured);
    ASSERT_EQ(tree.NodeAt(root).Children.size(), 3u);
    const int m1 = Child(root, "M1 : MOTOR"), m2 = Child(root, "M2 : MOTOR"), m1b = Child(root, "M1 : MOTOR", 2);
    ASSERT_GE(m1, 0);
    ASSERT_GE(m2, 0);
    ASSERT_GE(m1b, 0);
    EXPECT_EQ(tree.GetImageIndex(m2), KvInstanceTree::kImageFunctionBlock);
    const int f = Child(m2, "F");
    ASSERT_GE(f, 0) << "a function's node bears its name";
    EXPECT_EQ(tree.GetImageIndex(f), KvInstanceTree::kImageFunction);
    // A node that holds a condition shows the image after its usual one.
    tree.DataOf(f).Condition = std::make_unique<KvFullBreakCondition>();
    EXPECT_EQ(tree.GetImageIndex(f), KvInstanceTree::kImageFunction + 1);

    SwitchTo(f);
    EXPECT_EQ(pou.GetDisplayPath(), "MAIN.M2-F");
    EXPECT_TRUE(tree.NodeAt(m2).Bold);
    // The whole path to the current node is bold, but just its last node is coloured.
    EXPECT_FALSE(tree.NodeAt(m2).Coloured);
    EXPECT_TRUE(tree.NodeAt(f).Coloured);
    EXPECT_FALSE(tree.NodeAt(m1).Bold);
    EXPECT_EQ(tree.GetCurrentLevelNode(&pou), f);
    // m2 has the current node f beneath it and must stay open; m1 lies off the path and may be
    // closed.
    EXPECT_FALSE(tree.CanCollapse(m2));
    EXPECT_TRUE(tree.CanCollapse(m1));
    EXPECT_EQ(tree.GetCurrentLevelNode(nullptr), -1);
    // The bold path broken: no current level.
    tree.Highlight(m1);
    // The collection still stands on MAIN.M2-F while the bold path now ends at m1, so no node fits
    // both.
    EXPECT_EQ(tree.GetCurrentLevelNode(&pou), -1);
}

TEST_F(InstanceTreeTest, TwoCallsOnOneLineFindTheirOwnNames) {
    SwitchTo(tree.Root());
    const int root = tree.Root();
    const int m1 = Child(root, "M1 : MOTOR"), m2 = Child(root, "M2 : MOTOR"), m1b = Child(root, "M1 : MOTOR", 2);
    int column = 0, line = 0;
    ASSERT_TRUE(tree.GetCallCaret(&pou, m2, 0, Lines(), column, line));
    EXPECT_EQ(line, 3);
    EXPECT_EQ(column, 15);
    ASSERT_TRUE(tree.GetCallCaret(&pou, m1, 0, Lines(), column, line));
    EXPECT_EQ(column, 3);
    // The only call on its line is not searched.
    ASSERT_TRUE(tree.GetCallCaret(&pou, m1b, 0, Lines(), column, line));
    EXPECT_EQ(line, 4);
    EXPECT_EQ(column, 1);
    // 0 means that no name column was stored: with one call on the line, column 1 is good enough.
    EXPECT_EQ(tree.DataOf(m1b).NameColumn, 0);
    // Only a call of the current level moves the caret.
    EXPECT_FALSE(tree.GetCallCaret(&pou, Child(m2, "F"), 0, Lines(), column, line));
    EXPECT_FALSE(tree.GetCallCaret(&pou, root, 0, Lines(), column, line));

    // The caret on the second name steps into the second call; before it or on the first, the first.
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 16, 3, 0, Lines()), m2);
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 3, 3, 0, Lines()), m1);
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 1, 3, 0, Lines()), m1);
    // Column 30 lies behind both names and M2 is the nearer. Column 1 lies before both, 2 from M1
    // and 14 from M2, so it gives M1.
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 30, 3, 0, Lines()), m2);
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 5, 4, 0, Lines()), m1b);
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 1, 2, 0, Lines()), -1);
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 1, 9, 0, Lines()), -1);
    // Editor lines count from the unit's first line.
    EXPECT_EQ(tree.GetCallNodeAtCaret(&pou, 5, 2, 2, Lines()), m1b);
}

TEST_F(InstanceTreeTest, ANameOnlyInACommentOrStringGivesColumnOne) {
    SwitchTo(tree.Root());
    const int m2 = Child(tree.Root(), "M2 : MOTOR");
    for (const char* text : {"  M1(s := 'M2'); (* M2 *)", "  M1(s := q); // M2(s := q);"}) {
        lines[3] = text;
        // A new tree is built for each text so that no name column found earlier can be reused.
        // The node number m2 stays valid in it because the same program is built in the same
        // order.
        KvInstanceTree fresh;
        fresh.Build("MAIN", 0);
        int column = 0, line = 0;
        ASSERT_TRUE(fresh.GetCallCaret(&pou, m2, 0, Lines(), column, line)) << text;
        EXPECT_EQ(column, 1) << text;
        EXPECT_EQ(fresh.DataOf(m2).NameColumn, 0);
    }
}

TEST_F(InstanceTreeTest, ABreaksCallStackFindsItsNode) {
    SwitchTo(tree.Root());
    const int m2 = Child(tree.Root(), "M2 : MOTOR"), f = Child(m2, "F");
    KvInstanceContext context;
    context.Count = 3;
    // The first address names the root instance and is taken from the collection; each further one
    // is the return address of a call, one level deeper.
    context.Addresses[0] = pou.GetContext().Addresses[0];
    context.Addresses[1] = CallAddress(m2) + 4;
    context.Addresses[2] = CallAddress(f) + 4;
    EXPECT_EQ(tree.FindNodeOfContext(&pou, context), f);
    context.Count = 1;
    // Only the first Count addresses are compared: the two deeper ones are still in the array and
    // no longer matter.
    EXPECT_EQ(tree.FindNodeOfContext(&pou, context), tree.Root());
    context.Count = 2;
    context.Addresses[1] = CallAddress(m2); // a call address, not its return address
    EXPECT_EQ(tree.FindNodeOfContext(&pou, context), -1);
    context.Addresses[0] += 4; // another root instance
    context.Count = 1;
    EXPECT_EQ(tree.FindNodeOfContext(&pou, context), -1);
    EXPECT_EQ(tree.FindChildByCallAddress(tree.Root(), CallAddress(m2)), m2);
    EXPECT_EQ(tree.FindChildByCallAddress(tree.Root(), CallAddress(f)), -1) << "only direct children";
}

TEST_F(InstanceTreeTest, TreePathsWithOccurrenceNumbersAndPrefixFallback) {
    const int root = tree.Root();
    const int m2 = Child(root, "M2 : MOTOR"), m1b = Child(root, "M1 : MOTOR", 2), f = Child(m1b, "F");
    const KvTreePath path = tree.GetTreePath(f);
    // The levels below the root come first, from the outside in, each with its occurrence among
    // equal names. The root closes the path by its instance name alone, with number 0.
    EXPECT_EQ(path, (KvTreePath{{"M1 : MOTOR", 2}, {"F", 1}, {"MAIN", 0}}));
    EXPECT_EQ(tree.FindNodeByTreePath(path), f);
    EXPECT_EQ(tree.GetTreePath(root), (KvTreePath{{"MAIN", 0}}));
    EXPECT_EQ(tree.FindNodeByTreePath({{"MAIN", 0}}), root);
    EXPECT_EQ(tree.FindNodeByTreePath({{"m2 : motor", 1}, {"MAIN", 0}}), m2) << "names in any case";
    // A middle level that no longer exists: the longest matching prefix.
    const KvTreePath stale{{"M2 : MOTOR", 1}, {"OLD : GONE", 1}, {"F", 1}, {"MAIN", 0}};
    EXPECT_EQ(tree.FindNodeByTreePath(stale), -1);
    // The search stops at the level that is gone. M2 does have a child F, but the later "F" entry
    // must not be matched past the gap.
    EXPECT_EQ(tree.FindNodeOrPrefix(stale), m2);
    // A path read without its numbers (0) matches by name only in the prefix search.
    EXPECT_EQ(tree.FindNodeOrPrefix({{"M1 : MOTOR", 0}, {"F", 0}, {"MAIN", 0}}), Child(Child(root, "M1 : MOTOR"), "F"));
    // When not even the first level matches, the result is -1 and not the root.
    EXPECT_EQ(tree.FindNodeOrPrefix({{"NOPE", 1}, {"MAIN", 0}}), -1);
}
