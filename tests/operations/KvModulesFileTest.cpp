/*
 * Checks how a modules description file is made from module descriptors and a text of unit
 * definitions. Definitions are loaded into a list, the units of the modules are matched against
 * it, and the result is written as text whose line ends become CR LF only on saving. The first
 * tests call these steps directly on descriptors built here. The later ones run TPlcGenModulesFile
 * against the simulated controller, with a host that records the messages, and cover both a full
 * run and the ways it can fail.
 */
#include "operations/KvModulesFile.h"

#include "support/SimulatedPlc.h"

#include "kvutils/KvMsgTable.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/win/KvByteOrder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::commservers::SimController;
using platform::commservers::SimControllerConfig;
using platform::commservers::SimModule;
using platform::commservers::SimServer;

// Ends with three empty lines. The expected texts start with their own line feed, which adds a
// fourth before the first module.
const std::string kHeader = "; Generated modules description file\n\n\n\n";

// The high digit of a code is the kind that a definition names, the low digit the unit's number:
// 0x72 is unit 2 of kind $70.
struct Unit {
    int position;
    std::uint8_t code;
    std::uint8_t size;
};

// A descriptor in wire order: the name, every position without a unit but those given.
tdd Descriptor(const std::string& name, std::initializer_list<Unit> inputs, std::initializer_list<Unit> outputs = {})
{
    tdd d;
    // Byte 0 is not set here; the addresses in the expected texts come from a module's place in
    // the list.
    std::copy(name.begin(), name.end(), d.Bytes.begin() + 1);
    // Must come before the loops, as it would wipe the codes they set.
    std::fill_n(d.Bytes.begin() + kvdd::InputCodes, 32, kvdd::NoUnit);
    for (const Unit& u : inputs) {
        d.Bytes[kvdd::InputCodes + u.position] = u.code;
        d.Bytes[kvdd::InputSizes + u.position] = u.size;
    }
    for (const Unit& u : outputs) {
        d.Bytes[kvdd::OutputCodes + u.position] = u.code;
        d.Bytes[kvdd::OutputSizes + u.position] = u.size;
    }
    return d;
}

// Runs the whole path from definitions to text without controller, host or file. The id decides
// which #scan sections apply besides common: "SIM-2" opens "#scan sim".
std::string Generate(const std::string& definitions, const DevDescriptsList& modules, const std::string& id = "SIM-2")
{
    ScannedListClass list;
    LoadScanListText(definitions, id, list);
    return WriteModulesText(CollectUnits(modules, static_cast<int>(modules.size()), list), modules);
}

class ModulesFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string abbr;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
    }
    void SetUp() override
    {
        // The process id keeps test runs going on at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("korvel-hwm-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string WriteDefinitions(const std::string& text)
    {
        const fs::path p = dir / "tARN.SYS";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir;
};

// Stands in for the user interface and keeps what it was asked to show, so a test can check which
// message came and how often.
struct Host : IKvModulesFileHost {
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    // Answers as a user who cancels; returning true would ask for another attempt.
    bool RetryBox(const std::string& text) override { return retries.push_back(text), false; }
    void SetProgress(const std::string& text) override { progress.push_back(text); }
    std::vector<std::string> errors, retries, progress;
};

// The comma after the last size is accepted and changes nothing; other cases write the same
// definition without it.
const char* kCommonDi = "#scan common\n#def DI 0x10, 2,\n#scane\n";

} // namespace

