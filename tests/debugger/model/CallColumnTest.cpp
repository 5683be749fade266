/*
 * Checks that a called name is found at its 1-based column in a source line, with 0 for no match,
 * and that such a column, the name's length and a caret column give a signed distance.
 */
#include "debugger/model/KvCallColumn.h"

#include <gtest/gtest.h>

TEST(CallColumn, NamesOutsideStringsAndComments) {
    struct Case {
        const char* line;
        const char* name;
        int column;
    } const cases[] = {
        {"Motor1(IN := x); Motor2(IN := y);", "Motor2", 18},
        {"Motor1(IN := x); Motor2(IN := y);", "Motor1", 1},
        {"s := 'Motor2'; Motor2();", "Motor2", 16},
        {"(* Motor2 *) x := 1;", "Motor2", 0},
        {"x := 1; // Motor2()", "Motor2", 0},
        {"old *) Motor2();", "Motor2", 8},
        {"a := 1; (* Motor2 open comment", "Motor2", 0},
        {"'open Motor2", "Motor2", 0},
        {"motor2();", "Motor2", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCallNameColumn(c.line, c.name), c.column) << c.line;
    // Only the first 511 characters are read.
    EXPECT_EQ(FindCallNameColumn(std::string(520, ' ') + "Motor2", "Motor2"), 0);
    // The name fills columns 501 to 506, inside the characters read; after 520 blanks it would
    // start at 521.
    EXPECT_EQ(FindCallNameColumn(std::string(500, ' ') + "Motor2", "Motor2"), 501);
    EXPECT_EQ(CallNameOfNodeText("  Motor2 : FB_MOTOR"), "Motor2");
    EXPECT_EQ(CallNameOfNodeText("F"), "F");
}

TEST(CallColumn, CaretRelativeToTheName) {
    // The name "Motor2" at column 18, length 6.
    EXPECT_EQ(CallColumnOffset(18, 6, 10), -8);
    EXPECT_EQ(CallColumnOffset(18, 6, 18), 0);
    EXPECT_EQ(CallColumnOffset(18, 6, 23), 0);
    // Past the name the distance counts from its last column, 18 + 6 - 1 = 23, so 24 gives 1 and
    // 30 gives 7.
    EXPECT_EQ(CallColumnOffset(18, 6, 24), 1);
    EXPECT_EQ(CallColumnOffset(18, 6, 30), 7);
    EXPECT_EQ(CallColumnOffset(18, 6, 0), 0);
    EXPECT_EQ(CallColumnOffset(0, 6, 5), 0); // the name was not found
}
