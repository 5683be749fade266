/*
 * Exercises how a project finds library files, copies them to its own folder, offers the standard
 * library and builds its library headers file. The fixture gives the current project the path
 * P/Plc1.plc with LocalLib and Sysgen folders beside it, and fills the library folder with files
 * whose text is their own name, so the content of a copy shows where it came from. Results are
 * read back as returned paths, message boxes, a window message and files on disk. For the headers
 * file a fake collection and recording hooks are installed through free functions, and these must
 * be reset after each test.
 */
#include "projects/IKvLibraryCollection.h"
#include "kvutils/KvBroadcast.h"
#include "projects/KvLibraries.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "projects/KvProjectLibraries.h"
#include "ProjectTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ProjectLibraries : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        std::filesystem::create_directories(Path("P/LocalLib"));
        std::filesystem::create_directories(Path("P/Sysgen"));
        GetCurrentProject().SetPrjFile(Path("P/Plc1.plc").c_str(), false);
    }
    void TearDown() override {
        // The factory and hooks set by the tests capture local variables by reference. Left
        // installed, they would refer to variables that are gone once the test body has returned.
        SetLibraryCollectionFactory({});
        SetIecGraphicPartsHooks({});
        ProjectTest::TearDown();
    }
    void InLibDir(const std::vector<std::string>& names) {
        for (const auto& n : names)
            WriteText(libDir_ + "/" + n, n);
    }
};

struct NewestCase {
    std::vector<std::string> files;
    const char* name;
    // With false the name is accepted without a file: the case with an empty folder still expects
    // the path, and no box.
    bool mustExist;
    const char* expected; // in the library folder, "" for none
};

class Newest : public ProjectLibraries, public testing::WithParamInterface<NewestCase> {};

TEST_P(Newest, VersionFirstThenDate) {
    InLibDir(GetParam().files);
    std::string found = FindNewestLibrary(observer_, GetParam().name, GetParam().mustExist);
    // An empty expectation stays an empty string and is not turned into the bare folder path,
    // because a failed search returns "".
    std::string expected = *GetParam().expected ? libDir_ + "/" + GetParam().expected : "";
    EXPECT_EQ(found, expected);
    // A failed search shows exactly one box and a successful one shows none.
    EXPECT_EQ(layer_.Boxes().size(), *GetParam().expected ? 0u : 1u);
}

// Versions compare as numbers: V10 of 2004 beats V9 of 2005, although "10" sorts before "9" as
// text. The date decides only between equal versions, so of the two V10 files 20041231 wins. The
// requested name matches regardless of case, but STDLIBEXTRA, a date with a letter in it, a number
// without V, version 0 and the extension .lib do not count. A full dated name that exists is taken
// as it is, even with V4 beside V3.
INSTANTIATE_TEST_SUITE_P(
    Files, Newest,
    testing::Values(
        NewestCase{{"STDLIB_V9_20050101.klb", "STDLIB_V10_20040101.klb"}, "Stdlib.klb", true, "STDLIB_V10_20040101.klb"},
        NewestCase{{"STDLIB_V10_20040101.klb", "STDLIB_V10_20041231.klb", "STDLIB_V9_20091231.klb"},
                   "Stdlib.klb", true, "STDLIB_V10_20041231.klb"},
        NewestCase{{"STDLIBEXTRA.klb", "STDLIB_V2_2004010x.klb", "STDLIB_2_20040101.klb", "STDLIB_V0_20040101.klb"},
                   "Stdlib.klb", true, ""},
        NewestCase{{"STDLIBEXTRA.klb", "STDLIB_V1_20000101.klb"}, "Stdlib.klb", true, "STDLIB_V1_20000101.klb"},
        // a score of 200 * 30000101 + date would wrap in 32 bits and lose to version 9
        NewestCase{{"Big_V9_20200101.klb", "Big_V200_20200101.klb"}, "Big.klb", true, "Big_V200_20200101.klb"},
        NewestCase{{"STDLIB_V3_20010101.klb", "STDLIB_V4_20010101.klb"}, "STDLIB_V3_20010101.klb", true,
                   "STDLIB_V3_20010101.klb"},
        // a missing dated version looks only for files beginning with its whole name
        NewestCase{{"STDLIB_V4_20010101.klb"}, "STDLIB_V3_20010101.klb", true, ""},
        NewestCase{{}, "STDLIB_V3_20010101.klb", false, "STDLIB_V3_20010101.klb"},
        NewestCase{{"STDLIB_V1_20000101.lib"}, "Stdlib.klb", true, ""}));

