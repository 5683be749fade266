// Every corpus file and saved crash input of every fuzz target, through the target's own entry
// point: a reader that regresses on a known input fails here without the fuzz build.
#include "FuzzSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define KORVEL_REPLAY_TARGET(name) extern "C" int KorvelFuzz_##name(const std::uint8_t*, std::size_t);
#include "FuzzTargets.inc"
#undef KORVEL_REPLAY_TARGET

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

const std::vector<Target>& Targets()
{
#define KORVEL_REPLAY_TARGET(name) {#name, KorvelFuzz_##name},
    static const std::vector<Target> targets = {
#include "FuzzTargets.inc"
    };
#undef KORVEL_REPLAY_TARGET
    return targets;
}

const Target* FindTarget(const std::string& name)
{
    for (const Target& t : Targets())
        if (name == t.name)
            return &t;
    return nullptr;
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs one input from a block of exactly its size, so a read past it shows under a sanitizer build.
void Replay(const Target& target, const fs::path& file)
{
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto block = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), block.get());
    korvel_fuzz::t_failure = {};
    EXPECT_EQ(target.entry(block.get(), bytes.size()), 0);
    const korvel_fuzz::CheckFailure failure = korvel_fuzz::t_failure;
    korvel_fuzz::t_failure = {};
    if (failure.file)
        ADD_FAILURE() << failure.file << ":" << failure.line << ": " << failure.expression;
}

void ReplayFolder(const Target& target, const fs::path& folder)
{
    for (const fs::path& file : FilesIn(folder))
        Replay(target, file);
}

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, CorpusHasSeeds)
{
    EXPECT_FALSE(FilesIn(fs::path(KORVEL_FUZZ_CORPUS_DIR) / GetParam().name).empty());
}

TEST_P(FuzzReplay, EveryCorpusFileAndCrashInput)
{
    const Target& target = GetParam();
    ReplayFolder(target, fs::path(KORVEL_FUZZ_CORPUS_DIR) / target.name);
    // Findings of a local fuzz run not yet moved into the corpus.
    ReplayFolder(target, fs::path(KORVEL_FUZZ_FINDINGS_DIR) / target.name);
}

TEST_P(FuzzReplay, EmptyAndTinyInputs)
{
    const Target& target = GetParam();
    const std::uint8_t bytes[4] = {0xFF, 0x00, 0x5B, 0x0A};
    for (std::size_t n = 0; n <= sizeof bytes; ++n) {
        korvel_fuzz::t_failure = {};
        auto block = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(n, 1));
        std::copy(bytes, bytes + n, block.get());
        EXPECT_EQ(target.entry(block.get(), n), 0);
        const korvel_fuzz::CheckFailure failure = korvel_fuzz::t_failure;
        if (failure.file)
            ADD_FAILURE() << target.name << " " << n << " bytes: " << failure.file << ":" << failure.line << ": "
                          << failure.expression;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(Targets()),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace

// ---- regressions: inputs the fuzzer found, each named after its fault

namespace {

void ReplayNamed(const char* target, const char* input)
{
    const Target* t = FindTarget(target);
    ASSERT_NE(t, nullptr) << target;
    Replay(*t, fs::path(KORVEL_FUZZ_CORPUS_DIR) / target / input);
}

} // namespace

// A stored grow step of about 1.5 G elements made the first Add after loading ask for gigabytes;
// a grow step no image could follow is now refused as damaged.
TEST(FuzzRegression, CollectionGrowStepBeyondLargestImage)
{
    ReplayNamed("collection", "crash-grow-step-beyond-largest-image");
}

#include "kvutils/KvArchive.h"
#include "kvutils/KvTCollection.h"

TEST(FuzzRegression, CollectionGrowStepBeyondLargestImageIsRefused)
{
    korvel_fuzz::MemFile file;
    const std::string image = std::string("[KvTCollection<short,short &>]") +
                              std::string("\x03\x00\x00\x00\x01\x00\x00\x5d\x03\x00\x00\x00", 12) +
                              std::string(6, '\x01');
    KvArchive ar(file.Load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
                 KvArchive::load | KvArchive::dontClose);
    KvTCollection<std::int16_t, std::int16_t&> c(0, 0);
    EXPECT_EQ(c.Serialize(ar), kStreamErrorDamaged);
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_EQ(c.GetSize(), 0);
}

#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

// A bad frame after a good load left the old declarations in place; every failed load clears.
TEST(FuzzRegression, SymbolTablesBadFrameAfterGoodLoadClears)
{
    korvel_fuzz::MemFile file;
    KvSymbolTables tables;
    tables.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "g", 0, 0);
    ASSERT_EQ(tables.GetRecordCount(), 2);
    const std::uint8_t bad[] = {'x', 'K', 'v'};
    KvArchive ar(file.Load(bad, sizeof bad), KvArchive::load | KvArchive::dontClose);
    EXPECT_NE(tables.Serialize(ar), 0);
    EXPECT_EQ(tables.GetRecordCount(), 1);
    EXPECT_EQ(tables.GetCount(), 1);
    ReplayNamed("symbol_tables", "crash-bad-frame-after-good-load");
}

// A table list storing a count of about 270 million in 747 bytes: the list loader cleared a gigabyte
// before refusing the short image, seconds per load.
TEST(FuzzRegression, SymbolTablesSlowListCountBeyondBytes)
{
    ReplayNamed("symbol_tables", "crash-slow-list-count-beyond-bytes");
}

