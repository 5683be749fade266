/*
 * Runs KvArchive against real files in a temporary folder and checks both the bytes it writes and
 * the errors it reports. A typical test passes a lambda to Store, which writes a.bin, closes the
 * archive and returns the file's bytes; a second archive then loads the same file. Damaged input
 * is written directly with WriteBytes. The later tests send a StreamableObject through the archive
 * to check the bracketed class name that frames stored objects. Reads and writes that fail show up
 * in GetError, while using an archive in the wrong direction with the stream operators stops the
 * process.
 */
#include "kvutils/KvArchive.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/StreamableObject.h"

#include "PersistTempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;

// Adds no data of its own, so the inherited Serialize handles the bracketed name and nothing else.
class FramedObject : public StreamableObject {
public:
    explicit FramedObject(const char* name) : m_Name(name) {}
    const char* GetStoredClassName() const override { return m_Name; }

private:
    // Kept as a bare pointer, so the text must outlive the object; the string literals used here
    // do.
    const char* m_Name;
};

class PersistArchive : public PersistTempDir {
protected:
    // The inner scope destroys the archive before the file is read back. Each call starts a.bin
    // afresh, so a test may call Store several times and compare one image at a time.
    template <class Fill> Bytes Store(Fill fill) {
        {
            KvArchive ar(PathOf("a.bin"), KvArchive::store);
            EXPECT_NE(ar.m_hFile, -1);
            fill(ar);
            EXPECT_EQ(ar.GetError(), 0);
        }
        return ReadBytes("a.bin");
    }
};

TEST_F(PersistArchive, ValuesAreLittleEndianWithoutPadding) {
    Bytes image = Store([](KvArchive& ar) {
        // The casts choose the operator and with it the stored width: -2 as a 16-bit value becomes
        // FE FF. 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F. The fields take
        // 1+1+2+2+4+4+4 = 18 bytes, so a single padding byte would break the comparison.
        ar << 'A' << true << std::int16_t(-2) << std::uint16_t(0x1234) << std::int32_t(-1)
           << std::uint32_t(0x01020304) << 1.0f;
    });
    EXPECT_EQ(image, (Bytes{0x41, 0x01, 0xFE, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02,
                            0x01, 0x00, 0x00, 0x80, 0x3F}));

    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    // Each start value differs from the value expected later, so a read that leaves its
    // destination alone cannot pass.
    char c = 0;
    bool b = false;
    std::int16_t s = 0;
    std::uint16_t w = 0;
    std::int32_t i = 0;
    std::uint32_t u = 0;
    float f = 0;
    ar >> c >> b >> s >> w >> i >> u >> f;
    EXPECT_EQ(c, 'A');
    EXPECT_TRUE(b);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(ar.GetError(), 0);
}

TEST_F(PersistArchive, NullAndEmptyStringImages) {
    // A null string is stored as the length -1 with no text and an empty one as the length 0,
    // which keeps the two apart in the file.
    EXPECT_EQ(Store([](KvArchive& ar) { ar.WriteString(static_cast<const char*>(nullptr)); }),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Store([](KvArchive& ar) { ar.WriteString(""); }), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Store([](KvArchive& ar) { ar.WriteString("ab"); }), (Bytes{2, 0, 0, 0, 'a', 'b'}));

    Store([](KvArchive& ar) {
        ar.WriteString(static_cast<const char*>(nullptr));
        ar.WriteString(static_cast<const char*>(nullptr));
    });
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    // The two stored nulls serve one reader each. ReadNewString can return null for the first;
    // ReadString has to fill the caller's buffer, so the second becomes an empty string that
    // replaces "xyz".
    EXPECT_EQ(ar.ReadNewString(), nullptr);
    char buffer[8] = "xyz";
    EXPECT_STREQ(ar.ReadString(buffer, sizeof buffer), "");
    EXPECT_EQ(ar.GetError(), 0);
}

