/*
 * Tests library files from single bytes up to whole collections. A file holds a text body, a code
 * part and an eight-byte trailer with the body length, the key and the sums; the test writer
 * builds such files, whole or damaged, and KvTarnLibrary reads them back. Masked code is fetched
 * with ReadCodePart, which also sets ReadCodeLine back to the first record. The collection tests
 * use these files to check dependency order, the common header, declared calls and the archive. An
 * archive that fails to load has to leave an empty collection.
 */
#include "kvutils/KvArchive.h"
#include "compiler/KvTarnLibrary.h"
#include "LibraryFileWriter.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t K = kLibraryKey;

// A temporary folder with a Lib subfolder, removed with all its files when the object goes out of
// scope. Macros points $(LIB) at that subfolder.
class LibDir {
public:
    LibDir() {
        char tmpl[] = "/tmp/korvel-lib-XXXXXX";
        path = mkdtemp(tmpl);
        fs::create_directories(path + "/Lib");
    }
    ~LibDir() { fs::remove_all(path); }
    std::string Lib(const std::string& name) const { return path + "/Lib/" + name; }
    std::string Macros() const { return "$(LIB)=" + path + "/Lib"; }
    std::string path;
};

// Reads until the first negative result and puts a bar after each line, so an empty line shows up
// as two bars in a row. The negative result is recorded as well, which lets a test see how the
// code ended.
std::string ReadAllLines(KvTarnLibrary& lib, const char* code, int size,
                         std::vector<int>* results = nullptr) {
    std::string out;
    std::vector<char> line(static_cast<std::size_t>(size));
    for (int guard = 0; guard < 1000; ++guard) {
        int r = lib.ReadCodeLine(code, line.data(), size);
        if (results)
            results->push_back(r);
        if (r < 0)
            break;
        out += std::string(line.data()) + "|";
    }
    return out;
}

} // namespace

TEST(LibraryMask, RunAlternatesKeyAndComplementAndUndoesItself) {
    std::uint8_t b[5] = {0, 0, 0x0F, 0xF0, 0x55};
    // Even positions are XORed with the key and odd ones with its complement: 0x6B and ~0x6B =
    // 0x94. A second run with the same key restores the bytes.
    MaskLibraryRun(b, 5, 0x6B);
    EXPECT_EQ(b[0], 0x6B);
    EXPECT_EQ(b[1], 0x94);
    EXPECT_EQ(b[2], 0x0F ^ 0x6B);
    EXPECT_EQ(b[3], 0xF0 ^ 0x94);
    MaskLibraryRun(b, 5, 0x6B);
    const std::uint8_t original[5] = {0, 0, 0x0F, 0xF0, 0x55};
    EXPECT_EQ(0, std::memcmp(b, original, 5));
}

