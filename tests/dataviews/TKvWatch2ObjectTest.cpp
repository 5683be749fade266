// The life of one watch: buffers, item counts, connection to the controller, the values each
// communication pass brings, and when a value may be shown.
#include "dataviews/TKvWatch2Object.h"

#include "DataViewsFixture.h"
#include "support/FakeCommPort.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvCommObject.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Follows a watch through its states without a real controller: analysed, given buffers,
// connected, holding a value, and released again. Two buffers matter throughout: the communication
// object's Value() receives bytes, and OnCommData takes them over into the data buffer that is
// shown. Most tests fill Value() and call OnCommData by hand; the last one lets a registry and a
// fake port do both. The controller type comes from the fixture's TPlcClass, which the host
// callback reaches through this global.
TPlcClass* g_plc = nullptr;

class Watch2Object : public CompiledSymbolsTest {
protected:
    void SetUp() override {
        CompiledSymbolsTest::SetUp();
        ASSERT_TRUE(Compile("#REG INT SPEED\n#REG INT[3] ARR\n"));
        plc = std::make_unique<TPlcClass>();
        plc->SeriesLetter = 'A'; // central-unit type 0
        g_plc = plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
    }
    // The global is emptied before the controller is destroyed, so the callback returns null from
    // then on instead of a dangling pointer.
    void TearDown() override {
        g_plc = nullptr;
        plc.reset();
        CompiledSymbolsTest::TearDown();
    }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<TPlcClass> plc;
};

TEST_F(Watch2Object, StartsAnalysedWithoutBuffersAndSwitchedOff) {
    TKvWatch2Object w("LONG R20", 0);
    EXPECT_TRUE(w.IsValid());
    // A requested count of 0 is raised to 1.
    EXPECT_EQ(w.GetItemCount(), 1);
    EXPECT_EQ(w.GetWatchFormat(), 0u);
    EXPECT_TRUE(w.GetPresetValue().empty());
    EXPECT_FALSE(w.GetContextFlag());
    EXPECT_FALSE(w.HasDataBuffer());
    EXPECT_EQ(w.GetDataLength(), 0u);
    EXPECT_FALSE(w.IsValueHeld());
    // Construction only analyses the expression; the communication object gets its size later,
    // from PrepareData.
    EXPECT_EQ(w.GetCommObject().DataSize, 0);
    EXPECT_FALSE(w.GetCommObject().IsActive());
    EXPECT_FALSE(w.GetCommObject().IsRegistered());

    TKvWatch2Object r("R10", TKvWatch2Object::FormatHex, 2, "Start", true);
    EXPECT_EQ(r.GetWatchFormat(), 3u);
    EXPECT_EQ(r.GetPresetValue(), "Start");
    EXPECT_TRUE(r.GetContextFlag());
    EXPECT_TRUE(r.GetCommObject().IsContext());
}

// The count multiplies an operand that is a single element: LONG R20 with count 3 gives 3 elements
// of 4 bytes, 12 in all.
TEST_F(Watch2Object, ItemCountSpreadsOnlySingleElements) {
    struct Case {
        const char* expression;
        int count;
        int itemCount;
        int elements;
        int dataSize;
    } cases[] = {
        {"R10", 4, 4, 4, 4},
        {"LONG R20", 3, 3, 3, 12},
        {"SPEED", 1, 1, 1, 2},
        {"NOSUCH", 5, 5, 1, 0}, // not analysed: nothing changes
    };
    for (const Case& c : cases) {
        TKvWatch2Object w(c.expression, c.count);
        EXPECT_EQ(w.GetItemCount(), c.itemCount) << c.expression;
        EXPECT_EQ(w.GetWatchElementCount(), c.elements) << c.expression;
        // The size is compared only for analysed expressions, so the 0 in the NOSUCH row is not
        // checked.
        if (w.IsValid()) {
            EXPECT_EQ(w.GetDataSize(), c.dataSize) << c.expression;
        }
    }
}

