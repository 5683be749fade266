/*
 * Checks that a held program, its table space and its memo tables survive being written to disk
 * and read back, and that damaged, missing or oversized files are refused. Hold builds an image
 * with both CRCs and keeps copies; Write and Read go through the program file and its .ktb and
 * .mem companions in a temporary directory, and the tests compare memory and files with the
 * copies. The image lives in the space returned by the static GetProgSpace, so Hold has to run
 * before Write, and Read replaces what Hold put there.
 */
#include "compiler/CpmOptions.h"
#include "kvutils/Crc16.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/ProgramFiles.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FileType {
    char letter;
    const char* ext;
    // Counted in units of 16 bytes for type G and in single bytes for the others, so the 40 of the
    // G row is a body of 640 bytes.
    std::uint16_t bodyUnits;  // word 4
    std::uint16_t tableBytes; // types B, C, G: the table space (word 19)
    std::uint16_t trailing;   // types A-E: bytes after the body, counted in word 19
    std::uint32_t memoBytes;
};

// The tests and kDamages pick rows by index, so inserting or reordering rows changes what they
// check. B appears twice because a table length of zero still leaves it a type with a table file.
// The 0xFFFF of C is the largest length a 16-bit word 19 can carry.
const FileType kTypes[] = {
    {'A', ".38A", 300, 0, 40, 0}, {'S', ".38S", 260, 0, 0, 17},       {'M', ".38M", 400, 0, 12, 0x8000},
    {'E', ".38E", 300, 0, 64, 5}, {'D', ".38D", 512, 0, 2, 0},        {'B', ".38B", 300, 120, 0, 9},
    {'B', ".38B", 300, 0, 0, 0},  {'C', ".24C", 700, 0xFFFF, 0, 300}, {'G', ".24G", 40, 500, 0, 64},
};

// The letter alone would not tell the two B rows apart in a failure trace, so the table and memo
// sizes are added.
std::string Describe(const FileType& t) {
    return std::string(1, t.letter) + " table " + std::to_string(t.tableBytes) + " memo " +
           std::to_string(t.memoBytes);
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// existence separately where it matters.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are on disk before the next call reads them.
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ProgramFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvel-pfiles-XXXXXX";
        // mkdtemp overwrites the X characters in place, which is why the template is a writable
        // array and not a string literal. Each test gets a directory of its own.
        dir = mkdtemp(tmpl);
        held = std::make_unique<ProgSpaceClass>();
    }
    void TearDown() override {
        held.reset();
        fs::remove_all(dir);
    }

    // Holds a linked-looking image of the type: patterned body and tables, both CRCs stored.
    void Hold(const FileType& t) {
        ProgSpaceStr* s = ProgSpaceClass::GetProgSpace();
        std::memset(s->image, 0, kProgramImageSize);
        const std::uint32_t unit = t.letter == 'G' ? 16 : 1;
        // For the first row this is 42 + 300 = 342, and the 40 trailing bytes bring the length to
        // 382. For G it is 42 + 40 * 16 = 682, with nothing added, because its tables lie in the
        // table buffer.
        const std::uint32_t bodyEnd = kProgramHeaderSize + std::uint32_t(t.bodyUnits) * unit;
        const bool tables = t.letter == 'B' || t.letter == 'C' || t.letter == 'G';
        const std::uint32_t length = bodyEnd + (tables ? 0 : t.trailing);
        for (std::uint32_t n = kProgramHeaderSize; n < length; ++n)
            s->image[n] = static_cast<std::uint8_t>(n * 7 + t.letter);
        SetHeaderWord(s->image, 1, 60);
        SetHeaderWord(s->image, 4, t.bodyUnits);
        SetHeaderWord(s->image, 9, 100);
        // Word 19 has two meanings: the size of the separate table space for B, C and G, and the
        // length of the whole image in bytes for the other types.
        SetHeaderWord(s->image, 19, tables ? t.tableBytes : static_cast<std::uint16_t>(length));
        s->image[102] = static_cast<std::uint8_t>(t.letter);
        for (std::uint32_t n = 0; n < t.tableBytes; ++n)
            s->tableBuffer[n] = static_cast<std::uint8_t>(n * 3 + 1);
        // The CRCs are computed while the header words are in their big-endian file order, then
        // the words are swapped back. The body CRC goes in before the header CRC, and leaving out
        // the second swap would make the later header reads return reversed words.
        SwapProgramHeaderWords(s->image);
        ASSERT_NE(StoreProgramCrc(s->image), 0);
        StoreProgramHeaderCrc(s->image);
        SwapProgramHeaderWords(s->image);
        // The table space has to be attached before the length is asked for: without one,
        // GetImageLength takes word 19 as the image length, which for these types is the table
        // size.
        held->SetImage(length, tables ? s->tableBuffer : nullptr);
        ASSERT_EQ(s->GetImageLength(), length);

        memo.Clear();
        for (std::uint32_t n = 0; n < t.memoBytes; ++n)
            memo.m_Data[n] = static_cast<std::uint8_t>(n ^ 0x5A);
        memo.SetLength(t.memoBytes);

        // Independent copies, taken after the CRCs are stored, because Read later overwrites the
        // shared space and the memo object.
        image.assign(s->image, s->image + length);
        table.assign(s->tableBuffer, s->tableBuffer + (tables ? t.tableBytes : 0));
        memoBytes.assign(memo.m_Data, memo.m_Data + memo.GetLength());
    }

    std::string Path(const FileType& t) const { return dir + "/PROG" + t.ext; }
    // Returns 0 on success. The companion names come from the program path with its extension
    // replaced, so PROG.38A goes with PROG.ktb and PROG.mem.
    int Write(const FileType& t) { return WriteProgramFiles(*held, memo, Path(t).c_str(), ".ktb", ".mem"); }
    int Read(const FileType& t) { return ReadProgramFiles(*held, memo, Path(t).c_str(), ".ktb", ".mem"); }

    std::string dir;
    std::unique_ptr<ProgSpaceClass> held;
    KvMemoTabSpace memo;
    std::vector<std::uint8_t> image, table, memoBytes;
};