TEST(LibraryTrailer, ReadsWhatTheWriterWroteMaskedAndPlain) {
    LibDir d;
    for (std::uint8_t key : {std::uint8_t(0), K}) {
        LibraryFileParts parts;
        parts.body = MakeLibraryBody({}, "FUNCTION F1 : INT\r\nEND_FUNCTION", {});
        parts.key = key;
        parts.code =
            key ? MaskedCodeBuilder(key).Text("NOP").Bytes() : std::vector<std::uint8_t>{'N', 'O', 'P'};
        const std::string file = d.Lib("t.klb");
        ASSERT_TRUE(WriteLibraryFile(file, parts));
        KvTarnLibrary lib(file.c_str());
        // -1 means the trailer has not been read yet; after success the state is the file size,
        // and -2 marks a refused file.
        EXPECT_EQ(lib.m_nTrailerState, -1);
        ASSERT_TRUE(lib.ReadTrailer());
        const auto image = MakeLibraryImage(parts);
        EXPECT_EQ(lib.m_nBodyLength, parts.body.size());
        EXPECT_EQ(lib.m_nKey, key);
        EXPECT_EQ(lib.m_nTrailerState, static_cast<int>(image.size()));
        EXPECT_EQ(lib.m_nBodySum, LibraryByteSum(parts.body.data(), parts.body.size()));
        EXPECT_EQ(lib.m_nCodeSum, LibraryByteSum(parts.code.data(), parts.code.size()));
        // The library's own trailer writer makes the same bytes.
        const auto t = MakeLibraryTrailer(lib.m_nBodyLength, lib.m_nBodySum, key, lib.m_nCodeSum);
        EXPECT_TRUE(std::equal(t.begin(), t.end(), image.end() - 8));

        bool ok = false;
        // The buffer belongs to the caller and is released with delete[], hence the array form of
        // unique_ptr. ok reports whether the sum matched.
        std::unique_ptr<char[]> text(lib.ReadText(ok));
        ASSERT_TRUE(text);
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::string(text.get()), parts.body);
        std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
        ASSERT_TRUE(code);
        EXPECT_TRUE(ok);
        EXPECT_EQ(lib.GetCodeLength(), parts.code.size());
        // The code comes back still masked; ReadCodeLine does the unmasking. One zero byte follows
        // it, not counted in GetCodeLength.
        EXPECT_EQ(0, std::memcmp(code.get(), parts.code.data(), parts.code.size()));
        EXPECT_EQ(code[parts.code.size()], 0);
    }
}

TEST(LibraryTrailer, WrongSumsGiveTheTextWithOkFalse) {
    LibDir d;
    LibraryFileParts parts;
    parts.body = "(* x *)\r\n";
    parts.code = {'A', 'B'};
    auto image = MakeLibraryImage(parts);
    // The body has nine bytes, so index 1 lies in it and index 9 is the first code byte. Each
    // change makes a sum wrong while the trailer itself stays valid.
    image[1] ^= 1; // a body byte
    image[9] ^= 1; // a code byte
    ASSERT_TRUE(WriteBytes(d.Lib("s.klb"), image));
    KvTarnLibrary lib(d.Lib("s.klb").c_str());
    bool ok = true;
    std::unique_ptr<char[]> text(lib.ReadText(ok));
    EXPECT_TRUE(text);
    EXPECT_FALSE(ok);
    std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
    EXPECT_TRUE(code);
    EXPECT_FALSE(ok);
}

