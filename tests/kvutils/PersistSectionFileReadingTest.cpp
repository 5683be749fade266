// The reader gives the same values whichever way a line is reached and whatever its bytes: keys read
// in order and out of it, numbers read as integers and as doubles, quoted texts of every length,
// line ends of every kind wherever they fall in the file.
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/AsciiText.h"

#include "PersistTempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class PersistReading : public PersistTempDir {
protected:
    std::unique_ptr<SectionFileTokenizer> Reader(const std::string& text) {
        WriteBytes("r.txt", text);
        return std::make_unique<SectionFileTokenizer>(PathOf("r.txt"));
    }
};

// The text as the reader holds it: CR LF and a lone CR each made LF.
std::string LineEndsMadeLf(const std::string& text) {
    std::string translated;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            translated += text[i];
            continue;
        }
        translated += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return translated;
}

// Toward zero to 64 bits, clamped.
std::int64_t Truncated(double value) {
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

// Each row a value "v=<text>,7": the integer read of it agrees with the double read truncated, and
// the reader stands after it either way.
TEST_F(PersistReading, IntegersReadAsTheirDoubleTruncated) {
    const char* numbers[] = {"0",    "-0",  "7",   "-17",  "1020",  "2147483647", "2147483648", "-2147483649",
                             "4294967296", "99999999999999", "999999999999999", "9999999999999999",
                             "12345678901234567890", "1.5", "1e3", "-.5", "12ab", "-", "-x", "$1F", "%101",
                             " 5", "5 ", "5;c", "5e", "x"};
    for (const char* number : numbers) {
        for (const char* separator : {"=", " = ", "= "}) {
            const std::string text = std::string("[s]\nv") + separator + number + ",7\n[/s]\n";
            auto asInt = Reader(text);
            ASSERT_TRUE(asInt->OpenSection("s") && asInt->FindKey("v", true)) << text;
            std::int32_t integer = 0, next = 0;
            const bool intOk = asInt->GetInt(integer);
            const bool intNext = asInt->GetInt(next);
            const bool intFailed = asInt->Failed();

            auto asDouble = Reader(text);
            ASSERT_TRUE(asDouble->OpenSection("s") && asDouble->FindKey("v", true));
            double real = 0;
            std::int32_t next2 = 0;
            const bool doubleOk = asDouble->GetDouble(real);
            EXPECT_EQ(intOk, doubleOk) << text;
            if (intOk && doubleOk) {
                EXPECT_EQ(integer, static_cast<std::int32_t>(static_cast<std::uint32_t>(Truncated(real)))) << text;
            }
            EXPECT_EQ(intNext, asDouble->GetInt(next2)) << text;
            EXPECT_EQ(next, next2) << text;
            EXPECT_EQ(intFailed, asDouble->Failed()) << text;
        }
    }
}

struct KeyRead {
    bool found;
    bool ok;
    std::int32_t value;
    bool operator==(const KeyRead&) const = default;
};

class PersistKeys : public PersistReading, public ::testing::WithParamInterface<bool> {};

// In order (each key on the line after the last), backwards, and each from a freshly opened section:
// the same keys found with the same values.
TEST_P(PersistKeys, FoundAlikeInAnyOrder) {
    const std::string longWord(300, 'x');
    const std::string cutWord(255, 'x');
    const std::string text = "[s]\n  a=1\nb=2 ; note\n; a comment line\nc=3\n\n\t d=4\ne2=5\nex=6\n" + longWord +
                             "=7\nkey=8\nkeyx=9\nKey2=10\n\"q\"=11\nf=12 13\ng=14\n[/s]\nh=15\n";
    const std::vector<std::string> keys = {"a",  "b",     "c",    "d",   "e2", "ex", cutWord, longWord, "key",
                                           "keyx", "KEY2", "q",    "f",   "g",  "h", "ke", "keyxy"};
    const std::vector<KeyRead> expected = {
        {true, true, 1},   {true, true, 2},   {true, true, 3},    {true, true, 4},  {false, false, 0},
        {true, true, 6},   {true, false, 0},  {false, false, 0},  {true, true, 8},  {true, true, 9},
        {true, true, 10},  {false, false, 0}, {true, true, 12},   {true, true, 14}, {false, false, 0},
        {false, false, 0}, {false, false, 0}};
    const auto read = [&](SectionFileTokenizer& sft, const std::string& key) {
        KeyRead r{sft.FindKey(key.c_str(), true), false, 0};
        if (r.found)
            r.ok = sft.GetInt(r.value);
        if (!r.ok)
            r.value = 0;
        sft.ClearFail();
        return r;
    };
    auto inOrder = Reader(text);
    auto backwards = Reader(text);
    inOrder->GetTokenizer()->LowerCaseMode(GetParam());
    backwards->GetTokenizer()->LowerCaseMode(GetParam());
    ASSERT_TRUE(inOrder->OpenSection("s") && backwards->OpenSection("s"));
    std::vector<KeyRead> forward, reverse(keys.size()), fresh;
    for (const std::string& key : keys)
        forward.push_back(read(*inOrder, key));
    for (std::size_t i = keys.size(); i-- > 0;)
        reverse[i] = read(*backwards, keys[i]);
    for (const std::string& key : keys) {
        auto sft = Reader(text);
        sft->GetTokenizer()->LowerCaseMode(GetParam());
        ASSERT_TRUE(sft->OpenSection("s"));
        fresh.push_back(read(*sft, key));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(forward[i], expected[i]) << keys[i];
        EXPECT_EQ(reverse[i], expected[i]) << keys[i];
        EXPECT_EQ(fresh[i], expected[i]) << keys[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PersistKeys, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LowerCase" : "AsWritten"; });

// Quoted texts of every length the reader takes, of letters of both cases, their neighbours in the
// character set and bytes above 127, read in each case mode; the value after each still read.
TEST_F(PersistReading, QuotedTextsOfEveryLength) {
    const std::string alphabet = "AZaz@[`{09 \x80\xC3\xA9\xFF,;=-MiXeD";
    std::string text = "[s]\n";
    std::vector<std::string> values;
    for (int n = 0; n <= 254; ++n) {
        std::string value;
        for (int i = 0; i < n; ++i)
            value += alphabet[static_cast<std::size_t>(i * 7 + n) % alphabet.size()];
        values.push_back(value);
        text += "k" + std::to_string(n) + "=\"" + value + "\"," + std::to_string(n) + "\n";
    }
    text += "[/s]\n";
    const auto lower = [](std::string s) {
        for (char& c : s)
            c = platform::ToLowerAscii(c);
        return s;
    };
    for (int mode = 0; mode < 3; ++mode) {
        auto sft = Reader(text);
        sft->GetTokenizer()->LowerCaseMode(mode != 0);
        sft->GetTokenizer()->KeepQuotedCase(mode == 2);
        ASSERT_TRUE(sft->OpenSection("s"));
        for (int n = 0; n <= 254; ++n) {
            ASSERT_TRUE(sft->FindKey(("k" + std::to_string(n)).c_str(), false)) << n;
            std::string value;
            ReadQuotedValue(*sft, value);
            EXPECT_EQ(value, mode == 1 ? lower(values[static_cast<std::size_t>(n)]) : values[static_cast<std::size_t>(n)])
                << n;
            std::int32_t after = -1;
            EXPECT_TRUE(sft->GetInt(after));
            EXPECT_EQ(after, n);
        }
        EXPECT_FALSE(sft->Failed());
    }
}

// A NUL cuts the text for its readers; reading goes on after the closing quote. A line end before the
// closing quote, or a text running into the end of the file, is no quoted value.
TEST_F(PersistReading, QuotedTextsWithNulLineEndOrNoEnd) {
    auto sft = Reader(std::string("[s]\nv=\"ab") + '\0' + "cd\",7\nw=\"ab\ncd\",8\n[/s]\n");
    std::string value;
    std::int32_t after = 0;
    ASSERT_TRUE(sft->OpenSection("s") && sft->FindKey("v", false));
    EXPECT_EQ(ReadQuotedValue(*sft, value), "ab");
    EXPECT_TRUE(sft->GetInt(after));
    EXPECT_EQ(after, 7);
    char buffer[10] = "junk";
    ASSERT_TRUE(sft->FindKey("v", true));
    EXPECT_STREQ(sft->GetString(buffer, sizeof buffer), "ab");
    std::unique_ptr<char[]> copy;
    ASSERT_TRUE(sft->FindKey("v", true));
    copy.reset(sft->GetTokenString('"', 0, true));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "ab");
    ASSERT_TRUE(sft->FindKey("w", false));
    EXPECT_EQ(ReadQuotedValue(*sft, value), "");
    EXPECT_TRUE(sft->Failed());
    auto cut = Reader("[s]\nx=\"" + std::string(20, 'y'));
    cut->AcceptUnclosedSections = true;
    ASSERT_TRUE(cut->OpenSection("s") && cut->FindKey("x", false));
    EXPECT_EQ(ReadQuotedValue(*cut, value), "");
    EXPECT_TRUE(cut->Failed());
}

// CR LF, a lone CR, CR CR LF and LF in a text of some hundred kilobytes, a CR LF pair split where the
// file is read in pieces among them: the text image is the one translated byte by byte.
TEST_F(PersistReading, LineEndsOfEveryKindWhereverTheyFall) {
    std::string text;
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    bool split = false;
    while (text.size() < 700000) {
        const std::size_t length = next() % 70;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + next() % 26);
        const char* ends[] = {"\r\n", "\r", "\n", "\r\r\n", "\r\n\r\n"};
        text += ends[next() % 5];
        if (!split && text.size() > 262000) {
            text += std::string(262143 - text.size(), 'p') + "\r\n"; // the pair on both sides of 256 KiB
            split = true;
        }
    }
    const std::string translated = LineEndsMadeLf(text);
    ASSERT_EQ(text.substr(262143, 2), "\r\n");
    for (const std::string& ending : {std::string(), std::string("\r"), std::string("x\r")}) {
        const std::string whole = text + ending;
        const std::string expected = translated + (ending.empty() ? "" : ending.substr(0, ending.size() - 1) + "\n");
        auto fromFile = Reader(whole);
        ASSERT_NE(fromFile->GetImage(), nullptr);
        EXPECT_EQ(std::string(fromFile->GetImage()->GetText(), static_cast<std::size_t>(fromFile->GetImage()->GetLength())),
                  expected);
        SectionFileTokenizer fromText;
        ASSERT_TRUE(fromText.OpenText(whole.data(), whole.size()));
        EXPECT_EQ(std::string(fromText.GetImage()->GetText(), static_cast<std::size_t>(fromText.GetImage()->GetLength())),
                  expected);
    }
}

// Some thousand sections, their lines in either letter case, opened in a scrambled order: each found
// where it starts, each closing line found for it.
TEST_F(PersistReading, ManySectionsFoundInAnyCase) {
    std::string text;
    std::vector<std::int32_t> starts;
    for (int i = 0; i < 3000; ++i) {
        starts.push_back(static_cast<std::int32_t>(text.size()));
        const std::string name = (i % 3 == 0 ? "Sec" : "sEC") + std::to_string(i);
        text += "[" + name + "]\nv=" + std::to_string(i) + "\n[/" + (i % 2 ? "SEC" : "sec") + std::to_string(i) + "]\n";
    }
    auto sft = Reader(text);
    for (int k = 0; k < 3000; ++k) {
        const int i = (k * 1237) % 3000;
        ASSERT_TRUE(sft->OpenSection(("sec" + std::to_string(i)).c_str())) << i;
        EXPECT_EQ(sft->GetSectionStart(), starts[static_cast<std::size_t>(i)]);
        std::int32_t v = -1;
        ASSERT_TRUE(sft->FindKey("v", false) && sft->GetInt(v));
        EXPECT_EQ(v, i);
        EXPECT_FALSE(sft->FindKey("w", false));
    }
    EXPECT_FALSE(sft->OpenSection("sec3000"));
    EXPECT_FALSE(sft->OpenSection("sec"));
}


// What a reader gives for one value and leaves behind it: the same whether the value stands far from
// the end of the text (read a word or two blocks at a time) or at its very end (read byte by byte).
struct ValueRead {
    bool ok;
    std::int32_t integer;
    std::string text;
    std::int32_t after; // the position, from the start of the value's key
    bool failed;
    int tokenType;
    std::string tokenText;
    int textLength;
    bool nextOk;
    std::int32_t next;
    bool operator==(const ValueRead&) const = default;
};

// The key line "v=<value>,7" at the end of the text, or followed by a line longer than the reader's
// blocks; its value read as a number (quoted: false) or as a quoted text.
ValueRead ReadValue(const std::string& value, bool atEnd, bool quoted, int caseMode) {
    const std::string head = "[s]\n";
    std::string text = head + "v=" + value + ",7";
    if (!atEnd)
        text += "\n" + std::string(80, 'p') + "\n[/s]\n";
    SectionFileTokenizer sft;
    EXPECT_TRUE(sft.OpenText(text.data(), text.size()));
    sft.AcceptUnclosedSections = true;
    sft.GetTokenizer()->LowerCaseMode(caseMode != 0);
    sft.GetTokenizer()->KeepQuotedCase(caseMode == 2);
    ValueRead r{};
    if (!sft.OpenSection("s") || !sft.FindKey("v", false))
        return r;
    if (quoted) {
        std::string read;
        ReadQuotedValue(sft, read);
        r.text = read;
        r.ok = !sft.Failed();
    } else {
        r.ok = sft.GetInt(r.integer);
    }
    r.after = sft.GetImage()->GetPosition() - static_cast<std::int32_t>(head.size());
    r.failed = sft.Failed();
    r.tokenType = sft.GetTokenizer()->GetTokenType();
    r.textLength = sft.GetTokenizer()->GetTextLength();
    if (r.textLength >= 0)
        r.tokenText = sft.GetTokenizer()->GetTokenText();
    sft.ClearFail();
    r.nextOk = sft.GetInt(r.next);
    return r;
}

// Numbers of every digit count, signs, ends and neighbours of the digits: read at once far from the
// end of the text and digit by digit at its end, alike.
TEST_F(PersistReading, NumbersReadAlikeAtTheEndAndBeforeIt) {
    std::vector<std::string> numbers = {"0", "-0", "-", "--1", "+1", "x", " 1", "1 ", "1x", "1.5", "1e2", "1E",
                                        "1;c", "1\"a\"", "$1F", "%101", "1_", "-9", "00012", "/1", ":1", "1/",
                                        "1:", "12345678901234567", "9999999999999999", "\xB9" "1", "1\xB9"};
    std::string digits;
    for (int n = 1; n <= 17; ++n) {
        digits += static_cast<char>('0' + (n * 7) % 10);
        numbers.push_back(digits);
        numbers.push_back("-" + digits);
        numbers.push_back(digits + "a");
        numbers.push_back(digits + "\xFF");
    }
    for (const std::string& number : numbers) {
        const ValueRead before = ReadValue(number, false, false, 0);
        EXPECT_EQ(before, ReadValue(number, true, false, 0)) << number;
        double real = 0;
        std::string text = "[s]\nv=" + number + ",7\n[/s]\n";
        SectionFileTokenizer sft;
        ASSERT_TRUE(sft.OpenText(text.data(), text.size()));
        ASSERT_TRUE(sft.OpenSection("s") && sft.FindKey("v", false));
        EXPECT_EQ(sft.GetDouble(real), before.ok) << number;
        if (before.ok) {
            EXPECT_EQ(before.integer, static_cast<std::int32_t>(static_cast<std::uint32_t>(Truncated(real))))
                << number;
        }
    }
}

// Quoted texts up to past the reader's two blocks, with capitals, bytes above 127, blanks, NUL, line
// ends, control characters and the other quote among them, closed or not: read in line far from the
// end of the text and by the tokenizer at its end, alike in each case mode.
TEST_F(PersistReading, QuotedTextsReadAlikeAtTheEndAndBeforeIt) {
    const std::string alphabet = std::string("aZ \tq'\x01\x0A\x80\xC3\xA9@[`{xYz09", 19) + std::string(1, '\0');
    std::vector<std::string> values = {"", "\"", "\"\"", "'a'", "\"a", "a\"", "\"a'", "'a\""};
    for (int n = 0; n <= 40; ++n) {
        std::string plain, mixed;
        for (int i = 0; i < n; ++i) {
            plain += static_cast<char>('a' + (i + n) % 26);
            mixed += alphabet[static_cast<std::size_t>(i * 5 + n) % alphabet.size()];
        }
        values.push_back("\"" + plain + "\"");
        values.push_back("\"" + plain.substr(0, static_cast<std::size_t>(n / 2)) + "MiX" +
                         plain.substr(static_cast<std::size_t>(n / 2)) + "\"");
        values.push_back("\"" + mixed + "\"");
        values.push_back("'" + mixed + "'");
        values.push_back("\"" + plain);
    }
    for (int mode = 0; mode < 3; ++mode) {
        for (const std::string& value : values) {
            EXPECT_EQ(ReadValue(value, false, true, mode), ReadValue(value, true, true, mode))
                << mode << " " << value;
        }
    }
}


// Keys of every length up to past a step of four, found on the next line or missed, the word before
// the room's end and at the very end of the text: the same found words, values and token texts.
TEST_F(PersistReading, KeysFoundAlikeAtTheEndAndBeforeIt) {
    std::vector<std::pair<std::string, std::string>> cases; // the key line's word, the key sought
    std::string word;
    for (int n = 1; n <= 11; ++n) {
        word += static_cast<char>(n % 3 == 0 ? 'A' + n : 'a' + n);
        const std::string lower = platform::LowerAscii(word);
        cases.push_back({word, word});
        cases.push_back({word, lower});
        cases.push_back({word, word + "x"});
        cases.push_back({word + "x", word});
        cases.push_back({word, word.substr(0, word.size() - 1) + "."});
        cases.push_back({word + ".", word});
        cases.push_back({word + "9", word + "9"});
    }
    for (const bool lowerCase : {false, true}) {
        for (const auto& [line, key] : cases) {
            const auto find = [&](bool atEnd) {
                std::string text = "[s]\nv=1\n" + line;
                if (!atEnd)
                    text += "=5\n" + std::string(300, 'p') + "\n[/s]\n";
                SectionFileTokenizer sft;
                EXPECT_TRUE(sft.OpenText(text.data(), text.size()));
                sft.AcceptUnclosedSections = true;
                sft.GetTokenizer()->LowerCaseMode(lowerCase);
                std::int32_t v = 0;
                EXPECT_TRUE(sft.OpenSection("s") && sft.FindKey("v", false) && sft.GetInt(v));
                const bool found = sft.FindKey(key.c_str(), false);
                return std::make_tuple(found, sft.GetImage()->GetPosition() - static_cast<std::int32_t>(text.find(line)),
                                       std::string(found ? sft.GetTokenizer()->GetTokenText() : ""));
            };
            const auto before = find(false);
            const auto atEnd = find(true);
            EXPECT_EQ(std::get<0>(before), std::get<0>(atEnd)) << line << " " << key;
            if (std::get<0>(before)) {
                EXPECT_EQ(std::get<1>(before), std::get<1>(atEnd)) << line << " " << key;
                EXPECT_EQ(std::get<2>(before), std::get<2>(atEnd)) << line << " " << key;
            }
            // The word ends before the point.
            EXPECT_EQ(std::get<0>(before), platform::EqualsNoCase(line.substr(0, line.find('.')), key))
                << line << " " << key;
        }
    }
}

// One string read into again and again, its texts longer and shorter than the one it holds: each
// time the text read, as a fresh string gets it.
TEST_F(PersistReading, QuotedTextsReadIntoTheSameString) {
    std::string text = "[s]\n";
    std::vector<std::string> values;
    for (int i = 0; i < 120; ++i) {
        const int n = (i * 37) % 41;
        std::string value;
        for (int c = 0; c < n; ++c)
            value += static_cast<char>('a' + (c * 3 + i) % 26);
        values.push_back(value);
        text += "k" + std::to_string(i) + "=\"" + value + "\"\n";
    }
    text += "[/s]\n";
    auto sft = Reader(text);
    ASSERT_TRUE(sft->OpenSection("s"));
    std::string value = "something held before";
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(sft->FindKey(("k" + std::to_string(i)).c_str(), false)) << i;
        ReadQuotedValue(*sft, value);
        EXPECT_EQ(value, values[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(value.size(), std::strlen(value.c_str())) << i;
    }
}


// Sections whose closing line follows their opening line in the index and sections whose does not
// (nested, repeated, closed by a longer or shorter name, in the other letter case, not closed),
// opened in order, backwards and from fresh readers: each where a plain search of the lines finds
// its opening line and the first closing line after it.
TEST_F(PersistReading, SectionsClosedRightAfterOrLaterFoundAlike) {
    const std::string text = "[a]\nv=1\n[/A]\n[b]\n[c]\nv=2\n[/c]\n[/b]\n[ab]\n[/a]\n[/ab]\n[a]\nv=3\n[/a]\n"
                             "[d]\n[/dd]\n[/d]\n[Ee]\n[/eE]\n[]\n[/]\n[f]\n[f]\n[/f]\n[h]\n[/i]\n[/h]\n[g]\n";
    std::vector<std::string> lines;
    std::vector<std::int32_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        starts.push_back(static_cast<std::int32_t>(at));
        at = end + 1;
    }
    // The section after the one found from `from`, by the lines alone: its opening and closing start.
    const auto expected = [&](const std::string& name, std::int32_t from) -> std::pair<std::int32_t, std::int32_t> {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (starts[i] < from || !platform::EqualsNoCase(lines[i], "[" + name + "]"))
                continue;
            for (std::size_t j = i + 1; j < lines.size(); ++j)
                if (platform::EqualsNoCase(lines[j], "[/" + name + "]"))
                    return {starts[i], starts[j]};
            return {-1, -1};
        }
        return {-1, -1};
    };
    const std::vector<std::string> names = {"a", "b", "c", "ab", "a", "d", "dd", "ee", "", "f", "h", "i", "g", "x"};
    const auto open = [&](SectionFileTokenizer& sft, const std::string& name, std::int32_t& from) {
        const bool ok = from == 0 ? sft.OpenSection(name.c_str()) : sft.OpenNextSection(name.c_str());
        const std::pair<std::int32_t, std::int32_t> found =
            ok ? std::make_pair(sft.GetSectionStart(), sft.GetSectionEnd()) : std::make_pair(-1, -1);
        if (ok)
            from = sft.GetSectionEnd();
        return found;
    };
    SectionFileTokenizer inOrder, backwards;
    ASSERT_TRUE(inOrder.OpenText(text.data(), text.size()) && backwards.OpenText(text.data(), text.size()));
    std::vector<std::pair<std::int32_t, std::int32_t>> forward, reverse(names.size());
    for (const std::string& name : names) {
        std::int32_t from = 0;
        forward.push_back(open(inOrder, name, from));
    }
    for (std::size_t i = names.size(); i-- > 0;) {
        std::int32_t from = 0;
        reverse[i] = open(backwards, names[i], from);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        SectionFileTokenizer fresh;
        ASSERT_TRUE(fresh.OpenText(text.data(), text.size()));
        std::int32_t from = 0;
        const auto first = open(fresh, names[i], from);
        EXPECT_EQ(first, expected(names[i], 0)) << names[i];
        EXPECT_EQ(forward[i], first) << names[i];
        EXPECT_EQ(reverse[i], first) << names[i];
        if (first.first >= 0) {
            // The next one of the name, after this one's closing line.
            const std::int32_t closingEnd = static_cast<std::int32_t>(text.find('\n', static_cast<std::size_t>(first.second))) + 1;
            const auto second = open(fresh, names[i], from);
            const auto plain = expected(names[i], closingEnd);
            EXPECT_EQ(second, plain.first >= 0 ? plain : std::make_pair(-1, -1)) << names[i];
        }
    }
}


// Words of every length up to past the token text, of both cases, read at the end of the text and
// before it (eight characters at a time there), in each case mode: the same token texts and ends.
TEST_F(PersistReading, WordsReadAlikeAtTheEndAndBeforeIt) {
    for (const bool lowerCase : {false, true}) {
        for (int n = 1; n <= 260; ++n) {
            std::string word;
            for (int i = 0; i < n; ++i)
                word += static_cast<char>(i % 3 == 0 ? 'A' + (i + n) % 26 : i % 3 == 1 ? 'a' + i % 26 : '0' + i % 10);
            const auto read = [&](const std::string& text) {
                MemoryTextStream in(text.data(), static_cast<std::int32_t>(text.size()));
                StreamTokenizer tokens(&in);
                tokens.LowerCaseMode(lowerCase);
                const int type = tokens.NextToken();
                return std::make_tuple(type, std::string(tokens.GetTokenText()), tokens.GetTextLength(),
                                       in.GetPosition());
            };
            const auto atEnd = read(word);
            EXPECT_EQ(read(word + " " + std::string(300, 'p')), atEnd) << n;
            EXPECT_EQ(std::get<0>(atEnd), StreamTokenizer::TT_WORD) << n;
            const std::string taken = word.substr(0, std::min<std::size_t>(word.size(), 255));
            EXPECT_EQ(std::get<1>(atEnd), lowerCase ? platform::LowerAscii(taken) : taken) << n;
        }
    }
}

// A file of some megabytes, as large settings files are read (in pieces of 256 KiB into memory of
// its own), with each kind of line end: a line end split over the pieces' boundaries, a stretch of
// lines shorter than a block, a line much longer than the line buffer, and a last line without an
// end. The text read is the file's with its line ends made LF, and every key's values read back.
TEST_F(PersistReading, LargeFileReadWholeWithEveryLineEnd) {
    struct Key {
        std::string section, name, text;
        std::int32_t a, b;
    };
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        std::string text = "[project]" + eol + "Version=\"tARN\",\"4.3.00\"" + eol + "[/project]" + eol;
        std::vector<Key> keys;
        const auto add = [&](const std::string& section, const std::string& name, std::int32_t a,
                             const std::string& value, std::int32_t b) {
            text += name + "=" + std::to_string(a) + ",\"" + value + "\"," + std::to_string(b) + eol;
            keys.push_back({section, name, value, a, b});
        };
        // The line end that follows lands on the byte before `boundary` (its LF, if any, after it).
        const auto padTo = [&](const std::string& section, std::size_t boundary) {
            const std::size_t room = boundary - 1 - text.size();
            text += "pad=" + std::string(room - 4, 'p');
            text += eol;
            keys.push_back({section, "pad", "", 0, 0});
        };
        std::size_t nextBoundary = 262144;
        int s = 0;
        for (; text.size() < (std::size_t{9} << 19); ++s) {
            const std::string section = "section" + std::to_string(s);
            text += "[" + section + "]" + eol;
            if (s == 7) { // short lines: several line ends in one block
                for (int k = 0; k < 3000; ++k) {
                    text += "d" + std::to_string(k) + "=" + std::to_string(k % 10) + eol;
                    keys.push_back({section, "d" + std::to_string(k), "", k % 10, 0});
                }
            }
            if (s == 11) { // longer than the line buffer
                const std::string run = "long=" + std::string(5000, 'q');
                text += run + eol;
                keys.push_back({section, "long", "", 0, 0});
            }
            for (int k = 0; k < 60; ++k) {
                if (text.size() + 200 > nextBoundary) {
                    padTo(section, nextBoundary);
                    nextBoundary += nextBoundary == 262144 ? (std::size_t{2} << 20) - 262144 : 262144 * 3;
                }
                add(section, "key" + std::to_string(k), s * k, "value " + std::to_string(s) + " of key", -k);
            }
            text += "[/" + section + "]" + eol;
        }
        const std::string last = "section" + std::to_string(s);
        text += "[" + last + "]" + eol;
        add(last, "first", 1, "the first", 2);
        text += "last=7,\"at the end\",-7"; // no line end
        keys.push_back({last, "last", "at the end", 7, -7});
        ASSERT_GT(text.size(), std::size_t{4} << 20);
        ASSERT_EQ(text.substr(262143, eol.size()), eol);
        ASSERT_EQ(text.substr((std::size_t{2} << 20) - 1, eol.size()), eol);

        const std::string translated = LineEndsMadeLf(text);
        auto sft = Reader(text);
        ASSERT_NE(sft->GetImage(), nullptr);
        // Where the two first differ, rather than a diff of megabytes.
        const std::string image(sft->GetImage()->GetText(), static_cast<std::size_t>(sft->GetImage()->GetLength()));
        const auto [at, expectedAt] = std::mismatch(image.begin(), image.end(), translated.begin(), translated.end());
        ASSERT_TRUE(at == image.end() && expectedAt == translated.end())
            << (eol == "\r\n" ? "CR LF" : eol == "\n" ? "LF" : "CR") << ": the text read differs at " << (at - image.begin()) << " of "
            << image.size() << " (" << translated.size() << " expected)";
        sft->AcceptUnclosedSections = true;
        ASSERT_TRUE(sft->CheckHeader("project"));
        EXPECT_STREQ(sft->HeaderName, "tARN");
        EXPECT_EQ(sft->HeaderMinor, 3);
        std::string opened, value;
        int wrong = 0;
        for (const Key& key : keys) {
            if (key.section != opened) {
                ASSERT_TRUE(sft->OpenSection(key.section.c_str())) << key.section;
                opened = key.section;
            }
            ASSERT_TRUE(sft->FindKey(key.name.c_str(), true)) << key.section << " " << key.name;
            if (key.name == "pad" || key.name == "long")
                continue;
            std::int32_t a = -1, b = -1;
            EXPECT_TRUE(sft->GetInt(a));
            if (!key.text.empty()) {
                ReadQuotedValue(*sft, value);
                EXPECT_TRUE(sft->GetInt(b));
            } else {
                value.clear();
                b = 0;
            }
            if (a != key.a || b != key.b || value != key.text) {
                ADD_FAILURE() << key.section << " " << key.name << ": " << a << " \"" << value << "\" " << b;
                if (++wrong == 10)
                    return;
            }
        }
    }
}

} // namespace
