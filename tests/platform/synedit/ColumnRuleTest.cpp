// The one rule between byte columns and display columns.
#include "platform/synedit/SynEditTypes.h"

#include <gtest/gtest.h>

namespace {

struct ColumnCase {
    const char* line;
    int byteColumn;
    int displayColumn;
};

class ColumnRule : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnRule, BothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::DisplayColumnOf(c.line, c.byteColumn, 4), c.displayColumn);
    EXPECT_EQ(platform::ByteColumnOf(c.line, c.displayColumn, 4), c.byteColumn);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ColumnRule,
    ::testing::Values(ColumnCase{"abc", 1, 1}, ColumnCase{"abc", 3, 3}, ColumnCase{"abc", 4, 4},
                      ColumnCase{"abc", 7, 7},                                  // past the end
                      ColumnCase{"\tx", 2, 5}, ColumnCase{"ab\tx", 4, 5},       // to the next tab stop
                      ColumnCase{"abcd\tx", 6, 9},                              // a tab on a stop is a full one
                      ColumnCase{"\xC5\x99x", 3, 2}, ColumnCase{"\xC5\x99x", 4, 3}, // one cell per character
                      ColumnCase{"\xE2\x82\xAC\tz", 5, 5},
                      ColumnCase{"\x80\x81x", 3, 3},                            // stray bytes one cell each
                      ColumnCase{"\xC5x", 2, 2}));                              // a cut sequence too

TEST(ColumnRule, ColumnsInsideATabOrACharacterGiveItsFirstByte) {
    EXPECT_EQ(platform::ByteColumnOf("\tx", 3, 4), 1);
    EXPECT_EQ(platform::ByteColumnOf("a\xC5\x99x", 2, 4), 2);
    EXPECT_EQ(platform::DisplayColumnOf("a\xC5\x99x", 3, 4), 3) << "a column inside a character";
}

} // namespace
