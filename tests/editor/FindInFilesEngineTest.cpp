// The search of find in files over temporary trees: words and output instructions, line numbers and
// shown lines, pieces, folders and masks, a sink that refuses.
#include "editor/KvFindInFilesEngine.h"
#include "editor/KvSearchDialogState.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the find in files engine over files written to a temporary folder and compares the hits it
// hands to a recording sink. Put writes a file, Search runs a fresh engine over one file and
// returns the accepted hits, and Lines and Names reduce hits to the part a test cares about. The
// way of scanning is set on the engine class and not on one engine, so the test that changes it
// sets it back at its end.
struct Hit {
    std::string file;
    std::int32_t line;
    std::string text;
    bool operator==(const Hit&) const = default;
};

// gtest uses this operator when a comparison fails. It leaves out the folder, which is a temporary
// path and says nothing about the failure.
std::ostream& operator<<(std::ostream& out, const Hit& h) {
    return out << fs::path(h.file).filename().string() << ":" << h.line << " '" << h.text << "'";
}

// Records every hit offered; refuses from the acceptLimit-th on when one is given.
class RecordingSink : public IKvFindInFilesSink {
public:
    bool AddHit(const std::string& file, std::int32_t line, const std::string& text) override {
        offered.push_back({file, line, text});
        // The hit is already in offered when it is refused. The test is on accepted hits, so with
        // a limit of 1 the second offer is refused, hits stays at one entry, and the later offers
        // are refused too.
        if (acceptLimit >= 0 && static_cast<int>(hits.size()) >= acceptLimit)
            return false;
        hits.push_back({file, line, text});
        return true;
    }
    std::vector<Hit> hits;
    std::vector<Hit> offered;
    // Negative means no limit; 0 would refuse from the first hit on.
    int acceptLimit = -1;
};

class FindInFilesEngine : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const std::string& text) {
        const std::string path = tree.file(name);
        // An ofstream creates no folders, so names such as "b/sub/u.st" need theirs made first.
        fs::create_directories(fs::path(path).parent_path());
        // Binary mode keeps CR and LF exactly as the test wrote them. The unnamed stream is closed
        // at the end of this statement, so the content is in the file before an engine reads it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::vector<Hit> Search(const std::string& text, std::uint8_t options, const std::string& content,
                            std::size_t piece = KvFindInFilesEngine::kPieceSize) {
        // Each call overwrites the same file, so hits of two calls can be compared whole, file
        // name included.
        const std::string file = Put("one.kas", content);
        RecordingSink sink;
        KvFindInFilesEngine engine(sink, text, options, piece);
        engine.SearchFile(file);
        // Checked on each search made through this helper: the engine's own count agrees with what
        // the sink accepted.
        EXPECT_EQ(engine.HitCount(), static_cast<int>(sink.hits.size()));
        return sink.hits;
    }
    static std::vector<std::int32_t> Lines(const std::vector<Hit>& hits) {
        std::vector<std::int32_t> lines;
        for (const Hit& h : hits)
            lines.push_back(h.line);
        return lines;
    }
    std::vector<std::string> Names(const std::vector<Hit>& hits) const {
        std::vector<std::string> names;
        // Relative to the tree, so the expected lists do not depend on where the temporary folder
        // lies.
        for (const Hit& h : hits)
            names.push_back(fs::relative(h.file, tree.path()).string());
        return names;
    }
    TempFolder tree{"korvel-fif"};
};