// Files without a valid trailer are refused before anything is read from them.
TEST(LibraryTrailer, BrokenFilesAreRefused) {
    LibDir d;
    LibraryFileParts good;
    good.body = "(* x *)\r\n";
    good.code = {'A'};
    const auto image = MakeLibraryImage(good);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Puts a new trailer with the given body length over the last eight bytes. Its sums are zero,
    // as the length alone has to get the file refused.
    auto withLength = [&](std::uint32_t length) {
        auto b = image;
        const auto t = MakeLibraryTrailer(length, 0, 0, 0);
        std::copy(t.begin(), t.end(), b.end() - 8);
        return b;
    };
    // The good image has 9 + 1 + 8 = 18 bytes with its trailer at 10. A body of 18 fills the file,
    // and one of 18 - 7 = 11 ends one byte inside the trailer.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"shorter than a trailer", {1, 2, 3, 4, 5, 6, 7}},
        {"truncated before the trailer ends", std::vector<std::uint8_t>(image.begin(), image.end() - 3)},
        {"body as long as the file", withLength(static_cast<std::uint32_t>(image.size()))},
        {"body running into the trailer", withLength(static_cast<std::uint32_t>(image.size() - 7))},
        {"body length past the end", withLength(0xFFFFFFF0u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(d.Lib("b.klb"), c.bytes));
        KvTarnLibrary lib(d.Lib("b.klb").c_str());
        EXPECT_FALSE(lib.ReadTrailer());
        EXPECT_EQ(lib.m_nTrailerState, -2);
        EXPECT_EQ(lib.m_nBodyLength, 0u);
        bool ok = true;
        EXPECT_EQ(lib.ReadText(ok), nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(lib.ReadCodePart(ok), nullptr);

        KvTarnLibraryCollection libs;
        libs.SetPathMacroText(d.Macros());
        // AddLibrary gives a message number as a negative value, since zero and above are indexes.
        EXPECT_EQ(libs.AddLibrary("\"b\"", -1), -2217);
        EXPECT_EQ(libs.GetCount(), 0);
    }
    KvTarnLibrary missing((d.path + "/none.klb").c_str());
    EXPECT_FALSE(missing.ReadTrailer());
    EXPECT_EQ(missing.m_nTrailerState, -2);
}

TEST(LibraryCodeLine, ReadsTextEmptyAndMarkerRecords) {
    LibDir d;
    LibraryFileParts parts;
    parts.body = "(* x *)\r\n";
    parts.key = K;
    const std::string longLine(300, 'X');
    parts.code = MaskedCodeBuilder(K).Text("P 0").Empty().Marker(1234).Text(longLine).Text("E").Bytes();
    ASSERT_TRUE(WriteLibraryFile(d.Lib("c.klb"), parts));
    KvTarnLibrary lib(d.Lib("c.klb").c_str());
    bool ok = false;
    std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
    ASSERT_TRUE(ok);
    std::vector<int> results;
    // ReadCodeLine returns the full length of a line, not what was copied: the line of 300 fills a
    // buffer of 255 with 254 characters and the closing zero but still gives 300. An empty line
    // gives 0, which is not the end; only a negative value is.
    const std::string lines = ReadAllLines(lib, code.get(), 255, &results);
    EXPECT_EQ(lines, "P 0||#srcline 1234|" + std::string(254, 'X') + "|E|");
    EXPECT_EQ(results, (std::vector<int>{3, 0, 13, 300, 1, -1}));
    EXPECT_EQ(lib.ReadCodeLine(code.get(), nullptr, 0), 0);
    EXPECT_FALSE(lib.IsCodeDamaged());

    // A marker cut by a small buffer still tells its full length.
    code.reset(lib.ReadCodePart(ok));
    char small[6];
    // These two calls pass over "P 0" and the empty line; the marker is the third record.
    lib.ReadCodeLine(code.get(), small, sizeof small);
    lib.ReadCodeLine(code.get(), small, sizeof small);
    EXPECT_EQ(lib.ReadCodeLine(code.get(), small, sizeof small), 13);
    EXPECT_STREQ(small, "#srcl");
}

TEST(LibraryCodeLine, PlainLibraryOrNoCodeGivesMinusOne) {
    LibDir d;
    LibraryFileParts parts;
    parts.body = "(* x *)\r\n";
    parts.code = {'N', 'O', 'P', '\r', '\n'};
    ASSERT_TRUE(WriteLibraryFile(d.Lib("p.klb"), parts));
    KvTarnLibrary lib(d.Lib("p.klb").c_str());
    bool ok = false;
    std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
    char line[255];
    // A plain library has no masked records, so line reading ends at once; a null code pointer
    // gives the same result.
    EXPECT_EQ(lib.ReadCodeLine(code.get(), line, sizeof line), -1);
    parts.key = K;
    parts.code = MaskedCodeBuilder(K).Text("NOP").Bytes();
    ASSERT_TRUE(WriteLibraryFile(d.Lib("m.klb"), parts));
    KvTarnLibrary masked(d.Lib("m.klb").c_str());
    code.reset(masked.ReadCodePart(ok));
    EXPECT_EQ(masked.ReadCodeLine(nullptr, line, sizeof line), -1);
}

// A record whose length runs past the end of the code part ends the code; nothing is copied.
TEST(LibraryCodeLine, RecordsPastTheEndAreRefused) {
    LibDir d;
    // Each case starts with a good NOP record and then breaks off: a code announcing 200
    // characters, a marker code with nothing behind it, and one byte where a record code takes
    // two.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"text longer than the rest", MaskedCodeBuilder(K).Text("NOP").RawCode(200).Bytes()},
        {"marker without its payload", MaskedCodeBuilder(K).Text("NOP").RawCode(0xC000).Bytes()},
        {"half a record code",
         [] {
             auto b = MaskedCodeBuilder(K).Text("NOP").Bytes();
             b.push_back(0x11);
             return b;
         }()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        LibraryFileParts parts;
        parts.body = "(* x *)\r\n";
        parts.key = K;
        parts.code = bytes;
        ASSERT_TRUE(WriteLibraryFile(d.Lib("r.klb"), parts));
        KvTarnLibrary lib(d.Lib("r.klb").c_str());
        bool ok = false;
        std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
        ASSERT_TRUE(ok);
        std::vector<int> results;
        EXPECT_EQ(ReadAllLines(lib, code.get(), 255, &results), "NOP|");
        // This flag tells a damaged end from a normal one, as ReadCodeLine returns -1 for both. A
        // further call still returns -1.
        EXPECT_TRUE(lib.IsCodeDamaged());
        char line[255];
        EXPECT_EQ(lib.ReadCodeLine(code.get(), line, sizeof line), -1);
    }
}

// The shared encoder and the reader agree, "#srcline" markers included.
TEST(LibraryCodeLine, EncoderAndReaderAgree) {
    LibDir d;
    LibraryFileParts parts;
    parts.body = "(* x *)\r\n";
    parts.key = K;
    // The encoder drops leading blanks, accepts both line ends and takes #SRCLINE in capitals. A
    // marker with more text after its number, or with no number, comes back as it was written,
    // apart from the blanks.
    const std::string text = "  P 61\r\n\r\n#SRCLINE 17\r\n\t#srcline 5, 3\r\n#srcline\r\nLD R1\nE\r\n";
    parts.code = EncodeMaskedCode(text, K);
    ASSERT_TRUE(WriteLibraryFile(d.Lib("e.klb"), parts));
    KvTarnLibrary lib(d.Lib("e.klb").c_str());
    bool ok = false;
    std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadAllLines(lib, code.get(), 255), "P 61||#srcline 17|#srcline 5, 3|#srcline|LD R1|E|");
    // The empty line is the record 00 80 before masking.
    std::vector<std::uint8_t> empty;
    AppendMaskedCodeLine(empty, "\t \r\n", K);
    ASSERT_EQ(empty.size(), 2u);
    // A record code is masked like a run, its first byte with the key and the second with the
    // complement. The cast cuts ~K back to a byte, because ~ works on an int.
    EXPECT_EQ(empty[0] ^ K, 0x00);
    EXPECT_EQ(empty[1] ^ std::uint8_t(~K), 0x80);
}

