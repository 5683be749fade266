// The online side of the circuit: the visible rungs, the spreading of a controller trace with call
// following, the breakpoint segments and watches over a compiled program, and the monitor's hooks.
#include "RelayDiagram.h"
#include "RelayOnlineFixture.h"

#include "compiler/CompileResults.h"
#include "compiler/TraceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "ladder/relay/KvRelayMonitor.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TKvWatchObject.h"
#include "plccomm/TQl380l2.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

const char* const kCallSource = "LD X0.0\n"   // 1
                                "WR Y0.0\n"   // 2
                                "CAL SUB\n"   // 3
                                "LD X0.1\n"   // 4
                                "WR Y0.1\n"   // 5
                                "E\n"         // 6
                                "SUB:\n"      // 7
                                "LD X0.2\n"   // 8
                                "WR Y0.2\n"   // 9
                                "RET\n";      // 10

} // namespace

TEST_F(RelayOnlineTest, AProcessStartAtTheTopIsNotTheFirstVisibleRung) {
    RelayDiagram diagram("P 0\nLD X0.0\nWR Y0.0\nLD X0.1\nWR Y0.1\nE\n", &Basic());
    RelayCollection* first = diagram.Circuit().SelectVisible(0, 2, false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Head->LineNumber, 2);
    // The second rung starts below line 2: the first composite after the visible lines.
    ASSERT_NE(diagram.Circuit().AfterVisible(), nullptr);
    EXPECT_EQ(diagram.Circuit().AfterVisible()->Head->LineNumber, 4);
    EXPECT_FALSE(diagram.Circuit().HasOnlineItems());
}

TEST_F(RelayOnlineTest, AMadeCallColoursTheProcedureThenGoesOnAfterTheCall) {
    RelayDiagram diagram(kCallSource, &Basic());
    Number(diagram, {10, 11, 12, 13, 14, 15, -1, 20, 21, 22});
    ASSERT_NE(diagram.Circuit().SelectVisible(0, diagram.GetLines(), false, false), nullptr);
    diagram.Circuit().TraceStep({{0, 10, true},
                                 {1, 0xFFFF, false}, // LD X0.0
                                 {1, 0xFFFF, false}, // WR Y0.0
                                 {1, 20, true},      // CAL SUB, made
                                 {1, 0xFFFF, false}, // LD X0.2
                                 {1, 0xFFFF, false}, // WR Y0.2
                                 {0, 13, true},      // RET to the line after the call
                                 {0, 0, false},      // LD X0.1
                                 {0, 0, false}});    // WR Y0.1
    const struct {
        int line;
        int colour;
    } expected[] = {{1, RLC_ON}, {2, RLC_ON}, {8, RLC_ON}, {9, RLC_ON}, {4, RLC_OFF}, {5, RLC_OFF}};
    for (const auto& e : expected) {
        RelayObject* object = AtLine(diagram, e.line);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->Valid) << e.line;
        EXPECT_EQ(object->Colour, e.colour) << e.line;
    }
}

TEST_F(RelayOnlineTest, ACallToALabelNotInTheDiagramEndsTheSpreading) {
    RelayDiagram diagram(kCallSource, &Basic());
    Number(diagram, {10, 11, 12, 13, 14, 15, -1, 20, 21, 22});
    diagram.Circuit().SelectVisible(0, diagram.GetLines(), false, false);
    diagram.Circuit().TraceStep({{0, 10, true}, {1, 0xFFFF, false}, {1, 0xFFFF, false}, {1, 40, true},
                                 {1, 0xFFFF, false}, {1, 0xFFFF, false}});
    EXPECT_TRUE(AtLine(diagram, 1)->Valid);
    for (int line : {4, 5, 8, 9})
        EXPECT_FALSE(AtLine(diagram, line)->Valid) << line;
}