TEST_F(Watch2Object, AnArrayKeepsItsOwnElements) {
    ASSERT_TRUE(Compile("#REG INT[3] ARR\n", true));
    GlobalArray("ARR", "INT", {0, 2});
    KvDataViewsHost::IsIecProject = [] { return true; };
    // ARR already has three elements, 0 to 2, so the requested count of 5 falls back to 1 and the
    // size is 3 times 2 bytes.
    TKvWatch2Object w("ARR", 5);
    ASSERT_TRUE(w.IsValid());
    EXPECT_EQ(w.GetItemCount(), 1);
    EXPECT_EQ(w.GetWatchElementCount(), 3);
    EXPECT_EQ(w.GetDataSize(), 6);
}

TEST_F(Watch2Object, PrepareDataCopiesTheOperandAndReleaseDataEmptiesIt) {
    TKvWatch2Object w("R10.3", 1);
    ASSERT_TRUE(w.IsValid());
    w.PrepareData();
    // A reference to the watch's own communication object, so the checks after ReleaseData see the
    // same object emptied.
    const KvCommObject& o = w.GetCommObject();
    ASSERT_TRUE(w.HasDataBuffer());
    EXPECT_EQ(w.GetDataLength(), 1u);
    EXPECT_EQ(o.DataSize, 1);
    // Bit 3 of R10 becomes the mask 1 << 3, which is 0x08; a whole operand such as SPEED has mask
    // 0.
    EXPECT_EQ(o.BitMask, 0x08);
    EXPECT_EQ(o.Area, 'R');
    // PrepareData does not place the operand: the address stays 0 until Connect.
    EXPECT_EQ(o.Address, 0);
    EXPECT_TRUE(o.State & KvCommObject::Absolute);

    TKvWatch2Object s("SPEED", 1);
    s.PrepareData();
    EXPECT_EQ(s.GetDataLength(), 2u);
    EXPECT_EQ(s.GetCommObject().ItemSize, 2);
    EXPECT_EQ(s.GetCommObject().BitMask, 0);
    EXPECT_FALSE(s.GetCommObject().State & KvCommObject::Absolute);
    // A marker in the second byte, which the next PrepareData must wipe.
    s.GetDataBuffer()[1] = 0x55;
    s.PrepareData(); // same size: the buffer stays, zero-filled
    EXPECT_EQ(s.GetDataBuffer()[1], 0);

    w.ReleaseData();
    EXPECT_FALSE(w.HasDataBuffer());
    EXPECT_EQ(w.GetDataLength(), 0u);
    EXPECT_EQ(o.DataSize, 0);
    EXPECT_EQ(o.Area, 0);
    EXPECT_EQ(o.ItemSize, 0);
    EXPECT_EQ(o.BitMask, 0);
    EXPECT_FALSE(o.State & KvCommObject::Absolute);
}

TEST_F(Watch2Object, UpdateFollowsTheSymbolTables) {
    TKvWatch2Object w("COUNTER", 2);
    EXPECT_FALSE(w.IsValid());
    ASSERT_TRUE(Compile("#REG LONG COUNTER\n"));
    // Update analyses the expression again and, once it is valid, prepares the buffers itself: 2
    // items of 4 bytes give 8. The count of 2 survived the time when COUNTER was unknown.
    w.Update();
    ASSERT_TRUE(w.IsValid());
    EXPECT_EQ(w.GetItemCount(), 2);
    EXPECT_EQ(w.GetDataLength(), 8u);
    EXPECT_EQ(w.GetCommObject().DataSize, 8);
    // The new tables no longer hold COUNTER, so the next Update must also release the buffers
    // sized for it.
    ASSERT_TRUE(Compile("#REG INT OTHER\n"));
    w.Update();
    EXPECT_FALSE(w.IsValid());
    EXPECT_FALSE(w.HasDataBuffer());
    EXPECT_EQ(w.GetCommObject().DataSize, 0);
}

