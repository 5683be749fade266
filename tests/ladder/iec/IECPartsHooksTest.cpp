// The known-part list through the project model's library step, with the linker's library
// collection writing the project's headers file.
#include "IECPartsFixture.h"

#include "compiler/KvTarnLibrary.h"
#include "kvutils/KvMsgTable.h"
#include "projects/KvLibraries.h"
#include "projects/KvLinkerLibraryCollection.h"
#include "projects/KvProject.h"
#include "projects/KvProjectLibraries.h"
#include "support/NullCompiler.h"

#include <filesystem>

namespace {

// Adds to the fixture what a project build needs: a compiler, a system library folder, the
// linker's library collection and the hooks through which the build step refreshes the part list.
class IECPartsHooks : public IECPartsTest {
protected:
    void SetUp() override {
        // The base comes first because it creates the folder that Path refers to.
        IECPartsTest::SetUp();
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        compiler_ = std::make_unique<NullCompiler>();
        std::filesystem::create_directories(Path("Lib"));
        KvLibraries::SetSystemLibDir(Path("Lib"));
        GetCurrentProject().Clear(true);
        InstallLinkerLibraryCollection();
        InstallIecGraphicPartsHooks();
        // The list is not built here; this file is read once a test triggers the build. TON then
        // counts as a built-in part.
        WriteText(Path("System/BuiltInHeaders.bih"),
                  "FUNCTION_BLOCK TON VAR_INPUT IN : BOOL; PT : TIME; END_VAR\r\n"
                  "VAR_OUTPUT Q : BOOL; ET : TIME; END_VAR END_FUNCTION_BLOCK\r\n");
    }
    void TearDown() override {
        // The project is emptied while the hooks and the compiler still exist, and the base goes
        // last because it deletes the folder the others point to.
        GetCurrentProject().Clear(true);
        SetIecGraphicPartsHooks({});
        SetLibraryCollectionFactory({});
        KvLibraries::SetSystemLibDir("");
        compiler_.reset();
        FreeMessageTable();
        IECPartsTest::TearDown();
    }
    void WriteLibrary(const std::string& path, const std::string& body) {
        const std::string code = "LD R1\r\n";
        // The trailer holds the size and byte sum of the body and the byte sum of the code, so it
        // must be made from exactly the bytes written in front of it.
        const auto trailer = MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()),
                                                LibraryByteSum(body.data(), body.size()), 0,
                                                LibraryByteSum(code.data(), code.size()));
        WriteText(path, body + code + std::string(trailer.begin(), trailer.end()));
    }
    std::unique_ptr<NullCompiler> compiler_;
};

TEST_F(IECPartsHooks, AProjectsLibraryPartsComeAfterTheBuiltInOnesUntilItCloses) {
    WriteLibrary(Path("P/LocalLib/Valves.klb"),
                 "(* valves *)\r\nFUNCTION_BLOCK VALVE VAR_INPUT OPEN : BOOL; END_VAR\r\n"
                 "VAR_OUTPUT IS_OPEN : BOOL; END_VAR END_FUNCTION_BLOCK\r\n"
                 "FUNCTION SCALE : REAL VAR_INPUT X : INT; END_VAR END_FUNCTION\r\n");
    std::filesystem::create_directories(Path("P/Sysgen"));
    KvProject& project = GetCurrentProject();
    ASSERT_TRUE(project.SetPrjFile(Path("P/Plc1.plc").c_str(), false));
    project.Insert(KvPrjObject("conf.qcf", false, false)); // an IEC project
    // The library is named relative to the project folder P, where the file was written above.
    GetCurrentLibraries().Insert(KvLibObject("LocalLib/Valves.klb", true));

    // Writes the project's headers file into Sysgen and rebuilds the part list from it.
    BuildLibraryHeadersFile(0);
    ASSERT_TRUE(std::filesystem::exists(Path("P/Sysgen/Plc1.bih")));
    EXPECT_TRUE(layer_.Boxes().empty());
    const KvIECGraphicPartCollection* list = TheIECGraphicParts();
    ASSERT_NE(list, nullptr);
    // The 23 operators and TON make 24. VALVE and SCALE follow at 24 and 25 and are not counted as
    // built-in.
    EXPECT_EQ(list->BuiltInCount, 24);
    EXPECT_EQ(Names(23), (std::vector<std::string>{"TON", "VALVE", "SCALE"}));

    project.Clear(true);
    // Emptying the project is followed by a second build, which leaves the built-in parts alone in
    // the list.
    BuildLibraryHeadersFile(0);
    EXPECT_EQ(Names(23), std::vector<std::string>{"TON"});
}

} // namespace
