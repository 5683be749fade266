/*
 * Packs project groups into zip archives and restores them, with real files in a test folder and a
 * fake host in place of the dialogs. Archiving writes marker files into the group folder, packs it
 * and removes them; restoring reads those markers to find the group file and the old folder name,
 * asks for a target, checks the entries and only then extracts. The fake host records what it is
 * asked and returns answers set beforehand, so a test sets the answers, runs the archive object
 * and compares the records, the message boxes and the files on disk. The refusal tests share one
 * rule: whatever goes wrong, an existing target group stays as it was.
 */
#include "ProjectTestSupport.h"
#include "kvutils/KvPathMacros.h"
#include "platform/zip/KvZip.h"
#include "projects/KvGroupArchive.h"
#include "projects/KvProjectGroup.h"
#include "support/FileSizeLimit.h"
#include "support/ZipTestArchives.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// The dialogs answered by the test; the progress window packs and unpacks without showing itself.
class FakeArchiveHost : public IKvGroupArchiveHost {
public:
    HWND MainWindow() override { return window; }
    // Types without an entry here give an empty extension. 29 is the type that the archive dialogs
    // are expected to ask for.
    std::string FileTypeExt(int type) override
    {
        switch (type) {
        case 11: return ".cfg";
        case 20: return ".kpr";
        case 29: return ".zip";
        default: return {};
        }
    }
    std::string UserProjectsDir() override { return projectsDir; }
    bool ExecuteProjectFolderDialog(KvProjectFolderChoice& choice) override
    {
        // The request is recorded before the answer is filled in, so tests see it as the caller
        // made it. An empty answer stands for a cancelled dialog.
        folderRequests.push_back(choice);
        if (folderAnswer.empty())
            return false;
        choice.FileName = folderAnswer;
        return true;
    }
    std::string ExecuteOpenDialog(int type, const std::string& title, const std::string& dir, const std::string& name,
                                  unsigned) override
    {
        dialogs.push_back({type, title, dir, name});
        return openAnswer;
    }
    std::string ExecuteSaveDialog(int type, const std::string& title, const std::string& dir, const std::string& name,
                                  unsigned) override
    {
        dialogs.push_back({type, title, dir, name});
        return saveAnswer;
    }
    bool ZipFolder(const std::string& zipFile, const std::string& folder) override
    {
        // The names are listed just before packing, top level only. This is the one moment at
        // which a test can see the markers lying in the folder.
        packedNames.clear();
        for (const auto& e : fs::directory_iterator(folder))
            packedNames.push_back(e.path().filename().string());
        return bool(platform::KvZipPackFolder(zipFile, folder, nullptr));
    }
    bool UnzipFile(const std::string& zipFile, const std::string& folder) override
    {
        // Counted before extraction starts, so 0 proves that a refusal came earlier and 1 that
        // extraction was at least tried.
        ++unzips;
        return bool(platform::KvZipExtract(zipFile, folder, nullptr));
    }
    // Nothing is really opened; an empty list after a restore means that it was not carried
    // through.
    void OpenRestoredGroup(const std::string& groupFile) override { opened.push_back(groupFile); }

    struct Dialog {
        int type;
        std::string title, dir, name;
    };
    HWND window = 0;
    std::string projectsDir, openAnswer, saveAnswer, folderAnswer;
    std::vector<KvProjectFolderChoice> folderRequests;
    std::vector<Dialog> dialogs;
    std::vector<std::string> packedNames, opened;
    int unzips = 0;
};

