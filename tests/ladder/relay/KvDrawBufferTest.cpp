// The line buffer: writes that stop at its end, growth by Fill, and the joins of wires.
#include "RelayDump.h"

#include "ladder/relay/KvDrawBuffer.h"

#include <gtest/gtest.h>

TEST(KvDrawBuffer, JoinsWiresFromEachDirection) {
    struct Case {
        WORD code;
        // The side from which the wire enters the cell: 'D' on ─ adds an arm below and gives ┬.
        char direction;
        WORD joined;
    };
    // A side that already has its arm changes nothing, as ─ with 'L'; double lines, text and code
    // 0 also stay as they are.
    const Case cases[] = {
        {' ', 'L', RLP_H},           {' ', 'D', RLP_V},          {RLP_H, 'D', RLP_DOWN_T},
        {RLP_H, 'U', RLP_UP_T},      {RLP_H, 'L', RLP_H},        {RLP_V, 'L', RLP_LEFT_T},
        {RLP_V, 'R', RLP_RIGHT_T},   {RLP_DOWN_T, 'U', RLP_CROSS}, {RLP_UP_T, 'D', RLP_CROSS},
        {RLP_RIGHT_T, 'L', RLP_CROSS}, {RLP_LEFT_T, 'R', RLP_CROSS}, {RLP_TOP_LEFT, 'U', RLP_RIGHT_T},
        {RLP_TOP_LEFT, 'L', RLP_DOWN_T}, {RLP_TOP_RIGHT, 'U', RLP_LEFT_T}, {RLP_TOP_RIGHT, 'R', RLP_DOWN_T},
        {RLP_BOT_LEFT, 'D', RLP_RIGHT_T}, {RLP_BOT_LEFT, 'L', RLP_UP_T}, {RLP_BOT_RIGHT, 'D', RLP_LEFT_T},
        {RLP_BOT_RIGHT, 'R', RLP_UP_T}, {RLP_HH, 'D', RLP_HH},      {'x', 'D', 'x'},
        {0, 'D', 0},
    };
    for (const Case& c : cases) {
        KvDrawBuffer buffer(1);
        buffer.Fill(0, c.code, 1, 3);
        EXPECT_EQ(buffer.Join(0, c.direction), c.joined) << c.code << c.direction;
    }
    KvDrawBuffer empty(1);
    EXPECT_EQ(empty.Join(5, 'L'), 0); // past the end counts as code 0
}

TEST(KvDrawBuffer, JoiningDownThenUpGivesACross) {
    KvDrawBuffer buffer(3);
    buffer.Fill(0, RLP_H, 3, 4);
    // JoinAt stores the joined piece, so the later 'U' starts from ┬; colour 4 is kept.
    buffer.JoinAt(1, 'D');
    EXPECT_EQ(DumpRelayLine(buffer), "─┬─ | 444");
    buffer.JoinAt(1, 'U');
    EXPECT_EQ(DumpRelayLine(buffer), "─┼─ | 444");
}

TEST(KvDrawBuffer, WritesStopAtTheEndButFillGrows) {
    KvDrawBuffer buffer(4);
    EXPECT_EQ(buffer.GetCount(), 4);
    buffer.Fill(0, ' ', 4, 1);
    // Only cells 2 and 3 remain, so "ab" is written in colour 8 and "cdef" is dropped.
    buffer.PutText(2, "abcdef", 8);
    EXPECT_EQ(DumpRelayLine(buffer), "  ab | 1188");
    // Both counts of 10 are cut at the end: colour 5 reaches cells 0 to 3, Z only cell 3.
    buffer.SetColour(0, 5, 10);
    buffer.SetChar(3, 'Z', 10);
    EXPECT_EQ(DumpRelayLine(buffer), "  aZ | 5555");
    // Cells 3 to 5 are needed, so the count grows from 4 to 6.
    buffer.Fill(3, RLP_V, 3, 2);
    EXPECT_EQ(buffer.GetCount(), 6);
    EXPECT_EQ(DumpRelayLine(buffer), "  a│││ | 555222");
    const WORD codes[] = {RLP_CROSS, 'q', 0};
    // The cross takes cell 5, the last one; 'q' would need cell 6 and is dropped.
    buffer.PutCells(5, codes, 7);
    EXPECT_EQ(DumpRelayLine(buffer), "  a││┼ | 555227");
    // A code 0 cell ends the drawn line.
    KvDrawBuffer unfilled(3);
    unfilled.Fill(0, 'x', 1, 1);
    EXPECT_EQ(DumpRelayLine(unfilled), "x | 1");
}
