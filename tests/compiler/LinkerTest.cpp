/*
 * Compiles short sources in a temporary folder and checks the linked image that the compiler
 * leaves in the global program space. Header words, identification block, process entries, label
 * table and checksums are read at their offsets, and refused sources are checked by message
 * number. A test has to call Compile first, because Space() and Image() read the result of the
 * latest compile. The build clock is fixed, so date and time in the image are known.
 */
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "kvutils/Crc16.h"
#include "compiler/ProgSpaceClass.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// tm_mon counts from 0 and tm_year from 1900. IdentificationBlock expects this moment as " 5.
// 3.24" and "09:07:03", so change both together.
std::tm FixedClock()
{
    std::tm t{};
    t.tm_mday = 5;
    t.tm_mon = 2;    // March
    t.tm_year = 124; // 2024
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    return t;
}

// High byte first: the bytes 0x12, 0x34 give 0x1234.
std::uint16_t BE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

} // namespace

class LinkerTest : public CompilerTest {
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/korvel-link-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    // Compiles the source as the main file for the type; the number of errors.
    int Compile(const std::string& source, int type)
    {
        // The temporary stream is closed at the end of this statement, so the source is on disk
        // before the compile reads it.
        std::ofstream(dir + "/main.kas", std::ios::binary) << source;
        // Without this, a test that compiles several times would also see the messages of earlier
        // runs.
        compiler->messages.clear();
        compiler->m_CpmOptions.type = type;
        compiler->m_pBuildClock = FixedClock;
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        return compiler->CompileProgram(nullptr, 0, nullptr);
    }
    ProgSpaceStr& Space() { return *ProgSpaceClass::GetProgSpace(); }
    // Returns a copy, so an image can be kept and compared after the next compile.
    std::vector<std::uint8_t> Image()
    {
        const std::uint32_t n = GetTheProgSpace()->GetLength();
        return {Space().image, Space().image + n};
    }
    std::string dir;
};

TEST_F(LinkerTest, OnlyProcessZeroLinksToTheExample)
{
    ASSERT_EQ(Compile("#PROGRAM ONLYP0, V1.2\nP 0\n  LD R1\nE\n", 0), 0);
    ASSERT_GT(GetTheProgSpace()->GetLength(), 0u);
    // The header takes 42 bytes and the code of process 0 follows it directly.
    EXPECT_EQ(Space().GetProcessEntry(0), 42u);
    // An entry of 0 means that the process has no code.
    for (int p = 1; p < 65; ++p)
        EXPECT_EQ(Space().GetProcessEntry(p), 0u) << p;
    // Word 9 is the offset of this block. Its byte 6 has one bit per process starting with process
    // 1: process 3 gives 0x04 and process 5 gives 0x10 in the tests below. Process 0 sets no bit.
    const std::uint8_t* sys = Space().image + Space().Word(9);
    for (int b = 6; b < 14; ++b)
        EXPECT_EQ(sys[b], 0) << b;
    // The first two bytes repeat the V1.2 of the source, the third is the type letter.
    EXPECT_EQ(sys[0], 1);
    EXPECT_EQ(sys[1], 2);
    EXPECT_EQ(sys[2], 'A');
    EXPECT_EQ(sys[3], 0x10);
    EXPECT_EQ(std::memcmp(sys + 4, "kv", 2), 0);
    EXPECT_EQ(Space().Word(8), 0); // no labels
    EXPECT_TRUE(compiler->GetState() & Compiler380::stLinked);
}

TEST_F(LinkerTest, IdentificationBlock)
{
    ASSERT_EQ(Compile("#PROGRAM MOTOR, V1.2\nP 0\n  LD R1\nE\n", 0), 0);
    const std::uint8_t* id = GetTheProgSpace()->GetIdBlock();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id)), "MOTOR");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id + 17), 3), "1.2");
    const std::uint8_t expected[] = {'t', 'A', 'R', 'N', 0, 0x04, 0x00, 0x04};
    // The expected bytes contain zeros, so a string comparison would stop too early.
    EXPECT_EQ(std::memcmp(id + 21, expected, sizeof expected), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(id + 37), " 5. 3.24");
    EXPECT_STREQ(reinterpret_cast<const char*>(id + 46), "09:07:03");
    EXPECT_EQ(id[55], 0);
    // The checksum covers bytes 0 to 55 and sits in bytes 56 and 57, which makes the block 58
    // bytes long.
    EXPECT_EQ(BE16(id + 56), ComputeCrc16(id, 56));
}

