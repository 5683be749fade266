// The open controller project: its project file, its main file and the ordered list of its source
// files. File names keep the case they were given and are compared without regard to case.
#pragma once

#include "KvProjectCollection.h"

#include <string>

class KvOFStream;
class SectionFileTokenizer;

class KvProject {
public:
    KvProject(int initialSize, int growBy);
    ~KvProject() = default;
    KvProject(const KvProject&) = delete;
    KvProject& operator=(const KvProject&) = delete;

    // An empty path leaves the project without a file. With changeFolder the project folder becomes
    // the current folder; false when that fails (the files are set all the same).
    bool SetPrjFile(const char* path, bool changeFolder);
    void Clear(bool alsoLibraries);

    bool HasPrjFile() const { return m_bHasPrjFile; }
    const std::string& GetPrjFile() const { return m_PrjFile; }
    const std::string& GetMainFile() const { return m_MainFile; }

    int GetCount() const { return m_Files.GetCount(); }
    KvPrjObject& operator[](int index) { return m_Files[index]; }
    KvPrjObject operator[](int index) const { return m_Files[index]; }
    // Null without a project file or outside the list.
    const char* FileAt(int index) const;
    // The project folder without its trailing "/".
    std::string GetDirectory() const;
    int IndexOfFile(const char* path) const;
    bool FileIsMainFile(const std::string& path) const;
    // Folder and name of the project file followed by the extension (with its point); "tARN" and the
    // extension without a project file.
    std::string ExtensionToFile(const std::string& extension) const;
    std::string SetRelPath(const char* path) const;
    std::string SetAbsPath(const char* path) const;

    int Insert(const KvPrjObject& entry);
    int Insert(int index, const KvPrjObject& entry);
    void Remove(int index);
    void Free(int index) { Remove(index); }

    bool CheckIECProject() const;
    bool IsIECProject() const { return m_bIECProject; }
    void SetIsIECProject(bool on) { m_bIECProject = on; }
    bool IsSecurityLocked() const { return m_bSecurityLock; }
    void LockSecurityLock() { m_bSecurityLock = true; }
    void UnlockSecurityLock() { m_bSecurityLock = false; }

    // Section "files" of old projects.
    void Write(KvOFStream& out) const;
    bool Read(SectionFileTokenizer& in);

    static bool TestDupFunc(const KvPrjObject& entry, const char* text);

private:
    // Empties the list; the collection forgets its grow step, so it is given back.
    void EmptyList();

    int m_nInitialSize;
    int m_nGrowBy;
    std::string m_PrjFile;
    bool m_bHasPrjFile = false;
    std::string m_MainFile;
    KvProjectCollection m_Files;
    bool m_bIECProject = false;
    bool m_bSecurityLock = true;
};

// The one project of the run.
KvProject& GetCurrentProject();

// True when the file exists and can be opened for reading (with the case fallback).
bool IsReadableFile(const std::string& path);
// The case-insensitive ASCII comparison every file name of the model uses.
bool SameFileName(const std::string& a, const std::string& b);
