#include "options/KvTransferStream.h"

#include "support/TransferRecords.h"

#include <gtest/gtest.h>

#include <vector>

using namespace transfertest;

namespace {

std::vector<KvTransferMessage> Parse(const std::string& bytes, std::size_t readsUpTo) {
    std::size_t pos = 0;
    KvTransferStream stream([&](std::uint8_t& b) {
        if (pos == bytes.size())
            return false;
        b = static_cast<std::uint8_t>(bytes[pos++]);
        return true;
    });
    std::vector<KvTransferMessage> out;
    stream.ReadPostprocessorOutput([&](KvTransferMessage&& m) { out.push_back(std::move(m)); });
    EXPECT_EQ(pos, readsUpTo) << "the stream ended at the wrong place";
    return out;
}

struct Expected {
    std::string file, intro, text;
    std::int32_t line, column;
};

// readsUpTo: where the stream ends (npos: at the end of the bytes).
void ExpectMessages(const std::string& bytes, const std::vector<Expected>& expected,
                    std::size_t readsUpTo = std::string::npos) {
    const auto got = Parse(bytes, readsUpTo == std::string::npos ? bytes.size() : readsUpTo);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].fileName, expected[i].file) << i;
        EXPECT_EQ(got[i].intro, expected[i].intro) << i;
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].line, expected[i].line) << i;
        EXPECT_EQ(got[i].column, expected[i].column) << i;
    }
}

} // namespace

TEST(TransferStream, FileRecordsStayInForceAndAStreamMayBeginWithAMessage) {
    ExpectMessages(MessageRecord(1, 2, "Error", "first") + FileRecord("/p/a.c") + MessageRecord(3, 4, "", "second") +
                       MessageRecord(-5, 6, "W", "third") + FileRecord("/p/b.c") + MessageRecord(7, 8, "", ""),
                   {{"", "Error", "first", 1, 2},
                    {"/p/a.c", "", "second", 3, 4},
                    {"/p/a.c", "W", "third", -5, 6},
                    {"/p/b.c", "", "", 7, 8}});
    ExpectMessages("", {});
    ExpectMessages(FileRecord("/only/a/file"), {});
}

TEST(TransferStream, TextsAndNamesAreCutAndTheRestDropped) {
    const std::string longText(600, 't'), longName(300, 'n'), longIntro(700, 'i');
    ExpectMessages(FileRecord(longName) + MessageRecord(1, 1, "", longText) + MessageRecord(2, 2, longIntro, "after"),
                   {{std::string(259, 'n'), "", std::string(511, 't'), 1, 1},
                    {std::string(259, 'n'), std::string(511, 'i'), "after", 2, 2}});
}

TEST(TransferStream, OddLengthsBytesAndEnds) {
    // A negative intro length: an empty intro; the bytes that follow are the text.
    ExpectMessages("\x02" + Int32(1) + Int32(2) + Int32(-3) + "text", {{"", "", "text", 1, 2}});
    // Any lead byte other than 0x01 starts a message.
    ExpectMessages(MessageRecord(1, 0, "", "x", '\x05'), {{"", "", "x", 1, 0}});
    // 0x7F is data inside the integers and the intro, and ends the stream in a text.
    const std::string cut = MessageRecord(0x7F, 0, "a\x7F" "b", "cut\x7F");
    ExpectMessages(cut + MessageRecord(9, 9, "", "never"), {{"", "a\x7F" "b", "cut", 0x7F, 0}}, cut.size());
    ExpectMessages("\x7F" + MessageRecord(1, 1, "", "never"), {}, 1);
    // A zero byte ends the string as the messages window sees it.
    ExpectMessages(FileRecord(std::string("f\0g", 3)) + MessageRecord(1, 1, std::string("i\0j", 3), std::string("t\0u", 3)),
                   {{"f", "i", "t", 1, 1}});
    // Ending inside the integers: the missing bytes count as 0x7F, the text is empty.
    ExpectMessages("\x02" + Int32(5) + "\x01", {{"", std::string(511, '\x7F'), "", 5, 0x7F7F7F01}});
    // Ending inside the intro: the rest of the intro is 0x7F bytes, without reading on for ever.
    ExpectMessages("\x02" + Int32(1) + Int32(1) + Int32(0x7FFFFFFF) + "ab",
                   {{"", "ab" + std::string(509, '\x7F'), "", 1, 1}});
}
