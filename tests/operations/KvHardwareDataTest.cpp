/*
 * Checks how the hardware data of a controller are read and turned into the text of each rack's
 * view. The helpers build a module's descriptor and extra data byte by byte, the fixture collects
 * them in a state, and a fake services object serves them to KvHardwareData::Read, which gets a
 * factory and not a ready object. The views are then compared as strings, and the state shows
 * whether the lock and the object were given back. Parsing of malformed extra data is tested
 * directly on KvModuleExtraData. The last test runs the same reading through the real controller
 * object on the simulated controller.
 */
#include "operations/KvHardwareData.h"

#include "operations/KvModulesFile.h"
#include "support/SimulatedPlc.h"

#include "kvutils/KvMsgTable.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/win/KvByteOrder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using platform::commservers::SimController;
using platform::commservers::SimControllerConfig;
using platform::commservers::SimModule;
using platform::commservers::SimServer;

// Multi-byte fields are stored high byte first. The name starts at byte 1 and the variant is
// written afterwards at byte 18, so at most 17 characters of a name survive.
tdd Descriptor(std::uint8_t address, const std::string& name, std::uint16_t variant = 1)
{
    tdd d;
    d.Bytes[0] = address;
    std::copy(name.begin(), name.end(), d.Bytes.begin() + 1);
    KvStoreBE16(d.Bytes.data() + 18, variant);
    d.Bytes[23] = 16;
    d.Bytes[78] = 0x7F;
    // One fill of 32 covers the 16 input and the 16 output positions, so a test has to name only
    // the units it wants. Position() must therefore be called after this.
    std::fill_n(d.Bytes.begin() + kvdd::InputCodes, 32, kvdd::NoUnit);
    return d;
}

// Input and output of position j lie in four parallel tables. A side without a unit is passed as
// code 0x7F with size 0 and leaves its columns empty in the view.
void Position(tdd& d, int j, std::uint8_t in, std::uint8_t inSize, std::uint8_t out, std::uint8_t outSize)
{
    d.Bytes[kvdd::InputCodes + j] = in;
    d.Bytes[kvdd::InputSizes + j] = inSize;
    d.Bytes[kvdd::OutputCodes + j] = out;
    d.Bytes[kvdd::OutputSizes + j] = outSize;
}