TEST_F(FindInFilesEngine, WholeWordsSkipLongerWordsAndFindTheWordAtTheEnd) {
    const auto hits = Search("ld", fifWholeWords, "ldx 1\r\nx_ld\r\n  ld, X0\r\nLD@\r\n  ld");
    EXPECT_EQ(Lines(hits), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(hits.at(0).text, "  ld, X0");
    EXPECT_EQ(hits.at(1).text, "  ld");
    // Without whole words every occurrence counts, several in one line too.
    EXPECT_EQ(Lines(Search("ld", 0, "ldx 1\r\nx_ld\r\n  ld, X0 ld\r\nLD@\r\n  ld")),
              (std::vector<std::int32_t>{1, 2, 3, 3, 4, 5}));
    EXPECT_EQ(Lines(Search("ld", fifMatchCase, "ldx\nLD\nlD ld")), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(FindInFilesEngine, OutputInstructionsOnly) {
    const std::string program = "  WR Y0\r\n  set y0.1\r\n  LD Y0\r\nWRX Y0\r\n\tWRC Y0\r\nY0\r\n  IMP   y0";
    struct Case {
        const char* text;
        std::uint8_t options;
        std::vector<std::int32_t> lines;
    } const cases[] = {
        {"Y0", fifOutputOnly | fifWholeWords, {1, 2, 5, 7}},
        {"WR", fifOutputOnly, {}}, // the instruction itself does not follow an instruction
        {"y0.1", fifOutputOnly | fifWholeWords, {2}},
        {"Y", fifOutputOnly, {1, 2, 5, 7}},
        {"Y0", fifWholeWords, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(Search(c.text, c.options, program)), c.lines) << c.text;
}

TEST_F(FindInFilesEngine, LineNumbersFollowEveryKindOfLineEnd) {
    struct Case {
        const char* name;
        std::string content;
        std::int32_t line;
    } const cases[] = {
        {"LF", "a\nb\nhit", 3},
        {"CR alone", "a\rb\rhit", 3},
        {"CR LF", "a\r\nb\r\nhit\r\n", 3},
        {"empty lines", "\r\n\n\r\rhit", 5},
        {"LF then CR", "a\n\rhit", 3},
        {"no line end at all", "hit", 1},
        {"last line without end", "x\r\nx\r\n   hit", 3},
    };
    for (const Case& c : cases) {
        const auto hits = Search("hit", 0, c.content);
        // Stops the test on a wrong count, since hits[0] below needs an entry.
        ASSERT_EQ(hits.size(), 1u) << c.name;
        EXPECT_EQ(hits[0].line, c.line) << c.name;
    }
}

TEST_F(FindInFilesEngine, ShownLinesExpandTabsAndAreCut) {
    EXPECT_EQ(Search("x", 0, "\tx\r\n").at(0).text, "        x");
    // Tab stops lie 8 columns apart: the first tab fills columns 2 to 7 so that x stands at 8, the
    // second fills 9 to 15 so that c stands at 16.
    EXPECT_EQ(Search("x", 0, "ab\tx\tc").at(0).text, "ab      x       c");
    // 300 characters, of which the shown line keeps the first 254.
    const std::string longLine = "q" + std::string(299, 'a');
    const auto hits = Search("q", 0, longLine + "\r\nnext");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].text, longLine.substr(0, 254));
    // The cut applies to the expanded text: 40 tabs would make 320 blanks.
    EXPECT_EQ(KvFindInFilesEngine::ShownLine(std::string(40, '\t')).size(), 254u);
}

TEST_F(FindInFilesEngine, AWordAcrossTwoPiecesIsFoundOnce) {
    const std::size_t piece = KvFindInFilesEngine::kLineHeadLength;
    // Short lines: the word straddles every position around the first piece's end.
    for (std::size_t at = piece - 6; at <= piece + 2; ++at) {
        std::string content(at, 'z');
        for (std::size_t i = 40; i < at; i += 41)
            content[i] = '\n';
        // The blank in front and the line end behind make it a whole word; directly after the z it
        // would not be one.
        content += " needle\nz";
        const auto hits = Search("needle", fifWholeWords, content, piece);
        ASSERT_EQ(hits.size(), 1u) << at;
        EXPECT_EQ(hits[0].line, static_cast<std::int32_t>(1 + at / 41)) << at;
    }
    // One line longer than the window: found across the boundary, shown from the line's start.
    for (std::size_t at = 2 * piece - 8; at <= 2 * piece + 2; ++at) {
        const std::string content = "head\r\n  WR " + std::string(at, 'y') + " Y0 " + std::string(3000, 'q');
        const auto hits = Search("Y0", fifWholeWords | fifOutputOnly, content, piece);
        ASSERT_EQ(hits.size(), 1u) << at;
        EXPECT_EQ(hits[0].line, 2) << at;
        EXPECT_EQ(hits[0].text, content.substr(6, 254)) << at;
    }
}

// Every way of walking a window gives the same hits: at each offset of a vector block, around piece
// ends, in the rest of a window behind its last line end, and never from the zero padding behind a file.
TEST_F(FindInFilesEngine, EveryScanGivesTheSameHits) {
    using Scan = KvFindInFilesEngine::Scan;
    struct Case {
        std::string name;
        std::string text;
        std::uint8_t options;
        std::string content;
        std::vector<std::int32_t> lines;
    };
    const std::size_t piece = KvFindInFilesEngine::kLineHeadLength;
    // The length is given because a string made from the bare literal would end at the zero and be
    // empty.
    const std::string nul("\0", 1);
    // After a hit the search goes on behind it, so "aa" in "aaaa" is found at offsets 0 and 2 and
    // not at 1. The two cases with a zero belong together: a zero that is in the file matches,
    // while "ab" at the very end of a file does not match "ab" plus zero.
    std::vector<Case> cases = {
        {"whole file", "needle", fifWholeWords, "needle", {1}},
        {"both cases", "LD", 0, "ld Ld\nlD LD", {1, 1, 2, 2}},
        {"one character", "x", fifMatchCase, "X\n" + std::string(100, 'x'), std::vector<std::int32_t>(100, 2)},
        {"overlapping", "aa", fifMatchCase, "aaaa", {1, 1}},
        {"a zero in the text", "ab" + nul, 0, "ab" + nul + "\nab", {1}},
        {"padding completes no text", "ab" + nul, 0, std::string(70, ' ') + "ab", {}},
        {"the window's rest", "tail", 0, std::string(piece - 10, 'z') + "\ntail" + std::string(2000, 'q'), {2}},
    };
    // A hit at each offset of two vector blocks, and straddling each of the first pieces' ends.
    for (std::size_t at = 0; at < 130; ++at)
        cases.push_back({"offset " + std::to_string(at), "needle", fifWholeWords,
                         std::string(at, ' ') + "needle " + std::string(200, '-'), {1}});
    for (std::size_t at = piece - 70; at <= piece + 70; ++at)
        cases.push_back({"piece end " + std::to_string(at), "needle", 0,
                         "x\n" + std::string(at, 'z') + "needle\nneedle", {2, 3}});
    for (Scan scan : {Scan::Widest, Scan::Vector16, Scan::Bytes}) {
        KvFindInFilesEngine::UseScan(scan);
        for (const Case& c : cases)
            EXPECT_EQ(Lines(Search(c.text, c.options, c.content, piece)), c.lines)
                << c.name << " scan " << static_cast<int>(scan);
    }
    // The choice outlasts this test; without the reset, later tests in the same process would run
    // with the byte scan only.
    KvFindInFilesEngine::UseScan(Scan::Widest);
}

// Any content gives the same hits whatever the piece size.
TEST_F(FindInFilesEngine, PiecesDoNotChangeTheHits) {
    // The fixed seed gives the same contents on each run, so a failing round can be repeated.
    std::mt19937 random(78);
    const char* const words[] = {"ld", "LD", "wr", " ", "\t", "\r\n", "\n", "\r", "x_ld", "ld,", "  WR ", "set"};
    for (int round = 0; round < 10; ++round) {
        std::string content;
        while (content.size() < 9000) {
            // The 12 is the number of entries in words and has to change with it.
            content += words[random() % 12];
            // About one step in 50 adds a run of up to 2999 characters, which makes some lines
            // longer than the pieces of 1024 and 1500 used below.
            if (random() % 50 == 0)
                content += std::string(random() % 3000, 'k');
        }
        // The elements of a braced range must share one type. Combining two flags gives an int, so
        // the single flags are cast to int as well.
        for (int options : {0, int(fifWholeWords), int(fifOutputOnly), fifMatchCase | fifWholeWords}) {
            // The result with the default piece size is the reference; file, line and shown text
            // all have to agree with it.
            const auto whole = Search("ld", options, content);
            EXPECT_EQ(Search("ld", options, content, 1024), whole) << round << " " << int(options);
            EXPECT_EQ(Search("ld", options, content, 1500), whole) << round << " " << int(options);
        }
    }
}

TEST_F(FindInFilesEngine, FoldersAndMasks) {
    Put("a/x.kas", "abc");
    Put("a/y.st", "abc");
    Put("a/z.txt", "abc");
    Put("a/noext", "abc");
    Put("a/.hidden.kas", "abc");
    Put("b/w.KAS", "abc");
    Put("b/v.st", "abc");
    Put("b/sub/u.st", "abc");
    const std::string folders = tree.file("a") + ";" + tree.file("b");
    {
        RecordingSink sink;
        KvFindInFilesEngine engine(sink, "abc", 0);
        // Each mask is taken through all folders before the next one, hence both .kas files come
        // first. The blank before the second mask is ignored, and the empty masks at the end add
        // nothing, although an empty mask list finds files of any name, as below.
        engine.SearchFolders(folders, "*.kas; *.st;;");
        EXPECT_EQ(Names(sink.hits), (std::vector<std::string>{"a/x.kas", "b/w.KAS", "a/y.st", "b/v.st"}));
    }
    {
        RecordingSink sink;
        KvFindInFilesEngine engine(sink, "abc", fifSubfolders);
        // A folder's own files come before those of its subfolders, so b/sub/u.st is last. The
        // hidden file stays out here too.
        engine.SearchFolders(folders, "");
        EXPECT_EQ(Names(sink.hits), (std::vector<std::string>{"a/noext", "a/x.kas", "a/y.st", "a/z.txt", "b/v.st",
                                                             "b/w.KAS", "b/sub/u.st"}));
    }
}

TEST_F(FindInFilesEngine, SubfoldersSkipHiddenFoldersFifosAndLinkLoops) {
    Put("top/a.st", "abc");
    Put("top/.svn/b.st", "abc");
    Put("top/in/c.st", "abc");
    // Opening a FIFO for reading normally waits for a writer, so an engine that tried would hang
    // the test.
    ASSERT_EQ(::mkfifo(tree.file("top/in/pipe.st").c_str(), 0600), 0);
    // Seen from top/in, ".." is top, so this link and the next both lead back up and would be
    // followed without end.
    ASSERT_EQ(::symlink("..", tree.file("top/in/up").c_str()), 0);
    ASSERT_EQ(::symlink(tree.file("top").c_str(), tree.file("top/in/again").c_str()), 0);
    RecordingSink sink;
    KvFindInFilesEngine engine(sink, "abc", fifSubfolders);
    // top/in is named on its own and is also reached below top, yet its file may be reported only
    // once.
    engine.SearchFolders(tree.file("top") + ";" + tree.file("top/in"), "*.st");
    EXPECT_EQ(Names(sink.hits), (std::vector<std::string>{"top/a.st", "top/in/c.st"}));
    // A FIFO named on its own is passed by as well, without blocking.
    engine.SearchFile(tree.file("top/in/pipe.st"));
    engine.SearchFile(tree.file("top/missing.st"));
    // Still the two hits from the folders: the FIFO and the missing file add none and raise no
    // error.
    EXPECT_EQ(engine.HitCount(), 2);
}

TEST_F(FindInFilesEngine, ARefusedHitStopsTheFileAndLaterHitsAreRefusedToo) {
    const std::string first = Put("1.st", "abc\nabc\n");
    const std::string second = Put("2.st", "abc abc");
    RecordingSink sink;
    sink.acceptLimit = 1;
    KvFindInFilesEngine engine(sink, "abc", 0);
    engine.SearchFile(first);
    engine.SearchFile(second);
    EXPECT_TRUE(engine.Refused());
    EXPECT_EQ(engine.HitCount(), 1);
    EXPECT_EQ(sink.offered, (std::vector<Hit>{{first, 1, "abc"}, {first, 2, "abc"}, {second, 1, "abc abc"}}));
}

TEST(FindInFilesMasks, MatchWithoutRegardToCase) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    } const cases[] = {
        {"*.*", "noext", true},  {"*.*", "a.b", true},    {"*.KAS", "main.kas", true}, {"*.st", "a.stx", false},
        {"a?c", "ABC", true},    {"a?c", "ac", false},    {"*", "x", true},            {"*x*y", "axbxy", true},
        {"m*.kas", "x.kas", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KvFindInFilesEngine::MaskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

TEST(FindInFilesWords, WordCharacters) {
    for (int c = 0; c < 256; ++c) {
        // This groups as (isalnum and below 128) ? true : the rest. The bound keeps the locale out
        // of the first part; codes from 128 on count as word characters in any case.
        const bool expected = std::isalnum(c) && c < 128 ? true : c == '_' || c == '@' || c >= 128;
        EXPECT_EQ(KvFindInFilesEngine::IsWordChar(static_cast<unsigned char>(c)), expected) << c;
    }
}

} // namespace
