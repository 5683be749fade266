/*
 * Stores the results of a compile in an archive, loads them back and checks the global
 * collections: program image, trace table, symbols, units, instances and debug objects. Loading
 * replaces what those globals hold, so the tests compile first, store, sometimes alter the file or
 * the results, and then load. An archive may end before its optional parts and still load, while a
 * damaged one must fail and leave nothing from the earlier compile behind. The clock is fixed for
 * each test, which lets two archives be compared byte by byte.
 */
#include "compiler/CompileResults.h"
#include "kvutils/KvArchive.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/KvDebugObjectCollection.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/KvTarnLibrary.h"
#include "PouTestSupport.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "compiler/TxUsiCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<char>;

std::uint32_t FixedStamp() {
    return 1700000000u;
}

// Searches raw bytes because an archive contains zeros, where a C string search would stop. An
// absent text gives npos, which callers must not use as an offset.
std::size_t Find(const Bytes& b, const char* text) {
    auto at = std::search(b.begin(), b.end(), text, text + std::strlen(text));
    return at == b.end() ? std::string::npos : static_cast<std::size_t>(at - b.begin());
}

const char* kProgram = "#PROGRAM STORED, V1.0\n"
                       "#DEFPOU FB1 BYTE A, BYTE B\n"
                       "#REG FB1 MOTOR\n"
                       "#TABLE BYTE[2] SECOND = 2, 3\n"
                       "P 0\n"
                       "  CAL FB1_L0\n"
                       "#DEBUG INT Motor~A\n"
                       "E\n"
                       "P 1\n"
                       "#POU FB1\n"
                       "FB1_L0:\n"
                       "  LD R1\n"
                       "  RET\n"
                       "#ENDPOU\n"
                       "E\n";

} // namespace

class ResultArchiveTest : public CompiledProgramTest {
protected:
    void SetUp() override {
        CompiledProgramTest::SetUp();
        // The clock hook is a global, so TearDown has to reset it or later tests would get the
        // fixed stamp too.
        g_pCompileResultClock = FixedStamp;
        path = dir + "/main.prg";
    }
    void TearDown() override {
        g_pCompileResultClock = nullptr;
        CompiledProgramTest::TearDown();
    }
    // Makes sure there is an image, one unit and one debug object, so that a count of zero after a
    // load means something. A failed ASSERT leaves only this helper, not the calling test.
    void CompileStored(int type = 6) {
        ASSERT_EQ(Compile(kProgram, type), 0)
            << (compiler->messages.empty() ? "" : compiler->messages[0].text);
        ASSERT_GT(GetTheProgSpace()->GetLength(), 0u);
        ASSERT_EQ(GetThePouCallTree()->GetCount(), 1);
        ASSERT_EQ(GetTheDebugObjects()->GetCount(), 1);
    }
    int Load() {
        bool modified = false;
        std::uint32_t stamp = 0;
        return LoadCompileResults(path.c_str(), modified, stamp);
    }
    // Nothing of a compile is held.
    void ExpectNothingHeld() {
        // A compile normally fills these collections just before the load, so zeros here show that
        // the failed load also cleared the earlier results.
        EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);
        EXPECT_EQ(GetTheTraceClass()->GetCount(), 0);
        EXPECT_EQ(GetTheCompiledFiles()->GetCount(), 0);
        EXPECT_EQ(GetThePouCallTree()->GetCount(), 0);
        EXPECT_EQ(GetThePouInstances()->GetCount(), 0);
        EXPECT_EQ(GetTheDebugObjects()->GetCount(), 0);
        EXPECT_EQ(GetTheLookupTable()->FindSymbolInScope(0, "FB1"), nullptr);
        EXPECT_FALSE(compiler->GetState() & Compiler380::stLinked);
    }
    std::string path;
};

