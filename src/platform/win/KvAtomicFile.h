// Replacing a file whole: the new contents go to a temporary file in the same folder, which is
// synced and renamed over the target only when everything was written. A failed write leaves the
// old file as it was and no temporary file behind. Every stored file is written through here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

class KvAtomicFile {
public:
    enum NameRule {
        // The target keeps the name of an existing file that matches it without regard to case,
        // as opening for writing does.
        MatchCase,
        // The target is the path as given (files whose names the program makes itself).
        ExactName,
        // As ExactName, for the outputs the program makes in its own folders (listings, maps,
        // generated sources): a symbolic link at the name is replaced, never written through.
        Generated,
    };

    // Creates the temporary file at once, exclusively and under a name nobody can guess, beside the
    // file that is replaced: a target that is a symbolic link is followed to the file it names, and
    // the link stays (except for Generated).
    explicit KvAtomicFile(const std::string& target, NameRule rule = MatchCase);
    ~KvAtomicFile(); // removes the temporary file unless committed
    KvAtomicFile(const KvAtomicFile&) = delete;
    KvAtomicFile& operator=(const KvAtomicFile&) = delete;

    // Where to write; empty when the target's folder does not exist or the temporary file cannot be
    // created. The file exists and is this object's: a caller may open this path and write it itself,
    // or use the handle Open gives.
    const std::string& GetTempPath() const { return m_TempPath; }
    // The file replaced: the resolved name, past any symbolic link.
    const std::string& GetTarget() const { return m_Target; }

    // The handle of the temporary file, which stays this object's: Commit closes it. -1 when it was
    // not created (GetError says why). The replaced file keeps its permissions; a new file gets 0666
    // under the umask. With permissions given, the file gets exactly those.
    int Open();
    int Open(mode_t permissions);
    // Appends to the opened file; false (and GetError) when not every byte went out.
    bool Write(const void* bytes, std::size_t count);
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }

    // Sets the permissions, syncs and closes the temporary file, renames it over the target and syncs
    // the folder. False when any step, or an earlier Write, failed: up to the rename the temporary
    // file is removed and the old file stays; a failed sync of the folder afterwards is reported too
    // (the new contents are in place but may not outlive a power loss).
    bool Commit();
    void Discard();
    // The errno of the first step that failed; 0 while none did.
    int GetError() const { return m_nError; }

private:
    int Fail(int error);

    std::string m_Target;
    std::string m_TempPath;
    int m_hFile = -1;
    int m_nError = 0;
    bool m_bOpened = false;
    bool m_bExactPermissions = false;
    mode_t m_Permissions = 0;
    bool m_bDone = false;
};

// A stdio stream over a KvAtomicFile, for writers that print: what was written replaces the target
// at Commit; a stream never committed leaves the target as it was.
class KvAtomicStream {
public:
    explicit KvAtomicStream(const std::string& target, KvAtomicFile::NameRule rule = KvAtomicFile::Generated);
    ~KvAtomicStream();
    KvAtomicStream(const KvAtomicStream&) = delete;
    KvAtomicStream& operator=(const KvAtomicStream&) = delete;

    // Null when the file cannot be created (GetError says why).
    std::FILE* Get() const { return m_pStream; }
    // Closes the stream and replaces the target; false when a write, the close or the replacement
    // failed.
    bool Commit();
    int GetError() const { return m_nError ? m_nError : m_File.GetError(); }

private:
    KvAtomicFile m_File;
    std::FILE* m_pStream = nullptr;
    int m_nError = 0;
};

// The bytes as the file's whole contents, through KvAtomicFile.
bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         KvAtomicFile::NameRule rule = KvAtomicFile::MatchCase);

// A copy of a regular file with its permission bits to the target as given, through KvAtomicFile,
// so a failed copy leaves the target as it was. False (errno set) when the source cannot be read or
// the target written.
bool CopyFileAtomically(const std::string& from, const std::string& to);

// The file as it is now under a second name, before a commit replaces it: a hard link, or an atomic
// copy where the file system refuses links. The file itself stays in place all along, so a process
// killed at any moment leaves the old contents or the new under its name. An older file of the backup's
// name is replaced; false (error set) when the backup cannot be made.
bool MakeBackupOf(const std::string& file, const std::string& backup, int& error);