TEST_F(PersistArchive, WriteStringWhileLoadingDoesNothing) {
    WriteBytes("a.bin", "");
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    // WriteString quietly ignores the wrong direction, unlike operator<<, which stops the process
    // on a loading archive.
    ar.WriteString("x");
    EXPECT_EQ(ar.GetError(), 0);
    EXPECT_EQ(ReadBytes("a.bin").size(), 0u);
}

TEST_F(PersistArchive, LongStoredStringIsCutAndTheFollowingFieldsStayInStep) {
    Store([](KvArchive& ar) {
        ar.WriteString("abcdefghij");
        ar << std::int32_t(77);
    });
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    char buffer[5];
    // The fill contains no zero byte, so the terminator has to come from ReadString. Five bytes
    // hold "abcd" and that terminator; the remaining "efghij" must still be consumed, or the next
    // read would take "efgh" for the number instead of 77.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_STREQ(ar.ReadString(buffer, sizeof buffer), "abcd");
    std::int32_t next = 0;
    ar >> next;
    EXPECT_EQ(next, 77);
    EXPECT_EQ(ar.GetError(), 0);
}

TEST_F(PersistArchive, ReadNewStringReturnsAnOwnedCopy) {
    Store([](KvArchive& ar) { ar.WriteString(std::string(3000, 'q')); });
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    // The caller owns the returned block and must release it with delete[], which
    // unique_ptr<char[]> does.
    std::unique_ptr<char[]> text(ar.ReadNewString());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get()), std::string(3000, 'q'));
}

struct DamagedString {
    const char* name;
    std::string image;
    const char* expected; // what ReadString and ReadNewString give
    // What GetError must give after a single read of the image, the same for both readers.
    int error;
};

class PersistDamagedString : public PersistArchive, public ::testing::WithParamInterface<DamagedString> {};

TEST_P(PersistDamagedString, NeverReadsPastTheEndOrOverflows) {
    const DamagedString& row = GetParam();
    WriteBytes("a.bin", row.image);
    {
        KvArchive ar(PathOf("a.bin"), KvArchive::load);
        char buffer[16];
        EXPECT_STREQ(ar.ReadString(buffer, sizeof buffer), row.expected);
        EXPECT_EQ(ar.GetError(), row.error);
    }
    // The second reader gets a new archive, because the first has already moved through the file
    // and may hold an error.
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    std::unique_ptr<char[]> text(ar.ReadNewString());
    // ReadNewString returns null when the length is damaged or its four bytes are incomplete. Once
    // a usable length has been read, a short text is still returned: length 5 followed by "ab"
    // gives "ab" together with errShortRead.
    if (row.error == KvArchive::errDamaged || row.image.size() < 4) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text.get(), row.expected);
    }
    EXPECT_EQ(ar.GetError(), row.error);
}

