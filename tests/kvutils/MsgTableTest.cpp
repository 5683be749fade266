// The message tables: the STR0 layout, loading with the English fallback, the lookups and their
// escapes, CheckOleResult, and the embedded tables built from resources/messages.
#include "kvutils/KvMsgTable.h"

#include "platform/com/EOleSysError.h"
#include "platform/com/HResult.h"
#include "kvutils/messages/KvMessageResources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<std::pair<std::uint32_t, std::u16string>>;

// Appends the value low byte first, whatever the byte order of the host: 0x0409 becomes 09 04 00
// 00.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// Reads back what Put32 writes. The top byte is cast before its shift because it would otherwise
// be shifted as a signed int, where a byte of 0x80 or more does not fit.
std::uint32_t Get32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A table laid out as the program's own: records by id, texts right after them.
Bytes BuildStr0(const Records& records)
{
    Bytes b{'S', 'T', 'R', '0'};
    Put32(b, static_cast<std::uint32_t>(records.size()));
    // The header takes 8 bytes, the magic and the count, and each record 12: id, offset, length.
    // With two records the first text therefore starts at 8 + 24 = 32, counted from the start of
    // the table.
    std::uint32_t offset = static_cast<std::uint32_t>(8 + 12 * records.size());
    for (const auto& [id, text] : records) {
        Put32(b, id);
        Put32(b, offset);
        // The length is stored in UTF-16 units while offsets count bytes, hence the factor 2 in
        // the next step.
        Put32(b, static_cast<std::uint32_t>(text.size()));
        offset += static_cast<std::uint32_t>(2 * text.size());
    }
    for (const auto& r : records)
        for (char16_t u : r.second) {
            b.push_back(static_cast<std::uint8_t>(u));
            b.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    return b;
}

// Adds the two language texts that make a set of records loadable as a language. Sorting by id is
// needed because BuildStr0 writes the records in the order given, and a table whose ids do not
// ascend is refused.
Records WithLanguage(Records r, const char16_t* index, const char16_t* langId)
{
    r.push_back({2900, index});
    r.push_back({2901, langId});
    std::sort(r.begin(), r.end());
    return r;
}

// Maps id to text from lines of the form id, tab, text, skipping empty lines and those starting
// with '#'. Escapes such as \n stay as written, so the result compares with KvMsgTable::Text and
// not with GetMsgStr. A file that cannot be opened gives an empty map, which the callers guard
// against; a repeated id keeps its last text.
std::map<std::uint32_t, std::string> ReadSource(const std::string& lang)
{
    // The sources beside the tests' data: <root>/tests/data -> <root>/resources/messages.
    const auto root = std::filesystem::path(KORVEL_TEST_DATA_DIR).parent_path().parent_path();
    std::ifstream in(root / "resources" / "messages" / (lang + ".txt"));
    std::map<std::uint32_t, std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        texts[static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)))] = line.substr(tab + 1);
    }
    return texts;
}

