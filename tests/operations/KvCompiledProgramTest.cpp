/*
 * Checks saving and loading of the compiled program file, in which the compiler's archive is
 * followed by a symbol block and a trailer that gives the archive's size. Tests that need a
 * program call Build, save it, then damage, rename or remove the file and load it again. The
 * program space, the trace and the symbol table in use are shared by the whole process, so they
 * are cleared or refilled before a load whose effect is to be proved. A fake host records what the
 * load reports, and a headless window layer catches the message boxes.
 */
#include "operations/KvCompiledProgram.h"

#include "support/CompilerTestHost.h"
#include "support/FileSizeLimit.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "operations/IKvCompiledProgramHost.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/KvByteOrder.h"
#include "projects/KvPrjObject.h"
#include "projects/KvProject.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Records what the load asks of the main window.
struct FakeHost : IKvCompiledProgramHost {
    bool GetGlobalModified() const override { return modified; }
    void SetGlobalModified(bool on) override { modified = on; }
    // The words are joined by trailing spaces, so one string comparison checks which calls came
    // and in what order.
    void FillDebugContextBuildMenu(bool fill) override { calls += fill ? "menu+ " : "menu- "; }
    void RequestPlcReinit() override { calls += "reinit "; }
    void ProgramLoadedHook() override { calls += "hook "; }
    void MarkProgramNewlyLoaded() override { calls += "fresh "; }
    void EnableSaveAsLibrary(bool on) override { saveAsLibrary = on; }
    void EnableProgramInfo(bool on) override { programInfo = on; }

    bool modified = false;
    // Starts on so that a failed load can be seen to switch it off, while programInfo starts off
    // and has to be switched on.
    bool saveAsLibrary = true;
    bool programInfo = false;
    std::string calls;
};

// A constant compile stamp, together with FixedBuildClock, lets two builds of the same source give
// the same bytes, which the rewrite test relies on.
std::uint32_t FixedStamp() {
    return 1700000000u;
}

std::tm FixedBuildClock() {
    std::tm t{};
    t.tm_mday = 1;
    t.tm_year = 125;
    return t;
}

const char* kProgram = "#PROGRAM STORED, V1.0\n"
                       "P 0\n"
                       "  LD R1\n"
                       "  WR R2\n"
                       "E\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

const std::string kTrailerText(kSymbMngrAppended, kSymbMngrTextSize);

