// The libraries of the open project, by absolute path and 'lib' flag.
#pragma once

#include "KvLibCollection.h"

#include <string>

class KvLibraries {
public:
    KvLibraries(int initialSize, int growBy);
    KvLibraries(const KvLibraries&) = delete;
    KvLibraries& operator=(const KvLibraries&) = delete;

    int GetCount() const { return m_Libs.GetCount(); }
    KvLibObject& operator[](int index) { return m_Libs[index]; }
    KvLibObject operator[](int index) const { return m_Libs[index]; }
    const char* FileAt(int index) const;
    void Clear();
    void Remove(int index) { m_Libs.RemoveAt(index); }
    void Free(int index) { Remove(index); }

    // The folder "Lib" in the program's folder, without a trailing "/"; computed on first use.
    static const std::string& GetSystemLibDir();
    // Tests and the start-up code may set it; empty computes it again on the next call.
    static void SetSystemLibDir(const std::string& dir) { FSystemLibDir = dir; }

    std::string SetAbsPath(const char* path) const;
    std::string SetRelPath(const char* path) const;
    int IndexOfFile(const char* path) const;
    int Insert(const KvLibObject& entry);
    int Insert(int index, const KvLibObject& entry);

    static bool TestDupFunc(const KvLibObject& entry, const char* text);

private:
    int InsertAt(int index, const KvLibObject& entry, bool append);

    static std::string FSystemLibDir;
    int m_nInitialSize;
    int m_nGrowBy;
    KvLibCollection m_Libs;
};

KvLibraries& GetCurrentLibraries();