// Gives each test its own resources and program folder. The loaded table, the resource finder and
// the program folder are state outside the fixture, so whatever a test sets has to be undone in
// TearDown or it would leak into the next test.
class MsgTableTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FreeMessageTable();
        // The finder set by UseResources captures this fixture, so it must be gone before the
        // fixture is destroyed.
        SetMsgResourceFinder({});
        SetMsgProgramFolder("");
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }

    // Serves the named resources from this fixture instead of the embedded ones.
    void UseResources(std::map<std::string, Bytes> resources)
    {
        // The finder returns spans over these bytes, so they are kept in the fixture and not in
        // the argument, which ends with the call.
        m_resources = std::move(resources);
        SetMsgResourceFinder([this](std::string_view name) -> std::span<const std::uint8_t> {
            // The map itself compares names by case, so the search walks all entries and compares
            // without case. An empty span stands for a name that is not found.
            for (const auto& [n, bytes] : m_resources)
                if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return bytes;
            return {};
        });
    }

    // Loads the given texts as the English table. They must not contain ids 2900 or 2901, which
    // WithLanguage adds, because duplicate ids are refused. A failing ASSERT here ends only this
    // helper, and the calling test goes on.
    void UseTexts(const Records& texts)
    {
        UseResources({{"KORVELRESRC_ENU", BuildStr0(WithLanguage(texts, u"1", u"0x0409"))}});
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    }

    // Creates a temporary program folder holding the given files, named by paths relative to it,
    // and makes it the current one. The process id and test name keep parallel runs apart. The
    // returned path ends with a slash so that a test can append a relative name directly.
    std::string ProgramFolder(const std::vector<std::string>& files)
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("korvel-msg-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        for (const auto& f : files) {
            // Opening an output file does not create directories, so the parents have to exist
            // first.
            std::filesystem::create_directories((m_folder / f).parent_path());
            std::ofstream(m_folder / f) << "help";
        }
        SetMsgProgramFolder(m_folder.string());
        return m_folder.string() + "/";
    }

    std::map<std::string, Bytes> m_resources;
    // Empty until ProgramFolder is called, which tells TearDown whether there is a folder to
    // delete.
    std::filesystem::path m_folder;
};

// --- the STR0 layout ---

TEST_F(MsgTableTest, Str0DamagedTablesAreRefused)
{
    // The byte positions used below follow from two records: count at 4, the first record's id at
    // 8, offset at 12 and length at 16, the second record's id at 20. Texts start at 32 and the
    // table ends at 38, so dropping one byte already cuts the last text.
    const Bytes good = BuildStr0({{1000, u"ab"}, {1001, u"c"}});
    ASSERT_NE(KvMsgTable::Create(good), nullptr);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"no magic", [](Bytes& b) { b[3] = '1'; }},
        {"count past the end", [](Bytes& b) { b[4] = 200; }},
        {"text past the end", [](Bytes& b) { b.pop_back(); }},
        {"text inside the records", [](Bytes& b) { b[12] = 8; }},
        {"ids not ascending", [](Bytes& b) { b[8 + 12] = 0xE7; b[8 + 13] = 0x03; }}, // 999 after 1000
        {"duplicate ids", [](Bytes& b) { b[8 + 12] = 0xE8; b[8 + 13] = 0x03; }},
        {"length past the end", [](Bytes& b) { b[16] = 0xFF; }},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        EXPECT_EQ(KvMsgTable::Create(b), nullptr) << c.what;
    }
}

TEST_F(MsgTableTest, Str0TextsComeOutAsUtf8)
{
    const Bytes bytes = BuildStr0({{1000, u"Příliš žluťoučký"}, {1500, u"\U0001D11E!"}, {2000, u"\xD800x"}, {3000, u""}});
    auto table = KvMsgTable::Create(bytes);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Count(), 4u);
    EXPECT_EQ(table->Text(1000), "Příliš žluťoučký");
    EXPECT_EQ(table->Text(1500), "\xF0\x9D\x84\x9E!");
    EXPECT_EQ(table->Text(2000), "\xEF\xBF\xBDx"); // a lone surrogate becomes the replacement character
    EXPECT_EQ(table->Text(3000), "");
    // Text gives an empty string both for an empty text and for an unknown id; only Contains tells
    // them apart.
    EXPECT_TRUE(table->Contains(3000));
    EXPECT_FALSE(table->Contains(1001));
    EXPECT_EQ(table->Text(1001), "");
    EXPECT_EQ(table->Text(-1), "");
}

TEST_F(MsgTableTest, FetchShortensOnWholeCharacters)
{
    auto bytes = BuildStr0({{1000, u"ač\U0001D11E"}}); // 1 + 2 + 4 bytes in UTF-8
    auto table = KvMsgTable::Create(bytes);
    ASSERT_NE(table, nullptr);
    // The size includes the terminating zero. Size 3 leaves 2 bytes, too few for 'a' and the
    // two-byte 'č', so only "a" fits; size 7 leaves 6 of the 7 bytes needed and drops the last
    // character whole.
    const struct {
        std::size_t size;
        const char* expected;
    } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "ač"}, {7, "ač"}, {8, "ač\xF0\x9D\x84\x9E"}, {64, "ač\xF0\x9D\x84\x9E"}};
    for (const auto& c : cases) {
        char buffer[64];
        // The filling makes a missing terminator show up as extra characters in the comparison.
        std::memset(buffer, 'X', sizeof buffer);
        table->Fetch(1000, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    }
}