TEST_F(ProgramFilesTest, EveryTypeWrittenAndReadBack) {
    for (const FileType& t : kTypes) {
        SCOPED_TRACE(Describe(t));
        Hold(t);
        ASSERT_EQ(Write(t), 0);
        ProgSpaceStr* s = ProgSpaceClass::GetProgSpace();
        EXPECT_EQ(std::memcmp(s->image, image.data(), image.size()), 0)
            << "the held image keeps memory order";

        // On disk the header words are big-endian and the header CRC follows them high byte first.
        std::vector<std::uint8_t> onDisk = ReadAll(Path(t));
        ASSERT_EQ(onDisk.size(), image.size());
        // Word 1 holds 60, so it lies in memory as 3C 00 and in the file as 00 3C. The comparison
        // expects a little-endian host.
        for (int w = 0; w < 20; ++w) {
            EXPECT_EQ(onDisk[2 * w], image[2 * w + 1]);
            EXPECT_EQ(onDisk[2 * w + 1], image[2 * w]);
        }
        std::uint16_t crc = ComputeCrc16(onDisk.data(), 40);
        EXPECT_EQ(onDisk[40], crc >> 8);
        EXPECT_EQ(onDisk[41], crc & 0xFF);
        // Type B gets a table file even when its table is empty; a memo file appears just when
        // there are memo bytes.
        EXPECT_EQ(fs::exists(dir + "/PROG.ktb"), !table.empty() || t.letter == 'B');
        EXPECT_EQ(fs::exists(dir + "/PROG.mem"), t.memoBytes != 0);

        // Overwriting both buffers makes sure that a later match comes from the files and not from
        // what Hold left behind.
        std::memset(s->image, 0xEE, kProgramImageSize);
        std::memset(s->tableBuffer, 0xEE, kTableSpaceSize);
        memo.Clear();
        ASSERT_EQ(Read(t), 0);
        EXPECT_EQ(held->GetLength(), image.size());
        EXPECT_EQ(std::memcmp(s->image, image.data(), image.size()), 0);
        if (!table.empty()) {
            ASSERT_NE(s->tableSpace, nullptr);
            EXPECT_EQ(std::memcmp(s->tableSpace, table.data(), table.size()), 0);
        }
        EXPECT_EQ(memo.GetLength(), memoBytes.size());
        // As vectors: an empty one has no data pointer to hand to memcmp.
        EXPECT_EQ(std::vector<std::uint8_t>(memo.m_Data, memo.m_Data + memo.GetLength()), memoBytes);
        // With true as second argument the type is given only if the header CRC holds, so this
        // also checks the header that was read.
        EXPECT_EQ(held->GetCpmType(0, true), GetCpmTypeOfLetter(t.letter));
        // Clears the companions so that the existence checks of the next row see its own files.
        fs::remove(dir + "/PROG.ktb");
        fs::remove(dir + "/PROG.mem");
    }
}