// Extra data: entry size n, the 32 names (inputs, then outputs), the additional texts.
std::vector<std::uint8_t> Extra(int n, const std::map<int, std::string>& names, const std::vector<std::string>& texts)
{
    // The zero fill ends a name shorter than n. With n = 8 the texts start at 2 + 256 + 2 = 260. A
    // name must not be longer than n, or it runs into the next entry.
    std::vector<std::uint8_t> b(2 + 32 * static_cast<std::size_t>(n) + 2, 0);
    KvStoreBE16(b.data(), static_cast<std::uint16_t>(n));
    for (const auto& [j, name] : names)
        std::copy(name.begin(), name.end(), b.begin() + 2 + j * n);
    std::vector<std::uint8_t> t;
    for (const std::string& s : texts) {
        t.insert(t.end(), s.begin(), s.end());
        t.push_back(0);
    }
    // The length counts the closing zero of each text: "fw 2.1" and "serial 77" give 7 + 10 = 17.
    KvStoreBE16(b.data() + 2 + 32 * n, static_cast<std::uint16_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// The services object's stand-in for the reading's own tests: modules as the controller would give them,
// and each call counted.
struct FakeSys : IKvPlcSysCommunication {
    // Kept outside the fake because the reading owns and destroys the object; the counters must
    // still be readable afterwards.
    struct State {
        std::vector<tdd> modules;
        std::vector<std::vector<std::uint8_t>> extra;
        bool lockRefused = false;
        // Index of the module whose descriptor call fails; -1 matches no module.
        int failDescriptor = -1;
        int shortBlock = -1; // the block of that module comes back cut in half
        // A refused lock is counted in locks too. alive is back at 0 once every fake made has been
        // destroyed.
        int locks = 0, unlocks = 0, alive = 0;
    };
    explicit FakeSys(State& s) : s(s) { ++s.alive; }
    ~FakeSys() override { --s.alive; }
    HRESULT LockChannel(bool lock, int) override
    {
        if (!lock)
            return ++s.unlocks, S_OK;
        ++s.locks;
        return s.lockRefused ? E_FAIL : S_OK;
    }
    HRESULT GetLStat(tlstat& st) override
    {
        st.Bytes[46] = static_cast<std::uint8_t>(s.modules.size());
        return S_OK;
    }
    HRESULT GetIoMap(tiomap& map) override
    {
        // The map is a 16-bit count followed by 6 bytes per module: a 32-bit address and a 16-bit
        // length. Module 1 thus has its address at byte 8 and its length at byte 12.
        KvStoreBE16(map.Bytes.data(), static_cast<std::uint16_t>(s.modules.size()));
        std::uint32_t at = 0x3000;
        for (std::size_t i = 0; i < s.modules.size(); ++i) {
            // A module's block is 272 bytes followed by its extra data, and the blocks follow each
            // other without gaps from 0x3000. GetBlock walks the same layout, so the two must be
            // changed together.
            const auto length = static_cast<std::uint16_t>(272 + s.extra[i].size());
            KvStoreBE32(map.Bytes.data() + 2 + 6 * i, at);
            KvStoreBE16(map.Bytes.data() + 6 + 6 * i, length);
            at += length;
        }
        return S_OK;
    }
    HRESULT GetDeviceDescr(int i, tdd& d) override
    {
        if (i == s.failDescriptor)
            return E_FAIL;
        d = s.modules.at(static_cast<std::size_t>(i));
        return S_OK;
    }
    HRESULT GetBlock(std::uint32_t address, int length, std::uint8_t* buffer, int* received) override
    {
        std::uint32_t at = 0x3000;
        for (std::size_t i = 0; i < s.modules.size(); ++i) {
            // Only the exact start of a module's extra data is answered; a read at another address
            // fails and leaves received untouched.
            if (address == at + 272) {
                const auto& e = s.extra[i];
                int n = std::min<int>(length, static_cast<int>(e.size()));
                if (static_cast<int>(i) == s.shortBlock)
                    n /= 2;
                std::copy_n(e.begin(), n, buffer);
                *received = n;
                // Fewer bytes than asked for is a failure, but the bytes copied and their count
                // are still handed over, as for a block cut in half.
                return n == length ? S_OK : E_FAIL;
            }
            at += 272 + static_cast<std::uint32_t>(s.extra[i].size());
        }
        return E_FAIL;
    }
    State& s;
};

// The message table is loaded once for the suite, since some expected strings are taken from it
// with GetMsgStr.
class HardwareDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string abbr;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    }
    KvHardwareData::ReadResult Read()
    {
        // Each reading gets a new fake over the same state, so counters and failure switches carry
        // over from one Read() to the next within a test.
        return data.Read([this] { return std::make_unique<FakeSys>(state); });
    }
    // Keeps modules and extra the same length; the fake uses one index for both.
    void Add(const tdd& d, std::vector<std::uint8_t> extra = {})
    {
        state.modules.push_back(d);
        state.extra.push_back(std::move(extra));
    }
    FakeSys::State state;
    KvHardwareData data;
};

} // namespace