// --- the embedded tables ---

TEST_F(MsgTableTest, EmbeddedTablesHoldEverySourceText)
{
    const auto en = ReadSource("en");
    const auto cs = ReadSource("cs");
    // Without this check, sources that could not be read would give two empty maps and the loops
    // below would pass without comparing anything.
    ASSERT_GT(en.size(), 1000u);
    EXPECT_EQ(en.size(), cs.size());
    for (const auto& [id, text] : en) EXPECT_TRUE(cs.count(id)) << "no Czech text for " << id;
    for (const auto& [id, text] : cs) EXPECT_TRUE(en.count(id)) << "no English text for " << id;

    // The names differ in letter case on purpose, so the lookup is also tried without regard to
    // case.
    const struct {
        const char* resource;
        const std::map<std::uint32_t, std::string>* source;
        const char* index;
        const char* langId;
    } tables[] = {{"KorvelResrc_ENU", &en, "1", "0x0409"}, {"korvelresrc_csy", &cs, "0", "0x0405"}};
    for (const auto& t : tables) {
        const auto bytes = FindMessageResource(t.resource);
        auto table = KvMsgTable::Create(bytes);
        ASSERT_NE(table, nullptr) << t.resource;
        EXPECT_EQ(table->Count(), t.source->size());
        EXPECT_EQ(table->Text(MSG_LANGUAGE_INDEX), t.index);
        EXPECT_EQ(table->Text(MSG_LANGUAGE_ID), t.langId);
        for (const auto& [id, text] : *t.source) {
            EXPECT_LE(1000u, id);
            EXPECT_GE(19999u, id);
            EXPECT_EQ(table->Text(static_cast<int>(id)), text) << t.resource << " " << id;
        }
        // Texts follow the records without gaps and the resource ends with the last text.
        std::size_t expected = 8 + 12 * table->Count();
        for (std::size_t i = 0; i < table->Count(); ++i) {
            // Record i starts at 8 + 12 * i, with its offset 4 bytes in and its length 8 bytes in.
            // The running sum must meet each offset exactly.
            EXPECT_EQ(Get32(bytes.data() + 8 + 12 * i + 4), expected);
            expected += 2 * Get32(bytes.data() + 8 + 12 * i + 8);
        }
        EXPECT_EQ(expected, bytes.size());
    }
    EXPECT_TRUE(FindMessageResource("KORVELRESRC_DEU").empty());
}

TEST_F(MsgTableTest, CompilerMessagesKeepTheirSeverityLetterInBothLanguages)
{
    const auto en = ReadSource("en");
    const auto cs = ReadSource("cs");
    ASSERT_FALSE(en.empty());
    int checked = 0;
    for (const auto& [id, text] : en) {
        // The empty text has to be ruled out before strchr, which would find the terminating zero
        // of "EFW" and let it through as a match.
        if (id < 2000 || id > 2142 || text.empty() || !std::strchr("EFW", text[0])) continue;
        ASSERT_TRUE(cs.count(id));
        EXPECT_EQ(cs.at(id).substr(0, 1), text.substr(0, 1)) << id;
        ++checked;
    }
    // Makes sure the filter still picks most of the range; if it matched nothing, the loop would
    // succeed without a single comparison.
    EXPECT_GT(checked, 100);
}

// --- loading and the fallback ---

