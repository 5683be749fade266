/*
 * Packs a folder into a zip archive, lists an archive's names, checks its entries and extracts it,
 * using libzip for the format and POSIX descriptors for the extracted files. Packing gathers and
 * sorts a listing, queues the entries, and does the real reading and compressing in zip_close.
 * Reading goes through OpenForReading, and extraction then runs CheckEntries over the whole
 * archive before OpenFolders and the write loop touch the disk. Failures travel back as a
 * KvZipStatus holding a fault, a name and a detail, while small scope guards close descriptors and
 * archives and end the progress batch on each way out.
 */
#include "KvZip.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string Lower(std::string s)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Suffix(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no suffix, while
    // "x.tar.GZ" gives "gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(name.substr(dot + 1));
}

bool IsBackup(const std::string& name) { return Suffix(name) == "bak"; }

KvZipStatus Fail(KvZipFault fault, const std::string& name, const std::string& detail)
{
    return KvZipStatus{fault, name, detail};
}

std::string ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// A file descriptor closed at the end of its scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused for another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The archive open for reading, closed at the end of its scope.
struct ReadArchive {
    zip_t* za = nullptr;
    ~ReadArchive()
    {
        if (za)
            zip_discard(za);
    }
};

KvZipStatus OpenForReading(const std::string& zipFile, ReadArchive& archive)
{
    std::error_code ec;
    if (!fs::is_regular_file(zipFile, ec))
        return Fail(KvZipFault::FileNotFound, zipFile, "");
    int code = 0;
    archive.za = zip_open(zipFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // This branch serves the message alone: the archive is refused either way, but the caller
    // learns which name occurs twice. If the plain open fails too, the general mapping below
    // applies.
    if (!archive.za && code == ZIP_ER_EXISTS) {
        // The consistency check refuses two entries of one name; the name comes from a plain open.
        if (zip_t* plain = zip_open(zipFile.c_str(), ZIP_RDONLY, nullptr)) {
            std::set<std::string> seen;
            std::string twice;
            const zip_int64_t count = zip_get_num_entries(plain, 0);
            for (zip_int64_t i = 0; i < count && twice.empty(); ++i)
                if (const char* name = zip_get_name(plain, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
                    if (!seen.insert(name).second)
                        twice = name;
            zip_discard(plain);
            return Fail(KvZipFault::DuplicateEntry, twice.empty() ? zipFile : twice, ZipErrorText(code));
        }
    }
    // Failures to open or read the file count as CannotRead; other libzip errors are taken as
    // damage to the archive itself.
    if (!archive.za)
        return Fail(code == ZIP_ER_OPEN || code == ZIP_ER_READ ? KvZipFault::CannotRead : KvZipFault::Damaged,
                    zipFile, ZipErrorText(code));
    return {};
}

struct PackEntry {
    std::string name; // relative, "/"-separated
    std::string path;
    bool folder = false;
    std::uint64_t size = 0;
};

struct PackProgress {
    IKvZipProgress* progress;
    std::uint64_t total;
    std::uint64_t reported = 0;
};

// libzip reports a fraction of the whole, while the interface wants byte increments. With a total
// of 2000 and 200 already reported, a fraction of 0.25 means 500 done, so 300 is passed on. Calls
// that bring no advance are dropped, which keeps the unsigned subtraction from wrapping.
void OnPackProgress(zip_t*, double fraction, void* state)
{
    auto* p = static_cast<PackProgress*>(state);
    const auto done = static_cast<std::uint64_t>(fraction * static_cast<double>(p->total));
    if (done > p->reported) {
        p->progress->Processed(done - p->reported);
        p->reported = done;
    }
}

// Reports the end of a batch however the work ends.
struct BatchEnd {
    IKvZipProgress* progress;
    ~BatchEnd()
    {
        if (progress)
            progress->EndOfBatch();
    }
};

} // namespace

// Decides by suffix, ignoring case, whether packing stores a file as it is: "photo.PNG" is stored,
// "notes.txt" is deflated. These formats are already compressed, so deflating them again would
// cost time for little gain.
bool KvZipStoresUncompressed(const std::string& name)
{
    static const char* const stored[] = {"gif", "png", "z",   "zip", "zoo", "arc", "lzh", "arj", "taz",
                                         "tgz", "lha", "rar", "ace", "cab", "gz",  "gzip", "jar"};
    const std::string suffix = Suffix(name);
    return !suffix.empty() && std::any_of(std::begin(stored), std::end(stored),
                                          [&](const char* s) { return suffix == s; });
}

KvZipStatus KvZipPackFolder(const std::string& zipFile, const std::string& folder, IKvZipProgress* progress)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Fail(KvZipFault::FolderNotFound, folder, "");

    // The listing first, sorted, so that the archive's order does not depend on the folder's.
    const fs::path root(folder);
    // The archive may lie inside the folder being packed. Its resolved path is kept so that the
    // loop can leave it out; weakly_canonical also accepts a file that does not exist yet.
    const fs::path self = fs::weakly_canonical(zipFile, ec);
    std::vector<PackEntry> entries;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec)
        return Fail(KvZipFault::CannotRead, folder, ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec)
            return Fail(KvZipFault::CannotRead, it->path().string(), ec.message());
        const fs::directory_entry& entry = *it;
        PackEntry e;
        e.path = entry.path().string();
        e.name = entry.path().lexically_relative(root).generic_string();
        // This test must precede the plain folder test, because is_directory looks through a link
        // and would accept a linked folder. A link to a regular file does pass further down and is
        // packed with the content of its target.
        if (entry.is_symlink(ec) && entry.is_directory(ec)) {
            // A linked folder is not followed: its files belong elsewhere.
            it.disable_recursion_pending();
            continue;
        }
        if (entry.is_directory(ec)) {
            e.folder = true;
        } else if (entry.is_regular_file(ec)) {
            if (IsBackup(e.name) || fs::weakly_canonical(entry.path(), ec) == self)
                continue;
            e.size = entry.file_size(ec);
        } else {
            continue;
        }
        entries.push_back(std::move(e));
    }
    // Checked before the archive is opened, so an existing file at that path stays as it was when
    // there is nothing to pack. Folders count as entries, so a tree of empty folders can be
    // packed.
    if (entries.empty())
        return Fail(KvZipFault::CannotRead, folder, "nothing to pack");
    // Plain byte order also puts a folder ahead of its contents, since "a" sorts before "a/b".
    std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });

    int code = 0;
    zip_t* za = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return Fail(KvZipFault::CannotWrite, zipFile, ZipErrorText(code));
    auto discard = [&](KvZipFault fault, const std::string& name) {
        // The message is owned by za, so it has to be copied before zip_discard frees the archive.
        std::string detail = zip_strerror(za);
        zip_discard(za);
        return Fail(fault, name, detail);
    };

    std::uint64_t total = 0;
    for (const PackEntry& e : entries) {
        if (e.folder) {
            if (zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                return discard(KvZipFault::CannotWrite, e.name);
            continue;
        }
        zip_source_t* source = zip_source_file(za, e.path.c_str(), 0, -1);
        if (!source)
            return discard(KvZipFault::CannotRead, e.path);
        const zip_int64_t index = zip_file_add(za, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A successful zip_file_add hands the source over to the archive; after a failure it is
        // still ours to free.
        if (index < 0) {
            zip_source_free(source);
            return discard(KvZipFault::CannotWrite, e.name);
        }
        const zip_int32_t method = KvZipStoresUncompressed(e.name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0) < 0)
            return discard(KvZipFault::CannotWrite, e.name);
        total += e.size;
    }

    // Created after the queueing steps, so a failure up to here reports no end of batch. Both
    // locals must outlive zip_close, which calls back into state through the pointer registered
    // below.
    BatchEnd batchEnd{progress};
    PackProgress state{progress, total};
    if (progress) {
        progress->Total(total);
        zip_register_progress_callback_with_state(za, 0.001, OnPackProgress, nullptr, &state);
    }
    // On success the temporary file beside the archive takes its name; on failure libzip removes it.
    if (zip_close(za) < 0)
        return discard(KvZipFault::CannotWrite, zipFile);
    // Converting the fraction to whole bytes rounds down, so the sum of the reports can fall
    // short; the remainder brings it up to the announced total.
    if (progress && total > state.reported)
        progress->Processed(total - state.reported);
    return {};
}