class CompiledProgramTest : public CompilerTest {
protected:
    // The compile clock and the symbol table in use are process-wide hooks. The table is a member
    // of this fixture, so TearDown must unhook it before that member is destroyed.
    void SetUp() override {
        CompilerTest::SetUp();
        char tmpl[] = "/tmp/korvel-prg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << "no temporary folder";
        dir = tmpl;
        g_pCompileResultClock = FixedStamp;
        SetSymbolTables(&symbols);
        project.SetPrjFile((dir + "/Main.plc").c_str(), false);
        prg = dir + "/Main.prg";
    }
    void TearDown() override {
        SetSymbolTables(nullptr);
        g_pCompileResultClock = nullptr;
        fs::remove_all(dir);
        CompilerTest::TearDown();
    }
    // Compiles kProgram and then fills the symbol table by hand. A failed ASSERT leaves just this
    // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Build() {
        std::ofstream(dir + "/main.kas", std::ios::binary) << kProgram;
        compiler->m_CpmOptions.type = 6;
        compiler->m_pBuildClock = FixedBuildClock;
        compiler->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.c_str());
        compiler->mainFile = dir + "/main.kas";
        ASSERT_EQ(compiler->CompileProgram(nullptr, 0, nullptr), 0);
        ASSERT_GT(GetTheProgSpace()->GetLength(), 0u);
        // What a translator declares during the build.
        symbols.Clear();
        // A positive result doubles as the id that EndOrgUnit needs to close the unit; the entry
        // "speed" is added in between.
        const HRESULT p = symbols.DefineProgram("MAIN", nullptr, "main.st", 1);
        ASSERT_GT(p, 0);
        ASSERT_GE(symbols.AddSimpleType(false, skInstance, 2, "main.st", "speed", nullptr, nullptr, "INT",
                                        "Speed", 0, 0),
                  0);
        symbols.EndOrgUnit(p);
        builtRecords = symbols.GetRecordCount();
        // SymbolsLoaded and SymbolsEmpty compare record counts, so they could not tell the two
        // states apart unless the built count is the higher one.
        ASSERT_GT(builtRecords, EmptyRecords());
    }
    // A cleared table may still hold records of its own, so its count is measured and not taken as
    // zero.
    static int EmptyRecords() {
        KvSymbolTables empty;
        empty.Clear();
        return empty.GetRecordCount();
    }
    // The archive alone, as the compiler's writer makes it.
    std::string ArchiveOnly() {
        // Writes the compile results now in memory, without symbols. To match the first part of a
        // saved file it must run while that build is still loaded and under the same clock.
        const std::string plain = dir + "/plain.prg";
        StoreCompileResults(plain.c_str(), false, 0);
        return ReadFile(plain);
    }
    bool SymbolsLoaded() const { return symbols.GetRecordCount() == builtRecords; }
    bool SymbolsEmpty() const { return symbols.GetRecordCount() == EmptyRecords(); }

    std::string dir, prg;
    KvProject project{8, 8};
    KvSymbolTables symbols;
    FakeHost host;
    int builtRecords = 0;
};

} // namespace

TEST_F(CompiledProgramTest, FileNameFollowsTheProjectOrThePathGiven) {
    EXPECT_EQ(CompiledProgramFileName(project, ""), dir + "/Main.prg");
    EXPECT_EQ(CompiledProgramFileName(project, "/a.b/Other.kas"), "/a.b/Other.prg");
    // The dot in the folder name must not pass for the start of an extension: /a.b/Other gains
    // .prg and is not cut after /a.
    EXPECT_EQ(CompiledProgramFileName(project, "/a.b/Other"), "/a.b/Other.prg");
    KvProject none(8, 8);
    EXPECT_EQ(CompiledProgramFileName(none, ""), "tARN.prg");
}

// The first close after start keeps the symbols too: the block goes in at every save.
TEST_F(CompiledProgramTest, FirstSaveHoldsArchiveSymbolBlockAndTrailerOnce) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    EXPECT_EQ(file.GetStamp(), FixedStamp());
    const std::string archive = ArchiveOnly();
    const std::string bytes = ReadFile(prg);
    ASSERT_GT(bytes.size(), archive.size() + kSymbMngrTrailerSize);
    EXPECT_EQ(bytes.compare(0, archive.size(), archive), 0);
    EXPECT_EQ(Count(bytes, kTrailerText), 1u);
    EXPECT_EQ(bytes.substr(bytes.size() - kSymbMngrTrailerSize, kSymbMngrTextSize), kTrailerText);
    // The trailer's last four bytes hold the archive's size in little-endian order, which is also
    // the offset where the symbol block starts.
    EXPECT_EQ(KvLoadLE32(reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size() - 4),
              archive.size());
}

TEST_F(CompiledProgramTest, OpenBuildCloseRewritesTheFileWithOneBlock) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    const std::string first = ReadFile(prg);

    ClearCompileResults();
    ASSERT_EQ(file.LoadCompiledProgram(), 0);
    EXPECT_TRUE(SymbolsLoaded());
    ASSERT_NO_FATAL_FAILURE(Build());
    file.SaveCompiledProgram();
    // The second save in a row must replace the symbol block, not add another behind the first.
    file.SaveCompiledProgram();
    const std::string bytes = ReadFile(prg);
    EXPECT_EQ(Count(bytes, kTrailerText), 1u);
    EXPECT_EQ(bytes, first); // same build, same fixed clock

    // And the next open reads both back.
    ClearCompileResults();
    symbols.Clear();
    // This object has saved nothing itself, so the stamp checked below has to come from the file.
    KvCompiledProgram next(host, project);
    ASSERT_EQ(next.LoadCompiledProgram(), 0);
    EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
    EXPECT_TRUE(SymbolsLoaded());
    EXPECT_EQ(next.GetStamp(), FixedStamp());
}

