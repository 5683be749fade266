// Byte checks of the data areas, units, modules and USI modules after a compile.
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each Compile call writes a fresh main.kas into the test's own temporary folder and runs the
// fixture's compiler on it. The results stay in the compiler object, and Table and Data copy raw
// bytes out of it, so they show the latest compile.
class DataAreaTest : public CompilerTest {
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-data-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    // Compiles "#program T", the body and an empty process 0; returns the ids of the messages.
    std::vector<int> Compile(int type, const std::string& body, bool iec = false)
    {
        {
            // The inner scope closes the stream, so the whole file is on disk before the compiler
            // opens it. The body starts on the second line of main.kas, which expected message
            // positions count on.
            std::ofstream main(dir + "/main.kas");
            main << "#program T\n" << body << "P 0\nE\n";
        }
        // A test may compile several times with one compiler, and ids of an earlier call must not
        // be returned again.
        compiler->messages.clear();
        compiler->m_CpmOptions.type = type;
        compiler->m_bIecProject = iec;
        compiler->SetPathMacros(("$(KORVEL)=" + korvel + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        compiler->CompileProgram(nullptr, 0, nullptr);
        return compiler->MessageIds();
    }
    // Finds the table through its directory entry and returns it whole: two length bytes, n data
    // bytes and two sum bytes, so a length of 4 gives eight bytes. The table must be defined,
    // since an unused entry holds 0xFFFF, which is no offset.
    std::vector<std::uint8_t> Table(int number) const
    {
        const int at = compiler->m_TableDirectory[static_cast<size_t>(number)];
        const std::uint8_t* p = compiler->m_TableData.data() + at;
        const int n = p[0] << 8 | p[1];
        return std::vector<std::uint8_t>(p, p + n + 4);
    }
    // Does not look at m_nDAreaLength, so a test can also read past the used length and see that
    // nothing was written there.
    std::vector<std::uint8_t> Data(int from, int count) const
    {
        return std::vector<std::uint8_t>(compiler->m_DArea.begin() + from, compiler->m_DArea.begin() + from + count);
    }
    std::string dir;
    std::string korvel = KORVEL_RESOURCES_DIR;
};

using Bytes = std::vector<std::uint8_t>;
using Ids = std::vector<int>;

} // namespace

TEST_F(DataAreaTest, DataWordAtAnIndex)
{
    // The index 10 is a byte position: the word fills bytes 10 and 11, low byte first, and NEXT
    // follows at 12. Byte 9 lies in the gap and reads zero.
    EXPECT_EQ(Compile(0, "#data WORD 10, SPEED = 5\n#data BYTE NEXT = 7\n"), Ids{});
    EXPECT_EQ(Data(9, 4), (Bytes{0, 5, 0, 7}));
    EXPECT_EQ(compiler->m_nDAreaLength, 13);
}

TEST_F(DataAreaTest, TableWithoutValues)
{
    EXPECT_EQ(Compile(0, "#table BYTE[4] 3, TB\n#table WORD NEXT = $1234\n"), Ids{});
    EXPECT_EQ(compiler->m_TableDirectory[3], 0);
    // length 4, four zeros, the byte sum of the six bytes, all big-endian
    EXPECT_EQ(Table(3), (Bytes{0, 4, 0, 0, 0, 0, 0, 4}));
    // the next number follows; a WORD value is little-endian inside the table
    EXPECT_EQ(compiler->m_TableDirectory[4], 8);
    EXPECT_EQ(Table(4), (Bytes{0, 2, 0x34, 0x12, 0, 0x48}));
    EXPECT_EQ(compiler->m_TableDirectory[2], 0xFFFF);
}

TEST_F(DataAreaTest, FirstTableAtOffsetTwoOnType6)
{
    EXPECT_EQ(Compile(6, "#table BYTE FIRST = 1\n#table BYTE[2] SECOND = 2, 3\n"), Ids{});
    EXPECT_EQ(compiler->m_TableDirectory[0], 2);
    // Five bytes from offset 2 fill 2 to 6; the next free offset, 7, is raised to 8 for SECOND.
    EXPECT_EQ(Table(0), (Bytes{0, 1, 1, 0, 2}));
    // odd length made even for the next table
    EXPECT_EQ(compiler->m_TableDirectory[1], 8);
    EXPECT_EQ(Table(1), (Bytes{0, 2, 2, 3, 0, 7}));
}

TEST_F(DataAreaTest, BoolArrayTakesTwoBytes)
{
    // Ten flags are packed into two bytes with the first value in the lowest bit, so 1, 0, 1 gives
    // 0x05. NEXT at byte 2 shows that the array takes no more room.
    for (int type : {0, 4, 6, 7}) {
        for (bool iec : {false, true}) {
            EXPECT_EQ(Compile(type, "#data BOOL[10] FLAGS = 1, 0, 1\n#data BYTE NEXT = 9\n", iec), Ids{}) << type;
            EXPECT_EQ(Data(0, 3), (Bytes{0x05, 0x00, 0x09})) << type;
        }
    }
    EXPECT_EQ(Compile(0, "#data BIT[10] BITS = 1[8], 0, 1\n"), Ids{});
    EXPECT_EQ(Data(0, 2), (Bytes{0xFF, 0x02}));
    EXPECT_EQ(Compile(0, "#data BOOL[2] TWO = 1, 1, 1\n"), Ids{2101});
}

// A single elementary item takes every value that follows, one item after another (the areas
// are decompiled that way); a QWORD value wider than 32 bits is kept whole.
TEST_F(DataAreaTest, SingleItemTakesTheValuesThatFollow)
{
    EXPECT_EQ(Compile(0, "#data WORD 2, W = 1, $0302\n#data BYTE NEXT = 9, 'AB'\n"), Ids{});
    EXPECT_EQ(Data(2, 7), (Bytes{1, 0, 2, 3, 9, 'A', 'B'}));
    EXPECT_EQ(Compile(0, "#table BYTE B = $AA, $BB\n"), Ids{});
    EXPECT_EQ(Table(0), (Bytes{0, 2, 0xAA, 0xBB, 0x01, 0x67}));
    EXPECT_EQ(Compile(0, "#data BIT 3, F = 1, 0, 1, 1, 0, 0, 0, 0, 1\n"), Ids{});
    EXPECT_EQ(Data(3, 2), (Bytes{0x0D, 0x01}));
    EXPECT_EQ(Compile(0, "#data BYTE 254, FULL = 1, 2, 3\n"), Ids{2056});
    // $FFFFFFFF fits in 32 bits and has its top bit extended, so it is stored as eight FF bytes;
    // $123456789 is wider and keeps zero upper bytes.
    EXPECT_EQ(Compile(6, "#data QWORD Q = $FFFFFFFFFFFFFFFE, $FFFFFFFF, $123456789\n"), Ids{});
    EXPECT_EQ(Data(0, 24), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0}));
}

