/*
 * Exercises packing, listing, checking and extracting of zip archives on real files, inside a
 * temporary folder that SetUp makes and TearDown removes. Ordinary archives come from
 * KvZipPackFolder; hostile, link-bearing and damaged ones are built entry by entry with the
 * helpers of ZipTestArchives.h and sometimes altered on disk afterwards. Results are judged from
 * outside the code under test: trees and bytes are read back through the file system, and
 * compression methods are asked of libzip directly. Failures are compared by the status's Fault
 * and, where one entry is to blame, by its Name.
 */
#include "platform/zip/KvZip.h"
#include "support/ZipTestArchives.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class ZipTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so it needs a writable, zero-terminated buffer;
        // afterwards the same string holds the name of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "korvel-zip-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes a symbolic link itself and not what it points to, so the links some tests
    // make are no hazard here.
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
    static void Write(const std::string& path, const std::string& text)
    {
        // An ofstream creates a file but not its folders, so these must exist first.
        fs::create_directories(fs::path(path).parent_path());
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the next call opens it. Binary mode matters because archives are written back
        // through here too.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        // A file that cannot be opened gives an empty string, which then fails the comparison in
        // the test.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every path below the folder, "/"-separated, folders ending in "/".
    static std::vector<std::string> Tree(const std::string& folder)
    {
        std::vector<std::string> paths;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            paths.push_back(fs::relative(e.path(), folder).generic_string() + (e.is_directory() ? "/" : ""));
        // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Entry name to compression method.
    static std::map<std::string, int> Methods(const std::string& zipFile)
    {
        std::map<std::string, int> methods;
        int code = 0;
        // If the archive does not open, za is null, the loop is skipped and the map stays empty,
        // so a later at() throws and fails the test.
        zip_t* za = zip_open(zipFile.c_str(), ZIP_RDONLY, &code);
        for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
            methods[st.name] = st.comp_method;
        }
        // zip_discard closes without writing anything back. The names in st belong to the archive,
        // but the map has copied them into its keys by now.
        if (za)
            zip_discard(za);
        return methods;
    }

    std::string dir_;
};

// Adds up the progress calls. Processed brings increments and not a running sum, so done reaches
// total only if the increments add up to the size announced.
struct Recorder : IKvZipProgress {
    std::uint64_t total = 0, done = 0;
    int ends = 0;
    void Total(std::uint64_t bytes) override { total = bytes, done = 0; }
    void Processed(std::uint64_t bytes) override { done += bytes; }
    void EndOfBatch() override { ++ends; }
};

TEST_F(ZipTest, PacksTheTreeWithFolderEntriesHiddenFilesAndStoredSuffixesWithoutBackups)
{
    // Repeated bytes compress very well, so an entry that is stored all the same can only owe it
    // to its suffix.
    const std::string big(5000, 'a');
    Write(Path("g/a.txt"), big);
    Write(Path("g/.hidden"), "h");
    // The two backups differ in case and depth, so both the case-blind match and the recursion are
    // covered.
    Write(Path("g/old.BAK"), "b");
    Write(Path("g/sub/pic.PNG"), big);
    Write(Path("g/sub/deeper/lib.jar"), big);
    Write(Path("g/sub/deeper/x.bak"), "b");
    // A folder without files survives only through a folder entry of its own, here "empty/".
    fs::create_directories(Path("g/empty"));
    Recorder progress;

    ASSERT_TRUE(KvZipPackFolder(Path("out.zip"), Path("g"), &progress));

    std::vector<std::string> names;
    ASSERT_TRUE(KvZipReadNames(Path("out.zip"), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "empty/", "sub/", "sub/deeper/",
                                               "sub/deeper/lib.jar", "sub/pic.PNG"}));
    const auto methods = Methods(Path("out.zip"));
    EXPECT_EQ(methods.at("a.txt"), ZIP_CM_DEFLATE);
    EXPECT_EQ(methods.at("sub/pic.PNG"), ZIP_CM_STORE);
    EXPECT_EQ(methods.at("sub/deeper/lib.jar"), ZIP_CM_STORE);
    // Three files of 5000 bytes and the one byte of .hidden make 15001; the backups must not be
    // counted.
    EXPECT_EQ(progress.total, 3 * big.size() + 1);
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(progress.ends, 1);
    EXPECT_TRUE(KvZipContainsFile(Path("out.zip"), "sub/pic.PNG"));
    EXPECT_FALSE(KvZipContainsFile(Path("out.zip"), "sub/pic.png")); // exact case

    // Extracted elsewhere it gives the same tree and bytes.
    fs::create_directories(Path("t"));
    Recorder unpacking;
    ASSERT_TRUE(KvZipExtract(Path("out.zip"), Path("t"), &unpacking));
    EXPECT_EQ(Tree(Path("t")), (std::vector<std::string>{".hidden", "a.txt", "empty/", "sub/", "sub/deeper/",
                                                        "sub/deeper/lib.jar", "sub/pic.PNG"}));
    EXPECT_EQ(Read(Path("t/sub/deeper/lib.jar")), big);
    EXPECT_EQ(unpacking.done, unpacking.total);
    EXPECT_EQ(unpacking.ends, 1);
}