TEST_F(Watch2Object, ConnectPlacesTheOperandOrFlagsAnAddressError) {
    TKvWatch2Object w("R10", 1);
    w.PrepareData();
    w.Connect(true);
    EXPECT_FALSE(w.HasAddressError());
    // For this central-unit type R10 lies 10 bytes past 640; the write and pass tests below rely
    // on the same address, 650.
    EXPECT_EQ(w.GetCommObject().Address, 640 + 10);
    EXPECT_TRUE(w.GetCommObject().IsActive());
    EXPECT_TRUE(w.GetCommObject().OnChange != nullptr);
    // Disconnecting undoes both the placing and the callback, so no later change is reported to
    // this watch.
    w.Connect(false);
    EXPECT_FALSE(w.GetCommObject().IsActive());
    EXPECT_EQ(w.GetCommObject().Address, 0);
    EXPECT_TRUE(w.GetCommObject().OnChange == nullptr);

    // The last word of the area does not hold a long.
    const std::uint32_t size = KvSymbolAnalyser::GetAreaSize('R', 0);
    // Only two of the four bytes would lie inside the area. Analysis accepts the operand all the
    // same; Connect finds the overrun, flags it and leaves the object unplaced and inactive.
    TKvWatch2Object outside(("LONG R" + std::to_string(size - 2)).c_str(), 1);
    ASSERT_TRUE(outside.IsValid());
    outside.PrepareData();
    outside.Connect(true);
    EXPECT_TRUE(outside.HasAddressError());
    EXPECT_EQ(outside.GetCommObject().Address, 0);
    EXPECT_FALSE(outside.GetCommObject().IsActive());

    plc->SeriesLetter = 0; // no controller type known
    TKvWatch2Object unknown("R10", 1);
    unknown.PrepareData();
    unknown.Connect(true);
    EXPECT_TRUE(unknown.HasAddressError());
    EXPECT_FALSE(unknown.GetCommObject().IsActive());
}

// The return value says whether the display must change, not whether data came. It is true when a
// value first arrives, differs from the held one or is lost, and false when the same value or the
// same lack of one is repeated.
TEST_F(Watch2Object, CommDataTellsWhenTheShownValueChanged) {
    // Zeroes takes no branch of its own below and starts like Empty. Receiving 0 still counts as a
    // change, because the watch goes from holding no value to holding one although the bytes stay
    // equal.
    enum Start { Empty, Held, Zeroes };
    struct Case {
        const char* what;
        bool buffer;
        bool addressError;
        Start start;
        std::uint8_t received;
        bool valid;
        bool changed;
        bool heldAfter;
        std::uint8_t bufferAfter;
        bool outsideContext = false; // a context operand the trap's data did not reach
    } cases[] = {
        {"first value", true, false, Empty, 7, true, true, true, 7},
        {"new value", true, false, Held, 9, true, true, true, 9},
        {"same value again", true, false, Held, 5, true, false, true, 5},
        {"zeroes are a value", true, false, Zeroes, 0, true, true, true, 0},
        {"value lost", true, false, Held, 5, false, true, false, 0},
        {"still no value", true, false, Empty, 5, false, false, false, 0},
        {"address error", true, true, Held, 7, true, false, false, 5},
        {"no buffer", false, false, Empty, 7, true, false, false, 0},
        {"context operand not delivered", true, false, Held, 7, true, true, false, 0, true},
        {"context operand never delivered", true, false, Empty, 7, true, false, false, 0, true},
    };
    for (const Case& c : cases) {
        TKvWatch2Object w("R10", 1);
        if (c.buffer)
            w.PrepareData();
        if (c.start == Held) {
            w.GetCommObject().Value()[0] = 5;
            // A first delivery of 5 puts the watch into the held state that the Held rows start
            // from.
            ASSERT_TRUE(w.OnCommData(true)) << c.what;
        }
        // Set after the starting value, so the address error meets a held 5. The 7 is then ignored
        // and the buffer keeps 5, whereas a lost value zeroes the buffer.
        w.SetAddressError(c.addressError);
        if (c.buffer)
            w.GetCommObject().Value()[0] = c.received;
        if (c.outsideContext) {
            // With both the context flag and OutsideContext set, a delivery marked valid is
            // treated as a lost value: the held 5 is dropped and the buffer zeroed.
            w.SetContextFlag(true);
            w.GetCommObject().State |= KvCommObject::OutsideContext;
        }
        EXPECT_EQ(w.OnCommData(c.valid), c.changed) << c.what;
        EXPECT_EQ(w.IsValueHeld(), c.heldAfter) << c.what;
        if (c.buffer) {
            EXPECT_EQ(w.GetDataBuffer()[0], c.bufferAfter) << c.what;
        }
    }
}