TEST_F(LinkerTest, ImagesOfOneClockCompareByteForByte)
{
    // The identification block holds date and time, so the images can only be equal because both
    // compiles use the same fixed clock.
    const std::string source = "#PROGRAM SAME\nP 0\n  LD R1\n  WR R2\nE\nP 5\n  LD R3\nE\n";
    ASSERT_EQ(Compile(source, 0), 0);
    const std::vector<std::uint8_t> first = Image();
    ASSERT_EQ(Compile(source, 0), 0);
    EXPECT_TRUE(first == Image());
    EXPECT_EQ(Space().image[Space().Word(9) + 6], 0x10); // process 5 has code
}

struct HeaderCase {
    int type;
    char letter;
};

class LinkerHeaderTest : public LinkerTest, public ::testing::WithParamInterface<HeaderCase> {};

// Checks the layout by adding up offsets: where a block starts must equal the start of the one
// before plus its length. Type 7 puts its tables ahead of the code, the other types put the code
// first.
TEST_P(LinkerHeaderTest, HeaderWords)
{
    const HeaderCase c = GetParam();
    const bool g = c.type == 7;
    // For these types the blocks start at even offsets.
    const bool even = c.type == 0 || c.type >= 5;
    ASSERT_EQ(Compile("#PROGRAM HDR\nP 0\n  LD R1\nE\nP 3\n  LD R2\nE\n", c.type), 0)
        << compiler->messages.front().text;
    ProgSpaceStr& s = Space();
    EXPECT_TRUE(CheckProgramHeaderCrc(s.image));
    EXPECT_EQ(s.GetTypeLetter(), c.letter);
    EXPECT_EQ(s.Word(0), 42);
    EXPECT_EQ(s.Word(2), 58);
    EXPECT_EQ(s.Word(3), 42);
    EXPECT_EQ(s.Word(6), 130);
    EXPECT_EQ(s.Word(10), 20);
    EXPECT_EQ(s.Word(12), 0);
    EXPECT_EQ(s.Word(14), 0);
    EXPECT_EQ(s.Word(15), 0);
    EXPECT_EQ(s.Word(16), 0);
    // Type 7 counts the body in units of 16 bytes, so a word of 50 means 800 bytes. For the others
    // the word is the byte count itself.
    const std::uint32_t body = std::uint32_t(s.Word(4)) * (g ? 16 : 1);
    EXPECT_EQ(GetTheProgSpace()->GetLength(), body + 42);
    if (c.type >= 5)
        EXPECT_EQ(s.Word(19), 0); // no table data
    else
        EXPECT_EQ(s.Word(19), body + 42);
    // the blocks follow each other in the order of the layout
    const std::vector<std::uint8_t>& p0 = compiler->m_ProcessCode[0];
    const std::vector<std::uint8_t>& p3 = compiler->m_ProcessCode[3];
    const std::uint32_t code = std::uint32_t(p0.size() + p3.size());
    const std::uint32_t codeAt = s.GetProcessEntry(0);
    if (g) {
        EXPECT_EQ(s.Word(5), 42);
        EXPECT_EQ(s.Word(1), 42 + 260);
        EXPECT_EQ(s.Word(17), 42 + 260 + 58);
        // Adding 0u makes the sum unsigned, like codeAt.
        EXPECT_EQ(codeAt, s.Word(13) + s.Word(14) + 0u);
        EXPECT_EQ(body % 16, 0u);
        // the body CRC sits after the code, never on it
        EXPECT_LE(codeAt + code, body + 42 - 2);
    } else {
        EXPECT_EQ(codeAt, 42u);
        // An odd code length is padded by one byte for the even types: 7 bytes of code put this
        // block at 50, and at 49 for the others.
        EXPECT_EQ(s.Word(5), 42 + code + (even ? code & 1 : 0));
        EXPECT_EQ(s.Word(1), s.Word(5) + 130);
        EXPECT_EQ(s.Word(17), s.Word(1) + 58);
        EXPECT_EQ(s.Word(13) + s.Word(14) + 2u, body + 42); // then the checksum place
    }
    // Process 3 follows process 0 without padding, even if that gives it an odd address.
    EXPECT_EQ(s.GetProcessEntry(3), codeAt + p0.size());
    EXPECT_EQ(std::memcmp(s.image + codeAt, p0.data(), p0.size()), 0);
    EXPECT_EQ(std::memcmp(s.image + codeAt + p0.size(), p3.data(), p3.size()), 0);
    if (even) {
        for (int w : {1, 5, 7, 9, 11, 13})
            EXPECT_EQ(s.Word(w) % 2, 0) << w;
    }
    // the body CRC is in the body's last two bytes
    EXPECT_EQ(BE16(s.image + 42 + body - 2), ComputeCrc16(s.image + 42, body - 2));
    EXPECT_EQ(s.image[s.Word(9) + 6], 0x04); // process 3
}