// Inputs count in X and outputs in Y, each moving on by the unit's size, and the counters run on
// across modules. A leading _ puts both sides into the one R counter: input R0 with size 8 leaves
// R8 for the output.
TEST_F(ModulesFileTest, UnitsAreWrittenAsTheDefinitionsDescribeThem)
{
    const struct Case {
        const char* name;
        // Only definitions inside a section that applies are used. A unit whose kind has none is
        // still written, with its kind as the name, zeros and Off, so it is not lost from the
        // file.
        std::string definitions;
        DevDescriptsList modules;
        // The order is unit number first, then inputs before outputs: codes 0x12, 0x21 and 0x22
        // come out as DO 1, DI 2, DO 2.
        std::string expected; // after the header
    } cases[] = {
        {"one input unit", kCommonDi, {Descriptor("DI16", {{0, 0x11, 2}})},
         "\n; *** module: DI16, address 0\n#unit\t0, 1, DI, X0, X_On"},
        {"a second module continues the X counter", kCommonDi,
         {Descriptor("A", {{0, 0x11, 2}}), Descriptor("B", {{0, 0x11, 2}})},
         "\n; *** module: A, address 0\n#unit\t0, 1, DI, X0, X_On\n; *** module: B, address 1\n#unit\t1, 1, DI, X2, X_On"},
        {"inputs and outputs of one unit are written once", "#scan common\n#def DIO $30, 8, 8\n",
         {Descriptor("IO", {{0, 0x31, 8}}, {{0, 0x31, 8}})}, "\n; *** module: IO, address 0\n#unit\t0, 1, DIO, X0, Y0, On"},
        {"a leading _ counts in R, a trailing _ is uncertain",
         "#scan common\n#def _CNT $60, 8, 8\n#def COM_ $70, 16, 16\n",
         {Descriptor("M", {{0, 0x61, 8}, {1, 0x72, 16}}, {{0, 0x61, 8}, {1, 0x72, 16}})},
         "\n; *** module: M, address 0\n#unit\t0, 1, _CNT, R0, R8, On\n#unit\t0, 2, COM_, X0, Y0, On, ?"},
        {"an unknown kind is not recognised", kCommonDi, {Descriptor("M", {{0, 0x51, 4}})},
         "\n; *** module: M, address 0\n#unit\t0, 1, $50, 0, 0, 0, 0, Off\t; not recognized unit"},
        {"a module without units keeps its comment", kCommonDi, {Descriptor("EMPTY", {})},
         "\n; *** module: EMPTY, address 0"},
        {"a #scan for another family closes the section without opening one",
         "#scan common\n#def DI 0x10, 2\n#scan XYZ\n#def DO 0x20, 0, 2\n#scane\n",
         {Descriptor("M", {{0, 0x11, 2}}, {{1, 0x22, 2}})},
         "\n; *** module: M, address 0\n#unit\t0, 1, DI, X0, X_On\n#unit\t0, 2, $20, 0, 0, 0, 0, Off\t; not recognized unit"},
        {"the controller's own family is read, in any case", "  #SCAN sim\n\t#DEF DO 0x20, 0, 2\n#scane\n",
         {Descriptor("M", {}, {{0, 0x22, 2}})}, "\n; *** module: M, address 0\n#unit\t0, 2, DO, Y0, Y_On"},
        {"sizes not given take the module's", "#scan common\n#def AI $40\n",
         {Descriptor("M", {{0, 0x41, 8}})}, "\n; *** module: M, address 0\n#unit\t0, 1, AI, 8, 0, X0, X_On"},
        {"units sort by number, inputs first", "#scan common\n#def DI 0x10, 2\n#def DO 0x20 0 4\n",
         {Descriptor("M", {{0, 0x12, 2}}, {{0, 0x21, 4}, {1, 0x22, 4}})},
         "\n; *** module: M, address 0\n#unit\t0, 1, DO, Y0, Y_On\n#unit\t0, 2, DI, X0, X_On\n#unit\t0, 2, DO, Y4, Y_On"},
        {"definitions outside a section are not read", "#def DI 0x10, 2\n#scan common\n",
         {Descriptor("M", {{0, 0x11, 2}})},
         "\n; *** module: M, address 0\n#unit\t0, 1, $10, 0, 0, 0, 0, Off\t; not recognized unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Generate(c.definitions, c.modules), kHeader + c.expected);
    }
}

TEST_F(ModulesFileTest, DefinitionLinesGiveNameSizesAndLetters)
{
    ScannedListClass list;
    // Three lines that stretch the format: a name that is too long, underscores at both ends
    // without sizes, and a kind that is not a number.
    LoadScanListText("#scan common\n#def ABCDEFGHIJKLMNOPQRSTUVWXYZ $10, 1, 2 ; long\n#def _X_ 0x20\n#def Q@1? junk\n",
                     "SIM", list);
    ASSERT_EQ(list.Items.size(), 3u);
    // Names are cut after 20 characters, here at T; the values behind the name are still read in
    // full.
    EXPECT_STREQ(list.Items[0].Name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(list.Items[0].Kind, 0x10);
    EXPECT_EQ(list.Items[0].Input, 1);
    EXPECT_EQ(list.Items[0].Output, 2);
    EXPECT_EQ(list.Items[1].First, 'R');
    EXPECT_EQ(list.Items[1].Second, 'R');
    EXPECT_TRUE(list.Items[1].Uncertain);
    // -1 stands for a size that was not given, which the AI case above fills with the module's own
    // size.
    EXPECT_EQ(list.Items[1].Input, -1);
    EXPECT_STREQ(list.Items[2].Name, "Q@1?");
    EXPECT_EQ(list.Items[2].Kind, -1) << "a kind that cannot be read matches no unit";
    EXPECT_FALSE(list.Items[2].Uncertain);
}

TEST_F(ModulesFileTest, TheFileIsStoredWithCrLfAndNoTrailingText)
{
    const std::string path = (dir / "plant.hwm").string();
    std::string error;
    // Both line feeds become CR LF, and the last line gets an end although the text had none.
    ASSERT_TRUE(SaveModulesFile(path, "a\n\nb", error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "a\r\n\r\nb\r\n");
    // A folder that is not there: the reason, and nothing written.
    EXPECT_FALSE(SaveModulesFile((dir / "none" / "x.hwm").string(), "a", error));
    // The message must name the file, so that the user can tell which path failed.
    EXPECT_NE(error.find("x.hwm"), std::string::npos);
}

TEST_F(ModulesFileTest, MissingDefinitionsFileStopsWith5906)
{
    Host host;
    // No controller is needed, since SetDescriptors supplies the modules. The definitions file is
    // missing because WriteDefinitions was not called and the folder is new.
    TPlcGenModulesFile gen(nullptr, host, (dir / "tARN.SYS").string());
    gen.SetDescriptors({Descriptor("M", {{0, 0x11, 2}})}, 1, "SIM-2");
    EXPECT_FALSE(gen.BuildModulesText());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], GetMsgStr(5906));
    // After a failure the text stays empty, so there is no half-made file to save.
    EXPECT_EQ(gen.GetText(), "");
}

// Against the simulated controller: the failures of the reading, and two modules written byte for byte.
class ModulesFileSimTest : public ModulesFileTest {
protected:
    void SetUp() override
    {
        // The base makes the folder first; TearDown goes the other way round and disconnects
        // before the folder is removed.
        ModulesFileTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
    }
    void TearDown() override
    {
        sim.Disconnect();
        ModulesFileTest::TearDown();
    }
    // A controller of that system text with those modules, seen by the controller object.
    void Controller(const std::string& systemText, const std::vector<SimModule>& modules)
    {
        SimControllerConfig config;
        config.systemText = systemText;
        // An ASSERT leaves only this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(SimServer::Instance().CreateController(0, config), S_OK);
        // Without modules there is nothing to set, and that counts as success.
        bool set = modules.empty();
        if (!set)
            SimServer::Instance().WithController([&](SimController* c) { set = c->SetModules(modules); });
        ASSERT_TRUE(set);
        ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
        // Has to follow the change of controller and modules, or the object would go on with what
        // it read before. The channel is then released, because the generator has to obtain it for
        // its own reading.
        ASSERT_TRUE(sim.plc->Init(sim.ctx, true));
        sim.ReleaseChannel();
    }
    // The second member is the module's extra data, left empty because the modules file is made
    // from descriptors alone.
    static SimModule Module(const tdd& d) { return {std::vector<std::uint8_t>(d.Bytes.begin(), d.Bytes.end()), {}}; }
    SimulatedPlc sim;
};

TEST_F(ModulesFileSimTest, TwoModulesGiveTheExpectedFile)
{
    // The system text "SIM-2.1" makes the SIM section apply, so DI comes from common and DIO from
    // the controller's family.
    ASSERT_NO_FATAL_FAILURE(Controller("SIM-2.1", {Module(Descriptor("DI16", {{0, 0x11, 2}})),
                                                    Module(Descriptor("DIO8", {{0, 0x31, 8}}, {{0, 0x31, 8}}))}));
    Host host;
    TPlcGenModulesFile gen(sim.plc.get(), host,
                           WriteDefinitions("#scan common\n#def DI 0x10, 2,\n#scane\n#scan SIM\n#def DIO $30, 8, 8\n"));
    ASSERT_TRUE(gen.ReadDescriptors());
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.progress, (std::vector<std::string>{GetMsgStr(5901), GetMsgStr(5902)}));
    const std::string path = (dir / "plant.hwm").string();
    std::string error;
    ASSERT_TRUE(SaveModulesFile(path, gen.GetText(), error));
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // DI16 takes X0 and X1, so DIO8 starts at X2, while its outputs are the first and start at Y0.
    EXPECT_EQ(s.str(), "; Generated modules description file\r\n\r\n\r\n\r\n\r\n"
                       "; *** module: DI16, address 0\r\n#unit\t0, 1, DI, X0, X_On\r\n"
                       "; *** module: DIO8, address 1\r\n#unit\t1, 1, DIO, X2, Y0, On\r\n");
}