class GroupArchive : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        host_.window = observer_;
        host_.projectsDir = Path("P");
        // The source captures the fixture, so TearDown must clear it before the object is gone.
        SetUserProjectsDirSource([this](HWND) { return Path("P"); });
        // A fixed date keeps the proposed archive name the same on every run.
        archive_.Today = [] { return year_month_day(2026y, December, 14d); };
    }
    void TearDown() override
    {
        SetUserProjectsDirSource(nullptr);
        ProjectTest::TearDown();
    }
    // The group P/LINE1 with its options, one project, a hidden file, a backup and a picture.
    void MakeGroup()
    {
        // The group file lies beside the folder of the same name, not in it, so packing the folder
        // alone would miss it. This is why a marker carries it into the archive.
        WriteText(Path("P/LINE1.kpr"), KvProjectGroup::FormatGroupFile({"Plc1/Plc1.plc"}, 0));
        WriteText(Path("P/LINE1/LINE1.cfg"), "[Options]\r\n");
        WriteText(Path("P/LINE1/Plc1/Plc1.plc"), "plc");
        WriteText(Path("P/LINE1/Plc1/logo.png"), std::string(3000, 'p'));
        WriteText(Path("P/LINE1/.hidden"), "h");
        WriteText(Path("P/LINE1/Plc1/Plc1.bak"), "old");
        fs::create_directories(Path("A"));
        // Loading makes this the current group, which is what gets archived and what a restore may
        // not overwrite.
        group_.LoadGroupFile(Path("P/LINE1.kpr"));
    }
    std::vector<std::string> Names(const std::string& zipFile)
    {
        std::vector<std::string> names;
        EXPECT_TRUE(platform::KvZipReadNames(zipFile, names));
        // Sorted, so the expected lists do not depend on the order of entries in the archive.
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeArchiveHost host_;
    KvProjectGroup group_;
    // Built from the two members above it, so it has to be declared after them.
    KvGroupArchive archive_{group_, host_};
};