// A value is shown only while one is held. An absolute operand needs nothing more; a symbol also
// needs a matching program, which is judged by the CRC comparison when online changes are enabled
// and by ProgramVerified otherwise. So a verified program does not help in the row with online
// changes and a differing CRC.
TEST_F(Watch2Object, HasValueOnlyForTheProgramTheControllerRuns) {
    struct Case {
        bool onlineChanges;
        bool notepadEquals;
        bool programVerified;
        bool absolute;
        bool held;
        bool shown;
    } cases[] = {
        {false, false, true, false, true, true}, {false, false, false, false, true, false},
        {false, false, false, true, true, true}, {false, false, true, false, false, false},
        {true, true, false, false, true, true},  {true, false, true, false, true, false},
        {true, false, false, true, true, true},  {true, true, true, true, false, false},
    };
    plc->OnComputeChanges = [](std::uint32_t, std::uint32_t, ProgSpaceStr&, const std::uint8_t*,
                               TOnlineChangesResult&) {};
    for (const Case& c : cases) {
        plc->RequestOnlineChanges = c.onlineChanges;
        plc->OnlineChangesSupported = c.onlineChanges;
        plc->ProjectMapCRC = 0x1234;
        // Equality with ProjectMapCRC is what counts as the same program: 0x1234 matches, 0x9999
        // does not.
        plc->OnlineStatus = c.notepadEquals ? 0x1234 : 0x9999;
        plc->ProgramVerified = c.programVerified;
        ASSERT_EQ(plc->OnlineChangesEnabled(), c.onlineChanges);
        // RW10 names its address directly, while SPEED depends on the compiled symbol table.
        TKvWatch2Object w(c.absolute ? "RW10" : "SPEED", 1);
        w.PrepareData();
        if (c.held)
            w.OnCommData(true);
        EXPECT_EQ(w.HasValue(), c.shown)
            << c.onlineChanges << c.notepadEquals << c.programVerified << c.absolute << c.held;
    }
}

TEST_F(Watch2Object, ValueTextOfVisibleRows) {
    TKvWatch2Object w("R10", 3);
    w.PrepareData();
    w.GetCommObject().Value()[0] = 42;
    w.OnCommData(true);
    char withData[128], withoutData[128];
    const int n = w.GetValueText(withData, sizeof withData, true, 0);
    // The returned length leaves out the terminator.
    EXPECT_EQ(n, int(std::strlen(withData)));
    w.GetValueText(withoutData, sizeof withoutData, false, 0);
    EXPECT_NE(std::string(withData), std::string(withoutData));
    EXPECT_NE(std::string(withoutData).find("R10"), std::string::npos);

    // The old text shows that a row outside the watch still gets an empty string written, along
    // with the result 0.
    char row[128] = "untouched";
    EXPECT_EQ(w.GetValueText(row, sizeof row, true, 7), 0);
    EXPECT_STREQ(row, "");
    EXPECT_EQ(w.GetRowName(0), "R10");
    EXPECT_EQ(w.GetRowName(1), ""); // collapsed
    ASSERT_TRUE(w.ToggleExpand(0));
    // Once expanded, row 0 is the watch itself and the items follow, so row 2 is the item with
    // index 1.
    EXPECT_EQ(w.GetRowName(2), "R10[1]");
    EXPECT_EQ(w.GetRowName(9), "");

    // A small buffer is never overrun and always terminated.
    for (int size = 1; size < 8; ++size) {
        // Four extra bytes filled with '#' reveal a write past the stated size. With size 1 there
        // is room for the terminator alone, so the length must be 0.
        std::vector<char> small(std::size_t(size) + 4, '#');
        const int m = w.GetValueText(small.data(), size, true, 1);
        EXPECT_LT(m, size);
        EXPECT_EQ(small[std::size_t(m)], '\0');
        EXPECT_EQ(small[std::size_t(size)], '#');
    }
}

TEST_F(Watch2Object, ValueTextOfAWatchWithoutBufferStops) {
    // The threadsafe style runs the death test in a freshly started process instead of a bare
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TKvWatch2Object w("R10", 1);
    char text[64];
    // Without data the text needs no buffer; asking for the value of an unprepared watch breaks a
    // precondition and stops the program.
    EXPECT_GE(w.GetValueText(text, sizeof text, false, 0), 0);
    EXPECT_DEATH(w.GetValueText(text, sizeof text, true, 0), "DataBuf != 0");
}