TEST_F(RelayOnlineTest, ATraceRunningPastTheVisibleRungsStopsThere) {
    RelayDiagram diagram(Rungs(3), &Basic());
    Number(diagram, {10, 11, 12, 13, 14, 15});
    // Only the first rung is visible; its records and more.
    diagram.Circuit().SelectVisible(0, 2, false, false);
    diagram.Circuit().TraceStep({{0, 10, true}, {1, 0xFFFF, false}, {1, 0xFFFF, false}, {1, 0xFFFF, false},
                                 {1, 0xFFFF, false}, {1, 0xFFFF, false}, {1, 0xFFFF, false}, {1, 0xFFFF, false}});
    EXPECT_TRUE(AtLine(diagram, 1)->Valid);
    EXPECT_TRUE(AtLine(diagram, 2)->Valid);
    for (int line : {3, 4, 5, 6})
        EXPECT_FALSE(AtLine(diagram, line)->Valid) << line;
}

TEST_F(RelayOnlineTest, SegmentsAreNumberedForTheControllerUpToSixteen) {
    const std::string text = "#PROGRAM RELAY\nP 0\n" + Rungs(20) + "E\n";
    ASSERT_NO_FATAL_FAILURE(Compile(text));
    RelayDiagram diagram(text, &Basic());
    diagram.Circuit().SetFileName(path);
    diagram.Circuit().SelectVisible(0, diagram.GetLines(), true, true);
    EXPECT_TRUE(diagram.Circuit().BreakPointsChanged());
    const auto& segments = diagram.Circuit().Segments();
    ASSERT_EQ(segments.size(), 20u); // one per rung
    TraceClass* table = GetTheTraceClass();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].Count, 2);
        EXPECT_EQ(segments[i].Estimate, 10);
        EXPECT_EQ(segments[i].Address, table->GetLineAddress(path.c_str(), 3 + 2 * static_cast<int>(i))) << i;
    }
    tsrbp out[16];
    EXPECT_EQ(diagram.Circuit().GetBreakPoints(out, 16, false), 16);
    for (std::size_t i = 0; i < segments.size(); ++i)
        EXPECT_EQ(segments[i].Number, i < 16 ? static_cast<int>(i) : -1) << i;
    EXPECT_EQ(out[3].Kind, 1);
    EXPECT_EQ(out[3].Length, 10);
    EXPECT_EQ(out[3].Parameter, 2);
    EXPECT_EQ(out[3].Address, segments[3].Address);
    // In debug-context mode nothing is sent this way.
    EXPECT_EQ(diagram.Circuit().GetBreakPoints(out, 16, true), 0);
    for (const RelayBptAndCol& s : segments)
        EXPECT_EQ(s.Number, -1);
}

TEST_F(RelayOnlineTest, AtMost112ValuedElementsGetWatches) {
    const std::string text = "#PROGRAM RELAY\nP 0\n" + Rungs(60) + "E\n";
    ASSERT_NO_FATAL_FAILURE(Compile(text));
    KvCommCollection registry; // the communication loop's set of cyclic reads
    RelayDiagram diagram(text, &Basic());
    diagram.Circuit().SetFileName(path);
    diagram.Circuit().SelectVisible(0, diagram.GetLines(), true, false);
    EXPECT_TRUE(diagram.Circuit().HasOnlineItems());
    const auto& watches = diagram.Circuit().Watches();
    ASSERT_EQ(watches.size(), RelayCircuit::kMaxWatches);
    TraceClass* table = GetTheTraceClass();
    EXPECT_EQ(watches[0].CodeAddress, table->GetLineAddress(path.c_str(), 3));
    ASSERT_NE(watches[0].Watch, nullptr) << "X0.0 resolves";
    EXPECT_TRUE(watches[0].Watch->IsRegistered());
    EXPECT_TRUE(watches[0].Watch->IsActive());
    EXPECT_NE(watches[0].Watch->BitMask, 0);
    // Made again for other lines, the old watches leave the loop.
    TKvWatchObject* old = watches[0].Watch.get();
    const auto& registered = registry.GetObjects();
    EXPECT_NE(std::find(registered.begin(), registered.end(), old), registered.end());
    diagram.Circuit().SelectVisible(0, 2, false, false);
    EXPECT_TRUE(diagram.Circuit().Watches().empty());
    EXPECT_TRUE(registry.GetObjects().empty());
    EXPECT_FALSE(diagram.Circuit().HasOnlineItems());
}