TEST_F(HardwareDataTest, FieldsOfARack)
{
    tdd d = Descriptor(3, "DIO-8");
    // The control words are shown lowest bit first: 0x0005 gives "101" and then zeros, 0x8000
    // gives a single 1 at the end.
    KvStoreBE16(d.Bytes.data() + 24, 0x0005);
    KvStoreBE16(d.Bytes.data() + 26, 0x8000);
    KvStoreBE16(d.Bytes.data() + 28, 0x0A1F);
    // Each byte holds its own index, which makes the order visible: the stack is shown in pairs
    // from the last to the first, so bytes 14 and 15 come out first as "0E:0F".
    for (int k = 0; k < 16; ++k)
        d.Bytes[30 + k] = static_cast<std::uint8_t>(k);
    d.Bytes[78] = 0;
    // The three shapes of a line: input only, both sides, output only. The remaining positions
    // have no unit and give no line.
    Position(d, 0, 0x11, 2, 0x7F, 0);
    Position(d, 1, 0x31, 8, 0x31, 8);
    Position(d, 2, 0x7F, 0, 0x22, 4);
    // Output names follow the 16 input names, so 16 + 1 is the output name of position 1.
    Add(d, Extra(8, {{0, "start"}, {1, "valve"}, {16 + 1, "lamp"}}, {"fw 2.1", "serial 77"}));
    ASSERT_EQ(Read(), KvHardwareData::ReadResult::Read);
    ASSERT_EQ(data.Count(), 1);
    const KvRackView v = data.View(0);
    EXPECT_EQ(v.Address, "3" + GetMsgStr(6415));
    EXPECT_EQ(v.Identification, "DIO-8");
    EXPECT_EQ(v.IoCount, "16");
    EXPECT_TRUE(v.Details);
    EXPECT_EQ(v.InputControl, "1010000000000000");
    EXPECT_EQ(v.OutputControl, "0000000000000001");
    EXPECT_EQ(v.Attributes, "$0A1F");
    EXPECT_EQ(v.ErrorStack, "0E:0F  0C:0D  0A:0B  08:09  06:07  04:05  02:03  00:01  ");
    EXPECT_EQ(v.UnitLines, (std::vector<std::string>{"|$11|2|start||||", "|$31|8|valve|$31|8|lamp|", "||||$22|4||"}));
    EXPECT_TRUE(v.ShowAdditional);
    EXPECT_EQ(v.Additional, (std::vector<std::string>{"fw 2.1", "serial 77"}));
    EXPECT_EQ(v.Refusal, "");
    // Exactly one lock, paired with one unlock, and the services object is gone when Read returns.
    EXPECT_EQ(state.locks, 1);
    EXPECT_EQ(state.unlocks, 1);
    EXPECT_EQ(state.alive, 0);
}

TEST_F(HardwareDataTest, VariantWithoutDetailsAndTextsOnlyOnTheFirstRack)
{
    // Variant 0x7F is the one without details: the address and name are still shown, but no unit
    // lines.
    Add(Descriptor(0, "CPU", 0x7F));
    tdd second = Descriptor(1, "AI");
    Position(second, 0, 0x41, 8, 0x7F, 0);
    Add(second, Extra(4, {}, {"only on rack 0"}));
    ASSERT_EQ(Read(), KvHardwareData::ReadResult::Read);
    const KvRackView cpu = data.View(0);
    EXPECT_FALSE(cpu.Details);
    EXPECT_EQ(cpu.Address, "0");
    EXPECT_EQ(cpu.Identification, "CPU");
    EXPECT_TRUE(cpu.UnitLines.empty());
    EXPECT_FALSE(cpu.ShowAdditional);
    const KvRackView ai = data.View(1);
    EXPECT_EQ(ai.UnitLines, std::vector<std::string>{"|$41|8|||||"});
    EXPECT_FALSE(ai.ShowAdditional);
    // The texts of rack 1 were read, so it is the view that holds them back, not the reading.
    EXPECT_TRUE(data.Extra(1).Present);
}

