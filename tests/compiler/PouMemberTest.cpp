// Members of a unit's structures named in its body: the type and temporary structures are
// addressed from the instance (register offset 0), the on-stack structure at its fixed place.
#include "PouTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The assembled words the listing shows for the source line (blanks between words collapsed).
std::string AssembledWords(const std::string& listing, const std::string& raw) {
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const std::string tail = " ! " + raw;
        if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        // line number, "$address" when the line has code, "." inside a scope, then the words
        std::istringstream words(line.substr(0, line.size() - tail.size()));
        std::string out, w;
        words >> w;
        int skipped = 0;
        while (words >> w) {
            if (out.empty() && skipped < 2 && (w[0] == '$' || w == ".")) {
                ++skipped;
                continue;
            }
            out += (out.empty() ? "" : " ") + w;
        }
        return out;
    }
    return "(not listed)";
}

struct MemberCase {
    const char* name;
    bool iec;
    const char* a;      // "LD A": type structure, byte at 0
    const char* b;      // "LD B": type structure, word at 1
    const char* t2;     // "LD T2": temporary structure, byte at 1
    const char* s2;     // "LD S2": on-stack structure (6 bytes), long at 2
    const char* global; // "LD INST~B" outside the unit: the instance at R1
};

class PouMemberTest : public CompiledProgramTest, public ::testing::WithParamInterface<MemberCase> {};

} // namespace

TEST_P(PouMemberTest, BodyNamesTheMembersOfItsStructures) {
    const MemberCase c = GetParam();
    compiler->m_bIecProject = c.iec;
    compiler->m_nOptions |= Compiler380::optListing;
    const std::string source = "#PROGRAM MEMBERS\n"
                               "#DEFPOU FB1 BYTE A, WORD B\n"
                               "#REG BYTE PAD\n"
                               "#REG FB1 INST\n"
                               "#DEF A 7\n"
                               "P 0\n"
                               "  LD A\n"
                               "  LD INST~B\n"
                               "E\n"
                               "P 1\n"
                               "#POU FB1\n"
                               "#STRUCT FB1__TEMP__ BYTE T1, BYTE T2\n"
                               "#STRUCT FB1__ONSTACK__ WORD S1, LONG S2\n"
                               "FB1_L0:\n"
                               "  LD A\n"
                               "  LD B\n"
                               "  LD T2\n"
                               "  LD S2\n"
                               "  RET\n"
                               "#ENDPOU\n"
                               "E\n";
    ASSERT_EQ(Compile(source, 6), 0) << (compiler->messages.empty() ? "" : compiler->messages[0].text);
    const std::string listing = ReadFile(dir + "/Sysgen/main.lst");
    const std::string lines[] = {"  LD A", "  LD B", "  LD T2", "  LD S2"};
    const char* expected[] = {c.a, c.b, c.t2, c.s2};
    // The unit's lines follow the outside ones in the listing; the first "LD A" is outside.
    const size_t body = listing.find("FB1_L0:");
    ASSERT_NE(body, std::string::npos);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(AssembledWords(listing.substr(body), lines[i]), expected[i]) << lines[i];
    EXPECT_EQ(AssembledWords(listing, "  LD A"), "LD 7"); // outside the unit the global A
    EXPECT_EQ(AssembledWords(listing, "  LD INST~B"), c.global);
    EXPECT_EQ(compiler->GetMemberSuffix(0), nullptr); // no unit is open after the compile
}

INSTANTIATE_TEST_SUITE_P(Pou, PouMemberTest,
                         ::testing::Values(MemberCase{"Assembler", false, "LD R0", "LD RW0+1", "LD R0+1",
                                                      "LD RL40946+2", "LD RW1+1"},
                                           MemberCase{"Iec", true, "LD %R0", "LD %RW0+1", "LD %R0+1",
                                                      "LD %RL40946+2", "LD %RW1+1"}),
                         [](const ::testing::TestParamInfo<MemberCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CompiledProgramTest, MemberSuffixesOnlyInsideAUnit) {
    compiler->m_bIecProject = false;
    ASSERT_EQ(
        Compile("#PROGRAM SUFFIX\n#DEFPOU FB1 BYTE A\nP 1\n#POU FB1\n  LD A\n#ENDPOU\nE\nP 0\n  LD R1\nE\n",
                6),
        0);
    EXPECT_EQ(compiler->GetMemberSuffix(0), nullptr);
    char text[] = " FB1";
    ASSERT_EQ(compiler->PouDirective(text), 0);
    ASSERT_NE(compiler->GetMemberSuffix(0), nullptr);
    EXPECT_STREQ(compiler->GetMemberSuffix(0), " R0~");
    EXPECT_EQ(compiler->GetMemberSuffix(1), nullptr); // no on-stack structure declared
    compiler->m_bIecProject = true;
    EXPECT_STREQ(compiler->GetMemberSuffix(0), " %R0~");
    EXPECT_EQ(compiler->PouDirective(nullptr), 0);
    EXPECT_EQ(compiler->GetMemberSuffix(0), nullptr);
}