TEST(GroupArchiveName, ProposedNames)
{
    // A group inside the projects folder is named by its path from there, any other by its full
    // path. Separators become "_" and dots in folder names "-", so LINE.1 gives LINE-1.
    // /Data/ProjectsOld only begins like /Data/Projects and counts as outside, and an empty
    // projects folder contains nothing.
    struct Case {
        const char *groupDir, *projectsDir;
        year_month_day date;
        const char* name;
    } const cases[] = {
        {"/Data/Projects/LINE1/", "/Data/Projects", 2026y / December / 14d, "_PG_LINE1_2026-12-14.zip"},
        {"/Data/Projects/LINE1/", "/Data/Projects/", 2026y / December / 14d, "_PG_LINE1_2026-12-14.zip"},
        {"/Jobs/LINE1/", "/Data/Projects", 2027y / March / 3d, "_PG_Jobs_LINE1_2027-03-03.zip"},
        {"/Data/Projects/LINE.1/", "/Data/Projects", 2026y / December / 14d, "_PG_LINE-1_2026-12-14.zip"},
        {"/Data/Projects/A/B/", "/Data/Projects", 2026y / January / 5d, "_PG_A_B_2026-01-05.zip"},
        {"/Data/ProjectsOld/A/", "/Data/Projects", 2026y / January / 5d, "_PG_Data_ProjectsOld_A_2026-01-05.zip"},
        {"/Jobs/LINE1/", "", 2027y / March / 3d, "_PG_Jobs_LINE1_2027-03-03.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProposedGroupArchiveName(c.groupDir, c.projectsDir, c.date, ".zip"), c.name) << c.groupDir;
}

TEST(GroupArchiveName, ArchivedFolderNameIsAPlainLastComponent)
{
    // The marker may come from another system, so both kinds of separator and a drive letter are
    // understood. "..", "." and bare roots give an empty name, because the result is used as a
    // file name and must not lead to another folder.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Data\\LINE1", "LINE1"}, {"/Data/LINE1/", "LINE1"}, {"LINE1", "LINE1"}, {"../x", "x"},
        {"..", ""},                   {"/Data/..", ""},          {"a/.", ""},        {"", ""},
        {"C:", ""},                   {"/", ""},
    };
    for (const auto& [marker, name] : cases)
        EXPECT_EQ(ArchivedGroupFolderName(marker), name) << marker;
}

TEST_F(GroupArchive, ArchivingAndRestoringAsANewGroup)
{
    MakeGroup();
    host_.saveAnswer = Path("A/line.zip");
    archive_.ArchiveProjectGroup();

    ASSERT_EQ(host_.dialogs.size(), 1u);
    EXPECT_EQ(host_.dialogs[0].type, 29);
    EXPECT_EQ(host_.dialogs[0].title, "Save project group as archive");
    EXPECT_EQ(host_.dialogs[0].name, "_PG_LINE1_2026-12-14.zip");
    // The markers were there while packing, and are gone afterwards.
    EXPECT_NE(std::find(host_.packedNames.begin(), host_.packedNames.end(), "OriginalPathName._m_"),
              host_.packedNames.end());
    // Only files directly in the folder are listed, so Plc1 does not appear. What matters is that
    // both markers are gone.
    EXPECT_EQ(FilesIn(Path("P/LINE1")), (std::vector<std::string>{".hidden", "LINE1.cfg"}));
    // The backup Plc1.bak is left out while the hidden file is packed, and the folder Plc1 has an
    // entry of its own.
    EXPECT_EQ(Names(Path("A/line.zip")),
              (std::vector<std::string>{".hidden", "LINE1.cfg", "OriginalGroupFile._m_", "OriginalPathName._m_",
                                        "Plc1/", "Plc1/Plc1.plc", "Plc1/logo.png"}));
    EXPECT_TRUE(BoxTexts().empty());

    host_.openAnswer = Path("A/line.zip");
    host_.folderAnswer = Path("P/LINE2.kpr");
    archive_.UnarchiveProjectGroup();

    EXPECT_EQ(host_.dialogs.back().title, "Open group/project archive");
    ASSERT_EQ(host_.folderRequests.size(), 1u);
    EXPECT_TRUE(host_.folderRequests[0].CreateMode);
    EXPECT_FALSE(host_.folderRequests[0].AllowNewRequest);
    EXPECT_EQ(host_.folderRequests[0].HomeDir, Path("P"));
    // The group file comes back from its marker, under the name chosen in the dialog.
    EXPECT_EQ(ReadText(Path("P/LINE2.kpr")), ReadText(Path("P/LINE1.kpr")));
    // The options file bore the old group name. The path marker tells that this was LINE1, so
    // LINE1.cfg is renamed to LINE2.cfg, and the markers themselves do not stay in the restored
    // folder.
    EXPECT_EQ(FilesIn(Path("P/LINE2")), (std::vector<std::string>{".hidden", "LINE2.cfg"}));
    EXPECT_EQ(ReadText(Path("P/LINE2/Plc1/logo.png")), std::string(3000, 'p'));
    EXPECT_EQ(host_.opened, std::vector<std::string>{Path("P/LINE2.kpr")});
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GroupArchive, WithoutAGroupNothingIsAsked)
{
    archive_.ArchiveProjectGroup();
    EXPECT_TRUE(host_.dialogs.empty());
    EXPECT_TRUE(host_.packedNames.empty());
}

TEST_F(GroupArchive, AFailedPackStillTakesTheMarkersAway)
{
    MakeGroup();
    // The folder for the archive does not exist, so packing fails after the markers were written.
    // It must not be created either.
    host_.saveAnswer = Path("missing/line.zip");
    archive_.ArchiveProjectGroup();
    EXPECT_FALSE(Exists(Path("missing")));
    EXPECT_EQ(FilesIn(Path("P/LINE1")), (std::vector<std::string>{".hidden", "LINE1.cfg"}));
}

TEST_F(GroupArchive, OlderArchivesUseTheirOwnMarkers)
{
    fs::create_directories(Path("P"));
    // The older names end in ".$$$". Only the first line of the path marker counts: its last
    // component is LINE1, so LINE1.cfg becomes NEW.cfg. The entry name with a backslash has to end
    // up as a file in the folder Plc1.
    ASSERT_TRUE(WriteZipTestArchive(Path("old.zip"), {{"OriginalGroupFile.$$$", "[ProjectGroup]\r\n"},
                                                      {"OriginalPathName.$$$", "C:\\Data\\LINE1\r\nmore"},
                                                      {"LINE1.cfg", "cfg"},
                                                      {"Plc1\\Plc1.plc", "plc"}}));
    host_.openAnswer = Path("old.zip");
    host_.folderAnswer = Path("P/NEW.kpr");
    archive_.UnarchiveProjectGroup();

    EXPECT_EQ(ReadText(Path("P/NEW.kpr")), "[ProjectGroup]\r\n");
    EXPECT_EQ(FilesIn(Path("P/NEW")), std::vector<std::string>{"NEW.cfg"});
    EXPECT_EQ(ReadText(Path("P/NEW/Plc1/Plc1.plc")), "plc");
    EXPECT_EQ(host_.opened, std::vector<std::string>{Path("P/NEW.kpr")});
}

TEST_F(GroupArchive, RefusedRestoresWriteNothing)
{
    MakeGroup();
    // Without the group file marker there is nothing to restore as a group, so the refusal comes
    // before the user is asked for a target.
    ASSERT_TRUE(WriteZipTestArchive(Path("nogroup.zip"), {{"OriginalPathName._m_", "/x/LINE1"}}));
    host_.openAnswer = Path("nogroup.zip");
    host_.folderAnswer = Path("P/NEW.kpr");
    archive_.UnarchiveProjectGroup();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"This archive does not contain project group."});
    EXPECT_TRUE(host_.folderRequests.empty());

    layer_.ClearBoxes();
    ASSERT_TRUE(WriteZipTestArchive(Path("own.zip"), {{"OriginalGroupFile._m_", "g"}, {"new.txt", "n"}}));
    host_.openAnswer = Path("own.zip");
    // The target is the group that is loaded. Restoring there would replace the files the program
    // is working with.
    host_.folderAnswer = Path("P/LINE1.kpr");
    archive_.UnarchiveProjectGroup();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You cannot unarchive project group to the current group."});
    EXPECT_EQ(host_.unzips, 0);
    EXPECT_FALSE(Exists(Path("P/LINE1/new.txt")));
    EXPECT_NE(ReadText(Path("P/LINE1.kpr")), "g");
}