TEST_F(ZipTest, StoredSuffixesIgnoreCase)
{
    for (const char* name : {"a.gif", "a.Z", "b/c.ZIP", "x.tgz", "x.gzip", "x.cab", "x.rar"})
        EXPECT_TRUE(KvZipStoresUncompressed(name)) << name;
    // Only the whole suffix of the last path part counts: "zip" has no dot, "a.zip/b" has the
    // suffix on a folder, "a." has an empty one and "a.png1" merely begins like a stored one.
    for (const char* name : {"a.kak", "zip", "a.zip/b", "a.", "a.png1"})
        EXPECT_FALSE(KvZipStoresUncompressed(name)) << name;
}

TEST_F(ZipTest, MissingFolderOrArchiveIsReported)
{
    EXPECT_EQ(KvZipPackFolder(Path("a.zip"), Path("none"), nullptr).Fault, KvZipFault::FolderNotFound);
    fs::create_directories(Path("t"));
    EXPECT_EQ(KvZipExtract(Path("none.zip"), Path("t"), nullptr).Fault, KvZipFault::FileNotFound);
    // A file that exists but is no archive is Damaged, as distinct from the missing one above.
    Write(Path("bad.zip"), "not a zip at all");
    EXPECT_EQ(KvZipExtract(Path("bad.zip"), Path("t"), nullptr).Fault, KvZipFault::Damaged);
    EXPECT_FALSE(KvZipContainsFile(Path("bad.zip"), "x"));
    // Neither failed extraction may leave anything in the target.
    EXPECT_TRUE(Tree(Path("t")).empty());
}

TEST_F(ZipTest, FailedPackKeepsTheOlderArchiveAndLeavesNoTemporaryFile)
{
    Write(Path("g/a.txt"), "first");
    fs::create_directories(Path("arch"));
    ASSERT_TRUE(KvZipPackFolder(Path("arch/out.zip"), Path("g"), nullptr));
    const std::string older = Read(Path("arch/out.zip"));

    // A file that cannot be read once packing has begun.
    Write(Path("g/b.txt"), "second");
    // Total serves as the moment to interfere: the pack has already found b.txt and announced the
    // sizes, but has not yet read the file.
    struct Vanishing : IKvZipProgress {
        std::string file;
        // Putting a folder in the file's place keeps the path present while making it impossible
        // to read as a file.
        void Total(std::uint64_t) override { fs::remove(file), fs::create_directory(file); }
        void Processed(std::uint64_t) override {}
        void EndOfBatch() override {}
    } progress;
    progress.file = Path("g/b.txt");
    const KvZipStatus status = KvZipPackFolder(Path("arch/out.zip"), Path("g"), &progress);

    EXPECT_EQ(status.Fault, KvZipFault::CannotWrite);
    EXPECT_EQ(Read(Path("arch/out.zip")), older);
    // The archive has a folder of its own, so a temporary file left beside it would show up as a
    // second path.
    EXPECT_EQ(Tree(Path("arch")), std::vector<std::string>{"out.zip"});
}