KvZipStatus KvZipReadNames(const std::string& zipFile, std::vector<std::string>& names)
{
    names.clear();
    ReadArchive archive;
    if (KvZipStatus status = OpenForReading(zipFile, archive); !status)
        return status;
    const zip_int64_t count = zip_get_num_entries(archive.za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The encoding is guessed per name, so older archives whose names are not marked as UTF-8
        // can still be listed.
        const char* name = zip_get_name(archive.za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name)
            return Fail(KvZipFault::Damaged, zipFile, zip_strerror(archive.za));
        names.emplace_back(name);
    }
    return {};
}

// Compares whole names exactly, including case and any folder part. An archive that cannot be read
// gives false, just like a missing name.
bool KvZipContainsFile(const std::string& zipFile, const std::string& name)
{
    std::vector<std::string> names;
    return KvZipReadNames(zipFile, names) && std::find(names.begin(), names.end(), name) != names.end();
}

// Turns an entry name into a clean relative path, or returns empty to refuse it. "a//./b\c"
// becomes "a/b/c", while "/etc/x", "C:x" and "a/../b" are refused. A name that leaves no parts,
// such as "./", also comes back empty, so callers treat it as refused.
std::string KvZipSafeEntryPath(const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path[0] == '/')
        return {};
    if (path.size() >= 2 && path[1] == ':')
        return {};
    std::string safe;
    std::size_t start = 0;
    // With a trailing slash, start equals the size once and yields an empty part, which is
    // skipped. The last part sets start to size + 1, which ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..")
            return {};
        if (!part.empty() && part != ".") {
            if (!safe.empty())
                safe += '/';
            safe += part;
        }
        start = slash + 1;
    }
    return safe;
}

