/*
 * Compiles small programs with the listing option on and checks what is left in Sysgen/. One test
 * compares the process and label tables of main.lst as text. The other compiles again over a
 * symbolic link, then under a file size limit, and looks at the files and message numbers.
 */
#include "PouTestSupport.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

class LinkerListingTest : public CompiledProgramTest {
protected:
    // The option bit must be set before the compile. If main.lst can't be opened, the iterators
    // give an empty string, which callers test for.
    std::string Listing(const std::string& source) {
        compiler->m_nOptions |= Compiler380::optListing;
        EXPECT_EQ(Compile(source), 0);
        std::ifstream in(dir + "/Sysgen/main.lst", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(LinkerListingTest, ProcessOffsetsWithoutLabels) {
    const std::string text = Listing("#PROGRAM NOLABEL\nP 0\n  LD R1\n  WR R2\nE\nP 7\n  LD R3\nE\n");
    // The text stops after "P  7 : +" because that offset depends on the code length of process 0.
    const std::string processes =
        ";**************************************\nProcesses offsets:\n------------------\n"
        "P  0 : +0     ($0000)\nP  7 : +";
    EXPECT_NE(text.find(processes), std::string::npos) << text;
    const std::string labels = ";**************************************\nLabels offsets:\n---------------\n"
                               ";**************************************\n";
    EXPECT_NE(text.find(labels), std::string::npos) << text;
    EXPECT_EQ(text.find("\nL "), std::string::npos);
}

// The listing, map and public list replace their files whole: a link planted in Sysgen/ is replaced,
// never written through, and a disk full half way is told (2067) and leaves no temporary file.
TEST_F(LinkerListingTest, OutputsAreReplacedWholeAndAFailedWriteIsTold) {
    namespace fs = std::filesystem;
    const std::string source = "#PROGRAM OUT\nP 0\n  LD R1\nE\n"; // shorter than the limit below
    compiler->m_nOptions |= Compiler380::optMap | Compiler380::optPublic;
    ASSERT_FALSE(Listing(source).empty());
    std::ofstream(dir + "/victim") << "safe";
    // create_symlink throws if the name exists, so the map of the first compile goes first.
    fs::remove(dir + "/Sysgen/main.map");
    fs::create_symlink(dir + "/victim", dir + "/Sysgen/main.map");
    ASSERT_FALSE(Listing(source).empty());
    EXPECT_FALSE(fs::is_symlink(dir + "/Sysgen/main.map"));
    std::ifstream victim(dir + "/victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), std::istreambuf_iterator<char>()), "safe");

    compiler->messages.clear();
    {
        // Compile writes main.kas under this limit too: the source has 27 bytes and fits in 32.
        testsupport::FileSizeLimit full(32);
        Compile(source);
    }
    const std::vector<int> ids = compiler->MessageIds();
    EXPECT_NE(std::count(ids.begin(), ids.end(), 2067), 0);
    for (const auto& entry : fs::directory_iterator(dir + "/Sysgen"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