// A disk full half way: the file and the stamp it carries stay, and the user is told.
TEST_F(CompiledProgramTest, AFailedSaveKeepsTheFileAndItsStampAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    const std::string before = ReadFile(prg);
    // The clock moves on by 60, so a stamp taken over from the failed save would differ from the
    // expected one. A lambda without captures converts to the plain function pointer the hook
    // takes.
    g_pCompileResultClock = [] { return FixedStamp() + 60; };
    platform::HeadlessWindowLayer windows;
    {
        // The limit lasts for this block alone, so the reads and checks after it run without it.
        testsupport::FileSizeLimit full(64);
        file.SaveCompiledProgram();
    }
    EXPECT_EQ(ReadFile(prg), before);
    EXPECT_EQ(file.GetStamp(), FixedStamp());
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "Cannot create file '" + prg + "'.");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";
}

// Room for the archive but not for the symbols behind it: the old file stays whole, symbols and all.
TEST_F(CompiledProgramTest, SymbolsThatCannotBeWrittenKeepTheOldFileAndSaySo) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    const std::string before = ReadFile(prg);
    // Measured before the clock changes and before the limit applies, as ArchiveOnly itself writes
    // a file.
    const std::size_t archiveSize = ArchiveOnly().size();
    ASSERT_GT(before.size(), archiveSize + kSymbMngrTrailerSize);
    g_pCompileResultClock = [] { return FixedStamp() + 60; };
    platform::HeadlessWindowLayer windows;
    {
        // Four bytes beyond the archive: the archive fits, and the write breaks off in the symbol
        // part.
        testsupport::FileSizeLimit full(archiveSize + 4);
        file.SaveCompiledProgram();
    }
    EXPECT_EQ(ReadFile(prg), before);
    EXPECT_EQ(file.GetStamp(), FixedStamp());
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "Cannot create file '" + prg + "'.");
    symbols.Clear();
    ClearCompileResults();
    ASSERT_EQ(file.LoadCompiledProgram(), 0);
    EXPECT_TRUE(SymbolsLoaded());
}

TEST_F(CompiledProgramTest, LoadTellsTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(Build());
    project.Insert(KvPrjObject("main.kas", true, false));
    host.modified = true;
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    // The file was saved with the flag on; turning it off here means that a true value after the
    // load came from the file.
    host.modified = false;
    ASSERT_EQ(file.LoadCompiledProgram(), 0);
    EXPECT_EQ(host.calls, "menu- menu+ reinit hook fresh ");
    EXPECT_TRUE(host.modified); // taken from the file while the editors had none
    EXPECT_TRUE(host.saveAsLibrary);
    EXPECT_TRUE(host.programInfo);

    // Once the project's object is no longer included in the library, the same file loads with
    // saving as a library switched off.
    project[0].SetIncludeToLib(false);
    ASSERT_EQ(file.LoadCompiledProgram(), 0);
    EXPECT_FALSE(host.saveAsLibrary);
}

// The stored name keeps its case; opening finds it without regard to case.
TEST_F(CompiledProgramTest, FileOfAnotherCaseIsReadAndRewrittenInPlace) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    fs::rename(prg, dir + "/MAIN.PRG");
    symbols.Clear();
    ClearCompileResults();
    ASSERT_EQ(file.LoadCompiledProgram(), 0);
    EXPECT_TRUE(SymbolsLoaded());
    file.SaveCompiledProgram();
    // The save goes to the file that was found, MAIN.PRG, and must not create a second Main.prg
    // beside it.
    EXPECT_FALSE(fs::exists(prg));
    EXPECT_EQ(Count(ReadFile(dir + "/MAIN.PRG"), kTrailerText), 1u);
}

