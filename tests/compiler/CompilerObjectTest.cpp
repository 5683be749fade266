/*
 * Exercises the compiler object without compiling a program: its defaults, the limits that follow
 * from a type, the options section of a project file, the list of compiled files and the work
 * buffers. Options travel from the object through StoreOptions into a file and back through a
 * tokenizer and LoadOptions, which can also select the type and so change the limits. File
 * registration depends on the state set beforehand, since a repeated pass checks names against the
 * list built by the first one.
 */
#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/KvCompiledFiles.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "TestFiles.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// mkstemp fills in the X characters in place and creates the file, so the name is already taken
// when it is returned. Just the descriptor is closed; the caller removes the file.
std::string TempFile()
{
    char path[] = "/tmp/korvel-options-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    return path;
}

} // namespace

TEST_F(CompilerTest, DefaultsOfTheCompilerObject)
{
    // The global pointer must refer to the fixture's object, since code under test may reach the
    // compiler through it.
    EXPECT_EQ(TheCompiler380, compiler);
    EXPECT_EQ(compiler->m_nOptions, 0x91u);
    EXPECT_EQ(compiler->m_nRemZoneMode, 1);
    EXPECT_EQ(compiler->GetIncludeDirs(), "$(KORVEL);$(KORVEL)Usi");
    CpmOptions d;
    Compiler380::GetDefaultCpmOptions(d);
    EXPECT_EQ(d.type, 6);
    EXPECT_EQ(d.firstAlarm, 15);
    EXPECT_EQ(d.maxCycle, 25);
    EXPECT_EQ(d.startMode, 1);
    // A new object already holds these defaults before any options are loaded.
    EXPECT_EQ(compiler->m_CpmOptions, d);
}

TEST_F(CompilerTest, TypeLettersAndLimits)
{
    // The position in the string is the type number, so A is 0 and G is 7, and the two functions
    // must be inverses over that range.
    const char letters[] = "ASMEDBCG";
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(GetCpmTypeLetter(t), letters[t]);
        EXPECT_EQ(GetCpmTypeOfLetter(letters[t]), t);
    }
    // The two directions signal failure differently: 0 for a type out of range, but -1 for an
    // unknown letter, because 0 is a valid type there.
    EXPECT_EQ(GetCpmTypeLetter(8), 0);
    EXPECT_EQ(GetCpmTypeOfLetter('X'), -1);

    struct Case {
        int type;
        std::int32_t sizeG, code, t, r, table;
    } cases[] = {
        {0, 0, 0xE000, 0x2000, 0x1000, 0}, {1, 0, 0x5000, 0x100, 0x200, 0},   {2, 0, 0x4098, 0x100, 0x100, 0},
        {3, 0, 0x4098, 0x2000, 0x100, 0}, {5, 0, 0xFFFF, 0x2000, 0x2000, 0}, {6, 0, 0xFFFF, 0x2000, 0x9FFC, 1},
        {7, 0, 0x80000, 0x2000, 0x9FFC, 1}, {7, 0x60000, 0x60000, 0x2000, 0x9FFC, 1},
    };
    for (const Case& c : cases) {
        // The size must be set before SetCpmType, which derives the code limit from it. For type
        // 7, 0 selects the full 0x80000 while 0x60000 is taken as the limit itself.
        compiler->m_nProgramSizeG = c.sizeG;
        EXPECT_EQ(compiler->SetCpmType(c.type), c.type);
        EXPECT_EQ(compiler->m_Limits.codeSize, c.code) << c.type;
        EXPECT_EQ(compiler->m_Limits.tablesT, c.t) << c.type;
        EXPECT_EQ(compiler->m_Limits.registersR, c.r) << c.type;
        EXPECT_EQ(compiler->m_Limits.maxUnits, 256);
        EXPECT_EQ(compiler->m_nInstructionTable, c.table);
        EXPECT_EQ(compiler->m_CpmOptions.type, c.type);
    }
}

