#include "PouTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

class LinkerListingTest : public CompiledProgramTest {
protected:
    std::string Listing(const std::string& source) {
        compiler->m_nOptions |= Compiler380::optListing;
        EXPECT_EQ(Compile(source), 0);
        std::ifstream in(dir + "/Sysgen/main.lst", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(LinkerListingTest, ProcessOffsetsWithoutLabels) {
    const std::string text = Listing("#PROGRAM NOLABEL\nP 0\n  LD R1\n  WR R2\nE\nP 7\n  LD R3\nE\n");
    const std::string processes =
        ";**************************************\nProcesses offsets:\n------------------\n"
        "P  0 : +0     ($0000)\nP  7 : +";
    EXPECT_NE(text.find(processes), std::string::npos) << text;
    const std::string labels = ";**************************************\nLabels offsets:\n---------------\n"
                               ";**************************************\n";
    EXPECT_NE(text.find(labels), std::string::npos) << text;
    EXPECT_EQ(text.find("\nL "), std::string::npos);
}
