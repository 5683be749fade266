// The symbol manager's text store: a chain of buffers of one standard size. It always holds at
// least one buffer.
#pragma once

#include "KvDataStoreBuffer.h"
#include "kvutils/KvTPtrCollection.h"

class KvDataStoreBufferCollection : public KvTPtrCollection<KvDataStoreBuffer> {
public:
    static constexpr const char* kStoredClassName = "KvDataStoreBufferCollection";
    static constexpr int kStandardBufferSize = 100000;
    static constexpr int kErrorNoMemory = 1001; // "Error 'SymbolBuffer': Not enougth memory."

    KvDataStoreBufferCollection();

    const char* GetStoredClassName() const override { return kStoredClassName; }
    int Serialize(KvArchive& ar) override;

    // A new piece in the current buffer, else in the next one; false when it fits in no buffer.
    bool Allocate(int size, int& bufferIndex, int& offset);
    // Address of the offset in the buffer, or null when either lies outside.
    char* At(int bufferIndex, int offset) const;
    // Every buffer emptied (storage kept), the first one current.
    void Empty();

    KvDataStoreBuffer* GetBuffer(int index) const {
        return index >= 0 && index < m_nCount ? m_pData[index] : nullptr;
    }
    int GetStandardSize() const { return m_nStandardSize; }
    int GetCurrentIndex() const { return m_nCurrent; }

private:
    int m_nStandardSize = kStandardBufferSize;
    int m_nCurrent = 0;
};