TEST_F(DataAreaTest, IecStringEscapes)
{
    EXPECT_EQ(Compile(6, "#data BYTE[3] STR = 'A$NB'\n", true), Ids{});
    EXPECT_EQ(Data(0, 3), (Bytes{0x41, 0x0A, 0x42}));
    // The letter after $ may be in either case. Two hex digits give one byte and four give two,
    // low byte first: $0042 is 0x42, 0x00.
    EXPECT_EQ(Compile(6, "#data BYTE[9] STR = '$$$'$l$P$r$T$41$0042'\n", true), Ids{});
    EXPECT_EQ(Data(0, 9), (Bytes{'$', '\'', 11, 12, 13, 9, 0x41, 0x42, 0}));
    // An unknown escape is reported, yet its letter is still stored.
    EXPECT_EQ(Compile(6, "#data BYTE[2] STR = '$Q'\n", true), Ids{2100});
    EXPECT_EQ(Data(0, 1), (Bytes{'Q'}));
    // an empty string stores one zero byte for a single BYTE item in IEC mode only
    EXPECT_EQ(Compile(6, "#data BYTE E = ''\n", true), Ids{});
    EXPECT_EQ(Compile(6, "#data BYTE E = ''\n"), Ids{2099});
}

TEST_F(DataAreaTest, DoubledQuoteOutsideIec)
{
    EXPECT_EQ(Compile(0, "#data BYTE[3] STR = 'A''B'\n"), Ids{});
    EXPECT_EQ(Data(0, 3), (Bytes{0x41, 0x27, 0x42}));
}
// The BOOL array forms: with an index, in a table, with keywords, a comment and a continued line.
TEST_F(DataAreaTest, BoolArrayForms)
{
    EXPECT_EQ(Compile(0, "#data BOOL[10] 4, FLAGS = 1, 0, 1\n"), Ids{});
    EXPECT_EQ(Data(4, 2), (Bytes{0x05, 0x00}));
    EXPECT_EQ(compiler->m_nDAreaLength, 6);
    EXPECT_EQ(Compile(6, "#table BOOL[10] FLAGS = 1, 0, 1\n"), Ids{});
    EXPECT_EQ(Table(0), (Bytes{0, 2, 0x05, 0, 0, 7}));
    for (const char* line : {"#data PUBLIC ALIGNED BOOL[10] FLAGS = 1, 0, 1\n", "#data BOOL[10] FLAGS = 1,0,1 ; x\n",
                             "#data BOOL[10] FLAGS = 1, 0,\n 1\n", "#data BOOL [10] FLAGS = 1, 0, 1\n"}) {
        EXPECT_EQ(Compile(6, line), Ids{}) << line;
        EXPECT_EQ(Data(0, 3), (Bytes{0x05, 0x00, 0x00})) << line;
        EXPECT_EQ(compiler->m_nDAreaLength, 2) << line;
    }
}

