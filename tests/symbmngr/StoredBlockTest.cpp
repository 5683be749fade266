/*
 * Checks how the symbol manager is stored to an archive and loaded again. Block and Cleared write
 * the stored layout by hand, so the tests can compare the manager's bytes with an independent
 * picture and change single fields. Store and Load pass the bytes through one file in a temporary
 * directory. A sound block must load and store again to the same bytes; a refused one must return
 * a nonzero code and leave the manager with its root record alone, which ExpectCleared checks.
 */
#include "kvutils/KvArchive.h"
#include "platform/win/KvByteOrder.h"
#include "platform/com/TaskMemory.h"
#include "SymbolTablesFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Builds stored blocks field by field.
struct Block {
    std::string bytes;
    // A frame is the bare name in brackets, with no length and no terminator.
    Block& Frame(const std::string& name) {
        bytes += "[" + name + "]";
        return *this;
    }
    // Four bytes with the lowest first on any host. The cast to unsigned keeps the bit pattern, so
    // -1 is written as four bytes of 0xFF.
    Block& Int(std::int32_t v) {
        unsigned char b[4];
        KvStoreLE32(b, static_cast<std::uint32_t>(v));
        bytes.append(reinterpret_cast<const char*>(b), 4);
        return *this;
    }
    Block& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // Capacity, step and count come before the items, and the count is taken from the items.
    // List(16000, 16000, {0}) writes 16000, 16000, 1, 0 after its frame. A count that disagrees
    // with the items has to be written by hand.
    Block& List(int capacity, int step, std::initializer_list<int> items) {
        Frame("KvTCollection<int,int>").Int(capacity).Int(step).Int(static_cast<int>(items.size()));
        for (int v : items)
            Int(v);
        return *this;
    }
    Block& Table(int own, int parent, int owner, std::initializer_list<int> entries = {0},
                 std::initializer_list<int> index = {0}) {
        // The entries come before the name index, then the table's own index, its parent and its
        // owner record. The default lists describe a table that holds record 0 alone.
        return Frame("KvSymbolTable").List(16000, 16000, entries).List(16000, 16000, index).Int(own).Int(parent).Int(owner);
    }
    // The 18 words of a record; words 2 and 3 are stored as 0.
    Block& Record(int kind, int cls, int ownerTable, int memberTable, int buffer, int offset, int typeOffset = 0,
                  int ranges = 0, int rangesOffset = 0) {
        // Nine words here and nine on the next line. Counting from 0, word 13 is the number of
        // ranges and word 14 their offset.
        Int(kind).Int(cls).Int(0).Int(0).Int(ownerTable).Int(memberTable).Int(buffer).Int(offset).Int(typeOffset);
        Int(0).Int(0).Int(0).Int(0).Int(ranges).Int(rangesOffset).Int(-1).Int(0).Int(0);
        return *this;
    }
};

// The parts of a cleared manager's block, with knobs for the damaged variants.
struct Cleared {
    int bufferCount = 1;
    int standardSize = 100000;
    int current = 0;
    // The root's empty name is a single zero byte. It is built with a count, because a string made
    // from the literal "\0" would be empty.
    std::string bufferBytes = std::string(1, '\0');
    int rootOwner = -1;
    int rootMember = -1;
    int rootBuffer = 0;
    int rootOffset = 0;
    // Changes the stored count alone: Bytes still writes one record, so another value here
    // contradicts the content.
    int recordCount = 1;

    // Writes everything before the tables: no file names, then the text buffers, each with its
    // used length before its bytes. Tests that need special tables or records continue from here.
    Block Head() const {
        Block b;
        b.Frame("KvSymbolTables").Frame("KvFileNamesCollection").Int(0);
        b.Frame("KvDataStoreBufferCollection").Int(bufferCount).Int(standardSize).Int(current);
        for (int i = 0; i < bufferCount; ++i)
            b.Frame("KvDataStoreBuffer").Int(static_cast<int>(bufferBytes.size())).Raw(bufferBytes);
        return b;
    }
    std::string Bytes() const {
        Block b = Head();
        // One table with own index 0, no parent (-1) and record 0 as owner.
        b.Int(1).Table(0, -1, 0);
        b.Frame("KvSymbolRecordCollection").Int(recordCount).Record(-1, -1, rootOwner, rootMember, rootBuffer, rootOffset);
        return b.bytes;
    }
};