TEST_F(GroupArchive, HostileEntriesAreRefusedBeforeTheExistingTargetIsRemoved)
{
    WriteText(Path("P/NEW/keep.txt"), "keep");
    // The first three entries lead out of the target by a parent step, an absolute path and a
    // drive letter. The last has a harmless name but is a link, marked by the third value, and
    // could point anywhere.
    const std::vector<ZipTestEntry> hostile[] = {
        {{"OriginalGroupFile._m_", "g"}, {"../x", "escaped"}},
        {{"OriginalGroupFile._m_", "g"}, {"/abs/x", "escaped"}},
        {{"OriginalGroupFile._m_", "g"}, {"C:\\x", "escaped"}},
        {{"OriginalGroupFile._m_", "g"}, {"x", "/etc/passwd", true}},
    };
    const char* names[] = {"../x", "/abs/x", "C:\\x", "x"};
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        layer_.ClearBoxes();
        ASSERT_TRUE(WriteZipTestArchive(Path("h.zip"), hostile[i]));
        host_.openAnswer = Path("h.zip");
        host_.folderAnswer = Path("P/NEW.kpr");
        archive_.UnarchiveProjectGroup();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The archive entry '" + std::string(names[i]) +
                                                       "' would be written outside the target folder or is a link; "
                                                       "nothing was restored."});
        // The target already exists, so its file surviving shows that the entries are checked
        // before the old folder is touched.
        EXPECT_EQ(ReadText(Path("P/NEW/keep.txt")), "keep");
        // These are the places where an entry might have landed, and the group file that would
        // show a partly finished restore.
        EXPECT_FALSE(Exists(Path("P/x")) || Exists(Path("x")) || Exists(Path("P/NEW/x")) || Exists(Path("P/NEW.kpr")));
    }
    EXPECT_EQ(host_.unzips, 0);
    EXPECT_TRUE(host_.opened.empty());
}

