/*
 * Checks the text format of section files from both ends: what KvOFStream puts on disk byte for
 * byte, and what SectionFileTokenizer makes of well-formed, odd and damaged text. Writer tests
 * pass a lambda to Written, which runs it on a fresh stream and returns the resulting file. Reader
 * tests hand literal text to Reader, then open a section, find a key and fetch its values in that
 * order, since each step sets the position for the next. Tables of rows drive the single-value
 * cases, and the later tests send written files back through the reader.
 */
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include "PersistTempDir.h"

#include <cmath>
#include <functional>
#include <memory>

namespace {

class PersistSectionFile : public PersistTempDir {
protected:
    // Runs the callback on a new stream for s.txt and returns the bytes of the file. Some tests
    // ignore the returned text and open s.txt themselves afterwards, so the name has to stay the
    // same.
    std::string Written(const std::function<void(KvOFStream&)>& write) {
        {
            // The inner scope ends the stream's life before ReadText runs, so the file is read
            // back only once the writer is finished with it.
            KvOFStream ofs(PathOf("s.txt"));
            EXPECT_EQ(ofs.GetState(), 0u);
            write(ofs);
            // Just the open-failed bit is tested here, because a row may end with stateWriteFailed
            // on purpose, as SecondSectionOnly does.
            EXPECT_EQ(ofs.GetState() & KvOFStream::stateOpenFailed, 0u);
        }
        return ReadText("s.txt");
    }

