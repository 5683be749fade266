// The memo-table image that travels with the program image.
#pragma once

#include "kvutils/StreamableObject.h"

#include <cstdint>

class KvMemoTabSpace : public StreamableObject {
public:
    static constexpr const char* kClassName = "KvMemoTabSpace";
    static constexpr std::uint32_t kSize = 0x8000;

    const char* GetStoredClassName() const override { return kClassName; }

    void Clear();
    // 0 also clears; never more than the data holds.
    void SetLength(std::uint32_t n);
    std::uint32_t GetLength() const { return m_nLength; }

    std::uint8_t m_Data[kSize] = {};

private:
    std::uint32_t m_nLength = 0;
};
