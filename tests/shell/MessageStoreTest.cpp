// The messages windows' records: the stored image, the limit, file names and the listing.
#include "shell/KvMessageStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Without a file, fileName stays as AddMessageStruct makes it instead of being set to an empty
// string. The intro is not set here; tests that need one add it themselves.
AddMessageStruct Message(const char* text, const char* file = nullptr, int line = -1, bool removable = true) {
    AddMessageStruct m;
    if (file)
        m.fileName = file;
    m.text = text;
    m.line = line;
    m.removable = removable;
    return m;
}

TEST(MessageStore, RecordImageIsTwentyEightLittleEndianBytes) {
    KvMsgObject r;
    r.fileIndex = 2;
    r.line = -1;
    // Two different bytes show the order: 04 has to come before 03 in the image.
    r.column = 0x0304;
    r.displayFile = true;
    r.helpContext = 0x11223344;
    r.textOffset = 9;
    r.error = true;
    r.removable = true;
    unsigned char image[KvMsgObject::kRecordSize];
    // The filling shows bytes that StoreRecord leaves unwritten: the padding after the flags is
    // expected to be 0, so an 0xAA there fails the comparison.
    std::fill(std::begin(image), std::end(image), 0xAA);
    r.StoreRecord(image);
    const unsigned char expected[28] = {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 0, 0, 1, 0, 0, 0,
                                        0x44, 0x33, 0x22, 0x11, 9, 0, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(image, image + 28), std::vector<unsigned char>(expected, expected + 28));
    KvMsgObject back;
    back.LoadRecord(image);
    EXPECT_EQ(back.helpContext, r.helpContext);
    EXPECT_EQ(back.line, -1);
    EXPECT_TRUE(back.error && back.removable && back.displayFile);
    EXPECT_STREQ(KvMsgCollection(500, 0).GetStoredClassName(), "KvMsgCollection");
}

// The folder given to Add is cut from the file name, so /prj/src/Main.kas shows as src/Main.kas.
// The parts before the text appear only when they are present.
TEST(MessageStore, LineShowsIntroFileAndLineBeforeTheText) {
    KvMessageStore store(true);
    AddMessageStruct m = Message("undefined", "/prj/src/Main.kas", 12);
    m.intro = "E123";
    ASSERT_TRUE(store.Add(m, "/prj"));
    m.displayFile = false;
    ASSERT_TRUE(store.Add(m, "/prj"));
    ASSERT_TRUE(store.Add(Message("plain"), "/prj"));
    EXPECT_EQ(store.Line(0), "E123 src/Main.kas (12): undefined");
    // The offset is where the text begins in the line: "E123 " is 5 characters, "src/Main.kas" 12,
    // " (12)" 5 and ": " 2, together 24.
    EXPECT_EQ(store.Record(0).textOffset, 24);
    EXPECT_EQ(store.Line(1), "E123 undefined");
    EXPECT_EQ(store.Line(2), "plain");
    EXPECT_EQ(store.Record(2).textOffset, 0);

    // The project manager's folder ends in its separator; a tool's record may carry an empty intro.
    AddMessageStruct fromTool = Message("written twice", "/prj/Main.kak", 5);
    // An empty intro must not leave its separating space at the start of the line.
    fromTool.intro = "";
    ASSERT_TRUE(store.Add(fromTool, "/prj/"));
    ASSERT_TRUE(store.Add(Message("deeper", "/prj/src/Main.kas", 2), "/prj/"));
    EXPECT_EQ(store.Line(3), "Main.kak (5): written twice");
    EXPECT_EQ(store.Line(4), "src/Main.kas (2): deeper");
}