TEST_F(GroupArchive, APathMarkerLeavingTheFolderRenamesNothingOutside)
{
    // This file lies where "../x" plus ".cfg" leads when seen from P/NEW. If the marker were used
    // as it stands, this file would be renamed.
    WriteText(Path("P/x.cfg"), "outside");
    ASSERT_TRUE(WriteZipTestArchive(Path("a.zip"), {{"OriginalGroupFile._m_", "g"},
                                                    {"OriginalPathName._m_", "../x"},
                                                    {"y.cfg", "inside"}}));
    host_.openAnswer = Path("a.zip");
    host_.folderAnswer = Path("P/NEW.kpr");
    archive_.UnarchiveProjectGroup();

    EXPECT_EQ(ReadText(Path("P/x.cfg")), "outside");
    // The marker is cut to "x", no x.cfg exists in the restored folder, and so nothing is renamed.
    // The restore itself still succeeds.
    EXPECT_EQ(FilesIn(Path("P/NEW")), std::vector<std::string>{"y.cfg"});
    EXPECT_EQ(host_.opened, std::vector<std::string>{Path("P/NEW.kpr")});
}

TEST_F(GroupArchive, AnExistingTargetIsReplacedOnlyAfterYes)
{
    WriteText(Path("P/NEW/keep.txt"), "keep");
    ASSERT_TRUE(WriteZipTestArchive(Path("a.zip"), {{"OriginalGroupFile._m_", "g"}, {"new.txt", "n"}}));
    host_.openAnswer = Path("a.zip");
    host_.folderAnswer = Path("P/NEW.kpr");
    // No has to come first, because Yes removes the file that the first pass expects to find.
    for (int answer : {IDNO, IDYES}) {
        layer_.ClearBoxes();
        layer_.SetResponder([answer](HWND, const std::string&, const std::string&, UINT) { return answer; });
        archive_.UnarchiveProjectGroup();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Directory '" + Path("P/NEW") +
                                                       "' already exists and will be overwritten.\n"
                                                       "Do yo wish to overwrite?"});
        EXPECT_EQ(Exists(Path("P/NEW/keep.txt")), answer == IDNO);
    }
    EXPECT_EQ(FilesIn(Path("P/NEW")), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(ReadText(Path("P/NEW.kpr")), "g");
}

