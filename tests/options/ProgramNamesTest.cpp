// Program names kept unique in a project group: what a main file's "#program" lines declare, which
// other project holds a name, and the variants tried for a taken name.
#include "options/KvProgramNames.h"

#include "kvutils/KvMsgTable.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProjectGroup.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct LineCase {
    const char* line;
    bool declares;
    const char* name;
};

// One test body runs once for each LineCase in the table below; name is compared only where
// declares is true.
class DeclaredName : public ::testing::TestWithParam<LineCase> {};

TEST_P(DeclaredName, TheKeywordWantsABlankOrTabAfterIt) {
    const LineCase& c = GetParam();
    // The dash is a value no case expects, so a declaring line must really assign the name, even
    // when that name is empty as for "#PROGRAM ".
    std::string name = "-";
    // The function takes a begin and an end pointer, so the string must outlive the call.
    const std::string line = c.line;
    EXPECT_EQ(DeclaredProgramName(line.data(), line.data() + line.size(), name), c.declares);
    if (c.declares) {
        EXPECT_EQ(name, c.name);
    }
}

// The name ends at the comma, loses its outer blanks and gets underscores for inner ones: "  whole
// rest  " gives "whole_rest". The 21 letters A to U are cut to the 17 from A to Q. A keyword at
// the very end of the line declares nothing, while one followed by a blank declares an empty name.
INSTANTIATE_TEST_SUITE_P(
    Lines, DeclaredName,
    ::testing::Values(LineCase{"#program MAIN , V1.0", true, "MAIN"}, LineCase{"   #PROGRAM\tMain,V2.1", true, "Main"},
                      LineCase{"#PROGRAMMain", false, ""}, LineCase{"#PROGRAM", false, ""},
                      LineCase{"#PROGRAM ", true, ""}, LineCase{"#Program   whole rest  ", true, "whole_rest"},
                      LineCase{"; #program X", false, ""}, LineCase{"#program ABCDEFGHIJKLMNOPQRSTU", true, "ABCDEFGHIJKLMNOPQ"},
                      LineCase{"#program Cr\r", true, "Cr"}));

// Three blanks and 17 letters make 20 characters or more; the cut to 17 keeps the blanks and A to
// N, and the trim then leaves 14 letters. Trimming first would have kept 17. Tabs are trimmed at
// the ends but, unlike blanks, stay as they are inside the name.
TEST(NormalizeProgramName, TheCutComesBeforeTheTrim) {
    EXPECT_EQ(KvProgramIdentification::NormalizeProgramName("   ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMN");
    EXPECT_EQ(KvProgramIdentification::NormalizeProgramName("\t a b \r"), "a_b");
    EXPECT_EQ(KvProgramIdentification::NormalizeProgramName("A\tB"), "A\tB");
}

// A group of projects P0 ... in their own folders; the test writes their main files.
class GroupNames : public ::testing::Test {
protected:
    // Tests below compare error texts in English, so the message table has to be loaded before any
    // of them runs.
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    }
    // The entries in G.kpr are relative, and the project folders lie under G beside it, so
    // "P1/P1.plc" belongs to G/P1. The group must be loaded before a current project can be chosen
    // by index. The .plc files themselves are not created.
    void MakeGroup(int projects, int current) {
        std::string text = "[ProjectGroup]\r\n";
        for (int i = 0; i < projects; ++i) {
            std::filesystem::create_directories(folder.file("G/P" + std::to_string(i)));
            text += "P" + std::to_string(i) + "/P" + std::to_string(i) + ".plc\r\n";
        }
        std::ofstream(folder.file("G.kpr"), std::ios::binary) << text;
        ASSERT_GE(group.LoadGroupFile(folder.file("G.kpr")), -1);
        group.SetCurProject(current, false);
    }
    // Binary mode keeps the line ends exactly as given, which the carriage-return test depends on.
    // Opening the file truncates it, so a second call replaces the earlier declarations.
    void MainFile(int project, const std::string& text) {
        const std::string p = "P" + std::to_string(project);
        std::ofstream(folder.file("G/" + p + "/" + p + ".kak"), std::ios::binary) << text;
    }

    TempFolder folder{"korvel-names"};
    KvProjectGroup group;
};