// Damage behind the archive: the program loads, the symbol manager stays empty.
TEST_F(CompiledProgramTest, DamagedSymbolPartLeavesTheManagerEmpty) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    const std::string good = ReadFile(prg);
    const std::size_t archiveSize = ArchiveOnly().size();
    const std::size_t blockSize = good.size() - archiveSize - kSymbMngrTrailerSize;
    auto withOffset = [&](std::uint32_t offset) {
        std::string b = good;
        // Overwrites the trailer's offset, its last four bytes, and leaves the archive, the block
        // and the trailer's text intact.
        KvStoreLE32(reinterpret_cast<unsigned char*>(b.data()) + b.size() - 4, offset);
        return b;
    };
    // Without a whole trailer there is no block to speak of; a trailer whose block fails is damage.
    struct Case {
        const char* name;
        std::string bytes;
        // False where the end of the file is not taken as a trailer, so the load stays silent:
        // changed text, no zero byte, offset -1, a cut tail. True where the trailer holds but its
        // block does not. An offset 100 past the end is thus damage, while 0xFFFFFFFF counts as no
        // block.
        bool told = true;
    } cases[] = {
        {"text differs",
         [&] {
             std::string b = good;
             // Ten from the end is five bytes before the zero byte that the next case changes, so
             // it falls in the trailer's text.
             b[b.size() - 10] = 'x';
             return b;
         }(),
         false},
        {"no zero byte",
         [&] {
             std::string b = good;
             b[b.size() - 5] = '!';
             return b;
         }(),
         false},
        {"offset -1", withOffset(0xFFFFFFFFu), false},
        {"offset past the file", withOffset(static_cast<std::uint32_t>(good.size() + 100))},
        {"offset at the trailer", withOffset(static_cast<std::uint32_t>(good.size() - kSymbMngrTrailerSize))},
        {"offset into the archive", withOffset(0)},
        {"trailer cut short", good.substr(0, good.size() - 7), false},
        {"block cut short",
         good.substr(0, archiveSize + blockSize / 2) + good.substr(good.size() - kSymbMngrTrailerSize)},
        {"block without its last byte", good.substr(0, good.size() - kSymbMngrTrailerSize - 1) +
                                            good.substr(good.size() - kSymbMngrTrailerSize)},
        {"block grown", good.substr(0, good.size() - kSymbMngrTrailerSize) + std::string(3, '\0') +
                            good.substr(good.size() - kSymbMngrTrailerSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(prg, c.bytes);
        // Build fills the symbol table again, so finding it empty afterwards proves that the load
        // cleared it.
        ASSERT_NO_FATAL_FAILURE(Build());
        ClearCompileResults();
        platform::HeadlessWindowLayer windows;
        ASSERT_EQ(file.LoadCompiledProgram(), 0);
        EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
        EXPECT_TRUE(SymbolsEmpty());
        EXPECT_TRUE(fs::exists(prg));
        if (c.told) {
            ASSERT_EQ(windows.Boxes().size(), 1u);
            EXPECT_EQ(windows.Boxes()[0].text, "The IEC symbols in the compiled program file '" + prg +
                                                   "' are damaged; the program was loaded without them.");
        } else {
            EXPECT_TRUE(windows.Boxes().empty());
        }
    }
}

// Damage in the archive: nothing is held, the file is moved aside once.
TEST_F(CompiledProgramTest, BadFileBecomesBakAndNothingIsLoaded) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    const std::string good = ReadFile(prg);
    const std::size_t archiveSize = ArchiveOnly().size();
    // The fourth case drops the archive's last byte and adds five from the symbol block. The file
    // is then four bytes longer than the archive, so its length alone does not give the damage
    // away.
    const std::string cases[] = {
        "",
        good.substr(0, 6),
        good.substr(0, archiveSize / 2),
        good.substr(0, archiveSize - 1) + good.substr(archiveSize, 5),
        std::string(400, '\x7f'),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // An existing .BAK would stop the rename, so the one from the pass before has to go.
        fs::remove(prg + ".BAK");
        WriteFile(prg, bytes);
        ASSERT_NO_FATAL_FAILURE(Build());
        // The failed load of the previous pass switched this off; it must be on again for the
        // check below to mean anything.
        host.saveAsLibrary = true;
        platform::HeadlessWindowLayer windows;
        EXPECT_NE(file.LoadCompiledProgram(), 0);
        ASSERT_EQ(windows.Boxes().size(), 1u);
        EXPECT_EQ(windows.Boxes()[0].text, "The compiled program file '" + prg +
                                               "' is damaged; nothing was loaded, and the file was renamed to '" +
                                               prg + ".BAK'.");
        EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);
        EXPECT_EQ(GetTheTraceClass()->GetCount(), 0);
        EXPECT_TRUE(SymbolsEmpty());
        EXPECT_FALSE(host.saveAsLibrary);
        EXPECT_FALSE(fs::exists(prg));
        EXPECT_EQ(ReadFile(prg + ".BAK"), bytes);
    }
}