// The images with zero bytes need the explicit sizes, since a plain literal would end at the first
// zero. The literals are split because a hex escape would otherwise swallow the letters "ab" after
// it. HugeLength claims 0x7FFFFFFF characters but has three, so the result is bounded by the file.
// NegativeLength is -2, which is damage, whereas -1 would mean a null string.
INSTANTIATE_TEST_SUITE_P(Rows, PersistDamagedString,
                         ::testing::Values(DamagedString{"EmptyFile", "", "", KvArchive::errShortRead},
                                           DamagedString{"HalfLength", std::string("\x05\x00", 2), "",
                                                         KvArchive::errShortRead},
                                           DamagedString{"TruncatedText",
                                                         std::string("\x05\x00\x00\x00"
                                                                     "ab",
                                                                     6),
                                                         "ab", KvArchive::errShortRead},
                                           DamagedString{"HugeLength",
                                                         std::string("\xFF\xFF\xFF\x7F"
                                                                     "abc",
                                                                     7),
                                                         "abc", KvArchive::errShortRead},
                                           DamagedString{"NegativeLength",
                                                         std::string("\xFE\xFF\xFF\xFF"
                                                                     "abc",
                                                                     7),
                                                         "", KvArchive::errDamaged}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersistArchive, ReadPastTheEndKeepsTheDestination) {
    WriteBytes("a.bin", std::string("\x01\x02", 2));
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    std::int32_t value = 1234;
    // Only two of the four bytes exist. The number is not assembled from a part, so value stays
    // 1234.
    ar >> value;
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(ar.GetError(), KvArchive::errShortRead);
    EXPECT_TRUE(ar.Failed());
    ar.ClearError();
    EXPECT_FALSE(ar.Failed());
}

TEST_F(PersistArchive, StepBackPutsBytesBack) {
    WriteBytes("a.bin", "<tag>rest");
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    char tag[5];
    ASSERT_EQ(ar.Read(tag, 5), 5u);
    ar.StepBack(5);
    char again[9];
    ASSERT_EQ(ar.Read(again, 9), 9u);
    EXPECT_EQ(std::string(again, 9), "<tag>rest");
    // Nine bytes lie before the current position, so going back 100 would pass the start of the
    // file; this counts as damage.
    ar.StepBack(100);
    EXPECT_EQ(ar.GetError(), KvArchive::errDamaged);
}

TEST_F(PersistArchive, AppendWritesAtTheEnd) {
    WriteBytes("a.bin", "head");
    {
        KvArchive ar(PathOf("a.bin"), KvArchive::append);
        ASSERT_NE(ar.m_hFile, -1);
        EXPECT_TRUE(ar.IsStoring());
        EXPECT_TRUE(ar.IsAppending());
        ::lseek(ar.m_hFile, 0, SEEK_SET);
        // The handle was just moved to the start, so the 'X' ends up behind "head" only if append
        // mode positions at the end for the write itself; otherwise it would replace the 'h'.
        ar << 'X';
    }
    EXPECT_EQ(ReadText("a.bin"), "headX");
}

TEST_F(PersistArchive, OpenFailuresLeaveNoHandle) {
    KvArchive missingFolder(PathOf("no/such/folder/a.bin"), KvArchive::store);
    EXPECT_EQ(missingFolder.m_hFile, -1);
    KvArchive missingFile(PathOf("absent.bin"), KvArchive::load);
    EXPECT_EQ(missingFile.m_hFile, -1);
    // Append, like load, needs an existing file and does not create one.
    KvArchive missingAppend(PathOf("absent.bin"), KvArchive::append);
    EXPECT_EQ(missingAppend.m_hFile, -1);
    std::int32_t value = 5;
    // Reading from an archive that did not open is allowed: it leaves the destination alone and
    // sets an error.
    missingFile >> value;
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(missingFile.Failed());
}

TEST_F(PersistArchive, FailedWriteIsReported) {
    // A read-only handle refuses every write.
    WriteBytes("a.bin", "");
    int fd = ::open(PathOf("a.bin").c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    KvArchive ar(fd, KvArchive::store);
    // The archive is in store mode, so the direction check passes and the failure comes from the
    // write itself.
    ar << std::int32_t(1);
    EXPECT_EQ(ar.GetError(), KvArchive::errWriteFailed);
}

TEST_F(PersistArchive, NotOwnedHandleStaysOpen) {
    WriteBytes("a.bin", "z");
    int fd = ::open(PathOf("a.bin").c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    {
        KvArchive ar(fd, KvArchive::load | KvArchive::dontClose);
        char c = 0;
        ar >> c;
        EXPECT_EQ(c, 'z');
    }
    // fcntl returns -1 for a closed descriptor, so this shows that the archive's destructor left
    // it open. The test then has to close it.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);
}

TEST_F(PersistArchive, FrameOfKvSymbolTablesIsSixteenBytes) {
    FramedObject tables("KvSymbolTables");
    // One Serialize serves both directions: it writes the frame to a storing archive and checks it
    // against a loading one. The name has 14 letters and the brackets add two, with no length or
    // terminator.
    Bytes image = Store([&](KvArchive& ar) { EXPECT_EQ(tables.Serialize(ar), 0); });
    EXPECT_EQ(std::string(image.begin(), image.end()), "[KvSymbolTables]");
    EXPECT_EQ(image.size(), 16u);

    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    EXPECT_EQ(tables.Serialize(ar), 0);
}

struct FrameCase {
    const char* name;
    std::string stored;
    int expected;
};

class PersistFrame : public PersistArchive, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PersistFrame, LoadingChecksTheFrame) {
    WriteBytes("a.bin", GetParam().stored);
    KvArchive ar(PathOf("a.bin"), KvArchive::load);
    FramedObject tables("KvSymbolTables");
    EXPECT_EQ(tables.Serialize(ar), GetParam().expected);
}

// The error tells how far the check got. "[KvSymbolTable]" fails on the name, as its 14th
// character is ']' instead of 's'. "[KvSymbolTablesX]" matches all 14 characters and fails only
// where ']' should follow.
INSTANTIATE_TEST_SUITE_P(
    Rows, PersistFrame,
    ::testing::Values(FrameCase{"Exact", "[KvSymbolTables]", 0},
                      FrameCase{"EmptyFile", "", kStreamErrorOpenBracket},
                      FrameCase{"NoBracket", "KvSymbolTables]", kStreamErrorOpenBracket},
                      FrameCase{"OtherClass", "[KvSymbolTable]", kStreamErrorObjectName},
                      FrameCase{"OtherCase", "[kvSymbolTables]", kStreamErrorObjectName},
                      FrameCase{"Truncated", "[KvSymbol", kStreamErrorObjectName},
                      FrameCase{"LongerName", "[KvSymbolTablesX]", kStreamErrorCloseBracket},
                      FrameCase{"NoClosing", "[KvSymbolTables", kStreamErrorCloseBracket}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersistArchive, FrameErrorIdsAndTheirTexts) {
    EXPECT_EQ(kStreamErrorOpenBracket, 1014);
    EXPECT_EQ(kStreamErrorObjectName, 1015);
    EXPECT_EQ(kStreamErrorCloseBracket, 1016);
    std::string abbreviation;
    // GetMsgStr takes nothing but an id and reads a table shared by the process, so the table must
    // be loaded first and freed afterwards.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    EXPECT_EQ(GetMsgStr(kStreamErrorOpenBracket), "Streamable object error: expecting '[' character.");
    EXPECT_EQ(GetMsgStr(kStreamErrorObjectName), "Streamable object error: cannot read object name.");
    EXPECT_EQ(GetMsgStr(kStreamErrorCloseBracket), "Streamable object error: expecting ']' character.");
    EXPECT_EQ(GetMsgStr(kStreamErrorDamaged), "Error.");
    FreeMessageTable();
}

using PersistArchiveDeathTest = PersistArchive;

// The alias gives these tests a suite name ending in DeathTest, which googletest runs ahead of the
// other suites.
TEST_F(PersistArchiveDeathTest, WrongDirectionStopsWithTheHeaderName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched against the error output of the child process. Escaped parentheses are
    // literal, while a plain dot matches any character and so accepts either kind of path
    // separator.
    EXPECT_DEATH(
        {
            KvArchive ar(PathOf("a.bin"), KvArchive::store);
            std::int32_t v;
            ar >> v;
        },
        "IsLoading\\(\\).*KVUTILS.INCLUDE.KvArchiv");
    EXPECT_DEATH(
        {
            WriteBytes("b.bin", "");
            KvArchive ar(PathOf("b.bin"), KvArchive::load);
            ar << std::int32_t(1);
        },
        "IsStoring\\(\\).*KvArchiv");
}

} // namespace

namespace {

TEST_F(PersistArchive, OpensFilesWhoseNameDiffersInCase) {
    WriteBytes("MAIN.PRG", "[KvSymbolTables]");
    // Where the file system tells upper from lower case, the exact name does not exist, so the
    // archive has to find MAIN.PRG by a comparison that ignores case.
    KvArchive ar(PathOf("main.prg"), KvArchive::load);
    FramedObject tables("KvSymbolTables");
    EXPECT_EQ(tables.Serialize(ar), 0);
}

} // namespace