TEST(LibraryLines, RemoveLibraryLinesCases) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // One line break is left between the neighbours of a removed line, so the next library line
    // still matches and two in a row both go.
    const Case cases[] = {
        {"A\r\n{USES=F:G}\r\nB\r\n", "A\r\nB\r\n"},
        {"{USES=F:G}\r\nB", "{USES=F:G}\r\nB"}, // a line at the very start is not matched
        {"A\r\n{USES=F}\r\n{USES=G}\r\nB", "A\r\nB"},
        {"A\r\n{USES=F:G}", "A\r\n"}, // the last line without CR
        {"A\r\nX{USES=F}\r\n", "A\r\nX{USES=F}\r\n"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        std::vector<char> b(s.begin(), s.end());
        // The buffer ends in a zero that length does not count; the function shortens length
        // through the reference and must keep a zero behind the new end.
        b.push_back(0);
        int length = static_cast<int>(s.size());
        RemoveLibraryLines(b.data(), length, "\r\n{USES=");
        EXPECT_EQ(std::string(b.data(), static_cast<std::size_t>(length)), c.expected) << c.text;
        EXPECT_EQ(b[static_cast<std::size_t>(length)], 0);
    }
    // A __DECL marker is cut together with the blank or tab behind it, but only at the start of a
    // line: the indented one stays. The used-function line goes as well.
    std::string view =
        "__DECL\tFUNCTION F1 : INT\r\nEND_FUNCTION\r\n{USES=F1:G}\r\n  __DECL X\r\n__DECL VAR\r\n";
    StripLibraryDeclMarkers(view);
    EXPECT_EQ(view, "FUNCTION F1 : INT\r\nEND_FUNCTION\r\n  __DECL X\r\nVAR\r\n");
}

