/*
 * Tests how the linker's library collection turns a project's libraries into the headers file.
 * Each test writes library files, lists them in the current libraries and calls
 * BuildLibraryHeadersFile, which writes the .bih file in the project's Sysgen folder and hands its
 * name to the hook that loads the graphic parts. The collection factory and the hooks are global,
 * so the fixture installs them for each test and removes them afterwards.
 */
#include "projects/KvLibraries.h"
#include "projects/KvLinkerLibraryCollection.h"
#include "projects/KvProject.h"
#include "projects/KvProjectLibraries.h"
#include "compiler/KvTarnLibrary.h"
#include "ProjectTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class LinkerLibraries : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        std::filesystem::create_directories(Path("P/Sysgen"));
        GetCurrentProject().SetPrjFile(Path("P/Plc1.plc").c_str(), false);
        GetCurrentProject().Insert(KvPrjObject("conf.qcf", false, false)); // an IEC project
        InstallLinkerLibraryCollection();
        // The hook gets a null name when there is no headers file; it is stored as "none" so that
        // a test can tell this from no load at all.
        SetIecGraphicPartsHooks({[](bool) {}, [this](const char* f) { loaded_.push_back(f ? f : "none"); }});
    }
    void TearDown() override {
        SetLibraryCollectionFactory({});
        SetIecGraphicPartsHooks({});
        ProjectTest::TearDown();
    }
    // A plain library file: the text body, a code part and the trailer.
    static void WriteLibrary(const std::string& path, const std::string& body,
                             const std::string& code = "LD R1\r\n") {
        // The trailer carries the body's length and separate sums over body and code, so it has to
        // be made from the very strings written.
        const auto trailer = MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()),
                                                LibraryByteSum(body.data(), body.size()), 0,
                                                LibraryByteSum(code.data(), code.size()));
        WriteText(path, body + code + std::string(trailer.begin(), trailer.end()));
    }
    std::vector<std::string> loaded_;
};

TEST_F(LinkerLibraries, TheHeadersFileHoldsTheLibraryTextsWithoutTheirLinkLines) {
    WriteLibrary(libDir_ + "/Base_V1_20200101.klb",
                 "(* base *)\r\nTYPE BASE_T : INT; END_TYPE\r\n{USES=BASEF: X1}\r\n");
    WriteLibrary(Path("P/LocalLib/Mine.klb"),
                 "(* mine *)\r\n{LIB=\"Base_V1_20200101\"}\r\nFUNCTION MINE : INT END_FUNCTION\r\n");
    GetCurrentLibraries().Insert(KvLibObject("LocalLib/Mine.klb", true));
    BuildLibraryHeadersFile(observer_);
    const std::string headers = Path("P/Sysgen/Plc1.bih");
    ASSERT_EQ(loaded_, std::vector<std::string>{headers});
    // The dependency first, then the library; neither its "{LIB=" nor its "{USES=" line.
    EXPECT_EQ(
        ReadText(headers),
        "(* base *)\r\nTYPE BASE_T : INT; END_TYPE\r\n(* mine *)\r\nFUNCTION MINE : INT END_FUNCTION\r\n");

    // A library that is not there: no headers file, the parts load without one.
    GetCurrentLibraries().Insert(KvLibObject("LocalLib/Gone.klb", false));
    // Emptied so the check below sees just the load of the second build.
    loaded_.clear();
    BuildLibraryHeadersFile(observer_);
    EXPECT_EQ(loaded_, std::vector<std::string>{"none"});
    EXPECT_FALSE(Exists(headers));
}

TEST_F(LinkerLibraries, ABareNameIsLookedForInTheLibraryFolder) {
    WriteLibrary(libDir_ + "/Std_V2_20210101.klb", "(* std *)\r\n");
    // Given without folder or extension; the file written above has both.
    GetCurrentLibraries().Insert(KvLibObject("Std_V2_20210101", false));
    BuildLibraryHeadersFile(observer_);
    ASSERT_EQ(loaded_.size(), 1u);
    EXPECT_EQ(ReadText(Path("P/Sysgen/Plc1.bih")), "(* std *)\r\n");
}

} // namespace
