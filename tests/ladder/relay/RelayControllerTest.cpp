// The relay monitor over the controller object: the trace port's records, and end to end against the
// simulated controller running the compiled source, the passes run by the test.
#include "RelayOnlineFixture.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/TraceBuf.h"
#include "ladder/relay/KvRelayMonitor.h"
#include "ladder/relay/KvRelayPlcTracePort.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/TKvWatchObject.h"
#include "support/SimulatedPlc.h"

#include <chrono>
#include <thread>

using platform::commservers::SimController;
using platform::commservers::SimServer;

TEST(RelayTraceRecords, ValueWordsAreStepsAndAnAddressWordMakesTheStepBeforeItTaken) {
    // As the controller object hands the trace over: flags and length, the kind mask (set: a value
    // word), the words.
    const WORD base = 42;
    const WORD words[] = {base + 10, 1, 1, 1, base + 20, 0};
    const bool value[] = {false, true, true, true, false, true};
    BYTE record[16 + 2 * std::size(words)] = {};
    record[0] = TraceBuf::TRACE_PRESENT;
    record[1] = static_cast<BYTE>(sizeof record);
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (value[i])
            record[2 + i / 8] |= static_cast<BYTE>(1u << (i % 8));
        KvStoreLE16(record + 16 + 2 * i, words[i]);
    }
    TraceBuf trace(record, sizeof record, base + 10, base);
    const std::vector<RelayTraceRecord> expected = {{0, 10, true}, {1, 0, false}, {1, 0, false}, {1, 20, true}, {0, 0, false}};
    EXPECT_EQ(RelayTraceRecords(trace, base), expected);
    // A trace without data gives none.
    record[0] = 0;
    trace.Load(record, sizeof record, 0, base);
    EXPECT_TRUE(RelayTraceRecords(trace, base).empty());
}