class LibraryCollectionTest : public ::testing::Test {
protected:
    void SetUp() override { libs.SetPathMacroText(dir.Macros()); }
    // Writes one library with a function named after it, so that a test can find its text again.
    // The code is a single NOP, masked when a key is given.
    void Write(const std::string& name, const std::vector<std::string>& deps,
               const std::vector<std::string>& uses, std::uint8_t key = 0) {
        LibraryFileParts parts;
        parts.body = MakeLibraryBody(deps, "FUNCTION " + name + "_F : INT\r\nEND_FUNCTION\r\n", uses);
        parts.key = key;
        parts.code =
            key ? MaskedCodeBuilder(key).Text("NOP").Bytes() : std::vector<std::uint8_t>{'N', 'O', 'P'};
        ASSERT_TRUE(WriteLibraryFile(dir.Lib(name + ".klb"), parts));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (int i = 0; i < libs.GetCount(); ++i)
            n.push_back(fs::path(libs.At(i).m_szPath).stem().string());
        return n;
    }
    LibDir dir;
    KvTarnLibraryCollection libs;
};

TEST_F(LibraryCollectionTest, DependenciesStandBeforeTheirDependants) {
    Write("Base", {}, {});
    // A dependency may be a macro path, a bare name or a name in other case: $(LIB)/Base.klb here
    // and BASE below have to lead to one record.
    Write("Mid", {"$(LIB)/Base.klb"}, {"MIDFB: BASE_F"});
    Write("Top", {"Mid"}, {"TOPFB: MID_F, BASE_F"}, K);
    Write("Other", {"BASE"}, {});
    // The result is the index of the library. Top needs Mid and Mid needs Base, and each is
    // entered after what it needs, so Top gets 2.
    EXPECT_EQ(libs.AddLibrary("  \"Top\"", -1), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Base", "Mid", "Top"}));
    // A library added twice, in any case, keeps one record; a known dependency is not added again.
    EXPECT_EQ(libs.AddLibrary("\"top.KLB\"", -1), 2);
    EXPECT_EQ(libs.AddLibrary(("\"" + dir.Lib("Other") + "\"").c_str(), -1), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Base", "Mid", "Top", "Other"}));
    EXPECT_EQ(libs.IndexOfLibrary(dir.Lib("MID.KLB").c_str()), 1);
    const int uses = libs.UsedFunctions().FindUses("topfb");
    ASSERT_GE(uses, 0);
    EXPECT_STREQ(libs.UsedFunctions().GetUsedList(uses), "MID_F, BASE_F");
    EXPECT_EQ(libs.UsedFunctions().GetUsedList(1 << 20), nullptr);
}

TEST_F(LibraryCollectionTest, BadOperandsAndTextsGiveTheirMessages) {
    EXPECT_EQ(libs.AddLibrary("Top", -1), -2083);
    EXPECT_EQ(libs.AddLibrary("\"Top", -1), -2083);
    EXPECT_EQ(libs.AddLibrary("\"Absent\"", -1), -2217);
    // LoadLibraryText returns a positive message number, while AddLibrary returns it negated.
    EXPECT_EQ(libs.LoadLibraryText("/nowhere.klb"), 2216);

    LibraryFileParts parts;
    parts.body = "(* x *)\r\n{LIB=\"Base.klb\r\n";
    ASSERT_TRUE(WriteLibraryFile(dir.Lib("Open.klb"), parts));
    EXPECT_EQ(libs.AddLibrary("\"Open\"", -1), -2215);
    parts.body = "(* x *)\r\n{USES=F1: F2\r\n";
    ASSERT_TRUE(WriteLibraryFile(dir.Lib("Brace.klb"), parts));
    EXPECT_EQ(libs.AddLibrary("\"Brace\"", -1), -2080);
    auto image = MakeLibraryImage(parts);
    // parts still holds the text with the open brace, yet the message is 2214 and not 2080: the
    // wrong sum is reported ahead of the unclosed line.
    image[0] ^= 1;
    ASSERT_TRUE(WriteBytes(dir.Lib("Crc.klb"), image));
    EXPECT_EQ(libs.AddLibrary("\"Crc\"", -1), -2214);
    Write("NeedsAbsent", {"Absent"}, {});
    EXPECT_EQ(libs.AddLibrary("\"NeedsAbsent\"", -1), -2217);
    // A library whose dependency fails is not entered either, so the failures above leave the
    // collection empty.
    EXPECT_EQ(libs.GetCount(), 0);
}

TEST_F(LibraryCollectionTest, WritesTheTextsWithoutDependencyAndUsesLines) {
    Write("Base", {}, {"X: Y"});
    Write("Top", {"Base"}, {"TOPFB: BASE_F"});
    ASSERT_EQ(libs.AddLibrary("\"Top\"", -1), 1);
    const std::string target = dir.path + "/common.klh";
    ASSERT_EQ(libs.WriteLibraryTexts(target.c_str()), 0);
    std::FILE* f = std::fopen(target.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string got;
    for (int c; (c = std::fgetc(f)) != EOF;)
        got.push_back(static_cast<char>(c));
    std::fclose(f);
    EXPECT_EQ(got.find("{LIB="), std::string::npos);
    EXPECT_EQ(got.find("{USES="), std::string::npos);
    const auto base = got.find("FUNCTION Base_F"), top = got.find("FUNCTION Top_F");
    ASSERT_NE(base, std::string::npos);
    ASSERT_NE(top, std::string::npos);
    EXPECT_LT(base, top);
    EXPECT_EQ(libs.WriteLibraryTexts((dir.path + "/no/such/folder.klh").c_str()), 2218);

    // A write failing half way reports the system's error and keeps the header written before.
    {
        // With room for 16 bytes the write ends in EFBIG; the result is the base value plus errno,
        // which tells a system error from a message number such as 2218.
        testsupport::FileSizeLimit full(16);
        EXPECT_EQ(libs.WriteLibraryTexts(target.c_str()), KvTarnLibraryCollection::kSystemErrorBase + EFBIG);
    }
    std::ifstream again(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), got);
}

TEST_F(LibraryCollectionTest, LinksTheDeclaredCallsOfAPou) {
    Write("Lib", {}, {"FB1: F1, F2", "FB2: F1 F2", "FB3: NOPE", "FB4: F1"});
    ASSERT_GE(libs.AddLibrary("\"Lib\"", -1), 0);
    // Index 0 is an empty name, so FB1_L0 is 1, F1_L0 is 2 and F2_L0 is 3, which gives the pairs
    // {1, 2} and {1, 3}.
    const std::vector<std::string> nodes = {"",       "FB1_L0", "F1_L0",  "F2_L0",
                                            "FB2_L0", "FB3_L0", "FB4_L0", "MAIN_L0"};
    std::vector<std::pair<int, int>> calls;
    bool refuse = false;
    // The caller arrives with its _L0 suffix while the declared names have none, so the flag asks
    // for the suffix to be added. -1 means no such node.
    auto indexOf = [&](const char* name, bool suffix) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (strcasecmp(nodes[i].c_str(), (std::string(name) + (suffix ? "_L0" : "")).c_str()) == 0)
                return static_cast<int>(i);
        return -1;
    };
    auto addCall = [&](int caller, int called) {
        if (refuse)
            return false;
        calls.emplace_back(caller, called);
        return true;
    };
    EXPECT_EQ(libs.LinkUsedFunctions("FB1_L0", indexOf, addCall), 0);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}}));
    calls.clear();
    EXPECT_EQ(libs.LinkUsedFunctions("FB2_L0", indexOf, addCall), 0);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{4, 2}}));
    EXPECT_EQ(libs.LinkUsedFunctions("MAIN_L0", indexOf, addCall), 0); // declares nothing
    // 2220 covers both ends: FB3 calls a name without a node, and GHOST_L0 has no node itself.
    EXPECT_EQ(libs.LinkUsedFunctions("FB3_L0", indexOf, addCall), 2220);
    EXPECT_EQ(libs.LinkUsedFunctions("GHOST_L0", indexOf, addCall), 2220);
    refuse = true;
    EXPECT_EQ(libs.LinkUsedFunctions("FB4_L0", indexOf, addCall), 2221);
}