// The monitor's hooks over a fake controller port, a compiled program's circuit monitored.
namespace {

class FakeTracePort : public IKvRelayTracePort {
public:
    bool ReadTrace(int address, int count, TCommContext*, std::vector<RelayTraceRecord>& out) override {
        ++reads;
        lastAddress = address;
        lastCount = count;
        if (fail)
            return false;
        out = records;
        return true;
    }
    std::vector<RelayTraceRecord> records;
    bool fail = false;
    int reads = 0;
    int lastAddress = -1;
    int lastCount = 0;
};

class RelayMonitorTest : public RelayOnlineTest {
protected:
    void SetUp() override {
        RelayOnlineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Compile(kText));
        diagram = std::make_unique<RelayDiagram>(kText, &Basic());
        diagram->Circuit().SetFileName(path);
        const short start = static_cast<short>(GetTheTraceClass()->GetLineAddress(path.c_str(), 3));
        port.records = {{0, static_cast<WORD>(start), true}, {1, 0xFFFF, false}, {1, 0xFFFF, false},
                        {0, 0, false}, {0, 0, false}};
        monitor.Add(&diagram->Circuit());
        monitor.SetVisible(&diagram->Circuit(), 0, diagram->GetLines(), true, KvRelayOnlineMode::Trace);
    }
    std::vector<int> Colours() {
        std::vector<int> colours;
        for (int line = 3; line <= 6; ++line)
            colours.push_back(AtLine(*diagram, line)->Valid ? AtLine(*diagram, line)->Colour : 0);
        return colours;
    }
    static constexpr const char* kText = "#PROGRAM RELAY\nP 0\nLD X0.0\nWR Y0.0\nLD X0.1\nWR Y0.1\nE\n";

    KvCommCollection registry;
    FakeTracePort port;
    KvRelayMonitor monitor{&port};
    std::unique_ptr<RelayDiagram> diagram;
};

} // namespace

TEST_F(RelayMonitorTest, AHookOnTheCommunicationThreadTouchesNoElement) {
    EXPECT_TRUE(monitor.IsAnyRelayViewOpen());
    bool read = false;
    std::thread pass([&] { read = monitor.RelayViewUpdateTrace(true, nullptr); });
    pass.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(port.lastAddress, GetTheTraceClass()->GetLineAddress(path.c_str(), 3));
    EXPECT_EQ(port.lastCount, 5); // the four elements and E
    EXPECT_EQ(Colours(), (std::vector<int>{0, 0, 0, 0})); // nothing spread yet
    ASSERT_TRUE(monitor.SpreadPending());
    const std::vector<int> spread = Colours();
    EXPECT_EQ(spread, (std::vector<int>{RLC_ON, RLC_ON, RLC_OFF, RLC_OFF}));
    // The same as a direct step.
    diagram->Circuit().ClearValues();
    diagram->Circuit().TraceStep(port.records);
    EXPECT_EQ(Colours(), spread);
    EXPECT_FALSE(monitor.SpreadPending()); // taken once
}

