// A group archive restored into a folder: whatever the bytes, nothing crashes, nothing is written
// outside the target folder, an archive whose check refuses an entry writes nothing at all, and a
// link is never created. The names the archive lists are the ones it contains; a batch's progress
// ends once. What was restored packs again and restores to the same files and folders (backups, which
// packing leaves out, aside).
#include "FuzzSupport.h"

#include "platform/zip/KvZip.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Progress : public platform::IKvZipProgress {
public:
    void Total(std::uint64_t) override { ++totals; }
    void Processed(std::uint64_t bytes) override { processed += bytes; }
    void EndOfBatch() override { ++ends; }
    int totals = 0, ends = 0;
    std::uint64_t processed = 0;
};

// The files (with their bytes) and folders below a folder, by their relative names.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        const std::string name = e.path().lexically_relative(root).generic_string();
        if (e.is_directory(ec)) {
            tree[name + "/"];
        } else if (fs::path(name).extension() != ".bak") {
            std::ifstream in(e.path(), std::ios::binary);
            tree[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::ScratchFolder folder{"korvel-fuzz-zip"};
    folder.Empty();
    folder.Write("a.zip", data, size);
    // A folder beside the target shows writes that escaped it.
    std::filesystem::create_directories(folder.PathOf("beside"));
    std::filesystem::create_directories(folder.PathOf("t/in"));
    const std::string target = folder.PathOf("t/in");
    const std::string zip = folder.PathOf("a.zip");

    std::vector<std::string> names;
    if (platform::KvZipReadNames(zip, names)) {
        for (const std::string& name : names)
            KORVEL_FUZZ_CHECK(platform::KvZipContainsFile(zip, name));
    } else {
        KORVEL_FUZZ_CHECK(names.empty());
    }

    const platform::KvZipStatus check = platform::KvZipCheckEntries(zip);
    Progress progress;
    const platform::KvZipStatus status = platform::KvZipExtract(zip, target, &progress);
    KORVEL_FUZZ_CHECK(progress.totals <= 1 && progress.ends == progress.totals);
    // A refused archive fails before its first entry is written.
    if (!check) {
        KORVEL_FUZZ_CHECK(!status);
        KORVEL_FUZZ_CHECK(std::filesystem::is_empty(target));
    }

    std::error_code ec;
    KORVEL_FUZZ_CHECK(std::filesystem::is_empty(folder.PathOf("beside"), ec));
    std::size_t top = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.dir, ec))
        (void)e, ++top;
    KORVEL_FUZZ_CHECK(top == 3); // a.zip, beside, t
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.PathOf("t"), ec)) {
        struct stat st;
        KORVEL_FUZZ_CHECK(::lstat(e.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode));
    }

    // Restored, packed and restored again: the same tree.
    if (!status || fs::is_empty(target))
        return 0;
    const std::string again = folder.PathOf("t/again");
    const std::string packed = folder.PathOf("t/again.zip");
    fs::create_directories(again);
    const auto restored = Tree(target);
    Progress packing;
    const platform::KvZipStatus pack = platform::KvZipPackFolder(packed, target, &packing);
    KORVEL_FUZZ_CHECK(packing.ends == 1);
    // A folder of backups only has nothing to pack.
    if (!pack) {
        KORVEL_FUZZ_CHECK(pack.Fault == platform::KvZipFault::CannotRead);
        return 0;
    }
    KORVEL_FUZZ_CHECK(platform::KvZipExtract(packed, again, nullptr));
    KORVEL_FUZZ_CHECK(Tree(again) == restored);
    return 0;
}