    // Each call overwrites the same r.txt, so a test that needs a second text makes a new reader
    // and leaves the earlier one alone from then on.
    std::unique_ptr<SectionFileTokenizer> Reader(const std::string& text) {
        WriteBytes("r.txt", text);
        return std::make_unique<SectionFileTokenizer>(PathOf("r.txt"));
    }
};

TEST_F(PersistSectionFile, HeaderAndCompilerSectionAsOnDisk) {
    std::string text = Written([](KvOFStream& ofs) {
        ofs.BeginSection("project");
        ofs.WriteVersion("tARN", "4.3.00");
        ofs.EndSection();
        ofs.BeginSection("compiler");
        ofs.BeginKey("options", '=') << 0 << KvOFStream::EndLine;
        ofs.BeginKey("dirs", '=') << "" << KvOFStream::EndLine;
        ofs.EndSection();
    });
    // EndSection adds an empty line after the closing line, and line ends are CR LF. A number
    // stands bare, while an empty string still gets its pair of quotes, so dirs holds a value and
    // is not merely blank.
    EXPECT_EQ(text, "[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n\r\n"
                    "[compiler]\r\noptions=0\r\ndirs=\"\"\r\n[/compiler]\r\n\r\n");
}

// One row of the writer table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; expected is the whole file, not just one line of it.
struct WriterLine {
    const char* name;
    std::function<void(KvOFStream&)> write;
    const char* expected;
};

class PersistWriterLine : public PersistSectionFile, public ::testing::WithParamInterface<WriterLine> {};

TEST_P(PersistWriterLine, WritesTheLine) {
    EXPECT_EQ(Written(GetParam().write), GetParam().expected);
}

// The rows share one rule: the first value follows the equals sign directly and later ones get a
// comma, whichever call writes them. Text is quoted, numbers and single characters are not.
INSTANTIATE_TEST_SUITE_P(
    Rows, PersistWriterLine,
    ::testing::Values(
        WriterLine{"ThreeValues",
                   [](KvOFStream& o) { o.BeginKey("size") << 3 << "a" << -7 << KvOFStream::EndLine; },
                   "size=3,\"a\",-7\r\n"},
        WriterLine{"DoubleTruncates",
                   [](KvOFStream& o) {
                       // The fraction is dropped toward zero, not rounded: 2.75 gives 2 and -2.75
                       // gives -2. For -0.5 the result is a plain 0 without a minus sign. 1e300 in
                       // the next row stops at the largest signed 64-bit number, and NAN becomes
                       // 0.
                       o.BeginKey("d").WriteDouble(2.75).WriteDouble(-2.75).WriteDouble(1000.0).WriteDouble(
                           -0.5);
                       o << KvOFStream::EndLine;
                   },
                   "d=2,-2,1000,0\r\n"},
        WriterLine{
            "DoubleOutOfRangeIsClamped",
            [](KvOFStream& o) { o.BeginKey("d").WriteDouble(1e300).WriteDouble(NAN) << KvOFStream::EndLine; },
            "d=9223372036854775807,0\r\n"},
        WriterLine{"UnsignedAndQuad",
                   [](KvOFStream& o) {
                       // The quad and the pair count as four and two separate values, so commas
                       // run on through all seven numbers. 4294967295 would appear as -1 if it
                       // passed through a signed 32-bit type.
                       o.BeginKey("r").WriteIntQuad(1, -2, 3, 4).WriteULong(4294967295u).WriteIntPair(5, 6);
                       o << KvOFStream::EndLine;
                   },
                   "r=1,-2,3,4,4294967295,5,6\r\n"},
        WriterLine{"RawLine",
                   [](KvOFStream& o) {
                       // Raw mode writes text without quotes, which is how a bare bracketed line
                       // can be produced outside BeginSection.
                       o << KvOFStream::RawOn << "[ProjectGroup]" << KvOFStream::RawOff
                         << KvOFStream::EndLine;
                   },
                   "[ProjectGroup]\r\n"},
        WriterLine{"StringInPieces",
                   [](KvOFStream& o) {
                       // OpenQuote starts one text that later pieces extend, so "ab" and "cd" join
                       // without a comma between them. EndLine supplies the closing quote before
                       // the line end.
                       o.BeginKey("t") << 1 << KvOFStream::OpenQuote << "ab"
                                       << "cd" << KvOFStream::EndLine;
                   },
                   "t=1,\"abcd\"\r\n"},
        WriterLine{
            "NumberEndsRawMode",
            [](KvOFStream& o) { o.BeginKey("k") << KvOFStream::RawOn << 5 << "x" << KvOFStream::EndLine; },
            "k=5,\"x\"\r\n"},
        WriterLine{"OwnSeparators",
                   [](KvOFStream& o) {
                       // With AutoSeparation off the caller places the separators: the blank from
                       // PutChar parts 1 and 2, while nothing parts 2 and 3, giving "1 23".
                       o.BeginKey("c");
                       o.AutoSeparation = false;
                       o << 1;
                       o.PutChar(' ');
                       o << 2 << 3;
                       o.AutoSeparation = true;
                       o << KvOFStream::EndLine;
                   },
                   "c=1 23\r\n"},
        WriterLine{"FlagsAsCharacters",
                   [](KvOFStream& o) { o.BeginKey("f") << '1' << '0' << KvOFStream::EndLine; }, "f=1,0\r\n"},
        WriterLine{"QuoteWrittenUnchanged",
                   [](KvOFStream& o) { o.BeginKey("s") << "a\"b" << KvOFStream::EndLine; }, "s=\"a\"b\"\r\n"},
        WriterLine{"LineFeedInBytes", [](KvOFStream& o) { o.Write("a\nb", 3); }, "a\r\nb"},
        WriterLine{"SecondSectionOnly",
                   [](KvOFStream& o) {
                       // Beginning "two" while "one" is open is no error and writes no closing
                       // line for "one". The stream remembers just the latest section, so the
                       // first EndSection closes "two" and the second has nothing left to close:
                       // it sets stateWriteFailed and adds no bytes.
                       o.BeginSection("one").BeginSection("two").EndSection();
                       EXPECT_EQ(o.GetState(), 0u);
                       o.EndSection();
                       EXPECT_EQ(o.GetState(), static_cast<std::uint32_t>(KvOFStream::stateWriteFailed));
                   },
                   "[one]\r\n[two]\r\n[/two]\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory already holds the name, so opening has to fail. The writes that follow must be
// harmless on a stream that is not open and must leave the directory in place.
TEST_F(PersistSectionFile, FileThatCannotBeCreated) {
    std::filesystem::create_directory(PathOf("folder"));
    KvOFStream ofs(PathOf("folder"));
    EXPECT_EQ(ofs.GetState(), static_cast<std::uint32_t>(KvOFStream::stateOpenFailed));
    EXPECT_FALSE(ofs.IsOpen());
    ofs.BeginSection("x").BeginKey("k") << 1 << KvOFStream::EndLine;
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("folder")));
}

// On Linux /dev/full opens normally but refuses each write for lack of space. The error has to
// show in the state right after BeginSection, without waiting for the stream to be closed. Systems
// lacking the device skip the test.
TEST_F(PersistSectionFile, ShortWriteIsReported) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    KvOFStream ofs("/dev/full");
    ASSERT_TRUE(ofs.IsOpen());
    ofs.BeginSection("x");
    EXPECT_EQ(ofs.GetState(), static_cast<std::uint32_t>(KvOFStream::stateWriteFailed));
}

// Reader rows: the body of section "s", the key, what to read, and the outcome.
enum class Read { Int, UInt, Bool, Double, String, StringLower };

// One row of the reader table. The number is a double so that a single field can hold fractions as
// well as 4294967295, which a signed 32-bit field could not. A row with ok false expects both the
// read and the reader itself to report failure.
struct ReaderCase {
    const char* name;
    std::string body;
    const char* key;
    Read read;
    bool ok;
    double number;    // expected number (numeric reads)
    std::string text; // expected text (string reads)
};

class PersistReaderValue : public PersistSectionFile, public ::testing::WithParamInterface<ReaderCase> {};

// Wraps the row's body in a section "s", finds the key and reads a single value by the row's kind.
// The outcome is checked three ways: the value, the combined result of finding and reading, and
// the reader's Failed state, which must agree with it.
TEST_P(PersistReaderValue, ReadsTheValue) {
    const ReaderCase& row = GetParam();
    auto sft = Reader("[s]\n" + row.body + "\n[/s]\n");
    ASSERT_TRUE(sft->OpenSection("s"));
    if (row.read == Read::StringLower)
        sft->GetTokenizer()->LowerCaseMode(true);
    bool found = sft->FindKey(row.key, true);
    bool ok = found;
    // A value no row expects. If a read fails, the variable must still hold it, which proves that
    // the getters leave their argument alone on failure.
    constexpr std::int32_t untouched = 12345;
    switch (row.read) {
    case Read::Int: {
        std::int32_t v = untouched;
        ok = found && sft->GetInt(v);
        EXPECT_EQ(v, ok ? static_cast<std::int32_t>(row.number) : untouched);
        break;
    }
    case Read::UInt: {
        std::uint32_t v = untouched;
        ok = found && sft->GetULong(v);
        EXPECT_EQ(v, ok ? static_cast<std::uint32_t>(row.number) : static_cast<std::uint32_t>(untouched));
        break;
    }
    case Read::Bool: {
        // Starting from false, the "v=2" row proves that true was stored. The "v=0" row cannot
        // show that by its value and relies on ok.
        bool v = false;
        ok = found && sft->GetBool(v);
        EXPECT_EQ(v, row.number != 0);
        break;
    }
    case Read::Double: {
        double v = untouched;
        ok = found && sft->GetDouble(v);
        EXPECT_DOUBLE_EQ(v, ok ? row.number : untouched);
        break;
    }
    case Read::String:
    case Read::StringLower: {
        // The buffer starts with "junk" to tell two failures apart: a key that is not found leaves
        // it untouched, whereas a GetString that finds no usable value must empty it. Success is
        // taken from Failed, as the returned pointer is not looked at here.
        char buffer[300] = "junk";
        if (found)
            sft->GetString(buffer, sizeof buffer);
        ok = found && !sft->Failed();
        EXPECT_EQ(std::string(buffer), found ? row.text : "junk");
        break;
    }
    }
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(sft->Failed(), !row.ok);
}

// Numbers may be hexadecimal ($FF is 15*16+15 = 255) or binary (%1010 is 8+2 = 10), and a bare
// exponent counts from 1, so e3 is 1000. That is also why a key spelled e2 cannot be found: it is
// read as a number, not a word. Integer reads drop the fraction, and -1 read as unsigned wraps to
// 4294967295. A value must stand on the key's own line. Quoted text may have 254 characters; with
// 255 the read fails and gives an empty string. A quote inside the text ends it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PersistReaderValue,
    ::testing::Values(ReaderCase{"Hex", "v=$FF", "v", Read::Int, true, 255, ""},
                      ReaderCase{"Binary", "v=%1010", "v", Read::Int, true, 10, ""},
                      ReaderCase{"Exponent", "v=1e2", "v", Read::Int, true, 100, ""},
                      ReaderCase{"BareExponent", "v=e3", "v", Read::Double, true, 1000, ""},
                      ReaderCase{"NegativeExponent", "v=2e-3", "v", Read::Double, true, 0.002, ""},
                      ReaderCase{"NegativeFraction", "v=-0.25", "v", Read::Double, true, -0.25, ""},
                      ReaderCase{"LeadingPoint", "v=.5", "v", Read::Double, true, 0.5, ""},
                      ReaderCase{"TrailingPoint", "v=12.", "v", Read::Double, true, 12, ""},
                      ReaderCase{"FractionTruncatesToZero", "v=-0.25", "v", Read::Int, true, 0, ""},
                      ReaderCase{"TruncatesTowardZero", "v=2.9", "v", Read::Int, true, 2, ""},
                      ReaderCase{"CommentAfterValue", "count = 7 ; comment", "count", Read::Int, true, 7, ""},
                      ReaderCase{"KeyWithoutCase", "VaLuE=3", "value", Read::Int, true, 3, ""},
                      ReaderCase{"MinusOneUnsigned", "v=-1", "v", Read::UInt, true, 4294967295.0, ""},
                      ReaderCase{"BoolNonZero", "v=2", "v", Read::Bool, true, 1, ""},
                      ReaderCase{"BoolZero", "v=0", "v", Read::Bool, true, 0, ""},
                      ReaderCase{"ValueOnNextLine", "v=\n5", "v", Read::Int, false, 0, ""},
                      ReaderCase{"DigitsThenLetters", "v=12ab", "v", Read::Int, false, 0, ""},
                      ReaderCase{"PlusSign", "v=+5", "v", Read::Int, false, 0, ""},
                      ReaderCase{"SecondPoint", "v=1.2.3", "v", Read::Double, false, 0, ""},
                      ReaderCase{"MissingSeparator", "v 5", "v", Read::Int, false, 0, ""},
                      ReaderCase{"StringForNumber", "v=\"5\"", "v", Read::Int, false, 0, ""},
                      ReaderCase{"MissingKey", "w=1", "v", Read::Int, false, 0, ""},
                      ReaderCase{"KeyReadsAsNumber", "e2=5", "e2", Read::Int, false, 0, ""},
                      ReaderCase{"String", "v=\"Some Text\"", "v", Read::String, true, 0, "Some Text"},
                      ReaderCase{"String254", "v=\"" + std::string(254, 'x') + "\"", "v", Read::String, true,
                                 0, std::string(254, 'x')},
                      ReaderCase{"String255", "v=\"" + std::string(255, 'x') + "\"", "v", Read::String, false,
                                 0, ""},
                      ReaderCase{"SingleQuotesAreNoValue", "v='abc'", "v", Read::String, false, 0, ""},
                      ReaderCase{"UnclosedQuote", "v=\"abc", "v", Read::String, false, 0, ""},
                      ReaderCase{"QuoteCutsTheValue", "v=\"a\"b\"", "v", Read::String, true, 0, "a"},
                      ReaderCase{"LowerCaseMode", "v=\"MiXeD\"", "v", Read::StringLower, true, 0, "mixed"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the header table: the file's text, the section name asked for, and what CheckHeader
// must return and leave in the Header fields. The fields are checked on failure too, where they
// must be empty and zero.
struct HeaderCase {
    const char* name;
    std::string text;
    const char* header;
    bool ok;
    const char* format;
    int major, minor, build;
};

class PersistHeader : public PersistSectionFile, public ::testing::WithParamInterface<HeaderCase> {};

// CheckHeader looks at the first section line and its Version key, and stores the format name and
// the three version numbers in the reader.
TEST_P(PersistHeader, ChecksTheFirstLineWithLetterCase) {
    const HeaderCase& row = GetParam();
    auto sft = Reader(row.text);
    sft->GetTokenizer()->LowerCaseMode(true); // the format name keeps its case anyway
    EXPECT_EQ(sft->CheckHeader(row.header), row.ok);
    EXPECT_STREQ(sft->HeaderName, row.format);
    EXPECT_EQ(sft->HeaderMajor, row.major);
    EXPECT_EQ(sft->HeaderMinor, row.minor);
    EXPECT_EQ(sft->HeaderBuild, row.build);
}

const std::string kProjectHeader = "[project]\nVersion=\"tARN\",\"4.3.00\"\n[/project]\n";

// Blank lines may precede the header but other text may not. The name must match in full and in
// letter case. A header without a Version key is still accepted, with an empty format name and
// zeros, so true does not promise a version. Parts left out count as 0: "7" gives 7, 0, 0, and
// "4.3.00" gives 4, 3, 0. The row with 34 letters asks for exactly the name in the file and is
// refused all the same, so length alone can rule a header out.
INSTANTIATE_TEST_SUITE_P(
    Rows, PersistHeader,
    ::testing::Values(HeaderCase{"Written", kProjectHeader, "project", true, "tARN", 4, 3, 0},
                      HeaderCase{"BlanksBefore", "\n \t\r\n" + kProjectHeader, "project", true, "tARN", 4, 3,
                                 0},
                      HeaderCase{"OtherCase", "[Project]\nVersion=\"tARN\",\"4.3.00\"\n[/Project]\n",
                                 "project", false, "", 0, 0, 0},
                      HeaderCase{"LongerName", "[projectX]\n[/projectX]\n", "project", false, "", 0, 0, 0},
                      HeaderCase{"NotFirst", "x\n" + kProjectHeader, "project", false, "", 0, 0, 0},
                      HeaderCase{"NoVersionKey", "[project]\n[/project]\n", "project", true, "", 0, 0, 0},
                      HeaderCase{"ShortVersion", "[common]\nVersion=\"Kx\",\"7\"\n[/common]\n", "common",
                                 true, "Kx", 7, 0, 0},
                      HeaderCase{"NameTooLong", "[" + std::string(34, 'h') + "]\n",
                                 "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh", false, "", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Letter case matters to CheckHeader but not to OpenSection, which also takes a closing line in
// yet another case. The failed check does not keep the section from being opened afterwards.
TEST_F(PersistSectionFile, OpenSectionStillAcceptsTheOtherCase) {
    auto sft = Reader("[Project]\nk=1\n[/PROJECT]\n");
    EXPECT_FALSE(sft->CheckHeader("project"));
    EXPECT_TRUE(sft->OpenSection("project"));
}

// OpenNextSection goes on from the current section, passes over "b" and accepts [A] as the next
// "a". It does not start over at the top: after the last one no section is open, a repeated call
// fails again, and FindKey finds nothing.
TEST_F(PersistSectionFile, SectionsOfOneNameInOrder) {
    auto sft = Reader("[a]\nk=1\n[/a]\n\n[b]\nk=9\n[/b]\n[A]\nk=2\n[/A]\n");
    std::int32_t v = 0;
    ASSERT_TRUE(sft->OpenSection("a"));
    ASSERT_TRUE(sft->FindKey("k", true));
    ASSERT_TRUE(sft->GetInt(v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(sft->OpenNextSection("a"));
    ASSERT_TRUE(sft->FindKey("k", true));
    ASSERT_TRUE(sft->GetInt(v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(sft->OpenNextSection("a"));
    EXPECT_FALSE(sft->HasSection());
    EXPECT_FALSE(sft->OpenNextSection("a"));
    EXPECT_FALSE(sft->FindKey("k", true));
}

// By default a section needs its closing line, so "a" cannot be opened although its opening line
// is there. The failure is not final: opening the complete section "b" succeeds and clears it.
TEST_F(PersistSectionFile, MissingOpeningOrClosingLine) {
    auto sft = Reader("[a]\nk=1\n[b]\n[/b]\n");
    EXPECT_FALSE(sft->OpenSection("a"));
    EXPECT_TRUE(sft->Failed());
    EXPECT_FALSE(sft->OpenSection("c"));
    EXPECT_TRUE(sft->OpenSection("b"));
    EXPECT_FALSE(sft->Failed());
    EXPECT_FALSE(sft->OpenSection(std::string(130, 'n').c_str()));
}

// A reader that keeps what a cut file holds: the section runs to the next section line or the end.
TEST_F(PersistSectionFile, UnclosedSectionsReadWhenAccepted) {
    auto sft = Reader("[a]\nk=1\n[b]\nk=2\n[/b]\n[c]\nk=3\nm=4");
    sft->AcceptUnclosedSections = true;
    std::int32_t value = 0;
    // Section "b" comes first because it is complete and must not raise the flag. Opening "a" next
    // also shows that OpenSection finds a section lying before the current one.
    ASSERT_TRUE(sft->OpenSection("b"));
    EXPECT_FALSE(sft->SawUnclosedSection());
    ASSERT_TRUE(sft->OpenSection("a"));
    EXPECT_TRUE(sft->SawUnclosedSection());
    ASSERT_TRUE(sft->FindKey("k", true) && sft->GetInt(value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(sft->FindKey("m", true)) << "the next section is not part of it";
    // The wrapped search for m has failed and left the reader in its failed state, so that is
    // cleared before the next section is opened.
    sft->ClearFail();
    ASSERT_TRUE(sft->OpenSection("c"));
    // The text stops right after "m=4" with no line end, so the last value has to be complete at
    // the end of the file.
    ASSERT_TRUE(sft->FindKey("m", true) && sft->GetInt(value));
    EXPECT_EQ(value, 4);
}

TEST_F(PersistSectionFile, KeysInAnyOrderAndFirstOccurrenceWins) {
    auto sft = Reader("[s]\n\n  a=1\nb=2\n\na=3\n[/s]\n[t]\nc=4\n[/t]\n");
    ASSERT_TRUE(sft->OpenSection("s"));
    std::int32_t v = 0;
    // The second argument of FindKey decides whether the search may wrap round to the top of the
    // section. With false it goes on from the current position only.
    ASSERT_TRUE(sft->FindKey("b", true));
    ASSERT_TRUE(sft->GetInt(v));
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(sft->FindKey("a", false)); // the a after b
    ASSERT_TRUE(sft->GetInt(v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(sft->FindKey("b", false));
    EXPECT_FALSE(sft->Failed()); // a miss without wrap leaves no failure
    // With wrapping allowed the first a answers again, giving 1, although the last value read came
    // from the second one.
    ASSERT_TRUE(sft->FindKey("a", true));
    ASSERT_TRUE(sft->GetInt(v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(sft->FindKey("c", true)); // belongs to another section
    EXPECT_TRUE(sft->Failed());
    EXPECT_TRUE(sft->FindKey("b", true)); // clears the failure
    EXPECT_FALSE(sft->Failed());
}

TEST_F(PersistSectionFile, SectionLineSearchCutsLinesAt999) {
    // The line reader returns the rest of a long line as a line of its own.
    auto sft = Reader(std::string(999, 'x') + "[s]\nk=5\n[/s]\n");
    ASSERT_TRUE(sft->OpenSection("s"));
    EXPECT_EQ(sft->GetSectionStart(), 999);
    // One character fewer puts the bracket into the first piece and leaves "s]" for the second, so
    // neither piece is a section line.
    auto other = Reader(std::string(998, 'x') + "[s]\nk=5\n[/s]\n");
    EXPECT_FALSE(other->OpenSection("s"));
    // Where a piece starts: 999 on from the line start, after a line of exactly 999, not inside a line.
    const struct {
        std::string text;
        // Offset of the accepted opening line. Two full pieces make 2*999 = 1998; a full line plus
        // its line feed makes 1000. In the third text both earlier lines take 8 characters each,
        // and neither counts because "[s]" is not alone on its line, leaving 16. In the fourth,
        // the 200 blanks after "[s]" rule that line out, and the next starts at 3+200+1 = 204.
        std::int32_t start;
    } cases[] = {
        {std::string(1998, 'x') + "[s]\nk=5\n[/s]\n", 1998},
        {std::string(999, 'x') + "\n[s]\nk=5\n[/s]\n", 1000},
        {"k=\"[s]\"\n[s] [s]\n[s]\nk=5\n[/s]\n", 16},
        {"[s]" + std::string(200, ' ') + "\n[S]\nk=5\n[/s]", 204},
    };
    for (const auto& c : cases) {
        auto r = Reader(c.text);
        ASSERT_TRUE(r->OpenSection("s")) << c.start;
        EXPECT_EQ(r->GetSectionStart(), c.start);
    }
}

TEST_F(PersistSectionFile, PairsRectsAndQuotedValues) {
    auto sft = Reader("[s]\np=3,4\nr=1,2,3,4,\"x\"\nq=\"one\",\"Two\"\n[/s]\n");
    ASSERT_TRUE(sft->OpenSection("s"));
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(sft->FindKey("p", true));
    ASSERT_TRUE(sft->GetIntPair(a, b));
    // Weighting the numbers by place checks their values and their order at once: 3 and 4 give 34,
    // swapped they would give 43.
    EXPECT_EQ(a * 10 + b, 34);
    ASSERT_TRUE(sft->FindKey("r", true));
    ASSERT_TRUE(sft->GetRect(a, b, c, d));
    EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 1234);
    std::string text;
    EXPECT_EQ(ReadQuotedValue(*sft, text), "x"); // the rectangle counted as one value
    ASSERT_TRUE(sft->FindKey("q", true));
    std::vector<std::string> values;
    // The loop ends on an empty result, which here means that the line has no more values. A
    // stored empty text would end it as well, so this form suits only lines without one.
    while (!ReadQuotedValue(*sft, text).empty())
        values.push_back(text);
    EXPECT_EQ(values, (std::vector<std::string>{"one", "Two"}));
    EXPECT_TRUE(sft->Failed());
    // Room for two characters and the terminator: "one" is cut to "on". The whole value is used up
    // regardless, so the next read gives "Two" and not the leftover "e".
    char small[3];
    ASSERT_TRUE(sft->FindKey("q", true));
    EXPECT_STREQ(sft->GetString(small, sizeof small), "on");
    // Called with true as the last argument, GetTokenString hands over an array that the caller
    // must release, hence the unique_ptr.
    std::unique_ptr<char[]> copy(sft->GetTokenString('"', 0, true));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "Two");
}

// The underscore is not part of a word at first, so my_key is no single word and cannot match.
// WordChars takes a first and a last character and has to be called before the search that depends
// on it.
TEST_F(PersistSectionFile, UnderscoreMadeALetterOfWords) {
    auto sft = Reader("[s]\nmy_key=1\n[/s]\n");
    ASSERT_TRUE(sft->OpenSection("s"));
    EXPECT_FALSE(sft->FindKey("my_key", true));
    sft->GetTokenizer()->WordChars('_', '_');
    ASSERT_TRUE(sft->FindKey("my_key", true));
    std::int32_t v = 0;
    EXPECT_TRUE(sft->GetInt(v));
    EXPECT_EQ(v, 1);
}

class PersistLineEnds : public PersistSectionFile, public ::testing::WithParamInterface<const char*> {};

// The same header and section must read alike with CR LF, LF alone and CR alone. Finding b before
// a makes the search cross the line ends once forward and once after wrapping to the top.
TEST_P(PersistLineEnds, ReadTheSame) {
    std::string eol = GetParam();
    auto sft = Reader("[h]" + eol + "Version=\"tARN\",\"4.3.00\"" + eol + "[/h]" + eol + eol + "[s]" + eol +
                      "a=1" + eol + "b=\"t\"" + eol + "[/s]" + eol);
    ASSERT_TRUE(sft->CheckHeader("h"));
    EXPECT_EQ(sft->HeaderMinor, 3);
    ASSERT_TRUE(sft->OpenSection("s"));
    std::int32_t a = 0;
    std::string b;
    ASSERT_TRUE(sft->FindKey("b", true));
    EXPECT_EQ(ReadQuotedValue(*sft, b), "t");
    ASSERT_TRUE(sft->FindKey("a", true));
    ASSERT_TRUE(sft->GetInt(a));
    EXPECT_EQ(a, 1);
}

// There is no name function here, so the tests are numbered; control characters could not be used
// in test names.
INSTANTIATE_TEST_SUITE_P(Rows, PersistLineEnds, ::testing::Values("\r\n", "\n", "\r"));

// A file that does not exist puts the reader into its failed state at construction. Later calls
// return false, and GetInt leaves the 7 as it was.
TEST_F(PersistSectionFile, MissingFileFailsEverything) {
    SectionFileTokenizer sft(PathOf("absent.txt"));
    EXPECT_TRUE(sft.Failed());
    EXPECT_FALSE(sft.CheckHeader("project"));
    EXPECT_FALSE(sft.OpenSection("project"));
    std::int32_t v = 7;
    EXPECT_FALSE(sft.GetInt(v));
    EXPECT_EQ(v, 7);
}

// Expects no particular values: the test passes if opening, searching and reading finish without a
// crash or an exception on text that is cut off, out of range or not text at all.
TEST_F(PersistSectionFile, DamagedFilesReadWithoutHarm) {
    std::string garbage;
    // As 131 is odd, 256 steps run through every byte value once, and 4096 steps do so 16 times.
    // The mix therefore holds zeros, line ends, quotes and brackets; it starts 7, 138, 13.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    // The last text is built with its length, 12, because it begins with zero bytes and would
    // otherwise come out empty.
    for (const std::string& text : {garbage, std::string("[s]\nv=\"unterminated"), std::string("[s]\nv=$"),
                                    std::string("[s]\nv=1e99999999999\n[/s]"), std::string("[s]\n[/s]"),
                                    std::string("\0\0[s]\0\n[/s]\n", 12)}) {
        auto sft = Reader(text);
        sft->CheckHeader("s");
        if (sft->OpenSection("s") && sft->FindKey("v", true)) {
            double d = 0;
            sft->GetDouble(d);
        }
        // This read is made even when no section was opened or no key was found, so the getter
        // also has to cope without a position.
        std::int32_t v = 0;
        sft->GetInt(v);
        SUCCEED();
    }
}

// Reads a stored project file the way a program would: header first, then single keys, then a run
// of sections with one name. The format name keeps its capitals although lower-case mode is on.
TEST_F(PersistSectionFile, ProjectFixture) {
    SectionFileTokenizer sft(std::string(KORVEL_TEST_DATA_DIR) + "/kvutils/persist-project.txt");
    ASSERT_FALSE(sft.Failed());
    sft.GetTokenizer()->LowerCaseMode(true);
    ASSERT_TRUE(sft.CheckHeader("project"));
    EXPECT_STREQ(sft.HeaderName, "tARN");
    ASSERT_TRUE(sft.OpenSection("compiler"));
    std::uint32_t options = 0;
    std::int32_t first = 0, second = 0;
    std::string dirs;
    ASSERT_TRUE(sft.FindKey("remzs", true));
    ASSERT_TRUE(sft.GetIntPair(first, second));
    ASSERT_TRUE(sft.FindKey("options", true));
    ASSERT_TRUE(sft.GetULong(options));
    ASSERT_TRUE(sft.FindKey("dirs", true));
    // Switched off after the key is found but before its value is read, so that the folders come
    // back in their own letter case. It stays off for the file names below.
    sft.GetTokenizer()->LowerCaseMode(false);
    ReadQuotedValue(sft, dirs);
    EXPECT_EQ(options, 145u);
    EXPECT_EQ(first, 16);
    EXPECT_EQ(second, 32);
    EXPECT_EQ(dirs, "$(KORVEL);$(KORVEL)Usi");
    std::vector<std::string> names;
    // OpenSection finds the first "file" section and OpenNextSection each further one, until it
    // returns false.
    for (bool open = sft.OpenSection("file"); open; open = sft.OpenNextSection("file")) {
        std::string name;
        ASSERT_TRUE(sft.FindKey("name", true));
        names.push_back(ReadQuotedValue(sft, name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MAIN.KAS", "Lib.kas"}));
}

// Lower-case mode with quoted texts kept: words and keys still compare in lower case, a quoted file
// name comes back as written.
TEST_F(PersistSectionFile, LowerCaseModeCanKeepQuotedTexts) {
    const std::string text = "[Files]\nName=\"Main.KAS\",Word\n[/Files]\n";
    for (bool keep : {false, true}) {
        // A fresh reader for each mode, working on text in memory. The text is declared outside
        // the loop and so outlives both readers.
        SectionFileTokenizer sft;
        ASSERT_TRUE(sft.OpenText(text.data(), text.size()));
        sft.GetTokenizer()->LowerCaseMode(true);
        sft.GetTokenizer()->KeepQuotedCase(keep);
        ASSERT_TRUE(sft.OpenSection("files"));
        ASSERT_TRUE(sft.FindKey("name", true));
        std::string name;
        ReadQuotedValue(sft, name);
        EXPECT_EQ(name, keep ? "Main.KAS" : "main.kas");
        // The unquoted word after the name is lower-cased in both modes; KeepQuotedCase affects
        // quoted text alone.
        const char* word = sft.GetTokenString(StreamTokenizer::TT_WORD);
        ASSERT_NE(word, nullptr);
        EXPECT_STREQ(word, "word");
    }
}

// Sends the limits of each value type through the writer and back through the reader, so the two
// sides have to agree on quoting, separators and ranges.
TEST_F(PersistSectionFile, WrittenValuesReadBack) {
    const std::string longText(254, 'L');
    Written([&](KvOFStream& o) {
        o.BeginSection("desktop").WriteVersion("tARN", "4.3.00").EndSection();
        o.BeginSection("values");
        // The smallest 32-bit number is written as a difference because 2147483648 does not fit an
        // int, and negating it would give a wider type.
        o.BeginKey("ints") << -2147483647 - 1 << 2147483647 << 0 << KvOFStream::EndLine;
        o.BeginKey("ulong").WriteULong(4000000000u) << KvOFStream::EndLine;
        o.BeginKey("rect").WriteIntQuad(-5, 6, -7, 8) << KvOFStream::EndLine;
        // An empty text, one containing a comma and a semicolon, and one of 254 characters, the
        // longest the reader takes. Inside quotes neither the separator nor the comment sign has
        // its usual meaning.
        o.BeginKey("texts") << ""
                            << "with, comma; and semicolon" << longText << KvOFStream::EndLine;
        o.BeginKey("real").WriteDouble(-12345.9) << KvOFStream::EndLine;
        o.BeginKey("flag").PutChar('1') << KvOFStream::EndLine;
        o.EndSection();
    });
    SectionFileTokenizer sft(PathOf("s.txt"));
    ASSERT_TRUE(sft.CheckHeader("desktop"));
    EXPECT_EQ(sft.HeaderMajor * 100 + sft.HeaderMinor * 10 + sft.HeaderBuild, 430);
    ASSERT_TRUE(sft.OpenSection("values"));
    // c starts at 1 and s1 at "x" because the file holds 0 and an empty text for them; starting
    // values equal to those would hide a read that stored nothing.
    std::int32_t a = 0, b = 0, c = 1, l = 0, t = 0, r = 0, bo = 0;
    std::uint32_t u = 0;
    double real = 0;
    bool flag = false;
    std::string s1 = "x", s2, s3;
    // The keys are read in another order than they were written, which works because each search
    // may wrap.
    ASSERT_TRUE(sft.FindKey("flag", true) && sft.GetBool(flag));
    ASSERT_TRUE(sft.FindKey("ints", true) && sft.GetInt(a) && sft.GetInt(b) && sft.GetInt(c));
    ASSERT_TRUE(sft.FindKey("ulong", true) && sft.GetULong(u));
    ASSERT_TRUE(sft.FindKey("rect", true) && sft.GetRect(l, t, r, bo));
    ASSERT_TRUE(sft.FindKey("texts", true));
    ReadQuotedValue(sft, s1);
    ReadQuotedValue(sft, s2);
    ReadQuotedValue(sft, s3);
    // An empty result from ReadQuotedValue can be a stored empty text or a missing value. Failed
    // tells them apart, so it is checked before the next FindKey can clear it.
    ASSERT_FALSE(sft.Failed());
    ASSERT_TRUE(sft.FindKey("real", true) && sft.GetDouble(real));
    EXPECT_TRUE(flag);
    EXPECT_EQ(a, -2147483647 - 1);
    EXPECT_EQ(b, 2147483647);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ((std::vector<int>{l, t, r, bo}), (std::vector<int>{-5, 6, -7, 8}));
    EXPECT_EQ(s1, "");
    EXPECT_EQ(s2, "with, comma; and semicolon");
    EXPECT_EQ(s3, longText);
    // The writer drops the fraction, so -12345.9 returns as -12345, the one value here that does
    // not survive unchanged.
    EXPECT_EQ(real, -12345.0);
}

} // namespace

namespace {

// The file is stored as MAIN.PRJ and opened as main.prj. Where the file system tells case apart,
// the reader itself has to find the matching name.
TEST_F(PersistSectionFile, OpensFilesWhoseNameDiffersInCase) {
    WriteBytes("MAIN.PRJ", kProjectHeader);
    SectionFileTokenizer sft(PathOf("main.prj"));
    EXPECT_TRUE(sft.CheckHeader("project"));
}

} // namespace

namespace {

// StorableQuotedText changes a text beforehand so that it survives a write and a read: double
// quotes become single ones, CR and LF become one blank each, and anything past 254 characters is
// cut. IsStorableQuotedText must be true exactly when nothing had to change.
TEST_F(PersistSectionFile, StorableQuotedTextIsWhatTheReaderGivesBack) {
    const struct {
        std::string text, stored;
    } cases[] = {{"Main.KAS", "Main.KAS"},
                 {"say \"hi\"", "say 'hi'"},
                 {"two\r\nlines", "two  lines"},
                 {std::string(254, 'k'), std::string(254, 'k')},
                 {std::string(255, 'n'), std::string(254, 'n')},
                 {"", ""}};
    Written([&](KvOFStream& o) {
        o.BeginSection("t");
        for (const auto& c : cases)
            o.BeginKey("v") << StorableQuotedText(c.text) << KvOFStream::EndLine;
        o.EndSection();
    });
    SectionFileTokenizer sft(PathOf("s.txt"));
    sft.GetTokenizer()->LowerCaseMode(true);
    ASSERT_TRUE(sft.OpenSection("t"));
    for (const auto& c : cases) {
        EXPECT_EQ(StorableQuotedText(c.text), c.stored);
        EXPECT_EQ(IsStorableQuotedText(c.text), c.text == c.stored) << c.text;
        // All the lines share the key v, so the search must not wrap: each call moves on to the
        // next line, while true would allow it to return to an earlier one.
        ASSERT_TRUE(sft.FindKey("v", false));
        // Lives for one pass of the loop. It returns text in its own case although lower-case mode
        // is on, and by the end of the loop that mode must be in force again.
        KvKeyValueReader values(sft);
        EXPECT_EQ(values.String(), c.stored) << "in its case, though the reader lower-cases";
    }
    EXPECT_TRUE(sft.GetTokenizer()->GetLowerCaseMode()) << "the mode comes back";
}

TEST_F(PersistSectionFile, KeyValuesAfterTheFirstMissingOneReadAsMissing) {
    auto sft = Reader("[t]\r\nv=\"Name\",5,4000000000\r\nw=7\r\n[/t]\r\n");
    ASSERT_TRUE(sft->OpenSection("t") && sft->FindKey("v", false));
    KvKeyValueReader values(*sft);
    EXPECT_EQ(values.String(), "Name");
    EXPECT_EQ(values.Int(), 5);
    EXPECT_EQ(values.ULong(), 4000000000u);
    EXPECT_TRUE(values.Ok());
    // The line has only three values. The fourth read must give the caller's default, 9, and not
    // run on to the 7 of the next line. From here on Ok stays false and further reads give false
    // or an empty text.
    EXPECT_EQ(values.Int(9), 9);
    EXPECT_FALSE(values.Ok());
    EXPECT_FALSE(values.Bool());
    EXPECT_EQ(values.String(), "");
    // The failed read has left the tokenizer in its failed state. Once that is cleared, a search
    // without wrapping still reaches w, so the position has not moved past the next line.
    sft->ClearFail();
    ASSERT_TRUE(sft->FindKey("w", false)) << "the next line is still there";
}

} // namespace
