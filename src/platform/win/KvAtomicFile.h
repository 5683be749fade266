// Replacing a file whole: the new contents go to a temporary file in the same folder, which is
// synced and renamed over the target only when everything was written. A failed write leaves the
// old file as it was and no temporary file behind. Every stored file is written through here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

class KvAtomicFile {
public:
    enum NameRule {
        // The target keeps the name of an existing file that matches it without regard to case,
        // as opening for writing does.
        MatchCase,
        // The target is the path as given (files whose names the program makes itself).
        ExactName,
    };

    explicit KvAtomicFile(const std::string& target, NameRule rule = MatchCase);
    ~KvAtomicFile(); // removes the temporary file unless committed
    KvAtomicFile(const KvAtomicFile&) = delete;
    KvAtomicFile& operator=(const KvAtomicFile&) = delete;

    // Where to write; empty when the target's folder does not exist. A caller may create and write
    // the file at this path itself, or let Open do it.
    const std::string& GetTempPath() const { return m_TempPath; }
    const std::string& GetTarget() const { return m_Target; }

    // Creates the temporary file (a name nobody else has) and gives its handle, which stays this
    // object's: Commit closes it. The permissions are 0666 under the umask, or exactly those given.
    // -1 when it cannot be created (GetError says why).
    int Open();
    int Open(mode_t permissions);
    // Appends to the opened file; false (and GetError) when not every byte went out.
    bool Write(const void* bytes, std::size_t count);
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }

    // Syncs and closes the written temporary file and renames it over the target. False (and the
    // temporary file removed) when any step, or an earlier Write, failed.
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
    bool m_bDone = false;
};

// The bytes as the file's whole contents, through KvAtomicFile.
bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         KvAtomicFile::NameRule rule = KvAtomicFile::MatchCase);

// A copy of a regular file with its permission bits to the target as given, through KvAtomicFile,
// so a failed copy leaves the target as it was. False (errno set) when the source cannot be read or
// the target written.
bool CopyFileAtomically(const std::string& from, const std::string& to);
