// Context help: words to topics and keywords, the instruction help file, the 32-bit set.
#include "shell/KvContextHelp.h"

#include <gtest/gtest.h>

namespace {

// Checks, mostly by tables, how a word under the cursor becomes a help topic or keyword, which
// help files and source types count, and when the 32-bit instruction help applies. The functions
// take plain values and need no window.
TEST(ContextHelp, TopicsOfWords) {
    struct Case {
        const char* word;
        bool iec, uses32;
        const char* topic;
    } cases[] = {
        {"#IF", false, false, "_FENCE_IF"}, {"#if", false, true, "_FENCE_IF_32"},
        {"LD.X", false, false, ".X"},       {"LD.X", false, true, ".X_32"},
        {"ld", true, true, "LD_IEC"},       {"%MW10", false, false, "MW10"},
        {"", false, true, ""},              {"%", false, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpTopicForWord(c.word, c.iec, c.uses32), c.topic) << c.word;
    EXPECT_EQ(HelpKeywordForWord("%LD.X"), ".X");
    EXPECT_EQ(HelpKeywordForWord("OUT"), "OUT");
}

TEST(ContextHelp, TopicFilesAndIecSources) {
    EXPECT_TRUE(IsTopicHelpFile("/k/ENU_ENV.HLP"));
    // The ending is compared with its case, so .hlp does not count.
    EXPECT_FALSE(IsTopicHelpFile("/k/ENU_ENV.hlp"));
    EXPECT_FALSE(IsTopicHelpFile("/k/ENU_ENVIRONMENT.CHM"));
    for (int type : {24, 26, 27, 31, 32, 33, 34, 35})
        EXPECT_TRUE(IsIecHelpFileType(type)) << type;
    for (int type : {1, 25, 28, 30, 36})
        EXPECT_FALSE(IsIecHelpFileType(type)) << type;
}

// Only an underscore in the file name counts, not the one in my_tools. HELP.CHM has none and comes
// back unchanged.
TEST(ContextHelp, InstructionHelpFileReplacesAfterTheFirstUnderscoreOfTheName) {
    EXPECT_EQ(InstructionHelpFile("/opt/help/ENU_ENVIRONMENT.CHM", true), "/opt/help/ENU_INSTR_32.CHM");
    EXPECT_EQ(InstructionHelpFile("/opt/help/ENU_ENVIRONMENT.CHM", false), "/opt/help/ENU_INSTR_16.CHM");
    EXPECT_EQ(InstructionHelpFile("/opt/my_tools/ENU_ENVIRONMENT.CHM", true), "/opt/my_tools/ENU_INSTR_32.CHM");
    EXPECT_EQ(InstructionHelpFile("/opt/my_tools/HELP.CHM", true), "/opt/my_tools/HELP.CHM");
}

// When connected, the type decides: 6 and 7 use the set, while 5 does not, even with series C.
// Otherwise the type is ignored and the series decides: C and G use it, B does with cpm 7 but not
// with 5.
TEST(ContextHelp, ThirtyTwoBitSet) {
    struct Case {
        bool connected;
        int type;
        char series;
        int cpm;
        bool uses32;
    } cases[] = {
        {true, 6, 'A', 0, true},  {true, 7, 'A', 0, true},  {true, 5, 'C', 6, false},
        {false, 0, 'C', 0, true}, {false, 0, 'G', 0, true}, {false, 0, 'B', 7, true},
        {false, 6, 'B', 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Uses32BitInstructionSet(c.connected, c.type, c.series, c.cpm), c.uses32)
            << c.connected << c.type << c.series << c.cpm;
}

} // namespace
