// The circuit of a whole source: building on the stack, layout, the wide rungs and the look-ups by
// source line and by diagram cell.
#include "RelayDiagram.h"
#include "RelayFixture.h"

#include "ladder/relay/KvDrawBuffer.h"

#include <algorithm>

using RelayCircuitTest = RelayTest;

TEST_F(RelayCircuitTest, NineLoadsMakeNineRungs) {
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += "LD X0." + std::to_string(i) + "\n";
    RelayDiagram diagram(text, &Basic());
    int withLines = 0;
    for (RelayCollection* rung : diagram.Rungs())
        withLines += rung->Bottom > rung->Top ? 1 : 0;
    EXPECT_EQ(withLines, 9);
    EXPECT_EQ(diagram.MaxDepth(), 8);
    EXPECT_EQ(diagram.GetLines(), 27);
}

TEST_F(RelayCircuitTest, AWideRungWidensItsLinesAndMovesTheRightRail) {
    RelayDiagram diagram(ReadFile(DataPath("wide-rung.kas")), &Basic());
    ExpectDump("wide-rung", diagram.Dump());
    int wide = 0;
    for (RelayCollection* rung : diagram.Rungs())
        wide = std::max(wide, RelayCircuit::RungWidth(rung));
    EXPECT_GT(wide, kRelayStandardWidth);
    EXPECT_EQ(diagram.Circuit().GetWidth(), wide);
    KvDrawBuffer buffer(255);
    diagram.DrawLine(buffer, 1); // the wide rung's branch line
    EXPECT_EQ(buffer.GetCode(wide - 1), RLP_LEFT_T);
    diagram.DrawLine(buffer, 4); // the next rung keeps the standard width
    EXPECT_EQ(buffer.GetCode(kRelayStandardWidth - 1), RLP_LEFT_T);
    EXPECT_EQ(buffer.GetCode(wide - 1), ' ');
    EXPECT_EQ(GetRelayWidth(), kRelayStandardWidth); // restored after drawing
}

TEST_F(RelayCircuitTest, FindAtLineGivesTheElementAtOrAfterTheLine) {
    RelayDiagram diagram(ReadFile(DataPath("series-parallel.kas")), &Basic());
    const struct {
        int sourceLine;
        int found; // 0 none
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 0}, {0, 0}};
    for (const auto& c : cases) {
        RelayObject* e = diagram.Circuit().FindAtLine(c.sourceLine);
        EXPECT_EQ(e ? e->LineNumber : 0, c.found) << c.sourceLine;
    }
}

TEST_F(RelayCircuitTest, FindAtCellGivesTheObjectWhoseRectangleHoldsTheCell) {
    RelayDiagram diagram(ReadFile(DataPath("series-parallel.kas")), &Basic());
    const struct {
        int column;
        int line;
        int found; // source line, 0 none
    } cases[] = {
        {5, 0, 1},   // the comment line
        {3, 2, 2},   // LD X0.0's contact
        {10, 1, 3},  // AND X0.1's name
        {3, 4, 4},   // OR X0.2 under them
        {66, 2, 5},  // the coil at the right rail
        {40, 5, 0},  // below the parallel contact: nothing
        {300, 2, 0}, // past any line
    };
    for (const auto& c : cases) {
        RelayObject* e = diagram.Circuit().FindAtCell(c.column, c.line);
        EXPECT_EQ(e ? e->LineNumber : 0, c.found) << c.column << "," << c.line;
    }
}