namespace {

struct ExtractEntry {
    zip_uint64_t index;
    std::string path; // safe, relative
    bool folder;
    std::uint64_t size;
    time_t mtime;
    bool hasTime;
    bool hasSize;
};

// Fills entries with what extraction needs and adds the declared sizes of the files to total. The
// first unacceptable entry ends the check, so on failure both outputs are only partly filled.
KvZipStatus CheckEntries(zip_t* za, const std::string& zipFile, std::vector<ExtractEntry>& entries,
                         std::uint64_t& total)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::set<std::string> files;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_NAME))
            return Fail(KvZipFault::Damaged, zipFile, zip_strerror(za));
        const std::string name = st.name;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) < 0)
            return Fail(KvZipFault::Damaged, zipFile, zip_strerror(za));
        // For entries made on Unix the upper 16 bits of the attributes hold the file mode. A value
        // of 0xA1FF0000 shifts to 0xA1FF, whose type bits 0xA000 mean a symbolic link.
        if (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            return Fail(KvZipFault::UnsafeEntry, name, "link");
        const std::string path = KvZipSafeEntryPath(name);
        if (path.empty())
            return Fail(KvZipFault::UnsafeEntry, name, "outside the target folder");
        // The slash must be looked for in the original name, since the normalised path has lost
        // it. back() is valid here because an empty name has already been refused.
        const bool isFolder = name.back() == '/' || name.back() == '\\';
        // Which of two same-named entries is restored would be chance.
        if (!isFolder && !files.insert(path).second)
            return Fail(KvZipFault::DuplicateEntry, name, "twice");
        // An entry without a declared size adds nothing to the total, and hasSize tells extraction
        // to skip the length check.
        const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entries.push_back({index, path, isFolder, size, st.mtime, (st.valid & ZIP_STAT_MTIME) != 0,
                           (st.valid & ZIP_STAT_SIZE) != 0});
        total += isFolder ? 0 : size;
    }
    return {};
}

// Opens, creating when missing, each folder of the path below the folder open as dir, never following a
// link; the descriptor of the last one, -1 with errno on failure.
int OpenFolders(int dir, const std::string& path, std::size_t count, std::vector<std::string>& parts)
{
    parts.clear();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // The loop closes each descriptor as it steps down, so it starts from a duplicate and the
    // caller's dir stays open. With count 0 the duplicate itself is returned, and the caller
    // closes it like any other.
    int current = ::dup(dir);
    for (std::size_t i = 0; i < count && i < parts.size() && current >= 0; ++i) {
        // An existing name is accepted here; if it is a file or a link rather than a folder, the
        // openat below fails.
        if (::mkdirat(current, parts[i].c_str(), 0777) < 0 && errno != EEXIST) {
            const int saved = errno;
            ::close(current);
            errno = saved;
            return -1;
        }
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, which the caller turns into the message.
        const int saved = errno;
        ::close(current);
        errno = saved;
        current = next;
    }
    return current;
}

} // namespace