// Names are compared without case, so the second message shares the first one's entry and its
// spelling. A message without a file takes an entry too, the empty name.
TEST(MessageStore, FileNamedInOtherCasesIsStoredOnceAsFirstGiven) {
    KvMessageStore store(false);
    store.Add(Message("a", "/p/Main.kas", 1), "");
    store.Add(Message("b", "/P/MAIN.KAS", 2), "");
    store.Add(Message("c"), "");
    EXPECT_EQ(store.FileNameCount(), 2); // the file and the empty name
    EXPECT_EQ(store.FileOf(1), "/p/Main.kas");
    EXPECT_EQ(store.FileOf(2), "");
}

// The store made with true holds 500 records, the last of them the warning. The 500th message is
// replaced by it and refused, and the 501st adds nothing, not even a second warning. The other
// store takes 499 + 600 = 1099.
TEST(MessageStore, FirstStoreStopsAtTheWarningSecondGrows) {
    KvMessageStore first(true);
    KvMessageStore second(false);
    for (int i = 0; i < 499; ++i) {
        ASSERT_TRUE(first.Add(Message("m"), ""));
        ASSERT_TRUE(second.Add(Message("m"), ""));
    }
    EXPECT_FALSE(first.Add(Message("500th"), ""));
    EXPECT_FALSE(first.Add(Message("501st"), ""));
    EXPECT_EQ(first.Count(), 500);
    EXPECT_EQ(first.Line(499), std::string(KvMessageStore::kWarningIntro) + " " + KvMessageStore::kWarningText);
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(second.Add(Message("m"), ""));
    EXPECT_EQ(second.Count(), 1099);
    first.Clear();
    // Clear also lifts the stop, so the next message is accepted again.
    EXPECT_TRUE(first.Add(Message("again"), ""));
    EXPECT_EQ(first.Count(), 1);
}

TEST(MessageStore, RemovingTheBuildsMessagesKeepsTheOthers) {
    KvMessageStore store(true);
    store.Add(Message("build 1"), "");
    store.Add(Message("tool", nullptr, -1, false), "");
    store.Add(Message("build 2"), "");
    // The result is not the number removed: two records go, and the 1 matches the one that stays.
    EXPECT_EQ(store.RemoveRemovable(), 1);
    EXPECT_EQ(store.Lines(), std::vector<std::string>{"tool"});
}

// Bit 1 is set when a message stands before the selected one, 2 when one follows, 4 when the
// window is active. Only an active window gets a position, with the count in the upper 16 bits and
// the selection counted from 1 in the lower: index 1 of 3 gives 3 and 2. A selection of -1 sets no
// bit.
TEST(MessageStore, NavigationBits) {
    struct Case {
        int selected, count;
        bool active;
        std::uint32_t bits, position;
    } cases[] = {
        {0, 3, false, 2, 0}, {1, 3, false, 3, 0}, {2, 3, false, 1, 0},
        {-1, 3, false, 0, 0}, {1, 3, true, 7, (3u << 16) | 2u}, {0, 1, true, 4, (1u << 16) | 1u},
    };
    for (const Case& c : cases) {
        const KvMsgNavigation n = GetMsgNavigation(c.selected, c.count, c.active);
        EXPECT_EQ(n.bits, c.bits) << c.selected << "/" << c.count;
        EXPECT_EQ(n.position, c.position) << c.selected << "/" << c.count;
    }
}

TEST(MessageStore, ListingFormat) {
    const std::string listing = BuildMessagesListing({"first", "second"}, "17.12.2026 9:05:01");
    // The literal is split after \x8D because a hexadecimal escape takes in every hex digit that
    // follows, and the "a" of "as" is one. The numbers count from 0 and are padded to five
    // characters before the colon.
    EXPECT_EQ(listing, "V\xC3\xBDpis okna zpr\xC3\xA1v\r\nDen a \xC4\x8D" "as: 17.12.2026 9:05:01\r\n" +
                           std::string(55, '=') + "\r\n\r\n0    :first\r\n\r\n1    :second\r\n");
    // The plain text has neither heading nor numbers, and its last line ends with a line break
    // too.
    EXPECT_EQ(BuildMessagesPlainText({"a", "b"}), "a\r\nb\r\n");
}

} // namespace