// Names in the projects folder, hidden ones included: a restore leaves nothing of its own beside the group.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // The order of a directory iterator is unspecified, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(GroupArchive, AFailedRestoreLeavesTheExistingGroupAsItWas)
{
    const std::string big(20000, 'b');
    // The first two cases damage the archive itself. The third has no damage value: the archive is
    // good and writing is made to fail instead.
    const struct {
        const char* what;
        std::optional<ZipTestDamage> damage;
    } cases[] = {{"data that fails its check", ZipTestDamage::Checksum},
                 {"a length other than declared", ZipTestDamage::DeclaredLength},
                 {"a disk that fills up", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        layer_.ClearBoxes();
        // The old group is written anew in each pass, so one case cannot hide what another has
        // destroyed.
        WriteText(Path("P/NEW.kpr"), "old group");
        WriteText(Path("P/NEW/keep.txt"), "keep");
        ASSERT_TRUE(WriteZipTestArchive(Path("a.zip"), {{"OriginalGroupFile._m_", "g"},
                                                        {"new.txt", "n"},
                                                        {"Plc1/big.kas", big}}));
        if (c.damage) {
            ASSERT_TRUE(DamageZipTestEntry(Path("a.zip"), "Plc1/big.kas", *c.damage));
        }
        host_.openAnswer = Path("a.zip");
        host_.folderAnswer = Path("P/NEW.kpr");
        // The user agrees to the overwrite, so only the failure can be what keeps the old group.
        layer_.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
        host_.unzips = 0;
        {
            // The big entry does not fit; the small ones before it do.
            std::optional<testsupport::FileSizeLimit> full;
            // The limit is 10000 bytes and the entry holds 20000, so writing fails partway through
            // it. The limit lasts only for this block, so the checks and the next pass are not
            // affected.
            if (!c.damage)
                full.emplace(big.size() / 2);
            archive_.UnarchiveProjectGroup();
        }
        // Extraction was really begun. These faults show only while the data is unpacked, so the
        // old group may be given up only after all of it has succeeded.
        EXPECT_EQ(host_.unzips, 1);
        EXPECT_EQ(ReadText(Path("P/NEW.kpr")), "old group");
        EXPECT_EQ(FilesIn(Path("P/NEW")), std::vector<std::string>{"keep.txt"});
        // No temporary folder or set-aside copy remains beside the group.
        EXPECT_EQ(Entries(Path("P")), (std::vector<std::string>{"NEW", "NEW.kpr"}));
        EXPECT_TRUE(host_.opened.empty());
    }
    // The text the progress window shows names the entry.
    platform::KvZipStatus damaged;
    damaged.Fault = platform::KvZipFault::Damaged;
    damaged.Name = "Plc1/big.kas";
    EXPECT_EQ(RestoreFaultText(damaged), "The archive entry 'Plc1/big.kas' is damaged or its length differs from "
                                         "the length it declares; nothing was restored.");

    // A good archive then replaces it whole and leaves nothing aside.
    ASSERT_TRUE(WriteZipTestArchive(Path("a.zip"), {{"OriginalGroupFile._m_", "g"}, {"new.txt", "n"}}));
    // The answer Yes is still set from the last pass and the size limit is gone, so only the
    // archive differs from the failed attempts.
    archive_.UnarchiveProjectGroup();
    EXPECT_EQ(FilesIn(Path("P/NEW")), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(ReadText(Path("P/NEW.kpr")), "g");
    EXPECT_EQ(Entries(Path("P")), (std::vector<std::string>{"NEW", "NEW.kpr"}));
    // A single entry: none of the failed attempts before it opened the group.
    EXPECT_EQ(host_.opened, std::vector<std::string>{Path("P/NEW.kpr")});
}

TEST_F(GroupArchive, AnArchiveNamingOneFileTwiceIsRefusedForThat)
{
    // The archive is first written with two different names of equal length, five characters, so
    // that one can be overwritten by the other without moving any offset or changing a stored
    // length.
    ASSERT_TRUE(WriteZipTestArchive(Path("d.zip"), {{"OriginalGroupFile._m_", "g"}, {"a.txt", "1"}, {"zzzzz", "2"}}));
    std::string bytes = ReadText(Path("d.zip"));
    // A zip file keeps each name in the entry's own header and again in the central directory, so
    // every occurrence has to be replaced for the two to agree.
    for (std::size_t at = bytes.find("zzzzz"); at != std::string::npos; at = bytes.find("zzzzz", at + 1))
        bytes.replace(at, 5, "a.txt");
    WriteText(Path("d.zip"), bytes);
    host_.openAnswer = Path("d.zip");
    host_.folderAnswer = Path("P/NEW.kpr");
    archive_.UnarchiveProjectGroup();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The archive holds the entry 'a.txt' more than once; nothing was "
                                                   "restored."});
    // The repeated name is found from the list of entries, before extraction. Otherwise the second
    // a.txt could silently overwrite the first.
    EXPECT_EQ(host_.unzips, 0);
    EXPECT_FALSE(Exists(Path("P/NEW")));
}

} // namespace
