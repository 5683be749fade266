// Zip archives of whole folders: packing a folder, reading the names an archive holds and extracting
// one into a folder, with progress for a window. Every outcome is returned; nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class KvZipFault {
    None,
    FolderNotFound, // the folder to pack or to extract into is missing
    FileNotFound,   // the archive is missing
    CannotRead,     // a file to pack, or the folder, could not be read
    CannotWrite,    // the archive, or a file or folder extracted, could not be written
    Damaged,        // the archive is not a zip file or its data does not check
    UnsafeEntry,    // an entry would land outside the target folder, or is a link
    DuplicateEntry, // two entries of the archive name one file
};

struct KvZipStatus {
    KvZipFault Fault = KvZipFault::None;
    std::string Name;   // the path or entry the fault is about
    std::string Detail; // the library's or the system's words, for the log
    explicit operator bool() const { return Fault == KvZipFault::None; }
};

// What a window shows of a batch: the bytes to process, the bytes done since the last call, the end.
class IKvZipProgress {
public:
    virtual ~IKvZipProgress() = default;
    virtual void Total(std::uint64_t bytes) = 0;
    virtual void Processed(std::uint64_t bytes) = 0;
    virtual void EndOfBatch() = 0;
};

// Whether a file of this name is stored without compression (packed formats and pictures; case ignored).
bool KvZipStoresUncompressed(const std::string& name);

// Packs every file and folder below the folder, hidden ones included, "*.bak" files left out, with
// "/"-separated names relative to it. The archive is written beside the given name and takes its place
// only when complete: a failed pack leaves an older archive of that name as it was, and no other file.
KvZipStatus KvZipPackFolder(const std::string& zipFile, const std::string& folder, IKvZipProgress* progress);

// The names of the archive's entries, as stored.
KvZipStatus KvZipReadNames(const std::string& zipFile, std::vector<std::string>& names);

// Whether an entry of the archive has exactly this name; false when the archive cannot be read.
bool KvZipContainsFile(const std::string& zipFile, const std::string& name);

// The entry's name as a path below a target folder ("\" counts as "/"), empty when the name is absolute,
// has a drive letter or a ".." component, or names nothing.
std::string KvZipSafeEntryPath(const std::string& name);

// Checks every entry as the extraction does, writing nothing: the first unsafe entry or damage.
KvZipStatus KvZipCheckEntries(const std::string& zipFile);

// Extracts the archive into an existing folder with its folder names, overwriting files there. Every
// entry is checked first: an unsafe name, a link or a name given twice refuses the whole archive before
// anything is written. An entry whose data fails its check or whose length differs from the length it
// declares is Damaged, named by its path.
// Files and folders are created without following a link met in the target folder.
KvZipStatus KvZipExtract(const std::string& zipFile, const std::string& folder, IKvZipProgress* progress);

} // namespace platform