TEST_F(HardwareDataTest, ExtraDataThatDoNotFitAreRefused)
{
    // 2 + 32 * 4 + 2 + 5 = 137 bytes. Each case below changes or cuts this one valid block, so a
    // refusal comes from that change alone.
    const std::vector<std::uint8_t> good = Extra(4, {{0, "in0"}}, {"text"});
    auto patched = [&](std::size_t at, std::uint16_t value) {
        std::vector<std::uint8_t> b = good;
        b.at(at) = static_cast<std::uint8_t>(value >> 8);
        b.at(at + 1) = static_cast<std::uint8_t>(value);
        return b;
    };
    // Offset 130, where the length of the texts stands. Five bytes follow it, so the case "length
    // one too large" writes 6.
    const std::size_t lengthAt = 2 + 32 * 4;
    const struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } hostile[] = {
        {"one byte only", {0x00}},
        {"entry size past the end", patched(0, 0xFFFF)},
        {"entry size one too large", patched(0, 5)},
        {"length past the end", patched(lengthAt, 0x7FFF)},
        {"length one too large", patched(lengthAt, static_cast<std::uint16_t>(good.size() - lengthAt - 2 + 1))},
        {"cut before the length", std::vector<std::uint8_t>(good.begin(), good.begin() + lengthAt + 1)},
        {"cut inside the texts", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"last text without its zero", [&] {
             std::vector<std::uint8_t> b = good;
             b.back() = 'x';
             return b;
         }()},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.name);
        // Copied into a buffer of exactly its size, so a read past it is seen by the sanitizers.
        const auto bytes = std::make_unique<std::uint8_t[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        const KvModuleExtraData d = KvModuleExtraData::Parse(bytes.get(), c.bytes.size());
        // Refused data still count as present, which keeps them apart from a module that has none.
        // Nothing is taken over in part: names and texts both stay empty.
        EXPECT_TRUE(d.Present);
        EXPECT_TRUE(d.Refused);
        EXPECT_TRUE(d.InputNames.empty());
        EXPECT_TRUE(d.Texts.empty());
    }
    const KvModuleExtraData ok = KvModuleExtraData::Parse(good.data(), good.size());
    EXPECT_FALSE(ok.Refused);
    EXPECT_EQ(ok.InputNames.at(0), "in0");
    EXPECT_EQ(ok.Texts, std::vector<std::string>{"text"});
    // A name that fills its entry without a zero stays within it.
    const std::vector<std::uint8_t> full = Extra(3, {{0, "abc"}, {1, "d"}}, {});
    // With n = 3 the entry "abc" is followed directly by "d"; reading on to the next zero would
    // give "abcd".
    EXPECT_EQ(KvModuleExtraData::Parse(full.data(), full.size()).InputNames.at(0), "abc");
}

TEST_F(HardwareDataTest, ARefusedModuleStillLetsTheOthersShow)
{
    tdd a = Descriptor(0, "A");
    Position(a, 0, 0x11, 2, 0x7F, 0);
    std::vector<std::uint8_t> bad = Extra(4, {{0, "x"}}, {"t"});
    KvStoreBE16(bad.data(), 0x0400); // entry size far past the bytes
    Add(a, bad);
    tdd b = Descriptor(1, "B");
    Position(b, 0, 0x11, 2, 0x7F, 0);
    Add(b, Extra(4, {{0, "in"}}, {}));
    ASSERT_EQ(Read(), KvHardwareData::ReadResult::Read);
    const KvRackView va = data.View(0);
    EXPECT_EQ(va.Refusal, GetMsgStr(6417));
    // The unit comes from the descriptor, so its line stays and only the name is lost.
    EXPECT_EQ(va.UnitLines, std::vector<std::string>{"|$11|2|||||"});
    EXPECT_FALSE(va.ShowAdditional);
    EXPECT_EQ(data.View(1).UnitLines, std::vector<std::string>{"|$11|2|in||||"});
    EXPECT_EQ(data.View(1).Refusal, "");
}