TEST_F(ZipTest, SafeEntryPaths)
{
    // Each pair is an entry name and its cleaned relative path, where an empty path means refused.
    // Backslashes count as separators and "." or empty parts drop out, so "./a//b" gives "a/b". A
    // ".." part, a leading separator, a drive letter or a name with nothing left is refused, but
    // dots inside a part, as in "a..b", are ordinary.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.txt", "a/b.txt"}, {"a\\b.txt", "a/b.txt"}, {"./a//b", "a/b"}, {"dir/", "dir"},
        {"../x", ""},           {"a/../../x", ""},       {"a\\..\\x", ""},  {"/abs/x", ""},
        {"\\abs", ""},          {"C:\\x", ""},           {"c:x", ""},       {"", ""},
        {".", ""},              {"a..b/..c", "a..b/..c"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(KvZipSafeEntryPath(name), path) << name;
}

TEST_F(ZipTest, UnsafeEntriesRefuseTheWholeArchiveBeforeWriting)
{
    // Each archive starts with a harmless ok.txt. If entries were judged one at a time while
    // writing, that file would already be in the target when the bad one is met.
    const std::vector<ZipTestEntry> hostile[] = {
        {{"ok.txt", "x"}, {"../x", "escaped"}},
        {{"ok.txt", "x"}, {"/abs/x", "escaped"}},
        {{"ok.txt", "x"}, {"C:\\x", "escaped"}},
        {{"ok.txt", "x"}, {"sub\\..\\..\\x", "escaped"}},
        {{"ok.txt", "x"}, {"link", "/etc", true}, {"link/passwd", "escaped"}},
    };
    // Matched to the archives by index. In the last one the link itself is blamed, not the file
    // that would be written through it.
    const std::string unsafeNames[] = {"../x", "/abs/x", "C:\\x", "sub\\..\\..\\x", "link"};
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        ASSERT_TRUE(WriteZipTestArchive(Path("h.zip"), hostile[i]));
        // The target lies one level below t, so an entry that climbs out with ".." would land in t
        // and be seen by Tree.
        fs::create_directories(Path("t/in"));
        EXPECT_EQ(KvZipCheckEntries(Path("h.zip")).Fault, KvZipFault::UnsafeEntry) << i;
        const KvZipStatus status = KvZipExtract(Path("h.zip"), Path("t/in"), nullptr);
        EXPECT_EQ(status.Fault, KvZipFault::UnsafeEntry) << i;
        EXPECT_EQ(status.Name, unsafeNames[i]);
        EXPECT_EQ(Tree(Path("t")), std::vector<std::string>{"in/"}) << i;
        fs::remove_all(Path("t"));
    }
}

TEST_F(ZipTest, ExtractionDoesNotFollowALinkInTheTarget)
{
    Write(Path("outside/keep.txt"), "keep");
    fs::create_directories(Path("t"));
    // Both links lead to the same outside file, one through its folder and one directly, so a
    // single comparison at the end covers both.
    fs::create_directory_symlink(Path("outside"), Path("t/sub"));
    fs::create_symlink(Path("outside/keep.txt"), Path("t/file.txt"));

    ASSERT_TRUE(WriteZipTestArchive(Path("a.zip"), {{"sub/keep.txt", "overwritten"}}));
    // The entry names are harmless here, so the fault is CannotWrite and not UnsafeEntry: the
    // obstacle is in the target, not in the archive.
    EXPECT_EQ(KvZipExtract(Path("a.zip"), Path("t"), nullptr).Fault, KvZipFault::CannotWrite);
    ASSERT_TRUE(WriteZipTestArchive(Path("b.zip"), {{"file.txt", "overwritten"}}));
    EXPECT_EQ(KvZipExtract(Path("b.zip"), Path("t"), nullptr).Fault, KvZipFault::CannotWrite);
    EXPECT_EQ(Read(Path("outside/keep.txt")), "keep");
}

