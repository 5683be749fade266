/*
 * Checks the monitor that keeps communication records in a ring buffer: what the filter admits,
 * how long texts are cut, which records survive a wrap and what is reported when there are none.
 * The monitor is shared by the whole program, so the fixture releases it and opens the filter
 * before and after each test. Records are added while recording is on and can be read only once it
 * is off, with index 0 the newest; the statistics can also be read during recording.
 */
#include "plccomm/CommMonitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class CommMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MonitorRelease();
        MonitorSetFilter(0xFFFF);
    }
    // The monitor is the program's one: later tests, in any order, find it as the program starts.
    void TearDown() override
    {
        MonitorRelease();
        MonitorSetFilter(0xFFFF);
    }

    // A message record whose every data byte is its sequence number.
    static void AddNumbered(BYTE seq, std::size_t len1, std::size_t len2)
    {
        // The fill value identifies a record after a wrap. In the sizes used below a record takes
        // 10 bytes besides its two data parts, so 12 and 8 make 30, and 20 and 18 make 48.
        std::vector<BYTE> a(len1, seq), b(len2, seq);
        MonitorAddRecord(0, 1, 0x02, 7, a.data(), len1, b.data(), len2);
    }
};

} // namespace

TEST_F(CommMonitorTest, FilterDecidesWhatIsStored)
{
    // The rows show that 0x0001 admits the failed message and 0x0010 the text, each independently
    // of the other; the successful message gets in only with 0xFFFF, and 0x0100 admits none of the
    // three.
    struct Case {
        WORD filter;
        int expected; // records of: ok message, failed message, text
        bool ok, failed, text;
    } cases[] = {
        {0x0001, 1, false, true, false},
        {0x0010, 1, false, false, true},
        {0x0011, 2, false, true, true},
        {0xFFFF, 3, true, true, true},
        {0x0100, 0, false, false, false},
    };
    for (const auto& c : cases) {
        // Drops the records of the case before, which would otherwise be counted again.
        MonitorRelease();
        MonitorSetFilter(c.filter);
        MonitorSetRecording(true);
        const BYTE data[2] = {1, 2};
        MonitorAddRecord(0, 1, 0x0A, 0, data, 0, data, 2);
        MonitorAddRecord(2, 1, 0x0A, 0, data, 0, nullptr, 0);
        MonitorLogText(1, false, "Connecting PLC...", 0);
        // The count reads -1 while recording is on, so it has to be switched off before the check.
        MonitorSetRecording(false);
        ASSERT_EQ(MonitorGetRecordCount(), c.expected) << std::hex << c.filter;
        std::vector<BYTE> services;
        // Index 0 is the newest record, so counting down gives the order in which they were added.
        for (int i = c.expected - 1; i >= 0; --i)
            services.push_back(MonitorRecordHeader(MonitorGetRecord(i)).Service);
        std::vector<BYTE> want;
        if (c.ok)
            want.push_back(0x0A);
        if (c.failed)
            want.push_back(0x0A);
        if (c.text)
            want.push_back(kMonitorTextService);
        EXPECT_EQ(services, want) << std::hex << c.filter;
    }
}

TEST_F(CommMonitorTest, LongTextIsCutAt254)
{
    MonitorSetRecording(true);
    const std::string text(300, 'x');
    const std::string copy = text;
    MonitorLogText(3, true, text.c_str(), 9);
    // A null text must add no record, which is why the count below is 1.
    MonitorLogText(3, false, nullptr, 9);
    MonitorSetRecording(false);
    // The cut has to be made in the stored copy, not by writing a zero into the caller's text.
    EXPECT_EQ(text, copy);
    ASSERT_EQ(MonitorGetRecordCount(), 1);
    const BYTE* r = MonitorGetRecord(0);
    const auto h = MonitorRecordHeader(r);
    // 254 characters and the terminating zero; the string built from the record below relies on
    // that zero.
    EXPECT_EQ(h.Len1, 255);
    EXPECT_EQ(h.Len2, 0);
    EXPECT_EQ(h.ErrorCode, kMonitorTextError);
    EXPECT_EQ(h.Service, kMonitorTextService);
    EXPECT_EQ(h.ClientTag, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(MonitorRecordSentData(r))), std::string(254, 'x'));
}

TEST_F(CommMonitorTest, EmptyAndRecordingStates)
{
    // -1 stands for no readable recording, both after a release and while recording runs; 0 means
    // a finished recording without records.
    EXPECT_EQ(MonitorGetRecordCount(), -1);
    int percent;
    DWORD c1, c2;
    bool alarm;
    EXPECT_FALSE(MonitorGetStatistics(percent, c1, c2, alarm));
    // Without a recording the call returns false and raises alarm; the other outputs are not
    // looked at, as nothing has set them here.
    EXPECT_TRUE(alarm);
    MonitorSetRecording(true);
    EXPECT_EQ(MonitorGetRecordCount(), -1);
    EXPECT_EQ(MonitorGetRecord(0), nullptr);
    MonitorSetRecording(false);
    EXPECT_EQ(MonitorGetRecordCount(), 0);
    EXPECT_TRUE(MonitorGetStatistics(percent, c1, c2, alarm));
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(alarm);
}