TEST_F(Watch2Object, CopyTakesTheOperandButNotTheConnection) {
    TKvWatch2Object w("LONG R20", 2);
    w.SetPresetValue("100");
    w.PrepareData();
    w.Connect(true);
    w.GetCommObject().Value()[0] = 3;
    w.OnCommData(true);
    // The source is connected and holds 3 at this point. The copy gets a buffer of the same 8
    // bytes, but zeroed, and holds no value until it is connected and served itself.
    TKvWatch2Object copy(w);
    EXPECT_EQ(copy.GetExpression(), "LONG R20");
    EXPECT_EQ(copy.GetItemCount(), 2);
    EXPECT_EQ(copy.GetPresetValue(), "100");
    EXPECT_EQ(copy.GetDataLength(), 8u);
    EXPECT_EQ(copy.GetDataBuffer()[0], 0);
    EXPECT_FALSE(copy.IsValueHeld());
    EXPECT_FALSE(copy.GetCommObject().IsActive());
    EXPECT_FALSE(copy.GetCommObject().IsRegistered());
    EXPECT_TRUE(copy.GetCommObject().OnChange == nullptr);
    EXPECT_EQ(copy.GetCommObject().Area, 'R');
    copy.Connect(true);
    copy.GetCommObject().Value()[0] = 8;
    // Called through the callback rather than OnCommData, to show that it is bound to the copy: 8
    // arrives there and the source keeps 3.
    copy.GetCommObject().OnChange(true);
    EXPECT_EQ(copy.GetDataBuffer()[0], 8);
    EXPECT_EQ(w.GetDataBuffer()[0], 3);
}

TEST_F(Watch2Object, WriteValueNeedsABufferAndAKnownController) {
    TCommContext ctx;
    TKvWatch2Object w("R10", 1);
    EXPECT_EQ(w.WriteValue(false, ctx), 0);
    w.PrepareData();
    w.GetDataBuffer()[0] = 0x11;
    // Offline nothing is written.
    EXPECT_EQ(w.WriteValue(false, ctx), 0);
    // The write fails only after the preparations: the data has already been copied into Value()
    // and the operand placed at 650.
    EXPECT_EQ(w.GetCommObject().Value()[0], 0x11);
    EXPECT_EQ(w.GetCommObject().Address, 650);
    plc->SeriesLetter = 0;
    // Cleared so the next check can tell that, with an unknown controller type, WriteValue gives
    // up before placing the operand.
    w.GetCommObject().Address = 0;
    EXPECT_EQ(w.WriteValue(false, ctx), 0);
    EXPECT_EQ(w.GetCommObject().Address, 0);
}

TEST_F(Watch2Object, CommunicationPassesFillTheBuffer) {
    KvCommCollection registry;
    FakeCommPort port;
    registry.SetPort(&port);
    TCommContext ctx;
    TKvWatch2Object w("RW10", 1);
    w.PrepareData();
    w.Connect(true);
    ASSERT_TRUE(w.GetCommObject().SetRegistered(true));
    port.Memory[650] = 0x34;
    port.Memory[651] = 0x12;

    ASSERT_EQ(registry.Pass(ctx), KvCommCollection::PassDoneMessage);
    // Pass does the reading and NotifyObjects then reports to the watches, so the value is checked
    // only after both.
    registry.NotifyObjects();
    EXPECT_TRUE(w.IsValueHeld());
    EXPECT_TRUE(w.HasValue());
    EXPECT_EQ(w.GetDataBuffer()[0], 0x34);
    EXPECT_EQ(w.GetDataBuffer()[1], 0x12);

    // A failed pass takes the value away again and zeroes the buffer, so stale bytes are not
    // shown.
    port.FailStd = true;
    registry.Pass(ctx);
    registry.NotifyObjects();
    EXPECT_FALSE(w.IsValueHeld());
    EXPECT_FALSE(w.HasValue());
    EXPECT_EQ(w.GetDataBuffer()[0], 0);

    // The object stays registered but is no longer active, so a working port brings it no value.
    w.Connect(false);
    port.FailStd = false;
    registry.Pass(ctx);
    registry.NotifyObjects();
    EXPECT_FALSE(w.IsValueHeld());
    // The watch leaves the registry while both still exist.
    w.GetCommObject().SetRegistered(false);
}

} // namespace
