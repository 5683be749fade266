// Replacing a file whole: the new contents go to a temporary file in the same folder, which is
// synced and renamed over the target only when everything was written. A failed write leaves the
// old file as it was and no temporary file behind.
#pragma once

#include <string>

class KvAtomicFile {
public:
    // The target keeps the name of an existing file that matches it without regard to case.
    explicit KvAtomicFile(const std::string& target);
    ~KvAtomicFile(); // removes the temporary file unless committed
    KvAtomicFile(const KvAtomicFile&) = delete;
    KvAtomicFile& operator=(const KvAtomicFile&) = delete;

    // Where to write; empty when the target's folder does not exist.
    const std::string& GetTempPath() const { return m_TempPath; }
    const std::string& GetTarget() const { return m_Target; }
    // Syncs the written temporary file and renames it over the target. False (and the temporary
    // file removed) when any step fails.
    bool Commit();
    void Discard();

private:
    std::string m_Target;
    std::string m_TempPath;
    bool m_bDone = false;
};

// The bytes as the file's whole contents, through KvAtomicFile.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