TEST_F(RelayMonitorTest, TwoFailedReadsInARowClearTheValuesOneKeepsThem) {
    ASSERT_TRUE(monitor.RelayViewUpdateTrace(true, nullptr));
    monitor.SpreadPending();
    const std::vector<int> shown = Colours();
    port.fail = true;
    EXPECT_FALSE(monitor.RelayViewUpdateTrace(true, nullptr));
    EXPECT_FALSE(monitor.SpreadPending());
    EXPECT_EQ(Colours(), shown);
    EXPECT_FALSE(monitor.RelayViewUpdateTrace(true, nullptr));
    EXPECT_TRUE(monitor.SpreadPending());
    EXPECT_EQ(Colours(), (std::vector<int>{0, 0, 0, 0}));
    // A good read in between starts the count again.
    port.fail = false;
    ASSERT_TRUE(monitor.RelayViewUpdateTrace(true, nullptr));
    port.fail = true;
    EXPECT_FALSE(monitor.RelayViewUpdateTrace(true, nullptr));
    monitor.SpreadPending();
    EXPECT_EQ(Colours(), shown);
}

TEST_F(RelayMonitorTest, RemovingTheMonitoredCircuitDropsTheCopyAPassHolds) {
    ASSERT_TRUE(monitor.RelayViewUpdateTrace(true, nullptr));
    monitor.Remove(&diagram->Circuit());
    EXPECT_FALSE(monitor.SpreadPending());
    EXPECT_EQ(Colours(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_FALSE(monitor.IsAnyRelayViewOpen());
    EXPECT_FALSE(monitor.RelayViewUpdateTrace(true, nullptr));
    EXPECT_EQ(port.reads, 1);
}

TEST_F(RelayMonitorTest, BreakPointsChangeWithTheMonitoredCircuitAndAreSentOnce) {
    EXPECT_TRUE(monitor.RelayViewBreakPointsChanged()); // never sent
    monitor.RelayViewBreakPointsSent();
    EXPECT_FALSE(monitor.RelayViewBreakPointsChanged());
    monitor.SetVisible(&diagram->Circuit(), 0, diagram->GetLines(), true, KvRelayOnlineMode::RelayBreak);
    EXPECT_TRUE(monitor.RelayViewBreakPointsChanged());
    tsrbp out[16];
    EXPECT_EQ(monitor.RelayViewGetBreakPoints(out, 16), 2); // one segment per rung
    EXPECT_EQ(out[0].Address, GetTheTraceClass()->GetLineAddress(path.c_str(), 3));
    EXPECT_EQ(monitor.RelayViewGetBreakPoints(out, 1), 1);
    monitor.RelayViewBreakPointsSent();
    EXPECT_FALSE(monitor.RelayViewBreakPointsChanged());
}

TEST_F(RelayMonitorTest, WatchValuesGoIntoTheRecordsSecondWords) {
    const auto& watches = diagram->Circuit().Watches();
    ASSERT_EQ(watches.size(), 5u); // four elements and E
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_NE(watches[i].Watch, nullptr) << i;
        watches[i].Watch->Value()[0] = (i % 2 == 0) ? watches[i].Watch->BitMask : 0;
    }
    EXPECT_EQ(watches[4].Watch, nullptr); // E has no operand
    registry.StdValid = true;
    std::vector<RelayTraceRecord> records = {{0, 1, true}, {1, 0, false}, {1, 5, false}, {0, 0x1234, false},
                                             {0, 3, false}, {0, 7, false}, {0, 9, false}};
    diagram->Circuit().MergeWatches(records);
    const WORD expected[] = {1, 0xFFFF, 0, 0xFFFF, 0, 7, 9}; // E keeps its word; records past the items too
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].Second, expected[i]) << i;
    // A taken record keeps its word and pairs the next record with the item at its address.
    records = {{0, 1, true}, {1, static_cast<WORD>(watches[2].CodeAddress), true}, {1, 0, false}};
    diagram->Circuit().MergeWatches(records);
    EXPECT_EQ(records[1].Second, watches[2].CodeAddress);
    EXPECT_EQ(records[2].Second, 0xFFFF);
    // At an address no item has, the merge ends.
    records = {{0, 1, true}, {1, 0x7777, true}, {1, 0, false}};
    diagram->Circuit().MergeWatches(records);
    EXPECT_EQ(records[2].Second, 0);
}

