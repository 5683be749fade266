// The trace table: every instruction of the compiled program with its place in the sources.
#pragma once

#include "kvutils/KvTCollection.h"
#include "TraceInfo.h"

class KvCompiledFiles;

class TraceClass : public KvTCollection<TraceInfo, TraceInfo&> {
public:
    static constexpr const char* kClassName = "TraceClass";

    TraceClass(int capacity, int growStep) : KvTCollection(capacity, growStep) { m_bGrowsInPlace = true; }

    const char* GetStoredClassName() const override { return kClassName; }
    int Serialize(KvArchive& ar) override;

    void Clear();
    // Count and cursor back to 0 with the slots left as they are: a table kept for the next compile's
    // processes is written over item by item, and five megabytes need no zeroing first.
    void ForgetItems()
    {
        m_nCount = 0;
        m_nCursor = 0;
    }
    void RemoveLast();

    TraceInfo* FindByAddress(std::int32_t address);
    TraceInfo* Next();
    // The file name is looked up in the compiled files (the global list unless one is given).
    TraceInfo* FindByLine(const char* fileName, int line, bool bySource, const KvCompiledFiles* files = nullptr);
    TraceInfo* FindNextLine(TraceInfo* start, int line, TraceInfo** next, bool bySource);
    std::int32_t GetLineAddress(const char* fileName, int line, const KvCompiledFiles* files = nullptr);
    bool GetSourcePosition(int line, int file, int& sourceFile, int& sourceLine,
                           const KvCompiledFiles* files = nullptr);

    int GetCursor() const { return m_nCursor; }
    TraceInfo* At(int i) { return (i >= 0 && i < m_nCount) ? &m_pData[i] : nullptr; }

private:
    int m_nCursor = 0;
};
