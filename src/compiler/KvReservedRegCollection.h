// Reserved register ranges of one register area ("#REG" or "#REM"), sorted by start, never
// overlapping.
#pragma once

#include "kvutils/KvTCollection.h"

#include <cstdint>

struct KvReservedRegObject {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::int32_t file = -1;
    std::int32_t line = -1;
    std::int32_t bitsUsed = 0; // bits taken in the range's last byte, 0 for whole bytes
};

class KvReservedRegCollection : public KvTCollection<KvReservedRegObject, KvReservedRegObject&> {
public:
    KvReservedRegCollection() : KvTCollection(64, 64) {}

    // The first range sharing a byte with the given one, or -1.
    int FindOverlap(const KvReservedRegObject& range) const;
    // -1 when the range overlaps one; else its index after sorting.
    int AddRange(const KvReservedRegObject& range);
    // A start where a range of that length overlaps nothing.
    std::uint32_t NextFree(std::uint32_t start, std::uint32_t length) const;
    void SortByStart();
    // The end of the last range, 0 when empty.
    std::uint32_t GetEnd() const;
};