TEST_F(ResultArchiveTest, StoredResultsLoadBackEqual) {
    CompileStored();
    const std::uint32_t length = GetTheProgSpace()->GetLength();
    // Copied because the next compile replaces the image in memory.
    const std::vector<std::uint8_t> image(ProgSpaceClass::GetProgSpace()->image,
                                          ProgSpaceClass::GetProgSpace()->image + length);
    const int traces = GetTheTraceClass()->GetCount();
    EXPECT_EQ(StoreCompileResults(path.c_str(), true, 0), FixedStamp());
    const Bytes first = ReadBytes(path);
    ASSERT_EQ(first.size() > 40, true);
    // A stored string is a four-byte length followed by its characters without a terminator, so
    // the text begins at offset 4.
    EXPECT_EQ(std::string(first.data() + 4, 4), "tARN");

    // Something else in memory, then the archive read back.
    ASSERT_EQ(Compile("#PROGRAM OTHER\nP 0\n  LD R9\nE\n", 0), 0);
    bool modified = false;
    std::uint32_t stamp = 0;
    ASSERT_EQ(LoadCompileResults(path.c_str(), modified, stamp), 0);
    EXPECT_TRUE(modified);
    EXPECT_EQ(stamp, FixedStamp());
    EXPECT_TRUE(compiler->GetState() & Compiler380::stLinked);
    ASSERT_EQ(GetTheProgSpace()->GetLength(), length);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ProgSpaceClass::GetProgSpace()->image));
    EXPECT_NE(ProgSpaceClass::GetProgSpace()->tableSpace, nullptr);
    EXPECT_EQ(GetTheTraceClass()->GetCount(), traces);
    EXPECT_NE(GetTheLookupTable()->FindSymbolInScope(0, "FB1"), nullptr);
    const KvPouNodeCollection& tree = *GetThePouCallTree();
    ASSERT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(tree.At(0)->GetFullName(), "FB1_L0");
    EXPECT_EQ(GetTheTraceClass()->At(LinkedTraceIndex(tree.At(0)->m_ptiStart))->line, 11);
    // Units, calls and debug objects refer to trace records by index. Looking up the source line
    // behind each index proves that the references still fit the reloaded trace table.
    EXPECT_EQ(GetTheTraceClass()->At(LinkedTraceIndex(tree.Root().CallAt(0).trace))->line, 6);
    ASSERT_NE(GetThePouInstances()->FindInstance("MOTOR"), nullptr);
    ASSERT_EQ(GetTheDebugObjects()->GetCount(), 1);
    EXPECT_EQ((*GetTheDebugObjects())[0]->GetText(), "Motor~A");
    EXPECT_EQ(GetTheTraceClass()->At(LinkedTraceIndex((*GetTheDebugObjects())[0]->m_ptiTrace))->line, 6);

    // Storing again with the loaded stamp must reproduce the file exactly, which also covers
    // fields that have no check of their own above.
    StoreCompileResults(path.c_str(), true, stamp);
    EXPECT_EQ(ReadBytes(path), first);
}

TEST_F(ResultArchiveTest, VersionsAndHeader) {
    CompileStored();
    StoreCompileResults(path.c_str(), false, 0);
    const Bytes good = ReadBytes(path);
    Bytes b = good;
    // The two header strings take 8 bytes each, so the version starts at offset 16 with its low
    // byte first; changing this byte alone changes 0x4000x.
    b[16] = 0x01; // 0x40001
    WriteBytes(path, b);
    EXPECT_EQ(Load(), 1000);
    ExpectNothingHeld();
    b[16] = 0x02; // 0x40002 reads as the current layout when the tags are there
    WriteBytes(path, b);
    EXPECT_EQ(Load(), 0);
    // A first string longer than its buffer fails the header check.
    Bytes longer = {16, 0, 0, 0};
    const std::string magic = "tARNtARNtARNtARN";
    longer.insert(longer.end(), magic.begin(), magic.end());
    // Skips the first 8 bytes of the good file, the old length and its four characters, so
    // everything after the first string is unchanged.
    longer.insert(longer.end(), good.begin() + 8, good.end());
    WriteBytes(path, longer);
    EXPECT_EQ(Load(), 1000);
    bool modified = false;
    std::uint32_t stamp = 0;
    EXPECT_EQ(LoadCompileResults((dir + "/missing.prg").c_str(), modified, stamp), 1000);
}