// The steps share one state, so each switch is reset before it can disturb the next step.
TEST_F(HardwareDataTest, OutcomesOfTheReading)
{
    Add(Descriptor(0, "A"), Extra(2, {}, {}));
    Add(Descriptor(1, "B"), Extra(2, {}, {}));
    {
        SCOPED_TRACE("lock refused: waiting, the object released");
        state.lockRefused = true;
        EXPECT_EQ(Read(), KvHardwareData::ReadResult::NotLocked);
        EXPECT_EQ(state.alive, 0);
        // A lock that was not obtained must not be given back.
        EXPECT_EQ(state.unlocks, 0);
        state.lockRefused = false;
    }
    {
        SCOPED_TRACE("a failing call that is not the last");
        state.failDescriptor = 0;
        // The result follows the last call, so an earlier failure leaves Read as the outcome and
        // only that module empty.
        EXPECT_EQ(Read(), KvHardwareData::ReadResult::Read);
        EXPECT_EQ(data.Descriptor(0).Bytes, tdd{}.Bytes) << "shown all zero";
        EXPECT_EQ(data.View(1).Identification, "B");
    }
    {
        SCOPED_TRACE("the last call fails");
        state.failDescriptor = -1;
        // Module 1 has 2 + 64 + 2 = 68 bytes of extra data; 34 arrive and the call reports E_FAIL.
        state.shortBlock = 1;
        EXPECT_EQ(Read(), KvHardwareData::ReadResult::Failed);
        EXPECT_EQ(state.alive, 0);
    }
    // An empty factory yields no services object and counts as a failed reading.
    EXPECT_EQ(data.Read(nullptr), KvHardwareData::ReadResult::Failed);
}

// Through the controller object on the simulated controller with two modules and their extra data.
TEST(HardwareDataSimTest, TwoModulesOfTheSimulatedController)
{
    std::string abbr;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    SimulatedPlc sim;
    ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
    tdd a = Descriptor(0, "DI16");
    Position(a, 0, 0x11, 2, 0x7F, 0);
    tdd b = Descriptor(1, "DIO8");
    Position(b, 0, 0x31, 8, 0x31, 8);
    const auto wire = [](const tdd& d) { return std::vector<std::uint8_t>(d.Bytes.begin(), d.Bytes.end()); };
    const std::vector<SimModule> modules = {{wire(a), Extra(6, {{0, "start"}}, {"SIM rack", "2 modules"})},
                                            {wire(b), Extra(6, {{0, "valve"}, {16, "lamp"}}, {})}};
    // Carries the result out of the callback; it stays false if the modules are not accepted.
    bool set = false;
    SimServer::Instance().WithController([&](SimController* c) { set = c->SetModules(modules); });
    ASSERT_TRUE(set);
    ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
    // Init runs with the channel held and after the modules are set. The channel is released again
    // before the reading, which locks it itself.
    ASSERT_TRUE(sim.plc->Init(sim.ctx, true));
    sim.ReleaseChannel();

    KvHardwareData data;
    ASSERT_EQ(data.Read([&] { return MakeControllerSysCommunication(*sim.plc); }), KvHardwareData::ReadResult::Read);
    ASSERT_EQ(data.Count(), 2);
    const KvRackView first = data.View(0), second = data.View(1);
    EXPECT_EQ(first.Identification, "DI16");
    EXPECT_EQ(first.UnitLines, std::vector<std::string>{"|$11|2|start||||"});
    EXPECT_EQ(first.Additional, (std::vector<std::string>{"SIM rack", "2 modules"}));
    EXPECT_EQ(second.Identification, "DIO8");
    EXPECT_EQ(second.UnitLines, std::vector<std::string>{"|$31|8|valve|$31|8|lamp|"});
    // The channel was given back: the controller object takes it again at once.
    TCommContext ctx;
    ASSERT_TRUE(sim.plc->AttachServer(ctx));
    EXPECT_EQ(sim.plc->RequestSemaphore(ctx, 0), 0);
    sim.plc->ReleaseSemaphore(ctx);
    sim.Disconnect();
}