TEST_F(ProjectLibraries, TheMessageNamesThePlacedFile) {
    FindNewestLibrary(observer_, Path("P/Missing.klb"), true); // the project folder means the library folder
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "File '" + libDir_ + "/Missing.klb' does not exist.");
}

TEST_F(ProjectLibraries, LocalCopiesComeFromTheLibraryFolder) {
    InLibDir({"Util_V1_20200101.klb"});
    // The undated name is resolved to the dated file in the library folder, yet the path returned
    // lies in LocalLib.
    EXPECT_EQ(GetLocalLibraryPath(observer_, "Util.klb"), Path("P/LocalLib/Util_V1_20200101.klb"));
    EXPECT_FALSE(EnsureLocalLibraryCopy(observer_, Path("P/Util_V1_20200101.klb"), true)); // no such copy
    EXPECT_TRUE(EnsureLocalLibraryCopy(observer_, libDir_ + "/Util_V1_20200101.klb", false));
    EXPECT_EQ(ReadText(Path("P/LocalLib/Util_V1_20200101.klb")), "Util_V1_20200101.klb");
    // Text that differs from the library's file makes an overwrite visible. With true as the last
    // argument an existing copy stays as it is; with false it is replaced.
    WriteText(Path("P/LocalLib/Util_V1_20200101.klb"), "kept");
    EXPECT_TRUE(EnsureLocalLibraryCopy(observer_, libDir_ + "/Util_V1_20200101.klb", true));
    EXPECT_EQ(ReadText(Path("P/LocalLib/Util_V1_20200101.klb")), "kept");
    // The copy itself asked for: refreshed from the library folder.
    EXPECT_TRUE(EnsureLocalLibraryCopy(observer_, Path("P/LocalLib/Util_V1_20200101.klb"), false));
    EXPECT_EQ(ReadText(Path("P/LocalLib/Util_V1_20200101.klb")), "Util_V1_20200101.klb");
}

TEST_F(ProjectLibraries, TheStandardLibraryIsOfferedToTheForms) {
    InLibDir({"STDLIB_V2_20100101.klb"});
    std::string offered;
    // The path arrives as a pointer in the first message parameter. It is copied into a string at
    // once, so the checks do not depend on how long the sender keeps its buffer.
    layer_.SetHandler(observer_, [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == WM_KV_ADD_PROJECT_LIBRARY)
            offered = reinterpret_cast<const char*>(w);
        return 0;
    });
    GetProgramIdentification().LibName = "STDLIB";
    EnsureStandardLibrary(observer_);
    EXPECT_EQ(offered, ""); // the project builds the standard library itself
    GetProgramIdentification().LibName.clear();
    EnsureStandardLibrary(observer_);
    EXPECT_EQ(offered, Path("P/LocalLib/STDLIB_V2_20100101.klb"));
    // The local copy must already exist when the offer has been made, since the path offered is
    // that of the copy.
    EXPECT_TRUE(Exists(offered));
    offered.clear();
    // An older version in lower case is enough to stop the offer, even though V2 is available:
    // neither the version nor the case of the name matters here.
    GetCurrentLibraries().Insert(KvLibObject(Path("P/LocalLib/stdlib_V1_20000101.klb").c_str(), false));
    EnsureStandardLibrary(observer_);
    EXPECT_EQ(offered, "");
}