TEST_F(DataAreaTest, ModuleRecordsFollowTheirLengthByte)
{
    // The first number of a BYTE record is its length byte and must match the bytes that follow;
    // with BYTE[2] it comes from the array size. The records take 4 + 3 + 3 = 10 bytes.
    EXPECT_EQ(Compile(6, "#module BYTE 3, 1, 2, 3\n#module BYTE 2, 'AB'\n#module BYTE[2] 7, 8\n"), Ids{});
    EXPECT_EQ(Bytes(compiler->m_ModuleArea.begin(), compiler->m_ModuleArea.begin() + 11),
              (Bytes{3, 1, 2, 3, 2, 0x41, 0x42, 2, 7, 8, 0}));
    EXPECT_EQ(compiler->m_nModuleLength, 10);
    EXPECT_EQ(compiler->m_nModuleCount, 3);
    // A record of length zero is accepted and consists of its length byte alone.
    EXPECT_EQ(Compile(6, "#module BYTE 0\n"), Ids{});
    EXPECT_EQ(compiler->m_nModuleLength, 1);
    EXPECT_EQ(Compile(6, "#module BYTE 2, 1, 2, 3\n"), Ids{2101});
    EXPECT_EQ(Compile(6, "#module BYTE 3, 1, 2\n"), Ids{2102});
    EXPECT_EQ(Compile(6, "#module WORD 1\n"), Ids{2103});
    EXPECT_EQ(compiler->m_nModuleCount, 0);
    EXPECT_EQ(Compile(0, "#module BYTE 1, 1\n"), Ids{2211});
}