INSTANTIATE_TEST_SUITE_P(AllTypes, LinkerHeaderTest,
                         ::testing::Values(HeaderCase{0, 'A'}, HeaderCase{1, 'S'}, HeaderCase{2, 'M'},
                                           HeaderCase{3, 'E'}, HeaderCase{4, 'D'}, HeaderCase{5, 'B'},
                                           HeaderCase{6, 'C'}, HeaderCase{7, 'G'}));

TEST_F(LinkerTest, LabelTableHoldsImageAddresses)
{
    ASSERT_EQ(Compile("#PROGRAM LBL\nP 0\n  LD R1\nL 2\n  LD R2\nE\n", 0), 0);
    ProgSpaceStr& s = Space();
    // Three entries of two bytes. Labels 0 and 1 are not defined and hold 0. Label 2 lies behind
    // the first instruction, so its address is above 42.
    ASSERT_EQ(s.Word(8), 6); // labels 0..2
    const std::uint8_t* t = s.image + s.Word(7);
    EXPECT_EQ(BE16(t), 0);
    EXPECT_EQ(BE16(t + 2), 0);
    EXPECT_GT(BE16(t + 4), 42);
}

TEST_F(LinkerTest, ProgramWithoutProcessZeroIsRefused)
{
    EXPECT_GT(Compile("#PROGRAM NOP0\nP 1\n  LD R1\nE\n", 0), 0);
    EXPECT_EQ(compiler->MessageIds().back(), 2072);
    // A refused program leaves no image behind: the length is 0 and the linked state is not set.
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);
    EXPECT_FALSE(compiler->GetState() & Compiler380::stLinked);
}

// What the reader cannot take as written is told at its line: a NUL byte ends the line's text (an
// error), a line past 254 characters loses its rest (fatal). A line of exactly 254 passes.
TEST_F(LinkerTest, ALineTheReaderCannotTakeWholeIsReported)
{
    // The explicit length keeps the text behind the NUL, where a plain literal would end after 7
    // characters. "  LD R1 ;" has 9 characters, so the fill makes lines of exactly 300 and 254.
    struct Case {
        std::string line;
        std::vector<int> ids;
    } cases[] = {
        {std::string("  LD R1\0 X", 11), {2058}},
        {"  LD R1 ;" + std::string(300 - 9, 'c'), {2011}},
        {"  LD R1 ;" + std::string(254 - 9, 'c'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        Compile("#PROGRAM READER\nP 0\n" + c.line + "\nE\n", 0);
        EXPECT_EQ(compiler->MessageIds(), c.ids);
        for (const auto& m : compiler->messages)
            EXPECT_EQ(m.line, 3);
    }
}

// A 16-bit number operand holds -32768 to 65535: beyond it is the range error, never a wrapped value.
TEST_F(LinkerTest, SixteenBitNumbersOutsideTheirRangeAreRefused)
{
    // Both ends of the range are accepted, the negative one as well as the unsigned one.
    for (const char* number : {"65535", "-1", "-32768", "0"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Compile(std::string("#PROGRAM RANGE\nP 0\n  ADD ") + number + "\nE\n", 0), 0);
        EXPECT_TRUE(compiler->messages.empty());
    }
    // Each would look valid if it wrapped: 65537 would become 1 in 16 bits and 4294967296 would
    // become 0 in 32. The last one does not even fit in 64 bits.
    for (const char* number : {"65536", "65537", "-32769", "100000", "4294967296", "99999999999999999999"}) {
        for (const char* mnemonic : {"ADD", "LD"}) {
            SCOPED_TRACE(std::string(mnemonic) + " " + number);
            Compile(std::string("#PROGRAM RANGE\nP 0\n  ") + mnemonic + " " + number + "\nE\n", 0);
            EXPECT_EQ(compiler->MessageIds(), std::vector<int>{2009});
        }
    }
}