// Checks the stored text as well as the values read back, because a fault shared by writing and
// reading would cancel out in the round trip.
TEST_F(CompilerTest, OptionsSectionRoundTrip)
{
    std::string path = TempFile();
    // Stored in decimal: 0x1234F is 74575 in the expected text.
    compiler->m_nOptions = 0x1234F;
    compiler->m_nRemZoneMode = 2;
    compiler->SetIncludeDirs("$(KORVEL);/opt/Lib Dir;$(KORVEL)Usi");
    {
        // The block ends the writer's life before the file is read back.
        KvOFStream out(path);
        out.WriteVersion("tARN", "4.3.00");
        compiler->StoreOptions(out);
    }
    std::string text = ReadFile(path);
    EXPECT_NE(text.find("[compiler]\r\noptions=74575\r\nremzs=2\r\ndirs=\"$(KORVEL);/opt/Lib Dir;$(KORVEL)Usi\"\r\n"
                        "[/compiler]"),
              std::string::npos)
        << text;

    // Overwrites the three stored settings, so the checks below can succeed only with values that
    // came from the file.
    compiler->m_nOptions = 0;
    compiler->m_nRemZoneMode = 0;
    compiler->SetIncludeDirs("x");
    SectionFileTokenizer in(path);
    EXPECT_TRUE(compiler->LoadOptions(in));
    EXPECT_EQ(compiler->m_nOptions, 0x1234Fu);
    EXPECT_EQ(compiler->m_nRemZoneMode, 2);
    EXPECT_EQ(compiler->GetIncludeDirs(), "$(KORVEL);/opt/Lib Dir;$(KORVEL)Usi"); // case kept
    std::remove(path.c_str());
}

// A section with the older key names still fills the current fields, for example k15 into
// firstAlarm, k16 into maxCycle and k1819 into remanentZone.
TEST_F(CompilerTest, LoadOptionsOfOldProjectKeys)
{
    const char text[] = "[compiler]\r\nplctype=2\r\nk14ms=1\r\nk14sp=2\r\nk15=30\r\nk16=40\r\nk1819=100\r\n"
                        "k14pwrup=0\r\nk17=1\r\nk22autosummer=1\r\n[/compiler]\r\n";
    SectionFileTokenizer in;
    // The size leaves out the terminating null, which is not part of the text.
    ASSERT_TRUE(in.OpenText(text, sizeof text - 1));
    compiler->SetIncludeDirs("/custom");
    EXPECT_TRUE(compiler->LoadOptions(in));
    const CpmOptions& o = compiler->m_CpmOptions;
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.outputBlocking, 1);
    EXPECT_EQ(o.runEnabling, 2);
    EXPECT_EQ(o.firstAlarm, 30);
    EXPECT_EQ(o.maxCycle, 40);
    EXPECT_EQ(o.remanentZone, 100);
    EXPECT_EQ(o.startMode, 0);
    EXPECT_EQ(o.protectedTables, 1);
    EXPECT_EQ(o.autoSummerTime, 1);
    EXPECT_EQ(compiler->m_Limits.codeSize, 0x4098); // the type read was selected
    EXPECT_EQ(compiler->GetIncludeDirs(), "$(KORVEL);$(KORVEL)Usi"); // reset to the default first
}

// Without a compiler section, LoadOptions returns false and keeps the include folders. With a
// section that holds just dirs, the folders change while the other options still have the values
// of a new object.
TEST_F(CompilerTest, LoadOptionsEdgeCases)
{
    compiler->SetIncludeDirs("/mine");
    CpmOptions before = compiler->m_CpmOptions;
    const char none[] = "[other]\r\nx=1\r\n[/other]\r\n";
    SectionFileTokenizer a;
    ASSERT_TRUE(a.OpenText(none, sizeof none - 1));
    EXPECT_FALSE(compiler->LoadOptions(a));
    EXPECT_EQ(compiler->GetIncludeDirs(), "/mine");

    const char dirsOnly[] = "[compiler]\r\ndirs=\"/A;/B\"\r\n[/compiler]\r\n";
    SectionFileTokenizer b;
    ASSERT_TRUE(b.OpenText(dirsOnly, sizeof dirsOnly - 1));
    compiler->LoadOptions(b);
    EXPECT_EQ(compiler->GetIncludeDirs(), "/A;/B");
    EXPECT_EQ(compiler->m_CpmOptions, before);
    EXPECT_EQ(compiler->m_nOptions, 0x91u);
}

