// A group archive restored into a folder: whatever the bytes, nothing crashes, nothing is written
// outside the target folder, an archive whose check refuses an entry writes nothing at all, and a
// link is never created.
#include "FuzzSupport.h"

#include "platform/zip/KvZip.h"

#include <filesystem>
#include <sys/stat.h>

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::ScratchFolder folder{"korvel-fuzz-zip"};
    folder.Empty();
    folder.Write("a.zip", data, size);
    // A folder beside the target shows writes that escaped it.
    std::filesystem::create_directories(folder.PathOf("beside"));
    std::filesystem::create_directories(folder.PathOf("t/in"));
    const std::string target = folder.PathOf("t/in");

    const platform::KvZipStatus check = platform::KvZipCheckEntries(folder.PathOf("a.zip"));
    const platform::KvZipStatus status = platform::KvZipExtract(folder.PathOf("a.zip"), target, nullptr);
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
    return 0;
}