TEST_F(ZipTest, BackslashNamesOfOlderArchivesMakeFolders)
{
    // Where a backslash is an ordinary character in file names, this would otherwise become one
    // file called "P1\P1.kak".
    ASSERT_TRUE(WriteZipTestArchive(Path("a.zip"), {{"P1\\P1.kak", "main"}, {"top.txt", "t"}}));
    fs::create_directories(Path("t"));
    ASSERT_TRUE(KvZipExtract(Path("a.zip"), Path("t"), nullptr));
    EXPECT_EQ(Read(Path("t/P1/P1.kak")), "main");
    EXPECT_EQ(Read(Path("t/top.txt")), "t");
}

TEST_F(ZipTest, DamagedOrTwiceNamedEntriesAreNamed)
{
    const std::string data(5000, 'd');
    // check is the fault expected from KvZipCheckEntries, extract the one from KvZipExtract, and
    // name the entry blamed by the latter. damage must be set in each row that is not a duplicate,
    // since it is dereferenced there.
    struct Case {
        const char* what;
        std::vector<ZipTestEntry> entries;
        std::optional<ZipTestDamage> damage;
        KvZipFault check, extract;
        const char* name;
    } cases[] = {
        {"check value", {{"ok.txt", "x"}, {"sub/bad.txt", data}}, ZipTestDamage::Checksum, KvZipFault::None,
         KvZipFault::Damaged, "sub/bad.txt"},
        {"declared length", {{"ok.txt", "x"}, {"sub/bad.txt", data}}, ZipTestDamage::DeclaredLength,
         KvZipFault::None, KvZipFault::Damaged, "sub/bad.txt"},
        {"one name twice", {{"a.txt", "first"}, {"a.txt", "second"}}, {}, KvZipFault::DuplicateEntry,
         KvZipFault::DuplicateEntry, "a.txt"},
        {"one path twice", {{"d/a.txt", "first"}, {"d\\a.txt", "second"}}, {}, KvZipFault::DuplicateEntry,
         KvZipFault::DuplicateEntry, "d\\a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.check == KvZipFault::DuplicateEntry) {
            // libzip refuses to write two entries of one name; the second is renamed afterwards.
            std::vector<ZipTestEntry> entries = c.entries;
            // A placeholder of the same length, such as "zzzzz" for "a.txt", keeps the lengths and
            // offsets recorded in the archive valid when it is replaced.
            entries[1].name = std::string(entries[1].name.size(), 'z');
            ASSERT_TRUE(WriteZipTestArchive(Path("d.zip"), entries));
            std::string bytes = Read(Path("d.zip"));
            // A zip holds each name twice, in the entry's local header and in the central
            // directory, so every occurrence must be replaced.
            for (std::size_t at = bytes.find(entries[1].name); at != std::string::npos;
                 at = bytes.find(entries[1].name, at + 1))
                bytes.replace(at, entries[1].name.size(), c.entries[1].name);
            Write(Path("d.zip"), bytes);
        } else {
            ASSERT_TRUE(WriteZipTestArchive(Path("d.zip"), c.entries));
            ASSERT_TRUE(DamageZipTestEntry(Path("d.zip"), "sub/bad.txt", *c.damage));
        }
        // Repeated names show in the listing alone, but damaged content only appears once the data
        // is read, hence None here and Damaged from the extraction.
        EXPECT_EQ(KvZipCheckEntries(Path("d.zip")).Fault, c.check);
        fs::create_directories(Path("t"));
        const KvZipStatus status = KvZipExtract(Path("d.zip"), Path("t"), nullptr);
        EXPECT_EQ(status.Fault, c.extract);
        // For "d/a.txt" and "d\a.txt" the clash is found on the cleaned path, yet the second entry
        // is reported in its own spelling.
        EXPECT_EQ(status.Name, c.name);
        fs::remove_all(Path("t"));
    }
}

} // namespace