TEST_F(MsgTableTest, EnglishLoadsForItsOwnId)
{
    const std::string folder = ProgramFolder({"Help/ENU_ENVIRONMENT.CHM"});
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    EXPECT_EQ(abbreviation, "ENU");
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_ID), "0x0409");
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_INDEX), "1");
    EXPECT_EQ(GetMessageTableHelpFile(), folder + "Help/ENU_ENVIRONMENT.CHM");

    // The help file is looked for again by the next load. With no help file left, the expected
    // path is a default name that does not exist in the folder either.
    std::filesystem::remove(folder + "Help/ENU_ENVIRONMENT.CHM");
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    EXPECT_EQ(GetMessageTableHelpFile(), folder + "Help/Program.HLP");
}

TEST_F(MsgTableTest, CzechLoadsForItsOwnId)
{
    ProgramFolder({});
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_CZECH, abbreviation));
    EXPECT_EQ(abbreviation, "CSY");
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_ID), "0x0405");
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_INDEX), "0");
    EXPECT_EQ(GetMsgStr(2904), "Storno");
}

TEST_F(MsgTableTest, GermanFallsBackToEnglishAndKeepsItsAbbreviation)
{
    const std::string folder = ProgramFolder({"help/enu/program.chm"}); // found without regard to case
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_GERMAN, abbreviation));
    EXPECT_EQ(abbreviation, "DEU");
    // The language id shows which table was loaded, while the abbreviation shows which language
    // was asked for. The help file follows the fallback too, into the ENU folder.
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_ID), "0x0409");
    EXPECT_EQ(GetMessageTableHelpFile(), folder + "help/enu/program.chm");

    std::filesystem::remove(folder + "help/enu/program.chm");
    ASSERT_TRUE(LoadMessageTable(LANG_ID_GERMAN, abbreviation));
    EXPECT_EQ(GetMessageTableHelpFile(), folder + "Help/ENU/Program.HLP");
}

TEST_F(MsgTableTest, AbbreviationsOfTheFiveLanguages)
{
    // An id outside the five languages gives an empty abbreviation, not the English one.
    const std::pair<LANGID, const char*> cases[] = {
        {1029, "CSY"}, {1033, "ENU"}, {1049, "RUS"}, {1045, "PLK"}, {1031, "DEU"}, {1036, ""}, {0, ""}};
    for (const auto& [id, abbreviation] : cases) EXPECT_EQ(GetLanguageAbbreviation(id), abbreviation) << id;
}

TEST_F(MsgTableTest, LoadRules)
{
    const Bytes english = BuildStr0(WithLanguage({{1000, u"english"}}, u"1", u"0x0409"));
    // The language id is written in decimal here and in hexadecimal in the English table; 1029
    // equals 0x0405, and both forms must be accepted.
    const Bytes czech = BuildStr0(WithLanguage({{1000, u"česky"}}, u"0", u"1029"));
    // A table counts only if its text 2901 agrees with the language it is loaded for. So English
    // bytes under the Czech name fall back to English, and Czech bytes under the English name load
    // nothing. The abbreviation follows the language asked for in every row, even when loading
    // fails.
    const struct {
        const char* what;
        std::map<std::string, Bytes> resources;
        LANGID asked;
        bool loaded;
        const char* abbreviation;
        const char* text;
    } cases[] = {
        {"asked table, 2901 decimal", {{"KORVELRESRC_CSY", czech}, {"KORVELRESRC_ENU", english}}, 1029, true, "CSY", "česky"},
        {"unknown language", {{"KORVELRESRC_ENU", english}}, 1036, true, "", "english"},
        {"asked table missing", {{"KORVELRESRC_ENU", english}}, 1049, true, "RUS", "english"},
        {"asked table damaged", {{"KORVELRESRC_CSY", Bytes{'S', 'T', 'R'}}, {"KORVELRESRC_ENU", english}}, 1029, true, "CSY", "english"},
        {"asked table of another language", {{"KORVELRESRC_CSY", english}, {"KORVELRESRC_ENU", english}}, 1029, true, "CSY", "english"},
        {"2901 not a number", {{"KORVELRESRC_CSY", BuildStr0(WithLanguage({{1000, u"x"}}, u"0", u"0x04z5"))}, {"KORVELRESRC_ENU", english}}, 1029, true, "CSY", "english"},
        {"English only, damaged", {{"KORVELRESRC_CSY", czech}, {"KORVELRESRC_ENU", Bytes{}}}, 1029, true, "CSY", "česky"},
        {"nothing loads", {{"KORVELRESRC_ENU", czech}}, 1031, false, "DEU", nullptr},
        {"no resources", {}, 1033, false, "ENU", nullptr},
    };
    for (const auto& c : cases) {
        UseResources(c.resources);
        // The starting "?" proves that the call writes the abbreviation even when the result is
        // empty.
        std::string abbreviation = "?";
        EXPECT_EQ(LoadMessageTable(c.asked, abbreviation), c.loaded) << c.what;
        EXPECT_EQ(abbreviation, c.abbreviation) << c.what;
        // A null text marks the rows where loading fails. Without a table GetMsgChars returns
        // null, unlike an unknown id in a loaded table, which gives an empty string.
        if (c.text) {
            EXPECT_EQ(GetMsgStr(1000), c.text) << c.what;
        } else {
            EXPECT_EQ(GetMessageTable(), nullptr) << c.what;
            EXPECT_EQ(GetMsgChars(1000), nullptr) << c.what;
            EXPECT_EQ(GetMsgStr(1000), "") << c.what;
        }
    }
}