TEST_F(ProgramFilesTest, AProgramWithoutTablesDeletesStaleFiles) {
    const FileType t = kTypes[0];
    // The different case of the name is deliberate: the stale table file must be found although it
    // is not spelled PROG.ktb.
    WriteAll(dir + "/prog.KTB", {1, 2, 3});
    WriteAll(dir + "/PROG.mem", {4, 5});
    Hold(t);
    ASSERT_EQ(Write(t), 0);
    EXPECT_FALSE(fs::exists(dir + "/prog.KTB"));
    EXPECT_FALSE(fs::exists(dir + "/PROG.mem"));
    EXPECT_TRUE(fs::exists(Path(t)));
}

TEST_F(ProgramFilesTest, TypeBWithTableLengthZeroWritesAnEmptyTableFileAndReadsWithoutIt) {
    const FileType t = kTypes[6];
    Hold(t);
    ASSERT_EQ(Write(t), 0);
    ASSERT_TRUE(fs::exists(dir + "/PROG.ktb"));
    EXPECT_EQ(fs::file_size(dir + "/PROG.ktb"), 0u);
    // Word 19 is zero here, so Read has no table bytes to fetch and accepts the missing file. With
    // 120 bytes announced, the same absence gives 1 in kDamages.
    fs::remove(dir + "/PROG.ktb");
    EXPECT_EQ(Read(t), 0);
    EXPECT_EQ(held->GetLength(), image.size());
}

// One way of spoiling a file that was written correctly. The file is null for the program file
// itself, and the steps not wanted are set to -1.
struct Damage {
    const char* what;
    std::size_t typeIndex;
    const char* file; // extension of the file damaged
    long changeAt;    // byte XORed with 0x01, or -1
    // The value -2 removes the file altogether.
    long cutTo;       // length the file is cut to, or -1
    long growTo;      // length the file is grown to, or -1
    int result;
};

// Altered or shortened contents give 2; a file that is missing or one byte too large for its
// buffer gives 1. The offsets follow the layout: 41 is the low byte of the header CRC, and 42 + 40
// * 16 - 1 = 681 is the last byte of the G body, where its CRC ends.
const Damage kDamages[] = {
    {"header byte 5 of A", 0, nullptr, 5, -1, -1, 2},
    {"header byte 5 of G", 8, nullptr, 5, -1, -1, 2},
    {"header CRC of C", 7, nullptr, 41, -1, -1, 2},
    {"body byte of S", 1, nullptr, 200, -1, -1, 2},
    {"body CRC of G", 8, nullptr, 42 + 40 * 16 - 1, -1, -1, 2},
    {"body byte of B", 5, nullptr, 43, -1, -1, 2},
    {"cut inside the header", 0, nullptr, -1, 30, -1, 2},
    {"cut before the type letter", 0, nullptr, -1, 90, -1, 2},
    {"cut inside the body", 3, nullptr, -1, 250, -1, 2},
    {"cut inside the trailing tables", 0, nullptr, -1, 42 + 300 + 20, -1, 2},
    {"empty file", 4, nullptr, -1, 0, -1, 2},
    {"table space cut short", 5, ".ktb", -1, 100, -1, 2},
    {"table space missing", 5, ".ktb", -1, -2, -1, 1},
    {"program file beyond the image", 0, nullptr, -1, -1, long(kProgramImageSize) + 1, 1},
    {"table space beyond its buffer", 7, ".ktb", -1, -1, long(kTableSpaceSize) + 1, 1},
    {"program file missing", 2, nullptr, -1, -2, -1, 1},
};

