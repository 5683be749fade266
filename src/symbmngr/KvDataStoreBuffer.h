// One block of the symbol manager's text store: texts are allocated from it and never moved.
#pragma once

#include "kvutils/StreamableObject.h"

#include <memory>

class KvDataStoreBuffer : public StreamableObject {
public:
    static constexpr const char* kStoredClassName = "KvDataStoreBuffer";

    // A buffer that could not get its memory has capacity 0.
    explicit KvDataStoreBuffer(int capacity);
    ~KvDataStoreBuffer() override = default;

    const char* GetStoredClassName() const override { return kStoredClassName; }
    int Serialize(KvArchive& ar) override;

    // Offset of a new piece of size bytes, or -1 when size is negative or does not fit.
    int Allocate(int size);
    // Address of the offset, or null when it is negative or not below the used count.
    char* At(int offset) const;
    void Empty() { m_nUsed = 0; }

    bool IsAllocated() const { return m_pData != nullptr || m_nCapacity == 0; }
    int GetCapacity() const { return m_nCapacity; }
    int GetUsed() const { return m_nUsed; }

private:
    std::unique_ptr<char[]> m_pData;
    int m_nCapacity = 0;
    int m_nUsed = 0;
};