TEST_F(CompiledProgramTest, ExistingBakIsNotReplaced) {
    // The backup name is looked for without regard to letter case, so either spelling blocks the
    // rename and the damaged file stays in place.
    for (const char* backup : {"Main.prg.BAK", "main.PRG.bak"}) {
        SCOPED_TRACE(backup);
        WriteFile(dir + "/" + backup, "older");
        WriteFile(prg, "damaged");
        KvCompiledProgram file(host, project);
        platform::HeadlessWindowLayer windows;
        // The same 1000 comes back for a file without a program and for a missing one; the message
        // and what happens to the file tell the cases apart.
        EXPECT_EQ(file.LoadCompiledProgram(), 1000);
        EXPECT_EQ(ReadFile(dir + "/" + backup), "older");
        EXPECT_EQ(ReadFile(prg), "damaged");
        ASSERT_EQ(windows.Boxes().size(), 1u);
        EXPECT_EQ(windows.Boxes()[0].text, "The compiled program file '" + prg + "' is damaged; nothing was loaded.");
        fs::remove(dir + "/" + backup);
    }
}

// A new project closed before its first build writes a file without a program: reopening it is no
// damage, so nothing is said and the file stays where it is.
TEST_F(CompiledProgramTest, AFileWithoutAProgramOpensWithoutAWord) {
    ClearCompileResults();
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    ASSERT_TRUE(fs::exists(prg));
    const std::string written = ReadFile(prg);
    platform::HeadlessWindowLayer windows;
    KvCompiledProgram next(host, project);
    EXPECT_EQ(next.LoadCompiledProgram(), 1000);
    EXPECT_TRUE(windows.Boxes().empty());
    EXPECT_EQ(ReadFile(prg), written);
    EXPECT_FALSE(fs::exists(prg + ".BAK"));
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);
    EXPECT_FALSE(host.saveAsLibrary);
}

TEST_F(CompiledProgramTest, MissingFileOpensWithoutResultsAndKeepsTheStamp) {
    ASSERT_NO_FATAL_FAILURE(Build());
    KvCompiledProgram file(host, project);
    file.SaveCompiledProgram();
    fs::remove(prg);
    EXPECT_EQ(file.LoadCompiledProgram(), 1000);
    // A missing file does not reset the stamp: the object still holds the one from its own save.
    EXPECT_EQ(file.GetStamp(), FixedStamp());
    EXPECT_FALSE(fs::exists(prg + ".BAK"));
    EXPECT_FALSE(host.saveAsLibrary);
}
