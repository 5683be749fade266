// What context help shows of a help set: topics, keywords in the instruction sets, index, contents.
#include "shell/KvHelpSets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test works in its own temporary folder, where a help set is a directory named like the help
// file, with tab-separated lines in contents.txt and keywords.txt.
class HelpSets : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kv_help_XXXXXX").string();
        // mkdtemp writes the real folder name over the six X, so the pattern has to be a writable
        // string.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = fs::path(pattern) / "my_tools";
        fs::create_directories(dir);
    }
    // The sets lie one level below the folder mkdtemp made, so the parent is removed; removing
    // only dir would leave that folder behind.
    void TearDown() override { fs::remove_all(dir.parent_path()); }
    void Set(const std::string& name, const std::string& keywords) {
        fs::create_directories(dir / name);
        std::ofstream(dir / name / "contents.txt") << "Start\tstart.html\n";
        std::ofstream(dir / name / "keywords.txt") << keywords;
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(HelpSets, KeywordsGoToTheInstructionSetBesideTheHelpFile) {
    Set("ENU_ENVIRONMENT.CHM", "Messages\tmessages.html\n");
    Set("ENU_INSTR_32.CHM", ".X\toperands32.html\n#IF\tfences.html\n");
    // Neither the line without a tab nor the entry with a path leading out of the set may answer:
    // "../x" is expected to end at the index below.
    Set("ENU_INSTR_16.CHM", ".X\toperands16.html\nbad line\n../x\t../../etc.html\n");
    const std::string help = File("ENU_ENVIRONMENT.CHM");
    struct Case {
        const char* word;
        bool uses32;
        KvHelpShow show;
        const char* page;
    } cases[] = {
        {"LD.X", true, KvHelpShow::Page, "operands32.html"}, {"%LD.x", false, KvHelpShow::Page, "operands16.html"},
        {"#if", true, KvHelpShow::Page, "fences.html"},      {"NOSUCH", false, KvHelpShow::Index, ""},
        {"../x", false, KvHelpShow::Index, ""},              {"", false, KvHelpShow::Contents, "start.html"},
    };
    // LD.X and %LD.x both find the .X entry, so case and the percent sign do not matter, and
    // uses32 alone picks between operands32.html and operands16.html.
    for (const Case& c : cases) {
        const KvHelpAnswer a = ResolveHelp(help, c.word, false, c.uses32);
        EXPECT_EQ(a.show, c.show) << c.word;
        EXPECT_EQ(a.page, c.page) << c.word;
    }
    EXPECT_EQ(ResolveHelp(help, "LD.X", false, true).set, File("ENU_INSTR_32.CHM"));
    EXPECT_EQ(ResolveHelp(help, "", false, true).set, help);
    fs::remove_all(dir / "ENU_INSTR_16.CHM");
    // A missing instruction set shows nothing, whereas an unknown word in an existing set shows
    // the index.
    EXPECT_EQ(ResolveHelp(help, "LD", false, false).show, KvHelpShow::Nothing);
}

TEST_F(HelpSets, TopicsOfATopicFile) {
    // Here the keywords stand in the help file's own set. #IF matches _FENCE_IF_32 only when
    // uses32 is true; with false it falls to the index.
    Set("Program.HLP", "_FENCE_IF_32\tfence32.html\nLD_IEC\tld-iec.html\n.X\tx.html\n");
    const std::string help = File("Program.HLP");
    EXPECT_EQ(ResolveHelp(help, "#IF", false, true).page, "fence32.html");
    // The third argument, true here, leads the plain word ld to LD_IEC.
    EXPECT_EQ(ResolveHelp(help, "ld", true, true).page, "ld-iec.html");
    EXPECT_EQ(ResolveHelp(help, "LD.X", false, false).page, "x.html");
    EXPECT_EQ(ResolveHelp(help, "#IF", false, false).show, KvHelpShow::Index);
    EXPECT_EQ(ResolveHelp(File("Missing.HLP"), "#IF", false, false).show, KvHelpShow::Nothing);
}

} // namespace
