/*
 * Drives a simulated controller through the protocol layer and checks what the communication
 * monitor records and how the list shows, filters, searches and exports it. A read or a note goes
 * into the monitor's buffer, which is shared by the process and does not belong to one list
 * object. Stop then fills the rows, newest first, and a display filter picks among the records
 * without losing the others. Rows stay empty while recording, so the tests record, stop and then
 * read rows. The last test needs no controller and checks the static tables and parsers.
 */
#include "operations/KvMonitorList.h"

#include "support/SimulatedPlc.h"

#include "kvutils/KvMsgTable.h"
#include "plccomm/CommMonitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class MonitorListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbr;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
        // The monitor's state is not held by a list object, so it is released here as well as in
        // TearDown; records left by an earlier test could otherwise upset the row counts.
        MonitorRelease();
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
        ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
    }
    void TearDown() override {
        sim.ReleaseChannel();
        sim.Disconnect();
        MonitorRelease();
    }
    // The tag is kept in the record as its originator, which lets the tests tell their reads
    // apart: tag 7 is shown as "07".
    void Read(std::uint32_t address, int length, BYTE tag = 0) { sim.ReadBlock(address, length, tag); }
    std::uint16_t State() { return sim.ReadState(); }

    SimulatedPlc sim;
    KvMonitorList list;
};

} // namespace

// A session through the protocol layer: a good read (tag 7), a refused read (tag 8), the state word and a
// note, newest first in the list.
TEST_F(MonitorListTest, ScannerListsEveryRecordNewestFirst) {
    list.StartRecording(true);
    Read(0x10000, 4, 7);
    Read(0xFFFFFF, 4, 8);
    State();
    KvMonitorList::InsertNote("Valve checked");
    EXPECT_EQ(list.GetRowCount(), 0); // nothing is listed while recording
    list.Stop();
    ASSERT_EQ(list.GetRowCount(), 4);

    const KvMonitorRowTexts note = list.RowTexts(0);
    EXPECT_EQ(note.station, "255");
    EXPECT_EQ(note.originator, "FF");
    EXPECT_EQ(note.type, "");
    EXPECT_EQ(note.sent, "Valve checked");
    EXPECT_EQ(list.StatusText(0), "System event/User note");
    EXPECT_EQ(list.RowColour(0, false), 0x00C0DCC0);

    // The oldest record has the highest row. Its five sent bytes are the length 4, a zero byte and
    // the address 0x10000 as three bytes, high byte first.
    const KvMonitorRowTexts good = list.RowTexts(3);
    EXPECT_EQ(good.type, "02");
    EXPECT_EQ(good.originator, "07");
    EXPECT_EQ(good.sentLength, "5");
    EXPECT_EQ(good.sent, "04 00 01 00 00 ");
    EXPECT_EQ(good.received, "00 00 00 00 ");
    EXPECT_EQ(list.StatusText(3), "Msg type=Read block");
    EXPECT_EQ(list.RowColour(3, true), -1);
    EXPECT_EQ(list.StatusText(1), "Msg type=Get SW");
    // The refusal code is read from the record because the test only relies on it being non-zero.
    // The status text finds its message by adding 5700, so a code of 2 would give message 5702.
    const BYTE refused = MonitorRecordHeader(list.RowRecord(2)).ErrorCode;
    ASSERT_NE(refused, 0);
    EXPECT_EQ(list.StatusText(2), "Msg type=Read block, Error code=" + GetMsgStr(5700 + refused));
    EXPECT_EQ(list.RowColour(2, false), 0x00A6CAF0);
    EXPECT_EQ(list.RowColour(2, true), 0x000000FF);
    EXPECT_EQ(list.StatusText(4), "");
}