// Each failure must end with its own message and no other, hence the comparison with the whole
// list. The blocks share one simulated controller, so their order matters.
TEST_F(ModulesFileSimTest, FailuresOfTheReading)
{
    const std::string defs = WriteDefinitions(kCommonDi);
    {
        SCOPED_TRACE("not connected");
        // A controller object that was never connected.
        TPlcClass offline;
        Host host;
        TPlcGenModulesFile gen(&offline, host, defs);
        EXPECT_FALSE(gen.ReadDescriptors());
        EXPECT_EQ(host.errors, std::vector<std::string>{GetMsgStr(5904)});
    }
    {
        SCOPED_TRACE("old firmware");
        // The version in the system text is what is turned down here; no modules are needed to get
        // that far.
        ASSERT_NO_FATAL_FAILURE(Controller("SIM-1.9", {}));
        Host host;
        TPlcGenModulesFile gen(sim.plc.get(), host, defs);
        EXPECT_FALSE(gen.ReadDescriptors());
        EXPECT_EQ(host.errors, std::vector<std::string>{GetMsgStr(5903)});
    }
    {
        SCOPED_TRACE("channel held elsewhere, the user cancels");
        ASSERT_NO_FATAL_FAILURE(Controller("SIM-2.1", {Module(Descriptor("M", {{0, 0x11, 2}}))}));
        TCommContext other;
        ASSERT_TRUE(sim.plc->AttachServer(other));
        // A second context holds the channel while the generator tries to get it.
        ASSERT_EQ(sim.plc->RequestSemaphore(other, 1000), 0);
        Host host;
        TPlcGenModulesFile gen(sim.plc.get(), host, defs);
        EXPECT_FALSE(gen.ReadDescriptors());
        // Asked once, because the host declines. Cancelling is the user's own choice, so no error
        // box follows.
        EXPECT_EQ(host.retries.size(), 1u);
        EXPECT_TRUE(host.errors.empty());
        // The blocks below use the channel again and would fail if it were still held.
        sim.plc->ReleaseSemaphore(other);
    }
    {
        SCOPED_TRACE("missing definitions");
        // The controller of the block above is still in place and its channel is free, so the
        // missing file is the only obstacle left.
        Host host;
        TPlcGenModulesFile gen(sim.plc.get(), host, (dir / "none.SYS").string());
        EXPECT_FALSE(gen.ReadDescriptors());
        EXPECT_EQ(host.errors, std::vector<std::string>{GetMsgStr(5906)});
    }
    {
        SCOPED_TRACE("modules the layer cannot read are written without units");
        // The status block names three modules, the I/O map only one: the reading stops without a
        // communication failure.
        ASSERT_NO_FATAL_FAILURE(Controller("SIM-2.1", {Module(Descriptor("M", {{0, 0x11, 2}})),
                                                        Module(Descriptor("N", {{0, 0x11, 2}}))}));
        // The controller object keeps the map of one module.
        sim.plc->IoMap.Bytes[1] = 1;
        Host host;
        TPlcGenModulesFile gen(sim.plc.get(), host, defs);
        // Counts as success although only module 0 can be read.
        ASSERT_TRUE(gen.ReadDescriptors());
        EXPECT_TRUE(host.errors.empty());
        // Module 1 keeps its comment line with an empty name and no units, so the addresses still
        // match the racks.
        EXPECT_EQ(gen.GetText(), kHeader + "\n; *** module: M, address 0\n#unit\t0, 1, DI, X0, X_On"
                                           "\n; *** module: , address 1");
    }
}