TEST_F(MsgTableTest, AFailedReplacementLeavesNoTable)
{
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    // From here neither the Czech table nor the English fallback can be found. The failed load
    // must drop the English table loaded before, so that lookups do not go on in the old language.
    UseResources({});
    EXPECT_FALSE(LoadMessageTable(LANG_ID_CZECH, abbreviation));
    EXPECT_EQ(GetMessageTable(), nullptr);
}

// --- lookups and escapes ---

TEST_F(MsgTableTest, EscapesAreExpanded)
{
    // Only known escapes are replaced; an unknown one, or a backslash at the very end, is kept as
    // it stands.
    const struct {
        std::u16string source;
        std::string expected;
    } cases[] = {
        {u"one\\ntwo", "one\ntwo"},
        {u"a\\xb", "a\\xb"},
        {u"\\r\\t\\a", "\r\t\a"},
        {u"\\\\n", "\\\n"}, // the first backslash stays, the second starts "\n"
        {u"end\\", "end\\"},
        {u"word\\q", "word\\q"},
        {u"čára\\nřádek", "čára\nřádek"},
        {u"no escapes", "no escapes"},
    };
    Records records;
    // Ids are given out in row order, which keeps them ascending as the table requires.
    for (std::size_t i = 0; i < std::size(cases); ++i) records.push_back({static_cast<std::uint32_t>(1000 + i), cases[i].source});
    UseTexts(records);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int id = static_cast<int>(1000 + i);
        EXPECT_EQ(GetMsgStr(id), cases[i].expected) << id;
        EXPECT_STREQ(GetMsgChars(id), cases[i].expected.c_str()) << id;
        char buffer[64];
        EXPECT_EQ(GetMsgChars(id, buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, cases[i].expected.c_str()) << id;
    }
    EXPECT_EQ(GetMsgStr(5000), "");
    ASSERT_NE(GetMsgChars(5000), nullptr);
    EXPECT_STREQ(GetMsgChars(5000), "");
}