TEST_F(MonitorListTest, ErrorsOnlyListsAndExportsExactlyTheFailedFrames) {
    list.StartRecording(true);
    Read(0x10000, 4, 7);
    Read(0xFFFFFF, 4, 8);
    State();
    Read(0xFFFFF0, 2, 9);
    KvMonitorList::InsertNote("Valve checked");
    list.Stop();
    ASSERT_EQ(list.GetRowCount(), 5);

    EXPECT_TRUE(list.SetDisplayFilter(kMonitorFilterErrors));
    ASSERT_EQ(list.GetRowCount(), 2);
    // Rows and records are numbered apart once a filter is set. Counted from the newest, the note
    // is record 0, the read of 0xFFFFF0 is 1, the state word 2, the read of 0xFFFFFF 3 and the
    // good read 4.
    EXPECT_EQ(list.RecordOfRow(0), 1);
    EXPECT_EQ(list.RecordOfRow(1), 3);
    const BYTE e1 = MonitorRecordHeader(list.RowRecord(0)).ErrorCode;
    const BYTE e2 = MonitorRecordHeader(list.RowRecord(1)).ErrorCode;
    ASSERT_TRUE(e1 != 0 && e2 != 0);

    char dir[] = "/tmp/korvel-scan-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/CommScan.txt";
    std::string error;
    ASSERT_TRUE(list.SaveToFile(path, 0, error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const std::string head = "Communication scanner list\nDay and time: ";
    ASSERT_EQ(body.compare(0, head.size(), head), 0);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "\n=======================================================\n"
                  "\n0      PLC=$00  Msg=$02  Err=$%02X  Send len=5     Rec.len=0  \n"
                  " Send: 02 00 FF FF F0 \n"
                  "\n1      PLC=$00  Msg=$02  Err=$%02X  Send len=5     Rec.len=0  \n"
                  " Send: 04 00 FF FF FF \n",
                  e1, e2);
    // The day and time vary, so the comparison starts at the line end behind them and runs to the
    // end of the text, where a surplus record would show. The export numbers the filtered rows,
    // not the records.
    const std::size_t lineEnd = body.find('\n', head.size());
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ(body.substr(lineEnd), expected);
    EXPECT_EQ(body, list.ExportText(0));

    // Errors and events add the note; all gives every record back.
    EXPECT_TRUE(list.SetDisplayFilter(kMonitorFilterErrorsAndEvents));
    EXPECT_EQ(list.GetRowCount(), 3);
    EXPECT_EQ(list.RecordOfRow(0), 0);
    EXPECT_FALSE(list.SetDisplayFilter(kMonitorFilterErrorsAndEvents));
    EXPECT_TRUE(list.SetDisplayFilter(kMonitorFilterAll));
    EXPECT_EQ(list.GetRowCount(), 5);

    const std::string missing = std::string(dir) + "/no/such/CommScan.txt";
    EXPECT_FALSE(list.SaveToFile(missing, 0, error));
    EXPECT_EQ(error.rfind(missing + "\n", 0), 0u);
    std::filesystem::remove_all(dir);
}

// The monitor mode's default filter keeps failed frames and text lines only.
TEST_F(MonitorListTest, MonitorModeRecordsErrorsAndNotes) {
    list.StartRecording(false);
    Read(0x10000, 4, 7);
    Read(0xFFFFFF, 4, 8);
    KvMonitorList::InsertNote("Valve checked");
    list.Stop();
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.RowTexts(0).sent, "Valve checked");
    EXPECT_NE(MonitorRecordHeader(list.RowRecord(1)).ErrorCode, 0);
    // A note while stopped finds no buffer taking records.
    KvMonitorList::InsertNote("Too late");
    list.RebuildList();
    EXPECT_EQ(list.GetRowCount(), 2);
    list.Clear();
    EXPECT_EQ(list.GetRowCount(), 0);
    // A rebuild still finds nothing, so Clear has emptied the recorded data and not just the rows.
    list.RebuildList();
    EXPECT_EQ(list.GetRowCount(), 0);
}