TEST_F(DataAreaTest, UnitRecords)
{
    EXPECT_EQ(Compile(0, "#unit 5, 2, 3, 4, 6, R10, Y3, $40, T7\n#unit 1, 0, 0, 0, 0, 0, %DW2, 0\n"
                         "#table BYTE[2] 4, TB = 1, 2\n#unit 2, 0, 0, 0, 0, 0, 0, $80, TB\n"),
              Ids{2071}); // the linker refuses the first unit: table 7 is not defined
    EXPECT_EQ(compiler->m_nUnitCount, 3);
    const std::uint8_t* r = compiler->m_UnitRecords.data();
    // Ten bytes per unit. The flag operand is merged into the first byte, 5 | $40 = 0x45, and the
    // second operand moves behind the next three. R10 becomes 0x8A, Y3 becomes 00 83, and the
    // table number closes the record high byte first; without a table it is FF FF.
    EXPECT_EQ(Bytes(r, r + 10), (Bytes{0x45, 0x03, 0x04, 0x06, 0x02, 0x8A, 0x00, 0x83, 0x00, 0x07}));
    EXPECT_EQ(Bytes(r + 10, r + 20), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x82, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(r + 20, r + 30), (Bytes{0x82, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(compiler->m_UnitPositions[1].line, 3);

    EXPECT_EQ(Compile(0, "#unit 256, 0, 0, 0, 0, 0, 0, 0\n"), Ids{2107});
    EXPECT_EQ(Compile(0, "#unit 1, 2, 3\n"), Ids{2108});
    EXPECT_EQ(Compile(0, "#unit 1, 0, 0, 0, 0, 0, 0, 0, T\n"), Ids{2108});
    EXPECT_EQ(Compile(0, "#unit 1, 0, 0, 0, 0, 0, 0, 0, ?\n"), Ids{2096});
    EXPECT_EQ(Compile(0, "#unit 1, 0, 0, 0, 0, 0, 0, 0, T1, 2\n"), Ids{2058});
    EXPECT_EQ(Compile(0, "#unit 1, 0, 0, 0, 0, 0, Q5, 0\n"), Ids{2058});
    EXPECT_EQ(compiler->m_nUnitCount, 1); // counted even when refused
    EXPECT_EQ(Compile(6, "#unit 1, 0, 0, 0, 0, 0, 0, 0\n"), Ids{2210});

    std::string many;
    for (int i = 0; i < 257; ++i)
        many += "#unit 1, 0, 0, 0, 0, 0, 0, 0\n";
    EXPECT_EQ(Compile(0, many), Ids{2104});
    EXPECT_EQ(compiler->messages[0].line, 258);
}

TEST_F(DataAreaTest, ReservedIndexBelowTheCursor)
{
    // B4 takes indexes 0 to 3 and leaves the cursor at 4: index 2 is refused, 4 itself is
    // accepted.
    EXPECT_EQ(Compile(6, "#reg BYTE[4] B4\n#reg RESERVED BYTE 2, RES\n"), Ids{2207});
    EXPECT_EQ(Compile(6, "#reg BYTE[4] B4\n#reg RESERVED BYTE 4, RES\n"), Ids{});
}

class UsiTest : public DataAreaTest {
protected:
    void SetUp() override
    {
        // Must come first, as it creates the folder that the copy goes into.
        DataAreaTest::SetUp();
        fs::copy(DataDir("usi"), dir + "/MODS", fs::copy_options::recursive);
    }
    Bytes Area() const { return compiler->m_UsiArea; }
};

TEST_F(UsiTest, PlacedNumberedAndListed)
{
    // A line without a number takes the one after the last: 0 at the start, 6 after 5. The
    // extension may be left out. ODD has three bytes, so the modules start at 0, 4 and 8, and the
    // last gets no filler byte: the end is 11.
    EXPECT_EQ(Compile(0, "#usi = MODS/ODD\n#usi 5, SECOND = MODS/ODD.UIA\n#usi NEXT = MODS\\ODD\n"), Ids{});
    // type 0 starts each module at an even offset; no relocation here
    EXPECT_EQ(Area(), (Bytes{0xAA, 0xBB, 0x01, 0x00, 0xAA, 0xBB, 0x01, 0x00, 0xAA, 0xBB, 0x01}));
    EXPECT_EQ(compiler->m_nUsiNextOffset, 11);
    EXPECT_EQ(compiler->m_UsiOffsets[0], 0);
    EXPECT_EQ(compiler->m_UsiOffsets[5], 4);
    EXPECT_EQ(compiler->m_UsiOffsets[6], 8);
    EXPECT_EQ(compiler->m_UsiOffsets[1], 0xFFFF);
    TxUsiCollection* usi = GetTheUsiCollection();
    ASSERT_EQ(usi->GetCount(), 3);
    const int numbers[] = {0, 5, 6};
    for (int i = 0; i < 3; ++i) {
        const std::string name = (*usi)[i]->name;
        EXPECT_EQ((*usi)[i]->number, numbers[i]);
        EXPECT_EQ(name.substr(name.size() - 8), "/ODD.dll") << name;
        EXPECT_TRUE(fs::exists(name.substr(0, name.size() - 4) + ".UIA")) << name;
    }
}

TEST_F(UsiTest, RelocatedForTheSmallTypes)
{
    // The module lies at offset 0, so 0xC002 is added to each address: LJMP 0010 becomes C012 and
    // LCALL 0100 becomes C102. The first two bytes stay as they are, although 0x12 is also the
    // LCALL code.
    EXPECT_EQ(Compile(2, "#usi = MODS/RELOC\n"), Ids{});
    // LJMP and LCALL get the base offset + 0xC002; the immediate 12 and the cut-off LJMP stay
    EXPECT_EQ(Area(), (Bytes{0x12, 0x34, 0x02, 0xC0, 0x12, 0x00, 0x12, 0xC1, 0x02, 0x74, 0x12, 0x02, 0x00}));
    EXPECT_EQ(Compile(0, "#usi = MODS/RELOC.UIM\n"), Ids{});
    EXPECT_EQ(Area()[3], 0x00); // not relocated on type 0
}

TEST_F(UsiTest, BareNameIsLookedForInTheUsiFolder)
{
    fs::copy_file(std::string(KORVEL_RESOURCES_DIR) + "/tARN.SYS", dir + "/MODS/tARN.SYS");
    // Must be set before Compile, which builds the $(KORVEL) macro from it. tARN.SYS was copied
    // because this folder now takes the place of the resource folder.
    korvel = dir + "/MODS";
    // The comma stays even when no name is given; a number followed directly by = is refused with
    // 2058.
    EXPECT_EQ(Compile(4, "#usi 3, = BARE\n"), Ids{});
    EXPECT_EQ(Area(), (Bytes{0x00, 0x00, 0x02, 0x80, 0x02}));
    EXPECT_EQ(compiler->m_UsiOffsets[3], 0);
    ASSERT_EQ(GetTheUsiCollection()->GetCount(), 1);
    EXPECT_EQ((*GetTheUsiCollection())[0]->number, 3);
}

TEST_F(UsiTest, Refusals)
{
    EXPECT_EQ(Compile(3, "#usi = MODS/ODD\n"), Ids{2021});
    EXPECT_EQ(Compile(0, "#usi 2, = MODS/ODD\n#usi 2, = MODS/ODD\n"), Ids{2022});
    EXPECT_EQ(Compile(0, "#usi = MODS/EMPTY\n"), Ids{2023});
    EXPECT_EQ(Compile(0, "#usi = MODS/NONE\n"), Ids{2034});
    EXPECT_EQ(Compile(0, "#usi 1024, = MODS/ODD\n"), Ids{2009});
    EXPECT_EQ(Compile(0, "#usi 1 = MODS/ODD\n"), Ids{2058});
    EXPECT_EQ(Compile(0, "#usi @ MODS/ODD\n"), Ids{2058});
    EXPECT_EQ(Compile(0, "#usi NAME MODS/ODD\n"), Ids{2053});
    EXPECT_EQ(Compile(0, "#usi = " + std::string(130, 'A') + "\n"), Ids{2097});
    EXPECT_EQ(GetTheUsiCollection()->GetCount(), 0);
}
