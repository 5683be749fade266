// The compiler page's values over the compiler object's option word, and the group's library
// settings in their section "compileropts".
#include "options/KvCompilerPageValues.h"

#include "compiler/Compiler380.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "support/NullCompiler.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Checks the page values against the compiler's option word, the conversion of times, and the
// library settings as a section of a text file. Loading turns option bits into flags and storing
// writes them back into the same word, leaving alone bits the page does not own. In this test
// compatibleRemZone is the opposite of its bit: optRemZoneFromOptions set loads as false, and
// storing true clears it, while optAskSymbolManager survives.
TEST(CompilerPageValues, BitFourIsStoredInvertedAndOtherBitsStay) {
    NullCompiler compiler;
    compiler.m_nOptions = Compiler380::optAskSymbolManager | Compiler380::optRemZoneFromOptions | Compiler380::optMap;
    compiler.m_nRemZoneMode = 2;
    KvCompilerPageValues values = LoadCompilerPageValues(compiler, false);
    EXPECT_FALSE(values.compatibleRemZone);
    EXPECT_TRUE(values.registerMap);
    EXPECT_EQ(values.remZoneControl, 2);
    values.compatibleRemZone = true;
    values.registerMap = false;
    values.crossReferences = true;
    values.autoRecompile = true;
    values.includeDirs = "$(KORVEL);Inc";
    StoreCompilerPageValues(values, compiler);
    EXPECT_EQ(compiler.m_nOptions, static_cast<std::uint32_t>(Compiler380::optAskSymbolManager | Compiler380::optXrefs |
                                                              Compiler380::optRecompileRemZone));
    EXPECT_EQ(compiler.GetIncludeDirs(), "$(KORVEL);Inc");
    // The second argument is false here, so the values come back exactly as stored.
    EXPECT_EQ(LoadCompilerPageValues(compiler, false), values);
    // Online changes need the register map.
    EXPECT_TRUE(LoadCompilerPageValues(compiler, true).registerMap);
}

// The result counts steps of ten milliseconds, rounded down and held between 10 and 255: 155 gives
// 15, 50 and 0 are raised to 10, and 3000 is cut to 255.
TEST(CompilerPageValues, TimesAreClampedToWhatTheCompilerTakes) {
    for (auto [ms, units] : {std::pair{50, 10}, {100, 10}, {155, 15}, {2550, 255}, {3000, 255}, {0, 10}})
        EXPECT_EQ(CpmTimeUnits(ms), units) << ms;
}

struct SectionCase {
    const char* text;
    bool before;  // the masking before reading
    bool korvel;  // after
    bool crypted; // after
};

// With a section present, a missing libdir reads as true and a missing crypt as false, whatever
// the masking was before. Without a section korvelLibDir still becomes true, but crypted keeps its
// value.
TEST(LibrarySettings, ReadingFollowsWhatTheSectionHolds) {
    for (const SectionCase& c : {SectionCase{"", true, true, true},  // no section: the masking stays
                                 SectionCase{"[compileropts]\r\nlibdir=0\r\n[/compileropts]\r\n", true, false, false},
                                 SectionCase{"[compileropts]\r\ncrypt=1\r\n[/compileropts]\r\n", false, true, true},
                                 SectionCase{"[compileropts]\r\nlibdir=1\r\ncrypt=0\r\n[/compileropts]\r\n", true, true,
                                             false}}) {
        SCOPED_TRACE(c.text);
        // korvelLibDir starts as false, so a true afterwards can only come from the reader.
        KvLibrarySettings settings{false, c.before};
        SectionFileTokenizer in;
        ASSERT_TRUE(in.OpenText(c.text, std::strlen(c.text)));
        ReadCompilerOptsSection(in, settings);
        EXPECT_EQ(settings.korvelLibDir, c.korvel);
        EXPECT_EQ(settings.crypted, c.crypted);
    }
}

TEST(LibrarySettings, WrittenAndReadBack) {
    TempFolder folder("korvel-libset");
    const std::string file = folder.file("G.cfg");
    {
        // The block destroys the output stream before the file is opened for reading, so
        // everything is on disk.
        KvOFStream out(file);
        WriteCompilerOptsSection(out, KvLibrarySettings{false, true});
    }
    // Binary mode keeps the carriage returns, which the comparison below includes.
    std::ifstream written(file, std::ios::binary);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), "[compileropts]\r\nlibdir=0\r\ncrypt=1\r\n[/compileropts]\r\n\r\n");
    KvLibrarySettings back;
    SectionFileTokenizer in(file);
    ReadCompilerOptsSection(in, back);
    EXPECT_FALSE(back.korvelLibDir);
    EXPECT_TRUE(back.crypted);
}

} // namespace