TEST_F(ProgramFilesTest, DamagedFilesAreRefusedAndLeaveNoProgram) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        const FileType& t = kTypes[d.typeIndex];
        // Holding and writing afresh for each row keeps one damage from reaching the next, and
        // leaves a program in memory that the failing Read must clear.
        Hold(t);
        ASSERT_EQ(Write(t), 0);
        std::string target = d.file ? dir + "/PROG" + d.file : Path(t);
        if (d.cutTo == -2) {
            fs::remove(target);
        } else {
            std::vector<std::uint8_t> bytes = ReadAll(target);
            if (d.changeAt >= 0)
                bytes.at(static_cast<std::size_t>(d.changeAt)) ^= 0x01;
            if (d.cutTo >= 0)
                bytes.resize(static_cast<std::size_t>(d.cutTo));
            if (d.growTo >= 0)
                bytes.resize(static_cast<std::size_t>(d.growTo), 0);
            WriteAll(target, bytes);
        }
        EXPECT_EQ(Read(t), d.result);
        EXPECT_EQ(held->GetLength(), 0u);
        EXPECT_EQ(held->GetIdBlock(), nullptr);
        EXPECT_EQ(ProgSpaceClass::GetProgSpace()->tableSpace, nullptr);
        EXPECT_EQ(memo.GetLength(), 0u);
        fs::remove(dir + "/PROG.ktb");
        fs::remove(dir + "/PROG.mem");
    }
}

TEST_F(ProgramFilesTest, MemoTablesBeyondTheirImageAreIgnored) {
    const FileType t = kTypes[0];
    Hold(t);
    ASSERT_EQ(Write(t), 0);
    WriteAll(dir + "/PROG.mem", std::vector<std::uint8_t>(KvMemoTabSpace::kSize + 1, 0x33));
    // A leftover byte from before the read, to show that an oversized memo file empties the memo
    // tables while the program itself still loads.
    memo.m_Data[0] = 9;
    memo.SetLength(1);
    EXPECT_EQ(Read(t), 0);
    EXPECT_EQ(memo.GetLength(), 0u);
    EXPECT_EQ(memo.m_Data[0], 0);
    EXPECT_EQ(held->GetLength(), image.size());

    // Exactly the memo image is taken.
    WriteAll(dir + "/PROG.mem", std::vector<std::uint8_t>(KvMemoTabSpace::kSize, 0x33));
    EXPECT_EQ(Read(t), 0);
    EXPECT_EQ(memo.GetLength(), KvMemoTabSpace::kSize);
    EXPECT_EQ(memo.m_Data[KvMemoTabSpace::kSize - 1], 0x33);
}

TEST_F(ProgramFilesTest, WithoutAMemoExtensionTheMemoFileIsLeftAlone) {
    const FileType t = kTypes[1];
    Hold(t);
    WriteAll(dir + "/PROG.mem", {7});
    // The table extension is given without its dot here and is accepted as well. The null memo
    // extension leaves the file with its single 7, although 17 memo bytes are held.
    ASSERT_EQ(WriteProgramFiles(*held, memo, Path(t).c_str(), "ktb", nullptr), 0);
    EXPECT_EQ(ReadAll(dir + "/PROG.mem"), std::vector<std::uint8_t>{7});
    EXPECT_EQ(ReadProgramFiles(*held, memo, Path(t).c_str(), "ktb", nullptr), 0);
    EXPECT_EQ(memo.GetLength(), 0u);
}

TEST_F(ProgramFilesTest, AWriteFailingHalfWayKeepsThePreviousFiles) {
    const FileType t = kTypes[5]; // program, table and memo files
    Hold(t);
    ASSERT_EQ(Write(t), 0);
    const auto program = ReadAll(Path(t)), tables = ReadAll(dir + "/PROG.ktb"), memos = ReadAll(dir + "/PROG.mem");
    // Changes a byte at offset 42, inside the first 64 bytes, so even a partly written new program
    // file would differ from the saved copy.
    ProgSpaceClass::GetProgSpace()->image[kProgramHeaderSize] ^= 0xFF;
    int rc = 0;
    {
        // The program needs 342 bytes and the table 120, so neither fits, while the 9 memo bytes
        // would. The block confines the limit to this one write.
        testsupport::FileSizeLimit full(64);
        rc = Write(t);
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ReadAll(Path(t)), program);
    EXPECT_EQ(ReadAll(dir + "/PROG.ktb"), tables);
    EXPECT_EQ(ReadAll(dir + "/PROG.mem"), memos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << "no temporary file left";
}

TEST_F(ProgramFilesTest, WritingRefusals) {
    const FileType t = kTypes[0];
    Hold(t);
    EXPECT_EQ(WriteProgramFiles(*held, memo, (dir + "/missing/PROG.38A").c_str(), ".ktb", ".mem"), 1);
    // After Clear there is nothing to write, and the refusal must not create an empty program
    // file.
    held->Clear();
    EXPECT_EQ(Write(t), 1) << "no program held";
    EXPECT_FALSE(fs::exists(Path(t)));
}

} // namespace