// Break buffers: the relay breakpoint table's and the debug context's.
namespace {

// A relay break buffer as the controller fills it: the slot byte with the break bit, a flag byte, the
// records' length, one record per type byte (both values in the type byte), the end byte. cut drops
// bytes from the end, so that the reader holds less than the length says.
struct BreakBlock {
    BreakBlock(std::initializer_list<BYTE> records, std::size_t cut = 0) {
        bytes.assign(4 + records.size() + 1, RlyBreakBuf::rbbitEmpty);
        bytes[0] = 0x08;
        bytes[1] = 0;
        KvStoreLE16(bytes.data() + 2, static_cast<WORD>(records.size()));
        std::copy(records.begin(), records.end(), bytes.begin() + 4);
        bytes.resize(bytes.size() - cut);
        // The reader holds exactly the bytes that came.
        reader.AttachRelayBuffer(bytes.data(), bytes.size(), 0, 0);
    }
    std::vector<BYTE> bytes;
    RlyBreakBuf reader;
};
constexpr BYTE kOn = 0x03;  // operand 1, result 1
constexpr BYTE kOff = 0x00; // both 0

} // namespace

TEST_F(RelayMonitorTest, RelayBreakBuffersAreCopiedByTheHookAndSpreadLikeADirectTake) {
    monitor.SetVisible(&diagram->Circuit(), 0, diagram->GetLines(), true, KvRelayOnlineMode::RelayBreak);
    tsrbp out[16];
    ASSERT_EQ(monitor.RelayViewGetBreakPoints(out, 16), 2); // one segment per rung
    // The controller object's readers lie one after the other.
    RlyBreakBuf readers[2];
    // A code position before the first record carries no element's values.
    BreakBlock first({0x08, 0x10, 0x00, kOn, kOn}), second({kOff, kOff});
    readers[0] = first.reader;
    readers[1] = second.reader;
    std::thread pass([&] { monitor.RelayViewSetBreakBuffer(readers); });
    pass.join();
    // The hook copied the buffers: the controller's may change before the spreading.
    std::fill(first.bytes.begin() + 4, first.bytes.end() - 1, kOff);
    EXPECT_EQ(Colours(), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_TRUE(monitor.SpreadPending());
    const std::vector<int> spread = Colours();
    EXPECT_EQ(spread, (std::vector<int>{RLC_ON, RLC_ON, RLC_OFF, RLC_OFF}));
    diagram->Circuit().ClearValues();
    BreakBlock again({kOn, kOn});
    RlyBreakBuf* direct[] = {&again.reader, &second.reader};
    diagram->Circuit().TakeBreakBuffers(direct);
    EXPECT_EQ(Colours(), spread);
    // Without buffers the values go.
    monitor.RelayViewSetBreakBuffer(nullptr);
    ASSERT_TRUE(monitor.SpreadPending());
    EXPECT_EQ(Colours(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(RelayMonitorTest, ABreakBufferCutShortStopsTheSpreadingOfItsSegment) {
    monitor.SetVisible(&diagram->Circuit(), 0, diagram->GetLines(), true, KvRelayOnlineMode::RelayBreak);
    const struct {
        std::size_t cut; // bytes missing at the end
        std::vector<int> colours;
    } cases[] = {
        {1, {RLC_ON, RLC_ON, RLC_OFF, RLC_OFF}}, // only the end byte is missing
        {2, {RLC_ON, 0, RLC_OFF, RLC_OFF}},      // the second record too
        {3, {0, 0, RLC_OFF, RLC_OFF}},           // only the header came
        {5, {0, 0, RLC_OFF, RLC_OFF}},           // not even the header
    };
    for (const auto& c : cases) {
        BreakBlock first({kOn, kOn}, c.cut), second({kOff, kOff});
        RlyBreakBuf readers[2] = {first.reader, second.reader};
        monitor.RelayViewSetBreakBuffer(readers);
        monitor.SpreadPending();
        EXPECT_EQ(Colours(), c.colours) << "cut " << c.cut;
    }
    // A segment the controller did not number shows nothing; so does one without a buffer.
    BreakBlock only({kOn, kOn});
    RlyBreakBuf* one[] = {&only.reader};
    diagram->Circuit().TakeBreakBuffers(one);
    EXPECT_EQ(Colours(), (std::vector<int>{RLC_ON, RLC_ON, 0, 0}));
}

TEST_F(RelayOnlineTest, DebugContextSegmentsTakeSlotsEightToTwentyThreeAndTheRestIsDropped) {
    const std::string text = "#PROGRAM RELAY\nP 0\n" + Rungs(20) + "E\n";
    ASSERT_NO_FATAL_FAILURE(Compile(text));
    KvCommCollection registry;
    KvDebugContext context;
    RelayDiagram diagram(text, &Basic());
    diagram.Circuit().SetFileName(path);
    KvRelayMonitor monitor(nullptr);
    monitor.Add(&diagram.Circuit());
    monitor.SetVisible(&diagram.Circuit(), 0, diagram.GetLines(), true, KvRelayOnlineMode::DebugContext);
    EXPECT_EQ(monitor.DroppedSegments(), 4);
    const auto& segments = diagram.Circuit().Segments();
    ASSERT_EQ(segments.size(), 20u);
    tsrbp out[16];
    EXPECT_EQ(monitor.RelayViewGetBreakPoints(out, 16), 0) << "nothing goes through the table";
    {
        KvLockUnlockDebugContext hold(context);
        EXPECT_EQ(context.GetAllocatedMask(), RelayCircuit::kSegmentSlots);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const int slot = 8 + static_cast<int>(i);
            if (i >= 16) {
                EXPECT_EQ(segments[i].Number, -1) << i;
                continue;
            }
            EXPECT_EQ(segments[i].Number, slot);
            BYTE bytes[tbrkcfg::SIZE];
            context.GetRequest(slot).Store(bytes);
            EXPECT_EQ(KvLoadLE16(bytes), 0x0403);
            EXPECT_EQ(KvLoadLE32(bytes + 4), segments[i].Address);
            EXPECT_EQ(KvLoadLE16(bytes + 12), 2 * segments[i].Estimate);
            EXPECT_EQ(KvLoadLE16(bytes + 14), segments[i].Count);
        }
    }
    EXPECT_EQ(context.GetDebugRequest(RelayCircuit::kSegmentSlots), RelayCircuit::kSegmentSlots);

    // A pass lays the requests and stores what came for the slots; the odd slots' rungs are on.
    std::vector<BreakBlock> blocks;
    blocks.reserve(16);
    RlyBreakBuf readers[16];
    for (int i = 0; i < 16; ++i) {
        blocks.emplace_back(i % 2 ? std::initializer_list<BYTE>{kOn, kOn} : std::initializer_list<BYTE>{kOff, kOff});
        readers[i] = blocks.back().reader;
    }
    {
        KvLockUnlockDebugContext hold(context);
        tbrkcfg laid[KvDebugContext::SLOT_COUNT];
        context.TakeDebugRequests(laid);
        context.StoreRelayBreakBuffers(readers);
    }
    ASSERT_TRUE(monitor.SpreadPending());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const int line = 3 + 2 * static_cast<int>(i);
        for (int l : {line, line + 1}) {
            RelayObject* e = AtLine(diagram, l);
            if (i >= 16)
                EXPECT_FALSE(e->Valid) << "dropped segment, line " << l;
            else
                EXPECT_EQ(e->Valid ? e->Colour : 0, i % 2 ? RLC_ON : RLC_OFF) << l;
        }
    }
    // Leaving the list frees the slots.
    monitor.Remove(&diagram.Circuit());
    KvLockUnlockDebugContext hold(context);
    EXPECT_EQ(context.GetAllocatedMask(), 0u);
}