class StoredBlockTest : public SymbolTablesTest {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-symbmngr-XXXXXX").string();
        // mkdtemp writes the unique ending over the X characters, so it needs the string's own
        // writable data. The directory is new for each test, so tests running side by side do not
        // share the file.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override {
        // The overload with an error code reports a failed removal through it, so clean-up raises
        // no file system exception.
        std::error_code ignored;
        std::filesystem::remove_all(m_Dir, ignored);
    }
    std::string Path() const { return (m_Dir / "block.bin").string(); }

    std::string Store(KvSymbolTables& tables) {
        {
            // The inner block ends the archive's life before the file is read back.
            KvArchive ar(Path(), KvArchive::store);
            EXPECT_EQ(tables.Serialize(ar), 0);
        }
        std::ifstream in(Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int Load(KvSymbolTables& tables, const std::string& bytes) {
        {
            // The stream closes at the end of its block, before the archive opens the file.
            // Truncation matters, since a shorter block would otherwise keep the tail of the
            // previous one.
            std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        KvArchive ar(Path(), KvArchive::load);
        return tables.Serialize(ar);
    }
    void ExpectCleared(const KvSymbolTables& tables) {
        EXPECT_EQ(tables.GetCount(), 1);
        EXPECT_EQ(tables.GetRecordCount(), 1);
        EXPECT_EQ(tables.GetFileCount(), 0);
        EXPECT_STREQ(tables.SymbolRecordAtAbs(0).GetName(), "");
    }
    // A manager with every kind of record.
    void Fill() {
        // The names must be free, so this runs on a manager holding the root alone. The records
        // cover a text with an initial value, an enumeration, a structure with a two-dimensional
        // array, and a unit with a local and a subrange at an address. Closing the program makes
        // the root table current again.
        AddGlobal("g", "INT", SM_FLAG_RETAIN, "global", "3");
        AddEnum("COLOR", {"RED", "GREEN"});
        const HRESULT s = sm.DeclareStructure(0, "PT", 2, "types.st", nullptr, nullptr);
        const std::int32_t ranges[] = {1, 3, 0, 9};
        sm.AddArray(false, skStructMember, 3, "types.st", nullptr, nullptr, ranges, 2, nullptr, "INT", "m", s, 0);
        sm.EndDefineMembers(s);
        const HRESULT p = sm.DefineProgram("MAIN", "main program", "main.st", 4);
        AddLocal("l", "COLOR");
        sm.AddSubrange(false, skInstance, 5, "main.st", nullptr, nullptr, "%MW2", 1, 7, "INT", "r", 0, 0);
        sm.EndOrgUnit(p);
    }

    std::filesystem::path m_Dir;
};

TEST_F(StoredBlockTest, ClearedManagerByteForByte) {
    EXPECT_EQ(Store(sm), Cleared{}.Bytes());
    Fill();
    sm.Clear();
    // The same bytes after use and Clear prove that no text, file name or table survives.
    EXPECT_EQ(Store(sm), Cleared{}.Bytes());
}

TEST_F(StoredBlockTest, FilledManagerRoundTrips) {
    Fill();
    const std::string stored = Store(sm);
    KvSymbolTables loaded;
    ASSERT_EQ(Load(loaded, stored), 0);
    // Storing the loaded manager again compares everything that is stored, also the fields that
    // the checks below do not look at.
    EXPECT_EQ(Store(loaded), stored);
    // The links are rebuilt: lookups, texts and members work on the loaded manager.
    const HRESULT main = loaded.FindSymbol(0, "main", false);
    ASSERT_GT(main, 0);
    EXPECT_STREQ(loaded.SymbolRecordAtAbs(main).GetComment(), "main program");
    EXPECT_STREQ(loaded.GetFileName(loaded.SymbolRecordAtAbs(main).m_nFileIndex), "main.st");
    const HRESULT l = loaded.FindMember(main, "L");
    ASSERT_GT(l, 0);
    EXPECT_EQ(loaded.ResolveTypeName(loaded.SymbolRecordAtAbs(l).GetTypeName()), loaded.FindSymbol(0, "COLOR", false));
    const int table = loaded.SymbolRecordAtAbs(main).m_nMemberTableIndex;
    // The search starts in the program's table and has to go through the parent link to the values
    // of the enumeration.
    EXPECT_GT(loaded.FindSymbol(table, "green", true), 0);
    // The stored ranges 1..3 and 0..9 give 3 * 10 = 30 elements.
    EXPECT_EQ(loaded.SymbolRecordAtAbs(loaded.FindMember(loaded.FindSymbol(0, "PT", false), "m")).GetElementCount(), 30);
    char* text = nullptr;
    ASSERT_EQ(loaded.GetInstanceText(loaded.FindSymbol(0, "g", false), &text), 0);
    CoTaskMemFree(text);
}

TEST_F(StoredBlockTest, LoadingReplacesWhatWasThere) {
    Fill();
    const std::string stored = Store(sm);
    KvSymbolTables other;
    other.AddSimpleType(true, skInstance, 1, nullptr, nullptr, nullptr, nullptr, "INT", "zzz", 0, 0);
    // The program is left open, so its table is current when the load starts; afterwards the
    // current table must be the root.
    other.DefineProgram("OLD", nullptr, "old.st", 1);
    ASSERT_EQ(Load(other, stored), 0);
    EXPECT_EQ(other.FindSymbol(0, "OLD", false), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(other.FindSymbol(0, "zzz", false), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(other.GetCurrentTable(), 0);
    EXPECT_EQ(Store(other), stored);
}

TEST_F(StoredBlockTest, LargerStoredBufferSizeIsAdopted) {
    Cleared c;
    c.standardSize = 200000;
    ASSERT_EQ(Load(sm, c.Bytes()), 0);
    EXPECT_EQ(sm.GetTextStore().GetStandardSize(), 200000);
    EXPECT_EQ(sm.GetTextStore().GetBuffer(0)->GetCapacity(), 200000);
    // 150000 characters exceed a buffer of 100000 but fit one of 200000, so the definition
    // succeeds only if the stored size took effect.
    const std::string big(150000, 'c');
    EXPECT_GT(AddGlobal("x", "INT", 0, big.c_str()), 0);
}

TEST_F(StoredBlockTest, SecondTableWithWrongOwnIndex) {
    Fill();
    Block b = Cleared{}.Head();
    // The second table stands at position 1 but gives 5 as its own index. Everything else in the
    // block is consistent.
    b.Int(2).Table(0, -1, 0).Table(5, 0, 0, {}, {});
    b.Frame("KvSymbolRecordCollection").Int(1).Record(-1, -1, -1, -1, 0, 0);
    EXPECT_EQ(Load(sm, b.bytes), 1000);
    ExpectCleared(sm);
}

TEST_F(StoredBlockTest, RecordImageCutShort) {
    Fill();
    std::string bytes = Cleared{}.Bytes();
    // A record is 18 words, or 72 bytes. With 10 bytes gone, 62 remain of the only record.
    bytes.resize(bytes.size() - 10);
    EXPECT_EQ(Load(sm, bytes), 1);
    ExpectCleared(sm);
    Cleared many;
    many.recordCount = 0x7FFFFFFF; // a count the file cannot hold takes no storage
    EXPECT_EQ(Load(sm, many.Bytes()), 1);
    ExpectCleared(sm);
}

// A table list storing a count of about 270 million elements in a block of a few hundred bytes: the
// list loader cleared a gigabyte before refusing it (seconds per load). Refused before any of that.
TEST_F(StoredBlockTest, TableListCountBeyondBytesIsRefusedAtOnce) {
    // 269488144 elements of four bytes are about a gigabyte. The value consists of the byte 0x10
    // repeated, the same byte as the filler below, so words read from the filler give this number
    // again.
    constexpr int kHuge = 0x10101010;
    Block huge[2] = {Cleared{}.Head(), Cleared{}.Head()};
    // The count is put into the entry list first, then into the name index of a table whose entry
    // list is sound.
    huge[0].Int(1).Frame("KvSymbolTable").Frame("KvTCollection<int,int>").Int(kHuge).Int(16000).Int(kHuge).Int(0);
    huge[1].Int(1).Frame("KvSymbolTable").List(16000, 16000, {0});
    huge[1].Frame("KvTCollection<int,int>").Int(kHuge).Int(16000).Int(kHuge).Int(0);
    for (Block& b : huge) {
        // 400 bytes hold 100 words, far fewer than the count claims.
        b.Raw(std::string(400, '\x10'));
        Fill();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Load(sm, b.bytes), 1000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        ExpectCleared(sm);
    }
    // A capacity far beyond the bytes with a count they hold still loads, as the root's 16000 does.
    Cleared large;
    // The table is written out by hand because Table fixes the capacity at 16000. The three last
    // words are own index, parent and owner.
    std::string bytes = large.Head().Int(1).Frame("KvSymbolTable").List(1000000, 16000, {0}).List(16000, 16000, {0})
                            .Int(0).Int(-1).Int(0).bytes;
    bytes += Block{}.Frame("KvSymbolRecordCollection").Int(1).Record(-1, -1, -1, -1, 0, 0).bytes;
    EXPECT_EQ(Load(sm, bytes), 0);
    EXPECT_EQ(sm.GetRecordCount(), 1);
}

TEST_F(StoredBlockTest, BadFrames) {
    std::string bytes = Cleared{}.Bytes();
    // The three codes tell apart a missing opening bracket, a wrong name and a missing closing
    // bracket.
    EXPECT_EQ(Load(sm, "x" + bytes.substr(1)), 1014);
    EXPECT_EQ(Load(sm, "[KvSymbolTablez]"), 1015);
    std::string close = bytes;
    // The bracket is at index 15: the opening one is at 0 and the 14 letters of the name follow.
    close[15] = ')';
    EXPECT_EQ(Load(sm, close), 1016);
    ExpectCleared(sm);
}

struct DamageCase {
    const char* what;
    Cleared block;
};

// Returns a changed copy of the sound block, so a row of the table can be written as one
// expression.
Cleared With(void (*change)(Cleared&)) {
    Cleared c;
    change(c);
    return c;
}

// Each row changes one field, so a refusal can be traced to it. Indexes are set just past the end
// where possible: with one table and one buffer, index 1 is the first outside.
const DamageCase kDamages[] = {
    {"owner table outside", With([](Cleared& c) { c.rootOwner = 1; })},
    {"member table outside", With([](Cleared& c) { c.rootMember = 3; })},
    {"buffer outside", With([](Cleared& c) { c.rootBuffer = 1; })},
    {"offset past the used part", With([](Cleared& c) { c.rootOffset = 1; })},
    {"name not terminated", With([](Cleared& c) { c.bufferBytes = "ab"; })},
    {"current buffer outside", With([](Cleared& c) { c.current = 1; })},
    {"no buffers", With([](Cleared& c) { c.bufferCount = 0; })},
    {"no records", With([](Cleared& c) { c.recordCount = 0; })},
    {"buffer size zero", With([](Cleared& c) { c.standardSize = 0; })},
};

TEST_F(StoredBlockTest, DamagedBlocksAreRefused) {
    for (const DamageCase& c : kDamages) {
        // Filled anew for each row, so ExpectCleared proves that old content is dropped as well.
        Fill();
        EXPECT_NE(Load(sm, c.block.Bytes()), 0) << c.what;
        ExpectCleared(sm);
    }
}

TEST_F(StoredBlockTest, DamagedTablesAndRecordsAreRefused) {
    const auto records = [](Block& b) { b.Frame("KvSymbolRecordCollection").Int(1).Record(-1, -1, -1, -1, 0, 0); };
    struct Case {
        const char* what;
        Block block;
    };
    Case cases[] = {{"entry names no record", Cleared{}.Head()},
                    {"index outside the entries", Cleared{}.Head()},
                    {"parents in a loop", Cleared{}.Head()},
                    {"ranges past the block", Cleared{}.Head()}};
    // The entry names record 7, while the block holds record 0 alone.
    cases[0].block.Int(1).Table(0, -1, 0, {7}, {0});
    records(cases[0].block);
    // The name index points at entry 4 of a list with one entry.
    cases[1].block.Int(1).Table(0, -1, 0, {0}, {4});
    records(cases[1].block);
    // Tables 1 and 2 name each other as parent, so a search going up through the parents would not
    // reach the root.
    cases[2].block.Int(3).Table(0, -1, 0).Table(1, 2, 0, {}, {}).Table(2, 1, 0, {}, {});
    records(cases[2].block);
    cases[3].block.Int(1).Table(0, -1, 0);
    // Two ranges are claimed from offset 1, but the buffer holds one byte, so they begin where the
    // text ends.
    cases[3].block.Frame("KvSymbolRecordCollection").Int(1).Record(-1, -1, -1, -1, 0, 0, 0, 2, 1);
    for (Case& c : cases) {
        Fill();
        EXPECT_EQ(Load(sm, c.block.bytes), 1000) << c.what;
        ExpectCleared(sm);
    }
}

TEST_F(StoredBlockTest, EveryTruncationIsRefusedWithoutHarm) {
    Fill();
    const std::string stored = Store(sm);
    KvSymbolTables tables;
    // Tries each proper prefix from the empty file up to one byte short. The same manager is used
    // throughout, so a refused load must also leave it fit for the next one.
    for (std::size_t length = 0; length < stored.size(); ++length) {
        EXPECT_NE(Load(tables, stored.substr(0, length)), 0) << length;
        ExpectCleared(tables);
    }
}

} // namespace
