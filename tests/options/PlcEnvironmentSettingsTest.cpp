// The controller handling page's reading and writing of the controller object, without the page.
#include "options/KvPlcEnvironmentSettings.h"

#include "plccomm/TPlcClass.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The expected values are, in order: online changes, no restart question, restart item, run bits
// 0x01 and 0x04, the verify tick, whether the verify is enabled, and halt bits 0x01 and 0x02. For
// the cold case, run 0x04 gives false, true; halt 0x0A is 8 + 2, so the verify is ticked and the
// halt bits read false, true.
TEST(PlcEnvironmentSettings, ReadShowsTheBitsThePageKnowsAndTheRestartItemByMeaning) {
    struct Case {
        const char* name;
        std::int32_t restartType;
        bool ask, online;
        std::uint32_t run, halt;
        KvPlcEnvironmentSettings shown;
    };
    const Case cases[] = {
        {"defaults",
         0,
         true,
         false,
         1,
         1,
         {false, false, kRestartWarm, true, false, false, true, true, false}},
        {"cold, no question",
         1,
         false,
         false,
         0x04,
         0x0A,
         {false, true, kRestartCold, false, true, true, true, false, true}},
        {"none; online changes tick the verify and disable it",
         2,
         true,
         true,
         0xFF,
         0x00,
         {true, false, kRestartNone, true, true, true, false, false, false}},
        {"an unknown restart type is none",
         7,
         true,
         false,
         0,
         0,
         {false, false, kRestartNone, false, false, false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlcClass plc;
        plc.RestartType = c.restartType;
        plc.AskRestart = c.ask;
        plc.RequestOnlineChanges = c.online;
        plc.RunFlags = c.run;
        plc.HaltFlags = c.halt;
        EXPECT_EQ(ReadPlcSettings(plc), c.shown);
    }
}

// Writing builds the words from the known bits alone: 0xFF comes back as 0x05 (1 + 4) for run and
// 0x0B (1 + 2 + 8) for halt. A bit the page does not show is therefore lost on the first write.
TEST(PlcEnvironmentSettings, WritingWhatWasReadNormalisesTheFlagWords) {
    TPlcClass plc;
    plc.RunFlags = 0xFF;
    plc.HaltFlags = 0xFF;
    plc.RestartType = 1;
    WritePlcSettings(ReadPlcSettings(plc), plc);
    EXPECT_EQ(plc.RunFlags, 0x05u);
    EXPECT_EQ(plc.HaltFlags, 0x0Bu);
    EXPECT_EQ(plc.RestartType, 1) << "cold stays cold";
    for (int type : {0, 1, 2})
        EXPECT_EQ(RestartTypeOfItem(RestartItemOfType(type)), type);
}

TEST(PlcEnvironmentSettings, SwitchingOnlineChangesOnIsNotifiedAndForcesTheHaltQuestion) {
    TPlcClass plc;
    std::vector<bool> notified;
    // Only the first argument, the new state of the option, is recorded, so the list also counts
    // the notices.
    plc.OnRequestOnlineChangesChanged = [&](bool option, bool, bool) { notified.push_back(option); };
    KvPlcEnvironmentSettings s = ReadPlcSettings(plc);
    // The next two values contradict online changes on purpose. The writer must override both: it
    // sets halt bit 0x08 although verifyHalt is false, and turns AskRestart on although the
    // question was declined.
    s.onlineChanges = true;
    s.notRequestRestart = true;
    s.verifyHalt = false;
    WritePlcSettings(s, plc);
    EXPECT_TRUE(plc.RequestOnlineChanges);
    EXPECT_TRUE(plc.HaltFlags & 0x08);
    EXPECT_TRUE(plc.AskRestart);
    WritePlcSettings(ReadPlcSettings(plc), plc); // unchanged: no second notice
    EXPECT_EQ(notified, std::vector<bool>{true});
}

// Both conditions must hold: type 6 is refused without a listener, and types 5 and -1 are refused
// even with one.
TEST(PlcEnvironmentSettings, OnlineChangesOnlyForUnitsSixAndSevenWithAListener) {
    struct Case {
        int type;
        bool sink, available;
    };
    const Case cases[] = {
        {6, true, true}, {7, true, true}, {5, true, false}, {6, false, false}, {-1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TPlcClass plc;
        // The request starts out set in each case, so a refusal has something to clear and an
        // acceptance can be seen to leave it alone.
        plc.RequestOnlineChanges = true;
        EXPECT_EQ(CheckOnlineChangesAvailability(plc, c.type, c.sink), c.available);
        EXPECT_EQ(plc.RequestOnlineChanges, c.available) << "the request is cleared where it cannot be had";
    }
}

} // namespace