namespace {

// The controller object's port, keeping what it read.
class RecordingTracePort : public IKvRelayTracePort {
public:
    explicit RecordingTracePort(TPlcClass& plc) : m_Port(plc) {}
    bool ReadTrace(int address, int count, TCommContext* ctx, std::vector<RelayTraceRecord>& out) override {
        const bool ok = m_Port.ReadTrace(address, count, ctx, out);
        if (ok) {
            lastAddress = address;
            records = out;
        }
        return ok;
    }
    int lastAddress = -1;
    std::vector<RelayTraceRecord> records;

private:
    KvRelayPlcTracePort m_Port;
};

// The relay monitor installed as the relay view of a controller object on the simulated controller,
// the compiled source sent and running.
class RelayControllerTest : public RelayOnlineTest {
protected:
    void Start(const char* versionA = nullptr, const char* versionB = nullptr) {
        ASSERT_NO_FATAL_FAILURE(Compile(kText));
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
        TPlcClass& plc = *sim.plc;
        plc.AskRestart = false;
        plc.OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
        if (versionA) {
            SimServer::Instance().WithController([&](SimController* c) { c->SetVersion(versionA, versionB); });
            ASSERT_TRUE(plc.Init(sim.ctx, true));
        }
        ASSERT_TRUE(plc.transmiteProg(sim.ctx)) << sim.ctx.ReplyCode;
        ASSERT_TRUE(plc.setMode(2, 0, sim.ctx)) << "RUN";
        port = std::make_unique<RecordingTracePort>(plc);
        monitor = std::make_unique<KvRelayMonitor>(port.get());
        diagram = std::make_unique<RelayDiagram>(kText, &Basic());
        diagram->Circuit().SetFileName(path);
        monitor->Add(&diagram->Circuit());
        SetRelayView(monitor.get());
    }
    void TearDown() override {
        SetRelayView(nullptr);
        if (monitor)
            monitor->Remove(&diagram->Circuit());
        if (sim.plc) {
            sim.plc->OnGetCompiledImage = nullptr;
            sim.ReleaseChannel();
            sim.Disconnect();
        }
        RelayOnlineTest::TearDown();
    }
    // The input X0.0 written through the protocol.
    void SetInput(bool on) {
        const std::uint8_t byte = on ? 1 : 0;
        ASSERT_TRUE(sim.plc->setData('X', 0, 1, &byte, sim.ctx));
    }
    // Passes, each spread, until the contact of line 3 shows the colour (the running program meets
    // the requests within a cycle or two).
    bool ContactShows(int colour) {
        RelayObject* contact = AtLine(*diagram, 3);
        for (int i = 0; i < 200; ++i) {
            sim.RunPass();
            monitor->SpreadPending();
            if (contact->Valid && contact->Colour == colour)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static constexpr const char* kText = "#PROGRAM RELAY\nP 0\nLD X0.0\nWR Y0.0\nLD X0.1\nWR Y0.1\nE\n";

    KvDebugContext context;
    SimulatedPlc sim;
    std::unique_ptr<RecordingTracePort> port;
    std::unique_ptr<KvRelayMonitor> monitor;
    std::unique_ptr<RelayDiagram> diagram;
};

} // namespace

TEST_F(RelayControllerTest, DebugContextSegmentsLieInTraceSlotsAndTheirBuffersColourTheContact) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(sim.plc->AdvancedBreaks);
    monitor->SetVisible(&diagram->Circuit(), 0, diagram->GetLines(), true, KvRelayOnlineMode::DebugContext);
    const auto& segments = diagram->Circuit().Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(monitor->DroppedSegments(), 0);
    for (const RelayBptAndCol& s : segments) {
        EXPECT_GE(s.Number, 8);
        EXPECT_LE(s.Number, 23);
    }
    ASSERT_NO_FATAL_FAILURE(SetInput(true));
    ASSERT_TRUE(ContactShows(RLC_ON));
    // The controller holds the requests as laid: at the segments' code, flags 0x0403.
    tpmap map;
    sim.plc->GetPM(map);
    for (const RelayBptAndCol& s : segments) {
        tbrkcfg laid;
        SimServer::Instance().WithController([&](SimController* c) { laid = c->SlotConfig(s.Number); });
        EXPECT_EQ(laid.Flags, RelayCircuit::kSegmentRequestFlags);
        EXPECT_EQ(laid.CodeAddress, s.Address + map.CodeOffset());
    }
    EXPECT_EQ(AtLine(*diagram, 4)->Colour, RLC_ON) << "the coil follows";
    ASSERT_NO_FATAL_FAILURE(SetInput(false));
    ASSERT_TRUE(ContactShows(RLC_OFF));
    EXPECT_EQ(AtLine(*diagram, 4)->Colour, RLC_OFF);
}

// A controller without debug slots or relay traces: the watches made for the visible rungs are read by
// the passes, and the pass reads the trace of the visible code through the controller object.
TEST_F(RelayControllerTest, TheTraceOfTheVisibleCodeIsReadByThePassOverTheWatches) {
    ASSERT_NO_FATAL_FAILURE(Start("2.0", "5.0"));
    ASSERT_FALSE(sim.plc->AdvancedBreaks);
    ASSERT_FALSE(sim.plc->HasRelayTrace);
    sim.plc->GetCommThread()->StateWordValid = true;
    monitor->SetVisible(&diagram->Circuit(), 0, diagram->GetLines(), true, KvRelayOnlineMode::Trace);
    const auto& watches = diagram->Circuit().Watches();
    ASSERT_EQ(watches.size(), 5u);
    ASSERT_NE(watches[0].Watch, nullptr);
    EXPECT_TRUE(watches[0].Watch->IsRegistered());
    ASSERT_NO_FATAL_FAILURE(SetInput(true));
    const TKvWatchObject& input = *watches[0].Watch;
    for (int i = 0; i < 200 && (port->records.empty() || !input.IsDataValid() || !(input.Value()[0] & input.BitMask)); ++i) {
        sim.RunPass();
        monitor->SpreadPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(input.IsDataValid());
    EXPECT_TRUE(input.Value()[0] & input.BitMask) << "the input as the test set it";
    // The read starts at the first visible element's code, as the start record tells.
    const int start = GetTheTraceClass()->GetLineAddress(path.c_str(), 3);
    EXPECT_EQ(port->lastAddress, start);
    ASSERT_FALSE(port->records.empty());
    EXPECT_EQ(port->records[0], (RelayTraceRecord{0, static_cast<WORD>(start), true}));
    // The program runs on under the trace: the contact and its coil follow the input.
    EXPECT_TRUE(ContactShows(RLC_ON));
    EXPECT_EQ(AtLine(*diagram, 4)->Colour, RLC_ON) << "the coil follows";
    ASSERT_NO_FATAL_FAILURE(SetInput(false));
    EXPECT_TRUE(ContactShows(RLC_OFF));
    EXPECT_EQ(AtLine(*diagram, 4)->Colour, RLC_OFF);
}