TEST_F(CompilerTest, IncludePathMacrosGetASeparator)
{
    // A slash is inserted only where a name follows the macro directly. A macro at the end of an
    // entry, or one followed by a slash or a backslash, stays as written.
    compiler->SetIncludeDirs("$(KORVEL);$(KORVEL)Usi;$(LIB)/x;$(KORVEL)\\y");
    EXPECT_EQ(compiler->GetExpandedIncludeDirs(), "$(KORVEL);$(KORVEL)/Usi;$(LIB)/x;$(KORVEL)\\y");
}

// A new file gets its position in the list as its number, counted from 0; a refusal is a negative
// message id. Names are compared without regard to case, so /P/main.kas repeats /p/MAIN.KAS and
// gives -2212.
TEST_F(CompilerTest, RegisterCompiledFile)
{
    EXPECT_EQ(compiler->RegisterCompiledFile("/p/MAIN.KAS"), 0);
    EXPECT_EQ(compiler->RegisterCompiledFile("/p/inc.kas"), 1);
    EXPECT_EQ(compiler->RegisterCompiledFile("/P/main.kas"), -2212);
    EXPECT_EQ(GetTheCompiledFiles()->GetCount(), 2);

    // The repeated pass: same order, same numbers, list unchanged; another name is an internal error.
    compiler->SetState(Compiler380::stRepeatedPass);
    compiler->OpenMainSource("/nonexistent/never.kas"); // starts the pass (open fails)
    // Drops whatever the failed open reported, leaving the pass started but the message list
    // empty.
    compiler->messages.clear();
    EXPECT_EQ(compiler->RegisterCompiledFile("/p/MAIN.KAS"), 0);
    // Looking up the next name does not advance the pass, and neither does the refused name after
    // it: inc.kas still gets number 1.
    EXPECT_EQ(compiler->GetNextFileName(), "/p/inc.kas");
    EXPECT_EQ(compiler->RegisterCompiledFile("/p/other.kas"), -2213);
    EXPECT_EQ(compiler->RegisterCompiledFile("/p/inc.kas"), 1);
    EXPECT_EQ(GetTheCompiledFiles()->GetCount(), 2);
}

TEST_F(CompilerTest, WorkBuffersAndReset)
{
    // The checks below look into these buffers, so a failed allocation must end the test here.
    ASSERT_TRUE(compiler->AllocWorkBuffers());
    compiler->ClearWorkBuffers();
    EXPECT_EQ(compiler->m_TableDirectory.size(), 0x2000u);
    // Clearing fills the table directory with 0xFFFF rather than 0, so an entry not yet set cannot
    // be mistaken for offset 0.
    EXPECT_EQ(compiler->m_TableDirectory[5], 0xFFFF);
    EXPECT_EQ(compiler->m_UsiOffsets.size(), 1024u);
    EXPECT_EQ(compiler->m_ModuleArea.size(), 8192u);
    EXPECT_EQ(compiler->m_nSystemBlockLength, 20);
    ASSERT_NE(compiler->m_pLabels, nullptr);
    compiler->FreeWorkBuffers();
    EXPECT_EQ(compiler->m_pLabels, nullptr);

    // With this option set, Reset starts the remanent counter from the configured zone, here 77.
    // The flag is added with an or, which keeps the other options.
    compiler->m_nOptions |= Compiler380::optRemZoneFromOptions;
    compiler->m_CpmOptions.remanentZone = 77;
    compiler->SetState(Compiler380::stStop | Compiler380::stLinked | Compiler380::stRecompile);
    compiler->m_nWarnings = 5;
    compiler->Reset();
    EXPECT_EQ(compiler->m_nRemanentCounter, 77);
    // The mask covers bits 0, 2 and 3 of the state, which must be clear after a reset.
    EXPECT_EQ(compiler->GetState() & 0x0D, 0u);
    EXPECT_EQ(compiler->m_nWarnings, 0);
    EXPECT_EQ(compiler->m_nSrcLine, -1);
    EXPECT_EQ(compiler->m_nColumn, 1);
}