// A plain key is a message type, while 1000 plus a tag asks for an originator, so tag 0x42 is
// searched as 1066. Forward means towards higher rows, that is older records, and the search does
// not wrap: tag 0x10 sits in row 0 and is not found from row 1. Going backward for 0x0A with
// nothing selected starts at row 4, skips it although it matches, and finds row 2.
TEST_F(MonitorListTest, SearchByTypeAndOriginator) {
    list.StartRecording(true);
    State();                // row 4
    Read(0x10000, 4, 0x42); // row 3
    State();                // row 2
    Read(0x10004, 4, 0x42); // row 1
    Read(0x10008, 4, 0x10); // row 0
    list.Stop();
    ASSERT_EQ(list.GetRowCount(), 5);
    struct Case {
        int key, start;
        bool forward, includeStart;
        int found;
    } cases[] = {
        {0x02, 0, true, false, 1}, // the next row, even the second
        {0x02, 1, true, false, 3},
        {0x02, 3, true, false, -1},
        {0x0A, -1, true, false, 2},  // none selected: from the first row, itself skipped
        {0x0A, -1, false, false, 2}, // backward from the last row
        {0x02, 4, false, false, 3},
        {0x02, 0, false, false, -1},
        {0x6E, 0, true, false, -1},
        {1000 + 0x42, 1, true, true, 1}, // the originator search looks at the selected row too
        {1000 + 0x42, 2, true, true, 3},
        {1000 + 0x10, -1, true, true, 0},
        {1000 + 0x10, 1, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(c.start);
        EXPECT_EQ(list.FindRecord(c.key, c.start, c.forward, c.includeStart), c.found);
    }
}

TEST_F(MonitorListTest, WrappedBufferListsOnlyTheSurvivors) {
    list.bufferLength = 1000; // raised to the least length
    list.StartRecording(true);
    EXPECT_EQ(list.bufferLength, kMonitorMinBuffer);
    const int reads = 300;
    for (int i = 0; i < reads; ++i)
        Read(0x10000, 200, static_cast<BYTE>(i));
    list.Stop();
    int percent = 0;
    DWORD stored = 0, seen = 0;
    bool alarm = false;
    ASSERT_TRUE(MonitorGetStatistics(percent, stored, seen, alarm));
    EXPECT_EQ(percent, 100);
    const int rows = list.GetRowCount();
    ASSERT_GT(rows, 100);
    ASSERT_LT(rows, 256);
    // Row 0 holds read 299, whose one-byte tag is 299 - 256 = 43, and each further row is one read
    // older.
    for (int row = 0; row < rows; ++row)
        ASSERT_EQ(MonitorRecordHeader(list.RowRecord(row)).ClientTag, static_cast<BYTE>(reads - 1 - row))
            << row;
    // This is the tag of the youngest read that was overwritten. With 200 rows it would be read
    // 99, and the same tag would return only with read 355, so fewer than 256 rows guarantee that
    // nothing is found.
    EXPECT_EQ(list.FindRecord(1000 + static_cast<BYTE>(reads - rows - 1), -1, true, true), -1);
}

TEST(MonitorListTables, FiltersNamesAndOriginatorText) {
    EXPECT_EQ(KvMonitorList::FilterOfItem(0), 1);
    EXPECT_EQ(KvMonitorList::FilterOfItem(1), 17);
    EXPECT_EQ(KvMonitorList::FilterOfItem(2), 0xFFFF);
    for (WORD f : {WORD(1), WORD(17), WORD(0xFFFF), WORD(0x0010), WORD(0x0002)})
        EXPECT_EQ(KvMonitorList::ItemOfFilter(f), f == 0xFFFF ? 2 : (f & 0x10) ? 1 : 0) << f;
    EXPECT_EQ(KvMonitorList::MessageTypes().size(), 34u);
    EXPECT_STREQ(KvMonitorList::MessageTypeName(0x07), "Write & read structured ");
    EXPECT_STREQ(KvMonitorList::MessageTypeName(0x91), "Read destructive");
    EXPECT_STREQ(KvMonitorList::MessageTypeName(0x55), "Unknown communication function");
    EXPECT_STREQ(KvMonitorList::MessageTypes()[7].caption, "Write && read   (0x06)");
    EXPECT_EQ(KvMonitorList::HexDump(reinterpret_cast<const BYTE*>("\x0a\xff"), 2), "0A FF ");
    EXPECT_EQ(KvMonitorList::ClampBufferLength(6000000), kMonitorMaxBuffer);
    // The text is read as hexadecimal, and bad is the index of the offending character or -1.
    // "100" is readable but above 255, so it fails with id 0x100 and bad -1, while "4G" stops at
    // index 1 with id 4.
    struct Case {
        const char* text;
        bool ok;
        int id, bad;
    } cases[] = {
        {"42", true, 0x42, -1}, {"ff", true, 255, -1}, {"0", true, 0, -1},  {"100", false, 0x100, -1},
        {"4G", false, 4, 1},    {"", false, 0, -1},    {" 1", false, 0, 0}, {"FFFFFFFFFF", false, -2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int id = 0, bad = 0;
        EXPECT_EQ(KvMonitorList::ParseOriginatorId(c.text, id, bad), c.ok);
        EXPECT_EQ(bad, c.bad);
        // An id of -2 in the table means that the value left by an oversized number is not
        // checked.
        if (c.id >= -1) {
            EXPECT_EQ(id, c.id);
        }
    }
}