TEST_F(LibraryCollectionTest, ArchiveRoundTripAndDamagedImages) {
    Write("Base", {}, {"B1: F"});
    Write("Top", {"Base"}, {"T1: G, H"});
    ASSERT_EQ(libs.AddLibrary("\"Top\"", -1), 1);
    const std::string file = dir.path + "/a.bin";
    {
        KvArchive ar(file, KvArchive::store);
        ASSERT_EQ(libs.Serialize(ar), 0);
        ASSERT_FALSE(ar.Failed());
    }
    KvTarnLibraryCollection loaded;
    {
        KvArchive ar(file, KvArchive::load);
        ASSERT_EQ(loaded.Serialize(ar), 0);
        EXPECT_FALSE(ar.Failed());
    }
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_STREQ(loaded.At(0).m_szPath, libs.At(0).m_szPath);
    EXPECT_EQ(loaded.At(1).m_nTrailerState, -1); // read again on first use
    EXPECT_STREQ(loaded.UsedFunctions().GetUsedList(loaded.UsedFunctions().FindUses("T1")), "G, H");
    EXPECT_EQ(loaded.GetSize(), 16);

    // An archive that ends after the paths has an empty pool.
    const auto full = fs::file_size(file);
    std::vector<std::uint8_t> bytes(full);
    {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // The pool comes last in the archive: its frame text, a four-byte length and that many
    // characters. GetCount counts characters here, not entries.
    const std::size_t poolImage =
        std::strlen("[KvUseFunctionsCollection]") + 4 + loaded.UsedFunctions().GetCount();
    ASSERT_TRUE(WriteBytes(
        file, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - static_cast<long>(poolImage))));
    {
        KvArchive ar(file, KvArchive::load);
        EXPECT_EQ(loaded.Serialize(ar), 0);
        EXPECT_EQ(loaded.GetCount(), 2);
        EXPECT_EQ(loaded.UsedFunctions().GetCount(), 0);
    }
    // The capacity stands right after the frame text and the count eight bytes after it.
    const std::size_t countAt = std::strlen("[KvTarnLibraryCollection]") + 8;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
    };
    auto patched = [&](std::size_t at, std::uint32_t value) {
        auto b = bytes;
        KvStoreLE32(b.data() + at, value);
        return b;
    };
    // 17 is one above the capacity of 16. The second case raises the capacity too, so the count
    // passes that test and only the size of the file can refuse it. The pool length stands in the
    // four bytes before the pool characters.
    const std::vector<Case> cases = {
        {"count above the capacity", patched(countAt, 17)},
        {"count the file cannot hold",
         [&] {
             auto b = patched(countAt - 8, 0x8000);
             KvStoreLE32(b.data() + countAt, 0x8000);
             return b;
         }()},
        {"negative capacity", patched(countAt - 8, 0xFFFFFFFFu)},
        {"truncated inside a path", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + countAt + 10)},
        {"pool length past the end",
         patched(bytes.size() - 4 - static_cast<std::size_t>(libs.UsedFunctions().GetCount()), 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(file, c.image));
        KvArchive ar(file, KvArchive::load);
        EXPECT_NE(loaded.Serialize(ar), 0);
        // The earlier loads left two libraries in loaded; a failed one must clear them and not
        // keep a part.
        EXPECT_EQ(loaded.GetCount(), 0);
    }
}

