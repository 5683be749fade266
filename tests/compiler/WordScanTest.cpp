// The word-at-a-time scans of the line reader against byte-at-a-time readings of the same texts.
#include "compiler/Compiler380.h"
#include "compiler/InputBuffer.h"
#include "compiler/WordScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Keeps the bytes in memory order, so the first byte is the lowest of the word only on a
// little-endian machine.
std::uint64_t WordOf(const unsigned char (&bytes)[8])
{
    std::uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return w;
}

// The first of the eight bytes the test holds for, 8 when none.
template <typename Test> unsigned FirstByte(const unsigned char (&bytes)[8], Test test)
{
    for (unsigned i = 0; i < 8; ++i)
        if (test(bytes[i]))
            return i;
    return 8;
}

// Normalisation as one byte at a time.
std::string NormalizedByBytes(std::string line, std::string& comment)
{
    comment.clear();
    // 0x1A counts as trailing blank only when eof is set. One that becomes the last character
    // after a comment is cut off stays in the line.
    auto trim = [&](bool eof) {
        while (!line.empty() && (line.back() == ' ' || (line.back() >= 9 && line.back() <= 13) ||
                                 (eof && line.back() == 0x1A)))
            line.pop_back();
    };
    trim(true);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char& c = line[i];
        // A quote that is never closed runs to the end of the line, so letters and semicolons
        // after it stay as they are: ab'c;d becomes AB'c;d.
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        } else if (!quoted && c == ';') {
            // Blanks between the semicolon and the comment's first character are not part of the
            // comment.
            size_t t = i + 1;
            while (t < line.size() && (line[t] == ' ' || line[t] == '\t'))
                ++t;
            // 254 characters and the terminator fill the 255-byte comment buffer that the tests
            // pass.
            comment = line.substr(t, 254);
            line.resize(i);
            break;
        }
    }
    // Removes the blanks that stood between the code and its comment: "ld a ;x" leaves "LD A".
    trim(false);
    return line;
}

} // namespace

TEST(WordScanTest, MarksAgreeWithTheBytes)
{
    // A fixed seed gives the same sequence on each run, so a round number in a failure can be
    // reproduced.
    std::mt19937 random(7);
    // 0x80 and 0xFF have the top bit set and 'z' + 1 lies just past the letter range, where byte
    // arithmetic on whole words goes wrong most easily.
    const unsigned char fillers[] = {'A', ' ', 0x80, 0xFF, '0', 'z' + 1};
    for (int round = 0; round < 20000; ++round) {
        unsigned char bytes[8];
        // The first 2048 rounds are systematic and the rest random. Round 300 fills the word with
        // 'A' (300 % 6 = 0) and puts the value 44 at place 1.
        for (unsigned char& b : bytes)
            b = round < 256 * 8 ? fillers[round % 6] : static_cast<unsigned char>(random());
        if (round < 256 * 8)
            bytes[round / 256] = static_cast<unsigned char>(round % 256); // every value at every place
        const std::uint64_t w = WordOf(bytes);
        const auto below = [](unsigned char b) { return b <= '\r'; };
        const auto special = [](unsigned char b) { return (b >= 'a' && b <= 'z') || b == '\'' || b == ';'; };
        // The bound is exclusive, hence '\r' + 1 to match the <= of the byte test.
        const std::uint64_t belowMarks = wordscan::BytesBelow(w, '\r' + 1);
        const std::uint64_t specialMarks =
            wordscan::BytesWithin(w, 'a', 'z') | wordscan::BytesEqual(w, '\'') | wordscan::BytesEqual(w, ';');
        ASSERT_EQ(belowMarks != 0, FirstByte(bytes, below) < 8) << round;
        ASSERT_EQ(specialMarks != 0, FirstByte(bytes, special) < 8) << round;
        // The first marked byte is never past the first that counts, and is it where the first
        // byte of the word is its lowest.
        const bool exact = std::endian::native == std::endian::little;
        if (belowMarks) {
            ASSERT_LE(wordscan::FirstMarked(belowMarks), FirstByte(bytes, below)) << round;
            ASSERT_TRUE(!exact || wordscan::FirstMarked(belowMarks) == FirstByte(bytes, below)) << round;
        }
        if (specialMarks) {
            ASSERT_LE(wordscan::FirstMarked(specialMarks), FirstByte(bytes, special)) << round;
            ASSERT_TRUE(!exact || wordscan::FirstMarked(specialMarks) == FirstByte(bytes, special)) << round;
        }
    }
}