// An empty result means that no other project holds the name. P1's first line starts with a
// semicolon and so declares nothing, which leaves P2 as the owner of "main".
TEST_F(GroupNames, TheOwnerIsAnotherProjectDeclaringTheNameInAnyCase) {
    MakeGroup(4, 0);
    MainFile(0, "#program Main , V1.0\r\n");  // the current project: never read
    MainFile(1, "; #program Main\r\n#program Other , V1.0\r\n");
    MainFile(2, "#program First\r\n\r\n  #PROGRAM\tMAIN , V1.0\r\n"); // every line counts
    // P3 has no main file: it declares nothing.
    EXPECT_EQ(FindProgramNameOwner(group, "main"), "P2");
    EXPECT_EQ(FindProgramNameOwner(group, "first"), "P2");
    // The name asked for is normalised as well, so its outer blanks do not hide the match.
    EXPECT_EQ(FindProgramNameOwner(group, "  other  "), "P1");
    EXPECT_EQ(FindProgramNameOwner(group, "Free"), "");
    EXPECT_EQ(MakeUniqueProgramName(group, "Free"), "Free");
    // The user's letter case stays.
    EXPECT_EQ(MakeUniqueProgramName(group, "main"), "main0");
}

TEST_F(GroupNames, LinesEndedByCarriageReturnsAlone) {
    MakeGroup(2, 0);
    // If a lone carriage return did not end a line, the whole text would be one line starting with
    // a semicolon and the declaration would be missed.
    MainFile(1, "; head\r#program Cr , V1.0\r; more\r");
    EXPECT_EQ(FindProgramNameOwner(group, "CR"), "P1");
}

// For the four-letter name, the digits 0 to 9 are appended first, then a digit with an underscore.
// MAIN0 to MAIN9 and MAIN0_ are taken in any letter case, so the twelfth attempt, main1_, is the
// first free one.
TEST_F(GroupNames, TakenVariantsAreSkippedInTheirOrder) {
    MakeGroup(2, 0);
    std::string text;
    for (const char* taken : {"MAIN", "MAIN0", "MAIN1", "MAIN2", "MAIN3", "MAIN4", "MAIN5", "MAIN6", "MAIN7", "MAIN8",
                              "MAIN9", "MAIN0_"})
        text += std::string("#program ") + taken + "\n";
    MainFile(1, text);
    EXPECT_EQ(MakeUniqueProgramName(group, "main"), "main1_");
}

TEST_F(GroupNames, EveryCandidateOfALongNameTakenGivesTheError) {
    MakeGroup(2, 0);
    // At 17 characters nothing can be appended, so candidates replace characters instead. For
    // digit 3 the first pass gives "ABCDEFGHIJKLMNOP3" and the second "A3CDEFGHIJKLMNOP_". With
    // the name itself, the loop declares 21 names and leaves no candidate free.
    const std::string name = "ABCDEFGHIJKLMNOPQ"; // 17: digits at the end, then in the second place
    std::string text = "#program " + name + "\n";
    for (char d = '0'; d <= '9'; ++d) {
        std::string end = name, second = name;
        end[16] = d;
        second[16] = '_';
        second[1] = d;
        text += "#program " + end + "\n#program " + second + "\n";
    }
    MainFile(1, text);
    try {
        MakeUniqueProgramName(group, name);
        ADD_FAILURE() << "no error";
    } catch (const EKvProgramName& e) {
        EXPECT_STREQ(e.what(), "Cannot generate program name!");
    }
    // One free candidate in the second pass is found.
    MainFile(1, text.substr(0, text.rfind("#program")));
    // Cutting the text at the last "#program" removes only the second-pass name for digit 9, so
    // that final candidate becomes free.
    EXPECT_EQ(MakeUniqueProgramName(group, name), "A9CDEFGHIJKLMNOP_");
}

TEST_F(GroupNames, AMainFileThatCannotBeReadEndsTheSearchWithItsError) {
    MakeGroup(3, 0);
    // A main file that does not exist counts as declaring nothing, but one that exists and cannot
    // be read must stop the search. Otherwise a name could be called free although the unread
    // project holds it. P2 does declare the name, yet the error at P1 comes first because projects
    // are searched in order.
    std::filesystem::create_directory(folder.file("G/P1/P1.kak")); // there, but no file to read
    MainFile(2, "#program Main\n");
    try {
        FindProgramNameOwner(group, "Main");
        ADD_FAILURE() << "no error";
    } catch (const EKvProgramName& e) {
        // Only the tail of the path is compared, since the temporary folder before it differs from
        // run to run.
        EXPECT_NE(std::string(e.what()).find("P1.kak' of the project 'P1' cannot be read"), std::string::npos)
            << e.what();
    }
}

} // namespace