// Writes the 0x40002 layout by hand, with fixed 48-byte trace records and a table of file names.
// The order of the writes is the format, so none may be moved.
TEST_F(ResultArchiveTest, OldLayoutReadsTheTraceBlock) {
    CompileStored(0);
    const std::uint32_t length = GetTheProgSpace()->GetLength();
    {
        // The block ends the archive's life, so the file is complete before it is loaded.
        KvArchive ar(path.c_str(), KvArchive::store);
        ar.WriteString("tARN");
        ar.WriteString(".prg");
        ar << std::uint32_t(0x40002) << std::uint32_t(12345) << std::uint8_t(0);
        GetTheLookupTable()->Serialize(ar);
        ar << length;
        ar.Write(ProgSpaceClass::GetProgSpace()->image, length);
        ar.Write("<memotables>", 12);
        ar << std::uint32_t(0);
        ar.Write("[TraceClass]", 12);
        ar << std::int32_t(64) << std::int32_t(64) << std::int32_t(2);
        for (int i = 0; i < 2; ++i) {
            unsigned char old[48] = {};
            // Only the line differs between the two records, 10 and 11. The checks read the second
            // one, so a wrong record size would show up as wrong fields.
            old[0] = static_cast<unsigned char>(10 + i); // line
            old[4] = 0xC1;                               // file 1 (bits 6-7 dropped)
            old[5] = 0x06;                               // macro flags
            old[8] = 0x23;                               // depth 3
            // 0x23 has bit 5 set as well; the expected depth of 3 shows that this bit is left out.
            old[12] = 0x34;
            old[13] = 0x12; // address 0x1234
            old[14] = 0x15; // descriptor
            old[16] = 0x78;
            old[17] = 0x56; // operand word
            old[24] = 0xAA;
            old[31] = 0xBB; // operand bytes 0 and 7
            old[36] = 0;    // source file 0
            old[40] = 77;   // source line
            old[44] = 3;    // POU scope
            ar.Write(old, sizeof old);
        }
        char names[128][260] = {};
        std::strcpy(names[0], "MAIN.KAS");
        std::strcpy(names[1], "DEFS.KAS");
        std::strcpy(names[3], "AFTER.KAS"); // after the first empty name: not taken
        // All 128 names of 260 bytes are written, used or not, because the USI modules follow
        // directly after this fixed-size table.
        ar.Write(names, sizeof names);
        GetTheUsiCollection()->Serialize(ar);
    }
    // Starts as true, so the false expected below can only come from the flag byte in the archive.
    bool modified = true;
    std::uint32_t stamp = 0;
    ASSERT_EQ(LoadCompileResults(path.c_str(), modified, stamp), 0);
    EXPECT_FALSE(modified);
    EXPECT_EQ(stamp, 12345u);
    ASSERT_EQ(GetTheTraceClass()->GetCount(), 2);
    const TraceInfo& t = *GetTheTraceClass()->At(1);
    EXPECT_EQ(t.line, 11);
    EXPECT_EQ(t.file, 1);
    EXPECT_EQ(t.macroFlags, 0x06);
    EXPECT_EQ(t.macroDepth, 3);
    EXPECT_EQ(t.address, 0x1234u);
    EXPECT_EQ(t.descriptor, 0x15u);
    EXPECT_EQ(t.operandWord, 0x5678);
    EXPECT_EQ(t.operand[0], 0xAA);
    EXPECT_EQ(t.operand[7], 0xBB);
    EXPECT_EQ(t.sourceFile, 0);
    EXPECT_EQ(t.sourceLine, 77);
    EXPECT_EQ(t.pouScope, 3);
    ASSERT_EQ(GetTheCompiledFiles()->GetCount(), 2);
    EXPECT_STREQ(GetTheCompiledFiles()->GetName(1), "DEFS.KAS");
    EXPECT_EQ(GetThePouCallTree()->GetCount(), 0);
    EXPECT_EQ(GetTheDebugObjects()->GetCount(), 0);
}

TEST_F(ResultArchiveTest, ArchiveEndingAfterTheUsiModulesHasNoUnits) {
    CompileStored();
    StoreCompileResults(path.c_str(), false, 0);
    Bytes b = ReadBytes(path);
    const std::size_t at = Find(b, "<PouTreeAndLib1>");
    ASSERT_NE(at, std::string::npos);
    // Cutting right at the tag removes the units and everything stored after them, but leaves the
    // trace table before it whole.
    b.resize(at);
    WriteBytes(path, b);
    EXPECT_EQ(Load(), 0);
    EXPECT_GT(GetTheTraceClass()->GetCount(), 0);
    EXPECT_EQ(GetThePouCallTree()->GetCount(), 0);
    EXPECT_EQ(GetThePouCallTree()->Root().GetCount(), 0);
    EXPECT_EQ(GetThePouInstances()->GetCount(), 0);
    EXPECT_EQ(GetTheDebugObjects()->GetCount(), 0);
    EXPECT_EQ(GetTheLibraries()->GetCount(), 0);

    // Without the debug objects' tag only they are empty.
    CompileStored();
    StoreCompileResults(path.c_str(), false, 0);
    b = ReadBytes(path);
    b.resize(Find(b, "<DebugObjectsIdString>"));
    WriteBytes(path, b);
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(GetThePouCallTree()->GetCount(), 1);
    EXPECT_EQ(GetTheDebugObjects()->GetCount(), 0);
}