// Runs the same checks as KvZipExtract without writing anything, so both refuse an archive for the
// same reasons.
KvZipStatus KvZipCheckEntries(const std::string& zipFile)
{
    ReadArchive archive;
    if (KvZipStatus status = OpenForReading(zipFile, archive); !status)
        return status;
    std::vector<ExtractEntry> entries;
    std::uint64_t total = 0;
    return CheckEntries(archive.za, zipFile, entries, total);
}

KvZipStatus KvZipExtract(const std::string& zipFile, const std::string& folder, IKvZipProgress* progress)
{
    ReadArchive archive;
    if (KvZipStatus status = OpenForReading(zipFile, archive); !status)
        return status;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Fail(KvZipFault::FolderNotFound, folder, "");

    // Every entry is checked before anything is written.
    std::vector<ExtractEntry> entries;
    std::uint64_t total = 0;
    if (KvZipStatus status = CheckEntries(archive.za, zipFile, entries, total); !status)
        return status;

    // The target is resolved once, and the folders and files below it are opened relative to this
    // descriptor, so replacing the path later does not redirect the extraction.
    Fd target(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.fd < 0)
        return Fail(KvZipFault::FolderNotFound, folder, std::strerror(errno));

    BatchEnd batchEnd{progress};
    if (progress)
        progress->Total(total);
    std::vector<std::string> parts;
    std::vector<char> buffer(64 * 1024);
    for (const ExtractEntry& e : entries) {
        // "a/b/c.txt" has two slashes, hence depth 3: as a file it needs the two folders above it,
        // as a folder entry all three. OpenFolders also fills parts, whose last element is the
        // file's own name.
        const std::size_t depth = std::count(e.path.begin(), e.path.end(), '/') + 1;
        Fd dir(OpenFolders(target.fd, e.path, e.folder ? depth : depth - 1, parts));
        if (dir.fd < 0)
            return Fail(KvZipFault::CannotWrite, e.path, std::strerror(errno));
        if (e.folder)
            continue;
        // O_NOFOLLOW makes the open fail when a link already has this name, instead of writing
        // into its target. An existing regular file is emptied and overwritten.
        Fd out(::openat(dir.fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.fd < 0)
            return Fail(KvZipFault::CannotWrite, e.path, std::strerror(errno));
        zip_file_t* in = zip_fopen_index(archive.za, e.index, 0);
        if (!in)
            return Fail(KvZipFault::Damaged, e.path, zip_strerror(archive.za));
        std::uint64_t read = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
            if (n < 0) {
                std::string detail = zip_file_strerror(in);
                zip_fclose(in);
                return Fail(KvZipFault::Damaged, e.path, detail);
            }
            if (n == 0)
                break;
            read += static_cast<std::uint64_t>(n);
            // write may take fewer bytes than asked, so the rest is offered again; an interrupted
            // call is simply repeated.
            for (zip_int64_t written = 0; written < n;) {
                const ssize_t w = ::write(out.fd, buffer.data() + written, static_cast<std::size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    std::string detail = std::strerror(errno);
                    zip_fclose(in);
                    return Fail(KvZipFault::CannotWrite, e.path, detail);
                }
                written += w;
            }
            if (progress)
                progress->Processed(static_cast<std::uint64_t>(n));
        }
        zip_fclose(in);
        // Compared at the end of the data, so the file is already on disk when a mismatch is
        // reported. Files extracted before a failure are likewise left in place.
        if (e.hasSize && read != e.size)
            return Fail(KvZipFault::Damaged, e.path, "length differs from the length declared");
        // Set after the last write, since writing would move the modification time again. The
        // access time gets the same value.
        if (e.hasTime) {
            const timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
            ::futimens(out.fd, times);
        }
    }
    return {};
}

} // namespace platform