TEST_F(CommMonitorTest, WrapKeepsOnlyIntactRecordsNewestFirst)
{
    // 200 bytes, records of 30 bytes: six fit with their link word, the seventh wraps.
    MonitorSetBufferSize(200);
    MonitorSetRecording(true);
    // Six records take 180 bytes and the link word 4 more, which fits in 200; a seventh would need
    // 214.
    for (BYTE seq = 1; seq <= 8; ++seq)
        AddNumbered(seq, 12, 8);
    int percent;
    DWORD c1, c2;
    bool alarm;
    ASSERT_TRUE(MonitorGetStatistics(percent, c1, c2, alarm));
    EXPECT_EQ(percent, 100);
    // Both counters include the records that were overwritten, so they give 8 although five can
    // still be read.
    EXPECT_EQ(c1, 8u);
    EXPECT_EQ(c2, 8u);
    MonitorSetRecording(false);
    // 7 and 8 lie at 0 and 30 (link word at 60..63); 1 and 2 were overwritten, 3 starts at 60
    // where the link word lies, so 4, 5 and 6 are the oldest that survive.
    const std::vector<BYTE> expected = {8, 7, 6, 5, 4};
    ASSERT_EQ(MonitorGetRecordCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < MonitorGetRecordCount(); ++i) {
        const BYTE* r = MonitorGetRecord(i);
        const auto h = MonitorRecordHeader(r);
        ASSERT_EQ(h.Len1, 12);
        ASSERT_EQ(h.Len2, 8);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(MonitorRecordSentData(r)[k], expected[static_cast<std::size_t>(i)]);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(MonitorRecordReceivedData(r)[k], expected[static_cast<std::size_t>(i)]);
    }
}

TEST_F(CommMonitorTest, RecordThatExactlyFillsDoesNotWrap)
{
    // Two records of 48 bytes and their link word fill 100 bytes exactly.
    MonitorSetBufferSize(100);
    MonitorSetRecording(true);
    AddNumbered(1, 20, 18);
    AddNumbered(2, 20, 18);
    int percent;
    DWORD c1, c2;
    bool alarm;
    MonitorGetStatistics(percent, c1, c2, alarm);
    // Two records of 48 bytes are 96 of 100; the link word is not counted as filled. After the
    // wrap the figure is 100.
    EXPECT_EQ(percent, 96);
    AddNumbered(3, 20, 18);
    MonitorGetStatistics(percent, c1, c2, alarm);
    EXPECT_EQ(percent, 100);
    MonitorSetRecording(false);
    // 3 went to 0 and its link word to 48, where record 2 began: only 3 is left.
    ASSERT_EQ(MonitorGetRecordCount(), 1);
    EXPECT_EQ(MonitorRecordSentData(MonitorGetRecord(0))[0], 3);
}

TEST_F(CommMonitorTest, RecordLargerThanTheBufferIsNotStored)
{
    MonitorSetBufferSize(64);
    MonitorSetRecording(true);
    // 40 and 40 bytes of data alone exceed the 64 of the buffer. The record is dropped whole, and
    // recording goes on with the next one, which fits.
    AddNumbered(1, 40, 40);
    AddNumbered(2, 10, 10);
    MonitorSetRecording(false);
    ASSERT_EQ(MonitorGetRecordCount(), 1);
    EXPECT_EQ(MonitorRecordSentData(MonitorGetRecord(0))[0], 2);
}

TEST_F(CommMonitorTest, ChangingTheSizeClears)
{
    MonitorSetRecording(true);
    AddNumbered(1, 4, 4);
    // Resizing discards record 1 but leaves recording on, so record 2 is accepted without
    // switching it on again.
    MonitorSetBufferSize(1000);
    AddNumbered(2, 4, 4);
    MonitorSetBufferSize(2); // cannot hold a link word: the old buffer stays, cleared
    AddNumbered(3, 4, 4);
    MonitorSetRecording(false);
    ASSERT_EQ(MonitorGetRecordCount(), 1);
    EXPECT_EQ(MonitorRecordSentData(MonitorGetRecord(0))[0], 3);
    int percent;
    DWORD c1, c2;
    bool alarm;
    MonitorGetStatistics(percent, c1, c2, alarm);
    // The counter restarts with the clearing as well: only record 3 is in it.
    EXPECT_EQ(c1, 1u);
}