// An empty image answers 1000 like a damaged archive, yet the other parts are kept: the unit is
// loaded, and only the linked state stays off.
TEST_F(ResultArchiveTest, NoProgramLoadsTheRestAndAnswers1000) {
    CompileStored();
    GetTheProgSpace()->SetImage(0, nullptr);
    StoreCompileResults(path.c_str(), false, 0);
    EXPECT_EQ(Load(), 1000);
    EXPECT_EQ(GetThePouCallTree()->GetCount(), 1);
    EXPECT_FALSE(compiler->GetState() & Compiler380::stLinked);
}

struct Damage {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and reach the results
    // through the globals.
    void (*spoil)(); // applied to the results before they are stored
    int expected;
};

TEST_F(ResultArchiveTest, InconsistentRecordsFailTheLoad) {
    // Each record is well formed but points at something that is not there: trace index 100000, or
    // unit 7 or 9 where only one unit exists. The load must therefore check references and not
    // just lengths.
    const Damage cases[] = {
        {"unit start outside the trace table",
         [] { GetThePouCallTree()->At(0)->m_ptiStart = MakeLinkedTraceReference(100000); }, 1000},
        {"call to a unit that does not exist", [] { GetThePouCallTree()->At(0)->AddCall(7, nullptr); }, 1000},
        {"instance of a unit that does not exist", [] { GetThePouInstances()->AddInstance("GHOST", 9); },
         1000},
        {"debug object outside the trace table",
         [] { (*GetTheDebugObjects())[0]->m_ptiTrace = MakeLinkedTraceReference(100000); }, 1000},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        // Compiled anew for each case, since the previous one spoiled the results and its failed
        // load emptied them.
        CompileStored();
        c.spoil();
        StoreCompileResults(path.c_str(), false, 0);
        EXPECT_EQ(Load(), c.expected);
        ExpectNothingHeld();
    }
}

TEST_F(ResultArchiveTest, DamagedBytesFailCleanly) {
    CompileStored();
    StoreCompileResults(path.c_str(), false, 0);
    const Bytes good = ReadBytes(path);
    // Cut anywhere before the optional tail: the load fails and holds nothing.
    const std::size_t tail = Find(good, "<PouTreeAndLib1>");
    // The step grows with the offset: the first 16 cuts are one byte apart, while near offset 320
    // they are 21 apart. The header is covered densely and a long body still needs few loads.
    for (std::size_t n = 0; n < tail; n += 1 + n / 16) {
        SCOPED_TRACE(n);
        WriteBytes(path, Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_NE(Load(), 0);
        ExpectNothingHeld();
    }
    // Cuts inside the units, libraries and debug objects fail too.
    // A cut inside an optional part's tag reads as an archive without that part (the tag may be
    // followed by other data, as the symbol manager's block follows the archive).
    const std::size_t debugTag = Find(good, "<DebugObjectsIdString>");
    // The units' tag is 16 characters long, so this begins one byte into the data behind it.
    for (std::size_t n = tail + 17; n < good.size(); n += 3) {
        // The 22 cuts from the start of the debug objects' tag leave no complete tag and would
        // load. For the other tag only the cut directly before it is skipped; one that falls
        // inside it is still expected to fail.
        if ((n >= debugTag && n < debugTag + 22) || n == Find(good, "[KvUseFunctionsCollection]"))
            continue;
        SCOPED_TRACE(n);
        WriteBytes(path, Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_NE(Load(), 0);
        ExpectNothingHeld();
    }
    // Lengths larger than their buffers.
    auto header = [&](KvArchive& ar) {
        // Writes a valid header and an empty symbol table, so the load gets as far as the length
        // each case puts after them.
        ar.WriteString("tARN");
        ar.WriteString(".prg");
        ar << kCompileResultVersion << std::uint32_t(1) << std::uint8_t(0);
        KvLookupTable empty;
        empty.Init(10, 5);
        empty.Serialize(ar);
    };
    {
        KvArchive ar(path.c_str(), KvArchive::store);
        header(ar);
        // Announces an image of 0x7FFFFFFF bytes with none following; the length must be refused.
        ar << std::uint32_t(0x7FFFFFFF);
    }
    EXPECT_EQ(Load(), 1000);
    {
        KvArchive ar(path.c_str(), KvArchive::store);
        header(ar);
        const std::uint32_t length = 64;
        std::vector<std::uint8_t> image(length, 0);
        ar << length;
        ar.Write(image.data(), length);
        ar.Write("<memotables>", 12);
        // The 64-byte image before this is valid, and all 0x9000 bytes announced here really
        // follow. The failure thus comes from the size of the memo tables and not from a short
        // file.
        ar << std::uint32_t(0x9000);
        std::vector<std::uint8_t> memo(0x9000, 0);
        ar.Write(memo.data(), 0x9000);
    }
    EXPECT_EQ(Load(), 1000);
    ExpectNothingHeld();
}