TEST(WordScanTest, CopiedLinesAreTheBytesAndNoMore)
{
    // The pattern repeats after 26 bytes, so a piece taken 8, 16 or 24 bytes off does not match.
    char from[64];
    for (int i = 0; i < 64; ++i)
        from[i] = static_cast<char>('A' + i % 26);
    // The lengths cover the empty line, those shorter than a word, whole words and words with a
    // rest.
    for (size_t n = 0; n <= 40; ++n) {
        char to[64];
        // '#' is not among the source letters, so a byte written past the end shows.
        std::memset(to, '#', sizeof to);
        wordscan::CopyLine(to, from, n);
        EXPECT_EQ(std::memcmp(to, from, n), 0) << n;
        for (size_t i = n; i < sizeof to; ++i)
            ASSERT_EQ(to[i], '#') << n << " wrote at " << i;
    }
}

TEST(WordScanTest, NormalizedLinesAgreeWithTheBytes)
{
    std::mt19937 random(11);
    // '`' and '{' are the neighbours of 'a' and 'z' and must not be changed. There is no NUL here,
    // because the line is handed over as a C string.
    const char alphabet[] = {'a', 'z', 'A', 'Z', ' ', '\t', '\'', ';', '0', '\x80', '\xE9', '\x1A', '\r', '`', '{'};
    for (int round = 0; round < 20000; ++round) {
        // At most 39 characters, so the fixed buffers below are large enough.
        std::string in(random() % 40, ' ');
        for (char& c : in)
            c = alphabet[random() % sizeof alphabet];
        std::string comment;
        const std::string expected = NormalizedByBytes(in, comment);
        char line[256], got[255] = {};
        std::memcpy(line, in.c_str(), in.size() + 1);
        Compiler380::NormalizeSourceLine(line, got);
        ASSERT_EQ(std::string(line), expected) << in;
        ASSERT_EQ(std::string(got), comment) << in;
    }
}

TEST(WordScanTest, LinesReadAgreeWithTheBytes)
{
    std::mt19937 random(13);
    // '\x0D' is '\r' again, so carriage returns are drawn twice as often as the others.
    const char alphabet[] = {'L', 'D', ' ', '\t', '\r', '\n', '\0', '1', '\x85', '\x0D', '\x0B'};
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> text(random() % 120 + 1);
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        // Every third round reads with a buffer of 6, which cuts lines after five characters; 256
        // is more than the longest text of 120.
        const int size = round % 3 == 0 ? 6 : 256;
        InputBuffer reader(text);
        // What the byte-at-a-time reader made of the same text.
        size_t at = 0;
        for (;;) {
            char buffer[256];
            const bool got = reader.ReadLine(buffer, size);
            // The reader fails exactly when the text is used up, so a line end at the very end
            // does not bring one more empty line.
            ASSERT_EQ(got, at < text.size()) << round;
            if (!got)
                break;
            size_t end = at;
            while (end < text.size() && text[end] != '\r' && text[end] != '\n')
                ++end;
            const std::string line(text.begin() + static_cast<std::ptrdiff_t>(at),
                                   text.begin() + static_cast<std::ptrdiff_t>(end));
            const size_t nul = line.find('\0');
            // One byte of the buffer is kept for the terminator.
            const size_t kept = line.size() < size_t(size - 1) ? line.size() : size_t(size - 1);
            // The column counts from 1 in the uncut line, so it can lie beyond what fits in the
            // buffer; 0 means no NUL.
            EXPECT_EQ(reader.GetNulColumn(), nul == std::string::npos ? 0 : static_cast<int>(nul) + 1) << round;
            EXPECT_EQ(reader.WasLineCut(), line.size() > kept) << round;
            // The line may hold NULs, so the bytes are compared by length and not as a string.
            EXPECT_EQ(std::memcmp(buffer, line.data(), kept), 0) << round;
            EXPECT_EQ(buffer[kept], 0) << round;
            // Without a NUL nul is npos, the largest value, and the minimum is the kept length.
            EXPECT_EQ(reader.GetTextLength(), std::min(kept, nul)) << round;
            // CR LF is one line end and a lone CR or LF is one too, so LF CR ends two lines. The
            // next line starts behind the line end even when this one was cut: the rest is
            // dropped, not returned.
            if (end < text.size())
                end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
            at = end;
        }
    }
}