// The linker's collection as the headers file needs it.
class FakeCollection : public IKvLibraryCollection {
public:
    // The factory hands the collection over as a unique_ptr, so the names are kept in the test's
    // vector, which outlives it.
    explicit FakeCollection(std::vector<std::string>& added, bool failSecond) : added_(added), fail_(failSecond) {}
    int AddLibrary(const std::string& name) override {
        added_.push_back(name);
        // The new name is already counted here: the first call returns 1, and with failSecond the
        // second returns -1.
        return fail_ && added_.size() == 2 ? -1 : static_cast<int>(added_.size());
    }
    bool WriteLibraryTexts(const std::string& file) override {
        std::ofstream(file) << "headers";
        return true;
    }

private:
    std::vector<std::string>& added_;
    bool fail_;
};

TEST_F(ProjectLibraries, TheHeadersFileOfAnIecProject) {
    std::vector<std::string> added, events;
    bool failSecond = false;
    // The flag is captured by reference and read whenever a collection is made, so changing it
    // later affects the next build without a new factory.
    SetLibraryCollectionFactory([&] { return std::make_unique<FakeCollection>(added, failSecond); });
    SetIecGraphicPartsHooks({[&](bool all) { events.push_back(all ? "free all" : "free"); },
                             [&](const char* f) { events.push_back(f ? std::string("load ") + f : "load none"); }});
    const std::string headers = Path("P/Sysgen/Plc1.bih");
    WriteText(headers, "old");
    BuildLibraryHeadersFile(observer_); // not an IEC project: the old file goes, nothing is loaded
    EXPECT_FALSE(Exists(headers));
    EXPECT_EQ(events, (std::vector<std::string>{"free"}));

    KvProject& p = GetCurrentProject();
    // The .qcf file is what makes this an IEC project. There is no library yet, so the load hook
    // is called with null.
    p.Insert(KvPrjObject("conf.qcf", false, false));
    events.clear();
    BuildLibraryHeadersFile(observer_);
    EXPECT_EQ(events, (std::vector<std::string>{"free", "load none"}));

    GetCurrentLibraries().Insert(KvLibObject("Std_V1_20000101.klb", false));
    GetCurrentLibraries().Insert(KvLibObject("LocalLib/Mine.klb", true));
    events.clear();
    BuildLibraryHeadersFile(observer_);
    // Names reach the collection in list order and wrapped in quotes, the local library with its
    // folder.
    EXPECT_EQ(added, (std::vector<std::string>{"\"Std_V1_20000101.klb\"", "\"LocalLib/Mine.klb\""}));
    EXPECT_EQ(ReadText(headers), "headers");
    EXPECT_EQ(events, (std::vector<std::string>{"free", "load " + headers}));

    // The fake counts names in this vector. With the two from the last build still in it, the next
    // would be the third and fourth and no call would fail.
    added.clear();
    events.clear();
    failSecond = true;
    BuildLibraryHeadersFile(observer_);
    // The file from the successful build was still there, so a failed build has to delete it as
    // well as load nothing.
    EXPECT_FALSE(Exists(headers));
    EXPECT_EQ(events, (std::vector<std::string>{"free", "load none"}));
}

TEST_F(ProjectLibraries, WithoutTheLinkerTheBuiltInPartsStay) {
    std::vector<std::string> events;
    // No collection factory is installed in this test, so even an IEC project with a library ends
    // in a load call with null. The first hook is empty, and the build has to get by without it.
    SetIecGraphicPartsHooks({{}, [&](const char* f) { events.push_back(f ? "load file" : "load none"); }});
    GetCurrentProject().Insert(KvPrjObject("conf.qcf", false, false));
    GetCurrentLibraries().Insert(KvLibObject("Std_V1_20000101.klb", false));
    BuildLibraryHeadersFile(observer_);
    EXPECT_EQ(events, (std::vector<std::string>{"load none"}));
}

} // namespace