TEST_F(MsgTableTest, CallerBufferLimits)
{
    UseTexts({{1000, u"abcdefgh"}, {1001, u"ab\\ncd"}, {1002, u"ččč"}});
    // The limit applies to the expanded UTF-8 bytes and includes the terminator. For 1001, size 4
    // holds "ab", the line feed and the zero; for 1002, size 4 leaves 3 bytes, enough for one
    // two-byte character but not two.
    const struct {
        int id;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {1000, 5, "abcd"}, {1000, 1, ""}, {1000, 9, "abcdefgh"}, {1001, 4, "ab\n"}, {1001, 3, "ab"},
        {1002, 4, "č"}, {1002, 5, "čč"}, {1002, 2, ""},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_STREQ(GetMsgChars(c.id, buffer, c.size), c.expected) << c.id << " size " << c.size;
        EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
    }
    char buffer[4] = "abc";
    // A buffer of size 0 has no room even for the terminator, so the call returns null and leaves
    // the bytes alone.
    EXPECT_EQ(GetMsgChars(1000, buffer, 0), nullptr);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(MsgTableTest, LongTextsStopAtTheAreaSize)
{
    // Both texts need 600 bytes in UTF-8, 600 * 1 and 300 * 2, so both exceed the area.
    UseTexts({{1000, std::u16string(600, u'x')}, {1001, std::u16string(300, u'ž')}});
    EXPECT_EQ(GetMsgStr(1000), std::string(MSG_AREA_SIZE - 1, 'x'));
    EXPECT_EQ(std::strlen(GetMsgChars(1000)), MSG_AREA_SIZE - 1);
    EXPECT_EQ(GetMsgStr(1001).size(), 510u); // 255 whole two-byte characters
}

TEST_F(MsgTableTest, SharedAreaIsOverwrittenByTheNextLookup)
{
    UseTexts({{1000, u"first"}, {1001, u"second"}});
    // The pointer is good only until the next lookup on the same thread; a caller that needs two
    // texts at once must copy or use GetMsgStr.
    const char* first = GetMsgChars(1000);
    const char* second = GetMsgChars(1001);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "second");
}

TEST_F(MsgTableTest, WorkerThreadsGetTheirOwnTexts)
{
    UseTexts({{1000, u"interface thread"}, {1001, u"worker"}});
    // Held across the workers' lookups: it must keep its text, since each worker writes to an area
    // other than this one.
    const char* mine = GetMsgChars(1000);
    // Workers only ever set the flag to false, so one failure in any thread remains visible after
    // the joins.
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&ok, mine] {
            for (int i = 0; i < 2000; ++i) {
                const char* text = GetMsgChars(1001);
                if (text == mine || std::strcmp(text, "worker") != 0 || GetMsgStr(1001) != "worker") ok = false;
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_TRUE(ok);
    EXPECT_STREQ(mine, "interface thread");
}

// --- CheckOleResult ---

TEST_F(MsgTableTest, CheckOleResult)
{
    // 10702 is present but empty and 10703 is absent; both must fall back to the system text. The
    // same number 10701 under FACILITY_WIN32 must not pick up the table's text, as only interface
    // errors are looked up there.
    UseTexts({{10701, u"The value of ID is invalid."}, {10702, u""}});
    const struct {
        HRESULT code;
        bool raises;
        std::string text;
    } cases[] = {
        {S_OK, false, ""},
        {S_FALSE, false, ""},
        {MAKE_ITF_ERROR(10701), true, "The value of ID is invalid."},
        {MAKE_ITF_ERROR(10702), true, platform::SystemErrorText(static_cast<DWORD>(MAKE_ITF_ERROR(10702)))},
        {MAKE_ITF_ERROR(10703), true, platform::SystemErrorText(static_cast<DWORD>(MAKE_ITF_ERROR(10703)))},
        {MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, 10701), true, platform::SystemErrorText(static_cast<DWORD>(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, 10701)))},
        {E_ACCESSDENIED, true, platform::SystemErrorText(static_cast<DWORD>(E_ACCESSDENIED))},
    };
    // Guards the comparisons below, which would also hold if both sides were empty.
    EXPECT_FALSE(platform::SystemErrorText(static_cast<DWORD>(E_ACCESSDENIED)).empty());
    for (const auto& c : cases) {
        if (!c.raises) {
            EXPECT_NO_THROW(CheckOleResult(c.code));
            continue;
        }
        try {
            CheckOleResult(c.code);
            ADD_FAILURE() << std::hex << c.code << " did not raise";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.Message(), c.text) << std::hex << c.code;
            // The exception carries the whole HRESULT, with severity and facility, not just the
            // message number.
            EXPECT_EQ(e.ErrorCode, c.code);
        }
    }
}

} // namespace