// The fuzz seeds are library files as this system writes them; they stay readable
// (KORVEL_WRITE_LIBRARY_SEEDS=1 writes them anew with the test writer).
TEST(LibraryFileSeeds, StoredFilesStayReadable) {
    const std::string dir = std::string(KORVEL_TEST_DATA_DIR) + "/../fuzz/library_file";
    // New files are written before the checks, so the run that writes them also reads them back.
    // The masked file is the plain one with a key and other code, and the cut one announces 400
    // characters that do not follow.
    if (std::getenv("KORVEL_WRITE_LIBRARY_SEEDS")) {
        LibraryFileParts plain;
        plain.body =
            MakeLibraryBody({"Base"}, "FUNCTION F1 : INT\r\nEND_FUNCTION\r\n", {"FB1: F1, F2", "FB2: F1"});
        const std::string code = "P 10\r\n  LD %R2\r\nE\r\n";
        plain.code.assign(code.begin(), code.end());
        ASSERT_TRUE(WriteLibraryFile(dir + "/plain.klb", plain));
        LibraryFileParts masked = plain;
        masked.key = K;
        masked.code = MaskedCodeBuilder(K)
                          .Text("P 11")
                          .Empty()
                          .Marker(42)
                          .Text("  LD %R3")
                          .Text(std::string(300, 'X'))
                          .Text("E")
                          .Bytes();
        ASSERT_TRUE(WriteLibraryFile(dir + "/masked.klb", masked));
        LibraryFileParts bare;
        bare.body = "(* x *)\r\n";
        ASSERT_TRUE(WriteLibraryFile(dir + "/text-only.klb", bare));
        LibraryFileParts cut = masked;
        cut.code = MaskedCodeBuilder(K).Text("P 12").RawCode(400).Bytes();
        ASSERT_TRUE(WriteLibraryFile(dir + "/cut-record.klb", cut));
    }
    struct Case {
        const char* file;
        const char* lines; // "" for a plain library
        bool damaged;
    };
    const std::string longLine(254, 'X');
    // A null pointer stands for the long expected text of the masked file, which is put together
    // inside the loop.
    const Case cases[] = {
        {"plain.klb", "", false},
        {"text-only.klb", "", false},
        {"masked.klb", nullptr, false},
        {"cut-record.klb", "P 12|", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KvTarnLibrary lib((dir + "/" + c.file).c_str());
        ASSERT_TRUE(lib.ReadTrailer());
        bool ok = false;
        std::unique_ptr<char[]> text(lib.ReadText(ok));
        EXPECT_TRUE(ok);
        std::unique_ptr<char[]> code(lib.ReadCodePart(ok));
        EXPECT_TRUE(ok);
        // The line of 300 comes back as 254 characters because the buffer holds 255 with the
        // closing zero. The blanks before LD stay, as the test writer stores the text unchanged.
        const std::string expected = c.lines ? c.lines : "P 11||#srcline 42|  LD %R3|" + longLine + "|E|";
        EXPECT_EQ(ReadAllLines(lib, code.get(), 255), expected);
        EXPECT_EQ(lib.IsCodeDamaged(), c.damaged);
    }
}