// A block whose root lists store a grow step of 0 and whose records are damaged: clearing after the
// failed load kept that root, and the root record's Add stopped the program.
TEST(FuzzRegression, SymbolTablesRootGrowStepZeroAfterFailedLoad)
{
    ReplayNamed("symbol_tables", "crash-root-grow-step-zero-after-failed-load");
    korvel_fuzz::MemFile file;
    KvSymbolTables tables;
    const std::string bytes = [] {
        std::ifstream in(fs::path(KORVEL_FUZZ_CORPUS_DIR) / "symbol_tables" / "crash-root-grow-step-zero-after-failed-load",
                         std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    KvArchive ar(file.Load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                 KvArchive::load | KvArchive::dontClose);
    EXPECT_NE(tables.Serialize(ar), 0);
    EXPECT_EQ(tables.GetRecordCount(), 1);
    EXPECT_GT(tables.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "g", 0, 0), 0);
}

// A main file without a "#program" line: its option lines counted as the user's, so every rewrite
// added the block's again and the block never stayed as written.
TEST(FuzzRegression, MainFileWithoutProgramLine)
{
    ReplayNamed("main_file", "crash-no-program-line");
}

// Two "#program" lines: the reader took the last, the writer rewrote the first with it, and the
// program line after "#libname" reset its build number.
TEST(FuzzRegression, MainFileSecondProgramLineResetsBuild)
{
    ReplayNamed("main_file", "crash-second-program-line-resets-build");
}

// An unquoted "#usefile" name holding a double quote was listed and written back in quotes, which
// reads as another name.
TEST(FuzzRegression, MainFileNameWithAQuote)
{
    ReplayNamed("main_file", "crash-file-name-with-a-quote");
}

// A history line that looked like a tag line was read as the tag, so the block changed on every pass.
TEST(FuzzRegression, MainFileTagLineInsideTheHistory)
{
    ReplayNamed("main_file", "crash-tag-inside-history");
}

// An alias followed by blanks was no alias: "FAST " failed where "FAST" (the watcher's trimmed text)
// was a valid watch.
TEST(FuzzRegression, WatchExpressionAliasWithTrailingBlanks)
{
    ReplayNamed("watch_expression", "crash-alias-trailing-blanks");
}

// A line beginning "[//" was turned into "[/", which turned again gave "[": the removal's reversed copy,
// reversed again, was not the control file. Such a line is no section line and now stays as it is.
TEST(FuzzRegression, ControlFileSectionLineOfTwoSlashes)
{
    ReplayNamed("control_file", "crash-section-line-of-two-slashes");
}

// A zero byte before the first network pragma: the parser, which stops there, saw no network and the
// text read as an empty network 1, while the text written back dropped the lines before the pragma
// and no longer read. A text holding a zero byte is now refused (code 1).
TEST(FuzzRegression, IlNetworksZeroByteHidesNetworks)
{
    ReplayNamed("il_networks", "crash-zero-byte-hides-networks");
}

// A reply cut short after a call's out array had arrived: the array was left where the caller's pointer
// points, and the proxy's clearing of the outputs then lost it (and, for an out pointer, its
// reference). What a broken reply stored is now let go first (the leak shows under the sanitizer run;
// LocalInterfaceReplies.BrokenReplyLetsGoOfTheOutputsItStored checks the outputs themselves).
TEST(FuzzRegression, AutomationTransportBrokenReplyLeaksStoredOutputs)
{
    ReplayNamed("automation_transport", "crash-broken-reply-leaks-stored-outputs");
}

// ---- seeds that must reach the code they are for

#include "FuzzCompiler.h"

namespace {

// The ids of the message texts the last assembler input gave (-1 for a text of no id).
std::vector<int> AssemblerMessageIds()
{
    std::vector<int> ids;
    for (const std::string& text : korvel_fuzz::t_assembler.messages) {
        int found = -1;
        for (int id = 2000; id < 2230 && found < 0; ++id)
            if (GetMsgStr(id) == text)
                found = id;
        ids.push_back(found);
    }
    return ids;
}

} // namespace

// Each program fixture's seed passes its "#program" line and gives the messages of its own test.
TEST(FuzzSeeds, AssemblerFixturesGiveTheMessagesOfTheirTests)
{
    int fixtures = 0;
    for (const auto& e : fs::directory_iterator(fs::path(KORVEL_TEST_DATA_DIR) / "compiler" / "program")) {
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        std::vector<int> expected;
        std::ifstream messages(e.path() / "messages.txt");
        for (int id = 0, line = 0; messages >> id >> line;)
            expected.push_back(id);
        korvel_fuzz::t_assembler = {};
        ReplayNamed("assembler", name.c_str());
        EXPECT_EQ(AssemblerMessageIds(), expected);
        ++fixtures;
    }
    EXPECT_GE(fixtures, 8);
}

// The seeds of the directive families compile to code without a message.
TEST(FuzzSeeds, AssemblerDirectiveFamiliesCompileWithoutAMessage)
{
    int families = 0;
    for (const fs::path& file : FilesIn(fs::path(KORVEL_FUZZ_CORPUS_DIR) / "assembler")) {
        const std::string name = file.filename().string();
        if (name.rfind("family-", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        korvel_fuzz::t_assembler = {};
        ReplayNamed("assembler", name.c_str());
        EXPECT_EQ(korvel_fuzz::t_assembler.errors, 0);
        EXPECT_EQ(AssemblerMessageIds(), std::vector<int>{});
        EXPECT_GT(korvel_fuzz::t_assembler.codeBytes, 0u);
        ++families;
    }
    EXPECT_GE(families, 10);
}
